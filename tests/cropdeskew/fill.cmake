# Corner filling of card-sized pages and bad-column filling of streaked pages.
ov_test(cdc_fill_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fill_test.cpp LIBS ov_cropdeskew LABELS cropdeskew)
# The whole-page exports (edge clean-up, background switch, single-document
# crop, identity-card pair, detection only) through the library's interface.
ov_test(cdc_page_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_export_test.cpp LIBS orvane ov_feeder_page
        OpenMP::OpenMP_CXX
        LABELS cropdeskew)
# The detect-only run's argument checks and side choice.
ov_test(cdc_detectonly_checks_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/detectonly_checks_test.cpp LIBS ov_cropdeskew
        LABELS cropdeskew)
# The identity-card pair export over a scripted stand-in for the strip exports.
ov_test(cdc_taiwanid_pair_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/taiwanid_pair_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/deskewcrop_page.cpp ${CMAKE_SOURCE_DIR}/src/api/pageroad.cpp
        ${CMAKE_SOURCE_DIR}/src/api/cropparams.cpp
        ${CMAKE_SOURCE_DIR}/src/api/orientation.cpp ${CMAKE_SOURCE_DIR}/src/api/deskewcrop_flatbed.cpp
        ${CMAKE_SOURCE_DIR}/src/api/edgecleanup.cpp
        LIBS ov_cropdeskew ov_orientation ov_multicrop ov_background ov_corrections LABELS cropdeskew)
# The background switch painting the backing in a document's cut corner.
ov_test(cdc_switchbg_corner_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/switchbg_corner_test.cpp LIBS orvane
        ov_feeder_page LABELS cropdeskew)
