# The whole-page exports (DeskewCrop, DeskewCropOnlyDetectAngle, EdgeCleanup
# removing a dark rim) on A4 feeder pages, beside Leptonica's and OpenCV's
# crop-and-deskew pipelines on the same pages.
find_package(OpenCV QUIET COMPONENTS core imgproc)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
if(TARGET ov_feeder_page)
  ov_bench(pagecrop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pagecrop_bench.cpp LIBS orvane ov_feeder_page OpenMP::OpenMP_CXX)
  if(OpenCV_FOUND)
    target_link_libraries(pagecrop_bench PRIVATE opencv_core opencv_imgproc)
    target_include_directories(pagecrop_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_compile_definitions(pagecrop_bench PRIVATE OV_WITH_OPENCV)
  endif()
  if(LEPT_FOUND)
    target_link_libraries(pagecrop_bench PRIVATE PkgConfig::LEPT)
    target_compile_definitions(pagecrop_bench PRIVATE OV_WITH_LEPTONICA)
  endif()
endif()
