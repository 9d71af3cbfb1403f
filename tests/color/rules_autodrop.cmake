# Automatic colour dropout: the listed-colour dropout against a numpy model,
# the helpers and the driver's decisions as tables, refused allocations.
ov_test(color_autodrop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/autodrop_test.cpp LIBS ov_color LABELS color)
target_compile_definitions(color_autodrop_test PRIVATE OV_COLOR_TEST_DIR="${OV_COLOR_TEST_DIR}")
target_include_directories(color_autodrop_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
cg_wrap_allocator(color_autodrop_test)
