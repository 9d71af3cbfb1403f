/*
 * zrregion.h - 1-bit and gray conversion, region growing and value boxes (ZR)
 *
 *   Conversions     ZRBWTo2ValueGray, ZRBWTo2ValueRGB, ZRGrayToBW_V2
 *   Regions         ZRRegionGrow, ZRRegionRelabel
 *   Boxes           ZRFindValueBox
 *
 * Form-lines removal works on a two-valued gray copy of its 1-bit page:
 * 128 for a set bit, 0 for a clear one. Region growing labels 8-connected
 * regions with a scan-line fill in generations; the caller keeps the two
 * seed lists (pairs of int32 x, y) across calls, so they only grow.
 */
#ifndef OV_CONTOUR_ZRREGION_H
#define OV_CONTOUR_ZRREGION_H

#include <cstdint>

#include "contour/zrtypes.h"

int ZRBWTo2ValueGray(int iPool, ZRImage* pSource, ZRImage* pTarget, int32_t iTargetBytesPerLine, int iKeep);
int ZRBWTo2ValueRGB(int iPool, ZRImage* pSource, ZRImage* pTarget, int32_t iTargetBytesPerLine, int iKeep);

/* Mode 1: pTarget is the address of a buffer pointer (a null one gets a new
 * buffer); modes 2 and 4: pTarget is the buffer of iTargetSize bytes.
 * 0, -2, -4 (arguments, another mode), -13 (buffer too small). */
int ZRGrayToBW_V2(int iPool, const uint8_t* pGray, int32_t iWidth, int32_t iHeight, uint16_t wGrayBytesPerLine,
                  uint16_t wTargetBytesPerLine, uint8_t byLow, uint8_t byHigh, void* pTarget, int32_t iTargetSize,
                  int iMode, int64_t lTag);

int ZRRegionGrow(int iPool, ZRImage* pImage, int32_t iX, int32_t iY, uint8_t byLabel, ZRRegionInfo* pRegion,
                 ZRBuffer* pCurrent, ZRBuffer* pNext);
int ZRRegionRelabel(int iPool, ZRImage* pImage, int32_t iX, int32_t iY, uint8_t byMask, uint8_t byNewValue,
                    ZRRegionInfo* pRegion, ZRBuffer* pCurrent, ZRBuffer* pNext);

/* Type 1 pixels equal to the value, type 2 pixels different from it. */
int ZRFindValueBox(const ZRImage* pImage, const ZRBox* pSearch, ZRBox* pResult, uint8_t byValue, int iType);

#endif
