# The shape-model recogniser: model record and directory, nearest and best
# models, start point, glyph angle, window, vote bin, collecting and direct
# modes, checks and angle sequences, model making, the integer forms.
ov_test(orientation_shape_test SOURCES shape_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
# The recogniser on real glyphs (FreeType, DejaVu Sans): models made by the
# library's procedure vote the quarter turns of the same glyphs.
if(TARGET ov_aoglyph)
  ov_test(orientation_shapeglyph_test SOURCES shapeglyph_test.cpp LIBS ov_aoglyph ov_orientation ov_frame
          LABELS orientation)
endif()
