// Whole-page two-side merge (m2sMergeTwoSides, the worker of Merge2Side) of
// two A4 colour faces at 300 and 600 dpi: plain (crop and deskew off, each
// face stored whole) and in a carrier sheet (the band recognised, the
// document cropped and deskewed inside the sheet), with and without a fixed
// output size, on 1 thread and on all cores. Beside it OpenCV joins the two
// faces the plain way: cv::rotate of the rear, then cv::hconcat.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "carriersheet/cdcsmergetwosides.h"
#include "frame/memory.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Draws front and rear faces in memory, with or without a carrier sheet around the document, and
// times joining them into one image. Page() computes each face once per resolution, sheet setting
// and side and keeps it, so drawing stays out of the timed loops. Threads() sets the OpenMP thread
// count and records it as a counter, which the OpenCV run reads back for its own pool. Both
// benchmarks take their argument combinations from Args.
struct Face {
  int w, h;
  std::vector<uint8_t> px;  // RGB
};

// An A4 page of text lines, or the same page in a carrier sheet (type 1
// band), turned by half a degree, on a white backing.
const Face& Page(int dpi, bool sheet, int which) {
  // References to map elements stay valid when others are inserted, so a face handed out earlier
  // survives later calls.
  static std::map<std::pair<int, int>, Face> faces;
  // Packs three choices into one number: 300 dpi, sheet, rear gives 1200 + 2 + 1 = 1203. The
  // second half of the pair stays 0.
  const int key = dpi * 4 + (sheet ? 2 : 0) + which;
  auto it = faces.find({key, 0});
  if (it != faces.end()) return it->second;
  const double docW = 8.27, docH = 11.69, SW = sheet ? 9.0 : docW, SH = sheet ? 13.5 : docH;
  const double scanW = sheet ? 9.6 : docW, scanH = sheet ? 14.2 : docH;
  Face f{(int)(scanW * dpi), (int)(scanH * dpi), {}};
  f.px.assign((size_t)f.w * f.h * 3, 235);
  // In inches: the band is 68 * 0.125 + 0.093 = 8.593 wide, so in a 9-inch sheet it starts at
  // 0.2035, and the document starts at 0.365.
  const double band = 68 * 0.125 + 0.093, u0 = (SW - band) / 2, du = (SW - docW) / 2, top = sheet ? 0.835 : 0.0;
  bool A[68] = {}, B[68] = {};
  for (int i : {6, 29, 52, 63, 64, 65, 66, 67}) A[i] = true;
  B[61] = true;
  // The two faces turn in opposite directions, as one tilted sheet does when seen from its two
  // sides.
  const double th = (sheet ? (which ? -0.5 : 0.5) : 0.0) * M_PI / 180, c = std::cos(th), s = std::sin(th);
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      const double X = (x + 0.5) / dpi - scanW / 2, Y = (y + 0.5) / dpi - scanH / 2;
      // Goes backwards from the scan pixel to its place on the sheet, turning about the centre.
      // Each pixel thus gets exactly one value, and the turned page has no holes.
      double u = X * c + Y * s + SW / 2, v = -X * s + Y * c + SH / 2;
      if (u < 0 || u >= SW || v < 0 || v >= SH) continue;
      // Mirrors the rear face left to right, so its band cells run the other way.
      if (sheet && which) u = SW - u;
      int val = 215;
      if (sheet && v < 0.835 && u >= u0 && u < u0 + band) {
        val = 40;
        const int k = (int)((u - u0) / 0.125);
        // The band is wider than 68 cells, so k reaches 68 in its last 0.093 inch; the test on k
        // keeps the reads inside A and B.
        if (k < 68 && ((A[k] && v >= 0.285 && v < 0.445) || (B[k] && v >= 0.63 && v < 0.79))) val = 225;
      } else if (v >= top && v < top + docH && u >= du && u < du + docW) {
        val = 248;
        const double dv = v - top - 0.5, duu = u - du - 0.5;
        // Text stays half an inch inside the document edges: bars 0.08 inch high in each 0.25, and
        // 0.45 long in each 0.6.
        if (dv > 0 && dv < docH - 1 && duu > 0 && duu < docW - 1 && std::fmod(dv, 0.25) < 0.08 &&
            std::fmod(duu, 0.6) < 0.45)
          val = 30;
      }
      uint8_t* p = &f.px[((size_t)y * f.w + x) * 3];
      p[0] = p[1] = p[2] = (uint8_t)val;
    }
  return faces.emplace(std::make_pair(key, 0), std::move(f)).first->second;
}

void Threads(benchmark::State& state, int n) {
  // Zero stands for all processors. The setting lasts beyond this call, so each benchmark here
  // sets it anew.
  omp_set_num_threads(n > 0 ? n : omp_get_num_procs());
  state.counters["threads"] = n > 0 ? n : omp_get_num_procs();
}

void BM_Merge2Side(benchmark::State& state) {
  const int dpi = (int)state.range(0);
  const bool sheet = state.range(1) != 0, fixed = state.range(2) != 0;
  Threads(state, (int)state.range(3));
  const Face& a = Page(dpi, sheet, 0);
  const Face& b = Page(dpi, sheet, 1);
  m2sSetCarrierSheetType(1, 1);
  for (auto _ : state) {
    M2SMergeArgs m;
    // Fields not assigned below are thereby zero or null.
    std::memset(&m, 0, sizeof m);
    // The fixed size is 17 by 12 inches, 5100 by 3600 pixels at 300 dpi. Two A4 widths need 16.54
    // inches, so both documents fit side by side.
    long w = fixed ? (long)(17 * dpi) : 0, h = fixed ? (long)(12 * dpi) : 0, bpl = 0, status = 0;
    unsigned char* dst = nullptr;
    m.pDst = &dst;
    m.nIsFirstScan = 1;
    m.nDoCrop = m.nDoDeskew = m.nCheckCarrierSheet = sheet ? 1 : 0;
    m.nDoSetPaddedColor = 1;
    m.nIsPageMode = 1;
    m.nRearRotateAngle = 0;
    m.lBitsPerPixel = 24;
    m.lSrcChannelSeq = m.lDstChannelSeq = 1;
    m.lWidth = a.w;
    m.lHeight = a.h;
    m.lBytesPerLine = (long)a.w * 3;
    m.lXResolution = m.lYResolution = dpi;
    m.lResolutionUnit = 300;
    m.byFillR = m.byFillG = m.byFillB = 255;
    m.nDoFixedSizeCrop = fixed ? 1 : 0;
    m.plDstWidth = &w;
    m.plDstHeight = &h;
    m.plDstBytesPerLine = &bpl;
    m.plStatus = &status;
    const long msg =
        m2sMergeTwoSides(&m, const_cast<uint8_t*>(a.px.data()), const_cast<uint8_t*>(b.px.data()));
    if (msg != 0) {
      state.SkipWithError("merge failed");
      // SkipWithError records the failure but does not leave the loop, so the break is needed.
      break;
    }
    benchmark::DoNotOptimize(dst);
    // The release and the reset are inside the loop, so their cost is part of the measured time.
    FreeMemoryBlock(dst);
    m2sResetM2S();
  }
  m2sSetCarrierSheetType(1, 0);
}

#ifdef OV_WITH_OPENCV
void BM_OpenCV_RotateHconcat(benchmark::State& state) {
  const int dpi = (int)state.range(0);
  const bool sheet = state.range(1) != 0;
  Threads(state, (int)state.range(3));
  cv::setNumThreads((int)state.counters["threads"]);
  const Face& a = Page(dpi, sheet, 0);
  const Face& b = Page(dpi, sheet, 1);
  // The Mat wraps the face's pixels without copying them; rotate and hconcat only read them, which
  // makes the const_cast harmless.
  const cv::Mat fa(a.h, a.w, CV_8UC3, const_cast<uint8_t*>(a.px.data()));
  const cv::Mat fb(b.h, b.w, CV_8UC3, const_cast<uint8_t*>(b.px.data()));
  for (auto _ : state) {
    cv::Mat rb, out;
    cv::rotate(fb, rb, cv::ROTATE_180);
    // hconcat needs equal heights. Faces of one resolution and sheet setting have the same size,
    // and a half turn keeps it.
    cv::hconcat(fa, rb, out);
    benchmark::DoNotOptimize(out.data);
  }
}
#endif

void Args(benchmark::internal::Benchmark* b) {
  for (int dpi : {300, 600})
    for (int sheet : {0, 1})
      for (int fixed : {0, 1})
        for (int threads : {1, 0}) b->Args({dpi, sheet, fixed, threads});
  // Wall time is used because the default CPU time counts the main thread and would miss the work
  // of the other threads.
  b->ArgNames({"dpi", "sheet", "fixed", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Merge2Side)->Apply(Args);
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_OpenCV_RotateHconcat)->Apply(Args);
#endif

}  // namespace

BENCHMARK_MAIN();
