# Gray enhancement (GrayQuality document and photo mode), colour dropout
# (AdvColorDrop, AdvColorDrop3) and the colour decision (AutoColorDetection)
# on A4 pages at 300 and 600 dpi, one thread; beside them OpenCV's min-max
# normalize, CLAHE and an HSV inRange dropout recipe.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(color_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/color_bench.cpp LIBS orvane)
if(OpenCV_FOUND)
  target_link_libraries(color_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(color_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(color_bench PRIVATE OV_WITH_OPENCV)
endif()
