# The strip road of the crop-and-deskew engine (detection and output call on
# an A4 feeder page), in strip and in page mode, beside Leptonica's and
# OpenCV's crop-and-deskew pipelines on the same pages.
find_package(OpenCV QUIET COMPONENTS core imgproc)
pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
if(TARGET ov_feeder_page)
  ov_bench(strip_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/strip_bench.cpp LIBS ov_cropdeskew ov_feeder_page)
  if(OpenCV_FOUND)
    target_link_libraries(strip_bench PRIVATE opencv_core opencv_imgproc)
    target_include_directories(strip_bench PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_compile_definitions(strip_bench PRIVATE OV_WITH_OPENCV)
  endif()
  if(LEPT_FOUND)
    target_link_libraries(strip_bench PRIVATE PkgConfig::LEPT)
    target_compile_definitions(strip_bench PRIVATE OV_WITH_LEPTONICA)
  endif()
endif()
