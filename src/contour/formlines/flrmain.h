/*
 * flrmain.h - the entry of form-lines removal (FLR)
 *
 *   Entry          FLRmain
 *
 * A 1-bit page (0 bits black, most significant bit first) comes back as a
 * new 1-bit page of the same size without the straight lines of the asked
 * directions: lineType 1 horizontal, 2 vertical, 3 both; minLength300 is
 * the shortest line removed, in pixels at 300 dpi, -1 for 8 mm.
 */
#ifndef OV_CONTOUR_FORMLINES_FLRMAIN_H
#define OV_CONTOUR_FORMLINES_FLRMAIN_H

#include <cstdint>

/* *ppDst: null asks for a new block (AllocateMemory, released with
 * FreeMemory); a block given is grown or reused through AllocateMemory.
 * *pOutBytesPerLine receives bytesPerLine on every path where it is given.
 * 0, -4 (arguments), -2 (memory) or the code of the stage that failed. */
int FLRmain(const uint8_t* pSrc, int32_t iWidth, int32_t iHeight, int32_t iBytesPerLine, uint16_t wResolution,
            uint8_t** ppDst, int16_t* pOutBytesPerLine, uint8_t byLineType, int16_t sMinLength300);

#endif
