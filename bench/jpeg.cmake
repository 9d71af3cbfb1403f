# The own JPEG codec beside libjpeg-turbo's API on A4 colour pages.
find_package(JPEG QUIET)
if(JPEG_FOUND)
  ov_bench(jpeg_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_bench.cpp LIBS ov_jpeg JPEG::JPEG)
endif()
