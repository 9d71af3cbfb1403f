ov_test(cdc_skew_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/skew_test.cpp ${CMAKE_CURRENT_LIST_DIR}/preprocess_allocfail.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
target_link_options(cdc_skew_test PRIVATE -Wl,--wrap=_Z22AllocateMemoryInternalPvjt)
