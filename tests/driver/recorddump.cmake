# Record dumps in the driver log.
ov_test(driver_recorddump_test SOURCES recorddump_test.cpp LIBS scandrv_core LABELS driver)
