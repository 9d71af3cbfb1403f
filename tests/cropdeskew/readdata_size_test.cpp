// Output window and size: the documented cases as tables, the fallbacks, and
// windows from border points on the edges of generated rotated pages
// checked against the generator's corners.
#include <gtest/gtest.h>

#include <cmath>

#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcreaddata.h"
#include "support/feeder_page.h"

namespace {

struct SizeCall {
  CDCInputInfo in{};
  CDCInfo info{};
  CDCDocInfo doc{};
  CDCOutputInfo out{};
  int ow = -1, oh = -1;

  explicit SizeCall(int dpi, int dpiY = 0) {
    in.XResolution = dpi;
    in.YResolution = dpiY ? dpiY : dpi;
    info.DoCrop = 1;
    info.DoDeskew = 1;
  }
  // Border points on the four sides of an upright box [x0, x1) x [y0, y1).
  void Box(int x0, int y0, int x1, int y1) {
    info.nBorderPos_T_X = (x0 + x1) / 2;
    info.nBorderPos_T_Y = y0;
    info.nBorderPos_B_X = (x0 + x1) / 2;
    info.nBorderPos_B_Y = y1;
    info.nBorderPos_L_X = x0;
    info.nBorderPos_L_Y = (y0 + y1) / 2;
    info.nBorderPos_R_X = x1;
    info.nBorderPos_R_Y = (y0 + y1) / 2;
  }
  // The same for a box given in the deskewed frame of angle a: the points go
  // back to strip coordinates, rounded.
  void TurnedBox(double a, int x0, int y0, int x1, int y1) {
    const double r = a * 0.01745329, sn = sin(-r), cs = cos(r);
    auto back = [&](double xd, double yd, int* x, int* y) {
      *x = (int)std::lround(cs * xd - sn * yd);
      *y = (int)std::lround(sn * xd + cs * yd);
    };
    back((x0 + x1) / 2.0, y0, &info.nBorderPos_T_X, &info.nBorderPos_T_Y);
    back((x0 + x1) / 2.0, y1, &info.nBorderPos_B_X, &info.nBorderPos_B_Y);
    back(x0, (y0 + y1) / 2.0, &info.nBorderPos_L_X, &info.nBorderPos_L_Y);
    back(x1, (y0 + y1) / 2.0, &info.nBorderPos_R_X, &info.nBorderPos_R_Y);
    info.dAngleLastA = a;
  }
  int Run(int orientation, int w, int h, int side = 0) {
    return cdcGetOutputImageSize(side, &in, &info, &doc, &out, orientation, w, h, &ow, &oh);
  }
};

TEST(OutputSize, OrientationTable) {
  const struct {
    int angle, orientation;
  } cases[] = {{-90, 270}, {44, 0}, {45, 90}, {134, 90}, {135, 180}, {315, 0}, {720, 0}, {-45, 0},
               {270, 270}, {-360, 0}, {225, 270}, {100000, 270}};
  for (const auto& c : cases) {
    SizeCall s(300);
    s.Box(100, 100, 700, 1000);
    ASSERT_EQ(s.Run(c.angle, 1000, 1200), 1) << c.angle;
    EXPECT_EQ(s.out.nOrientation, c.orientation) << c.angle;
    const bool upright = c.orientation == 0 || c.orientation == 180;
    EXPECT_EQ(s.ow, upright ? 600 : 900) << c.angle;
    EXPECT_EQ(s.oh, upright ? 900 : 600) << c.angle;
    EXPECT_EQ(s.out.OutWidth, s.ow);
    EXPECT_EQ(s.out.CropPosX_Beg, 100);
    EXPECT_EQ(s.out.CropPosX_End, 700);
    EXPECT_EQ(s.out.CropPosY_Beg, 100);
    EXPECT_EQ(s.out.CropPosY_End, 1000);
  }
}

TEST(OutputSize, EightTenthsInchLimit) {
  // (int)(300 x 0.8) = 240 passes; 239 fails with the whole strip and carried lines.
  for (int width : {240, 239}) {
    for (int height : {240, 239}) {
      SizeCall s(300);
      s.in.nTopLinesCarried = 37;
      s.info.dBorderShift = -0.1;
      s.Box(50, 60, 50 + width, 60 + height);
      const int r = s.Run(0, 800, 900);
      if (width == 240 && height == 240) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(s.ow, 240);
        EXPECT_EQ(s.oh, 240);
        EXPECT_EQ(s.info.nNoEdgeA, 0);
      } else {
        EXPECT_EQ(r, 102) << width << "x" << height;
        EXPECT_EQ(s.info.nNoEdgeA, 1);
        EXPECT_EQ(s.ow, 800);
        EXPECT_EQ(s.oh, 937);
        EXPECT_EQ(s.out.CropPosY_Beg, -37);
        EXPECT_EQ(s.out.CropPosY_End, 900);
        EXPECT_EQ(s.out.CropPosX_Beg, 0);
        EXPECT_EQ(s.out.CropPosX_End, 800);
        EXPECT_EQ(s.doc.nDocWidth, 800);
        EXPECT_EQ(s.doc.nDocHeight, 937);
        EXPECT_EQ(s.info.dBorderShift, 0);
        EXPECT_EQ(s.info.nLastImageBottomPosA, 0);
        EXPECT_EQ(s.info.nLastImageBottomLeftPosA, 0);
        EXPECT_EQ(s.doc.nDocCornerX, 0);
      }
    }
  }
}

TEST(OutputSize, NoEdgeOnEntryAndTheRearSide) {
  SizeCall s(200);
  s.info.nNoEdgeB = 1;
  s.info.dAngleLastB = 4.0;
  s.out.dOutAngleB = 4.0;
  s.Box(10, 10, 400, 500);
  EXPECT_EQ(s.Run(90, 600, 700, 1), 102);
  EXPECT_EQ(s.info.dAngleLastB, 0);
  EXPECT_EQ(s.out.dOutAngleB, 0);
  EXPECT_EQ(s.ow, 700);  // turned: the strip's height across
  EXPECT_EQ(s.oh, 600);
}

TEST(OutputSize, SmallAngleWithoutDeskew) {
  const struct {
    double angle, kept;
  } cases[] = {{0.039, 0.0}, {-0.039, 0.0}, {0.04, 0.04}, {-0.04, -0.04}};
  for (const auto& c : cases) {
    SizeCall s(300);
    s.info.DoDeskew = 0;
    s.info.dAngleLastA = c.angle;
    s.Box(100, 100, 700, 1000);
    EXPECT_EQ(s.Run(0, 1000, 1200), 1);
    EXPECT_EQ(s.info.dAngleLastA, c.kept) << c.angle;
    EXPECT_EQ(s.out.dOutAngleA, 0) << c.angle;
  }
  // With deskew on, the small angle stays.
  SizeCall s(300);
  s.info.dAngleLastA = 0.039;
  s.Box(100, 100, 700, 1000);
  s.Run(0, 1000, 1200);
  EXPECT_EQ(s.info.dAngleLastA, 0.039);
  EXPECT_EQ(s.out.dOutAngleA, 0.039);
}

TEST(OutputSize, ExtraCropCompensation) {
  // A 2-inch card at 300 dpi, 0.1 inch: each edge moves by (int)(30 / cs + 0.5).
  const struct {
    double angle;
    int moved;
  } cases[] = {{0.0, 30}, {25.0, 33}, {-25.0, 33}};
  for (const auto& c : cases) {
    for (int orientation : {0, 90}) {
      SizeCall plain(300), grown(300);
      for (SizeCall* s : {&plain, &grown}) {
        s->TurnedBox(c.angle, 300, 300, 900, 660);
        s->info.dExtraCropCompensation = 0.1;
      }
      grown.info.dExtraCropCompensationDocMax = 3.0;
      plain.info.dExtraCropCompensationDocMax = 1.9;  // the card is longer: no change
      ASSERT_EQ(plain.Run(orientation, 1200, 1200), 1);
      ASSERT_EQ(grown.Run(orientation, 1200, 1200), 1);
      EXPECT_EQ(grown.out.CropPosX_Beg, plain.out.CropPosX_Beg - c.moved) << c.angle;
      EXPECT_EQ(grown.out.CropPosX_End, plain.out.CropPosX_End + c.moved) << c.angle;
      EXPECT_EQ(grown.out.CropPosY_Beg, plain.out.CropPosY_Beg - c.moved) << c.angle;
      EXPECT_EQ(grown.out.CropPosY_End, plain.out.CropPosY_End + c.moved) << c.angle;
      EXPECT_EQ(grown.ow, plain.ow + 2 * c.moved);
      EXPECT_EQ(grown.oh, plain.oh + 2 * c.moved);
    }
  }
}

TEST(OutputSize, IdentityCardMargin) {
  // 0.04 inch at 300 dpi: 12 pixels on every side, also without a document.
  for (bool document : {true, false}) {
    SizeCall s(300);
    s.info.dIDCardMarginA = 0.04;
    s.info.nNoEdgeA = document ? 0 : 1;
    s.in.nTopLinesCarried = 5;
    s.Box(100, 100, 700, 1000);
    const int r = s.Run(0, 1000, 1200);
    EXPECT_EQ(r, document ? 1 : 102);
    const int x0 = document ? 100 : 0, x1 = document ? 700 : 1000;
    const int y0 = document ? 100 : -5, y1 = document ? 1000 : 1200;
    EXPECT_EQ(s.out.CropPosX_Beg, x0 - 12);
    EXPECT_EQ(s.out.CropPosX_End, x1 + 12);
    EXPECT_EQ(s.out.CropPosY_Beg, y0 - 12);
    EXPECT_EQ(s.out.CropPosY_End, y1 + 12);
    EXPECT_EQ(s.ow, x1 - x0 + 24);
    EXPECT_EQ(s.oh, y1 - y0 + 24);
  }
}

TEST(OutputSize, UnequalResolutionsTurnedMarginsFollowTheFrameAxes) {
  // 300 x 150 dpi, turned by 90 or 270: the margin grows the window by mx
  // across and my along; the output's width is the frame's height, so it
  // grows by 2 my, and its height by 2 mx.
  for (int orientation : {0, 90, 180, 270}) {
    SizeCall s(300, 150);
    s.info.dIDCardMarginA = 0.1;
    s.Box(100, 100, 700, 400);
    ASSERT_EQ(s.Run(orientation, 1000, 600), 1);
    const int frameW = s.out.CropPosX_End - s.out.CropPosX_Beg, frameH = s.out.CropPosY_End - s.out.CropPosY_Beg;
    EXPECT_EQ(frameW, 600 + 60);
    EXPECT_EQ(frameH, 300 + 30);
    const bool upright = orientation % 180 == 0;
    EXPECT_EQ(s.ow, upright ? frameW : frameH) << orientation;
    EXPECT_EQ(s.oh, upright ? frameH : frameW) << orientation;
  }
  // The extra-crop compensation of a small document does the same.
  for (int orientation : {0, 90, 270}) {
    SizeCall s(300, 150);
    s.info.dExtraCropCompensation = 0.1;
    s.info.dExtraCropCompensationDocMax = 3.0;
    s.Box(100, 100, 700, 400);
    ASSERT_EQ(s.Run(orientation, 1000, 600), 1);
    const int frameW = s.out.CropPosX_End - s.out.CropPosX_Beg, frameH = s.out.CropPosY_End - s.out.CropPosY_Beg;
    EXPECT_EQ(frameW, 600 + 60);
    EXPECT_EQ(frameH, 300 + 30);
    const bool upright = orientation % 180 == 0;
    EXPECT_EQ(s.ow, upright ? frameW : frameH) << orientation;
    EXPECT_EQ(s.oh, upright ? frameH : frameW) << orientation;
  }
}

TEST(OutputSize, CropWithinImage) {
  // Crop only: a window above the carried lines starts at -T, or at 0 while
  // the backing is being measured.
  for (int measuring : {0, 1}) {
    SizeCall s(300);
    s.info.DoDeskew = 0;
    s.info.nDoCropWithinImage = 1;
    s.in.nTopLinesCarried = 50;
    s.in.nMeasureBackingNow = measuring;
    s.Box(-20, -80, 700, 1300);
    ASSERT_EQ(s.Run(0, 1000, 1200), 1);
    EXPECT_EQ(s.out.CropPosY_Beg, measuring ? 0 : -50);
    EXPECT_EQ(s.out.CropPosY_End, 1200);
    EXPECT_EQ(s.out.CropPosX_Beg, 0);
    EXPECT_EQ(s.out.CropPosX_End, 700);
    EXPECT_EQ(s.oh, measuring ? 1200 : 1250);
  }
  // Without the within-image flag the window may start above.
  SizeCall s(300);
  s.info.DoDeskew = 0;
  s.in.nTopLinesCarried = 50;
  s.Box(-20, -80, 700, 1300);
  ASSERT_EQ(s.Run(0, 1000, 1200), 1);
  EXPECT_EQ(s.out.CropPosY_Beg, -80);
  EXPECT_EQ(s.out.CropPosX_Beg, -20);
}

TEST(OutputSize, NeitherCropNorDeskewTakesTheStrip) {
  SizeCall s(300);
  s.info.DoCrop = 0;
  s.info.DoDeskew = 0;
  s.in.nTopLinesCarried = -4;  // counts as 0
  s.Box(100, 100, 700, 1000);
  ASSERT_EQ(s.Run(270, 1000, 1200), 1);
  EXPECT_EQ(s.out.CropPosY_Beg, 0);
  EXPECT_EQ(s.ow, 1200);
  EXPECT_EQ(s.oh, 1000);
}

TEST(OutputSize, DeskewWithoutCropCoversTheStrip) {
  for (double a : {-3.0, 3.0}) {
    SizeCall s(300);
    s.info.DoCrop = 0;
    s.info.dAngleLastA = a;
    s.Box(100, 100, 700, 1000);
    ASSERT_EQ(s.Run(0, 1000, 1200), 1);
    const double r = a * 0.01745329, sn = sin(-r), cs = cos(r);
    // The four strip corners in the deskewed frame lie inside the window (to a pixel).
    for (double x : {0.0, 1000.0})
      for (double y : {0.0, 1200.0}) {
        const double xd = cs * x + sn * y, yd = cs * y - sn * x;
        EXPECT_GE(xd, s.out.CropPosX_Beg - 1.0);
        EXPECT_LE(xd, s.out.CropPosX_End + 1.0);
        EXPECT_GE(yd, s.out.CropPosY_Beg - 1.0);
        EXPECT_LE(yd, s.out.CropPosY_End + 1.0);
      }
    EXPECT_EQ(s.out.dOutAngleA, a);
    EXPECT_EQ(s.ow, s.out.CropPosX_End - s.out.CropPosX_Beg);
  }
}

TEST(OutputSize, NullRecordsAreRefused) {
  CDCInputInfo in{};
  CDCInfo info{};
  CDCDocInfo doc{};
  EXPECT_EQ(cdcGetOutputImageSize(0, &in, &info, &doc, nullptr, 0, 100, 100, nullptr, nullptr), -2);
}

// Border points where the border searches would put them: the middles of the
// four edges of a generated page. Window, corner and bottom rows follow the
// generator's corners.
TEST(OutputSize, GeneratedRotatedPages) {
  const struct {
    int dpi;
    double angle;
    bool crop, deskew;
  } cases[] = {{200, 0.0, true, true},  {200, 4.0, true, true},   {300, -6.5, true, true},
               {150, 9.0, true, true},  {300, 1.2, true, true},   {200, -2.0, true, true},
               {200, 5.0, true, false}, {300, -3.0, true, false}};
  for (const auto& c : cases) {
    FeederPageSpec spec;
    spec.dpi = c.dpi;
    spec.scanWIn = 3.4;
    spec.scanHIn = 4.0;
    spec.docWIn = 2.2;
    spec.docHIn = 2.8;
    spec.angleDeg = c.angle;
    spec.text = false;
    spec.colourBlocks = false;
    spec.noiseSigma = 0;
    const FeederPage pg = MakeFeederPage(spec);
    const auto& k = pg.corners;  // TL, TR, BR, BL
    auto mid = [&](int a, int b, int* x, int* y) {
      *x = (int)std::lround((k[a][0] + k[b][0]) / 2);
      *y = (int)std::lround((k[a][1] + k[b][1]) / 2);
    };
    SizeCall s(c.dpi);
    s.info.DoCrop = c.crop;
    s.info.DoDeskew = c.deskew;
    mid(0, 1, &s.info.nBorderPos_T_X, &s.info.nBorderPos_T_Y);
    mid(3, 0, &s.info.nBorderPos_L_X, &s.info.nBorderPos_L_Y);
    mid(1, 2, &s.info.nBorderPos_R_X, &s.info.nBorderPos_R_Y);
    mid(2, 3, &s.info.nBorderPos_B_X, &s.info.nBorderPos_B_Y);
    // The engine's angle turns the other way round from the generator's.
    s.info.dAngleLastA = -c.angle;
    ASSERT_EQ(s.Run(0, pg.w, pg.h), 1) << c.angle;
    const double docW = spec.docWIn * c.dpi, docH = spec.docHIn * c.dpi;
    EXPECT_NEAR(s.doc.nDocCornerX, k[0][0], 2.0) << c.angle;
    EXPECT_NEAR(s.doc.nDocCornerY, k[0][1], 2.0) << c.angle;
    EXPECT_NEAR(s.doc.nDocWidth, docW, 2.0) << c.angle;
    EXPECT_NEAR(s.doc.nDocHeight, docH, 2.0) << c.angle;
    if (c.deskew) {
      EXPECT_NEAR(s.ow, docW, 2.0) << c.angle;
      EXPECT_NEAR(s.oh, docH, 2.0) << c.angle;
    } else {
      // Crop only: the strip-axis bounding box of the corners.
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      for (const auto& p : k) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
      }
      EXPECT_NEAR(s.out.CropPosX_Beg, x0, 2.0) << c.angle;
      EXPECT_NEAR(s.out.CropPosX_End, x1, 2.0) << c.angle;
      EXPECT_NEAR(s.out.CropPosY_Beg, y0, 2.0) << c.angle;
      EXPECT_NEAR(s.out.CropPosY_End, y1, 2.0) << c.angle;
      EXPECT_EQ(s.out.dOutAngleA, 0);
    }
    // Bottom rows, relative to the end of the strip: the lowest bottom corner,
    // and where the bottom edge (extended) meets the strip's left edge.
    const double lowest = std::max(k[2][1], k[3][1]);
    EXPECT_NEAR(s.info.nLastImageBottomPosA + pg.h, lowest, 2.0) << c.angle;
    const double t = (0 - k[3][0]) / (k[2][0] - k[3][0]);
    const double atLeft = k[3][1] + t * (k[2][1] - k[3][1]);
    EXPECT_NEAR(s.info.nLastImageBottomLeftPosA + pg.h, atLeft, 2.0) << c.angle;
  }
}

}  // namespace
