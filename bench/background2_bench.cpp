/*
 * background2_bench.cpp - BackgroundProcess on A4 colour pages
 *
 * A yellowish A4 page with black and coloured text, a highlighter band and
 * a photo block, at 300 and 600 dpi, through the export: remove-all
 * (BGPOption 0xC0, level 4: the page at its own resolution, fill colour
 * everywhere but the foreground) and colour snap (0xC0, level 2: reduced
 * copy at 150 dpi, paper snapped to the fill colour), on one thread and on
 * all cores. The output buffer is the caller's, as a scanning application
 * reuses it page after page.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <map>
#include <vector>

#include "orvane.h"
#include "support/bgp_process_pages.h"

namespace {

const BgpProcPage& A4Page(int dpi) {
  static std::map<int, BgpProcPage> pages;
  auto it = pages.find(dpi);
  if (it == pages.end()) {
    BgpProcSpec s;
    s.wIn = 8.27;
    s.hIn = 11.69;
    s.dpi = dpi;
    s.paper = BgpProcPaper::Yellowish;
    it = pages.emplace(dpi, MakeBgpProcPage(s)).first;
  }
  return it->second;
}

void Run(benchmark::State& state, uint8_t option, uint8_t level) {
  const BgpProcPage& p = A4Page(int(state.range(0)));
  omp_set_num_threads(state.range(1) ? omp_get_num_procs() : 1);
  std::vector<uint8_t> out(size_t(p.bpl) * p.h);
  NIDATA ni;
  long msg = 0;
  for (auto _ : state) {
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplesPerPixel = 3;
    ni.InImage.Pixel = uint32_t(p.w);
    ni.InImage.Line = uint32_t(p.h);
    ni.InImage.BytesPerLine = uint32_t(p.bpl);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    ni.OutImage.BGPOption = option;
    ni.OutImage.FilterLevel = level;
    ni.OutImage.BackgroundR = 255, ni.OutImage.BackgroundG = 255, ni.OutImage.BackgroundB = 255;
    char* dst = reinterpret_cast<char*>(out.data());
    long status = 0;
    msg = BackgroundProcess(reinterpret_cast<const char*>(p.px.data()), &dst, &ni, nullptr, &status);
    benchmark::DoNotOptimize(out.data());
  }
  if (msg != 0) state.SkipWithError("BackgroundProcess failed");
  state.counters["Mpix/s"] =
      benchmark::Counter(double(p.w) * p.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  omp_set_num_threads(omp_get_num_procs());
}

void BM_BackgroundRemoveAll(benchmark::State& state) { Run(state, 0xC0, 4); }
void BM_BackgroundSnap(benchmark::State& state) { Run(state, 0xC0, 2); }

BENCHMARK(BM_BackgroundRemoveAll)
    ->ArgsProduct({{300, 600}, {0, 1}})
    ->ArgNames({"dpi", "allcores"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundSnap)
    ->ArgsProduct({{300, 600}, {0, 1}})
    ->ArgNames({"dpi", "allcores"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
