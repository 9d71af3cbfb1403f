# The stroke path for Chinese characters: records and filing, extraction,
# end links, quarter turns and the per-turn decision, the character cut.
ov_test(orientation_stroke_test SOURCES stroke_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
