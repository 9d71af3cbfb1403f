# The built-in shape models: counts per group and slot, the glyph list's
# order, whole records.
ov_test(orientation_shapemodels_test SOURCES shapemodels_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
ov_run_paths(orientation_shapemodels_test
             OV_SHAPE_GLYPHS ${CMAKE_SOURCE_DIR}/tools/aotrain/shape_glyphs.txt
             OV_SHAPE_MANIFEST ${CMAKE_SOURCE_DIR}/tools/aotrain/shapes_manifest.txt)
