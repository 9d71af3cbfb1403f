// Carrier-sheet band recognition on band images drawn at 100 dpi, straight
// and skewed, direct and mirrored. The engine's carrier-sheet context is
// filled here by hand: sample image, a plain vertical-gradient edge map and
// the top border.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "carriersheet/cdcsrecognition.h"
#include "cropdeskew/cdccontext.h"

namespace {

const int R = 100;

struct Band {
  int type;          // 12, 5, 6 or 34
  bool mirrored;
  double angle;      // degrees, as the engine's dAngleLast
  bool blackSheet;   // type 6: light band on a dark sheet
  int typeBits;
  int W, H;
  int bandLevel = -1;  // the band's dark print; -1: the kind's own
};

struct Page {
  int W, H, xc, yTop, bandLeft, bandLen, rSum;
  std::vector<uint8_t> lum, edge;
};

// Template cells that hold 1 on lines A and B.
void LightCells(int type, std::vector<int>* a, std::vector<int>* b, int* n, double* L1, double* L2, double* tail) {
  if (type == 12) {
    *a = {6, 29, 52, 63, 64, 65, 66, 67}, *b = {61}, *n = 68, *L1 = 0.345, *L2 = 0.69, *tail = 0.093;
  } else if (type == 5) {
    *a = {6, 28, 50}, *b = {13, 14, 17, 18, 19}, *n = 68, *L1 = 0.236, *L2 = 0.472, *tail = 0.093;
  } else {
    *a = {5, 16, 17, 18, 20, 21, 22}, *b = {16, 17, 18, 19, 20, 21, 22}, *n = 24, *L1 = 0.335, *L2 = 0.551;
    *tail = -0.087;
  }
}

Page Draw(const Band& bd) {
  Page p;
  p.W = bd.W, p.H = bd.H;
  p.yTop = 40;
  p.bandLeft = 30;
  // the reference column is a quarter of the sum of the side borders; on the
  // short type-6 band keep it over dark cells of either orientation
  p.rSum = bd.type == 6 ? 4 * (p.bandLeft + 160) : p.W - 1;
  p.xc = p.rSum >> 2;
  std::vector<int> A, B;
  int n = 0;
  double L1 = 0, L2 = 0, tail = 0;
  if (bd.type != 34) LightCells(bd.type, &A, &B, &n, &L1, &L2, &tail);
  const double cell = 0.125 * R;
  p.bandLen = bd.type == 34 ? ((bd.typeBits & 5) == 5 ? 859 : 840) : (int)std::lround(n * cell + tail * R);
  const double bandH = bd.type == 34 ? 0.475 * R : 0.835 * R;
  const uint8_t sheet = bd.blackSheet ? 25 : 230,
                dark = bd.bandLevel >= 0 ? (uint8_t)bd.bandLevel : bd.blackSheet ? 230 : (bd.type == 34 ? 10 : 40),
                light = bd.blackSheet ? 25 : 230;
  std::vector<int> cellA(n, 0), cellB(n, 0);
  for (int i : A) cellA[i] = 1;
  for (int i : B) cellB[i] = 1;
  const double th = bd.angle * M_PI / 180, cs = std::cos(th), sn = std::sin(th);
  p.lum.assign((size_t)p.W * p.H, sheet);
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      const double dx = x + 0.5 - p.xc, dy = y + 0.5 - p.yTop;
      double u = (p.xc - p.bandLeft) + dx * cs - dy * sn;
      const double v = dx * sn + dy * cs;
      if (bd.mirrored) u = p.bandLen - u;  // the sheet turned over
      if (u < 0 || u >= p.bandLen || v < (bd.type == 34 ? 0.02 * R : 0) || v >= bandH) continue;
      uint8_t val = dark;
      const int k = (int)(u / cell);
      // light cells are printed over their whole 0.125-in pitch: a probe
      // every 0.125 in, at whatever phase the band lies, lands in each
      if (bd.type != 34 && k < n) {
        const bool inA = cellA[k] != 0, inB = cellB[k] != 0;
        if (inA && v >= (L1 - 0.06) * R && v < (L1 + 0.1) * R) val = light;
        if (inB && v >= (L2 - 0.06) * R && v < (L2 + 0.1) * R) val = light;
      }
      p.lum[(size_t)y * p.W + x] = val;
    }
  p.edge.assign((size_t)p.W * p.H, 0);
  for (int y = 1; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x)
      if (std::abs(p.lum[(size_t)y * p.W + x] - p.lum[(size_t)(y - 1) * p.W + x]) >= 60)
        p.edge[(size_t)y * p.W + x] = 0x80;
  return p;
}

void Fill(Page& p, double angle, bool blackBacking, int side = 0) {
  cdcSetContext(1);
  CDCInfo* info = cdcGetCDCInfo();
  info->pSmpImageLum = p.lum.data();
  info->nSmpStride = p.W;
  info->pEdgeOrigin = p.edge.data();
  info->nEdgeStride = p.W;
  info->SampleWidth = p.W;
  info->SampleHeight = p.H;
  info->SampleResolution = R;
  (side ? info->dAngleLastB : info->dAngleLastA) = angle;
  info->nBorderPos_L_X = 0;
  info->nBorderPos_R_X = p.rSum;
  info->nBorderPos_T_X = p.xc;
  info->nBorderPos_T_Y = p.yTop;
  CDCBgInfo* bg = cdcGetBgInfo();
  (side ? bg->DoGetBackgroundB : bg->DoGetBackgroundA) = blackBacking ? 1 : 0;
  (side ? bg->BackgroundValB : bg->BackgroundValA) = blackBacking ? 10 : 0;
}

void Clear() {
  CDCInfo* info = cdcGetCDCInfo();
  info->pSmpImageLum = nullptr;
  info->pEdgeOrigin = nullptr;
  cdcSetContext(0);
}

struct Result {
  int rc = 0, code = -1;
  unsigned inv = 9, black = 9, lx = 0, ly = 0, rx = 0, ry = 0;
  double height = -1;
};

Result Recognise(const Band& bd, int side = 0, int duplex = 0, int entry = -1, double docW = 3.0, double docH = 5.0) {
  Result r;
  r.code = entry;
  if (bd.type == 12)
    r.rc = cdcsCSRecognition_T1T2(0, side, duplex, bd.typeBits, &r.code, &r.inv, &r.lx, &r.ly, &r.rx, &r.ry,
                                  &r.height);
  else if (bd.type == 5)
    r.rc = cdcsCSRecognition_T5(0, side, duplex, bd.typeBits, &r.code, &r.inv, &r.lx, &r.ly, &r.rx, &r.ry,
                                &r.height);
  else if (bd.type == 6)
    r.rc = cdcsCSRecognition_T6(0, side, duplex, bd.typeBits, &r.code, &r.inv, &r.black, &r.lx, docW, docH, &r.ly,
                                &r.rx, &r.ry, &r.height);
  else
    r.rc = cdcsCSRecognition_T3T4(side, duplex, bd.typeBits, &r.code, &r.inv, &r.lx, &r.ly, &r.rx, &r.ry,
                                  &r.height);
  return r;
}

TEST(CarrierSheetRecognition, DrawnBands) {
  struct Kind {
    int type, bits, W, H, want;
    bool black;
  } kinds[] = {
      {12, 1, 900, 200, 1, false}, {12, 2, 900, 200, 2, false}, {12, 0, 900, 200, 1, false},
      {5, 17, 900, 200, 17, false}, {6, 32, 400, 200, 32, false}, {6, 32, 400, 200, 32, true},
      {34, 5, 950, 160, 5, false}, {34, 8, 950, 160, 8, false},
  };
  for (const Kind& k : kinds)
    for (int mir = 0; mir < 2; ++mir)
      for (double a : {0.0, 0.5, -0.5, 2.0, -2.0})
        for (int bb = 0; bb < 2; ++bb) {
          if (k.type == 34 && mir) continue;
          if (k.type == 6 && k.black && mir) continue;
          SCOPED_TRACE(::testing::Message() << "type " << k.type << " bits " << k.bits << " mirrored " << mir
                                            << " angle " << a << " black backing " << bb);
          Band bd{k.type, mir != 0, a, k.black, k.bits, k.W, k.H};
          Page p = Draw(bd);
          Fill(p, a, bb != 0);
          const Result r = Recognise(bd);
          const int topY = cdcGetCDCInfo()->nBorderPos_T_Y;
          Clear();
          ASSERT_EQ(r.rc, 1);
          ASSERT_EQ(r.code, k.want);
          EXPECT_EQ(r.inv, k.type == 34 ? 0u : k.type == 5 ? (mir ? 0u : 1u) : (unsigned)mir);
          if (k.type == 6) {
            EXPECT_EQ(r.black, k.black ? 1u : 0u);
          }
          EXPECT_NEAR(r.height, k.type == 34 ? 0.475 : 0.835, 0.01);
          EXPECT_NEAR(topY, p.yTop, 1);
          // both ends lie on the band's top line
          const double m = -std::tan(a * M_PI / 180);
          EXPECT_NEAR((int)r.ly, p.yTop + m * ((int)r.lx - p.xc), 2);
          EXPECT_NEAR((int)r.ry, p.yTop + m * ((int)r.rx - p.xc), 2);
          const int right = p.bandLeft + p.bandLen;
          const int b = (k.type == 12 && !(k.bits & 1) && k.bits != 0) ? 1 : 0;
          const int width = k.type == 34 ? p.bandLen
                            : k.type == 6 ? (int)(R * (24 * 0.125 - 0.087 - 0.0625) + 0.5)
                                          : (int)(R * (68 * 0.125 + 0.093 - 0.0625 - 0.197 * b) + 0.5);
          EXPECT_NEAR((int)r.rx - (int)r.lx, width, 1);
          if (k.type == 12 && !mir) {  // the side edge, 0.04 in outside
            EXPECT_NEAR((int)r.rx, right + 4, 2);
          }
          if (k.type == 12 && mir) {
            EXPECT_NEAR((int)r.lx, p.bandLeft - 4, 2);
          }
          if (k.type == 34) {
            EXPECT_NEAR((int)r.lx, p.bandLeft, 2);
          }
          if (k.type == 5) {  // ends on the 0.125-in cell grid
            EXPECT_NEAR((int)r.lx, p.bandLeft, 7);
          }
        }
}

TEST(CarrierSheetRecognition, Skips) {
  struct Skip {
    int type, bits, side, duplex, entry;
    double docW, docH;
  } skips[] = {
      {12, 4, 0, 0, -1, 3, 5},  {5, 1, 0, 0, -1, 3, 5},    {5, 16, 0, 0, -1, 3, 5},  {6, 1, 0, 0, -1, 3, 5},
      {6, 32, 0, 0, -1, 3.713, 5}, {6, 32, 0, 0, -1, 3, 6.073}, {6, 32, 0, 0, -1, 0, 5}, {34, 2, 0, 0, -1, 3, 5},
      {12, 1, 1, 1, 0, 3, 5},   {5, 17, 1, 1, 0, 3, 5},    {34, 5, 1, 1, 0, 3, 5},
  };
  for (const Skip& sk : skips) {
    SCOPED_TRACE(::testing::Message() << "type " << sk.type << " bits " << sk.bits);
    const int drawType = sk.type;
    Band bd{drawType, false, 0.0, false, sk.bits, drawType == 6 ? 400 : 950, 200};
    Page p = Draw(bd);
    Fill(p, 0.0, false, sk.side);
    const Result r = Recognise(bd, sk.side, sk.duplex, sk.entry, sk.docW, sk.docH);
    const int topY = cdcGetCDCInfo()->nBorderPos_T_Y;
    Clear();
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.code, sk.entry);
    EXPECT_EQ(r.inv, 9u);
    EXPECT_EQ(r.lx, 0u);
    EXPECT_EQ(r.height, -1.0);
    EXPECT_EQ(topY, p.yTop);
  }
  // the rear after an unrecognised front: type 6 still reads its band
  Band bd{6, false, 0.0, false, 32, 400, 200};
  Page p = Draw(bd);
  Fill(p, 0.0, false, 1);
  const Result r = Recognise(bd, 1, 1, 0);
  Clear();
  EXPECT_EQ(r.code, 32);
}

TEST(CarrierSheetRecognition, SecondPassFindsTheBandTop) {
  // the engine's top border lies 0.3 in inside the band: the first pass takes
  // the band's bottom for a short band and fails; the second finds the top
  Band bd{12, false, 0.0, false, 1, 900, 200};
  Page p = Draw(bd);
  Fill(p, 0.0, false);
  cdcGetCDCInfo()->nBorderPos_T_Y = p.yTop + 30;
  const Result r = Recognise(bd);
  const int topY = cdcGetCDCInfo()->nBorderPos_T_Y;
  Clear();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.height, 0.835);  // scale 1 from the second pass
  EXPECT_NEAR(topY, p.yTop, 1);
  EXPECT_NEAR((int)r.rx, p.bandLeft + p.bandLen + 4, 2);
}

TEST(CarrierSheetRecognition, NarrowSampleIsNoBarSheet) {
  Band bd{34, false, 0.0, false, 5, 590, 160};
  Page p = Draw(bd);  // the bar runs past the sample's right side
  Fill(p, 0.0, false);
  const Result r = Recognise(bd);
  Clear();
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.lx, 0u);
  EXPECT_EQ(r.height, 0.475);  // written also without a result
}

TEST(CarrierSheetRecognition, UnusableContextIsNoSheet) {
  cdcSetContext(1);
  Clear();
  Band bd{12, false, 0.0, false, 1, 900, 200};
  const Result r = Recognise(bd);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.code, -1);
}

// A side whose scan parameters the engine rejected (its wrong-parameters
// flag) is not read: no recogniser writes anything, whatever the band.
TEST(CarrierSheetRecognition, WrongParametersFlagReadsNothing) {
  const Band bands[] = {{12, false, 0.0, false, 1, 900, 200}, {5, false, 0.0, false, 17, 900, 200},
                        {6, false, 0.0, false, 32, 400, 200}, {34, false, 0.0, false, 5, 950, 160}};
  for (const Band& bd : bands)
    for (int side = 0; side < 2; ++side)
      for (int wrong = 0; wrong < 2; ++wrong) {
        SCOPED_TRACE(::testing::Message() << "type " << bd.type << " side " << side << " flag " << wrong);
        Page p = Draw(bd);
        Fill(p, 0.0, false, side);
        CDCInfo* info = cdcGetCDCInfo();
        info->nNoEdgeA = info->nNoEdgeB = 0;
        (side ? info->nNoEdgeB : info->nNoEdgeA) = wrong;
        const Result r = Recognise(bd, side, 0, -1);
        info->nNoEdgeA = info->nNoEdgeB = 0;
        Clear();
        EXPECT_EQ(r.rc, 1);
        if (wrong) {
          EXPECT_EQ(r.code, -1);
          EXPECT_EQ(r.lx, 0u);
          EXPECT_EQ(r.inv, 9u);
          EXPECT_EQ(r.height, -1.0);
        } else {
          EXPECT_EQ(r.code, bd.typeBits);
        }
      }
}

// A band printed black (15) on a black backing, with the engine's top 0.1
// inch inside it: the first pass finds the band's bottom, scales the band
// to 0.87 and reads a box of 24 or darker, so the edge row is taken as the
// band's bottom at scale 1 and the band is measured again. On a white
// backing the scaled reading stands.
TEST(CarrierSheetRecognition, BlackBackingMeasuredAgainFromTheBandsBottom) {
  for (int black = 0; black < 2; ++black) {
    SCOPED_TRACE(black ? "black backing" : "white backing");
    Band bd{12, false, 0.0, false, 1, 900, 200};
    bd.bandLevel = 15;
    Page p = Draw(bd);
    Fill(p, 0.0, black != 0);
    cdcGetCDCInfo()->nBorderPos_T_Y = p.yTop + 10;
    const Result r = Recognise(bd);
    Clear();
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.code, 1);
    if (black) {
      EXPECT_EQ(r.height, 0.835);  // scale 1
      EXPECT_NEAR((int)r.ly, p.yTop, 1);
    } else {
      EXPECT_NEAR(r.height, 0.835 * 73 / 83.5, 0.012);  // the edge row 73 rows below the top
      EXPECT_NEAR((int)r.ly, p.yTop + 10, 1);
    }
  }
}

}  // namespace
