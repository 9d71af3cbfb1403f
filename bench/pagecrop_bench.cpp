// The whole-page exports on A4 feeder pages (3 degrees, dark backing), gray
// and colour, 300 and 600 dpi, one thread and all cores: DeskewCrop (crop
// and deskew in one call) and DeskewCropOnlyDetectAngle (measure only);
// EdgeCleanup removing a dark rim along two sides of a cropped A4 page.
// Beside them the usual open-source pipelines for the same job on the same
// pages:
//   Leptonica: binarise, pixFindSkew, pixRotate, clip to the foreground box;
//   OpenCV:    threshold, minAreaRect of the paper, warpAffine, crop.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "orvane.h"
#include "support/feeder_page.h"
#include "crop_peers.h"

namespace {

using croppeers::A4;
using croppeers::Threads;

NIDATA Record(const FeederPage& p) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * p.channels);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.channels);
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.bpl);
  ni.InImage.XRes = static_cast<uint16_t>(p.dpiX);
  ni.InImage.YRes = static_cast<uint16_t>(p.dpiY);
  ni.InImage.BackgroundColor = 20;
  ni.OutImage.OutMode = ni.InImage.ScanMode;
  ni.OutImage.AutoCrop = 1;
  ni.OutImage.Rotate = 1;
  return ni;
}

void BM_DeskewCrop(benchmark::State& state) {
  const FeederPage& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state, static_cast<int>(state.range(2)));
  for (auto _ : state) {
    NIDATA ni = Record(p);
    char* out = nullptr;
    long status = 0;
    DeskewCrop(reinterpret_cast<char*>(const_cast<uint8_t*>(p.px.data())), &out, &ni, nullptr, &status);
    benchmark::DoNotOptimize(out);
    if (out) FreeMemory(out);
  }
}

void BM_DetectAngle(benchmark::State& state) {
  const FeederPage& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state, static_cast<int>(state.range(2)));
  for (auto _ : state) {
    NIDATA ni = Record(p);
    MCDDetectResult r[1];
    MCDDetectResult* t = r;
    long cap = 1, status = 0;
    DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(const_cast<uint8_t*>(p.px.data())), &t, &ni, &cap, &status);
    benchmark::DoNotOptimize(r[0].angle);
  }
}

/* A cropped A4 page: paper with text lines and a dark rim of 0.1 inch on
 * the left and the top. */
const std::vector<uint8_t>& RimPage(int dpi, int channels, int* w, int* h) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> pages;
  *w = static_cast<int>(8.27 * dpi);
  *h = static_cast<int>(11.69 * dpi);
  auto it = pages.find({dpi, channels});
  if (it != pages.end()) return it->second;
  std::vector<uint8_t> px(static_cast<size_t>(*w) * *h * channels);
  const int rim = dpi / 10;
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x) {
      int v = (x < rim || y < rim) ? 18 : ((y / 12) % 3 == 1 && (x / 9) % 4 != 3 && x > dpi && x < *w - dpi ? 40 : 235);
      for (int c = 0; c < channels; ++c) px[(static_cast<size_t>(y) * *w + x) * channels + c] = static_cast<uint8_t>(v);
    }
  return pages.emplace(std::make_pair(dpi, channels), std::move(px)).first->second;
}

void BM_EdgeCleanupRim(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0)), ch = static_cast<int>(state.range(1));
  int w = 0, h = 0;
  const std::vector<uint8_t>& px = RimPage(dpi, ch, &w, &h);
  Threads(state, static_cast<int>(state.range(2)));
  for (auto _ : state) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = ch == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * ch);
    ni.InImage.Pixel = static_cast<uint32_t>(w);
    ni.InImage.Line = static_cast<uint32_t>(h);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(w * ch);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    ni.OutImage.EdgeCleanup = EDGE_AUTOMODE;
    const uint16_t reach = static_cast<uint16_t>(dpi / 4);
    ni.OutImage.Edge = {reach, reach, reach, reach};
    char* out = nullptr;
    long status = 0;
    EdgeCleanup(reinterpret_cast<char*>(const_cast<uint8_t*>(px.data())), &out, &ni, nullptr, &status);
    benchmark::DoNotOptimize(out);
    if (out) FreeMemory(out);
  }
}

void Args(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int ch : {1, 3})
      for (int threads : {1, 0}) b->Args({dpi, ch, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ArgNames({"dpi", "ch", "threads"});
}

}  // namespace

BENCHMARK(BM_DeskewCrop)->Apply(Args);
BENCHMARK(BM_DetectAngle)->Apply(Args);
BENCHMARK(BM_EdgeCleanupRim)->Apply(Args);
#ifdef OV_WITH_OPENCV
BENCHMARK(croppeers::BM_OpenCV)->Apply(Args);
#endif
#ifdef OV_WITH_LEPTONICA
BENCHMARK(croppeers::BM_Leptonica)->Apply([](benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int ch : {1, 3}) b->Args({dpi, ch, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ArgNames({"dpi", "ch", "threads"});
});
#endif

BENCHMARK_MAIN();
