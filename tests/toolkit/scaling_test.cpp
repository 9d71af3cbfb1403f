#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <malloc.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "support/toolkit_pages.h"
#include "toolkit/scaling.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_image.py";

struct Scaled {
  int rc = 1;
  char* out = nullptr;
  ~Scaled() {
    if (out) FreeMemory(out);
  }
  uint8_t at(int i) const { return static_cast<uint8_t>(out[i]); }
};

void Scale(const Page& src, int srcMode, int dw, int dh, int dbpl, int dstMode, int method, Scaled& s) {
  s.rc = OVScaling(src.px.data(), src.w, src.h, src.bpl, srcMode, &s.out, dw, dh, dbpl, dstMode, src.ch * 8, method);
}

Page Row(std::vector<uint8_t> v) {
  Page p(static_cast<int>(v.size()), 1, 1);
  p.px = v;
  return p;
}

TEST(OVScaling, RowVectorsOfThePart) {
  struct Case {
    std::vector<uint8_t> in;
    int dw, method;
    std::vector<int> out;
  } cases[] = {
      {{10, 20, 30, 40}, 2, 1, {10, 30}},
      {{10, 20, 30, 40}, 2, 2, {10, 30}},
      {{10, 20, 30, 40}, 2, 3, {10, 30}},
      {{10, 21, 30}, 2, 1, {10, 30}},
      {{10, 21, 30}, 2, 2, {10, 30}},
      {{10, 21, 30}, 2, 3, {10, (21 * 1024 + 30 * 1024) >> 11}},
      {{10, 30}, 4, 3, {10, (10 * 1024 + 30 * 1024) >> 11, 30, 30}},
      {{7}, 5, 3, {7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    Page src = Row(c.in);
    Scaled s;
    Scale(src, OV_MODE_GRAY, c.dw, 1, c.dw, OV_MODE_GRAY, c.method, s);
    ASSERT_EQ(s.rc, 0);
    for (int i = 0; i < c.dw; ++i) EXPECT_EQ(s.at(i), c.out[i]) << c.method << " " << i;
  }
  /* one line high, enlarged in both directions: the single row repeats */
  Page col(1, 1, 1, 0, 99);
  Scaled s;
  Scale(col, OV_MODE_GRAY, 3, 4, 3, OV_MODE_GRAY, 3, s);
  ASSERT_EQ(s.rc, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s.at(i), 99);
}

TEST(OVScaling, SameSizeCopies) {
  Page src = MakeNoisePage(5, 3, 3, 1, 17);
  Scaled equal;
  Scale(src, OV_MODE_COLOR, 5, 3, 17, OV_MODE_COLOR, 3, equal);
  ASSERT_EQ(equal.rc, 0);
  EXPECT_EQ(0, memcmp(equal.out, src.px.data(), src.px.size())); /* bytes after the pixels too */
  Scaled other;
  Scale(src, OV_MODE_COLOR, 5, 3, 20, OV_MODE_COLOR, 3, other);
  ASSERT_EQ(other.rc, 0);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(0, memcmp(other.out + y * 20, src.line(y), 15));
    for (int i = 15; i < 20; ++i) EXPECT_EQ(other.at(y * 20 + i), 0);
  }
}

TEST(OVScaling, FourByteToRgbOnEveryPath) {
  /* pad first and pad last both become (10, 20, 30): same size, equal
   * widths, and the general path; rows are 3 bytes a pixel */
  for (int srcMode : {OV_MODE_COLOR32, OV_MODE_COLOR32R}) {
    const uint8_t px[4] = {static_cast<uint8_t>(srcMode == OV_MODE_COLOR32 ? 10 : 0xEE), 20, 30,
                           static_cast<uint8_t>(srcMode == OV_MODE_COLOR32 ? 0xEE : 10)};
    const uint8_t rgb[4] = {srcMode == OV_MODE_COLOR32 ? px[0] : px[1], srcMode == OV_MODE_COLOR32 ? px[1] : px[2],
                            srcMode == OV_MODE_COLOR32 ? px[2] : px[3]};
    Page src(6, 4, 4);
    for (int i = 0; i < 24; ++i) memcpy(src.px.data() + 4 * i, px, 4);
    const int sizes[][2] = {{6, 4}, {6, 9}, {6, 2}, {3, 4}, {11, 7}};
    for (const auto& sz : sizes)
      for (int method : {1, 2, 3}) {
        Scaled s;
        Scale(src, srcMode, sz[0], sz[1], sz[0] * 3, OV_MODE_COLOR, method, s);
        ASSERT_EQ(s.rc, 0);
        for (int i = 0; i < sz[0] * sz[1]; ++i)
          for (int c = 0; c < 3; ++c) ASSERT_EQ(s.at(3 * i + c), rgb[c]) << srcMode << " " << sz[0] << "x" << sz[1];
      }
  }
}

TEST(OVScaling, ModesAndCodes) {
  Page p = MakeNoisePage(8, 8, 4, 3);
  Scaled a, b, c, d;
  Scale(p, OV_MODE_COLOR32, 4, 4, 16, OV_MODE_GRAY, 3, a);
  EXPECT_EQ(a.rc, -1007);
  EXPECT_EQ(a.out, nullptr);
  Page g = MakeNoisePage(8, 8, 1, 3);
  g.ch = 1;
  Scale(g, OV_MODE_COLOR32, 4, 4, 4, OV_MODE_GRAY, 3, b); /* 8 bits: modes ignored */
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(OVScaling(g.px.data(), 8, 8, 8, 2, &c.out, 4, 4, 4, 2, 16, 3), -1006);
  EXPECT_EQ(c.out, nullptr);
  /* an unknown method answers 0 with a zero-filled destination */
  Scale(g, OV_MODE_GRAY, 4, 3, 6, OV_MODE_GRAY, 5, d);
  EXPECT_EQ(d.rc, 0);
  ASSERT_NE(d.out, nullptr);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(d.at(i), 0);
  /* rows that cannot hold their pixels are refused before any work */
  char* none = nullptr;
  EXPECT_EQ(OVScaling(g.px.data(), 8, 8, 7, 2, &none, 4, 4, 4, 2, 8, 3), -1007);
  EXPECT_EQ(OVScaling(p.px.data(), 8, 8, 32, 8, &none, 4, 4, 11, 4, 32, 3), -1007);
  EXPECT_EQ(OVScaling(nullptr, 8, 8, 8, 2, &none, 4, 4, 4, 2, 8, 3), -1007);
  EXPECT_EQ(none, nullptr);
}

void* FailAlloc(size_t) { return nullptr; }
void* PassRealloc(void* p, size_t n) { return realloc(p, n); }
int g_allocations = 0;
void* SecondFails(size_t n) { return ++g_allocations >= 2 ? nullptr : malloc(n); }

TEST(OVScaling, AllocationFailures) {
  Page g = MakeNoisePage(8, 8, 1, 3);
  char* out = nullptr;
  ASSERT_EQ(SetAllocFunctions(FailAlloc, free, PassRealloc, malloc_usable_size), 1);
  EXPECT_EQ(OVScaling(g.px.data(), 8, 8, 8, 2, &out, 5, 5, 5, 2, 8, 3), -1012);
  EXPECT_EQ(out, nullptr);
  /* the column table fails after the destination was made here */
  g_allocations = 0;
  SetAllocFunctions(SecondFails, free, PassRealloc, malloc_usable_size);
  EXPECT_EQ(OVScaling(g.px.data(), 8, 8, 8, 2, &out, 5, 5, 5, 2, 8, 3), -1012);
  EXPECT_EQ(out, nullptr);
  /* a caller's destination stays where it was */
  std::vector<char> own(25, 1);
  char* mine = own.data();
  g_allocations = 0;
  EXPECT_EQ(OVScaling(g.px.data(), 8, 8, 8, 2, &mine, 5, 5, 5, 2, 8, 3), 0); /* first allocation succeeds */
  g_allocations = 5;
  EXPECT_EQ(OVScaling(g.px.data(), 8, 8, 8, 2, &mine, 5, 5, 5, 2, 8, 3), -1012);
  EXPECT_EQ(mine, own.data());
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
}

/* A smooth colour page, so that bilinear references differing only in the
 * precision of their weights stay within a level or two. */
Page SmoothPage(int w, int h, int ch) {
  Page p(w, h, ch);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        p.at(x, y, c) = static_cast<uint8_t>(128 + 100 * std::sin(0.05 * x + 0.9 * c) * std::cos(0.07 * y));
  return p;
}

TEST(OVScaling, AgreesWithTheClosedFormsAndOpenCV) {
  struct Case {
    int sw, sh, ch, smode, dw, dh, dmode, method;
  } cases[] = {
      {61, 47, 3, 4, 30, 23, 4, 3},  {61, 47, 3, 4, 30, 23, 4, 2},  {61, 47, 3, 4, 30, 23, 4, 1},
      {20, 15, 1, 2, 53, 41, 2, 3},  {20, 15, 1, 2, 53, 41, 2, 2},  {20, 15, 1, 2, 53, 41, 2, 1},
      {33, 40, 4, 16, 33, 17, 4, 3}, {33, 40, 4, 8, 33, 77, 4, 2},  {33, 40, 4, 8, 50, 40, 8, 3},
      {40, 30, 3, 4, 13, 71, 4, 3},  {40, 30, 4, 16, 97, 11, 4, 3}, {25, 25, 4, 8, 25, 25, 4, 2},
  };
  PyBatch batch;
  std::vector<std::vector<uint8_t>> ours;
  for (const Case& c : cases) {
    Page src = c.method == 3 ? SmoothPage(c.sw, c.sh, c.ch) : MakeTextPage(c.sw, c.sh, c.ch, 5);
    const int dstB = (c.ch == 4 && c.dmode == 4) ? 3 : c.ch;
    Scaled s;
    Scale(src, c.smode, c.dw, c.dh, c.dw * dstB, c.dmode, c.method, s);
    ASSERT_EQ(s.rc, 0);
    ours.emplace_back(s.out, s.out + c.dw * c.dh * dstB);
    batch.Add("ovscale", src.px,
              std::to_string(c.sw) + " " + std::to_string(c.sh) + " " + std::to_string(c.ch) + " " +
                  std::to_string(c.smode) + " " + std::to_string(c.dw) + " " + std::to_string(c.dh) + " " +
                  std::to_string(c.dmode) + " " + std::to_string(c.method));
  }
  /* OpenCV's bilinear remap at the same positions (5-bit weights) */
  const int cvCases[] = {0, 3, 9};
  for (int i : cvCases) {
    const Case& c = cases[i];
    batch.Add("remap_linear", SmoothPage(c.sw, c.sh, c.ch).px,
              std::to_string(c.sw) + " " + std::to_string(c.sh) + " " + std::to_string(c.ch) + " " +
                  std::to_string(c.dw) + " " + std::to_string(c.dh));
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy/OpenCV missing";
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(batch.Output(static_cast<int>(i)), ours[i]) << "case " << i;
  for (size_t j = 0; j < 3; ++j) {
    std::vector<uint8_t> cv = batch.Output(static_cast<int>(ours.size() + j));
    const std::vector<uint8_t>& mine = ours[static_cast<size_t>(cvCases[j])];
    ASSERT_EQ(cv.size(), mine.size());
    for (size_t k = 0; k < cv.size(); ++k) ASSERT_LE(std::abs(cv[k] - mine[k]), 2) << "cv case " << cvCases[j];
  }
}

TEST(OVScaling, ThreadCountDoesNotChangeResults) {
  Page src = MakeTextPage(500, 400, 4, 9);
  std::vector<uint8_t> results[2][3];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    Scaled a, b, c;
    Scale(src, OV_MODE_COLOR32R, 311, 377, 311 * 3, OV_MODE_COLOR, 3, a);
    Scale(src, OV_MODE_COLOR32, 500, 700, 500 * 3, OV_MODE_COLOR, 3, b);
    Scale(src, OV_MODE_COLOR32, 733, 400, 733 * 4, OV_MODE_COLOR32, 2, c);
    ASSERT_EQ(a.rc + b.rc + c.rc, 0);
    results[t][0].assign(a.out, a.out + 311 * 377 * 3);
    results[t][1].assign(b.out, b.out + 500 * 700 * 3);
    results[t][2].assign(c.out, c.out + 733 * 400 * 4);
  }
  omp_set_num_threads(omp_get_num_procs());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(results[0][k], results[1][k]) << k;
}

/* The bilinear rows run on SIMD kernels chosen for the machine: every
 * instruction set built gives the bytes of the scalar one, for shrinks
 * whose bytes fit the four-byte blocks, shrinks too steep for them (the
 * blended work line), enlargements and every pixel layout, with row
 * lengths that leave partial blocks and vectors. */
TEST(OVScaling, EveryInstructionSetGivesTheSameBytes) {
  struct Layout {
    int bpp, srcMode, dstMode, dstB;
  } layouts[] = {{8, OV_MODE_GRAY, OV_MODE_GRAY, 1},
                 {24, OV_MODE_COLOR, OV_MODE_COLOR, 3},
                 {32, OV_MODE_COLOR32, OV_MODE_COLOR32, 4},
                 {32, OV_MODE_COLOR32, OV_MODE_COLOR, 3},
                 {32, OV_MODE_COLOR32R, OV_MODE_COLOR, 3}};
  const int sizes[][2] = {{151, 67}, {90, 60}, {61, 41}, {29, 23}, {13, 17}, {397, 250}, {2, 3}};
  auto runAll = [&]() {
    std::vector<std::vector<uint8_t>> results;
    for (const Layout& l : layouts) {
      Page src = MakeNoisePage(181, 121, l.bpp / 8, 5 + l.bpp, 181 * (l.bpp / 8) + 3);
      for (const auto& sz : sizes) {
        Scaled s;
        const int dbpl = sz[0] * l.dstB + 1;
        s.rc = OVScaling(src.px.data(), src.w, src.h, src.bpl, l.srcMode, &s.out, sz[0], sz[1], dbpl, l.dstMode, l.bpp,
                         3);
        EXPECT_EQ(s.rc, 0);
        results.emplace_back(s.out, s.out + static_cast<size_t>(dbpl) * sz[1]);
      }
    }
    return results;
  };
  omp_set_num_threads(1);
  std::vector<std::vector<uint8_t>> first;
  int64_t firstTarget = 0;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::vector<std::vector<uint8_t>> r = runAll();
    if (first.empty()) {
      first = r;
      firstTarget = target;
      continue;
    }
    for (size_t i = 0; i < r.size(); ++i)
      EXPECT_EQ(r[i], first[i]) << hwy::TargetName(target) << " vs " << hwy::TargetName(firstTarget) << ", case " << i;
  }
  hwy::SetSupportedTargetsForTest(0);
  omp_set_num_threads(omp_get_num_procs());
}

}  // namespace

namespace {

/* Source position and 11-bit weight of the next position for destination
 * k of the bilinear resize, written out from its closed forms. */
std::pair<int, int> BilinearAt(int k, int s, int d) {
  if (k == 0 || s == d) return {k, 0};
  const int64_t num = int64_t{k} * s;
  if (d < s) return {static_cast<int>(num / d), static_cast<int>(num % d * 2048 / d)};
  const int64_t n = int64_t{d} * (s - 1) / s;
  if (n < 2 || k >= n) return {s - 1, 0};
  return {static_cast<int>(num / d), static_cast<int>(num % d * 2048 / d)};
}

/* The bilinear resize pixel by pixel (widths that differ): the four-pixel sum, a pixel read only
 * under a weight that is not 0. */
std::vector<uint8_t> BilinearReference(const Page& src, int srcOffset, int dstB, int dw, int dh) {
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * dstB);
  for (int y = 0; y < dh; ++y) {
    const auto [ry, rv] = BilinearAt(y, src.h, dh);
    for (int x = 0; x < dw; ++x) {
      const auto [px, wh] = BilinearAt(x, src.w, dw);
      for (int c = 0; c < dstB; ++c) {
        auto at = [&](int xx, int yy) { return int64_t{src.line(yy)[xx * src.ch + srcOffset + c]}; };
        const int64_t here = at(px, ry) * (2048 - wh) + (wh ? at(px + 1, ry) * wh : 0);
        const int64_t below = rv ? at(px, ry + 1) * (2048 - wh) + (wh ? at(px + 1, ry + 1) * wh : 0) : 0;
        out[(static_cast<size_t>(y) * dw + x) * dstB + c] =
            static_cast<uint8_t>((here * (2048 - rv) + below * rv) >> 22);
      }
    }
  }
  return out;
}

/* Small sources and destinations of every width class of the row kernels
 * (no block, partial blocks and vectors, shrinks too steep for the blocks,
 * enlargements), every layout and every instruction set built, against the
 * four-pixel sum. The source rows are packed and end the buffer, so reads
 * past a row's last pixel run into the next row or out of the buffer. */
TEST(OVScaling, SmallSizesAgreeWithTheFourPixelSum) {
  struct Layout {
    int bpp, srcMode, dstMode, srcOffset, dstB;
  } layouts[] = {{8, OV_MODE_GRAY, OV_MODE_GRAY, 0, 1},
                 {24, OV_MODE_COLOR, OV_MODE_COLOR, 0, 3},
                 {32, OV_MODE_COLOR32, OV_MODE_COLOR32, 0, 4},
                 {32, OV_MODE_COLOR32, OV_MODE_COLOR, 0, 3},
                 {32, OV_MODE_COLOR32R, OV_MODE_COLOR, 1, 3}};
  const int srcSizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {5, 4}, {6, 1}, {17, 5}, {40, 3}, {61, 2}};
  const int dstWidths[] = {1, 2, 3, 4, 5, 7, 13, 16, 17, 33, 70};
  const int dstHeights[] = {1, 2, 7};
  omp_set_num_threads(1);
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    uint32_t seed = 1;
    for (const Layout& l : layouts)
      for (const auto& ss : srcSizes)
        for (int dw : dstWidths)
          for (int dh : dstHeights) {
            if (dw == ss[0]) continue; /* equal widths take the row blend, not the row kernels */
            const Page src = MakeNoisePage(ss[0], ss[1], l.bpp / 8, seed++);
            Scaled s;
            s.rc = OVScaling(src.px.data(), src.w, src.h, src.bpl, l.srcMode, &s.out, dw, dh, dw * l.dstB, l.dstMode,
                             l.bpp, 3);
            ASSERT_EQ(s.rc, 0);
            const std::vector<uint8_t> ref = BilinearReference(src, l.srcOffset, l.dstB, dw, dh);
            ASSERT_EQ(std::vector<uint8_t>(s.out, s.out + ref.size()), ref)
                << hwy::TargetName(target) << ": " << src.w << " x " << src.h << " x " << l.bpp << " to " << dw
                << " x " << dh;
          }
  }
  hwy::SetSupportedTargetsForTest(0);
  omp_set_num_threads(omp_get_num_procs());
}

/* An allocator of the caller's that hands out blocks 8 bytes past a
 * 16-byte boundary, as a C allocator may. */
void* OddAlloc(size_t n) {
  uint8_t* p = static_cast<uint8_t*>(malloc(n + 16)); /* 16-byte aligned */
  return p ? p + 8 : nullptr;
}
void OddFree(void* p) {
  if (p) free(static_cast<uint8_t*>(p) - 8);
}
void* OddRealloc(void* p, size_t n) {
  if (!p) return OddAlloc(n);
  uint8_t* q = static_cast<uint8_t*>(realloc(static_cast<uint8_t*>(p) - 8, n + 16));
  return q ? q + 8 : nullptr;
}
size_t OddUsable(void* p) { return malloc_usable_size(static_cast<uint8_t*>(p) - 8) - 16; }

/* The block tables of the row kernel live in memory from the caller's
 * allocator, which need not align them beyond 8 bytes. */
TEST(OVScaling, TablesFromAnAllocatorThatAlignsToEightBytes) {
  const Page src = MakeNoisePage(150, 9, 3, 4);
  Scaled plain;
  plain.rc = OVScaling(src.px.data(), src.w, src.h, src.bpl, OV_MODE_COLOR, &plain.out, 101, 7, 303, OV_MODE_COLOR,
                       24, 3);
  ASSERT_EQ(plain.rc, 0);
  const std::vector<uint8_t> expected(plain.out, plain.out + 303 * 7);
  ASSERT_EQ(SetAllocFunctions(OddAlloc, OddFree, OddRealloc, OddUsable), 1);
  char* out = nullptr;
  const int rc = OVScaling(src.px.data(), src.w, src.h, src.bpl, OV_MODE_COLOR, &out, 101, 7, 303, OV_MODE_COLOR, 24, 3);
  std::vector<uint8_t> got;
  if (out) got.assign(out, out + 303 * 7);
  if (out) OddFree(out);
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, expected);
}

}  // namespace
