/*
 * threshold_bench.cpp - lThreshold on A4 gray pages, and Leptonica beside it
 *
 * The same generated text page (white paper, glyph-like text, blurred and
 * noisy) at 300 and 600 dpi goes through lThreshold (raw 1-bit output, on
 * one thread and on every core) and
 * through Leptonica's pixSauvolaBinarizeTiled (window half-size 7, factor
 * 0.34, one tile per 1000 pixels), the usual local-threshold peer. Both
 * report their share of pixels right against the page's ink mask.
 */
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <omp.h>

#include <cstring>
#include <map>
#include <vector>

#include "orvane.h"
#include "support/threshold_pages.h"

namespace {

const ThPage& A4Page(uint32_t dpi) {
  static std::map<uint32_t, ThPage> pages;
  auto it = pages.find(dpi);
  if (it == pages.end()) {
    ThPageSpec s;
    s.w = static_cast<uint32_t>(8.27 * dpi);
    s.h = static_cast<uint32_t>(11.69 * dpi);
    s.dpi = dpi;
    s.seed = dpi;
    it = pages.emplace(dpi, MakeThresholdPage(s)).first;
  }
  return it->second;
}

void BM_lThreshold(benchmark::State& state) {
  const uint32_t dpi = static_cast<uint32_t>(state.range(0));
  /* threads: 1, or 0 for every core */
  omp_set_num_threads(state.range(1) == 1 ? 1 : omp_get_num_procs());
  const ThPage& p = A4Page(dpi);
  std::vector<char> out(static_cast<size_t>(p.w / 8) * p.h);
  for (auto _ : state) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = OV_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplesPerPixel = 1;
    ni.InImage.Pixel = p.w;
    ni.InImage.Line = p.h;
    ni.InImage.BytesPerLine = p.bpl;
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.OutImage.OutMode = OV_MODE_BW;
    ni.OutImage.BW.Mode = 1;
    char* des = out.data();
    long status = 0;
    const long msg = lThreshold(reinterpret_cast<const char*>(p.px.data()), &des, &ni, nullptr, &status);
    if (msg != 0) state.SkipWithError("lThreshold failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(p.w) * p.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  const ThScore score = ScoreBitmap(p, reinterpret_cast<const uint8_t*>(out.data()), p.w / 8);
  state.counters["right%"] = 100.0 * score.right;
  state.counters["ink%"] = 100.0 * score.inkFound;
}

void BM_LeptonicaSauvolaTiled(benchmark::State& state) {
  const uint32_t dpi = static_cast<uint32_t>(state.range(0));
  const ThPage& p = A4Page(dpi);
  PIX* pix = pixCreate(static_cast<l_int32>(p.w), static_cast<l_int32>(p.h), 8);
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x)
      pixSetPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), p.px[static_cast<size_t>(y) * p.bpl + x]);
  const l_int32 nx = std::max<l_int32>(1, static_cast<l_int32>(p.w / 1000));
  const l_int32 ny = std::max<l_int32>(1, static_cast<l_int32>(p.h / 1000));
  PIX* last = nullptr;
  for (auto _ : state) {
    PIX* bin = nullptr;
    if (pixSauvolaBinarizeTiled(pix, 7, 0.34f, nx, ny, nullptr, &bin) != 0) state.SkipWithError("Sauvola failed");
    benchmark::DoNotOptimize(bin);
    pixDestroy(&last);
    last = bin;
  }
  if (last) {
    /* Leptonica's 1 is black: turn it into rows with 1 = white */
    const uint32_t bpl = (p.w + 7) / 8;
    std::vector<uint8_t> bits(size_t(bpl) * p.h, 0xFF);
    for (uint32_t y = 0; y < p.h; ++y)
      for (uint32_t x = 0; x < p.w; ++x) {
        l_uint32 v = 0;
        pixGetPixel(last, static_cast<l_int32>(x), static_cast<l_int32>(y), &v);
        if (v) bits[size_t(y) * bpl + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
      }
    const ThScore score = ScoreBitmap(p, bits.data(), bpl);
    state.counters["right%"] = 100.0 * score.right;
    state.counters["ink%"] = 100.0 * score.inkFound;
  }
  pixDestroy(&last);
  pixDestroy(&pix);
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(p.w) * p.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_lThreshold)
    ->ArgNames({"dpi", "threads"})
    ->ArgsProduct({{300, 600}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LeptonicaSauvolaTiled)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
  InitializeLib("threshold-bench"); /* product settings: the edge level 20 */
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TerminateLib();
  return 0;
}
