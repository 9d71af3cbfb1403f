# Contour extraction against OpenCV findContours on text tiles in several fonts.
ov_test(orientation_contour_ref_test SOURCES contour_ref_test.cpp LIBS ov_orientation ov_frame LABELS orientation)
ov_run_paths(orientation_contour_ref_test OV_CONTOUR_REF ${CMAKE_CURRENT_SOURCE_DIR}/contour_ref.py)
