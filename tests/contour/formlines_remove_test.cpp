/*
 * formlines_remove_test.cpp - free bands and crossing spans, line removal
 * and the analysis of components, and FLRmain, on small drawn pages
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "contour/formlines/flranalyse.h"
#include "contour/formlines/flrfit.h"
#include "contour/formlines/flrextract.h"
#include "contour/formlines/flrmain.h"
#include "contour/formlines/flrprojection.h"
#include "contour/formlines/flrspans.h"
#include "contour/formlines/flrtable.h"
#include "flr_support.h"
#include "orvane.h"

namespace {

using namespace flrtest;

std::vector<std::pair<int, int>> Spans(const ZRSpanList& l) {
  std::vector<std::pair<int, int>> v;
  for (const ZRSpan* s = l.pHead; s; s = s->pNext) v.push_back({s->iStart, s->iEnd});
  return v;
}

struct Lists {
  ZRSpanList a, b, c;
  Lists() {
    ZRSpanListInit(&a, Tag(), 1);
    ZRSpanListInit(&b, Tag(), 1);
    ZRSpanListInit(&c, Tag(), 1);
  }
};

void Add(ZRSpanList* l, int s, int e) {
  ZRSpan* n = ZRSpanListAppend(1, l, 2, 10, nullptr);
  n->iStart = s;
  n->iEnd = e;
}

TEST(FlrSpans, ScanRuns) {
  PoolGuard guard;
  struct {
    std::vector<uint8_t> px;
    int minRun;
    std::vector<std::pair<int, int>> want;
  } cases[] = {
      {{1, 1, 0, 0, 0, 1}, 3, {{12, 15}}},
      {{1, 1, 0, 0, 0, 1}, 4, {}},
      {{1, 0, 0, 0}, 3, {}},
      {{1, 0, 0, 0, 0}, 3, {{11, 14}}},
      {{0, 0, 1, 0, 0, 0, 0}, 2, {{10, 12}, {13, 16}}},
  };
  for (auto& c : cases) {
    Lists l;
    ASSERT_EQ(FLRScanRuns(10, c.px.data(), int(c.px.size()), 1, 1, 2, c.minRun, &l.a), 0);
    EXPECT_EQ(Spans(l.a), c.want);
  }
  Lists l;
  const uint8_t col[] = {5, 9, 5, 9, 5, 9};
  ASSERT_EQ(FLRScanRuns(0, col, 3, 2, 5, 1, 0, &l.a), 0); /* every second byte */
  EXPECT_EQ(Spans(l.a), (std::vector<std::pair<int, int>>{{0, 2}}));
  EXPECT_EQ(FLRScanRuns(0, col, 3, 1, 5, 3, 0, &l.a), ZR_PARAERROR);
}

TEST(FlrSpans, FreeBandsIntersectionsAndZeroRuns) {
  PoolGuard guard;
  FLRParams p;
  FLRParamsInit(&p, 300);
  FLRRequest r;
  FLRRequestInit(&r, 3, 10, 300); /* minimal run 94 */
  /* one line at rows 10..12 of a box 0..199 x 0..99: the band below is the wider */
  WorkImage im(200, 100);
  im.Rect(0, 10, 199, 12, 1);
  im.Rect(50, 40, 52, 99, 1); /* a stroke below the line */
  Lists l;
  Add(&l.c, 10, 12);
  ZRBox box{0, 199, 0, 99};
  ASSERT_EQ(FLRScanFreeBands(&im.img, &box, &l.c, 1, &p, &r, 1, &l.a, &l.b), 0);
  /* scans at rows (99 + 24) / 3 = 41 and (12 + 198) / 3 = 70 */
  EXPECT_EQ(Spans(l.a), (std::vector<std::pair<int, int>>{{53, 199}}));
  EXPECT_EQ(Spans(l.b), (std::vector<std::pair<int, int>>{{53, 199}}));
  ZRSpanList empty;
  ZRSpanListInit(&empty, Tag(), 1);
  EXPECT_EQ(FLRScanFreeBands(&im.img, &box, &empty, 1, &p, &r, 1, &l.a, &l.b), ZR_NODATA);

  Lists x;
  Add(&x.a, 0, 10);
  Add(&x.b, 5, 20);
  Add(&x.b, 30, 40);
  ASSERT_EQ(FLRIntersectSpans(&x.a, &x.b, &x.c), 0);
  EXPECT_EQ(Spans(x.c), (std::vector<std::pair<int, int>>{{5, 10}}));

  /* an empty bands list leaves the spans as they were */
  Lists f;
  Add(&f.a, 3, 9);
  ZRBuffer counts;
  ZRBufferInit(&counts, nullptr, 0, 0, Tag(), 1);
  ASSERT_EQ(FLRFreeSpans(&im.img, &box, &f.b, &f.a, &counts, 1, 1), 0);
  EXPECT_EQ(Spans(f.a), (std::vector<std::pair<int, int>>{{3, 9}}));
  /* a band whose interior holds the stroke narrows the spans */
  Add(&f.b, 30, 80);
  Lists g;
  Add(&g.a, 0, 199);
  ASSERT_EQ(FLRFreeSpans(&im.img, &box, &f.b, &g.a, &counts, 1, 1), 0);
  EXPECT_EQ(Spans(g.a), (std::vector<std::pair<int, int>>{{0, 49}, {53, 199}}));
  ZRBuffer foreign;
  ZRBufferInit(&foreign, nullptr, 0, 0, Tag(), 5);
  EXPECT_EQ(FLRFreeSpans(&im.img, &box, &f.b, &g.a, &foreign, 1, 1), ZR_UNSUPPORT);
  Lists none;
  EXPECT_EQ(FLRFreeSpans(&im.img, &box, &f.b, &none.a, &counts, 1, 1), ZR_NODATA);
}

TEST(FlrSpans, KeepCrossedSpans) {
  PoolGuard guard;
  WorkImage im(100, 40);
  im.Rect(0, 10, 99, 12, 1);  /* a line across the whole width */
  im.Rect(0, 30, 39, 31, 1);  /* a line over the left part only */
  Lists l;
  Add(&l.a, 0, 30);
  Add(&l.a, 60, 99);
  Add(&l.b, 10, 12);
  Add(&l.b, 30, 31);
  ASSERT_EQ(FLRKeepCrossedSpans(&im.img, 1, &l.a, &l.b, &l.c, 1), 0);
  EXPECT_EQ(Spans(l.c), (std::vector<std::pair<int, int>>{{0, 30}}));
  EXPECT_EQ(FLRKeepCrossedSpans(&im.img, 1, &l.a, &l.b, &l.c, 3), ZR_PARAERROR);
}

TEST(FlrSpans, BoxToImageStaysOnThePage) {
  PoolGuard guard;
  WorkImage im(50, 40);
  FLRObject o;
  FLRObjectInit(&o, Tag(), 1);
  o.iMinX = 30, o.iMinY = 20;
  ZRBuffer cs, rs;
  ZRBufferInit(&cs, nullptr, 0, 0, Tag(), 1);
  ZRBufferInit(&rs, nullptr, 0, 0, Tag(), 1);
  SetInts(&cs, {0, 1, 2, 3, 4, 5});
  SetInts(&rs, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  const int32_t boxes[][4] = {{0, 0, 5, 9}, {-100, -100, 500, 500}, {3, 2, 4, 3}, {40, 40, 80, 90}};
  for (auto& b : boxes)
    for (int dir : {1, 2}) {
      int32_t out[4];
      ASSERT_EQ(FLRBoxToImage(&o, &im.img, b, out, &cs, &rs, dir), 0);
      EXPECT_GE(out[0], 0);
      EXPECT_GE(out[1], 0);
      EXPECT_LT(out[2], 50);
      EXPECT_LT(out[3], 40);
    }
  int32_t out[4];
  const int32_t b[4] = {3, 2, 4, 3};
  ASSERT_EQ(FLRBoxToImage(&o, &im.img, b, out, &cs, &rs, 1), 0);
  /* rows 2 and 3 shift by 7 and 6: x 3 - 7 .. 4 - 6, columns clipped to 0 */
  EXPECT_EQ(out[0], 30 + 0 * 0 + (3 - 7));
  EXPECT_EQ(out[2], 30 + (4 - 6));
  EXPECT_EQ(FLRBoxToImage(&o, &im.img, b, out, &cs, &rs, 0), ZR_PARAERROR);
}

/* ---- line removal on labelled work images ---- */

struct Page {
  WorkImage im;
  FLRParams p;
  FLRRequest r;
  Page(int w, int h, int dpi = 300, uint8_t type = 3, int len300 = -1) : im(w, h, dpi) {
    FLRParamsInit(&p, dpi);
    FLRRequestInit(&r, type, len300, dpi);
  }
  int Analyse() { return FLRAnalyseObjects(&im.img, &p, &r, nullptr); }
  int Count(uint8_t v) const {
    int n = 0;
    for (uint8_t px : im.px) n += px == v;
    return n;
  }
};

TEST(FlrAnalyse, RulesByLengthAndRequest) {
  PoolGuard guard;
  struct {
    int length, type, len300;
    uint8_t want;
  } cases[] = {
      {236, 3, -1, 64},  /* 20 mm, asked */
      {236, 2, -1, 32},  /* 20 mm, vertical lines only */
      {236, 1, 300, 16}, /* shorter than the 300 px asked for */
      {118, 3, -1, 16},  /* 10 mm: a small object */
      {236, 1, 236, 16}, /* exactly the minimal length is not longer */
      {236, 1, 235, 64},
      {236, 1, 0, 64},
  };
  for (auto& c : cases) {
    Page pg(400, 60, 300, uint8_t(c.type), c.len300);
    pg.im.Rect(50, 30, 50 + c.length - 1, 30, 0);
    ASSERT_EQ(pg.Analyse(), 0);
    EXPECT_EQ(pg.Count(c.want), c.length) << c.length << " type " << c.type << " len " << c.len300;
  }
}

TEST(FlrAnalyse, EmptyFrameGoesAFrameWithContentStays) {
  PoolGuard guard;
  for (bool content : {false, true}) {
    /* 50 x 5 mm at 300 dpi: 591 x 59, lines 2 px */
    Page pg(700, 120);
    const int x0 = 40, y0 = 30, w = 591, h = 59;
    pg.im.Rect(x0, y0, x0 + w - 1, y0 + 1, 0);
    pg.im.Rect(x0, y0 + h - 2, x0 + w - 1, y0 + h - 1, 0);
    pg.im.Rect(x0, y0, x0 + 1, y0 + h - 1, 0);
    pg.im.Rect(x0 + w - 2, y0, x0 + w - 1, y0 + h - 1, 0);
    int ink = 2 * 2 * w + 2 * 2 * (h - 4);
    if (content)
      for (int k = 0; k < 25; ++k) {
        /* a line of text touching nothing: letters 18 x 20, 4 apart */
        pg.im.Rect(x0 + 20 + k * 22, y0 + 20, x0 + 37 + k * 22, y0 + 39, 0);
      }
    ASSERT_EQ(pg.Analyse(), 0);
    if (!content) {
      EXPECT_GE(pg.Count(64), ink * 95 / 100);
    } else {
      EXPECT_EQ(pg.Count(64), 0);
    }
  }
}

TEST(FlrAnalyse, TurnedCombWhoseTicksGiveTheMainAngle) {
  PoolGuard guard;
  /* A comb field at 600 dpi turned by 2 degrees: a 50 mm line 4 px thick
   * with six 2.5 mm ticks. The ticks' sides win the angle vote, so the
   * main angle is the ticks' (near vertical) while the component is wide
   * and low: its line must still be found and mapped back to the page. */
  auto draw = [](WorkImage& im) {
    const double a = 2 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double cx = 700, cy = 150, len = 1181, tick = 59;
    DrawBar(im, cx, cy, len, 4, 2, 0);
    for (int k = 0; k < 6; ++k) {
      const double u = -len / 2 + 2 + k * 236.2, v = -tick / 2;
      DrawBar(im, cx + u * c - v * s, cy + u * s + v * c, tick, 4, 92, 0);
    }
  };
  Page probe(1400, 300, 600);
  draw(probe.im);
  FLRObject o;
  FLRObjectInit(&o, Tag(), 1);
  ASSERT_EQ(Measure(probe.im, &o, 700, 150, 0), 0);
  double est[FLR_ANGLE_LIST_MIN];
  int n = 0;
  ASSERT_EQ(FLRObjectAngles(&probe.im.img, 600, &o, 1, est, FLR_ANGLE_LIST_MIN, &n), 0);
  FLRDistinctAngles(est, n, o.iAngle, &o.iNumOfAngles);
  const int32_t main = FLRNormaliseAngle(o.iAngle[0]);
  ASSERT_TRUE(main >= 45000 && main < 135000) << main; /* the case this test is about */

  Page pg(1400, 300, 600);
  draw(pg.im);
  WorkImage line(1400, 300, 600);
  DrawBar(line, 700, 150, 1181, 4, 2, 0);
  ASSERT_EQ(pg.Analyse(), 0);
  int onLine = 0, removed = 0;
  for (size_t i = 0; i < line.px.size(); ++i)
    if (line.px[i] == 0) ++onLine, removed += pg.im.px[i] == 64;
  /* Mapped through the wrong shifts nothing at all went. The stretch past
   * the last tick stays: the ticks' sides give 1.45 degrees, and over the
   * comb's length the line drifts out of its band in the sheared copy. */
  EXPECT_GE(removed, onLine * 6 / 10) << removed << " of " << onLine;
}

TEST(FlrAnalyse, TallNarrowWithManyColumnsIsSkippedAndTheScanGoesOn) {
  PoolGuard guard;
  /* Four vertical lines joined by a short bar at the top: tall and narrow
   * with four candidate columns. Below it, an ordinary rule. */
  Page pg(200, 700);
  for (int k = 0; k < 4; ++k) pg.im.Rect(20 + k * 25, 20, 21 + k * 25, 420, 0);
  pg.im.Rect(20, 20, 96, 21, 0);
  pg.im.Rect(20, 600, 199, 600, 0);
  ASSERT_EQ(pg.Analyse(), 0);
  EXPECT_EQ(pg.im.at(20, 200) < 32 || pg.im.at(20, 200) == 16, true);
  EXPECT_NE(pg.im.at(20, 200), 64);
  EXPECT_EQ(pg.im.at(100, 600), 64); /* the rule below was still analysed */
}

TEST(FlrExtract, CandidateBandNeedsMoreThanAnEighth) {
  PoolGuard guard;
  FLRParams p;
  FLRParamsInit(&p, 300); /* M = 94 at angle 0 */
  WorkImage im(900, 20);
  FLRObject o;
  FLRObjectInit(&o, Tag(), 1);
  o.iMinX = 0, o.iMaxX = 799, o.iMinY = 5, o.iMaxY = 5;
  /* 800 positions: one run of 100 is exactly an eighth */
  im.Rect(100, 5, 199, 5, 1);
  EXPECT_EQ(FLRCheckCandidateBand(&im.img, &o, 0, 0, 0, 1, nullptr, 1, &p), 0);
  im.Set(200, 5, 1);
  EXPECT_EQ(FLRCheckCandidateBand(&im.img, &o, 0, 0, 0, 1, nullptr, 1, &p), 1);
  /* runs no longer than M do not count */
  WorkImage dots(900, 20);
  for (int x = 0; x < 800; x += 95) dots.Rect(x, 5, x + 93, 5, 1);
  EXPECT_EQ(FLRCheckCandidateBand(&dots.img, &o, 0, 0, 0, 1, nullptr, 1, &p), 0);
}

TEST(FlrExtract, ClearBitmapRange) {
  PoolGuard guard;
  ZRBuffer bm;
  ZRBufferInit(&bm, nullptr, 0, 0, Tag(), 1);
  ZRBufferReserve(1, &bm, 10, false, true);
  bm.iDataNumber = 10;
  std::memset(bm.cpBuf, 1, 10);
  EXPECT_EQ(FLRClearBitmapRange(&bm, 2, 9, 0), 0);
  EXPECT_EQ(bm.cpBuf[1], 1);
  EXPECT_EQ(bm.cpBuf[9], 0);
  EXPECT_EQ(FLRClearBitmapRange(&bm, 2, 10, 0), ZR_UNSUPPORT);
  EXPECT_EQ(FLRClearBitmapRange(&bm, 3, 2, 0), ZR_UNSUPPORT);
  EXPECT_EQ(FLRClearBitmapRange(&bm, -1, 2, 0), ZR_UNSUPPORT);
  EXPECT_EQ(FLRClearBitmapRange(nullptr, 0, 2, 0), ZR_PARAERROR);
}

TEST(FlrExtract, CrossingLinesIgnoreKeptStrokes) {
  FLRParams p;
  FLRParamsInit(&p, 300); /* 4 mm = 47 */
  /* A piece at row 100 between two vertical lines at x 50 and 250. */
  for (uint8_t crossing : {uint8_t(64), uint8_t(16), uint8_t(1)}) {
    WorkImage im(300, 200);
    im.Rect(50, 40, 51, 160, crossing);
    im.Rect(250, 40, 251, 160, crossing);
    im.Rect(52, 100, 249, 101, 1);
    const FLREndPoint a{53, 100, 1, 90000}, b{248, 100, 1, 90000};
    EXPECT_EQ(FLREndsMeetCrossingLines(&im.img, &p, 2, &a, &b, FLR_MASK_LINEWORK), crossing == 16 ? 0 : 1)
        << int(crossing);
  }
  /* crossing lines shorter than 4 mm do not count */
  WorkImage im(300, 200);
  im.Rect(50, 80, 51, 120, 64);
  im.Rect(250, 40, 251, 160, 64);
  im.Rect(52, 100, 249, 101, 1);
  const FLREndPoint a{53, 100, 1, 90000}, b{248, 100, 1, 90000};
  EXPECT_EQ(FLREndsMeetCrossingLines(&im.img, &p, 2, &a, &b, FLR_MASK_LINEWORK), 0);
}

TEST(FlrExtract, GapPositionsHaveTheirWholeRunRelabelled) {
  PoolGuard guard;
  WorkImage im(300, 40);
  im.Rect(10, 10, 209, 12, 1);
  im.Set(100, 15, 1); /* below a gap: position 90 gets class bit 2 */
  FLRObject o;
  FLRObjectInit(&o, Tag(), 1);
  o.iMinX = 10, o.iMaxX = 209, o.iMinY = 10, o.iMaxY = 15;
  FLRCandidateTable t;
  FLRCandidateTableInit(&t, Tag(), 1);
  FLRParams p;
  FLRParamsInit(&p, 300);
  FLRRequest r;
  FLRRequestInit(&r, 3, -1, 300);
  p.iMainWidthHighMax = p.iSecondWidthHighMax = -1;
  p.iMainWidthLowMin = p.iSecondWidthLowMin = 80;
  ASSERT_EQ(FLRFillCandidateTable(&im.img, &o, &t, &p, 0, 5, 1, 1), 0);
  ASSERT_EQ(t.cpClass[90], FLR_CLASS_GAP);
  ASSERT_EQ(FLRFindWidthPeaks(300, &t, &p), 0);
  /* the gap column is four pixels long: rows 10..13, though 13 is white */
  ASSERT_EQ(FLRClassifyRuns(&o, &t, &p, 1), 0);
  t.cpClass[90] = t.cpClass[0] | FLR_CLASS_GAP;
  ASSERT_EQ(FLRRemoveLineSegments(&im.img, &o, &t, &p, &r, 1, 1), 0);
  EXPECT_EQ(im.at(100, 13), 64); /* written whatever it held */
  EXPECT_EQ(im.at(100, 15), 1);  /* beyond the stored run */
  EXPECT_EQ(im.at(101, 13), 128);
  EXPECT_EQ(im.at(50, 11), 64);
}

/* ---- FLRmain ---- */

std::vector<uint8_t> Pack(const WorkImage& im, int bpl) {
  std::vector<uint8_t> out(size_t(bpl) * im.h, 0xFF);
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x)
      if (im.px[size_t(y) * im.w + x] == 0) out[size_t(y) * bpl + x / 8] &= uint8_t(~(0x80 >> (x & 7)));
  return out;
}

bool Black(const uint8_t* page, int bpl, int x, int y) { return !(page[size_t(y) * bpl + x / 8] & (0x80 >> (x & 7))); }

TEST(FlrMain, RulesWhitePageAndDirections) {
  const int w = 420, h = 300, bpl = 56;
  WorkImage im(w, h);
  im.Rect(40, 50, 40 + 235, 51, 0);   /* horizontal rule, 20 mm */
  im.Rect(350, 20, 351, 20 + 235, 0); /* vertical rule */
  const auto src = Pack(im, bpl);
  struct {
    uint8_t type;
    int16_t len;
    bool hGone, vGone;
  } cases[] = {{3, -1, true, true}, {1, -1, true, false}, {2, -1, false, true}, {3, 0, true, true}, {3, 300, false, false}};
  for (auto& c : cases) {
    uint8_t* dst = nullptr;
    int16_t outBpl = 0;
    ASSERT_EQ(FLRmain(src.data(), w, h, bpl, 300, &dst, &outBpl, c.type, c.len), 0);
    EXPECT_EQ(outBpl, bpl);
    EXPECT_EQ(Black(dst, bpl, 100, 50), !c.hGone) << int(c.type) << " " << c.len;
    EXPECT_EQ(Black(dst, bpl, 350, 100), !c.vGone) << int(c.type) << " " << c.len;
    /* padding bits are white */
    EXPECT_EQ(dst[bpl - 1] & 0x0F, 0x0F);
    FreeMemory(dst);
  }
  /* a white page comes back unchanged, into the buffer given */
  WorkImage white(w, h);
  const auto blank = Pack(white, bpl);
  uint8_t* given = static_cast<uint8_t*>(AllocateMemory(nullptr, size_t(bpl) * h, 0));
  std::memset(given, 0x5A, size_t(bpl) * h);
  uint8_t* dst = given;
  int16_t outBpl = 0;
  ASSERT_EQ(FLRmain(blank.data(), w, h, bpl, 300, &dst, &outBpl, 3, -1), 0);
  EXPECT_EQ(dst, given);
  EXPECT_EQ(std::memcmp(dst, blank.data(), blank.size()), 0);
  FreeMemory(dst);
}

/* A dense form: rulings every 8 mm, columns every 40 mm, strokes of
 * letters standing on the rulings. Its leftovers go through the partial
 * analysis, which splits parts once more; each level frees only its own
 * blocks (ASan watches the nested level's release). */
TEST(FlrMain, DenseFormThroughThePartialAnalysis) {
  const int dpi = 300;
  auto mm = [&](double v) { return int(v * dpi / 25.4 + 0.5); };
  WorkImage im(mm(210), mm(297));
  std::mt19937 rng(dpi + 14);
  auto letters = [&](int x0, int x1, int y) {
    for (int x = x0; x + mm(2) < x1; x += mm(2.4)) {
      if (rng() % 6 == 0) continue;
      const int lw = mm(1.6), lh = mm(2.8);
      im.Rect(x, y - lh, x + 1, y, 0);
      if (rng() % 2) im.Rect(x, y - lh / 2, x + lw, y - lh / 2 + 1, 0);
      if (rng() % 2) im.Rect(x + lw - 2, y - lh, x + lw, y, 0);
    }
  };
  for (int y = mm(20); y < im.h - mm(20); y += mm(8)) {
    im.Rect(mm(15), y, im.w - mm(15), y + 1, 0);
    letters(mm(17), im.w - mm(17), y - mm(1.5));
  }
  for (int x = mm(15); x <= im.w - mm(15); x += mm(40)) im.Rect(x, mm(20), x + 1, im.h - mm(29), 0);
  const int bpl = (im.w + 7) / 8;
  const auto src = Pack(im, bpl);
  uint8_t* dst = nullptr;
  int16_t outBpl = 0;
  ASSERT_EQ(FLRmain(src.data(), im.w, im.h, bpl, dpi, &dst, &outBpl, 3, -1), 0);
  int ruled = 0, gone = 0;
  for (int x = mm(15); x < im.w - mm(15); ++x) {
    ++ruled;
    gone += !Black(dst, bpl, x, mm(20) + 1);
  }
  EXPECT_GT(gone, ruled / 2);
  FreeMemory(dst);
}

TEST(FlrMain, ArgumentsAndOutputSize) {
  const int w = 64, h = 20, bpl = 8;
  std::vector<uint8_t> src(size_t(bpl) * h, 0xFF);
  uint8_t* dst = nullptr;
  int16_t outBpl = 0;
  EXPECT_EQ(FLRmain(nullptr, w, h, bpl, 300, &dst, &outBpl, 3, -1), ZR_PARAERROR);
  EXPECT_EQ(outBpl, bpl); /* written even on -4 */
  EXPECT_EQ(FLRmain(src.data(), w, h, bpl, 300, nullptr, &outBpl, 3, -1), ZR_PARAERROR);
  EXPECT_EQ(FLRmain(src.data(), w, h, bpl, 300, &dst, nullptr, 3, -1), ZR_PARAERROR);
  EXPECT_EQ(FLRmain(src.data(), 0, h, bpl, 300, &dst, &outBpl, 3, -1), ZR_PARAERROR);
  EXPECT_EQ(FLRmain(src.data(), w, -1, bpl, 300, &dst, &outBpl, 3, -1), ZR_PARAERROR);
  EXPECT_EQ(FLRmain(src.data(), 65, h, bpl, 300, &dst, &outBpl, 3, -1), ZR_PARAERROR); /* 9 bytes needed */
  EXPECT_EQ(dst, nullptr);
  /* a small given buffer is grown, never written past its end */
  uint8_t* small = static_cast<uint8_t*>(AllocateMemory(nullptr, 4, 0));
  dst = small;
  ASSERT_EQ(FLRmain(src.data(), w, h, bpl, 300, &dst, &outBpl, 3, -1), 0);
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(dst[size_t(bpl) * h - 1], 0xFF);
  FreeMemory(dst);
  {
    FailAlloc none(0);
    dst = nullptr;
    EXPECT_EQ(FLRmain(src.data(), w, h, bpl, 300, &dst, &outBpl, 3, -1), ZR_LOWMEMORY);
  }
  {
    FailAlloc one(1); /* the output, then nothing for the work image */
    dst = nullptr;
    EXPECT_EQ(FLRmain(src.data(), w, h, bpl, 300, &dst, &outBpl, 3, -1), ZR_LOWMEMORY);
  }
  FreeMemory(dst);
}

}  // namespace
