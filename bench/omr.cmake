# Optical-mark form correction of A4 forms at 200 and 300 dpi, gray and
# colour, beside cv::warpPerspective of the same page to the template size.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(omr_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/omr_bench.cpp LIBS ov_recognition)
if(OpenCV_FOUND)
  target_link_libraries(omr_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(omr_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(omr_bench PRIVATE OV_WITH_OPENCV)
endif()
