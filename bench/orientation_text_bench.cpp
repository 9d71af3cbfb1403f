/*
 * orientation_text_bench.cpp - AutoOrientation (Rotate 6) on A4 text pages
 *                              beside Leptonica's pixOrientDetect
 *
 *   BM_AutoOrientationText/dpi/bits/turned
 *   BM_LeptonicaOrientDetect/dpi/turned
 *
 * A4 pages of running Liberation Serif text at 11 pt, 300 and 600 dpi,
 * upright and turned by 180 degrees; ours on 8-bit gray and on 1-bit rows,
 * Leptonica on the same 1-bit page (its detector works on binary text; the
 * conversion is outside the timed loop).
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <tuple>

#include "aopage.h"
#include "orvane.h"
#ifdef OV_WITH_LEPT
#include <leptonica/allheaders.h>
#endif

namespace {

const AOPageImage& Page(int dpi, int bits, int turned) {
  static std::map<std::tuple<int, int, int>, AOPageImage> pages;
  auto it = pages.find({dpi, bits, turned});
  if (it != pages.end()) return it->second;
  const AOGrayPage page = AOTextPage("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", 11.0, dpi,
                                     8.27, 11.69, false);
  return pages.emplace(std::make_tuple(dpi, bits, turned), AOPageBits(AOTurnPage(page, turned ? 2 : 0), bits))
      .first->second;
}

void BM_AutoOrientationText(benchmark::State& state) {
  static const bool initialised = InitializeLib("orientation_text_bench") == 0;
  (void)initialised;
  const int dpi = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  const AOPageImage& p = Page(dpi, bits, static_cast<int>(state.range(2)));
  long status = 0;
  for (auto _ : state) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.Pixel = static_cast<uint32_t>(p.width);
    ni.InImage.Line = static_cast<uint32_t>(p.height);
    ni.InImage.BytesPerLine = p.bytesPerLine;
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.OutImage.Rotate = 6;
    char* des = nullptr;
    AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(p.pixels.data())), &des, &ni, nullptr, &status);
    FreeMemory(des);
    benchmark::DoNotOptimize(status);
  }
  state.counters["status"] = static_cast<double>(status);
}
BENCHMARK(BM_AutoOrientationText)
    ->ArgsProduct({{300, 600}, {8, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_LEPT
void BM_LeptonicaOrientDetect(benchmark::State& state) {
  setLeptDebugOK(0);
  const int dpi = static_cast<int>(state.range(0));
  const AOPageImage& p = Page(dpi, 1, static_cast<int>(state.range(1)));
  PIX* pix = pixCreate(p.width, p.height, 1);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (!(p.pixels[static_cast<size_t>(y) * p.bytesPerLine + (x >> 3)] & (0x80 >> (x & 7))))
        SET_DATA_BIT(data + static_cast<size_t>(y) * wpl, x);
  l_int32 orient = 0;
  for (auto _ : state) {
    l_float32 up = 0, left = 0;
    pixOrientDetect(pix, &up, &left, 0, 0);
    makeOrientDecision(up, left, 0, 0, &orient, 0);
    benchmark::DoNotOptimize(orient);
  }
  state.counters["orient"] = orient;
  pixDestroy(&pix);
}
BENCHMARK(BM_LeptonicaOrientDetect)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
