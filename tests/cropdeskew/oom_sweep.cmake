# Every allocation of a page refused in turn, through the page exports: the
# program holds the whole library (export layer and module objects, as
# liborvane.so does) so that its system allocator and operator new can be
# made to fail (support/alloc_fail_shim.h).
include(${CMAKE_SOURCE_DIR}/tests/support/alloc_fail.cmake)
ov_test(cdc_oom_sweep_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/oom_sweep_test.cpp ${OV_API_SOURCES}
        LIBS ov_feeder_page PkgConfig::LIBUSB ${CMAKE_DL_LIBS} OpenMP::OpenMP_CXX Threads::Threads hwy::hwy
        LABELS cropdeskew)
target_compile_definitions(cdc_oom_sweep_test PRIVATE ORVANE_BUILD)
foreach(m IN LISTS OV_MODULE_LIBS)
  target_sources(cdc_oom_sweep_test PRIVATE $<TARGET_OBJECTS:${m}>)
endforeach()
ov_wrap_system_allocator(cdc_oom_sweep_test)
# The same sweep over an A4 colour page at 300 dpi and an A4 gray page at
# 600 dpi: some seconds of work (under a minute with the sanitizers), so not
# under emulation (the small pages above are swept there).
add_test(NAME OutOfMemorySweep.A4Pages COMMAND cdc_oom_sweep_test)
set_tests_properties(OutOfMemorySweep.A4Pages PROPERTIES LABELS "cropdeskew;no-emulation" TIMEOUT 600
                     ENVIRONMENT "OV_OOM_SWEEP=a4;${OV_TEST_MALLOC}")
