ov_test(multicrop_maxmin_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/maxmin_test.cpp LIBS ov_multicrop LABELS multicrop)
