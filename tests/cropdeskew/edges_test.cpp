/* Edge maps of the sample image: worked cases, bad inputs and mended cases on
 * exact-size buffers, allocation failures, thread counts, agreement with
 * OpenCV filters, and the document outline of generated feeder scans. */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcresize.h"
#include "cropdeskew/resize_alloc_hook.h"
#include "support/feeder_page.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("CDC_TEST_DIR")) + "/resize_ref.py";
using Bytes = std::vector<uint8_t>;

/* A plane of w x h bytes (stride w) filled by f(x, y). */
Bytes Plane(int w, int h, const std::function<int(int, int)>& f) {
  Bytes b(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(f(x, y));
  return b;
}

int DocEdges(const Bytes& p, Bytes& e, int w, int h, int two, int sideDiff, int range, int useBg, int V, int l, int m,
             int VL, int VR, int pair = 0, const int* bg = nullptr, const int* com = nullptr) {
  return cdcGetDocEdges(useBg, two, sideDiff, range, p.data(), w, h, w, e.data(), w, h, w, useBg, V, l, m, VL, VR, pair,
                        bg, com);
}

/* ---- luminance edges ---- */

TEST(cdcGetDocEdges, UniformBackingLeavesTheMapUnchanged) {
  const int w = 20, h = 12;
  const Bytes p(w * h, 100);
  Bytes e(w * h, 0);
  ASSERT_EQ(DocEdges(p, e, w, h, 1, 1, 0, 1, 100, 10, 10, 100, 100), 1);
  EXPECT_EQ(e, Bytes(w * h, 0));
}

/* l = 10: lo 11, mid 20, hi 29; a step of s levels gives D = s in three
 * columns, so a sum of 3s. */
TEST(cdcGetDocEdges, HorizontalStepsAgainstTheThresholds) {
  struct Case {
    int step, mid, side;
  } cases[] = {{30, 0x40, 0x40}, {10, 0x40, 0x40}, {9, 0x80, 0}, {7, 0x80, 0}, {6, 0, 0}, {3, 0, 0}};
  const int w = 16, h = 10;
  for (const Case& c : cases) {
    const Bytes p = Plane(w, h, [&](int, int y) { return y < 5 ? 100 : 100 + c.step; });
    Bytes e(w * h, 0);
    ASSERT_EQ(DocEdges(p, e, w, h, 0, 1, 0, 0, 100, 10, 10, 100, 100), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool onStep = y == 4 || y == 5;
        const int expect = !onStep ? 0 : (x >= 2 && x <= w - 3) ? c.mid : c.side;
        ASSERT_EQ(e[y * w + x], expect) << "step " << c.step << " at " << x << "," << y;
      }
  }
}

TEST(cdcGetDocEdges, SpreadDifferencesCatchAWeakEdge) {
  /* a step of s in every other column: at even x the three-column sum is s
   * and the spread x-2, x, x+2 is 3s; at odd x the sum is 2s, the spread 0 */
  const int w = 16, h = 8;
  for (int s : {6, 12}) {
    const Bytes p = Plane(w, h, [&](int x, int y) { return (y >= 4 && x % 2 == 0) ? 100 + s : 100; });
    Bytes e(w * h, 0);
    ASSERT_EQ(DocEdges(p, e, w, h, 0, 1, 0, 0, 100, 10, 10, 100, 100), 1);
    /* s = 12: even x sums 12 (> lo 11, not > mid 20), its spread 36 marks it */
    EXPECT_EQ(e[4 * w + 6], s == 12 ? 0x80 : 0) << s;
    /* s = 6: odd x sums 12 and its spread is 0: nothing */
    EXPECT_EQ(e[4 * w + 7], s == 12 ? 0x80 : 0) << s;
  }
}

TEST(cdcGetDocEdges, VerticalEdgesOnlyWithTheFlagAndOutsideTheSideBands) {
  const int w = 60, h = 10;
  /* vertical steps of 30 at columns 5|6, 30|31 and 50|51 */
  const Bytes p = Plane(w, h, [](int x, int) { return 100 + (x > 5 ? 30 : 0) + (x > 30 ? 30 : 0) + (x > 50 ? 30 : 0); });
  auto vertical = [&](int two, int sideDiff, int range) {
    Bytes e(w * h, 0);
    EXPECT_EQ(DocEdges(p, e, w, h, two, sideDiff, range, 0, 100, 10, 10, 100, 100), 1);
    std::vector<int> cols;
    for (int x = 0; x < w; ++x)
      if (e[5 * w + x]) cols.push_back(x);
    return cols;
  };
  EXPECT_EQ(vertical(1, 1, 0), (std::vector<int>{5, 6, 30, 31, 50, 51}));
  EXPECT_EQ(vertical(0, 1, 0), (std::vector<int>{}));
  /* side range 20, sides disagree: no vertical edge within 20 columns of a side */
  EXPECT_EQ(vertical(1, 0, 20), (std::vector<int>{30, 31}));
  /* m = 10: lo 16, mid 29, hi 42: a step of 12 (sum 36) gives 0x80, of 15 (45) 0x40 */
  for (int s : {12, 15}) {
    const Bytes q = Plane(w, h, [&](int x, int) { return x > 30 ? 100 + s : 100; });
    Bytes e(w * h, 0);
    ASSERT_EQ(DocEdges(q, e, w, h, 1, 1, 0, 0, 100, 10, 10, 100, 100), 1);
    EXPECT_EQ(e[5 * w + 30], s == 12 ? 0x80 : 0x40) << s;
  }
}

TEST(cdcGetDocEdges, NotBackingNeedsFourFarNeighbours) {
  /* V = 100, l = 10: tolP = 34; a pixel 40 away */
  const int w = 20, h = 20;
  for (int k = 0; k <= 8; ++k) {
    static const int nb[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    Bytes p(w * h, 100);
    p[10 * w + 10] = 140;
    for (int i = 0; i < k; ++i) p[(10 + nb[i][1]) * w + 10 + nb[i][0]] = 140;
    Bytes e(w * h, 0);
    ASSERT_EQ(cdcGetDocEdges(1, 0, 1, 0, p.data(), w, h, w, e.data(), w, h, w, 1, 100, 10, 10, 100, 100, 0, nullptr,
                             nullptr),
              1);
    EXPECT_EQ((e[10 * w + 10] & 0x20) != 0, k >= 4) << k;
  }
  /* 34 away is not far */
  Bytes p(w * h, 134), e(w * h, 0);
  ASSERT_EQ(cdcGetDocEdges(1, 0, 1, 0, p.data(), w, h, w, e.data(), w, h, w, 1, 100, 10, 10, 134, 134, 0, nullptr,
                           nullptr),
            1);
  EXPECT_EQ(e[10 * w + 10] & 0x20, 0);
  /* without the backing measured (or its use) no 0x20 at all */
  Bytes q(w * h, 200);
  for (int use : {0, 1}) {
    std::fill(e.begin(), e.end(), 0);
    ASSERT_EQ(cdcGetDocEdges(use, 0, 1, 0, q.data(), w, h, w, e.data(), w, h, w, 1 - use, 100, 10, 10, 100, 100, 0,
                             nullptr, nullptr),
              1);
    EXPECT_EQ(e, Bytes(w * h, 0));
  }
}

TEST(cdcGetDocEdges, BandBlocksUseTheSideLevelsAndTopAndBottomRows) {
  /* V = 100 (<= 91? no: base 26), l = 10: tolB = 6 * 36 = 216 */
  const int w = 20, h = 10, G = 3;
  /* the left band at 140 (block 840 vs 6 * VL) */
  const Bytes p = Plane(w, h, [](int x, int) { return x < 3 ? 140 : 100; });
  for (int VL : {140, 100, 104, 103}) {
    Bytes e(w * h, 0);
    ASSERT_EQ(cdcGetDocEdges(1, 0, 0, G, p.data(), w, h, w, e.data(), w, h, w, 1, 100, 10, 10, VL, 100, 0, nullptr,
                             nullptr),
              1);
    /* column 0's block holds columns 0 and 1: |6 VL - 840| > 216 when VL < 104 */
    EXPECT_EQ(e[5 * w] & 0x20, VL < 104 ? 0x20 : 0) << VL;
    /* column 2's block reaches column 3: 420 + 300 = 720 */
    EXPECT_EQ(e[5 * w + 2] & 0x20, std::llabs(6 * VL - 720) > 216 ? 0x20 : 0) << VL;
  }
  /* the top row: a block of rows 0-1 at 140 differs by 240 > 216 from 6 V */
  const Bytes t = Plane(w, h, [](int, int y) { return y < 2 ? 140 : 100; });
  Bytes e(w * h, 0);
  ASSERT_EQ(cdcGetDocEdges(1, 0, 1, 0, t.data(), w, h, w, e.data(), w, h, w, 1, 100, 10, 10, 100, 100, 0, nullptr,
                           nullptr),
            1);
  EXPECT_EQ(e[1] & 0x20, 0);  /* side band (G = 2) */
  EXPECT_EQ(e[2] & 0x20, 0x20);
  EXPECT_EQ(e[w - 3] & 0x20, 0x20);
  EXPECT_EQ(e[w - 2] & 0x20, 0);
  /* V <= 91 widens the block tolerance: base 30, 6 * 40 = 240, not exceeded */
  std::fill(e.begin(), e.end(), 0);
  const Bytes t2 = Plane(w, h, [](int, int y) { return y < 2 ? 130 : 90; });
  ASSERT_EQ(cdcGetDocEdges(1, 0, 1, 0, t2.data(), w, h, w, e.data(), w, h, w, 1, 90, 10, 10, 90, 90, 0, nullptr,
                           nullptr),
            1);
  EXPECT_EQ(e[5] & 0x20, 0);
}

TEST(cdcGetDocEdges, LinePairMarksAgainstBothBackingLines) {
  const int w = 6, h = 4;
  /* l = 10: TL = 28; S of two rows against 2 x line */
  const Bytes p = Plane(w, h, [](int x, int) { return 100 + 10 * x; });
  const int bg[w] = {100, 100, 100, 100, 100, 100};
  const int com[w] = {100, 110, 100, 100, 130, 100};
  Bytes e(w * h, 0);
  ASSERT_EQ(DocEdges(p, e, w, h, 0, 1, 0, 1, 100, 10, 10, 100, 100, 1, bg, com), 1);
  /* |S - 200| = 20x: > 28 from x = 2; against com: x = 4 gives |280 - 260| = 20 */
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(e[y * w + x] & 0x20, (x >= 2 && x != 4) ? 0x20 : 0) << x << "," << y;
  /* the line-pair flag needs both lines */
  EXPECT_EQ(DocEdges(p, e, w, h, 0, 1, 0, 1, 100, 10, 10, 100, 100, 1, bg, nullptr), -2);
}

TEST(cdcGetDocEdgesV, SingleDirectionThresholdsAndBrightPixels) {
  /* l = 10 with factor 0.9: lo 5, mid 10, hi 14 */
  struct Case {
    int step, expect;
  } cases[] = {{15, 0x40}, {14, 0x80}, {11, 0x80}, {10, 0}, {5, 0}};
  const int w = 8, h = 6;
  for (const Case& c : cases) {
    const Bytes p = Plane(w, h, [&](int, int y) { return y < 3 ? 50 : 50 + c.step; });
    Bytes e(w * h, 0);
    ASSERT_EQ(cdcGetDocEdgesV(p.data(), w, h, w, e.data(), w, h, w, 1, 20, 10, 0), 1);
    EXPECT_EQ(e[2 * w + 3], c.expect) << c.step;
    EXPECT_EQ(e[3 * w + 0], c.expect) << c.step;
    EXPECT_EQ(e[0], 0);
  }
  /* 0x20 above max(78, V + l + 38) in rows 1..H-2, not with the line pair */
  const Bytes q = Plane(w, h, [](int x, int) { return x < 4 ? 78 : 79; });
  for (int pair : {0, 1}) {
    Bytes e(w * h, 0);
    ASSERT_EQ(cdcGetDocEdgesV(q.data(), w, h, w, e.data(), w, h, w, 1, 20, 10, pair), 1);
    EXPECT_EQ(e[2 * w + 3], 0);
    EXPECT_EQ(e[2 * w + 4], pair ? 0 : 0x20);
    EXPECT_EQ(e[4], 0);
  }
  Bytes e(w * h, 0);
  ASSERT_EQ(cdcGetDocEdgesV(q.data(), w, h, w, e.data(), w, h, w, 1, 40, 5, 0), 1); /* level 83 */
  EXPECT_EQ(e[2 * w + 4], 0);
}

/* ---- colour marks ---- */

TEST(cdcGetDocEdgesChrominance, SupportRules) {
  const int w = 8, h = 6;
  auto run = [&](const std::vector<std::pair<int, int>>& over) {
    Bytes c(w * h, 5), e(w * h, 0);
    for (auto [x, y] : over) c[y * w + x] = 50;
    EXPECT_EQ(cdcGetDocEdgesChrominance(c.data(), w, h, w, e.data(), w, h, w, 20), 1);
    return e;
  };
  /* middle: pixel + (above or below) + two side neighbours = 4 */
  Bytes e = run({{3, 3}, {3, 2}, {2, 3}, {4, 3}});
  EXPECT_EQ(e[3 * w + 3], 0x10);
  e = run({{3, 3}, {3, 2}, {3, 4}, {4, 3}}); /* above and below count once: 3 */
  EXPECT_EQ(e[3 * w + 3], 0);
  /* column 0: 3 of the right-hand side is enough */
  e = run({{0, 3}, {1, 3}, {1, 4}});
  EXPECT_EQ(e[3 * w + 0], 0x10);
  e = run({{0, 3}, {1, 3}});
  EXPECT_EQ(e[3 * w + 0], 0);
  /* row 0 is its own upper row: the pixel counts again as "above", and its
   * right neighbour also as "above-right" */
  e = run({{3, 0}});
  EXPECT_EQ(e[3], 0);
  e = run({{3, 0}, {4, 0}});
  EXPECT_EQ(e[3], 0x10);
  e = run({{3, 2}, {4, 2}});
  EXPECT_EQ(e[2 * w + 3], 0);
  /* a cell already marked keeps its other bits */
  Bytes c(w * h, 50), m(w * h, 0x13);
  ASSERT_EQ(cdcGetDocEdgesChrominance(c.data(), w, h, w, m.data(), w, h, w, 20), 1);
  EXPECT_EQ(m, Bytes(w * h, 0x13));
}

/* ---- edges inside the backing ---- */

TEST(cdcGetDocBGRegionEdgesOnly, DropsEdgesFarFromMarksAndKeepsThemBesideADocument) {
  const int w = 120, h = 120;
  Bytes m(w * h, 0);
  m[60 * w + 60] = 0x80;  /* lone edge cell */
  m[60 * w + 20] = 0xC1;  /* edge cell beside a document region */
  for (int y = 0; y < h; ++y)
    for (int x = 0; x <= 12; ++x) m[y * w + x] |= 0x20;
  /* 12 - 20: marks at distance 8..20 to the left: inner window (8 cells) is
   * clean, so only the whole window could keep it: 13 marks < 35 */
  Bytes d = m;
  ASSERT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, w, h, d.data(), w, 0.7, 0.7, d.data(), w), 1);
  EXPECT_EQ(d[60 * w + 60], 0);
  EXPECT_EQ(d[60 * w + 20], 0x01);
  /* marks right beside it (inside the 8-cell inner window): 35 or more of
   * them in the 51-cell window keep the edge, 34 do not */
  for (int count : {35, 34}) {
    Bytes k(w * h, 0);
    k[60 * w + 60] = 0x40;
    for (int x = 60 - count; x < 60; ++x) k[60 * w + x] = 0x10;
    Bytes out(w * h, 0xEE);
    ASSERT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, w, h, k.data(), w, 0.7, 0.7, out.data(), w), 1);
    EXPECT_EQ(out[60 * w + 60], count == 35 ? 0xEE : 0x00) << count;
    EXPECT_EQ(out[0], 0xEE) << "no other destination cell is written";
  }
  /* thresholds <= 0 on two maps: a plain copy */
  Bytes copy(w * h, 0);
  ASSERT_EQ(cdcGetDocBGRegionEdgesOnly(0, 8, 0, 8, w, h, m.data(), w, 0.7, 0.7, copy.data(), w), 1);
  EXPECT_EQ(copy, m);
}

TEST(cdcMergeIREdges, KeepsOnlyWhatTheIRMapHolds) {
  const int w = 5, h = 3, s = 6;
  Bytes e(s * h, 0x80), ir(s * h, 0);
  ASSERT_EQ(cdcMergeIREdges(ir.data(), e.data(), w, h, s), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < s; ++x) EXPECT_EQ(e[y * s + x], x < w ? 0 : 0x80);
  std::fill(e.begin(), e.end(), 0x81);
  ir[1] = 0x20, ir[s + 2] = 0xC0;
  ASSERT_EQ(cdcMergeIREdges(ir.data(), e.data(), w, h, s), 1);
  EXPECT_EQ(e[1], 0xA1);
  EXPECT_EQ(e[s + 2], 0xC1);
  EXPECT_EQ(e[0], 0);
}

/* ---- IR and black backing ---- */

TEST(cdcGetDocIREdges, GatedStepsAndConfirmation) {
  const int w = 12, h = 10;
  /* backing 200 above, document 60 from row 5: the step counts fully (L = 176) */
  const Bytes p = Plane(w, h, [](int, int y) { return y < 5 ? 200 : 60; });
  Bytes e(w * h, 0);
  ASSERT_EQ(cdcGetDocIREdges(1, 0, 1, 176, p.data(), w, h, w, e.data(), w, h, w), 1);
  for (int x = 0; x < w; ++x) {
    /* row 4 (backing side) has no not-backing cell beside it at r = 1:
     * cleared, except next to the side bands (G = 2) whose blocks reach
     * row 5 */
    EXPECT_EQ(e[4 * w + x], (x >= 3 && x <= w - 4) ? 0 : (x < 2 || x >= w - 2) ? 0xE0 : 0xC0) << x;
    EXPECT_EQ(e[5 * w + x], 0xE0) << x;
    EXPECT_EQ(e[7 * w + x], 0x20) << x;
    EXPECT_EQ(e[2 * w + x], 0) << x;
  }
  /* 250 to 190: both above L, nothing counts */
  const Bytes q = Plane(w, h, [](int, int y) { return y < 5 ? 250 : 190; });
  std::fill(e.begin(), e.end(), 0);
  ASSERT_EQ(cdcGetDocIREdges(1, 0, 1, 176, q.data(), w, h, w, e.data(), w, h, w), 1);
  EXPECT_EQ(e, Bytes(w * h, 0));
  /* only the low 8 bits of the level count: 256 + 176 */
  std::fill(e.begin(), e.end(), 0);
  ASSERT_EQ(cdcGetDocIREdges(1, 0, 1, 256 + 176, p.data(), w, h, w, e.data(), w, h, w), 1);
  EXPECT_EQ(e[5 * w + 3], 0xE0);
  /* a vertical border in the middle columns: horizontal sums */
  const Bytes v = Plane(w, h, [](int x, int) { return x < 6 ? 200 : 60; });
  std::fill(e.begin(), e.end(), 0);
  ASSERT_EQ(cdcGetDocIREdges(1, 0, 1, 176, v.data(), w, h, w, e.data(), w, h, w), 1);
  EXPECT_EQ(e[4 * w + 6], 0xE0);
  EXPECT_EQ(e[4 * w + 5], 0);
}

TEST(cdcGetBlackBackgroundEdge, LevelsTolerancesAndMask) {
  const int w = 12, h = 8;
  /* h = 70: nothing, whatever the arguments */
  Bytes e(w * h, 0);
  EXPECT_EQ(cdcGetBlackBackgroundEdge(255, 0, 1, 0, nullptr, nullptr, e.data(), -1, -1, 0, 0, 0, 70, 6, 1), 1);
  /* h = 10, l = 6: tolP 26 (pixels 37 are far, 36 are not), tolB 180 */
  for (int v : {36, 37}) {
    const Bytes p(w * h, static_cast<uint8_t>(v));
    std::fill(e.begin(), e.end(), 0);
    ASSERT_EQ(cdcGetBlackBackgroundEdge(255, 0, 1, 0, p.data(), nullptr, e.data(), w, h, w, 0, w, 10, 6, 0x01), 1);
    EXPECT_EQ(e[3 * w + 5], v == 37 ? 0x01 : 0) << v;
    /* bands and rows 0 / H-1 compare blocks: |60 - 6v| > 180 only from v = 41 */
    EXPECT_EQ(e[3 * w + 0], 0) << v;
    EXPECT_EQ(e[5], 0) << v;
  }
  const Bytes p(w * h, 41);
  std::fill(e.begin(), e.end(), 0);
  ASSERT_EQ(cdcGetBlackBackgroundEdge(255, 0, 1, 0, p.data(), nullptr, e.data(), w, h, w, -1, w, 10, 6, 0x02), 1);
  /* the first and last rows are tested outside the side bands only */
  auto tested = [&](int i) { return (i / w != 0 && i / w != h - 1) || (i % w >= 2 && i % w < w - 2); };
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(e[i], tested(i) ? 0x02 : 0) << i;
  /* mask cells at the outside value are never marked */
  Bytes mask(w * h, 255);
  for (int x = 0; x < w; ++x) mask[3 * w + x] = 0;
  mask[0] = 0;
  std::fill(e.begin(), e.end(), 0);
  ASSERT_EQ(cdcGetBlackBackgroundEdge(255, 0, 1, 0, p.data(), mask.data(), e.data(), w, h, w, w, w, 10, 6, 0x02), 1);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(e[i], (mask[i] && tested(i)) ? 0x02 : 0) << i;
}

/* ---- backing band and colour masks ---- */

TEST(cdcGetEdges, ThresholdsAndSideLevels) {
  const int w = 10, h = 5;
  /* o = 10: hi 22, lo 12: a row step of 8 sums to 24 (> 22), of 7 to 21 */
  for (int s : {8, 7}) {
    const Bytes p = Plane(w, h, [&](int, int y) { return y < 2 ? 100 : 100 + s; });
    Bytes e(w * h, 0);
    ASSERT_EQ(cdcGetEdges(0, 0, p.data(), e.data(), w, h, w, w, 10, 0, 0), 1);
    EXPECT_EQ(e[1 * w + 1], s == 8 ? 0x80 : 0) << s;
    EXPECT_EQ(e[1 * w + 5], s == 8 ? 0x80 : 0) << s;
    EXPECT_EQ(e[1 * w + 0], 0);
  }
  /* first columns 30 above the left level: 180 > T6 132 with the flag only; o = 80: T6 = 504 */
  const Bytes q = Plane(w, h, [](int x, int) { return x < 2 ? 130 : 100; });
  struct Case {
    int flag, o, left, expect;
  } cases[] = {{1, 10, 100, 0x20}, {0, 10, 100, 0}, {1, 80, 100, 0}, {1, 80, 45, 0x20}, {1, 80, 46, 0}};
  for (const Case& c : cases) {
    Bytes e(w * h, 0);
    ASSERT_EQ(cdcGetEdges(c.flag, 0, q.data(), e.data(), w, h, w, w, c.o, c.left, 100), 1);
    EXPECT_EQ(e[2 * w] & 0x20, c.expect) << c.flag << " " << c.o << " " << c.left;
    EXPECT_EQ(e[2 * w + w - 1] & 0x20, 0);
  }
  /* vertical edges only with the vertical flag */
  const Bytes v = Plane(w, h, [](int x, int) { return x < 5 ? 100 : 120; });
  for (int vert : {0, 1}) {
    Bytes e(w * h, 0);
    ASSERT_EQ(cdcGetEdges(0, vert, v.data(), e.data(), w, h, w, w, 10, 0, 0), 1);
    EXPECT_EQ(e[2 * w + 4], vert ? 0x80 : 0);
  }
}

TEST(cdcGetEdgesChrominance, NeverTheFirstOrLastRowOrColumn) {
  const int w = 6, h = 5;
  const Bytes c(w * h, 90);
  Bytes e(w * h, 0);
  ASSERT_EQ(cdcGetEdgesChrominance(c.data(), e.data(), w, h, w, w, 20), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(e[y * w + x], (y == 0 || y == h - 1 || x == 0 || x == w - 1) ? 0 : 0x10) << x << "," << y;
  Bytes c2(w * h, 0);
  c2[2 * w + 2] = c2[2 * w + 3] = c2[1 * w + 2] = 90; /* support 1 + 1 + 1 = 3 */
  std::fill(e.begin(), e.end(), 0);
  ASSERT_EQ(cdcGetEdgesChrominance(c2.data(), e.data(), w, h, w, w, 20), 1);
  EXPECT_EQ(e[2 * w + 2], 0);
}

TEST(cdcGetRGBChEdges, Rules) {
  struct Case {
    uint8_t p0, p1, p2;
    int rule, thr, low, high;
    bool mark;
  } cases[] = {
      {30, 30, 30, 0, 60, 0, 56, false}, {30, 30, 56, 0, 60, 0, 56, true},  /* a byte of 56 or more */
      {10, 40, 20, 0, 60, 0, 56, true},  {10, 30, 20, 0, 60, 0, 56, false}, /* 30 + 10 + 20 = 60 */
      {5, 30, 30, 0, 200, 10, 56, true},                                    /* below low */
      {200, 80, 90, 1, 80, 0, 0, true},  {200, 180, 190, 1, 80, 0, 0, false}, {80, 200, 90, 1, 80, 0, 0, false},
      {80, 200, 90, 2, 36, 0, 0, true},  {200, 199, 160, 2, 36, 0, 0, false}, {10, 20, 60, 3, 80, 0, 0, true},
      {10, 60, 60, 3, 40, 0, 0, true},   {10, 61, 60, 3, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const uint8_t px[4] = {c.p0, c.p1, c.p2, 0};
    uint8_t m = 0x01;
    ASSERT_EQ(cdcGetRGBChEdges(px, &m, 4, 1, 1, 4, 1, c.rule, 0x40, c.thr, c.low, c.high), 1);
    EXPECT_EQ(m, c.mark ? 0x41 : 0x01) << int(c.p0) << "," << int(c.p1) << "," << int(c.p2) << " rule " << c.rule;
  }
  const uint8_t gray[4] = {1, 2, 3, 4};
  uint8_t m[4] = {7, 7, 7, 7};
  EXPECT_EQ(cdcGetRGBChEdges(gray, m, 1, 4, 1, 4, 4, 0, 0x40, 0, 0, 56), 1);
  EXPECT_EQ(m[0], 7);
  EXPECT_EQ(cdcGetRGBChEdges(gray, m, 3, 1, 1, 3, 1, 4, 0x40, 0, 0, 56), -2);
  EXPECT_EQ(cdcGetRGBChEdges(gray, m, 3, 1, 1, 3, 1, 0, 0x40, 0, 57, 56), -2);
  EXPECT_EQ(m[0], 7);
}

/* ---- clean-up ---- */

/* row of the topmost surviving cell of column x, or -1 */
int FirstKept(const Bytes& e, int w, int h, int x) {
  for (int y = 0; y < h; ++y)
    if (e[y * w + x]) return y;
  return -1;
}

TEST(cdcRemoveLastEdgeBottom, SmallAnglesClearWholeRowsAndTiltedOnesFollowTheLine) {
  const int w = 120, h = 60;
  Bytes e(w * h, 0xFF);
  cdcRemoveLastEdgeBottom(e.data(), w, h, w, 100, 20, 40, 0.5, 0.15);
  for (int x = 0; x < w; ++x) EXPECT_EQ(FirstKept(e, w, h, x), 35) << x;
  for (int i = 35 * w; i < w * h; ++i) ASSERT_EQ(e[i], 0xFF);
  /* theta = 2: the boundary rises about one row every 29 columns from c' = 35 */
  std::fill(e.begin(), e.end(), 0xFF);
  cdcRemoveLastEdgeBottom(e.data(), w, h, w, 100, 20, 40, 2.0, 0.15);
  const int m = static_cast<int>(std::tan(-2.0 * 0.01745329) * 4096 + 0.5);
  ASSERT_EQ(m, -142);
  /* column x is cleared down to the line's row at x, that row included */
  for (int x = 0; x < w; ++x) EXPECT_EQ(FirstKept(e, w, h, x), 35 + ((2048 + x * m) >> 12) + 1) << x;
  EXPECT_EQ(FirstKept(e, w, h, 0), 36);
  EXPECT_EQ(FirstKept(e, w, h, 14), 36);
  EXPECT_EQ(FirstKept(e, w, h, 15), 35);
  EXPECT_EQ(FirstKept(e, w, h, 43), 35);
  EXPECT_EQ(FirstKept(e, w, h, 44), 34);
  EXPECT_EQ(FirstKept(e, w, h, w - 1), 32);
  for (int i = 55 * w; i < w * h; ++i) ASSERT_EQ(e[i], 0xFF);
}

TEST(cdcRemoveLastEdgeBottom, EveryAngleRangeStaysInsideAnExactMap) {
  /* the negative angles clamp the line at d' = H: row H itself is not written */
  for (double theta : {-40.0, -25.0, -10.0, -1.0, 0.0, 0.9, 1.0, 10.0, 25.0, 40.0, 89.9, 90.0, -90.0}) {
    for (int d : {10, 60, 500}) {
      const int w = 50, h = 40;
      Bytes e(w * h, 0xFF);
      cdcRemoveLastEdgeBottom(e.data(), w, h, w, 100, 5, d, theta, 0.33);
      /* rows from min(d + 33, H) on are never cleared for positive angles */
      if (theta > 0) {
        for (int i = std::min(d + 33, h) * w; i < w * h; ++i) ASSERT_EQ(e[i], 0xFF) << theta;
      }
    }
  }
  Bytes e(10 * 10, 0xFF);
  cdcRemoveLastEdgeBottom(nullptr, 10, 10, 10, 100, 5, 5, 0, 0.3);
  cdcRemoveLastEdgeBottom(e.data(), 0, 10, 10, 100, 5, 5, 0, 0.3);
  cdcRemoveLastEdgeBottom(e.data(), 10, 10, 0, 100, 5, 5, 0, 0.3);
  EXPECT_EQ(e, Bytes(100, 0xFF));
}

/* A map with edge cells in rows [top, bottom) */
Bytes Band(int w, int h, int top, int bottom) {
  return Plane(w, h, [&](int, int y) { return (y >= top && y < bottom) ? 0x80 : 0; });
}

TEST(cdcSeekAndRemoveEdgeBottom, SeeksAQuietBandAndClearsBelowIt) {
  const int w = 60, h = 60;
  /* R <= bh leaves the map */
  Bytes e = Band(w, h, 0, h);
  cdcSeekAndRemoveEdgeBottom(e.data(), w, h, w, 30, 50, 10, 12, 0.0, 10, 0, 4);
  EXPECT_EQ(e, Band(w, h, 0, h));
  /* quiet bottom: the first band qualifies at v = H - 1 - bh = 49, pivot 41 */
  e = Band(w, h, 0, 30);
  for (int y = 30; y < h; ++y) e[y * w + 5] = 0x04; /* low bits do not count as edges */
  cdcSeekAndRemoveEdgeBottom(e.data(), w, h, w, 30, 5, 40, 12, 0.0, 10, 0, 4);
  for (int y = 0; y < 41; ++y) EXPECT_EQ(e[y * w + 5], y < 30 ? 0x80 : 0x04) << y;
  for (int y = 42; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(e[y * w + x], 0) << x << "," << y;
  /* edges in rows 45..59: the band moves up to v = 35, pivot 27 */
  e = Band(w, h, 45, h);
  for (int x = 0; x < w; ++x) e[10 * w + x] = 0x80;
  cdcSeekAndRemoveEdgeBottom(e.data(), w, h, w, 30, 5, 40, 12, 0.0, 10, 0, 4);
  for (int x = 0; x < w; ++x) EXPECT_EQ(e[10 * w + x], 0x80);
  for (int y = 28; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(e[y * w + x], 0) << x << "," << y;
  /* no quiet band in range: the caller's row */
  e = Band(w, h, 0, h);
  cdcSeekAndRemoveEdgeBottom(e.data(), w, h, w, 30, 50, 20, 12, 0.0, 10, 0, 4);
  EXPECT_EQ(e[49 * w + 10], 0x80);
  EXPECT_EQ(e[51 * w + 10], 0);
}

/* Mended: a pivot column outside the map is taken as its nearest column
 * (exact-size maps: a column left of the map would clear bytes before it). */
TEST(cdcSeekAndRemoveEdgeBottom, PivotColumnIsClampedIntoTheMap) {
  const int w = 40, h = 30;
  for (double theta : {3.0, -3.0}) {
    for (int n : {-50, -1, 40, 400}) {
      const int inside = n < 0 ? 0 : w - 1;
      std::vector<uint8_t> guard(w * h + 2 * w, 0xAA);
      uint8_t* e = guard.data() + w;
      std::fill(e, e + w * h, 0x80);
      cdcSeekAndRemoveEdgeBottom(e, w, h, w, n, 15, 5, 12, theta, 10, 0, 4);
      Bytes ref(w * h, 0x80);
      cdcSeekAndRemoveEdgeBottom(ref.data(), w, h, w, inside, 15, 5, 12, theta, 10, 0, 4);
      EXPECT_EQ(Bytes(e, e + w * h), ref) << theta << " " << n;
      EXPECT_EQ(Bytes(guard.begin(), guard.begin() + w), Bytes(w, 0xAA)) << theta << " " << n;
      EXPECT_EQ(Bytes(guard.end() - w, guard.end()), Bytes(w, 0xAA)) << theta << " " << n;
    }
  }
}

TEST(cdcRemoveEdgeSide, TiltedSideLine) {
  const int w = 40, h = 60;
  Bytes e(w * h, 0xFF);
  cdcRemoveEdgeSide(e.data(), w, h, w, 10, 0, 3.0);
  auto cleared = [&](int y) {
    int n = 0;
    while (n < w && e[y * w + n] == 0) ++n;
    return n;
  };
  EXPECT_EQ(cleared(0), 10);
  EXPECT_EQ(e[10], 0xFF);
  /* o = 215: one more column about every 19 rows */
  for (int y = 0; y < h; ++y) EXPECT_EQ(cleared(y), 10 + ((y * 215 + 2048) >> 12)) << y;
  /* angle <= 0: from the line to the right edge */
  std::fill(e.begin(), e.end(), 0xFF);
  cdcRemoveEdgeSide(e.data(), w, h, w, 30, 0, -3.0);
  for (int y = 0; y < h; ++y) {
    const int xi = 30 + ((y * -215 + 2048) >> 12);
    for (int x = 0; x < w; ++x) ASSERT_EQ(e[y * w + x], x >= xi ? 0 : 0xFF) << x << "," << y;
  }
  /* lines outside the map: everything or nothing */
  std::fill(e.begin(), e.end(), 0xFF);
  cdcRemoveEdgeSide(e.data(), w, h, w, -5, 0, 0.0);
  EXPECT_EQ(e, Bytes(w * h, 0));
  std::fill(e.begin(), e.end(), 0xFF);
  cdcRemoveEdgeSide(e.data(), w, h, w, 500, 0, 0.0);
  EXPECT_EQ(e, Bytes(w * h, 0xFF));
  cdcRemoveEdgeSide(e.data(), w, h, w, 500, 0, 10.0);
  EXPECT_EQ(e, Bytes(w * h, 0));
}

/* ---- byte masks ---- */

TEST(cdcDilateErodeMask, OnePassOnACellAndABlock) {
  const int w = 7, h = 7;
  Bytes m(w * h, 0x01);
  m[3 * w + 3] = 0x41;
  Bytes d(w * h, 0);
  ASSERT_EQ(cdcDilateMask(m.data(), d.data(), w, h, w, w, 0x40, 1), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(d[y * w + x], (std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1) ? 0x41 : 0x01) << x << "," << y;
  ASSERT_EQ(cdcErodeMask(d.data(), d.data(), w, h, w, w, 0x40, 1), 1);
  EXPECT_EQ(d, m);
  /* zero passes: a copy; a negative count: one pass */
  Bytes c(w * h, 0);
  ASSERT_EQ(cdcDilateMask(m.data(), c.data(), w, h, w, w, 0x40, 0), 1);
  EXPECT_EQ(c, m);
  ASSERT_EQ(cdcDilateMask(m.data(), c.data(), w, h, w, w, 0x40, -3), 1);
  EXPECT_EQ(c[2 * w + 2], 0x41);
  EXPECT_EQ(c[1 * w + 1], 0x01);
}

TEST(cdcDilateErodeMask, AgreeWithOpenCVOnRandomMasks) {
  PyBatch batch;
  struct Job {
    int w, h, dilate, passes;
    Bytes in;
  };
  std::vector<Job> jobs;
  unsigned s = 12345;
  for (int k = 0; k < 8; ++k) {
    Job j{5 + k * 7, 3 + k * 5, k % 2, 1 + k % 3, {}};
    for (int i = 0; i < j.w * j.h; ++i) {
      s = s * 1103515245u + 12345u;
      j.in.push_back(((s >> 16) % 100) < (j.dilate ? 15u : 75u) ? 1 : 0);
    }
    batch.Add("morph", j.in,
              std::to_string(j.w) + " " + std::to_string(j.h) + " " + std::to_string(j.dilate) + " " +
                  std::to_string(j.passes));
    jobs.push_back(j);
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t k = 0; k < jobs.size(); ++k) {
    const Job& j = jobs[k];
    /* the mask in a wider stride, with other bits around */
    const int stride = j.w + 3;
    Bytes src(stride * j.h, 0x80), dst(stride * j.h, 0);
    for (int y = 0; y < j.h; ++y)
      for (int x = 0; x < j.w; ++x) src[y * stride + x] = static_cast<uint8_t>(0x80 | j.in[y * j.w + x]);
    const int r = j.dilate ? cdcDilateMask(src.data(), dst.data(), j.w, j.h, stride, stride, 0x01, j.passes)
                           : cdcErodeMask(src.data(), dst.data(), j.w, j.h, stride, stride, 0x01, j.passes);
    ASSERT_EQ(r, 1);
    const Bytes ref = batch.Output(static_cast<int>(k));
    ASSERT_EQ(ref.size(), j.in.size());
    for (int y = 0; y < j.h; ++y)
      for (int x = 0; x < j.w; ++x) ASSERT_EQ(dst[y * stride + x], 0x80 | ref[y * j.w + x]) << k << ": " << x << "," << y;
  }
}

TEST(cdcRemoveImageBorder, ClearsRunsFromTheBorder) {
  const int w = 6, h = 5;
  Bytes m(w * h, 0);
  for (int x = 0; x < w; ++x) m[x] = 0x40;
  for (int y = 1; y < 4; ++y) m[y * w + 2] = 0x40; /* hanging from the first row */
  m[2 * w + 4] = 0x40;                             /* an island */
  Bytes d(w * h, 0xEE);
  ASSERT_EQ(cdcRemoveImageBorder(m.data(), d.data(), w, h, w, w, 0x40, 0), 1);
  Bytes expect(w * h, 0);
  expect[2 * w + 4] = 0x40;
  EXPECT_EQ(d, expect);
  /* in place the row pass sees the runs the column pass wrote */
  Bytes in = m;
  in[4 * w + 0] = 0x40, in[4 * w + 1] = 0x40;
  ASSERT_EQ(cdcRemoveImageBorder(in.data(), in.data(), w, h, w, w, 0x40, 0x01), 1);
  EXPECT_EQ(in[4 * w + 1], 0x01); /* the row pass still saw the bit on copies */
  EXPECT_EQ(in[2 * w + 4], 0x40);
  EXPECT_EQ(cdcRemoveImageBorder(nullptr, d.data(), w, h, w, w, 0x40, 0), -2);
}

/* ---- bad inputs and maps smaller than 3 x 3 ---- */

TEST(cdcEdgeFamily, BadInputsAndTinyMapsAreRefusedWithNothingWritten) {
  const Bytes p(64 * 4, 200);
  Bytes e(64 * 4, 0xCD);
  const uint8_t* P = p.data();
  uint8_t* E = e.data();
  const int line[64] = {};
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"doc null src", [&] { return cdcGetDocEdges(1, 1, 1, 0, nullptr, 8, 8, 8, E, 8, 8, 8, 1, 0, 10, 10, 0, 0, 0, nullptr, nullptr); }},
      {"doc null map", [&] { return cdcGetDocEdges(1, 1, 1, 0, P, 8, 8, 8, nullptr, 8, 8, 8, 1, 0, 10, 10, 0, 0, 0, nullptr, nullptr); }},
      {"doc stride", [&] { return cdcGetDocEdges(1, 1, 1, 0, P, 8, 8, 0, E, 8, 8, 8, 1, 0, 10, 10, 0, 0, 0, nullptr, nullptr); }},
      {"doc map stride", [&] { return cdcGetDocEdges(1, 1, 1, 0, P, 8, 8, 8, E, 8, 8, 7, 1, 0, 10, 10, 0, 0, 0, nullptr, nullptr); }},
      {"doc width 2", [&] { return cdcGetDocEdges(1, 1, 1, 0, P, 8, 8, 8, E, 2, 8, 8, 1, 0, 10, 10, 0, 0, 0, nullptr, nullptr); }},
      {"doc height 2", [&] { return cdcGetDocEdges(1, 1, 1, 0, P, 8, 8, 8, E, 8, 2, 8, 1, 0, 10, 10, 0, 0, 0, nullptr, nullptr); }},
      {"doc src smaller", [&] { return cdcGetDocEdges(1, 1, 1, 0, P, 7, 8, 8, E, 8, 8, 8, 1, 0, 10, 10, 0, 0, 0, nullptr, nullptr); }},
      {"doc pair lines", [&] { return cdcGetDocEdges(1, 1, 1, 0, P, 8, 8, 8, E, 8, 8, 8, 1, 0, 10, 10, 0, 0, 1, line, nullptr); }},
      {"V width 1", [&] { return cdcGetDocEdgesV(P, 8, 8, 8, E, 1, 8, 8, 1, 0, 10, 0); }},
      {"V null", [&] { return cdcGetDocEdgesV(nullptr, 8, 8, 8, E, 8, 8, 8, 1, 0, 10, 0); }},
      {"chr height 2", [&] { return cdcGetDocEdgesChrominance(P, 8, 2, 8, E, 8, 8, 8, 0); }},
      {"chr map smaller", [&] { return cdcGetDocEdgesChrominance(P, 8, 8, 8, E, 8, 7, 8, 0); }},
      {"bg null", [&] { return cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, 8, 8, nullptr, 8, 0.7, 0.7, E, 8); }},
      {"bg stride", [&] { return cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, 8, 8, P, 8, 0.7, 0.7, E, 0); }},
      {"merge null", [&] { return cdcMergeIREdges(nullptr, E, 8, 8, 8); }},
      {"merge height", [&] { return cdcMergeIREdges(P, E, 8, 0, 8); }},
      {"ir radius", [&] { return cdcGetDocIREdges(1, 0, -1, 176, P, 8, 8, 8, E, 8, 8, 8); }},
      {"ir width 2", [&] { return cdcGetDocIREdges(1, 0, 1, 176, P, 8, 8, 8, E, 2, 8, 8); }},
      {"ir null", [&] { return cdcGetDocIREdges(1, 0, 1, 176, nullptr, 8, 8, 8, E, 8, 8, 8); }},
      {"black lum stride", [&] { return cdcGetBlackBackgroundEdge(255, 0, 1, 0, P, nullptr, E, 8, 8, 0, 0, 8, 10, 6, 1); }},
      {"black map stride", [&] { return cdcGetBlackBackgroundEdge(255, 0, 1, 0, P, nullptr, E, 8, 8, 8, 0, -8, 10, 6, 1); }},
      {"black null", [&] { return cdcGetBlackBackgroundEdge(255, 0, 1, 0, nullptr, nullptr, E, 8, 8, 8, 0, 8, 10, 6, 1); }},
      {"black height 2", [&] { return cdcGetBlackBackgroundEdge(255, 0, 1, 0, P, nullptr, E, 8, 2, 8, 0, 8, 10, 6, 1); }},
      {"edges width 2", [&] { return cdcGetEdges(1, 1, P, E, 2, 8, 8, 8, 10, 0, 0); }},
      {"edges null", [&] { return cdcGetEdges(1, 1, P, nullptr, 8, 8, 8, 8, 10, 0, 0); }},
      {"edgeschr stride", [&] { return cdcGetEdgesChrominance(P, E, 8, 8, 0, 8, 10); }},
      {"rgb null", [&] { return cdcGetRGBChEdges(nullptr, E, 3, 8, 8, 24, 8, 0, 1, 0, 0, 56); }},
      {"rgb stride", [&] { return cdcGetRGBChEdges(P, E, 3, 8, 8, 23, 8, 0, 1, 0, 0, 56); }},
      {"dilate null", [&] { return cdcDilateMask(nullptr, E, 8, 8, 8, 8, 1, 1); }},
      {"erode stride", [&] { return cdcErodeMask(P, E, 8, 8, 8, 0, 1, 1); }},
      {"border width", [&] { return cdcRemoveImageBorder(P, E, 0, 8, 8, 8, 1, 0); }},
  };
  for (const Case& c : cases) {
    std::fill(e.begin(), e.end(), 0xCD);
    EXPECT_EQ(c.call(), -2) << c.what;
    EXPECT_EQ(e, Bytes(e.size(), 0xCD)) << c.what;
  }
}

/* Mended: 3 x 3 maps are the smallest that work; on exact-size buffers every
 * filler stays inside them, with side ranges wider than the map. */
TEST(cdcEdgeFamily, SmallestMapsOnExactBuffers) {
  for (int w : {3, 4, 5}) {
    for (int h : {3, 4}) {
      Bytes p = Plane(w, h, [](int x, int y) { return (x * 97 + y * 31) % 256; });
      Bytes e(w * h, 0);
      const int lines[5] = {1, 2, 3, 4, 5};
      EXPECT_EQ(cdcGetDocEdges(1, 1, 0, 50, p.data(), w, h, w, e.data(), w, h, w, 1, 100, 5, 5, 0, 0, 0, nullptr, nullptr), 1);
      EXPECT_EQ(cdcGetDocEdges(1, 1, 0, 50, p.data(), w, h, w, e.data(), w, h, w, 1, 100, 5, 5, 0, 0, 1, lines, lines), 1);
      EXPECT_EQ(cdcGetDocEdgesV(p.data(), w, h, w, e.data(), w, h, w, 1, 100, 5, 0), 1);
      EXPECT_EQ(cdcGetDocEdgesChrominance(p.data(), w, h, w, e.data(), w, h, w, 20), 1);
      EXPECT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, w, h, e.data(), w, 0.7, 0.7, e.data(), w), 1);
      EXPECT_EQ(cdcGetDocIREdges(0, 50, 2, 176, p.data(), w, h, w, e.data(), w, h, w), 1);
      EXPECT_EQ(cdcGetBlackBackgroundEdge(255, 0, 0, 50, p.data(), nullptr, e.data(), w, h, w, 0, w, 10, 6, 1), 1);
      EXPECT_EQ(cdcGetEdges(1, 1, p.data(), e.data(), w, h, w, w, 5, 0, 0), 1);
      EXPECT_EQ(cdcGetEdgesChrominance(p.data(), e.data(), w, h, w, w, 5), 1);
      EXPECT_EQ(cdcDilateMask(p.data(), e.data(), w, h, w, w, 1, 2), 1);
      EXPECT_EQ(cdcErodeMask(p.data(), e.data(), w, h, w, w, 1, 2), 1);
      EXPECT_EQ(cdcRemoveImageBorder(p.data(), e.data(), w, h, w, w, 1, 0), 1);
      cdcSeekAndRemoveEdgeBottom(e.data(), w, h, w, 1, 1, 30, 12, 30.0, 2, 0, 0);
      cdcRemoveEdgeSide(e.data(), w, h, w, 1, 1, 45.0);
    }
  }
}

/* ---- allocation failures ---- */

TEST(cdcEdgeFamily, FailedAllocationsGiveMinus9AndLeakNothing) {
  const int w = 20, h = 16;
  const Bytes p = Plane(w, h, [](int x, int y) { return (x > 8 && y > 6) ? 60 : 200; });
  /* the IR map is marked but not confirmed */
  Bytes e(w * h, 0), ok(w * h, 0);
  ASSERT_EQ(cdcGetDocIREdges(1, 0, 1, 176, p.data(), w, h, w, ok.data(), w, h, w), 1);
  AllocHook::Reset();
  AllocHook::FailAt(1);
  EXPECT_EQ(cdcGetDocIREdges(1, 0, 1, 176, p.data(), w, h, w, e.data(), w, h, w), -9);
  EXPECT_EQ(AllocHook::Live(), 0);
  EXPECT_NE(e, Bytes(w * h, 0));
  EXPECT_NE(e, ok);
  /* the backing-region filter leaves the destination */
  Bytes m(w * h, 0x80), d(w * h, 0xEE);
  AllocHook::FailAt(1);
  EXPECT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, w, h, m.data(), w, 0.7, 0.7, d.data(), w), -9);
  EXPECT_EQ(d, Bytes(w * h, 0xEE));
  /* the black-backing mask row: nothing marked */
  std::fill(e.begin(), e.end(), 0);
  AllocHook::FailAt(1);
  EXPECT_EQ(cdcGetBlackBackgroundEdge(255, 0, 1, 0, p.data(), nullptr, e.data(), w, h, w, 0, w, 10, 6, 1), -9);
  EXPECT_EQ(e, Bytes(w * h, 0));
  /* dilation: the second pass fails; the first stays done */
  Bytes one(w * h, 0), two(w * h, 0), src(w * h, 0);
  src[8 * w + 10] = 1;
  ASSERT_EQ(cdcDilateMask(src.data(), one.data(), w, h, w, w, 1, 1), 1);
  AllocHook::FailAt(2);
  EXPECT_EQ(cdcDilateMask(src.data(), two.data(), w, h, w, w, 1, 3), -9);
  EXPECT_EQ(two, one);
  AllocHook::FailAt(1);
  EXPECT_EQ(cdcErodeMask(src.data(), two.data(), w, h, w, w, 1, 1), -9);
  EXPECT_EQ(two, src);
  /* distances too large for any work copy are a memory failure, not a wrap */
  std::fill(d.begin(), d.end(), 0xEE);
  EXPECT_EQ(cdcGetDocBGRegionEdgesOnly(INT_MAX, 8, INT_MAX, 8, w, h, m.data(), w, 0.7, 0.7, d.data(), w), -9);
  EXPECT_EQ(d, Bytes(w * h, 0xEE));
  std::fill(e.begin(), e.end(), 0);
  EXPECT_EQ(cdcGetDocIREdges(1, 0, INT_MAX, 176, p.data(), w, h, w, e.data(), w, h, w), -9);
  /* the seek's counters: the removal runs from the caller's row */
  Bytes s1 = Band(w, h, 10, h), s2 = s1, s3 = s1;
  AllocHook::FailAt(1);
  cdcSeekAndRemoveEdgeBottom(s1.data(), w, h, w, 5, 12, 10, 6, 0.0, 4, 0, 2);
  cdcSeekAndRemoveEdgeBottom(s2.data(), w, h, w, 5, 12, 10, 0, 0.0, 4, 0, 2); /* no blocks: no seek */
  EXPECT_EQ(s1, s2);
  cdcSeekAndRemoveEdgeBottom(s3.data(), w, h, w, 5, 12, 10, 6, 0.0, 4, 0, 2);
  EXPECT_EQ(AllocHook::Live(), 0);
  AllocHook::Reset();
}

/* ---- independent references and the document outline on feeder strips ---- */

struct Sample {
  FeederPage page;
  int n = 0, m = 0;
  float f = 1;
  Bytes org, lum;
};

Sample MakeSample(int dpi, int channels, int backing, double angle, unsigned seed) {
  FeederPageSpec s;
  s.dpi = dpi, s.channels = channels, s.backing = backing, s.angleDeg = angle, s.seed = seed;
  s.scanWIn = 2.0, s.scanHIn = 2.4, s.docWIn = 1.4, s.docHIn = 1.7, s.contentMarginIn = 0.12;
  Sample smp;
  smp.page = MakeFeederPage(s);
  smp.f = dpi / 100.0f;
  const FeederPage& p = smp.page;
  EXPECT_EQ(cdcGetResizeInfo(p.w, p.h, p.h, 0, &smp.n, &smp.m, nullptr, nullptr, smp.f, smp.f), 1);
  smp.org.assign(smp.n * smp.m, 0);
  smp.lum = smp.org;
  Bytes chr(smp.n * smp.m);
  EXPECT_EQ(cdcResizeFromTwoInputs(1, nullptr, p.px.data(), nullptr, smp.org.data(), smp.lum.data(), chr.data(),
                                   nullptr, smp.f, smp.f, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 8, channels, 0,
                                   p.w, 0, p.h, p.bpl, smp.n, smp.m, smp.n, 100),
            1);
  return smp;
}

TEST(cdcGetDocEdges, AgreesWithOpenCVFiltersOnSamples) {
  struct Case {
    int dpi, channels, backing, l, m, two, range, sideDiff;
    double angle;
  } cases[] = {
      {200, 1, 20, 10, 10, 1, 0, 1, 3.0},  {300, 3, 128, 8, 12, 1, 6, 0, -2.0}, {150, 1, 235, 3, 3, 1, 0, 1, 1.0},
      {400, 3, 20, 14, 9, 0, 0, 1, 5.0},   {600, 1, 128, 10, 4, 1, 30, 0, 0.5},
  };
  PyBatch batch;
  std::vector<Bytes> ours1, ours2;
  std::vector<int> ns;
  for (const Case& c : cases) {
    const Sample s = MakeSample(c.dpi, c.channels, c.backing, c.angle, c.dpi);
    Bytes e(s.n * s.m, 0);
    ASSERT_EQ(cdcGetDocEdges(0, c.two, c.sideDiff, c.range, s.lum.data(), s.n, s.m, s.n, e.data(), s.n, s.m, s.n, 1,
                             c.backing, c.l, c.m, c.backing, c.backing, 0, nullptr, nullptr),
              1);
    ours1.push_back(e);
    const int G = c.sideDiff ? 2 : std::max(c.range, 2);
    batch.Add("edges1", s.lum,
              std::to_string(s.n) + " " + std::to_string(s.m) + " " + std::to_string(c.l) + " " + std::to_string(c.m) +
                  " " + std::to_string(c.two) + " " + std::to_string(G));
    Bytes b(s.n * s.m, 0);
    ASSERT_EQ(cdcGetDocEdges(1, 0, c.sideDiff, c.range, s.lum.data(), s.n, s.m, s.n, b.data(), s.n, s.m, s.n, 1,
                             c.backing, c.l, c.m, c.backing + 3, c.backing - 2, 0, nullptr, nullptr),
              1);
    for (auto& v : b) v &= 0x20;
    ours2.push_back(b);
    batch.Add("notbacking", s.lum,
              std::to_string(s.n) + " " + std::to_string(s.m) + " " + std::to_string(c.backing) + " " +
                  std::to_string(c.l) + " " + std::to_string(c.backing + 3) + " " + std::to_string(c.backing - 2) + " " +
                  std::to_string(G));
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t k = 0; k < ours1.size(); ++k) {
    EXPECT_EQ(batch.Output(2 * k), ours1[k]) << "edge pass, case " << k;
    EXPECT_EQ(batch.Output(2 * k + 1), ours2[k]) << "not-backing marks, case " << k;
    size_t marks = 0;
    for (uint8_t v : ours1[k]) marks += v != 0;
    EXPECT_GT(marks, 100u) << k;
  }
}

/* Ground truth: with two directions on dark and gray backings, edges lie
 * along the whole document outline and nothing is marked in the backing
 * away from it. */
TEST(cdcGetDocEdges, FindTheOutlineOfFeederDocuments) {
  struct Case {
    int dpi, channels, backing;
    double angle;
  } cases[] = {{150, 1, 20, 2.0},  {200, 3, 128, -3.5}, {240, 1, 128, 7.0}, {300, 3, 20, 0.0},
               {400, 1, 20, -1.0}, {600, 3, 128, 4.5}};
  for (const Case& c : cases) {
    const Sample s = MakeSample(c.dpi, c.channels, c.backing, c.angle, 7 + c.dpi);
    const int n = s.n, m = s.m;
    Bytes e(n * m, 0);
    ASSERT_EQ(cdcGetDocEdges(1, 1, 1, 0, s.lum.data(), n, m, n, e.data(), n, m, n, 1, c.backing, 10, 10, c.backing,
                             c.backing, 0, nullptr, nullptr),
              1);
    const FeederPage& p = s.page;
    /* the centre of sample (i, j)'s 2x2 block in page pixels */
    auto centre = [&](int i, int j, double* x, double* y) {
      const int sx = static_cast<int>(s.f) == s.f ? j * static_cast<int>(s.f) : (j * static_cast<int>(s.f * 4096)) >> 12;
      const int sy = static_cast<int>(s.f) == s.f ? i * static_cast<int>(s.f) : (i * static_cast<int>(s.f * 4096)) >> 12;
      *x = sx + 1.0, *y = sy + 1.0;
    };
    int near = 0, total = 0;
    for (const auto& q : p.Outline(s.f)) {
      const double sj = (q.first - 1.0) / s.f, si = (q.second - 1.0) / s.f;
      if (si < 2 || si > m - 3) continue;
      ++total;
      bool found = false;
      for (int i = static_cast<int>(si) - 3; i <= static_cast<int>(si) + 3 && !found; ++i)
        for (int j = static_cast<int>(sj) - 3; j <= static_cast<int>(sj) + 3 && !found; ++j) {
          if (i < 0 || j < 0 || i >= m || j >= n || !(e[i * n + j] & 0xC0)) continue;
          found = std::hypot(i - si, j - sj) <= 2.0;
        }
      near += found;
    }
    ASSERT_GT(total, 100);
    EXPECT_GE(near, 0.98 * total) << c.dpi << " dpi, backing " << c.backing << ": " << near << " of " << total;
    int stray = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        double x, y;
        centre(i, j, &x, &y);
        if ((e[i * n + j] & 0xE0) && p.SignedDistance(x, y) < -3.0 * s.f) ++stray;
      }
    EXPECT_EQ(stray, 0) << c.dpi << " dpi, backing " << c.backing;
  }
}

TEST(cdcEdgeFamily, OneAndEightThreadsAgree) {
  const Sample s = MakeSample(300, 3, 20, 3.0, 5);
  const int n = s.n, m = s.m;
  Bytes ref;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    Bytes e(n * m, 0), ir(n * m, 0), inv(n * m), g(n * m, 0), k(n * m, 0);
    EXPECT_EQ(cdcGetDocEdges(1, 1, 0, 4, s.lum.data(), n, m, n, e.data(), n, m, n, 1, 20, 10, 10, 20, 22, 0, nullptr,
                             nullptr),
              1);
    EXPECT_EQ(cdcGetDocEdgesChrominance(s.org.data(), n, m, n, e.data(), n, m, n, 150), 1);
    EXPECT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, n, m, e.data(), n, 0.7, 0.7, e.data(), n), 1);
    EXPECT_EQ(cdcConvertImageIntoIRImage(0, s.lum.data(), nullptr, inv.data(), 8, n, m, m, n, 1, 0), 1);
    EXPECT_EQ(cdcGetDocIREdges(0, 4, 1, 200, inv.data(), n, m, n, ir.data(), n, m, n), 1);
    EXPECT_EQ(cdcMergeIREdges(ir.data(), e.data(), n, m, n), 1);
    EXPECT_EQ(cdcGetDocEdgesV(s.lum.data(), n, m, n, g.data(), n, m, n, 1, 20, 10, 0), 1);
    EXPECT_EQ(cdcGetBlackBackgroundEdge(255, 0, 0, 4, s.lum.data(), nullptr, g.data(), n, m, n, 0, n, 20, 6, 1), 1);
    EXPECT_EQ(cdcGetEdges(1, 1, s.lum.data(), k.data(), n, m, n, n, 10, 20, 20), 1);
    EXPECT_EQ(cdcGetEdgesChrominance(s.org.data(), k.data(), n, m, n, n, 100), 1);
    cdcRemoveEdgeSide(k.data(), n, m, n, 10, 5, 2.0);
    Bytes all = e;
    for (const Bytes* b : {&ir, &g, &k}) all.insert(all.end(), b->begin(), b->end());
    if (ref.empty())
      ref = all;
    else
      EXPECT_EQ(all, ref);
  }
  omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
