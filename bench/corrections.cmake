# Colour registration through the export on A4 colour pages.
ov_bench(corrections_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/corrections_bench.cpp LIBS orvane)
