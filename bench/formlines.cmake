# Form-lines removal on A4 pages at 300 and 600 dpi (blank, text, dense
# form), one thread, beside OpenCV's and Leptonica's morphological recipes.
find_package(OpenCV QUIET COMPONENTS core imgproc)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
ov_bench(formlines_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/formlines_bench.cpp LIBS ov_formlines ov_contour
         ov_toolkit ov_frame)
if(OpenCV_FOUND)
  target_link_libraries(formlines_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(formlines_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(formlines_bench PRIVATE OV_WITH_OPENCV)
endif()
if(LEPT_FOUND)
  target_link_libraries(formlines_bench PRIVATE PkgConfig::LEPT)
  target_compile_definitions(formlines_bench PRIVATE OV_WITH_LEPT)
endif()
