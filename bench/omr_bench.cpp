/*
 * omr_bench.cpp - optical-mark form correction
 *
 *   BM_OMRCorrect/dpi/channels        an A4 form (template 827 x 1169, four
 *                                     corner marks) scanned turned by 1.5
 *                                     degrees: search, fit and redraw
 *   BM_CvWarpPerspective/dpi/channels cv::warpPerspective (bilinear) of the
 *                                     same page to the template size
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "recognition/omr.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times searching, fitting and redrawing a synthetic form against a plain OpenCV warp of the same
// pixels. kMarks, in template pixels, ties the parts together: TemplateFile stores the marks as
// sort points, Prepare paints them into the scan, and the warp derives its transform from them.
// BM_OMRCorrect receives only the pixels and the template path, while BM_CvWarpPerspective is
// given the exact mark positions, so its time holds no search. Form and template are built once,
// before the timed loops.
constexpr int kW = 827, kH = 1169;
const int kMarks[4][2] = {{40, 40}, {787, 40}, {40, 1129}, {787, 1129}};

struct Form {
  int w = 0, h = 0, ch = 1;
  std::vector<uint8_t> page;
  double fwd[6] = {}; /* template -> scan, affine */
};

std::string TemplateFile() {
  static std::string path;
  if (!path.empty()) return path;
  // mkdtemp overwrites the X's in place, so the name must be a writable array.
  char dir[] = "/tmp/omrbench.XXXXXX";
  path = std::string(mkdtemp(dir)) + "/a4.json";
  OMRNode pos{100, 100, 130, 130, 115, 115, nullptr, nullptr};
  OMRNode area{90, 90, 400, 140, 0, 0, nullptr, &pos};
  OMRSortPoint sort[4];
  for (int i = 0; i < 4; ++i) sort[i] = OMRSortPoint{kMarks[i][0], kMarks[i][1]};
  OMRWriteTemplate(path.c_str(), kW, kH, &area, nullptr, sort, 4);
  return path;
}

const Form& Prepare(int dpi, int ch) {
  static Form forms[2][2];
  Form& f = forms[dpi == 300][ch == 3];
  if (!f.page.empty()) return f;
  // The template has 100 pixels per inch, so 300 dpi gives k = 3 and a page 827 * 3 + 120 = 2601
  // pixels wide.
  const double k = dpi / 100.0, a = 1.5 * M_PI / 180, c = std::cos(a), s = std::sin(a);
  f.ch = ch;
  f.w = static_cast<int>(kW * k) + 120;
  f.h = static_cast<int>(kH * k) + 120;
  // The turn shifts the form's bottom left corner left by k * s * 1169, about 92 pixels at k = 3;
  // the offset of 60 + 60 = 120 keeps it on the page.
  f.fwd[0] = k * c, f.fwd[1] = -k * s, f.fwd[2] = 60 + k * 20;
  f.fwd[3] = k * s, f.fwd[4] = k * c, f.fwd[5] = 40;
  f.page.assign(static_cast<size_t>(f.w) * f.h * ch, 250);
  const double det = f.fwd[0] * f.fwd[4] - f.fwd[1] * f.fwd[3];
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      // Each scan pixel is mapped back to template coordinates (u, v) through the inverse of fwd,
      // which leaves no holes in the turned form.
      const double dx = x - f.fwd[2], dy = y - f.fwd[5];
      const double u = (f.fwd[4] * dx - f.fwd[1] * dy) / det, v = (-f.fwd[3] * dx + f.fwd[0] * dy) / det;
      int value = 250;
      if (u >= 0 && v >= 0 && u < kW && v < kH) {
        value = 236;
        for (auto& m : kMarks)
          if (std::fabs(u - m[0]) <= 15 && std::fabs(v - m[1]) <= 15) value = 20;
        // The u limits keep lines and strokes off the marks, which span 25 to 55 and 772 to 802.
        // For example, v = 55 gives 15 and u = 100 gives 1, a dark stroke.
        if ((static_cast<int>(v) % 40 == 0 && u > 80 && u < 740) || (static_cast<int>(u) % 9 < 2 && static_cast<int>(v) % 40 > 10 && static_cast<int>(v) % 40 < 25 && u > 90 && u < 700))
          value = 30;
      }
      for (int i = 0; i < ch; ++i) f.page[(static_cast<size_t>(y) * f.w + x) * ch + i] = static_cast<uint8_t>(value);
    }
  return f;
}

void BM_OMRCorrect(benchmark::State& state) {
  const Form& f = Prepare(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = TemplateFile();
  for (auto _ : state) {
    void* out = nullptr;
    int w = 0, h = 0;
    long status = 0;
    const int r = OMRCorrectMain(f.page.data(), static_cast<int>(state.range(0)), 0, f.w, f.h, f.w * f.ch, &out, &w,
                                 &h, path.c_str(), &status, f.ch == 1 ? 2 : 4);
    if (r != 0) state.SkipWithError("correction failed");
    // Released in every pass, so the timing includes the result's allocation and release.
    FreeMemoryInternal(out);
  }
}
BENCHMARK(BM_OMRCorrect)->ArgsProduct({{200, 300}, {1, 3}})->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_CvWarpPerspective(benchmark::State& state) {
  const Form& f = Prepare(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Mat page(f.h, f.w, f.ch == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(f.page.data()));
  std::vector<cv::Point2f> from, to;
  for (auto& m : kMarks) {
    // At 300 dpi the mark (40, 40) lands near (236.8, 163.1) in the scan.
    from.emplace_back(static_cast<float>(f.fwd[0] * m[0] + f.fwd[1] * m[1] + f.fwd[2]),
                      static_cast<float>(f.fwd[3] * m[0] + f.fwd[4] * m[1] + f.fwd[5]));
    to.emplace_back(static_cast<float>(m[0]), static_cast<float>(m[1]));
  }
  // The transform runs from scan to template; warpPerspective inverts it itself to sample the
  // page.
  const cv::Mat t = cv::getPerspectiveTransform(from, to);
  cv::Mat out;
  for (auto _ : state) cv::warpPerspective(page, out, t, cv::Size(kW, kH));
}
BENCHMARK(BM_CvWarpPerspective)->ArgsProduct({{200, 300}, {1, 3}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
