# The border stage of the crop-and-deskew engine (runs, both sides, top,
# bottom, ROI, dark cut) on the 100-dpi samples of A4 pages, beside OpenCV's
# Canny + findContours + minAreaRect on the same sample.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(cropping_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropping_bench.cpp LIBS ov_cropdeskew ov_feeder_page)
if(OpenCV_FOUND)
  target_link_libraries(cropping_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(cropping_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(cropping_bench PRIVATE OV_WITH_OPENCV)
endif()
