# AutoResolution on A4 at 300 dpi (gray, colour, black and white) beside
# OpenCV's resize (INTER_LINEAR) to the same size.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(resolution_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/resolution_bench.cpp LIBS orvane)
if(OpenCV_FOUND)
  target_link_libraries(resolution_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(resolution_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(resolution_bench PRIVATE OV_WITH_OPENCV)
endif()
