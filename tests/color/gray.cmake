# Gray enhancement: the document levels (worked cases and a numpy model),
# the photo tone curves, and the GrayQuality / AutoContrast exports.
ov_test(color_graydoc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/graydoc_test.cpp LIBS ov_color LABELS color)
target_compile_definitions(color_graydoc_test PRIVATE OV_COLOR_TEST_DIR="${OV_COLOR_TEST_DIR}")
