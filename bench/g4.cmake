# G4 coder against libtiff's G4 encoder on A4 text pages.
find_package(TIFF QUIET)
if(TIFF_FOUND)
  ov_bench(g4_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/g4_bench.cpp LIBS ov_blankpage TIFF::TIFF)
endif()
