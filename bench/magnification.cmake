# Magnification correction of A4 colour pages at 300 and 600 dpi with a
# block grid of 24-mm blocks and with the two-band set, beside cv::remap
# through the same per-block maps; the chart proofreading at 600 dpi.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(magnification_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/magnification_bench.cpp LIBS ov_corrections)
if(OpenCV_FOUND)
  target_link_libraries(magnification_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(magnification_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(magnification_bench PRIVATE OV_WITH_OPENCV)
endif()
