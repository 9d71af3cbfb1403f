/*
 * features_bench.cpp - continuous form paper and despeckle
 *
 *   BM_ContFormPaper                  300-dpi colour fan-fold paper (8.5 x 11
 *                                     inch sheets on a dark backing) in
 *                                     500-row strips; rows per second and the
 *                                     side buffer's peak rows
 *   BM_Despeckle/dpi/window/threads   A4 black-and-white page with text-like
 *                                     strokes and specks, count 4
 *   BM_LeptSelectBySize/dpi/window    Leptonica removing 8-connected
 *                                     components that fit the same window
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

#include "features/cfp.h"
#include "features/despeckle.h"
#include "frame/memory.h"

#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

// Measures form-paper handling and speck removal on pages drawn in memory. FanFold draws one long
// colour image, which BM_ContFormPaper feeds in strips and then drains through the state of side
// 0. A4 draws a packed page once per resolution, and BM_Despeckle and the optional Leptonica
// benchmark both read it, so they work on the same pixels. Drawing and format conversion stay
// outside the timed loops.
std::vector<uint8_t> FanFold(int res, int sheets, int* width, int* rows) {
  const int paperW = static_cast<int>(8.5 * res + 0.5), left = res / 2;
  *width = paperW + res;
  const int top = res / 2, sheet = 11 * res;
  *rows = top + sheets * sheet + res / 2;
  std::vector<uint8_t> s(static_cast<size_t>(*width) * 3 * *rows, 20);
  for (int y = top; y < top + sheets * sheet; ++y) {
    uint8_t* row = s.data() + static_cast<size_t>(y) * *width * 3;
    // True on the first row of each sheet, the top one included. There 24-pixel dashes of 170
    // alternate with plain paper, beginning with paper.
    const bool perf = (y - top) % sheet == 0;
    for (int x = left; x < left + paperW; ++x) {
      const uint8_t v = perf && ((x - left) / 24) % 2 ? 170 : static_cast<uint8_t>(225 + y % 20);
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
  return s;
}

void BM_ContFormPaper(benchmark::State& state) {
  int w = 0, rows = 0;
  const std::vector<uint8_t> s = FanFold(300, 3, &w, &rows);
  int peak = 0;
  int64_t done = 0;
  for (auto _ : state) {
    cfpReset(0, nullptr);
    int next = 0;
    // At 300 dpi the 10200 rows go in as 20 strips of 500 and one of 200. Calls without rows
    // follow until one leaves get at 0; the guard bounds the loop should that not happen.
    for (int guard = 0; guard < 1000; ++guard) {
      const bool fin = next >= rows;
      const int n = fin ? 0 : std::min(500, rows - next);
      char* dst = nullptr;
      long get = 0, ow = 0, oh = 0, obpl = 0, status = 0;
      cfpContFormPaper(0, fin, 1, 0, n ? reinterpret_cast<const char*>(s.data() + static_cast<size_t>(next) * w * 3)
                                       : nullptr,
                       &dst, 24, 1, 1, w, n, w * 3, 300, 300, &get, &ow, &oh, &obpl, 11, 5, 0, 0, &status);
      // Sampled after the call returns, so rows held only during a call do not count.
      if (cfpSideState(0)->nBufferRows > peak) peak = cfpSideState(0)->nBufferRows;
      next += n;
      if (dst) FreeMemoryInternal(dst);
      if (fin && !get) break;
    }
    done += rows;
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  state.counters["peak_buffer_rows"] = peak;
  state.counters["peak_buffer_MB"] = peak * 3.0 * w / 1e6;
}
BENCHMARK(BM_ContFormPaper)->Unit(benchmark::kMillisecond);

struct BwPage {
  int w, h;
  std::vector<char> packed;
};

const BwPage& A4(int dpi) {
  static BwPage pages[2];
  // Slot 0 serves every resolution but 600 and keeps the first page drawn there, so callers may
  // use only one other value, here 300.
  BwPage& p = pages[dpi == 600];
  if (!p.packed.empty()) return p;
  p.w = static_cast<int>(8.27 * dpi), p.h = static_cast<int>(11.69 * dpi);
  const int stride = (p.w + 7) / 8;
  p.packed.assign(static_cast<size_t>(stride) * p.h, static_cast<char>(0xFF));
  std::mt19937 rng(1);
  // Clears a bit, since 1 is white and the leftmost pixel is the top bit: x = 10 clears 0x20 in
  // byte 1. Coordinates are not checked and must lie inside the page.
  auto black = [&](int x, int y) { p.packed[static_cast<size_t>(y) * stride + x / 8] &= static_cast<char>(~(0x80 >> (x % 8))); };
  const int s = dpi / 150;
  for (int y = dpi; y < p.h - dpi; y += dpi / 6)
    for (int x = dpi; x < p.w - dpi; x += 12 * s)
      for (int yy = 0; yy < 20 * s; ++yy)
        for (int xx = 0; xx < 2 * s; ++xx) black(x + xx, y + yy);
  for (int k = 0; k < 20000; ++k) black(rng() % p.w, rng() % p.h);
  return p;
}

void BM_Despeckle(benchmark::State& state) {
  const BwPage& p = A4(static_cast<int>(state.range(0)));
  const int window = static_cast<int>(state.range(1));
  omp_set_num_threads(state.range(2) ? omp_get_num_procs() : 1);
  // A private copy, because Despeckle takes a writable pointer and the cached page is shared with
  // later runs.
  std::vector<char> src = p.packed;
  char* des = nullptr;
  for (auto _ : state) {
    if (Despeckle(src.data(), &des, p.w, p.h, window, 4, 'b', 1) != 0) state.SkipWithError("despeckle failed");
  }
  FreeMemoryInternal(des);
  // The thread count outlives this run, so it is put back for the benchmarks that follow.
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_Despeckle)
    ->ArgsProduct({{300, 600}, {1, 3, 8}, {0, 1}})
    ->ArgNames({"dpi", "window", "allcores"})
    ->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_LEPTONICA
void BM_LeptSelectBySize(benchmark::State& state) {
  const BwPage& p = A4(static_cast<int>(state.range(0)));
  const int window = static_cast<int>(state.range(1));
  PIX* pix = pixCreate(p.w, p.h, 1);
  const int stride = (p.w + 7) / 8;
  l_uint32* d = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  /* Leptonica's foreground is 1: the page's black pixels */
  for (int y = 0; y < p.h; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(d + y * wpl);
    // Inverting also turns the white padding bits at the row's end into background, so they form
    // no component.
    for (int i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>(~p.packed[static_cast<size_t>(y) * stride + i]);
  }
  // Leptonica keeps pixels in 32-bit words with the leftmost in the top bit, so rows filled
  // bytewise need swapping on little-endian machines.
  pixEndianByteSwap(pix);
  for (auto _ : state) {
    // Keeps a component if its width or height exceeds the limit: window 3 removes those that fit
    // in 7 x 7.
    PIX* out = pixSelectBySize(pix, 2 * window + 1, 2 * window + 1, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr);
    pixDestroy(&out);
  }
  pixDestroy(&pix);
}
BENCHMARK(BM_LeptSelectBySize)->ArgsProduct({{300, 600}, {1, 3, 8}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
BENCHMARK_MAIN();
