# MultiCropDeskew end to end (options 0 and 20) on A4 RGB flatbed scans with
# four documents at 300 and 600 dpi, one thread and all cores, beside an
# OpenCV pipeline (gray, threshold, findContours, minAreaRect, warpAffine per
# document) on the same page.
if(TARGET ov_flatbed_page)
  ov_bench(multicrop_pages_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multicrop_pages_bench.cpp
           LIBS ov_multicrop ov_flatbed_page)
  target_link_libraries(multicrop_pages_bench PRIVATE opencv_core opencv_imgproc)
  target_include_directories(multicrop_pages_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/multicrop)
endif()
