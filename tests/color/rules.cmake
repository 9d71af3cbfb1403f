# Colour dropout and keep: the per-pixel rules and the plain conversions.
ov_test(color_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/colorrules_test.cpp LIBS ov_color LABELS color)
cg_wrap_allocator(color_rules_test)
ov_test(color_drivers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/colordrivers_test.cpp LIBS ov_color LABELS color)
cg_wrap_allocator(color_drivers_test)
target_link_options(color_drivers_test PRIVATE -Wl,--wrap=_Z9DoScanEyePhPKhP6NIDATAmPlm
                    -Wl,--wrap=_Z9PhotoGrayPhS_mm)
