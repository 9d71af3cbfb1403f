ov_test(carriersheet_ir_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ir_test.cpp
        LIBS ov_carriersheet LABELS carriersheet)
