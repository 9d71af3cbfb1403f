# The contour-position recogniser: normalisation, profiles, matcher, table.
ov_test(orientation_contourpos_test SOURCES contourpos_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
# The templates and rules on real glyphs (FreeType, Liberation and DejaVu faces).
if(TARGET ov_aoglyph)
  ov_test(orientation_contourglyph_test SOURCES contourglyph_test.cpp LIBS ov_aoglyph ov_orientation ov_frame
          LABELS orientation)
  # The checked-in templates regenerate byte for byte (plain build only).
  if(NOT OV_SANITIZE)
    add_test(NAME orientation_templates_regenerate
             COMMAND aotrain --verify ${CMAKE_SOURCE_DIR}/src/orientation/contour_templates_data.cpp
                     --manifest ${CMAKE_SOURCE_DIR}/tools/aotrain/manifest.txt)
    set_tests_properties(orientation_templates_regenerate PROPERTIES LABELS orientation TIMEOUT 120)
  endif()
endif()
# AutoOrientation with the contour-position recogniser on generated pages.
find_package(Freetype)
if(FREETYPE_FOUND)
  ov_test(orientation_accuracy_test SOURCES accuracy_test.cpp ${CMAKE_SOURCE_DIR}/tools/aotrain/aopage.cpp
          LIBS orvane Freetype::Freetype LABELS orientation)
  target_include_directories(orientation_accuracy_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/aotrain)
endif()
# Typewritten pages in black and white (FreeType, the CMU typewriter faces).
find_package(JPEG)
if(FREETYPE_FOUND AND JPEG_FOUND AND EXISTS /usr/share/fonts/truetype/cmu/cmunbtl.ttf
   AND EXISTS /usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf)
  ov_test(orientation_typewriter_test SOURCES typewriter_test.cpp ${CMAKE_SOURCE_DIR}/tools/aotrain/aopage.cpp
          ${CMAKE_SOURCE_DIR}/tools/aotrain/aowear.cpp LIBS orvane Freetype::Freetype JPEG::JPEG LABELS orientation)
  target_include_directories(orientation_typewriter_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/aotrain)
endif()
