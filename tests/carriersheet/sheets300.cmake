# Carrier sheets at 300 dpi through the two-side merge export (compiled in,
# so that the recognised type can be asked) and the strip road.
ov_test(carriersheet_sheets300_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sheets300_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/merge2side.cpp ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropsettings.cpp
        LIBS ov_carriersheet ov_cropdeskew ov_frame LABELS carriersheet)
ov_test(carriersheet_sheets300_export_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sheets300_export_test.cpp
        LIBS orvane LABELS carriersheet)
