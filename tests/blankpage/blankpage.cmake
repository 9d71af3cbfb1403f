# Blank-page detection: the methods on labelled pages, their worked cases,
# and the exports with their codes.
ov_test(blankpage_method_test SOURCES blankpage_method_test.cpp LIBS ov_blankpage LABELS blankpage)
ov_test(blankpage_export_test SOURCES blankpage_export_test.cpp ${CMAKE_SOURCE_DIR}/src/api/blankpage.cpp
        LIBS ov_blankpage LABELS blankpage)
