# The engine's 100-dpi sample image and its first edge map on A4 feeder
# strips, beside OpenCV's resize (INTER_AREA, with cvtColor) and filter2D.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(cdc_sample_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_bench.cpp
         ${CMAKE_SOURCE_DIR}/tests/support/feeder_page.cpp LIBS ov_cropdeskew)
if(OpenCV_FOUND)
  target_link_libraries(cdc_sample_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(cdc_sample_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(cdc_sample_bench PRIVATE OV_WITH_OPENCV)
endif()
