/*
 * contourpos_test.cpp - outline normalisation, depth profiles, the template
 *                       matcher and the template table of the
 *                       contour-position recogniser
 *
 * Worked cases as tables: the matcher's start distance and bounds, the
 * shape filter, coincident points, the apex class, untouched columns, the
 * refusal of outlines too long for the work buffers, and the life of the
 * table singleton.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orientation/aocontourpos.h"

namespace {

/* A chain through the given centres, stepped one cell at a time (a ring). */
void Chain(const std::vector<std::pair<int, int>>& c, std::vector<int32_t>* xs, std::vector<int32_t>* ys) {
  xs->clear();
  ys->clear();
  for (size_t j = 0; j < c.size(); ++j) {
    const auto a = c[j], b = c[(j + 1) % c.size()];
    const int ex = b.first - a.first, ey = b.second - a.second;
    const int m = std::max(std::abs(ex), std::abs(ey));
    for (int t = 0; t < m; ++t) {
      xs->push_back(a.first + t * ex / m);
      ys->push_back(a.second + t * ey / m);
    }
  }
}

/* A square template: centres around the border of 0..99, 20 steps. */
void SquareCentres(uint8_t c[AO_CONTOUR_CHECKPOINTS][2]) {
  const int pts[20][2] = {{0, 0},   {25, 0},  {50, 0},  {75, 0},  {99, 0},  {99, 25}, {99, 50},
                          {99, 75}, {99, 99}, {75, 99}, {50, 99}, {25, 99}, {0, 99},  {0, 75},
                          {0, 50},  {0, 25},  {0, 12},  {0, 6},   {0, 3},   {0, 1}};
  for (int k = 0; k < 20; ++k) {
    c[k][0] = static_cast<uint8_t>(pts[k][0]);
    c[k][1] = static_cast<uint8_t>(pts[k][1]);
  }
  c[20][0] = c[0][0];
  c[20][1] = c[0][1];
}

std::vector<std::pair<int, int>> SquareRing() { return {{0, 0}, {99, 0}, {99, 99}, {0, 99}}; }

TEST(ContourPath, DerivedFromCentresAsTheExample) {
  ContourTemplateTable* table = GetContourTemplateTable(0);
  ASSERT_NE(table, nullptr);
  const ContourTemplate& t = table->templates[AO_T_NUM_2_ARIAL];
  EXPECT_STREQ(t.name, "NUM_2_ARIAL");
  EXPECT_EQ(t.weight, 15);
  const ContourTemplatePath& p = t.paths[0];
  EXPECT_EQ(p.targetMinX[1], 56);
  EXPECT_EQ(p.targetMaxX[1], 76);
  EXPECT_EQ(p.targetMinY[1], -9);
  EXPECT_EQ(p.targetMaxY[1], 11);
  EXPECT_EQ(p.corridorMinX[1], 18);
  EXPECT_EQ(p.corridorMaxX[1], 86);
  EXPECT_EQ(p.corridorMinY[1], -20);
  EXPECT_EQ(p.corridorMaxY[1], 21);
  const ContourTemplatePath& q = t.paths[1];
  EXPECT_EQ(q.targetMinX[0], 51);
  EXPECT_EQ(q.targetMaxX[0], 71);
  EXPECT_EQ(q.targetMinY[0], 89);
  EXPECT_EQ(q.targetMaxY[0], 109);
  /* Corridor 0 and the terminator. */
  EXPECT_EQ(p.corridorMinX[0], -1);
  EXPECT_EQ(p.corridorMaxY[0], 101);
  EXPECT_EQ(p.targetMinX[21], -1);
  EXPECT_EQ(p.targetMaxY[21], -1);
  EXPECT_EQ(q.targetMinX[21], 100);
  EXPECT_EQ(q.corridorMinX[21], -2);
  EXPECT_EQ(q.corridorMaxX[21], 100);
  EXPECT_EQ(q.corridorMinY[0], -2);
  EXPECT_EQ(q.corridorMaxY[0], 100);
  EXPECT_STREQ(table->templates[AO_T_ENG_L_ARIAL].name, "ENG_L_ARIAL");
  EXPECT_EQ(table->templates[AO_T_ENG_L_ARIAL].weight, 5);
}

TEST(ContourPath, TurnedPathIsUprightPathTurnedForEveryTemplate) {
  ContourTemplateTable* table = GetContourTemplateTable(0);
  ASSERT_NE(table, nullptr);
  const int weights[AO_CONTOUR_TEMPLATES] = {15, 15, 20, 5,  5,  15, 15, 20, 5,  5,  10, 0,  15, 15, 0,  10,
                                             20, 0,  10, 15, 15, 0,  15, 15, 0,  0,  5,  15, 15, 5,  15, 15,
                                             15, 10, 15, 15, 15, 0,  5,  15, 15, 5,  15, 15, 10, 15, 15, 15,
                                             15, 15, 15, 15, 15, 10, 15, 15, 15, 15, 15, 15, 15};
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) {
    const ContourTemplate& t = table->templates[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.weight, weights[i]);
    EXPECT_EQ(t.name[sizeof t.name - 1], 0);
    const ContourTemplatePath &p = t.paths[0], &q = t.paths[1];
    /* Checkpoint 0 on the top row, 20 repeating it. */
    EXPECT_EQ((p.targetMinY[0] + p.targetMaxY[0]) >> 1, 0);
    EXPECT_EQ(p.targetMinX[20], p.targetMinX[0]);
    EXPECT_EQ(p.targetMinY[20], p.targetMinY[0]);
    for (int k = 0; k < AO_CONTOUR_PATH_LENGTH; ++k) {
      EXPECT_EQ(q.targetMinX[k], 99 - p.targetMaxX[k]);
      EXPECT_EQ(q.targetMaxX[k], 99 - p.targetMinX[k]);
      EXPECT_EQ(q.targetMinY[k], 99 - p.targetMaxY[k]);
      EXPECT_EQ(q.targetMaxY[k], 99 - p.targetMinY[k]);
      EXPECT_EQ(q.corridorMinX[k], 99 - p.corridorMaxX[k]);
      EXPECT_EQ(q.corridorMaxX[k], 99 - p.corridorMinX[k]);
      EXPECT_EQ(q.corridorMinY[k], 99 - p.corridorMaxY[k]);
      EXPECT_EQ(q.corridorMaxY[k], 99 - p.corridorMinY[k]);
      if (k >= 1 && k <= 20) {
        EXPECT_EQ(p.corridorMinX[k], std::min(p.targetMinX[k - 1], p.targetMinX[k]) - 10);
        EXPECT_EQ(p.corridorMaxY[k], std::max(p.targetMaxY[k - 1], p.targetMaxY[k]) + 10);
      }
    }
    /* A chain through the centres matches upright; turned point by point it
     * matches the turned path. */
    std::vector<std::pair<int, int>> c;
    for (int k = 0; k < 20; ++k) c.push_back({p.targetMinX[k] + 10, p.targetMinY[k] + 10});
    std::vector<int32_t> xs, ys;
    Chain(c, &xs, &ys);
    EXPECT_EQ(MatchContourTemplate(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), &p), 1);
    for (size_t i2 = 0; i2 < xs.size(); ++i2) {
      xs[i2] = 99 - xs[i2];
      ys[i2] = 99 - ys[i2];
    }
    EXPECT_EQ(MatchContourTemplate(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), &q), 1);
  }
}

TEST(ContourMatch, SquareRingMatchesItsTemplate) {
  uint8_t c[AO_CONTOUR_CHECKPOINTS][2];
  SquareCentres(c);
  ContourTemplatePath p, q;
  AOContourPathFromCentres(c, &p, &q);
  std::vector<int32_t> xs, ys;
  Chain(SquareRing(), &xs, &ys);
  ASSERT_EQ(MatchContourTemplate(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), &p), 1);
  EXPECT_EQ(MatchContourTemplate(xs.data(), ys.data(), 0, &p), 0);

}

/* The start test on its own: a ring of 42 points, every even one at the
 * same place, odd ones at the checkpoint centre. The walk reaches the
 * checkpoints through the odd points; the start test alone decides. */
int32_t StartCase(int ex, int ey) {
  ContourTemplatePath t;
  for (int k = 0; k < AO_CONTOUR_PATH_LENGTH; ++k) {
    t.targetMinX[k] = 20;
    t.targetMaxX[k] = 40;
    t.targetMinY[k] = 20;
    t.targetMaxY[k] = 40;
    t.corridorMinX[k] = -1000;
    t.corridorMaxX[k] = 1000;
    t.corridorMinY[k] = -1000;
    t.corridorMaxY[k] = 1000;
  }
  std::vector<int32_t> xs, ys;
  for (int i = 0; i < 42; ++i) {
    xs.push_back(i % 2 == 0 ? 30 + ex : 30);
    ys.push_back(i % 2 == 0 ? 30 + ey : 30);
  }
  return MatchContourTemplate(xs.data(), ys.data(), 42, &t);
}

TEST(ContourMatch, StartPointWithinSquaredDistance200) {
  struct {
    int ex, ey, expect;
  } cases[] = {{10, 10, 1} /* 200 */, {14, 2, 1} /* 200 */, {10, 11, 0} /* 221 */, {0, 15, 0} /* 225 */,
               {1, 14, 1} /* 197 */,  {14, 3, 0} /* 205 */};
  for (const auto& c : cases) EXPECT_EQ(StartCase(c.ex, c.ey), c.expect) << c.ex << "," << c.ey;
}

TEST(ContourMatch, TargetBoundsExclusiveCorridorBoundsInclusive) {
  /* Checkpoint 1 centred at (50, 0): box 40..60 exclusive. A chain along
   * the top row reaches it at x = 41, not at 40. */
  ContourTemplatePath t;
  for (int k = 0; k < AO_CONTOUR_PATH_LENGTH; ++k) {
    t.targetMinX[k] = t.targetMaxX[k] = t.targetMinY[k] = t.targetMaxY[k] = -1;
    t.corridorMinX[k] = -1;
    t.corridorMaxX[k] = 101;
    t.corridorMinY[k] = -1;
    t.corridorMaxY[k] = 101;
  }
  /* Checkpoint 0 at (0, 0); checkpoints 1..20 all at (50, 0) with a box
   * whose left bound is 40; the corridor of 1 ends at y = 5 inclusive. */
  t.targetMinX[0] = -10;
  t.targetMaxX[0] = 10;
  t.targetMinY[0] = -10;
  t.targetMaxY[0] = 10;
  for (int k = 1; k <= 20; ++k) {
    t.targetMinX[k] = 40;
    t.targetMaxX[k] = 60;
    t.targetMinY[k] = -10;
    t.targetMaxY[k] = 10;
  }
  t.corridorMinY[1] = 0;
  t.corridorMaxY[1] = 5;
  /* Points: (0,0) reaches 0; then x = 1..40 at y = 5 (on the corridor
   * bound: inside), and 20 points with x 41..60 reach 1..20 one by one. */
  std::vector<int32_t> xs{0}, ys{0};
  for (int x = 1; x <= 40; ++x) {
    xs.push_back(x);
    ys.push_back(5);
  }
  for (int x = 41; x <= 59; ++x) {
    xs.push_back(x);
    ys.push_back(5);
  }
  /* 19 points reach 1..19; one more at x = 59 reaches 20. */
  xs.push_back(59);
  ys.push_back(5);
  EXPECT_EQ(MatchContourTemplate(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), &t), 1);
  /* y = 6 on the way leaves the corridor. */
  std::vector<int32_t> ys6 = ys;
  ys6[10] = 6;
  EXPECT_EQ(MatchContourTemplate(xs.data(), ys6.data(), static_cast<int32_t>(xs.size()), &t), 0);
  /* Without the point at x = 41 the box's left bound 40 does not count:
   * one checkpoint short. */
  std::vector<int32_t> xs40 = xs, ys40 = ys;
  xs40.pop_back();
  ys40.pop_back();
  EXPECT_EQ(MatchContourTemplate(xs40.data(), ys40.data(), static_cast<int32_t>(xs40.size()), &t), 0);
}

TEST(ContourMatch, WanderingAfterCheckpoint20AndLeavingEarly) {
  uint8_t c[AO_CONTOUR_CHECKPOINTS][2];
  SquareCentres(c);
  ContourTemplatePath p, q;
  AOContourPathFromCentres(c, &p, &q);
  std::vector<int32_t> xs, ys;
  Chain(SquareRing(), &xs, &ys);
  /* After checkpoint 20 (back at (0, 0) from the left side), append a
   * detour through the middle of the square and back: still a match. */
  std::vector<int32_t> wx = xs, wy = ys;
  std::vector<std::pair<int, int>> detour;
  for (int i = 1; i <= 60; ++i) {
    wx.push_back(i);
    wy.push_back(i);
  }
  for (int i = 59; i >= 1; --i) {
    wx.push_back(i);
    wy.push_back(i);
  }
  EXPECT_EQ(MatchContourTemplate(wx.data(), wy.data(), static_cast<int32_t>(wx.size()), &p), 1);
  /* A detour into the middle between checkpoints 2 and 3 fails at once. */
  std::vector<int32_t> ex, ey;
  for (size_t i = 0; i < xs.size(); ++i) {
    ex.push_back(xs[i]);
    ey.push_back(ys[i]);
    if (xs[i] == 60 && ys[i] == 0) {
      for (int y = 1; y <= 40; ++y) {
        ex.push_back(60);
        ey.push_back(y);
      }
      for (int y = 39; y >= 1; --y) {
        ex.push_back(60);
        ey.push_back(y);
      }
    }
  }
  EXPECT_EQ(MatchContourTemplate(ex.data(), ey.data(), static_cast<int32_t>(ex.size()), &p), 0);
}

TEST(ContourTable, GetFreeFreeBeforeGetRebuild) {
  GetContourTemplateTable(1);
  EXPECT_EQ(GetContourTemplateTable(1), nullptr); /* free with no table */
  EXPECT_EQ(GetContourTemplateTable(7), nullptr); /* peek */
  ContourTemplateTable* a = GetContourTemplateTable(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetContourTemplateTable(0), a);
  EXPECT_EQ(GetContourTemplateTable(2), a);
  EXPECT_EQ(GetContourTemplateTable(1), nullptr);
  EXPECT_EQ(GetContourTemplateTable(-1), nullptr);
  ContourTemplateTable* b = GetContourTemplateTable(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memcmp(b->templates[0].name, "NUM_2_ARIAL", 12), 0);
  EXPECT_EQ(BuildContourTemplateTable(nullptr), -4003);
}

/* Normalisation of a contour given as points. */
struct Normalised {
  int ok = 0;
  int32_t n = -1, sw = -1, sh = -1;
  std::vector<int32_t> xs, ys;
};

Normalised Normalise(const std::vector<ZRPoint>& pts, int angle) {
  AOContour c{};
  c.points = const_cast<ZRPoint*>(pts.data());
  c.count = static_cast<int32_t>(pts.size());
  std::vector<int32_t> rx(AO_CONTOUR_MAX_POINTS), ry(AO_CONTOUR_MAX_POINTS);
  Normalised r;
  r.xs.assign(AO_CONTOUR_MAX_OUTLINE + 16, -7);
  r.ys.assign(AO_CONTOUR_MAX_OUTLINE + 16, -7);
  r.ok = NormaliseContourOutline(&c, angle, rx.data(), ry.data(), r.xs.data(), r.ys.data(), &r.n, &r.sw, &r.sh);
  return r;
}

std::vector<ZRPoint> Rect(int w, int h) {
  return {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
}

TEST(ContourOutline, PointLimitAndShapeFilter) {
  /* 1000 points accepted, 1001 skipped (a ring walked back and forth). */
  for (int count : {1000, 1001}) {
    std::vector<ZRPoint> pts;
    for (int i = 0; i < count; ++i) pts.push_back(ZRPoint{i % 20, (i / 20) % 2 == 0 ? 0 : 20});
    EXPECT_EQ(Normalise(pts, 0).ok, count <= 1000 ? 1 : 0) << count;
  }
  struct {
    int w, h, ok;
  } cases[] = {{10, 30, 1}, {10, 33, 0}, {30, 10, 1}, {33, 10, 0}, {0, 5, 0}, {0, 0, 1}};
  for (const auto& c : cases) {
    Normalised r = Normalise(Rect(c.w, c.h), 0);
    EXPECT_EQ(r.ok, c.ok) << c.w << "x" << c.h;
  }
  /* Turned coordinates are in 1/1024 cell: a horizontal stroke has turned
   * width 1024 per cell and is skipped; a single point is not. */
  EXPECT_EQ(Normalise({{3, 3}, {4, 3}, {3, 3}}, 0).ok, 0);
  /* At 90 degrees a vertical stroke turns horizontal. */
  EXPECT_EQ(Normalise(Rect(10, 30), 90).ok, 1);
  EXPECT_EQ(Normalise({}, 0).ok, 0);
}

TEST(ContourOutline, CoincidentPointsGiveAnEmptyOutlineAndFlatClasses) {
  Normalised r = Normalise({{5, 5}, {5, 5}, {5, 5}}, 0);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.sw, 0);
  EXPECT_EQ(r.sh, 0);
  int32_t T[11], B[11], L[11], R[11];
  ComputeDepthProfiles(r.xs.data(), r.ys.data(), r.n, r.sw, r.sh, T, B, L, R);
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(T[k], 0);
    EXPECT_EQ(B[k], 0);
    EXPECT_EQ(L[k], 0);
    EXPECT_EQ(R[k], 0);
  }
  EXPECT_EQ(ClassifyDepthProfile(T), AO_CLASS_FLAT);
}

TEST(ContourOutline, SquareScalesToTheFullBoxInUnitSteps) {
  Normalised r = Normalise(Rect(40, 40), 0);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.sw, 99);
  EXPECT_EQ(r.sh, 99);
  EXPECT_EQ(r.n, 4 * 99);
  for (int32_t i = 0; i < r.n; ++i) {
    const int32_t j = (i + 1) % r.n;
    EXPECT_LE(std::abs(r.xs[j] - r.xs[i]), 1);
    EXPECT_LE(std::abs(r.ys[j] - r.ys[i]), 1);
  }
  /* Nothing written past the outline. */
  EXPECT_EQ(r.xs[r.n], -7);
  int32_t T[11], B[11], L[11], R[11];
  ComputeDepthProfiles(r.xs.data(), r.ys.data(), r.n, r.sw, r.sh, T, B, L, R);
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(T[k], 0);
    EXPECT_EQ(B[k], 0);
  }
  EXPECT_EQ(ClassifyDepthProfile(T), AO_CLASS_FLAT);
}

TEST(ContourOutline, OutlineTooLongForTheBuffersIsSkipped) {
  /* 1000 points alternating between opposite corners: each pair adds 99
   * steps, far more than 19602. Nothing may be written past the buffer. */
  std::vector<ZRPoint> pts;
  for (int i = 0; i < 1000; ++i) pts.push_back(i % 2 == 0 ? ZRPoint{0, 0} : ZRPoint{50, 50});
  Normalised r = Normalise(pts, 0);
  EXPECT_EQ(r.ok, 0);
  for (size_t i = 0; i < r.xs.size(); ++i) ASSERT_EQ(r.xs[i], -7) << i;
  /* 198 such points give 197 x 99 + 99 = 19602 steps: just fits. */
  std::vector<ZRPoint> fit(pts.begin(), pts.begin() + 198);
  Normalised f = Normalise(fit, 0);
  EXPECT_EQ(f.ok, 1);
  EXPECT_EQ(f.n, 19602);
  EXPECT_EQ(f.xs[19602], -7);
  std::vector<ZRPoint> over(pts.begin(), pts.begin() + 200);
  EXPECT_EQ(Normalise(over, 0).ok, 0);
}

TEST(ContourOutline, UntouchedColumnKeepsFullDepth) {
  /* Two points only: (0, 0) and (99, 99) as an outline of one diagonal. */
  std::vector<int32_t> xs{0, 99}, ys{0, 99};
  int32_t T[11], B[11], L[11], R[11];
  ComputeDepthProfiles(xs.data(), ys.data(), 2, 99, 99, T, B, L, R);
  EXPECT_EQ(T[0], 0);
  EXPECT_EQ(T[10], 99);
  for (int k = 1; k < 10; ++k) {
    EXPECT_EQ(T[k], 99) << k;
    EXPECT_EQ(B[10 - k], 99) << k; /* the mirrored entry of an untouched column */
  }
  /* depthBottom of an untouched column is sh - 0 = 99. */
  std::vector<int32_t> x1{0}, y1{0};
  ComputeDepthProfiles(x1.data(), y1.data(), 1, 99, 99, T, B, L, R);
  EXPECT_EQ(T[0], 0);
  EXPECT_EQ(B[10], 99);
  EXPECT_EQ(T[5], 99);
  EXPECT_EQ(B[5], 99);
  EXPECT_EQ(L[5], 99);
  EXPECT_EQ(R[5], 99);
}

TEST(ContourOutline, ProfileClasses) {
  struct {
    int32_t P[11];
    int32_t cls;
  } cases[] = {
      {{40, 30, 20, 10, 5, 0, 5, 10, 20, 30, 40}, AO_CLASS_APEX},
      {{0, 30, 20, 10, 5, 0, 5, 10, 20, 30, 40}, AO_CLASS_OTHER},  /* column 0 as shallow as the middle */
      {{40, 0, 20, 10, 5, 0, 5, 10, 20, 30, 40}, AO_CLASS_OTHER},  /* column 1: not apex, not flat */
      {{40, 30, 20, 10, 5, 0, 5, 10, 20, 30, 0}, AO_CLASS_OTHER},
      {{0, 0, 0, 0, 0, 51, 0, 0, 0, 0, 0}, AO_CLASS_OPEN},
      {{0, 0, 0, 0, 0, 31, 0, 0, 0, 0, 0}, AO_CLASS_OPEN},
      {{0, 31, 0, 0, 0, 31, 0, 0, 0, 0, 0}, AO_CLASS_OTHER}, /* 31 not above P[1], then rules 4..6 fail */
      {{0, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0}, AO_CLASS_OTHER},
      {{0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0}, AO_CLASS_SHALLOW},
      {{99, 9, 9, 9, 9, 9, 9, 9, 9, 9, 99}, AO_CLASS_FLAT},
      {{9, 29, 10, 9, 9, 9, 9, 9, 9, 29, 9}, AO_CLASS_SHALLOW},
      {{9, 30, 10, 9, 9, 9, 9, 9, 9, 29, 9}, AO_CLASS_OTHER},
      {{99, 29, 10, 9, 9, 9, 9, 9, 9, 29, 99}, AO_CLASS_APEX}, /* apex is tried before flat */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(ClassifyDepthProfile(cases[i].P), cases[i].cls) << "case " << i;
}

TEST(ContourOutline, TurnFactors) {
  /* At 90 degrees (x, y) -> (-y, x) in 1/1024: a 10 x 30 rectangle becomes
   * 30 wide and 10 high, so its top profile is flat. */
  Normalised r = Normalise(Rect(10, 30), 90);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.sw, 99);
  EXPECT_EQ(r.sh, 99);
}

TEST(ContourFiveShape, HookAndBowlWalk) {
  /* A hook running down-right and back up-left in the upper right, a bowl
   * corner at the lower left, the middle column reached at (50, 40) and the
   * opening's innermost point above and left of it. */
  std::vector<int32_t> xs, ys;
  Chain({{0, 0}, {60, 0}, {90, 30}, {70, 10}, {5, 99}, {50, 40}, {50, 60}, {30, 30}}, &xs, &ys);
  const int32_t n = static_cast<int32_t>(xs.size());
  EXPECT_EQ(CheckFiveShapeUpright(xs.data(), ys.data(), n), 1);
  /* The same outline turned by 180 degrees passes the turned check. */
  std::vector<int32_t> tx, ty;
  Chain({{99, 99}, {39, 99}, {9, 69}, {29, 89}, {94, 0}, {49, 59}, {49, 39}, {69, 69}}, &tx, &ty);
  EXPECT_EQ(CheckFiveShapeTurned(tx.data(), ty.data(), static_cast<int32_t>(tx.size())), 1);
  EXPECT_EQ(CheckFiveShapeUpright(tx.data(), ty.data(), static_cast<int32_t>(tx.size())), 0);
  /* Without the way back up-left the second staircase stays at q1. */
  Chain({{0, 0}, {60, 0}, {90, 30}, {5, 99}, {50, 40}, {50, 60}, {30, 30}}, &xs, &ys);
  EXPECT_EQ(CheckFiveShapeUpright(xs.data(), ys.data(), static_cast<int32_t>(xs.size())), 0);
  /* A square: no point on the middle column after the bowl corner. */
  Chain(SquareRing(), &xs, &ys);
  EXPECT_EQ(CheckFiveShapeUpright(xs.data(), ys.data(), static_cast<int32_t>(xs.size())), 0);
  EXPECT_EQ(CheckFiveShapeTurned(xs.data(), ys.data(), static_cast<int32_t>(xs.size())), 0);
  /* One point, or none. */
  int32_t one = 0;
  EXPECT_EQ(CheckFiveShapeUpright(&one, &one, 1), 0);
  EXPECT_EQ(CheckFiveShapeTurned(nullptr, nullptr, 0), 0);
}

}  // namespace
