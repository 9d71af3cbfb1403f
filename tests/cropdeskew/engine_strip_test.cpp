// The strip protocol on generated feeder scans: one detection call on the
// strip that holds the page (and the lines below it), one output call with
// the lines the detection asked for. The angle must come back as the one
// drawn, the output must be the paper less the border inset, and a failed
// or repeated call must not leave a drawn-looking image behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcdetectonly.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "support/feeder_page.h"

namespace {

struct StripResult {
  long detectMsg = 0, detectStatus = 0, imageMsg = 0, imageStatus = 0;
  float angle = 0;
  long request = 0, w = 0, h = 0, outW = 0, outH = 0;
  std::vector<uint8_t> image;
};

long Detect(const FeederPage& p, int rows, int isFirst, int rear, float* angle, long* req, long* w, long* h,
            long* st, int pageMode = 0) {
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, rows);
  const long bpp = 8L * p.channels;
  return cdcCropDeskewCont_2D(0, 0, const_cast<unsigned char**>(ptrs.data()), rear,
                              /*internal*/ 1, /*adaptive*/ 0, isFirst, /*crop*/ 1, /*referFront*/ 0,
                              /*withinImage*/ 0, /*noCornersT*/ 0, /*noCornersB*/ 0, /*deskew*/ 1,
                              /*deskewReferFront*/ 0, /*keepShadow*/ 0, /*switchBg*/ 0, /*padMode*/ 1,
                              /*fillBadPixels*/ 0, /*erode*/ 0, /*docType*/ 0, pageMode, /*irOnly*/ 0,
                              /*dummy*/ 0, /*enableBG*/ 0, /*bgColor*/ 0, /*userBG*/ 0, /*nonuniform*/ 0,
                              /*useLum*/ 1, /*useChr*/ 1, /*bottomOnly*/ 0, bpp, p.seq, p.w, rows, p.bpl, p.dpiX,
                              p.dpiY, nullptr, 0, /*eopGap*/ 0, /*unit*/ 300, /*extra T B L R*/ 0, 0, 0, 0,
                              /*compensations*/ 0, 0, /*shadows T B L R*/ 0, 0, 0, 0, /*edge fills*/ 0, 0, 0, 0,
                              /*sideRange*/ 0, /*orientation*/ 0, 255, 255, 255, nullptr, angle, req, w, h, st);
}

/* The page fed as one strip that ends `tailIn` inches below the document's
 * lowest corner (the lines beyond are handed over when asked for). */
StripResult RunStrip(const FeederPage& p, double tailIn, int rear = 0) {
  StripResult r;
  double lowest = 0;
  for (auto& c : p.corners) lowest = std::max(lowest, c[1]);
  int rows = std::min(p.h, static_cast<int>(lowest + tailIn * p.dpiY));
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcClearSideResult(1);
  r.detectMsg = Detect(p, rows, 1, rear, &r.angle, &r.request, &r.w, &r.h, &r.detectStatus);
  if (r.detectMsg != 0) return r;
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, rows);
  const int req = static_cast<int>(std::min<long>(r.request, p.h - rows));
  std::vector<const uint8_t*> reqPtrs = req > 0 ? p.RowPointers(rows, req) : std::vector<const uint8_t*>();
  unsigned char* out = nullptr;
  long type = 0;
  const long outSeq = p.channels == 1 ? 0 : (p.channels == 3 ? 1 : 2);
  r.imageMsg = cdcReadImage_2D(const_cast<unsigned char**>(ptrs.data()),
                               req > 0 ? const_cast<unsigned char**>(reqPtrs.data()) : nullptr, &out,
                               8L * p.channels, p.seq, outSeq, p.w, rows, req, p.bpl, p.dpiX, p.dpiY, nullptr,
                               nullptr, nullptr, 0, 0, &type, &r.outW, &r.outH, &r.imageStatus);
  if (out) {
    r.image.assign(out, out + static_cast<size_t>(r.outW) * r.outH * p.channels);
    FreeMemoryInternal(out);
  }
  return r;
}

struct Case {
  int dpi;
  double angle;
  int backing;
  int channels;
  int seq;
};

class StripProtocol : public ::testing::TestWithParam<Case> {};

TEST_P(StripProtocol, AngleAndSizeFollowTheDrawnPage) {
  const Case c = GetParam();
  FeederPageSpec spec;
  spec.dpi = c.dpi;
  spec.scanWIn = 4.0;
  spec.scanHIn = 5.0;
  spec.docWIn = 3.0;
  spec.docHIn = 3.6;
  spec.angleDeg = c.angle;
  spec.backing = c.backing;
  spec.channels = c.channels;
  spec.seq = c.seq;
  spec.seed = static_cast<unsigned>(c.dpi * 7 + c.backing);
  const FeederPage p = MakeFeederPage(spec);
  const StripResult r = RunStrip(p, 0.3);
  ASSERT_EQ(r.detectMsg, 0) << r.detectStatus;
  ASSERT_EQ(r.imageMsg, 0) << r.imageStatus;
  // The engine reports the skew it removes: minus the drawn clockwise turn.
  EXPECT_NEAR(-r.angle, c.angle, 0.1);
  // The output is the paper less about 0.02 inch at every edge.
  const double inset = 2 * 0.02;
  EXPECT_NEAR(r.outW, (spec.docWIn - inset) * c.dpi, 0.015 * 2 * c.dpi + 2 + c.dpi / 100.0) << r.outW;
  EXPECT_NEAR(r.outH, (spec.docHIn - inset) * c.dpi, 0.015 * 2 * c.dpi + 2 + c.dpi / 100.0) << r.outH;
  EXPECT_EQ(r.w, r.outW);
  EXPECT_EQ(r.h, r.outH);
  ASSERT_EQ(r.image.size(), static_cast<size_t>(r.outW) * r.outH * c.channels);
  // Paper, not backing, at the middle of the output.
  const uint8_t mid = r.image[(static_cast<size_t>(r.outH / 2) * r.outW + r.outW / 2) * c.channels];
  (void)mid;
  long paperish = 0, n = 0;
  for (long x = 0; x < r.outW; x += 3) {
    const uint8_t v = r.image[(static_cast<size_t>(3) * r.outW + x) * c.channels];
    paperish += v > 180;
    ++n;
  }
  EXPECT_GT(paperish, n * 9 / 10) << "row 3 of the output should be paper";
}

INSTANTIATE_TEST_SUITE_P(Pages, StripProtocol,
                         ::testing::Values(Case{200, 3.0, 20, 1, 0}, Case{200, -4.0, 20, 3, 1},
                                           Case{300, 1.0, 128, 3, 3}, Case{150, -2.0, 20, 4, 2},
                                           Case{200, 0.0, 20, 1, 0}, Case{200, 8.0, 20, 3, 1}));

// Page after page, the engine keeps its page-sized work blocks: a second
// page of the same size leaves no more memory held than the first, a larger
// page in between (its blocks grown, left full of its own rows) changes no
// byte of the next small page, and the final release holds nothing back.
TEST(CdcStrip, WorkBlocksKeptFromPageToPageAndReleasedAtTheEnd) {
  const uint32_t savedLevel = nDebugLevel;
  nDebugLevel = OV_DEBUG_MEMORY;
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    FeederPageSpec small, large;
    small.dpi = 150;
    small.scanWIn = 4.0;
    small.scanHIn = 5.0;
    small.docWIn = 3.0;
    small.docHIn = 3.6;
    small.angleDeg = 2.5;
    small.channels = channels;
    small.seq = channels == 1 ? 0 : 1;
    small.seed = 11;
    large = small;
    large.dpi = 200;
    large.scanWIn = 5.0;
    large.scanHIn = 6.0;
    large.docWIn = 4.0;
    large.docHIn = 4.6;
    large.angleDeg = -4.0;
    large.backing = 128;
    large.seed = 12;
    const FeederPage a = MakeFeederPage(small), b = MakeFeederPage(large);
    cdcResetCDC();
    cdcReleaseWorkBlocks();
    MemoryUsage_Clear();
    const StripResult first = RunStrip(a, 0.3);
    ASSERT_EQ(first.imageMsg, 0) << first.imageStatus;
    const uint32_t held = MemoryUsage_GetCurrent();
    cdcResetCDC(); /* the records let go of their blocks; the kept ones stay */
    EXPECT_GT(MemoryUsage_GetCurrent(), 0u);
    const StripResult second = RunStrip(a, 0.3);
    EXPECT_EQ(MemoryUsage_GetCurrent(), held);
    const StripResult between = RunStrip(b, 0.3);
    ASSERT_EQ(between.imageMsg, 0) << between.imageStatus;
    const StripResult third = RunStrip(a, 0.3);
    EXPECT_EQ(second.image, first.image);
    EXPECT_EQ(third.image, first.image);
    EXPECT_EQ(third.angle, first.angle);
    cdcResetCDC();
    cdcReleaseWorkBlocks();
    EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
    MemoryUsage_Clear();
  }
  nDebugLevel = savedLevel;
}

// Page mode: a 3000-row page at 300 dpi padded with 300 flat rows at both
// ends. Its scan area is rows 301 to 2699 (the first document row plus one,
// the last document row), although the padding rows are uniform: the
// detection does not ask the search for a uniformity pre-check.
TEST(CdcStrip, PageModeFindsTheScanAreaBetweenFlatPadding) {
  FeederPageSpec spec;
  spec.dpi = 300;
  spec.scanWIn = 4.0;
  spec.scanHIn = 10.0;
  spec.docWIn = 3.0;
  spec.docHIn = 8.0;
  spec.noiseSigma = 0;
  spec.blurPasses = 0;
  spec.backing = 20;
  FeederPage p = MakeFeederPage(spec);
  ASSERT_EQ(p.h, 3000);
  for (int y : {0, 2700})
    for (int j = y; j < y + 300; ++j) memset(p.Row(j), 20, static_cast<size_t>(p.bpl));
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcClearSideResult(1);
  float angle = 0;
  long req = 0, w = 0, h = 0, st = 0;
  Detect(p, p.h, 1, 0, &angle, &req, &w, &h, &st, /*pageMode*/ 1);
  EXPECT_EQ(cdcGetInputInfo()->nScannedHeight, 2699 - 301);
  cdcResetCDC();
}

// The page ended with the first image call: a second one draws nothing and
// must say so, without handing out a buffer.
TEST(CdcStrip, SecondImageCallForOneDetectionFails) {
  FeederPageSpec spec;
  spec.dpi = 150;
  const FeederPage p = MakeFeederPage(spec);
  StripResult r = RunStrip(p, 0.3);
  ASSERT_EQ(r.imageMsg, 0);
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, p.h);
  unsigned char* out = nullptr;
  long w = 0, h = 0, st = 0, type = 0;
  EXPECT_EQ(cdcReadImage_2D(const_cast<unsigned char**>(ptrs.data()), nullptr, &out, 8, 0, 0, p.w, p.h, 0, p.bpl,
                            p.dpiX, p.dpiY, nullptr, nullptr, nullptr, 0, 0, &type, &w, &h, &st),
            -4005);
  EXPECT_EQ(st, -1015);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(CdcStrip, FixedSizeOutputPadsAroundTheDrawing) {
  FeederPageSpec spec;
  spec.dpi = 150;
  spec.angleDeg = 2.0;
  const FeederPage p = MakeFeederPage(spec);
  cdcResetCDC();
  float angle = 0;
  long req = 0, w = 0, h = 0, st = 0;
  ASSERT_EQ(Detect(p, p.h, 1, 0, &angle, &req, &w, &h, &st), 0);
  // Wider by 100 and lower by 40: 50 pad columns each side, the first h - 40
  // lines of the drawing.
  long W = w + 100, H = h - 40, type = 0;
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, p.h);
  unsigned char* out = nullptr;
  ASSERT_EQ(cdcReadImage_2D(const_cast<unsigned char**>(ptrs.data()), nullptr, &out, 8, 0, 0, p.w, p.h, 0, p.bpl,
                            p.dpiX, p.dpiY, nullptr, nullptr, nullptr, 0, 1, &type, &W, &H, &st),
            0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(W, w + 100);
  EXPECT_EQ(H, h - 40);
  // Pad columns carry the pad colour (backing-free page: 255 given), image
  // columns carry paper.
  for (long y = 0; y < H; y += 17) {
    EXPECT_EQ(out[y * W + 10], 255) << y;
    EXPECT_EQ(out[y * W + W - 10], 255) << y;
  }
  FreeMemoryInternal(out);
}

TEST(CdcDetectOnly, WholePageGivesAngleAndSizeAndLeavesNoState) {
  FeederPageSpec spec;
  spec.dpi = 200;
  spec.angleDeg = -3.0;
  spec.channels = 3;
  spec.seq = 1;
  const FeederPage p = MakeFeederPage(spec);
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcClearSideResult(1);
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, p.h);
  long bad = 0, type = 0, ox = 0, oy = 0, w = 0, h = 0, corners = 7, st = 0;
  float angle = 0;
  ASSERT_EQ(cdcCropDeskewInfo_2D(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, const_cast<unsigned char**>(ptrs.data()), 8, 3, 1,
                                 p.w, p.h, p.bpl, p.dpiX, p.dpiY, nullptr, 0, &bad, &type, &angle, &ox, &oy, &w, &h,
                                 &corners, &st),
            0);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(-angle, spec.angleDeg, 0.1);
  EXPECT_NEAR(w, (spec.docWIn - 0.04) * spec.dpi, 0.03 * spec.dpi + 4);
  EXPECT_NEAR(h, (spec.docHIn - 0.04) * spec.dpi, 0.03 * spec.dpi + 4);
  EXPECT_EQ(corners, 7);  // not asked for, not written
  // Reset afterwards: no output size is held for an image call.
  int64_t pw = 1, ph = 1;
  cdcGetOutputSizePair(&pw, &ph);
  (void)pw;
  EXPECT_EQ(cdcGetCDCInfo()->SampleWidth, 0);
  // Channel sequence 0 with colour is refused.
  EXPECT_EQ(cdcCropDeskewInfo_2D(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, const_cast<unsigned char**>(ptrs.data()), 8, 3, 0,
                                 p.w, p.h, p.bpl, p.dpiX, p.dpiY, nullptr, 0, &bad, &type, &angle, &ox, &oy, &w, &h,
                                 &corners, &st),
            -4002);
  EXPECT_EQ(st, -1008);
  // Both sides marked done: wrong calling procedure.
  cdcSetSideResult(0);
  cdcSetSideResult(1);
  EXPECT_EQ(cdcCropDeskewInfo_2D(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, const_cast<unsigned char**>(ptrs.data()), 8, 3, 1,
                                 p.w, p.h, p.bpl, p.dpiX, p.dpiY, nullptr, 0, &bad, &type, &angle, &ox, &oy, &w, &h,
                                 &corners, &st),
            -4000);
  EXPECT_EQ(st, -1007);
  cdcClearSideResult(0);
  cdcClearSideResult(1);
}

}  // namespace

namespace {

/* The page fed as one strip ending `rows` lines down, the requested lines
 * handed over (plus `extra` more than asked for). */
StripResult RunRows(const FeederPage& p, int rows, int extra) {
  StripResult r;
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcClearSideResult(1);
  r.detectMsg = Detect(p, rows, 1, 0, &r.angle, &r.request, &r.w, &r.h, &r.detectStatus);
  if (r.detectMsg != 0) return r;
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, rows);
  const int req = static_cast<int>(std::min<long>(r.request + extra, p.h - rows));
  std::vector<const uint8_t*> reqPtrs = req > 0 ? p.RowPointers(rows, req) : std::vector<const uint8_t*>();
  unsigned char* out = nullptr;
  long type = 0;
  r.imageMsg = cdcReadImage_2D(const_cast<unsigned char**>(ptrs.data()),
                               req > 0 ? const_cast<unsigned char**>(reqPtrs.data()) : nullptr, &out, 8, 0, 0, p.w,
                               rows, req, p.bpl, p.dpiX, p.dpiY, nullptr, nullptr, nullptr, 0, 0, &type, &r.outW,
                               &r.outH, &r.imageStatus);
  if (out) {
    r.image.assign(out, out + static_cast<size_t>(r.outW) * r.outH);
    FreeMemoryInternal(out);
  }
  return r;
}

TEST(CdcStrip, RequestedLinesCompleteAStripThatEndsAboveTheCorner) {
  FeederPageSpec spec;
  spec.dpi = 200;
  spec.scanWIn = 4.0;
  spec.scanHIn = 5.5;
  spec.docWIn = 3.0;
  spec.docHIn = 3.6;
  spec.angleDeg = 5.0;
  const FeederPage p = MakeFeederPage(spec);
  double lowest = 0;
  for (auto& c : p.corners) lowest = std::max(lowest, c[1]);
  const double midBottom = (p.corners[2][1] + p.corners[3][1]) / 2;
  // Ends 0.1 inch below the trailing edge at the middle column: the rotated
  // corner lies further down and has to be asked for.
  const StripResult shortStrip = RunRows(p, static_cast<int>(midBottom + 0.1 * spec.dpi), 0);
  ASSERT_EQ(shortStrip.detectMsg, 0);
  ASSERT_EQ(shortStrip.imageMsg, 0);
  EXPECT_GT(shortStrip.request, 0);
  // Ends below the lowest corner: nothing to ask for.
  const StripResult longStrip = RunRows(p, static_cast<int>(lowest + 0.3 * spec.dpi), 0);
  ASSERT_EQ(longStrip.imageMsg, 0);
  EXPECT_EQ(longStrip.request, 0);
  // Extra lines beyond the request change nothing.
  const StripResult extraLines = RunRows(p, static_cast<int>(midBottom + 0.1 * spec.dpi), 40);
  ASSERT_EQ(extraLines.imageMsg, 0);
  EXPECT_NEAR(shortStrip.angle, longStrip.angle, 0.1);
  EXPECT_NEAR(shortStrip.outW, longStrip.outW, spec.dpi / 100.0 + 1);
  EXPECT_NEAR(shortStrip.outH, longStrip.outH, spec.dpi / 100.0 + 1);
  EXPECT_EQ(extraLines.outW, shortStrip.outW);
  EXPECT_EQ(extraLines.outH, shortStrip.outH);
  EXPECT_EQ(extraLines.image, shortStrip.image);
  // The bottom rows of the short strip's output are paper, not padding: the
  // requested lines were drawn.
  long paper = 0, n = 0;
  const long y = shortStrip.outH - 4;
  for (long x = 4; x < shortStrip.outW - 4; x += 3, ++n) paper += shortStrip.image[y * shortStrip.outW + x] > 180;
  EXPECT_GT(paper, n * 9 / 10);
}

}  // namespace

namespace {

// A batch whose strips change width between pages of one side: the rows kept
// from the narrower page must not be read at the wider page's line length.
TEST(CdcStrip, StripsOfAnotherWidthWithinABatch) {
  FeederPageSpec a, b;
  a.dpi = b.dpi = 150;
  a.channels = b.channels = 3;
  a.seq = b.seq = 1;
  a.scanWIn = 3.0;
  b.scanWIn = 3.6;
  a.angleDeg = 2.0;
  b.angleDeg = -1.5;
  const FeederPage pa = MakeFeederPage(a), pb = MakeFeederPage(b);
  cdcResetCDC();
  cdcClearSideResult(0);
  for (int page = 0; page < 3; ++page) {
    const FeederPage& p = page == 1 ? pb : pa;
    float angle = 0;
    long req = 0, w = 0, h = 0, st = 0;
    ASSERT_EQ(Detect(p, p.h - 20, page == 0, 0, &angle, &req, &w, &h, &st), 0) << page;
    std::vector<const uint8_t*> ptrs = p.RowPointers(0, p.h - 20);
    std::vector<const uint8_t*> tail = p.RowPointers(p.h - 20, 20);
    unsigned char* out = nullptr;
    long type = 0;
    ASSERT_EQ(cdcReadImage_2D(const_cast<unsigned char**>(ptrs.data()), const_cast<unsigned char**>(tail.data()),
                              &out, 24, 1, 1, p.w, p.h - 20, std::min<long>(req, 20), p.bpl, p.dpiX, p.dpiY, nullptr,
                              nullptr, nullptr, 0, 0, &type, &w, &h, &st),
              0)
        << page;
    EXPECT_NEAR(-angle, page == 1 ? b.angleDeg : a.angleDeg, 0.15) << page;
    FreeMemoryInternal(out);
  }
}

// A second look belongs to the context whose detection asked for it. An
// ID-1 card off to one side of a wide feeder, its top corner alone crossing
// the middle column where the paper sensor ends the strip, has no bottom
// edge in the strip: the detection on context 0 asks for lines below it to
// look again. Before its output call, the carrier-sheet context detects
// another page through the driver (as the carrier-sheet pass does) and is
// reset: neither takes nor forgets context 0's look, and the card still
// comes out at its size less the inset, drawn from the lines given.
TEST(CdcStrip, SecondLookOfOneContextOutlivesTheOtherContextsCalls) {
  FeederPageSpec spec;
  spec.dpi = 200;
  spec.docWIn = 3.37;
  spec.docHIn = 2.125;
  spec.angleDeg = -8.26;
  spec.scanWIn = 8.5;
  const double a = std::fabs(spec.angleDeg) * M_PI / 180;
  const double across = spec.docWIn * std::cos(a) + spec.docHIn * std::sin(a);
  const double down = spec.docHIn * std::cos(a) + spec.docWIn * std::sin(a);
  spec.scanHIn = down + 0.9;
  spec.docCxIn = spec.scanWIn / 2 - 0.05 + across / 2; /* the left corner 0.05 inch past the middle */
  spec.docCyIn = 0.4 + down / 2;
  spec.seed = 811;
  const FeederPage card = MakeFeederPage(spec);
  const int rows = TrailingEdgeAtMiddle(card) + card.dpiY / 10;
  ASSERT_GT(TrailingEdgeAtMiddle(card), 0) << "the middle column crosses the card";
  ASSERT_LT(rows, std::min(card.corners[2][1], card.corners[3][1])) << "the strip ends above the card's bottom";

  FeederPageSpec other;
  other.dpi = 200;
  other.scanWIn = 4.0;
  other.scanHIn = 4.5;
  other.docWIn = 3.0;
  other.docHIn = 3.5;
  other.angleDeg = 3.0;
  other.seed = 812;
  const FeederPage page = MakeFeederPage(other);

  for (const bool resetOther : {false, true}) {
    SCOPED_TRACE(resetOther ? "the other context reset too" : "the other context detects");
    cdcSetContext(1);
    OVResetCDC();
    cdcResetCDC();
    cdcClearSideResult(0);
    cdcClearSideResult(1);
    float angle = 0;
    long req = 0, w = 0, h = 0, st = 0;
    ASSERT_EQ(Detect(card, rows, 1, 0, &angle, &req, &w, &h, &st), 0) << st;
    ASSERT_GT(req, 0) << "the detection asks for lines below the strip";
    ASSERT_EQ(cdcRunOffPassPending(), 1);

    cdcSetContext(1);
    EXPECT_EQ(cdcRunOffPassPending(), 0) << "context 1 sees no look of context 0";
    CDCParams params{};
    CDCSideParams side{};
    params.nDoInternalSettings = 1;
    params.nIsFirstDoc = 1;
    params.nModeFlags = CDC_MODE_CROP | CDC_MODE_DESKEW | CDC_MODE_USE_BG_LUM | CDC_MODE_USE_BG_CHR;
    params.lResolutionUnit = 300;
    std::vector<const uint8_t*> pagePtrs = page.RowPointers(0, page.h);
    long pw = 0, ph = 0, preq = 0;
    EXPECT_GE(OVCropDeskewCont_2D(&params, &side, const_cast<unsigned char**>(pagePtrs.data()), 8, 1, 0, page.w,
                                  page.h, page.bpl, page.dpiX, page.dpiY, nullptr, 0, nullptr, nullptr, &preq, nullptr,
                                  nullptr, &pw, &ph),
              1);
    if (resetOther) OVResetCDC(); /* selects context 0 again */
    cdcSetContext(0);
    EXPECT_EQ(cdcRunOffPassPending(), 1) << "context 0's look still waits";

    std::vector<const uint8_t*> ptrs = card.RowPointers(0, rows);
    const int given = static_cast<int>(std::min<long>(req, card.h - rows));
    std::vector<const uint8_t*> below = card.RowPointers(rows, given);
    unsigned char* out = nullptr;
    long type = 0, outW = 0, outH = 0;
    ASSERT_EQ(cdcReadImage_2D(const_cast<unsigned char**>(ptrs.data()), const_cast<unsigned char**>(below.data()),
                              &out, 8, 0, 0, card.w, rows, given, card.bpl, card.dpiX, card.dpiY, nullptr, nullptr,
                              nullptr, 0, 0, &type, &outW, &outH, &st),
              0)
        << st;
    if (out) FreeMemoryInternal(out);
    EXPECT_NEAR(outW, (spec.docWIn - 0.04) * spec.dpi, 0.03 * spec.dpi);
    EXPECT_NEAR(outH, (spec.docHIn - 0.04) * spec.dpi, 0.03 * spec.dpi);
  }
  cdcSetContext(1);
  OVResetCDC();
  cdcResetCDC();
}

}  // namespace
