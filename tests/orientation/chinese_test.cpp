/*
 * chinese_test.cpp - the stroke path: character cut, rotated patch, pen
 *                    width, stroke extraction and end links, quarter turns
 *                    and the per-turn decision
 *
 * Patches are drawn in the test (bars, diagonals) so that the strokes the
 * extraction must find are known. The rotated patch is compared with a
 * bilinear reference written here in doubles on the same 1/128-pixel grid.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/memory.h"
#include "orientation/aochinese.h"

namespace {

/* ---- contours and pages ---- */

struct Box {
  std::vector<ZRPoint> pts;
  AOContour c{};
  Box(int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x) pts.push_back({x, y0});
    for (int y = y0 + 1; y <= y1; ++y) pts.push_back({x1, y});
    for (int x = x1 - 1; x >= x0; --x) pts.push_back({x, y1});
    for (int y = y1 - 1; y > y0; --y) pts.push_back({x0, y});
    c.points = pts.data();
    c.count = static_cast<int>(pts.size());
    c.minX = x0, c.maxX = x1, c.minY = y0, c.maxY = y1;
    c.width = x1 - x0 + 1, c.height = y1 - y0 + 1;
  }
};

/* A gray page with a smooth pattern of ink so that the sampling is tested. */
std::vector<uint8_t> Page(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 37 + y * 11 + (x * y) % 23) % 256);
  return p;
}

struct Prepared {
  AOChineseWork work{};
  int rc = 0;
  Prepared(const std::vector<uint8_t>& page, int w, int h, AOContour* cs, int n, double angle) {
    AOContourList list{cs, n, n};
    rc = AOChinesePrepare(&work, reinterpret_cast<const char*>(page.data()), 0, 0, &list, w, h, w, angle,
                          AO_PIXEL_GRAY);
  }
  ~Prepared() { AOChineseRelease(&work); }
  uint8_t at(int r, int c) const { return work.work[static_cast<int64_t>(r) * work.D + c]; }
};

TEST(ChineseCut, ElongationLimitAndAngleReduction) {
  const int w = 120, h = 80;
  const auto page = Page(w, h);
  struct Case {
    int x0, y0, x1, y1;
    double angle;
    int analysed;
  } cases[] = {
      {10, 10, 60, 20, 0.0, 0},   /* 50 x 10: more than 4:1 */
      {10, 10, 50, 20, 0.0, 1},   /* 40 x 10: 4:1 */
      {10, 10, 20, 50, 0.0, 1},   /* 10 x 40 */
      {10, 10, 20, 61, 0.0, 0},   /* 10 x 51 */
      {10, 10, 50, 20, 30.0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x1);
    Box b(k.x0, k.y0, k.x1, k.y1);
    Box big(0, 0, 60, 60); /* keeps the linear tables long enough */
    AOContour cs[2] = {b.c, big.c};
    Prepared pr(page, w, h, cs, 2, k.angle);
    ASSERT_EQ(pr.rc, 0);
    AOChinesePatch patch{};
    EXPECT_EQ(AOChineseCutCharacter(&pr.work, &b.c, &patch), k.analysed);
  }
  EXPECT_EQ(AOChineseReducedAngle(300.0), 30.0);
  EXPECT_EQ(AOChineseReducedAngle(270.0), 0.0);
  EXPECT_EQ(AOChineseReducedAngle(269.0), 269.0);

  /* 300 cuts exactly as 30; 0 takes the page box and threshold 128. */
  Box b(20, 15, 50, 35), big(0, 0, 70, 70);
  AOContour cs[2] = {b.c, big.c};
  AOChinesePatch p30{}, p300{}, p0{};
  {
    Prepared pr(page, w, h, cs, 2, 30.0);
    ASSERT_EQ(AOChineseCutCharacter(&pr.work, &b.c, &p30), 1);
  }
  {
    Prepared pr(page, w, h, cs, 2, 300.0);
    ASSERT_EQ(AOChineseCutCharacter(&pr.work, &b.c, &p300), 1);
  }
  {
    Prepared pr(page, w, h, cs, 2, 0.0);
    ASSERT_EQ(AOChineseCutCharacter(&pr.work, &b.c, &p0), 1);
  }
  EXPECT_EQ(p30.width, p300.width);
  EXPECT_EQ(p30.height, p300.height);
  EXPECT_EQ(p30.x0, p300.x0);
  EXPECT_EQ(p30.y0, p300.y0);
  EXPECT_EQ(p30.threshold, p300.threshold);
  int maxGray = 0;
  for (const ZRPoint& q : b.pts) maxGray = std::max<int>(maxGray, page[q.iY * w + q.iX]);
  EXPECT_EQ(p30.threshold, (maxGray + 384) >> 2);
  EXPECT_EQ(p0.threshold, 128);
  EXPECT_EQ(p0.x0, 19);
  EXPECT_EQ(p0.y0, 14);
  EXPECT_EQ(p0.width, 33);
  EXPECT_EQ(p0.height, 23);
}

TEST(ChineseCut, OutlineOffThePageIsPassedOver) {
  const int w = 60, h = 60;
  const auto page = Page(w, h);
  Box off(100, 100, 120, 120), big(0, 0, 40, 40);
  AOContour cs[2] = {off.c, big.c};
  Prepared pr(page, w, h, cs, 2, 10.0);
  ASSERT_EQ(pr.rc, 0);
  AOChinesePatch patch{};
  EXPECT_EQ(AOChineseCutCharacter(&pr.work, &off.c, &patch), 0);
}

/* The patch against a bilinear reference in doubles on the 1/128 grid. */
void CheckPatch(const std::vector<uint8_t>& page, int w, int h, double angle, int x0, int y0, int x1, int y1) {
  Box b(x0, y0, x1, y1), big(0, 0, w - 1, h - 1);
  AOContour cs[2] = {b.c, big.c};
  Prepared pr(page, w, h, cs, 2, angle);
  ASSERT_EQ(pr.rc, 0);
  AOChinesePatch patch{};
  ASSERT_EQ(AOChineseCutCharacter(&pr.work, &b.c, &patch), 1);
  const double rad = AOChineseReducedAngle(angle) * 3.14159265358979323846 / 180.0;
  const int64_t s = std::llabs(static_cast<int64_t>(std::sin(rad) * 128.0));
  const int64_t c = std::llabs(static_cast<int64_t>(std::cos(rad) * 128.0));
  int mismatches = 0, outside = 0;
  for (int i = 0; i < patch.height; ++i) {
    for (int j = 0; j < patch.width; ++j) {
      const double px = patch.x0 + (c * j + s * i) / 128.0, py = patch.y0 + (c * i - s * j) / 128.0;
      const double fx = std::floor(px), fy = std::floor(py);
      const int X = static_cast<int>(fx), Y = static_cast<int>(fy);
      int expect;
      if (X < 0 || Y < 0 || X >= w - 1 || Y >= h - 1) {
        expect = 128;
        ++outside;
      } else {
        const double ax = px - fx, ay = py - fy;
        auto g = [&](int yy, int xx) { return static_cast<double>(page[static_cast<size_t>(yy) * w + xx]); };
        const double v = (1 - ay) * ((1 - ax) * g(Y, X) + ax * g(Y, X + 1)) + ay * ((1 - ax) * g(Y + 1, X) + ax * g(Y + 1, X + 1));
        expect = v >= patch.threshold ? 255 : 0;
      }
      if (pr.at(i, j) != expect) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "angle " << angle;
  /* The two further rows and columns read by the analysis are paper. */
  for (int i = 0; i < patch.height + 2; ++i) EXPECT_EQ(pr.at(i, patch.width + 1), 255);
  for (int j = 0; j < patch.width + 2; ++j) EXPECT_EQ(pr.at(patch.height + 1, j), 255);
  (void)outside;
}

TEST(ChineseRender, BilinearSamplesOnTheFixedGrid) {
  const int w = 90, h = 70;
  const auto page = Page(w, h);
  CheckPatch(page, w, h, 0.0, 20, 15, 50, 40);
  CheckPatch(page, w, h, 20.0, 20, 15, 50, 40);
  CheckPatch(page, w, h, 30.0, 20, 15, 50, 40);
  CheckPatch(page, w, h, 330.0, 25, 20, 55, 45);
}

TEST(ChineseRender, AngleZeroCopiesTheThresholdedPageAndMarksTheLastRowAndColumn) {
  const int w = 40, h = 30;
  const auto page = Page(w, h);
  /* The box reaches the last row and column: cells sampled there are 128. */
  Box b(25, 15, 39, 29), big(0, 0, 39, 29);
  AOContour cs[2] = {b.c, big.c};
  Prepared pr(page, w, h, cs, 2, 0.0);
  AOChinesePatch patch{};
  ASSERT_EQ(AOChineseCutCharacter(&pr.work, &b.c, &patch), 1);
  for (int i = 0; i < patch.height; ++i)
    for (int j = 0; j < patch.width; ++j) {
      const int Y = 14 + i, X = 24 + j;
      const int expect = (Y >= h - 1 || X >= w - 1) ? 128 : (page[Y * w + X] >= 128 ? 255 : 0);
      ASSERT_EQ(pr.at(i, j), expect) << i << "," << j;
    }
}

/* ---- patches drawn in the test ---- */

struct Patch {
  int W, H, D;
  std::vector<char> plane; /* plane 0 of side D */
  std::vector<char> maps;
  Patch(int w, int h, int d = 160) : W(w), H(h), D(d), plane(static_cast<size_t>(d) * d, static_cast<char>(255)),
                                      maps(static_cast<size_t>(10) * d * d, 0) {}
  void Ink(int r, int c) { plane[static_cast<size_t>(r) * D + c] = 0; }
  void Rect(int r0, int c0, int r1, int c1) {
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) Ink(r, c);
  }
  std::vector<AOStroke> strokes = std::vector<AOStroke>(AO_STROKE_MAX);
  AOWord word{};
  int n = 0;
  void Extract(int pen, bool setMarks = true) {
    InitialAOWord(&word);
    if (setMarks) {
      word.rowMarks[0] = H / 3, word.rowMarks[1] = 2 * H / 3;
      word.colMarks[0] = W / 3, word.colMarks[1] = 2 * W / 3;
    }
    AOExtractStrokes(plane.data(), maps.data(), strokes.data(), &n, &word, W, H, D, pen, 0);
  }
  int Count(int type) const {
    int k = 0;
    for (int i = 0; i < n; ++i) k += strokes[i].type == type;
    return k;
  }
};

TEST(ChineseStrokes, BarGivesOneVerticalStroke) {
  Patch p(9, 26);
  p.Rect(3, 3, 22, 5); /* 3 wide, 20 high */
  p.Extract(3);
  EXPECT_EQ(p.Count(AO_STROKE_VERTICAL), 1);
  EXPECT_EQ(p.Count(AO_STROKE_HORIZONTAL), 0);
  const AOStroke& s = p.strokes[0];
  ASSERT_EQ(s.type, AO_STROKE_VERTICAL);
  EXPECT_EQ(s.minCol, 3);
  EXPECT_EQ(s.maxCol, 3);
  EXPECT_EQ(s.runLength, 19);
  EXPECT_EQ(p.word.bestV, 0);
  EXPECT_EQ(p.word.bestAll, 0);

  /* Turned on its side: one horizontal stroke. */
  Patch q(26, 9);
  q.Rect(3, 3, 5, 22);
  q.Extract(3);
  EXPECT_EQ(q.Count(AO_STROKE_HORIZONTAL), 1);
  EXPECT_EQ(q.Count(AO_STROKE_VERTICAL), 0);
}

TEST(ChineseStrokes, MiddlePointOnAMarkFallsInTheLaterZone) {
  for (int shift : {0, 1}) {
    Patch p(30, 30);
    p.Rect(4, 14, 23, 16); /* middle point of the stroke: row 4 + 10 = 14, column 14 */
    InitialAOWord(&p.word);
    p.Extract(3, false);
    ASSERT_EQ(p.Count(AO_STROKE_VERTICAL), 1);
    const AOStroke& s = p.strokes[0];
    const int rm = s.rows[s.count / 2], cm = s.cols[s.count / 2];
    /* Re-run with marks on (or one past) the middle point. */
    Patch q(30, 30);
    q.Rect(4, 14, 23, 16);
    InitialAOWord(&q.word);
    q.word.rowMarks[0] = rm + shift, q.word.rowMarks[1] = 29;
    q.word.colMarks[0] = cm + shift, q.word.colMarks[1] = 29;
    AOExtractStrokes(q.plane.data(), q.maps.data(), q.strokes.data(), &q.n, &q.word, q.W, q.H, q.D, 3, 0);
    const int zone = shift == 0 ? 1 : 0;
    EXPECT_EQ(q.word.zone[zone][zone][AO_KIND_V], 1) << shift;
  }
}

/* A one-pixel falling diagonal of n cells from (r, c). */
void Diagonal(Patch& p, int r, int c, int n, int dc) {
  for (int i = 0; i < n; ++i) p.Ink(r + i, c + i * dc);
}

TEST(ChineseStrokes, SlantedTraceLengthAndLinksWithoutStraightStrokes) {
  const int pen = 3;
  struct Case {
    int cells, dc, type, expected;
  } cases[] = {
      {pen + 1, 1, AO_STROKE_FALLING, 0}, /* last point number p: rejected */
      {pen + 2, 1, AO_STROKE_FALLING, 1},
      {pen + 1, -1, AO_STROKE_RISING, 0},
      {pen + 2, -1, AO_STROKE_RISING, 1},
      {20, 1, AO_STROKE_FALLING, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cells * k.dc);
    Patch p(30, 30);
    Diagonal(p, 4, k.dc > 0 ? 4 : 25, k.cells, k.dc);
    p.Extract(pen);
    EXPECT_EQ(p.Count(k.type), k.expected);
    EXPECT_EQ(p.Count(AO_STROKE_HORIZONTAL) + p.Count(AO_STROKE_VERTICAL), 0);
    for (int i = 0; i < p.n; ++i) {
      EXPECT_EQ(p.strokes[i].startLinks, 0);
      EXPECT_EQ(p.strokes[i].endLinks, 0);
    }
  }
  /* A cross of two diagonals: slanted strokes only, no links. */
  Patch x(40, 40);
  Diagonal(x, 5, 5, 25, 1);
  Diagonal(x, 5, 29, 25, -1);
  x.Extract(pen);
  EXPECT_GE(x.Count(AO_STROKE_FALLING) + x.Count(AO_STROKE_RISING), 2);
  for (int i = 0; i < x.n; ++i) EXPECT_EQ(x.strokes[i].startLinks | x.strokes[i].endLinks, 0);
}

TEST(ChineseStrokes, StartWalkReachingRowZeroLeavesNoStartLink) {
  const int pen = 2;
  for (int top : {0, 1}) {
    SCOPED_TRACE(top);
    Patch p(40, 40);
    p.Rect(top, 10, 5, 10);           /* a thin post up to row `top` */
    Diagonal(p, 6, 11, 20, 1);        /* the falling stroke below it */
    p.Rect(8, 2, 8, 9);               /* and a bar that is no stroke of the post */
    p.Extract(pen);
    int falling = -1;
    for (int i = 0; i < p.n; ++i)
      if (p.strokes[i].type == AO_STROKE_FALLING && p.strokes[i].count > 10) falling = i;
    ASSERT_GE(falling, 0);
    if (top == 0) {
      EXPECT_EQ(p.strokes[falling].startLinks, 0);
    }
  }
}

TEST(ChineseStrokes, EndLinksOfARisingStrokeUnderABar) {
  /* A bar with a rising stroke hanging from its middle: the start of the
   * rising stroke meets the bar; its far end meets nothing. */
  const int pen = 3;
  Patch p(50, 50);
  p.Rect(8, 5, 10, 44);   /* horizontal bar */
  for (int i = 0; i < 28; ++i) p.Rect(11 + i, 24 - i, 11 + i, 26 - i); /* rising stroke, 3 wide */
  p.Extract(pen);
  ASSERT_GE(p.Count(AO_STROKE_HORIZONTAL), 1);
  int rising = -1;
  for (int i = 0; i < p.n; ++i)
    if (p.strokes[i].type == AO_STROKE_RISING && (rising < 0 || p.strokes[i].count > p.strokes[rising].count)) rising = i;
  ASSERT_GE(rising, 0);
  EXPECT_NE(p.strokes[rising].startLinks & (AO_LINK_LEFT | AO_LINK_RIGHT), 0);
  EXPECT_EQ(p.strokes[rising].startLinks & (AO_LINK_ABOVE | AO_LINK_BELOW), 0);
  EXPECT_EQ(p.strokes[rising].endLinks, 0);
}

/* A one-pixel staircase from the upper right to the lower left, treads and
 * risers of 12 cells: with pen width 14 nothing of it is straight, and the
 * rising trace follows every cell. */
TEST(ChineseStrokes, SlantedTraceOfMoreThan199PointsIsNotStored) {
  for (int stairs : {8, 10}) {
    SCOPED_TRACE(stairs);
    Patch p(124, 124, 200);
    int r = 2, c = 118;
    for (int s = 0; s < stairs; ++s) {
      for (int i = 0; i < 12; ++i) p.Ink(r, c - i); /* tread, leftwards */
      c -= 11;
      for (int i = 1; i <= 12; ++i) p.Ink(r + i, c); /* riser, downwards */
      r += 12;
    }
    p.Extract(14);
    int longest = 0;
    for (int i = 0; i < p.n; ++i)
      if (p.strokes[i].type == AO_STROKE_RISING) longest = std::max(longest, p.strokes[i].count);
    if (stairs == 8) {
      EXPECT_GT(longest, 150);
    } else {
      EXPECT_LT(longest, 30); /* the 10-stair trace passed 199 points */
    }
  }
}

TEST(ChinesePenWidth, RunsAndThirds) {
  Patch p(40, 40);
  p.Rect(5, 5, 8, 34);    /* horizontal bar, 4 high */
  p.Rect(9, 18, 34, 21);  /* vertical bar, 4 wide */
  AOWord w{};
  const int pen = AOChinesePenWidth(p.plane.data(), 40, 40, p.D, &w);
  EXPECT_EQ(pen, 4);
  /* Ink: rows 5..8 hold 30 each, rows 9..34 hold 4 each: 224 in all, third 74. */
  EXPECT_EQ(w.rowMarks[0], 7);
  EXPECT_GT(w.rowMarks[1], w.rowMarks[0]);
  EXPECT_GE(w.colMarks[0], 5);
  /* A run of 100 is beyond the histograms. */
  Patch big(120, 20, 160);
  big.Rect(5, 5, 7, 104);
  EXPECT_EQ(AOChinesePenWidth(big.plane.data(), 120, 20, big.D, &w), -1);
}

/* ---- quarter turns and the decision ---- */

TEST(ChineseTurns, FourQuarterTurnsGiveTheStrokesBack) {
  Patch p(50, 44);
  p.Rect(8, 5, 10, 44);
  for (int i = 0; i < 25; ++i) p.Rect(11 + i, 24 - i, 11 + i, 26 - i);
  Diagonal(p, 12, 28, 20, 1);
  p.Rect(12, 40, 40, 42);
  p.Extract(3);
  ASSERT_GE(p.n, 3);
  std::vector<AOStroke> a(AO_STROKE_MAX), b(AO_STROKE_MAX), c(AO_STROKE_MAX), d(AO_STROKE_MAX);
  AOWord w1{}, w2{}, w3{}, w4{};
  AOTurnStrokes(p.strokes.data(), a.data(), &p.word, &w1, p.n, 0, p.W);
  AOTurnStrokes(a.data(), b.data(), &w1, &w2, p.n, 0, p.H);
  AOTurnStrokes(b.data(), c.data(), &w2, &w3, p.n, 0, p.W);
  AOTurnStrokes(c.data(), d.data(), &w3, &w4, p.n, 0, p.H);
  for (int i = 0; i < p.n; ++i) {
    SCOPED_TRACE(i);
    const AOStroke &s = p.strokes[i], &t = d[i];
    EXPECT_EQ(t.type, s.type);
    EXPECT_EQ(t.count, s.count);
    EXPECT_EQ(std::memcmp(t.rows, s.rows, s.count), 0);
    EXPECT_EQ(std::memcmp(t.cols, s.cols, s.count), 0);
    EXPECT_EQ(t.minRow, s.minRow);
    EXPECT_EQ(t.maxCol, s.maxCol);
    EXPECT_EQ(t.bendClass, s.bendClass);
    EXPECT_EQ(t.bowOffset, s.bowOffset);
    if (s.type == AO_STROKE_RISING || s.type == AO_STROKE_FALLING) {
      EXPECT_EQ(t.startLinks, s.startLinks);
      EXPECT_EQ(t.endLinks, s.endLinks);
    }
    /* One turn: kinds swap, the first point goes to (W - col, row). */
    const uint8_t kind1[9] = {0, 2, 1, 0, 8, 0, 0, 0, 4};
    EXPECT_EQ(a[i].type, kind1[s.type]);
    const int from = s.type == AO_STROKE_FALLING ? s.count - 1 : 0;
    EXPECT_EQ(a[i].rows[0], p.W - s.cols[from]);
    EXPECT_EQ(a[i].cols[0], s.rows[from]);
  }
  EXPECT_EQ(std::memcmp(w4.zone, p.word.zone, sizeof w4.zone), 0);
  EXPECT_EQ(std::memcmp(w4.border, p.word.border, sizeof w4.border), 0);
  EXPECT_EQ(w2.bestH, p.word.bestH);
  EXPECT_EQ(w1.bestH, p.word.bestV);
  EXPECT_EQ(w1.zone[0][0][AO_KIND_H], p.word.zone[0][2][AO_KIND_V]);
  EXPECT_EQ(w1.countR1, p.word.countF1);
  EXPECT_EQ(w1.countR, p.word.countF);
  /* A link below becomes a link on the right. */
  AOStroke one{}, turned{};
  one.type = AO_STROKE_RISING;
  one.count = 1;
  one.startLinks = AO_LINK_BELOW | AO_LINK_LEFT;
  one.endLinks = AO_LINK_ABOVE;
  AOWord w{}, tw{};
  AOTurnStrokes(&one, &turned, &w, &tw, 1, 0, 10);
  EXPECT_EQ(turned.startLinks, AO_LINK_RIGHT | AO_LINK_BELOW);
  EXPECT_EQ(turned.endLinks, AO_LINK_LEFT);
  EXPECT_EQ(turned.type, AO_STROKE_FALLING);
}

TEST(ChineseJudge, VoteIndicesAndNoRisingStroke) {
  struct Case {
    int q, X, index;
  } cases[] = {{2, 270, 3}, {3, 180, 3}, {1, 90, 2}, {0, 0, 0}, {1, 0, 3}, {3, 0, 1}, {0, 270, 1}, {2, 0, 2}};
  for (const Case& k : cases) EXPECT_EQ(AOTurnVoteIndex(k.q, k.X), k.index) << k.q << " " << k.X;

  std::vector<AOStroke> s(AO_STROKE_MAX);
  AOWord w{};
  InitialAOWord(&w);
  s[0].type = AO_STROKE_FALLING;
  s[0].count = 5;
  w.listF[0] = 0;
  w.countF = 1;
  int32_t angle = -1;
  EXPECT_EQ(AOJudgeTurn(s.data(), &w, 1, 40, 40, 0, &angle), 0);
  EXPECT_EQ(angle, 0);
}

/* Rising stroke T with links, falling strokes; a judge with a cross. */
TEST(ChineseJudge, CrossWithoutFallingStrokeIsUpright) {
  std::vector<AOStroke> s(AO_STROKE_MAX);
  AOWord w{};
  InitialAOWord(&w);
  s[1].type = AO_STROKE_RISING;
  s[1].count = 10;
  s[1].startLinks = 0x55;
  w.listR1[0] = 1;
  w.countR1 = 1;
  int32_t angle = -1;
  EXPECT_EQ(AOJudgeTurn(s.data(), &w, 2, 40, 40, 0, &angle), 1);
  EXPECT_EQ(angle, 0);
}

/* Two pairs of equal score: the earlier one is judged. The later falling
 * stroke meets vertical strokes above and below at its end, which would
 * refuse the pair. */
TEST(ChineseJudge, EqualPairScoresKeepTheEarlierPair) {
  auto stroke = [](AOStroke& s, int type, int r0, int c0, int rL, int cL) {
    s.type = static_cast<uint8_t>(type);
    s.count = 2;
    s.rows[0] = static_cast<uint8_t>(r0), s.cols[0] = static_cast<uint8_t>(c0);
    s.rows[1] = static_cast<uint8_t>(rL), s.cols[1] = static_cast<uint8_t>(cL);
    s.minRow = static_cast<uint8_t>(std::min(r0, rL)), s.maxRow = static_cast<uint8_t>(std::max(r0, rL));
    s.minCol = static_cast<uint8_t>(std::min(c0, cL)), s.maxCol = static_cast<uint8_t>(std::max(c0, cL));
  };
  for (bool refusedFirst : {false, true}) {
    std::vector<AOStroke> s(AO_STROKE_MAX);
    stroke(s[0], AO_STROKE_RISING, 5, 20, 35, 5);  /* the left leg of a roof */
    stroke(s[1], AO_STROKE_FALLING, 5, 20, 35, 35);
    stroke(s[2], AO_STROKE_FALLING, 5, 20, 35, 35);
    s[2].endLinks = AO_LINK_ABOVE | AO_LINK_BELOW;
    AOWord w{};
    InitialAOWord(&w);
    w.listR1[0] = 0;
    w.countR1 = 1;
    w.listF1[0] = refusedFirst ? 2 : 1;
    w.listF1[1] = refusedFirst ? 1 : 2;
    w.countF1 = 2;
    int32_t angle = -1;
    EXPECT_EQ(AOJudgeTurn(s.data(), &w, 3, 40, 40, 0, &angle), refusedFirst ? 0 : 1);
    EXPECT_EQ(angle, 180);
  }
}

/* ---- the recogniser ---- */

int g_calls = 0, g_failAt = 0;
void* FailingAlloc(size_t n) { return ++g_calls == g_failAt ? nullptr : malloc(n); }
void* FailingRealloc(void* p, size_t n) { return ++g_calls == g_failAt ? nullptr : realloc(p, n); }
size_t Usable(void* p) { return malloc_usable_size(p); }

TEST(ChineseProc, ArgumentsPreparationAndBlankCharacters) {
  const int w = 80, h = 60;
  std::vector<uint8_t> page(static_cast<size_t>(w) * h, 255);
  Box b(10, 10, 40, 40);
  AOContourList list{&b.c, 1, 1};
  int32_t votes[AO_VOTE_BINS] = {0};
  const char* px = reinterpret_cast<const char*>(page.data());
  EXPECT_EQ(AOChineseProc(nullptr, 0, 0, nullptr, &list, w, h, w, 0.0, AO_PIXEL_GRAY, 0, votes), -4003);
  EXPECT_EQ(AOChineseProc(px, 0, 0, nullptr, nullptr, w, h, w, 0.0, AO_PIXEL_GRAY, 0, votes), -4003);
  EXPECT_EQ(AOChineseProc(px, 0, 0, nullptr, &list, w, h, w, 0.0, AO_PIXEL_GRAY, 0, nullptr), -4003);
  EXPECT_EQ(AOChineseProc(px, 0, 0, nullptr, &list, 0, h, w, 0.0, AO_PIXEL_GRAY, 0, votes), -4003);
  EXPECT_EQ(AOChineseProc(px, 0, 0, nullptr, &list, w, h, 1, 0.0, AO_PIXEL_BW, 0, votes), -4003);
  /* A blank character: nothing recognised, no vote. */
  EXPECT_EQ(AOChineseProc(px, 0, 0, nullptr, &list, w, h, w, 15.0, AO_PIXEL_GRAY, 0, votes), 0);
  for (int v : votes) EXPECT_EQ(v, 0);
  /* An empty list analyses nothing. */
  AOContourList empty{nullptr, 0, 0};
  EXPECT_EQ(AOChineseProc(px, 0, 0, nullptr, &empty, w, h, w, 0.0, AO_PIXEL_GRAY, 0, votes), 0);

  /* Failed preparation steps give their codes. */
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 200);
  struct Case {
    int failAt, kind;
    int32_t code;
    const std::vector<uint8_t>* img;
  } cases[] = {
      {1, AO_PIXEL_GRAY, AO_CHINESE_NO_LINEAR, &page}, {2, AO_PIXEL_GRAY, AO_CHINESE_NO_PRODUCT, &page},
      {3, AO_PIXEL_BW, AO_CHINESE_NO_MASK, &page},     {3, AO_PIXEL_RGB, AO_CHINESE_NO_GRAY, &rgb},
      {3, AO_PIXEL_GRAY, AO_CHINESE_NO_WORK, &page},   {4, AO_PIXEL_RGB, AO_CHINESE_NO_WORK, &rgb},
  };
  for (const Case& k : cases) {
    SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable);
    g_calls = 0;
    g_failAt = k.failAt;
    const int32_t rc = AOChineseProc(reinterpret_cast<const char*>(k.img->data()), 0, 0, nullptr, &list, w, h, w,
                                     0.0, k.kind, 0, votes);
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, k.code) << k.failAt << " " << k.kind;
  }
  for (int v : votes) EXPECT_EQ(v, 0);
}

}  // namespace
