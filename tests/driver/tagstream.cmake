# Tag streams, capability bits and data types.
ov_test(driver_tagstream_test SOURCES tagstream_test.cpp LIBS scandrv_core LABELS driver)
