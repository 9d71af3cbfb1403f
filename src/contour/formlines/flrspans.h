/*
 * flrspans.h - free bands and crossing spans in a sheared component (FLR)
 *
 *   Scans          FLRScanRuns, FLRScanFreeBands
 *   Span algebra   FLRIntersectSpans, FLRKeepCrossedSpans, FLRFreeSpans,
 *                  FLRZeroRuns
 *   Mapping        FLRBoxToImage
 *
 * In the sheared copy of a component its lines are axis-parallel. Stretches
 * along the lines where the bands between them hold no ink of the component
 * are where no stroke crosses; intersected over the bands and kept only
 * where every line is really there, they are the line segments to remove.
 * Spans are ZRSpanLists appended in pool 1 with chunks of 10 nodes.
 */
#ifndef OV_CONTOUR_FORMLINES_FLRSPANS_H
#define OV_CONTOUR_FORMLINES_FLRSPANS_H

#include <cstdint>

#include "contour/formlines/flrtypes.h"

/* Pixel k (k < iCount) lies at pFirst[k * lStep] and has coordinate
 * iOrigin + k. Mode 1 runs equal to the value, 2 runs different from it. */
int FLRScanRuns(int32_t iOrigin, const uint8_t* pFirst, int32_t iCount, int64_t lStep, uint8_t byValue, int iMode,
                int32_t iMinRun, ZRSpanList* pList);
int FLRScanFreeBands(const ZRImage* pImage, const ZRBox* pBox, const ZRSpanList* pLines, uint8_t byValue,
                     const FLRParams* pParams, const FLRRequest* pRequest, int iDirection, ZRSpanList* pA,
                     ZRSpanList* pB);
int FLRIntersectSpans(const ZRSpanList* pP, const ZRSpanList* pQ, ZRSpanList* pOut);
int FLRKeepCrossedSpans(const ZRImage* pImage, uint8_t byMask, const ZRSpanList* pSpans, const ZRSpanList* pLines,
                        ZRSpanList* pOut, int iDirection);
/* pCounts: a ZRBuffer of int16 (allocation type 1 or 2). */
int FLRFreeSpans(const ZRImage* pImage, const ZRBox* pBox, const ZRSpanList* pBands, ZRSpanList* pSpans,
                 ZRBuffer* pCounts, uint8_t byValue, int iDirection);
int FLRZeroRuns(ZRSpanList* pList, int32_t iOrigin, const ZRBuffer* pCounts);
/* Boxes {x0, y0, x1, y1} inclusive. */
int FLRBoxToImage(const FLRObject* pObject, const ZRImage* pImage, const int32_t* piBox, int32_t* piOut,
                  const ZRBuffer* pColumnShift, const ZRBuffer* pRowShift, int iDirection);

#endif
