// The camera-photo crop and deskew on generated colour photos of an A4
// document on a dark table (quarter turn 90 plus 2.3 degrees, perspective,
// shading, noise): 4000 x 3000 (12 megapixels) and 2480 x 3508 (A4 at 300
// dpi, the page filling 78 % of it). Both methods are single-threaded; the
// orientation engine is a stub answering the quarter turn (its models are
// not part of this tree). Beside them OpenCV on the same photo: red
// channel, threshold at 90, the largest outer contour, minAreaRect,
// warpAffine of the whole photo and the crop, at 1 thread and all cores.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <map>
#include <string>
#include <string>
#include <utility>

#include "corrections/cameracrop.h"
#include "frame/memory.h"
#include "support/camera_photo.h"
#include "held_heap.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const std::pair<int, int> kSizes[] = {{4000, 3000}, {2480, 3508}};

const CameraPhoto& Photo(int which) {
  static std::map<int, CameraPhoto> photos;
  auto it = photos.find(which);
  if (it != photos.end()) return it->second;
  CameraPhotoSpec spec;
  spec.width = kSizes[which].first;
  spec.height = kSizes[which].second;
  spec.channels = 3;
  spec.quarter = 90;
  spec.skewDeg = 2.3;
  return photos.emplace(which, MakeCameraPhoto(spec)).first->second;
}

long StubOrientation(const uint8_t*, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                     double* pDegree) {
  *pDegree = 90;
  return 0;
}

template <int kMethod>
void BM_CameraCrop(benchmark::State& state) {
  const CameraPhoto& p = Photo(static_cast<int>(state.range(0)));
  const CDFCOrientationFn saved = CDFCOrientation;
  CDFCOrientation = StubOrientation;
  uint32_t w = 0, h = 0;
  for (auto _ : state) {
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.ScanMode = 4;
    ni.OutImage.AutoCrop = 1;
    ni.OutImage.Rotate = 1;
    uint8_t* out = nullptr;
    const int rc = kMethod == 1
                       ? CropDeskewForCameraFindArea(p.pixels.data(), p.width, p.height, 300, &out, &w, &h, &ni)
                       : CropDeskewForCameraFindArea2(p.pixels.data(), p.width, p.height, 300, &out, &w, &h, &ni, 0);
    if (rc != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out);
    FreeMemoryBlock(out);
  }
  CDFCOrientation = saved;
  state.SetLabel(std::to_string(p.width) + "x" + std::to_string(p.height) + " -> " + std::to_string(w) + "x" +
                 std::to_string(h));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.pixels.size()));
}
BENCHMARK_TEMPLATE(BM_CameraCrop, 1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CameraCrop, 2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_OpenCV(benchmark::State& state) {
  const CameraPhoto& p = Photo(static_cast<int>(state.range(0)));
  const int threads = static_cast<int>(state.range(1)) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
  cv::setNumThreads(threads);
  state.counters["threads"] = threads;
  const cv::Mat src(p.height, p.width, CV_8UC3, const_cast<uint8_t*>(p.pixels.data()));
  for (auto _ : state) {
    cv::Mat red, bw;
    cv::extractChannel(src, red, 0);
    cv::threshold(red, bw, 90, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bw, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    size_t best = 0;
    double bestArea = -1;
    for (size_t k = 0; k < contours.size(); ++k) {
      const double a = cv::contourArea(contours[k]);
      if (a > bestArea) bestArea = a, best = k;
    }
    if (contours.empty()) continue;
    const cv::RotatedRect box = cv::minAreaRect(contours[best]);
    const cv::Mat m = cv::getRotationMatrix2D(box.center, box.angle, 1.0);
    cv::Mat turned;
    cv::warpAffine(src, turned, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    cv::Rect r(static_cast<int>(box.center.x - box.size.width / 2), static_cast<int>(box.center.y - box.size.height / 2),
               static_cast<int>(box.size.width), static_cast<int>(box.size.height));
    r &= cv::Rect(0, 0, turned.cols, turned.rows);
    cv::Mat crop = turned(r).clone();
    benchmark::DoNotOptimize(crop.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.pixels.size()));
}
BENCHMARK(BM_OpenCV)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);
#endif

}  // namespace
BENCHMARK_MAIN();
