/*
 * flrtable.cpp - the candidate table of a line object (FLR)
 *
 *   Runs           FLRFillCandidateTable, FLRClassifyRuns
 *   Records        FLRCandidateTableReset, FLRLinkBlock, FLRAddCandidateLine,
 *                  FLRTouchesLinesAtBothEnds
 *   Lists          FLRBuildClassLists, FLRSortByLength
 *   Coverage       FLRCheckThinLineCover, FLRCheckThinLineCoverIfFirstPass
 *
 * A line object is measured position by position: the run of ink across the
 * line, found inside a band of the sheared projection and followed beyond
 * the band while the ink goes on. Runs are classed by their length against
 * the stroke widths of the object; where a stroke crosses the line the run
 * is of another class, so the crossing becomes a segment of its own and can
 * be kept while the line on both sides of it goes.
 *
 * Every band is clipped to the image before it is scanned, whatever the
 * border flags say: a sheared band may reach past the page at any side.
 */
#include "contour/formlines/flrtable.h"

#include <algorithm>
#include <cstring>

#include "contour/formlines/flrfit.h"
#include "contour/formlines/flrprojection.h"
#include "contour/zrpool.h"
#include "frame/memory.h"

namespace {

bool ImageOk(const ZRImage* img) {
  return img && img->cpData && img->iWidth > 0 && img->iHeight > 0 && img->iBytesPerLine >= img->iWidth;
}

/* Makes room for n positions (class bytes and first and last pixels). */
int Reserve(FLRCandidateTable* t, int32_t n) {
  // Arrays that are large enough are kept. ipRunFirst holds two arrays in one block, the first
  // pixels and behind them the last pixels, hence twice n entries.
  if (t->iCapacity >= n && t->cpClass && t->ipRunFirst) return ZR_SUCCESS;
  const uint64_t classBytes = uint64_t(n), runBytes = uint64_t(n) * 2 * sizeof(int32_t);
  if (runBytes > UINT32_MAX / 2) return ZR_LOWMEMORY;
  void *cls, *runs;
  if (t->iAllocType == ZR_ALLOC_TRACKED) {
    cls = ZRGroupAlloc(ZR_POOL_FORMLINES, t->cpClass, static_cast<uint32_t>(classBytes), 0, t->lOwner, __LINE__,
                       __FILE_NAME__);
    if (!cls) return ZR_LOWMEMORY;
    // Stored at once, because the old pointer may no longer be valid if the second allocation
    // fails.
    t->cpClass = static_cast<uint8_t*>(cls);
    runs = ZRGroupAlloc(ZR_POOL_FORMLINES, t->ipRunFirst, static_cast<uint32_t>(runBytes), 0, t->lOwner, __LINE__,
                        __FILE_NAME__);
  } else if (t->iAllocType == ZR_ALLOC_PLAIN) {
    cls = AllocateMemory(t->cpClass, classBytes, 0);
    if (!cls) return ZR_LOWMEMORY;
    t->cpClass = static_cast<uint8_t*>(cls);
    runs = AllocateMemory(t->ipRunFirst, runBytes, 0);
  } else {
    return ZR_UNSUPPORT;
  }
  if (!runs) return ZR_LOWMEMORY;
  t->ipRunFirst = static_cast<int32_t*>(runs);
  // Written last: if a step before it fails, the old, smaller capacity still holds for both
  // arrays.
  t->iCapacity = n;
  return ZR_SUCCESS;
}

// Clears a record but keeps its place in the block chain. The link of the class list, pNextInList,
// is cleared with the rest.
void ClearRecord(FLRCandidateLine* r) {
  FLRCandidateLine* next = r->pNext;
  FLRCandidateLine* prev = r->pPrev;
  std::memset(r, 0, sizeof *r);
  r->pNext = next;
  r->pPrev = prev;
}

}  // namespace

// Measures one ink run for each position along the object and stores its first and last pixel. The
// results stay relative to the table's position count, so FLRClassifyRuns and FLRAddCandidateLine
// must follow a fill for the same object and direction.
int FLRFillCandidateTable(const ZRImage* img, FLRObject* o, FLRCandidateTable* t, const FLRParams* prm,
                          int32_t bandStart, int32_t bandEnd, uint8_t label, int dir) {
  if (!ImageOk(img) || !o || !t || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL)) return ZR_PARAERROR;
  const bool hor = dir == FLR_DIR_HORIZONTAL;
  const int64_t n64 = hor ? int64_t{o->iMaxX} - o->iMinX + 1 : int64_t{o->iMaxY} - o->iMinY + 1;
  if (n64 <= 0 || n64 > INT32_MAX / 8) return ZR_PARAERROR;
  const int32_t n = static_cast<int32_t>(n64);
  const int rc = Reserve(t, n);
  if (rc != ZR_SUCCESS) return rc;
  // This count is also the offset of the last pixels in ipRunFirst; readers must use it and not
  // iCapacity, which may be larger.
  t->iNumOfPositions = n;
  std::memset(t->wRunLengthHistogram, 0, sizeof t->wRunLengthHistogram);
  t->wNumOfLongRuns = 0;

  const ZRBuffer* shiftBuf = hor ? &o->zr_s_ColumnShift : &o->zr_s_RowShift;
  const int32_t ns = FLRIntCount(shiftBuf);
  const int32_t* shifts = reinterpret_cast<const int32_t*>(shiftBuf->cpBuf);
  const int64_t across = hor ? img->iHeight : img->iWidth; /* pixels across the line */
  const int64_t along = hor ? img->iWidth : img->iHeight;
  const int64_t origin = hor ? o->iMinY : o->iMinX;
  int32_t* firsts = t->ipRunFirst;
  int32_t* lasts = t->ipRunFirst + n;

  for (int32_t k = 0; k < n; ++k) {
    t->cpClass[k] = 0;
    // The pair -1 and -2 marks a position without ink: last - first + 1 is then 0, the length
    // FLRClassifyRuns tests for an empty position.
    firsts[k] = -1;
    lasts[k] = -2;
    const int64_t pos = (hor ? o->iMinX : o->iMinY) + int64_t{k};
    if (pos < 0 || pos >= along) continue;
    const int64_t sh = k < ns ? shifts[k] : 0;
    // The band is given in the sheared copy, so the shift is taken off to reach the image. With
    // origin 100, band 10 to 16 and shift 4, pixels 106 to 112 are scanned. Positions past the
    // shift table use 0.
    const int64_t a = std::max<int64_t>(origin + bandStart - sh, 0);
    const int64_t b = std::min<int64_t>(origin + bandEnd - sh, across - 1);
    if (a > b) continue;
    auto ink = [&](int64_t v) {
      const uint8_t* p = hor ? img->cpData + v * img->iBytesPerLine + pos : img->cpData + pos * img->iBytesPerLine + v;
      return *p == label;
    };
    int64_t v = a;
    while (v <= b && !ink(v)) ++v;
    if (v > b) continue;
    int64_t start = v, count = 1;
    // Ink on the very first pixel of the band may belong to a stroke that begins before it, so the
    // run is followed backwards, up to the image edge if need be.
    if (v == a)
      while (start - 1 >= 0 && ink(start - 1)) --start, ++count;
    bool previous = true, gap = false;
    // Only ink pixels are counted, holes are not. Ink at 10, 11 and 14 gives a count of 3 with the
    // gap mark set and is stored as 10 to 12, so after a gap the stored last pixel expresses the
    // length, not the real end.
    for (++v; v <= b; ++v) {
      if (ink(v)) {
        ++count;
        if (!previous) gap = true;
        previous = true;
      } else {
        previous = false;
      }
    }
    // The same on the far side: the run goes on past the band while the ink does, but only if it
    // touches the last pixel of the band.
    if (ink(b))
      for (int64_t u = b + 1; u < across && ink(u); ++u) ++count;
    firsts[k] = static_cast<int32_t>(start);
    // The stored length stops at FLR_HISTOGRAM_BINS - 1. Longer runs share the top bin with runs
    // of just that length; wNumOfLongRuns tells how many of them there are.
    lasts[k] = static_cast<int32_t>(start + std::min<int64_t>(count, FLR_HISTOGRAM_BINS - 1) - 1);
    if (count < FLR_HISTOGRAM_BINS) {
      ++t->wRunLengthHistogram[count];
    } else {
      ++t->wRunLengthHistogram[FLR_HISTOGRAM_BINS - 1];
      ++t->wNumOfLongRuns;
    }
    if (gap) t->cpClass[k] |= FLR_CLASS_GAP;
  }
  // The table's histogram covers this pass only, while the object's adds up over passes until
  // FLRObjectReset clears it.
  for (int k = 0; k < FLR_HISTOGRAM_BINS; ++k) o->wRunLengthHistogram[k] += t->wRunLengthHistogram[k];
  return ZR_SUCCESS;
}

int FLRClassifyRuns(const FLRObject* o, FLRCandidateTable* t, const FLRParams* p, int dir) {
  if (!o || !t || !p || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL)) return ZR_PARAERROR;
  const int64_t extent = dir == FLR_DIR_HORIZONTAL ? int64_t{o->iMaxX} - o->iMinX + 1 : int64_t{o->iMaxY} - o->iMinY + 1;
  // Takes the smallest of extent, measured positions and capacity, so neither array is read past
  // what was filled. Nothing measured counts as success.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>({extent, t->iNumOfPositions, t->iCapacity}));
  if (n <= 0 || !t->cpClass || !t->ipRunFirst) return ZR_SUCCESS;
  const int32_t* firsts = t->ipRunFirst;
  const int32_t* lasts = t->ipRunFirst + t->iNumOfPositions;
  // A single -1 in either end is enough to switch the second width range off.
  const bool second = p->iSecondWidthLow != -1 && p->iSecondWidthHigh != -1;
  const int32_t lowMin = std::min(p->iMainWidthLow, p->iSecondWidthLow);
  const int32_t lowMax = std::max(p->iMainWidthLow, p->iSecondWidthLow);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t g = lasts[i] - firsts[i] + 1;
    uint8_t c;
    if (second) {
      // The order of the tests settles overlaps: a length in both ranges is MAIN. With main 3 to 5
      // and second 9 to 12, length 2 is THIN, 4 MAIN, 7 BETWEEN and 10 SECOND, while 14 reaches
      // the last branch.
      if (g >= p->iMainWidthLow && g <= p->iMainWidthHigh)
        c = FLR_CLASS_MAIN;
      else if (g >= p->iSecondWidthLow && g <= p->iSecondWidthHigh)
        c = FLR_CLASS_SECOND;
      else if (g == 0)
        c = FLR_CLASS_EMPTY;
      else if (g < lowMin)
        c = FLR_CLASS_THIN;
      else if (g < lowMax)
        c = FLR_CLASS_BETWEEN;
      else
        c = g >= FLR_HISTOGRAM_BINS ? FLR_CLASS_WIDE : FLR_CLASS_THICK;
    } else if (g < p->iMainWidthLow) {
      c = g == 0 ? FLR_CLASS_EMPTY : FLR_CLASS_THIN;
    } else if (g > p->iMainWidthHigh) {
      c = g >= FLR_HISTOGRAM_BINS ? FLR_CLASS_WIDE : FLR_CLASS_THICK;
    } else {
      c = FLR_CLASS_MAIN;
    }
    // Or-ed in to keep the gap mark set by the fill. Classifying again without a new fill would
    // mix two classes in one byte.
    t->cpClass[i] |= c;
  }
  return ZR_SUCCESS;
}

// The outer links are left null; joining the records to a neighbouring block is up to the caller.
void FLRLinkBlock(FLRCandidateLine* r, int n) {
  if (!r || n <= 0) return;
  for (int k = 0; k < n; ++k) {
    r[k].pPrev = k > 0 ? &r[k - 1] : nullptr;
    r[k].pNext = k + 1 < n ? &r[k + 1] : nullptr;
  }
}

// Prepares the table for another pass and keeps all blocks for reuse. The class lists are dropped
// because the records they link are wiped; the run arrays and the span limits stay.
void FLRCandidateTableReset(FLRCandidateTable* t) {
  if (!t) return;
  t->pCurrent = &t->first;
  t->pThinCursor = t->pThinHead = t->pWideCursor = t->pWideHead = t->pThickCursor = t->pThickHead = nullptr;
  for (FLRCandidateBlock* b = &t->first; b; b = b->pNext) {
    for (FLRCandidateLine& r : b->aRecords) ClearRecord(&r);
    b->iUsed = 0;
  }
}

int FLRAddCandidateLine(const ZRImage* img, FLRCandidateTable* t, const FLRParams* p, int32_t first, int32_t last,
                        uint8_t cls, int dir) {
  // The lowest two bits do not count as a class, so a value holding nothing else is refused.
  if (!t || !p || !(cls & 0xFC) || (cls & 0xFC) == 0) return ZR_PARAERROR;
  if (!(cls & (FLR_CLASS_MAIN | FLR_CLASS_SECOND | FLR_CLASS_THIN | FLR_CLASS_BETWEEN | FLR_CLASS_THICK |
               FLR_CLASS_WIDE)))
    return ZR_PARAERROR;
  // The range is in the coordinates of iSpanStart and iSpanEnd, and its offset from iSpanStart
  // must also lie within the measured positions, since it becomes an index into the run arrays
  // below.
  if (first > last || first < t->iSpanStart || last > t->iSpanEnd ||
      int64_t{last} - t->iSpanStart >= std::min(t->iNumOfPositions, t->iCapacity) || !t->ipRunFirst)
    return ZR_PARAERROR;
  FLRCandidateBlock* block = t->pCurrent ? t->pCurrent : &t->first;
  if (block->iUsed >= FLR_BLOCK_RECORDS) {
    // A block kept by FLRCandidateTableReset is taken up again before a new one is allocated.
    if (block->pNext) {
      block = block->pNext;
      block->iUsed = 0;
    } else {
      auto* fresh = static_cast<FLRCandidateBlock*>(ZRGroupAlloc(ZR_POOL_FORMLINES, nullptr,
                                                                 sizeof(FLRCandidateBlock), OV_ALLOC_ZEROFILL,
                                                                 t->lOwner, __LINE__, __FILE_NAME__));
      if (!fresh) return ZR_LOWMEMORY;
      FLRLinkBlock(fresh->aRecords, FLR_BLOCK_RECORDS);
      // Joins the last record of the full block with the first of the new one, so pNext and pPrev
      // lead across the border between blocks.
      block->aRecords[FLR_BLOCK_RECORDS - 1].pNext = &fresh->aRecords[0];
      fresh->aRecords[0].pPrev = &block->aRecords[FLR_BLOCK_RECORDS - 1];
      fresh->iUsed = 0;
      fresh->pNext = nullptr;
      block->pNext = fresh;
      block = fresh;
    }
    t->pCurrent = block;
  }
  // The record is taken only after all checks and the allocation, so a refused call uses up no
  // record.
  FLRCandidateLine* r = &block->aRecords[block->iUsed++];
  r->iInUse = 1;
  r->byClass = cls;
  r->iStart = first;
  r->iEnd = last;
  r->iLength = last - first + 1;
  r->wFlags = 0;
  // With a span starting at 200 and a segment at 230 the base is 30; the last pixels lie
  // iNumOfPositions entries further on.
  const int32_t base = first - t->iSpanStart;
  const int32_t* firsts = t->ipRunFirst + base;
  const int32_t* lasts = t->ipRunFirst + t->iNumOfPositions + base;
  // The whole byte is compared, so a segment whose class carries an additional mark such as
  // FLR_CLASS_GAP is neither fitted nor tested for straightness and regular width.
  if (cls == FLR_CLASS_MAIN || cls == FLR_CLASS_SECOND || cls == FLR_CLASS_BETWEEN) {
    const int32_t res = img ? img->wXResolution : 0;
    FLRFitEdges(t, r);
    FLRWidthStats(t, r);
    if (FLRIsStraight(res, firsts, lasts, r->iLength)) r->wFlags |= FLR_LINE_STRAIGHT;
    if (FLRIsRegularWidth(res, t->iAngle, firsts, lasts, r->iLength)) r->wFlags |= FLR_LINE_REGULAR;
  }
  if (t->wMode == 2 && FLRTouchesLinesAtBothEnds(img, t, p, first, last, firsts, lasts, 96, dir) == 1)
    r->wFlags |= FLR_LINE_TOUCHES;
  return ZR_SUCCESS;
}

// Returns 1 only if masked pixels touch the segment near both ends. An end counts as touched if
// the next position beyond it has such a pixel level with the run, or if one borders the run
// within n positions of that end.
int FLRTouchesLinesAtBothEnds(const ZRImage* img, const FLRCandidateTable* t, const FLRParams* p, int32_t first,
                              int32_t last, const int32_t* f, const int32_t* l, uint8_t mask, int dir) {
  if (!ImageOk(img) || !p || !f || !l || (dir != FLR_DIR_HORIZONTAL && dir != FLR_DIR_VERTICAL)) return 0;
  const int64_t len = int64_t{last} - first + 1;
  const int64_t n = p->iMainWidthHigh;
  // Also keeps the index loops below inside the arrays, since they visit n positions from either
  // end.
  if (len < n || len <= 0) return 0;
  const bool hor = dir == FLR_DIR_HORIZONTAL;
  const int64_t along = hor ? img->iWidth : img->iHeight, across = hor ? img->iHeight : img->iWidth;
  auto hit = [&](int64_t pos, int64_t v) {
    if (pos < 0 || pos >= along || v < 0 || v >= across) return false;
    const uint8_t px = hor ? img->cpData[v * img->iBytesPerLine + pos] : img->cpData[pos * img->iBytesPerLine + v];
    return (px & mask) != 0;
  };
  auto lineAcross = [&](int64_t pos, int32_t a, int32_t b) {
    if (a < 0 || b < a) return false;
    for (int64_t v = a; v <= b; ++v)
      if (hit(pos, v)) return true;
    return false;
  };
  auto aroundRun = [&](int64_t i) {
    // Positions without a run, stored as -1 and -2, touch nothing.
    if (f[i] < 0 || l[i] < f[i]) return false;
    const int64_t pos = first + i;
    return (f[i] != 0 && hit(pos, int64_t{f[i]} - 1)) || (l[i] < across - 1 && hit(pos, int64_t{l[i]} + 1));
  };
  bool nearEnd = first >= 1 && lineAcross(int64_t{first} - 1, f[0], l[0]);
  for (int64_t i = 0; !nearEnd && i < n; ++i) nearEnd = aroundRun(i);
  if (!nearEnd) return 0;
  bool farEnd = last < along - 1 && lineAcross(int64_t{last} + 1, f[len - 1], l[len - 1]);
  // The two windows overlap when the segment is shorter than 2 * n: with length 10 and n = 6 they
  // cover 0 to 5 and 4 to 9, so one touching position can serve both ends.
  for (int64_t i = len - 1; !farEnd && i >= len - n; --i) farEnd = aroundRun(i);
  return farEnd ? 1 : 0;
}

// Sorts the records into three chains in the order they were added. The four stroke classes MAIN,
// SECOND, THIN and BETWEEN share the thin list. A rebuild undoes any sorting by length.
int FLRBuildClassLists(FLRCandidateTable* t) {
  if (!t) return ZR_PARAERROR;
  if (t->first.iUsed == 0) return ZR_NODATA;
  t->pThinCursor = t->pThinHead = t->pWideCursor = t->pWideHead = t->pThickCursor = t->pThickHead = nullptr;
  FLRCandidateLine *thinTail = nullptr, *wideTail = nullptr, *thickTail = nullptr;
  auto append = [](FLRCandidateLine** head, FLRCandidateLine** tail, FLRCandidateLine* r) {
    if (*tail)
      (*tail)->pNextInList = r;
    else
      *head = r;
    *tail = r;
  };
  // Stops at the first unused block; behind it there can be only blocks kept from an earlier,
  // longer pass.
  for (FLRCandidateBlock* b = &t->first; b && b->iUsed > 0; b = b->pNext) {
    for (int k = 0; k < b->iUsed && k < FLR_BLOCK_RECORDS; ++k) {
      FLRCandidateLine* r = &b->aRecords[k];
      r->pNextInList = nullptr;
      switch (r->byClass & 0xFC) {
        case FLR_CLASS_MAIN:
        case FLR_CLASS_SECOND:
        case FLR_CLASS_THIN:
        case FLR_CLASS_BETWEEN:
          append(&t->pThinHead, &thinTail, r);
          break;
        case FLR_CLASS_WIDE:
          append(&t->pWideHead, &wideTail, r);
          break;
        case FLR_CLASS_THICK:
          append(&t->pThickHead, &thickTail, r);
          break;
        default:
          break;
      }
    }
  }
  t->pThinCursor = t->pThinHead;
  t->pWideCursor = t->pWideHead;
  t->pThickCursor = t->pThickHead;
  return ZR_SUCCESS;
}

// Insertion sort, longest first, relinking the records through pNextInList. Lengths 5, 8 and a
// later 8 come out as later 8, 8, 5. A table cursor set to the old head is not moved; the new head
// is returned through result as well.
int FLRSortByLength(FLRCandidateLine** head, FLRCandidateLine** result) {
  if (!head || !*head) return ZR_NODATA;
  FLRCandidateLine* sorted = nullptr;
  for (FLRCandidateLine *r = *head, *next; r; r = next) {
    // Read before the insertion, which overwrites the link.
    next = r->pNextInList;
    /* Before the first record that is not longer: the later of equals first. */
    FLRCandidateLine** at = &sorted;
    while (*at && (*at)->iLength > r->iLength) at = &(*at)->pNextInList;
    r->pNextInList = *at;
    *at = r;
  }
  *head = sorted;
  if (result) *result = sorted;
  return ZR_SUCCESS;
}

// Withdraws the removal marks when the marked thin segments are too little evidence for a whole
// line. Segments marked to be kept count towards the cover too, and their own marks stay.
void FLRCheckThinLineCover(FLRCandidateTable* t) {
  if (!t) return;
  const int64_t a = t->iSpanStart, b = t->iSpanEnd;
  const uint16_t marks = FLR_LINE_REMOVE | FLR_LINE_KEEP | FLR_LINE_KEEP_UNASKED;
  int64_t total = 0, s = 0, e = 0;
  bool any = false;
  for (FLRCandidateLine* r = t->pThinHead; r; r = r->pNextInList) {
    if (!(r->wFlags & marks)) continue;
    total += r->iLength;
    s = any ? std::min<int64_t>(s, r->iStart) : r->iStart;
    e = any ? std::max<int64_t>(e, r->iEnd) : r->iEnd;
    any = true;
  }
  if (!any) return;
  // All three conditions must hold: half of the span covered, a start in its first third and an
  // end in its last. For a span 0 to 299 this means a total of at least 150, a start at 99 or
  // before and an end at 199 or after.
  if (total >= (b - a + 1) / 2 && s <= (b + 2 * a) / 3 && e >= (a + 2 * b) / 3) return;
  for (FLRCandidateLine* r = t->pThinHead; r; r = r->pNextInList)
    if (r->wFlags & marks) r->wFlags &= static_cast<uint16_t>(~FLR_LINE_REMOVE);
}

// In any mode other than 1 the marks are left as they are.
void FLRCheckThinLineCoverIfFirstPass(FLRCandidateTable* t) {
  if (t && t->wMode == 1) FLRCheckThinLineCover(t);
}
