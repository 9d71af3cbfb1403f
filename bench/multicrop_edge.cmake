# Edge measurement of one document (both halves) for an A5 document and an
# ID-1 card on A4 pages at 300 and 600 dpi, one thread and all cores, beside
# OpenCV threshold + findContours + minAreaRect on the same page.
if(TARGET ov_flatbed_page)
  ov_bench(multicrop_edge_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/multicrop_edge_bench.cpp
           LIBS ov_multicrop ov_flatbed_page)
endif()
