# The shape-model trainer regenerates the same bytes whatever the thread
# count (a short glyph list; FreeType and the Noto CJK faces; plain build).
if(TARGET aoshapes AND NOT OV_SANITIZE)
  add_test(NAME orientation_shapes_regenerate
           COMMAND sh -c "d=$(mktemp -d) && $<TARGET_FILE:aoshapes> --out $d --manifest $d/m.txt --threads 1 --glyphs ${CMAKE_CURRENT_SOURCE_DIR}/shape_glyphs_short.txt && grep -q 'em 48' $d/m.txt && $<TARGET_FILE:aoshapes> --verify $d/shape_models_data.cpp --manifest $d/m.txt --threads 4 --glyphs ${CMAKE_CURRENT_SOURCE_DIR}/shape_glyphs_short.txt; r=$?; rm -rf $d; exit $r")
  # A minute long: it starts first (COST) so that it does not end the run alone.
  # The trainer makes and drops glyph images by the thousand: freed memory
  # stays in its heap (see ov_test).
  set_tests_properties(orientation_shapes_regenerate PROPERTIES LABELS orientation TIMEOUT 300 COST 60
                       ENVIRONMENT "${OV_TEST_MALLOC}")
endif()
# The checked-in models and manifest regenerate byte for byte.
if(TARGET aoshapes AND NOT OV_SANITIZE)
  add_test(NAME orientation_shape_models_regenerate
           COMMAND aoshapes --verify ${CMAKE_SOURCE_DIR}/src/orientation/shape_models_data.cpp
                   --manifest ${CMAKE_SOURCE_DIR}/tools/aotrain/shapes_manifest.txt --threads 4)
  set_tests_properties(orientation_shape_models_regenerate PROPERTIES LABELS orientation TIMEOUT 600 COST 70
                       ENVIRONMENT "${OV_TEST_MALLOC}")
endif()
