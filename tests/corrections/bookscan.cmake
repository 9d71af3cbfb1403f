# Book-scan correction: binding line, gain map and shadow removal on drawn
# spreads (through the export), dewarping at the worker, the rules.
ov_test(corrections_bookscan_test SOURCES bookscan_test.cpp ${CMAKE_SOURCE_DIR}/src/api/bookscan.cpp
        LIBS ov_corrections LABELS corrections)
