ov_test(carriersheet_mergetwosides_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mergetwosides_test.cpp
        LIBS ov_carriersheet LABELS carriersheet)
