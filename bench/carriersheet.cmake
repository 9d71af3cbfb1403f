# Carrier sheet: the front-and-rear merge of two A4 colour faces, beside
# OpenCV's cv::rotate + cv::hconcat.
find_package(OpenCV QUIET COMPONENTS core)
ov_bench(carriersheet_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/carriersheet_bench.cpp LIBS ov_carriersheet)
if(OpenCV_FOUND)
  target_link_libraries(carriersheet_bench PRIVATE opencv_core)
  target_include_directories(carriersheet_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(carriersheet_bench PRIVATE OV_WITH_OPENCV)
endif()
