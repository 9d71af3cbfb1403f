# Barcode hand-off: the bitmap, the answer bounds, the decoder loading and the
# export, against a stand-in decoder (libtestbarcode.so, tests only).
add_library(testbarcode SHARED testbarcode.cpp)
set_target_properties(testbarcode PROPERTIES CXX_VISIBILITY_PRESET hidden)
ov_test(recognition_barcode_test SOURCES barcode_test.cpp ${CMAKE_SOURCE_DIR}/src/api/recognition.cpp
        LIBS ov_recognition testbarcode LABELS recognition)
target_compile_definitions(recognition_barcode_test PRIVATE
                           OV_TESTBARCODE_NAME="$<TARGET_FILE_NAME:testbarcode>")
ov_run_paths(recognition_barcode_test OV_TESTBARCODE_FILE $<TARGET_FILE:testbarcode>)
# every allocation refused in turn (the allocator wrapped)
include(${CMAKE_SOURCE_DIR}/tests/cropdeskew/bgalloc_fail.cmake)
cdc_wrap_allocator(recognition_barcode_test)
target_include_directories(recognition_barcode_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/cropdeskew)
