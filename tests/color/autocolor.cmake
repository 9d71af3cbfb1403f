# Colour / non-colour decision: worked values and weights on the module,
# the export on generated pages.
ov_test(color_autocolor_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/autocolor_test.cpp LIBS ov_color LABELS color)
ov_test(color_autocolor_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/autocolor_export_test.cpp LIBS orvane
        LABELS color)
