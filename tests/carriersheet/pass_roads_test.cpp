// Roads of the carrier-sheet pass on the strip road: merge mode with no
// sheet recognised (ordinary duplex pages come back face by face), and the
// type-5 recogniser run again on the rear face, and the
// national-ID-card margin switched off for a cropped length of 4.2 inches
// or more. Generated feeder scans at 100 dpi: a paper on a dark backing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "carriersheet/cdcsmergetwosides.h"
#include "carriersheet/cdcsstate.h"
#include "carriersheet/sheet_kinds.h"
#include "frame/memory.h"
#include "support/feeder_page.h"

namespace {

const int kDpi = 100;

FeederPage Page(double docW, double docH, double angle, unsigned seed) {
  FeederPageSpec s;
  s.dpi = kDpi;
  s.scanWIn = docW + 1.2, s.scanHIn = docH + 1.2;
  s.docWIn = docW, s.docHIn = docH;
  s.angleDeg = angle;
  s.channels = 3;
  s.seq = 1;
  s.seed = seed;
  return MakeFeederPage(s);
}

struct Face {
  long msg = 0, status = 0, w = 0, h = 0, req = 0;
};

M2SCarrierArgs Args(int w, int h, Face* f) {
  M2SCarrierArgs a;
  std::memset(&a, 0, sizeof a);
  a.nDoInternalSettings = 1;
  a.nDoCropping = 1;
  a.nDoDeskewing = 1;
  a.nDoSetPaddedColor = 1;
  a.nDoUseBackgroundChr = 1;
  a.lSrcBitsPerPixel = 24;
  a.lSrcChannelSeq = 1;
  a.lSrcWidth = w;
  a.lSrcHeight = h;
  a.lSrcBytesPerLine = (long)w * 3;
  a.lXResolution = a.lYResolution = kDpi;
  a.lResolutionUnit = 300;
  a.byFillR = a.byFillG = a.byFillB = 255;
  a.plDstWidth = &f->w;
  a.plDstHeight = &f->h;
  a.plSrcRequestLines = &f->req;
  a.plStatus = &f->status;
  return a;
}

// The face read after a one-face pass: its size.
void Read(std::vector<uint8_t>& px, int w, int h, long* dw, long* dh) {
  unsigned char* dst = nullptr;
  long doc = 0, status = 0;
  EXPECT_EQ(m2sCSReadImage(px.data(), nullptr, &dst, 24, 1, 1, w, h, 0, (long)w * 3, kDpi, kDpi, nullptr, nullptr,
                           nullptr, 0, 0, &doc, dw, dh, &status),
            0);
  EXPECT_EQ(status, 0);
  FreeMemoryBlock(dst);
}

// Merge mode asks for the two faces to be joined only when a carrier sheet
// is recognised: a pair of ordinary pages comes back face by face, each
// with its own size, while a sheet's front is held for the merge (size 0).
TEST(CarrierSheetPass, MergeModeWithoutASheetGivesEachFaceAlone) {
  m2sSetCarrierSheetType(1, 1);
  FeederPage front = Page(3.0, 4.5, 1.0, 3), rear = Page(3.0, 4.5, -1.0, 4);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "rear" : "front");
    FeederPage& p = side ? rear : front;
    Face f;
    M2SCarrierArgs a = Args(p.w, p.h, &f);
    a.nIsDuplex = 1;
    a.nIsRearSide = side;
    a.nIsFirstDoc = side == 0;
    a.nIsMergeMode = 1;
    ASSERT_EQ(m2sCarrierSheet(&a, p.px.data()), 0);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(m2sIsCarrierSheet(), 0);
    EXPECT_NEAR(f.w, 300, 6);
    EXPECT_NEAR(f.h, 450, 6);
    long dw = 0, dh = 0;
    Read(p.px, p.w, p.h, &dw, &dh);
    EXPECT_EQ(dw, f.w);
    EXPECT_EQ(dh, f.h);
  }
  // A recognised sheet: its front is stored and nothing is reported yet.
  sheet_kinds::SheetSpec sp;
  sp.dpi = kDpi;
  const sheet_kinds::Sheet s = sheet_kinds::DrawSheet(sp);
  std::vector<uint8_t> px = s.px;
  Face f;
  M2SCarrierArgs a = Args(s.w, s.h, &f);
  a.nIsDuplex = 1;
  a.nIsFirstDoc = 1;
  a.nIsMergeMode = 1;
  ASSERT_EQ(m2sCarrierSheet(&a, px.data()), 0);
  EXPECT_EQ(m2sIsCarrierSheet(), 1);
  EXPECT_EQ(f.w, 0);
  EXPECT_EQ(f.h, 0);
  m2sResetM2S();
  m2sSetCarrierSheetType(1, 0);
}

// A type-5 sheet: the front stores code 17, and the rear face reads its own
// band again with the type-5 recogniser. The rear scan holds the sheet 0.3
// inch further right than the front's mirror image, so the offset between
// the two faces (kept for the crop inside the rear) is what the rear's own
// band gives: 30 sample pixels (100 dpi), twice 0.3 inch halved.
TEST(CarrierSheetPass, StoredTypeFiveIsReadAgainOnTheRear) {
  m2sSetCarrierSheetType(1, 17);
  for (int rear = 0; rear < 2; ++rear) {
    SCOPED_TRACE(rear ? "rear" : "front");
    sheet_kinds::SheetSpec sp;
    sp.kind = sheet_kinds::kBand5;
    sp.dpi = kDpi;
    sp.rear = rear != 0;
    sp.sheetShift = rear ? 0.3 : 0.0;
    const sheet_kinds::Sheet s = sheet_kinds::DrawSheet(sp);
    std::vector<uint8_t> px = s.px;
    Face f;
    M2SCarrierArgs a = Args(s.w, s.h, &f);
    a.nIsDuplex = 1;
    a.nIsRearSide = rear;
    a.nIsFirstDoc = rear == 0;
    ASSERT_EQ(m2sCarrierSheet(&a, px.data()), 0);
    EXPECT_EQ(m2sIsCarrierSheet(), 17);
    if (rear) {
      EXPECT_NEAR(cdcsGetState()->nCSFrontOffset, 30, 3);
    } else {
      EXPECT_EQ(cdcsGetState()->nCSFrontOffset, 0);
    }
  }
  m2sResetM2S();
  m2sSetCarrierSheetType(1, 0);
}

// The national-ID-card modes widen a card's output by a margin on every
// side (0.04 inch without border, 0.1 with), unless the cropped document
// is 4.2 inches long or more: then they are switched off.
TEST(CarrierSheetPass, IdCardMarginOnlyBelowFourPointTwoInches) {
  struct Case {
    double docW, docH;
    int grow1, grow3;  // pixels added to width and height by types 1 and 3
  } cases[] = {{3.4, 2.1, 2 * 4, 2 * 10}, {4.4, 2.1, 0, 0}, {2.1, 4.4, 0, 0},
               // either side of 4.2 inches (the found borders lie a little
               // inside the paper)
               {2.1, 4.17, 2 * 4, 2 * 10}, {2.1, 4.3, 0, 0}};
  for (const Case& c : cases) {
    FeederPage p = Page(c.docW, c.docH, 0.0, 7);
    long base[2] = {0, 0};
    for (int type : {0, 1, 3}) {
      SCOPED_TRACE(::testing::Message() << c.docW << " x " << c.docH << " type " << type);
      Face f;
      M2SCarrierArgs a = Args(p.w, p.h, &f);
      a.nIsFirstDoc = 1;
      a.nDoDetectDocType = type;
      ASSERT_EQ(m2sCarrierSheet(&a, p.px.data()), 0);
      if (type == 0) {
        base[0] = f.w, base[1] = f.h;
        EXPECT_NEAR(f.w, c.docW * kDpi, 6);
        EXPECT_NEAR(f.h, c.docH * kDpi, 6);
        continue;
      }
      const int grow = type == 1 ? c.grow1 : c.grow3;
      EXPECT_EQ(f.w - base[0], grow);
      EXPECT_EQ(f.h - base[1], grow);
    }
    m2sResetM2S();
  }
}

}  // namespace
