# Zone reader: loading the network file, classifying one character box,
# preparing pages and reading them through the export.
if(TARGET ov_mrztrain)
  ov_bench(mrd_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mrd_bench.cpp ${CMAKE_SOURCE_DIR}/src/api/mrz.cpp
           LIBS ov_mrztrain)
  target_compile_definitions(mrd_bench PRIVATE OV_MRD_DATABASE="${CMAKE_SOURCE_DIR}/data/MRDAllDatabase")
endif()
