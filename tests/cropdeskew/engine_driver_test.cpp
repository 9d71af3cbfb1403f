// The detection entry and driver on generated scans: the switches the mode
// word turns into, the map of the driver's results, the backing adjustment
// of a measured side, the default backing colour, where the backing is
// measured, and the identity-card modes with their inset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "idcard_scans.h"
#include "support/feeder_page.h"

namespace {

/* A gray scan painted by hand: rectangles of levels on a backing. */
struct Painted {
  int w, h, dpi;
  std::vector<uint8_t> px;
  Painted(int w_, int h_, int dpi_, int backing) : w(w_), h(h_), dpi(dpi_), px((size_t)w_ * h_, (uint8_t)backing) {}
  void Rect(int x0, int y0, int x1, int y1, int v) {
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) px[(size_t)y * w + x] = (uint8_t)v;
  }
  /* small deterministic noise, so that no stage sees a perfectly flat plane */
  void Noise(int amp, unsigned seed = 7) {
    for (auto& v : px) {
      seed = seed * 1103515245u + 12345u;
      const int d = (int)((seed >> 16) % (2 * amp + 1)) - amp;
      v = (uint8_t)std::min(255, std::max(0, v + d));
    }
  }
};

/* All settings of one detection call, with the values of a plain feeder
 * crop; a test changes what it looks at. */
struct Detection {
  int rear = 0, first = 1, crop = 1, referFront = 0, within = 0, deskew = 1, deskewReferFront = 0;
  int keepShadow = 0, erode = 0, docType = 0, enableBG = 0, bgColor = 0, userBG = 0, nonuniform = 0;
  int bottomOnly = 0;
  long sideRange = 0, extraT = 0, extraB = 0, extraL = 0, extraR = 0;
  long orientation = 0, dpiY = 0; /* dpiY 0: the same as the x resolution */
  float angle = 0;
  long request = -1, w = -1, h = -1, status = -1;

  long Run(const uint8_t* px, int width, int rows, int channels, int seq, int bpl, int dpi) {
    std::vector<unsigned char*> ptrs((size_t)rows);
    for (int y = 0; y < rows; ++y) ptrs[(size_t)y] = const_cast<uint8_t*>(px) + (size_t)y * bpl;
    return cdcCropDeskewCont_2D(
        0, 0, ptrs.data(), rear, 1, 0, first, crop, referFront, within, 0, 0, deskew, deskewReferFront, keepShadow,
        0, 1, 0, erode, docType, 0, 0, 0, enableBG, bgColor, userBG, nonuniform, 1, 1, bottomOnly, 8L * channels, seq,
        width, rows, bpl, dpi, dpiY > 0 ? dpiY : dpi, nullptr, 0, 0, 300, extraT, extraB, extraL, extraR, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, sideRange, orientation, 255, 255, 255, nullptr, &angle, &request, &w, &h, &status);
  }
  long Run(const FeederPage& p) {
    if (dpiY == 0 && p.dpiY != p.dpiX) dpiY = p.dpiY;
    return Run(p.px.data(), p.w, p.h, p.channels, p.seq, p.bpl, p.dpiX);
  }
  long Run(const Painted& p) { return Run(p.px.data(), p.w, p.h, 1, 0, p.w, p.dpi); }
};

/* The image call for the detection just made: the whole scan was given. */
long Image(const FeederPage& p, long* w, long* h, long* type = nullptr, std::vector<uint8_t>* image = nullptr) {
  std::vector<unsigned char*> ptrs((size_t)p.h);
  for (int y = 0; y < p.h; ++y) ptrs[(size_t)y] = const_cast<uint8_t*>(p.px.data()) + (size_t)y * p.bpl;
  unsigned char* out = nullptr;
  long st = 0, t = 0;
  const long outSeq = p.channels == 1 ? 0 : (p.channels == 3 ? 1 : 2);
  const long msg = cdcReadImage_2D(ptrs.data(), nullptr, &out, 8L * p.channels, p.seq, outSeq, p.w, p.h, 0, p.bpl,
                                   p.dpiX, p.dpiY, nullptr, nullptr, nullptr, 0, 0, &t, w, h, &st);
  if (type) *type = t;
  if (image && out) image->assign(out, out + (size_t)*w * *h * p.channels);
  if (out) FreeMemoryInternal(out);
  return msg;
}

FeederPage Page(double docW, double docH, int backing = 20, double angle = 2.0, int dpi = 100) {
  FeederPageSpec s;
  s.dpi = dpi;
  s.scanWIn = docW + 1.0;
  s.scanHIn = docH + 1.2;
  s.docWIn = docW;
  s.docHIn = docH;
  s.angleDeg = angle;
  s.backing = backing;
  s.seed = (unsigned)(backing * 31 + docW * 10);
  return MakeFeederPage(s);
}

void Fresh() {
  cdcResetCDC();
  cdcClearSideResult(0);
  cdcClearSideResult(1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

/* Runs fn with the engine's log at level 5 in a fresh folder; returns the log. */
template <class F>
std::string Logged(F fn) {
  char dir[] = "/tmp/cdcdrv-XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  SetDebugSettings(5, dir);
  fn();
  SetDebugSettings(0, "");
  std::string log = ReadFile(std::string(dir) + "/DebugLog.Log");
  (void)system((std::string("rm -rf ") + dir).c_str());
  return log;
}

bool Has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }

FeederPage FlatPage(int backing, int channels = 3) {
  FeederPageSpec s;
  s.dpi = 100;
  s.scanWIn = 3.5;
  s.scanHIn = 4.2;
  s.docWIn = 2.5;
  s.docHIn = 3.0;
  s.angleDeg = 2.0;
  s.backing = backing;
  s.noiseSigma = 0;
  s.channels = channels;
  s.colourBlocks = false;
  return MakeFeederPage(s);
}

// The switches the entry's mode word gives the detection: crop within the
// image only when cropping without deskewing (and not for an identity
// card); erosion modes 1, 3, 4 and 5 (mode 2 and others: none, as without
// cropping and deskewing); the calibration line always.
TEST(CdcDriver, ModeWordSwitches) {
  struct Case {
    int crop, within, deskew, docType, erode;
    int wantWithin, wantErode;
  } cases[] = {
      {1, 1, 0, 0, 0, 1, 0}, {1, 1, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0},
      {1, 0, 1, 0, 1, 0, 1}, {1, 0, 1, 0, 2, 0, 0}, {1, 0, 1, 0, 3, 0, 3}, {1, 0, 1, 0, 4, 0, 4},
      {1, 0, 1, 0, 5, 0, 5}, {1, 0, 1, 0, 6, 0, 0}, {1, 0, 0, 0, 3, 0, 0}, {0, 0, 1, 0, 1, 0, 0},
  };
  const FeederPage p = FlatPage(20, 1);
  for (const Case& c : cases) {
    Fresh();
    Detection d;
    d.crop = c.crop, d.within = c.within, d.deskew = c.deskew, d.docType = c.docType, d.erode = c.erode;
    std::string log = Logged([&] { ASSERT_EQ(d.Run(p), 0); });
    const CDCInfo* info = cdcGetCDCInfo();
    EXPECT_EQ(info->nDoCropWithinImage, c.wantWithin) << c.crop << c.within << c.deskew << c.docType << c.erode;
    EXPECT_EQ(info->DoErodeDarkBorder, c.wantErode) << c.erode;
    EXPECT_EQ(info->DoFillCalibrationLine, 1);
    EXPECT_EQ(Has(log, "Disable DoCropWithinImage mode because of Taiwan ID card recognition"),
              c.docType == 1 && c.within && !c.deskew);
  }
}

// The driver honours the crop-within-image bit only with cropping on and
// deskewing off, whatever word it is given.
TEST(CdcDriver, CropWithinImageOnlyWithoutDeskew) {
  const FeederPage p = FlatPage(20, 1);
  std::vector<unsigned char*> rows((size_t)p.h);
  for (int y = 0; y < p.h; ++y) rows[(size_t)y] = const_cast<uint8_t*>(p.px.data()) + (size_t)y * p.bpl;
  const uint32_t within = CDC_MODE_CROP_WITHIN_IMAGE | CDC_MODE_FILL_CALIBRATION_LINE;
  struct Case {
    uint32_t mode;
    int want;
  } cases[] = {{CDC_MODE_CROP | within, 1},
               {CDC_MODE_CROP | CDC_MODE_DESKEW | within, 0},
               {CDC_MODE_DESKEW | within, 0},
               {within, 0}};
  for (const Case& c : cases) {
    Fresh();
    CDCParams params{};
    CDCSideParams side{};
    params.nDoInternalSettings = 1;
    params.nIsFirstDoc = 1;
    params.nModeFlags = static_cast<int64_t>(static_cast<int32_t>(c.mode));
    params.lResolutionUnit = 300;
    long w = 0, h = 0;
    ASSERT_GE(OVCropDeskewCont_2D(&params, &side, rows.data(), 8, 1, 0, p.w, p.h, p.bpl, p.dpiX, p.dpiY, nullptr,
                                  0, nullptr, nullptr, nullptr, nullptr, nullptr, &w, &h),
              1);
    EXPECT_EQ(cdcGetCDCInfo()->nDoCropWithinImage, c.want) << std::hex << c.mode;
  }
}

// Driver result 2 (too small a document) is Msg 0 with status -1024, the
// sizes written and the engine kept; -6 (a backing measurement asked for a
// side marked processed) is -4000 / -1007 with the source size, request 0
// and the context reset.
TEST(CdcDriver, ResultsTwoAndMinusSix) {
  // 0.7 inch wide: under the 0.8 inch minimum.
  const FeederPage small = Page(0.7, 3.0, 20, 0.0);
  Fresh();
  Detection d;
  std::string log = Logged([&] { EXPECT_EQ(d.Run(small), 0); });
  EXPECT_EQ(d.status, -1024);
  EXPECT_GT(d.w, 0);
  EXPECT_GT(d.h, 0);
  EXPECT_EQ(d.request, 0);
  EXPECT_FALSE(Has(log, "Reset CDC function."));
  EXPECT_EQ(cdcGetBgInfo()->DoGetBackgroundA, 1);  // the measured backing stays

  // The rear measured and marked processed by the caller, then a first
  // document for it again.
  const FeederPage p = Page(2.5, 3.0);
  Fresh();
  Detection rear;
  rear.rear = 1;
  ASSERT_EQ(rear.Run(p), 0);
  ASSERT_EQ(cdcGetBgInfo()->DoGetBackgroundB, 1);
  cdcSetSideResult(1);
  Detection again = rear;
  log = Logged([&] { EXPECT_EQ(again.Run(p), -4000); });
  EXPECT_EQ(again.status, -1007);
  EXPECT_EQ(again.w, p.w);
  EXPECT_EQ(again.h, p.h);
  EXPECT_EQ(again.request, 0);
  EXPECT_TRUE(Has(log, "Error!! Wrong calling procedure."));
  EXPECT_TRUE(Has(log, "Reset CDC function."));
  EXPECT_EQ(cdcGetBgInfo()->DoGetBackgroundB, 0);  // the context was reset
  // The front is not marked: its first document measures as usual.
  Detection front;
  EXPECT_EQ(front.Run(p), 0);
  EXPECT_EQ(front.status, 0);
  cdcClearSideResult(1);
}

// After a backing measurement the side's differences take the black steps
// when the level is 64 or less, else the normal ones; then the floors 8, 10
// and 6 with a warning each.
TEST(CdcDriver, BackingStepsAndFloors) {
  struct Case {
    int backing, level;  // scan backing, measured level
    int steps[5];        // lum, lumV, black lum, black lumV, chr
    int dLum, dLumV, dChr;  // expected change, or -1000: the floor
  } cases[] = {
      {65, 64, {5, 3, 11, 7, 2}, 11, 7, 2},
      {66, 65, {5, 3, 11, 7, 2}, 5, 3, 2},
      {128, 127, {5, 3, 11, 7, 2}, 5, 3, 2},
      {128, 127, {-24, -24, 0, 0, -16}, -1000, -1000, -1000},
      {128, 127, {-1, -2, 0, 0, -3}, -1, -2, -3},  // 9, 11, 7: kept
      {128, 127, {-2, -3, 0, 0, -4}, -1000, -1000, -1000},  // 8, 10, 6: the floors, with warnings
  };
  for (const Case& c : cases) {
    const FeederPage p = FlatPage(c.backing);
    Fresh();
    Detection base;
    ASSERT_EQ(base.Run(p), 0);
    const CDCBgInfo b = *cdcGetBgInfo();
    ASSERT_EQ(b.BackgroundValA, c.level);
    Fresh();
    OVCDCAdjustBgSettings(0, c.steps[0], c.steps[1], c.steps[2], c.steps[3], c.steps[4]);
    Detection d;
    std::string log = Logged([&] { ASSERT_EQ(d.Run(p), 0); });
    const CDCBgInfo* a = cdcGetBgInfo();
    EXPECT_EQ(a->BackgroundLumDiffA, c.dLum == -1000 ? 8 : b.BackgroundLumDiffA + c.dLum) << c.backing;
    EXPECT_EQ(a->BackgroundLumVDiffA, c.dLumV == -1000 ? 10 : b.BackgroundLumVDiffA + c.dLumV) << c.backing;
    EXPECT_EQ(a->BackgroundChrDiffA, c.dChr == -1000 ? 6 : b.BackgroundChrDiffA + c.dChr) << c.backing;
    const bool floors = c.dLum == -1000;
    EXPECT_EQ(Has(log, "Warning!!BackgroundLumDiff is too small. Set with the default minimum vlaue. "
                       "IsRearSide=0, BackgroundLumDiff=8"),
              floors);
    EXPECT_EQ(Has(log, "Warning!!BackgroundLumVDiff is too small. Set with the default minimum vlaue. "
                       "IsRearSide=0, BackgroundLumVDiff=10"),
              floors);
    EXPECT_EQ(Has(log, "Warning!!BackgroundChrDiff is too small. Set with the default minimum vlaue. "
                       "IsRearSide=0, BackgroundChrDiff=6"),
              floors);
  }
  Fresh();
}

// A side range above 0.06 inch (30/300) stops the side-difference search of
// the measured side; 0.05 (15/300) is raised to 0.06 and keeps it.
TEST(CdcDriver, WideSideRangeStopsTheSideDifference) {
  const FeederPage p = FlatPage(20);
  for (long range : {0L, 15L, 18L, 19L, 30L}) {
    Fresh();
    Detection d;
    d.sideRange = range;
    std::string log = Logged([&] { ASSERT_EQ(d.Run(p), 0); });
    const bool wide = range > 18;
    EXPECT_EQ(cdcGetBgInfo()->DoDetectSideDiffA, wide ? 0 : 1) << range;
    EXPECT_EQ(Has(log, "Warning!!dDetectSideRange is bigger than default value. Set not to detect SideDiff. "
                       "IsRearSide=0"),
              wide)
        << range;
  }
}

// A scan with no backing anywhere (the document covers it): the default
// colour is taken when enabled and either dark (below 24) and user-defined
// or non-uniform black, or light (above 239), user-defined and not
// non-uniform black.
TEST(CdcDriver, DefaultBackingColour) {
  // Paper everywhere, with a rule two lines from the top and the bottom:
  // no column shows the few lines of bare backing a measurement needs.
  Painted scan(300, 400, 100, 235);
  scan.Rect(0, 2, 300, 4, 60);
  scan.Rect(0, 396, 300, 398, 60);
  scan.Rect(40, 150, 200, 170, 40);
  scan.Noise(2);
  struct Case {
    int enable, colour, user, nonuniform;
    bool taken;
  } cases[] = {
      {1, 10, 1, 0, true},   {1, 10, 0, 1, true},    {1, 10, 0, 0, false}, {0, 10, 1, 0, false},
      {1, 24, 1, 0, false},  {1, 250, 1, 0, true},   {1, 250, 1, 1, false}, {1, 250, 0, 0, false},
      {1, 239, 1, 0, false}, {1, 23, 1, 1, true},
  };
  for (const Case& c : cases) {
    Fresh();
    Detection d;
    d.enableBG = c.enable, d.bgColor = c.colour, d.userBG = c.user, d.nonuniform = c.nonuniform;
    d.Run(scan);
    const CDCBgInfo* bg = cdcGetBgInfo();
    EXPECT_EQ(bg->DoGetBackgroundA, c.taken ? 1 : 0) << c.colour << " " << c.user << c.nonuniform;
    if (c.taken) {
      EXPECT_EQ(bg->BackgroundValA, c.colour);
      EXPECT_EQ(bg->BackgroundValLA, c.colour);
      EXPECT_EQ(bg->BackgroundValRA, c.colour);
    }
  }
}

// Where the backing is measured: from the top, from the bottom when the
// top shows none or only the bottom is asked for, and in the partial bands
// beside a half-inch centre gap when neither full line shows backing.
TEST(CdcDriver, BackingFromTheBottomAndFromPartialBands) {
  // 4 x 5 inch at 150 dpi: the bands hold 150 columns at [113, 263) and
  // [338, 488), beside the gap [263, 338); each wants 6 lines.
  struct Case {
    const char* name;
    int bottomOnly;
    int docX0, docX1, docY0, docY1;  // the paper
    int level;                       // backing level expected
  } cases[] = {
      {"top", 0, 90, 510, 150, 630, 40},
      {"bottom only", 1, 90, 510, 150, 630, 90},
      {"top covered", 0, 90, 510, 0, 630, 90},
      {"left band", 0, 270, 600, 0, 750, 40},
      {"right band", 0, 60, 330, 0, 750, 90},  // backing 90 right of the paper
  };
  for (const Case& c : cases) {
    // backing 40, but 90 below row 630 (and right of the paper that ends at
    // column 330)
    Painted scan(600, 750, 150, 40);
    if (c.docX1 == 330) scan.Rect(330, 0, 600, 750, 90);
    scan.Rect(0, 630, 600, 750, 90);
    scan.Rect(c.docX0, c.docY0, c.docX1, c.docY1, 235);
    scan.Rect(c.docX0 + 30, c.docY0 + 40, c.docX1 - 30, c.docY0 + 60, 60);
    // paper cut by the scan's first or last line carries print right there
    if (c.docY0 == 0) scan.Rect(c.docX0, 2, c.docX1, 4, 60);
    if (c.docY1 == 750) scan.Rect(c.docX0, 746, c.docX1, 748, 60);
    scan.Noise(2);
    Fresh();
    Detection d;
    d.bottomOnly = c.bottomOnly;
    std::string log = Logged([&] { d.Run(scan); });
    const CDCBgInfo* bg = cdcGetBgInfo();
    EXPECT_EQ(bg->DoGetBackgroundA, 1) << c.name;
    EXPECT_NEAR(bg->BackgroundValA, c.level, 2) << c.name;
    const bool partial = c.docY0 == 0 && c.docY1 == 750;
    EXPECT_EQ(Has(log, "cdcGetBackground : Full line - Top"), !c.bottomOnly) << c.name;
    EXPECT_EQ(Has(log, "cdcGetBackground : Full line - Bottom"), c.bottomOnly || c.docY0 == 0) << c.name;
    EXPECT_EQ(Has(log, "cdcGetBackground : Partial line - Top-left"), partial) << c.name;
    EXPECT_EQ(Has(log, "cdcGetBackground : Partial line - Top-right"), partial && c.docX0 == 60) << c.name;
  }
}

// Identity-card modes: a page of 4.2 inches or more turns them off; below,
// the side's inset grows to 0.04 inch (type 1) or 0.1 inch (type 3): the
// detection reports the window widened by it at every edge, and the image
// call, finding no card, trims it off again.
TEST(CdcDriver, IdentityCardModesAndTheirInset) {
  struct Case {
    double docH;
    int docType;
    int grow;  // pixels added at each edge at 100 dpi
    const char* off;
  } cases[] = {
      {3.0, 0, 0, nullptr},
      {3.0, 1, 4, nullptr},
      {3.0, 3, 10, nullptr},
      {4.4, 0, 0, nullptr},
      {4.4, 1, 0, "Disable CDCLFS_TaiwanID mode. dCroppedImageLength="},
      {4.4, 3, 0, "Disable CDCLFS_TaiwanIDwBorder mode. dCroppedImageLength="},
      // either side of 4.2 inches: the found borders lie 0.02 inch inside
      // the paper, so these measure about 4.13 and 4.26
      {4.17, 0, 0, nullptr},
      {4.17, 1, 4, nullptr},
      {4.3, 0, 0, nullptr},
      {4.3, 1, 0, "Disable CDCLFS_TaiwanID mode. dCroppedImageLength="},
  };
  long baseW = 0, baseH = 0, baseImgW = 0, baseImgH = 0;
  for (const Case& c : cases) {
    const FeederPage p = Page(2.6, c.docH, 20, 1.0);
    Fresh();
    Detection d;
    d.docType = c.docType;
    std::string log = Logged([&] { ASSERT_EQ(d.Run(p), 0); });
    const CDCInfo* info = cdcGetCDCInfo();
    EXPECT_EQ(info->dIDCardMarginA, c.grow / 100.0) << c.docH << " " << c.docType;
    EXPECT_EQ(info->DetectDocType, c.off ? 0 : c.docType) << c.docH << " " << c.docType;
    if (c.off) EXPECT_TRUE(Has(log, c.off)) << c.off;
    long w = 0, h = 0, type = -1;
    ASSERT_EQ(Image(p, &w, &h, &type), 0);
    EXPECT_EQ(type, 0);
    if (c.docType == 0) {
      baseW = d.w, baseH = d.h, baseImgW = w, baseImgH = h;
      continue;
    }
    EXPECT_EQ(d.w, baseW + 2 * c.grow) << c.docH << " " << c.docType;
    EXPECT_EQ(d.h, baseH + 2 * c.grow) << c.docH << " " << c.docType;
    EXPECT_EQ(w, baseImgW) << c.docH << " " << c.docType;
    EXPECT_EQ(h, baseImgH) << c.docH << " " << c.docType;
  }
}

// The identity-card length-and-margin rule in the two forms its roads
// take: the strip road's card modes are DetectDocType 1 and 3 exactly and
// only a negative margin outside them becomes 0; the carrier-sheet pass
// reads the word's low two bits and drops a margin that is negative, 0 or
// not a number. The cropped length is the larger of the border points'
// width and height in inches (a negative one does not count), at unequal
// resolutions.
TEST(CdcDriver, IdentityCardRuleInTheStripAndCarrierForms) {
  const double nan = std::nan("");
  struct Case {
    CDCIDCardForm form;
    int rear, docType;
    double widthIn, heightIn, margin;
    int wantType;
    double wantMargin; /* NaN: stays not a number */
  } cases[] = {
      {CDC_IDCARD_STRIP_ROAD, 0, 1, 3.3, 2.1, 0.0, 1, 0.04},
      {CDC_IDCARD_STRIP_ROAD, 1, 3, 3.3, 2.1, 0.05, 3, 0.1},
      {CDC_IDCARD_STRIP_ROAD, 0, 1, 3.3, 2.1, 0.07, 1, 0.07},
      {CDC_IDCARD_STRIP_ROAD, 0, 1, 4.2, 2.1, 0.0, 0, 0.0},
      {CDC_IDCARD_STRIP_ROAD, 0, 3, 2.0, 4.25, -0.1, 0, 0.0},
      {CDC_IDCARD_STRIP_ROAD, 0, 1, -5.0, 4.1, 0.0, 1, 0.04},
      {CDC_IDCARD_STRIP_ROAD, 0, 5, 3.3, 2.1, 0.0, 5, 0.0},
      {CDC_IDCARD_STRIP_ROAD, 0, 7, 4.5, 2.1, 0.02, 7, 0.02},
      {CDC_IDCARD_STRIP_ROAD, 0, 0, 3.3, 2.1, -0.02, 0, 0.0},
      {CDC_IDCARD_STRIP_ROAD, 0, 0, 3.3, 2.1, nan, 0, nan},
      {CDC_IDCARD_CARRIER_PASS, 0, 1, 3.3, 2.1, 0.0, 1, 0.04},
      {CDC_IDCARD_CARRIER_PASS, 1, 3, 3.3, 2.1, 0.05, 3, 0.1},
      {CDC_IDCARD_CARRIER_PASS, 0, 1, 4.2, 2.1, 0.0, 0, 0.0},
      {CDC_IDCARD_CARRIER_PASS, 0, 5, 3.3, 2.1, 0.0, 5, 0.04},
      {CDC_IDCARD_CARRIER_PASS, 0, 7, 4.5, 2.1, 0.02, 4, 0.02},
      {CDC_IDCARD_CARRIER_PASS, 0, 3, 2.0, 4.25, -0.1, 0, 0.0},
      {CDC_IDCARD_CARRIER_PASS, 0, 0, 3.3, 2.1, -0.02, 0, 0.0},
      {CDC_IDCARD_CARRIER_PASS, 0, 0, 3.3, 2.1, nan, 0, 0.0},
      {CDC_IDCARD_CARRIER_PASS, 0, 1, 3.3, 2.1, nan, 1, 0.0},
  };
  const int xres = 300, yres = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.form == CDC_IDCARD_STRIP_ROAD ? "strip road" : "carrier pass") << ", type "
                                    << c.docType << ", " << c.widthIn << " x " << c.heightIn << " in, margin "
                                    << c.margin << ", side " << c.rear);
    CDCInfo info{};
    info.DetectDocType = c.docType;
    info.nBorderPos_L_X = 40;
    info.nBorderPos_R_X = 40 + static_cast<int>(std::lround(c.widthIn * xres));
    info.nBorderPos_T_Y = 30;
    info.nBorderPos_B_Y = 30 + static_cast<int>(std::lround(c.heightIn * yres));
    (c.rear ? info.dIDCardMarginB : info.dIDCardMarginA) = c.margin;
    (c.rear ? info.dIDCardMarginA : info.dIDCardMarginB) = 0.5;
    cdcIDCardLengthAndMargin(c.form, &info, c.rear, xres, yres);
    EXPECT_EQ(info.DetectDocType, c.wantType);
    const double got = c.rear ? info.dIDCardMarginB : info.dIDCardMarginA;
    if (std::isnan(c.wantMargin))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_EQ(got, c.wantMargin);
    EXPECT_EQ(c.rear ? info.dIDCardMarginA : info.dIDCardMarginB, 0.5) << "the other side's margin stays";
  }
}

// A turned output of a scan with unequal resolutions: the identity-card
// inset the detection adds along the output's width follows the frame's Y
// axis when the turn is 90 or 270, and the image call trims it off along
// the same axis, so the image comes back at the size it has without a card
// mode.
TEST(CdcDriver, IdentityCardInsetOfATurnedOutputWithUnequalResolutions) {
  FeederPageSpec s;
  s.dpi = 300;
  s.dpiY = 150;
  s.scanWIn = 3.6;
  s.scanHIn = 4.2;
  s.docWIn = 2.6;
  s.docHIn = 3.0;
  s.angleDeg = 1.0;
  s.seed = 5;
  const FeederPage p = MakeFeederPage(s);
  for (long orientation : {0L, 90L, 270L}) {
    long base[4] = {0, 0, 0, 0};
    for (int docType : {0, 1}) {
      Fresh();
      Detection d;
      d.docType = docType;
      d.orientation = orientation;
      ASSERT_EQ(d.Run(p), 0) << orientation;
      long w = 0, h = 0, type = -1;
      ASSERT_EQ(Image(p, &w, &h, &type), 0) << orientation;
      if (docType == 0) {
        base[0] = d.w, base[1] = d.h, base[2] = w, base[3] = h;
        continue;
      }
      const bool upright = orientation % 180 == 0;
      /* 0.04 inch: 12 pixels at 300 dpi, 6 at 150 */
      EXPECT_EQ(d.w, base[0] + 2 * (upright ? 12 : 6)) << orientation;
      EXPECT_EQ(d.h, base[1] + 2 * (upright ? 6 : 12)) << orientation;
      EXPECT_EQ(w, base[2]) << orientation;
      EXPECT_EQ(h, base[3]) << orientation;
    }
  }
}

/* One page through the driver pair with a mode word and fixed-size
 * document values of the caller's choice (what the entry never sets). */
struct DriverPage {
  long w = 0, h = 0, cutCorners = -1, type = -1;
  int detect = 0, image = 0;
  std::vector<uint8_t> out;
};

DriverPage RunDrivers(const FeederPage& p, uint32_t mode, double docLong = 0, double docShort = 0,
                      int64_t docType = 0) {
  DriverPage r;
  std::vector<unsigned char*> rows((size_t)p.h);
  for (int y = 0; y < p.h; ++y) rows[(size_t)y] = const_cast<uint8_t*>(p.px.data()) + (size_t)y * p.bpl;
  Fresh();
  CDCParams params{};
  CDCSideParams side{};
  params.nDoInternalSettings = 1;
  params.nIsFirstDoc = 1;
  params.nModeFlags = static_cast<int64_t>(static_cast<int32_t>(mode | CDC_MODE_FILL_CALIBRATION_LINE));
  params.lResolutionUnit = 300;
  params.byFillR = params.byFillG = params.byFillB = 255;
  params.nDoSetPaddedColor = 1;
  params.DetectDocLong = docLong;
  params.DetectDocShort = docShort;
  params.DetectDocType = docType;
  params.DetectDocBorderL = params.DetectDocBorderS = docLong > 0 ? 0.3 : 0;
  r.detect = OVCropDeskewCont_2D(&params, &side, rows.data(), 8, p.channels, p.seq, p.w, p.h, p.bpl, p.dpiX,
                                 p.dpiY, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &r.w, &r.h);
  if (r.detect < 1) return r;
  const int outSeq = p.channels == 1 ? 0 : 1, bpp = p.channels == 1 ? 1 : 3;
  r.out.assign((size_t)r.w * r.h * bpp, 0);
  int64_t pad[3];
  unsigned char irPad = 0;
  long padDoc = 0;
  r.image = OVReadCDCImage_2D(rows.data(), nullptr, r.out.data(), pad, 8, p.channels, p.seq, outSeq, p.w, p.h, 0,
                              p.bpl, (int)r.w * bpp, nullptr, nullptr, nullptr, &irPad, 0, 0, &padDoc, &r.type, &r.w,
                              &r.h, &r.cutCorners);
  return r;
}

/* Share of dark (backing-like, below 80) pixels in the outer two lines and
 * columns of an image of one byte per pixel. */
double DarkRim(const std::vector<uint8_t>& img, long w, long h) {
  long dark = 0, n = 0;
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x)
      if (y < 2 || y >= h - 2 || x < 2 || x >= w - 2) {
        dark += img[(size_t)(y * w + x)] < 80;
        ++n;
      }
  return (double)dark / n;
}

// The output driver erodes the dark backing rim in erosion modes 1 and 5
// (the detection keeps no mode for 2), not in 0 or 3: a crop widened by
// 0.04 inch shows the rim, which the erosion paints with the pad colour.
TEST(CdcDriver, ErosionOfTheDarkRimAtOutput) {
  FeederPageSpec s;
  s.dpi = 100;
  s.scanWIn = 5.4;
  s.scanHIn = 6.0;
  s.docWIn = 4.5;  // no card: the erosion leaves card-sized pages alone
  s.docHIn = 5.0;
  s.angleDeg = 1.0;
  s.backing = 20;
  s.text = s.colourBlocks = false;
  const FeederPage p = MakeFeederPage(s);
  for (int erode : {0, 1, 3, 5}) {
    Fresh();
    Detection d;
    d.erode = erode;
    d.extraT = d.extraB = d.extraL = d.extraR = 12;  // 0.04 inch wider
    ASSERT_EQ(d.Run(p), 0) << erode;
    long w = 0, h = 0;
    std::vector<uint8_t> img;
    ASSERT_EQ(Image(p, &w, &h, nullptr, &img), 0) << erode;
    const double rim = DarkRim(img, w, h);
    if (erode == 1 || erode == 5)
      EXPECT_LT(rim, 0.05) << erode;
    else
      EXPECT_GT(rim, 0.5) << erode;
  }
}

// With the cut-corner switch (mode bit 27) the output driver reports a
// corner of the output that lies outside the document (backing in the
// output mask); without it, or without a cut corner, it reports none.
TEST(CdcDriver, CutCornerIsReported) {
  for (bool cut : {false, true}) {
    FeederPageSpec s;
    s.dpi = 100;
    s.scanWIn = 3.4;
    s.scanHIn = 4.0;
    s.docWIn = 2.4;
    s.docHIn = 3.0;
    s.backing = 20;
    s.channels = 3;
    s.seq = 1;
    s.text = s.colourBlocks = false;
    FeederPage p = MakeFeederPage(s);
    if (cut) {
      // the top-left corner cut off along a line from 0.6 inch down to 0.6 inch right
      const double x0 = p.corners[0][0], y0 = p.corners[0][1];
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
          if ((x - x0) + (y - y0) < 60) p.Put(x, y, 20, 20, 20);
    }
    for (uint32_t bit : {0u, (uint32_t)CDC_MODE_DETECT_CUT_CORNERS}) {
      const DriverPage r = RunDrivers(p, CDC_MODE_CROP | CDC_MODE_DESKEW | bit);
      ASSERT_EQ(r.detect, 1);
      ASSERT_EQ(r.image, 1);
      EXPECT_EQ(r.cutCorners, cut && bit ? 1 : 0) << cut << " " << bit;
    }
  }
}

// A fixed-size document (DetectDocLong x DetectDocShort inch) inside what
// the detection cropped (a laminator pouch): the output becomes the found
// document.
TEST(CdcDriver, FixedSizeDocumentInsideThePouch) {
  FeederPageSpec s;
  s.dpi = 150;
  s.scanWIn = 4.7;
  s.scanHIn = 3.4;
  s.docWIn = 3.9;  // the pouch
  s.docHIn = 2.6;
  s.backing = 20;
  s.paper = 95;
  s.channels = 3;
  s.seq = 1;
  s.text = s.colourBlocks = false;
  FeederPage p = MakeFeederPage(s);
  // the paper in the pouch: 3.5 x 2.2 inch, 0.2 inch in, with a few lines of ink
  const double px0 = p.corners[0][0] + 0.2 * 150, py0 = p.corners[0][1] + 0.2 * 150;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const double u = (x - px0) / 150, v = (y - py0) / 150;
      if (u < 0 || u >= 3.5 || v < 0 || v >= 2.2) continue;
      const bool ink = u > 0.4 && u < 2.9 && std::fmod(v, 0.25) < 0.05 && v > 0.4 && v < 1.6;
      if (ink)
        p.Put(x, y, 40, 40, 60);
      else
        p.Put(x, y, 236, 234, 228);
    }
  const DriverPage pouch = RunDrivers(p, CDC_MODE_CROP | CDC_MODE_DESKEW);
  ASSERT_EQ(pouch.image, 1);
  EXPECT_NEAR(pouch.w, 3.9 * 150 - 6, 6);
  EXPECT_NEAR(pouch.h, 2.6 * 150 - 6, 6);
  const DriverPage doc = RunDrivers(p, CDC_MODE_CROP | CDC_MODE_DESKEW, 3.5, 2.2);
  ASSERT_EQ(doc.image, 1);
  EXPECT_NEAR(doc.w, 3.5 * 150, 6);
  EXPECT_NEAR(doc.h, 2.2 * 150, 6);
  EXPECT_EQ(doc.type, 0);
}

// An identity card asked for (type 1) on a card lying on the backing: the
// detection crops the card with the 0.04-inch inset around it, the output
// driver finds the card in what it drew, cuts it out whole and reports its
// side (1 for the front); without the request the crop is the card less the
// border inset and nothing is reported.
TEST(CdcDriver, IdentityCardFoundInTheOutput) {
  const int res = 200;
  const cardscan::Img card = cardscan::Front(res, 0.6, 0.5, 4.4, 3.0);
  FeederPage p;
  p.w = card.W, p.h = card.H, p.channels = 3, p.seq = 1, p.bpl = card.W * 3, p.dpiX = p.dpiY = res;
  p.px = card.px;
  const DriverPage plain = RunDrivers(p, CDC_MODE_CROP | CDC_MODE_DESKEW);
  ASSERT_EQ(plain.image, 1);
  EXPECT_EQ(plain.type, 0);
  // the card less the border inset of 0.02 inch at each edge
  EXPECT_NEAR(plain.w, (3.14 - 0.04) * res, 4);
  EXPECT_NEAR(plain.h, (1.89 - 0.04) * res, 4);
  const DriverPage id = RunDrivers(p, CDC_MODE_CROP | CDC_MODE_DESKEW, 0, 0, 1);
  ASSERT_EQ(id.detect, 1);
  ASSERT_EQ(id.image, 1);
  EXPECT_EQ(id.type, 1);
  EXPECT_NEAR(id.w, 3.14 * res, 4);
  EXPECT_NEAR(id.h, 1.89 * res, 4);
}

}  // namespace
