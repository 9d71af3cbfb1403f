# Contour set, geometry kit, pixel layouts and mask morphology, img scaling
# and quarter turns, labelling and the second tracer, big integers, masked
# fill and plane smoothing.
foreach(t contour geometry imglayout imgscale labels bigint imgfill)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}_test.cpp)
    ov_test(toolkit_${t}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}_test.cpp LIBS ov_toolkit LABELS toolkit)
    ov_run_paths(toolkit_${t}_test OV_TOOLKIT_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
  endif()
endforeach()
ov_fuzz(toolkit_contour_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/contour_fuzz.cpp LIBS ov_toolkit
        CORPUS ${CMAKE_CURRENT_LIST_DIR}/contour_corpus)
