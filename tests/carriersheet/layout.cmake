ov_test(carriersheet_layout_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/layout_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/merge2side.cpp ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropsettings.cpp
        LIBS ov_carriersheet ov_cropdeskew ov_frame LABELS carriersheet)
