/*
 * bookscan_bench.cpp - book-scan correction
 *
 *   BM_BookScanCorrection/dpi/channels   an A3 spread (two A4 pages), the
 *                                        binding shadow removed through the
 *                                        worker's shadow road
 *   BM_BookScanDewarp/dpi                the worker with dewarping alone
 *   BM_LeptonicaBackgroundNorm/dpi/ch    pixBackgroundNorm of the same spread
 *                                        (when Leptonica is installed)
 *   BM_LeptonicaDewarp/dpi               dewarpSinglePage on each page of the
 *                                        gray spread (Leptonica's dewarping
 *                                        works on one page at a time)
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "corrections/bookscan.h"
#include "frame/memory.h"

#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

// Pixels are interleaved and packed, so a row takes W * ch bytes with no padding; an empty vector
// marks a page that has not been drawn yet.
struct Page {
  int W = 0, H = 0, ch = 1;
  std::vector<uint8_t> pixels;
};

/* Two A4 pages side by side: text lines, a shadow darkening the paper to
 * about 40 % at the gutter, the binding slanted by half a degree. */
const Page& Spread(int dpi, int ch) {
  // The slot is picked by two yes/no tests, so any dpi other than 600 lands in the 300 slot and
  // any ch other than 3 in the gray one. A new size in the registrations needs a wider cache here.
  static Page pages[2][2];
  Page& p = pages[dpi == 600][ch == 3];
  if (!p.pixels.empty()) return p;
  p.ch = ch;
  p.W = static_cast<int>(2 * 8.27 * dpi);
  p.H = static_cast<int>(11.69 * dpi);
  p.pixels.resize(static_cast<size_t>(p.W) * p.H * ch);
  const double slope = std::tan(0.5 * M_PI / 180);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      // Horizontal distance from the slanted gutter. The slope is about 0.0087, so 1750 rows above
      // or below the middle the gutter has moved some 15 pixels.
      const double d = std::fabs(x - (p.W / 2.0 + slope * (y - p.H / 2.0)));
      // At the gutter the factor is 1 - 0.6 = 0.4, a quarter inch away about 0.78, and it nears 1
      // further out. Paper of 230 thus falls to 92 and ink of 40 to 16.
      const double shade = 1.0 - 0.6 * std::exp(-(d / (0.25 * dpi)) * (d / (0.25 * dpi)));
      // The stroke pattern runs on the distance from the gutter, not on x, so the two pages mirror
      // each other and the strokes lean with the binding.
      const double row = std::fmod(y, dpi * 0.22), col = std::fmod(d, dpi * 0.06);
      // At 300 dpi a line of text repeats every 66 rows with 30 of them inked, and a stroke every
      // 18 columns. Text keeps an inch clear at top and bottom and 0.4 inch clear of the gutter.
      const bool text = d > 0.4 * dpi && d < 7.5 * dpi && y > dpi && y < p.H - dpi && row < dpi * 0.1 && col < dpi * 0.025;
      const double v = (text ? 40 : 230) * shade;
      for (int k = 0; k < ch; ++k) p.pixels[(static_cast<size_t>(y) * p.W + x) * ch + k] = static_cast<uint8_t>(v);
    }
  return p;
}

// The spread is drawn or fetched before the loop, so its cost stays out of the timing.
void BM_BookScanCorrection(benchmark::State& state) {
  const Page& p = Spread(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int mode = p.ch == 1 ? 2 : 4;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    int w = 0, h = 0;
    if (BSCBookScanCorrectionMain(p.pixels.data(), p.W, p.H, mode, mode, static_cast<int>(state.range(0)), 1, &out,
                                  &w, &h) != 0)
      state.SkipWithError("correction failed");
    // The correction hands back its result through out, and the loop gives it up on each pass, so
    // the release is part of the measured time.
    FreeMemoryInternal(out);
  }
}
BENCHMARK(BM_BookScanCorrection)->ArgsProduct({{300, 600}, {1, 3}})->Unit(benchmark::kMillisecond);

void BM_BookScanDewarp(benchmark::State& state) {
  const Page& p = Spread(static_cast<int>(state.range(0)), 1);
  for (auto _ : state) {
    uint8_t* out = nullptr;
    int w = 0, h = 0;
    // The same call as in BM_BookScanCorrection, with 2 instead of 1 after the resolution to pick
    // dewarping, and gray (2) for both modes.
    if (BSCBookScanCorrectionMain(p.pixels.data(), p.W, p.H, 2, 2, static_cast<int>(state.range(0)), 2, &out, &w,
                                  &h) != 0)
      state.SkipWithError("dewarping failed");
    FreeMemoryInternal(out);
  }
}
BENCHMARK(BM_BookScanDewarp)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_LEPTONICA
void BM_LeptonicaBackgroundNorm(benchmark::State& state) {
  const Page& p = Spread(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  PIX* pix = pixCreate(p.W, p.H, p.ch == 1 ? 8 : 32);
  for (int y = 0; y < p.H; ++y) {
    // Leptonica rows are padded to whole 32-bit words: 4962 gray pixels take 1241 words. The row
    // start therefore comes from the words per line, not from the width.
    l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
    for (int x = 0; x < p.W; ++x) {
      const uint8_t* s = &p.pixels[(static_cast<size_t>(y) * p.W + x) * p.ch];
      if (p.ch == 1)
        SET_DATA_BYTE(line, x, s[0]);
      else
        composeRGBPixel(s[0], s[1], s[2], line + x);
    }
  }
  for (auto _ : state) {
    // Tiles of 10 x 15 pixels, with values under 60 taken as foreground and the background brought
    // to 200. The darkest paper is about 92 and unshaded ink 40, so 60 parts them even at the
    // gutter.
    PIX* out = pixBackgroundNorm(pix, nullptr, nullptr, 10, 15, 60, 40, 200, 2, 1);
    pixDestroy(&out);
  }
  pixDestroy(&pix);
}
BENCHMARK(BM_LeptonicaBackgroundNorm)->ArgsProduct({{300, 600}, {1, 3}})->Unit(benchmark::kMillisecond);

void BM_LeptonicaDewarp(benchmark::State& state) {
  const Page& p = Spread(static_cast<int>(state.range(0)), 1);
  // This is a process-wide setting that keeps Leptonica's messages out of the benchmark output.
  setMsgSeverity(L_SEVERITY_NONE);
  PIX* half[2];
  for (int k = 0; k < 2; ++k) {
    // Integer halving: with an odd width the last column of the spread belongs to neither page.
    const int w = p.W / 2;
    half[k] = pixCreate(w, p.H, 8);
    pixSetResolution(half[k], static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
    for (int y = 0; y < p.H; ++y) {
      l_uint32* line = pixGetData(half[k]) + static_cast<size_t>(y) * pixGetWpl(half[k]);
      for (int x = 0; x < w; ++x) SET_DATA_BYTE(line, x, p.pixels[static_cast<size_t>(y) * p.W + k * w + x]);
    }
  }
  // One iteration covers both pages, which makes its time comparable with one call on the whole
  // spread.
  for (auto _ : state)
    for (PIX* page : half) {
      PIX* out = nullptr;
      L_DEWARPA* dewa = nullptr;
      dewarpSinglePage(page, 0, 1, 1, 0, &out, &dewa, 0);
      pixDestroy(&out);
      dewarpaDestroy(&dewa);
    }
  // The loop variable is a reference because pixDestroy also clears the pointer it is given.
  for (PIX*& page : half) pixDestroy(&page);
}
BENCHMARK(BM_LeptonicaDewarp)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
