/*
 * flrextract.h - candidate-line extraction and erasure (FLR)
 *
 *   Removal        FLRRemoveThinLine, FLRRemoveCandidateLines,
 *                  FLRRemoveListedBands, FLRRemoveLineSegments,
 *                  FLRSelectLineSegments
 *   Sheared lines  FLRExtractShearedLines, FLRJoinedSegmentLabel
 *   Tests          FLRCheckCandidateBand, FLRHasContentBetweenLines,
 *                  FLRIsDenseLinePattern, FLREndsMeetCrossingLines,
 *                  FLRHasKeptInkNearby, FLRSpeckLabel, FLRMeasureBitmapRuns
 *   Helpers        FLRLengthAtAngle, FLRPieceNormalAngle, FLRLineLabel,
 *                  FLRMinLineLength, FLRNormaliseAngle, FLRClearBitmapRange
 *   Barcode bars   FLRCollectBarcodeAreas, FLRFindBarcodeBars,
 *                  FLRRestoreBarcodeBars (their lists are always empty),
 *                  FLRFindProfileBands
 *
 * A line of a direction the request asks for is labelled 64 (white in the
 * output), one of another direction 32 (found, kept black); whatever is
 * looked at and found not to be a line becomes 16.
 */
#ifndef OV_CONTOUR_FORMLINES_FLREXTRACT_H
#define OV_CONTOUR_FORMLINES_FLREXTRACT_H

#include <cstdint>

#include "contour/formlines/flrtypes.h"

/* One end of a piece: where it is, its direction (1 horizontal, 2
 * vertical) and the angle of the line's normal. */
struct FLREndPoint {
  int32_t iX;
  int32_t iY;
  int32_t iDirection;
  int32_t iNormalAngle;
};

int32_t FLRNormaliseAngle(int64_t lAngle);
int32_t FLRLengthAtAngle(int32_t iLength, int32_t iAngle);
/* The normal of a piece of a direction (1 horizontal, 2 vertical): the
 * table's angle turned by 90000 into the other axis's range, or kept when
 * it lies there already (the second pass of a frame keeps the angle of
 * the first pass's lines). */
int32_t FLRPieceNormalAngle(int32_t iAngle, int iDirection);
uint8_t FLRLineLabel(const FLRRequest* pRequest, int iDirection);
int32_t FLRMinLineLength(const FLRRequest* pRequest, const FLRParams* pParams);

int FLRRemoveThinLine(ZRImage* pImage, FLRCandidateTable* pTable, FLRParams* pParams, int32_t iSeedX, int32_t iSeedY,
                      FLRObject* pObject, uint8_t byLabel, FLRObjectList* pList, FLRWorkBuffers* pWork,
                      int iDirection, const FLRRequest* pRequest);
int FLRRemoveCandidateLines(ZRImage* pImage, FLRObject* pObject, FLRCandidateTable* pTable, FLRParams* pParams,
                            const FLRRequest* pRequest, uint8_t byLabel, int iDirection);
int FLRRemoveListedBands(ZRImage* pImage, FLRObject* pObject, FLRCandidateTable* pTable, FLRParams* pParams,
                         const FLRRequest* pRequest, uint8_t byLabel, int iDirection, const ZRSpanList* pBands);
int FLRRemoveLineSegments(ZRImage* pImage, FLRObject* pObject, FLRCandidateTable* pTable, FLRParams* pParams,
                          const FLRRequest* pRequest, uint8_t byLabel, int iDirection);
void FLRSelectLineSegments(const ZRImage* pImage, FLRCandidateTable* pTable, const FLRParams* pParams,
                           const FLRRequest* pRequest, int iDirection);

/* pShearedB: the component sheared along its angle (A) and then across it;
 * pBoxB: the box of its pixels there; the shifts map it back (see
 * FLRBoxToImage). */
int FLRExtractShearedLines(ZRImage* pImage, FLRObject* pObject, const ZRImage* pShearedB, const ZRBox* pBoxB,
                           const ZRBuffer* pRowShift, const ZRBuffer* pColumnShift, FLRCandidateTable* pTable,
                           const FLRParams* pParams, const FLRRequest* pRequest, uint8_t byMask,
                           ZRSpanList* pLines, ZRSpanList* pGaps, ZRBuffer* pCounts, int iDirection,
                           ZRSpanList* pSegments);
int FLRJoinedSegmentLabel(const ZRSpan* pSegment, const ZRSpanList* pSegments, int32_t iAngle,
                          const FLRParams* pParams, const FLRRequest* pRequest, int iDirectionBit,
                          uint8_t* pbyLabel);

int FLRCheckCandidateBand(const ZRImage* pImage, const FLRObject* pObject, int32_t iBandStart, int32_t iBandEnd,
                          int32_t iAngle, uint8_t byMask, const ZRBuffer* pShift, int iDirection,
                          const FLRParams* pParams);
int FLRClearBitmapRange(ZRBuffer* pBitmap, int32_t iStartIndex, int32_t iEndIndex, uint8_t byValue);
int FLRHasContentBetweenLines(FLRObject* pObject, const ZRImage* pSheared, const ZRBox* pBox,
                              const ZRSpanList* pLines, const ZRSpanList* pGaps, uint8_t byLabel, int iDirection);
int FLRIsDenseLinePattern(FLRObject* pObject, const FLRParams* pParams);

/* Runs of a candidate bitmap: the runs of 1 and the runs of other values
 * that lie between two runs of 1 (the gaps between candidates), each with
 * their count, narrowest, widest and summed width (all 0 without runs). */
struct FLRBitmapRuns {
  int32_t iNumOnes, iMinOnes, iMaxOnes;
  int64_t lSumOnes;
  int32_t iNumGaps, iMinGap, iMaxGap;
  int64_t lSumGaps;
};
/* ZR_SUCCESS, or ZR_PARAERROR for a null bitmap (with n above 0) or result. */
int FLRMeasureBitmapRuns(const uint8_t* pBitmap, int32_t iLength, FLRBitmapRuns* pRuns);
int FLREndsMeetCrossingLines(const ZRImage* pImage, const FLRParams* pParams, int32_t iBandWidth,
                             const FLREndPoint* pA, const FLREndPoint* pB, uint8_t byMask);
int FLRHasKeptInkNearby(const ZRImage* pImage, const ZRPoint* pPoint, int32_t iRadiusMm, int32_t iStep,
                        uint8_t byMask, int iCountUnvisited);
int FLRSpeckLabel(const ZRImage* pImage, const ZRBox* pBox, uint8_t byLabel, uint8_t byMask);

int FLRCollectBarcodeAreas(ZRImage* pImage, FLRListHead* pAreas, FLRListHead* pGroups);
int FLRFindBarcodeBars(ZRImage* pImage, FLRListHead* pGroups);
int FLRRestoreBarcodeBars(ZRImage* pImage, FLRListHead* pGroups);
/* Series of barcode bars in a filtered profile of iLength values at
 * iResolution dpi. A bar is a run of values of at least 2/5 of the mean of
 * the positive values, 0.1 to 1.5 mm wide; bars follow each other in a
 * series while at most 1.5 mm lies between them, and a wider run ends the
 * series. A series of 20 bars is appended to pBands as one span (start, end
 * position) whose end follows the series as it grows. ZR_SUCCESS (also when
 * nothing is positive), ZR_PARAERROR, or the append's code. */
int FLRFindProfileBands(const int32_t* pProfile, int32_t iLength, int32_t iResolution, FLRSpanList* pBands);

#endif
