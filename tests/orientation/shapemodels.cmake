# The built-in shape models: counts per group and slot, the glyph list's
# order, whole records.
ov_test(orientation_shapemodels_test SOURCES shapemodels_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
target_compile_definitions(orientation_shapemodels_test PRIVATE
  OV_SHAPE_GLYPHS="${CMAKE_SOURCE_DIR}/tools/aotrain/shape_glyphs.txt"
  OV_SHAPE_MANIFEST="${CMAKE_SOURCE_DIR}/tools/aotrain/shapes_manifest.txt")
