# The edge-guided method as a whole: DoScanEye on the module, and whole pages
# through the export (raw and G4, read back by libtiff).
find_package(TIFF REQUIRED)
ov_test(threshold_scaneye_test SOURCES scaneye_test.cpp scaneye_shade_test.cpp LIBS ov_threshold LABELS threshold)
ov_test(threshold_export_test SOURCES export_test.cpp LIBS orvane TIFF::TIFF LABELS threshold)
ov_fuzz(threshold_scaneye_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scaneye_fuzz.cpp LIBS ov_threshold
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/scaneye_corpus)
