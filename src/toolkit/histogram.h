/*
 * histogram.h - histogram helpers and one-pass 3x3 morphology on 0/255 images
 *
 *   Morphology      OVDilate3x3, OVErode3x3
 *   Histograms      OVSmoothHistogram, OVCheckPeakSymmetry, OVGetRGBMaxLevel,
 *                   OVAccumulateHistogram, OVTwoPeakWidths,
 *                   OVSinglePeakTestA, OVSinglePeakTestB
 *   Regions         OVRegionHistogramPeaks, OVThresholdWithRatio, OVCopyRegion,
 *                   OVRegionFillDecision
 *   Resampling      OVResizeGrayQ10, OVReductionRatioTables,
 *                   OVWeightProductTables
 *
 * Histograms are 256 int32 counts. 0/255 images have packed rows; pixels of
 * other values are never changed by the morphology and count as neither.
 * All return 0 unless said otherwise.
 */
#ifndef OV_TOOLKIT_HISTOGRAM_H
#define OV_TOOLKIT_HISTOGRAM_H

#include <cstdint>

/* Grows (dilate) or shrinks (erode) the regions of value v (0 or 255) by
 * one pixel. The destination's first fillWidth x fillHeight bytes are set
 * to v first; -4002 when v is neither 0 nor 255. */
int OVDilate3x3(const uint8_t* pSrc, int width, int height, uint8_t* pDst, int fillWidth, int fillHeight, int v);
int OVErode3x3(const uint8_t* pSrc, int width, int height, uint8_t* pDst, int fillWidth, int fillHeight, int v);

/* [1 4 6 4 1] / 16 in place; taps outside 0-255 are left out. */
int OVSmoothHistogram(int32_t* pHist);

/* Widths on either side of the main peak down to 0.27 % of the total;
 * symmetric when they differ by at most 6. */
int OVCheckPeakSymmetry(const int32_t* pHist, int total, unsigned* pSymmetric, unsigned* pRightWidth,
                        int* pLeftWidth);

/* Background level per channel of a reduced 24-bit RGB page, columns
 * firstColumn <= x < endColumn; with a mask (useMask) only pixels whose
 * mask byte is not 255 count, and the most frequent levels of 21-254 are
 * the answer. */
int OVGetRGBMaxLevel(const uint8_t* pImage, int width, int height, int* pR, int* pG, int* pB, int firstColumn,
                     int endColumn, const uint8_t* pMask, int useMask);

int OVRegionHistogramPeaks(const uint8_t* pImage, int stride, int ignored, int x0, int y0, int x1, int y1,
                           int32_t* pHist, int* pCount, int* pDarkLevel, int* pDarkCount, int* pLightLevel,
                           int* pLightCount);
int OVThresholdWithRatio(const uint8_t* pSrc, int width, int height, uint8_t* pDst, int ignored1, int ignored2,
                         int threshold, int invert, double* pRatio);
int OVCopyRegion(const uint8_t* pSrc, int stride, int ignored, uint8_t* pDst, int rowBytes, int rows, int xOffset,
                 int yOffset);
int OVRegionFillDecision(uint8_t* pImage, int stride, int ignored, int x0, int y0, int x1, int y1, int* pResult,
                         int* pMode);
int OVTwoPeakWidths(const int32_t* pHist, int total, int peak1, int limit1, int peak2, int limit2, int* pWidth1,
                    int* pWidth2);
int OVAccumulateHistogram(const int32_t* pSrc, unsigned n, int32_t* pDst, unsigned* pTotal);
int OVSinglePeakTestA(const int32_t* pHist, int total, int* pFlag);
int OVSinglePeakTestB(const int32_t* pHist, int total, int* pFlag);

/* Mode 1: gray resampling in 1/1024 steps into the caller's buffer; other
 * modes: equal sizes become 1-bit with threshold 128. -4001 when a
 * position table cannot be allocated. */
int OVResizeGrayQ10(const uint8_t* pSrc, int srcWidth, int srcHeight, char** ppDst, int dstWidth, int dstHeight,
                    int mode);
/* Tables of denominator^2 entries for the reductions 1/6 ... 1; tables
 * given as null are allocated (FreeMemory). -4002 when from or to is not a
 * multiple of 100. */
int OVReductionRatioTables(int from, int to, int32_t** ppIntX, int32_t** ppFracX, int32_t** ppIntY,
                           int32_t** ppFracY, int* pNumerator, int* pDenominator);
/* Three 256-entry tables per weight pair: x m 60, y m 60 and x y m. The
 * outputs are arrays of n x n table pointers (FreeMemory each array; the
 * tables of one array lie in its block). */
int OVWeightProductTables(const int32_t* pWeightsX, const int32_t* pWeightsY, int n, int32_t*** pppX,
                          int32_t*** pppY, int32_t*** pppXY);

#endif
