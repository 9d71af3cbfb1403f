/*
 * memory_bench.cpp - an allocate and a release through the library's
 * allocator, beside the system's malloc and free
 *
 * Each thread allocates a block, writes its first byte and releases it, over
 * and over; 1 and 8 threads at once. The sizes are those of the library's
 * small work blocks (a row, a histogram) and of a strip's block (256 KiB,
 * still below the kept size). The time is per pair on each thread.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "frame/memory.h"

namespace {

void BM_AllocateFree(benchmark::State& state) {
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    void* p = AllocateMemory(nullptr, size, 0);
    benchmark::DoNotOptimize(p);
    static_cast<volatile char*>(p)[0] = 1;
    FreeMemoryBlock(p);
  }
}
BENCHMARK(BM_AllocateFree)->Arg(64)->Arg(4096)->Arg(256 << 10)->Threads(1)->Threads(8)->UseRealTime();

void BM_MallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = malloc(size);
    benchmark::DoNotOptimize(p);
    static_cast<volatile char*>(p)[0] = 1;
    free(p);
  }
}
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(4096)->Arg(256 << 10)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
