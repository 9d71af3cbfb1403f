/*
 * formlines_bench.cpp - form-lines removal on A4 pages, one thread
 *
 * Pages: blank, a text page (letters as small strokes in lines) and a dense
 * form (rulings every 8 mm, columns every 40 mm, text in the cells), at 300
 * and 600 dpi. Beside FLRmain: OpenCV's openings with 1 x L and L x 1
 * kernels (L = 8 mm) subtracted from the page, and Leptonica's
 * pixMorphSequence openings the same way.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "contour/formlines/flrmain.h"
#include "frame/memory.h"
#include "orvane.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef OV_WITH_LEPT
#include <leptonica/allheaders.h>
#endif

namespace {

// Times the removal of long ruled lines from packed 1-bit pages, by FLRmain and, where built in,
// by openings in OpenCV and Leptonica. PageOf draws a page on first use and keeps it in a static
// cache, so drawing stays outside the timed loops. The peers unpack the same bits into their own
// image form before their loops start. Pages registers the page kind as argument 0 and the dpi as
// argument 1, the order in which the benchmarks read them.
struct Bits {
  int w, h, bpl, dpi;
  std::vector<uint8_t> px; /* packed, 0 black */
  // The leftmost pixel is the top bit of its byte: x = 10 clears 0x20 in byte 1. Points off the
  // page are dropped, so shapes may run over an edge.
  void Black(int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * bpl + x / 8] &= uint8_t(~(0x80 >> (x & 7)));
  }
  // Both corners are inclusive, hence the - 1 where a caller wants an exact stroke width.
  void Rect(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Black(x, y);
  }
};

// Rounds to the nearest pixel for v >= 0: 8 mm gives 94 at 300 dpi and 189 at 600.
int Mm(double v, int dpi) { return int(v * dpi / 25.4 + 0.5); }

/* kind 0 blank, 1 text, 2 dense form */
const Bits& PageOf(int kind, int dpi) {
  static Bits cache[2][3];
  // Slot 1 takes any dpi but 300, so a third resolution would get the page that filled it first.
  Bits& b = cache[dpi == 300 ? 0 : 1][kind];
  if (!b.px.empty()) return b;
  b.w = Mm(210, dpi), b.h = Mm(297, dpi), b.bpl = (b.w + 7) / 8, b.dpi = dpi;
  b.px.assign(size_t(b.bpl) * b.h, 0xFF);
  // Seeded from kind and dpi alone, so repeated runs measure the same page.
  std::mt19937 rng(kind * 7 + dpi);
  const int stroke = std::max(1, dpi / 150);
  auto letters = [&](int x0, int x1, int y) {
    // At 300 dpi letters start 28 pixels apart and are at most 20 wide, so neighbouring bars do
    // not join into a run near the 94-pixel kernel.
    for (int x = x0; x + Mm(2, dpi) < x1; x += Mm(2.4, dpi)) {
      if (rng() % 6 == 0) continue;
      const int lw = Mm(1.6, dpi), lh = Mm(2.8, dpi);
      b.Rect(x, y - lh, x + stroke - 1, y);
      if (rng() % 2) b.Rect(x, y - lh / 2, x + lw, y - lh / 2 + stroke - 1);
      if (rng() % 2) b.Rect(x + lw - stroke, y - lh, x + lw, y);
    }
  };
  if (kind == 1)
    for (int y = Mm(20, dpi); y < b.h - Mm(20, dpi); y += Mm(6, dpi)) letters(Mm(20, dpi), b.w - Mm(20, dpi), y);
  if (kind == 2) {
    const int t = std::max(1, dpi / 150);
    for (int y = Mm(20, dpi); y < b.h - Mm(20, dpi); y += Mm(8, dpi)) {
      b.Rect(Mm(15, dpi), y, b.w - Mm(15, dpi), y + t - 1);
      letters(Mm(17, dpi), b.w - Mm(17, dpi), y - Mm(1.5, dpi));
    }
    for (int x = Mm(15, dpi); x <= b.w - Mm(15, dpi); x += Mm(40, dpi)) b.Rect(x, Mm(20, dpi), x + t - 1, b.h - Mm(29, dpi));
  }
  return b;
}

void BM_FormLinesRemoval(benchmark::State& state) {
  const Bits& p = PageOf(int(state.range(0)), int(state.range(1)));
  uint8_t* out = nullptr;
  int16_t bpl = 0;
  for (auto _ : state) {
    const int rc = FLRmain(p.px.data(), p.w, p.h, p.bpl, uint16_t(p.dpi), &out, &bpl, 3, -1);
    benchmark::DoNotOptimize(rc);
  }
  FreeMemory(out);
}

#ifdef OV_WITH_OPENCV
void BM_OpenCVOpenings(benchmark::State& state) {
  const Bits& p = PageOf(int(state.range(0)), int(state.range(1)));
  cv::setNumThreads(1);
  cv::Mat ink(p.h, p.w, CV_8U);
  // Morphology treats bright pixels as the shape, so black ink becomes 255.
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      ink.at<uint8_t>(y, x) = (p.px[size_t(y) * p.bpl + x / 8] & (0x80 >> (x & 7))) ? 0 : 255;
  const int L = Mm(8, p.dpi);
  const cv::Mat hk = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(L, 1));
  const cv::Mat vk = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, L));
  cv::Mat h, v, out;
  for (auto _ : state) {
    cv::morphologyEx(ink, h, cv::MORPH_OPEN, hk);
    cv::morphologyEx(ink, v, cv::MORPH_OPEN, vk);
    // A pixel in either opening lies on a run of at least L; subtracting the union leaves the
    // shorter strokes.
    cv::subtract(ink, h | v, out);
    benchmark::DoNotOptimize(out.data);
  }
}
#endif

#ifdef OV_WITH_LEPT
void BM_LeptonicaOpenings(benchmark::State& state) {
  const Bits& p = PageOf(int(state.range(0)), int(state.range(1)));
  PIX* pix = pixCreate(p.w, p.h, 1);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (!(p.px[size_t(y) * p.bpl + x / 8] & (0x80 >> (x & 7)))) pixSetPixel(pix, x, y, 1);
  const int L = Mm(8, p.dpi);
  char hseq[32], vseq[32];
  // Width comes before height: L = 94 gives "o94.1" for horizontal runs and "o1.94" for vertical
  // ones.
  snprintf(hseq, sizeof hseq, "o%d.1", L);
  snprintf(vseq, sizeof vseq, "o1.%d", L);
  for (auto _ : state) {
    PIX* h = pixMorphSequence(pix, hseq, 0);
    PIX* v = pixMorphSequence(pix, vseq, 0);
    // The union overwrites h, while the subtraction makes a new PIX, so three images are released
    // per pass.
    pixOr(h, h, v);
    PIX* out = pixSubtract(nullptr, pix, h);
    benchmark::DoNotOptimize(out);
    pixDestroy(&out);
    pixDestroy(&h);
    pixDestroy(&v);
  }
  pixDestroy(&pix);
}
#endif

void Pages(benchmark::internal::Benchmark* b) {
  b->ArgNames({"page", "dpi"});
  for (int dpi : {300, 600})
    for (int kind : {0, 1, 2}) b->Args({kind, dpi});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_FormLinesRemoval)->Apply(Pages);
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_OpenCVOpenings)->Apply(Pages);
#endif
#ifdef OV_WITH_LEPT
BENCHMARK(BM_LeptonicaOpenings)->Apply(Pages);
#endif

BENCHMARK_MAIN();
