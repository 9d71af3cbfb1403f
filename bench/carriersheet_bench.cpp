// Front-and-rear merge of a carrier sheet's two faces: two A4 colour faces
// at 300 and 600 dpi, merged side by side with a merge turn of 0 or 90
// degrees (each face read once by signed steps into its band, pad around
// it), on 1 thread and on all cores. Beside it OpenCV does the same job the
// plain way: cv::rotate of each face, then cv::hconcat.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "carriersheet/cdcscarriersheet.h"
#include "carriersheet/cdcsreaddata.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

struct Face {
  int w, h, bpl;
  std::vector<uint8_t> px;
};

const Face& A4Face(int dpi, int which) {
  static std::vector<std::pair<int, Face>> faces;
  const int key = dpi * 2 + which;
  for (auto& f : faces)
    if (f.first == key) return f.second;
  Face f;
  f.w = (int)(8.27 * dpi + 0.5);
  f.h = (int)(11.69 * dpi + 0.5);
  f.bpl = f.w * 3;
  f.px.resize((size_t)f.bpl * f.h);
  uint32_t v = 12345u + (uint32_t)which;
  for (size_t i = 0; i < f.px.size(); ++i) {
    v = v * 1664525u + 1013904223u;
    f.px[i] = (uint8_t)(200 + (v >> 27));
  }
  faces.emplace_back(key, std::move(f));
  return faces.back().second;
}

void Threads(benchmark::State& state, int n) {
  omp_set_num_threads(n > 0 ? n : omp_get_num_procs());
  state.counters["threads"] = n > 0 ? n : omp_get_num_procs();
}

// Stores both faces once, then merges them per iteration.
void BM_cdcsGetCSMergeImage(benchmark::State& state) {
  const int dpi = (int)state.range(0), turn = (int)state.range(1);
  Threads(state, (int)state.range(2));
  CDCSState* s = cdcsGetState();
  cdcsResetCDCS();
  s->nIsTwoSides = 1;
  s->nChannels = 3;
  s->nChannelSeq = 1;
  s->nDepth = 8;
  s->nResolutionX = s->nResolutionY = dpi;
  s->nRotateAngle = turn;
  s->nDoSetPaddedColor = 1;
  s->byFillR = s->byFillG = s->byFillB = 255;
  for (int side = 0; side < 2; ++side) {
    const Face& f = A4Face(dpi, side);
    std::vector<unsigned char*> rows((size_t)f.h);
    for (int y = 0; y < f.h; ++y) rows[(size_t)y] = const_cast<uint8_t*>(f.px.data()) + (size_t)y * f.bpl;
    if (cdcsSetCSImage_2D(side ? &s->rear : &s->front, rows.data(), 3, f.w, f.h, f.bpl, nullptr, 0) != 1) {
      state.SkipWithError("store");
      return;
    }
  }
  if (cdcsGetCSSize(s, &s->front, &s->rear, &s->layout, 0) != 1) {
    state.SkipWithError("layout");
    return;
  }
  const int W = s->layout.nWidth, H = s->layout.nHeight;
  std::vector<uint8_t> dst((size_t)W * 3 * H);
  for (auto _ : state) {
    const int rc = cdcsGetCSMergeImage(dst.data(), 3, 1, W * 3, nullptr, 0, s, &s->front, &s->rear, &s->layout);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * W * 3 * H);
  cdcsResetCDCS();
}

#ifdef OV_WITH_OPENCV
void BM_OpenCV_RotateHconcat(benchmark::State& state) {
  const int dpi = (int)state.range(0), turn = (int)state.range(1);
  Threads(state, (int)state.range(2));
  cv::setNumThreads((int)state.counters["threads"]);
  const Face& a = A4Face(dpi, 0);
  const Face& b = A4Face(dpi, 1);
  const cv::Mat fa(a.h, a.w, CV_8UC3, const_cast<uint8_t*>(a.px.data()), a.bpl);
  const cv::Mat fb(b.h, b.w, CV_8UC3, const_cast<uint8_t*>(b.px.data()), b.bpl);
  cv::Mat out;
  for (auto _ : state) {
    if (turn == 0) {
      cv::hconcat(fa, fb, out);
    } else {
      // side by side, then the whole turned: each face turned, stacked
      cv::Mat ra, rb;
      cv::rotate(fa, ra, cv::ROTATE_90_CLOCKWISE);
      cv::rotate(fb, rb, cv::ROTATE_90_CLOCKWISE);
      cv::vconcat(ra, rb, out);
    }
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.total() * 3);
}
#endif

void Args(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int turn : {0, 90})
      for (int threads : {1, 0}) b->Args({dpi, turn, threads});
  b->ArgNames({"dpi", "turn", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_cdcsGetCSMergeImage)->Apply(Args);
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_OpenCV_RotateHconcat)->Apply(Args);
#endif

}  // namespace

BENCHMARK_MAIN();
