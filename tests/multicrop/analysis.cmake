# The page analysis and the tracers: named pages, bands, the white backing,
# refused allocations (the allocator wrapped), threads.
if(TARGET ov_flatbed_page)
  ov_test(multicrop_analysis_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tracer_rules_test.cpp LIBS ov_multicrop
          ov_flatbed_page LABELS multicrop)
  target_link_libraries(multicrop_analysis_test PRIVATE opencv_core opencv_imgproc)
  target_include_directories(multicrop_analysis_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                                                             ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
  cdc_wrap_allocator(multicrop_analysis_test)
  # tracer_rules_test.cpp sees (and may stand in for) the edge measurement
  target_link_options(multicrop_analysis_test PRIVATE
    -Wl,--wrap=_Z22MCDDetectEdgePartitionPKhmmPiS1_S1_S1_iddddddPKiPdS4_S4_S1_S1_S1_S1_S4_S4_ittS0_iilhhiiiPK6NIDATAiii)
endif()
