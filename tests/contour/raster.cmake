# The ZR raster layer: two-valued gray and back, region growing, value
# boxes, sheared projections, debug output and pixel statistics.
find_package(TIFF REQUIRED)
foreach(t region shear stats helpers)
  ov_test(contour_${t}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}_test.cpp LIBS ov_contour ov_toolkit ov_frame
          LABELS contour)
  ov_run_paths(contour_${t}_test OV_CONTOUR_REF ${CMAKE_CURRENT_LIST_DIR}/ref_contour.py)
endforeach()
ov_test(contour_debug_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_test.cpp LIBS ov_contour ov_toolkit ov_frame
        TIFF::TIFF LABELS contour)
