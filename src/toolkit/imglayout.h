/*
 * imglayout.h - pixel-layout converters, 1-bit packing and threshold masks
 *               of the img kit
 *
 *   32 <-> 32       imgRGBXToXRGB, imgXRGBToRGBX
 *   32 -> 24 / 8    imgRGBXToRGB, imgXRGBToRGB, imgRGBXToGray, imgXRGBToGray
 *   24 -> 8 / 32    imgRGBToGray, imgRGBToRGBX, imgRGBToXRGB
 *   1-bit           imgGrayToBW, imgBWToGray
 *   Masks           imgGrayRangeMask, imgRGBGrayRangeMask, imgRGBRangeMask
 *
 * Layouts: 2 gray, 4 R G B, 8 R G B pad, 16 pad R G B; packed rows. Gray
 * of a colour pixel is (10 R + 19 G + 3 B) >> 5.
 *
 * Output convention (last argument out): out null = in place in the source;
 * *out null = a new block from AllocateMemory (FreeMemory), the source
 * untouched; *out given = written there, never grown. Results: 0, -4001
 * memory (*out stays null), -4003 a null source or a size that is not
 * positive or does not fit.
 */
#ifndef OV_TOOLKIT_IMGLAYOUT_H
#define OV_TOOLKIT_IMGLAYOUT_H

#include <cstdint>

int imgRGBXToXRGB(uint8_t* src, int width, int height, uint8_t** out);
int imgXRGBToRGBX(uint8_t* src, int width, int height, uint8_t** out);
int imgRGBXToRGB(uint8_t* src, int width, int height, uint8_t** out);
int imgXRGBToRGB(uint8_t* src, int width, int height, uint8_t** out);
int imgRGBXToGray(uint8_t* src, int width, int height, uint8_t** out);
int imgXRGBToGray(uint8_t* src, int width, int height, uint8_t** out);
int imgRGBToGray(uint8_t* src, int width, int height, uint8_t** out);
/* In place the source block must hold width x height x 4 bytes. The pad
 * byte is 0 in place and in a new block, untouched in a caller's block. */
int imgRGBToRGBX(uint8_t* src, int width, int height, uint8_t** out);
int imgRGBToXRGB(uint8_t* src, int width, int height, uint8_t** out);

/* Rows of (width + 7) / 8 bytes, first pixel in bit 7; polarity 0 inverts
 * every bit written, the row's padding bits included. */
int imgGrayToBW(uint8_t* src, int width, int height, int polarity, uint8_t** out);
/* Pixels become 255 for a set bit (polarity != 0) or a clear bit (0), else
 * 0. In place (out null or *out == src) the block must hold width x height
 * bytes. */
int imgBWToGray(uint8_t* src, int width, int height, int bytesPerLine, int polarity, uint8_t** out);

/* OR bit into the mask byte of every pixel that passes; never clear bits. */
int imgGrayRangeMask(uint8_t* src, int width, int height, int low, int high, int bit, uint8_t** out);
int imgRGBGrayRangeMask(uint8_t* src, int width, int height, int low, int high, int bit, uint8_t** out);
int imgRGBRangeMask(uint8_t* src, int width, int height, int rLow, int rHigh, int gLow, int gHigh, int bLow, int bHigh,
                    int bit, uint8_t** out);

/* Gray weights of the img kit. */
inline uint8_t imgGrayOf(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint8_t>((10 * r + 19 * g + 3 * b) >> 5); }

#endif
