# Cropping an A4 JPEG page without rotation: the own JPEG-domain crop beside
# libjpeg-turbo (decode, crop, encode) and TurboJPEG's lossless crop.
find_package(JPEG QUIET)
find_path(OV_TURBOJPEG_INCLUDE turbojpeg.h)
find_library(OV_TURBOJPEG_LIB turbojpeg)
if(JPEG_FOUND AND OV_TURBOJPEG_INCLUDE AND OV_TURBOJPEG_LIB)
  ov_bench(jpegcrop_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpegcrop_bench.cpp
           LIBS ov_jpeg JPEG::JPEG ${OV_TURBOJPEG_LIB})
  target_include_directories(jpegcrop_bench PRIVATE ${OV_TURBOJPEG_INCLUDE})
endif()
