# Bad sensor columns of a strip.
ov_test(cdc_badpixel_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/badpixel_test.cpp LIBS ov_cropdeskew LABELS cropdeskew)
