/*
 * flrextract.h - candidate-line extraction and erasure (FLR)
 *
 *   Removal        FLRRemoveThinLine, FLRRemoveCandidateLines,
 *                  FLRRemoveListedBands, FLRRemoveLineSegments,
 *                  FLRSelectLineSegments
 *   Sheared lines  FLRExtractShearedLines, FLRJoinedSegmentLabel
 *   Tests          FLRCheckCandidateBand, FLRHasContentBetweenLines,
 *                  FLRIsDenseLinePattern, FLREndsMeetCrossingLines,
 *                  FLRHasKeptInkNearby, FLRSpeckLabel
 *   Helpers        FLRLengthAtAngle, FLRLineLabel, FLRMinLineLength,
 *                  FLRNormaliseAngle, FLRClearBitmapRange
 *   Barcode bars   FLRCollectBarcodeAreas, FLRFindBarcodeBars,
 *                  FLRRestoreBarcodeBars (their lists are always empty)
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
int FLREndsMeetCrossingLines(const ZRImage* pImage, const FLRParams* pParams, int32_t iBandWidth,
                             const FLREndPoint* pA, const FLREndPoint* pB, uint8_t byMask);
int FLRHasKeptInkNearby(const ZRImage* pImage, const ZRPoint* pPoint, int32_t iRadiusMm, int32_t iStep,
                        uint8_t byMask, int iCountUnvisited);
int FLRSpeckLabel(const ZRImage* pImage, const ZRBox* pBox, uint8_t byLabel, uint8_t byMask);

int FLRCollectBarcodeAreas(ZRImage* pImage, FLRListHead* pAreas, FLRListHead* pGroups);
int FLRFindBarcodeBars(ZRImage* pImage, FLRListHead* pGroups);
int FLRRestoreBarcodeBars(ZRImage* pImage, FLRListHead* pGroups);

#endif
