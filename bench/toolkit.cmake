# Toolkit benchmarks: DoFilter (blur, unsharp mask) and OVScaling on A4 pages,
# beside OpenCV's GaussianBlur and resize on the same pages.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(toolkit_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit_bench.cpp LIBS orvane ov_toolkit)
if(OpenCV_FOUND)
  target_link_libraries(toolkit_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(toolkit_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(toolkit_bench PRIVATE OV_WITH_OPENCV)
endif()
