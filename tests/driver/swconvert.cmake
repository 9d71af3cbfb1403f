# Software scaling and bitonal conversion, checked against a Python reference.
ov_test(driver_swconvert_test SOURCES swconvert_test.cpp LIBS scandrv_core LABELS driver)
target_compile_definitions(driver_swconvert_test PRIVATE
                           SWCONVERT_REF="${CMAKE_CURRENT_SOURCE_DIR}/swconvert_ref.py")
ov_fuzz(fuzz_swconvert SOURCES fuzz_swconvert.cpp LIBS scandrv_core
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus_swconvert)
