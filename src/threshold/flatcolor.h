/*
 * flatcolor.h - flat-colour fill and 3 x 3 clean-ups of the half-resolution grid
 *
 *   Fills        FillSameValue, FillFlatRegion (one pass),
 *                FillSameValueWhole, FillFlatRegionWhole (with the seed loop)
 *   Clean-ups    CloseBlankCells, MarkEdgeNeighbours
 *   Regions      FlatColor
 *   Spare        FillWhiteByNeighbours, FillWhiteByGray (no caller)
 *   State        nFillDepth, nFillDepthLimit, pFillSeedHead/Tail,
 *                bFillOverflow, bFillSeedLost, ResetFlatColorState
 *
 * Flat map values: 128 backing, 255 paper, 254 blank, anything else an ink
 * level. Class bytes: 0xFE flat, 0x81 weak edge, 0x4D strong edge.
 *
 * The fills recurse at most nFillDepthLimit levels. A cell met at the limit
 * is kept as a seed on a list and the fill goes on with its other branches;
 * the caller restarts the fill from every seed until none is left, so a
 * region of any shape is filled completely on a bounded stack.
 */
#ifndef OV_THRESHOLD_FLATCOLOR_H
#define OV_THRESHOLD_FLATCOLOR_H

#include <cstdint>

struct FillSeed {
  int64_t x, y;
  uint8_t* pVisit;
  uint8_t* pGray;
  uint8_t* pClass;
  uint8_t* pCopy;
  uint8_t* pMark;
  FillSeed* next;
};

extern int nFillDepth;
extern int nFillDepthLimit;
extern int bFillOverflow;
extern int bFillSeedLost; /* a seed node could not be had: the fill is incomplete */
extern FillSeed* pFillSeedHead;
extern FillSeed* pFillSeedTail;
void ResetFlatColorState();

/* pCell points at cell (x, y); pBounds = left, top, right, bottom (right and
 * bottom exclusive). Returns 1. */
long FillSameValue(uint8_t* pCell, long lStride, long x, long y, const int64_t* pBounds, uint8_t byNew,
                   uint8_t byOld);
/* pVisit, pGrayCell, pCopy, pMark point at cell (x, y) of planes lStride
 * bytes a row; pClass at the class byte of the cell's top-left thumbnail
 * cell (2 lClassStride bytes a grid row). pEdgeHist[255] doubles as the
 * lowest visited value. Returns 1. */
long FillFlatRegion(uint8_t* pVisit, uint8_t* pGrayCell, uint8_t* pClass, uint8_t* pCopy, uint8_t* pMark,
                    long lStride, long lClassStride, long x, long y, uint8_t byMark, const int64_t* pBounds,
                    uint32_t* pOtherCount, uint32_t* pOtherSum, uint32_t* pEdgeHist, uint32_t* pEdgeCount,
                    uint32_t* pEdgeSum);

/* The fill and then its seeds, until none is left. 0, or -1 when a seed
 * node could not be had (the region is then incomplete). */
long FillSameValueWhole(uint8_t* pPlane, long lStride, long x, long y, const int64_t* pBounds, uint8_t byNew,
                        uint8_t byOld);
long FillFlatRegionWhole(uint8_t* pVisit, uint8_t* pGray, uint8_t* pClassBase, uint8_t* pCopy, uint8_t* pMark,
                         long lStride, long lClassStride, long x, long y, uint8_t byMark, const int64_t* pBounds,
                         uint32_t* pOtherCount, uint32_t* pOtherSum, uint32_t* pEdgeHist, uint32_t* pEdgeCount,
                         uint32_t* pEdgeSum);

void CloseBlankCells(uint8_t* pFlat, uint8_t* pScratch, long hw, long hh);
void MarkEdgeNeighbours(uint8_t* pClass, uint8_t* pScratch, long TW, long TH);

/* pHalfRect in grid cells. Returns 0, or -1 when a fill seed could not be
 * kept (the regions are then incomplete and must not be used). */
long FlatColor(uint8_t* pFlat, uint8_t* pScratch, uint8_t* pRegion, uint8_t* pClass, const uint8_t* pThumbnail,
               uint8_t byBackground, const int64_t* pHalfRect, long lThumbStride, long lPaddedThumbHeight,
               int lPad, const int* nPeakEnd);

/* A pixel becomes 255 when more than lCount of its eight neighbours are 255. */
void FillWhiteByNeighbours(uint8_t* pPlane, uint8_t* pScratch, long w, long h, int lCount);
/* A pixel at 255 with more than lCount neighbours darker than itself in the
 * gray plane takes the value of its left neighbour. */
void FillWhiteByGray(uint8_t* pPlane, const uint8_t* pGray, uint8_t* pScratch, long w, long h, int lCount);

#endif
