/*
 * magnification_bench.cpp - magnification correction and chart reading
 *
 *   BM_ImageMagnification/dpi/twoBand   A4 colour, feeder tables: a block
 *                                       grid of 24-mm blocks with interior
 *                                       stretches, or the two-band set
 *   BM_CvRemap/dpi                      cv::remap (nearest) through the same
 *                                       per-block maps, three channels
 *   BM_Proofread                        a 600-dpi chart of 24-mm lines
 *
 * The table files are written into a scratch folder that the worker is
 * told to take as the library's.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "corrections/immagnification.h"
#include "corrections/improofread.h"
#include "corrections/magnification_tables.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times the library's magnification correction on a noise page, nearest-neighbour cv::remap
// through the same axis maps, and the reading of a drawn chart. Prepare builds the page, the two
// axes and the table files once per resolution, and the first two benchmarks share that result.
// The correction finds its tables through a folder setting that lives outside the benchmark, so
// the setting is made before the timed loop and withdrawn after it.
constexpr double kA4W = 210 / 25.4, kA4H = 297 / 25.4;

struct Setup {
  std::string dir;
  IMAxis ax, ay;
  int w = 0, h = 0;
  std::vector<uint8_t> page;
};

Setup& Prepare(int dpi) {
  static Setup s[2];
  // One slot for 600 dpi and one for any other value, so a third resolution would wrongly share
  // the slot of 300 unless this index is extended.
  Setup& st = s[dpi == 600];
  // A filled page marks the slot as ready; later calls reuse its folder and axes and write no
  // files.
  if (!st.page.empty()) return st;
  char tmpl[] = "/tmp/ovimbench-XXXXXX";
  st.dir = mkdtemp(tmpl);
  st.w = int(kA4W * dpi);
  st.h = int(kA4H * dpi);
  // The 24-mm block in whole pixels, cut down: 283 at 300 dpi (from 283.46) and 566 at 600 dpi
  // (from 566.93).
  const int B = int(dpi / 25.4 * 24);
  st.ax.Build(st.w, B, {3, -2, 4, 0, -3, 2});
  st.ay.Build(st.h, B, {-2, 4, 1, -4, 3});
  st.page.resize(size_t(st.w) * st.h * 3);
  // Multiplying the index by a large odd constant and keeping bits 24 to 31 gives varied bytes
  // that are the same in each run.
  for (size_t i = 0; i < st.page.size(); ++i) st.page[i] = uint8_t((i * 2654435761u) >> 24);
  const IMTables t = StretchTables(st.ax, st.ay);
  WriteIMCounts(st.dir + "/PellamIMPD.ini", dpi, st.ax.count, st.ay.count, B, B, st.ax.count * st.ay.count);
  WriteIMTables(st.dir + "/PellamIMPD" + std::to_string(dpi) + ".ini", dpi, t);
  return st;
}

void BM_ImageMagnification(benchmark::State& state) {
  const int dpi = int(state.range(0));
  const bool twoBand = state.range(1) != 0;
  Setup& s = Prepare(dpi);
  IM_SetTableFolder(s.dir.c_str());
  if (twoBand) {
    // the two-band set of the same resolution in a folder of its own
    static std::string bandDir[2];
    // The name is static, so the folder and its two files are made once per resolution although
    // the benchmark function may be entered several times.
    std::string& d = bandDir[dpi == 600];
    if (d.empty()) {
      char tmpl[] = "/tmp/ovimband-XXXXXX";
      d = mkdtemp(tmpl);
      WriteIMCounts(d + "/PellamIMPD.ini", dpi, 1, 4, 500, 500, 4);
      IMTables t;
      // Four entries, to agree with the 1 by 4 counts written just above; each list assigned below
      // must keep that length.
      t.Resize(4);
      t.BWX = {s.w, s.w, s.w, s.w};
      t.BIY = {0, 1, 2, 3};
      t.BHY = {1, 1, 1, 1};
      t.VVD = {0, 250, -250, 0};
      WriteIMTables(d + "/PellamIMPD" + std::to_string(dpi) + ".ini", dpi, t);
    }
    IM_SetTableFolder(d.c_str());
  }
  std::vector<uint8_t> out(s.page.size());
  int ow = 0, oh = 0;
  for (auto _ : state) {
    if (IM_ImageMagnification(s.page.data(), s.w, s.h, 4, dpi, 1, twoBand ? 1 : 0, 0, out.data(), &ow, &oh) != 0)
      state.SkipWithError("correction failed");
  }
  IM_SetTableFolder(nullptr);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.page.size()));
}
BENCHMARK(BM_ImageMagnification)
    ->ArgsProduct({{300, 600}, {0, 1}})
    ->ArgNames({"dpi", "twoBand"})
    ->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_CvRemap(benchmark::State& state) {
  const int dpi = int(state.range(0));
  Setup& s = Prepare(dpi);
  cv::Mat src(s.h, s.w, CV_8UC3, s.page.data()), dst;
  cv::Mat mx(s.h, s.w, CV_32FC1), my(s.h, s.w, CV_32FC1);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      // cv::remap reads the source at the position stored for each output pixel, so the maps hold
      // scanned coordinates. They are filled before the loop, and the time covers the lookup
      // alone.
      mx.at<float>(y, x) = float(s.ax.Scanned(x));
      my.at<float>(y, x) = float(s.ay.Scanned(y));
    }
  for (auto _ : state) cv::remap(src, dst, mx, my, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.page.size()));
}
BENCHMARK(BM_CvRemap)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
#endif

void BM_Proofread(benchmark::State& state) {
  const int dpi = 600, w = int(kA4W * dpi), h = int(kA4H * dpi);
  const double P = dpi / 25.4 * 24;
  static std::vector<uint8_t> chart;
  // The library may enter this function repeatedly to settle the iteration count; the static chart
  // is drawn the first time and kept.
  if (chart.empty()) {
    chart.assign(size_t(w) * h, 245);
    const double x0 = 302 + 150, y0 = 428 + 150;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // std::remainder gives the signed distance to the nearest multiple of P, so its absolute
        // value is the distance to the closest line on either side. With P = 566.93 and x0 = 452,
        // column 1018 is 566 away from x0 and thus 0.93 from the next line.
        const double dx = std::fabs(std::remainder(x - x0, P)), dy = std::fabs(std::remainder(y - y0, P));
        const double d = std::min(dx, dy);
        // The lines have soft flanks: 30 at the centre, 80 at distance 1, 180 at distance 3, then
        // the paper's 245 from distance 4 on.
        if (d < 4) chart[size_t(y) * w + x] = uint8_t(30 + 50 * d);
      }
  }
  for (auto _ : state) {
    if (Proofread_Main(chart.data(), w, h, 1, dpi, 1) != 0) state.SkipWithError("proofreading failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chart.size()));
}
BENCHMARK(BM_Proofread)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
