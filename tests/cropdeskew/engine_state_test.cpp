// Job lock, request flags, side settings, resets and the small rules of the
// detection call's argument layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcflow.h"
#include "cropdeskew/cdcholders.h"
#include "cropdeskew/cdcoutput.h"

namespace {

TEST(CdcEngine, JobLockMakesASecondJobWaitUntilStop) {
  ASSERT_EQ(cdcRun(), 1);
  std::atomic<int> entered{0};
  std::thread other([&] {
    cdcRun();
    entered = 1;
    cdcStop();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(entered.load(), 0);
  cdcStop();
  other.join();
  EXPECT_EQ(entered.load(), 1);
  // Free again: the next job enters at once.
  ASSERT_EQ(cdcRun(), 1);
  cdcStop();
}

TEST(CdcEngine, RequestFlagsAreNormalisedAndClearedByTheNextCall) {
  cdcSetPageMode(5);
  cdcSetSwitchBgMode(-3);
  EXPECT_EQ(cdcGetPageMode(), 1);
  EXPECT_EQ(cdcGetSwitchBgMode(), 1);
  // A detection call clears both, whatever its result (here a refused side).
  uint8_t line[64] = {0};
  unsigned char* rows[1] = {line};
  long req = 0, w = 0, h = 0, st = 0;
  EXPECT_EQ(cdcCropDeskewCont_2D(0, 0, rows, 2, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                 1, 0, 8, 0, 16, 1, 64, 300, 300, nullptr, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 255, 255, 255, nullptr, nullptr, &req, &w, &h, &st),
            -4003);
  EXPECT_EQ(st, -1007);
  EXPECT_EQ(cdcGetPageMode(), 0);
  EXPECT_EQ(cdcGetSwitchBgMode(), 0);
}

TEST(CdcEngine, BackgroundStepsAreLimitedInMagnitude) {
  OVCDCAdjustBgSettings(1, -30, 30, 60, -60, 20);
  CDCBgSteps s = cdcGetBgSteps(1);
  EXPECT_EQ(s.nLumDiffStep, -24);
  EXPECT_EQ(s.nLumVDiffStep, 24);
  EXPECT_EQ(s.nBlackLumDiffStep, 48);
  EXPECT_EQ(s.nBlackLumVDiffStep, -48);
  EXPECT_EQ(s.nChrDiffStep, 16);
  cdcAdjustBgSettings(7, -5, 0, 0, 0, 0);  // any non-zero side is the rear
  EXPECT_EQ(cdcGetBgSteps(1).nLumDiffStep, -5);
  EXPECT_EQ(cdcGetBgSteps(0).nLumDiffStep, 0);
}

TEST(CdcEngine, FullResetClearsSettingsButNotTheSideResults) {
  OVCDCAdjustBgSettings(0, 3, 4, 5, 6, 7);
  cdcSetBadPixelsSettings(1, 9, 0x1FF);
  int adaptive = 0;
  uint8_t threshold = 0;
  cdcGetBadPixelsSettings(1, &adaptive, &threshold);
  EXPECT_EQ(adaptive, 1);
  EXPECT_EQ(threshold, 0xFF);
  cdcSetIDCardResult(1, 40);
  cdcSetFixedSizeResult(3, -4);
  cdcSetSideResult(0);
  cdcSetPageMode(1);
  cdcSetOutputSizePair(100, 200);
  cdcSetContext(1);

  cdcResetCDC();
  EXPECT_EQ(cdcGetContext(), 0);
  const CDCBgSteps s = cdcGetBgSteps(0);
  EXPECT_EQ(s.nLumDiffStep | s.nLumVDiffStep | s.nBlackLumDiffStep | s.nBlackLumVDiffStep | s.nChrDiffStep, 0);
  cdcGetBadPixelsSettings(1, &adaptive, &threshold);
  EXPECT_EQ(adaptive, 0);
  EXPECT_EQ(threshold, 0);
  int v = 77;
  EXPECT_EQ(cdcGetIDCardResult(&v), 0);
  EXPECT_EQ(v, 77);  // nothing written while the flag is clear
  int a = 1, b = 1;
  cdcGetFixedSizeResult(&a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(cdcGetPageMode(), 0);
  EXPECT_EQ(cdcGetSideResult(0), 1);  // the side results stay
  int64_t w = -1, h = -1;
  cdcGetOutputSizePair(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  cdcClearSideResult(0);
}

TEST(CdcEngine, ContextResetLeavesTheOtherContextAlone) {
  cdcSetContext(0);
  cdcGetInputInfo()->SzEOPGap = 0.5;
  cdcGetBgInfo()->DoUseBackgroundLum = 0;
  cdcSetContext(1);
  cdcGetInputInfo()->SzEOPGap = 0.7;
  cdcGetBgInfo()->DoUseBackgroundLum = 0;
  EXPECT_EQ(OVResetCDC(), 1);
  EXPECT_EQ(cdcGetContext(), 0);
  EXPECT_EQ(cdcGetInputInfo()->SzEOPGap, 0.5);
  EXPECT_EQ(cdcGetBgInfo()->DoUseBackgroundLum, 0);
  cdcSetContext(1);
  EXPECT_EQ(cdcGetInputInfo()->SzEOPGap, 0.04);
  EXPECT_EQ(cdcGetBgInfo()->DoUseBackgroundLum, 1);
  EXPECT_EQ(cdcGetBgInfo()->DoUseBackgroundChr, 1);
  cdcSetContext(0);
  OVResetCDC();
}

TEST(CdcEngine, OrientationSnapsBySectors) {
  const struct {
    long in;
    int out;
  } cases[] = {{-45, 0}, {-46, 270}, {44, 0}, {45, 90}, {134, 90}, {135, 180}, {224, 180},
               {225, 270}, {314, 270}, {315, 0}, {405, 90}, {-720, 0}};
  for (const auto& c : cases) EXPECT_EQ(cdcSnapOrientation(c.in), c.out) << c.in;
}

TEST(CdcEngine, EdgeFillShrinksUnderAWideningCrop) {
  // unit 300: c = 6; top and bottom need extra + shadow <= -18.
  const struct {
    int64_t fill, extra, shadow, want;
  } top[] = {{20, -20, 0, 14}, {20, -17, 0, 20}, {20, -10, -8, 14}, {5, -30, 0, 5}, {8, -30, 0, 6}};
  for (const auto& c : top) {
    int64_t fills[4] = {c.fill, 0, 0, 0};
    const int64_t extra[4] = {c.extra, 0, 0, 0}, shadow[4] = {c.shadow, 0, 0, 0};
    cdcAdjustEdgeFill(300, fills, extra, shadow);
    EXPECT_EQ(fills[0], c.want) << c.fill << " " << c.extra << " " << c.shadow;
  }
  // Left and right need only <= -12.
  int64_t fills[4] = {0, 20, 20, 0};
  const int64_t extra[4] = {0, -12, -11, 0}, shadow[4] = {0, 0, 0, 0};
  cdcAdjustEdgeFill(300, fills, extra, shadow);
  EXPECT_EQ(fills[1], 14);
  EXPECT_EQ(fills[2], 20);
}

TEST(CdcEngine, BottomCornerRequestsLinesOnlyForRealSkews) {
  CDCInfo info;
  std::memset(&info, 0, sizeof(info));
  info.nBorderPos_B_X = 500;
  info.nBorderPos_B_Y = 950;
  info.nBorderPos_L_X = 100;
  info.nBorderPos_L_Y = 500;
  info.nBorderPos_R_X = 900;
  info.nBorderPos_R_Y = 500;
  // The rotated bottom corner (the bottom line through B moved 25 pixels out
  // and down, met by the side line through L or R moved 10 out) lies at row
  // y; the request is trunc(y) - H + 2 when trunc(y) passes the given lines.
  struct Case {
    double angle;
    int H, want;
  } cases[] = {
      {1.4, 1000, 0},  {-1.49, 1000, 0},  // below 1.5 degrees: nothing
      {1.4999, 960, 0},                    // the corner is below, but the skew too small
      {1.5, 960, 12},  {-1.5, 960, 12},    // exactly 1.5: y = 970.07 (B moved to row 959)
      {1.5, 980, 8},                       // y = 986.06
      {5.0, 980, 31},  {-5.0, 980, 31},    // y = 1009.16
      {10.0, 980, 57},                     // y = 1035.07
      {5.0, 4000, 0},                      // the corner well inside a taller strip
  };
  for (const Case& c : cases) {
    int req = -1;
    cdcFindBottomCorner(c.angle, &info, &req, 1000, c.H);
    EXPECT_EQ(req, c.want) << c.angle << " " << c.H;
  }
}

TEST(CdcEngine, DetectionRefusalsWriteZerosAndDoNotReset) {
  uint8_t page[64 * 4] = {0};
  unsigned char* rows[4] = {page, page + 64, page + 128, page + 192};
  long req = 9, w = 9, h = 9, st = 0, bad = 9;
  float angle = 9;
  auto call = [&](unsigned char** src, long bpp, long seq, long width, long height, long bpl, long xres,
                  long* status) {
    return cdcCropDeskewCont_2D(0, 0, src, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                1, 0, bpp, seq, width, height, bpl, xres, 300, nullptr, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, &bad, &angle, &req, &w, &h, status);
  };
  // No status pointer: nothing else happens.
  cdcSetPageMode(1);
  EXPECT_EQ(call(rows, 8, 0, 64, 4, 64, 300, nullptr), -4003);
  EXPECT_EQ(cdcGetPageMode(), 1);
  EXPECT_EQ(req, 9);
  cdcSetPageMode(0);

  const struct {
    unsigned char** src;
    long bpp, seq, width, height, bpl;
    long msg, status;
  } cases[] = {
      {nullptr, 8, 0, 64, 4, 64, -4003, -1013}, {rows, 16, 0, 32, 4, 64, -4002, -1006},
      {rows, 8, 6, 64, 4, 64, -4002, -1006},    {rows, 8, 0, 0, 4, 64, -4003, -1007},
      {rows, 8, 0, 64, 0, 64, -4003, -1007},    {rows, 24, 0, 64, 4, 64, -4003, -1007},
  };
  for (const auto& c : cases) {
    req = w = h = bad = 9;
    angle = 9;
    EXPECT_EQ(call(c.src, c.bpp, c.seq, c.width, c.height, c.bpl, 300, &st), c.msg);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(req, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(angle, 0.0f);
  }
  // 49 dpi reaches the driver, which refuses it (-4): mapped, reset, and the
  // source size reported as the output size.
  EXPECT_EQ(call(rows, 8, 0, 64, 4, 64, 49, &st), -4002);
  EXPECT_EQ(st, -1014);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(req, 0);
}

TEST(CdcEngine, ImageCallWithoutDetectionIsRefused) {
  cdcResetCDC();
  uint8_t page[64 * 4] = {0};
  unsigned char* rows[4] = {page, page + 64, page + 128, page + 192};
  unsigned char* out = nullptr;
  long w = 0, h = 0, st = 0, type = 0;
  EXPECT_EQ(cdcReadImage_2D(rows, nullptr, &out, 8, 0, 0, 64, 4, 0, 64, 300, 300, nullptr, nullptr, nullptr, 0, 0,
                            &type, &w, &h, &st),
            -4003);
  EXPECT_EQ(st, -1007);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(cdcReadImage_2D(rows, nullptr, &out, 8, 0, 0, 64, 4, 0, 64, 300, 300, nullptr, nullptr, nullptr, 0, 0,
                            &type, &w, &h, nullptr),
            -4003);
}

}  // namespace

namespace {

TEST(CdcEngine, PagePassThroughConvertsTheChannelOrder) {
  uint8_t src[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
  unsigned char* rows[2] = {src[0], src[1]};
  uint8_t dst[2][9] = {};
  // Sequence 0 (R G B) to 3 (B G R): red and blue trade places in every pixel.
  ASSERT_EQ(cdcResetCDCPage_2D(rows, &dst[0][0], 8, 3, 0, 3, 3, 2, 9, 9, nullptr, nullptr, 0, 0), 1);
  const uint8_t want0[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
  EXPECT_EQ(std::memcmp(dst[0], want0, 9), 0);
  EXPECT_EQ(dst[1][0], 12);
  // Equal sequences copy min(source, destination) bytes of each line.
  uint8_t narrow[2][4] = {};
  ASSERT_EQ(cdcResetCDCPage_2D(rows, &narrow[0][0], 8, 3, 1, 1, 3, 2, 9, 4, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(narrow[1][3], 13);
  // Line pointers that start inside their lines (a window one pixel in):
  // only the width's pixels are read, the rest of the line length is zero.
  uint8_t wide[2][9];
  std::memset(wide, 0xEE, sizeof wide);
  unsigned char* inner[2] = {src[0] + 3, src[1] + 3};
  ASSERT_EQ(cdcResetCDCPage_2D(inner, &wide[0][0], 8, 3, 1, 1, 2, 2, 9, 9, nullptr, nullptr, 0, 0), 1);
  const uint8_t wantWide[2][9] = {{4, 5, 6, 7, 8, 9, 0, 0, 0}, {13, 14, 15, 16, 17, 18, 0, 0, 0}};
  EXPECT_EQ(std::memcmp(wide, wantWide, sizeof wide), 0);
  // Depth 16 is not supported; a missing destination is refused.
  EXPECT_EQ(cdcResetCDCPage_2D(rows, &dst[0][0], 16, 3, 0, 3, 3, 2, 9, 9, nullptr, nullptr, 0, 0), -4);
  EXPECT_EQ(cdcResetCDCPage_2D(rows, nullptr, 8, 3, 0, 3, 3, 2, 9, 9, nullptr, nullptr, 0, 0), -2);
}

}  // namespace
