# Multiple output images: MultiStream (gray, dynamic threshold, G4) beside
# OpenCV's gray conversion and adaptive threshold with libtiff's G4 coder,
# and the flatbed DeskewCrop of four documents beside an OpenCV contour and
# warp recipe; A4 RGB at 300 and 600 dpi, one thread and all cores.
find_package(OpenCV QUIET COMPONENTS core imgproc)
find_package(TIFF QUIET)
if(OpenCV_FOUND AND TIFF_FOUND AND TARGET ov_flatbed_page)
  ov_bench(multiimage_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multiimage_bench.cpp
           LIBS orvane ov_flatbed_page TIFF::TIFF OpenMP::OpenMP_CXX)
  target_link_libraries(multiimage_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(multiimage_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
endif()
