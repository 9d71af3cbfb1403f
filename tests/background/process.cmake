# Mask operations, remove-all and colour snap, the pipelines and entries,
# and the BackgroundProcess export on generated pages.
ov_test(bgp_mask_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mask_test.cpp LIBS ov_background LABELS background)
ov_test(bgp_snap_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/snap_test.cpp LIBS ov_background LABELS background)
ov_test(bgp_entry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp LIBS ov_background LABELS background)
ov_test(bgp_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_test.cpp LIBS orvane OpenMP::OpenMP_CXX LABELS background)
ov_fuzz(bgp_process_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_fuzz.cpp LIBS ov_background
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/process_corpus)
