# The colour-dropout exports through liborvane.so, G4 output read back with
# libtiff.
find_package(TIFF REQUIRED)
ov_test(color_exports_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/colordrop_test.cpp LIBS orvane TIFF::TIFF LABELS color)
