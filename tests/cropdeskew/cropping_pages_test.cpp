// The border steps on generated feeder scans, called in the order and with
// the values of the skew-and-border flow. The 100-dpi sample, its edge map
// and the initial box come from small stand-ins here (box mean, gradient and
// backing difference, edge bounding box); the skew angle from the engine's
// own tangent voting, or the page's truth where that finds none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cropping_sample.h"

namespace {

// distance of a sample point to the true edge i (0 top, 1 right, 2 bottom,
// 3 left) of the page, in sample pixels, positive outside the document
double EdgeDistance(const Sample& sm, int edge, double x, double y) {
  const double s = sm.scale;
  const double* a = sm.page.corners[edge];
  const double* b = sm.page.corners[(edge + 1) % 4];
  double ax = a[0] / s, ay = a[1] / s, bx = b[0] / s, by = b[1] / s;
  double dx = bx - ax, dy = by - ay;
  // corners run clockwise on screen: the outside lies to the left of a->b
  return ((x + 0.5 - ax) * dy - (y + 0.5 - ay) * dx) / std::hypot(dx, dy) * -1.0;
}

// How far a found border point may lie from the paper's edge, in samples:
// a search stops on the outermost sample of the edge band, which straddles
// the edge, and on a turned page the band's samples step along the sweep
// line, so the point lies up to two and a half samples out (the point on
// the sweep line itself, on either side of the reference row or column).
constexpr double kNear = 2.5;

TEST(CroppingPages, BordersOnDarkAndLightBackings) {
  std::vector<PageCase> cases;
  for (double a : {-10.0, -4.0, -0.3, 0.0, 0.3, 2.5, 10.0})
    for (int bk : {15, 60, 200}) cases.push_back({150, a, bk});
  for (int dpi : {300, 600}) {
    cases.push_back({dpi, -1.5, 15});
    cases.push_back({dpi, 0.3, 200});
  }
  // tinted paper
  for (int bk : {15, 60}) {
    PageCase c{150, 5.0, bk};
    c.paper = 205;
    cases.push_back(c);
  }
  int checked = 0;
  for (const PageCase& c : cases) {
    Sample sm = MakeSample(c);
    Borders b = RunBorders(sm, c.backing, c.angle, false);
    SCOPED_TRACE(::testing::Message() << c.dpi << " dpi, " << c.angle << " deg, backing " << c.backing
                                      << ", angle found " << b.angle);
    for (int i = 0; i < 8; ++i) ASSERT_GT(b.rc[i], 0) << "step " << i;
    // the found points against the true edges (T: 0, L: 3, R: 1, B: 2)
    const int edgeOf[4] = {0, 3, 1, 2};
    for (int side = 0; side < 4; ++side) {
      ASSERT_EQ(b.found[side], 1) << "side " << side;
      double d = EdgeDistance(sm, edgeOf[side], b.points[side], b.points[side + 4]);
      EXPECT_LE(std::fabs(d), kNear + std::fabs((double)b.shadow[side])) << "side " << side;
      ++checked;
    }
    // the mask against the true polygon, away from its edge
    if (c.backing < 100) {
      long agree = 0, total = 0;
      for (int y = 0; y < sm.H; ++y)
        for (int x = 0; x < sm.W; ++x) {
          double d = sm.page.SignedDistance((x + 0.5) * sm.scale, (y + 0.5) * sm.scale) / sm.scale;
          if (std::fabs(d) <= 2.0) continue;
          ++total;
          agree += (sm.m(y, x) != 0) == (d > 0);
        }
      EXPECT_GE((double)agree / total, 0.995);
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(CroppingPages, TouchingSidesAndSmallDocuments) {
  // a document wider than the scan touches both sides; a short page; an
  // ID-1 card
  struct Case {
    PageCase pc;
    bool touches;
  } cases[] = {
      {{150, 0.3, 15, 4.6, 3.0, 4.0, 5.0}, true},
      {{150, -2.0, 60, 3.0, 2.5, 4.0, 3.5}, false},
      {{300, 1.0, 15, 3.37, 2.13, 4.0, 3.2}, false},
  };
  for (const Case& c : cases) {
    Sample sm = MakeSample(c.pc);
    Borders b = RunBorders(sm, c.pc.backing, c.pc.angle, false);
    SCOPED_TRACE(::testing::Message() << c.pc.docW << " x " << c.pc.docH << " at " << c.pc.angle);
    for (int i = 0; i < 5; ++i) ASSERT_GT(b.rc[i], 0) << "step " << i;
    if (c.touches) {
      EXPECT_EQ(b.points[1], 0);
      EXPECT_EQ(b.points[2], sm.W - 1);
    } else {
      const int edgeOf[4] = {0, 3, 1, 2};
      for (int side = 0; side < 4; ++side)
        EXPECT_LE(std::fabs(EdgeDistance(sm, edgeOf[side], b.points[side], b.points[side + 4])),
                  2.0 + std::fabs((double)b.shadow[side]))
            << "side " << side;
    }
    // top and bottom are always found inside the scan
    EXPECT_EQ(b.found[0], 1);
    EXPECT_EQ(b.found[3], 1);
  }
}

TEST(CroppingPages, ShadowAlongTopAndBottomOnLightBacking) {
  for (double sh : {0.02, 0.05}) {
    PageCase c{150, 0.0, 200};
    c.shadowIn = sh;
    Sample sm = MakeSample(c);
    Borders b = RunBorders(sm, c.backing, c.angle, true);
    SCOPED_TRACE(::testing::Message() << "shadow " << sh);
    ASSERT_GT(b.rc[3], 0);
    ASSERT_GT(b.rc[4], 0);
    for (int side : {0, 3}) {
      const int edge = side == 0 ? 0 : 2;
      double d = EdgeDistance(sm, edge, b.points[side], b.points[side + 4]);
      // the found row lies on the shadow's outer edge; the measured width
      // brings it back to the paper
      EXPECT_LE(std::fabs(d), 2.0 + std::fabs((double)b.shadow[side])) << side;
      EXPECT_LE(std::fabs(std::fabs(d) - std::fabs((double)b.shadow[side])), 3.0) << side;
    }
  }
}

TEST(CroppingPages, DarkBandInsideThePaperEdge) {
  for (int lines : {3, 6, 11}) {
    PageCase c{150, 0.0, 200};
    c.darkLines = lines;
    Sample sm = MakeSample(c);
    Borders b = RunBorders(sm, c.backing, c.angle, true);
    ASSERT_EQ(b.rc[7], 1);
    EXPECT_NEAR(b.cut[0], lines + 1, 1) << lines;
  }
}

TEST(CroppingPages, SameResultForOneAndEightThreads) {
  for (double a : {-6.0, 0.3, 2.5}) {
    PageCase c{300, a, 15};
    if (a == 2.5) {  // a card far down a long scan: the end sweeps are long and go over the cores
      c = PageCase{150, a, 15};
      c.scanW = 8.5, c.scanH = 14.0, c.cy = 9.0;
    }
    Sample s1 = MakeSample(c), s8 = MakeSample(c);
    omp_set_num_threads(1);
    Borders b1 = RunBorders(s1, c.backing, c.angle, false);
    omp_set_num_threads(8);
    Borders b8 = RunBorders(s8, c.backing, c.angle, false);
    EXPECT_EQ(std::memcmp(b1.points, b8.points, sizeof(b1.points)), 0);
    EXPECT_EQ(std::memcmp(b1.cut, b8.cut, sizeof(b1.cut)), 0);
    EXPECT_EQ(std::memcmp(b1.shadow, b8.shadow, sizeof(b1.shadow)), 0);
    EXPECT_EQ(b1.roi, b8.roi);
  }
}

}  // namespace

namespace {

TEST(CroppingPages, BordersOnTheEnginesEdgeMaps) {
  std::vector<PageCase> cases;
  for (double a : {-10.0, -0.3, 0.0, 3.0, 10.0})
    for (int bk : {15, 60, 200}) {
      PageCase c{150, a, bk};
      c.engineEdges = true;
      cases.push_back(c);
    }
  for (const PageCase& c : cases) {
    Sample sm = MakeSample(c);
    Borders b = RunBorders(sm, c.backing, c.angle, false);
    SCOPED_TRACE(::testing::Message() << c.angle << " deg, backing " << c.backing << ", angle found " << b.angle);
    for (int i = 0; i < 5; ++i) ASSERT_GT(b.rc[i], 0) << "step " << i;
    EXPECT_TRUE(b.angleFound);
    EXPECT_NEAR(b.angle, -c.angle, 0.3);
    const int edgeOf[4] = {0, 3, 1, 2};
    for (int side = 0; side < 4; ++side) {
      EXPECT_EQ(b.found[side], 1) << "side " << side;
      double d = EdgeDistance(sm, edgeOf[side], b.points[side], b.points[side + 4]);
      EXPECT_LE(std::fabs(d), kNear + std::fabs((double)b.shadow[side])) << "side " << side;
    }
  }
}

}  // namespace
