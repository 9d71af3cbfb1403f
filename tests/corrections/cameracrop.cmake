# Camera crop: the shared rotation, gray and corner routines and the
# geometry kit by their worked cases.
ov_test(corrections_cameracrop_test SOURCES cameracrop_test.cpp LIBS ov_corrections LABELS corrections)
