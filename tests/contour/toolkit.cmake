# The ZR toolkit: pools, records, transforms, descriptors and contours,
# against numpy / OpenCV through ref_contour.py where they have a peer.
set(OV_CONTOUR_REF_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ref_contour.py)
foreach(t pool fourier shape contours golden)
  ov_test(contour_${t}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}_test.cpp LIBS ov_contour ov_toolkit ov_frame
          LABELS contour)
  ov_run_paths(contour_${t}_test OV_CONTOUR_REF ${OV_CONTOUR_REF_SCRIPT})
endforeach()

# The goldens once more with the toolkit itself compiled without optimisation.
file(GLOB OV_CONTOUR_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/contour/*.cpp)
ov_test(contour_golden_O0_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/golden_test.cpp ${OV_CONTOUR_SOURCES}
        LIBS ov_toolkit ov_frame LABELS contour)
target_compile_options(contour_golden_O0_test PRIVATE -O0)

# TerminateLib empties the pools: the life-cycle exports over the modules,
# linked statically so that the test and the exports share one set of pools.
ov_test(contour_terminate_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminate_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/lifecycle.cpp ${CMAKE_SOURCE_DIR}/src/api/settings.cpp
        ${CMAKE_SOURCE_DIR}/src/api/imagelist.cpp LIBS ${OV_MODULE_LIBS} ${OV_MODULE_LIBS} LABELS contour)
