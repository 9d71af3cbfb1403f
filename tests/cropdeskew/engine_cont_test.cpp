// The contiguous forms of the engine's detection and output drivers: given a
// page in one buffer they must measure and draw exactly what the line-pointer
// forms do, the last angle must be readable afterwards, and a missing buffer,
// height or line length is refused before anything is touched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcoutput.h"
#include "support/feeder_page.h"

namespace {

/* The records the detection entry builds for a plain crop-and-deskew call
 * of the front side. */
void Records(CDCParams* p, CDCSideParams* s) {
  // Both records are zeroed first, so every field not set below reaches the driver as 0, and two
  // calls with the same page get identical settings.
  memset(p, 0, sizeof *p);
  memset(s, 0, sizeof *s);
  p->nDoInternalSettings = 1;
  p->nIsFirstDoc = 1;
  p->nModeFlags = CDC_MODE_CROP | CDC_MODE_DESKEW | CDC_MODE_USE_BG_LUM | CDC_MODE_USE_BG_CHR |
                  CDC_MODE_FILL_CALIBRATION_LINE;
  p->lResolutionUnit = 300;
  // Adding 0.5 before the cast rounds to nearest: 300 * 0.0333 + 0.5 = 10.49, stored as 10.
  p->lEOPGap = static_cast<int64_t>(300 * 0.0333 + 0.5);
  p->nDoSetPaddedColor = 0;
  p->byFillR = p->byFillG = p->byFillB = 255;
}

// Everything starts at zero, so a drive that stops after detection leaves rcOut at 0 and the image
// empty, which the test's check for 1 then catches.
struct DriveResult {
  int rc = 0, rcOut = 0;
  float angle = 0;
  double lastAngle = 0;
  long request = 0, x = 0, y = 0, w = 0, h = 0, outW = 0, outH = 0;
  std::vector<uint8_t> image;
};

/* One detection and one output call on `rows` lines of the page, through the
 * contiguous drivers or the line-pointer ones. */
DriveResult Drive(FeederPage& p, int rows, bool contiguous) {
  DriveResult r;
  // The engine keeps its state between calls. Clearing the context and the marks of both sides
  // lets the second drive start where the first did; otherwise a difference could come from
  // leftovers instead of the buffer form.
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcClearSideResult(1);
  OVCDCSetDefaultBackgroundColor(8, 0, 0, 0, 0);
  CDCParams params;
  CDCSideParams side;
  Records(&params, &side);
  CDCBadPixelInfo bad;
  memset(&bad, 0, sizeof bad);
  bad.nEnable = 1;
  // Built for both forms but used only by the line-pointer one. It has to live until the output
  // call, which reads the same pointers again.
  std::vector<const uint8_t*> ptrs = p.RowPointers(0, rows);
  if (contiguous)
    r.rc = OVCropDeskewCont(&params, &side, p.Row(0), 8, p.channels, p.seq, p.w, rows, p.bpl, p.dpiX, p.dpiY,
                            nullptr, 0, &bad, &r.angle, &r.request, &r.x, &r.y, &r.w, &r.h);
  else
    r.rc = OVCropDeskewCont_2D(&params, &side, const_cast<unsigned char**>(ptrs.data()), 8, p.channels, p.seq, p.w,
                               rows, p.bpl, p.dpiX, p.dpiY, nullptr, 0, &bad, &r.angle, &r.request, &r.x, &r.y,
                               &r.w, &r.h);
  // Read straight after detection, before the output call and before the next drive resets the
  // engine.
  r.lastAngle = OVGetSkewedAngle();
  if (r.rc < 1 || r.w < 1 || r.h < 1) return r;
  // Detection may ask for more lines than the scan still has below the strip, so the request is
  // cut to p.h - rows. When the strip already reaches the last line this gives 0, and the output
  // call gets a null request buffer.
  const int req = static_cast<int>(std::min<long>(r.request, p.h - rows));
  r.image.assign(static_cast<size_t>(r.w) * r.h * p.channels, 0);
  int64_t pad[3] = {0, 0, 0};
  long padDoc = 0, type = 0, cut = 0;
  // The output call takes the detected size in these two and may change it, so they are kept apart
  // from w and h and compared on their own.
  r.outW = r.w;
  r.outH = r.h;
  // Output lines are packed without padding, matching the image allocation above: 600 pixels of 3
  // channels take 1800 bytes. The source keeps its own line length, p.bpl.
  const int dstBpl = static_cast<int>(r.w) * p.channels;
  if (contiguous) {
    r.rcOut = OVReadCDCImage(p.Row(0), req > 0 ? p.Row(rows) : nullptr, r.image.data(), pad, 8, p.channels, p.seq,
                             p.seq, p.w, rows, req, p.bpl, dstBpl, nullptr, nullptr, nullptr, nullptr, 0, 0, &padDoc,
                             &type, &r.outW, &r.outH, &cut);
  } else {
    std::vector<const uint8_t*> reqPtrs = req > 0 ? p.RowPointers(rows, req) : std::vector<const uint8_t*>();
    r.rcOut = OVReadCDCImage_2D(const_cast<unsigned char**>(ptrs.data()),
                                req > 0 ? const_cast<unsigned char**>(reqPtrs.data()) : nullptr, r.image.data(), pad,
                                8, p.channels, p.seq, p.seq, p.w, rows, req, p.bpl, dstBpl, nullptr, nullptr, nullptr,
                                nullptr, 0, 0, &padDoc, &type, &r.outW, &r.outH, &cut);
  }
  return r;
}

struct Case {
  int dpi;
  double angle;
  int channels, seq;
  double tailIn; /* strip end below the document's lowest corner */
};

}  // namespace

class ContiguousDrivers : public ::testing::TestWithParam<Case> {};

TEST_P(ContiguousDrivers, MatchTheLinePointerDrivers) {
  const Case c = GetParam();
  FeederPageSpec spec;
  spec.dpi = c.dpi;
  spec.scanWIn = 4.0;
  spec.scanHIn = 5.0;
  spec.docWIn = 3.0;
  spec.docHIn = 3.6;
  spec.angleDeg = c.angle;
  spec.channels = c.channels;
  spec.seq = c.seq;
  spec.seed = 11;
  FeederPage p = MakeFeederPage(spec);
  double lowest = 0;
  // Y grows downwards, so the largest corner y is the document's lowest point.
  for (auto& k : p.corners) lowest = std::max(lowest, k[1]);
  // A tail of 0.3 inch at 200 dpi ends the strip 60 lines below that corner; the minimum keeps it
  // inside the scan.
  const int rows = std::min(p.h, static_cast<int>(lowest + c.tailIn * p.dpiY));

  const DriveResult lp = Drive(p, rows, false);
  const DriveResult ct = Drive(p, rows, true);
  // Both detections must succeed before anything is compared, since two failed drives would hold
  // equal zeros and seem to match.
  ASSERT_EQ(lp.rc, 1);
  ASSERT_EQ(ct.rc, 1);
  // The engine reports the turn with the opposite sign to the page's: a page at 3.0 degrees must
  // give between -3.15 and -2.85.
  EXPECT_NEAR(-ct.angle, c.angle, 0.15);
  EXPECT_EQ(ct.angle, lp.angle);
  EXPECT_EQ(ct.request, lp.request);
  EXPECT_EQ(ct.x, lp.x);
  EXPECT_EQ(ct.y, lp.y);
  EXPECT_EQ(ct.w, lp.w);
  EXPECT_EQ(ct.h, lp.h);
  // The last angle of the side is the one the call reported.
  EXPECT_NEAR(ct.lastAngle, ct.angle, 1e-6);
  EXPECT_NEAR(lp.lastAngle, lp.angle, 1e-6);
  ASSERT_EQ(lp.rcOut, 1);
  ASSERT_EQ(ct.rcOut, 1);
  EXPECT_EQ(ct.outW, lp.outW);
  EXPECT_EQ(ct.outH, lp.outH);
  // Compared as a bool so that a mismatch prints the message and not the whole pixel buffers.
  EXPECT_TRUE(ct.image == lp.image) << "the contiguous output differs from the line-pointer one";
}

// The pages cover 1, 3 and 4 channels, both directions of skew, and strips ending well below, just
// below and exactly at the lowest corner.
INSTANTIATE_TEST_SUITE_P(Pages, ContiguousDrivers,
                         ::testing::Values(Case{200, 3.0, 1, 0, 0.3}, Case{200, -2.0, 3, 1, 0.05},
                                           Case{150, 1.5, 4, 2, 0.0}));

TEST(ContiguousDrivers, RefuseMissingBufferHeightOrLineLength) {
  CDCParams params;
  CDCSideParams side;
  Records(&params, &side);
  CDCBadPixelInfo bad;
  memset(&bad, 0, sizeof bad);
  std::vector<uint8_t> page(100 * 100, 200);
  // The 7s are sentinels: a refused call that wrote a result would replace them.
  float angle = 7;
  long req = 7, x = 7, y = 7, w = 7, h = 7;
  struct {
    uint8_t* src;
    int height, bpl;
  } cases[] = {{nullptr, 100, 100}, {page.data(), 0, 100}, {page.data(), -5, 100}, {page.data(), 100, 0}};
  // Each case breaks one argument and leaves the others usable, so the -2 can be tied to that
  // argument.
  for (const auto& k : cases) {
    EXPECT_EQ(OVCropDeskewCont(&params, &side, k.src, 8, 1, 0, 100, k.height, k.bpl, 200, 200, nullptr, 0, &bad,
                               &angle, &req, &x, &y, &w, &h),
              -2);
    int64_t pad[3];
    long padDoc = 0, type = 0, cut = 0, ow = 7, oh = 7;
    EXPECT_EQ(OVReadCDCImage(k.src, nullptr, page.data(), pad, 8, 1, 0, 0, 100, k.height, 0, k.bpl, 100, nullptr,
                             nullptr, nullptr, nullptr, 0, 0, &padDoc, &type, &ow, &oh, &cut),
              -2);
    EXPECT_EQ(ow, 7);
    EXPECT_EQ(oh, 7);
  }
  // Checked after the loop, as these variables are shared by all four detection calls and a write
  // by any of them would still show.
  EXPECT_EQ(angle, 7);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 7);
}
