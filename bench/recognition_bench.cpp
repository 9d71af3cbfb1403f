/*
 * recognition_bench.cpp - identity card detection and the barcode hand-off
 *
 *   BM_DetectChinaIDCard/channels     a 600-dpi synthetic card (front side)
 *   BM_BarcodeDetection/dpi/channels  A4 at 300 and 600 dpi to a decoder that
 *                                     finds nothing: the cost of the bitmap
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvane.h"
#include "recognition/barcode.h"

namespace {

// Times card detection on a generated identity card and the barcode call with a decoder stub that
// returns null. LoadCard runs a Python script into a fresh temporary directory, reads one raw
// image back and removes the directory; an empty vector means that a step failed. Record describes
// packed pixel rows to the library for both benchmarks.
std::vector<char> LoadCard(int channels) {
  char folder[] = "/tmp/ovbench.XXXXXX";
  if (!mkdtemp(folder)) return {};
  const std::string cmd = std::string("/usr/bin/python3 " OV_IDCARD_SCRIPT " ") + folder + " > /dev/null";
  std::vector<char> px;
  if (system(cmd.c_str()) == 0) {
    std::ifstream in(std::string(folder) + (channels == 3 ? "/front_600_colour_upright.raw"
                                                          : "/front_600_gray_upright.raw"),
                     std::ios::binary);
    px.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string rm = std::string("rm -rf ") + folder;
  if (system(rm.c_str()) != 0) return px;
  return px;
}

NIDATA Record(int w, int h, int channels, int dpi) {
  NIDATA ni;
  // Fields not set below stay zero. Rows are described as unpadded, so the buffers must be exactly
  // w * h * channels bytes.
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = channels == 3 ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = uint8_t(8 * channels);
  ni.InImage.SamplesPerPixel = uint8_t(channels);
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = w * channels;
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
  return ni;
}

void BM_DetectChinaIDCard(benchmark::State& state) {
  const int channels = int(state.range(0));
  // Indexed directly by channel count, so that must stay below 4. The cache is static because the
  // framework may call this function several times while it settles the iteration count, and the
  // script should not run each time.
  static std::vector<char> cards[4];
  std::vector<char>& px = cards[channels];
  if (px.empty()) px = LoadCard(channels);
  // Catches both a failed script and a truncated file before the detector reads the buffer: the
  // colour card must be 7,740,216 bytes.
  if (px.size() != size_t(2022) * 1276 * channels) {
    state.SkipWithError("card generator failed");
    return;
  }
  NIDATA ni = Record(2022, 1276, channels, 600);
  long result = 0, status = 0;
  for (auto _ : state) {
    result = DetectChinaIDCard(px.data(), nullptr, &ni, nullptr, &status);
    benchmark::DoNotOptimize(result);
  }
  // Checked after the loop, so it judges the last call and adds nothing to the timing.
  if (result != 1) state.SkipWithError("card not found");
}
BENCHMARK(BM_DetectChinaIDCard)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void* FindsNothing(const void*, uint64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint64_t*, int32_t,
                   const char*, const char*, int32_t) {
  return nullptr;
}

void BM_BarcodeDetection(benchmark::State& state) {
  const int dpi = int(state.range(0)), channels = int(state.range(1));
  // Truncated to whole pixels: 2480 by 3507 at 300 dpi, and 4960 by 7015 at 600 dpi, where three
  // channels take about 104 MB.
  const int w = int(210.0 / 25.4 * dpi), h = int(297.0 / 25.4 * dpi);
  std::vector<char> px(size_t(w) * h * channels, char(230));
  NIDATA ni = Record(w, h, channels, dpi);
  // Hooks are installed before timing and reset after the loop, so the stub does not stay in place
  // for later callers.
  BarcodeSetHooks(FindsNothing, nullptr);
  BarcodeRequest req{0, 0, -1, -1, 0, 0};
  for (auto _ : state) {
    int* result = nullptr;
    long status = 0;
    benchmark::DoNotOptimize(BarcodeDetection(px.data(), &result, &ni, &req, &status));
  }
  BarcodeResetHooks();
}
BENCHMARK(BM_BarcodeDetection)->Args({300, 1})->Args({300, 3})->Args({600, 1})->Args({600, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
