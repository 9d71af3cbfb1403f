# Backing measurement: band, line pairs, colour, thresholds.
include(${CMAKE_CURRENT_LIST_DIR}/bgalloc_fail.cmake)
ov_test(cdc_background_band_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/background_band_test.cpp LIBS ov_cropdeskew
        LABELS cropdeskew)
cdc_wrap_allocator(cdc_background_band_test)
ov_test(cdc_background_value_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/background_value_test.cpp LIBS ov_cropdeskew
        LABELS cropdeskew)
cdc_wrap_allocator(cdc_background_value_test)
# Generated first strips measured as the detection driver measures them.
ov_test(cdc_background_strips_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/background_strips_test.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
