# lThreshold outputs pinned by digests, on 1 and 8 threads.
ov_test(threshold_pinned_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pinned_test.cpp LIBS orvane OpenMP::OpenMP_CXX
        LABELS threshold)
