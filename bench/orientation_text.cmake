# AutoOrientation (detect only) on A4 Latin and Chinese text pages at 300 and
# 600 dpi, upright and turned, beside Leptonica's pixOrientDetect and
# Tesseract's DetectOrientationScript on the same pages.
find_package(Freetype)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LEPT QUIET IMPORTED_TARGET lept)
  pkg_check_modules(TESSERACT QUIET IMPORTED_TARGET tesseract)
endif()
if(FREETYPE_FOUND)
  ov_bench(orientation_text_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/orientation_text_bench.cpp
           ${CMAKE_SOURCE_DIR}/tools/aotrain/aopage.cpp LIBS orvane Freetype::Freetype)
  target_include_directories(orientation_text_bench PRIVATE ${CMAKE_SOURCE_DIR}/tools/aotrain)
  if(LEPT_FOUND)
    target_link_libraries(orientation_text_bench PRIVATE PkgConfig::LEPT)
    target_compile_definitions(orientation_text_bench PRIVATE OV_WITH_LEPT)
  endif()
  if(TESSERACT_FOUND)
    target_link_libraries(orientation_text_bench PRIVATE PkgConfig::TESSERACT)
    target_compile_definitions(orientation_text_bench PRIVATE OV_WITH_TESSERACT)
  endif()
endif()
