# MultiCropDeskew end to end on generated flatbed scans (OpenCV draws them
# and stands beside the results).
if(TARGET ov_flatbed_page)
  ov_test(multicrop_pages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp LIBS ov_multicrop ov_flatbed_page
          LABELS multicrop)
  target_link_libraries(multicrop_pages_test PRIVATE opencv_core opencv_imgproc)
  target_include_directories(multicrop_pages_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
