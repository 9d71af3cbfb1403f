ov_test(cdc_skew_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/skew_test.cpp LIBS ov_cropdeskew LABELS cropdeskew)
