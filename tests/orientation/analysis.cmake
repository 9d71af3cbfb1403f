# The helpers of the orientation engine that nothing calls: the gray and
# label-map analysis primitives, the fixed-point rotation (checked against
# OpenCV's rotate at a quarter turn) and the edge-clearing helpers.
ov_test(orientation_analysis_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_test.cpp LIBS ov_orientation ov_frame
        LABELS orientation)
ov_test(orientation_rotate_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rotate_test.cpp LIBS ov_orientation ov_frame
        LABELS orientation)
find_package(OpenCV QUIET COMPONENTS core)
if(OpenCV_FOUND)
  target_link_libraries(orientation_rotate_test PRIVATE opencv_core)
  target_include_directories(orientation_rotate_test PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(orientation_rotate_test PRIVATE AO_WITH_OPENCV)
endif()
