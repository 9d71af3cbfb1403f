# Automatic colour dropout (AdvColorDrop2 fast and quality, with and without
# an infrared plane) on A4 forms at 300 and 600 dpi, one thread, with peak
# resident set; beside it OpenCV's HSV-mask dropout recipe.
find_package(OpenCV QUIET COMPONENTS core imgproc)
find_package(OpenMP REQUIRED)
ov_bench(autodrop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/autodrop_bench.cpp LIBS orvane)
target_link_libraries(autodrop_bench PRIVATE OpenMP::OpenMP_CXX)
if(OpenCV_FOUND)
  target_link_libraries(autodrop_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(autodrop_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(autodrop_bench PRIVATE OV_WITH_OPENCV)
endif()
