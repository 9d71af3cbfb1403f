# Scanner driver benchmarks: page reads through the command protocol and whole
# feeder jobs through the device object, both against the scanner emulator.
if(TARGET scandrv_core AND TARGET scanemu_port)
  ov_bench(bench_driver_protocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_protocol.cpp
           LIBS scandrv_core scanemu_port scanner_emulator)
endif()
if(TARGET scandrv_core AND TARGET scanemu_port)
  ov_bench(bench_driver_job SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_job.cpp
           LIBS scandrv_core scanemu_port scanner_emulator)
endif()
