# Edge maps of the sample image, their clean-up and byte masks: worked cases,
# bad inputs, allocation failures (the allocator wrapped by the linker),
# thread counts, OpenCV filters and the outline of generated feeder scans.
ov_test(cdc_edges_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/edges_test.cpp LIBS ov_cropdeskew ov_feeder_page
        LABELS cropdeskew)
ov_run_paths(cdc_edges_test CDC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
target_link_options(cdc_edges_test PRIVATE -Wl,--wrap=_Z22AllocateMemoryInternalPvjt
                    -Wl,--wrap=_Z18FreeMemoryInternalPv)
ov_fuzz(cdc_edges_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/edges_fuzz.cpp LIBS ov_cropdeskew
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/edges_corpus)
