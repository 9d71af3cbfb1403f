# The shape-model recogniser on one tile of 200 glyphs against 730 models.
ov_bench(orientation_shape_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/orientation_shape_bench.cpp
         LIBS ov_orientation ov_frame)
