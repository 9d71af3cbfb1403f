# The two-side merge export: its translation (compiled in) and whole calls.
ov_test(carriersheet_merge2side_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/merge2side_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/merge2side_scans_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/merge2side.cpp ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropsettings.cpp
        LIBS ov_carriersheet ov_cropdeskew ov_feeder_page ov_frame LABELS carriersheet)
