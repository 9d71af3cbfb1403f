# The allocator's own cost: an allocate and a release on 1 and 8 threads at
# once, beside malloc and free doing the same.
ov_bench(memory_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp LIBS ov_frame)
