# Page services of the engine on a finished page: result holders, corners,
# margins, dark-rim erosion, fixed-size and identity-card searches.
ov_test(cdc_docprocess_corner_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/docprocess_corner_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_docprocess_erode_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/docprocess_erode_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/docprocess_erode_rules_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_docprocess_card_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/docprocess_card_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_docprocess_cardcorner_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/docprocess_cardcorner_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_docprocess_search_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/docprocess_search_test.cpp
        LIBS ov_cropdeskew LABELS cropdeskew)
