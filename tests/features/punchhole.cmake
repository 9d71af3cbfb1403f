# Punch holes: the drivers and their helpers against worked cases, OpenCV
# and generated punched pages, and the three exports.
ov_test(punchhole_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_test.cpp LIBS ov_features LABELS features)
ov_test(punchhole_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_export_test.cpp LIBS orvane
        OpenMP::OpenMP_CXX LABELS features)
ov_fuzz(punchhole_repair_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_repair_fuzz.cpp LIBS ov_features
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/punchhole_corpus)
ov_test(punchhole_pages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_pages_test.cpp LIBS ov_features
        LABELS features)
ov_test(punchhole_shape_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_shape_test.cpp LIBS ov_features
        LABELS features)
ov_test(punchhole_fuzz_replay_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_fuzz_replay_test.cpp LIBS ov_features
        LABELS features)
ov_fuzz(punchhole_detect_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_detect_fuzz.cpp LIBS ov_features
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/punchhole_detect_corpus)
