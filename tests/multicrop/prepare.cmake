# Analysis preparation: gray conversion, scaling, test area, background
# marking and the closing of the marking.
ov_test(multicrop_prepare_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/prepare_test.cpp LIBS ov_multicrop LABELS multicrop)
