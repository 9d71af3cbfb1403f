/*
 * flatcolor.cpp - flat-colour fill and 3 x 3 clean-ups of the half-resolution grid
 *
 *   FillSameValue, FillFlatRegion, FillSameValueWhole, FillFlatRegionWhole,
 *   CloseBlankCells, MarkEdgeNeighbours, FlatColor,
 *   FillWhiteByNeighbours, FillWhiteByGray, ResetFlatColorState
 *
 * FlatColor: the backing along the paper's border is confirmed (a light
 * backing walks the border cells whose gray stays near the backing; a dark
 * backing grows past the page edge where the page is darker than the paper
 * next to it), the map is cleaned, and every connected ink region is given
 * one level: from the mean of its strong-edge cells, the mean of the rest
 * and the dark end of the edge histogram. Regions whose level moved are
 * relabelled by a second fill.
 *
 * Both fills are depth-limited recursions. At the limit a cell is put on
 * the seed list and its siblings go on; the seed loop restarts the fill
 * from each seed that still qualifies. The simple fill never stops the
 * other branches, so a relabelled region is always whole; a seed node that
 * cannot be had is reported, never silently dropped.
 */
#include "threshold/flatcolor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "threshold/state.h"
#include "threshold/thlog.h"

// The fill state is global and shared by both fills and every level of a recursion. The
// whole-region fills reset depth and flags on entry and leave the seed list empty on return, so
// one fill must finish before the next starts and two threads must not fill at once.
int nFillDepth = 0;
// Caps the recursion and so the stack one fill can use. It must stay above 0, or no cell would be
// filled, not even from a seed.
int nFillDepthLimit = 2000;
int bFillOverflow = 0;
// Set when a seed cannot be allocated. Part of the region may then stay unfilled, and the
// whole-region fill returns -1.
int bFillSeedLost = 0;
FillSeed* pFillSeedHead = nullptr;
FillSeed* pFillSeedTail = nullptr;

namespace {

void FreeSeeds() {
  while (pFillSeedHead) {
    FillSeed* s = pFillSeedHead;
    pFillSeedHead = s->next;
    free(s);
  }
  pFillSeedTail = nullptr;
}

// Queues a cell at which the recursion stopped, with its pointers into each plane, so that the
// fill can resume there at depth 0. The list owns the node until the seed loop or FreeSeeds frees
// it.
void AppendSeed(int64_t x, int64_t y, uint8_t* v, uint8_t* g, uint8_t* c, uint8_t* copy, uint8_t* m) {
  // Only a repeat of the last seed is dropped. The same cell can still be queued twice with others
  // in between, which is why the seed loops test a cell again before they restart from it.
  if (pFillSeedHead && pFillSeedTail && pFillSeedTail->x == x && pFillSeedTail->y == y) return;
  FillSeed* s = static_cast<FillSeed*>(malloc(sizeof(FillSeed)));
  if (!s) {
    bFillSeedLost = 1;
    return;
  }
  *s = FillSeed{x, y, v, g, c, copy, m, nullptr};
  if (!pFillSeedHead) {
    pFillSeedHead = pFillSeedTail = s;
  } else {
    // Appending behind the tail lets a fill add seeds while the seed loop still holds the head
    // node.
    pFillSeedTail->next = s;
    pFillSeedTail = s;
  }
}

// The bounds are left, top, right, bottom, with right and bottom exclusive.
bool Outside(const int64_t* b, long x, long y) { return x < b[0] || x >= b[2] || y < b[1] || y >= b[3]; }

struct SameCtx {
  long stride;
  const int64_t* b;
  uint8_t byNew, byOld;
};

// Four-way fill in which the relabelling itself serves as the visited mark: a cell set to byNew no
// longer equals byOld. This needs the two values to differ, which FillSameValue checks.
void SameRec(const SameCtx& c, uint8_t* cell, long x, long y) {
  // The bounds test comes first because the cell pointer may already lie off the grid and must not
  // be read then.
  if (Outside(c.b, x, y) || *cell != c.byOld || bFillOverflow) return;
  if (nFillDepth < nFillDepthLimit) {
    ++nFillDepth;
    *cell = c.byNew;
    SameRec(c, cell + c.stride, x, y + 1);
    SameRec(c, cell + 1, x + 1, y);
    SameRec(c, cell - c.stride, x, y - 1);
    SameRec(c, cell - 1, x - 1, y);
    --nFillDepth;
  } else {
    // The cell keeps byOld here, so the seed loop can tell whether another branch has reached it
    // since.
    AppendSeed(x, y, cell, nullptr, nullptr, nullptr, cell);
  }
}

// Constants and result pointers of one statistics fill, passed by reference to keep the
// recursion's stack frames small.
struct StatCtx {
  long stride, classStride;
  const int64_t* b;
  uint8_t mark;
  uint32_t *otherCount, *otherSum, *hist, *edgeCount, *edgeSum;
};

// Four-way fill that gathers statistics while it labels. Visited cells become 255 in the visit
// plane and the region's label goes into the mark plane, so the two must be different planes. All
// pointers move in step with x and y.
void StatRec(const StatCtx& c, uint8_t* visit, uint8_t* gray, uint8_t* cls, uint8_t* copy, uint8_t* mark, long x,
             long y) {
  // In the visit plane 255 is a cell already done or not to be entered, and 128 is backing; both
  // stop the fill.
  if (Outside(c.b, x, y) || *visit == 255 || *visit == 128 || bFillOverflow) return;
  if (nFillDepth >= nFillDepthLimit) {
    AppendSeed(x, y, visit, gray, cls, copy, mark);
    return;
  }
  ++nFillDepth;
  /* Neighbours off the grid's left and right ends and above its first row
   * do not exist; the caller keeps the bounds one row above the grid's end. */
  bool interior = true;
  for (int dy = -1; dy <= 1 && interior; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if ((dx == 0 && dy == 0) || x + dx < 0 || x + dx >= c.stride || y + dy < 0) continue;
      // Cells labelled earlier in this fill do not disturb the test as long as the label is not
      // 255.
      if (mark[dy * c.stride + dx] == 255) {
        interior = false;
        break;
      }
    }
  const uint8_t g = *gray;
  if (interior) {
    // Only cells whose eight neighbours are all different from 255 can count as edge cells; a rim
    // cell goes to the other sum whatever its class.
    if (*cls == 0x4D) {
      *c.edgeSum += g;
      ++*c.edgeCount;
      c.hist[g]++;
    } else {
      *c.otherSum += g;
      ++*c.otherCount;
    }
    // Lowers slot 255 to this cell's map value when that is smaller. FlatColor starts the slot at
    // 255 and reads it back as X. It has to happen before the visit value is overwritten below.
    if (*visit < c.hist[255]) c.hist[255] = *visit;
  } else {
    *c.otherSum += g;
    ++*c.otherCount;
  }
  *visit = 255;
  *mark = c.mark;
  // The class plane has twice the grid's resolution, so one grid step is two class cells across or
  // two class rows down. Of each 2 x 2 block only the upper left class cell is read.
  const long s = c.stride, cs = 2 * c.classStride;
  StatRec(c, visit + s, gray + s, cls + cs, copy + s, mark + s, x, y + 1);
  StatRec(c, visit + 1, gray + 1, cls + 2, copy + 1, mark + 1, x + 1, y);
  StatRec(c, visit - s, gray - s, cls - cs, copy - s, mark - s, x, y - 1);
  StatRec(c, visit - 1, gray - 1, cls - 2, copy - 1, mark - 1, x - 1, y);
  --nFillDepth;
}

/* Writes one grid cell's value into its 2 x 2 thumbnail cells. */
void RegionCell(uint8_t* pRegion, long TW, int p, long x, long y, uint8_t v) {
  uint8_t* r = pRegion + (p + 2 * y) * TW + p + 2 * x;
  r[0] = r[1] = r[TW] = r[TW + 1] = v;
}

}  // namespace

// Drops seeds left in the list and restores the default depth limit, undoing any change made to
// it.
void ResetFlatColorState() {
  FreeSeeds();
  nFillDepth = 0;
  nFillDepthLimit = 2000;
  bFillOverflow = 0;
  bFillSeedLost = 0;
}

long FillSameValue(uint8_t* pCell, long lStride, long x, long y, const int64_t* pBounds, uint8_t byNew,
                   uint8_t byOld) {
  // Equal values would leave no trace of visited cells, and the recursion would walk the same
  // cells again and again.
  if (!pCell || !pBounds || byNew == byOld) return 1;
  SameCtx c{lStride, pBounds, byNew, byOld};
  SameRec(c, pCell, x, y);
  return 1;
}

long FillFlatRegion(uint8_t* pVisit, uint8_t* pGrayCell, uint8_t* pClass, uint8_t* pCopy, uint8_t* pMark,
                    long lStride, long lClassStride, long x, long y, uint8_t byMark, const int64_t* pBounds,
                    uint32_t* pOtherCount, uint32_t* pOtherSum, uint32_t* pEdgeHist, uint32_t* pEdgeCount,
                    uint32_t* pEdgeSum) {
  if (!pVisit || !pGrayCell || !pClass || !pMark || !pBounds || !pOtherCount || !pOtherSum || !pEdgeHist ||
      !pEdgeCount || !pEdgeSum)
    return 1;
  StatCtx c{lStride, lClassStride, pBounds, byMark, pOtherCount, pOtherSum, pEdgeHist, pEdgeCount, pEdgeSum};
  StatRec(c, pVisit, pGrayCell, pClass, pCopy, pMark, x, y);
  return 1;
}

// Fills from (x, y) and then from each queued seed until none is left. Returns 0, or -1 when a
// seed was lost.
long FillSameValueWhole(uint8_t* pPlane, long lStride, long x, long y, const int64_t* pBounds, uint8_t byNew,
                        uint8_t byOld) {
  bFillOverflow = 0;
  bFillSeedLost = 0;
  nFillDepth = 0;
  FillSameValue(pPlane + y * lStride + x, lStride, x, y, pBounds, byNew, byOld);
  while (pFillSeedHead) {
    FillSeed* s = pFillSeedHead;
    nFillDepth = 0;
    bFillOverflow = 0;
    // Another branch may have relabelled the seed cell since it was queued.
    if (*s->pMark == byOld) FillSameValue(s->pMark, lStride, long(s->x), long(s->y), pBounds, byNew, byOld);
    // The link is read only after the fill, which may have appended new seeds behind this very
    // node.
    pFillSeedHead = s->next;
    free(s);
  }
  pFillSeedTail = nullptr;
  nFillDepth = 0;
  return bFillSeedLost ? -1 : 0;
}

// Runs the statistics fill over a whole region, seeds included. The sums are added to, not reset,
// so the caller must clear them for each region. pClassBase is the class cell that belongs to grid
// cell (0, 0).
long FillFlatRegionWhole(uint8_t* pVisit, uint8_t* pGray, uint8_t* pClassBase, uint8_t* pCopy, uint8_t* pMark,
                         long lStride, long lClassStride, long x, long y, uint8_t byMark, const int64_t* pBounds,
                         uint32_t* pOtherCount, uint32_t* pOtherSum, uint32_t* pEdgeHist, uint32_t* pEdgeCount,
                         uint32_t* pEdgeSum) {
  bFillOverflow = 0;
  bFillSeedLost = 0;
  nFillDepth = 0;
  pFillSeedTail = nullptr;
  const long o = y * lStride + x;
  FillFlatRegion(pVisit + o, pGray + o, pClassBase + 2 * y * lClassStride + 2 * x, (pCopy ? pCopy : pVisit) + o,
                 pMark + o, lStride, lClassStride, x, y, byMark, pBounds, pOtherCount, pOtherSum, pEdgeHist,
                 pEdgeCount, pEdgeSum);
  while (pFillSeedHead) {
    FillSeed* s = pFillSeedHead;
    nFillDepth = 0;
    bFillOverflow = 0;
    // A cell that was reached by another branch in the meantime must not be counted twice.
    if (*s->pVisit != 255 && *s->pVisit != 128)
      FillFlatRegion(s->pVisit, s->pGray, s->pClass, s->pCopy, s->pMark, lStride, lClassStride, long(s->x),
                     long(s->y), byMark, pBounds, pOtherCount, pOtherSum, pEdgeHist, pEdgeCount, pEdgeSum);
    pFillSeedHead = s->next;
    free(s);
  }
  pFillSeedTail = nullptr;
  nFillDepth = 0;
  return bFillSeedLost ? -1 : 0;
}

// Reads the patterns from the untouched map and writes to the scratch, which is copied back at the
// end. The outermost rows and columns come out as 128.
void CloseBlankCells(uint8_t* pFlat, uint8_t* pScratch, long hw, long hh) {
  if (!pFlat || !pScratch || hw <= 0 || hh <= 0) return;
  /* Patterns of ink around a paper cell that keep it paper (ink on enough
   * sides to enclose it); bits: UL U UR L R DL D DR, 1 = ink. */
  static const uint8_t kKeep[36] = {31,  90,  91,  93,  94,  95,  107, 115, 119, 122, 123, 125,
                                    126, 127, 186, 187, 190, 191, 206, 207, 214, 218, 219, 221,
                                    222, 223, 238, 239, 243, 247, 248, 250, 251, 253, 254, 255};
  // Filled once, on the first call; true means that a 255 cell with this pattern becomes 254.
  // Pattern 90 is 64 + 16 + 8 + 2, ink above, left, right and below, so that cell stays 255;
  // pattern 0 gives 254.
  static bool K[256];
  static const bool init = [] {
    for (int i = 0; i < 256; ++i) K[i] = true;
    for (uint8_t k : kKeep) K[k] = false;
    return true;
  }();
  (void)init;
  const size_t N = size_t(hw) * size_t(hh);
  memcpy(pScratch, pFlat, N);
  for (long x = 0; x < hw; ++x) {
    // With 128 on the border, the writes to neighbours below, which change only 255 cells, leave
    // it alone.
    pScratch[x] = 128;
    pScratch[(hh - 1) * hw + x] = 128;
  }
  for (long y = 0; y < hh; ++y) {
    pScratch[y * hw] = 128;
    pScratch[y * hw + hw - 1] = 128;
  }
  for (long y = 1; y + 1 < hh; ++y)
    for (long x = 1; x + 1 < hw; ++x) {
      const uint8_t* f = pFlat + y * hw + x;
      uint8_t* s = pScratch + y * hw + x;
      auto ink = [&](long dx, long dy) { return f[dy * hw + dx] != 255; };
      const int pat = (ink(-1, -1) << 7) | (ink(0, -1) << 6) | (ink(1, -1) << 5) | (ink(-1, 0) << 4) |
                      (ink(1, 0) << 3) | (ink(-1, 1) << 2) | (ink(0, 1) << 1) | int(ink(1, 1));
      if (*f == 255 && *s == 255) {
        if (K[pat]) *s = 254;
      } else if (*s != 255) {
        const uint8_t v = *f;
        // Where ink touches this cell only at a corner, the two cells beside that corner take its
        // value, which joins them side to side. If this cell was itself 255 in the map, v is 255
        // and nothing changes.
        auto close = [&](long dx, long dy) {
          if (!ink(dx, dy)) return;
          if (s[dy * hw] == 255) s[dy * hw] = v;
          if (s[dx] == 255) s[dx] = v;
        };
        close(-1, -1);
        close(1, -1);
        close(-1, 1);
        close(1, 1);
        // Patterns up to 7 have no ink above or at either side, only in the row below.
        if (pat <= 7) *s = 254;
      }
    }
  memcpy(pFlat, pScratch, N);
}

// Replaces each inner 0xFE cell that has a 0x4D or 0x81 neighbour by a code for the direction of
// the first one found. The order is left, right, above, below, then the diagonals: with such cells
// both right and above, the result is 64, for the right.
void MarkEdgeNeighbours(uint8_t* pClass, uint8_t* pScratch, long TW, long TH) {
  if (!pClass || !pScratch || TW <= 0 || TH <= 0) return;
  const size_t N = size_t(TW) * size_t(TH);
  memcpy(pScratch, pClass, N);
  static const int kDx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
  static const int kDy[8] = {0, 0, -1, 1, -1, -1, 1, 1};
  static const uint8_t kCode[8] = {128, 64, 32, 16, 8, 4, 2, 1};
  for (long y = 1; y + 1 < TH; ++y)
    for (long x = 1; x + 1 < TW; ++x) {
      const uint8_t* c = pClass + y * TW + x;
      if (*c != 0xFE) continue;
      for (int k = 0; k < 8; ++k) {
        const uint8_t e = c[kDy[k] * TW + kDx[k]];
        if (e == 0x4D || e == 0x81) {
          pScratch[y * TW + x] = kCode[k];
          break;
        }
      }
    }
  memcpy(pClass, pScratch, N);
}

// Works in place on pFlat, which holds two planes of hw x hh bytes: the map, then the gray values.
// pScratch first takes the cleaned map and then serves as visited plane; pRegion receives the
// final levels at thumbnail resolution. Returns -1 when a fill lost a seed, else 0, also when an
// argument is missing.
long FlatColor(uint8_t* pFlat, uint8_t* pScratch, uint8_t* pRegion, uint8_t* pClass, const uint8_t* pThumbnail,
               uint8_t byBackground, const int64_t* pHalfRect, long lThumbStride, long lPaddedThumbHeight,
               int lPad, const int* nPeakEnd) {
  (void)pThumbnail;
  const int b = byBackground;
  TH_LOG("%s in - backgroundcolor:%d\n", "FlatColor", b);
  const long TW = lThumbStride, TH = lPaddedThumbHeight, p = lPad;
  // The grid has one row more than the unpadded thumbnail needs. With TW 108, TH 128 and p 4 it is
  // 50 x 61, and its row 60 is written to thumbnail rows 124 and 125, the first two of the lower
  // padding.
  const long hw = (TW - 2 * p) / 2, hh = (TH - 2 * p) / 2 + 1;
  if (!pFlat || !pScratch || !pRegion || !pClass || !pHalfRect || !nPeakEnd || hw <= 0 || hh <= 0) return 0;
  /* The rectangle stays on the grid, its bottom one row above the grid's end. */
  const long left = std::clamp<long>(long(pHalfRect[0]), 0, hw), right = std::clamp<long>(long(pHalfRect[2]), 0, hw);
  const long top = std::clamp<long>(long(pHalfRect[1]), 0, hh - 1);
  const long bottom = std::clamp<long>(long(pHalfRect[3]), 0, hh - 1);
  const int64_t bounds[4] = {left, top, right, bottom};
  uint8_t* F = pFlat;
  const uint8_t* P2 = pFlat + hw * hh;
  auto f = [&](long x, long y) -> uint8_t& { return F[y * hw + x]; };
  auto g = [&](long x, long y) -> int { return P2[y * hw + x]; };
  const int L = nEdgeLevel, Lh = nEdgeHalfLevel;
  const int L0 = std::min(nPeakEnd[0], 128);

  if (b >= 128) {
    if (bottom != hh || top != 0) {
      const int W9 = nPeakEnd[9];
      // With b = 200 and W9 = 100 the walk goes on over cells of gray 151 to 214 and marks them
      // 100.
      const int hi = (b + 15) & 255, lo = ((b + W9) / 2) & 255;
      const uint8_t mark = static_cast<uint8_t>(std::min(W9, 128));
      // Marks cells in one direction until the end, a gray outside the range or a map value other
      // than 0. The start cell needs only a map value of 0; its gray is not tested.
      auto walk = [&](long x, long y, long dx, long dy, long xEnd, long yEnd) {
        if (x < 0 || y < 0 || x >= hw || y >= hh || f(x, y) != 0) return;
        f(x, y) = mark;
        for (;;) {
          x += dx;
          y += dy;
          if (x >= xEnd || y >= yEnd || x >= hw || y >= hh) return;
          if (!(lo < g(x, y) && g(x, y) < hi && f(x, y) == 0)) return;
          f(x, y) = mark;
        }
      };
      walk(left, top, 1, 0, right, hh);
      walk(left, bottom - 1, 1, 0, right, hh);
      walk(left, top, 0, 1, hw, bottom);
      walk(right, top, 0, 1, hw, bottom);
    }
  } else {
    /* Down each column. */
    for (long x = left; x < right; ++x) {
      // Skips the backing already known, so growth starts at the first cell past it.
      long y = top;
      while (y < bottom && f(x, y) == 128) ++y;
      if (y >= bottom) continue;
      auto in = [&](long yy) { return yy >= 0 && yy < hh; };
      // Two ways to grow: the cell two further is 255 and lighter by more than L, or the cell
      // continues the backing before it in gray and the one four further is lighter by more than
      // Lh. With L = 40, gray 30 against 90 passes the first test, since 70 < 90.
      bool grow = (in(y + 2) && L + g(x, y) < g(x, y + 2) && f(x, y + 2) == 255) ||
                  (in(y + 4) && y >= 1 && g(x, y) < Lh + g(x, y - 1) && f(x, y - 1) == 128 &&
                   Lh + g(x, y) < g(x, y + 4));
      if (!grow) continue;
      f(x, y) = 128;
      // At most two more cells follow, each only with a rise of more than L ahead of it.
      if (!in(y + 3) || f(x, y + 1) == 255) continue;
      const bool a = f(x, y + 2) == 255 && L + g(x, y + 1) < g(x, y + 2);
      const bool c = f(x, y + 3) == 255 && L + g(x, y + 1) < g(x, y + 3);
      if (a || c) {
        f(x, y + 1) = 128;
        if (f(x, y + 2) == 255 || f(x, y + 3) != 255) continue;
      } else if (!(f(x, y + 3) == 255 && f(x, y + 2) != 255)) {
        continue;
      }
      if (L + g(x, y + 2) < g(x, y + 3)) f(x, y + 2) = 128;
    }
    /* Up each column. */
    for (long x = left; x < right; ++x) {
      long y = bottom;
      while (y > top + 1 && f(x, y) == 128) --y;
      // This range keeps the reads from y - 3 to y + 1 on the grid; y - 4 has its own test.
      if (f(x, y) == 128 || !(2 < y && y < hh - 1)) continue;
      bool grow = (L + g(x, y) < g(x, y - 2) && f(x, y - 2) == 255) ||
                  (y > 4 && g(x, y) < Lh + g(x, y + 1) && f(x, y + 1) == 128 && Lh + g(x, y) < g(x, y - 4));
      if (!grow) continue;
      f(x, y) = 128;
      if (f(x, y - 1) == 255) continue;
      const bool a = f(x, y - 2) == 255 && L + g(x, y - 1) < g(x, y - 2);
      const bool c = f(x, y - 3) == 255 && L + g(x, y - 1) < g(x, y - 3);
      if (a || c) {
        f(x, y - 1) = 128;
        if (f(x, y - 2) == 255 || f(x, y - 3) != 255) continue;
      } else if (!(f(x, y - 3) == 255 && f(x, y - 2) != 255)) {
        continue;
      }
      if (L + g(x, y - 2) < g(x, y - 3)) f(x, y - 2) = 128;
    }
    /* Right along each row. */
    for (long y = top; y < bottom; ++y) {
      // The row passes see the cells that the column passes have just set to 128.
      long x = left;
      while (x < right && f(x, y) == 128) ++x;
      if (x >= right || x >= hw) continue;
      const bool grow = (x + 2 < hw && L + g(x, y) < g(x + 2, y) && f(x + 2, y) == 255) ||
                        (x > 1 && x + 4 < hw && g(x, y) < g(x - 1, y) && f(x - 1, y) == 128 &&
                         g(x, y) + Lh < g(x + 4, y));
      if (!grow) continue;
      f(x, y) = 128;
      // One further cell joins if its map value is 0 and it is darker than the backing on the
      // other side of x.
      if (x >= 1 && x + 1 < hw && f(x + 1, y) == 0 && g(x + 1, y) < g(x - 1, y)) f(x + 1, y) = 128;
    }
    /* Left along each row. */
    for (long y = top; y < bottom; ++y) {
      long x = std::min(right, hw - 1);
      while (x > left + 1 && f(x, y) == 128) --x;
      if (f(x, y) == 128) continue;
      const bool grow = (x > 2 && L + g(x, y) < g(x - 2, y) && f(x - 2, y) == 255) ||
                        (x + 1 < hw && x > 4 && g(x, y) < g(x + 1, y) && f(x + 1, y) == 128 &&
                         g(x, y) + Lh < g(x - 4, y));
      if (!grow) continue;
      f(x, y) = 128;
      if (x >= 1 && x + 1 < hw && f(x - 1, y) == 0 && g(x - 1, y) < g(x + 1, y)) f(x - 1, y) = 128;
    }
  }
  TH_LOG("%s - confirmed area\n", "FlatColor");

  /* Clean the map through the scratch. */
  const size_t N = size_t(hw) * size_t(hh);
  uint8_t* S = pScratch;
  memcpy(S, F, N);
  for (long y = 1; y + 1 < hh; ++y)
    for (long x = 1; x + 1 < hw; ++x) {
      uint8_t* s = S + y * hw + x;
      const uint8_t* ff = F + y * hw + x;
      // The scan reads its own results to the left and above. A lone 255 between two cells of 40
      // takes the 40, provided no cell above it is still 255; in a wider gap the first cell
      // becomes 254 and the rest follow.
      if (*s == 255) {
        if (s[-1] == 255 || s[1] == 255 || s[-hw] == 255 || s[-hw - 1] == 255 || s[-hw + 1] == 255)
          *s = 254;
        else
          *s = s[-1];
      } else {
        const uint8_t v = *ff;
        // A 255 cell straight above or below takes this cell's value when the map has ink at a
        // corner beside it, closing a diagonal step.
        if (s[hw] == 255 && (ff[hw - 1] != 255 || ff[hw + 1] != 255)) s[hw] = v;
        if (s[-hw] == 255 && (ff[-hw - 1] != 255 || ff[-hw + 1] != 255)) s[-hw] = v;
        if (ff[-1] == 255 && ff[1] == 255 && ff[-hw - 1] == 255 && ff[-hw + 1] == 255 && ff[hw - 1] == 255 &&
            ff[hw + 1] == 255 && s[-hw] == 255 && s[hw] == 255)
          *s = 254;
      }
    }
  memcpy(F, S, N);

  /* The scratch is the visited plane from here on. */
  uint8_t* visit = S;
  uint8_t* classBase = pClass + p * TW + p;
  long result = 0;
  for (long y = 0; y < top; ++y)
    for (long x = 0; x < hw; ++x) RegionCell(pRegion, TW, int(p), x, y, f(x, y));
  // Column right and row bottom are visited although the bounds exclude them. The fill returns at
  // once there, both counts stay 0, and the map value passes through unchanged.
  const long xLast = std::min(right, hw - 1);
  for (long y = top; y <= bottom; ++y) {
    for (long x = 0; x < hw; ++x) {
      if (x < left || x > xLast) {
        RegionCell(pRegion, TW, int(p), x, y, f(x, y));
        continue;
      }
      const uint8_t c = f(x, y);
      // The scan meets a region first at its topmost, leftmost cell and settles its level there,
      // so the later cells of the region are already final when they are copied out.
      if (visit[y * hw + x] != 255 && c != 128) {
        uint8_t v = c;
        if (c < 16) v = 15;
        if (c == 254) v = 127;
        uint32_t S0 = 0, Ws = 0, U = 0, Vs = 0;
        uint32_t H[256] = {};
        H[255] = 255;
        if (FillFlatRegionWhole(visit, const_cast<uint8_t*>(P2), classBase, visit, F, hw, TW, x, y, v, bounds,
                                &S0, &Ws, H, &U, &Vs) != 0)
          result = -1;
        const int X = int(H[255]);
        // Without both edge cells and other cells there is nothing to compare, and the region
        // keeps v.
        if (S0 != 0 && U != 0) {
          const int Vm = int(Vs / U);
          int l = Vm;
          if (U <= 500) {
            if (U <= 150) {
              const int Wm = int(Ws / S0);
              if (S0 > 150) {
                const uint32_t Q8 = S0 / 8;
                // Enough edge cells to trust their mean, unless more than an eighth of S0 lies in
                // the histogram's dark end below Vm - 3.
                if (U > 8 && (S0 > 399 || U >= Q8)) {
                  const int c3 = Vm - 3;
                  bool exceeds = false;
                  uint64_t run = 0;
                  for (int j = 0; j < c3 && !exceeds; ++j) {
                    run += H[j];
                    if (run > Q8) exceeds = true;
                  }
                  if (c3 >= 0 && !exceeds)
                    l = (Lh < std::abs(Wm - Vm)) ? (Vm + Wm) / 2 : Lh + std::max(Wm, Vm);
                  else
                    l = Vm;
                } else {
                  // Few edge cells: the mean of the rest decides, except when it lies from Vm to
                  // Vm + L. With L = 40, Vm = 60 and Wm = 70 the level is 40 + 60 = 100.
                  l = (Wm < Vm || Vm + L < Wm) ? Wm : L + std::min(Vm, Wm);
                }
              } else if (Wm + L >= Vm || U < 10) {
                l = (X + std::min(Vm, L0)) / 2;
              }
            } else if (X < int(Ws / S0) && Vm < X) {
              l = (Vm + X) / 2;
            }
          } else {
            const int c3 = Vm - 3;
            const uint32_t Q8 = U / 8;
            int q;
            if (c3 < 1 || H[0] > Q8) {
              q = 0;
            } else {
              // q is the gray at which the running count first passes an eighth of the edge cells.
              // For U = 800 that is more than 100: with 60 cells up to gray 20 and 110 up to 21, q
              // is 21, and X = 40 then gives level 30.
              q = c3;
              uint64_t run = H[0];
              for (int j = 1; j <= c3 - 1; ++j) {
                run += H[j];
                if (run > Q8) {
                  q = j;
                  break;
                }
              }
            }
            auto h = [&](int i) -> uint32_t { return (i >= 0 && i < 256) ? H[i] : 0u; };
            if (q < X) {
              l = (X == 127) ? (Vm + q) / 2 : (q + X) / 2;
            } else if (h(q) < h(q + 1)) {
              // The histogram rises after q, so the search crosses the peak and stops at the next
              // valley, or at c3. With counts 5, 9, 12, 8, 6, 7 from gray 50 the first fall is at
              // 53 and the level is 54.
              int fi = -1;
              for (int i = q + 2; i <= c3; ++i)
                if (h(i) < h(i - 1)) {
                  fi = i;
                  break;
                }
              if (q + 1 >= c3) {
                l = q + 2;
              } else if (fi < 0) {
                l = c3 + 1;
              } else if (fi == c3 || h(fi) < h(fi + 1)) {
                l = fi;
              } else {
                int k = fi + 1;
                while (!(k == c3 || h(k) < h(k + 1)) && k < 255) ++k;
                l = k;
              }
            } else {
              l = q;
            }
          }
          /* Relabel decision, on bytes. */
          int lb = l & 255;
          bool relabel;
          if (lb > 15) {
            if (lb == v) lb = v + 1;
            int G = lb + 5;
            // A light level is brought down to 127 when it exceeds 198 or when the other cells
            // number at least 60 percent of a quarter of the thumbnail's cells, 36000 for 400 x
            // 600.
            if (lb >= 128 && (5ull * S0 >= 3ull * uint64_t((TW * TH) / 4) || lb > 198)) {
              G = 132;
              lb = 127;
            }
            // Differences of up to 5 are ignored: for v = 100 a level of 104 changes nothing,
            // while 94 and 106 do.
            relabel = G < v || v + 5 < lb;
          } else {
            relabel = v > 20;
            lb = 15;
          }
          // The first fill left the whole region at v, so filling by equal value finds exactly its
          // cells again.
          if (relabel && FillSameValueWhole(F, hw, x, y, bounds, static_cast<uint8_t>(lb), v) != 0) result = -1;
        }
      }
      RegionCell(pRegion, TW, int(p), x, y, f(x, y));
    }
  }
  for (long y = bottom + 1; y < hh; ++y)
    for (long x = 0; x < hw; ++x) RegionCell(pRegion, TW, int(p), x, y, f(x, y));
  FreeSeeds();
  TH_LOG("%s out\n", "FlatColor");
  return result;
}

// Sets an inner cell to 255 when more than lCount of its eight neighbours are 255. Counting in the
// unchanged plane keeps new cells from spreading within a pass; an lCount of 8 or more changes
// nothing.
void FillWhiteByNeighbours(uint8_t* pPlane, uint8_t* pScratch, long w, long h, int lCount) {
  if (!pPlane || !pScratch || w < 3 || h < 3) return;
  memcpy(pScratch, pPlane, size_t(w) * size_t(h));
  for (long y = 1; y + 1 < h; ++y)
    for (long x = 1; x + 1 < w; ++x) {
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy) && pPlane[(y + dy) * w + x + dx] == 255) ++n;
      if (n > lCount) pScratch[y * w + x] = 255;
    }
  memcpy(pPlane, pScratch, size_t(w) * size_t(h));
}

// Works on inner 255 cells with more than lCount neighbours strictly darker in gray, and gives
// them the value of the cell to their left.
void FillWhiteByGray(uint8_t* pPlane, const uint8_t* pGray, uint8_t* pScratch, long w, long h, int lCount) {
  if (!pPlane || !pGray || !pScratch || w < 3 || h < 3) return;
  memcpy(pScratch, pPlane, size_t(w) * size_t(h));
  for (long y = 1; y + 1 < h; ++y)
    for (long x = 1; x + 1 < w; ++x) {
      if (pPlane[y * w + x] != 255) continue;
      const int c = pGray[y * w + x];
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy) && pGray[(y + dy) * w + x + dx] < c) ++n;
      // The left value comes from the scratch, so one value can run along several qualifying cells
      // in a row. If it is 255, the cell stays 255.
      if (n > lCount) pScratch[y * w + x] = pScratch[y * w + x - 1];
    }
  memcpy(pPlane, pScratch, size_t(w) * size_t(h));
}
