// Multi-crop output geometry on an A4 RGB page: MCDDeskew of four document
// windows, MCDDeskewOnly of the whole page, cv::warpAffine on the same
// windows; one thread and all cores.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "multicrop/multicrop.h"
#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Fills an A4-sized RGB page with pseudo-random bytes and times turning parts of it upright: four
// windows through MCDDeskew, the whole page through MCDDeskewOnly, and the four windows again
// through cv::warpAffine. A4() keeps one page per resolution and Windows() derives the same
// rectangles and angles for both window benchmarks. Output buffers for the library calls are
// allocated before timing. Thread counts are process-wide settings, so the window benchmarks put
// them back when they finish.
struct Page {
  int w, h;
  std::vector<uint8_t> px;
};

const Page& A4(int dpi) {
  static Page pages[2];
  // Slot 1 is for 600 dpi and slot 0 for any other value, so a further resolution needs a slot of
  // its own.
  Page& p = pages[dpi == 600];
  if (p.px.empty()) {
    p.w = static_cast<int>(8.27 * dpi);
    p.h = static_cast<int>(11.69 * dpi);
    p.px.resize(static_cast<size_t>(p.w) * p.h * 3);
    unsigned s = 1;
    for (auto& b : p.px) {
      s = s * 1103515245u + 12345u;
      // Takes bits 16 to 23 because the low bits of such a generator repeat after very few steps.
      b = static_cast<uint8_t>(s >> 16);
    }
  }
  return p;
}

struct Window {
  int l, t, r, b;
  double theta;
};

// One window per quarter of the page, 20 pixels inside its borders. At 300 dpi a quarter is 1240
// wide, so the first window runs from 20 to 1220.
std::vector<Window> Windows(const Page& p) {
  const int w = p.w / 2, h = p.h / 2;
  return {{20, 20, w - 20, h - 20, 0.02},
          {w + 20, 20, p.w - 20, h - 20, -0.03},
          {20, h + 20, w - 20, p.h - 20, 0.05},
          {w + 20, h + 20, p.w - 20, p.h - 20, -0.01}};
}

int Threads(const benchmark::State& state) { return state.range(1) ? omp_get_num_procs() : 1; }

void BM_MCDDeskew(benchmark::State& state) {
  const Page& p = A4(static_cast<int>(state.range(0)));
  omp_set_num_threads(Threads(state));
  const auto wins = Windows(p);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& w : wins) out.emplace_back(static_cast<size_t>(w.r - w.l) * (w.b - w.t) * 3);
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  for (auto _ : state)
    for (size_t i = 0; i < wins.size(); ++i)
      if (MCDDeskew(p.px.data(), p.w, p.h, wins[i].l, wins[i].t, wins[i].r, wins[i].b, 4, wins[i].theta,
                    out[i].data(), static_cast<int>(i), 3, 0, 0, 0, 0, &ni) != 0) {
        state.SkipWithError("MCDDeskew failed");
        break;
      }
  // The whole-page benchmark sets no thread count itself; without this line it would inherit the
  // single thread of an earlier run.
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_MCDDeskew)->ArgsProduct({{300, 600}, {0, 1}})->ArgNames({"dpi", "allcores"})->Unit(benchmark::kMillisecond);

void BM_MCDDeskewOnlyPage(benchmark::State& state) {
  const Page& p = A4(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(p.px.size());
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  for (auto _ : state) MCDDeskewOnly(p.px.data(), p.w, p.h, 0, 0, p.w, p.h, out.data(), 0.02, 3, 0, -5, &ni);
}
BENCHMARK(BM_MCDDeskewOnlyPage)->Arg(300)->Arg(600)->ArgName("dpi")->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_OpenCVWarpAffine(benchmark::State& state) {
  const Page& p = A4(static_cast<int>(state.range(0)));
  cv::setNumThreads(Threads(state));
  const cv::Mat src(p.h, p.w, CV_8UC3, const_cast<uint8_t*>(p.px.data()));
  const auto wins = Windows(p);
  std::vector<cv::Mat> out(wins.size());
  for (auto _ : state)
    for (size_t i = 0; i < wins.size(); ++i) {
      const Window& w = wins[i];
      // Cuts cosine and sine to steps of 1/2048: for 0.02 the sine becomes 40/2048 = 0.01953 and
      // the cosine 2047/2048.
      const double a = static_cast<int>(std::cos(w.theta) * 2048) / 2048.0;
      const double s = static_cast<int>(std::sin(w.theta) * 2048) / 2048.0;
      // Maps an output pixel to the page: the window corner is added first, then the sum is turned
      // about the page origin. WARP_INVERSE_MAP tells OpenCV that the matrix already runs in this
      // direction; without it the matrix would be inverted.
      const cv::Matx23d m(a, -s, a * w.l - s * w.t, s, a, s * w.l + a * w.t);
      cv::warpAffine(src, out[i], m, cv::Size(w.r - w.l, w.b - w.t), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    }
  // A negative count returns OpenCV to its default number of threads.
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVWarpAffine)->ArgsProduct({{300, 600}, {0, 1}})->ArgNames({"dpi", "allcores"})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
BENCHMARK_MAIN();
