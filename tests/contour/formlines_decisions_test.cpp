/*
 * formlines_decisions_test.cpp - the decisions of form-lines removal, one by
 * one, on small labelled work images and hand-made candidate records
 *
 *   Parts          FLRCheckPartialObject (specks, thin part, short piece,
 *                  the parent that searched parallel lines), FLRProjectPart,
 *                  FLRThinPartEnds
 *   Tests          FLRHasKeptInkNearby, FLRSpeckLabel, FLRIsDenseLinePattern,
 *                  FLRHasContentBetweenLines, FLRTouchesLinesAtBothEnds
 *   Segments       FLRJoinedSegmentLabel, FLRExtractShearedLines,
 *                  FLRSelectLineSegments
 *   Whole          FLRCheckWholeObject
 *
 * At 300 dpi: L1 12, L4 47, minimal line 94, join gap 38, width tolerance
 * 12, near-ink radius 24 px, bar width 35.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "contour/formlines/flranalyse.h"
#include "contour/formlines/flrextract.h"
#include "contour/formlines/flrprojection.h"
#include "contour/formlines/flrtable.h"
#include "flr_support.h"

namespace {

using namespace flrtest;

struct Fixture {
  FLRParams p;
  FLRRequest r;
  FLRCandidateTable t;
  FLRWorkBuffers w;
  explicit Fixture(uint8_t type = 3, int len300 = -1, int dpi = 300) {
    FLRParamsInit(&p, dpi);
    FLRRequestInit(&r, type, len300, dpi);
    FLRCandidateTableInit(&t, Tag(), 1);
    FLRWorkBuffersInit(&w, Tag(), 1);
  }
};

int CountOf(const WorkImage& im, uint8_t v) {
  int n = 0;
  for (uint8_t px : im.px) n += px == v;
  return n;
}

/* ---- FLRCheckPartialObject ---- */

/* The parent: the box of every pixel of label 1, two angles 0 (index 1 is
 * the one the parts are tried at). */
void ParentOf(WorkImage& im, FLRObject* parent, int16_t flags) {
  FLRObjectInit(parent, Tag(), 1);
  int x0 = im.w, x1 = -1, y0 = im.h, y1 = -1, n = 0;
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x)
      if (im.at(x, y) == 1) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y), ++n;
  parent->iMinX = x0, parent->iMaxX = x1, parent->iMinY = y0, parent->iMaxY = y1;
  parent->iBoxWidth = x1 - x0 + 1, parent->iBoxHeight = y1 - y0 + 1;
  parent->iPixelCount = n;
  parent->iNumOfAngles = 2;
  parent->iAngle[0] = parent->iAngle[1] = 0;
  parent->wFlags = flags;
}

int Partial(WorkImage& im, Fixture& s, FLRObject* parent, int32_t* counter) {
  FLRObject part;
  FLRObjectInit(&part, Tag(), 1);
  return FLRCheckPartialObject(&im.img, &s.t, &s.p, &s.r, &part, 1, 2, parent, 1, counter, &s.w);
}

TEST(FlrPartial, ThinPartAndShortPieceByTheParentsSearch) {
  PoolGuard guard;
  /* Between two removed vertical lines: a thin piece 198 x 2 (EV 2 < L1,
   * EH 198 > L4) or a short piece 40 x 2 (both filtered maxima small, its
   * ends touching the lines). A parent that searched parallel lines (wFlags
   * bit 2: a frame or table row) tries only the short-piece and large-part
   * cases, so its thin leftovers stay. */
  struct {
    int length;
    int16_t flags;
    uint8_t type, ends;
    uint8_t want;
  } cases[] = {
      {198, 0, 3, 64, 64}, {198, 0, 2, 64, 32}, {198, 4, 3, 64, 64}, {198, 2, 3, 64, 16}, {198, 6, 3, 64, 16},
      {198, 0, 3, 32, 64}, /* lines kept black are crossing lines too */
      {40, 0, 3, 64, 64},  {40, 0, 2, 64, 32},  {40, 2, 3, 64, 64},  {40, 2, 2, 64, 32},
      {40, 0, 3, 32, 32},  /* a piece is removed only between removed lines */
  };
  for (auto& c : cases) {
    Fixture s(c.type);
    WorkImage im(320, 200);
    const int x0 = 52, x1 = x0 + c.length - 1;
    im.Rect(x0 - 2, 40, x0 - 1, 160, c.ends);
    im.Rect(x1 + 1, 40, x1 + 2, 160, c.ends);
    im.Rect(x0, 100, x1, 101, 1);
    FLRObject parent;
    ParentOf(im, &parent, c.flags);
    int32_t counter = 0;
    ASSERT_EQ(Partial(im, s, &parent, &counter), 0);
    int piece = 0;
    for (int x = x0; x <= x1; ++x) piece += (im.at(x, 100) == c.want) + (im.at(x, 101) == c.want);
    EXPECT_EQ(piece, 2 * c.length) << c.length << " flags " << c.flags << " type " << int(c.type) << " ends "
                                   << int(c.ends) << " got " << int(im.at(x0 + 3, 100));
    EXPECT_EQ(parent.iLinePixelNumber, c.want == 16 ? 0 : 2 * c.length);
  }
}

TEST(FlrPartial, ThinPartWithoutCrossingLinesStays) {
  PoolGuard guard;
  /* The same thin piece with a crossing line at one end only. */
  Fixture s;
  WorkImage im(320, 200);
  im.Rect(50, 40, 51, 160, 64);
  im.Rect(52, 100, 249, 101, 1);
  FLRObject parent;
  ParentOf(im, &parent, 0);
  int32_t counter = 0;
  ASSERT_EQ(Partial(im, s, &parent, &counter), 0);
  EXPECT_EQ(im.at(150, 100), 16);
}

TEST(FlrPartial, SpecksTakeTheirNeighboursLabelUnlessKeptInkIsNear) {
  PoolGuard guard;
  /* A 3 x 3 speck (below L1 = 12 both ways) at (100..102, 100..102). */
  struct {
    int nx, ny;     /* a neighbouring pixel, or -1 */
    uint8_t nv;     /* its value */
    uint8_t want;   /* the speck afterwards */
    int counted;    /* added to the parent's line pixels */
  } cases[] = {
      {-1, -1, 0, 16, 9},   /* nothing around: 128 answered, written 16 */
      {103, 101, 32, 32, 9}, /* touches a line kept black */
      {103, 101, 64, 64, 9}, /* touches a removed line */
      {125, 101, 16, 2, 0},  /* kept ink 24 px from the centre: stays */
      {126, 101, 16, 16, 9}, /* 25 px: beyond the 2 mm ring */
      {101, 77, 0, 2, 0},    /* an unvisited black pixel counts as kept ink */
  };
  for (auto& c : cases) {
    Fixture s;
    WorkImage im(300, 300);
    im.Rect(100, 100, 102, 102, 1);
    FLRObject parent;
    ParentOf(im, &parent, 0);
    parent.iPixelCount = 1000; /* not finished by the speck */
    if (c.nx >= 0) im.at(c.nx, c.ny) = c.nv;
    int32_t counter = 0;
    ASSERT_EQ(Partial(im, s, &parent, &counter), 0);
    EXPECT_EQ(im.at(101, 101), c.want) << c.nx << "," << c.ny << " = " << int(c.nv);
    EXPECT_EQ(parent.iLinePixelNumber, c.counted) << c.nx << "," << c.ny;
    EXPECT_EQ(counter, 1);
  }
}

TEST(FlrPartial, ThePageWidePartCounterEndsTheScan) {
  PoolGuard guard;
  Fixture s;
  WorkImage im(300, 300);
  im.Rect(100, 100, 102, 102, 1);
  im.Rect(200, 100, 202, 102, 1);
  FLRObject parent;
  ParentOf(im, &parent, 0);
  parent.iPixelCount = 1000;
  int32_t counter = s.p.iMaxParts - 1; /* room for one part */
  ASSERT_EQ(Partial(im, s, &parent, &counter), 0);
  EXPECT_EQ(counter, s.p.iMaxParts);
  EXPECT_EQ(im.at(101, 101), 16);
  EXPECT_EQ(im.at(201, 101), 1); /* never looked at */
}

TEST(FlrPartial, ANestedLevelSplitsWhatTheFirstLeftAndNoDeeper) {
  PoolGuard guard;
  /* A rule between two removed lines with a stroke standing on it: a large
   * part whose rule goes at the first level (all but the stroke's
   * columns). The leftover stroke (label 2) is split again at the parent's
   * next angle with label 4 when there is one (one more part counted,
   * twice as a short piece); without a next angle it becomes 16 at once.
   * Either way nothing stays below 16. */
  for (int angles : {2, 3}) {
    Fixture s;
    WorkImage im(400, 300);
    im.Rect(40, 10, 41, 260, 64);
    im.Rect(358, 10, 359, 260, 64);
    im.Rect(42, 150, 357, 152, 1); /* the rule */
    im.Rect(180, 20, 209, 149, 1); /* the stroke */
    FLRObject parent;
    ParentOf(im, &parent, 0);
    parent.iNumOfAngles = angles;
    parent.iAngle[2] = 0;
    int32_t counter = 0;
    ASSERT_EQ(Partial(im, s, &parent, &counter), 0);
    int low = 0;
    for (uint8_t v : im.px) low += v > 0 && v < 16;
    EXPECT_EQ(low, 0) << angles;
    EXPECT_EQ(im.at(100, 151), 64) << angles;
    EXPECT_EQ(im.at(195, 151), 16) << angles; /* the stroke's columns of the rule */
    EXPECT_EQ(im.at(195, 100), 16) << angles;
    EXPECT_EQ(parent.iLinePixelNumber, 3 * (316 - 30)) << angles;
    EXPECT_EQ(counter, angles == 2 ? 2 : 4) << angles;
  }
}

/* ---- FLRProjectPart ---- */

TEST(FlrPartial, ProjectPartCountsThePartAndTheLinesTouchingIt) {
  PoolGuard guard;
  WorkImage im(40, 30);
  im.Rect(11, 11, 19, 11, 2); /* the part */
  im.at(10, 11) = 64;         /* left of it: touches */
  im.at(15, 10) = 32;         /* above: touches */
  im.at(12, 12) = 64;         /* below: touches */
  im.at(10, 10) = 64;         /* diagonal only: does not */
  im.at(17, 12) = 16;         /* kept stroke: not line ink */
  im.at(18, 10) = 1;          /* another label: not line ink */
  ZRBuffer b[6];
  for (auto& x : b) ZRBufferInit(&x, nullptr, 0, 0, Tag(), 1);
  const ZRBox box{10, 19, 10, 12};
  ASSERT_EQ(FLRProjectPart(&im.img, &box, 0, 2, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], 3), 0);
  auto ints = [](const ZRBuffer& x) {
    return std::vector<int32_t>(reinterpret_cast<int32_t*>(x.cpBuf), reinterpret_cast<int32_t*>(x.cpBuf) + x.iDataNumber);
  };
  EXPECT_EQ(ints(b[0]), (std::vector<int32_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(ints(b[1]), (std::vector<int32_t>{1, 0, 1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(ints(b[3]), (std::vector<int32_t>{0, 9, 0}));
  EXPECT_EQ(ints(b[4]), (std::vector<int32_t>{1, 1, 1}));
  /* one axis only; refusals */
  ASSERT_EQ(FLRProjectPart(&im.img, &box, 0, 2, nullptr, nullptr, nullptr, &b[3], &b[4], &b[5], 2), 0);
  EXPECT_EQ(FLRProjectPart(&im.img, &box, 0, 2, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], 0), ZR_PARAERROR);
  EXPECT_EQ(FLRProjectPart(&im.img, &box, 0, 2, &b[0], nullptr, &b[2], &b[3], &b[4], &b[5], 1), ZR_PARAERROR);
  ZRBuffer odd;
  ZRBufferInit(&odd, nullptr, 0, 0, Tag(), 7);
  EXPECT_EQ(FLRProjectPart(&im.img, &box, 0, 2, &b[0], &odd, &b[2], &b[3], &b[4], &b[5], 3), ZR_UNSUPPORT);
}

/* ---- FLRThinPartEnds ---- */

TEST(FlrPartial, ThinPartEndsPointsAndAnswer) {
  PoolGuard guard;
  Fixture s;
  for (bool second : {true, false}) {
    WorkImage im(320, 200);
    im.Rect(50, 40, 51, 160, 64);
    if (second) im.Rect(250, 40, 251, 160, 32);
    im.Rect(52, 100, 249, 101, 2);
    FLRObject part;
    FLRObjectInit(&part, Tag(), 1);
    part.iMinX = 51, part.iMaxX = 250, part.iMinY = 99, part.iMaxY = 102; /* widened by one */
    /* Filtered profile over y: rows 99..102; the run above 9/10 of its
     * maximum, spread by one each way, is [0, 3]: d = 3. */
    SetInts(&part.zr_s_FilteredProjectToVerAxis, {0, 198, 198, 0});
    SetInts(&part.zr_s_ProjectToVerAxis, {0, 198, 198, 0});
    s.t.iAngle = 0;
    FLREndPoint a{}, b{};
    EXPECT_EQ(FLRThinPartEnds(&im.img, &part, &s.t, &s.p, 2, &a, &b, 1), second ? 1 : 0);
    /* (d - 1) / 2 = 1 inside the box's sides, the middle of rows 100..101 */
    EXPECT_EQ(a.iX, 52);
    EXPECT_EQ(b.iX, 249);
    EXPECT_EQ(a.iY, 100);
    EXPECT_EQ(b.iY, 100);
    EXPECT_EQ(a.iDirection, 1);
    EXPECT_EQ(a.iNormalAngle, 90000);
  }
  /* A vertical part: points on rows, the normal turned into 0..179999. */
  WorkImage im(200, 320);
  im.Rect(40, 50, 160, 51, 64);
  im.Rect(40, 250, 160, 251, 64);
  im.Rect(100, 52, 102, 249, 2);
  FLRObject part;
  FLRObjectInit(&part, Tag(), 1);
  part.iMinX = 99, part.iMaxX = 103, part.iMinY = 51, part.iMaxY = 250;
  SetInts(&part.zr_s_FilteredProjectToHorAxis, {0, 198, 198, 198, 0});
  SetInts(&part.zr_s_ProjectToHorAxis, {0, 198, 198, 198, 0});
  /* The table's angle of the part itself, or of the lines it runs
   * between (the frame's angle in its second pass): the normal is the same */
  for (int32_t angle : {90000, 0, 1000}) {
    s.t.iAngle = angle;
    FLREndPoint a{}, b{};
    EXPECT_EQ(FLRThinPartEnds(&im.img, &part, &s.t, &s.p, 2, &a, &b, 2), 1) << angle;
    EXPECT_EQ(a.iY, 51 + 1);
    EXPECT_EQ(b.iY, 250 - 1);
    EXPECT_EQ(a.iX, 101);
    EXPECT_EQ(a.iNormalAngle, angle == 90000 ? 0 : angle) << angle;
  }
  EXPECT_EQ(FLRPieceNormalAngle(0, 1), 90000);
  EXPECT_EQ(FLRPieceNormalAngle(179000, 1), 89000);
  EXPECT_EQ(FLRPieceNormalAngle(91000, 1), 91000);
  EXPECT_EQ(FLRPieceNormalAngle(91000, 2), 1000);
  EXPECT_EQ(FLRPieceNormalAngle(44999, 2), 44999);
}

/* ---- FLRHasKeptInkNearby, FLRSpeckLabel ---- */

TEST(FlrTests, KeptInkNearbyRingsUpToTheRadius) {
  struct {
    int x, y;
    uint8_t v;
    int mm, unvisited, want;
  } cases[] = {
      {74, 50, 16, 2, 1, 1},  /* 24 px: the last ring (2 mm = 24 px at 300 dpi) */
      {75, 50, 16, 2, 1, 0},  /* 25 px */
      {74, 74, 16, 2, 1, 1},  /* a corner of the last ring */
      {60, 40, 48, 2, 1, 1},  /* any bit of the mask */
      {60, 40, 32, 2, 1, 0},  /* no bit of it */
      {60, 40, 0, 2, 1, 1},   /* unvisited black, counted */
      {60, 40, 0, 2, 0, 0},   /* not counted */
      {51, 50, 16, 0, 1, 0},  /* a radius below one pixel */
  };
  for (auto& c : cases) {
    WorkImage im(100, 80);
    im.at(c.x, c.y) = c.v;
    const ZRPoint pt{50, 50};
    EXPECT_EQ(FLRHasKeptInkNearby(&im.img, &pt, c.mm, 1, 16, c.unvisited), c.want) << c.x << "," << c.y;
  }
  /* rings clipped at the border still look inside */
  WorkImage im(30, 30);
  im.at(0, 29) = 16;
  const ZRPoint corner{2, 27};
  EXPECT_EQ(FLRHasKeptInkNearby(&im.img, &corner, 2, 1, 16, 0), 1);
}

TEST(FlrTests, SpeckLabelTakesTheMostFrequentMaskedNeighbour) {
  WorkImage im(20, 20);
  const ZRBox box{5, 7, 5, 7};
  im.Rect(5, 5, 7, 7, 2);
  EXPECT_EQ(FLRSpeckLabel(&im.img, &box, 2, 112), 128); /* white all round */
  im.at(4, 6) = 32;                                       /* one side */
  im.at(8, 5) = 64, im.at(8, 6) = 64;                     /* two sides */
  EXPECT_EQ(FLRSpeckLabel(&im.img, &box, 2, 112), 64);
  im.at(6, 4) = 32;
  EXPECT_EQ(FLRSpeckLabel(&im.img, &box, 2, 112), 32); /* a tie: the one tallied first, row by row */
  WorkImage masked(20, 20);
  masked.Rect(5, 5, 7, 7, 2);
  masked.at(4, 6) = 1 | 32; /* masked to 32 */
  masked.at(8, 6) = 1;      /* nothing of the mask */
  masked.at(8, 5) = 1;
  EXPECT_EQ(FLRSpeckLabel(&masked.img, &box, 2, 112), 32);
}

/* ---- FLRIsDenseLinePattern ---- */

TEST(FlrTests, DenseLinePatternByRunsAndGaps) {
  PoolGuard guard;
  FLRParams p;
  FLRParamsInit(&p, 300);
  ASSERT_EQ(p.iMinBarWidth, 35);
  /* A wide object (400 x n): candidate runs over y with their peaks; a
   * peak of 360 (9/10 of 400) is a full-length line. */
  struct Run {
    int a, b, peak;
  };
  struct {
    const char* what;
    int n;
    std::vector<Run> runs;
    int want;
  } cases[] = {
      {"hatching, gaps 11", 100, {{0, 8, 400}, {20, 28, 400}, {40, 48, 400}, {60, 68, 400}, {80, 88, 400}}, 1},
      {"gaps 34", 100, {{0, 8, 400}, {43, 51, 400}, {86, 94, 400}}, 1},
      {"gaps 35: bar width", 100, {{0, 8, 400}, {44, 52, 400}, {88, 96, 400}}, 0},
      {"shorter side 10 x the gap", 100, {{0, 8, 400}, {18, 26, 400}, {36, 44, 400}, {54, 62, 400}, {72, 80, 400}, {90, 98, 400}}, 0},
      {"runs too thin (8 x 12 < 100)", 100, {{0, 7, 400}, {20, 27, 400}, {40, 47, 400}, {60, 67, 400}}, 0},
      {"no full line", 100, {{0, 8, 359}, {20, 28, 359}, {40, 48, 359}}, 0},
      {"one full, gaps below 35", 100, {{0, 8, 400}, {30, 38, 100}, {60, 68, 100}}, 1},
      {"one full, a gap of 35", 100, {{0, 8, 400}, {44, 52, 100}}, 0},
      {"one full and five others", 100, {{0, 8, 400}, {15, 23, 10}, {30, 38, 10}, {45, 53, 10}, {60, 68, 10}, {75, 83, 10}}, 0},
      {"one full and four others", 100, {{0, 8, 400}, {15, 23, 10}, {30, 38, 10}, {45, 53, 10}, {60, 68, 10}}, 1},
      {"a run cut by the end is never full", 100, {{80, 99, 400}}, 0},
  };
  for (auto& c : cases) {
    FLRObject o;
    FLRObjectInit(&o, Tag(), 1);
    o.iExtent_Hor = 400;
    o.iExtent_Ver = c.n;
    std::vector<int32_t> prof(c.n, 0);
    ZRBufferReserve(1, &o.zr_s_BitmapOfCandidateLinePixLocation_VerAxis, c.n, true, true);
    o.zr_s_BitmapOfCandidateLinePixLocation_VerAxis.iDataNumber = c.n;
    for (auto& r : c.runs)
      for (int k = r.a; k <= r.b; ++k) {
        prof[k] = r.peak;
        o.zr_s_BitmapOfCandidateLinePixLocation_VerAxis.cpBuf[k] = 1;
      }
    SetInts(&o.zr_s_ProjectToVerAxis, prof);
    EXPECT_EQ(FLRIsDenseLinePattern(&o, &p), c.want) << c.what;
  }
}

/* ---- FLRHasContentBetweenLines ---- */

TEST(FlrTests, ContentBetweenLinesCountsAllInkOfTheCells) {
  PoolGuard guard;
  /* A sheared copy 200 long and 60 across: lines at 0..1 and 58..59 across
   * (the frame's long sides), the cells between them, 2..57. The strips are
   * 13..24 and 35..46 across, over the whole length. Every fill is drawn
   * with horizontal lines (rows across) and, transposed, with vertical
   * ones. */
  enum Fill {
    kEmpty,
    kTextOwn,
    kTextOther,
    kTextKept,
    kRemovedOnly,
    kDivider,
    kUpperOnly,
    kWhiteFill,
    kFarUpperOnly, /* text lines in the upper strip of the far cells only */
    kFarText,      /* a line of words in each strip of the far cells */
    kNearText,     /* the same in the near cells, mirrored */
  };
  struct {
    Fill fill;
    int want;
  } cases[] = {{kEmpty, 0},    {kTextOwn, 1},   {kTextOther, 1},   {kTextKept, 1}, {kRemovedOnly, 0},
               {kDivider, 0},  {kUpperOnly, 1}, {kWhiteFill, 0},   {kFarUpperOnly, 1}, {kFarText, 1},
               {kNearText, 1}};
  for (int dir : {FLR_DIR_HORIZONTAL, FLR_DIR_VERTICAL})
    for (auto& c : cases) {
      const bool hor = dir == FLR_DIR_HORIZONTAL;
      WorkImage S(hor ? 200 : 60, hor ? 60 : 200);
      /* u along the lines, v across them */
      auto rect = [&](int u0, int v0, int u1, int v1, uint8_t value) {
        if (hor) S.Rect(u0, v0, u1, v1, value);
        else S.Rect(v0, u0, v1, u1, value);
      };
      rect(0, 0, 199, 1, 1);
      rect(0, 58, 199, 59, 1);
      auto text = [&](uint8_t v) {
        for (int k = 0; k < 9; ++k) rect(6 + k * 22, 10, 23 + k * 22, 49, v);
      };
      switch (c.fill) {
        case kEmpty: break;
        case kTextOwn: text(1); break;
        case kTextOther: text(0); break;
        case kTextKept: text(16); break;
        case kRemovedOnly: text(64); break;
        case kDivider: rect(100, 2, 101, 57, 1); break;
        case kUpperOnly:
          for (int k = 0; k < 6; ++k) rect(6 + k * 30, 12, 25 + k * 30, 26, 0);
          break;
        case kWhiteFill: rect(0, 2, 199, 57, 128); break;
        case kFarUpperOnly:
          for (int k = 0; k < 4; ++k) rect(104 + k * 24, 12, 123 + k * 24, 26, 0);
          break;
        case kFarText:
          /* a word in each strip, shifted from line to line, so the two
           * strips' profiles differ */
          for (int k = 0; k < 4; ++k) {
            rect(100 + k * 25, 14, 111 + k * 25, 23, 0);
            rect(112 + k * 25, 36, 123 + k * 25, 45, 0);
          }
          break;
        case kNearText:
          for (int k = 0; k < 4; ++k) {
            rect(88 - k * 25, 14, 99 - k * 25, 23, 0);
            rect(76 - k * 25, 36, 87 - k * 25, 45, 0);
          }
          break;
      }
      FLRObject o;
      FLRObjectInit(&o, Tag(), 1);
      ZRSpanList lines, gaps;
      ZRSpanListInit(&lines, Tag(), 1);
      ZRSpanListInit(&gaps, Tag(), 1);
      for (auto [a, b] : {std::pair{0, 1}, std::pair{58, 59}}) {
        ZRSpan* sp = ZRSpanListAppend(1, &lines, 2, 10, nullptr);
        sp->iStart = a, sp->iEnd = b;
      }
      ZRSpan* g = ZRSpanListAppend(1, &gaps, 2, 10, nullptr);
      g->iStart = 2, g->iEnd = 57;
      const ZRBox box = hor ? ZRBox{0, 199, 0, 59} : ZRBox{0, 59, 0, 199};
      EXPECT_EQ(FLRHasContentBetweenLines(&o, &S.img, &box, &lines, &gaps, 1, dir), c.want)
          << "fill " << int(c.fill) << ", direction " << dir;
    }
}

/* ---- FLRTouchesLinesAtBothEnds ---- */

TEST(FlrTests, TouchesLinesAtBothEnds) {
  FLRParams p;
  FLRParamsInit(&p, 300);
  /* A horizontal record over x 20..79 whose runs are rows 30..31. */
  std::vector<int32_t> f(60, 30), l(60, 31);
  struct {
    std::vector<std::array<int, 3>> ink; /* x, y, value */
    int ends, want;
  } cases[] = {
      {{{19, 30, 64}, {80, 31, 32}}, 5, 1},  /* line ink beyond both ends, across the runs */
      {{{19, 30, 64}}, 5, 0},                /* one end only */
      {{{22, 29, 64}, {77, 32, 64}}, 5, 1},  /* above the 3rd and below the 58th run */
      {{{22, 29, 64}, {77, 32, 64}}, 2, 0},  /* only the first and last two positions looked at */
      {{{19, 30, 16}, {80, 31, 16}}, 5, 0},  /* kept strokes are not lines (mask 96) */
      {{{19, 29, 64}, {80, 31, 64}}, 5, 0},  /* beyond the end but off the run */
      {{{19, 30, 64}, {80, 31, 32}}, 61, 0}, /* a record shorter than the count */
  };
  for (auto& c : cases) {
    WorkImage im(100, 60);
    im.Rect(20, 30, 79, 31, 1);
    for (auto& i : c.ink) im.at(i[0], i[1]) = uint8_t(i[2]);
    p.iMainWidthHigh = c.ends;
    FLRCandidateTable t{};
    EXPECT_EQ(FLRTouchesLinesAtBothEnds(&im.img, &t, &p, 20, 79, f.data(), l.data(), 96, 1), c.want)
        << c.ink.size() << " " << c.ends;
  }
}

/* ---- FLRJoinedSegmentLabel ---- */

TEST(FlrSegments, JoinedSegmentLabel) {
  PoolGuard guard;
  struct {
    std::vector<std::pair<int, int>> others;
    std::pair<int, int> seg;
    int angle, len300;
    uint8_t type;
    int dirBit, rc;
    uint8_t label;
  } cases[] = {
      {{}, {0, 80}, 0, -1, 3, 1, ZR_SHORTRUN, 16},             /* 81 < 94 */
      {{}, {0, 93}, 0, -1, 3, 1, 0, 64},                       /* 94: long enough */
      {{}, {0, 92}, 0, -1, 3, 1, ZR_SHORTRUN, 16},
      {{{118, 130}}, {0, 80}, 0, -1, 3, 1, 0, 64},             /* joined across a gap of 38 */
      {{{119, 130}}, {0, 80}, 0, -1, 3, 1, ZR_SHORTRUN, 16},   /* 39: not joined */
      {{{20, 62}}, {100, 170}, 0, -1, 3, 1, 0, 64},            /* joined backwards */
      {{{20, 61}}, {100, 170}, 0, -1, 3, 1, ZR_SHORTRUN, 16},
      {{}, {0, 99}, 0, -1, 2, 1, 0, 32},                       /* horizontal not asked */
      {{}, {0, 99}, 0, -1, 2, 2, 0, 64},                       /* vertical asked */
      {{}, {0, 99}, 0, 200, 3, 1, ZR_SHORTRUN, 16},            /* the request's own length */
      {{}, {0, 80}, 60000, -1, 3, 1, 0, 64},                   /* 94 x cos 30 = 81 */
      {{}, {0, 79}, 60000, -1, 3, 1, ZR_SHORTRUN, 16},
  };
  for (auto& c : cases) {
    Fixture s(c.type, c.len300);
    ZRSpanList l;
    ZRSpanListInit(&l, Tag(), 1);
    ZRSpan* seg = ZRSpanListAppend(1, &l, 2, 10, nullptr);
    seg->iStart = c.seg.first, seg->iEnd = c.seg.second;
    for (auto [a, b] : c.others) {
      ZRSpan* o = ZRSpanListAppend(1, &l, 2, 10, nullptr);
      o->iStart = a, o->iEnd = b;
    }
    uint8_t label = 0;
    EXPECT_EQ(FLRJoinedSegmentLabel(seg, &l, c.angle, &s.p, &s.r, c.dirBit, &label), c.rc) << c.seg.second;
    EXPECT_EQ(label, c.label) << c.seg.second << " angle " << c.angle;
  }
}

/* ---- FLRExtractShearedLines ---- */

TEST(FlrSegments, ExtractShearedLinesRelabelsLongSegmentsOnly) {
  PoolGuard guard;
  struct {
    int length;
    uint8_t type;
    uint8_t want;
  } cases[] = {{300, 3, 64}, {300, 2, 32}, {80, 3, 1}};
  for (auto& c : cases) {
    Fixture s(c.type);
    WorkImage im(400, 80);
    const int x0 = 230 - c.length / 2;
    im.Rect(x0, 30, x0 + c.length - 1, 32, 0);
    im.Rect(190, 10, 191, 50, 0); /* a stroke crossing it */
    FLRObject o;
    FLRObjectInit(&o, Tag(), 1);
    ASSERT_EQ(Measure(im, &o, x0, 30, 0), 0);
    /* rows of the line as the one candidate over y */
    ASSERT_EQ(FLRProfileToBitmap(&o.zr_s_ProjectToVerAxis, &o.zr_s_BitmapOfCandidateLinePixLocation_VerAxis, 50, 0,
                                 0),
              0);
    FLRCountCandidateRuns(&o, FLR_AXIS_VER);
    ASSERT_EQ(o.iNumOfCandidateLines_ProjectToVerAxis, 1);
    ZRImageBuffer A{}, B{};
    ZRImageBufferSetOwner(&A, Tag(), 1);
    ZRImageBufferSetOwner(&B, Tag(), 1);
    ZRBuffer shA, shB, counts;
    ZRBufferInit(&shA, nullptr, 0, 0, Tag(), 1);
    ZRBufferInit(&shB, nullptr, 0, 0, Tag(), 1);
    ZRBufferInit(&counts, nullptr, 0, 0, Tag(), 1);
    const ZRBox box{o.iMinX, o.iMaxX, o.iMinY, o.iMaxY};
    ASSERT_EQ(ZRShearBox(1, &im.img, &box, 0, &A, &shA, 128), 0);
    const ZRBox wholeA{0, A.image.iWidth - 1, 0, A.image.iHeight - 1};
    ASSERT_EQ(ZRShearBox(1, &A.image, &wholeA, 90000, &B, &shB, 128), 0);
    ZRBox boxB{};
    const ZRBox wholeB{0, B.image.iWidth - 1, 0, B.image.iHeight - 1};
    ASSERT_EQ(ZRFindValueBox(&B.image, &wholeB, &boxB, 1, 1), 0);
    ZRSpanList lines, gaps;
    ZRSpanListInit(&lines, Tag(), 1);
    ZRSpanListInit(&gaps, Tag(), 1);
    s.t.iAngle = 0;
    EXPECT_EQ(FLRExtractShearedLines(&im.img, &o, &B.image, &boxB, &shB, &shA, &s.t, &s.p, &s.r, 1, &lines, &gaps,
                                     &counts, 3, nullptr),
              ZR_PARAERROR);
    ASSERT_EQ(FLRExtractShearedLines(&im.img, &o, &B.image, &boxB, &shB, &shA, &s.t, &s.p, &s.r, 1, &lines, &gaps,
                                     &counts, 1, nullptr),
              0);
    EXPECT_EQ(im.at(220, 31), c.want) << c.length;
    /* The crossing stroke keeps its pixels, on the line's rows too; the
     * line goes on both sides of it. */
    EXPECT_EQ(im.at(190, 15), 1) << c.length;
    EXPECT_EQ(im.at(190, 31), 1) << c.length;
    EXPECT_EQ(im.at(191, 31), 1) << c.length;
    const int line = c.want == 1 ? 0 : 3 * (c.length - 2);
    EXPECT_EQ(o.iLinePixelNumber, line) << c.length;
    EXPECT_EQ(CountOf(im, c.want), c.want == 1 ? 3 * c.length + 2 * 38 : line) << c.length;
  }
}

/* ---- FLRSelectLineSegments ---- */

/* Hand-made records in position order, linked and listed in the order
 * given by `order` (the sorted list the selection walks). */
struct Records {
  std::vector<FLRCandidateLine> r;
  FLRCandidateTable t{};
  explicit Records(size_t n) : r(n) {}
  FLRCandidateLine& Add(size_t i, int start, int end, int width = 4) {
    FLRCandidateLine& x = r[i];
    std::memset(static_cast<void*>(&x), 0, sizeof x);
    x.iInUse = 1;
    x.iStart = start, x.iEnd = end, x.iLength = end - start + 1;
    x.iFitScoreOfStarts = x.iFitScoreOfEnds = 95;
    x.iWidthUpper = x.iWidthLower = x.iWidthMean = width;
    x.wFlags = FLR_LINE_STRAIGHT | FLR_LINE_REGULAR;
    x.byClass = FLR_CLASS_MAIN;
    return x;
  }
  void Link(const std::vector<int>& order, uint16_t mode = 0) {
    for (size_t i = 0; i < r.size(); ++i) {
      r[i].pPrev = i ? &r[i - 1] : nullptr;
      r[i].pNext = i + 1 < r.size() ? &r[i + 1] : nullptr;
    }
    for (size_t k = 0; k < order.size(); ++k)
      r[order[k]].pNextInList = k + 1 < order.size() ? &r[order[k + 1]] : nullptr;
    t.pThinHead = order.empty() ? nullptr : &r[order[0]];
    t.wMode = mode;
  }
  uint16_t Mark(size_t i) const { return r[i].wFlags & (FLR_LINE_REMOVE | FLR_LINE_KEEP | FLR_LINE_KEEP_UNASKED | 0x60); }
};

const uint16_t kRemove = FLR_LINE_REMOVE, kKeep = FLR_LINE_KEEP, kUnasked = FLR_LINE_KEEP_UNASKED;

TEST(FlrSelect, LongRecordsByRequestAndLength) {
  /* One record 200 long (above t = 94). */
  struct {
    uint8_t type;
    int len300, fit;
    uint16_t want;
  } cases[] = {
      {3, -1, 95, kRemove},   /* asked, R = -1 < 200 */
      {2, -1, 95, kUnasked},  /* not asked: stays black */
      {3, 250, 95, kKeep},    /* asked, R = 250 > 200: 0x108 stays (J < R) */
      {3, 199, 95, kRemove},  /* R < length */
      {3, -1, 85, 0},         /* a fit below 86 */
  };
  for (auto& c : cases) {
    Fixture s(c.type, c.len300);
    Records rec(1);
    rec.Add(0, 100, 299).iFitScoreOfEnds = c.fit;
    rec.Link({0});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(0), c.want) << int(c.type) << " " << c.len300 << " " << c.fit;
    if (c.want) {
      EXPECT_TRUE(rec.r[0].wFlags & 0x08);
    }
  }
  /* 0x108 becomes 0x80 when the walk joins the record up to R */
  Fixture s(3, 250);
  Records rec(2);
  rec.Add(0, 100, 299);
  rec.Add(1, 300, 379);
  rec.Link({0, 1});
  FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
  EXPECT_EQ(rec.Mark(0), kRemove);
  EXPECT_EQ(rec.Mark(1), kRemove);
  EXPECT_EQ(rec.r[1].iWalkState, 16);
}

TEST(FlrSelect, ShortRecordsJoinedThenMarkedByTheirSpan) {
  /* Short records (40 each, t = 94) side by side: the first one listed is
   * joined with its neighbours (0x28 asked / 0x48 not asked), the walk
   * absorbs the rest, and the span J decides. */
  struct {
    int n;          /* records of 40 in a row */
    uint8_t type;
    int len300;
    uint16_t want;  /* of the first listed and every absorbed one */
  } cases[] = {
      {3, 3, -1, kRemove},   /* J 120 >= max(R, t) */
      {2, 3, -1, 0},         /* J 80 < t: no mark */
      {3, 3, 150, kKeep},    /* t <= J 120 < R 150 */
      {4, 3, 150, kRemove},  /* J 160 >= R */
      {3, 2, -1, kUnasked},  /* not asked, J >= R */
      {3, 2, 150, 0},        /* not asked, J < R */
  };
  /* Joined length against the mean width: 10 x 120 must exceed 80 x 15 */
  for (int width : {14, 15}) {
    Fixture s;
    Records rec(3);
    for (int k = 0; k < 3; ++k) rec.Add(k, 100 + 40 * k, 139 + 40 * k, width);
    rec.Link({0, 1, 2});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(0), width == 14 ? kRemove : 0) << width;
  }
  for (auto& c : cases) {
    Fixture s(c.type, c.len300);
    Records rec(c.n);
    for (int k = 0; k < c.n; ++k) rec.Add(k, 100 + 40 * k, 139 + 40 * k);
    std::vector<int> order;
    for (int k = 0; k < c.n; ++k) order.push_back(k);
    rec.Link(order);
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    for (int k = 0; k < c.n; ++k) EXPECT_EQ(rec.Mark(k), c.want) << c.n << " " << int(c.type) << " " << c.len300 << " #" << k;
  }
}

TEST(FlrSelect, ShortRecordsThatCannotBeJoinedAreDropped) {
  Fixture s;
  struct {
    const char* what;
    void (*change)(FLRCandidateLine&);
  } cases[] = {
      {"not straight", [](FLRCandidateLine& x) { x.wFlags &= ~FLR_LINE_STRAIGHT; }},
      {"not regular", [](FLRCandidateLine& x) { x.wFlags &= ~FLR_LINE_REGULAR; }},
      {"uneven widths", [](FLRCandidateLine& x) { x.iWidthUpper = x.iWidthLower + 4; }},
      {"edges apart", [](FLRCandidateLine& x) { x.iAngleOfEnds = 3600; }},
      {"a poor fit", [](FLRCandidateLine& x) { x.iFitScoreOfStarts = 85; }},
  };
  for (auto& c : cases) {
    Records rec(3);
    for (int k = 0; k < 3; ++k) rec.Add(k, 100 + 40 * k, 139 + 40 * k);
    c.change(rec.r[1]);
    rec.Link({1});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(1), 0) << c.what;
  }
  /* widths not matching, another class, or beyond the join gap: not joined */
  for (int variant = 0; variant < 3; ++variant) {
    Records rec(3);
    for (int k = 0; k < 3; ++k) rec.Add(k, 100 + 40 * k, 139 + 40 * k);
    if (variant == 0) rec.r[0].iWidthMean = rec.r[2].iWidthMean = 4 + 12;
    if (variant == 1) rec.r[0].byClass = rec.r[2].byClass = FLR_CLASS_SECOND;
    if (variant == 2) {
      /* far neighbours: the middle one alone is 40, below the 47 of a candidate */
      rec.Add(0, 20, 59), rec.Add(2, 180, 219);
      rec.r[1].iStart = 100, rec.r[1].iEnd = 139, rec.r[1].iLength = 40;
      s.p.iMaxOverlapGap = 100;
    }
    rec.Link({1});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(1), 0) << variant;
    s.p.iMaxOverlapGap = 0;
  }
}

TEST(FlrSelect, AShortRecordMeetingAMarkedOneIsACrossingPiece) {
  /* The joined length must exceed a candidate's 47: 30 + 17 does not. */
  for (int other : {17, 18}) {
    Fixture s;
    Records rec(2);
    rec.Add(0, 200 - other, 199).wFlags |= FLR_LINE_REMOVE | 0x08;
    rec.Add(1, 200, 229);
    rec.Link({1});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(1), other == 18 ? kRemove : 0) << other;
  }
  struct {
    uint8_t type;
    int len300;
    uint16_t want;
  } cases[] = {{3, -1, kRemove}, {3, 150, kKeep}, {2, -1, kUnasked}};
  for (auto& c : cases) {
    Fixture s(c.type, c.len300);
    Records rec(2);
    rec.Add(0, 100, 199).wFlags |= FLR_LINE_REMOVE | 0x08; /* already marked */
    rec.Add(1, 200, 239);
    rec.Link({1});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    /* the span 140 decides against R at once; no walk */
    EXPECT_EQ(rec.Mark(1), c.want) << int(c.type) << " " << c.len300;
    EXPECT_EQ(rec.r[1].iWalkState, 0);
  }
}

TEST(FlrSelect, NeighbourWalkAbsorbsPassesAndStops) {
  Fixture s;
  /* A long record (0) and neighbours after it. */
  struct {
    const char* what;
    void (*change)(Records&);
    int state;       /* of neighbour 1 */
    uint16_t mark;   /* of neighbour 1 */
  } cases[] = {
      {"absorbed", [](Records&) {}, 16, kRemove},
      {"another class", [](Records& r) { r.r[1].byClass = FLR_CLASS_SECOND; }, 32, 0},
      {"not adjacent", [](Records& r) { r.r[1].iStart += 1, r.r[1].iEnd += 1, r.r[2].iStart += 1, r.r[2].iEnd += 1; }, 64, 0},
      {"too wide", [](Records& r) { r.r[1].iWidthUpper = r.r[1].iWidthLower = r.r[1].iWidthMean = 16; }, 0, 0},
      {"poor fit", [](Records& r) { r.r[1].iFitScoreOfEnds = 80; }, 0, 0},
      {"short, edges apart", [](Records& r) { r.r[1].iAngleOfEnds = 3200; }, 0, 0},
      {"short, edges close", [](Records& r) { r.r[1].iAngleOfEnds = 3199; }, 16, kRemove},
  };
  for (auto& c : cases) {
    Records rec(3);
    rec.Add(0, 100, 299);
    rec.Add(1, 300, 339); /* 40: shorter than a candidate */
    rec.Add(2, 340, 539);
    rec.r[2].byClass = FLR_CLASS_THIN; /* ends the walk by its class */
    c.change(rec);
    rec.Link({0});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(0), kRemove) << c.what;
    EXPECT_EQ(rec.r[1].iWalkState, c.state) << c.what;
    EXPECT_EQ(rec.Mark(1), c.mark) << c.what;
  }
  /* A wide neighbour is absorbed only when the one after it is wide too. */
  for (int nextWidth : {7, 8}) {
    Records rec(3);
    rec.Add(0, 100, 299, 4);
    rec.Add(1, 300, 399, 8); /* mean 8 x 10 = 80, not below 4 x 20 */
    rec.Add(2, 400, 499, nextWidth);
    rec.r[1].iWidthLower = rec.r[2].iWidthLower = 6;
    rec.Link({0});
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.r[1].iWalkState, nextWidth == 8 ? 16 : 0) << nextWidth;
  }
}

TEST(FlrSelect, SecondPassMarksRecordsBetweenLines) {
  /* wMode 2: a record touching lines at both ends (0x10) is marked by its
   * line neighbours, or without one by the crossing test on the image. */
  struct {
    const char* what;
    uint16_t prevFlags;
    int prevAngle;  /* end-edge angle of the previous record */
    int width;      /* of the record under test */
    bool touches;
    uint8_t type;
    uint16_t want;
  } cases[] = {
      {"previous removed, narrower", kRemove, 9000, 4, true, 3, kRemove},
      {"previous straight edges", 0, 0, 4, true, 3, kRemove},
      {"not asked", kRemove, 9000, 4, true, 2, kUnasked},
      {"wider than the neighbour", kRemove, 9000, 16, true, 3, 0},
      {"no touching flag", kRemove, 9000, 4, false, 3, 0},
  };
  for (auto& c : cases) {
    Fixture s(c.type);
    Records rec(2);
    rec.Add(0, 100, 199, 4).wFlags |= c.prevFlags;
    rec.r[0].iAngleOfEnds = c.prevAngle;
    rec.Add(1, 210, 260, c.width);
    if (c.touches) rec.r[1].wFlags |= FLR_LINE_TOUCHES;
    rec.Link({1}, 2);
    FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(1), c.want) << c.what;
  }
  /* The next record as the line neighbour (the previous one too far: its
   * end 38 or more before the start), and neither. */
  for (int gap : {37, 38}) {
    for (bool nextMarked : {true, false}) {
      Fixture s;
      Records rec(3);
      rec.Add(0, 100, 210 - gap, 4).iAngleOfEnds = 9000;
      rec.Add(1, 210, 260, 4).wFlags |= FLR_LINE_TOUCHES;
      rec.Add(2, 261, 400, 4).iAngleOfEnds = 9000;
      if (nextMarked) rec.r[2].wFlags |= FLR_LINE_REMOVE;
      rec.r[0].wFlags |= FLR_LINE_REMOVE;
      rec.Link({1}, 2);
      FLRSelectLineSegments(nullptr, &rec.t, &s.p, &s.r, 1);
      EXPECT_EQ(rec.Mark(1), gap == 37 || nextMarked ? kRemove : 0) << gap << " " << nextMarked;
    }
  }
  /* Without a line neighbour: the piece between two crossing lines. */
  for (bool crossing : {true, false}) {
    Fixture s;
    WorkImage im(300, 200);
    im.Rect(50, 40, 51, 160, 64);
    if (crossing) im.Rect(250, 40, 251, 160, 64);
    im.Rect(52, 100, 249, 101, 1);
    Records rec(1);
    rec.Add(0, 52, 249, 2).wFlags |= FLR_LINE_TOUCHES;
    std::vector<int32_t> runs(2 * 198);
    for (int i = 0; i < 198; ++i) runs[i] = 100, runs[198 + i] = 101;
    rec.t.ipRunFirst = runs.data();
    rec.t.iNumOfPositions = 198;
    rec.t.iSpanStart = 52, rec.t.iSpanEnd = 249;
    rec.Link({0}, 2);
    FLRSelectLineSegments(&im.img, &rec.t, &s.p, &s.r, 1);
    EXPECT_EQ(rec.Mark(0), crossing ? kRemove : 0) << crossing;
  }
}

/* ---- FLRCheckWholeObject ---- */

TEST(FlrWhole, OtherAnglesTriedInOrderUntilOneRemovesLine) {
  PoolGuard guard;
  /* A rule of 300 x 2 at angle 0 listed with dominant angles {45°, x, 0}:
   * the first entry is never tried, an angle at which the component is
   * too thick is skipped, and angle 0 finds the line. One angle only:
   * nothing is tried. */
  struct {
    std::vector<int32_t> angles;
    int32_t direction;
    uint8_t want;
  } cases[] = {
      {{0}, 1, 1},
      {{0, 0}, 1, 64},
      {{0, 45000, 0}, 1, 64},
      {{0, 45000}, 1, 1},  /* 45 degrees: far too thick across */
      {{0, 0}, 2, 1}, /* as a vertical line it is far too wide */
  };
  for (auto& c : cases) {
    Fixture s;
    WorkImage im(400, 60);
    im.Rect(50, 30, 349, 31, 0);
    FLRObject o;
    FLRObjectInit(&o, Tag(), 1);
    ASSERT_EQ(Measure(im, &o, 50, 30, 0), 0);
    o.iNumOfAngles = int32_t(c.angles.size());
    for (size_t k = 0; k < c.angles.size(); ++k) o.iAngle[k] = c.angles[k];
    o.iLineDirection = c.direction;
    o.iMinSide = 2;
    ASSERT_EQ(FLRCheckWholeObject(&im.img, &s.t, &s.p, 50, 30, &o, 1, nullptr, &s.r, &s.w), 0);
    EXPECT_EQ(im.at(200, 30), c.want) << c.angles.size() << " dir " << c.direction;
  }
}

}  // namespace
