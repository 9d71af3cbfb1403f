# The search with the orientation engine in its slot, on generated text
# documents (FreeType, DejaVu and Noto CJK faces).
find_package(Freetype)
if(FREETYPE_FOUND)
  ov_test(multicrop_autoorient_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/autoorient_test.cpp
          ${CMAKE_SOURCE_DIR}/tools/aotrain/aopage.cpp LIBS ov_multicrop ov_orientation ov_frame Freetype::Freetype
          LABELS multicrop)
  target_include_directories(multicrop_autoorient_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/aotrain
                                                               ${CMAKE_SOURCE_DIR}/tests/orientation)
endif()
