# Patch codes: the reader's helpers and votes, the sheet creator, their
# round trip, and the PatchCode export.
ov_test(pcr_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcr_test.cpp LIBS ov_features LABELS features)
ov_test(pcr_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcr_export_test.cpp LIBS orvane OpenMP::OpenMP_CXX
        LABELS features)
