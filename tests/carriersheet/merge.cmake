ov_test(carriersheet_merge_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/merge_test.cpp
        LIBS ov_carriersheet LABELS carriersheet)
