/*
 * aorotate.h - image rotation and edge-clearing helpers of the stroke path
 *
 *   Rotation     AORotateImage, AOAllocRotateTarget
 *   Edges        AOClearRowEnds
 *
 * Images are rows without gaps: 8-bit rows of width bytes or 24-bit rows of
 * 3 x width bytes (channels treated alike). Nothing in the library calls
 * these helpers yet; they belong to the stroke path's toolbox.
 */
#ifndef OV_ORIENTATION_AOROTATE_H
#define OV_ORIENTATION_AOROTATE_H

#include <cstdint>

/* Writes rows rowStart..rowEnd-1, columns columnStart..columnEnd-1 of the
 * source turned by angle degrees to dst (rows of columnEnd - columnStart
 * pixels), bilinear in 1/2048 pixel; pixels whose 2 x 2 neighbourhood is not
 * inside the source are `fill`. 0; -1 for a depth other than 8 or 24 or a
 * null image; -1000 when a table cannot be obtained. */
int AORotateImage(const uint8_t* pSrc, uint8_t* pDst, int iBitsPerPixel, int32_t iWidth, int32_t iHeight,
                  int32_t iRowStart, int32_t iRowEnd, int32_t iColumnStart, double dAngle, int32_t iColumnEnd,
                  uint8_t byFill);

/* A zero-filled target of (bottom - top) rows of (right - left) pixels
 * (3 bytes a pixel unless 8 bits), released with FreeMemory. 0; -1002 for
 * an empty box or a null holder; -1001 when the buffer cannot be had (also
 * for a size beyond the allocator's 31-bit request). */
int AOAllocRotateTarget(uint8_t** ppImage, int32_t* piWidth, int32_t* piHeight, int iBitsPerPixel, int32_t iTop,
                        int32_t iBottom, int32_t iLeft, int32_t iRight);

/* Paints each row from both ends with `fill` up to the first pixel whose
 * (first) byte already is `fill`. 0; -1 for another depth or a null image. */
int AOClearRowEnds(uint8_t* pImage, int iBitsPerPixel, int32_t iWidth, int32_t iHeight, uint8_t byFill);

#endif
