# Document-scanner protocol variant against the emulator's SCSI-style mode, and
# the image reader thread. The SCSI-style device model is compiled into the
# programs that use it.
set(SCANEMU_SCSI ${CMAKE_SOURCE_DIR}/tools/scanner-emulator/scsi_model.cpp)
ov_test(driver_docscanner_test SOURCES docscanner_test.cpp ${SCANEMU_SCSI}
        LIBS scandrv_core scanemu_port scanner_emulator LABELS driver)
ov_test(driver_readthread_test SOURCES readthread_test.cpp ${SCANEMU_SCSI}
        LIBS scandrv_core scanemu_port scanner_emulator LABELS driver)
# The same reader-thread tests under ThreadSanitizer: the ring and the tests
# are instrumented (the reader's own unit is compiled into the program, ahead
# of the archive's copy). Not in sanitizer or fuzz builds, which bring their
# own runtime, nor in the Arm build (ThreadSanitizer does not run under
# user-mode emulation).
if(NOT OV_SANITIZE AND NOT OV_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  ov_test(driver_readthread_tsan_test
          SOURCES readthread_test.cpp ${SCANEMU_SCSI} ${CMAKE_SOURCE_DIR}/src/driver/readimagethread.cpp
          LIBS scandrv_core scanemu_port scanner_emulator LABELS driver no-asan)
  target_compile_options(driver_readthread_tsan_test PRIVATE -fsanitize=thread -O1)
  target_link_options(driver_readthread_tsan_test PRIVATE -fsanitize=thread)
endif()
