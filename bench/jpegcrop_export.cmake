# JpegCropEx on a 60-inch page, whole and fed as strips, with the library's
# peak memory. The program holds the whole library (export layer and module
# objects) so that the allocator's usage accounting can be read.
find_package(JPEG QUIET)
if(JPEG_FOUND)
  ov_bench(jpegcrop_export_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpegcrop_export_bench.cpp ${OV_API_SOURCES}
           LIBS JPEG::JPEG PkgConfig::LIBUSB ${CMAKE_DL_LIBS} OpenMP::OpenMP_CXX Threads::Threads hwy::hwy)
  target_compile_definitions(jpegcrop_export_bench PRIVATE ORVANE_BUILD)
  foreach(m IN LISTS OV_MODULE_LIBS)
    target_sources(jpegcrop_export_bench PRIVATE $<TARGET_OBJECTS:${m}>)
  endforeach()
endif()
