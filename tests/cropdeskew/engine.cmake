# The engine's state, job lock and resets; the detection and output calls of
# the strip protocol on generated feeder scans; the detect-only run and the
# page services (edge clean-up, fixed-size cropping).
ov_test(cdc_engine_state_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_state_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_engine_strip_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_strip_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/engine_driver_test.cpp
        LIBS ov_cropdeskew ov_feeder_page LABELS cropdeskew)
# The contiguous detection and output drivers against the line-pointer ones.
ov_test(cdc_engine_cont_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_cont_test.cpp LIBS ov_cropdeskew ov_feeder_page
        LABELS cropdeskew)
