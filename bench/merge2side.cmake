# Whole-page two-side merge of two A4 colour faces, plain and in a carrier
# sheet, with and without a fixed size, beside OpenCV's cv::rotate +
# cv::hconcat.
find_package(OpenCV QUIET COMPONENTS core)
ov_bench(merge2side_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/merge2side_bench.cpp LIBS ov_carriersheet)
if(OpenCV_FOUND)
  target_link_libraries(merge2side_bench PRIVATE opencv_core)
  target_include_directories(merge2side_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(merge2side_bench PRIVATE OV_WITH_OPENCV)
endif()
