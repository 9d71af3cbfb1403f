# The first page of a fresh process against the pages after it, on the strip
# road of strip_bench, with glibc's allocator in its default state. A plain
# program (it starts processes of its own; Google Benchmark's repetitions run
# in one process): its smoke entry runs one process of the smallest case.
if(TARGET ov_feeder_page)
  add_executable(firstpage_bench ${CMAKE_CURRENT_LIST_DIR}/firstpage_bench.cpp)
  target_include_directories(firstpage_bench PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
                                                     ${CMAKE_SOURCE_DIR}/tests)
  # InitializeLib and TerminateLib come from the export layer's archive, with
  # the modules its life cycle resets; those modules call exports of that
  # archive in turn (FreeMemory), so it is named again after them: GNU ld
  # reads each archive once, in order.
  target_link_libraries(firstpage_bench PRIVATE ov_api ov_orientation ov_jpeg ov_carriersheet ov_cropdeskew
                                                ov_background ov_corrections ov_features ov_contour ov_recognition
                                                ov_api ov_frame ov_feeder_page)
  add_test(NAME firstpage_bench_smoke COMMAND firstpage_bench --smoke)
  set_tests_properties(firstpage_bench_smoke PROPERTIES LABELS bench TIMEOUT 300)
endif()

# Pages after InitializeLib on a pinned thread, against the unpinned pages; a
# plain program as firstpage_bench (a fresh process per case).
if(TARGET ov_feeder_page)
  add_executable(pinned_bench ${CMAKE_CURRENT_LIST_DIR}/pinned_bench.cpp)
  target_include_directories(pinned_bench PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
                                                  ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(pinned_bench PRIVATE ov_api ov_orientation ov_jpeg ov_carriersheet ov_cropdeskew
                                             ov_background ov_corrections ov_features ov_contour ov_recognition
                                             ov_api ov_frame ov_feeder_page)
  add_test(NAME pinned_bench_smoke COMMAND pinned_bench --smoke)
  set_tests_properties(pinned_bench_smoke PROPERTIES LABELS bench TIMEOUT 300)
endif()

# Children of fork from a process whose other threads process pages.
if(TARGET ov_feeder_page)
  add_executable(fork_bench ${CMAKE_CURRENT_LIST_DIR}/fork_bench.cpp)
  target_include_directories(fork_bench PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src
                                                ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(fork_bench PRIVATE ov_api ov_orientation ov_jpeg ov_carriersheet ov_cropdeskew
                                           ov_background ov_corrections ov_features ov_contour ov_recognition
                                           ov_api ov_frame ov_feeder_page)
  add_test(NAME fork_bench_smoke COMMAND fork_bench --smoke)
  set_tests_properties(fork_bench_smoke PROPERTIES LABELS bench TIMEOUT 300)
endif()
