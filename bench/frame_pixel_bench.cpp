/*
 * frame_pixel_bench.cpp - gray, threshold and rotation helpers on A4 pages
 *
 * A4 at 300 dpi (2480 x 3508). Where Leptonica does the same job (quarter
 * turns, thresholding a gray page) it runs on the same pixels beside ours.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "frame/memory.h"
#include "frame/pixel.h"

#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

// Times gray conversion, thresholding and quarter turns on one A4 page size, with Leptonica beside
// the last two when it is built in. Page supplies repeatable noise, and inputs are filled before
// the timed loops. The library calls write to buffers kept across iterations or handed back in
// through the same pointer, while each Leptonica call returns a new PIX that is destroyed inside
// the loop.
constexpr int kW = 2480, kH = 3508;

// The fixed seed gives equal bytes on each run. Noise has no flat areas, so a branch on pixel
// values would be hard to predict.
std::vector<uint8_t> Page(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void BM_Color2Gray(benchmark::State& state) {
  const auto colour = Page(size_t{kW} * kH * 3);
  std::vector<uint8_t> gray(size_t{kW} * kH);
  NIDATA ni{};
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = kW;
  ni.InImage.Line = kH;
  for (auto _ : state) Color2Gray(gray.data(), colour.data(), &ni);
}
BENCHMARK(BM_Color2Gray)->Unit(benchmark::kMillisecond);

void BM_Gray2BW(benchmark::State& state) {
  const auto gray = Page(size_t{kW} * kH);
  // 2480 divides by 8, so a packed row is exactly 310 bytes.
  std::vector<uint8_t> bw(size_t{kW / 8} * kH);
  for (auto _ : state) Gray2BW(bw.data(), gray.data(), kH, kW, kW / 8, 128, 255);
}
BENCHMARK(BM_Gray2BW)->Unit(benchmark::kMillisecond);

void BM_RotateImage90(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  // Rows are rounded up to whole bytes, not to words: 310, 2480 and 7440 bytes for 1, 8 and 24
  // bits.
  const long bpl = (long{kW} * bits + 7) / 8;
  const auto page = Page(static_cast<size_t>(bpl) * kH);
  unsigned char* out = nullptr;
  int64_t obpl, ow, oh;
  for (auto _ : state) RotateImage90(page.data(), &out, bits, kW, kH, bpl, &obpl, &ow, &oh, OV_ANGLE_90);
  FreeMemoryInternal(out);
}
BENCHMARK(BM_RotateImage90)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_LEPTONICA
void BM_LeptonicaRotate90(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  // Colour is held in 32-bit pixels here, so the 24 case moves 9920 bytes a row against 7440
  // above.
  PIX* pix = pixCreate(kW, kH, bits == 24 ? 32 : bits);
  // Wpl counts 32-bit words: a 1-bit row takes 78 words, or 312 bytes. Sizing the noise from it
  // makes the copy fill the raster exactly.
  const auto page = Page(static_cast<size_t>(pixGetWpl(pix)) * 4 * kH);
  memcpy(pixGetData(pix), page.data(), page.size());
  for (auto _ : state) {
    PIX* turned = pixRotate90(pix, -1);
    benchmark::DoNotOptimize(turned);
    pixDestroy(&turned);
  }
  pixDestroy(&pix);
}
BENCHMARK(BM_LeptonicaRotate90)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_LeptonicaThreshold(benchmark::State& state) {
  PIX* pix = pixCreate(kW, kH, 8);
  const auto page = Page(static_cast<size_t>(pixGetWpl(pix)) * 4 * kH);
  memcpy(pixGetData(pix), page.data(), page.size());
  for (auto _ : state) {
    PIX* bw = pixThresholdToBinary(pix, 128);
    benchmark::DoNotOptimize(bw);
    pixDestroy(&bw);
  }
  pixDestroy(&pix);
}
BENCHMARK(BM_LeptonicaThreshold)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
