// crop_peers.h - what the crop-and-deskew benchmarks share: the A4 feeder
// page they all turn (3 degrees, dark backing), the thread setting, and the
// open-source pipelines for the same job that run beside the library:
//   Leptonica: binarise, pixFindSkew, pixRotate, clip to the foreground box;
//   OpenCV:    threshold, minAreaRect of the paper contour, warpAffine, crop.
// The peers compile only where OV_WITH_OPENCV / OV_WITH_LEPTONICA are defined.
#ifndef OV_BENCH_CROP_PEERS_H
#define OV_BENCH_CROP_PEERS_H

#include <benchmark/benchmark.h>
#include <omp.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "a4_page.h"
#include "held_heap.h"
#include "support/feeder_page.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace croppeers {

inline const FeederPage& A4(int dpi, int channels) {
  static std::map<std::pair<int, int>, FeederPage> pages;
  auto it = pages.find({dpi, channels});
  if (it != pages.end()) return it->second;
  return pages.emplace(std::make_pair(dpi, channels), MakeFeederPage(A4FeederSpec(dpi, channels))).first->second;
}

/* Idle threads sleep on both sides. OpenCV's pool (TBB) spins a moment and
 * sleeps; the crop engine's workers sleep between loops; libgomp's threads
 * (the library's other passes), unless told otherwise, spin some
 * milliseconds after every region, which on idle cores is faster, beside
 * other busy threads (or on a virtual machine whose host is busy) many
 * times slower: a figure that depends on the machine's load is no
 * comparison. libgomp reads its policy once, when it loads, so a benchmark
 * that is not given one runs itself again with OMP_WAIT_POLICY=passive; a
 * policy given is kept. */
inline void WaitPassively(char** argv) {
  if (getenv("OMP_WAIT_POLICY") != nullptr) return;
  setenv("OMP_WAIT_POLICY", "passive", 1);
  execv("/proc/self/exe", argv);
}

inline void Threads(benchmark::State& state, int n) {
  omp_set_num_threads(n > 0 ? n : omp_get_num_procs());
  state.counters["threads"] = n > 0 ? n : omp_get_num_procs();
}

#ifdef OV_WITH_OPENCV
inline void BM_OpenCV(benchmark::State& state) {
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
inline void BM_Leptonica(benchmark::State& state) {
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

}  // namespace croppeers

#endif
