# Automatic colour dropout: the listed-colour dropout against a numpy model,
# the helpers and the driver's decisions as tables, refused allocations.
ov_test(color_autodrop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/autodrop_test.cpp LIBS ov_color LABELS color)
ov_run_paths(color_autodrop_test OV_COLOR_TEST_DIR ${OV_COLOR_TEST_DIR})
target_include_directories(color_autodrop_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
cg_wrap_allocator(color_autodrop_test)
# The automatic modes of the AdvColorDrop2 family through liborvane.so on
# generated forms, measured against the generator's masks.
ov_test(color_autodrop_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/autodrop_export_test.cpp LIBS orvane
        LABELS color)
target_link_libraries(color_autodrop_export_test PRIVATE OpenMP::OpenMP_CXX)
# DoDropColor's answer 1 forced (linker wrap): the no-colour road.
ov_test(color_autodrop_wrap_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/autodrop_wrap_test.cpp LIBS ov_color LABELS color)
target_link_options(color_autodrop_wrap_test PRIVATE
                    -Wl,--wrap=_Z11DoDropColorPKhiitiS0_iP14DropColorEntryiiiiiiiiPPhPjS5_P6NIDATAPl)
