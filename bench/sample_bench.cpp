/*
 * sample_bench.cpp - the engine's sample image and edge map on A4 strips
 *
 * A generated A4 feeder scan (gray or colour, 300 or 600 dpi, turned by two
 * degrees on a dark backing) is reduced to the 100-dpi Org, Lum and Chr
 * planes in one pass (cdcResizeFromTwoInputs_2D, a few carried rows over the
 * strip), and the A4 sample's luminance edges and not-backing marks are
 * found (cdcGetDocEdges, two directions), on one thread and on all cores.
 * Beside them, OpenCV's resize with INTER_AREA to the same size (after
 * cvtColor to gray for colour), and filter2D with the same difference and
 * spread kernels on the same sample.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <map>
#include <vector>

#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcresize.h"
#include "support/feeder_page.h"
#include "held_heap.h"
#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const FeederPage& A4(int dpi, int channels) {
  static std::map<std::pair<int, int>, FeederPage> pages;
  auto key = std::make_pair(dpi, channels);
  auto it = pages.find(key);
  if (it == pages.end()) {
    FeederPageSpec s;
    s.dpi = dpi, s.channels = channels, s.backing = 20, s.angleDeg = 2.0;
    s.scanWIn = 8.5, s.scanHIn = 12.2, s.docWIn = 8.27, s.docHIn = 11.69;
    it = pages.emplace(key, MakeFeederPage(s)).first;
  }
  return it->second;
}

int Threads(const benchmark::State& state) { return state.range(2) ? omp_get_num_procs() : 1; }

struct Sample {
  int n = 0, m = 0;
  std::vector<uint8_t> org, lum, chr;
};

Sample MakeSample(const FeederPage& p) {
  Sample s;
  const float f = p.dpiX / 100.0f;
  cdcGetResizeInfo(p.w, p.h, p.h, 0, &s.n, &s.m, nullptr, nullptr, f, f);
  s.org.assign(size_t(s.n) * s.m, 0);
  s.lum = s.chr = s.org;
  const auto rows = p.RowPointers(30, p.h - 30);
  cdcResizeFromTwoInputs_2D(1, p.px.data(), rows.data(), nullptr, s.org.data(), s.lum.data(), s.chr.data(), nullptr, f,
                            f, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 8, p.channels, 0, p.w, 30, p.h - 30, p.bpl,
                            s.n, s.m, s.n, 100);
  return s;
}

void BM_SampleImage(benchmark::State& state) {
  const FeederPage& p = A4(int(state.range(0)), int(state.range(1)));
  omp_set_num_threads(Threads(state));
  Sample s;
  for (auto _ : state) {
    s = MakeSample(p);
    benchmark::DoNotOptimize(s.org.data());
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(p.w) * p.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_SampleImage)
    ->ArgsProduct({{300, 600}, {1, 3}, {0, 1}})
    ->ArgNames({"dpi", "ch", "allcores"})
    ->Unit(benchmark::kMillisecond);

void BM_DocEdges(benchmark::State& state) {
  const FeederPage& p = A4(int(state.range(0)), 1);
  omp_set_num_threads(Threads(state));
  const Sample s = MakeSample(p);
  std::vector<uint8_t> e(s.org.size());
  for (auto _ : state) {
    std::fill(e.begin(), e.end(), 0);
    cdcGetDocEdges(1, 1, 1, 0, s.lum.data(), s.n, s.m, s.n, e.data(), s.n, s.m, s.n, 1, 20, 10, 10, 20, 20, 0, nullptr,
                   nullptr);
    benchmark::DoNotOptimize(e.data());
  }
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_DocEdges)->ArgsProduct({{300}, {1}, {0, 1}})->ArgNames({"dpi", "ch", "allcores"})->Unit(benchmark::kMicrosecond);

#ifdef OV_WITH_OPENCV
void BM_OpenCVResizeArea(benchmark::State& state) {
  const FeederPage& p = A4(int(state.range(0)), int(state.range(1)));
  cv::setNumThreads(Threads(state));
  const float f = p.dpiX / 100.0f;
  int n = 0, m = 0;
  cdcGetResizeInfo(p.w, p.h, p.h, 0, &n, &m, nullptr, nullptr, f, f);
  const cv::Mat src(p.h, p.w, p.channels == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(p.px.data()), p.bpl);
  cv::Mat gray, out;
  for (auto _ : state) {
    if (p.channels == 1) {
      cv::resize(src, out, cv::Size(n, m), 0, 0, cv::INTER_AREA);
    } else {
      cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
      cv::resize(gray, out, cv::Size(n, m), 0, 0, cv::INTER_AREA);
    }
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(p.w) * p.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVResizeArea)
    ->ArgsProduct({{300, 600}, {1, 3}, {0, 1}})
    ->ArgNames({"dpi", "ch", "allcores"})
    ->Unit(benchmark::kMillisecond);

void BM_OpenCVFilter2D(benchmark::State& state) {
  const FeederPage& p = A4(int(state.range(0)), 1);
  cv::setNumThreads(Threads(state));
  const Sample s = MakeSample(p);
  const cv::Mat src(s.m, s.n, CV_8UC1, const_cast<uint8_t*>(s.lum.data()));
  const cv::Mat k1 = (cv::Mat_<float>(3, 3) << 1, 1, 1, 0, 0, 0, -1, -1, -1);
  const cv::Mat k2 = (cv::Mat_<float>(3, 5) << 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, -1, 0, -1, 0, -1);
  const cv::Mat k3 = (cv::Mat_<float>(3, 3) << -1, 0, 1, -1, 0, 1, -1, 0, 1);
  const cv::Mat k4 = (cv::Mat_<float>(3, 5) << -1, 0, 0, 0, 1, -1, 0, 0, 0, 1, -1, 0, 0, 0, 1);
  cv::Mat g1, g2, g3, g4;
  for (auto _ : state) {
    cv::filter2D(src, g1, CV_16S, k1);
    cv::filter2D(src, g2, CV_16S, k2);
    cv::filter2D(src, g3, CV_16S, k3);
    cv::filter2D(src, g4, CV_16S, k4);
    benchmark::DoNotOptimize(g4.data);
  }
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVFilter2D)->ArgsProduct({{300}, {1}, {0, 1}})->ArgNames({"dpi", "ch", "allcores"})->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
