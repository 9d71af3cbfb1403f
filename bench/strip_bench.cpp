// The scan-time road: an A4 feeder page (3 degrees, dark backing) through the
// detection call and the output call, gray and colour, 300 and 600 dpi, one
// thread and all cores; the same page in page mode; and, beside them, the
// usual open-source pipelines for the same job:
//   Leptonica: binarise, pixFindSkew, pixRotate, clip to the foreground box;
//   OpenCV:    threshold, minAreaRect of the paper, warpAffine, crop.
// Both sides run with freed memory held in the heap (held_heap.h, through
// crop_peers.h), as in an application that scans page after page.
// The road's loops run on the library's own workers, which sleep between
// loops as OpenCV's pool (TBB) does; libgomp's threads wait passively too
// unless OMP_WAIT_POLICY is given (croppeers::WaitPassively).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <map>
#include <vector>

#include "frame/memory.h"
#include "support/feeder_page.h"
#include "crop_peers.h"
#include "engine_page.h"

namespace {

using croppeers::A4;
using croppeers::Threads;

void RunEngine(const FeederPage& p, int pageMode) {
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, p.h);
  long w = 0, h = 0;
  unsigned char* out = EnginePage(p, const_cast<unsigned char**>(ptrs.data()), pageMode, &w, &h);
  benchmark::DoNotOptimize(out);
  if (out) FreeMemoryInternal(out);
}

void BM_StripRoad(benchmark::State& state) {
  const FeederPage& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state, static_cast<int>(state.range(2)));
  for (auto _ : state) RunEngine(p, static_cast<int>(state.range(3)));
}

void Args(benchmark::internal::Benchmark* b, bool withMode) {
  for (int dpi : {300, 600})
    for (int ch : {1, 3})
      for (int threads : {1, 0}) {
        if (withMode) {
          b->Args({dpi, ch, threads, 0});
          b->Args({dpi, ch, threads, 1});
        } else {
          b->Args({dpi, ch, threads});
        }
      }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_StripRoad)->Apply([](benchmark::internal::Benchmark* b) { Args(b, true); })
    ->ArgNames({"dpi", "ch", "threads", "page"});
#ifdef OV_WITH_OPENCV
BENCHMARK(croppeers::BM_OpenCV)->Apply([](benchmark::internal::Benchmark* b) { Args(b, false); })
    ->ArgNames({"dpi", "ch", "threads"});
#endif
#ifdef OV_WITH_LEPTONICA
BENCHMARK(croppeers::BM_Leptonica)->Apply([](benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int ch : {1, 3}) b->Args({dpi, ch, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
})->ArgNames({"dpi", "ch", "threads"});
#endif

int main(int argc, char** argv) {
  croppeers::WaitPassively(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
