# Tag streams, capability bits and data types; fuzzing of the tag-stream parser.
ov_test(driver_tagstream_test SOURCES tagstream_test.cpp LIBS scandrv_core LABELS driver)
ov_fuzz(fuzz_tagstream SOURCES fuzz_tagstream.cpp LIBS scandrv_core
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus_tagstream)
