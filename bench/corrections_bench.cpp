/*
 * corrections_bench.cpp - ColorRegistration on A4 colour pages
 *
 *   BM_ColorRegistration/dpi    the export, output into a given buffer
 *
 * A4 (210 x 297 mm) at 300 and 600 dpi, 24-bit: paper with rows of dark
 * strokes whose red plane lies one pixel low, so the fringe tests do work.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "orvane.h"

namespace {

struct A4Page {
  uint32_t w, h, bpl;
  std::vector<char> px;
};

A4Page& Page(int dpi) {
  static std::map<int, A4Page> pages;
  auto it = pages.find(dpi);
  if (it != pages.end()) return it->second;
  A4Page p;
  p.w = uint32_t(210.0 / 25.4 * dpi);
  p.h = uint32_t(297.0 / 25.4 * dpi);
  p.bpl = (3 * p.w + 3) & ~3u;
  p.px.assign(size_t(p.bpl) * p.h, char(240));
  const int pitch = dpi / 12, stroke = dpi / 100 + 1;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      const bool ink = ((y / pitch) % 2 == 1) && (x % (pitch / 2) < uint32_t(stroke) || y % pitch < uint32_t(stroke));
      const bool inkUp = y > 0 && ((y - 1) / pitch) % 2 == 1 &&
                         (x % (pitch / 2) < uint32_t(stroke) || (y - 1) % pitch < uint32_t(stroke));
      char* q = &p.px[size_t(y) * p.bpl + 3 * x];
      q[0] = char(inkUp ? 25 : 240);
      q[1] = q[2] = char(ink ? 25 : 240);
    }
  return pages.emplace(dpi, std::move(p)).first->second;
}

void BM_ColorRegistration(benchmark::State& state) {
  A4Page& p = Page(static_cast<int>(state.range(0)));
  std::vector<char> out(p.px.size());
  long status = 0;
  for (auto _ : state) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = OV_MODE_COLOR;
    ni.InImage.Pixel = p.w;
    ni.InImage.Line = p.h;
    ni.InImage.BytesPerLine = p.bpl;
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(state.range(0));
    char* dst = out.data();
    if (ColorRegistration(p.px.data(), &dst, &ni, nullptr, &status) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.px.size()));
}

BENCHMARK(BM_ColorRegistration)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
