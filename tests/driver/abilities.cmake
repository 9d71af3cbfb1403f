# Scanner abilities built from device-information streams.
ov_test(driver_abilities_test SOURCES abilities_test.cpp LIBS scandrv_core LABELS driver)
