/*
 * pixel.h - pixel-format helpers of the frame
 *
 *   Colour to gray       Color2Gray (by the colour filter of OutImage.Gray)
 *   To black and white   Gray2BW, Color2BW (threshold, packed MSB first, 1 = white),
 *                        Bits2BW (Gray2BW's rows from a plane already at 1 bit)
 *   Rotation             RotateImage90 (quarter and half turns, 1/8/24 bits)
 *   Tone curve           BuildToneCurve (brightness, contrast, points, gamma)
 *   Band images          ConvertMULTIBANDToImage2D, ConvertMULTIBANDToImage2D_Offset
 *
 * Colour filter codes: 0 luminance (3 R + 6 G + B) / 10, 1 byte 0, 2 byte 1,
 * 3 byte 2, any other value byte 0. Angles are in 1/128 degree: 11520 is a
 * quarter turn counter-clockwise, 23040 a half turn, 34560 a quarter turn
 * clockwise.
 */
#ifndef OV_FRAME_PIXEL_H
#define OV_FRAME_PIXEL_H

#include <cstdint>

#include "orvane.h"

#define OV_ANGLE_90  11520
#define OV_ANGLE_180 23040
#define OV_ANGLE_270 34560

/* Gray value of one colour pixel (bytes 0, 1, 2) under a colour filter code. */
inline uint8_t OvFilterValue(const uint8_t* px, unsigned filter) {
  switch (filter) {
    case 0: return static_cast<uint8_t>((3 * px[0] + 6 * px[1] + px[2]) / 10);
    case 2: return px[1];
    case 3: return px[2];
    default: return px[0];
  }
}

/* Packed colour (or gray, copied) to packed gray; writes OutImage.ImageWidth
 * and ImageHeight. 0, or -4003 for a null record or buffer. */
long Color2Gray(unsigned char* pDes, const unsigned char* pSrc, NIDATA* pNi);
long Gray2BW(unsigned char* pDes, const unsigned char* pSrc, uint32_t lines, uint32_t inBytes, uint32_t outBytes,
             uint32_t threshold, uint32_t background);
/* The rows Gray2BW makes of a plane whose pixels are already decided: pBits
 * holds lines rows of bitsBytesPerLine bytes, 1 bit a pixel, the first in
 * the most significant bit, 1 for a pixel at or above the threshold. The
 * same bytes, log lines and dump as Gray2BW. pBits may be pDes itself
 * (bitsBytesPerLine = outBytes): the bytes past the pixels are then set in
 * place. */
long Bits2BW(unsigned char* pDes, const unsigned char* pBits, uint32_t lines, uint32_t pixels,
             uint64_t bitsBytesPerLine, uint32_t outBytes, uint32_t threshold, uint32_t background);
long Color2BW(unsigned char* pDes, const unsigned char* pSrc, uint32_t lines, uint32_t inBytes, uint32_t outBytes,
              uint32_t threshold, uint32_t background, uint32_t filter);
/* *ppDes == pSrc turns in place, except a 1-bit quarter turn whose result
 * needs more bytes than the source holds: that one is stored in a new block
 * (FreeMemory) and the source is left unchanged. 0, -1012 when memory runs
 * out, -4003 for a null or impossible image. Output sizes are written through
 * the pointers that are not null. Other angles and depths change nothing. */
long RotateImage90(const unsigned char* pSrc, unsigned char** ppDes, int bitsPerPixel, long width, long height,
                   long bytesPerLine, int64_t* pOutBytesPerLine, int64_t* pOutWidth, int64_t* pOutHeight,
                   int angle);
void BuildToneCurve(unsigned char* table, int brightness, int contrast, unsigned white, unsigned black,
                    unsigned gamma, int invert);
/* Line pointers over stacked bands (FreeMemory), or null. */
unsigned char** ConvertMULTIBANDToImage2D(long bandCount, const MULTIBANDIMAGE* pBands, uint32_t lines,
                                          int bytesPerLine);
unsigned char** ConvertMULTIBANDToImage2D_Offset(long bandCount, const MULTIBANDIMAGE* pBands, int bitsPerPixel,
                                                 long x, long y, long width, long height, long bytesPerLine);

#endif
