// The two-side merge export across the scans of a batch: a first scan (the
// first pages, or any page while the library is not initialised, or every
// page with "M2SResetSettings") measures both sides' backing anew, a later
// scan keeps it; after a successful call both sides are marked done, or
// cleared with "M2SResetSettings". Plain duplex pages at 100 dpi: the first
// on a white backing, the next on a black one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/merge2side.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcengine.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"
#include "support/feeder_page.h"

namespace {

FeederPage Face(int backing, unsigned seed) {
  FeederPageSpec spec;
  spec.dpi = 100;
  spec.scanWIn = 4.0, spec.scanHIn = 5.0;
  spec.docWIn = 3.0, spec.docHIn = 4.0;
  spec.angleDeg = 1.0;
  spec.channels = 3;
  spec.seq = 1;
  spec.backing = backing;
  spec.seed = seed;
  return MakeFeederPage(spec);
}

// One call on a pair; the backing level the engine holds for the front
// afterwards (the carrier-sheet context the merge runs on).
int MergePair(const FeederPage& a, const FeederPage& b, int curPages, uint8_t badPixels = 0x01) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 2;
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = (uint32_t)a.w;
  ni.InImage.Line = (uint32_t)a.h;
  ni.InImage.BytesPerLine = (uint32_t)a.bpl;
  ni.InImage.XRes = ni.InImage.YRes = 100;
  ni.InImage.CurPages = (uint16_t)curPages;
  ni.OutImage.Merge2Side = 0x01;
  ni.OutImage.AutoCrop = 0x11;  // crop, no carrier sheet looked for
  ni.OutImage.Rotate = 1;
  ni.OutImage.BadPixels = badPixels;
  std::vector<uint8_t> fa = a.px, fb = b.px;
  char* des = nullptr;
  long status = 0;
  EXPECT_EQ(Merge2Side(reinterpret_cast<char*>(fa.data()), &des, &ni, reinterpret_cast<char*>(fb.data()), &status),
            0);
  EXPECT_EQ(status, 0);
  FreeMemoryBlock(des);
  cdcSetContext(1);
  const CDCBgInfo* bg = cdcGetBgInfo();
  const int level = bg->DoGetBackgroundA ? bg->BackgroundValA : -1;
  cdcSetContext(0);
  return level;
}

TEST(Merge2SideScans, FirstScanMeasuresTheBackingAnew) {
  const FeederPage white[2] = {Face(235, 1), Face(235, 2)}, black[2] = {Face(20, 3), Face(20, 4)};
  struct Case {
    const char* what;
    int reset, initialised, curPages;
    bool measuredAgain;
  } cases[] = {
      {"later scan of a batch", 0, 1, 3, false},
      {"pages 1-2 of a new batch", 0, 1, 2, true},
      {"library not initialised", 0, 0, 3, true},
      {"M2SResetSettings", 1, 1, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CropSettings& s = m2sxSettings();
    CropSettingsInit(&s, 1);
    s.nSettingsRead = 1;
    s.nResetSettings = c.reset;
    nOVInitializeCount = c.initialised;
    NIDATA reset;
    std::memset(&reset, 0, sizeof reset);
    ASSERT_EQ(Merge2Side(nullptr, nullptr, &reset, nullptr, nullptr), 0);
    const int first = MergePair(white[0], white[1], 1);
    EXPECT_GT(first, 150) << "the white backing";
    EXPECT_EQ(cdcGetSideResult(0), c.reset ? 0 : 1);
    EXPECT_EQ(cdcGetSideResult(1), c.reset ? 0 : 1);
    const int next = MergePair(black[0], black[1], c.curPages);
    if (c.measuredAgain)
      EXPECT_LT(next, 64) << "the black backing measured";
    else
      EXPECT_EQ(next, first) << "the batch's backing kept";
    EXPECT_EQ(cdcGetSideResult(0), c.reset ? 0 : 1);
    EXPECT_EQ(cdcGetSideResult(1), c.reset ? 0 : 1);
  }
  nOVInitializeCount = 0;
}

// The record's bad-pixel bits (bit 0 fill, bit 1 adaptive mode) are taken
// again at every first scan of a batch, for both sides; a later scan keeps
// the batch's.
TEST(Merge2SideScans, FirstScanTakesTheBadPixelBitsAgain) {
  const FeederPage a = Face(235, 5), b = Face(235, 6);
  CropSettings& s = m2sxSettings();
  CropSettingsInit(&s, 1);
  s.nSettingsRead = 1;
  nOVInitializeCount = 1;
  NIDATA reset;
  std::memset(&reset, 0, sizeof reset);
  ASSERT_EQ(Merge2Side(nullptr, nullptr, &reset, nullptr, nullptr), 0);
  struct Step {
    int curPages;
    uint8_t bits;
    int fill, adaptive;
  } steps[] = {
      {1, 0x02, 0, 1},  // first scan: both bits taken
      {3, 0x01, 0, 1},  // later scan of the batch: kept
      {5, 0x00, 0, 1},
      {2, 0x01, 1, 0},  // a new batch
      {1, 0x03, 1, 1},
      {4, 0x00, 1, 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << "CurPages " << st.curPages << " BadPixels " << int(st.bits));
    MergePair(a, b, st.curPages, st.bits);
    EXPECT_EQ(s.nFillBadPixels, st.fill);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(s.nBadPixelsAdaptiveMode[side], st.adaptive) << "side " << side;
      int adaptive = -1;
      uint8_t thr = 0;
      cdcGetBadPixelsSettings(side, &adaptive, &thr);
      EXPECT_EQ(adaptive, st.adaptive) << "engine, side " << side;
    }
  }
  nOVInitializeCount = 0;
}

}  // namespace
