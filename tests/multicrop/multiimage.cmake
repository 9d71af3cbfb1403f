# The multiple-image exports: MultiStream and GetMultipleImage through
# liborvane.so, the G4 entries decoded by libtiff.
find_package(TIFF QUIET)
if(TIFF_FOUND)
  ov_test(multicrop_multistream_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/multistream_test.cpp
          LIBS orvane TIFF::TIFF LABELS multicrop)
endif()
# The flatbed road of DeskewCrop and its document store. The program holds
# the whole library (export layer and module objects, as liborvane.so does)
# so that the page analysis can be injected, the search and edge clean-up
# observed or replaced through linker wraps, and allocations refused.
include(${CMAKE_SOURCE_DIR}/tests/cropdeskew/bgalloc_fail.cmake)
ov_test(multicrop_flatbed_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/flatbed_export_test.cpp ${OV_API_SOURCES}
        LIBS PkgConfig::LIBUSB ${CMAKE_DL_LIBS} OpenMP::OpenMP_CXX Threads::Threads hwy::hwy LABELS multicrop)
target_compile_definitions(multicrop_flatbed_export_test PRIVATE ORVANE_BUILD)
target_include_directories(multicrop_flatbed_export_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
foreach(m IN LISTS OV_MODULE_LIBS)
  target_sources(multicrop_flatbed_export_test PRIVATE $<TARGET_OBJECTS:${m}>)
endforeach()
cdc_wrap_allocator(multicrop_flatbed_export_test)
target_link_options(multicrop_flatbed_export_test PRIVATE
  -Wl,--wrap=_Z15MultiCropDeskewmmPhittihdddddhhhPPS_PPmS3_ihlS1_S3_S3_PiPvPPfiiiiP6NIDATAPPlSB_iP14MULTIBANDIMAGEll
  -Wl,--wrap=_Z15INT_EdgeCleanupPcPS_P6NIDATAPvPl)
# Generated flatbed scans through liborvane.so (the page analysis of the
# library itself).
if(TARGET ov_flatbed_page)
  ov_test(multicrop_flatbed_scan_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/flatbed_scan_test.cpp
          LIBS orvane ov_flatbed_page LABELS multicrop)
endif()
