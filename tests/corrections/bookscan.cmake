# Book-scan correction: binding line, gain map and shadow removal on drawn
# spreads (through the export), dewarping at the worker, the rules.
ov_test(corrections_bookscan_test SOURCES bookscan_test.cpp ${CMAKE_SOURCE_DIR}/src/api/bookscan.cpp
        LIBS ov_corrections LABELS corrections)
# every allocation refused in turn (the allocator wrapped)
include(${CMAKE_SOURCE_DIR}/tests/cropdeskew/bgalloc_fail.cmake)
cdc_wrap_allocator(corrections_bookscan_test)
target_include_directories(corrections_bookscan_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
# Leptonica's background normalisation is the flatness reference where it is
# installed (not for the Arm build, whose target packages leave it out).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
  if(LEPT_FOUND)
    target_link_libraries(corrections_bookscan_test PRIVATE PkgConfig::LEPT)
    target_compile_definitions(corrections_bookscan_test PRIVATE OV_WITH_LEPTONICA)
  endif()
endif()
