# Frame pixel helpers on A4 pages, beside Leptonica doing the same jobs.
find_package(PkgConfig QUIET)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
ov_bench(frame_pixel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_pixel_bench.cpp LIBS ov_frame)
if(LEPT_FOUND)
  target_link_libraries(frame_pixel_bench PRIVATE PkgConfig::LEPT)
  target_compile_definitions(frame_pixel_bench PRIVATE OV_WITH_LEPTONICA)
endif()
# The library's worker team beside OpenMP regions doing the same loops.
ov_bench(parallel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/parallel_bench.cpp LIBS ov_frame)
