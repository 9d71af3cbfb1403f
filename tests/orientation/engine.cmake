# The orientation engine: worked cases of entry, tiling, decision, threshold,
# contours, text-line angle and tile recognition.
ov_test(orientation_engine_test SOURCES engine_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
