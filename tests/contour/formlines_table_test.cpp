/*
 * formlines_table_test.cpp - the candidate table of form-lines removal: runs
 * across a line, their classes, the segment records and their lists
 */
#include <gtest/gtest.h>

#include <cstring>

#include "contour/formlines/flrfit.h"
#include "contour/formlines/flrprojection.h"
#include "contour/formlines/flrtable.h"
#include "flr_support.h"

namespace {

using namespace flrtest;

struct Fixture {
  FLRObject o;
  FLRCandidateTable t;
  FLRParams p;
  Fixture(int dpi = 300) {
    FLRObjectInit(&o, Tag(), 1);
    FLRCandidateTableInit(&t, Tag(), 1);
    FLRParamsInit(&p, dpi);
  }
  int32_t First(int i) const { return t.ipRunFirst[i]; }
  int32_t Last(int i) const { return t.ipRunFirst[t.iNumOfPositions + i]; }
};

/* Cuts the positions into stretches of equal class and adds one record each. */
int Cut(const ZRImage* img, Fixture& f, int dir) {
  f.t.iSpanStart = dir == 1 ? f.o.iMinX : f.o.iMinY;
  f.t.iSpanEnd = dir == 1 ? f.o.iMaxX : f.o.iMaxY;
  FLRCandidateTableReset(&f.t);
  int added = 0;
  const int n = f.t.iNumOfPositions;
  for (int i = 0; i < n;) {
    const uint8_t c = f.t.cpClass[i] & 0xFC;
    int j = i;
    while (j + 1 < n && (f.t.cpClass[j + 1] & 0xFC) == c) ++j;
    if (c != 0 && FLRAddCandidateLine(img, &f.t, &f.p, f.t.iSpanStart + i, f.t.iSpanStart + j, c, dir) == 0) ++added;
    i = j + 1;
  }
  return added;
}

TEST(FlrTable, FillFollowsRunsBeyondTheBandMarksGapsAndCaps) {
  PoolGuard guard;
  WorkImage im(120, 140);
  Fixture f;
  /* A horizontal bar 4 high at rows 20..23, columns 10..59; at column 30 a
   * stroke runs down to row 130 (a run of 111); at column 40 a second dot
   * lies below a gap; column 50 is empty. */
  im.Rect(10, 20, 59, 23, 1);
  im.Rect(30, 20, 30, 130, 1);
  im.Set(40, 26, 1);
  im.Rect(50, 20, 50, 23, 128);
  f.o.iMinX = 10, f.o.iMaxX = 59, f.o.iMinY = 20, f.o.iMaxY = 130;
  f.o.wRunLengthHistogram[4] = 1000;
  /* band rows 21..26 in projection positions (no shift): bin b is row 20 + b */
  ASSERT_EQ(FLRFillCandidateTable(&im.img, &f.o, &f.t, &f.p, 1, 6, 1, 1), 0);
  ASSERT_EQ(f.t.iNumOfPositions, 50);
  EXPECT_EQ(f.First(0), 20); /* followed back from the band's first row */
  EXPECT_EQ(f.Last(0), 23);
  EXPECT_EQ(f.First(20), 20);
  EXPECT_EQ(f.Last(20), 20 + 78); /* 111 pixels stored as 79 */
  EXPECT_EQ(f.First(30), 20);
  EXPECT_EQ(f.Last(30), 24); /* 4 + 1 pixels counted */
  EXPECT_EQ(f.t.cpClass[30], FLR_CLASS_GAP);
  EXPECT_EQ(f.t.cpClass[0], 0);
  EXPECT_EQ(f.First(40), -1);
  EXPECT_EQ(f.Last(40), -2);
  EXPECT_EQ(f.t.wRunLengthHistogram[4], 47);
  EXPECT_EQ(f.t.wRunLengthHistogram[5], 1);
  EXPECT_EQ(f.t.wRunLengthHistogram[79], 1);
  EXPECT_EQ(f.t.wNumOfLongRuns, 1);
  EXPECT_EQ(f.o.wRunLengthHistogram[4], 1047);
  /* a band starting inside the bar: the run is followed upwards */
  ASSERT_EQ(FLRFillCandidateTable(&im.img, &f.o, &f.t, &f.p, 2, 2, 1, 1), 0);
  EXPECT_EQ(f.First(0), 20);
  EXPECT_EQ(f.Last(0), 23);
  EXPECT_EQ(f.t.wRunLengthHistogram[4], 48); /* afresh; the dot below the gap is out of the band */
  EXPECT_EQ(FLRFillCandidateTable(&im.img, &f.o, &f.t, &f.p, 1, 6, 1, 3), ZR_PARAERROR);
}

TEST(FlrTable, FillVerticalWithShiftsAtEveryBorder) {
  PoolGuard guard;
  /* A thick vertical bar at 3 degrees off vertical through the whole page,
   * and a band that reaches past the image on both sides: every scan stays
   * on the page (ASan would catch it otherwise). */
  WorkImage im(60, 200);
  DrawBar(im, 30, 100, 260, 6, 93, 0);
  for (int x = 0; x < 60; ++x) im.at(x, 0) = 0, im.at(x, 199) = 0; /* touches the top and bottom */
  for (int y = 0; y < 200; ++y) im.at(0, y) = 0, im.at(59, y) = 0;  /* and both sides */
  Fixture f;
  ASSERT_EQ(Measure(im, &f.o, 0, 0, 93000), 0);
  EXPECT_EQ(f.o.iMinX, 0);
  EXPECT_EQ(f.o.iMaxY, 199);
  FLRBorderFlags(&im.img, &f.o);
  for (auto band : {std::pair<int, int>{-500, 500}, {0, 80}, {50, 1000}, {-90, -1}}) {
    ASSERT_EQ(FLRFillCandidateTable(&im.img, &f.o, &f.t, &f.p, band.first, band.second, 1, 2), 0);
    ASSERT_EQ(f.t.iNumOfPositions, 200);
    for (int i = 0; i < 200; ++i) {
      if (f.First(i) < 0) continue;
      EXPECT_GE(f.First(i), 0);
      EXPECT_LT(f.Last(i), 60);
    }
  }
  ASSERT_EQ(FLRFillCandidateTable(&im.img, &f.o, &f.t, &f.p, -500, 500, 1, 1), 0);
  FLRFindWidthPeaks(300, &f.t, &f.p);
  FLRClassifyRuns(&f.o, &f.t, &f.p, 1);
  Cut(&im.img, f, 1);
  f.t.wMode = 2;
  Cut(&im.img, f, 1);
  EXPECT_EQ(FLRRelabelBox(&im.img, &f.o, 1, 16), 0);
}

TEST(FlrTable, Classes) {
  Fixture f;
  int32_t runs[2] = {0, 0};
  uint8_t cls[1];
  f.t.ipRunFirst = runs;
  f.t.cpClass = cls;
  f.t.iCapacity = f.t.iNumOfPositions = 1;
  f.o.iMinX = f.o.iMaxX = 0;
  auto classOf = [&](int g) {
    runs[0] = 10;
    runs[1] = 10 + g - 1;
    cls[0] = 0;
    FLRClassifyRuns(&f.o, &f.t, &f.p, 1);
    return int(cls[0]);
  };
  /* without a second range: main 3..5 */
  f.p.iMainWidthLow = 3, f.p.iMainWidthHigh = 5, f.p.iSecondWidthLow = -1, f.p.iSecondWidthHigh = -1;
  const int single[][2] = {{0, 1}, {1, 16}, {2, 16}, {3, 4}, {5, 4}, {6, 64}, {79, 64}, {80, 128}};
  for (auto& c : single) EXPECT_EQ(classOf(c[0]), c[1]) << c[0];
  /* with a second range 9..11 */
  f.p.iSecondWidthLow = 9, f.p.iSecondWidthHigh = 11;
  const int both[][2] = {{0, 1}, {2, 16}, {4, 4}, {7, 32}, {10, 8}, {12, 64}, {90, 128}};
  for (auto& c : both) EXPECT_EQ(classOf(c[0]), c[1]) << c[0];
  /* second range below the main one */
  f.p.iMainWidthLow = 9, f.p.iMainWidthHigh = 11, f.p.iSecondWidthLow = 3, f.p.iSecondWidthHigh = 5;
  const int below[][2] = {{2, 16}, {4, 8}, {7, 32}, {10, 4}};
  for (auto& c : below) EXPECT_EQ(classOf(c[0]), c[1]) << c[0];
  EXPECT_EQ(FLRClassifyRuns(&f.o, &f.t, &f.p, 0), ZR_PARAERROR);
}

TEST(FlrTable, OneClassGivesOneRecordAndStraightBarsAreFlagged) {
  PoolGuard guard;
  WorkImage im(200, 60);
  im.Rect(20, 30, 179, 32, 0);
  Fixture f;
  ASSERT_EQ(Measure(im, &f.o, 20, 30, 0), 0);
  ASSERT_EQ(FLRFillCandidateTable(&im.img, &f.o, &f.t, &f.p, 0, 2, 1, 1), 0);
  f.p.iMainWidthHighMax = f.p.iSecondWidthHighMax = -1;
  f.p.iMainWidthLowMin = f.p.iSecondWidthLowMin = 80;
  ASSERT_EQ(FLRFindWidthPeaks(300, &f.t, &f.p), 0);
  EXPECT_EQ(f.p.iMainWidthLow, 3);
  ASSERT_EQ(FLRClassifyRuns(&f.o, &f.t, &f.p, 1), 0);
  ASSERT_EQ(Cut(&im.img, f, 1), 1);
  const FLRCandidateLine& r = f.t.first.aRecords[0];
  EXPECT_EQ(r.iStart, f.t.iSpanStart);
  EXPECT_EQ(r.iEnd, f.t.iSpanEnd);
  EXPECT_EQ(r.iLength, 160);
  EXPECT_EQ(r.byClass, FLR_CLASS_MAIN);
  EXPECT_EQ(r.wFlags & 3, 3); /* straight and regular */
  EXPECT_EQ(r.iAngleOfStarts, 0);
  EXPECT_GE(r.iFitScoreOfStarts, 99);
  EXPECT_EQ(r.iWidthMean, 3);
  EXPECT_EQ(f.t.first.iUsed, 1);
  ASSERT_EQ(FLRBuildClassLists(&f.t), 0);
  EXPECT_EQ(f.t.pThinHead, &f.t.first.aRecords[0]);
  EXPECT_EQ(f.t.pThinCursor, f.t.pThinHead);
  EXPECT_EQ(f.t.pWideHead, nullptr);
}

TEST(FlrTable, SecondBlockIsReusedAfterAReset) {
  PoolGuard guard;
  WorkImage im(400, 20);
  Fixture f;
  f.t.iSpanStart = 0;
  f.t.iSpanEnd = 299;
  std::vector<int32_t> runs(600, 5);
  std::vector<uint8_t> cls(300, FLR_CLASS_THIN);
  f.t.ipRunFirst = runs.data();
  f.t.cpClass = cls.data();
  f.t.iCapacity = f.t.iNumOfPositions = 300;
  for (int k = 0; k < 101; ++k) ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, k, k, FLR_CLASS_THIN, 1), 0);
  ASSERT_NE(f.t.first.pNext, nullptr);
  FLRCandidateBlock* second = f.t.first.pNext;
  EXPECT_EQ(second->iUsed, 1);
  EXPECT_EQ(f.t.first.aRecords[99].pNext, &second->aRecords[0]);
  EXPECT_EQ(second->aRecords[0].pPrev, &f.t.first.aRecords[99]);
  EXPECT_EQ(second->aRecords[0].iStart, 100);
  FLRCandidateTableReset(&f.t);
  EXPECT_EQ(f.t.first.iUsed, 0);
  EXPECT_EQ(second->iUsed, 0);
  EXPECT_EQ(f.t.first.aRecords[5].iInUse, 0);
  EXPECT_EQ(f.t.first.aRecords[5].pNext, &f.t.first.aRecords[6]);
  {
    FailAlloc none(0);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, k, k, FLR_CLASS_THIN, 1), 0) << k;
    EXPECT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 200, 200, FLR_CLASS_THIN, 1), ZR_LOWMEMORY);
  }
  EXPECT_EQ(second->iUsed, 100);
  /* the walk of the class lists crosses the blocks */
  ASSERT_EQ(FLRBuildClassLists(&f.t), 0);
  int n = 0;
  for (FLRCandidateLine* r = f.t.pThinHead; r; r = r->pNextInList) ++n;
  EXPECT_EQ(n, 200);
  EXPECT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 5, 5, FLR_CLASS_EMPTY | FLR_CLASS_GAP, 1), ZR_PARAERROR);
  EXPECT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 5, 300, FLR_CLASS_THIN, 1), ZR_PARAERROR);
  FLRCandidateTableReset(&f.t);
  EXPECT_EQ(FLRBuildClassLists(&f.t), ZR_NODATA);
}

TEST(FlrTable, ThinRecordsGetNoFitsAndShortOnesNeverTouch) {
  PoolGuard guard;
  /* Vertical lines (label 64) at columns 19 and 81 and a bar between them. */
  WorkImage im(120, 60);
  im.Rect(19, 0, 19, 59, 64);
  im.Rect(81, 0, 81, 59, 64);
  im.Rect(20, 30, 80, 32, 1);
  Fixture f;
  f.t.wMode = 2;
  f.o.iMinX = 20, f.o.iMaxX = 80, f.o.iMinY = 30, f.o.iMaxY = 32;
  ASSERT_EQ(FLRFillCandidateTable(&im.img, &f.o, &f.t, &f.p, 0, 2, 1, 1), 0);
  f.t.iSpanStart = 20, f.t.iSpanEnd = 80;
  f.p.iMainWidthHigh = 5;
  ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 20, 80, FLR_CLASS_THIN, 1), 0);
  const FLRCandidateLine& thin = f.t.first.aRecords[0];
  EXPECT_EQ(thin.iAngleOfStarts, 0);
  EXPECT_EQ(thin.iFitScoreOfStarts, 0);
  EXPECT_EQ(thin.iWidthMean, 0);
  EXPECT_EQ(thin.wFlags, FLR_LINE_TOUCHES); /* both ends meet the lines */
  ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 20, 80, FLR_CLASS_MAIN, 1), 0);
  EXPECT_EQ(f.t.first.aRecords[1].wFlags & FLR_LINE_TOUCHES, FLR_LINE_TOUCHES);
  /* one end alone is not enough */
  ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 20, 60, FLR_CLASS_THIN, 1), 0);
  EXPECT_EQ(f.t.first.aRecords[2].wFlags, 0);
  /* a segment shorter than iMainWidthHigh positions never touches */
  f.p.iMainWidthHigh = 62;
  ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 20, 80, FLR_CLASS_THIN, 1), 0);
  EXPECT_EQ(f.t.first.aRecords[3].wFlags, 0);
  f.p.iMainWidthHigh = 61;
  ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 20, 80, FLR_CLASS_THIN, 1), 0);
  EXPECT_EQ(f.t.first.aRecords[4].wFlags, FLR_LINE_TOUCHES);
  /* first pass: no touch test */
  f.t.wMode = 1;
  ASSERT_EQ(FLRAddCandidateLine(&im.img, &f.t, &f.p, 20, 80, FLR_CLASS_THIN, 1), 0);
  EXPECT_EQ(f.t.first.aRecords[5].wFlags, 0);
}

TEST(FlrTable, SortByLengthPutsTheLaterOfEqualsFirst) {
  FLRCandidateLine r[4] = {};
  const int len[4] = {5, 9, 5, 9};
  for (int i = 0; i < 4; ++i) {
    r[i].iLength = len[i];
    r[i].pNextInList = i < 3 ? &r[i + 1] : nullptr;
  }
  FLRCandidateLine* head = &r[0];
  FLRCandidateLine* result = nullptr;
  ASSERT_EQ(FLRSortByLength(&head, &result), 0);
  EXPECT_EQ(head, result);
  std::vector<FLRCandidateLine*> order;
  for (FLRCandidateLine* p = head; p; p = p->pNextInList) order.push_back(p);
  EXPECT_EQ(order, (std::vector<FLRCandidateLine*>{&r[3], &r[1], &r[2], &r[0]}));
  FLRCandidateLine* empty = nullptr;
  EXPECT_EQ(FLRSortByLength(&empty, &result), ZR_NODATA);
}

TEST(FlrTable, ThinLineCoverKeepsAndWithdraws) {
  Fixture f;
  f.t.iSpanStart = 0, f.t.iSpanEnd = 299;
  FLRCandidateLine* r = f.t.first.aRecords;
  auto set = [&](int i, int s, int e, uint16_t flags) {
    r[i].iStart = s, r[i].iEnd = e, r[i].iLength = e - s + 1, r[i].wFlags = flags;
  };
  auto chain = [&](int n) {
    f.t.pThinHead = &r[0];
    for (int i = 0; i < n; ++i) r[i].pNextInList = i + 1 < n ? &r[i + 1] : nullptr;
  };
  /* 80 + 80 = 160 >= 150, starts at 90 <= 99, ends at 210 >= 199: kept */
  set(0, 90, 169, FLR_LINE_REMOVE | FLR_LINE_STRAIGHT);
  set(1, 131, 210, FLR_LINE_REMOVE);
  set(2, 0, 299, 0);
  chain(3);
  FLRCheckThinLineCover(&f.t);
  EXPECT_EQ(r[0].wFlags, FLR_LINE_REMOVE | FLR_LINE_STRAIGHT);
  EXPECT_EQ(r[1].wFlags, FLR_LINE_REMOVE);
  /* ending one short of two thirds: withdrawn, the keep marks stay */
  set(1, 131, 198, FLR_LINE_REMOVE | FLR_LINE_KEEP);
  set(0, 90, 181, FLR_LINE_REMOVE | FLR_LINE_STRAIGHT);
  FLRCheckThinLineCover(&f.t);
  EXPECT_EQ(r[0].wFlags, FLR_LINE_STRAIGHT);
  EXPECT_EQ(r[1].wFlags, FLR_LINE_KEEP);
  EXPECT_EQ(r[2].wFlags, 0);
  /* only on first passes when asked through the wrapper */
  set(0, 100, 120, FLR_LINE_REMOVE);
  f.t.wMode = 2;
  FLRCheckThinLineCoverIfFirstPass(&f.t);
  EXPECT_EQ(r[0].wFlags, FLR_LINE_REMOVE);
  f.t.wMode = 1;
  FLRCheckThinLineCoverIfFirstPass(&f.t);
  EXPECT_EQ(r[0].wFlags, 0);
}

}  // namespace
