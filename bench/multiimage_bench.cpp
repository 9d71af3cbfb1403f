/*
 * multiimage_bench.cpp - MultiStream, the flatbed DeskewCrop and detection on A4 RGB
 *
 *   BM_MultiStream/dpi/all       gray (document enhancement), dynamic
 *                                threshold of the gray image, G4 TIFF; both
 *                                images fetched with GetMultipleImage
 *   BM_OpenCVStream/dpi/all      cv::cvtColor, cv::adaptiveThreshold and
 *                                libtiff's G4 coder on the same page
 *   BM_FlatbedDeskewCrop/dpi/all four documents found, cut out and deskewed:
 *                                DeskewCrop and three GetMultipleImage calls
 *   BM_OpenCVFlatbed/dpi/all     threshold, outer contours, cv::minAreaRect
 *                                and cv::warpAffine per document
 *   BM_FlatbedDetect/dpi/all     the same page measured only:
 *                                DeskewCropOnlyDetectAngle's table
 *   BM_OpenCVFlatbedDetect/...   the OpenCV recipe without the warp
 *
 * The second argument 1 runs on all cores, 0 on one thread.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "orvane.h"
#include "support/flatbed_page.h"
#include "support/g4_libtiff.h"

namespace {

int Threads(const benchmark::State& state) { return state.range(1) ? omp_get_num_procs() : 1; }

/* The product settings (threshold contrast, search margins) of an
 * initialised library. */
const int kInitialised = InitializeLib("multiimage_bench");

/* A4 colour text page: paper with lines of dark word boxes and a tinted band,
 * every byte with a scanner's small noise (+-2). Without it each colour is a
 * lone histogram spike, which the document gray enhancement never takes for
 * a highlight or shadow point: the gray image would come out all white. */
const std::vector<uint8_t>& TextPage(int dpi, int* w, int* h) {
  static std::map<int, std::vector<uint8_t>> pages;
  *w = dpi * 827 / 100;
  *h = dpi * 1169 / 100;
  auto it = pages.find(dpi);
  if (it == pages.end()) {
    cv::Mat m(*h, *w, CV_8UC3, cv::Scalar(236, 232, 226));
    unsigned s = 5;
    for (int y = dpi / 2; y + dpi / 12 < *h - dpi / 2; y += dpi / 6)
      for (int x = dpi / 2; x < *w - dpi / 2;) {
        s = s * 1103515245u + 12345u;
        const int ww = dpi / 10 + static_cast<int>((s >> 16) % (dpi / 3));
        cv::rectangle(m, cv::Rect(x, y, std::min(ww, *w - dpi / 2 - x), dpi / 14), cv::Scalar(40, 40, 50),
                      cv::FILLED);
        x += ww + dpi / 16;
      }
    cv::rectangle(m, cv::Rect(*w / 8, *h / 3, *w / 2, *h / 10), cv::Scalar(200, 170, 150), cv::FILLED);
    std::vector<uint8_t> px(m.data, m.data + m.total() * 3);
    unsigned n = 9;
    for (uint8_t& v : px) {
      n = n * 1103515245u + 12345u;
      v = static_cast<uint8_t>(std::clamp(v + static_cast<int>((n >> 16) % 5) - 2, 0, 255));
    }
    it = pages.emplace(dpi, std::move(px)).first;
  }
  return it->second;
}

void BM_MultiStream(benchmark::State& state) {
  int w, h;
  const std::vector<uint8_t>& page = TextPage(static_cast<int>(state.range(0)), &w, &h);
  omp_set_num_threads(Threads(state));
  char* gray = nullptr;
  char* bw = nullptr;
  size_t coded = 0;
  for (auto _ : state) {
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplesPerPixel = 3;
    ni.InImage.Pixel = static_cast<uint32_t>(w);
    ni.InImage.Line = static_cast<uint32_t>(h);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(w * 3);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(state.range(0));
    ni.OutImage.OutMode = 3;
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.Compression = 1;
    long status = 0;
    if (MultiStream(const_cast<char*>(reinterpret_cast<const char*>(page.data())), nullptr, &ni, nullptr,
                    &status) != 0 ||
        status != 2) {
      state.SkipWithError("MultiStream failed");
      break;
    }
    coded = (size_t{ni.OutImage.BW.G4SizeHighByte} << 16) | (size_t{ni.OutImage.BW.G4SizeMedianByte} << 8) |
            ni.OutImage.BW.G4SizeLowByte;
    ni.OutImage.OutMode = 2;
    GetMultipleImage(nullptr, &gray, &ni, nullptr, &status);
    ni.OutImage.OutMode = 1;
    GetMultipleImage(nullptr, &bw, &ni, nullptr, &status);
  }
  /* the gray image holds the page: dark text on white paper */
  const size_t pixels = static_cast<size_t>(w) * h;
  size_t dark = 0, white = 0;
  for (size_t i = 0; gray && i < pixels; ++i) {
    dark += static_cast<uint8_t>(gray[i]) < 64;
    white += static_cast<uint8_t>(gray[i]) > 240;
  }
  if (gray && (dark < pixels / 20 || white < pixels / 4)) state.SkipWithError("gray image lost the page");
  FreeMemory(gray);
  FreeMemory(bw);
  state.counters["g4_bytes"] = static_cast<double>(coded);
}

void BM_OpenCVStream(benchmark::State& state) {
  int w, h;
  const std::vector<uint8_t>& page = TextPage(static_cast<int>(state.range(0)), &w, &h);
  cv::setNumThreads(Threads(state));
  const cv::Mat rgb(h, w, CV_8UC3, const_cast<uint8_t*>(page.data()));
  size_t coded = 0;
  for (auto _ : state) {
    cv::Mat gray, bw;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    cv::adaptiveThreshold(gray, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 31, 15);
    std::vector<uint8_t> packed(size_t((w + 7) / 8) * h, 0);
    for (int y = 0; y < h; ++y) {
      const uint8_t* r = bw.ptr<uint8_t>(y);
      uint8_t* o = &packed[size_t(y) * ((w + 7) / 8)];
      for (int x = 0; x < w; ++x)
        if (r[x]) o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    coded = LibtiffEncodeG4(packed, static_cast<uint32_t>(w), static_cast<uint32_t>(h)).size();
    benchmark::DoNotOptimize(coded);
  }
  cv::setNumThreads(-1);
  state.counters["g4_bytes"] = static_cast<double>(coded);
}

/* A4 RGB flatbed scan of four documents on the black lid. */
const FlatbedPage& FourDocuments(int dpi, std::vector<uint8_t>* rgb) {
  static std::map<int, std::pair<FlatbedPage, std::vector<uint8_t>>> pages;
  auto it = pages.find(dpi);
  if (it == pages.end()) {
    FlatbedSpec spec;
    spec.dpi = dpi;
    spec.docs = {{FlatbedDocKind::Text, 3.5, 5.0, 2.1, 3.1, 4.0},
                 {FlatbedDocKind::Photo, 3.5, 2.5, 6.2, 2.0, -7.0},
                 {FlatbedDocKind::Card, 3.37, 2.13, 2.2, 8.5, 12.0},
                 {FlatbedDocKind::Receipt, 2.4, 5.0, 6.2, 7.9, -2.5}};
    FlatbedPage p = MakeFlatbedPage(spec);
    std::vector<uint8_t> c(p.px.size() * 3);
    for (size_t i = 0; i < p.px.size(); ++i) {
      const int v = p.px[i];
      c[3 * i] = static_cast<uint8_t>(v);
      c[3 * i + 1] = static_cast<uint8_t>(v > 100 ? v - 8 : v);
      c[3 * i + 2] = static_cast<uint8_t>(v > 100 ? v - 20 : v);
    }
    it = pages.emplace(dpi, std::make_pair(std::move(p), std::move(c))).first;
  }
  *rgb = it->second.second;
  return it->second.first;
}

/* The flatbed record of the four-document page. */
NIDATA FlatbedRecord(const FlatbedPage& p) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 0;
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.w * 3);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(p.dpi);
  ni.InImage.BackgroundColor = 0; /* the black lid */
  ni.OutImage.OutMode = 4;
  ni.OutImage.AutoCrop = 0x81;
  ni.OutImage.Rotate = 1;
  return ni;
}

void BM_FlatbedDeskewCrop(benchmark::State& state) {
  std::vector<uint8_t> rgb;
  const FlatbedPage& p = FourDocuments(static_cast<int>(state.range(0)), &rgb);
  omp_set_num_threads(Threads(state));
  char* doc = nullptr;
  long found = 0;
  for (auto _ : state) {
    NIDATA ni = FlatbedRecord(p);
    long status = 0;
    if (DeskewCrop(reinterpret_cast<char*>(rgb.data()), &doc, &ni, nullptr, &status) != 0) {
      state.SkipWithError("DeskewCrop failed");
      break;
    }
    found = status + 1;
    while (status > 0 && GetMultipleImage(nullptr, &doc, &ni, nullptr, &status) == 0) {
    }
  }
  FreeMemory(doc);
  state.counters["documents"] = static_cast<double>(found);
}

/* Detection only: each document's size, position and angle in a table. */
void BM_FlatbedDetect(benchmark::State& state) {
  std::vector<uint8_t> rgb;
  const FlatbedPage& p = FourDocuments(static_cast<int>(state.range(0)), &rgb);
  omp_set_num_threads(Threads(state));
  long found = 0;
  for (auto _ : state) {
    NIDATA ni = FlatbedRecord(p);
    ni.OutImage.AutoCrop = 0x80;
    MCDDetectResult table[8];
    memset(table, 0, sizeof table);
    MCDDetectResult* t = table;
    long capacity = 8, status = 0;
    if (DeskewCropOnlyDetectAngle(reinterpret_cast<char*>(rgb.data()), &t, &ni, &capacity, &status) != 0) {
      state.SkipWithError("DeskewCropOnlyDetectAngle failed");
      break;
    }
    found = status;
    benchmark::DoNotOptimize(table);
  }
  state.counters["documents"] = static_cast<double>(found);
}

/* The OpenCV recipe: threshold, outer contours and cv::minAreaRect, then,
 * when cutting out, cv::warpAffine of each document. */
void OpenCVFlatbed(benchmark::State& state, bool cut) {
  std::vector<uint8_t> rgb;
  const FlatbedPage& p = FourDocuments(static_cast<int>(state.range(0)), &rgb);
  cv::setNumThreads(Threads(state));
  const cv::Mat page(p.h, p.w, CV_8UC3, rgb.data());
  size_t found = 0;
  for (auto _ : state) {
    cv::Mat gray, mask;
    cv::cvtColor(page, gray, cv::COLOR_RGB2GRAY);
    cv::threshold(gray, mask, 60, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    found = 0;
    for (const auto& c : contours) {
      if (cv::contourArea(c) < 0.5 * p.dpi * p.dpi) continue;
      const cv::RotatedRect r = cv::minAreaRect(c);
      ++found;
      benchmark::DoNotOptimize(r);
      if (!cut) continue;
      cv::Mat rot = cv::getRotationMatrix2D(r.center, r.angle, 1.0);
      rot.at<double>(0, 2) += r.size.width / 2 - r.center.x;
      rot.at<double>(1, 2) += r.size.height / 2 - r.center.y;
      cv::Mat out;
      cv::warpAffine(page, out, rot, cv::Size(static_cast<int>(r.size.width), static_cast<int>(r.size.height)));
      benchmark::DoNotOptimize(out.data);
    }
  }
  cv::setNumThreads(-1);
  state.counters["documents"] = static_cast<double>(found);
}

void BM_OpenCVFlatbed(benchmark::State& state) { OpenCVFlatbed(state, true); }
void BM_OpenCVFlatbedDetect(benchmark::State& state) { OpenCVFlatbed(state, false); }

}  // namespace

BENCHMARK(BM_MultiStream)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVStream)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlatbedDeskewCrop)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVFlatbed)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlatbedDetect)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVFlatbedDetect)->ArgsProduct({{300, 600}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
