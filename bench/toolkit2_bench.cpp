/*
 * toolkit2_bench.cpp - contour tracing and img scaling on A4 300-dpi pages,
 *                      beside OpenCV
 *
 *   BM_SCTraceContours          every border of a thresholded text page into
 *                               a growing contour set
 *   BM_imgTraceContourList      the second tracer on the same page
 *   BM_CvFindContours           cv::findContours RETR_CCOMP, CHAIN_APPROX_NONE
 *   BM_imgScaleBilinear/<case>  0: gray page to 100 dpi gray (the book-scan
 *                               working image), 1: RGB page to 100 dpi gray,
 *                               2: RGB page to 150 dpi RGB
 *   BM_CvResize/<case>          cv::resize INTER_LINEAR to the same sizes
 *                               (gray and RGB only; no mode change)
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "toolkit/contour.h"
#include "toolkit/contourlist.h"
#include "toolkit/imgscale.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Each benchmark fetches its input before its timed loop, from pages that are generated once and
// kept in function-local statics, so neither page generation nor thresholding enters the measured
// time. The contour benchmarks share the bilevel page and the scaling benchmarks share one case
// table, which keeps the OpenCV runs on the same input and output sizes. Rates count source
// pixels, whatever the output size.
const int kDpi = 300;
// Integer arithmetic gives 300 * 827 / 100 = 2481 pixels, and the height below is 3507.
const int kWidth = kDpi * 827 / 100;   /* 8.27 in */
const int kHeight = kDpi * 1169 / 100; /* 11.69 in */

// The first call builds both pages, whichever is asked for; any ch other than 1 selects the colour
// page.
const Page& TextPage(int ch) {
  static Page gray = MakeTextPage(kWidth, kHeight, 1, 7);
  static Page colour = MakeTextPage(kWidth, kHeight, 3, 7);
  return ch == 1 ? gray : colour;
}

/* Dark strokes become foreground (255). */
const std::vector<uint8_t>& Bilevel() {
  static std::vector<uint8_t> b = [] {
    const Page& p = TextPage(1);
    std::vector<uint8_t> v(p.px.size());
    // The cut is strict: 127 becomes 255, while 128 becomes 0.
    for (size_t i = 0; i < v.size(); ++i) v[i] = p.px[i] < 128 ? 255 : 0;
    return v;
  }();
  return b;
}

void BM_SCTraceContours(benchmark::State& state) {
  // A private copy, because Bilevel() hands out a const page shared with the other tracers.
  std::vector<uint8_t> img = Bilevel();
  SCContourSet set{};
  SCCreateContourSet(&set, 1 << 20, 1 << 14, 1 << 12);
  int64_t contours = 0;
  for (auto _ : state) {
    // Emptied on every pass so that contours do not pile up across iterations; the reset is part
    // of the measured time.
    SCResetContourSet(&set);
    if (SCTraceContours(img.data(), kWidth, kHeight, 1, &set) != 0) state.SkipWithError("trace failed");
    contours = set.outerCount + set.innerCount;
  }
  state.counters["contours"] = static_cast<double>(contours);
  // iterations() is 64-bit and comes first, so the product is not computed in int.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  SCFreeContourSet(&set);
}

void BM_imgTraceContourList(benchmark::State& state) {
  const std::vector<uint8_t>& img = Bilevel();
  imgContourList ctx{};
  imgContourListInit(&ctx, 0, kWidth, kHeight);
  for (auto _ : state) {
    if (imgTraceContourList(img.data(), kWidth, kHeight, 0x80, &ctx) != 0) state.SkipWithError("trace failed");
  }
  state.counters["contours"] = ctx.outerCount + ctx.innerCount;
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  imgContourListFree(&ctx);
}

struct ScaleCase {
  int ch, srcMode, dpi, dstMode;
};
// Modes 2 and 4 are gray and colour, as in the header's case list.
const ScaleCase kCases[3] = {{1, 2, 100, 2}, {3, 4, 100, 2}, {3, 4, 150, 4}};

void BM_imgScaleBilinear(benchmark::State& state) {
  const ScaleCase& c = kCases[state.range(0)];
  const Page& p = TextPage(c.ch);
  // Multiplying before dividing keeps precision: 150 dpi gives 1240 x 1753, the half pixel being
  // cut off.
  const int dw = kWidth * c.dpi / kDpi, dh = kHeight * c.dpi / kDpi;
  uint8_t* out = nullptr;
  for (auto _ : state) {
    if (imgScaleBilinear(p.px.data(), kWidth, kHeight, c.srcMode, dw, dh, c.dstMode, &out) != 0)
      state.SkipWithError("scale failed");
    benchmark::DoNotOptimize(out);
  }
  // One output pointer serves all iterations and is released once, after the last.
  FreeMemoryInternal(out);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#ifdef OV_WITH_OPENCV
void BM_CvFindContours(benchmark::State& state) {
  std::vector<uint8_t> img = Bilevel();
  const cv::Mat m(kHeight, kWidth, CV_8UC1, img.data());
  size_t contours = 0;
  for (auto _ : state) {
    // Declared inside the loop, so allocating and freeing the results is timed too.
    std::vector<std::vector<cv::Point>> found;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(m, found, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    // RETR_CCOMP returns outer borders and holes in one list, comparable with the outer plus inner
    // sums above.
    contours = found.size();
  }
  state.counters["contours"] = static_cast<double>(contours);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_CvResize(benchmark::State& state) {
  const ScaleCase& c = kCases[state.range(0)];
  const Page& p = TextPage(c.ch);
  // No row step is passed, so OpenCV takes the rows as packed; the Mat borrows the page's bytes
  // without copying them.
  const cv::Mat src(kHeight, kWidth, c.ch == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(p.px.data()));
  cv::Mat dst;
  const cv::Size size(kWidth * c.dpi / kDpi, kHeight * c.dpi / kDpi);
  for (auto _ : state) {
    cv::resize(src, dst, size, 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CvFindContours)->Unit(benchmark::kMillisecond);
// Case 1 is left out because cv::resize keeps the channel count and cannot turn RGB into gray.
BENCHMARK(BM_CvResize)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_SCTraceContours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_imgTraceContourList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_imgScaleBilinear)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which needs external linkage.
BENCHMARK_MAIN();
