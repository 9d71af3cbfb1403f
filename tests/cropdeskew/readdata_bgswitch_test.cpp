// Output image with background switch: the line-pair vote, the region mask of
// a dark backing, the document-rectangle fallback, the carrier-sheet pass and
// the repaint of everything that is not document.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "carriersheet/cdcsstate.h"
#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdccropping.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdcmodel.h"
#include "cropdeskew/cdcresize.h"
#include "readdata_call.h"
#include "support/feeder_page.h"

using readdata::Img;
using readdata::OutCall;

namespace {

// A gray strip of 300 dpi with a line-pair backing of level 100 and an edge
// map of sample rows 0 .. S - 1 (all empty unless set).
struct LinePairSetup {
  static const int W = 200, H = 10, S = 1;
  Img src{W, H, 1};
  std::vector<int> lines = std::vector<int>(2 * W, 100);
  std::vector<uint8_t> edge;
  int sw = 67, stride = 99;

  LinePairSetup() : edge(size_t(99) * 4, 0) { src.px.assign(src.px.size(), 200); }
  void Prepare(OutCall& c) {
    c.bgSwitch = true;
    c.bg.IsLinePairA = 1;
    c.bg.pBgLineA = lines.data();
    c.bg.pBgLineCompA = lines.data() + W;
    c.bg.nBgLineSizeA = W;
    c.bg.BackgroundLumDiffA = 10;
    c.info.pEdgeOrigin = edge.data();
    c.info.nEdgeStride = stride;
    c.info.SampleWidth = sw;
    c.info.SampleHeight = S;
    c.info.fSmpScaleX = c.info.fSmpScaleY = 3.0f;
    c.info.doDetectDocCutCorners = 1;  // the mask shows the decision
    c.Window(0, 0, W, H, 0.0);
  }
  // Row y, pixel x0 backing-like, a backing-like neighbours on the right and
  // b on the left (step 2 at 300 dpi), every other pixel of the row 200.
  void Neighbours(int y, int x0, int a, int b) {
    memset(src.Row(y), 200, W);
    src.Row(y)[x0] = 100;
    for (int k = 1; k <= a; ++k) src.Row(y)[x0 + 2 * k] = 100;
    for (int k = 1; k <= b; ++k) src.Row(y)[x0 - 2 * k] = 100;
  }
};

TEST(OutputBgSwitch, LinePairVotesAt300Dpi) {
  // l = 2, m = 15, o = 26, c = 14.
  const struct {
    int a, b;
    bool document;
  } cases[] = {{13, 13, false}, {12, 12, true}, {13, 12, false}, {14, 0, false}, {0, 14, false},
               {13, 0, true},   {0, 0, true},   {15, 15, false}};
  for (int row : {5, 1}) {  // 5: sample row 1, beyond the edge map; 1: sample row 0, empty edge cell
    for (const auto& k : cases) {
      LinePairSetup s;
      s.Neighbours(row, 100, k.a, k.b);
      OutCall c(300);
      s.Prepare(c);
      ASSERT_EQ(c.Run(s.src.Rows(0, s.H), s.W, s.W, 1, 0), 1);
      EXPECT_EQ(c.Mask(100, row), k.document ? 255 : 0) << k.a << "+" << k.b << " row " << row;
      EXPECT_EQ(*c.Out(100, row), k.document ? 100 : c.padOut[0]);
    }
  }
}

// Below 84 dpi the neighbour step would be 0; the vote then steps one column
// (75 dpi: m = 4, o = 8, c = 4).
TEST(OutputBgSwitch, LinePairVoteBelow84Dpi) {
  const struct {
    int a, b;
    bool document;
  } cases[] = {{3, 3, true}, {4, 0, false}, {0, 4, false}, {4, 3, false}, {2, 3, true}};
  for (const auto& k : cases) {
    LinePairSetup s;
    memset(s.src.Row(5), 200, s.W);
    s.src.Row(5)[100] = 100;
    for (int j = 1; j <= k.a; ++j) s.src.Row(5)[100 + j] = 100;
    for (int j = 1; j <= k.b; ++j) s.src.Row(5)[100 - j] = 100;
    OutCall c(75);
    s.Prepare(c);
    c.info.fSmpScaleX = c.info.fSmpScaleY = 0.75f;
    c.info.SampleWidth = 150;
    c.info.nEdgeStride = 182;
    s.edge.assign(182 * 4, 0);
    c.info.pEdgeOrigin = s.edge.data();
    ASSERT_EQ(c.Run(s.src.Rows(0, s.H), s.W, s.W, 1, 0), 1);
    EXPECT_EQ(c.Mask(100, 5), k.document ? 255 : 0) << k.a << "+" << k.b;
  }
}

// A page on a line-pair backing (thin light and dark columns along the feed)
// whose line is measured from the backing rows above the page by the
// backing measurement; with an empty edge map the vote alone separates the
// page from the backing.
TEST(OutputBgSwitch, LinePairBackingPage) {
  for (double angle : {4.0, -7.0}) {
    FeederPageSpec spec;
    spec.dpi = 300;
    spec.scanWIn = 1.6;
    spec.scanHIn = 1.9;
    spec.docWIn = 1.0;
    spec.docHIn = 1.1;
    spec.angleDeg = angle;
    spec.backing = 120;
    spec.colourBlocks = false;
    FeederPage pg = MakeFeederPage(spec);
    uint32_t seed = 7;
    for (int y = 0; y < pg.h; ++y)
      for (int x = 0; x < pg.w; ++x)
        if (pg.SignedDistance(x + 0.5, y + 0.5) < -2) {
          seed = seed * 1664525u + 1013904223u;
          const int level = (x / 2) % 2 ? 150 : 90;  // pairs of light and dark columns
          pg.Row(y)[x] = uint8_t(level + int(seed >> 29) - 4);
        }
    Img src(pg.w, pg.h, 1);
    for (int y = 0; y < pg.h; ++y) memcpy(src.Row(y), pg.Row(y), size_t(pg.w));
    std::vector<int> lines(2 * size_t(pg.w), 0);
    std::vector<unsigned char*> top = src.Rows(0, 60);  // bare backing above the page
    ASSERT_EQ(cdcGetLinePairsBackground(lines.data(), pg.w, top.data(), 8, 1, 0, 60, pg.w, 300, 300, 0, 60), 1);
    std::copy(lines.begin(), lines.begin() + pg.w, lines.begin() + pg.w);
    const int sw = pg.w / 3, stride = sw + 32;
    std::vector<uint8_t> edge(size_t(stride) * (pg.h / 3 + 2), 0);
    OutCall c(300);
    c.bgSwitch = true;
    c.info.doDetectDocCutCorners = 1;
    c.bg.IsLinePairA = 1;
    c.bg.pBgLineA = lines.data();
    c.bg.pBgLineCompA = lines.data() + pg.w;
    c.bg.nBgLineSizeA = pg.w;
    c.bg.BackgroundLumDiffA = 12;
    c.info.pEdgeOrigin = edge.data();
    c.info.nEdgeStride = stride;
    c.info.SampleWidth = sw;
    c.info.SampleHeight = pg.h / 6;  // the lower part reads the pixels' own values
    c.info.fSmpScaleX = c.info.fSmpScaleY = 3.0f;
    c.Window(0, 0, pg.w, pg.h, 0.0);
    ASSERT_EQ(c.Run(src.Rows(0, pg.h), pg.w, pg.w, 1, 0), 1);
    long agree = 0, total = 0;
    for (int y = 0; y < pg.h; ++y)
      for (int x = 0; x < pg.w; ++x) {
        const double d = pg.SignedDistance(x + 0.5, y + 0.5);
        if (std::fabs(d) <= 0.05 * 300) continue;
        ++total;
        agree += (c.Mask(x, y) != 0) == (d > 0);
      }
    EXPECT_GE(double(agree) / total, 0.99) << angle;
  }
}

TEST(OutputBgSwitch, LinePairOwnValueAndEdgeCell) {
  LinePairSetup s;
  OutCall c(300);
  s.Prepare(c);
  // Row 5 lies beyond the edge map: a pixel that differs from both lines by
  // the difference or more is document; row 1 reads the edge map.
  s.src.Row(5)[150] = 110;  // |100 - 110| = 10: not backing-like
  s.src.Row(5)[52] = 109;  // backing-like, and its neighbours too: backing
  for (int k = 1; k <= 15; ++k) s.src.Row(5)[52 + 2 * k] = s.src.Row(5)[52 - 2 * k] = 100;
  memset(s.src.Row(1), 100, s.W);  // all backing-like...
  s.edge[(60 * 683) >> 11] = 0x10;  // ...but the edge cell of columns 60-62 is set
  ASSERT_EQ(c.Run(s.src.Rows(0, s.H), s.W, s.W, 1, 0), 1);
  EXPECT_EQ(c.Mask(150, 5), 255);
  EXPECT_EQ(c.Mask(52, 5), 0);
  EXPECT_EQ(c.Mask(60, 1), 255);
  EXPECT_EQ(c.Mask(63, 1), 0);
  // A line narrower than the strip: no line-pair mode (rectangle of an empty
  // document: all backing).
  LinePairSetup t;
  OutCall d(300);
  t.Prepare(d);
  d.bg.nBgLineSizeA = t.W - 1;
  ASSERT_EQ(d.Run(t.src.Rows(0, t.H), t.W, t.W, 1, 0), 1);
  EXPECT_EQ(d.Mask(100, 5), 0);
}

TEST(OutputBgSwitch, NoLinePairModeOnACarrierSheetPass) {
  LinePairSetup s;
  s.Neighbours(5, 100, 12, 12);  // document by the vote
  OutCall c(300);
  s.Prepare(c);
  c.doc.nDocCornerX = 0;
  c.doc.nDocCornerY = 0;
  c.doc.nDocWidth = 50;  // the rectangle ends left of column 100
  c.doc.nDocHeight = 10;
  cdcsGetState()->IsCarrierSheet = 3;
  ASSERT_EQ(c.Run(s.src.Rows(0, s.H), s.W, s.W, 1, 0), 1);
  cdcsGetState()->IsCarrierSheet = 0;
  EXPECT_EQ(c.Mask(100, 5), 0);
  EXPECT_EQ(c.Mask(20, 5), 255);  // inside the rectangle
}

TEST(OutputBgSwitch, DocumentRectangleFallback) {
  for (double angle : {0.0, 6.0, -4.0}) {
    Img src(120, 100, 3);
    src.px.assign(src.px.size(), 180);
    OutCall c(100);
    c.bgSwitch = true;
    c.dstCh = 3;
    c.info.doDetectDocCutCorners = 1;
    c.doc.nDocCornerX = 20;
    c.doc.nDocCornerY = 15;
    c.doc.nDocWidth = 60;
    c.doc.nDocHeight = 50;
    c.Window(0, 0, 120, 100, 0.0);  // the output itself is not turned
    c.doc.dDocAngle = angle;
    ASSERT_EQ(c.Run(src.Rows(0, 100), 120, 360, 3, 0), 1);
    const double r = angle * 0.01745329, sn = sin(-r), cs = cos(r);
    int checked = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 120; ++x) {
        const double dx = x - 20, dy = y - 15;
        const double p = cs * dx + sn * dy, q = cs * dy - sn * dx;  // deskewed position
        const double margin = std::min({p, 60 - p, q, 50 - q});
        if (std::fabs(margin) < 1.0) continue;
        ++checked;
        ASSERT_EQ(c.Mask(x, y), margin > 0 ? 255 : 0) << angle << " at " << x << "," << y;
        ASSERT_EQ(c.Out(x, y)[0], margin > 0 ? 180 : 250);
      }
    EXPECT_GT(checked, 11000);
  }
  // Just inside and just outside at angle 0.
  Img src(120, 100, 1);
  src.px.assign(src.px.size(), 180);
  OutCall c(100);
  c.bgSwitch = true;
  c.info.doDetectDocCutCorners = 1;
  c.doc.nDocCornerX = 20;
  c.doc.nDocCornerY = 15;
  c.doc.nDocWidth = 60;
  c.doc.nDocHeight = 50;
  c.Window(0, 0, 120, 100, 0.0);
  ASSERT_EQ(c.Run(src.Rows(0, 100), 120, 120, 1, 0), 1);
  EXPECT_EQ(c.Mask(19, 30), 0);
  EXPECT_EQ(c.Mask(20, 30), 255);
  EXPECT_EQ(c.Mask(79, 30), 255);
  EXPECT_EQ(c.Mask(80, 30), 0);
  EXPECT_EQ(c.Mask(50, 14), 0);
  EXPECT_EQ(c.Mask(50, 15), 255);
  EXPECT_EQ(c.Mask(50, 64), 255);
  EXPECT_EQ(c.Mask(50, 65), 0);
}

// Region mode: the sample-resolution region mask of a dark backing, made here
// from the page's truth, decides; the output mask follows the true outline.
TEST(OutputBgSwitch, RegionMaskOnADarkBacking) {
  for (double angle : {3.0, -8.0}) {
    FeederPageSpec spec;
    spec.dpi = 200;
    spec.scanWIn = 2.6;
    spec.scanHIn = 3.0;
    spec.docWIn = 1.8;
    spec.docHIn = 2.2;
    spec.angleDeg = angle;
    spec.backing = 20;
    spec.channels = 3;
    const FeederPage pg = MakeFeederPage(spec);
    Img src(pg.w, pg.h, 3);
    for (int y = 0; y < pg.h; ++y) memcpy(src.Row(y), pg.Row(y), size_t(pg.w) * 3);
    const int sw = (pg.w + 1) / 2, sh = (pg.h + 1) / 2, stride = sw + 32;
    std::vector<uint8_t> roi(size_t(stride) * (sh + 32), 0);
    uint8_t* origin = roi.data() + 16 * size_t(stride) + 16;
    for (int ys = 0; ys < sh; ++ys)
      for (int xs = 0; xs < sw; ++xs) origin[size_t(ys) * stride + xs] = pg.Inside(xs * 2 + 1.0, ys * 2 + 1.0) ? 255 : 0;
    OutCall c(200);
    c.bgSwitch = true;
    c.dstCh = 3;
    c.info.doDetectDocCutCorners = 1;
    c.info.DoSwitchBackgroundNow = 1;
    c.info.pROIOrigin = origin;
    c.info.nROIStride = stride;
    c.info.SampleWidth = sw;
    c.info.SampleHeight = sh;
    c.info.fSmpScaleX = c.info.fSmpScaleY = 2.0f;
    c.bg.DoGetBackgroundA = 1;
    c.bg.BackgroundValA = 20;
    c.Window(0, 0, pg.w, pg.h, 0.0);
    ASSERT_EQ(c.Run(src.Rows(0, pg.h), pg.w, src.bpl, 3, 0), 1);
    long agree = 0, total = 0;
    for (int y = 0; y < pg.h; ++y)
      for (int x = 0; x < pg.w; ++x) {
        const double d = pg.SignedDistance(x + 0.5, y + 0.5);
        if (std::fabs(d) <= 0.05 * 200) continue;
        ++total;
        agree += (c.Mask(x, y) != 0) == (d > 0);
      }
    EXPECT_GE(double(agree) / total, 0.99) << angle;
  }
}

// Mended: the region mask row is the sample row (sample row 0 is the first
// carried row the sample image covers), clamped to the mask.
TEST(OutputBgSwitchMends, RegionRowFromTheSampleOriginAndClamped) {
  const int W = 40, L = 60, E = 40, used = 20, N = 30;
  Img carried(W, E, 1), strip(W, L, 1), below(W, N, 1);
  carried.px.assign(carried.px.size(), 150);
  strip.px.assign(strip.px.size(), 150);
  below.px.assign(below.px.size(), 150);
  // Sample rows at scale 2: the used carried rows are sample rows 0..9, the
  // strip 10..39. Document from sample row 25 (strip row 30) to the last row.
  const int sw = 20, sh = 40, stride = sw + 32;
  std::vector<uint8_t> roi(size_t(stride) * (sh + 32), 0);
  uint8_t* origin = roi.data() + 16 * size_t(stride) + 16;
  for (int ys = 25; ys < sh; ++ys) memset(origin + size_t(ys) * stride, 255, sw);
  OutCall c(200);
  c.bgSwitch = true;
  c.info.doDetectDocCutCorners = 1;
  c.info.DoSwitchBackgroundNow = 1;
  c.info.pROIOrigin = origin;
  c.info.nROIStride = stride;
  c.info.SampleWidth = sw;
  c.info.SampleHeight = sh;
  c.info.nScaleOriginPos = 10;
  c.info.fSmpScaleX = c.info.fSmpScaleY = 2.0f;
  c.in.pTopExImageA = carried.px.data();
  c.in.nTopExImageALines = E;
  c.in.nTopExLinesUsed = used;
  c.in.pTopImageANext = below.px.data();
  c.in.nTopImageANextLines = N;
  c.Window(0, -E, W, E + L + N, 0.0);
  ASSERT_EQ(c.Run(strip.Rows(0, L), W, W, 1, 0), 1);
  for (int y = -E; y < L + N; ++y) {
    const bool document = y >= 30;  // requested rows below the mask repeat its last row
    EXPECT_EQ(c.Mask(5, y + E), document ? 255 : 0) << y;
  }
}

TEST(OutputBgSwitch, RepaintsWhateverTheErosionMode) {
  Img src(200, 200, 3);
  src.px.assign(src.px.size(), 214);
  OutCall c(100);
  c.bgSwitch = true;
  c.dstCh = 3;
  c.bg.DoPadColor = 2;
  c.info.DoErodeDarkBorder = 1;
  c.doc.nDocCornerX = 10;
  c.doc.nDocCornerY = 0;
  c.doc.nDocWidth = 180;
  c.doc.nDocHeight = 200;
  c.Window(0, 0, 200, 200, 0.0);
  ASSERT_EQ(c.Run(src.Rows(0, 200), 200, 600, 3, 0), 1);
  ASSERT_EQ(c.doPad, 1);
  EXPECT_NEAR(c.bg.DocBGColorR, 214, 2);
  for (int y = 0; y < 200; ++y)
    for (int x : {0, 5, 9, 190, 199}) {
      EXPECT_EQ(c.Mask(x, y), 0);
      for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(c.Out(x, y)[k] - 214), 6 + 2);
    }
}

// The bottom extension: the requested rows are sampled into the spare rows
// below the sample image and get their edges; min(SmpHeightExtra, Rn) rows.
TEST(OutputBgSwitch, BottomExtension) {
  const int W = 200, L = 20, N = 30;
  int SW = 0, Rn = 0, h2 = 0, carried = 0;  // 199 columns and 29 rows: the sampling grid
  ASSERT_EQ(cdcGetResizeInfo(W, N, N, 0, &SW, &Rn, &h2, &carried, 1.0f, 1.0f), 1);
  for (int extra : {12, 50, 0}) {
    for (bool requested : {true, false}) {
      Img strip(W, L, 1), below(W, N, 1);
      strip.px.assign(strip.px.size(), 220);
      for (int y = 0; y < N; ++y) {
        memset(below.Row(y), 60, W / 2);
        memset(below.Row(y) + W / 2, 220, W / 2);
      }
      std::vector<int> lines(2 * W, 60);
      const int stride = W + 32;
      std::vector<uint8_t> org(size_t(W) * (L + 50), 7), lum(size_t(W) * (L + 50), 7);
      std::vector<uint8_t> edgeBlock(size_t(stride) * (L + 50 + 32), 0);
      OutCall c(100);
      c.bgSwitch = true;
      c.info.doDetectDocCutCorners = 1;
      c.bg.IsLinePairA = 1;
      c.bg.pBgLineA = lines.data();
      c.bg.pBgLineCompA = lines.data() + W;
      c.bg.nBgLineSizeA = W;
      c.bg.BackgroundLumDiffA = 10;
      c.info.pSmpImageOrg = org.data();
      c.info.pSmpImageLum = lum.data();
      c.info.pEdgeOrigin = edgeBlock.data() + 16 * size_t(stride + 1);
      c.info.nEdgeStride = stride;
      c.info.nSmpStride = W;
      c.info.SampleWidth = SW;
      c.info.SampleHeight = L;
      c.bg.DoDetectHorizontalA = 1;
      std::vector<int> smpLines(size_t(SW), 60);
      c.info.pnSmpLineBg = c.info.pnSmpLineComBg = smpLines.data();
      c.info.SmpHeightExtra = extra;
      c.info.SampleResolution = 100;
      c.info.fSmpScaleX = c.info.fSmpScaleY = 1.0f;
      if (requested) {
        c.in.pTopImageANext = below.px.data();
        c.in.nTopImageANextLines = N;
      }
      c.Window(0, 0, W, L + N, 0.0);
      ASSERT_EQ(c.Run(strip.Rows(0, L), W, W, 1, 0), 1);
      const int added = requested ? std::min(extra, Rn) : 0;
      EXPECT_EQ(c.info.SampleHeight, L + added) << extra << " " << requested;
      EXPECT_EQ(c.info.SmpHeightExtra, extra - added);
      for (int y = L; y < L + 50; ++y) {
        const bool isNew = y < L + added;
        EXPECT_EQ(lum[size_t(y) * W + 30], isNew ? 60 : 7) << y;
        EXPECT_EQ(lum[size_t(y) * W + 170], isNew ? 220 : 7) << y;
        EXPECT_EQ(org[size_t(y) * W + 170], isNew ? 220 : 7) << y;
      }
      if (added > 2) {
        // The step between the halves is an edge of the new rows.
        int marked = 0;
        for (int x = 96; x < 104; ++x) marked += c.info.pEdgeOrigin[size_t(L + added / 2) * stride + x] >= 16;
        EXPECT_GT(marked, 0);
        EXPECT_LT(c.info.pEdgeOrigin[size_t(L + added / 2) * stride + 30], 16);
      }
      // Requested rows: the right half is document by its own value (sample
      // rows at or beyond the new limit) or by its vote; the left half
      // backing. Without them the rows lie outside the source.
      EXPECT_EQ(c.Mask(170, L + N - 1), requested ? 255 : 0);
      EXPECT_EQ(c.Mask(30, L + N - 1), 0);
    }
  }
}

// The infrared roads of the bottom extension. Below the strip the luminance
// steps at columns 40 (the black backing of 20 to a gray page of 120) and
// 150 (to 230), with a dim spot of 37 on the backing at columns 10-19; the
// infrared rows are bright backing left of column 100 and dark paper right
// of it.
//   no IR:      the luminance edges (the spot's too), the IR map untouched;
//   IR only:    the new edge rows are the IR map's (edge at 100, none from
//               the luminance);
//   IR plane:   the luminance edges confirmed by the IR map (the spot and 40
//               dropped, 150 kept, 100 added);
//   nonuniform black backing: an IR-like plane made from the new luminance
//               rows confirms them: what lies the luminance difference above
//               the backing is document (40 and 150 kept), the spot is not;
//   backing-region edges: luminance edges with no document mark near them
//               lose their edge bits.
TEST(OutputBgSwitch, BottomExtensionInfraredRoads) {
  const int W = 200, L = 20, N = 30, extra = 50;
  int SW = 0, Rn = 0, h2 = 0, carried = 0;
  ASSERT_EQ(cdcGetResizeInfo(W, N, N, 0, &SW, &Rn, &h2, &carried, 1.0f, 1.0f), 1);
  const int Rs = std::min(extra, Rn);
  ASSERT_GT(Rs, 8);
  enum Road { kNone, kIROnly, kIRPlane, kNonuniform, kRegionEdges };
  struct Seen {
    bool spot, at40, at100, at150, irWritten;
  };
  auto run = [&](Road road) {
    Img strip(W, L, 1), below(W, N, 1), stripIR(W, L, 1), belowIR(W, N, 1);
    strip.px.assign(strip.px.size(), 220);
    stripIR.px.assign(stripIR.px.size(), 250);
    for (int y = 0; y < N; ++y) {
      for (int x = 0; x < W; ++x) {
        below.Row(y)[x] = x < 40 ? (x >= 10 && x < 20 ? 37 : 20) : x < 150 ? 120 : 230;
        belowIR.Row(y)[x] = x < 100 ? 250 : 60;
      }
    }
    std::vector<int> lines(2 * W, 60);
    const int stride = W + 32;
    std::vector<uint8_t> org(size_t(W) * (L + extra), 7), lum(size_t(W) * (L + extra), 7);
    std::vector<uint8_t> edgeBlock(size_t(stride) * (L + extra + 32), 0), irBlock(edgeBlock.size(), 0);
    OutCall c(100);
    c.bgSwitch = true;
    c.bg.IsLinePairA = 1;
    c.bg.pBgLineA = lines.data();
    c.bg.pBgLineCompA = lines.data() + W;
    c.bg.nBgLineSizeA = W;
    c.bg.BackgroundValA = 20;
    c.bg.BackgroundLumDiffA = 18;
    c.bg.DoDetectHorizontalA = 1;
    c.bg.doGetBackgroundRegionEdge = road == kRegionEdges;
    c.info.pSmpImageOrg = org.data();
    c.info.pSmpImageLum = lum.data();
    c.info.pEdgeOrigin = edgeBlock.data() + 16 * size_t(stride + 1);
    c.info.pIREdgeOrigin = irBlock.data() + 16 * size_t(stride + 1);
    c.info.nEdgeStride = stride;
    c.info.nSmpStride = W;
    c.info.SampleWidth = SW;
    c.info.SampleHeight = L;
    std::vector<int> smpLines(size_t(SW), 60);
    c.info.pnSmpLineBg = c.info.pnSmpLineComBg = smpLines.data();
    c.info.SmpHeightExtra = extra;
    c.info.SampleResolution = 100;
    c.info.fSmpScaleX = c.info.fSmpScaleY = 1.0f;
    c.info.nDoUseIREdgeOnly = road == kIROnly;
    const bool ir = road == kIROnly || road == kIRPlane;
    c.in.nHasIRA = ir;
    c.in.pTopImageANext = below.px.data();
    c.in.nTopImageANextLines = N;
    if (ir) c.in.pTopIRImageANext = belowIR.px.data();
    int enable = 0, user = 0, nonuniform = 0;
    const int colour = cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, &enable, &user, &nonuniform);
    if (road == kNonuniform) cdcDefaultBackgroundColor(1, 8, 1, 20, 0, 1, nullptr, nullptr, nullptr);
    c.Window(0, 0, W, L + N, 0.0);
    std::vector<uint8_t> irOut(size_t(W) * (L + N), 0);
    const int rc = ir ? c.Run(strip.Rows(0, L), W, W, 1, 0, stripIR.px.data(), W, irOut.data(), W)
                      : c.Run(strip.Rows(0, L), W, W, 1, 0);
    cdcDefaultBackgroundColor(1, 8, enable, colour, user, nonuniform, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(c.info.SampleHeight, L + Rs) << "the extension succeeded";
    Seen seen{false, false, false, false, false};
    // Edge bits near a column, in the rows away from the new block's ends.
    auto edgeNear = [&](int x0) {
      for (int y = L + 2; y < L + Rs - 2; ++y)
        for (int x = x0 - 3; x <= x0 + 3; ++x)
          if (c.info.pEdgeOrigin[size_t(y) * stride + x] & 0xC0) return true;
      return false;
    };
    seen.at40 = edgeNear(40);
    seen.spot = edgeNear(10) || edgeNear(20);
    seen.at100 = edgeNear(100);
    seen.at150 = edgeNear(150);
    for (int y = L; y < L + Rs; ++y)
      for (int x = 0; x < SW; ++x) seen.irWritten |= c.info.pIREdgeOrigin[size_t(y) * stride + x] != 0;
    return seen;
  };
  const struct {
    const char* name;
    Road road;
    Seen want;
  } cases[] = {
      {"no IR", kNone, {true, true, false, true, false}},
      {"IR only", kIROnly, {false, false, true, false, true}},
      {"IR plane", kIRPlane, {false, false, true, true, true}},
      {"nonuniform black backing", kNonuniform, {false, true, false, true, true}},
      {"backing-region edges", kRegionEdges, {false, false, false, false, false}},
  };
  for (const auto& k : cases) {
    const Seen s = run(k.road);
    EXPECT_EQ(s.spot, k.want.spot) << k.name;
    EXPECT_EQ(s.at40, k.want.at40) << k.name;
    EXPECT_EQ(s.at100, k.want.at100) << k.name;
    EXPECT_EQ(s.at150, k.want.at150) << k.name;
    EXPECT_EQ(s.irWritten, k.want.irWritten) << k.name;
  }
}

TEST(OutputBgSwitch, ChecksAsTheOutputImage) {
  Img src(30, 20, 3);
  OutCall c(100);
  c.bgSwitch = true;
  c.dstCh = 3;
  c.dstBpl = 89;
  c.Window(0, 0, 30, 20, 0.0);
  EXPECT_EQ(c.Run(src.Rows(0, 20), 30, 90, 3, 0), -2);
  EXPECT_EQ(c.info.nNoEdgeA, 1);
  OutCall d(100);
  d.bgSwitch = true;
  d.info.IsNoOutput = 1;
  d.Window(0, 0, 30, 20, 0.0);
  EXPECT_EQ(d.Run(src.Rows(0, 20), 30, 90, 3, 0), -102);
}


// Mended: in region mode the mask rows added below the strip start as
// document and the refresh takes away only what the edges allow, so a page
// that goes on into the requested rows stays document there.
TEST(OutputBgSwitchMends, RegionExtensionKeepsTheDocumentBelow) {
  const int W = 120, L = 40, N = 30;
  Img strip(W, L, 1), below(W, N, 1);
  for (Img* im : {&strip, &below})
    for (int y = 0; y < im->h; ++y) {
      memset(im->Row(y), 20, 30);
      memset(im->Row(y) + 30, 220, W - 30);
    }
  int SW = 0, SH = 0, h2 = 0, carried = 0;
  ASSERT_EQ(cdcGetResizeInfo(W, L, L, 0, &SW, &SH, &h2, &carried, 1.0f, 1.0f), 1);
  const int extra = SW / 2, stride = SW + 32, planeRows = SH + extra;
  std::vector<uint8_t> org(size_t(SW) * planeRows, 0), lum(size_t(SW) * planeRows, 0);
  std::vector<uint8_t> edgeBlock(size_t(stride) * (planeRows + 32), 0), roiBlock(edgeBlock.size(), 0);
  uint8_t* edge = edgeBlock.data() + 16 * size_t(stride + 1);
  uint8_t* roi = roiBlock.data() + 16 * size_t(stride + 1);
  std::vector<unsigned char*> rows = strip.Rows(0, L);
  ASSERT_EQ(cdcResizeFromTwoInputs_2D(0, nullptr, rows.data(), nullptr, org.data(), lum.data(), nullptr, nullptr, 1.0f,
                                      1.0f, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 8, 1, 0, W, 0, L, W, SW, SH, SW,
                                      100),
            1);
  ASSERT_EQ(cdcGetDocEdges(1, 1, 0, 0, lum.data(), SW, SH, SW, edge, SW, SH, stride, 1, 20, 18, 18, 20, 20, 0, nullptr,
                           nullptr),
            1);
  // The border flow leaves the mask cleared outside the left border; here a
  // seed column is enough for the fill to clear the backing up to its edge.
  for (int y = 0; y < SH; ++y) memset(roi + size_t(y) * stride + 1, 0xff, size_t(SW - 1));
  ASSERT_GT(cdcFillROIBorders(-16, 0, lum.data(), SW, edge, stride, roi, stride, 0.02, SW, SH, 100, 1, 26, 0, 0, 0, 0), 0);
  ASSERT_EQ(roi[size_t(SH / 2) * stride + 5], 0);
  ASSERT_NE(roi[size_t(SH / 2) * stride + 80], 0);

  OutCall c(100);
  c.bgSwitch = true;
  c.info.doDetectDocCutCorners = 1;
  c.info.DoSwitchBackgroundNow = 1;
  c.info.pROIOrigin = roi;
  c.info.nROIStride = stride;
  c.info.pSmpImageOrg = org.data();
  c.info.pSmpImageLum = lum.data();
  c.info.pEdgeOrigin = edge;
  c.info.nEdgeStride = stride;
  c.info.nSmpStride = SW;
  c.info.SampleWidth = SW;
  c.info.SampleHeight = SH;
  c.info.SmpHeightExtra = extra;
  c.info.SampleResolution = 100;
  c.info.fSmpScaleX = c.info.fSmpScaleY = 1.0f;
  c.bg.DoGetBackgroundA = 1;
  c.bg.BackgroundValA = 20;
  c.bg.BackgroundLumDiffA = c.bg.BackgroundLumVDiffA = 18;
  c.bg.BackgroundValLA = c.bg.BackgroundValRA = 20;
  c.bg.DoUseBackgroundLum = 1;
  c.bg.DoDetectHorizontalA = 1;
  c.in.pTopImageANext = below.px.data();
  c.in.nTopImageANextLines = N;
  c.Window(0, 0, W, L + N, 0.0);
  ASSERT_EQ(c.Run(strip.Rows(0, L), W, W, 1, 0), 1);
  EXPECT_GT(c.info.SampleHeight, SH);
  for (int y : {10, L - 2, L + 5, L + N - 3}) {
    EXPECT_EQ(c.Mask(5, y), 0) << y;
    EXPECT_EQ(c.Mask(80, y), 255) << y;
  }
}


TEST(OutputBgSwitch, SameForOneAndEightThreads) {
  // Line-pair vote and rectangle fallback on a rotated page.
  FeederPageSpec spec;
  spec.dpi = 300;
  spec.scanWIn = 1.4;
  spec.scanHIn = 1.6;
  spec.docWIn = 1.0;
  spec.docHIn = 1.1;
  spec.angleDeg = -5.0;
  spec.backing = 120;
  spec.channels = 3;
  const FeederPage pg = MakeFeederPage(spec);
  Img src(pg.w, pg.h, 3);
  for (int y = 0; y < pg.h; ++y) memcpy(src.Row(y), pg.Row(y), size_t(pg.w) * 3);
  std::vector<int> lines(2 * size_t(pg.w), 120);
  const int sw = pg.w / 3, stride = sw + 32;
  std::vector<uint8_t> edge(size_t(stride) * (pg.h / 3 + 2), 0);
  for (bool linePair : {true, false}) {
    std::vector<uint8_t> first;
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      OutCall c(300);
      c.bgSwitch = true;
      c.dstCh = 3;
      c.info.doDetectDocCutCorners = 1;
      c.bg.IsLinePairA = linePair;
      c.bg.pBgLineA = lines.data();
      c.bg.pBgLineCompA = lines.data() + pg.w;
      c.bg.nBgLineSizeA = pg.w;
      c.info.pEdgeOrigin = edge.data();
      c.info.nEdgeStride = stride;
      c.info.SampleWidth = sw;
      c.info.SampleHeight = pg.h / 6;
      c.info.fSmpScaleX = c.info.fSmpScaleY = 3.0f;
      c.Window(10, -20, pg.w - 20, pg.h, 5.0, 270);
      c.doc.nDocCornerX = (int)pg.corners[0][0];
      c.doc.nDocCornerY = (int)pg.corners[0][1];
      c.doc.nDocWidth = 300;
      c.doc.nDocHeight = 330;
      c.doc.dDocAngle = 5.0;
      ASSERT_EQ(c.Run(src.Rows(0, pg.h), pg.w, src.bpl, 3, 0), 1);
      std::vector<uint8_t> all = c.dst;
      all.insert(all.end(), c.out.pbyOutMaskROI, c.out.pbyOutMaskROI + size_t(c.out.OutWidth) * c.out.OutHeight);
      if (first.empty())
        first = all;
      else
        EXPECT_EQ(all, first) << linePair;
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
