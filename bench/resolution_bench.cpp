/*
 * resolution_bench.cpp - AutoResolution on A4 at 300 dpi beside OpenCV
 *
 *   BM_AutoResolution/outMode       gray (2), colour (4), black and white (1)
 *                                   from a 24-bit page
 *   BM_OpenCVResize/outMode         cv::resize INTER_LINEAR to the same size
 *                                   (gray: cvtColor first; black and white:
 *                                   then a threshold at 128)
 *
 * The page: text lines, a photo block and a coloured ground, 2480 x 3508.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "orvane.h"
#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times AutoResolution on a synthetic colour page against OpenCV's colour conversion, resize and
// threshold for the same three output modes. Both benchmarks read the one static page that Page
// fills on first use, and neither may write to it, since the const_casts only satisfy the
// interfaces.
constexpr int kW = 2480, kH = 3508;

const std::vector<uint8_t>& Page() {
  static std::vector<uint8_t> px;
  if (!px.empty()) return px;
  px.resize(static_cast<size_t>(kW) * kH * 3);
  unsigned seed = 7;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 3];
      int c[3] = {236, 226, 204};
      if ((y % 50) >= 15 && (y % 50) < 37 && (x % 16) >= 3 && (x % 16) < 12 && y < kH / 2) c[0] = c[1] = c[2] = 30;
      if (y > kH / 2 && y < kH * 3 / 4 && x > kW / 8 && x < kW * 7 / 8) {
        // The generator advances only inside the photo block, in row order, so the noise is the
        // same on each run. It adds 0 to 19 to a ramp that reaches 223 here, so red peaks at 242
        // and does not wrap.
        seed = seed * 1103515245u + 12345u;
        c[0] = (x * 255 / kW + static_cast<int>((seed >> 16) % 20)) % 256;
        c[1] = (y * 255 / kH) % 256;
        c[2] = ((x + y) * 255 / (kW + kH)) % 256;
      }
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c[k]);
    }
  return px;
}

void BM_AutoResolution(benchmark::State& state) {
  const uint16_t mode = static_cast<uint16_t>(state.range(0));
  const std::vector<uint8_t>& px = Page();
  char* des = nullptr;
  long status = 0;
  for (auto _ : state) {
    // The record is rebuilt for each call, because the library receives it through a non-const
    // pointer and could leave results in it. The output pointer, in contrast, is carried from call
    // to call and freed once at the end.
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.ScanMode = OV_MODE_COLOR;
    ni.InImage.Pixel = kW;
    ni.InImage.Line = kH;
    ni.InImage.BytesPerLine = kW * 3;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = mode;
    AutoResolution(reinterpret_cast<char*>(const_cast<uint8_t*>(px.data())), &des, &ni, nullptr, &status);
    benchmark::DoNotOptimize(des);
  }
  FreeMemory(des);
  // The counter shows the status value left by the last call.
  state.counters["dpi"] = static_cast<double>(status);
}
BENCHMARK(BM_AutoResolution)->Arg(2)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_OpenCVResize(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::vector<uint8_t>& px = Page();
  const cv::Mat src(kH, kW, CV_8UC3, const_cast<uint8_t*>(px.data()));
  // Declared outside the loop so that OpenCV can reuse their buffers after the first iteration,
  // which keeps repeated allocation out of the timing.
  cv::Mat gray, out, bw;
  for (auto _ : state) {
    if (mode == 4) {
      // Two thirds of the page in each direction, rounded down: 2480 gives 1653 and 3508 gives
      // 2338.
      cv::resize(src, out, cv::Size(1653, 2338), 0, 0, cv::INTER_LINEAR);
    } else {
      cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
      cv::resize(gray, out, cv::Size(1653, 2338), 0, 0, cv::INTER_LINEAR);
      // THRESH_BINARY keeps values strictly above the limit, so 127 makes 128 the first white
      // level. The result still has one byte per pixel, not packed bits.
      if (mode == 1) cv::threshold(out, bw, 127, 255, cv::THRESH_BINARY);
    }
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCVResize)->Arg(2)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
