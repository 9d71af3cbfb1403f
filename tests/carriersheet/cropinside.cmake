ov_test(carriersheet_cropinside_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cropinside_test.cpp
        LIBS ov_carriersheet LABELS carriersheet)
