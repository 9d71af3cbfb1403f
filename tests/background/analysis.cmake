# Histogram peaks, foreground masks and colour planes, colour clustering.
ov_test(bgp_peak_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/peak_test.cpp LIBS ov_background LABELS background)
ov_test(bgp_planes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/planes_test.cpp LIBS ov_background LABELS background)
ov_test(bgp_cluster_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cluster_test.cpp LIBS ov_background LABELS background)
ov_test(bgp_pages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp LIBS ov_background LABELS background)
ov_fuzz(bgp_analysis_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_fuzz.cpp LIBS ov_background
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/analysis_corpus)
