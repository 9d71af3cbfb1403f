# The crop-and-deskew engine's first-strip backing measurement (line-pair
# test, backing band, backing colour and thresholds) and the bad-column
# search on A4-wide strips, 300 and 600 dpi, one thread and all cores.
if(TARGET ov_feeder_page)
  ov_bench(cdcbackground_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdcbackground_bench.cpp
           LIBS ov_cropdeskew ov_feeder_page)
endif()
