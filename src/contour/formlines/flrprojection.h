/*
 * flrprojection.h - projections, candidate bitmaps and extents of a component (FLR)
 *
 *   Projections    FLRCopyProjection, FLRCopyHorProjection
 *   Bitmaps        FLRProfileToBitmap, FLRNextCandidateRun,
 *                  FLRCountCandidateRuns, FLRCandidateGaps
 *   Extents        FLRProjectionExtent, FLRBorderFlags, FLRCandidateSpans
 *   Shape tests    FLRProfileConcentrated, FLRHasEndPeaks,
 *                  FLRBothEndsTouchRemoved
 *   Pixels         FLRRelabelBox
 *
 * Axis 1 is the horizontal-axis arrays of an FLRObject (one entry per column
 * position: vertical lines show there), axis 2 the vertical-axis arrays (one
 * entry per row position: horizontal lines). Where a line direction is taken
 * instead (1 horizontal, 2 vertical), the prototype says so.
 */
#ifndef OV_CONTOUR_FORMLINES_FLRPROJECTION_H
#define OV_CONTOUR_FORMLINES_FLRPROJECTION_H

#include <cstdint>

#include "contour/formlines/flrtypes.h"

#define FLR_AXIS_HOR 1
#define FLR_AXIS_VER 2

int FLRCopyProjection(FLRObject* pObject, int iAxis);
int FLRCopyHorProjection(FLRObject* pObject);

/* Positions whose value exceeds the threshold mark themselves and the
 * spreads around them. 0, -4, -5 (no entries), -11, -2. */
int FLRProfileToBitmap(const ZRBuffer* pProfile, ZRBuffer* pBitmap, int32_t iThreshold, int32_t iBefore,
                       int32_t iAfter);
/* The first run of 1 from the start on; both -1 when there is none. */
int FLRNextCandidateRun(const FLRObject* pObject, int32_t iStart, int32_t* piFirst, int32_t* piLast, int iAxis);
int FLRCountCandidateRuns(FLRObject* pObject, int iAxis);
int FLRCandidateGaps(FLRObject* pObject, int iAxis);
/* The extent along the axis, corrected by the cosine of the folded angle. */
int FLRProjectionExtent(FLRObject* pObject, int iAxis, int32_t iAngle);
int FLRBorderFlags(const ZRImage* pImage, FLRObject* pObject);
/* Line direction 1 or 2; box and spans in bitmap positions. */
int FLRCandidateSpans(FLRObject* pObject, const ZRBox* pBox, ZRSpanList* pLines, ZRSpanList* pGaps,
                      int iDirection);

int FLRProfileConcentrated(const ZRBuffer* pProfile, int32_t iWindow);
int FLRHasEndPeaks(int32_t iResolution, const ZRBuffer* pHorProfile, const ZRBuffer* pVerProfile,
                   const FLRObject* pObject, const FLRParams* pParams, int iDirection);
int FLRBothEndsTouchRemoved(const ZRImage* pImage, const ZRRegionInfo* pRegion, int iDirection);
int FLRRelabelBox(ZRImage* pImage, const FLRObject* pObject, uint8_t byMask, uint8_t byNewValue);

/* Entries of an int32 buffer that really hold data (count bounded by the
 * capacity); 0 for a missing buffer. */
int32_t FLRIntCount(const ZRBuffer* pBuf);
/* Entries of a byte buffer, bounded the same way. */
int32_t FLRByteCount(const ZRBuffer* pBuf);

#endif
