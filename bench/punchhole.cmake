# Punch-hole removal on A4 at 300 and 600 dpi, gray and colour, without
# holes, with 3 holes and with a binder row of 30, one thread and all
# cores, beside OpenCV's HoughCircles and inpaint.
find_package(OpenCV QUIET COMPONENTS core imgproc photo)
ov_bench(punchhole_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/punchhole_bench.cpp LIBS ov_features)
target_link_libraries(punchhole_bench PRIVATE OpenMP::OpenMP_CXX)
if(OpenCV_FOUND)
  target_link_libraries(punchhole_bench PRIVATE opencv_core opencv_imgproc opencv_photo)
  target_include_directories(punchhole_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(punchhole_bench PRIVATE OV_WITH_OPENCV)
endif()
