# The three turns of the multi-crop options on A4 pages at 300 and 600 dpi,
# gray and RGB, one thread, beside cv::rotate.
find_package(OpenCV QUIET COMPONENTS core)
if(OpenCV_FOUND)
  ov_bench(multicrop_turn_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multicrop_turn_bench.cpp LIBS ov_multicrop)
  target_link_libraries(multicrop_turn_bench PRIVATE opencv_core)
  target_include_directories(multicrop_turn_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
endif()
