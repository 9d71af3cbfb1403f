// The border stage on the 100-dpi sample of an A4 page scanned at 300 and
// 600 dpi, 3 degrees of skew on a dark backing, one thread and all cores,
// with the engine's own edge map; beside it OpenCV's Canny + findContours +
// minAreaRect on the same sample.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <map>
#include <memory>
#include <vector>

#include "cropdeskew/cropping_sample.h"
#include "held_heap.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

Sample& A4Sample(int dpi) {
  static std::map<int, std::unique_ptr<Sample>> samples;
  auto& s = samples[dpi];
  if (!s) {
    PageCase c{dpi, 3.0, 20, 8.27, 11.69, 8.77, 12.19};
    c.engineEdges = true;
    s = std::make_unique<Sample>(MakeSample(c));
  }
  return *s;
}

void BM_BorderStage(benchmark::State& state) {
  const int dpi = (int)state.range(0), threads = (int)state.range(1);
  Sample& s = A4Sample(dpi);
  const int old = omp_get_max_threads();
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
  Borders b;
  for (auto _ : state) {
    b = RunBorders(s, 20, 3.0, true);
    benchmark::DoNotOptimize(b.points);
  }
  omp_set_num_threads(old);
  state.SetLabel(std::to_string(s.W) + "x" + std::to_string(s.H) + " sample");
}
BENCHMARK(BM_BorderStage)->Args({300, 1})->Args({300, 0})->Args({600, 1})->Args({600, 0})->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_OpenCVCannyContoursRect(benchmark::State& state) {
  const int dpi = (int)state.range(0), threads = (int)state.range(1);
  Sample& s = A4Sample(dpi);
  cv::setNumThreads(threads > 0 ? threads : omp_get_num_procs());
  cv::Mat lum(s.H, s.W, CV_8UC1, s.lum.data(), (size_t)s.W);
  cv::Mat edges;
  for (auto _ : state) {
    cv::Canny(lum, edges, 40, 120);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    size_t best = 0;
    for (size_t i = 1; i < contours.size(); ++i)
      if (contours[i].size() > contours[best].size()) best = i;
    cv::RotatedRect r = contours.empty() ? cv::RotatedRect() : cv::minAreaRect(contours[best]);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::to_string(s.W) + "x" + std::to_string(s.H) + " sample");
}
BENCHMARK(BM_OpenCVCannyContoursRect)->Args({300, 1})->Args({300, 0})->Args({600, 1})->Args({600, 0})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
