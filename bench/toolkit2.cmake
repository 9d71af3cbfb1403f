# Contour tracing and img scaling on A4 300-dpi pages, beside OpenCV's
# findContours and resize on the same pages.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(toolkit2_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolkit2_bench.cpp LIBS ov_toolkit)
if(OpenCV_FOUND)
  target_link_libraries(toolkit2_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(toolkit2_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(toolkit2_bench PRIVATE OV_WITH_OPENCV)
endif()
