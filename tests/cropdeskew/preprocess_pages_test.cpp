/*
 * preprocess_pages_test.cpp - generated feeder pages through the
 * preprocessing: the sample image of strips against a direct downscale of
 * the page, and in page mode the first box and the skew angle against the
 * generator's truth
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcpreprocess.h"
#include "cropdeskew/cdcresize.h"
#include "cropdeskew/cdcskew.h"
#include "frame/memory.h"
#include "support/feeder_page.h"

namespace {

// Pointers to the engine's records, fetched after context 0 is selected. Resetting both on
// construction and on destruction keeps one case's backing, kept rows and box out of the next, so
// each case makes its own Records.
struct Records {
  CDCBgInfo* bg;
  CDCInputInfo* in;
  CDCInfo* info;
  CDCDocInfo* doc;
  CDCOutputInfo* out;
  Records() {
    cdcSetContext(0);
    bg = cdcGetBgInfo();
    in = cdcGetInputInfo();
    info = cdcGetCDCInfo();
    doc = cdcGetDocInfo();
    out = cdcGetOutputInfo();
    Reset();
  }
  ~Records() { Reset(); }
  void Reset() {
    // Both resets run before the flags are written, so the flags below hold whatever values the
    // resets leave behind.
    cdcResetInfo(1, bg, in, info, doc, out);
    cdcResetInfo(0, bg, in, info, doc, out);
    in->IsPageMode = 0;
    bg->DoUseBackgroundLum = 1;
    bg->DoUseBackgroundChr = 1;
    bg->doGetBackgroundRegionEdge = 0;
  }
  /* The settings step of a detection call, as far as these tests need it:
   * per-call clearing, side, resolutions, and the side's kept tail joined
   * into its top strip. */
  void BeginCall(int side, int dpiX, int dpiY, int pageMode) {
    cdcDeleteInputInfo(in);
    cdcDeleteCDCInfo(info);
    cdcDeleteDocInfo(doc);
    cdcDeleteOutputInfo(out);
    in->nIsRearSide = side;
    in->IsPageMode = pageMode;
    in->XResolution = dpiX;
    in->YResolution = dpiY;
    // The side's pending mark moves to the current call and is then zeroed, so one measurement is
    // announced to one call only.
    in->nMeasureBackingNow = side ? in->nMeasureBackingB : in->nMeasureBackingA;
    (side ? in->nMeasureBackingB : in->nMeasureBackingA) = 0;
    uint8_t*& top = side ? in->pTopExImageB : in->pTopExImageA;
    int& lines = side ? in->nTopExImageBLines : in->nTopExImageALines;
    // The old top strip is freed first, then the kept tail's block changes owner. Nulling the Next
    // pointer afterwards matters: otherwise two fields would name one block and a later call would
    // free it twice.
    FreeMemoryInternal(top);
    top = side ? in->pTopExImageBNext : in->pTopExImageANext;
    lines = side ? in->nTopExImageBNextLines : in->nTopExImageANextLines;
    (side ? in->pTopExImageBNext : in->pTopExImageANext) = nullptr;
    (side ? in->nTopExImageBNextLines : in->nTopExImageANextLines) = 0;
  }
};

FeederPageSpec PageSpec(bool a4, double angle, int backing, int dpi, int channels, unsigned seed) {
  FeederPageSpec s;
  s.dpi = dpi;
  s.docWIn = a4 ? 8.27 : 8.5;
  s.docHIn = a4 ? 11.69 : 11.0;
  if (dpi >= 600) { /* a smaller document keeps the page quick to make */
    s.docWIn = a4 ? 3.5 : 4.0;
    s.docHIn = a4 ? 4.5 : 3.2;
  }
  // The scan is the bounding box of the turned document plus 0.7 inch in each direction; fabs
  // works because the box is the same for either sign. Letter at 12 degrees gives 8.31 + 2.29 +
  // 0.7 = 11.30 inches wide and 1.77 + 10.76 + 0.7 = 13.23 high.
  const double t = std::fabs(angle) * M_PI / 180;
  s.scanWIn = s.docWIn * std::cos(t) + s.docHIn * std::sin(t) + 0.7;
  s.scanHIn = s.docWIn * std::sin(t) + s.docHIn * std::cos(t) + 0.7;
  s.angleDeg = angle;
  s.backing = backing;
  s.channels = channels;
  // With several channels an odd seed selects 3 and an even one 0, so in the strip test the front
  // page (seed 5) and the rear page (seed 6) differ in seq.
  s.seq = channels == 1 ? 0 : (seed % 2 ? 3 : 0);
  s.seed = seed;
  return s;
}

// Sends a whole page through as one front side call in page mode, with BeginCall's short settings
// in place of a measured backing, and returns the engine's code for the caller to check.
int PageMode(Records& r, const FeederPage& p) {
  r.BeginCall(0, p.dpiX, p.dpiY, 1);
  const auto rows = p.RowPointers(0, p.h);
  return cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, rows.data(), 0.06, 8, p.channels, p.seq, p.w, 0, 0,
                          0, p.h, p.h, p.bpl, nullptr, 0);
}

}  // namespace

namespace {
// Declared here because the strip test below uses them ahead of their definitions. The default for
// side belongs to this declaration and must not be repeated at the definition.
void MeasureBacking(Records& r, const FeederPage& p, int side = 0);
void StoreSettings(Records& r, const FeederPage& p, int side, int pageMode, int disableBadPixels);
}  // namespace

/* Strips of 1 and 2 inches, front and rear alternating: the Org plane of
 * every call is the downscale of its own side's carried rows and strip. */
TEST(cdcPreprocessingPages, StripsSampleTheirOwnSidesRows) {
  struct Case {
    int dpi, channels;
    double stripIn, scanWIn, scanHIn;
  } cases[] = {{150, 1, 1.0, 9.0, 5.3}, {200, 3, 2.0, 9.0, 5.3}, {300, 1, 2.0, 5.0, 5.3}, {600, 4, 1.0, 2.5, 2.6}};
  for (const Case& k : cases) {
    /* the top part of an A4 and a Letter page is enough here */
    FeederPageSpec sa = PageSpec(true, 2.0, 128, k.dpi, k.channels, 5);
    sa.scanWIn = k.scanWIn;
    sa.scanHIn = k.scanHIn;
    FeederPageSpec sb = PageSpec(false, -3.0, 128, k.dpi, k.channels, 6);
    sb.scanWIn = k.scanWIn;
    sb.scanHIn = k.scanHIn;
    for (FeederPageSpec* s : {&sa, &sb}) { /* the document's top inside the strips */
      s->docCxIn = k.scanWIn / 2;
      s->docCyIn = s->docHIn / 2 + 0.4;
    }
    const FeederPage pages[2] = {MakeFeederPage(sa), MakeFeederPage(sb)};
    ASSERT_EQ(pages[0].w, pages[1].w);
    Records r;
    const int n = (int)(k.stripIn * k.dpi + 0.5);
    int y0[2] = {0, 0};
    int calls = 0;
    // Each side advances through its own page by its own y0; a side that has run out is skipped
    // until the other is done too.
    while (y0[0] < pages[0].h || y0[1] < pages[1].h) {
      for (int side = 0; side < 2; ++side) {
        const FeederPage& p = pages[side];
        if (y0[side] >= p.h) continue;
        const int rows = std::min(n, p.h - y0[side]);
        /* the driver's road: clearing, the backing on the side's first
         * strip, the settings (which join the kept rows), the kept tail */
        cdcDeleteInputInfo(r.in);
        cdcDeleteCDCInfo(r.info);
        cdcDeleteDocInfo(r.doc);
        cdcDeleteOutputInfo(r.out);
        if (y0[side] == 0) {
          MeasureBacking(r, p, side);
          // A failed ASSERT inside the helper returns from the helper only, so the test has to
          // stop itself here.
          if (HasFailure()) return;
        }
        StoreSettings(r, p, side, 0, 1);
        const auto ptrs = p.RowPointers(y0[side], rows);
        // Kept for this side's next strip, hence after StoreSettings has taken over the tail of
        // the previous one. In the other order the strip would be joined to its own rows.
        ASSERT_EQ(cdcSetTopExImageNext(r.in, ptrs.data(), p.w, rows, p.bpl, p.bpl, nullptr, 0), 1);
        const int rc = cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, ptrs.data(), 0.06, 8, p.channels,
                                        p.seq, p.w, 0, 0, 0, rows, rows, p.bpl, nullptr, 0);
        // A strip under 0.8 inch is expected to return 2 and is not compared. At 150 dpi the limit
        // is 120 rows, and a page of about 795 rows cut into strips of 150 ends on one of about
        // 45.
        if (rows < (int)(0.8 * p.dpiY)) {
          EXPECT_EQ(rc, 2);
        } else {
          ASSERT_TRUE(rc == 1 || rc == 102) << rc;
          const int u = r.in->nTopExLinesUsed;
          // The tail is limited by the strip and by a quarter of the width, and 0.6 of it is used.
          // At 150 dpi and 9 inches, 150 rows are below 337, so 90 are used; at 300 dpi and 5
          // inches, 375 are below 600, so 225 are used.
          const int kept = y0[side] == 0 ? 0 : std::min(n, p.w / 4);
          EXPECT_EQ(u, y0[side] == 0 ? 0 : std::min(kept, (int)(0.6 * kept + 0.5)));
          const float fx = p.dpiX / 100.0f, fy = p.dpiY / 100.0f;
          int sw = 0, h1 = 0, h2 = 0, h0 = 0;
          // The expected plane covers the carried rows and the strip together. These size checks
          // have to stop the test on a mismatch, since the memcmp below reads sw * h1 bytes from
          // the engine's plane.
          ASSERT_EQ(cdcGetResizeInfo(p.w, rows + u, rows + u, u, &sw, &h1, &h2, &h0, fx, fy), 1);
          ASSERT_EQ(r.info->SampleWidth, sw);
          ASSERT_EQ(r.info->SampleHeight, h1);
          ASSERT_EQ(r.info->nScaleOriginPos, h0);
          std::vector<uint8_t> ref((size_t)sw * h1, 0);
          // The reference takes the carried rows straight from the page, u rows above the strip,
          // not from the engine's kept copy. A tail from the other side or from the wrong rows
          // therefore shows up as differing bytes.
          ASSERT_EQ(cdcResizeFromTwoInputs_2D(0, u > 0 ? const_cast<uint8_t*>(p.Row(y0[side] - u)) : nullptr,
                                              ptrs.data(), nullptr, ref.data(),
                                              nullptr, nullptr, nullptr, fx, fy, 0, nullptr, nullptr, nullptr,
                                              nullptr, 0, 0, 8, p.channels, p.seq, p.w, u, rows, p.bpl, sw, h1, sw,
                                              100),
                    1);
          ASSERT_EQ(std::memcmp(ref.data(), r.info->pSmpImageOrg, ref.size()), 0)
              << "side " << side << " rows from " << y0[side];
          ++calls;
        }
        y0[side] += rows;
      }
    }
    // Guards against a run in which hardly any strip was compared. The 600 dpi case sets the
    // bound: 1560 rows make strips of 600, 600 and 360, the last is under 480, and two strips on
    // two sides give 4.
    EXPECT_GE(calls, 4);
  }
}

/* Whole pages: the first box holds the document and the skew comes back. */
TEST(cdcPreprocessingPages, PageModeBoxAndAngle) {
  struct Case {
    bool a4;
    double angle; /* clockwise on screen, as the generator takes it */
    int backing, dpi, channels;
  } cases[] = {
      {true, 0.0, 20, 150, 1},  {false, 0.05, 128, 150, 3}, {true, -12.0, 20, 150, 1},
      {false, 12.0, 128, 150, 3}, {false, 0.7, 20, 600, 1},   {false, -2.35, 20, 150, 4},
  };
  double sumErr = 0;
  int n = 0;
  unsigned seed = 11;
  for (const Case& k : cases) {
    const FeederPage p = MakeFeederPage(PageSpec(k.a4, k.angle, k.backing, k.dpi, k.channels, seed++));
    Records r;
    ASSERT_EQ(PageMode(r, p), 1) << k.angle;
    /* the document at 100 dpi */
    const double fx = p.dpiX / 100.0, fy = p.dpiY / 100.0;
    // The true bounding box starts inverted, so the first corner replaces all four limits. Corners
    // are in page pixels and are divided by the scale: x = 3000 at 600 dpi becomes 500.
    double l = 1e9, t = 1e9, rr = -1e9, b = -1e9;
    for (auto& c : p.corners) {
      l = std::min(l, c[0] / fx);
      rr = std::max(rr, c[0] / fx);
      t = std::min(t, c[1] / fy);
      b = std::max(b, c[1] / fy);
    }
    const CDCInfo& i = *r.info;
    // The box may cut at most 3 pixels into the document and overshoot it by at most 60, both at
    // 100 dpi. With a true left edge of 50, values from -10 to 53 pass.
    EXPECT_LE(i.nDocPos_Left, l + 3) << k.angle;
    EXPECT_GE(i.nDocPos_Right, rr - 3) << k.angle;
    EXPECT_LE(i.nDocPos_Top, t + 3) << k.angle;
    EXPECT_GE(i.nDocPos_Bottom, b - 3) << k.angle;
    EXPECT_GE(i.nDocPos_Left, l - 60) << k.angle;
    EXPECT_LE(i.nDocPos_Right, rr + 60) << k.angle;
    EXPECT_GE(i.nDocPos_Top, t - 60) << k.angle;
    EXPECT_LE(i.nDocPos_Bottom, b + 60) << k.angle;
    /* the angle with the skew flow's arguments; the engine's positive is
     * counter-clockwise */
    const double truth = -k.angle;
    // Tells whether the true angle is a whole number of tenths, which earns the tighter tolerance.
    // 0.7 gives 7 and is on the grid; 2.35 gives 23.5, half a step from the nearest whole number,
    // and is not.
    const bool onGrid = std::fabs(truth * 10 - std::round(truth * 10)) < 1e-9;
    for (unsigned char mask : {(unsigned char)0xF0, (unsigned char)0xC0}) {
      for (int minVotes : {72, 108}) {
        // Starts far from any tested angle, so a call that reports success without writing a
        // result still fails the comparison.
        double a = 99;
        ASSERT_EQ(cdcGetSkewedAngle(mask, r.info, 5, &a, 2, 3, minVotes, 0.1f), 1) << k.angle;
        EXPECT_NEAR(a, truth, onGrid ? 0.1 + 1e-6 : 0.15 + 1e-6) << k.angle << " mask " << (int)mask;
        if (mask == 0xF0 && minVotes == 72) {
          sumErr += std::fabs(a - truth);
          ++n;
          /* the same map and box give the same angle again */
          for (int j = 0; j < 17; ++j) (void)rand();
          // The rand() calls above move the C library's generator on, so the exact comparison
          // below would also catch a result that depends on its state.
          double again = 0;
          ASSERT_EQ(cdcGetSkewedAngle(mask, r.info, 5, &again, 2, 3, minVotes, 0.1f), 1);
          EXPECT_EQ(again, a);
        }
      }
    }
  }
  // The mean takes one setting per case, mask 0xF0 with 72 votes. It is held tighter than a single
  // angle, so a constant bias that each case would tolerate is still noticed.
  EXPECT_LT(sumErr / n, 0.08);
}

/* One thread or eight: the same planes, edges, box and angle. */
TEST(cdcPreprocessingPages, ThreadCountChangesNothing) {
  const FeederPage p = MakeFeederPage(PageSpec(false, -4.3, 20, 200, 3, 77));
  std::vector<uint8_t> org[2], edge[2];
  int box[2][4];
  double angle[2] = {0, 0};
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    // Fresh records for each run give both thread counts the same starting state. The planes are
    // copied out below because the destructor resets the records at the end of each pass.
    Records r;
    ASSERT_EQ(PageMode(r, p), 1);
    const CDCInfo& i = *r.info;
    org[t].assign(i.pSmpImageOrg, i.pSmpImageOrg + (size_t)i.SampleWidth * i.SampleHeight);
    edge[t].assign(i.pEdge, i.pEdge + (size_t)2 * i.nEdgePlaneSize);
    box[t][0] = i.nDocPos_Top;
    box[t][1] = i.nDocPos_Left;
    box[t][2] = i.nDocPos_Right;
    box[t][3] = i.nDocPos_Bottom;
    ASSERT_EQ(cdcGetSkewedAngle(0xF0, r.info, 5, &angle[t], 2, 3, 72, 0.1f), 1);
  }
  // Leaves the tests that follow with one thread per processor instead of the 8 of the last pass.
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(org[0], org[1]);
  EXPECT_EQ(edge[0], edge[1]);
  // Wrapped in vectors so that the four values are compared, not the addresses of the arrays.
  EXPECT_EQ(std::vector<int>(box[0], box[0] + 4), std::vector<int>(box[1], box[1] + 4));
  EXPECT_EQ(angle[0], angle[1]);
}

/* ---- pages with their backing measured and their settings stored -------- */

namespace {

// Flat leaves the generated backing alone, LinePair alternates dark and light columns, Stripe puts
// a lighter band on a dark ground, and Stuck paints three single columns over the full height.
enum class Kind { Flat, LinePair, Stripe, Stuck };

/* Repaints the backing (every pixel 1.5 pixels or more outside the
 * document) for the special backings; stuck columns run through the
 * document too. */
void PaintBacking(FeederPage& p, Kind kind) {
  if (kind == Kind::Flat) return;
  // A fixed seed repeats the stripe's noise on each run.
  srand(91);
  const double x0 = p.w / 2.0 + 0.1 * p.dpiX, x1 = x0 + 0.05 * p.dpiX; /* the stripe */
  const int stuck[3] = {p.w / 3, p.w / 2 + 7, 2 * p.w / 3};
  for (int y = 0; y < p.h; ++y) {
    /* only the band near the outline takes the distance */
    int a, b, c0, c1;
    p.EdgeBand(y, &a, &b, &c0, &c1);
    for (int x = 0; x < p.w; ++x) {
      // A value of -1 means the pixel keeps what the generator drew.
      int v = -1;
      // Pixels outside a..b are backing and pixels inside c0..c1 are document, so both are settled
      // without the distance. Only the rest asks SignedDistance, which is negative outside the
      // document.
      const bool far = x < a || x >= b, within = x >= c0 && x < c1;
      if (kind == Kind::Stuck) {
        for (int c : stuck)
          if (x == c) v = 158;
      } else if (far || (!within && p.SignedDistance(x + 0.5, y + 0.5) <= -1.5)) {
        // Columns alternate 200 and 40 for the line pairs. For the stripe, rand() % 3 - 1 adds -1,
        // 0 or 1, giving 89 to 91 inside it and 29 to 31 elsewhere.
        if (kind == Kind::LinePair) v = (x % 2) ? 200 : 40;
        else v = (x + 0.5 >= x0 && x + 0.5 < x1 ? 90 : 30) + rand() % 3 - 1;
      }
      if (v >= 0) p.Put(x, y, v, v, v);
    }
  }
}

/* The detection driver's backing measurement on the first rows of the page
 * (front side). */
void MeasureBacking(Records& r, const FeederPage& p, int side) {
  // The first 0.3 inch, 45 rows at 150 dpi, or the whole page if it is shorter.
  const int lpRows = std::min((int)(0.3 * p.dpiY + 0.5), p.h);
  std::vector<const uint8_t*> rows = p.RowPointers(0, p.h);
  auto** pp = const_cast<unsigned char**>(rows.data());
  int isLinePair = 0, bandHeight = 0, black = 0;
  ASSERT_EQ(cdcIsLinePairsBGImage(pp, 8, p.channels, p.seq, p.w, lpRows, p.bpl, p.dpiX, p.dpiY, &isLinePair), 1);
  const int wanted = lpRows;
  // Room for the larger of the wanted rows and 0.04 inch. The second matters only when a very
  // short page has cut lpRows down.
  std::vector<uint8_t> band((size_t)p.bpl * std::max(wanted, (int)(0.04 * p.dpiY + 0.5)));
  const int rc = cdcGetBackground(p.px.data(), band.data(), p.w, p.h, 8, p.channels, p.seq, p.bpl, p.dpiX, p.dpiY,
                                  wanted, p.bpl, 18, 12, &bandHeight, &black);
  ASSERT_EQ(rc, 1);
  const unsigned char pad[3] = {0, 0, 0};
  // Needs the results of both calls above: the line pair verdict and the height of the band
  // actually filled. What it finds goes into the shared records, so it has to run before
  // StoreSettings.
  ASSERT_EQ(cdcFindBackgroundColor(r.bg, r.in, side, 1, 1, 1, isLinePair, band.data(), band.data(), 8, p.channels, p.seq,
                                   p.w, p.bpl, p.w, p.bpl, bandHeight, p.dpiX, p.dpiY, 0, pad),
            1);
}

/* The settings step of a detection call. */
void StoreSettings(Records& r, const FeederPage& p, int side, int pageMode, int disableBadPixels) {
  const int noShadow[4] = {0, 0, 0, 0};
  ASSERT_EQ(cdcSetScanInfo(side, 0, 0, 1, 0, 1, 0, 0, 0.04, 0, 0, 0, 0, 0, 0, 0, pageMode, 0, 1, 1, 0, 0, 0, 0, 0,
                           disableBadPixels, 0, 0, 0, noShadow, r.bg, r.in, r.info, p.w, p.bpl, p.dpiX, p.dpiY, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            1);
}

}  // namespace

TEST(cdcPreprocessingPages, MeasuredBackingsBoxAndAngle) {
  struct Case {
    Kind kind;
    bool a4;
    double angle;
    int backing, dpi, channels;
  } cases[] = {
      {Kind::Flat, true, 0.0, 20, 150, 1},        {Kind::Flat, false, 0.05, 128, 150, 3},
      {Kind::Flat, true, -0.05, 128, 200, 1},     {Kind::Flat, false, 0.4, 20, 150, 3},
      {Kind::Flat, true, -2.6, 20, 150, 1},       {Kind::Flat, false, 6.1, 128, 150, 1},
      {Kind::Flat, true, -9.0, 128, 150, 3},      {Kind::Flat, false, 11.5, 20, 200, 1},
      {Kind::Flat, true, -0.8, 20, 600, 1},       {Kind::Flat, false, 1.45, 128, 300, 1},
      {Kind::LinePair, true, 1.2, 120, 150, 1},   {Kind::LinePair, false, -3.7, 120, 200, 3},
      {Kind::Stripe, true, -1.5, 30, 150, 1},     {Kind::Stripe, false, 4.2, 30, 200, 3},
      {Kind::Stuck, true, 2.3, 128, 150, 1},      {Kind::Stuck, false, -0.6, 20, 150, 3},
  };
  double sumErr = 0;
  int nFlat = 0;
  unsigned seed = 31;
  for (const Case& k : cases) {
    FeederPage p = MakeFeederPage(PageSpec(k.a4, k.angle, k.backing, k.dpi, k.channels, seed++));
    PaintBacking(p, k.kind);
    Records r;
    MeasureBacking(r, p);
    if (HasFailure()) return;
    if (k.kind == Kind::LinePair) EXPECT_EQ(r.bg->IsLinePairA, 1);
    // The clearing leaves out r.bg, which holds the backing just measured, and comes before the
    // settings so that it does not wipe them.
    cdcDeleteInputInfo(r.in);
    cdcDeleteCDCInfo(r.info);
    cdcDeleteDocInfo(r.doc);
    cdcDeleteOutputInfo(r.out);
    StoreSettings(r, p, 0, 1, 0);
    const auto rows = p.RowPointers(0, p.h);
    ASSERT_EQ(cdcSetTopExImageNext(r.in, rows.data(), p.w, p.h, p.bpl, p.bpl, nullptr, 0), 1);
    CDCBadPixelInfo bad{1, 0};
    ASSERT_EQ(cdcPreprocessing(&bad, r.bg, r.in, r.info, 0, 0, 0, rows.data(), 0.06, 8, p.channels, p.seq, p.w, 0,
                               0, 0, p.h, p.h, p.bpl, nullptr, 0),
              1)
        << k.angle;
    if (k.kind == Kind::Stuck) {
      /* the three streaks are found, and the sample image reads around them */
      EXPECT_EQ(bad.nBadPixelCount, 3) << k.angle;
      // These columns repeat the formulas of stuck in PaintBacking and must change together with
      // them.
      for (int c : {p.w / 3, p.w / 2 + 7, 2 * p.w / 3}) {
        EXPECT_EQ(r.in->pPOINow[c], 0) << c;
        EXPECT_NE(r.in->pPOIPos[c], c) << c;
      }
    } else {
      EXPECT_EQ(bad.nBadPixelCount, 0) << k.angle << " kind " << (int)k.kind;
    }
    const double fx = p.dpiX / 100.0, fy = p.dpiY / 100.0;
    double l = 1e9, t = 1e9, rr = -1e9, b = -1e9;
    for (auto& c : p.corners) {
      l = std::min(l, c[0] / fx);
      rr = std::max(rr, c[0] / fx);
      t = std::min(t, c[1] / fy);
      b = std::max(b, c[1] / fy);
    }
    const CDCInfo& i = *r.info;
    EXPECT_LE(i.nDocPos_Left, l + 3) << k.angle;
    EXPECT_GE(i.nDocPos_Right, rr - 3) << k.angle;
    EXPECT_LE(i.nDocPos_Top, t + 3) << k.angle;
    EXPECT_GE(i.nDocPos_Bottom, b - 3) << k.angle;
    EXPECT_GE(i.nDocPos_Left, l - 60) << k.angle;
    EXPECT_LE(i.nDocPos_Right, rr + 60) << k.angle;
    EXPECT_GE(i.nDocPos_Top, t - 60) << k.angle;
    EXPECT_LE(i.nDocPos_Bottom, b + 60) << k.angle;
    const double truth = -k.angle;
    const bool onGrid = std::fabs(truth * 10 - std::round(truth * 10)) < 1e-9;
    // Painted backings get 0.2 degrees whatever the angle. On a flat one, 0.4 lies on the
    // tenth-degree grid and gets 0.1, while 1.45 lies between steps and gets 0.15.
    const double tol = k.kind != Kind::Flat ? 0.2 : onGrid ? 0.1 : 0.15;
    for (unsigned char mask : {(unsigned char)0xF0, (unsigned char)0xC0}) {
      for (int minVotes : {72, 108}) {
        double a = 99;
        ASSERT_EQ(cdcGetSkewedAngle(mask, r.info, 5, &a, 2, 3, minVotes, 0.1f), 1) << k.angle;
        EXPECT_NEAR(a, truth, tol + 1e-6) << k.angle << " mask " << (int)mask << " kind " << (int)k.kind;
        // Only the ten flat cases enter the mean; the painted ones, with their wider tolerance,
        // would loosen what the 0.08 bound says.
        if (k.kind == Kind::Flat && mask == 0xF0 && minVotes == 72) {
          sumErr += std::fabs(a - truth);
          ++nFlat;
        }
      }
    }
  }
  EXPECT_LT(sumErr / nFlat, 0.08);
}
