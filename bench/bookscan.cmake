# Book-scan correction of an A3 spread at 300 and 600 dpi, gray and colour,
# beside Leptonica's pixBackgroundNorm; dewarping alone.
find_package(PkgConfig QUIET)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
ov_bench(bookscan_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bookscan_bench.cpp LIBS ov_corrections)
if(LEPT_FOUND)
  target_link_libraries(bookscan_bench PRIVATE PkgConfig::LEPT)
  target_compile_definitions(bookscan_bench PRIVATE OV_WITH_LEPTONICA)
endif()
