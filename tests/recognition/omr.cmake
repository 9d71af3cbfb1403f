# Optical-mark form correction: template reader and writer, cell redraw,
# mark search and the whole correction on drawn forms (beside OpenCV's
# 4-point perspective where OpenCV is installed).
ov_test(recognition_omr_test SOURCES omr_test.cpp ${CMAKE_SOURCE_DIR}/src/api/omr.cpp
        LIBS ov_recognition LABELS recognition)
# every allocation of a correction refused in turn (the allocator wrapped)
include(${CMAKE_SOURCE_DIR}/tests/cropdeskew/bgalloc_fail.cmake)
cdc_wrap_allocator(recognition_omr_test)
target_include_directories(recognition_omr_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  target_link_libraries(recognition_omr_test PRIVATE opencv_core opencv_imgproc)
  target_include_directories(recognition_omr_test PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(recognition_omr_test PRIVATE OMR_WITH_OPENCV)
endif()
ov_fuzz(recognition_omrtemplate_fuzz SOURCES omrtemplate_fuzz.cpp LIBS ov_recognition)
