// The crop inside a carrier sheet on fixture borders: the pocket the sheet
// is taken to have, the refusals that give the entry borders back, the
// front's result mirrored for the rear, the minimum sizes and the output
// scale. The engine's carrier-sheet context is filled here by hand.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "carriersheet/cdcscropdeskew.h"
#include "cropdeskew/cdccontext.h"

namespace {

const int R = 100;

// A sheet at 100 dpi: backing, a grey sheet with its dark band at the top
// and a white document under the band; the edge map marks every step.
struct Sheet {
  int W, H, stride;
  std::vector<uint8_t> lum, edge, roi;
};

Sheet MakeSheet(int W, int H, int bandTop, int docLeft, int docRight, int docBottom, uint8_t backing = 235) {
  Sheet s{W, H, W + 32, std::vector<uint8_t>((size_t)W * H, backing), {}, {}};
  for (int y = 10; y < H - 10; ++y)
    for (int x = 20; x < W - 20; ++x) {
      uint8_t v = 170;                                          // the sheet
      if (y >= bandTop && y < bandTop + 84) v = 40;             // its band
      if (y >= bandTop + 84 && y < docBottom && x >= docLeft && x < docRight) v = 250;  // the document
      s.lum[(size_t)y * W + x] = v;
    }
  const size_t plane = (size_t)(H + 32) * s.stride;
  s.edge.assign(2 * plane, 0);
  s.roi.assign(plane, 0);
  uint8_t* e0 = s.edge.data() + 16 * (W + 33);
  uint8_t* r0 = s.roi.data() + 16 * (W + 33);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      r0[(size_t)y * s.stride + x] = 255;
      if (y == 0 || x == 0) continue;
      const int dv = std::abs(s.lum[(size_t)y * W + x] - s.lum[(size_t)(y - 1) * W + x]);
      const int dh = std::abs(s.lum[(size_t)y * W + x] - s.lum[(size_t)y * W + x - 1]);
      // a step marks the pixels on both of its sides, as a 3 x 3 gradient does
      if (dv >= 30) e0[(size_t)y * s.stride + x] = e0[(size_t)(y - 1) * s.stride + x] = 0xC5;
      if (dh >= 30) e0[(size_t)y * s.stride + x] = e0[(size_t)y * s.stride + x - 1] = 0xC5;
    }
  return s;
}

struct Pts {
  int tx, ty, lx, ly, rx, ry, bx, by;
};

void Fill(Sheet& s, const Pts& p, int side = 0, double angle = 0.0) {
  cdcSetContext(1);
  CDCInfo* I = cdcGetCDCInfo();
  I->pSmpImageLum = s.lum.data();
  I->nSmpStride = s.W;
  I->pEdge = s.edge.data();
  I->nEdgePlaneSize = (int)(s.edge.size() / 2);
  I->nEdgeStride = s.stride;
  I->pEdgeOrigin = s.edge.data() + 16 * (s.W + 33);
  I->pROIOrigin = s.roi.data() + 16 * (s.W + 33);
  I->nROIStride = s.stride;
  I->SampleWidth = s.W;
  I->SampleHeight = s.H;
  I->SampleResolution = R;
  I->fSmpScaleX = I->fSmpScaleY = 1.0f;
  I->nTopExSmpLines = 0;
  I->nDocPos_Top = p.ty;
  I->nDocPos_Bottom = p.by;
  I->nDocPos_Left = p.lx;
  I->nDocPos_Right = p.rx;
  (side ? I->dAngleLastB : I->dAngleLastA) = angle;
  (side ? I->nNoEdgeB : I->nNoEdgeA) = 0;
  I->nBorderPos_T_X = p.tx, I->nBorderPos_T_Y = p.ty;
  I->nBorderPos_L_X = p.lx, I->nBorderPos_L_Y = p.ly;
  I->nBorderPos_R_X = p.rx, I->nBorderPos_R_Y = p.ry;
  I->nBorderPos_B_X = p.bx, I->nBorderPos_B_Y = p.by;
  // the engine's snapshots of the side points: as found
  const int w[10] = {p.lx, p.rx, p.lx, p.ly, p.rx, p.ry, p.lx, p.ly, p.rx, p.ry};
  std::memcpy(I->nSideBorderWork, w, sizeof(w));
  I->dBorderShift = 0;
  CDCBgInfo* bg = cdcGetBgInfo();
  (side ? bg->DoGetBackgroundB : bg->DoGetBackgroundA) = 1;
  (side ? bg->BackgroundValB : bg->BackgroundValA) = s.lum[0];
  (side ? bg->BackgroundLumDiffB : bg->BackgroundLumDiffA) = 10;
  (side ? bg->DoDetectSideB : bg->DoDetectSideA) = 0;
}

void Release() {
  CDCInfo* I = cdcGetCDCInfo();
  I->pSmpImageLum = nullptr;
  I->pEdge = I->pEdgeOrigin = I->pROIOrigin = nullptr;
  I->nEdgePlaneSize = 0;
  I->DoCropReferFront = 0;
  I->nCSTerminateState = 0;
  cdcSetContext(0);
}

Pts Now() {
  const CDCInfo* I = cdcGetCDCInfo();
  return Pts{I->nBorderPos_T_X, I->nBorderPos_T_Y, I->nBorderPos_L_X, I->nBorderPos_L_Y,
             I->nBorderPos_R_X, I->nBorderPos_R_Y, I->nBorderPos_B_X, I->nBorderPos_B_Y};
}

bool Same(const Pts& a, const Pts& b) { return std::memcmp(&a, &b, sizeof(Pts)) == 0; }

int Crop(double* pocket, int code, int a5 = 0, int blackSheet = 0, int side = 0, int duplex = 0) {
  // band ends 0.3 in inside the sheet's sides
  return cdcsCSCropDeskew(pocket, side, duplex, 0, 0, 0, a5, 0, 0.06, 0.835, code, blackSheet, 0, 50, 20,
                          450, 20, 0);
}

// The pocket's bottom as the sheet decides it, read from the distance the
// detected bottom keeps above it: band top 20, band 0.835 in (84 rows), so
// the pocket starts at row 104 and its end line lies 0.2 in above its end.
TEST(CarrierSheetCropInside, PocketLength) {
  struct Case {
    const char* what;
    int H, bottom, code, a5;
    double want;  // inches
    bool searched = false;  // the bottom lay below the pocket's end
  } cases[] = {
      {"long sheet, 12.59 in", 1400, 600, 1, 0, (104 + 1259 - 20 - 600) / 100.0},
      {"short image, bottom above the 6.2-in line", 1000, 600, 1, 0, (104 + 620 - 20 - 600) / 100.0},
      {"short image, bottom near the line, A5 pocket off", 1000, 730, 1, 0, (104 + 1259 - 20 - 730) / 100.0},
      {"short image, bottom near the line, A5 pocket on", 1000, 700, 1, 1, (104 + 620 - 20 - 700) / 100.0},
      {"short image, bottom below the line", 1000, 760, 1, 1, (104 + 1259 - 20 - 760) / 100.0},
      {"type 6, 4.07 in", 1400, 400, 32, 0, (104 + 407 - 20 - 400) / 100.0},
      // the end line at row 491: the bottom is searched again, on the page
      // (which ends at row 590)
      {"type 6, bottom below the pocket's end", 1400, 600, 32, 0, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sheet s = MakeSheet(500, c.H, 20, 100, 400, c.bottom - 10);
    const auto edgeBefore = s.edge;
    Fill(s, Pts{250, 20, 30, 300, 470, 300, 250, c.bottom});
    double pocket = -1;
    const int rc = Crop(&pocket, c.code, c.a5);
    EXPECT_NEAR(pocket, c.want, 1e-9);
    EXPECT_EQ(s.edge, edgeBefore);  // the edge map as it came
    // A bottom above the pocket's end is kept as found: the pocket only
    // tells how far below it the sheet ends.
    EXPECT_EQ(rc, 1);
    if (c.searched)
      EXPECT_NEAR(Now().by, c.bottom - 10, 10);
    else
      EXPECT_EQ(Now().by, c.bottom);
    EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeA, 0);
    Release();
  }
}

TEST(CarrierSheetCropInside, BandTooCloseToTheBottom) {
  for (int bottom : {150, 223}) {  // 1.2 in below the band's bottom is row 224
    Sheet s = MakeSheet(500, 600, 20, 100, 400, bottom);
    const auto edgeBefore = s.edge;
    const Pts entry{250, 20, 30, 120, 470, 120, 250, bottom};
    Fill(s, entry);
    double pocket = -1;
    EXPECT_EQ(Crop(&pocket, 1), 2) << bottom;
    EXPECT_TRUE(Same(Now(), entry));
    EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeA, 1);
    EXPECT_EQ(s.edge, edgeBefore);
    Release();
  }
}

TEST(CarrierSheetCropInside, DocumentInsideTheSheet) {
  // a white page 3 in wide, 4 in high, flush under the band
  Sheet s = MakeSheet(500, 1400, 20, 100, 400, 504);
  const auto edgeBefore = s.edge;
  Fill(s, Pts{250, 20, 20, 300, 479, 300, 250, 1389});
  double pocket = -1;
  const int rc = Crop(&pocket, 1);
  const Pts p = Now();
  Release();
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(s.edge, edgeBefore);
  EXPECT_DOUBLE_EQ(pocket, 0.0);  // the bottom was searched again
  EXPECT_NEAR(p.lx, 100, 4);
  EXPECT_NEAR(p.rx, 400, 4);
  EXPECT_NEAR(p.by, 504, 4);
  EXPECT_NEAR(p.ty, 104, 6);
  // the same borders whatever the number of threads
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    Fill(s, Pts{250, 20, 20, 300, 479, 300, 250, 1389});
    EXPECT_EQ(Crop(&pocket, 1), 1);
    EXPECT_TRUE(Same(Now(), p)) << threads;
    Release();
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(CarrierSheetCropInside, BordersLeftAlone) {
  struct Case {
    const char* what;
    uint8_t backing;
    int code, blackSheet, side, terminate, referFront, wrong;
  } cases[] = {
      {"black sheet on a black backing", 10, 1, 1, 0, 1, 0, 0},
      {"rear referring to the front", 235, 1, 0, 1, 0, 1, 0},
      {"rear referring to a flagged front", 235, 1, 0, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sheet s = MakeSheet(500, 1400, 20, 100, 400, 504, c.backing);
    const auto edgeBefore = s.edge;
    const Pts entry{250, 20, 30, 300, 470, 300, 250, 1300};
    Fill(s, entry, c.side);
    CDCInfo* I = cdcGetCDCInfo();
    I->DoCropReferFront = c.referFront;
    I->nCSTerminateState = c.terminate;
    I->dCSFrontPocketDistance = 1.25;
    I->nNoEdgeA = c.wrong;
    double pocket = -1;
    EXPECT_EQ(Crop(&pocket, c.code, 0, c.blackSheet, c.side, 1), 1);
    EXPECT_TRUE(Same(Now(), entry));
    EXPECT_EQ(s.edge, edgeBefore);
    EXPECT_DOUBLE_EQ(pocket, c.referFront ? 1.25 : 0.0);
    EXPECT_EQ(c.side ? I->nNoEdgeB : I->nNoEdgeA, c.wrong);
    I->nNoEdgeA = I->nNoEdgeB = 0;
    Release();
  }
}

TEST(CarrierSheetCropInside, RefusalsRestoreTheEdgeMap) {
  Sheet s = MakeSheet(300, 600, 20, 60, 240, 400);
  const Pts entry{150, 20, 30, 200, 270, 200, 150, 590};
  Fill(s, entry);
  CDCInfo* I = cdcGetCDCInfo();
  I->pEdge = nullptr;
  double pocket = -1;
  EXPECT_EQ(Crop(&pocket, 1), -6);
  EXPECT_EQ(I->nNoEdgeA, 1);
  EXPECT_TRUE(Same(Now(), entry));
  Release();
}

// Minimum sizes: 0.8 x 0.8 in without a sheet, 0.9 high and 1 wide with one.
TEST(CarrierSheetSetParameters, MinimumSizes) {
  struct Case {
    int sheet, h, w, want;
  } cases[] = {
      {0, 80, 80, 1}, {0, 79, 80, 2}, {0, 80, 79, 2}, {1, 90, 100, 1},
      {1, 89, 100, 2}, {1, 90, 99, 2}, {1, 120, 80, 2}, {0, 79, 79, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sheet " << c.sheet << " h " << c.h << " w " << c.w);
    Sheet s = MakeSheet(400, 400, 20, 60, 300, 300);
    const Pts entry{200, 100, 150, 150, 150 + c.w, 150, 200, 100 + c.h};
    Fill(s, entry);
    int request = -1;
    const int cut[4] = {0, 0, 0, 0};
    EXPECT_EQ(cdcsSetCSParameters(0, c.sheet, 0, 0, 0, cut, 400, 400, 0.0, &request), c.want);
    const Pts p = Now();
    if (c.want == 2) {
      EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeA, 1);
      EXPECT_EQ(request, 0);
      /* a sample stands at its centre, one source pixel on at scale 1 */
      EXPECT_EQ(p.lx, entry.lx + 1);
      EXPECT_EQ(p.rx, entry.rx + 1);
    } else {
      EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeA, 0);
    }
    Release();
  }
}

// Extra crop, the two-side margin and the output scale (3 x 300 dpi).
TEST(CarrierSheetSetParameters, MarginAndScale) {
  Sheet s = MakeSheet(400, 400, 20, 60, 300, 300);
  Fill(s, Pts{200, 100, 100, 200, 300, 200, 200, 300});
  CDCInfo* I = cdcGetCDCInfo();
  I->fSmpScaleX = I->fSmpScaleY = 3.0f;
  I->ExtraCropT = 0.05;  // grows the top by 5 rows
  int request = -1;
  const int cut[4] = {0, 0, 0, 0};
  EXPECT_EQ(cdcsSetCSParameters(0, 1, 0, 1, 0, cut, 1200, 1200, 0.5, &request), 1);
  const Pts p = Now();
  /* sample v stands at its centre, 3 v + 1 */
  EXPECT_EQ(p.ty, (100 - 5 - 50) * 3 + 1);
  EXPECT_EQ(p.by, (300 + 50) * 3 + 1);
  EXPECT_EQ(p.lx, (100 - 50) * 3 + 1);
  EXPECT_EQ(p.rx, (300 + 50) * 3 + 1);
  EXPECT_EQ(request, 0);  // straight: no further lines
  EXPECT_NEAR(I->dBorderShift, -0.5, 1e-12);
  I->ExtraCropT = 0;
  Release();
}

// The front's result kept for the rear, which takes it mirrored across the
// source width, with the front's request height and allowance.
TEST(CarrierSheetSetParameters, RearMirroredFromTheFront) {
  Sheet s = MakeSheet(400, 400, 20, 60, 300, 300);
  Fill(s, Pts{210, 100, 90, 190, 310, 205, 205, 320}, 0, 2.0);
  CDCInfo* I = cdcGetCDCInfo();
  I->DoCropReferFront = 1;
  I->fSmpScaleX = I->fSmpScaleY = 2.0f;
  int reqFront = -1;
  const int cut[4] = {0, 0, 0, 0};
  ASSERT_EQ(cdcsSetCSParameters(0, 1, 0, 0, 0, cut, 800, 700, 0.0, &reqFront), 1);
  const Pts f = Now();
  const double shiftFront = I->dBorderShift;
  // the rear's own detection is ignored
  Fill(s, Pts{1, 2, 3, 4, 5, 6, 7, 8}, 1, -2.0);
  I->DoCropReferFront = 1;
  I->fSmpScaleX = I->fSmpScaleY = 2.0f;
  I->nCSTerminateState = 0;
  I->nNoEdgeB = 1;
  int reqRear = -1;
  EXPECT_EQ(cdcsSetCSParameters(1, 1, 0, 1, 0, cut, 800, 700, 2.0, &reqRear), 1);
  const Pts r = Now();
  EXPECT_EQ(r.tx, 800 - f.tx);
  EXPECT_EQ(r.bx, 800 - f.bx);
  EXPECT_EQ(r.lx, 800 - f.rx);
  EXPECT_EQ(r.rx, 800 - f.lx);
  EXPECT_EQ(r.ty, f.ty);
  EXPECT_EQ(r.by, f.by);
  EXPECT_EQ(r.ly, f.ry);
  EXPECT_EQ(r.ry, f.ly);
  EXPECT_EQ(reqRear, reqFront);
  EXPECT_EQ(I->dBorderShift, shiftFront);
  EXPECT_EQ(I->nNoEdgeB, 0);  // the front's flag
  // once the terminate state is set the rear works on its own borders
  Fill(s, Pts{200, 100, 100, 200, 300, 200, 200, 300}, 1, 0.0);
  I->DoCropReferFront = 1;
  I->nCSTerminateState = 1;
  EXPECT_EQ(cdcsSetCSParameters(1, 1, 0, 0, 0, cut, 400, 400, 0.0, &reqRear), 1);
  EXPECT_EQ(Now().lx, 100 + 1);
  Release();
}

}  // namespace
