# Automatic orientation through the export, detect only, on A4 pages.
ov_bench(orientation_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/orientation_bench.cpp LIBS orvane)
