# Carrier sheets drawn with their band, holding a smaller document: the
# carrier road (the module's entry points, and the strip exports of
# liborvane.so) delivers the document; the pass's roads on ordinary pages.
ov_test(carriersheet_sheet_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sheet_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/pass_roads_test.cpp LIBS ov_carriersheet ov_feeder_page LABELS carriersheet)
ov_test(carriersheet_sheet_export_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sheet_export_test.cpp
        LIBS orvane LABELS carriersheet)
