# The second method (mode 10): the module's stages and whole calls, and
# generated pages through the export.
ov_test(threshold_scaneye2_test SOURCES scaneye2_test.cpp LIBS ov_threshold LABELS threshold)
find_package(TIFF REQUIRED)
ov_test(threshold_scaneye2_pages_test SOURCES scaneye2_pages_test.cpp LIBS orvane TIFF::TIFF LABELS threshold)
ov_fuzz(threshold_scaneye2_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scaneye2_fuzz.cpp LIBS ov_threshold
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/scaneye2_corpus)
find_package(JPEG REQUIRED)
ov_test(threshold_scaneye2_scans_test SOURCES scaneye2_scans_test.cpp LIBS orvane JPEG::JPEG LABELS threshold)
