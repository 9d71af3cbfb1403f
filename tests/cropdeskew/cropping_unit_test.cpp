// Shadow bands, border runs, ROI cuts and fill, and the dark border cut on
// small hand-built planes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcdarkcut.h"
#include "cropping_fixture.h"

namespace {

// A luminance plane whose rows (top/bottom) or columns (left/right) follow
// a profile indexed by the step across the border.
struct Profile {
  int W = 40, H = 40;
  std::vector<uint8_t> lum;
  std::vector<int> list, table;
  // values[i + before] for i = -before .. after-1, border at base, dir +-1
  Profile(bool rows, int base, int dir, int before, const std::vector<int>& values) {
    lum.assign((size_t)W * H, (uint8_t)values.front());
    int n = (int)values.size();
    for (int q = 0; q < W; ++q) {
      for (int idx = 0; idx < n; ++idx) {
        int pos = base + (idx - before) * dir;
        if (pos < 0 || pos >= (rows ? H : W)) continue;
        if (rows)
          lum[(size_t)pos * W + q] = (uint8_t)values[idx];
        else
          lum[(size_t)q * W + pos] = (uint8_t)values[idx];
      }
    }
    for (int i = 10; i < 30; ++i) list.push_back(i);
    table.assign(40, 0);
  }
};

int ShadowTB(const Profile& p, int dir, int base, int nMinRun, int nMaxRun, int* out, int n = -1,
             int nMinSamples = 8) {
  return cdcDetectShadowTB(dir, out, p.lum.data(), p.W, p.H, p.W, n < 0 ? (int)p.list.size() : n, base,
                           p.list.data(), p.table.data(), nMinSamples, 8, 8, 5, 4, nMinRun, nMaxRun, 10, 18, 16, 40,
                           3);
}

TEST(CroppingShadowTB, Table) {
  struct Case {
    const char* name;
    int dir;
    std::vector<int> values;  // i = -5 .. 7
    int nMinRun, nMaxRun;
    int want;
  } cases[] = {
      // a darkening of 20 per row, then a brightening of 16: END at that row
      {"dark then bright", 1, {60, 60, 60, 60, 60, 40, 20, 36, 36, 36, 36, 36, 36}, 4, 6, -2},
      {"dark then bright, bottom", -1, {60, 60, 60, 60, 60, 40, 20, 36, 36, 36, 36, 36, 36}, 6, 4, -2},
      // 0.04 inch of gentle brightening from the border: no shadow where the
      // longest gentle run is the short one (bottom), a band where it is not
      {"gentle run, bottom limits", -1, {60, 60, 60, 60, 60, 65, 70, 75, 80, 80, 80, 80, 80}, 6, 4, 0},
      {"gentle run, top limits", 1, {60, 60, 60, 60, 60, 65, 70, 75, 80, 80, 80, 80, 80}, 4, 6, -3},
      {"flat", 1, {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90}, 4, 6, 0},
  };
  for (const Case& c : cases) {
    const int base = 20;
    Profile p(true, base, c.dir, 5, c.values);
    int out = 77;
    EXPECT_EQ(ShadowTB(p, c.dir, base, c.nMinRun, c.nMaxRun, &out), 1) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }
}

// The quiet counter Q and the flag B of the top/bottom machine: a rise
// inside the document ends the band only after nQuiet flat steps before it,
// and never once a gentle rise began at or before the border (B).
TEST(CroppingShadowTB, QuietCounterAndBorderRunFlag) {
  struct Case {
    const char* name;
    std::vector<int> values;  // i = -5 .. 7
    int want;
  } cases[] = {
      // five flat steps up to the border (Q = 5), a small rise at step 1
      {"quiet, small rise", {100, 100, 100, 100, 100, 100, 102, 102, 102, 102, 102, 102, 102}, -1},
      // the same with a gentle rise at step 1
      {"quiet, gentle rise", {100, 100, 100, 100, 100, 100, 105, 105, 105, 105, 105, 105, 105}, -1},
      // exactly nQuiet flat steps (a small first step resets Q): still ends
      {"quiet of nQuiet, small rise", {99, 100, 100, 100, 100, 100, 102, 102, 102, 102, 102, 102, 102}, -1},
      {"quiet of nQuiet, gentle rise", {99, 100, 100, 100, 100, 100, 105, 105, 105, 105, 105, 105, 105}, -1},
      // only three flat steps (Q = 3 < nQuiet) before the small rise
      {"short quiet", {100, 101, 102, 102, 102, 102, 104, 104, 104, 104, 104, 104, 104}, 0},
      // Q = 4, then a gentle rise at the border itself sets B: the small
      // rise after it restarts the run instead of ending the band
      {"rise at the border", {100, 100, 100, 100, 100, 105, 106, 106, 106, 106, 106, 106, 106}, 0},
  };
  for (const Case& c : cases) {
    const int base = 20;
    Profile p(true, base, 1, 5, c.values);
    int out = 77;
    EXPECT_EQ(ShadowTB(p, 1, base, 4, 6, &out), 1) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(CroppingShadowTB, NothingToMeasure) {
  Profile p(true, 20, 1, 5, {60, 60, 60, 60, 60, 40, 20, 36, 36, 36, 36, 36, 36});
  int out = 5;
  EXPECT_EQ(ShadowTB(p, 1, 20, 4, 6, &out, 7, 8), 105);  // n = nMinSamples - 1
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(ShadowTB(p, 1, 1000, 4, 6, &out), 105);  // profile outside the image
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(cdcDetectShadowTB(1, &out, p.lum.data(), p.W, p.H, p.W, 20, 20, nullptr, p.table.data(), 8, 8, 8, 5,
                              4, 4, 6, 10, 18, 16, 40, 3),
            105);
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(cdcDetectShadowTB(1, &out, nullptr, p.W, p.H, p.W, 20, 20, p.list.data(), p.table.data(), 8, 8, 8, 5,
                              4, 4, 6, 10, 18, 16, 40, 3),
            -2);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(cdcDetectShadowTB(1, nullptr, p.lum.data(), p.W, p.H, p.W, 20, 20, p.list.data(), p.table.data(), 8,
                              8, 8, 5, 4, 4, 6, 10, 18, 16, 40, 3),
            -2);
  EXPECT_EQ(cdcDetectShadowTB(1, &out, p.lum.data(), p.W, 0, p.W, 20, 20, p.list.data(), p.table.data(), 8, 8, 8,
                              5, 4, 4, 6, 10, 18, 16, 40, 3),
            -2);
  // a column list entry outside the offset table is skipped, never read
  std::vector<int> bad = {-5, 1000, -5, 1000, -5, 1000, -5, 1000};
  out = 5;
  EXPECT_EQ(cdcDetectShadowTB(1, &out, p.lum.data(), p.W, p.H, p.W, 8, 20, bad.data(), p.table.data(), 8, 8, 8, 5,
                              4, 4, 6, 10, 18, 16, 40, 3),
            105);
}

TEST(CroppingShadowLR, FlagOneReportsZeroForRunAndStrongEndings) {
  struct Case {
    const char* name;
    std::vector<int> values;  // i = -2 .. 7
    int flag0, flag1;
  } cases[] = {
      // a strong darkening at the border, then flat: ends one step in
      {"strong change", {60, 60, 10, 10, 10, 10, 10, 10, 10, 10}, -1, 0},
      // slight darkening, then a run of moderate brightening from step 3
      {"run", {60, 60, 60, 59, 58, 66, 74, 82, 90, 90}, -2, 0},
  };
  for (const Case& c : cases) {
    for (int flag = 0; flag < 2; ++flag) {
      Profile p(false, 20, 1, 2, c.values);
      int out = 9;
      ASSERT_EQ(cdcDetectShadowLR(1, flag, &out, p.lum.data(), p.W, p.H, p.W, 4, 20, p.list.data(),
                                  p.table.data(), 8, 4, 8, 2, 4, 6, 18, 16, 40),
                1)
          << c.name;
      EXPECT_EQ(out, flag ? c.flag1 : c.flag0) << c.name << " flag " << flag;
    }
  }
  Profile p(false, 20, 1, 2, cases[0].values);
  int out = 9;
  EXPECT_EQ(cdcDetectShadowLR(1, 0, &out, p.lum.data(), p.W, p.H, p.W, 3, 20, p.list.data(), p.table.data(), 8, 4,
                              8, 2, 4, 6, 18, 16, 40),
            105);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(cdcDetectShadowLR(1, 0, &out, p.lum.data(), p.W, p.H, p.W, 4, 500, p.list.data(), p.table.data(), 8,
                              4, 8, 2, 4, 6, 18, 16, 40),
            105);
}

// The left/right machine past its limit (nAfter 8, nEndMargin 2: limit 6):
// a sharp rise after a flat part of at least nQuiet steps finishes the
// scan, and the flat-part rule of FINAL reports the rise's step when the
// flat part was dark (mean <= 101) and flag is 0; a bright flat part is
// paper (0 with flag 0, the step before the rise with flag 1). A flat part
// shorter than nQuiet is forgotten. A flat part running to the end is the
// whole profile (nAfter) when dark, or with flag 1.
TEST(CroppingShadowLR, FlatPartRuleAndSharpRiseAfterTheLimit) {
  struct Case {
    const char* name;
    std::vector<int> values;  // i = -2 .. 7
    int flag0, flag1;
  } cases[] = {
      {"dark flat, rise at 6", {100, 99, 98, 97, 96, 95, 94, 93, 120, 120}, -6, -5},
      // the flat part ends on three level steps (a run of L = 3 at the rise):
      // the rule still applies
      {"dark flat then level, rise at 6", {100, 99, 98, 97, 96, 96, 96, 96, 123, 123}, -6, -5},
      {"bright flat, rise at 6", {200, 199, 198, 197, 196, 195, 194, 193, 230, 230}, 0, -5},
      // a flat part of exactly nQuiet (four darkening steps after a run)
      {"flat of nQuiet, rise at 6", {90, 92, 94, 96, 95, 94, 93, 92, 119, 119}, -6, -5},
      // the same flat part ended by a gentle rise: the step before it, no flat-part rule
      {"flat of nQuiet, gentle rise at 6", {90, 92, 94, 96, 95, 94, 93, 92, 100, 100}, -5, -5},
      {"short flat, rise at 6", {100, 102, 104, 106, 108, 107, 106, 105, 132, 132}, 0, 0},
      {"dark flat to the end", {100, 99, 98, 97, 96, 95, 94, 93, 92, 91}, -8, -8},
      {"bright flat to the end", {200, 199, 198, 197, 196, 195, 194, 193, 192, 191}, 0, -8},
  };
  for (const Case& c : cases) {
    for (int flag = 0; flag < 2; ++flag) {
      Profile p(false, 20, 1, 2, c.values);
      int out = 9;
      ASSERT_EQ(cdcDetectShadowLR(1, flag, &out, p.lum.data(), p.W, p.H, p.W, 4, 20, p.list.data(),
                                  p.table.data(), 2, 4, 8, 2, 4, 4, 18, 16, 40),
                1)
          << c.name;
      EXPECT_EQ(out, flag ? c.flag1 : c.flag0) << c.name << " flag " << flag;
    }
  }
}

// ---------------------------------------------------------------- runs

struct Runs {
  int W = 40, H = 30;
  std::vector<uint8_t> e;
  std::vector<int> top, left, right, bottom;
  Runs() : e((size_t)40 * 30, 0), top(40, 7), left(30, 7), right(30, 7), bottom(40, 7) {}
  uint8_t& at(int y, int x) { return e[(size_t)y * W + x]; }
  int Run(double angle, int minRun = 10, int maxGap = 3, int depth = 3) {
    return cdcCompensateRotatedBorder(e.data(), W, H, W, top.data(), left.data(), right.data(), bottom.data(),
                                      angle, depth, maxGap, minRun);
  }
  static int Sum(const std::vector<int>& v) {
    int s = 0;
    for (int x : v) s += x;
    return s;
  }
};

TEST(CroppingRuns, SmallAnglesClearEverything) {
  for (double a : {0.05, -0.09, 0.0}) {
    Runs r;
    for (int x = 0; x < 40; ++x) r.at(0, x) = 0x80;
    EXPECT_EQ(r.Run(a), 1);
    EXPECT_EQ(Runs::Sum(r.top) + Runs::Sum(r.left) + Runs::Sum(r.right) + Runs::Sum(r.bottom), 0) << a;
  }
}

TEST(CroppingRuns, LengthsGapsAndEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> spans;  // [a, b] columns of row 0 set
    double angle;
    int index, count;                         // expected non-zero top entry (-1: none)
  } cases[] = {
      {"minRun bytes ignored", {{5, 14}}, 0.5, -1, 0},
      {"minRun + 1 used, at start", {{5, 15}}, 0.5, 5, 11},
      {"negative angle: at end", {{5, 15}}, -0.5, 15, 11},
      {"maxGap gap kept whole", {{5, 10}, {14, 19}}, 0.5, 5, 12},
      {"maxGap + 1 gap splits", {{5, 10}, {15, 20}}, 0.5, -1, 0},
  };
  for (const Case& c : cases) {
    Runs r;
    for (auto s : c.spans)
      for (int x = s.first; x <= s.second; ++x) r.at(0, x) = 0x80;
    ASSERT_EQ(r.Run(c.angle), 1) << c.name;
    for (int x = 0; x < 40; ++x) EXPECT_EQ(r.top[x], x == c.index ? c.count : 0) << c.name << " x " << x;
  }
}

TEST(CroppingRuns, InwardLinesCountHighBitsOnly) {
  Runs r;
  for (int x = 5; x <= 20; ++x) r.at(0, x) = 0x01;  // a run, but no counted bits
  for (int x = 5; x <= 9; ++x) r.at(1, x) = 0x40;
  for (int x = 5; x <= 7; ++x) r.at(2, x) = 0x10;
  for (int x = 5; x <= 20; ++x) r.at(3, x) = 0x80;  // beyond depth 3
  ASSERT_EQ(r.Run(1.0), 1);
  EXPECT_EQ(r.top[5], 8);
}

TEST(CroppingRuns, SidesByAngleSign) {
  // left column, rows 4..20; bottom row, columns 3..30; right column rows 2..17
  for (double a : {1.0, -1.0}) {
    Runs r;
    for (int y = 4; y <= 20; ++y) r.at(y, 0) = 0x80;
    for (int x = 3; x <= 30; ++x) r.at(29, x) = 0x80;
    for (int y = 2; y <= 17; ++y) r.at(y, 39) = 0x80;
    ASSERT_EQ(r.Run(a), 1);
    EXPECT_EQ(r.left[a > 0 ? 20 : 4], 17);
    EXPECT_EQ(r.bottom[a > 0 ? 30 : 3], 28);
    EXPECT_EQ(r.right[a > 0 ? 2 : 17], 16);
    EXPECT_EQ(Runs::Sum(r.left) + Runs::Sum(r.bottom) + Runs::Sum(r.right), 17 + 28 + 16);
  }
}

TEST(CroppingRuns, Errors) {
  Runs r;
  EXPECT_EQ(cdcCompensateRotatedBorder(r.e.data(), 40, 30, 40, nullptr, r.left.data(), r.right.data(),
                                       r.bottom.data(), 1.0, 3, 3, 10),
            -10);
  // too small an image: -2, with the arrays already cleared
  EXPECT_EQ(r.Run(1.0, 31), -2);
  EXPECT_EQ(Runs::Sum(r.top) + Runs::Sum(r.left) + Runs::Sum(r.right) + Runs::Sum(r.bottom), 0);
  EXPECT_EQ(r.Run(1.0, 3, 3, 3), -2);  // minRun not above depth and maxGap
  EXPECT_EQ(cdcCompensateRotatedBorder(nullptr, 40, 30, 40, r.top.data(), r.left.data(), r.right.data(),
                                       r.bottom.data(), 1.0, 3, 3, 10),
            -2);
}

// ----------------------------------------------------------- bottom corner

TEST(CroppingBottomCorner, MovesFoundSidesOnlyOutward) {
  struct Case {
    const char* name;
    int foundL, LX, foundR, RX;
    int wantL, wantR;
  } cases[] = {
      {"found sides inside move out", 1, 30, 1, 40, 10, 51},
      {"found sides outside stay", 1, 5, 1, 55, 5, 55},
      {"sides not found take the corners", 0, 5, 0, 55, 10, 51},
  };
  for (const Case& c : cases) {
    SamplePlanes s(60, 60);
    s.DrawLine(10, 40, 50, 40);
    s.info.nBorderPos_B_X = 30;
    s.info.nBorderPos_B_Y = 41;
    s.info.nBorderPos_L_X = c.LX;
    s.info.nBorderPos_L_Y = 20;
    s.info.nBorderPos_R_X = c.RX;
    s.info.nBorderPos_R_Y = 20;
    int found[4] = {1, c.foundL, c.foundR, 1};
    ASSERT_EQ(cdcDetectBottomCorner(0xF0, &s.info, found, s.E(), 60, 60, s.stride(), 12, 0.0, 3, 5), 1);
    EXPECT_EQ(s.info.nBorderPos_L_X, c.wantL) << c.name;
    EXPECT_EQ(s.info.nBorderPos_R_X, c.wantR) << c.name;
    EXPECT_EQ(found[1], 1);
    EXPECT_EQ(found[2], 1);
  }
}

TEST(CroppingBottomCorner, WindowOutsideTheMapIsSkipped) {
  SamplePlanes s(60, 60);
  s.DrawLine(0, 59, 59, 59);
  s.info.nBorderPos_B_X = 30;
  s.info.nBorderPos_B_Y = 80;  // the window reaches far below the map
  int found[4] = {1, 0, 0, 1};
  EXPECT_EQ(cdcDetectBottomCorner(0xF0, &s.info, found, s.E(), 60, 60, s.stride(), 12, 0.3, 40, 5), 1);
  EXPECT_EQ(cdcDetectBottomCorner(0xF0, nullptr, found, s.E(), 60, 60, s.stride(), 12, 0.3, 40, 5), -2);
}

// ---------------------------------------------------------------- ROI

struct Roi : SamplePlanes {
  int found[4] = {1, 1, 1, 1};
  int X[4], Y[4];
  Roi(int w = 80, int h = 60) : SamplePlanes(w, h) {}
  void Points(int tx, int ty, int lx, int ly, int rx, int ry, int bx, int by) {
    X[0] = tx, X[1] = lx, X[2] = rx, X[3] = bx;
    Y[0] = ty, Y[1] = ly, Y[2] = ry, Y[3] = by;
  }
  int Cut(bool guided, double slope = 0.0, double c = 0.0, int res = 100) {
    return cdcSetROIBorders(0xF0, 0, guided ? E() : nullptr, guided ? stride() : 0, info.pROIOrigin, stride(), W,
                            H, slope, c, res, found, X, Y);
  }
  int Cleared() {
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) n += m(y, x) == 0;
    return n;
  }
  // the mask outside the map (its margin) must never change
  bool MarginIntact() {
    for (int y = -kM; y < H + kM; ++y)
      for (int x = -kM; x < W + kM; ++x)
        if ((y < 0 || y >= H || x < 0 || x >= W) && m(y, x) != 255) return false;
    return true;
  }
};

TEST(CroppingROI, StraightCutsAtSlopeZero) {
  Roi r;
  r.Points(40, 10, 12, 30, 70, 30, 40, 50);
  ASSERT_EQ(r.Cut(false), 1);
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) {
      bool out = y < 10 || x < 12 || x >= 70 || y > 50;
      ASSERT_EQ(r.m(y, x), out ? 0 : 255) << y << "," << x;
    }
  EXPECT_TRUE(r.MarginIntact());
}

TEST(CroppingROI, SidesNotFoundAreNotCut) {
  Roi r;
  r.Points(40, 10, 12, 30, 70, 30, 40, 50);
  r.found[0] = r.found[1] = r.found[2] = r.found[3] = 0;
  ASSERT_EQ(r.Cut(false), 1);
  EXPECT_EQ(r.Cleared(), 0);
  r.found[1] = 1;
  ASSERT_EQ(r.Cut(false), 1);
  EXPECT_EQ(r.Cleared(), 12 * r.H);
}

TEST(CroppingROI, TooSmallAndWrong) {
  Roi r;
  r.Points(40, 10, 12, 30, 70, 30, 40, 50);
  EXPECT_EQ(r.Cut(false, 0.0, 0.0, 49), 2);
  EXPECT_EQ(r.Cleared(), 0);
  EXPECT_EQ(cdcFillROIBorders(0xF0, 0, nullptr, 0, r.E(), r.stride(), r.info.pROIOrigin, r.stride(), 0.0, r.W, r.H,
                              49, 0, 0, 0, 0, 0, 0),
            2);
  EXPECT_EQ(cdcSetROIBorders(0xF0, 0, nullptr, 0, r.info.pROIOrigin, r.stride(), r.W, r.H, 0.0, 0.0, 100, nullptr,
                             r.X, r.Y),
            -2);
  // no edge map: the fill changes nothing
  r.m(5, 5) = 0;
  EXPECT_EQ(cdcFillROIBorders(0xF0, 0, nullptr, 0, nullptr, 0, r.info.pROIOrigin, r.stride(), 0.0, r.W, r.H, 100,
                              0, 0, 0, 0, 0, 0),
            1);
  EXPECT_EQ(r.Cleared(), 1);
}

TEST(CroppingROI, EdgeGuidedRightWalkStartsFromLastColumn) {
  Roi r;
  for (int y = 0; y < r.H; ++y)
    for (int x = 60; x < r.W; ++x) r.Set(y, x);  // no free pixel right of the line
  r.found[0] = r.found[1] = r.found[3] = 0;
  r.Points(0, 0, 0, 0, 65, 30, 0, 0);
  ASSERT_EQ(r.Cut(true), 1);
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) ASSERT_EQ(r.m(y, x), x >= r.W - 2 ? 0 : 255) << y << "," << x;
}

TEST(CroppingROI, EdgeGuidedCutsStopAtTheOutline) {
  Roi r;
  double c[4][2] = {{10, 8}, {70, 8}, {70, 52}, {10, 52}};
  r.DrawQuad(c);
  r.Points(40, 8, 10, 30, 70, 30, 40, 52);
  ASSERT_EQ(r.Cut(true), 1);
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) {
      bool out = y <= 8 || y >= 52 || x <= 10 || x >= 70;
      ASSERT_EQ(r.m(y, x), out ? 0 : 255) << y << "," << x;
    }
}

TEST(CroppingROI, GrowthIsWalledByEdgesAndSeedsEnclosedDoNotSpread) {
  Roi r;
  double c[4][2] = {{10, 8}, {70, 8}, {70, 52}, {10, 52}};
  r.DrawQuad(c);
  r.Set(24, 35), r.Set(26, 35), r.Set(25, 34), r.Set(25, 36);
  r.m(0, 0) = 0;    // outside seed: spreads over the whole outside
  r.m(25, 35) = 0;  // seed enclosed by edges: stays alone
  ASSERT_EQ(cdcFillROIBorders(0xF0, 0, nullptr, 0, r.E(), r.stride(), r.info.pROIOrigin, r.stride(), 0.0, r.W, r.H,
                              100, 0, 0, 0, 0, 0, 0),
            1);
  for (int y = 0; y < r.H; ++y)
    for (int x = 0; x < r.W; ++x) {
      bool outside = y < 8 || y > 52 || x < 10 || x > 70;
      bool seed = y == 25 && x == 35;
      bool insideInner = y > 8 && y < 52 && x > 10 && x < 70;
      if (outside) ASSERT_EQ(r.m(y, x), 0) << y << "," << x;
      if (insideInner && !seed) ASSERT_EQ(r.m(y, x), 255) << y << "," << x;
    }
  EXPECT_EQ(r.m(25, 35), 0);
  EXPECT_EQ(r.m(15, 20), 255);  // the document, walled by the outline
  EXPECT_TRUE(r.MarginIntact());
}

TEST(CroppingROI, NeighbourhoodWidth) {
  // a gap of one pixel in a vertical wall: with u = 1 the growth passes,
  // with u = 2 the pixels next to the wall do not grow
  for (double c : {0.01, 0.02}) {
    Roi r;
    for (int y = 0; y < r.H; ++y)
      if (y != 30) r.Set(y, 40);
    r.m(30, 10) = 0;
    ASSERT_EQ(cdcFillROIBorders(0xF0, 0, nullptr, 0, r.E(), r.stride(), r.info.pROIOrigin, r.stride(), c, r.W, r.H,
                                100, 0, 0, 0, 0, 0, 0),
              1);
    EXPECT_EQ(r.m(30, 60), c < 0.015 ? 0 : 255) << c;
    EXPECT_EQ(r.m(10, 20), 0) << c;
  }
}

TEST(CroppingROI, ShadowFillExtents) {
  for (int extent : {-1, -5, 0}) {
    Roi r;
    // the cleared outside is rows 0..9; a dark band below it, 10 rows deep
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < r.W; ++x) r.m(y, x) = 0;
    for (int x = 0; x < r.W; ++x) r.Set(9, x);  // the outline walls off the growth
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < r.W; ++x) r.l(y, x) = 40;
    ASSERT_EQ(cdcFillROIBorders(0xF0, 0, r.lum.data(), r.W, r.E(), r.stride(), r.info.pROIOrigin, r.stride(), 0.0,
                                r.W, r.H, 100, 1, 60, extent, 0, 0, 0),
              1);
    int filled = extent < -1 ? -extent - 1 : 0;
    for (int y = 10; y < 20; ++y) EXPECT_EQ(r.m(y, 33), y < 10 + filled ? 0 : 255) << extent << " row " << y;
  }
}

TEST(CroppingROI, BorderPointsOutsideTheMap) {
  // points 50 pixels outside on every side: no access outside the mask or
  // the edge view, and the cut equals the one of the nearest inside point
  for (bool guided : {false, true}) {
    Roi r, ref;
    for (Roi* p : {&r, &ref}) {
      double c[4][2] = {{10, 8}, {70, 8}, {70, 52}, {10, 52}};
      p->DrawQuad(c);
    }
    r.Points(40, -50, -50, 30, r.W + 49, 30, 40, r.H + 49);
    ref.Points(40, 0, 0, 30, ref.W - 1, 30, 40, ref.H - 1);
    ASSERT_EQ(r.Cut(guided, 0.0, 0.02), 1);
    ASSERT_EQ(ref.Cut(guided, 0.0, 0.02), 1);
    EXPECT_TRUE(r.MarginIntact());
    if (guided) EXPECT_EQ(r.roi, ref.roi);
    // and with a skew, points far outside still stay inside the table
    Roi s;
    s.Points(40, -50, -50, 30, s.W + 49, 30, 40, s.H + 49);
    ASSERT_EQ(s.Cut(guided, 0.05, 0.05), 1);
    EXPECT_TRUE(s.MarginIntact());
    s.Points(4000, -5000, -5000, 3000, 9000, -3000, -4000, 6000);
    ASSERT_EQ(s.Cut(guided, -0.1, 0.05), 1);
    EXPECT_TRUE(s.MarginIntact());
  }
}

// ---------------------------------------------------------------- dark cut

struct Dark : SamplePlanes {
  int cut[4] = {-1, -1, -1, -1};
  Dark(int w = 300, int h = 300) : SamplePlanes(w, h) {
    info.nBorderPos_T_X = 150, info.nBorderPos_T_Y = 20;
    info.nBorderPos_L_X = 20, info.nBorderPos_L_Y = 150;
    info.nBorderPos_R_X = 279, info.nBorderPos_R_Y = 150;
    info.nBorderPos_B_X = 150, info.nBorderPos_B_Y = 279;
  }
  void DarkRows(int y0, int n) {
    for (int y = y0; y < y0 + n; ++y)
      for (int x = 0; x < W; ++x) o(y, x) = 30;
  }
  void DarkCols(int x0, int n) {
    for (int y = 0; y < H; ++y)
      for (int x = x0; x < x0 + n; ++x) o(y, x) = 30;
  }
  int Run(int useFlags = 0, const int* flags = nullptr, double angle = 0.0) {
    return cdcCutDarkBorder(useFlags, &info, flags, cut, 12, angle);
  }
};

TEST(CroppingDarkCut, Table) {
  struct Case {
    const char* name;
    int lines;   // dark lines from the top border line inward
    int gapAt;   // a bright pixel in line 3 at this column (-1 none)
    int want;
  } cases[] = {
      {"no band", 0, -1, 0},
      {"5 lines", 5, -1, 6},
      {"20 lines reach the maximum", 20, -1, 12},
      {"one bright pixel closed", 5, 150, 6},
  };
  for (const Case& c : cases) {
    Dark d;
    d.DarkRows(20, c.lines);
    if (c.gapAt >= 0) d.o(23, c.gapAt) = 220;
    ASSERT_EQ(d.Run(), 1) << c.name;
    EXPECT_EQ(d.cut[0], c.want) << c.name;
    EXPECT_EQ(d.cut[1], 0);
    EXPECT_EQ(d.cut[2], 0);
    EXPECT_EQ(d.cut[3], 0);
  }
}

TEST(CroppingDarkCut, AllSidesAndOnlyFlaggedOnes) {
  Dark d;
  d.DarkRows(20, 5);
  d.DarkRows(275, 5);
  d.DarkCols(20, 7);
  d.DarkCols(273, 7);
  ASSERT_EQ(d.Run(), 1);
  EXPECT_EQ(d.cut[0], 6);
  EXPECT_EQ(d.cut[1], 8);
  EXPECT_EQ(d.cut[2], 8);
  EXPECT_EQ(d.cut[3], 6);
  int flags[4] = {0, 1, 0, 0};
  ASSERT_EQ(d.Run(1, flags), 1);
  EXPECT_EQ(d.cut[0], 0);
  EXPECT_EQ(d.cut[1], 8);
  EXPECT_EQ(d.cut[2], 0);
  EXPECT_EQ(d.cut[3], 0);
  EXPECT_EQ(d.Run(1, nullptr), -2);
  EXPECT_EQ(cdcCutDarkBorder(0, &d.info, nullptr, nullptr, 12, 0.0), -2);
}

TEST(CroppingDarkCut, TooSmallWritesNothing) {
  Dark d(79, 300);
  d.cut[0] = 42;
  EXPECT_EQ(d.Run(), 2);
  EXPECT_EQ(d.cut[0], 42);
}

TEST(CroppingDarkCut, CellsOutsideTheImageCountDark) {
  const int W = 200, H = 100;
  std::vector<uint8_t> plane((size_t)W * H, 220);
  int cut = -1;
  // the whole band lies above the image: every line counts dark
  ASSERT_EQ(cdcCutBorderIndep(&cut, plane.data(), 100, -100, 10, 190, 2, 1, 0.0, 1, W, W, 20, H, 12, 2, 70, 12), 1);
  EXPECT_EQ(cut, 12);
  // three lines above the image, then bright paper
  ASSERT_EQ(cdcCutBorderIndep(&cut, plane.data(), 100, -3, 10, 190, 2, 1, 0.0, 1, W, W, 20, H, 12, 2, 70, 12), 1);
  EXPECT_EQ(cut, 4);
  ASSERT_EQ(cdcCutBorderIndep(&cut, plane.data(), 100, 50, 10, 10, 2, 1, 0.0, 1, W, W, 20, H, 12, 2, 70, 12), 1);
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(cdcCutBorderIndep(&cut, plane.data(), 100, 50, 10, 190, 2, 1, 0.0, 0, W, W, 20, H, 12, 2, 70, 12), -2);
  EXPECT_EQ(cdcCutBorderIndep(&cut, nullptr, 100, 50, 10, 190, 2, 1, 0.0, 1, W, W, 20, H, 12, 2, 70, 12), -2);
}

TEST(CroppingDarkCut, SkewedBand) {
  // a dark band along a line tilted by 1 degree, 6 lines deep
  Dark d;
  const double t = std::tan(-1.0 * 0.01745329);
  for (int x = 0; x < d.W; ++x) {
    int y0 = 20 + (int)std::floor((x - 150) * t + 0.5);
    for (int y = y0; y < y0 + 6; ++y)
      if (y >= 0 && y < d.H) d.o(y, x) = 30;
  }
  ASSERT_EQ(d.Run(0, nullptr, 1.0), 1);
  EXPECT_GE(d.cut[0], 6);
  EXPECT_LE(d.cut[0], 8);
}

}  // namespace
