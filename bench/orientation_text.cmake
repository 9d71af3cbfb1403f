# AutoOrientation (detect only) on A4 text pages at 300 and 600 dpi, upright
# and turned, beside Leptonica's pixOrientDetect on the same pages.
find_package(Freetype)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
endif()
if(FREETYPE_FOUND)
  ov_bench(orientation_text_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/orientation_text_bench.cpp
           ${CMAKE_SOURCE_DIR}/tools/aotrain/aopage.cpp LIBS orvane Freetype::Freetype)
  target_include_directories(orientation_text_bench PRIVATE ${CMAKE_SOURCE_DIR}/tools/aotrain)
  if(LEPT_FOUND)
    target_link_libraries(orientation_text_bench PRIVATE PkgConfig::LEPT)
    target_compile_definitions(orientation_text_bench PRIVATE OV_WITH_LEPT)
  endif()
endif()
