// MultiCropDeskew on A4 RGB flatbed scans of four documents (ID-1 card,
// photo, receipt, text page at 1, -3, 10 and 0.3 degrees) on a black lid at
// 300 and 600 dpi: option 20 (geometry) and option 0 (crop and deskew), one
// thread and all cores. Beside it the OpenCV pipeline: gray conversion,
// threshold against the backing, outer contours, minimum-area rectangles
// and one warpAffine per document. The marker lines of the measurement go to
// /dev/null, the report to the terminal.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "multicrop_pages.h"

namespace {

using namespace mcdpages;

const Scan& Page(int dpi) {
  static std::map<int, Scan> cache;
  auto it = cache.find(dpi);
  if (it != cache.end()) return it->second;
  FlatbedSpec s;
  s.dpi = dpi;
  s.noiseSigma = 3;
  auto doc = [](FlatbedDocKind k, double w, double h, double cx, double cy, double deg) {
    FlatbedDoc d;
    d.kind = k, d.wIn = w, d.hIn = h, d.cxIn = cx, d.cyIn = cy, d.angleDeg = deg;
    return d;
  };
  s.docs = {doc(FlatbedDocKind::Card, 3.37, 2.125, 2.2, 1.8, 1), doc(FlatbedDocKind::Photo, 3.5, 2.5, 6.1, 1.9, -3),
            doc(FlatbedDocKind::Receipt, 2.4, 4.2, 2.1, 5.6, 10), doc(FlatbedDocKind::Text, 3.3, 4.4, 6.0, 6.2, 0.3)};
  return cache[dpi] = ToScan(MakeFlatbedPage(s), 4);
}

void Mcd(benchmark::State& state, int option) {
  const int dpi = static_cast<int>(state.range(0));
  const int threads = state.range(1) ? omp_get_num_procs() : 1;
  omp_set_num_threads(threads);
  const Scan& s = Page(dpi);
  int count = 0;
  for (auto _ : state) {
    const Outcome o = RunMcd(s, option, 0x80);
    count = o.count;
    benchmark::DoNotOptimize(o.rc);
  }
  state.counters["documents"] = count;
  state.counters["threads"] = threads;
}

void OpenCvPipeline(benchmark::State& state, bool warp) {
  const int dpi = static_cast<int>(state.range(0));
  const int threads = state.range(1) ? omp_get_num_procs() : 1;
  cv::setNumThreads(threads);
  const Scan& s = Page(dpi);
  const cv::Mat rgb(s.h, s.w, CV_8UC3, const_cast<uint8_t*>(s.px.data()));
  size_t count = 0;
  for (auto _ : state) {
    cv::Mat gray;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    const CvFound f = OpenCvDocuments(gray, s.backing, s.dpi);
    count = f.docs.size();
    if (warp)
      for (const cv::RotatedRect& r : f.docs) {
        /* the document turned upright about its centre, cut to its size */
        cv::Mat M = cv::getRotationMatrix2D(r.center, r.angle, 1.0);
        M.at<double>(0, 2) += r.size.width / 2.0 - r.center.x;
        M.at<double>(1, 2) += r.size.height / 2.0 - r.center.y;
        cv::Mat out;
        cv::warpAffine(rgb, out, M, cv::Size(static_cast<int>(r.size.width), static_cast<int>(r.size.height)),
                       cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
        benchmark::DoNotOptimize(out.data);
      }
  }
  state.counters["documents"] = static_cast<double>(count);
  state.counters["threads"] = threads;
  cv::setNumThreads(-1);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int all : {0, 1}) b->Args({dpi, all});
  b->ArgNames({"dpi", "all_cores"})->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Mcd, option20, 20)->Apply(Args);
BENCHMARK_CAPTURE(Mcd, option0, 0)->Apply(Args);
BENCHMARK_CAPTURE(OpenCvPipeline, geometry, false)->Apply(Args);
BENCHMARK_CAPTURE(OpenCvPipeline, warp, true)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
  const int terminal = dup(STDOUT_FILENO);
  std::fflush(stdout);
  std::freopen("/dev/null", "w", stdout);
  std::ofstream out("/dev/fd/" + std::to_string(terminal));
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
