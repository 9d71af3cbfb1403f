// cdcGetOutputImage turning an A4 colour page (300 and 600 dpi; 0, 3 and 10
// degrees; one thread and all cores), beside OpenCV's warpAffine (bilinear,
// the same inverse map) and Leptonica's pixRotate (area map) on the same page.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcreaddata.h"
#include "held_heap.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

// Times the deskewing output call against OpenCV and Leptonica rotations of one synthetic page. A4
// builds and caches the page per resolution, Window works out the output rectangle for an angle,
// and the library and OpenCV benchmarks both render into that rectangle with white outside the
// page. Row pointers refer into the page's own pixel buffer, so that buffer must not be resized
// once they are taken, and a copied page would still point at the original.
struct Page {
  int w = 0, h = 0, bpl = 0;
  std::vector<uint8_t> px;
  std::vector<unsigned char*> rows;
};

// An A4 page: white paper with dark word boxes and a few coloured blocks.
const Page& A4(int dpi) {
  static std::map<int, Page> pages;
  Page& p = pages[dpi];
  // An empty pixel buffer marks an entry that operator[] has just created; a filled one is
  // returned as it is.
  if (!p.px.empty()) return p;
  p.w = (int)(8.27 * dpi);
  p.h = (int)(11.69 * dpi);
  p.bpl = p.w * 3;
  p.px.assign(size_t(p.bpl) * p.h, 240);
  uint32_t s = 12345;
  // A fixed seed and wrapping 32-bit arithmetic give the same page on each run, so timings are
  // comparable. The order of calls decides the picture.
  auto rnd = [&]() { return s = s * 1664525u + 1013904223u; };
  const int line = dpi / 6, word = dpi / 3;
  // At 300 dpi lines are 50 rows apart with boxes 33 rows high, and words are 100 pixels wide with
  // gaps of 15. About one word in five is left out.
  for (int y = dpi; y + line < p.h - dpi; y += line)
    for (int x = dpi; x + word < p.w - dpi; x += word + dpi / 20) {
      if (rnd() % 5 == 0) continue;
      const uint8_t v = uint8_t(20 + rnd() % 40);
      for (int yy = y; yy < y + line * 2 / 3; ++yy) memset(p.px.data() + size_t(yy) * p.bpl + x * 3, v, size_t(word) * 3);
    }
  for (int k = 0; k < 4; ++k) {
    // The modulus keeps each dpi-sized block at least one inch from every edge; it needs a page
    // more than three inches wide and high.
    const int x0 = dpi + (int)(rnd() % (p.w - 3 * dpi)), y0 = dpi + (int)(rnd() % (p.h - 3 * dpi));
    const uint8_t c[3] = {uint8_t(rnd()), uint8_t(rnd()), uint8_t(rnd())};
    for (int y = y0; y < y0 + dpi; ++y)
      for (int x = x0; x < x0 + dpi; ++x) memcpy(p.px.data() + size_t(y) * p.bpl + x * 3, c, 3);
  }
  for (int y = 0; y < p.h; ++y) p.rows.push_back(p.px.data() + size_t(y) * p.bpl);
  return p;
}

// The deskewed bounding box of the whole page, as the output window.
void Window(const Page& p, double a, CDCOutputInfo* out) {
  const double r = a * 0.01745329, sn = sin(-r), cs = cos(r);
  if (a < 0) {
    out->CropPosY_Beg = (int)(-sn * p.w);
    out->CropPosY_End = (int)(cs * p.h);
    out->CropPosX_Beg = 0;
    out->CropPosX_End = (int)(cs * p.w + sn * p.h);
  } else {
    out->CropPosY_Beg = 0;
    out->CropPosY_End = (int)(cs * p.h - sn * p.w);
    out->CropPosX_Beg = (int)(sn * p.h);
    out->CropPosX_End = (int)(cs * p.w);
  }
  out->OutWidth = out->CropPosX_End - out->CropPosX_Beg;
  out->OutHeight = out->CropPosY_End - out->CropPosY_Beg;
  out->dOutAngleA = a;
}

int Threads(int arg) { return arg ? omp_get_num_procs() : 1; }

void BM_OutputImage(benchmark::State& st) {
  const Page& p = A4((int)st.range(0));
  // The angle argument is in tenths of a degree, so 30 means 3.0.
  const double a = st.range(1) / 10.0;
  omp_set_num_threads(Threads((int)st.range(2)));
  CDCBgInfo bg{};
  CDCInputInfo in{};
  CDCInfo info{};
  CDCDocInfo doc{};
  CDCOutputInfo out{};
  in.XResolution = in.YResolution = (int)st.range(0);
  bg.DoPadColor = 1;
  bg.PaddedColorR = bg.PaddedColorG = bg.PaddedColorB = 255;
  Window(p, a, &out);
  doc.dDocAngle = a;
  // Rows are packed without padding, which must agree with the output stride of OutWidth * 3
  // passed below.
  std::vector<uint8_t> dst(size_t(out.OutWidth) * 3 * out.OutHeight);
  for (auto _ : st) {
    const int r = cdcGetOutputImage(&bg, &in, &info, &doc, &out, const_cast<unsigned char**>(p.rows.data()),
                                    dst.data(), 8, 3, 0, 3, 0, p.w, p.h, p.bpl, out.OutWidth * 3, nullptr, nullptr,
                                    nullptr, nullptr, 0, 0, nullptr);
    if (r != 1) st.SkipWithError("output failed");
    benchmark::DoNotOptimize(dst.data());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(out.OutWidth) * out.OutHeight);
  // The OpenMP setting outlives this function, so it is returned to all processors for whatever
  // runs next.
  omp_set_num_threads(omp_get_num_procs());
}

#ifdef OV_WITH_OPENCV
void BM_WarpAffine(benchmark::State& st) {
  const Page& p = A4((int)st.range(0));
  const double a = st.range(1) / 10.0;
  cv::setNumThreads(st.range(2) ? -1 : 1);
  CDCOutputInfo out{};
  Window(p, a, &out);
  // Sine and cosine are cut to steps of 1/2048, so the matrix carries the rounding of a
  // fixed-point map: at 3 degrees Qs is -107 and Qc is 2045.
  const int Qs = (int)(sin(-a * 0.01745329) * 2048), Qc = (int)(cos(a * 0.01745329) * 2048);
  const double s = 1.0 / 2048;
  const int xb = out.CropPosX_Beg, yb = out.CropPosY_Beg;
  // The last column moves the window's origin into the map. At 3 degrees, output pixel (0, 0)
  // stands for X = -183, Y = 0 and lands near (-182.7, 9.6) in the source, which is outside and so
  // becomes white.
  cv::Mat M = (cv::Mat_<double>(2, 3) << Qc * s, -Qs * s, (xb * Qc - yb * Qs) * s, Qs * s, Qc * s,
               (yb * Qc + xb * Qs) * s);
  cv::Mat src(p.h, p.w, CV_8UC3, const_cast<uint8_t*>(p.px.data()), p.bpl);
  cv::Mat dst;
  for (auto _ : st) {
    // WARP_INVERSE_MAP is needed because M already leads from output to source; without it OpenCV
    // would invert M first.
    cv::warpAffine(src, dst, M, cv::Size(out.OutWidth, out.OutHeight), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    benchmark::DoNotOptimize(dst.data);
  }
  st.SetItemsProcessed(st.iterations() * int64_t(out.OutWidth) * out.OutHeight);
  cv::setNumThreads(-1);
}
#endif

#ifdef OV_WITH_LEPTONICA
// The page is repacked into 32-bit pixels before timing starts. Passing the original width and
// height lets pixRotate enlarge its result so that corners are not lost. The item count is of
// source pixels, not of the enlarged result.
void BM_PixRotate(benchmark::State& st) {
  const Page& p = A4((int)st.range(0));
  const double a = st.range(1) / 10.0;
  PIX* pix = pixCreate(p.w, p.h, 32);
  for (int y = 0; y < p.h; ++y) {
    l_uint32* line = pixGetData(pix) + size_t(y) * pixGetWpl(pix);
    const uint8_t* s = p.px.data() + size_t(y) * p.bpl;
    for (int x = 0; x < p.w; ++x) composeRGBPixel(s[3 * x], s[3 * x + 1], s[3 * x + 2], line + x);
  }
  for (auto _ : st) {
    PIX* r = pixRotate(pix, (float)(a * M_PI / 180), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, p.w, p.h);
    benchmark::DoNotOptimize(r);
    pixDestroy(&r);
  }
  pixDestroy(&pix);
  st.SetItemsProcessed(st.iterations() * int64_t(p.w) * p.h);
}
#endif

void Args(benchmark::internal::Benchmark* b, bool threads) {
  for (int dpi : {300, 600})
    for (int a10 : {0, 30, 100})
      for (int t : {0, 1}) {
        // Leptonica runs are registered for one thread only, but still carry a third argument of 0
        // so that the three argument names fit.
        if (!threads && t) continue;
        b->Args({dpi, a10, t});
      }
  b->ArgNames({"dpi", "deg10", "allcores"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_OutputImage)->Apply([](benchmark::internal::Benchmark* b) { Args(b, true); });
#ifdef OV_WITH_OPENCV
BENCHMARK(BM_WarpAffine)->Apply([](benchmark::internal::Benchmark* b) { Args(b, true); });
#endif
#ifdef OV_WITH_LEPTONICA
BENCHMARK(BM_PixRotate)->Apply([](benchmark::internal::Benchmark* b) { Args(b, false); });
#endif
BENCHMARK_MAIN();
