# The stroke path's fixed-point rotation (AORotateImage, 7.5 degrees) on A4
# pages at 300 and 600 dpi, gray and colour, one thread and all cores, beside
# OpenCV's bilinear warpAffine on the same pages.
find_package(OpenCV QUIET COMPONENTS core imgproc)
find_package(OpenMP REQUIRED)
ov_bench(orientation_rotate_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/orientation_rotate_bench.cpp
         LIBS ov_orientation ov_frame)
target_link_libraries(orientation_rotate_bench PRIVATE OpenMP::OpenMP_CXX)
if(OpenCV_FOUND)
  target_link_libraries(orientation_rotate_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(orientation_rotate_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(orientation_rotate_bench PRIVATE OV_WITH_OPENCV)
endif()
