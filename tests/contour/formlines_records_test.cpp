/*
 * formlines_records_test.cpp - thresholds from the resolution, the records'
 * initialisers and resets, and the chunked pool lists of form-lines removal
 */
#include <gtest/gtest.h>

#include <cstring>

#include "contour/formlines/flrrecords.h"
#include "flr_support.h"

namespace {

using namespace flrtest;

// Checks what the records hold after being initialised, reset, grown and copied; nothing here
// draws or reads an image. The parameter tests compare thresholds against a table of worked
// figures. The list tests fill a list's inline block, force a further chunk, then reset and refill
// it. FailAlloc limits how many allocations may succeed, which proves that memory is reused or
// that a shortage is reported. Tests that append to lists or reserve buffers set up a PoolGuard
// first.
struct Expected {
  int dpi;
  int smallObj, margin, spacing, thick, maxThick, pieceWidth, candidate, minLine, tolerance, joinGap, bar, shortLen,
      shortWidth;
};

/* At 300 dpi the figures are the worked ones; 200 and 600 follow d*k/254. */
const Expected kParams[] = {
    {300, 165, 17, 23, 12, 18, 24, 47, 94, 12, 38, 35, 377, 42},
    {200, 110, 11, 15, 8, 12, 16, 31, 62, 8, 25, 23, 251, 28},
    {600, 330, 35, 47, 24, 36, 47, 94, 188, 24, 76, 70, 755, 85},
};

// The three resolutions together pin down the rounding. With k = 80 the minimal line length is
// 94.49, 62.99 and 188.98, and the table wants 94, 62 and 188, so rounding to the nearest would
// fail at 200 and 600 dpi.
TEST(FlrParams, FromTheResolution) {
  for (const Expected& e : kParams) {
    FLRParams p;
    // Filling with a non-zero pattern exposes a field the initialiser forgets; the fields expected
    // to be 0 could otherwise pass by luck.
    std::memset(&p, 0x5a, sizeof p);
    FLRParamsInit(&p, e.dpi);
    SCOPED_TRACE(e.dpi);
    EXPECT_EQ(p.iMaxSmallObjWidth, e.smallObj);
    EXPECT_EQ(p.iMaxSmallObjHeight, e.smallObj);
    EXPECT_EQ(p.iThicknessMargin, e.margin);
    EXPECT_EQ(p.iMinLineSpacing, e.spacing);
    EXPECT_EQ(p.iMinThickLineWidth, e.thick);
    EXPECT_EQ(p.iMaxLineThickness, e.maxThick);
    EXPECT_EQ(p.iMaxPieceWidth, e.pieceWidth);
    EXPECT_EQ(p.iMinCandidateLength, e.candidate);
    EXPECT_EQ(p.iMinLineLength, e.minLine);
    EXPECT_EQ(p.iWidthTolerance, e.tolerance);
    EXPECT_EQ(p.iMaxJoinGap, e.joinGap);
    EXPECT_EQ(p.iMinBarWidth, e.bar);
    EXPECT_EQ(p.iMaxShortLineLength, e.shortLen);
    EXPECT_EQ(p.iMaxShortLineWidth, e.shortWidth);
    // From here on the values are the same at every resolution: ratios, angles, scores and counts
    // do not scale with the dpi.
    EXPECT_EQ(p.iMinLengthToWidthTenths, 80);
    EXPECT_EQ(p.iMaxWidthRatioTenths, 20);
    EXPECT_EQ(p.iMaxNeighbourAngleDiff, 3200);
    EXPECT_EQ(p.iMaxEdgeAngleDiff, 3600);
    EXPECT_EQ(p.iMinFitScore, 86);
    EXPECT_EQ(p.iGoodFitScore, 90);
    EXPECT_EQ(p.iMaxOverlapGap, 0);
    EXPECT_EQ(p.iNearInkRadiusMm, 2);
    EXPECT_EQ(p.iMaxParts, 3000);
    EXPECT_EQ(p.iMainWidthHigh, 0);
    EXPECT_EQ(p.iSecondWidthLowMin, 0);
  }
}

TEST(FlrParams, RequestScalesTheMinimalLength) {
  // Lengths are given for 300 dpi and scaled by dpi / 300, rounding down: 7 at 200 dpi is 4.67 and
  // becomes 4. A length of -1 is a marker and must pass unscaled, since at 600 dpi it would turn
  // into -2.
  struct {
    int len300, dpi, want;
  } cases[] = {{-1, 600, -1}, {-1, 200, -1}, {300, 600, 600}, {300, 300, 300}, {300, 200, 200}, {0, 600, 0}, {7, 200, 4}};
  for (auto c : cases) {
    FLRRequest r;
    FLRRequestInit(&r, 3, c.len300, c.dpi);
    EXPECT_EQ(r.iMinLineLength, c.want) << c.len300 << " at " << c.dpi;
    EXPECT_EQ(r.byLineType, 3);
  }
}

TEST(FlrLists, HundredAndOneAppendsUseOneFurtherChunkAndResetsReuseIt) {
  PoolGuard guard;
  FLRObjectList list;
  FLRObjectListInit(&list, Tag(), ZR_ALLOC_TRACKED);
  FLRObjectEntry* last = nullptr;
  for (int i = 0; i < 101; ++i) {
    // Starting from 99 shows that a successful append writes 0 to the status itself.
    int st = 99;
    last = FLRObjectListAppend(1, &list, 2, 0, &st);
    ASSERT_NE(last, nullptr) << i;
    ASSERT_EQ(st, 0);
    last->iSeedX = i;
    // The first 100 entries lie in the list's own array, in order; only entry 100 has to come from
    // a further chunk.
    if (i < 100) {
      EXPECT_EQ(last, &list.aNodes[i]);
    }
  }
  EXPECT_EQ(list.iCount, 101);
  ASSERT_NE(list.first.pNext, nullptr);
  EXPECT_EQ(list.first.pNext->iCapacity, 100);
  EXPECT_EQ(list.first.pNext->iUsed, 1);
  EXPECT_EQ(list.first.pNext->pNext, nullptr);
  EXPECT_EQ(last, &list.first.pNext->pNodes[0]);
  int n = 0;
  // The links must lead from the inline array into the chunk without a break, so the seeds read 0
  // to 100 in the order of appending.
  for (FLRObjectEntry* e = list.pHead; e; e = e->pNext) EXPECT_EQ(e->iSeedX, n++);
  EXPECT_EQ(n, 101);

  /* After a reset the same 101 appends allocate nothing. */
  FLRObjectListClear(&list);
  {
    FailAlloc none(0);
    for (int i = 0; i < 101; ++i) {
      int st = 99;
      FLRObjectEntry* e = FLRObjectListAppend(1, &list, 2, 0, &st);
      ASSERT_NE(e, nullptr) << i;
      // Getting the very same address as before the reset shows that the chunk stayed attached and
      // was emptied, not replaced.
      if (i == 100) {
        EXPECT_EQ(e, last);
      }
    }
    /* the 201st would need memory */
    for (int i = 101; i < 200; ++i) ASSERT_NE(FLRObjectListAppend(1, &list, 2, 0, nullptr), nullptr);
    // Both blocks are now full, 100 inline and 100 in the chunk. The refused append must leave the
    // count at 200.
    int st = 0;
    EXPECT_EQ(FLRObjectListAppend(1, &list, 2, 0, &st), nullptr);
    EXPECT_EQ(st, ZR_LOWMEMORY);
  }
  EXPECT_EQ(list.iCount, 200);
}

TEST(FlrLists, AppendRefusals) {
  PoolGuard guard;
  FLRSpanList spans;
  FLRSpanListInit(&spans, Tag(), ZR_ALLOC_TRACKED);
  int st = 0;
  for (int i = 0; i < 5; ++i) ASSERT_NE(FLRSpanListAppend(&spans, 1, 0, &st), nullptr);
  /* the inline five are used up: mode 1 with no chunk size */
  EXPECT_EQ(FLRSpanListAppend(&spans, 1, 0, &st), nullptr);
  EXPECT_EQ(st, ZR_PARAERROR);
  // The refusal did no harm to the list: the same call with a chunk size of 3 succeeds and gives
  // the sixth entry.
  ZRSpan* s = FLRSpanListAppend(&spans, 1, 3, &st);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(spans.first.pNext->iCapacity, 3);
  EXPECT_EQ(spans.iCount, 6);
  FLRSpanList other;
  // Allocation type 7 is not supported, but this shows only when memory is needed, so the five
  // inline entries still succeed.
  FLRSpanListInit(&other, Tag(), 7);
  for (int i = 0; i < 5; ++i) ASSERT_NE(FLRSpanListAppend(&other, 2, 0, &st), nullptr);
  EXPECT_EQ(FLRSpanListAppend(&other, 2, 0, &st), nullptr);
  EXPECT_EQ(st, ZR_UNSUPPORT);
  // The list is still full and its type still unsupported, so getting ZR_NOTINIT shows that
  // validity is tested before either.
  other.iValid = 0;
  EXPECT_EQ(FLRSpanListAppend(&other, 2, 0, &st), nullptr);
  EXPECT_EQ(st, ZR_NOTINIT);
  EXPECT_EQ(FLRObjectListAppend(3, nullptr, 2, 0, &st), nullptr);
  EXPECT_EQ(st, ZR_PARAERROR);
  /* out of memory for a further chunk */
  FLRObjectList list;
  FLRObjectListInit(&list, Tag(), ZR_ALLOC_TRACKED);
  for (int i = 0; i < 100; ++i) ASSERT_NE(FLRObjectListAppend(1, &list, 2, 0, &st), nullptr);
  FailAlloc none(0);
  EXPECT_EQ(FLRObjectListAppend(1, &list, 2, 0, &st), nullptr);
  EXPECT_EQ(st, ZR_LOWMEMORY);
  EXPECT_EQ(list.iCount, 100);
}

TEST(FlrRecords, ObjectResetKeepsEveryBuffer) {
  PoolGuard guard;
  FLRObject o;
  FLRObjectInit(&o, Tag(), ZR_ALLOC_TRACKED);
  EXPECT_EQ(o.iMinSide, 65536);
  EXPECT_EQ(o.zr_s_Work[3].lOwner, Tag());
  EXPECT_EQ(o.zr_s_BitmapOfCandidateLinePixLocation_VerAxis.iAllocType, ZR_ALLOC_TRACKED);
  ZRBuffer* bufs[] = {&o.zr_s_ProjectToHorAxis, &o.zr_s_ProjectToVerAxis, &o.zr_s_FilteredProjectToHorAxis,
                      &o.zr_s_FilteredProjectToVerAxis, &o.zr_s_RowShift, &o.zr_s_ColumnShift,
                      &o.zr_s_BitmapOfCandidateLinePixLocation_HorAxis,
                      &o.zr_s_BitmapOfCandidateLinePixLocation_VerAxis, &o.zr_s_Work[0], &o.zr_s_Work[1],
                      &o.zr_s_Work[2], &o.zr_s_Work[3]};
  std::vector<char*> data;
  // Each buffer gets memory and a non-zero count, and its address is kept to compare after the
  // reset.
  for (ZRBuffer* b : bufs) {
    ASSERT_EQ(ZRBufferReserve(1, b, 64, false, true), 0);
    b->iDataNumber = 7;
    data.push_back(b->cpBuf);
  }
  o.iAngle[3] = 5;
  o.iNumOfAngles = 4;
  o.iExtent_Hor = 9;
  o.wRunLengthHistogram[4] = 3;
  o.iNumOfFullLines_HorAxis = 2;
  o.iMinSide = 4;
  FLRObjectReset(&o);
  for (size_t i = 0; i < data.size(); ++i) {
    // The reset empties a buffer by its count alone; address and size stay, so the next use of the
    // object need not allocate again.
    EXPECT_EQ(bufs[i]->cpBuf, data[i]) << i;
    EXPECT_EQ(bufs[i]->iBufSize, 64) << i;
    EXPECT_EQ(bufs[i]->iDataNumber, 0) << i;
  }
  EXPECT_EQ(o.iAngle[3], 0);
  EXPECT_EQ(o.iNumOfAngles, 0);
  EXPECT_EQ(o.iExtent_Hor, 0);
  EXPECT_EQ(o.wRunLengthHistogram[4], 0);
  // This field goes back to its initial 65536, not to 0, so clearing the whole record with zeros
  // would be wrong.
  EXPECT_EQ(o.iMinSide, 65536);
  EXPECT_EQ(o.iNumOfFullLines_HorAxis, 2); /* counted afresh whenever used */
}

TEST(FlrRecords, TableInitLinksTheFirstBlock) {
  FLRCandidateTable t;
  FLRCandidateTableInit(&t, Tag(), ZR_ALLOC_TRACKED);
  // The records are chained in array order, with null at both ends of the block.
  EXPECT_EQ(t.first.aRecords[0].pPrev, nullptr);
  EXPECT_EQ(t.first.aRecords[0].pNext, &t.first.aRecords[1]);
  EXPECT_EQ(t.first.aRecords[99].pPrev, &t.first.aRecords[98]);
  EXPECT_EQ(t.first.aRecords[99].pNext, nullptr);
  EXPECT_EQ(t.pCurrent, &t.first);
  // The capacity refers to the arrays with one entry per position, not to the 100 records of the
  // first block, so it starts at 0.
  EXPECT_EQ(t.iCapacity, 0);
  FLRWorkBuffers w;
  FLRWorkBuffersInit(&w, Tag(), ZR_ALLOC_TRACKED);
  EXPECT_EQ(w.aBuf[8].lOwner, Tag());
  EXPECT_EQ(w.lOwner, Tag());
}

TEST(FlrBarcodeLists, ChainsCopiesAndGroups) {
  PoolGuard guard;
  FLRListHead head;
  FLRListHeadInit(&head, Tag(), ZR_ALLOC_TRACKED);
  int st = 0;
  FLRBarcodeLineList* a = FLRBarcodeLineListAdd(&head, &st);
  FLRBarcodeLineList* b = FLRBarcodeLineListAdd(&head, &st);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(head.pFirst, a);
  EXPECT_EQ(head.pLast, b);
  for (int i = 0; i < 150; ++i) {
    FLRBarcodeLine* n = FLRBarcodeLineListAppend(a, 2, 0, &st);
    ASSERT_NE(n, nullptr);
    n->aPayload[0] = i;
  }
  // The destination comes first. The copy must keep both the number and the order of the entries.
  ASSERT_EQ(FLRBarcodeLineListCopy(b, a), 0);
  EXPECT_EQ(b->iCount, 150);
  int64_t k = 0;
  for (FLRBarcodeLine* n = b->pHead; n; n = n->pNext) EXPECT_EQ(n->aPayload[0], k++);
  FLRBarcodeLineListReset(a);
  EXPECT_EQ(a->iCount, 0);
  EXPECT_EQ(FLRBarcodeLineListUnlink(&head, a), 0);
  EXPECT_EQ(head.pFirst, b);
  // A list no longer in the chain is refused. The record is used again below, so unlinking must
  // leave it in memory.
  EXPECT_EQ(FLRBarcodeLineListUnlink(&head, a), ZR_UNSUPPORT);
  a->iValid = 0;
  EXPECT_EQ(FLRBarcodeLineListCopy(a, b), ZR_NOTINIT);

  FLRListHead groups;
  FLRListHeadInit(&groups, Tag(), ZR_ALLOC_TRACKED);
  FLRBarcodeGroup* g = FLRBarcodeGroupAdd(&groups);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->spans.iValid, 1);
  EXPECT_EQ(g->zr_s_Shift.lOwner, Tag());
  {
    /* the bars come from the functions that refuse below: a block grows
     * through the allocator that made it */
    FailAlloc counting(1 << 30);
    ASSERT_EQ(FLRBarEntriesResize(&g->pBars, &g->iNumOfBars, 10, Tag(), ZR_ALLOC_TRACKED), 0);
  }
  EXPECT_EQ(g->iNumOfBars, 10);
  {
    FailAlloc none(0);
    EXPECT_EQ(FLRBarEntriesResize(&g->pBars, &g->iNumOfBars, 1000, Tag(), ZR_ALLOC_TRACKED), ZR_LOWMEMORY);
    EXPECT_EQ(FLRBarcodeGroupAdd(&groups), nullptr);
  }
  // Unlike realloc, a failed resize does not keep the old block: the ten bars are gone, and
  // pointer and count are cleared together.
  EXPECT_EQ(g->pBars, nullptr);
  EXPECT_EQ(g->iNumOfBars, 0);

  FLRListHead pool;
  FLRBarcodePoolInit(&pool, Tag(), ZR_ALLOC_TRACKED);
  FLRBarcodePoolElement* e1 = FLRBarcodePoolAppend(&pool);
  FLRBarcodePoolElement* e2 = FLRBarcodePoolAppend(&pool);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(e1->pNext, e2);
  // Appending also initialises the lists nested in the element, up to the last one checked here,
  // so they can be used at once.
  EXPECT_EQ(e2->aLists[4].iValid, 1);
  EXPECT_EQ(e2->spans.first.iCapacity, 5);
}

}  // namespace
