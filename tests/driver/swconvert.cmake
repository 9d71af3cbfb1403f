# Software scaling and bitonal conversion, checked against a Python reference.
ov_test(driver_swconvert_test SOURCES swconvert_test.cpp LIBS scandrv_core LABELS driver)
ov_run_paths(driver_swconvert_test SWCONVERT_REF ${CMAKE_CURRENT_SOURCE_DIR}/swconvert_ref.py)
ov_fuzz(fuzz_swconvert SOURCES fuzz_swconvert.cpp LIBS scandrv_core
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus_swconvert)
