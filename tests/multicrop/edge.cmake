# Edge measurement of one document: the side fit, the angle choice, the
# crop-range pieces, fixtures drawn with OpenCV and rendered flatbed scans.
ov_test(multicrop_sidefit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sidefit_test.cpp LIBS ov_multicrop LABELS multicrop)
if(TARGET ov_flatbed_page)
  ov_test(multicrop_edge_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/edge_test.cpp LIBS ov_multicrop ov_flatbed_page
          LABELS multicrop)
endif()
