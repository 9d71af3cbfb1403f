/*
 * export_feeder_test.cpp - the strip exports end to end on generated feeder pages
 *
 * Through liborvane.so as an application calls it: a batch of page sides
 * (paper sizes from a card to a half letter, skews up to 10 degrees, dark,
 * gray and light backings, 200-600 dpi, gray, 24- and 32-bit colour), one
 * detection and one image call per side; the skew comes back within 0.1
 * degree and the page as the paper less the border inset. The same page
 * gives the same output whether its strip ends just below the trailing edge
 * (further lines asked for), below the lowest corner or at the end of the
 * scan, and extra further lines change nothing. Refused calls answer their
 * codes and the next page goes through normally.
 */
#include <omp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/feeder_page.h"
#include "support/thread_count.h"

namespace {

struct Side {
  long detectMsg = -1, detectStatus = -1, imageMsg = -1, imageStatus = -1;
  long request = -1;
  DOCINFO doc = {0, 0, {0, 0}};
  uint32_t detectW = 0, detectH = 0, w = 0, h = 0;
  std::vector<uint8_t> image;
};

int ModeOf(const FeederPage& p) {
  if (p.channels == 1) return OV_MODE_GRAY;
  if (p.channels == 3) return OV_MODE_COLOR;
  return p.seq == 5 ? OV_MODE_COLOR32R : OV_MODE_COLOR32;
}

NIDATA Record(const FeederPage& p, int curPages, int rows) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = static_cast<uint8_t>(ModeOf(p));
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * p.channels);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.channels == 1 ? 1 : 3);
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(rows);
  ni.InImage.CurPages = static_cast<uint16_t>(curPages);
  ni.InImage.XRes = static_cast<uint16_t>(p.dpiX);
  ni.InImage.YRes = static_cast<uint16_t>(p.dpiY);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.bpl);
  ni.InImage.BackgroundColor = 128; /* not known: measured */
  ni.OutImage.OutMode = static_cast<uint16_t>(ModeOf(p));
  ni.OutImage.AutoCrop = 0x11;
  ni.OutImage.Rotate = 1;
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

/* One page side: the first `rows` lines as the strip, then the lines the
 * detection asks for (plus `extra`) from the rest of the scan. */
Side RunSide(FeederPage& p, int curPages, int rows, int extra = 0, int scanType = 1, uint8_t autoCrop = 0x11) {
  Side r;
  NIDATA ni = Record(p, curPages, rows);
  ni.InImage.ScanType = static_cast<uint8_t>(scanType);
  ni.OutImage.AutoCrop = autoCrop;
  char* strip = reinterpret_cast<char*>(p.px.data());
  char* out = nullptr;
  r.detectMsg = DeskewCropCont(strip, &out, &ni, &r.doc, &r.detectStatus, &r.request);
  if (r.detectMsg != 0) return r;
  r.detectW = ni.OutImage.ImageWidth;
  r.detectH = ni.OutImage.ImageHeight;
  const long given = std::min<long>(r.request + extra, p.h - rows);
  char* below = given > 0 ? reinterpret_cast<char*>(p.Row(rows)) : nullptr;
  r.imageMsg = GetDeskewCropContImage(strip, &out, &ni, below, &r.imageStatus, given);
  r.w = ni.OutImage.ImageWidth;
  r.h = ni.OutImage.ImageHeight;
  if (r.imageMsg == 0 && out != nullptr) {
    const size_t bytes = static_cast<size_t>(r.w) * p.channels * r.h;
    r.image.assign(out, out + bytes);
  }
  FreeMemory(out);
  return r;
}

/* The engine's loops run on the library's workers: the first
 * initialisation starts them, asleep, so that the first page finds them up
 * and starts none; a nested initialisation or termination keeps them for
 * the next page, the last termination ends them. */
TEST(StripExportsLifeCycle, WorkersFromTheFirstInitialisationToTheLastTermination) {
  const int workers = omp_get_max_threads() - 1;
  if (workers < 1) GTEST_SKIP() << "one thread: no workers";
  const int before = StableThreadCount();
  ASSERT_EQ(InitializeLib("export_feeder_test"), 0);
  EXPECT_EQ(SettledThreadCount(before + workers), before + workers) << "the first initialisation starts the workers";
  ASSERT_EQ(InitializeLib("export_feeder_test"), 0);
  const int running = before + workers;
  EXPECT_EQ(SettledThreadCount(running), running) << "a nested initialisation starts no more";
  FeederPageSpec spec;
  spec.dpi = 300;
  spec.docWIn = 5.8;
  spec.docHIn = 8.3;
  spec.scanWIn = 7.0;
  spec.scanHIn = 9.5;
  spec.angleDeg = 2.0;
  FeederPage p = MakeFeederPage(spec);
  const Side r = RunSide(p, 1, p.h);
  ASSERT_EQ(r.imageMsg, 0) << r.imageStatus;
  EXPECT_EQ(SettledThreadCount(running), running) << "the first page starts no workers";
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(SettledThreadCount(running), running);
  const Side again = RunSide(p, 2, p.h);
  ASSERT_EQ(again.imageMsg, 0) << again.imageStatus;
  EXPECT_EQ(SettledThreadCount(running), running);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(SettledThreadCount(before), before);
}

class StripExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeLib("export_feeder_test"); }
  static void TearDownTestSuite() { TerminateLib(); }
};

struct PageCase {
  int dpi;
  double docW, docH, angle, secondAngle;
  int backing, channels, seq;
};

/* A batch is one scanner's stream: one backing, resolution and mode. Its
 * first side measures the backing, the second reuses it. */
TEST_F(StripExports, BatchesOfPageSides) {
  const PageCase cases[] = {
      {200, 5.5, 8.5, 3.0, -1.0, 20, 1, 0},     /* half letter, gray, dark backing */
      {300, 4.0, 6.0, -5.0, 2.2, 200, 3, 1},    /* postcard, 24-bit, light gray backing */
      {200, 3.5, 5.0, 10.0, -10.0, 128, 4, 2},  /* 32-bit, fourth byte after, gray backing */
      {400, 3.0, 4.0, -8.0, 6.0, 20, 4, 5},     /* 32-bit, fourth byte before */
      {600, 3.37, 2.125, 1.2, -2.0, 20, 1, 0},  /* ID-1 card */
      {250, 4.5, 6.5, 0.0, 7.0, 128, 3, 1},
  };
  int batch = 0;
  for (const PageCase& c : cases) {
    ++batch;
    for (int side = 1; side <= 2; ++side) {
      const double angle = side == 1 ? c.angle : c.secondAngle;
      SCOPED_TRACE(testing::Message() << "batch " << batch << " side " << side << ": " << c.dpi << " dpi, " << angle
                                      << " deg, backing " << c.backing << ", " << c.channels << " channels");
      FeederPageSpec spec;
      spec.dpi = c.dpi;
      spec.docWIn = c.docW;
      spec.docHIn = c.docH;
      /* One scan size for the batch, as a feeder delivers: the turned
       * page's bounds and half an inch of backing around them. */
      const double a = std::max(std::fabs(c.angle), std::fabs(c.secondAngle)) * M_PI / 180;
      spec.scanWIn = c.docW * std::cos(a) + c.docH * std::sin(a) + 1.0;
      spec.scanHIn = c.docH * std::cos(a) + c.docW * std::sin(a) + 1.0;
      spec.angleDeg = angle;
      spec.backing = c.backing;
      spec.channels = c.channels;
      spec.seq = c.seq;
      spec.seed = static_cast<unsigned>(batch * 31 + side + c.dpi);
      FeederPage p = MakeFeederPage(spec);
      const int rows = std::min(p.h, static_cast<int>(LowestCorner(p)) + c.dpi / 5);
      const Side r = RunSide(p, side, rows);
      ASSERT_EQ(r.detectMsg, 0) << r.detectStatus;
      EXPECT_EQ(r.detectStatus, 0);
      ASSERT_EQ(r.imageMsg, 0) << r.imageStatus;
      EXPECT_EQ(r.imageStatus, 0);
      /* The engine reports the turn it takes out (minus the drawn one); the
       * record carries minus that. */
      EXPECT_NEAR(r.doc.SkewedAngle, angle, 0.1 + 1e-6); /* the record holds a float */
      const double inset = 2 * 0.02, tolerance = 0.015 * 2 * c.dpi + 2 + c.dpi / 100.0;
      EXPECT_NEAR(r.w, (c.docW - inset) * c.dpi, tolerance);
      EXPECT_NEAR(r.h, (c.docH - inset) * c.dpi, tolerance);
      EXPECT_EQ(r.w, r.detectW);
      EXPECT_EQ(r.h, r.detectH);
      ASSERT_EQ(r.image.size(), static_cast<size_t>(r.w) * r.h * c.channels);
      /* Paper across a line near the top of the output (red, wherever it lies). */
      const int red = c.channels == 4 && c.seq == 5 ? 1 : 0;
      long paper = 0, n = 0;
      for (uint32_t x = 0; x < r.w; x += 3, ++n)
        paper += r.image[(static_cast<size_t>(4) * r.w + x) * c.channels + red] > 180;
      EXPECT_GT(paper, n * 9 / 10);
    }
  }
}

TEST_F(StripExports, WhereTheStripEndsChangesNothing) {
  FeederPageSpec spec;
  spec.dpi = 200;
  spec.scanWIn = 5.0;
  spec.scanHIn = 6.5;
  spec.docWIn = 3.8;
  spec.docHIn = 5.0;
  spec.angleDeg = 4.0;
  spec.channels = 3;
  spec.seq = 1;
  FeederPage p = MakeFeederPage(spec);
  const int trailing = TrailingEdgeAtMiddle(p);
  const int lowest = static_cast<int>(std::ceil(LowestCorner(p)));
  ASSERT_LT(lowest + 10, p.h);
  const Side justBelowEdge = RunSide(p, 1, trailing + spec.dpi / 10);
  const Side belowCorner = RunSide(p, 1, lowest + 4);
  const Side wholeScan = RunSide(p, 1, p.h);
  const Side extraLines = RunSide(p, 1, trailing + spec.dpi / 10, 25);
  ASSERT_EQ(justBelowEdge.imageMsg, 0);
  ASSERT_EQ(belowCorner.imageMsg, 0);
  ASSERT_EQ(wholeScan.imageMsg, 0);
  ASSERT_EQ(extraLines.imageMsg, 0);
  EXPECT_GT(justBelowEdge.request, 0) << "a strip cut above the lowest corner needs further lines";
  const long pixel = spec.dpi / 100;
  for (const Side* s : {&belowCorner, &wholeScan}) {
    EXPECT_NEAR(s->doc.SkewedAngle, justBelowEdge.doc.SkewedAngle, 0.1);
    EXPECT_NEAR(s->w, justBelowEdge.w, pixel);
    EXPECT_NEAR(s->h, justBelowEdge.h, pixel);
  }
  EXPECT_EQ(extraLines.w, justBelowEdge.w);
  EXPECT_EQ(extraLines.h, justBelowEdge.h);
  EXPECT_EQ(+extraLines.doc.SkewedAngle, +justBelowEdge.doc.SkewedAngle);
  EXPECT_TRUE(extraLines.image == justBelowEdge.image) << "extra further lines changed the output";
}

struct EngineRefusal {
  const char* what;
  int lines, width, dpi;
  long msg, status;
};

TEST_F(StripExports, RefusalsThenTheNextPage) {
  FeederPageSpec spec;
  spec.dpi = 150;
  spec.angleDeg = -2.0;
  FeederPage p = MakeFeederPage(spec);
  const EngineRefusal cases[] = {
      {"zero lines", 0, p.w, 150, ERR_BADVALUE, SS_NORECORD},
      {"zero width", p.h, 0, 150, ERR_BADVALUE, SS_ILLEGALDATA},
      {"49 dpi", p.h, p.w, 49, ERR_NOTSUPPORT, SS_MODULENOTSUPPORT},
  };
  int page = 0;
  for (const EngineRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    NIDATA ni = Record(p, ++page, c.lines);
    ni.InImage.Pixel = static_cast<uint32_t>(c.width);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(c.dpi);
    long status = 0, request = -5;
    char* out = nullptr;
    EXPECT_EQ(DeskewCropCont(reinterpret_cast<char*>(p.px.data()), &out, &ni, nullptr, &status, &request), c.msg);
    EXPECT_EQ(status, c.status);
    /* The next page goes through. */
    const Side next = RunSide(p, ++page, p.h);
    EXPECT_EQ(next.imageMsg, 0) << next.detectMsg << "/" << next.detectStatus << " " << next.imageStatus;
    EXPECT_NEAR(next.doc.SkewedAngle, spec.angleDeg, 0.1);
  }

  /* An image call with no detection since the reset request. */
  NIDATA ni = Record(p, 1, p.h);
  long status = 0, request = 0;
  EXPECT_EQ(DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status, &request), 0);
  EXPECT_EQ(status, 0);
  char* out = reinterpret_cast<char*>(0x40);
  EXPECT_EQ(GetDeskewCropContImage(reinterpret_cast<char*>(p.px.data()), &out, &ni, nullptr, &status, 0),
            ERR_BADVALUE);
  EXPECT_EQ(status, SS_ILLEGALDATA);
  EXPECT_EQ(out, reinterpret_cast<char*>(0x40));

  /* A second image call for one detection draws nothing. */
  ni = Record(p, 1, p.h);
  out = nullptr;
  ASSERT_EQ(DeskewCropCont(reinterpret_cast<char*>(p.px.data()), &out, &ni, nullptr, &status, &request), 0);
  ASSERT_EQ(GetDeskewCropContImage(reinterpret_cast<char*>(p.px.data()), &out, &ni, nullptr, &status, 0), 0);
  ASSERT_NE(out, nullptr);
  char* first = out;
  const long second = GetDeskewCropContImage(reinterpret_cast<char*>(p.px.data()), &out, &ni, nullptr, &status, 0);
  EXPECT_EQ(second, ERR_NODATA);
  EXPECT_EQ(status, SS_MODULEFAILURE);
  EXPECT_EQ(out, first); /* the first image stays the caller's */
  FreeMemory(first);
  const Side next = RunSide(p, 2, p.h);
  EXPECT_EQ(next.imageMsg, 0);
}

/* Share of the output's pixels along column x that are paper (first channel). */
double PaperShareOfColumn(const Side& r, int channels, uint32_t x) {
  long paper = 0;
  for (uint32_t y = 0; y < r.h; ++y) paper += r.image[(static_cast<size_t>(y) * r.w + x) * channels] > 180;
  return static_cast<double>(paper) / r.h;
}

/* Duplex (scan type 2): odd pages are fronts, even pages rears. With
 * cropping and without AutoCrop bit 6 the rear refers to the front: it
 * takes minus the front's angle (the rear image is mirrored) and the
 * front's borders mirrored about the width, moved by at most 0.4 inch to
 * where its own top-left corner lies, and the front's size. The rears here
 * are drawn 0.4 degree off the mirrored front, so that a search of their
 * own would show. */
TEST_F(StripExports, DuplexRearRefersToTheFront) {
  struct Case {
    double rearShiftIn;  // the rear sheet's offset from the mirrored front
    uint8_t autoCrop;
    bool refer, backingAtRight;
  } cases[] = {
      {0.0, 0x11, true, false},
      {0.2, 0x11, true, false},   // followed: the window moves with the sheet
      {-0.6, 0x11, true, true},   // beyond 0.4 inch: the window stays mirrored
      {0.0, 0x51, false, false},  // bit 6: each side on its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rear shift " << c.rearShiftIn << ", AutoCrop " << int(c.autoCrop));
    FeederPageSpec spec;
    spec.dpi = 120;
    spec.scanWIn = 3.6;
    spec.scanHIn = 4.2;
    spec.docWIn = 2.4;
    spec.docHIn = 3.2;
    spec.channels = 3;
    spec.seq = 1;
    spec.backing = 20;
    spec.text = spec.colourBlocks = false;  // plain paper: only the edges tell
    for (int pair = 0; pair < 2; ++pair) {
      spec.docCxIn = 1.6;
      spec.angleDeg = pair ? -2.0 : 3.0;
      spec.seed = 11 + pair;
      FeederPage front = MakeFeederPage(spec);
      spec.docCxIn = spec.scanWIn - 1.6 + c.rearShiftIn;
      const double rearAngle = pair ? 1.6 : -2.6;
      spec.angleDeg = rearAngle;
      spec.seed = 21 + pair;
      FeederPage rear = MakeFeederPage(spec);
      const Side f = RunSide(front, 2 * pair + 1, front.h, 0, 2, c.autoCrop);
      const Side r = RunSide(rear, 2 * pair + 2, rear.h, 0, 2, c.autoCrop);
      ASSERT_EQ(f.imageMsg, 0) << f.detectMsg << " " << f.detectStatus;
      ASSERT_EQ(r.imageMsg, 0) << r.detectMsg << " " << r.detectStatus;
      if (c.refer) {
        EXPECT_EQ(r.doc.SkewedAngle, -f.doc.SkewedAngle) << "pair " << pair;
        EXPECT_EQ(r.detectW, f.detectW);
        EXPECT_EQ(r.detectH, f.detectH);
        EXPECT_EQ(r.w, f.w);
        EXPECT_EQ(r.h, f.h);
      } else {
        EXPECT_NEAR(r.doc.SkewedAngle, rearAngle, 0.15) << "pair " << pair;
      }
      ASSERT_EQ(r.image.size(), static_cast<size_t>(r.w) * r.h * 3);
      // Paper along the columns 0.07 inch in from the left; from the right
      // only while the window follows the sheet.
      EXPECT_GT(PaperShareOfColumn(r, 3, 8), 0.9);
      if (c.backingAtRight)
        EXPECT_LT(PaperShareOfColumn(r, 3, r.w - 9), 0.1);
      else
        EXPECT_GT(PaperShareOfColumn(r, 3, r.w - 9), 0.9);
    }
  }
}

}  // namespace
