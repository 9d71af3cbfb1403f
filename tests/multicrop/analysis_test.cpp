// The page analysis and document tracing of MultiCropDeskew on drawn pages:
// the named pages (filled page, white page, no margins,
// holes, scraps, merged pieces, a split card, crop adjustments, the joint
// box, 1200 dpi, bands), the mends of the band geometry and of the empty
// white-backing test area, the white-backing tracer, every refused
// allocation, and 1 versus 8 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bgalloc_fail.h"
#include "multicrop/mcdtrace.h"
#include "multicrop/multicrop.h"
#include "multicrop_pages.h"
#include "support/flatbed_page.h"
#include "support/frame_files.h"

namespace {

using namespace mcdpages;

/* A drawn page in millimetres: a backing, bright rectangles, optional blur
 * and noise. */
struct Canvas {
  int dpi;
  cv::Mat m;
  Canvas(int dpiIn, double wMm, double hMm, int backing) : dpi(dpiIn) {
    m = cv::Mat(Px(hMm), Px(wMm), CV_8UC1, cv::Scalar(backing));
  }
  int Px(double mm) const { return static_cast<int>(std::lround(mm * dpi / 25.4)); }
  void Rect(double x, double y, double w, double h, int v) {
    cv::rectangle(m, cv::Rect(Px(x), Px(y), Px(x + w) - Px(x), Px(y + h) - Px(y)), cv::Scalar(v), cv::FILLED);
  }
  Scan ToScan(int backing, double noise = 0) const {
    cv::Mat f = m.clone();
    if (noise > 0) {
      cv::Mat n(m.size(), CV_16SC1);
      cv::theRNG().state = 12345;
      cv::randn(n, 0, noise);
      cv::Mat s;
      m.convertTo(s, CV_16SC1);
      s += n;
      s.convertTo(f, CV_8UC1);
    }
    Scan s;
    s.w = m.cols, s.h = m.rows, s.dpi = dpi, s.mode = 2, s.P = 1, s.backing = backing;
    s.px.assign(f.datastart, f.dataend);
    return s;
  }
};

/* One call with the logger on (a folder of its own) and standard output
 * captured: whether tracing ran, the trace, and what reached standard
 * output (nothing: the library writes there never). */
struct Traced {
  Outcome o;
  bool boundary = false;
  std::string log;
  std::string out;
};

Traced RunCaptured(const Scan& s, int option, int isAutoCrop, const Options& opt = Options()) {
  Traced t;
  {
    ov_test::TempDebugFolder logs;
    nDebugLevel = 3;
    testing::internal::CaptureStdout();
    t.o = RunMcd(s, option, isAutoCrop, opt);
    t.out = testing::internal::GetCapturedStdout();
    nDebugLevel = 0;
    t.log = ov_test::ReadFile(logs.File("DebugLog.Log"));
  }
  t.boundary = t.log.find("\n[Boundary in]\n") != std::string::npos;
  EXPECT_EQ(t.out, "");
  return t;
}

bool ReturnsInput(const Traced& t, const Scan& s, int option) {
  if (t.o.rc != 0 || t.o.count != 1 || t.o.w[0] != static_cast<uint64_t>(s.w) ||
      t.o.h[0] != static_cast<uint64_t>(s.h))
    return false;
  if (option == 20) return t.o.x[0] == 0 && t.o.y[0] == 0 && t.o.angle[0] == 0.0f;
  return t.o.images[0] == s.px;
}

/* ---- pages that come back whole ---- */

TEST(AnalysisNamedPages, InputReturned) {
  struct Case {
    const char* name;
    Scan scan;
    Options opt;
    bool returned;
    bool traced;
  };
  std::vector<Case> cases;
  {
    /* bright page with a dark window: the backing is found, every border
     * line of the test area is document */
    Canvas c(100, 76.2, 76.2, 200);
    c.Rect(25, 25, 25, 25, 10);
    cases.push_back({"filled by one document", c.ToScan(10), Options(), true, false});
    /* one border line averages exactly 250: five dark pixels of 284 */
    Canvas e = c;
    for (int k = 0; k < 5; ++k) e.m.at<uint8_t>(40 + 40 * k, 8) = 10;
    cases.push_back({"an exact-250 line", e.ToScan(10), Options(), false, true});
  }
  {
    Canvas c(100, 100, 120, 230);
    cases.push_back({"white page, black lid", c.ToScan(10, 2), Options(), true, false});
  }
  {
    Canvas c(100, 120, 120, 10);
    c.Rect(20, 20, 60, 50, 220);
    Options o;
    o.margin = 0;
    cases.push_back({"all margins 0", c.ToScan(10, 2), o, true, false});
    cases.push_back({"same page with margins", c.ToScan(10, 2), Options(), false, true});
  }
  for (const Case& k : cases)
    for (int option : {0, 20}) {
      SCOPED_TRACE(std::string(k.name) + " option " + std::to_string(option));
      const Traced t = RunCaptured(k.scan, option, 0x80, k.opt);
      ASSERT_EQ(t.o.rc, 0);
      EXPECT_EQ(ReturnsInput(t, k.scan, option), k.returned);
      EXPECT_EQ(t.boundary, k.traced);
    }
}

/* ---- what tracing drops and joins ---- */

TEST(AnalysisNamedPages, HolesScrapsAndPieces) {
  struct Case {
    const char* name;
    void (*draw)(Canvas&);
    double between;
    int count;
    double hMm; /* height of the tallest result, mm (0: not checked) */
  };
  const Case cases[] = {
      {"hole", [](Canvas& c) { c.Rect(30, 30, 80, 60, 220); c.Rect(50, 45, 40, 30, 10); }, 12.7, 1, 60},
      {"9-mm scrap", [](Canvas& c) { c.Rect(30, 30, 80, 60, 220); c.Rect(130, 20, 9, 150, 220); }, 12.7, 1, 60},
      {"12-mm scrap", [](Canvas& c) { c.Rect(30, 30, 80, 60, 220); c.Rect(130, 20, 12, 150, 220); }, 12.7, 2, 150},
      {"pieces 5 mm apart", [](Canvas& c) { c.Rect(30, 30, 80, 40, 220); c.Rect(30, 75, 80, 50, 220); }, 12.7, 1,
       95},
      {"pieces 5 mm apart, no merging", [](Canvas& c) { c.Rect(30, 30, 80, 40, 220); c.Rect(30, 75, 80, 50, 220); },
       0, 2, 50},
      {"ID-1 card split by a dark band",
       [](Canvas& c) { c.Rect(40, 40, 85.6, 54, 220); c.Rect(40, 45, 85.6, 12, 10); }, 12.7, 1, 54},
      {"split card, no merging", [](Canvas& c) { c.Rect(40, 40, 85.6, 54, 220); c.Rect(40, 45, 85.6, 12, 10); }, 0,
       1, 37},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(100, 180, 190, 10);
    k.draw(c);
    Options opt;
    opt.between = k.between;
    const Outcome o = RunMcd(c.ToScan(10, 2), 20, 0x80, opt);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.count, k.count);
    uint64_t tallest = 0;
    for (uint64_t h : o.h) tallest = std::max(tallest, h);
    if (k.hMm > 0) {
      EXPECT_NEAR(static_cast<double>(tallest), c.Px(k.hMm), 4);
    }
  }
}

TEST(AnalysisNamedPages, CropAdjustmentsApplyAndAreClamped) {
  Canvas c(100, 160, 130, 10);
  c.Rect(40, 30, 85.6, 54, 220);
  const Scan s = c.ToScan(10);
  const Outcome plain = RunMcd(s, 20, 0x80);
  ASSERT_EQ(plain.rc, 0);
  ASSERT_EQ(plain.count, 1);
  struct Case {
    int top, bottom, left, right;
    int64_t dw, dh; /* change of width and height; -1: cut back to the page */
  };
  const Case cases[] = {
      {0, 0, 10, 20, 30, 0},
      {5, 7, 0, 0, 0, 12},
      {0, 0, 300, 0, -1, 0},    /* the left edge stops at the page */
      {0, 0, 0, 400, -1, 0},    /* the right one too */
      {0, 0, -150, -150, 0, 0}, /* a crop of 10 mm or less is not made */
      {-100, 0, 0, 0, 0, -100},
      {0, -180, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.top << " " << k.bottom << " " << k.left << " " << k.right);
    Options opt;
    opt.adjTop = k.top, opt.adjBottom = k.bottom, opt.adjLeft = k.left, opt.adjRight = k.right;
    const Outcome o = RunMcd(s, 20, 0x80, opt);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(o.count, 1);
    const int64_t dw = static_cast<int64_t>(o.w[0]) - static_cast<int64_t>(plain.w[0]);
    if (k.dw >= 0) {
      EXPECT_EQ(dw, k.dw);
    } else {
      /* the crop grows, but no farther than the page as the turned
       * document sees it (one pixel of rounding per side) */
      EXPECT_GT(dw, 0);
      EXPECT_LT(dw, k.left + k.right);
      EXPECT_LE(static_cast<int64_t>(o.w[0]), s.w + 2);
      if (k.left > 0) {
        EXPECT_LE(dw, plain.x[0] + 3);
      }
      if (k.right > 0) {
        EXPECT_LE(dw, s.w - plain.x[0] - static_cast<int64_t>(plain.w[0]) + 3);
      }
    }
    EXPECT_EQ(static_cast<int64_t>(o.h[0]) - static_cast<int64_t>(plain.h[0]), k.dh);
    EXPECT_EQ(o.x[0], plain.x[0]) << "corner 0 is the document's";
    EXPECT_EQ(o.y[0], plain.y[0]);
  }
}

TEST(AnalysisNamedPages, SingleDocumentModeGivesTheJointBox) {
  Canvas c(100, 180, 190, 10);
  c.Rect(20, 20, 50, 40, 220);
  c.Rect(100, 30, 60, 45, 220);
  c.Rect(40, 110, 85.6, 54, 220);
  const Scan s = c.ToScan(10, 2);
  for (int option : {20, 0}) {
    SCOPED_TRACE(option);
    const Outcome o = RunMcd(s, option, 1);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(o.count, 1);
    EXPECT_NEAR(static_cast<double>(o.w[0]), c.Px(140), 4);
    EXPECT_NEAR(static_cast<double>(o.h[0]), c.Px(144), 4);
    if (option == 20) {
      EXPECT_NEAR(static_cast<double>(o.x[0]), c.Px(20), 3);
      EXPECT_NEAR(static_cast<double>(o.y[0]), c.Px(20), 3);
    }
  }
  const Outcome multi = RunMcd(s, 20, 0x80);
  EXPECT_EQ(multi.count, 3);
}

/* ---- resolutions and bands ---- */

FlatbedPage CardPage(int dpi, double deg, int backing) {
  FlatbedSpec spec;
  spec.dpi = dpi;
  spec.backing = backing;
  spec.pageWIn = 4.9;
  spec.pageHIn = 3.9;
  spec.noiseSigma = 3;
  FlatbedDoc d;
  d.kind = FlatbedDocKind::Card;
  d.wIn = 3.37, d.hIn = 2.125, d.cxIn = 2.4, d.cyIn = 1.9, d.angleDeg = deg;
  spec.docs.push_back(d);
  return MakeFlatbedPage(spec);
}

TEST(AnalysisResolution, TwelveHundredDpiAnalysedAtThreeHundred) {
  const FlatbedPage page = CardPage(1200, 3, 10);
  const Scan s = ToScan(page, 2);
  const Outcome o = RunMcd(s, 20, 0x80);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.count, 1);
  const Errors e = Compare(o, 0, page.docs[0]);
  EXPECT_LE(e.angle, 0.2 + 0.1); /* an ID-1 card's plateau (see the one-document pages) */
  EXPECT_LE(e.corner, 12 + 2);
  EXPECT_LE(e.w, 24);
  EXPECT_LE(e.h, 24);
}

TEST(AnalysisBands, BandsGiveThePageDocuments) {
  using K = FlatbedDocKind;
  for (int dpi : {300, 400}) {
    FlatbedSpec spec;
    spec.dpi = dpi;
    spec.pageWIn = 6.5;
    spec.pageHIn = 7.0;
    FlatbedDoc a;
    a.kind = K::Card, a.wIn = 3.37, a.hIn = 2.125, a.cxIn = 2.3, a.cyIn = 1.6, a.angleDeg = 3;
    FlatbedDoc b;
    b.kind = K::Photo, b.wIn = 3.5, b.hIn = 2.5, b.cxIn = 3.6, b.cyIn = 5.0, b.angleDeg = -10;
    spec.docs = {a, b};
    const FlatbedPage page = MakeFlatbedPage(spec);
    for (int mode : {2, 4}) {
      const Scan s = ToScan(page, mode);
      const Outcome whole = RunMcd(s, 20, 0x80);
      ASSERT_EQ(whole.rc, 0);
      ASSERT_EQ(whole.count, 2);
      for (int nb : {2, 30}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi mode " << mode << " " << nb << " bands");
        Options opt;
        opt.bands = nb;
        opt.imageWithBands = false;
        const Outcome o = RunMcd(s, 20, 0x80, opt);
        ASSERT_EQ(o.rc, 0);
        ASSERT_EQ(o.count, 2);
        for (int k = 0; k < 2; ++k) {
          if (dpi > 300) {
            /* each band is resampled alone */
            const int m = Nearest(o, page.docs[static_cast<size_t>(k)], dpi);
            ASSERT_GE(m, 0);
            const Errors e = Compare(o, m, page.docs[static_cast<size_t>(k)]);
            EXPECT_LE(e.angle, 0.31);
            EXPECT_LE(e.corner, 2.5 * dpi / 25.4);
          } else {
            /* no resampling: the bands are the page */
            EXPECT_EQ(o.x[k], whole.x[k]);
            EXPECT_EQ(o.y[k], whole.y[k]);
            EXPECT_EQ(o.w[k], whole.w[k]);
            EXPECT_EQ(o.h[k], whole.h[k]);
            EXPECT_EQ(o.angle[k], whole.angle[k]);
          }
        }
      }
    }
  }
}

TEST(AnalysisBands, LineCountsMustFillThePage) {
  const FlatbedPage page = CardPage(400, 1, 10);
  const Scan s = ToScan(page, 2);
  const size_t row = static_cast<size_t>(s.w);
  auto run = [&](std::vector<uint32_t> lines) {
    std::vector<MULTIBANDIMAGE> bands(lines.size());
    size_t y = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      std::memset(&bands[k], 0, sizeof bands[k]);
      bands[k].pBand = const_cast<uint8_t*>(s.px.data()) + row * std::min<size_t>(y, s.h - 1);
      bands[k].Lines = lines[k];
      y += lines[k];
    }
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = 2;
    ni.InImage.XRes = ni.InImage.YRes = 400;
    unsigned char** images = nullptr;
    uint64_t *w = nullptr, *h = nullptr;
    int64_t *xs = nullptr, *ys = nullptr;
    float* angles = nullptr;
    int count = 0;
    const int rc = MultiCropDeskew(s.w, s.h, nullptr, 2, 400, 400, 20, 0, 2, 2, 2, 2, 12.7, 0, 0, 0, &images, &w, &h,
                                   0x80, 10, 0, &images, &w, &h, &count, nullptr, &angles, 0, 0, 0, 0, &ni, &xs, &ys,
                                   0, bands.data(), static_cast<int64_t>(bands.size()), 0);
    const int n = rc == 0 ? count : 0;
    MCDFreeImageArray(&images, n);
    MCDFreeSizeArray(&w);
    MCDFreeSizeArray(&h);
    MCDFreePositionArray(&xs);
    MCDFreePositionArray(&ys);
    MCDFreeAngleArray(&angles);
    return std::make_pair(rc, n);
  };
  const uint32_t H = static_cast<uint32_t>(s.h);
  EXPECT_EQ(run({H / 2, H - H / 2}).first, 0);
  EXPECT_EQ(run({H / 2, H - H / 2}).second, 1);
  EXPECT_EQ(run({H / 2, 0, H - H / 2}).first, 3) << "a band without lines";
  EXPECT_EQ(run({H / 2, H / 2 - 5}).first, 3) << "bands short of the page";
  EXPECT_EQ(run({H / 2, H}).first, 3) << "bands beyond the page";
  /* 29 one-line bands: rounding each band up on its own would leave the
   * last band with fewer than no lines */
  std::vector<uint32_t> thin(29, 1);
  thin.push_back(H - 29);
  const auto r = run(thin);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, 1);
}

/* ---- white backing ---- */

TEST(AnalysisWhiteBacking, EmptyTestAreaReturnsTheInput) {
  Canvas c(100, 80, 80, 225);
  c.Rect(20, 20, 30, 30, 60);
  Options opt;
  opt.backgroundColor = 220;
  opt.margin = 45; /* nothing left between the margins */
  const Traced t = RunCaptured(c.ToScan(225), 20, 0x80, opt);
  ASSERT_EQ(t.o.rc, 0);
  EXPECT_TRUE(ReturnsInput(t, c.ToScan(225), 20));
  EXPECT_FALSE(t.boundary);
}

TEST(AnalysisWhiteBacking, DarkDocumentsWideningTheRegionComeBackAsBoxes) {
  /* A at the top left, B to its right and lower, C below both; D lies
   * within the joint extent of A, B and C and starts below B's first row */
  Canvas c(300, 190, 200, 225);
  c.Rect(15, 15, 85.6, 54, 60);  /* A: card */
  c.Rect(110, 40, 60, 70, 80);   /* B: photo */
  c.Rect(30, 125, 140, 55, 70);  /* C */
  c.Rect(20, 75, 70, 30, 60);    /* D: inside the joint extent of A and B */
  c.Rect(25, 25, 30, 30, 150);   /* print on A */
  const Scan s = c.ToScan(225, 2);
  Options opt;
  opt.backgroundColor = 220;
  const Outcome o = RunMcd(s, 20, 0x80, opt);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.count, 3);
  const double boxes[3][4] = {{15, 15, 85.6, 54}, {110, 40, 60, 70}, {30, 125, 140, 55}};
  /* the sides are sharpened on the gray page against the band of the
   * white path's background value 110, which the backing never enters:
   * each side ends up to about 1.5 mm outside the document */
  const double tol = 2.0 * c.dpi / 25.4;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(o.angle[k], 0.0f);
    const double x0 = c.Px(boxes[k][0]), y0 = c.Px(boxes[k][1]);
    const double w = c.Px(boxes[k][0] + boxes[k][2]) - x0, h = c.Px(boxes[k][1] + boxes[k][3]) - y0;
    EXPECT_LE(static_cast<double>(o.x[k]), x0 + 1);
    EXPECT_GE(static_cast<double>(o.x[k]), x0 - tol);
    EXPECT_LE(static_cast<double>(o.y[k]), y0 + 1);
    EXPECT_GE(static_cast<double>(o.y[k]), y0 - tol);
    EXPECT_NEAR(static_cast<double>(o.w[k]), w + tol / 2, tol);
    EXPECT_NEAR(static_cast<double>(o.h[k]), h + tol / 2, tol);
  }
}

/* The tracers alone on a drawn marking: the white variant keeps only
 * contours that widen the running box. */
struct Marking {
  int W, H;
  std::vector<uint8_t> e, label, scale, gray;
  int adj = 0; /* crop adjustment on the left and on the right */
  MCDBoundary b;
  int n = 0;
  NIDATA ni;
  Marking(int w, int h) : W(w), H(h), e(static_cast<size_t>(w) * h, 0), label(e.size()), scale(e.size(), 10) {
    std::memset(&ni, 0, sizeof ni);
  }
  void Fill(int x0, int y0, int x1, int y1, uint8_t v = 255) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) e[static_cast<size_t>(y) * W + x] = v, scale[static_cast<size_t>(y) * W + x] = v;
  }
  int Trace(bool white, int tracer) {
    if (gray.empty()) gray = scale;
    uint64_t mem = 0, peak = 0;
    testing::internal::CaptureStdout();
    auto fn = white ? MCDBoundaryFollowingAlgorithm_ForWhiteBackground : MCDBoundaryFollowingAlgorithm;
    const int rc = fn(e.data(), W, H, &b.max_x, &b.max_y, &b.min_x, &b.min_y, label.data(), 1.0, 1.0, 0, 0, 0, 0, 0,
                      0, MCDSpare16{}, MCDSpare16{}, &b.point_x, &b.point_y, &n, &b.str_x, &b.str_y, &b.end_x,
                      &b.end_y, &b.angle, &b.slope, &b.intercept, &b.area_color, 0, 20, 100, 100, gray.data(), W, H,
                      &mem, &peak, 0, 0, static_cast<uint8_t>(tracer), scale.data(), W, H, 0, 0, adj, adj, 0, 110,
                      0, &ni, 0, 0, 0, 0, 0.0);
    testing::internal::GetCapturedStdout();
    return rc;
  }
  ~Marking() {
    MCDFreeIntArray(&b.area_color);
    MCDFreeIntArray(&b.min_x);
    MCDFreeIntArray(&b.max_x);
    MCDFreeIntArray(&b.min_y);
    MCDFreeIntArray(&b.max_y);
    MCDFreeIntArray(&b.str_x);
    MCDFreeIntArray(&b.str_y);
    MCDFreeIntArray(&b.end_x);
    MCDFreeIntArray(&b.end_y);
    MCDFreeDoubleArray(&b.angle);
    MCDFreeDoubleArray(&b.point_x);
    MCDFreeDoubleArray(&b.point_y);
    MCDFreeDoubleArray(&b.slope);
    MCDFreeDoubleArray(&b.intercept);
  }
};

TEST(AnalysisTracer, LabelsOnContoursAndTheWhiteRule) {
  /* a dark card with print, a second card right of it, one more inside the
   * joint extent; on the white tracer the print and the third card are
   * not accepted, on the dark tracer the print is a hole */
  for (bool white : {false, true}) {
    SCOPED_TRACE(white);
    Marking m(700, 500);
    m.ni.InImage.BackgroundColor = white ? 220 : 0;
    m.Fill(20, 20, 360, 230);
    m.Fill(80, 80, 200, 160, 0);      /* print: a hole of the marking */
    m.Fill(90, 90, 190, 150);         /* print inside the hole */
    m.Fill(400, 150, 680, 480);
    m.Fill(30, 300, 300, 460);        /* within the joint extent for the white tracer */
    const int rc = m.Trace(white, 1);
    ASSERT_EQ(rc, 0);
    /* single-document mode unites what is left: the card, the second card
     * and (dark tracer) the third */
    EXPECT_EQ(m.n, 1);
    EXPECT_EQ(m.label[static_cast<size_t>(20) * m.W + 20], 1) << "the first contour carries label 1";
    EXPECT_EQ(m.label[static_cast<size_t>(100) * m.W + 100], 255) << "interiors stay 255";
    const bool thirdLabelled = m.label[static_cast<size_t>(300) * m.W + 30] != 255;
    EXPECT_EQ(thirdLabelled, !white);
  }
}

TEST(AnalysisTracer, DarkBorderStripDroppedUnlessLit) {
  /* a strip within 7 mm of the left edge, as dark as 40 on the scaled page
   * the border test reads, bright on the gray page the measurement reads;
   * crop adjustments of 30 pixels a side let its crop pass the minimum
   * size, so only the border test decides whether it stays */
  struct Case {
    int x0;      /* first column of the strip */
    int centre;  /* scaled value at its centre */
    int count;
  };
  for (const Case& k : {Case{5, 35, 1}, Case{5, 40, 1}, Case{5, 41, 2}, Case{40, 35, 2}}) {
    SCOPED_TRACE(testing::Message() << k.x0 << " " << k.centre);
    Marking m(400, 300);
    m.Fill(120, 80, 320, 200);
    m.Fill(k.x0, 20, k.x0 + 15, 280);
    m.gray = m.scale;
    for (auto& v : m.gray) v = v == 255 ? 220 : 10;
    for (int y = 20; y <= 280; ++y)
      for (int x = k.x0; x <= k.x0 + 15; ++x) m.scale[static_cast<size_t>(y) * m.W + x] = 35;
    /* the middle row and column of the strip's box cross at its centre;
     * analysis pixel (x, y) is scaled pixel (x - 1, y - 1) without margins */
    const int cx = (k.x0 - 1 + k.x0 + 16) / 2 - 1, cy = (19 + 281) / 2 - 1;
    for (int y = cy - 1; y <= cy + 1; ++y)
      for (int x = cx - 1; x <= cx + 1; ++x) m.scale[static_cast<size_t>(y) * m.W + x] = static_cast<uint8_t>(k.centre);
    m.adj = 30;
    ASSERT_EQ(m.Trace(false, 0), 0);
    EXPECT_EQ(m.n, k.count);
  }
}

TEST(AnalysisTracer, NoAreaAndShortContours) {
  {
    Marking m(4, 10);
    m.Fill(1, 1, 2, 8);
    EXPECT_EQ(m.Trace(false, 0), 1) << "W <= 4 traces nothing";
    EXPECT_EQ(m.b.min_x, nullptr);
  }
  {
    Marking m(200, 200);
    m.Fill(50, 50, 55, 55); /* 20 steps: under 30 in single-document mode */
    EXPECT_EQ(m.Trace(false, 1), 1);
    EXPECT_EQ(m.label[static_cast<size_t>(50) * m.W + 50], 255) << "a rejected contour leaves no label";
  }
}

/* ---- refused allocations, threads ---- */

Scan SmallTwoDocuments(int mode) {
  Canvas c(100, 120, 110, 10);
  c.Rect(10, 10, 50, 35, 220);
  c.Rect(70, 50, 40, 50, 200);
  Scan s = c.ToScan(10, 2);
  if (mode == 4) {
    FlatbedPage p;
    p.w = s.w, p.h = s.h, p.dpi = s.dpi, p.backing = 10, p.px = s.px;
    s = ToScan(p, 4);
  }
  return s;
}

struct FailCase {
  int option, mode, dpi, bands;
};

class AnalysisFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(AnalysisFailures, EveryRefusedAllocationReleasesEverything) {
  {
    const FailCase k = GetParam();
    Scan s = SmallTwoDocuments(k.mode);
    if (k.dpi != 100) {
      /* the same page at 700 dpi: the 300-dpi analysis */
      cv::Mat m(s.h, s.w, k.mode == 2 ? CV_8UC1 : CV_8UC3, s.px.data()), big;
      const double f = k.dpi / 100.0;
      cv::resize(m, big, cv::Size(), f, f, cv::INTER_NEAREST);
      s.w = big.cols, s.h = big.rows, s.dpi = k.dpi;
      s.px.assign(big.datastart, big.dataend);
    }
    const std::vector<uint8_t> before = s.px;
    Options opt;
    opt.bands = k.bands;
    opt.imageWithBands = false;
    BgFailAllocation(0);
    const Outcome ok = RunMcd(s, k.option, 0x80, opt);
    const int total = BgFailAllocation(0);
    ASSERT_EQ(ok.rc, 0);
    ASSERT_EQ(ok.count, 2);
    ASSERT_GT(total, 5);
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "option " << k.option << " mode " << k.mode << " dpi " << k.dpi << " bands "
                                      << k.bands << " refused " << n);
      BgFailAllocation(n);
      testing::internal::CaptureStdout();
      const Outcome o = RunMcd(s, k.option, 0x80, opt);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(o.rc, 2);
      EXPECT_TRUE(o.handlesNull);
      EXPECT_EQ(BgLiveAllocations(), 0);
      EXPECT_TRUE(s.px == before) << "the caller's page";
    }
    BgFailAllocation(0);
  }
}

/* the last three: the 300-dpi analysis of colour bands, of a gray page and
 * of gray bands */
INSTANTIATE_TEST_SUITE_P(Pages, AnalysisFailures,
                         ::testing::Values(FailCase{20, 2, 100, 0}, FailCase{0, 4, 100, 0}, FailCase{20, 4, 400, 2},
                                           FailCase{20, 2, 700, 0}, FailCase{20, 2, 400, 2}));

/* The search's progress marks go to the debug log beside the trace lines
 * around them, never to the application's standard output. */
TEST(AnalysisTrace, MarksReachTheLogAndNothingStandardOutput) {
  const FlatbedPage page = CardPage(300, 10, 10);
  for (int option : {0, 20}) {
    SCOPED_TRACE(option);
    const Traced t = RunCaptured(ToScan(page, 2), option, 0x80);
    ASSERT_EQ(t.o.rc, 0);
    EXPECT_EQ(t.out, "");
    for (const char* mark : {"[Boundary in]", "[Boundary out]", "[DetectEdge in]", "[DetectEdge out]"})
      EXPECT_NE(t.log.find(std::string("\n") + mark + "\n"), std::string::npos) << mark;
    /* the box output of option 20 */
    EXPECT_EQ(t.log.find("\n[MultiCropDeskew inter out]\n") != std::string::npos, option == 20);
  }
}

TEST(AnalysisThreads, OneAndEightThreadsAgree) {
  const FlatbedPage page = CardPage(300, 10, 10);
  for (int mode : {2, 4})
    for (int option : {20, 0}) {
      const Scan s = ToScan(page, mode);
      omp_set_num_threads(1);
      const Outcome a = RunMcd(s, option, 0x80);
      omp_set_num_threads(8);
      const Outcome b = RunMcd(s, option, 0x80);
      omp_set_num_threads(omp_get_num_procs());
      ASSERT_EQ(a.rc, 0);
      ASSERT_EQ(b.rc, 0);
      ASSERT_EQ(a.count, b.count);
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.y, b.y);
      EXPECT_EQ(a.w, b.w);
      EXPECT_EQ(a.h, b.h);
      EXPECT_EQ(a.angle, b.angle);
      EXPECT_TRUE(a.images == b.images);
    }
}

}  // namespace
