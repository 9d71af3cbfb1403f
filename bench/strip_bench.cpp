// The scan-time road: an A4 feeder page (3 degrees, dark backing) through the
// detection call and the output call, gray and colour, 300 and 600 dpi, one
// thread and all cores; the same page in page mode; and, beside them, the
// usual open-source pipelines for the same job:
//   Leptonica: binarise, pixFindSkew, pixRotate, clip to the foreground box;
//   OpenCV:    threshold, minAreaRect of the paper, warpAffine, crop.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <map>
#include <vector>

#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/memory.h"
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

void RunEngine(const FeederPage& p, int pageMode) {
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, p.h);
  unsigned char** rows = const_cast<unsigned char**>(ptrs.data());
  float angle = 0;
  long req = 0, w = 0, h = 0, st = 0;
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcCropDeskewCont_2D(0, 0, rows, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, pageMode, 0, 0, 0, 0, 0, 0, 1,
                       1, 0, 8L * p.channels, p.seq, p.w, p.h, p.bpl, p.dpiX, p.dpiY, nullptr, 0, 0, 300, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, nullptr, &angle, &req, &w, &h, &st);
  unsigned char* out = nullptr;
  long type = 0;
  cdcReadImage_2D(rows, nullptr, &out, 8L * p.channels, p.seq, p.channels == 1 ? 0 : 1, p.w, p.h, 0, p.bpl, p.dpiX,
                  p.dpiY, nullptr, nullptr, nullptr, 0, 0, &type, &w, &h, &st);
  benchmark::DoNotOptimize(out);
  if (out) FreeMemoryInternal(out);
}

void Threads(benchmark::State& state, int n) {
  omp_set_num_threads(n > 0 ? n : omp_get_num_procs());
  state.counters["threads"] = n > 0 ? n : omp_get_num_procs();
}

void BM_StripRoad(benchmark::State& state) {
  const FeederPage& p = A4(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state, static_cast<int>(state.range(2)));
  for (auto _ : state) RunEngine(p, static_cast<int>(state.range(3)));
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

void Args(benchmark::internal::Benchmark* b, bool withMode) {
  for (int dpi : {300, 600})
    for (int ch : {1, 3})
      for (int threads : {1, 0}) {
        if (withMode) {
          b->Args({dpi, ch, threads, 0});
          b->Args({dpi, ch, threads, 1});
        } else {
          b->Args({dpi, ch, threads});
        }
      }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_StripRoad)->Apply([](benchmark::internal::Benchmark* b) { Args(b, true); })
    ->ArgNames({"dpi", "ch", "threads", "page"});
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_OpenCV)->Apply([](benchmark::internal::Benchmark* b) { Args(b, false); })
    ->ArgNames({"dpi", "ch", "threads"});
#endif
#ifdef OV_WITH_LEPTONICA
BENCHMARK(BM_Leptonica)->Apply([](benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int ch : {1, 3}) b->Args({dpi, ch, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
})->ArgNames({"dpi", "ch", "threads"});
#endif

BENCHMARK_MAIN();
