/*
 * background_bench.cpp - colour detection's analysis on A4 colour pages
 *
 * A pink A4 page with black text and a highlighter band at 300 and 600 dpi
 * is reduced to RGB and LCC planes and a background ROI at 100 dpi
 * (bgpScaleToRGBLCC, every pixel analysed, the pipelines' blur) and its
 * colours are clustered into the colour-of-interest list (bgpColorDetect,
 * colour detection's settings), on one thread and on all cores. Beside it,
 * OpenCV's k-means (four clusters) on the same planes' pixels.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <map>
#include <vector>

#include "background/bgpcluster.h"
#include "background/bgpplanes.h"
#include "support/bgp_pages.h"
#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

const BgpPage& A4Page(int dpi) {
  static std::map<int, BgpPage> pages;
  auto it = pages.find(dpi);
  if (it == pages.end()) {
    BgpPageSpec s;
    s.wIn = 8.27;
    s.hIn = 11.69;
    s.dpi = dpi;
    s.paper = BgpPaper::Pink;
    s.band = true;
    it = pages.emplace(dpi, MakeBgpPage(s)).first;
  }
  return it->second;
}

constexpr int kDetect = 100;

int Threads(const benchmark::State& state) { return state.range(1) ? omp_get_num_procs() : 1; }

void BM_ColorDetection(benchmark::State& state) {
  const BgpPage& p = A4Page(int(state.range(0)));
  omp_set_num_threads(Threads(state));
  const int sw = kDetect * p.w / p.dpi, sh = kDetect * p.h / p.dpi;
  std::vector<uint8_t> mask(size_t(p.w) * p.h, 255);
  int32_t colours = 0;
  for (auto _ : state) {
    BgpPlanes pl(sw, sh);
    int32_t total = 0;
    bgpScaleToRGBLCC(p.px.data(), mask.data(), pl.rgb(), pl.lcc(), pl.roi(), &total, 8, 3, 0, p.w, p.h, p.bpl,
                     p.dpi, p.dpi, p.w, p.h, p.w, p.dpi, sw, sh, pl.bpl, pl.bpl, kDetect, 0, 1, 1, 2, 80);
    const int minRegion = std::max(1, int(float(total) / float(sw * sh) * float(kDetect * 25 * kDetect / 100) + 0.5f));
    BGPCOIInfo coi[BGP_COI_SLOTS];
    memset(coi, 0, sizeof(coi));
    const int lim[3] = {32, 16, 16}, half[3] = {8, 6, 6};
    bgpColorDetect(pl.rgb(), pl.lcc(), pl.roi(), 3, sw, sh, pl.bpl, pl.bpl, 0.0025, 0.0005, 1.0f, kDetect, 1,
                   minRegion, 100, 16, 16, 8, 4, 16, lim, half, 20, 4, 6, 2, &colours, coi, &total);
    benchmark::DoNotOptimize(coi);
  }
  state.counters["colours"] = colours;
  state.counters["Mpix/s"] =
      benchmark::Counter(double(p.w) * p.h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_ColorDetection)->ArgsProduct({{300, 600}, {0, 1}})->ArgNames({"dpi", "allcores"})->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_OpenCVKMeans(benchmark::State& state) {
  const BgpPage& p = A4Page(int(state.range(0)));
  const int sw = kDetect * p.w / p.dpi, sh = kDetect * p.h / p.dpi;
  std::vector<uint8_t> mask(size_t(p.w) * p.h, 255);
  BgpPlanes pl(sw, sh);
  int32_t total = 0;
  bgpScaleToRGBLCC(p.px.data(), mask.data(), pl.rgb(), pl.lcc(), pl.roi(), &total, 8, 3, 0, p.w, p.h, p.bpl, p.dpi,
                   p.dpi, p.w, p.h, p.w, p.dpi, sw, sh, pl.bpl, pl.bpl, kDetect, 0, 1, 1, 2, 80);
  cv::Mat samples(sw * sh, 3, CV_32F);
  for (int i = 0; i < sh; ++i)
    for (int j = 0; j < sw; ++j)
      for (int c = 0; c < 3; ++c) samples.at<float>(i * sw + j, c) = pl.rgb()[c][i * pl.bpl + j];
  cv::setNumThreads(Threads(state));
  for (auto _ : state) {
    cv::Mat labels, centres;
    cv::kmeans(samples, 4, labels, cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 10, 1.0), 1,
               cv::KMEANS_PP_CENTERS, centres);
    benchmark::DoNotOptimize(centres.data);
  }
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVKMeans)->ArgsProduct({{300, 600}, {0, 1}})->ArgNames({"dpi", "allcores"})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
