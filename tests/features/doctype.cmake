# Document type: the decision and size rules through a seam, the border
# variant beside OpenCV's Otsu split, generated pages, and the DocumentType
# export (built in here so the customer-model flag can be set).
ov_test(doctype_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doctype_test.cpp LIBS ov_features ov_normal_draws OpenMP::OpenMP_CXX
        LABELS features)
ov_run_paths(doctype_test OV_DOCTYPE_REF ${CMAKE_CURRENT_LIST_DIR}/doctype_ref.py)
ov_test(doctype_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doctype_export_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/documenttype.cpp LIBS ov_features JPEG::JPEG ov_normal_draws LABELS features)
ov_test(doctype_ini_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doctype_ini_test.cpp
        ${CMAKE_SOURCE_DIR}/src/api/documenttype.cpp LIBS ov_features LABELS features)
