# Scan-area detection of whole pages.
ov_test(cdc_scanarea_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scanarea_test.cpp LIBS ov_cropdeskew ov_feeder_page
        LABELS cropdeskew)
