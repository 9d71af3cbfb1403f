# The two camera-photo methods (projection and band) on generated photos of
# an A4 document on a table, 12 megapixels and an A4 page at 300 dpi, with a
# stub orientation engine; beside them OpenCV's threshold + findContours +
# minAreaRect + warpAffine + crop on the same photo.
find_package(OpenCV QUIET COMPONENTS core imgproc)
ov_bench(cameracrop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cameracrop_bench.cpp LIBS ov_corrections ov_camera_photo)
if(OpenCV_FOUND)
  target_link_libraries(cameracrop_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(cameracrop_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(cameracrop_bench PRIVATE OV_WITH_OPENCV)
endif()
