# Document borders on the sample: shadow bands, border runs, the four border
# searches, the ROI mask and the dark border cut; then generated feeder scans.
ov_test(cdc_cropping_unit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropping_unit_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_cropping_search_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropping_search_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/cropping_flow_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cropping_ends_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_cropping_pages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropping_pages_test.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
