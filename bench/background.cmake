# Colour detection's analysis (planes at the detection resolution, colour
# clustering) on A4 colour pages, one thread and all cores; OpenCV's k-means
# on the same planes beside it.
find_package(OpenCV QUIET COMPONENTS core)
ov_bench(background_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/background_bench.cpp LIBS ov_background)
if(OpenCV_FOUND)
  target_link_libraries(background_bench PRIVATE opencv_core)
  target_include_directories(background_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(background_bench PRIVATE OV_WITH_OPENCV)
endif()
