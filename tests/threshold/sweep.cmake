# DoScanEye on pages of edge sizes against the stages on whole-page planes.
ov_test(threshold_sweep_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sweep_test.cpp LIBS ov_threshold OpenMP::OpenMP_CXX
        LABELS threshold)
