# Continuous form paper in strips and despeckle on A4, beside Leptonica's
# removal of small components.
find_package(PkgConfig QUIET)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
ov_bench(features_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/features_bench.cpp LIBS ov_features)
if(LEPT_FOUND)
  target_link_libraries(features_bench PRIVATE PkgConfig::LEPT)
  target_compile_definitions(features_bench PRIVATE OV_WITH_LEPTONICA)
endif()
