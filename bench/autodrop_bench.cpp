/*
 * autodrop_bench.cpp - automatic colour dropout on A4 forms
 *
 *   BM_AdvColorDrop2Auto/dpi/quality/ir   a cream A4 form with red rules,
 *                                         boxes and labels and black text;
 *                                         quality 0 fast (0x41), 1 quality
 *                                         (0x81); ir 1 through
 *                                         AdvColorDrop2_IR with an infrared
 *                                         plane marking a dark backing
 *                                         (that export has no 300-dpi road)
 *   BM_CvHsvRedDrop/dpi                   OpenCV recipe: HSV, inRange of the
 *                                         red hue, the mask painted white,
 *                                         gray
 *
 * One thread. Gray output. The counters give the peak resident set of the
 * run (VmHWM, reset before each benchmark) and the resident set before it,
 * in MiB; bytes per second count the source bytes.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "color/autodrop_pages.h"
#include "orvane.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct Page {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb, ir;
};

/* The A4 form with a 3 % dark backing at both sides, and its IR plane. */
const Page& Form(int dpi) {
  static Page cache[2];
  Page& p = cache[dpi == 600];
  if (!p.rgb.empty()) return p;
  acd::Form f = acd::DrawForm(dpi * 827 / 100, dpi * 1169 / 100, dpi, acd::kCream, {acd::kRed}, 5);
  p.w = f.w;
  p.h = f.h;
  p.rgb.swap(f.rgb);
  p.ir.assign(size_t(p.w) * p.h, 70);
  const int margin = p.w * 3 / 100;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (x < margin || x >= p.w - margin) {
        const size_t i = size_t(y) * p.w + x;
        p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = 40;
        p.ir[i] = 235;
      }
  return p;
}

double StatusMiB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double v = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) v = std::atof(line + n) / 1024.0;
  std::fclose(f);
  return v;
}

void ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_AdvColorDrop2Auto(benchmark::State& state) {
  omp_set_num_threads(1);
  const int dpi = int(state.range(0));
  const bool quality = state.range(1) != 0, ir = state.range(2) != 0;
  const Page& p = Form(dpi);
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = uint32_t(p.w);
  ni.InImage.Line = uint32_t(p.h);
  ni.InImage.BytesPerLine = uint32_t(3 * p.w);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
  ni.OutImage.OutMode = 2;
  ni.OutImage.Gray.AdvDrop = quality ? 0x81 : 0x41;
  ni.OutImage.Gray.ColorFilter = 1;
  const double base = StatusMiB("VmRSS:");
  ResetPeak();
  for (auto _ : state) {
    NIDATA run = ni;
    char* des = nullptr;
    long status = 0;
    const long msg = ir ? AdvColorDrop2_IR(reinterpret_cast<const char*>(p.rgb.data()),
                                           reinterpret_cast<const char*>(p.ir.data()), &des, &run, nullptr, nullptr,
                                           &status)
                        : AdvColorDrop2(reinterpret_cast<const char*>(p.rgb.data()), &des, &run, nullptr, &status);
    if (msg != 0) state.SkipWithError("AdvColorDrop2 failed");
    benchmark::DoNotOptimize(des);
    FreeMemory(des);
  }
  state.counters["peak_MiB"] = StatusMiB("VmHWM:");
  state.counters["base_MiB"] = base;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rgb.size()));
}

#ifdef OV_WITH_OPENCV
void BM_CvHsvRedDrop(benchmark::State& state) {
  cv::setNumThreads(1);
  const Page& p = Form(int(state.range(0)));
  cv::Mat src(p.h, p.w, CV_8UC3, const_cast<uint8_t*>(p.rgb.data()));
  cv::Mat hsv, low, high, gray;
  const double base = StatusMiB("VmRSS:");
  ResetPeak();
  for (auto _ : state) {
    cv::cvtColor(src, hsv, cv::COLOR_RGB2HSV);
    cv::inRange(hsv, cv::Scalar(0, 60, 60), cv::Scalar(10, 255, 255), low);
    cv::inRange(hsv, cv::Scalar(170, 60, 60), cv::Scalar(179, 255, 255), high);
    low |= high;
    cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
    gray.setTo(255, low);
    benchmark::DoNotOptimize(gray.data);
  }
  state.counters["peak_MiB"] = StatusMiB("VmHWM:");
  state.counters["base_MiB"] = base;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rgb.size()));
}
#endif

BENCHMARK(BM_AdvColorDrop2Auto)->ArgsProduct({{300, 600}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_CvHsvRedDrop)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
