# lThreshold mode 10 beside mode 1 and Leptonica's Sauvola on the same A4 pages.
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
if(LEPT_FOUND)
  ov_bench(threshold2_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/threshold2_bench.cpp LIBS orvane PkgConfig::LEPT)
endif()
