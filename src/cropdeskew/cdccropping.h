/*
 * cdccropping.h - document borders on the 100-dpi sample of a strip
 *
 *   Shadow bands       cdcDetectShadowTB, cdcDetectShadowLR
 *   Border runs        cdcCompensateRotatedBorder, cdcDetectBottomCorner
 *   Left and right     cdcCroppingLeft, cdcCroppingRight,
 *                      cdcCroppingRightDeferred, cdcCheckRightWidth
 *   Top and bottom     cdcCroppingTop, cdcCroppingBottom
 *   ROI mask           cdcSetROIBorders, cdcFillROIBorders
 *
 * Every search works on the edge plane of CDCInfo (one byte per sample
 * pixel inside a zero margin of 16 rows and columns) and writes sample-pixel
 * border points into nBorderPos_T_X .. nBorderPos_B_Y. A skewed document is
 * searched with straight lines tilted by the skew: the tilt is an integer
 * offset table in fixed point, so the inner loops only add and test bytes.
 *
 * Order of the side searches. cdcCroppingRight ends with a minimum-width
 * test that reads the left border point, so it may only run once the left
 * search of the same pass has returned. A flow that wants the two sweeps in
 * parallel runs cdcCroppingLeft and cdcCroppingRightDeferred as two roles
 * of a job on the library's team (frame/team.h) and calls
 * cdcCheckRightWidth once the job has returned:
 *
 *     int nCheck = 0, rl = 1, rr = 1;
 *     OvParallelForTeam(std::min(2, OvWholeTeam()), 0, 2, 1, [&](int side) {
 *       if (side == 0)
 *         rl = cdcCroppingLeft(...);
 *       else
 *         rr = cdcCroppingRightDeferred(..., &nCheck);
 *     });
 *     cdcCheckRightWidth(pInfo, &found[2], &shadow[2], nCheck);
 *
 * which gives exactly the borders of cdcCroppingLeft followed by
 * cdcCroppingRight. cdcCroppingRight must never run in a role beside
 * cdcCroppingLeft.
 *
 * Results follow the engine's codes: 1 done, 105 no shadow to measure,
 * 2 too small (step disabled), -2 wrong parameters, -9 memory, -10 null
 * arrays. Shadow widths are 0 or negative sample-pixel counts.
 */
#ifndef OV_CROPDESKEW_CDCCROPPING_H
#define OV_CROPDESKEW_CDCCROPPING_H

#include <cstdint>

#include "cropdeskew/cdcinfo.h"

/* Width of the shadow band across a top (dir +1) or bottom (dir -1) border
 * found in columns pnList[0..n-1] at rows nBase + pnOffset[column]. */
int cdcDetectShadowTB(int nDir, int* pnOut, const uint8_t* pLum, int nWidth, int nHeight, int nStride,
                      int n, int nBase, const int* pnList, const int* pnOffset, int nMinSamples,
                      int nEndMargin, int nAfter, int nBefore, int nQuiet, int nMinRun, int nMaxRun,
                      int tRunSum, int tRunSumHigh, int tStep, int tStrong, int tSmall);

/* Width of the shadow band across a left (dir +1) or right (dir -1) border
 * found in rows pnList[0..n-1] at columns nBase - pnXPos[row]. nFlag 1 when
 * a top or bottom search measures a side it traced. */
int cdcDetectShadowLR(int nDir, int nFlag, int* pnOut, const uint8_t* pLum, int nWidth, int nHeight,
                      int nStride, int n, int nBase, const int* pnList, const int* pnXPos,
                      int nEndMargin, int nMinSamples, int nAfter, int nBefore, int nMinRun,
                      int nQuiet, int tRunSumHigh, int tStep, int tStrong);

/* Counts of edge pixels at the ends of long edge runs along the four outer
 * lines of the edge map (pCompBorder's four arrays; 0 elsewhere). */
int cdcCompensateRotatedBorder(const uint8_t* pEdge, int nWidth, int nHeight, int nStride, int* pnTop,
                               int* pnLeft, int* pnRight, int* pnBottom, double dAngle, int nDepth,
                               int nMaxGap, int nMinRun);

/* Moves the left and right border points outward to the ends of the bottom
 * edge (carrier-sheet pass). */
int cdcDetectBottomCorner(int nMask, CDCInfo* pInfo, int* pnBorderFound, const uint8_t* pEdge, int nWidth,
                          int nHeight, int nStride, int nQBits, double dSlope, int nHalfWindow, int nMinRun);

int cdcCroppingLeft(int nMask, int nMask2, CDCInfo* pInfo, int* pnFound, int* pnShadow, int nKeepShadow,
                    const int* pnCompSide, int nQBits, double dAngle, double dSlope, float fAngleTolerance,
                    double dExtra, double dBelow, double dTouchShare, int nListReserve, int nEdgeCols,
                    int nTouchMin, int nCompRows, int nDepth, int nMinSamples, int nSideOffset, int nLimit,
                    int nAfter, int nBefore, int nMinRun, int nQuiet, int tRunSumHigh, int tStep,
                    int tStrong);

/* The right search followed by its minimum-width test against the left
 * border: call only after cdcCroppingLeft of the same pass has returned. */
int cdcCroppingRight(int nMask, int nMask2, CDCInfo* pInfo, int* pnFound, int* pnShadow, int nKeepShadow,
                     const int* pnCompSide, int nQBits, double dAngle, double dSlope, float fAngleTolerance,
                     double dExtra, double dBelow, double dTouchShare, int nListReserve, int nEdgeCols,
                     int nTouchMin, int nCompRows, int nDepth, int nMinSamples, int nSideOffset, int nLimit,
                     int nAfter, int nBefore, int nMinRun, int nQuiet, int tRunSumHigh, int tStep,
                     int tStrong);

/* The right search alone, safe beside cdcCroppingLeft: it reads nothing the
 * left search writes. *pnCheckWidth becomes 1 when the sweep found a border
 * that still has to pass cdcCheckRightWidth. */
int cdcCroppingRightDeferred(int nMask, int nMask2, CDCInfo* pInfo, int* pnFound, int* pnShadow,
                             int nKeepShadow, const int* pnCompSide, int nQBits, double dAngle, double dSlope,
                             float fAngleTolerance, double dExtra, double dBelow, double dTouchShare,
                             int nListReserve, int nEdgeCols, int nTouchMin, int nCompRows, int nDepth,
                             int nMinSamples, int nSideOffset, int nLimit, int nAfter, int nBefore,
                             int nMinRun, int nQuiet, int tRunSumHigh, int tStep, int tStrong,
                             int* pnCheckWidth);

/* Rejects a right border within 0.8 inch of the left border point when
 * nCheckWidth is set (the fallback of the right search). */
void cdcCheckRightWidth(CDCInfo* pInfo, int* pnFound, int* pnShadow, int nCheckWidth);

int cdcCroppingTop(int nMask, CDCInfo* pInfo, int* pnBorderFound, int* pnShadowWidth, int nCheckAbove,
                   int nKeepShadow, int nNoSideShadow, int nTraceCorners, double dCosine, double dSlope,
                   int nSideMode, int nTraceOn, int nTraceOff, int nExcludeCentre, int nExcludeHalf,
                   const int* pnCompTop, int nQBits, int nListReserve, int nCompRows, int nStartAbove,
                   int nMinShadowCols, int nDepth, int nTopOffset, int nRecentLimit, int nCornerRun,
                   int nAboveLimit, int N, int nWindowLimit, int nKeepDistance, int nSideStart,
                   int nSideBefore, int nTopBefore, int nGapBudget, int nMargin, int nMinSideShadow,
                   int nSideBand, int nMinRun, int nMaxRun, int nQuiet, int tRunSum, int tRunSumHigh,
                   int tStep, int tStrong, int tSmall);

int cdcCroppingBottom(int nMask, CDCInfo* pInfo, int* pnBorderFound, int* pnShadowWidth, int nKeepShadow,
                      int nNoSideShadow, int nTraceCorners, int nSideMode, double dCosine, double dSlope,
                      double dExtraBelow, double dBelow, int nTraceOn, int nTraceOff, int nExcludeCentre,
                      int nExcludeHalf, const int* pnCompBottom, int nQBits, int nListReserve,
                      int nCompRows, int nMinShadowCols, int nDepth, int nBottomOffset, int nRecentLimit,
                      int nCornerRun, int nExceedLimit, int N, int nWindowLimit, int nKeepDistance,
                      int nSideStart, int nSideBefore, int nBottomBefore, int nGapBudget, int nMargin,
                      int nMinSideShadow, int nSideBand, int nQuiet, int nMinRun, int nMaxRun, int tRunSum,
                      int tRunSumHigh, int tStep, int tStrong, int tSmall);

/* Clears the outside of the document in the ROI mask along the four border
 * lines (pnX/pnY: the T, L, R, B points). pEdge may be null: straight cuts. */
int cdcSetROIBorders(int nMask, uint8_t byFill, const uint8_t* pEdge, int nEdgeStride, uint8_t* pROI,
                     int nROIStride, int nWidth, int nHeight, double dSlope, double dNear, int nRes,
                     const int* pnFound, const int* pnX, const int* pnY);

/* Grows the cleared region through every pixel not walled off by edges and,
 * with nDoShadow, clears dark bands up to |extent| - 1 pixels deep. */
int cdcFillROIBorders(int nMask, uint8_t byFill, const uint8_t* pLum, int nLumStride, const uint8_t* pEdge,
                      int nEdgeStride, uint8_t* pROI, int nROIStride, double dNear, int nWidth, int nHeight,
                      int nRes, int nDoShadow, int nDark, int nTopExtent, int nLeftExtent, int nRightExtent,
                      int nBottomExtent);

#endif
