ov_test(carriersheet_recognition_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recognition_test.cpp
        LIBS ov_carriersheet LABELS carriersheet)
