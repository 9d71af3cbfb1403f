// The skew-and-border driver on hand-built sample planes: the shadow rule
// and the extra crops around the found borders, the minimum sizes with
// their per-pair fallback, the dark-border cut of erosion modes 3 and 4,
// and the rear side taking over the front's angle and borders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdcflow.h"
#include "cropping_fixture.h"

namespace {

/* An upright document outline on a 200 x 300 sample at 100 dpi (sample and
 * source pixels the same), its initial position set to the outline. */
struct Flow : SamplePlanes {
  int darkSides[4] = {1, 1, 1, 1};
  int request = -1;
  int getBg = 0, bgVal = 0, newBg = 1, rear = 0, hor = 1;
  Flow(int top = 50, int left = 40, int right = 160, int bottom = 250, int w = 200, int h = 300)
      : SamplePlanes(w, h) {
    double c[4][2] = {{(double)left, (double)top}, {(double)right, (double)top},
                      {(double)right, (double)bottom}, {(double)left, (double)bottom}};
    DrawQuad(c);
    info.nDocPos_Top = top, info.nDocPos_Left = left, info.nDocPos_Right = right, info.nDocPos_Bottom = bottom;
    info.pEdge = edge.data();
    info.nEdgePlaneSize = (int)edge.size();
  }
  int Run() {
    return cdcCropDeskew(getBg, bgVal, 0, 1, 1, newBg, rear, 0, 0.08, 0, hor, 0, 0, darkSides, &info, &request, W,
                         0, H);
  }
  int T_Y() const { return info.nBorderPos_T_Y; }
  int B_Y() const { return info.nBorderPos_B_Y; }
  int L_X() const { return info.nBorderPos_L_X; }
  int R_X() const { return info.nBorderPos_R_X; }
};

/* Rows of the luminance sample: `above` above row y0, `band` for n rows
 * from y0, `paper` below. */
void TopBand(Flow& f, int y0, int above, int band, int n, int paper) {
  for (int y = 0; y < f.H; ++y)
    for (int x = 0; x < f.W; ++x) f.l(y, x) = y < y0 ? above : y < y0 + n ? band : paper;
}

TEST(CroppingFlow, Baseline) {
  // Found borders 50, 40, 160, 250 taken in by the inset N2 = trunc(-0.02 r)
  // = -2 and the edge band's sample (no shadow measured): 53, 43, 157, 247;
  // a sample (the mean of a pixel and the next) stands half a pixel on, so
  // in source pixels they are 54, 44, 158, 248.
  Flow f;
  ASSERT_EQ(f.Run(), 1);
  EXPECT_EQ(f.T_Y(), 54);
  EXPECT_EQ(f.B_Y(), 248);
  EXPECT_EQ(f.L_X(), 44);
  EXPECT_EQ(f.R_X(), 158);
  EXPECT_EQ(f.info.nNoEdgeA, 0);
  EXPECT_DOUBLE_EQ(f.info.dBorderShift, 0.03);
}

// ST' from the configured distance S and the measured width m: S wins when
// it points the same way, reaches further and m is beyond the tolerance
// (1 pixel on a backing of level <= 64, else 0); with keepShadow S is used
// as it is, negative too.
TEST(CroppingFlow, ShadowRule) {
  struct Case {
    const char* name;
    int keep;
    double S;   // ShadowT, inch (r = 100)
    bool band;  // a strong dark band from the border: m = -1
    int bgVal;  // 0: no backing measured, else its level
    int want;   // final T_Y = 54 - ST', or 53 - ST' when a shadow was measured (it holds the edge band's sample)
  } cases[] = {
      {"S > 0, m = 0", 0, 0.05, false, 0, 49},
      {"S > 0, m = 0 under the dark tolerance", 0, 0.05, false, 40, 54},
      {"S < 0, m = 0", 0, -0.05, false, 0, 59},
      {"S < 0, m = 0 under the dark tolerance", 0, -0.05, false, 40, 54},
      {"S < 0 beyond m = -1", 0, -0.05, true, 0, 58},
      {"S > 0 against m = -1", 0, 0.05, true, 0, 54},
      {"S = 0, m = -1", 0, 0.0, true, 0, 54},
      {"S < 0 not beyond m", 0, -0.01, true, 0, 54},
      {"kept, negative", 1, -0.05, true, 0, 59},
      {"kept, positive", 1, 0.05, true, 0, 49},
      {"kept, zero", 1, 0.0, true, 0, 54},
  };
  for (const Case& c : cases) {
    Flow f;
    if (c.band) TopBand(f, 50, 128, 60, 3, 230);
    f.info.KeepShadow = c.keep;
    f.info.ShadowT = c.S;
    f.getBg = c.bgVal > 0;
    f.bgVal = c.bgVal;
    ASSERT_EQ(f.Run(), 1) << c.name;
    EXPECT_EQ(f.T_Y(), c.want) << c.name;
  }
}

// Left and right take the rule only away from the image side (more than
// P2 = rnd(0.02 r) = 2 pixels in); at the side the configured value holds.
TEST(CroppingFlow, ShadowRuleOnlyAwayFromTheImageSide) {
  for (bool touching : {false, true}) {
    Flow f;
    if (touching)
      for (int x = 0; x < 4; ++x) f.DrawLine(x, 50, x, 250);
    f.info.nDocPos_Left = touching ? 0 : 40;
    f.info.ShadowL = -0.05;  // S = -5
    f.getBg = 1, f.bgVal = 40;  // tolerance 1: the rule takes m = 0
    ASSERT_EQ(f.Run(), 1) << touching;
    EXPECT_EQ(f.L_X(), touching ? 6 : 44) << touching;
  }
}

// Extra crops (negative cut into the page) apply per pair only while the
// pair stays at least trunc(0.8f r) = 80 pixels long.
TEST(CroppingFlow, ExtraCropsKeepTheMinimumLength) {
  struct Case {
    double T, B, L, R;  // inch
    int tY, bY, lX, rX;
    double shift;
  } cases[] = {
      {0, 0, 0, 0, 54, 248, 44, 158, 0.03},
      // (-64 + 247) - (53 + 50) = 80: applied, each moved by rnd(E) (-49,
      // -63, -19, -13)
      {-0.5, -0.64, -0.2, -0.14, 103, 185, 63, 145, 0.66},
      // one pixel more and the pair keeps its borders
      {-0.5, -0.65, -0.2, -0.15, 54, 248, 44, 158, 0.03},
      // positive extra crops widen
      {0.1, 0.05, 0.05, 0.1, 44, 253, 39, 168, -0.02},
  };
  for (const Case& c : cases) {
    Flow f;
    f.info.ExtraCropT = c.T, f.info.ExtraCropB = c.B, f.info.ExtraCropL = c.L, f.info.ExtraCropR = c.R;
    ASSERT_EQ(f.Run(), 1) << c.T;
    EXPECT_EQ(f.T_Y(), c.tY) << c.T;
    EXPECT_EQ(f.B_Y(), c.bY) << c.T;
    EXPECT_EQ(f.L_X(), c.lX) << c.T;
    EXPECT_EQ(f.R_X(), c.rX) << c.T;
    EXPECT_NEAR(f.info.dBorderShift, c.shift, 1e-12) << c.T;
  }
}

// A pair shorter than trunc(0.8f r) = 80 pixels: result 2, the side marked
// failed, that pair at the initial position (the middle column or line of
// the given image) and the other pair as found; angle and request 0.
TEST(CroppingFlow, TooSmallFallsBackPerPair) {
  struct Case {
    int top, left, right, bottom, rc;
  } cases[] = {
      {50, 40, 160, 130, 1},  // exactly 80 lines
      {50, 40, 160, 129, 2},
      {50, 40, 120, 250, 1},  // exactly 80 columns
      {50, 40, 119, 250, 2},
  };
  for (const Case& c : cases) {
    Flow f(c.top, c.left, c.right, c.bottom);
    f.info.dAngleLastA = 7.0;
    ASSERT_EQ(f.Run(), c.rc) << c.bottom << " " << c.right;
    EXPECT_EQ(f.info.nNoEdgeA, c.rc == 2 ? 1 : 0);
    EXPECT_EQ(f.info.dAngleLastA, 0.0);
    EXPECT_EQ(f.request, 0);
    const bool tbShort = c.bottom - c.top < 80, lrShort = c.right - c.left < 80;
    if (tbShort) {
      EXPECT_EQ(f.info.nBorderPos_T_X, 100);
      EXPECT_EQ(f.info.nBorderPos_B_X, 100);
      EXPECT_EQ(f.T_Y(), c.top);
      EXPECT_EQ(f.B_Y(), c.bottom);
      EXPECT_EQ(f.info.dBorderShift, 0.0);
    } else {
      EXPECT_EQ(f.T_Y(), c.top + 4);
      EXPECT_EQ(f.B_Y(), c.bottom - 2);
    }
    if (lrShort) {
      EXPECT_EQ(f.L_X(), c.left);
      EXPECT_EQ(f.R_X(), c.right);
      EXPECT_EQ(f.info.nBorderPos_L_Y, 150);  // end line / 2
      EXPECT_EQ(f.info.nBorderPos_R_Y, 150);
    } else {
      EXPECT_NEAR(f.L_X(), c.left + 4, 1);
      EXPECT_NEAR(f.R_X(), c.right - 2, 1);
    }
  }
}

// Erosion modes 3 and 4 cut the dark backing rim inside the found borders
// (the sample's plain plane: 5 dark lines at the top give 6, 7 dark columns
// at the left 8); mode 4 cuts only the sides its switches allow, mode 3
// every side; the other modes cut nothing.
TEST(CroppingFlow, DarkBorderCutInModesThreeAndFour) {
  struct Case {
    int mode;
    int sides[4];
    int cutT, cutL;
  } cases[] = {
      {0, {1, 1, 1, 1}, 0, 0}, {3, {0, 0, 0, 0}, 6, 8}, {4, {0, 1, 0, 0}, 0, 8},
      {4, {1, 0, 0, 0}, 6, 0}, {1, {1, 1, 1, 1}, 0, 0}, {5, {1, 1, 1, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    Flow f(20, 20, 279, 279, 300, 300);
    for (int y = 20; y < 25; ++y)
      for (int x = 0; x < f.W; ++x) f.o(y, x) = 30;
    for (int y = 0; y < f.H; ++y)
      for (int x = 20; x < 27; ++x) f.o(y, x) = 30;
    f.info.DoErodeDarkBorder = c.mode;
    f.info.KeepShadow = 1;  // modes 1 and 5 skip the shadow measurement; keep all alike
    std::memcpy(f.darkSides, c.sides, sizeof c.sides);
    ASSERT_EQ(f.Run(), 1) << c.mode;
    EXPECT_EQ(f.T_Y(), 24 + c.cutT) << c.mode;
    EXPECT_EQ(f.L_X(), 24 + c.cutL) << c.mode;
    EXPECT_EQ(f.R_X(), 277) << c.mode;
    EXPECT_EQ(f.B_Y(), 277) << c.mode;
  }
}

/* A document outline turned by deg (clockwise on screen) about (cx, cy). */
void Turned(Flow& f, double cx, double cy, double deg) {
  std::fill(f.edge.begin(), f.edge.end(), 0);
  double c[4][2];
  f.RotatedRect(cx, cy, 120, 200, deg, c);
  f.info.nDocPos_Top = (int)std::min(c[0][1], c[1][1]) - 2;
  f.info.nDocPos_Bottom = (int)std::max(c[2][1], c[3][1]) + 2;
  f.info.nDocPos_Left = (int)std::min(c[0][0], c[3][0]) - 2;
  f.info.nDocPos_Right = (int)std::max(c[1][0], c[2][0]) + 2;
}

// Duplex with both refer-front modes: the front keeps its borders and angle;
// the following rear call takes minus the front's angle without searching,
// and the front's borders mirrored about the source width, all four moved by
// the shift (dx, dy) of this side's top-left corner against the mirrored
// front's, a shift beyond rnd(0.4f r) = 40 pixels dropped for its direction.
// A second rear call in a row searches again.
TEST(CroppingFlow, RearTakesTheFrontsAngleAndMirroredBorders) {
  struct Case {
    double rearShiftX;  // the rear document's offset from the mirrored front, pixels
    bool dxKept;
  } cases[] = {{0, true}, {-25, true}, {25, true}, {-55, false}};
  for (const Case& c : cases) {
    Flow f(50, 40, 160, 250, 300, 300);
    f.info.DoCropReferFront = f.info.DoDeskewReferFront = 1;
    Turned(f, 95, 150, 3.0);
    ASSERT_EQ(f.Run(), 1);
    const double frontAngle = f.info.dAngleLastA;
    EXPECT_NEAR(frontAngle, -3.0, 0.15);
    EXPECT_EQ(f.info.nHasFrontAngle, 1);
    const int front[8] = {f.info.nBorderPos_T_X, f.info.nBorderPos_L_X, f.info.nBorderPos_R_X,
                          f.info.nBorderPos_B_X, f.info.nBorderPos_T_Y, f.info.nBorderPos_L_Y,
                          f.info.nBorderPos_R_Y, f.info.nBorderPos_B_Y};
    EXPECT_EQ(0, std::memcmp(front, f.info.nFrontBorderPos, sizeof front));
    const double frontShift = f.info.dBorderShift;
    f.info.nLastRefSide = 0;  // what the detection driver notes after the front call

    // The rear: the sheet seen from behind, mirrored about the width (drawn
    // at another skew, so that a search of its own would tell).
    Turned(f, f.W - 95 + c.rearShiftX, 150, -2.0);
    f.rear = 1;
    f.newBg = 0;
    ASSERT_EQ(f.Run(), 1) << c.rearShiftX;
    EXPECT_EQ(f.info.dAngleLastB, -frontAngle);
    EXPECT_EQ(f.info.nHasFrontAngle, 0);
    const int dx = f.info.nBorderPos_T_X - (f.W - front[0]);
    const int dy = f.info.nBorderPos_T_Y - front[4];
    EXPECT_EQ(f.info.nBorderPos_L_X, f.W - front[2] + dx);
    EXPECT_EQ(f.info.nBorderPos_R_X, f.W - front[1] + dx);
    EXPECT_EQ(f.info.nBorderPos_B_X, f.W - front[3] + dx);
    EXPECT_EQ(f.info.nBorderPos_L_Y, front[6] + dy);
    EXPECT_EQ(f.info.nBorderPos_R_Y, front[5] + dy);
    EXPECT_EQ(f.info.nBorderPos_B_Y, front[7] + dy);
    EXPECT_LE(std::abs(dy), 3) << c.rearShiftX;
    if (c.dxKept)
      EXPECT_NEAR(dx, c.rearShiftX, 3) << c.rearShiftX;
    else
      EXPECT_EQ(dx, 0) << c.rearShiftX;
    EXPECT_DOUBLE_EQ(f.info.dBorderShift, -dy / 100.0 + frontShift);
    EXPECT_EQ(f.info.nNoEdgeB, f.info.nNoEdgeA);

    // Rear again (a sheet of another skew): its own search.
    f.info.nLastRefSide = 1;
    Turned(f, 150, 150, -1.5);
    ASSERT_EQ(f.Run(), 1);
    EXPECT_NEAR(f.info.dAngleLastB, 1.5, 0.15);
  }
}

// Sample coordinates become strip pixels as (int)(v f + 0.5) in single
// precision, f the resolution over 100: v f itself at every multiple of
// 100 dpi, v f rounded half up between them, and one pixel nearer 0 for a
// point in the carried lines when v f is whole (the cast truncates). A
// point that bounds the crop window then stands one pixel further on, where
// the sample's two source pixels meet.
TEST(SampleGrid, SampleCoordinatesBecomeStripPixels) {
  struct Case {
    int v, dpi, want;
  } cases[] = {
      {0, 200, 0},    {37, 200, 74},   {37, 300, 111},  {37, 400, 148},  {37, 600, 222},
      {-3, 300, -8},  {-1, 600, -5},   {-2, 200, -3},   {1, 150, 2},     {3, 150, 5},
      {5, 240, 12},   {7, 240, 17},    {-1, 150, -1},   {-5, 240, -11},  {999, 600, 5994},
  };
  for (const Case& c : cases) {
    const float f = static_cast<float>(c.dpi) / 100.0f;
    EXPECT_EQ(cdcSampleToSource(c.v, f), c.want) << c.v << " at " << c.dpi << " dpi";
    EXPECT_EQ(cdcSampleCentreToSource(c.v, f), c.want + 1) << c.v << " at " << c.dpi << " dpi";
  }
}

}  // namespace
