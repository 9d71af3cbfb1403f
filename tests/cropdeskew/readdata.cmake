# Output window, deskewed output images (against a NumPy reference and
# OpenCV), the switch-background output and the backing compensation.
ov_test(cdc_readdata_size_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/readdata_size_test.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
ov_test(cdc_readdata_output_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/readdata_output_test.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
ov_run_paths(cdc_readdata_output_test READDATA_REF ${CMAKE_CURRENT_LIST_DIR}/readdata_ref.py)
ov_test(cdc_readdata_compensation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/readdata_compensation_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_readdata_bgswitch_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/readdata_bgswitch_test.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
