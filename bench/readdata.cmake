# The deskewed output image on A4 colour pages, beside OpenCV's warpAffine
# and Leptonica's pixRotate turning the same pages.
find_package(OpenCV QUIET COMPONENTS core imgproc)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
ov_bench(readdata_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/readdata_bench.cpp LIBS ov_cropdeskew)
if(OpenCV_FOUND)
  target_link_libraries(readdata_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(readdata_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(readdata_bench PRIVATE OV_WITH_OPENCV)
endif()
if(LEPT_FOUND)
  target_link_libraries(readdata_bench PRIVATE PkgConfig::LEPT)
  target_compile_definitions(readdata_bench PRIVATE OV_WITH_LEPTONICA)
endif()
