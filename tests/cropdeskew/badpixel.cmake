# Bad sensor columns of a strip.
include(${CMAKE_CURRENT_LIST_DIR}/bgalloc_fail.cmake)
ov_test(cdc_badpixel_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/badpixel_test.cpp LIBS ov_cropdeskew ov_feeder_page
        LABELS cropdeskew)
cdc_wrap_allocator(cdc_badpixel_test)
