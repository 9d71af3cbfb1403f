# lThreshold on A4 gray pages beside Leptonica's tiled Sauvola binarisation.
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
if(LEPT_FOUND)
  ov_bench(threshold_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/threshold_bench.cpp LIBS orvane PkgConfig::LEPT OpenMP::OpenMP_CXX)
endif()
