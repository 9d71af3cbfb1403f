# Magnification correction: the remap rules, the table files and their
# checks, the page worker, stretched grids beside cv2.remap.
ov_test(corrections_magnification_test SOURCES magnification_test.cpp LIBS ov_corrections LABELS corrections)
ov_run_paths(corrections_magnification_test OV_MAGNIFICATION_REF ${CMAKE_CURRENT_SOURCE_DIR}/magnification_ref.py)
# Chart proofreading: drawn grids at every resolution, the worked cases and
# the refusals; the measured tables are read through the observer seam.
ov_test(corrections_proofread_test SOURCES proofread_test.cpp LIBS ov_corrections ov_normal_draws LABELS corrections)
# The two exports, built in with the module so that the table folder and the
# observer can be set.
ov_test(corrections_magnification_export_test SOURCES magnification_export_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/magnification.cpp LIBS ov_corrections LABELS corrections)
# every allocation refused in turn (the allocator wrapped)
include(${CMAKE_SOURCE_DIR}/tests/cropdeskew/bgalloc_fail.cmake)
foreach(t corrections_magnification_test corrections_proofread_test)
  cdc_wrap_allocator(${t})
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
endforeach()
