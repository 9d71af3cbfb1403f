# Context records, the engine's services, model rules and scan settings.
include(${CMAKE_CURRENT_LIST_DIR}/bgalloc_fail.cmake)
ov_test(cdc_info_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/info_context_test.cpp LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_model_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/info_model_test.cpp LIBS ov_cropdeskew LABELS cropdeskew)
ov_test(cdc_records_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/info_records_test.cpp LIBS ov_cropdeskew LABELS cropdeskew)
cdc_wrap_allocator(cdc_records_test)
