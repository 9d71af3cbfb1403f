# Multi-crop output geometry: the deskew of four document windows of an A4
# RGB page at 300 and 600 dpi and the whole-page deskew, one thread and all
# cores; cv::warpAffine (bilinear) on the same windows beside it.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(multicrop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multicrop_bench.cpp LIBS ov_multicrop)
if(OpenCV_FOUND)
  target_link_libraries(multicrop_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(multicrop_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(multicrop_bench PRIVATE OV_WITH_OPENCV)
endif()
