/*
 * docprocess_bench.cpp - page services of the crop-and-deskew engine
 *
 * cdcErodeDarkBorder on A4 colour pages with a dark rim on every side, at
 * 300 and 600 dpi, on one thread and on all cores; beside it Leptonica's
 * pixRemoveBorderConnComps on the same page thresholded to 1 bit (a different
 * job, but the usual way to clear a dark border). The corner kit on one
 * rounded corner of an ID-1 card and the card checks on a 100-dpi plane, per
 * call, and the whole recogniser on a 3.37 x 2.13 inch scan.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cropdeskew/cdccorner.h"
#include "cropdeskew/cdcerode.h"
#include "cropdeskew/cdcidcard.h"

#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

// Three interleaved bytes a pixel with no row padding: pixel (x, y) starts at (y * W + x) * 3 and
// the stride is W * 3.
struct Page {
  int W, H;
  std::vector<uint8_t> px;
};

// Draws a noisy dark rim, light paper and stripes standing in for text. At 300 dpi the page is
// 2481 x 3507 with a rim of 24 px, and the fixed seed repeats the same noise on each run.
Page A4WithRim(int res) {
  Page p;
  p.W = int(8.27 * res + 0.5), p.H = int(11.69 * res + 0.5);
  p.px.assign(size_t(p.W) * p.H * 3, 0);
  std::mt19937 rng(7);
  const int rim = int(0.08 * res);
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      uint8_t* q = &p.px[(size_t(y) * p.W + x) * 3];
      const bool edge = y < rim || x < rim || y >= p.H - rim || x >= p.W - rim;
      const int n = int(rng() % 7) - 3;
      // Stripes keep an inch away from the edges. At 300 dpi one band of 30 rows in three carries
      // them, the first at rows 360 to 389, and along a row 10 dark pixels follow 5 blank ones.
      const bool text = !edge && y > res && y < p.H - res && x > res && x < p.W - res && (y / (res / 10)) % 3 == 0 &&
                        (x / 5) % 3 != 0;
      // With n from -3 to 3 the rim lies in 12 .. 18 and the paper in 235 .. 241, so no value
      // leaves the byte range.
      const int v = edge ? 15 + n : (text ? 40 : 238 + n);
      q[0] = q[1] = q[2] = uint8_t(v);
    }
  return p;
}

void BM_ErodeDarkBorder(benchmark::State& state) {
  const int res = int(state.range(0)), threads = int(state.range(1));
  const Page page = A4WithRim(res);
  std::vector<uint8_t> work(page.px.size());
  const int all[4] = {1, 1, 1, 1};
  const int saved = omp_get_max_threads();
  // An argument of 0 means all cores. The old setting is put back after the loop, so that
  // benchmarks run later in the process keep theirs.
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
  for (auto _ : state) {
    state.PauseTiming();
    // The border is erased in the buffer itself, so each pass must start from the untouched page.
    // The copy is not timed.
    memcpy(work.data(), page.px.data(), work.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(cdcErodeDarkBorder(0, 0, all, 0, 0, nullptr, work.data(), 8, 0.2, 0.2, 0.2, 0.2, 3, 1,
                                                page.W, page.H, page.W * 3, res, res, 0, nullptr, 0, 0, 0, 0, 0));
  }
  omp_set_num_threads(saved);
}
// Wall-clock time, because the default CPU time is that of the main thread and would miss the work
// of the others.
BENCHMARK(BM_ErodeDarkBorder)->Args({300, 1})->Args({300, 0})->Args({600, 1})->Args({600, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef OV_WITH_LEPTONICA
void BM_LeptonicaRemoveBorderConnComps(benchmark::State& state) {
  const int res = int(state.range(0));
  const Page page = A4WithRim(res);
  PIX* gray = pixCreate(page.W, page.H, 8);
  for (int y = 0; y < page.H; ++y) {
    l_uint32* line = pixGetData(gray) + size_t(y) * pixGetWpl(gray);
    // The first channel is enough, since A4WithRim writes three equal ones.
    for (int x = 0; x < page.W; ++x) SET_DATA_BYTE(line, x, page.px[(size_t(y) * page.W + x) * 3]);
  }
  for (auto _ : state) {
    // Values below 104 become foreground: the rim at 18 at most and the stripes at 40, but not the
    // paper at 235 or more. The rim touches the image edge and is removed, while the stripes are
    // cut off from it by paper and stay.
    PIX* bin = pixThresholdToBinary(gray, 104);
    PIX* out = pixRemoveBorderConnComps(bin, 8);
    benchmark::DoNotOptimize(out);
    pixDestroy(&out);
    pixDestroy(&bin);
  }
  pixDestroy(&gray);
}
BENCHMARK(BM_LeptonicaRemoveBorderConnComps)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
#endif

void BM_CornerKitOneCorner(benchmark::State& state) {
  const int res = 300, W = 1011, H = 638;
  std::vector<uint8_t> card(size_t(W) * H * 3, 230);
  const double rad = 3.2 / 25.4 * res;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Paints what lies outside the quarter circle around (rad, rad) dark. The radius is 37.8 px,
      // so the 40 px loops cover it: pixel (10, 10) is 38.6 from the centre and turns dark, pixel
      // (11, 11) is 37.2 away and stays card.
      if (std::hypot(rad - x - 0.5, rad - y - 0.5) > rad && x < rad && y < rad) {
        memset(&card[(size_t(y) * W + x) * 3], 20, 3);
      }
    }
  const int range = 48, halo = 120, pos[4] = {0, 1, 2, 0};
  // Each array has 48 + 2 * 120 = 288 entries and is passed from entry 120 on, so indices from
  // -120 to 167 stay within it.
  std::vector<int> prof(size_t(range + 2 * halo)), filt(size_t(range + 2 * halo));
  const uint8_t fill[3] = {250, 250, 250};
  std::vector<uint8_t> work(card.size());
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(work.data(), card.data(), card.size());
    state.ResumeTiming();
    int det = 0, chk = 0;
    // The order matters: the profile found here feeds the three calls after it, and the filter
    // made from it goes into the check. det and chk are not consulted, so each pass times all four
    // steps. The last one paints the corner, hence the fresh copy above.
    cdcDetectCornerOfImage(&det, 1, prof.data() + halo, work.data(), 3, pos, W, H, 3, long(W) * 3, res, res, range,
                           halo, range, halo);
    cdcCreateCornerFilter(1, filt.data() + halo, prof.data() + halo, range, halo, range, 12, 12);
    cdcCheckCorner(&chk, 1, prof.data() + halo, range, range, filt.data() + halo, 3, 3, 1.0, 18, 18, 3, 3, 70, 80);
    cdcFillCornerOfImage(prof.data() + halo, work.data(), 3, W, H, 3, long(W) * 3, range, fill, 2);
  }
}
BENCHMARK(BM_CornerKitOneCorner)->Unit(benchmark::kMicrosecond);

void BM_IDCardRearCheck(benchmark::State& state) {
  const int W = 337, H = 213;
  std::vector<uint8_t> plane(size_t(W) * H, 0);
  // A bar of value 0x40 over rows 193 to 202 and columns 30 to 199, on a plane that is otherwise
  // zero.
  for (int y = H - 20; y < H - 10; ++y)
    for (int x = 30; x < 200; ++x) plane[size_t(y) * W + x] = 0x40;
  // 189 and 314 are the 1.89 and 3.14 of the call below at 100 dpi, and are passed there as well,
  // so these figures must change together.
  std::vector<int> col(size_t(W), 189), row(size_t(H), 314), zc(size_t(W), 0), zr(size_t(H), 0);
  for (auto _ : state) {
    int f, X, Y, SX, SY;
    cdcCheckTaiwanIDCardRear(3.14, 1.89, .32, .32, 1, W, H, W, 100, plane.data(), plane.data(), plane.data(),
                             zc.data(), zr.data(), col.data(), row.data(), 0x40, 0x10, 4, 314, 189, 36, 36, &f, &X,
                             &Y, &SX, &SY);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_IDCardRearCheck)->Unit(benchmark::kMicrosecond);

void BM_TaiwanIDCard(benchmark::State& state) {
  // A 3.37 x 2.13 inch scan of a tinted card with a red-print front layout.
  const int res = int(state.range(0));
  const int W = int(3.37 * res + 0.5), H = int(2.13 * res + 0.5);
  std::vector<uint8_t> img(size_t(W) * H * 3);
  // Takes a rectangle in inches, with right and bottom exclusive and cut at the image edge. Left
  // and top are not clamped and must not be negative. At 300 dpi 0.22 .. 0.70 becomes columns 66
  // to 209.
  auto fill = [&](double x0, double y0, double x1, double y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = int(y0 * res + 0.5); y < int(y1 * res + 0.5) && y < H; ++y)
      for (int x = int(x0 * res + 0.5); x < int(x1 * res + 0.5) && x < W; ++x) {
        uint8_t* p = &img[(size_t(y) * W + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
      }
  };
  // Later fills cover earlier ones, so the backing comes first, then the card, then the four red
  // bars.
  fill(0, 0, 3.37, 2.13, 70, 70, 72);
  fill(0.12, 0.12, 3.26, 2.01, 195, 215, 240);
  fill(0.22, 0.22, 0.70, 0.26, 205, 35, 35);
  fill(0.46, 0.32, 0.70, 0.36, 205, 35, 35);
  fill(1.18, 0.32, 1.52, 0.36, 205, 35, 35);
  fill(2.32, 0.52, 3.02, 0.56, 205, 35, 35);
  for (auto _ : state) {
    int got, type, X, Y, SX, SY;
    benchmark::DoNotOptimize(
        cdcTaiwanIDCard(img.data(), 3, 1, W, H, W * 3, res, res, 0, &got, &type, &X, &Y, &SX, &SY));
  }
}
BENCHMARK(BM_TaiwanIDCard)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
