# Detection work of one strip (carried rows, preprocessing, skew angle) on
# A4 pages, beside Leptonica's skew search.
find_package(PkgConfig QUIET)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
ov_bench(cdc_preprocess_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/preprocess_bench.cpp LIBS ov_cropdeskew ov_feeder_page)
if(LEPT_FOUND)
  target_link_libraries(cdc_preprocess_bench PRIVATE PkgConfig::LEPT)
  target_compile_definitions(cdc_preprocess_bench PRIVATE OV_WITH_LEPTONICA)
endif()
