// AORotateImage (7.5 degrees, the whole page turned about its origin into a
// block of the page's size) on A4 pages at 300 and 600 dpi, gray and colour,
// with one thread and with all cores; beside it OpenCV's warpAffine with
// bilinear interpolation and a constant border on the same pages.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "orientation/aorotate.h"

namespace {

constexpr double kAngle = 7.5;

struct Page {
  int w = 0, h = 0, channels = 1;
  std::vector<uint8_t> px, out;
};

Page& A4(int dpi, int channels) {
  static Page pages[4];
  Page& p = pages[(dpi == 600 ? 2 : 0) + (channels == 3 ? 1 : 0)];
  if (p.px.empty()) {
    p.w = static_cast<int>(8.27 * dpi), p.h = static_cast<int>(11.69 * dpi), p.channels = channels;
    p.px.resize(static_cast<size_t>(p.w) * p.h * channels);
    p.out.resize(p.px.size());
    /* Text-like rows of gray strokes on light paper. */
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        for (int c = 0; c < channels; ++c)
          p.px[(static_cast<size_t>(y) * p.w + x) * channels + c] =
              ((y / 12) % 3 == 0 && (x / 7) % 4 != 0) ? uint8_t(40 + 20 * c) : uint8_t(235 - 5 * c);
  }
  return p;
}

int Threads(int64_t arg) { return arg == 0 ? omp_get_num_procs() : static_cast<int>(arg); }

void Rotate(benchmark::State& state) {
  Page& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  omp_set_num_threads(Threads(state.range(2)));
  for (auto _ : state) {
    AORotateImage(p.px.data(), p.out.data(), 8 * p.channels, p.w, p.h, 0, p.h, 0, kAngle, p.w, 255);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

#ifdef OV_WITH_OPENCV
void CvWarpAffine(benchmark::State& state) {
  Page& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::setNumThreads(Threads(state.range(2)));
  cv::Mat src(p.h, p.w, p.channels == 1 ? CV_8UC1 : CV_8UC3, p.px.data());
  cv::Mat dst(p.h, p.w, src.type(), p.out.data());
  /* The same mapping as AORotateImage: output (x, y) reads source
   * (x cos a' + y sin a', y cos a' - x sin a') with a' = -angle. */
  const double r = -kAngle * 0.017453292519943295;
  const cv::Matx23d m(std::cos(r), std::sin(r), 0.0, -std::sin(r), std::cos(r), 0.0);
  for (auto _ : state) {
    cv::warpAffine(src, dst, m, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar::all(255));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}
#endif

void Args(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int channels : {1, 3})
      for (int threads : {1, 0}) b->Args({dpi, channels, threads});
  b->ArgNames({"dpi", "channels", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Rotate)->Apply(Args);
#ifdef OV_WITH_OPENCV
BENCHMARK(CvWarpAffine)->Apply(Args);
#endif

}  // namespace

BENCHMARK_MAIN();
