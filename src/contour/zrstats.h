/*
 * zrstats.h - pixel statistics and conversions (ZR)
 *
 *   Histograms     ZRHistogram256, ZRAddHistogram, ZRRangeHistogram,
 *                  ZRMaskedHistogram
 *   Projections    ZRRangeProjections
 *   Thresholds     ZRIterativeThreshold, ZRThresholdTwoValues
 *   Colour         ZRWeightedGray, ZRRGBToHSI
 *
 * Images are width x height bytes (three bytes a pixel for colour), lines
 * back to back.
 */
#ifndef OV_CONTOUR_ZRSTATS_H
#define OV_CONTOUR_ZRSTATS_H

#include <cstdint>

#include "contour/zrtypes.h"

/* Handling 1: pvHist is the holder of the histogram; 2 or 4: the buffer. */
int ZRHistogram256(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, void* pvHist, int32_t iSize,
                   int iHandling, int64_t lTag);
int ZRAddHistogram(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piHist, int32_t* piCount);
int ZRRangeHistogram(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piHist, uint8_t byLow,
                     uint8_t byHigh);
int ZRMaskedHistogram(const uint8_t* pImage, const uint8_t* pMask, uint8_t byKey, int32_t iWidth, int32_t iHeight,
                      int32_t* piHist, int32_t* piCount);
/* A low bound with its sign bit set, or a high bound above 255, is open. */
int ZRRangeProjections(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t** ppiColumns,
                       int32_t** ppiLines, int32_t iLow, int32_t iHigh, int iFlags, int64_t lTag);
int ZRIterativeThreshold(const int32_t* piHist, int32_t n);
int ZRThresholdTwoValues(int iPool, const uint8_t* pImage, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                         int16_t sThreshold, uint8_t byBelow, uint8_t byAbove, int64_t lTag);
int ZRWeightedGray(int iPool, const uint8_t* pImage, void* pvOut, int32_t* piSize, int iHandling, int32_t iWidth,
                   int32_t iHeight, int32_t iW0, int32_t iW1, int32_t iW2, int64_t lTag);
/* Hue in degrees, saturation 0..1, intensity 0..255. A gray pixel (R = G =
 * B) has no hue: 0 is given; black has saturation 0. */
int ZRRGBToHSI(uint8_t byR, uint8_t byG, uint8_t byB, double* pdHue, double* pdSaturation, double* pdIntensity);

#endif
