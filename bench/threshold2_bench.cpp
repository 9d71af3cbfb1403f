/*
 * threshold2_bench.cpp - lThreshold mode 10 beside mode 1 and Leptonica
 *
 * The same generated A4 text pages go through lThreshold with the second
 * method (mode 10) and the first (mode 1), and through Leptonica's
 * pixSauvolaBinarizeTiled (half-size 7, factor 0.34, a tile per 1000
 * pixels). Pages: white paper at 300 and 600 dpi, shaded paper with an
 * inverse panel at 300 dpi, and the first method's unevenly lit page at
 * 300 and 600 dpi. A4 needs more work memory than the second
 * method's budget (52,428,800 bytes) at both resolutions, so its local
 * means run in bands; an A6 page at 300 dpi stays inside the budget. Each
 * run reports its share of pixels right against the page's truth.
 */
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <map>
#include <vector>

#include "orvane.h"
#include "support/threshold2_pages.h"

namespace {

enum PageKind { kWhiteA4 = 0, kShadedInverseA4 = 1, kWhiteA6 = 2, kUnevenA4 = 3 };

const ThPage& BenchPage(int kind, uint32_t dpi) {
  static std::map<std::pair<int, uint32_t>, ThPage> pages;
  auto key = std::make_pair(kind, dpi);
  auto it = pages.find(key);
  if (it == pages.end()) {
    if (kind == kUnevenA4) {
      /* the first method's benchmark page: unevenly lit paper */
      ThPageSpec t;
      t.w = static_cast<uint32_t>(8.27 * dpi);
      t.h = static_cast<uint32_t>(11.69 * dpi);
      t.dpi = dpi;
      t.paper = ThPaper::Uneven;
      t.seed = dpi;
      return pages.emplace(key, MakeThresholdPage(t)).first->second;
    }
    RgPageSpec s;
    const double wIn = kind == kWhiteA6 ? 4.13 : 8.27, hIn = kind == kWhiteA6 ? 5.83 : 11.69;
    s.w = static_cast<uint32_t>(wIn * dpi);
    s.h = static_cast<uint32_t>(hIn * dpi);
    s.dpi = dpi;
    s.seed = dpi + uint32_t(kind);
    if (kind == kShadedInverseA4) {
      s.paper = RgPaper::Shaded;
      s.inverse = true;
    }
    it = pages.emplace(key, MakeRegionPage(s)).first;
  }
  return it->second;
}

void Report(benchmark::State& state, const ThPage& p, const uint8_t* bits, uint32_t bpl) {
  const ThScore score = ScoreBitmap(p, bits, bpl);
  state.counters["right%"] = 100.0 * score.right;
  state.counters["ink%"] = 100.0 * score.inkFound;
  state.counters["paper%"] = 100.0 * score.paperKept;
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(p.w) * p.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

/* args: page kind, dpi, mode */
void BM_lThreshold(benchmark::State& state) {
  const ThPage& p = BenchPage(int(state.range(0)), uint32_t(state.range(1)));
  const uint8_t mode = uint8_t(state.range(2));
  std::vector<char> out(size_t(p.w / 8) * p.h);
  for (auto _ : state) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = OV_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplesPerPixel = 1;
    ni.InImage.Pixel = p.w;
    ni.InImage.Line = p.h;
    ni.InImage.BytesPerLine = p.bpl;
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(state.range(1));
    ni.OutImage.OutMode = OV_MODE_BW;
    ni.OutImage.BW.Mode = mode;
    char* des = out.data();
    long status = 0;
    if (lThreshold(reinterpret_cast<const char*>(p.px.data()), &des, &ni, nullptr, &status) != 0)
      state.SkipWithError("lThreshold failed");
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, p, reinterpret_cast<const uint8_t*>(out.data()), p.w / 8);
}

void BM_LeptonicaSauvolaTiled(benchmark::State& state) {
  const ThPage& p = BenchPage(int(state.range(0)), uint32_t(state.range(1)));
  PIX* pix = pixCreate(l_int32(p.w), l_int32(p.h), 8);
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) SET_DATA_BYTE(data + y * wpl, x, p.px[size_t(y) * p.bpl + x]);
  const l_int32 nx = std::max<l_int32>(1, l_int32(p.w / 1000)), ny = std::max<l_int32>(1, l_int32(p.h / 1000));
  PIX* last = nullptr;
  for (auto _ : state) {
    PIX* bin = nullptr;
    if (pixSauvolaBinarizeTiled(pix, 7, 0.34f, nx, ny, nullptr, &bin) != 0) state.SkipWithError("Sauvola failed");
    benchmark::DoNotOptimize(bin);
    pixDestroy(&last);
    last = bin;
  }
  if (last) {
    /* Leptonica's 1 is black: rows with 1 = white */
    const uint32_t bpl = (p.w + 7) / 8;
    std::vector<uint8_t> bits(size_t(bpl) * p.h, 0xFF);
    l_uint32* b = pixGetData(last);
    const l_int32 bw = pixGetWpl(last);
    for (uint32_t y = 0; y < p.h; ++y)
      for (uint32_t x = 0; x < p.w; ++x)
        if (GET_DATA_BIT(b + y * bw, x)) bits[size_t(y) * bpl + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
    Report(state, p, bits.data(), bpl);
  }
  pixDestroy(&last);
  pixDestroy(&pix);
}

void Pages(benchmark::internal::Benchmark* b, bool withMode) {
  const int pages[][2] = {{kWhiteA6, 300}, {kWhiteA4, 300}, {kWhiteA4, 600}, {kShadedInverseA4, 300},
                         {kUnevenA4, 300}, {kUnevenA4, 600}};
  for (const auto& pg : pages) {
    if (withMode) {
      b->Args({pg[0], pg[1], 10});
      b->Args({pg[0], pg[1], 1});
    } else {
      b->Args({pg[0], pg[1]});
    }
  }
}

}  // namespace

BENCHMARK(BM_lThreshold)->Apply([](benchmark::internal::Benchmark* b) { Pages(b, true); })
    ->ArgNames({"page", "dpi", "mode"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeptonicaSauvolaTiled)->Apply([](benchmark::internal::Benchmark* b) { Pages(b, false); })
    ->ArgNames({"page", "dpi"})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  InitializeLib("threshold2-bench");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TerminateLib();
  return 0;
}
