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

#include "carriersheet/sheet_drawing.h"

namespace {

using carrier_test::Draw;
using carrier_test::Sheet;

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
