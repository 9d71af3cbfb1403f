/*
 * orientation_bench.cpp - AutoOrientation (Rotate 6, detect only) on A4 pages
 *
 *   BM_AutoOrientation/dpi/bits/AOMode
 *
 * A4 at 200, 300 and 600 dpi, 8-bit gray and 24-bit colour, with lines of
 * glyph-sized blocks over the page; AOMode 0 (plain grid, two passes), 1
 * (half-overlapping grid, every tile) and 6 (half-overlapping grid and the
 * threshold sweeps). While no recogniser votes, every tile of every pass is
 * visited: the worst case of each mode.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "orvane.h"

namespace {

struct A4Page {
  int w, h, bits;
  std::vector<uint8_t> px;
};

A4Page& Page(int dpi, int bits) {
  static std::map<std::tuple<int, int>, A4Page> pages;
  auto it = pages.find({dpi, bits});
  if (it != pages.end()) return it->second;
  A4Page p{static_cast<int>(210 * dpi / 25.4), static_cast<int>(297 * dpi / 25.4), bits, {}};
  const int bpp = bits / 8;
  p.px.assign(static_cast<size_t>(p.w) * p.h * bpp, 240);
  const int glyph = dpi * 3 / 25, pitch = glyph * 3 / 2, line = glyph * 2;
  unsigned seed = 1;
  for (int y = dpi; y + glyph < p.h - dpi; y += line)
    for (int x = dpi; x + glyph < p.w - dpi; x += pitch) {
      seed = seed * 1103515245u + 12345u;
      const int gw = glyph / 2 + static_cast<int>((seed >> 16) % (glyph / 2));
      for (int yy = y; yy < y + glyph; ++yy)
        memset(&p.px[(static_cast<size_t>(yy) * p.w + x) * bpp], 30, static_cast<size_t>(gw) * bpp);
    }
  return pages.emplace(std::make_tuple(dpi, bits), std::move(p)).first->second;
}

void BM_AutoOrientation(benchmark::State& state) {
  static const bool initialised = InitializeLib("orientation_bench") == 0;
  (void)initialised;
  const int dpi = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  const int mode = static_cast<int>(state.range(2));
  A4Page& p = Page(dpi, bits);
  for (auto _ : state) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.Pixel = static_cast<uint32_t>(p.w);
    ni.InImage.Line = static_cast<uint32_t>(p.h);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(p.w * (bits / 8));
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.OutImage.Rotate = 6;
    ni.OutImage.AOMode = static_cast<uint8_t>(mode);
    long status = 0;
    if (AutoOrientation(reinterpret_cast<char*>(p.px.data()), nullptr, &ni, nullptr, &status) != 0)
      state.SkipWithError("orientation failed");
  }
}

}  // namespace

BENCHMARK(BM_AutoOrientation)
    ->ArgsProduct({{200, 300, 600}, {8, 24}, {0, 1, 6}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
