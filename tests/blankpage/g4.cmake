# G4 coder and its TIFF wrapper, checked against libtiff's coder and decoder.
find_package(TIFF REQUIRED)
ov_test(blankpage_g4_test SOURCES g4_test.cpp LIBS ov_blankpage TIFF::TIFF LABELS blankpage)
ov_fuzz(blankpage_g4_fuzz SOURCES g4_fuzz.cpp LIBS ov_blankpage TIFF::TIFF
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/g4_corpus)
