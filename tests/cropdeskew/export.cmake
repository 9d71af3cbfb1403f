# The strip crop-and-deskew exports: the translation of the record into the
# engine's terms and the crop settings (no engine needed), and the two
# exports end to end on generated feeder pages.
ov_test(cdc_export_params_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_params_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp ${CMAKE_SOURCE_DIR}/src/api/cropsettings.cpp
        LIBS ov_frame LABELS cropdeskew)
ov_test(cdc_export_flow_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_flow_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/export_engine_double.cpp ${CMAKE_SOURCE_DIR}/src/api/deskewcrop.cpp
        ${CMAKE_SOURCE_DIR}/src/api/croproad.cpp ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropsettings.cpp
        LIBS ov_frame LABELS cropdeskew)
ov_test(cdc_export_feeder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_feeder_test.cpp
        LIBS orvane ov_feeder_page OpenMP::OpenMP_CXX LABELS cropdeskew)
ov_test(cdc_export_inset_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_inset_test.cpp
        LIBS orvane ov_feeder_page OpenMP::OpenMP_CXX LABELS cropdeskew)

# The README's example, taken from the README itself, compiled as C against
# liborvane.so and run.
file(READ ${CMAKE_SOURCE_DIR}/README.md OV_README_TEXT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
string(FIND "${OV_README_TEXT}" "## Using the libraries" OV_README_AT)
if(OV_README_AT GREATER -1)
  string(SUBSTRING "${OV_README_TEXT}" ${OV_README_AT} -1 OV_README_TEXT)
  string(FIND "${OV_README_TEXT}" "```c\n" OV_README_AT)
endif()
if(OV_README_AT GREATER -1)
  math(EXPR OV_README_AT "${OV_README_AT} + 5")
  string(SUBSTRING "${OV_README_TEXT}" ${OV_README_AT} -1 OV_README_TEXT)
  string(FIND "${OV_README_TEXT}" "```" OV_README_END)
  string(SUBSTRING "${OV_README_TEXT}" 0 ${OV_README_END} OV_README_EXAMPLE)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/readme_example.c CONTENT "${OV_README_EXAMPLE}")
  add_executable(readme_example ${CMAKE_CURRENT_BINARY_DIR}/readme_example.c)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/readme_example.c PROPERTIES
                              COMPILE_OPTIONS "-std=c11;-Wall;-Wextra;-Wpedantic;-Werror")
  target_link_libraries(readme_example PRIVATE orvane m)
  add_test(NAME readme_example COMMAND readme_example)
  set_tests_properties(readme_example PROPERTIES LABELS cropdeskew
                       PASS_REGULAR_EXPRESSION "skew -?[0-9.]+ degrees, page [0-9]+x[0-9]+")
else()
  message(SEND_ERROR "README.md: no C example under \"Using the libraries\"")
endif()

ov_fuzz(cdc_export_params_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_params_fuzz.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp ${CMAKE_SOURCE_DIR}/src/api/cropsettings.cpp LIBS ov_frame)
