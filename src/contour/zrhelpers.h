/*
 * zrhelpers.h - spatial helpers on plain 8-bit arrays (ZR)
 *
 *   Fill           ZRFloodFill
 *   Shear          ZRShearImage
 *   Edge markers   ZRMarkKernel2x2, ZRMarkKernel3x3, ZRMarkSobelEdges,
 *                  ZRMarkDifferences2x2, ZRMarkDifferenceBand2x2
 *   Value ranges   ZRValueToBitPlane, ZRDilateValueRange,
 *                  ZRMarkOutsideValueRange
 *   Thinning       ZRThinImage
 *
 * Images are width x height bytes, lines back to back. A marker writes 255
 * (or its mark value) where it marks and leaves other output bytes as they
 * were (zero when it allocated the output). An output holder that is empty
 * receives a zero-filled block under the owner tag (tag 2: a frame block).
 */
#ifndef OV_CONTOUR_ZRHELPERS_H
#define OV_CONTOUR_ZRHELPERS_H

#include <cstdint>

#include "contour/zrtypes.h"

/* Queues by handling 1 (holders grown under the tag, sizes written back) or
 * 8 (temporaries). 0, -5 the seed has the fill value, -4, -2. */
int ZRFloodFill(int iPool, uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t iSeedX, int32_t iSeedY,
                uint8_t byFill, ZRRegionInfo* pRegion, void** ppQueueA, int32_t* piSizeA, void** ppQueueB,
                int32_t* piSizeB, int iHandling, int64_t lTag);

/* Output and table by handling 1 (holder), 2 or 4 (the caller's buffer of
 * *piSize bytes; -2 when short) or 8 (temporary). */
int ZRShearImage(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t iAngle, void* pvOut,
                 int32_t* piOutSize, int iOutHandling, int32_t* piOutWidth, int32_t* piOutHeight, void* pvTable,
                 int32_t* piTableSize, int iTableHandling, uint8_t byFill, int64_t lTag);

int ZRMarkKernel2x2(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                    const int16_t* psKernel, int16_t sFactor, int16_t sThreshold, int64_t lTag);
int ZRMarkKernel3x3(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                    const int16_t* psKernel, int16_t sFactor, int16_t sThreshold, int64_t lTag);
int ZRMarkSobelEdges(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                     int32_t iThreshold, int64_t lTag);
int ZRMarkDifferences2x2(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                         int32_t iThreshold, int64_t lTag);
int ZRMarkDifferenceBand2x2(int iPool, const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                            int32_t iLow, int32_t iHigh, int64_t lTag);

int ZRValueToBitPlane(int iPool, uint8_t** ppOut, int32_t* piBytesPerLine, const uint8_t* pImage, int32_t iWidth,
                      int32_t iHeight, uint8_t byLow, uint8_t byHigh, int64_t lTag);
int ZRDilateValueRange(int iPool, const uint8_t* pImage, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                       uint8_t byLow, uint8_t byHigh, uint8_t byMark, const int32_t* piMask, int32_t iMaskSize,
                       int64_t lTag);
int ZRMarkOutsideValueRange(int iPool, const uint8_t* pImage, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                            uint8_t byLow, uint8_t byHigh, const int32_t* piMask, int32_t iMaskSize, int64_t lTag);

/* Zhang-Suen thinning: ink is 0, everything else background (255 out). */
int ZRThinImage(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut);

#endif
