# Maintenance operations of the device object: NVM, raw sensor data,
# multifunction device requests (over the emulator).
ov_test(driver_nvm_test SOURCES nvm_test.cpp LIBS ${SCANDRV_TEST_LIBS} LABELS driver)
ov_test(driver_rawdata_test SOURCES rawdata_test.cpp LIBS ${SCANDRV_TEST_LIBS} LABELS driver)
ov_test(driver_mfp_test SOURCES mfp_test.cpp LIBS ${SCANDRV_TEST_LIBS} LABELS driver)
# The maintenance operations against a device that answers fuzz data.
ov_fuzz(fuzz_driver_maintenance SOURCES fuzz_maintenance.cpp LIBS scandrv_core
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus_maintenance)
