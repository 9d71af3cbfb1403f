# The contour toolkit beside OpenCV (dft, findContours, connected components)
# and the C allocator, one thread.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(contour_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/contour_bench.cpp LIBS ov_contour ov_toolkit ov_frame)
if(OpenCV_FOUND)
  target_link_libraries(contour_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(contour_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(contour_bench PRIVATE OV_WITH_OPENCV)
endif()
