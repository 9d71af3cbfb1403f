# The barcode hand-off with a real decoder: a thin adapter over zbar
# (libzbaradapter.so, tests only) and symbols made by zint.
find_library(OV_ZBAR_LIBRARY zbar)
find_program(OV_ZINT zint)
if(OV_ZBAR_LIBRARY AND OV_ZINT)
  add_library(zbaradapter SHARED zbaradapter.cpp)
  set_target_properties(zbaradapter PROPERTIES CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(zbaradapter PRIVATE ${OV_ZBAR_LIBRARY})
  ov_test(recognition_barcode_zbar_test SOURCES barcode_zbar_test.cpp ${CMAKE_SOURCE_DIR}/src/api/recognition.cpp
          LIBS ov_recognition LABELS recognition)
  add_dependencies(recognition_barcode_zbar_test zbaradapter)
  ov_run_paths(recognition_barcode_zbar_test OV_ZBARADAPTER_FILE $<TARGET_FILE:zbaradapter>
               OV_BARCODE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/barcode_pages.py)
endif()
