# BackgroundProcess remove-all and colour snap on A4 colour pages, one
# thread and all cores.
ov_bench(background2_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/background2_bench.cpp LIBS orvane OpenMP::OpenMP_CXX)
