# Colour registration: the worked cases, the export's codes and the fringe
# figures on generated colour scans.
ov_test(corrections_colorregistration_test SOURCES colorregistration_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/corrections.cpp LIBS ov_corrections LABELS corrections)
