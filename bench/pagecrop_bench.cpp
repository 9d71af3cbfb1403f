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

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

const FeederPage& A4(int dpi, int channels) {
  static std::map<std::pair<int, int>, FeederPage> pages;
  auto it = pages.find({dpi, channels});
  if (it != pages.end()) return it->second;
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.scanWIn = 8.8;
  spec.scanHIn = 12.4;
  spec.docWIn = 8.27;
  spec.docHIn = 11.69;
  spec.angleDeg = 3.0;
  spec.backing = 20;
  spec.channels = channels;
  spec.seq = channels == 1 ? 0 : 1;
  spec.noiseSigma = 2.0;
  return pages.emplace(std::make_pair(dpi, channels), MakeFeederPage(spec)).first->second;
}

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

void Threads(benchmark::State& state, int n) {
  omp_set_num_threads(n > 0 ? n : omp_get_num_procs());
  state.counters["threads"] = n > 0 ? n : omp_get_num_procs();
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

#ifdef OV_WITH_OPENCV
void BM_OpenCV(benchmark::State& state) {
  const FeederPage& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state, static_cast<int>(state.range(2)));
  cv::setNumThreads(static_cast<int>(state.counters["threads"]));
  const cv::Mat src(p.h, p.w, p.channels == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(p.px.data()), p.bpl);
  for (auto _ : state) {
    cv::Mat gray, bw;
    if (p.channels == 1)
      gray = src;
    else
      cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
    cv::threshold(gray, bw, 80, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    size_t best = 0;
    double bestArea = -1;
    for (size_t k = 0; k < contours.size(); ++k) {
      const double a = cv::contourArea(contours[k]);
      if (a > bestArea) {
        bestArea = a;
        best = k;
      }
    }
    if (contours.empty()) continue;
    const cv::RotatedRect box = cv::minAreaRect(contours[best]);
    double a = box.angle;
    if (a > 45) a -= 90;
    const cv::Mat m = cv::getRotationMatrix2D(box.center, a, 1.0);
    cv::Mat turned;
    cv::warpAffine(src, turned, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    const cv::Size sz = box.size.width > box.size.height ? cv::Size((int)box.size.height, (int)box.size.width)
                                                         : cv::Size((int)box.size.width, (int)box.size.height);
    cv::Rect r((int)(box.center.x - sz.width / 2), (int)(box.center.y - sz.height / 2), sz.width, sz.height);
    r &= cv::Rect(0, 0, turned.cols, turned.rows);
    cv::Mat crop = turned(r).clone();
    benchmark::DoNotOptimize(crop.data);
  }
}
#endif

#ifdef OV_WITH_LEPTONICA
void BM_Leptonica(benchmark::State& state) {
  const FeederPage& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state, 1);
  setMsgSeverity(L_SEVERITY_ERROR);
  PIX* pix = pixCreate(p.w, p.h, p.channels == 1 ? 8 : 32);
  for (int y = 0; y < p.h; ++y) {
    l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
    const uint8_t* s = p.Row(y);
    for (int x = 0; x < p.w; ++x) {
      if (p.channels == 1)
        SET_DATA_BYTE(line, x, s[x]);
      else
        composeRGBPixel(s[3 * x], s[3 * x + 1], s[3 * x + 2], line + x);
    }
  }
  for (auto _ : state) {
    PIX* gray = p.channels == 1 ? pixClone(pix) : pixConvertRGBToLuminance(pix);
    PIX* bw = pixThresholdToBinary(gray, 80);
    pixInvert(bw, bw);  // paper is the foreground
    l_float32 angle = 0, conf = 0;
    pixFindSkew(bw, &angle, &conf);
    PIX* turned = pixRotate(pix, -angle * 3.14159265f / 180.0f, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
    PIX* turnedBw = pixRotate(bw, -angle * 3.14159265f / 180.0f, L_ROTATE_SAMPLING, L_BRING_IN_BLACK, 0, 0);
    BOX* box = nullptr;
    pixClipToForeground(turnedBw, nullptr, &box);
    PIX* crop = box ? pixClipRectangle(turned, box, nullptr) : pixClone(turned);
    benchmark::DoNotOptimize(crop);
    pixDestroy(&crop);
    boxDestroy(&box);
    pixDestroy(&turnedBw);
    pixDestroy(&turned);
    pixDestroy(&bw);
    pixDestroy(&gray);
  }
  pixDestroy(&pix);
}
#endif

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
BENCHMARK(BM_OpenCV)->Apply(Args);
#endif
#ifdef OV_WITH_LEPTONICA
BENCHMARK(BM_Leptonica)->Apply([](benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int ch : {1, 3}) b->Args({dpi, ch, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ArgNames({"dpi", "ch", "threads"});
});
#endif

BENCHMARK_MAIN();
