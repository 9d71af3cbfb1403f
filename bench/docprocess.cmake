# Page services of the crop-and-deskew engine: dark-rim erosion of A4 colour
# pages (1 thread and all cores) beside Leptonica removing the border-connected
# components of the thresholded page; the corner kit and the card checks per call.
find_package(PkgConfig QUIET)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
ov_bench(cdc_docprocess_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/docprocess_bench.cpp LIBS ov_cropdeskew)
if(LEPT_FOUND)
  target_link_libraries(cdc_docprocess_bench PRIVATE PkgConfig::LEPT)
  target_compile_definitions(cdc_docprocess_bench PRIVATE OV_WITH_LEPTONICA)
endif()
