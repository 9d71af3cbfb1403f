# Software conversion of the scanner driver over whole A4 pages.
if(TARGET scandrv_core)
  ov_bench(bench_driver_swconvert SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/driver_swconvert.cpp LIBS scandrv_core)
endif()
