/*
 * punchhole_bench.cpp - punch-hole removal on A4 pages
 *
 *   BM_PunchHoleRemoval/dpi/mode/holes/threads   PHRPunchHoleRemoval on an A4
 *       text page (gray or colour, dark backing) with 0 holes, 3 holes of
 *       8 mm on the left edge, or a binder row of 30 holes; peak memory of
 *       the library's blocks in MiB
 *   BM_PeerHoughInpaint/dpi/mode/holes   OpenCV beside it: the same 200-dpi
 *       nearest proxy, median blur and HoughCircles over it, and cv::inpaint
 *       (Telea) of every circle found in the 150-pixel bands, in its box of
 *       the full page
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "features/punchhole.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "support/punchhole_pages.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

// Times punch-hole removal on generated A4 pages and an OpenCV pipeline on the same pages. Args
// registers the combinations, and both benchmarks fetch their input from Page, which builds a page
// on first request and keeps it in a static map, so generation stays outside the timed loops.
// References into the map stay valid as later pages are added. The library's debug level and
// OpenMP thread count are process-wide state, so each library run sets them before its loop.
const punch::PunchPage& Page(int dpi, int mode, int holes) {
  static std::map<std::tuple<int, int, int>, punch::PunchPage> cache;
  const auto key = std::make_tuple(dpi, mode, holes);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  punch::PunchSpec s;
  s.dpi = dpi;
  s.mode = mode;
  s.backing = 20;
  s.notes = true;
  if (holes == 3) s.holes = punch::PunchRow(s, 'L', 3, 108, 12, 8);
  if (holes == 30) s.holes = punch::PunchRow(s, 'L', 30, 9, 8, 5);
  return cache.emplace(key, punch::MakePunchPage(s)).first->second;
}

// A thread argument of 0 means one thread per processor. One output pointer, null at first, is
// handed to every call and freed once after the loop.
void BM_PunchHoleRemoval(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
  const int holes = static_cast<int>(state.range(2)), threads = static_cast<int>(state.range(3));
  const punch::PunchPage& p = Page(dpi, mode, holes);
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
  uint8_t* out = nullptr;
  const uint32_t level = nDebugLevel;
  // Set before the counters are cleared and kept until the maximum is read, so the peak covers the
  // whole timed loop; the caller's level is then put back.
  nDebugLevel = OV_DEBUG_MEMORY;
  MemoryUsage_Clear();
  for (auto _ : state) {
    if (PHRPunchHoleRemoval(p.pixels.data(), p.width, p.height, uint16_t(dpi), uint8_t(mode), 20, 20, 20, 50, &out) !=
        0)
      state.SkipWithError("removal failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["peak_MiB"] = MemoryUsage_GetMaximum() / 1048576.0;
  nDebugLevel = level;
  FreeMemoryInternal(out);
  state.counters["Mpix/s"] = benchmark::Counter(double(p.width) * p.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

#ifdef OV_WITH_OPENCV
// The page is cloned inside the timed loop, because the repairs are written into it and each
// iteration must start with its holes intact.
void BM_PeerHoughInpaint(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
  const int holes = static_cast<int>(state.range(2));
  const punch::PunchPage& p = Page(dpi, mode, holes);
  const cv::Mat src(p.height, p.width, mode == 2 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(p.pixels.data()));
  size_t found = 0;
  for (auto _ : state) {
    cv::Mat out = src.clone(), gray, proxy;
    if (mode == 2)
      gray = src;
    else
      cv::cvtColor(src, gray, cv::COLOR_RGB2GRAY);
    cv::resize(gray, proxy, cv::Size(p.width * 200 / dpi, p.height * 200 / dpi), 0, 0, cv::INTER_NEAREST);
    std::vector<cv::Vec3f> all, circles;
    cv::medianBlur(proxy, proxy, 5);
    // Radii are in proxy pixels: at 200 dpi an 8 mm wide hole is 63 pixels across, so its radius
    // of about 31 falls within 15 to 45.
    cv::HoughCircles(proxy, all, cv::HOUGH_GRADIENT, 1, 30, 100, 15, 15, 45);
    for (const cv::Vec3f& c : all)  // the same 150-pixel bands
      if (c[0] < 150 || c[1] < 150 || c[0] > proxy.cols - 150 || c[1] > proxy.rows - 150) circles.push_back(c);
    found = circles.size();
    const double k = dpi / 200.0;
    for (const cv::Vec3f& c : circles) {
      // Scales the circle back to page pixels and adds a 4-pixel rim. At 600 dpi k is 3, so a
      // radius of 31.5 gives 94 + 4 = 98.
      const int r = int(c[2] * k) + 4, cx = int(c[0] * k), cy = int(c[1] * k);
      // Clipping matters at the edges: with cx = 60 and r = 98 the box would start at -136, so it
      // starts at 0 and is 256 wide instead of 392. The mask centre is therefore taken relative to
      // the clipped corner.
      const cv::Rect box = cv::Rect(cx - 2 * r, cy - 2 * r, 4 * r, 4 * r) & cv::Rect(0, 0, p.width, p.height);
      cv::Mat mask = cv::Mat::zeros(box.size(), CV_8UC1);
      cv::circle(mask, cv::Point(cx - box.x, cy - box.y), r, 255, -1);
      // roi is a view into out, so copying the result back changes the page itself, and a later
      // overlapping box sees earlier repairs.
      cv::Mat roi = out(box), fixed;
      cv::inpaint(roi, mask, fixed, 3, cv::INPAINT_TELEA);
      fixed.copyTo(roi);
    }
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["circles"] = double(found);
}
#endif

void Args(benchmark::internal::Benchmark* b, bool threads) {
  for (int dpi : {300, 600})
    for (int mode : {2, 4})
      for (int holes : {0, 3, 30}) {
        if (threads)
          for (int t : {1, 0}) b->Args({dpi, mode, holes, t});
        else
          b->Args({dpi, mode, holes});
      }
}

// Real time is used because work on other threads would not show in the main thread's CPU time.
BENCHMARK(BM_PunchHoleRemoval)->Apply([](benchmark::internal::Benchmark* b) { Args(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_PeerHoughInpaint)->Apply([](benchmark::internal::Benchmark* b) { Args(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
