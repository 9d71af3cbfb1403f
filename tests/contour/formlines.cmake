# Form-lines removal: records and lists, measurements, the candidate table;
# drawn bars and frames checked against numpy / OpenCV (ref_formlines.py).
set(OV_FORMLINES_REF_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ref_formlines.py)
foreach(t records measure table remove)
  ov_test(formlines_${t}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/formlines_${t}_test.cpp
          LIBS ov_formlines ov_contour ov_toolkit ov_frame LABELS contour)
  ov_run_paths(formlines_${t}_test OV_FORMLINES_REF ${OV_FORMLINES_REF_SCRIPT})
endforeach()
# The decisions one by one on hand-made labels and records.
target_sources(formlines_remove_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/formlines_decisions_test.cpp)

# The export, compiled in with the modules so that the test shares the
# frame's allocator hooks and debug settings with it.
ov_test(formlines_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/formlines_export_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/formlines.cpp LIBS ov_formlines ov_contour ov_toolkit ov_frame LABELS contour)
target_compile_definitions(formlines_export_test PRIVATE ORVANE_BUILD)

# Generated forms at 200, 300 and 600 dpi through the export, against the
# generator's masks, OpenCV's openings and tesseract (ref_forms.py).
ov_test(formlines_forms_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/formlines_forms_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/formlines.cpp LIBS ov_formlines ov_contour ov_toolkit ov_frame LABELS contour)
target_compile_definitions(formlines_forms_test PRIVATE ORVANE_BUILD)
ov_run_paths(formlines_forms_test OV_FORMS_REF ${CMAKE_CURRENT_LIST_DIR}/ref_forms.py)
