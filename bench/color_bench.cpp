/*
 * color_bench.cpp - gray enhancement on A4 pages
 *
 *   BM_GrayQualityDocument/dpi/bits   document mode (automatic points and
 *                                     S-curve) on a faded text page
 *   BM_GrayQualityPhoto/dpi/bits      photo mode on the same page
 *   BM_CvNormalize/dpi/bits           OpenCV min-max normalize (colour
 *                                     pages converted to gray first)
 *   BM_CvClahe/dpi/bits               OpenCV CLAHE, clip 2, 8 x 8 tiles
 *
 * One thread throughout: the enhancement is single-threaded and OpenCV is
 * held to one thread. Pages are A4 at 300 and 600 dpi, 8-bit gray or
 * 24-bit colour; bytes per second count the source bytes.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "orvane.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct A4 {
  int w = 0, h = 0, bits = 8;
  std::vector<uint8_t> px;
};

/* Paper 200 with blocks of text strokes at 110, noise of about 3 levels. */
const A4& Page(int dpi, int bits) {
  static A4 cache[2][2];
  A4& p = cache[dpi == 600][bits == 24];
  if (!p.px.empty()) return p;
  p.w = dpi * 827 / 100;
  p.h = dpi * 1169 / 100;
  p.bits = bits;
  const int ch = bits / 8;
  p.px.resize(static_cast<size_t>(p.w) * p.h * ch);
  std::mt19937 rng(3);
  const int unit = dpi / 30;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const bool text = (y / unit) % 4 == 1 && (x / unit) % 5 != 4 && ((x + y / unit) % (2 * unit)) < unit;
      const int g = (text ? 110 : 200) + static_cast<int>(rng() % 7) - 3;
      uint8_t* q = &p.px[(static_cast<size_t>(y) * p.w + x) * ch];
      if (ch == 1) {
        q[0] = static_cast<uint8_t>(g);
      } else {
        q[0] = static_cast<uint8_t>(std::min(255, g + 10));
        q[1] = static_cast<uint8_t>(g);
        q[2] = static_cast<uint8_t>(std::max(0, g - 25));
      }
    }
  return p;
}

void RunGray(benchmark::State& state, int mode) {
  const A4& p = Page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = p.bits == 8 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(p.bits);
  ni.InImage.SamplesPerPixel = p.bits == 8 ? 1 : 3;
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.w * p.bits / 8);
  ni.OutImage.Gray.Mode = static_cast<uint8_t>(mode);
  std::vector<uint8_t> out(static_cast<size_t>(p.w) * p.h);
  char* des = reinterpret_cast<char*>(out.data());
  for (auto _ : state) {
    long status = 0;
    const long msg = GrayQuality(reinterpret_cast<const char*>(p.px.data()), &des, &ni, nullptr, &status);
    if (msg != 0) state.SkipWithError("GrayQuality failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

void BM_GrayQualityDocument(benchmark::State& state) { RunGray(state, 0); }
void BM_GrayQualityPhoto(benchmark::State& state) { RunGray(state, 1); }

#ifdef OV_WITH_OPENCV
cv::Mat GrayOf(const A4& p) {
  cv::Mat src(p.h, p.w, p.bits == 8 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(p.px.data()));
  if (p.bits == 8) return src;
  cv::Mat g;
  cv::cvtColor(src, g, cv::COLOR_RGB2GRAY);
  return g;
}

void BM_CvNormalize(benchmark::State& state) {
  cv::setNumThreads(1);
  const A4& p = Page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Mat dst;
  for (auto _ : state) {
    cv::Mat g = GrayOf(p);
    cv::normalize(g, dst, 0, 255, cv::NORM_MINMAX);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}

void BM_CvClahe(benchmark::State& state) {
  cv::setNumThreads(1);
  const A4& p = Page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  cv::Mat dst;
  for (auto _ : state) {
    cv::Mat g = GrayOf(p);
    clahe->apply(g, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.px.size()));
}
#endif

void Sizes(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int bits : {8, 24}) b->Args({dpi, bits});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GrayQualityDocument)->Apply(Sizes);
BENCHMARK(BM_GrayQualityPhoto)->Apply(Sizes);
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_CvNormalize)->Apply(Sizes);
BENCHMARK(BM_CvClahe)->Apply(Sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
