# The stroke path for Chinese characters: records and filing, extraction,
# end links, quarter turns and the per-turn decision, the character cut.
ov_test(orientation_stroke_test SOURCES stroke_test.cpp chinese_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
# The stroke path on tiles of Han characters drawn with FreeType.
if(TARGET ov_aoglyph)
  # Hundreds of characters, each with four zero-filled stroke arrays: too
  # slow under the sanitizers and the emulator (checked under ASan by hand).
  ov_test(orientation_chineseglyph_test SOURCES chineseglyph_test.cpp LIBS ov_aoglyph ov_orientation ov_frame
          LABELS orientation no-asan no-emulation)
endif()
# Random tiles and contour lists through the whole stroke path.
ov_fuzz(orientation_chinese_fuzz SOURCES chinese_fuzz.cpp LIBS ov_orientation ov_frame
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/chinese_seeds)
