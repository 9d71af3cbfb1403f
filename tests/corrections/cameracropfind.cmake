# Camera crop, projection method: argument rules and synthetic photos, with
# a stub orientation engine.
ov_test(corrections_cameracropfind_test SOURCES cameracropfind_test.cpp LIBS ov_corrections ov_camera_photo
        LABELS corrections)
