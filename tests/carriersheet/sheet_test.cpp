// Carrier sheets drawn with their printed band, holding a smaller document
// flush under the band, turned by a few tenths of a degree or two degrees,
// on white and black backing: the carrier road recognises the sheet and
// delivers the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "carriersheet/cdcsmergetwosides.h"
#include "frame/memory.h"

namespace {

struct Sheet {
  int w, h, dpi;
  std::vector<uint8_t> px;  // RGB
  double docW, docH;        // inches
};

// Type 1 band: 68 cells of 0.125 in, 0.835 in high, light cells of line A
// 0.345 in and of line B 0.69 in below the band top.
Sheet Draw(double angleDeg, uint8_t backing, bool mirrored, int dpi, double docW, double docH) {
  const double SW = 9.0, SH = 13.5, scanW = 9.6, scanH = 14.2;
  Sheet s{(int)(scanW * dpi), (int)(scanH * dpi), dpi, {}, docW, docH};
  s.px.assign((size_t)s.w * s.h * 3, backing);
  const double band = 68 * 0.125 + 0.093, bandH = 0.835;
  const double u0 = (SW - band) / 2, du = (SW - docW) / 2;
  bool A[68] = {}, B[68] = {};
  for (int i : {6, 29, 52, 63, 64, 65, 66, 67}) A[i] = true;
  B[61] = true;
  const double th = angleDeg * M_PI / 180, c = std::cos(th), sn = std::sin(th);
  const double cx = scanW / 2, cy = scanH / 2;
  uint32_t rnd = 12345;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      // scan inches -> sheet inches (the sheet centred in the scan, turned)
      const double X = (x + 0.5) / dpi - cx, Y = (y + 0.5) / dpi - cy;
      double u = X * c + Y * sn + SW / 2, v = -X * sn + Y * c + SH / 2;
      if (u < 0 || u >= SW || v < 0 || v >= SH) continue;
      if (mirrored) u = SW - u;
      int val = 215;  // the sleeve, light translucent grey
      if (v < bandH && u >= u0 && u < u0 + band) {
        val = 40;
        const int k = (int)((u - u0) / 0.125);
        if (k < 68 && ((A[k] && v >= 0.285 && v < 0.445) || (B[k] && v >= 0.63 && v < 0.79))) val = 225;
      } else if (v >= bandH && v < bandH + docH && u >= du && u < du + docW) {
        val = 248;  // the document, with lines of text
        const double dv = v - bandH - 0.5, duu = u - du - 0.5;
        if (dv > 0 && dv < docH - 1.0 && duu > 0 && duu < docW - 1.0 && std::fmod(dv, 0.25) < 0.08 &&
            std::fmod(duu, 0.6) < 0.45)
          val = 30;
      }
      rnd = rnd * 1664525u + 1013904223u;
      val += (int)(rnd >> 29) - 4;
      val = val < 0 ? 0 : val > 255 ? 255 : val;
      uint8_t* p = &s.px[((size_t)y * s.w + x) * 3];
      p[0] = p[1] = p[2] = (uint8_t)val;
    }
  return s;
}

M2SCarrierArgs Args(const Sheet& s, long* w, long* h, long* req, long* status) {
  M2SCarrierArgs a;
  std::memset(&a, 0, sizeof a);
  a.nDoInternalSettings = 1;
  a.nIsFirstDoc = 1;
  a.nDoCropping = 1;
  a.nDoDeskewing = 1;
  a.nDoSetPaddedColor = 1;
  a.nIsPageMode = 1;
  a.nDoUseBackgroundChr = 1;
  a.lSrcBitsPerPixel = 24;
  a.lSrcChannelSeq = 1;
  a.lSrcWidth = s.w;
  a.lSrcHeight = s.h;
  a.lSrcBytesPerLine = (long)s.w * 3;
  a.lXResolution = a.lYResolution = s.dpi;
  a.lResolutionUnit = 300;
  a.byFillR = a.byFillG = a.byFillB = 255;
  a.plDstWidth = w;
  a.plDstHeight = h;
  a.plSrcRequestLines = req;
  a.plStatus = status;
  return a;
}

TEST(CarrierSheetRoad, DocumentOutOfTheSheet) {
  m2sSetCarrierSheetType(1, 1);
  struct Case {
    double angle;
    uint8_t backing;
    bool mirrored;
  } cases[] = {{0.0, 235, false}, {0.5, 235, false}, {-2.0, 235, false}, {0.0, 20, false},
               {2.0, 20, false},  {-0.5, 235, true},  {0.5, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle << " backing " << (int)c.backing << " mirrored "
                                      << c.mirrored);
    Sheet s = Draw(c.angle, c.backing, c.mirrored, 150, 5.83, 8.27);
    long w = 0, h = 0, req = 0, status = 0;
    M2SCarrierArgs a = Args(s, &w, &h, &req, &status);
    ASSERT_EQ(m2sCarrierSheet(&a, s.px.data()), 0);
    EXPECT_EQ(m2sIsCarrierSheet(), 1);
    unsigned char* dst = nullptr;
    long dw = 0, dh = 0, doc = 0;
    ASSERT_EQ(m2sCSReadImage(s.px.data(), nullptr, &dst, 24, 1, 1, s.w, s.h, 0, s.w * 3, s.dpi, s.dpi, nullptr,
                             nullptr, nullptr, 0, 0, &doc, &dw, &dh, &status),
              0);
    EXPECT_NEAR(dw, 5.83 * 150, 15);
    EXPECT_NEAR(dh, 8.27 * 150, 15);
    // no band and no sleeve inside: the outer lines a few pixels in are paper
    auto mean = [&](int x0, int y0, int x1, int y1) {
      double sum = 0;
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += dst[((size_t)y * dw + x) * 3], ++n;
      return sum / n;
    };
    if (dst != nullptr && dw > 40 && dh > 40) {
      EXPECT_GT(mean(20, 4, dw - 20, 6), 235);           // top
      EXPECT_GT(mean(20, dh - 6, dw - 20, dh - 4), 235); // bottom
      EXPECT_GT(mean(4, 20, 6, dh - 20), 235);           // left
      EXPECT_GT(mean(dw - 6, 20, dw - 4, dh - 20), 235); // right
    }
    FreeMemoryBlock(dst);
    m2sResetM2S();
  }
  m2sSetCarrierSheetType(1, 0);
}

// Both faces of the sheet in one call: the rear shows the band mirrored.
TEST(CarrierSheetRoad, TwoFacesMerged) {
  m2sSetCarrierSheetType(1, 1);
  const Sheet f = Draw(0.5, 235, false, 150, 5.83, 8.27), r = Draw(-0.5, 235, true, 150, 5.83, 8.27);
  M2SMergeArgs a;
  std::memset(&a, 0, sizeof a);
  long w = 0, h = 0, bpl = 0, status = 0;
  unsigned char* dst = nullptr;
  a.pDst = &dst;
  a.nIsFirstScan = 1;
  a.nDoCrop = 1;
  a.nDoDeskew = 1;
  a.nCheckCarrierSheet = 1;
  a.nDoSetPaddedColor = 1;
  a.nIsPageMode = 1;
  a.lBitsPerPixel = 24;
  a.lSrcChannelSeq = a.lDstChannelSeq = 1;
  a.lWidth = f.w;
  a.lHeight = f.h;
  a.lBytesPerLine = (long)f.w * 3;
  a.lXResolution = a.lYResolution = 150;
  a.lResolutionUnit = 300;
  a.byFillR = a.byFillG = a.byFillB = 255;
  a.plDstWidth = &w;
  a.plDstHeight = &h;
  a.plDstBytesPerLine = &bpl;
  a.plStatus = &status;
  std::vector<uint8_t> fa = f.px, ra = r.px;
  ASSERT_EQ(m2sMergeTwoSides(&a, fa.data(), ra.data()), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m2sIsCarrierSheet(), 1);
  EXPECT_NEAR(w, 2 * 5.83 * 150, 30);
  EXPECT_NEAR(h, 8.27 * 150, 15);
  FreeMemoryBlock(dst);
  m2sResetM2S();
  m2sSetCarrierSheetType(1, 0);
}

// The strip road on the same pair, one call per whole face: the front is
// held (size 0, status 0), a face read in between is refused and resets the
// pair, and the merged read gives the whole-page merge's size and pixels.
TEST(CarrierSheetRoad, StripRoadMergesLikeTheWholePageMerge) {
  m2sSetCarrierSheetType(1, 1);
  const Sheet f = Draw(0.5, 235, false, 150, 5.83, 8.27), r = Draw(-0.5, 235, true, 150, 5.83, 8.27);
  std::vector<uint8_t> fa = f.px, ra = r.px;
  // whole-page merge with the settings the strip road gets
  M2SMergeArgs m;
  std::memset(&m, 0, sizeof m);
  long mw = 0, mh = 0, mbpl = 0, mstatus = 0;
  unsigned char* merged = nullptr;
  m.pDst = &merged;
  m.nIsFirstScan = 1;
  m.nDoCrop = m.nDoDeskew = m.nCheckCarrierSheet = 1;
  m.nDoSetPaddedColor = 1;
  m.nIsPageMode = 1;
  m.lBitsPerPixel = 24;
  m.lSrcChannelSeq = m.lDstChannelSeq = 1;
  m.lWidth = f.w;
  m.lHeight = f.h;
  m.lBytesPerLine = (long)f.w * 3;
  m.lXResolution = m.lYResolution = 150;
  m.lResolutionUnit = 300;
  m.byFillR = m.byFillG = m.byFillB = 255;
  m.plDstWidth = &mw;
  m.plDstHeight = &mh;
  m.plDstBytesPerLine = &mbpl;
  m.plStatus = &mstatus;
  ASSERT_EQ(m2sMergeTwoSides(&m, fa.data(), ra.data()), 0);
  m2sResetM2S();

  for (int round = 0; round < 2; ++round) {
    long w = -1, h = -1, req = 0, status = 5;
    M2SCarrierArgs a = Args(f, &w, &h, &req, &status);
    a.nIsDuplex = 1;
    a.nIsMergeMode = 1;
    ASSERT_EQ(m2sCarrierSheet(&a, fa.data()), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(w, 0);  // the front is held for the rear
    EXPECT_EQ(h, 0);
    EXPECT_EQ(m2sIsCarrierSheet(), 1);
    if (round == 0) {
      // a read after an unpaired front: refused, and the pair is dropped
      unsigned char* dst = nullptr;
      long dw = 0, dh = 0;
      EXPECT_EQ(m2sCSReadMergedImage(&dst, 24, 1, nullptr, 0, &dw, &dh, &status), -4000);
      EXPECT_EQ(status, -1015);
      EXPECT_EQ(dst, nullptr);
      EXPECT_EQ(m2sIsCarrierSheet(), 0);
      continue;
    }
    a.nIsRearSide = 1;
    a.nIsFirstDoc = 0;
    ASSERT_EQ(m2sCarrierSheet(&a, ra.data()), 0);
    EXPECT_EQ(w, mw);
    EXPECT_EQ(h, mh);
    unsigned char* dst = nullptr;
    long dw = 0, dh = 0;
    ASSERT_EQ(m2sCSReadMergedImage(&dst, 24, 1, nullptr, 0, &dw, &dh, &status), 0);
    ASSERT_EQ(dw, mw);
    ASSERT_EQ(dh, mh);
    int worst = 0;
    for (size_t i = 0; i < (size_t)dw * dh * 3; ++i) worst = std::max(worst, std::abs(dst[i] - merged[i]));
    EXPECT_LE(worst, 2);
    FreeMemoryBlock(dst);
  }
  FreeMemoryBlock(merged);
  m2sResetM2S();
  m2sSetCarrierSheetType(1, 0);
}

}  // namespace
