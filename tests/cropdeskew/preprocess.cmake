ov_test(cdc_preprocess_rows_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/preprocess_rows_test.cpp ${CMAKE_CURRENT_LIST_DIR}/preprocess_allocfail.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
target_link_options(cdc_preprocess_rows_test PRIVATE -Wl,--wrap=_Z22AllocateMemoryInternalPvjt)
ov_test(cdc_preprocess_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/preprocess_test.cpp ${CMAKE_CURRENT_LIST_DIR}/preprocess_allocfail.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
target_link_options(cdc_preprocess_test PRIVATE -Wl,--wrap=_Z22AllocateMemoryInternalPvjt)
ov_test(cdc_preprocess_pages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/preprocess_pages_test.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
