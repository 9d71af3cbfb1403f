/*
 * orientation_text_bench.cpp - AutoOrientation (Rotate 6) on A4 text pages
 *                              beside Leptonica's pixOrientDetect
 *
 *   BM_AutoOrientationText/dpi/bits/turned
 *   BM_AutoOrientationChinese/dpi/turned
 *   BM_LeptonicaOrientDetect/dpi/turned
 *   BM_TesseractOrientation/dpi/turned/chinese
 *
 * A4 pages of running Liberation Serif text at 11 pt, and of Simplified
 * Chinese prose in Noto Sans CJK SC at 10.5 pt, 300 and 600 dpi, upright and
 * turned by 180 degrees (Chinese: by 90); ours on 8-bit gray and on 1-bit
 * rows, Leptonica on the same 1-bit page (its detector works on binary text;
 * the conversion is outside the timed loop), Tesseract's
 * DetectOrientationScript (its orientation data, the engine of "tesseract
 * --psm 0") on the same 8-bit page. The status or angle found is a counter.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "aopage.h"
#include "orvane.h"
#ifdef OV_WITH_LEPT
#include <leptonica/allheaders.h>
#endif
#ifdef OV_WITH_TESSERACT
#include <tesseract/baseapi.h>
#endif

namespace {

// Draws each combination once and keeps it. The callers fetch their page before the timed loop,
// and a std::map does not move its elements, so a returned reference stays valid when further
// pages are added.
const AOPageImage& Page(int dpi, int bits, int turned, bool chinese = false) {
  static std::map<std::tuple<int, int, int, bool>, AOPageImage> pages;
  auto it = pages.find({dpi, bits, turned, chinese});
  if (it != pages.end()) return it->second;
  const AOGrayPage page =
      chinese ? AOScriptPage("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2, AO_SIMPLIFIED, 10.5, dpi,
                             8.27, 11.69)
              : AOTextPage("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", 11.0, dpi, 8.27, 11.69,
                           false);
  // The same flag means two quarter turns for Latin text but one for Chinese.
  const int quarters = turned ? (chinese ? 1 : 2) : 0;
  return pages.emplace(std::make_tuple(dpi, bits, turned, chinese), AOPageBits(AOTurnPage(page, quarters), bits))
      .first->second;
}

// Shared by the Latin and Chinese benchmarks. The page must have been made with the same dpi and
// bits as are passed here, since the record is filled from these arguments and not from the page.
void RunAutoOrientation(benchmark::State& state, const AOPageImage& p, int dpi, int bits) {
  // A function-local static, so the library is initialised once for all runs and before the timing
  // starts.
  static const bool initialised = InitializeLib("orientation_text_bench") == 0;
  (void)initialised;
  long status = 0;
  for (auto _ : state) {
    NIDATA ni;
    // The record is built afresh in every pass, so nothing a call may have written into it reaches
    // the next one.
    memset(&ni, 0, sizeof ni);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.Pixel = static_cast<uint32_t>(p.width);
    ni.InImage.Line = static_cast<uint32_t>(p.height);
    ni.InImage.BytesPerLine = p.bytesPerLine;
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.OutImage.Rotate = 6;
    char* des = nullptr;
    // The cached page itself is handed over, not a copy, so a change to its pixels would show in
    // later runs that use the same page.
    AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(p.pixels.data())), &des, &ni, nullptr, &status);
    // The result is released inside the loop, so the measured time includes the release, and
    // memory does not pile up over the iterations.
    FreeMemory(des);
    benchmark::DoNotOptimize(status);
  }
  state.counters["status"] = static_cast<double>(status);
}

void BM_AutoOrientationText(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  RunAutoOrientation(state, Page(dpi, bits, static_cast<int>(state.range(2))), dpi, bits);
}
BENCHMARK(BM_AutoOrientationText)
    ->ArgsProduct({{300, 600}, {8, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_AutoOrientationChinese(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  RunAutoOrientation(state, Page(dpi, 8, static_cast<int>(state.range(1)), true), dpi, 8);
}
BENCHMARK(BM_AutoOrientationChinese)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_LEPT
// The page is converted once before the loop, so only detection and decision are timed.
void BM_LeptonicaOrientDetect(benchmark::State& state) {
  setLeptDebugOK(0);
  const int dpi = static_cast<int>(state.range(0));
  const AOPageImage& p = Page(dpi, 1, static_cast<int>(state.range(1)));
  PIX* pix = pixCreate(p.width, p.height, 1);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  // The polarity is inverted: Leptonica takes a set bit as black, so a bit is set where the page's
  // bit is clear. pixCreate returns zeroed data, so the other pixels need no write. For x = 10 the
  // test reads byte 1 with mask 0x80 >> 2 = 0x20. Note the two pitches: bytesPerLine counts bytes,
  // wpl counts 32-bit words.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (!(p.pixels[static_cast<size_t>(y) * p.bytesPerLine + (x >> 3)] & (0x80 >> (x & 7))))
        SET_DATA_BIT(data + static_cast<size_t>(y) * wpl, x);
  l_int32 orient = 0;
  for (auto _ : state) {
    l_float32 up = 0, left = 0;
    // The zeros passed for the minimum count and the decision thresholds select Leptonica's
    // defaults.
    pixOrientDetect(pix, &up, &left, 0, 0);
    makeOrientDecision(up, left, 0, 0, &orient, 0);
    benchmark::DoNotOptimize(orient);
  }
  state.counters["orient"] = orient;
  pixDestroy(&pix);
}
BENCHMARK(BM_LeptonicaOrientDetect)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond);
#endif

#ifdef OV_WITH_TESSERACT
void BM_TesseractOrientation(benchmark::State& state) {
  // The engine is loaded once and kept for the life of the process, so loading stays out of the
  // timing. A failed load is remembered as null, and each later run is skipped too without another
  // attempt.
  static tesseract::TessBaseAPI* api = [] {
    auto* a = new tesseract::TessBaseAPI;
    if (a->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
      delete a;
      return static_cast<tesseract::TessBaseAPI*>(nullptr);
    }
    a->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    return a;
  }();
  if (api == nullptr) {
    state.SkipWithError("Tesseract's orientation data (osd) cannot be loaded");
    return;
  }
  const int dpi = static_cast<int>(state.range(0));
  const AOPageImage& p = Page(dpi, 8, static_cast<int>(state.range(1)), state.range(2) != 0);
  int deg = -1;
  for (auto _ : state) {
    // The resolution is set after the image because it applies to the image currently held; both
    // calls are repeated in every pass and are part of the measured time.
    api->SetImage(p.pixels.data(), p.width, p.height, 1, static_cast<int>(p.bytesPerLine));
    api->SetSourceResolution(dpi);
    float conf = 0, scriptConf = 0;
    const char* script = nullptr;
    // A failed detection puts -1 in the counter, which keeps it apart from 0, a page found
    // upright. The counter shows the last pass.
    if (!api->DetectOrientationScript(&deg, &conf, &script, &scriptConf)) deg = -1;
    benchmark::DoNotOptimize(deg);
  }
  state.counters["degrees"] = deg;
}
BENCHMARK(BM_TesseractOrientation)->ArgsProduct({{300, 600}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
