// The border steps on generated feeder scans, called in the order and with
// the values of the skew-and-border flow. The 100-dpi sample, its edge map
// and the initial box come from small stand-ins here (box mean, gradient and
// backing difference, edge bounding box); the skew angle from the engine's
// own tangent voting, or the page's truth where that finds none.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcdarkcut.h"
#include "cropdeskew/cdcskew.h"
#include "cropping_fixture.h"
#include "support/feeder_page.h"

namespace {

struct PageCase {
  int dpi;
  double angle;  // clockwise on screen
  int backing;
  double docW = 3.0, docH = 4.0, scanW = 4.0, scanH = 5.5;
  double cx = -1, cy = -1;
  double shadowIn = 0;  // a shadow drawn along the top and bottom edges
  int darkLines = 0;    // a dark band inside the top paper edge, sample lines
  int paper = 240;
};

struct Sample : SamplePlanes {
  FeederPage page;
  double scale;
  Sample(const FeederPage& p, int w, int h) : SamplePlanes(w, h), page(p), scale(p.dpiX / 100.0) {}
};

Sample MakeSample(const PageCase& c) {
  FeederPageSpec spec;
  spec.dpi = c.dpi;
  spec.scanWIn = c.scanW, spec.scanHIn = c.scanH;
  spec.docWIn = c.docW, spec.docHIn = c.docH;
  spec.docCxIn = c.cx, spec.docCyIn = c.cy;
  spec.angleDeg = c.angle;
  spec.backing = c.backing;
  spec.paper = c.paper;
  spec.noiseSigma = 3.0;
  spec.seed = (unsigned)(c.dpi * 7 + (int)(c.angle * 10) + c.backing);
  FeederPage p = MakeFeederPage(spec);
  const double s = c.dpi / 100.0;
  // shadows on the backing just outside the top and bottom edges, a dark
  // rim just inside the top edge
  if (c.shadowIn > 0 || c.darkLines > 0) {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        double d = p.SignedDistance(x + 0.5, y + 0.5) / p.dpiX;  // inches, + inside
        double u, v;
        p.ToDocument(x + 0.5, y + 0.5, &u, &v);
        bool nearTB = std::fabs(v) < 0.3 || std::fabs(v - c.docH) < 0.3;
        if (c.shadowIn > 0 && d < 0 && d > -c.shadowIn && nearTB && u > 0.05 && u < c.docW - 0.05)
          p.Row(y)[x] = (uint8_t)(c.backing - (int)(80.0 * (1.0 + d / c.shadowIn)));  // darkest at the paper
        if (c.darkLines > 0 && d > 0 && v > 0 && v < c.darkLines / 100.0 && u > 0 && u < c.docW)
          p.Row(y)[x] = 30;
      }
  }
  const int W = (int)(p.w / s), H = (int)(p.h / s);
  Sample sm(p, W, H);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      int x0 = (int)std::floor(i * s), x1 = std::max(x0 + 1, (int)std::floor((i + 1) * s));
      int y0 = (int)std::floor(j * s), y1 = std::max(y0 + 1, (int)std::floor((j + 1) * s));
      int sum = 0, n = 0;
      for (int y = y0; y < y1 && y < p.h; ++y)
        for (int x = x0; x < x1 && x < p.w; ++x) sum += p.Row(y)[x], ++n;
      sm.l(j, i) = sm.o(j, i) = (uint8_t)(sum / std::max(n, 1));
    }
  // edge stand-in: gradient (medium edge) and difference from the backing
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      auto L = [&](int y, int x) { return (int)sm.l(std::clamp(y, 0, H - 1), std::clamp(x, 0, W - 1)); };
      int g = std::max(std::abs(L(j, i + 1) - L(j, i - 1)), std::abs(L(j + 1, i) - L(j - 1, i)));
      uint8_t v = 0;
      if (g > 30) v |= 0x80;
      if (std::abs(L(j, i) - c.backing) > 30) v |= 0x20;
      sm.e(j, i) = v;
    }
  // initial box: rows and columns holding a few edge pixels
  int top = H, bottom = -1, left = W, right = -1;
  for (int j = 0; j < H; ++j) {
    int n = 0;
    for (int i = 0; i < W; ++i) n += sm.e(j, i) != 0;
    if (n > 5) top = std::min(top, j), bottom = std::max(bottom, j);
  }
  for (int i = 0; i < W; ++i) {
    int n = 0;
    for (int j = 0; j < H; ++j) n += sm.e(j, i) != 0;
    if (n > 5) left = std::min(left, i), right = std::max(right, i);
  }
  sm.info.nDocPos_Top = top, sm.info.nDocPos_Bottom = bottom;
  sm.info.nDocPos_Left = left, sm.info.nDocPos_Right = right;
  sm.info.fSmpScaleX = sm.info.fSmpScaleY = (float)s;
  return sm;
}

// What the flow does around the border steps (page mode, a new backing,
// two-direction edges, corners allowed, no extra crop, shadows measured).
struct Borders {
  int rc[8] = {};
  int found[4] = {}, shadow[4] = {}, cut[4] = {};
  int points[8] = {};  // as found, before shadows and cuts
  double angle = 0;
  std::vector<uint8_t> roi;
};

Borders RunBorders(Sample& sm, int backing, double truthAngle, bool useTruth) {
  CDCInfo* I = &sm.info;
  Borders b;
  const int r = 100, Ws = sm.W, Hs = sm.H;
  const bool dark = backing <= 96, bright = !dark;
  double angle = 0;
  if (useTruth || cdcGetSkewedAngle(0xF0, I, 5, &angle, 2, 3, 72, 0.1f) != 1) angle = -truthAngle;
  b.angle = angle;
  const double s = std::sin(-angle * 0.01745329), c = std::cos(angle * 0.01745329), t = s / c;
  const bool shortDoc = (double)Hs / r < 7 || (double)(I->nDocPos_Bottom - I->nDocPos_Top) / r < 6;
  const double F = shortDoc ? (dark ? (double)0.8f : (double)0.4f) : (double)0.8f;
  const double G = dark ? 1.0 : 0.6, P = 0.32, hor = 0.4, kh = (double)Hs / r < 7 ? 0.4 : 1.0;
  auto rnd = [](double x) { return (int)(x + 0.5); };
  const int E4 = 4, E5 = 5, E6 = 6, E8 = 8, E12 = 12, E15 = 15, E24 = 24, E16 = rnd((double)0.16f * r), EB = r;
  const int EP = rnd(r * F * P * E8), EF = rnd(r * F * 0.4 * E8), EF12 = rnd(EF * 0.12),
            EX = rnd(EF * E24 * G / E8), ES = std::max(2, rnd(0.5 * E8)),
            ES9 = (int)(ES * 0.9 * (double)0.8f * r), EH = rnd(kh * rnd(r * hor * E8 * (double)0.8f));
  const int M = 2 * (int)(0.3 * r), MW = Ws + M, MH = Hs + M;
  const int kS = 1, kT = bright ? 1 : 0, bigE = bright ? E12 : E4, notBright = dark ? 1 : 0;

  std::vector<int> comp(2 * (size_t)(Ws + Hs), 0);
  int* cT = comp.data();
  int* cL = cT + Ws;
  int* cR = cL + Hs;
  int* cB = cR + Hs;
  b.rc[0] = cdcCompensateRotatedBorder(I->pEdgeOrigin, Ws, Hs, I->nEdgeStride, cT, cL, cR, cB, angle, 3,
                                       (int)(0.1 * r), (int)(0.6 * r));
  int check = 0;
#pragma omp parallel sections
  {
#pragma omp section
    b.rc[1] = cdcCroppingLeft(0xF0, 0, I, &b.found[1], &b.shadow[1], kS, cL, 12, angle, t, 0.1f, 0.0, 0.3, 0.6, MH,
                              ES, ES9, 3, E8, E24, 0, EH, E8, 2, E4, E4, 18, 16, 40);
#pragma omp section
    b.rc[2] = cdcCroppingRightDeferred(0xF0, 0, I, &b.found[2], &b.shadow[2], kS, cR, 12, angle, t, 0.1f, 0.0, 0.3,
                                       0.6, MH, ES, ES9, 3, E8, E24, 0, EH, E8, 2, E4, E4, 18, 16, 40, &check);
  }
  cdcCheckRightWidth(I, &b.found[2], &b.shadow[2], check);
  b.rc[3] = cdcCroppingTop(0xF0, I, b.found, b.shadow, 0, 0, kT, 1, c, t, 1, 0, 0, notBright, E4, cT, 12, MW, 3, EB,
                           E8, E8, 0, EP, E16, EF12, E24, EX, E8, E8, 2, 5, E4, bigE, E5, E15, E4, E6, E4, 10, 18, 16,
                           40, 3);
  b.rc[4] = cdcCroppingBottom(0xF0, I, b.found, b.shadow, 0, kT, 1, 1, c, t, 0.0, 0.3, 0, 0, notBright, E4, cB, 12,
                              MW, 3, E8, E8, 0, EF, E16, EF12, E24, EX, E8, E8, 2, 5, E4, bigE, E5, E15, E4, E6, E4,
                              10, 18, 16, 40, 3);
  std::memcpy(b.points, &I->nBorderPos_T_X, sizeof(b.points));
  std::fill(sm.roi.begin(), sm.roi.end(), 255);
  b.rc[5] = cdcSetROIBorders(0xF0, 0, I->pEdgeOrigin, I->nEdgeStride, I->pROIOrigin, I->nROIStride, Ws, Hs, t, 0.02,
                             r, b.found, &I->nBorderPos_T_X, &I->nBorderPos_T_Y);
  if (b.rc[5] == 1)
    b.rc[6] = cdcFillROIBorders(0xF0, 0, I->pSmpImageLum, I->nSmpStride, I->pEdgeOrigin, I->nEdgeStride,
                                I->pROIOrigin, I->nROIStride, 0.02, Ws, Hs, r, 1, backing + 6, b.shadow[0], 0, 0,
                                b.shadow[3]);
  b.roi = sm.roi;
  const int sides[4] = {1, 1, 1, 1};
  b.rc[7] = cdcCutDarkBorder(0, I, sides, b.cut, 12, angle);
  return b;
}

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

TEST(CroppingPages, BordersOnDarkAndLightBackings) {
  std::vector<PageCase> cases;
  for (double a : {-10.0, -4.0, -0.3, 0.0, 0.3, 2.5, 10.0})
    for (int bk : {15, 60, 200}) cases.push_back({150, a, bk});
  for (int dpi : {300, 600}) {
    cases.push_back({dpi, -1.5, 15});
    cases.push_back({dpi, 0.3, 200});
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
      EXPECT_LE(std::fabs(d), 2.0 + std::fabs((double)b.shadow[side])) << "side " << side;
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
  for (double a : {-6.0, 0.3}) {
    PageCase c{300, a, 15};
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
