/*
 * contour_bench.cpp - the contour toolkit beside its closest peers, one thread
 *
 *   BM_GlyphDescriptors        centroid -> signature -> 128 samples -> FFT ->
 *                              16 descriptors of traced glyph contours
 *   BM_ZRFourier128 / BM_CvDft128
 *                              a 128-point forward transform of real input
 *   BM_ZRPoolAllocRelease / BM_MallocFree
 *                              16 blocks of 64 .. 1024 bytes, released
 *                              together (tag release) or one by one
 *   BM_ZRRasterContours/dpi / BM_CvFindContours/dpi
 *                              every outer and hole contour of an A4 page of
 *                              glyphs (RETR_CCOMP, 8-connected)
 *   BM_ZRRegionGrow/dpi / BM_CvConnectedComponents/dpi
 *                              labelling every component of the same page
 *                              (boxes and sizes)
 *   BM_ZRAngledProjection      both profiles of a page-wide component at 2
 *                              degrees
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "contour/descriptor_pipeline.h"
#include "contour/glyphs.h"
#include "contour/zrcontours.h"
#include "contour/zrfourier.h"
#include "contour/zrpool.h"
#include "contour/zrregion.h"
#include "contour/zrshear.h"
#include "frame/memory.h"

#ifdef OV_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

/* A4 at the resolution: glyphs stamped in lines, set bits are ink. */
struct Page {
  // Row stride of the packed copy in bytes, the width rounded up to whole bytes: 2481 pixels at
  // 300 dpi give 311.
  int w = 0, h = 0, bpl = 0;
  std::vector<uint8_t> bits;  /* packed */
  std::vector<uint8_t> bytes; /* one byte a pixel, 0 / 1 */
};

// Builds the page on first request and keeps it for the life of the process, so benchmarks at one
// resolution share it and none pays for it in its timed loop. Slot 1 belongs to 600 dpi and slot 0
// to any other value, and a filled slot is returned without a look at the dpi that built it, so a
// further resolution needs a slot of its own.
const Page& A4(int dpi) {
  static Page pages[2];
  Page& p = pages[dpi == 600 ? 1 : 0];
  if (!p.bits.empty()) return p;
  p.w = dpi * 827 / 100;
  p.h = dpi * 1169 / 100;
  p.bpl = (p.w + 7) / 8;
  p.bits.assign(size_t(p.bpl) * p.h, 0);
  p.bytes.assign(size_t(p.w) * p.h, 0);
  // Integer division gives 1 at 300 dpi and 2 at 600. The dpi must be at least 300, because a
  // scale of 0 would leave x and y standing still in the loops below.
  const int scale = dpi / 300; /* glyphs are 40 px fonts: about 10 pt at 300 dpi */
  // The fixed seed makes the page the same on each run. Margins, pitch and glyph size all double
  // from 300 to 600 dpi, so both pages draw the same glyph sequence and the larger one is the
  // smaller with its pixels doubled.
  std::mt19937 rng(7);
  const int n = sizeof kGlyphs / sizeof kGlyphs[0];
  // Half-inch margins and a pitch of 48 px for 40 px glyphs. At 300 dpi y runs from 150 to 3270,
  // which makes 66 lines.
  for (int y = dpi / 2; y + 40 * scale < p.h - dpi / 2; y += 48 * scale)
    for (int x = dpi / 2; x + 40 * scale < p.w - dpi / 2;) {
      const TestGlyph& g = kGlyphs[rng() % n];
      for (int gy = 0; gy < g.rows * scale; ++gy)
        for (int gx = 0; gx < g.bytesPerLine * 8 * scale; ++gx) {
          const int sx = gx / scale, sy = gy / scale;
          // Bits run from the most significant down: column 10 is byte 1, mask 0x20.
          if (!(g.bits[sy * g.bytesPerLine + sx / 8] & (0x80 >> (sx % 8)))) continue;
          const int px = x + gx, py = y + gy;
          // The loop condition reserves 40 px for a glyph whatever its real width. Without this
          // test a very wide one would spill into the start of the next row.
          if (px >= p.w) continue;
          // OR rather than assignment, because neighbouring cells overlap by 4 columns and share
          // bytes, and ink already stamped there must survive. Both copies are written together so
          // that the two libraries see the same page.
          p.bits[size_t(py) * p.bpl + px / 8] |= uint8_t(0x80 >> (px % 8));
          p.bytes[size_t(py) * p.w + px] = 1;
        }
      // Advances by the cell width less 4 columns, which closes up the letters: a cell of 3 bytes
      // is 24 px wide and moves x by 20 at scale 1.
      x += (g.bytesPerLine * 8 - 4) * scale;
    }
  return p;
}

std::vector<std::vector<ZRPoint>> GlyphContours() {
  std::vector<std::vector<ZRPoint>> out;
  for (const TestGlyph& g : kGlyphs) out.push_back(LargestOuter(g.bits, g.bytesPerLine, g.rows));
  return out;
}

void BM_GlyphDescriptors(benchmark::State& state) {
  // Tracing happens here, before the loop, so the timing covers the descriptor pipeline alone.
  const auto contours = GlyphContours();
  int64_t done = 0;
  for (auto _ : state) {
    for (const auto& c : contours) {
      auto run = RunDescriptor(c);
      benchmark::DoNotOptimize(run.descriptors.data());
    }
    // Counts contours, not passes, so the reported rate is glyphs per second.
    done += static_cast<int64_t>(contours.size());
  }
  state.SetItemsProcessed(done);
}
BENCHMARK(BM_GlyphDescriptors);

// The seed is fixed, so both transform benchmarks work on identical input, 128 values from 0 to
// 999/7, about 142.7.
std::vector<double> Signal128() {
  std::vector<double> v(128);
  std::mt19937 rng(3);
  for (double& x : v) x = double(rng() % 1000) / 7.0;
  return v;
}

void BM_ZRFourier128(benchmark::State& state) {
  static const char anchor = 0;
  // The address of a function's own static is a number no other object in the process has, so it
  // serves as a tag that cannot collide with those of the other benchmarks.
  const int64_t tag = reinterpret_cast<intptr_t>(&anchor);
  auto v = Signal128();
  ZRSequence in{};
  // The sequence borrows the vector's memory, so v must stay alive and unresized through the loop.
  // The size is in bytes: 128 doubles of 8 make 1024.
  in.cpBuf = reinterpret_cast<char*>(v.data());
  in.iBufSize = 1024;
  in.iDataNumber = 128;
  // These start empty and are declared outside the loop, so whatever the transform leaves in them
  // is handed back to it on the next pass.
  ZRBuffer out{nullptr, 0, 0, tag, 1}, cs{nullptr, 0, 0, tag, 1}, sn{nullptr, 0, 0, tag, 1}, wk{nullptr, 0, 0, tag, 1};
  for (auto _ : state) {
    ZRFourierTransform(0, &in, &out, 7, 1, 1, &cs, &sn, &wk);
    benchmark::DoNotOptimize(out.cpBuf);
  }
  // Releases by tag what the four buffers hold, after the timing has ended. They must not be used
  // past this point.
  ZRGroupFree(0, tag);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZRFourier128);

#ifdef OV_WITH_OPENCV
void BM_CvDft128(benchmark::State& state) {
  cv::setNumThreads(1);
  auto v = Signal128();
  cv::Mat in(128, 1, CV_64F, v.data()), out;
  for (auto _ : state) {
    cv::dft(in, out, cv::DFT_COMPLEX_OUTPUT);
    // cv::dft does not scale its result unless asked to. This factor, about 0.0884, makes the
    // transform unitary, and its cost is part of the timed work.
    out *= 1.0 / std::sqrt(128.0);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CvDft128);
#endif

void BM_ZRPoolAllocRelease(benchmark::State& state) {
  static const char anchor = 0;
  const int64_t tag = reinterpret_cast<intptr_t>(&anchor);
  for (auto _ : state) {
    // k from 0 to 15 gives 64, 128 and so on up to 1024 bytes, 8704 in all per pass.
    for (int k = 0; k < 16; ++k) benchmark::DoNotOptimize(ZR_ALLOC(0, nullptr, 64u + 64u * k, 0, tag));
    ZRGroupRelease(0, 0, tag);
  }
  // One item is one block, the same unit as in BM_MallocFree, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_ZRPoolAllocRelease);

void BM_MallocFree(benchmark::State& state) {
  void* blocks[16];
  for (auto _ : state) {
    for (int k = 0; k < 16; ++k) {
      blocks[k] = std::malloc(64u + 64u * k);
      // Letting the pointer escape stops the compiler from removing the malloc and free pair as
      // dead code.
      benchmark::DoNotOptimize(blocks[k]);
    }
    for (void* b : blocks) std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_MallocFree);

void BM_ZRRasterContours(benchmark::State& state) {
  const Page& p = A4(static_cast<int>(state.range(0)));
  int32_t outer = 0, holes = 0;
  for (auto _ : state) {
    ZRContour *o = nullptr, *h = nullptr;
    int32_t lo, lh;
    // The width is given in whole bytes, so at 300 dpi 311 bytes cover 2488 columns for a 2481 px
    // page. The 7 spare bits stay clear because stamping stops at p.w.
    ZRRasterContours(p.bits.data(), p.bpl, p.h, &o, &outer, &lo, &h, &holes, &lh);
    // The arrays are new on each pass and need their counts to be freed. This sits inside the
    // timing, as does the destruction of the vectors in BM_CvFindContours.
    ZRFreeRasterContours(o, outer);
    ZRFreeRasterContours(h, holes);
  }
  state.counters["outer"] = outer;
  state.counters["holes"] = holes;
  state.SetItemsProcessed(state.iterations() * int64_t(p.w) * p.h);
}
BENCHMARK(BM_ZRRasterContours)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_CvFindContours(benchmark::State& state) {
  cv::setNumThreads(1);
  const Page& p = A4(static_cast<int>(state.range(0)));
  // The Mat wraps the shared page without copying it. The cast merely satisfies the constructor,
  // and nothing may write through this header, or later benchmarks would see a changed page.
  cv::Mat img(p.h, p.w, CV_8U, const_cast<uint8_t*>(p.bytes.data()));
  size_t count = 0;
  for (auto _ : state) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(img, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    count = contours.size();
  }
  state.counters["contours"] = double(count);
  state.SetItemsProcessed(state.iterations() * int64_t(p.w) * p.h);
}
BENCHMARK(BM_CvFindContours)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
#endif

/* Every component of the page labelled: the page as a two-valued gray
 * image (ink 128), each unlabelled ink pixel a seed. */
void BM_ZRRegionGrow(benchmark::State& state) {
  static const char anchor = 0;
  const int64_t tag = reinterpret_cast<intptr_t>(&anchor);
  const Page& p = A4(static_cast<int>(state.range(0)));
  std::vector<uint8_t> gray(p.bytes.size());
  ZRBuffer cur{nullptr, 0, 0, tag, 1}, next{nullptr, 0, 0, tag, 1};
  int64_t components = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Growing a region relabels its ink in place, so each pass needs a fresh image. The refill is
    // kept out of the timing.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = p.bytes[i] ? 128 : 0;
    state.ResumeTiming();
    ZRImage img{gray.data(), p.w, p.h, 300, 300, 8, p.w, 0, 0};
    components = 0;
    for (int y = 0; y < p.h; ++y) {
      // Points into the same memory as img, so labels written by ZRRegionGrow show up in this scan
      // at once and a component already labelled is not seeded again.
      const uint8_t* row = gray.data() + size_t(y) * p.w;
      for (int x = 0; x < p.w; ++x)
        if (row[x] == 128) {
          ZRRegionInfo info;
          ZRRegionGrow(1, &img, x, y, 1, &info, &cur, &next);
          ++components;
        }
    }
  }
  ZRGroupFree(1, tag);
  state.counters["components"] = double(components);
  state.SetItemsProcessed(state.iterations() * int64_t(p.w) * p.h);
}
BENCHMARK(BM_ZRRegionGrow)->Arg(300)->Unit(benchmark::kMillisecond);

#ifdef OV_WITH_OPENCV
void BM_CvConnectedComponents(benchmark::State& state) {
  cv::setNumThreads(1);
  const Page& p = A4(static_cast<int>(state.range(0)));
  cv::Mat img(p.h, p.w, CV_8U, const_cast<uint8_t*>(p.bytes.data())), labels, stats, centroids;
  int n = 0;
  for (auto _ : state) n = cv::connectedComponentsWithStats(img, labels, stats, centroids, 8, CV_32S);
  // The returned count includes the background as label 0, so it is taken off to match the count
  // in BM_ZRRegionGrow.
  state.counters["components"] = double(n - 1);
  state.SetItemsProcessed(state.iterations() * int64_t(p.w) * p.h);
}
BENCHMARK(BM_CvConnectedComponents)->Arg(300)->Unit(benchmark::kMillisecond);
#endif

/* A page-wide rule of 4 px at 2 degrees with text-like specks around it. */
void BM_ZRAngledProjection(benchmark::State& state) {
  static const char anchor = 0;
  const int64_t tag = reinterpret_cast<intptr_t>(&anchor);
  const int w = 2480, h = 200;
  std::vector<uint8_t> img(size_t(w) * h, 128);
  const double t = std::tan(2.0 * M_PI / 180.0);
  for (int x = 0; x < w; ++x)
    for (int k = 0; k < 4; ++k) {
      // tan(2 degrees) is about 0.0349, so the rule drops from rows 10 to 13 at x = 0 to rows 96
      // to 99 at x = 2479, well inside the 200 rows.
      const int y = 10 + int(x * t) + k;
      if (y < h) img[size_t(y) * w + x] = 0;
    }
  ZRImage im{img.data(), w, h, 300, 300, 8, w, 0, 0};
  // The limits are inclusive, hence w - 1 and h - 1 for the whole image.
  ZRBox box{0, w - 1, 0, h - 1};
  ZRBuffer a{nullptr, 0, 0, tag, 1}, sa{nullptr, 0, 0, tag, 1}, b{nullptr, 0, 0, tag, 1}, sb{nullptr, 0, 0, tag, 1};
  for (auto _ : state) {
    ZRAngledProjection(1, &im, &box, 2000, 0x80, 2, &a, &sa, &b, &sb, 3);
    benchmark::DoNotOptimize(a.cpBuf);
  }
  ZRGroupFree(1, tag);
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_ZRAngledProjection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
