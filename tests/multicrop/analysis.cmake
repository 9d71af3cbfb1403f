# The page analysis and the tracers: named pages, bands, the white backing,
# refused allocations (the allocator wrapped), threads.
if(TARGET ov_flatbed_page)
  ov_test(multicrop_analysis_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_test.cpp LIBS ov_multicrop
          ov_flatbed_page LABELS multicrop)
  target_link_libraries(multicrop_analysis_test PRIVATE opencv_core opencv_imgproc)
  target_include_directories(multicrop_analysis_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                                                             ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
  cdc_wrap_allocator(multicrop_analysis_test)
endif()
