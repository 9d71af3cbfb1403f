/*
 * blankpage_bench.cpp - BlankPageDetection on A4 pages
 *
 *   BM_BlankPageDetection/dpi/bits/kind    the export, main method, TH 30
 *
 * A4 (210 x 297 mm) at 300 and 600 dpi, 8-bit gray and 24-bit colour; kind
 * 0 is a blank sheet with scanner noise, 1 a sheet with lines of text at
 * its top (the analysis then reaches the full-resolution box tests).
 */
#include <benchmark/benchmark.h>

#include <map>
#include <tuple>

#include "orvane.h"
#include "support/blank_pages.h"

namespace {

BlankTestPage& A4(int dpi, int bits, int kind) {
  static std::map<std::tuple<int, int, int>, BlankTestPage> pages;
  const auto key = std::make_tuple(dpi, bits, kind);
  auto it = pages.find(key);
  if (it == pages.end()) {
    const blankpages::Canvas c = DrawBlankCanvas(kind == 0 ? BlankKind::NoiseDust : BlankKind::Text, dpi, 210, 297);
    it = pages.emplace(key, PageFromCanvas(c, dpi, bits)).first;
  }
  return it->second;
}

void BM_BlankPageDetection(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  const int kind = static_cast<int>(state.range(2));
  BlankTestPage& p = A4(dpi, bits, kind);
  long status = 0;
  for (auto _ : state) {
    NIDATA ni;
    SetBlankRecord(&ni, p, 30);
    if (BlankPageDetection(reinterpret_cast<char*>(p.data.data()), nullptr, &ni, nullptr, &status) != 0)
      state.SkipWithError("detection failed");
  }
  state.counters["blank"] = status == SS_BLANKPAGE ? 1 : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.data.size()));
}

BENCHMARK(BM_BlankPageDetection)
    ->ArgsProduct({{300, 600}, {8, 24}, {0, 1}})
    ->ArgNames({"dpi", "bits", "kind"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
