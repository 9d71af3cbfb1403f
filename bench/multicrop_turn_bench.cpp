// MCDTurnImage (a quarter turn either way, a half turn) on A4 pages at 300
// and 600 dpi, gray and RGB, one thread; cv::rotate on the same pages.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <vector>

#include "multicrop/multicrop.h"

namespace {

// Times turning pseudo-random pages held in a static cache that both benchmarks share. A4 fills a
// page on its first request, before the timed loop, and later hands back the same buffers. Turn
// writes into the page's own out buffer, while CvRotate lets OpenCV allocate dst on the first pass
// and reuse it.
struct Page {
  int w = 0, h = 0, ps = 1;
  std::vector<uint8_t> px, out;
};

Page& A4(int dpi, int ps) {
  static Page pages[4];
  // 600 dpi with 3 bytes gives slot 2 + 1 = 3. Every dpi other than 600 lands in slots 0 and 1, so
  // a further resolution needs more slots.
  Page& p = pages[(dpi == 600 ? 2 : 0) + (ps == 3 ? 1 : 0)];
  if (p.px.empty()) {
    p.w = static_cast<int>(8.27 * dpi), p.h = static_cast<int>(11.69 * dpi), p.ps = ps;
    p.px.resize(static_cast<size_t>(p.w) * p.h * ps);
    p.out.resize(p.px.size());
    unsigned s = 1;
    // The fixed seed repeats the same page each run; bits 16 to 23 are taken because the
    // generator's low bits cycle quickly.
    for (auto& b : p.px) s = s * 1103515245u + 12345u, b = static_cast<uint8_t>(s >> 16);
  }
  return p;
}

void Turn(benchmark::State& state) {
  Page& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int turn = static_cast<int>(state.range(2));
  for (auto _ : state) {
    MCDTurnImage(p.px.data(), p.w, p.h, p.ps, turn, p.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

void CvRotate(benchmark::State& state) {
  cv::setNumThreads(1);
  Page& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int turn = static_cast<int>(state.range(2));
  cv::Mat src(p.h, p.w, p.ps == 1 ? CV_8UC1 : CV_8UC3, p.px.data()), dst;
  const int code = turn == 0 ? cv::ROTATE_90_COUNTERCLOCKWISE : turn == 1 ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_180;
  for (auto _ : state) {
    cv::rotate(src, dst, code);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

void Args(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int ps : {1, 3})
      for (int turn : {0, 1, 2}) b->Args({dpi, ps, turn});
  b->ArgNames({"dpi", "bytes", "turn"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(Turn)->Apply(Args);
BENCHMARK(CvRotate)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
