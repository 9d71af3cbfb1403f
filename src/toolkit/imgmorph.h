/*
 * imgmorph.h - dilation and erosion of bits of an 8-bit mask image
 *
 *   Whole image     imgDilateMaskBit, imgErodeMaskBit
 *   Border bands    imgDilateMaskBitBorder, imgErodeMaskBitBorder
 *
 * The structuring element is a rectangle of (2 rx + 1) x (2 ry + 1) pixels
 * centred on the pixel. Dilation acts at pixels with any of the given bits
 * and sets them in its rectangle; erosion acts at pixels with none of them
 * and clears them there. Every test reads the unchanged source, other bits
 * are never touched, and the image edge neither dilates nor erodes.
 *
 * The border forms use as centres only the pixels outside the interior
 * rows top..bottom and columns left..right.
 *
 * Output convention as in imglayout.h; *out equal to the mask is taken as
 * in place. Results: 0, -4001 memory, -4003 a null mask or a size that is
 * not positive or does not fit.
 */
#ifndef OV_TOOLKIT_IMGMORPH_H
#define OV_TOOLKIT_IMGMORPH_H

#include <cstdint>

int imgDilateMaskBit(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out);
int imgErodeMaskBit(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out);
int imgDilateMaskBitBorder(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out, int top,
                           int bottom, int left, int right);
int imgErodeMaskBitBorder(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out, int top,
                          int bottom, int left, int right);

#endif
