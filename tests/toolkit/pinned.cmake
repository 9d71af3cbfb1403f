# Filter and scaling outputs pinned by digests, on 1 and 8 threads.
ov_test(toolkit_pinned_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pinned_test.cpp LIBS ov_toolkit LABELS toolkit)
