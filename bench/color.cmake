# Gray enhancement (GrayQuality document and photo mode) on A4 gray and
# colour pages at 300 and 600 dpi, one thread, beside OpenCV's min-max
# normalize and CLAHE.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(color_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_bench.cpp LIBS orvane)
if(OpenCV_FOUND)
  target_link_libraries(color_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(color_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(color_bench PRIVATE OV_WITH_OPENCV)
endif()
