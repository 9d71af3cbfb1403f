# Sample-image downscalers: worked cases, bad inputs, allocation failures (the
# allocator wrapped by the linker), thread counts, and agreement with a numpy
# transcription and OpenCV on generated feeder strips.
ov_test(cdc_resize_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resize_test.cpp LIBS ov_cropdeskew ov_feeder_page
        LABELS cropdeskew)
ov_run_paths(cdc_resize_test CDC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
target_link_options(cdc_resize_test PRIVATE -Wl,--wrap=_Z22AllocateMemoryInternalPvjt
                    -Wl,--wrap=_Z18FreeMemoryInternalPv)
