ov_test(carriersheet_cropdeskew_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cropdeskew_test.cpp
        LIBS ov_carriersheet LABELS carriersheet)
