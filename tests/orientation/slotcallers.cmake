# The exports that reach the orientation engine through its slot turn
# generated text documents upright (FreeType, Liberation, WenQuanYi and
# Noto CJK faces).
find_package(Freetype)
if(FREETYPE_FOUND)
  ov_test(orientation_slotcallers_test SOURCES slotcallers_test.cpp ${CMAKE_SOURCE_DIR}/tools/aotrain/aopage.cpp
          LIBS orvane Freetype::Freetype LABELS orientation)
  target_include_directories(orientation_slotcallers_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/aotrain)
endif()
