# Blank-page detection through the export on A4 pages, gray and colour.
ov_bench(blankpage_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/blankpage_bench.cpp LIBS orvane)
