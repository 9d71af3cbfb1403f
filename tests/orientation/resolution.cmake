# Automatic resolution: the worker and the AutoResolution export, against a
# bilinear resample and a libtiff read of the dump.
find_package(TIFF REQUIRED)
ov_test(orientation_resolution_test SOURCES resolution_test.cpp ${CMAKE_SOURCE_DIR}/src/api/resolution.cpp
        LIBS ov_orientation ov_toolkit ov_frame TIFF::TIFF LABELS orientation)
