# Patch-code reading and sheet drawing, and the document type, through the
# exports on A4 pages.
ov_bench(patchcode_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/patchcode_bench.cpp LIBS orvane ov_normal_draws OpenMP::OpenMP_CXX)
