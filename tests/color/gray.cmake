# Gray enhancement: the document levels (worked cases and a numpy model),
# the photo tone curves, and the GrayQuality / AutoContrast exports.
ov_test(color_graydoc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/graydoc_test.cpp LIBS ov_color LABELS color)
ov_run_paths(color_graydoc_test OV_COLOR_TEST_DIR ${OV_COLOR_TEST_DIR})
# cg_wrap_allocator(<target>): the program refuses the n-th AllocateMemory
# on request (alloc_fail.h).
function(cg_wrap_allocator target)
  target_sources(${target} PRIVATE ${OV_COLOR_TEST_DIR}/alloc_fail.cpp)
  target_link_options(${target} PRIVATE -Wl,--wrap=_Z14AllocateMemoryPvmt -Wl,--wrap=_Z18FreeMemoryInternalPv
                      -Wl,--wrap=_Z15FreeMemoryBlockPv)
endfunction()
ov_test(color_photogray_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/photogray_test.cpp LIBS ov_color LABELS color)
cg_wrap_allocator(color_photogray_test)
ov_test(color_grayquality_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/grayquality_test.cpp LIBS orvane LABELS color)
