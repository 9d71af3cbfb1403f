/*
 * zrshear.h - angled projections and sheared copies of a box (ZR)
 *
 *   Shear          ZRShearBox
 *   Projections    ZRAngledProjection, ZRAngledProjectionRaw
 *   Stepping       ZRAdvancePoint
 *
 * Angles are in 1/1000 degree, taken modulo 180000; a line of angle a runs
 * along (cos a, sin a) with y downwards. 45000 .. 134999 is near vertical.
 * Rather than rotate pixels, each row (or column) of the box moves by a
 * whole number of pixels from a fixed-point accumulator in 1/100000 pixel,
 * so that lines of the angle become vertical (or horizontal).
 */
#ifndef OV_CONTOUR_ZRSHEAR_H
#define OV_CONTOUR_ZRSHEAR_H

#include <cstdint>

#include "contour/zrtypes.h"

/* 0, -2 memory, -3 a source other than 8 bits a pixel, -4 arguments. */
int ZRShearBox(int iPool, const ZRImage* pSource, const ZRBox* pBox, int32_t iAngle, ZRImageBuffer* pTarget,
               ZRBuffer* pShifts, uint8_t byFill);

/* Type 1 counts pixels with a bit of the mask, type 2 pixels with none.
 * Flags bit 1 asks for profile A (across, indexed by x), bit 2 for profile
 * B (along, indexed by y). Rows are iWidth bytes apart. 0, -2, -4. */
int ZRAngledProjection(int iPool, const ZRImage* pImage, const ZRBox* pBox, int32_t iAngle, uint8_t byMask,
                       int iType, ZRBuffer* pProfileA, ZRBuffer* pShiftsA, ZRBuffer* pProfileB, ZRBuffer* pShiftsB,
                       int iFlags);

/* One output of ZRAngledProjectionRaw: mode 1 grows *ppiData under the tag,
 * 2 or 4 the caller's array of *piCapacity int32 (-13 when short), 8 a
 * temporary of the call. *piCount receives the number of entries. */
struct ZRIntArrayArg {
  int32_t** ppiData;
  int32_t* piCapacity;
  int32_t* piCount;
  int iMode;
};
/* On a raw 8-bit raster: type 1 counts pixels equal to the value, type 2
 * pixels different from it. */
int ZRAngledProjectionRaw(int iPool, const uint8_t* pPixels, int32_t iBytesPerLine, const ZRBox* pBox,
                          int32_t iAngle, uint8_t byValue, int iType, ZRIntArrayArg* pProfileA,
                          ZRIntArrayArg* pShiftsA, ZRIntArrayArg* pProfileB, ZRIntArrayArg* pShiftsB, int iFlags,
                          int64_t lTag);

/* The point a length in millimetres away along the angle. */
int ZRAdvancePoint(const ZRPoint* pStart, ZRPoint* pEnd, int32_t iResolution, int32_t iAngle, int32_t iLength);

#endif
