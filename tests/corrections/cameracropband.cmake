# Camera crop, band method and edge fill: argument and size rules, the
# offset order, allocation failures and generated photos (stub orientation).
ov_test(corrections_cameracropband_test SOURCES cameracropband_test.cpp LIBS ov_corrections ov_camera_photo
        LABELS corrections)
