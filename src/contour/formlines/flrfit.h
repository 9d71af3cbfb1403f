/*
 * flrfit.h - line fitting, segment tests and stroke-width peaks (FLR)
 *
 *   Edge angles    FLRCollectEdgePoints, FLRRobustLineFit,
 *                  FLRCombineWindowAngles, FLRObjectAngles,
 *                  FLRDistinctAngles
 *   Segments       FLRFitEdges, FLRWidthStats, FLRIsStraight,
 *                  FLRIsRegularWidth
 *   Widths         FLRFindWidthPeaks
 *   Comparisons    FLRCompareFitScore, FLRCompareBinCount,
 *                  FLRCompareAngleVotes
 *
 * Every fit is ZRFitLine (type 2 y on x, type 1 x on y) on a few sampled
 * points; a fit that cannot be made reads as 90 degrees with score 0.
 */
#ifndef OV_CONTOUR_FORMLINES_FLRFIT_H
#define OV_CONTOUR_FORMLINES_FLRFIT_H

#include <cstdint>

#include "contour/formlines/flrtypes.h"

#define FLR_EDGE_BOTTOM 1
#define FLR_EDGE_TOP 2
#define FLR_EDGE_RIGHT 4
#define FLR_EDGE_LEFT 8
#define FLR_EDGE_POINTS 16

/* Window x0..x1, y0..y1, clipped to the image. 0, or -4. */
int FLRCollectEdgePoints(const ZRImage* pImage, int32_t iX0, int32_t iX1, int32_t iY0, int32_t iY1, uint8_t byValue,
                         int iMaxPoints, ZRPoint* pPoints, int* piCount, int iEdgeType);
/* Angle in degrees. 0, -4 (more than 64 points), -10 (fewer than 2). */
int FLRRobustLineFit(const ZRPoint* pPoints, int iCount, double* pdAngle, int iFitType, int* piScore);
/* Appends to pdList (at most iCapacity entries in all). 0, -4, -11. */
int FLRCombineWindowAngles(const ZRPoint* const* ppSets, const int* piCounts, const double* pdWindowAngles,
                           int iFirst, int iLast, double* pdList, int* piListCount, int iCapacity, int iFitType,
                           int* piScore);
int FLRObjectAngles(const ZRImage* pImage, int32_t iResolution, const FLRObject* pObject, uint8_t byValue,
                    double* pdList, int iCapacity, int* piCount);
int FLRDistinctAngles(const double* pdList, int iCount, int32_t* piAngles, int32_t* piNumOfAngles);

void FLRFitEdges(const FLRCandidateTable* pTable, FLRCandidateLine* pLine);
void FLRWidthStats(const FLRCandidateTable* pTable, FLRCandidateLine* pLine);
int FLRIsStraight(int32_t iResolution, const int32_t* piFirst, const int32_t* piLast, int32_t iCount);
int FLRIsRegularWidth(int32_t iResolution, int32_t iAngle, const int32_t* piFirst, const int32_t* piLast,
                      int32_t iCount);
int FLRFindWidthPeaks(int32_t iResolution, const FLRCandidateTable* pTable, FLRParams* pParams);

/* qsort-style rules: negative when the first goes first. */
struct FLRFitSet {
  int32_t iScore;
  double dAngle;
};
struct FLRHistogramBin {
  int32_t iBin;
  int32_t iCount;
};
struct FLRAngleVote {
  int32_t iAngle;
  int32_t iVotes;
  int32_t iSumOfDistances;
  int32_t iMaxDistance;
};
int FLRCompareFitScore(const void* a, const void* b);
int FLRCompareBinCount(const void* a, const void* b);
int FLRCompareAngleVotes(const void* a, const void* b);

#endif
