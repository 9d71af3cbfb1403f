/*
 * enckernels.h - SIMD kernels of the JPEG encoder (Google Highway, chosen at
 * run time for the machine's instruction set; the integer results are the
 * same on every target, the scalar one included)
 *
 *   jpgPixelsToPlanes      a rectangle of pixels into sample planes
 *   jpgPlanesToLanes       the blocks of up to eight MCUs side by side
 *   jpgForwardDCTLanes     forward DCT and quantisation of eight blocks
 */
#ifndef OV_JPEG_ENCKERNELS_H
#define OV_JPEG_ENCKERNELS_H

#include <cstdint>

/* Largest MCU group: eight MCUs of up to 16 x 16 pixels. */
#define JPG_PLANE_WIDTH 128
#define JPG_PLANE_LINES 16

/* How pixels become samples: mode 0 one byte a pixel (gray), mode 1 the
 * bytes at pos[0..2] as they are (R, G, B without colour transform), mode 2
 * YCbCr through k (per component: R, G and B multiplier, then the base; 12
 * fraction bits). */
struct JPGPlaneRecipe {
  int32_t mode;
  int32_t bytesPerPixel;
  int32_t pos[3];
  int32_t k[3][4];
  int32_t components;
  int32_t vRepeat[3]; /* component c takes every vRepeat[c]-th line */
};

/* width pixels (a multiple of 8) of lines lines (line y at rows + y *
 * stride) into component planes: plane c holds, for every vRepeat[c]-th
 * line, the component's sample (0-255) of every pixel, JPG_PLANE_WIDTH
 * bytes a line. */
void jpgPixelsToPlanes(const uint8_t* rows, int64_t stride, int width, int lines, const JPGPlaneRecipe* recipe,
                       uint8_t* const* planes);

/* Block b of lane l from a plane: lane l's block starts at column x[l]
 * (samples hr apart) on plane line 0 (lines one apart); writes sample k of
 * lane l to out[k * 8 + l]. */
void jpgPlanesToLanes(const uint8_t* plane, const int* x, int hr, uint8_t* out);

/* Forward DCT (rows, then columns) and quantisation of eight blocks: sample
 * k (natural order, 0-255, level-shifted here) of lane l at samples[k * 8 +
 * l]; inverse[k] is the reciprocal of divisor k rounded up. Writes the
 * quantised coefficient at zigzag position z of lane l, lowered by one when
 * negative, to coef[z * 8 + l], and sets bit z (1-63) of masks[l] when it is
 * nonzero. */
void jpgForwardDCTLanes(const uint8_t* samples, const float* inverse, int16_t* coef, uint64_t* masks);

#endif
