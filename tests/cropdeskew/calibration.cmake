# Calibration stripe on a dark backing.
include(${CMAKE_CURRENT_LIST_DIR}/bgalloc_fail.cmake)
ov_test(cdc_calibration_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/calibration_test.cpp LIBS ov_cropdeskew
        LABELS cropdeskew)
cdc_wrap_allocator(cdc_calibration_test)
