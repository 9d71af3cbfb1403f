/*
 * toolkit_bench.cpp - DoFilter and OVScaling on A4 pages, beside OpenCV
 *
 *   BM_DoFilter/<type>/<dpi>/<channels>/<threads>   blur (1) or unsharp mask (3), level 15
 *   BM_CvGaussianBlur/<dpi>/<channels>/<threads>    the same kernel size (2r + 1)
 *   BM_OVScaling/<dpi>/<threads>                    colour page to half its resolution,
 *                                                   bilinear (method 3)
 *   BM_CvResize/<dpi>/<threads>                     cv::resize INTER_LINEAR, same sizes
 *
 * threads is 1 or 0 for every core, for OpenMP and OpenCV's own pool alike.
 *
 * The two resizes make the same output size with bilinear weights of 11
 * bits, each on its own grid (OVScaling maps corners, OpenCV pixel
 * centres). At 300 dpi (2481 x 3507 to 1240 x 1753) the ratio is not a
 * whole number and both interpolate every byte. At 600 dpi the ratio is
 * exactly 2: OpenCV then takes its 2 x 2 averaging path (INTER_AREA, whose
 * bytes equal its bilinear ones there), and on the corner grid every
 * destination pixel lands on a source pixel, so OVScaling picks pixels.
 * Each is its own bilinear result at its cheapest, like for like.
 */
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/toolkit_pages.h"
#include "toolkit/scaling.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

int Threads(int64_t arg) { return arg == 1 ? 1 : omp_get_num_procs(); }

int A4Width(int dpi) { return dpi * 827 / 100; }   /* 8.27 in */
int A4Height(int dpi) { return dpi * 1169 / 100; } /* 11.69 in */

const Page& A4Page(int dpi, int ch) {
  static std::vector<std::pair<int, Page>> cache;
  const int key = dpi * 10 + ch;
  for (auto& [k, p] : cache)
    if (k == key) return p;
  cache.emplace_back(key, MakeTextPage(A4Width(dpi), A4Height(dpi), ch, 7));
  return cache.back().second;
}

void BM_DoFilter(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0)), dpi = static_cast<int>(state.range(1));
  const int ch = static_cast<int>(state.range(2));
  omp_set_num_threads(Threads(state.range(3)));
  Page page = A4Page(dpi, ch);
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = ch == 1 ? OV_MODE_GRAY : OV_MODE_COLOR;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * ch);
  ni.InImage.Pixel = static_cast<uint32_t>(page.w);
  ni.InImage.Line = static_cast<uint32_t>(page.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(page.bpl);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.OutImage.FilterType = static_cast<uint8_t>(type);
  ni.OutImage.FilterLevel = 15;
  char* out = nullptr;
  for (auto _ : state) {
    long status = 0;
    if (DoFilter(page.cdata(), &out, &ni, nullptr, &status) != 0) state.SkipWithError("DoFilter failed");
    benchmark::DoNotOptimize(out);
  }
  FreeMemory(out);
  state.SetItemsProcessed(state.iterations() * page.w * page.h);
}

void BM_OVScaling(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  omp_set_num_threads(Threads(state.range(1)));
  const Page& page = A4Page(dpi, 3);
  const int dw = page.w / 2, dh = page.h / 2;
  char* out = nullptr;
  for (auto _ : state) {
    if (OVScaling(page.px.data(), page.w, page.h, page.bpl, OV_MODE_COLOR, &out, dw, dh, dw * 3, OV_MODE_COLOR, 24,
                  3) != 0)
      state.SkipWithError("OVScaling failed");
    benchmark::DoNotOptimize(out);
  }
  FreeMemory(out);
  state.SetItemsProcessed(state.iterations() * dw * dh);
}

#ifdef OV_WITH_OPENCV
void BM_CvGaussianBlur(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0)), ch = static_cast<int>(state.range(1));
  cv::setNumThreads(Threads(state.range(2)));
  const Page& page = A4Page(dpi, ch);
  cv::Mat src(page.h, page.w, ch == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(page.px.data()), page.bpl);
  const int radius = std::min(7, ((dpi + 199) / 200 * 200) / 200 + 2);
  cv::Mat dst;
  for (auto _ : state) {
    cv::GaussianBlur(src, dst, cv::Size(2 * radius + 1, 2 * radius + 1), 0, 0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * page.w * page.h);
}

void BM_CvResize(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  cv::setNumThreads(Threads(state.range(1)));
  const Page& page = A4Page(dpi, 3);
  cv::Mat src(page.h, page.w, CV_8UC3, const_cast<uint8_t*>(page.px.data()), page.bpl);
  cv::Mat dst;
  for (auto _ : state) {
    cv::resize(src, dst, cv::Size(page.w / 2, page.h / 2), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * (page.w / 2) * (page.h / 2));
}
#endif

}  // namespace

BENCHMARK(BM_DoFilter)
    ->ArgNames({"type", "dpi", "ch", "threads"})
    ->ArgsProduct({{1, 3}, {300, 600}, {1, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OVScaling)
    ->ArgNames({"dpi", "threads"})
    ->ArgsProduct({{300, 600}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_CvGaussianBlur)
    ->ArgNames({"dpi", "ch", "threads"})
    ->ArgsProduct({{300, 600}, {1, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CvResize)
    ->ArgNames({"dpi", "threads"})
    ->ArgsProduct({{300, 600}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

BENCHMARK_MAIN();
