/*
 * kernels.h - SIMD kernels of the JPEG decoder (Google Highway, chosen at
 * run time for the machine's instruction set; the integer results are the
 * same on every target, the scalar one included)
 *
 *   jpgInverseDCTLanes   inverse DCT of up to eight blocks side by side
 *   jpgYCbCrLineToRGB    one line of interleaved Y, Cb, Cr to RGB pixels
 */
#ifndef OV_JPEG_KERNELS_H
#define OV_JPEG_KERNELS_H

#include <cstdint>

/* Eight blocks side by side: coefficient k (natural order) of block l at
 * coef[k * 8 + l], its dequantisation multiplier at mult[k * 8 + l]. Writes
 * sample p (row-major) of block l to out[p * 8 + l], clamped to 0..255.
 * The kernel computes in 32 bits; a block with a coefficient or product
 * beyond +-16384 could overflow there and is left to the caller's 64-bit
 * transform: its bit is set in the returned mask (its samples are not
 * written). */
uint32_t jpgInverseDCTLanes(const int32_t* coef, const int32_t* mult, uint8_t* out);

/* width pixels of Y, Cb, Cr (3 bytes each, fixed-point constants of 12
 * fraction bits) to RGB pixels of bpp (3 or 4) bytes, R at byte pos[0], G at
 * pos[1], B at pos[2] and, with 4 bytes, 0 at pos[3]; the four positions
 * must name every byte of the pixel. The line is walked from its end, so
 * dst may be src (a line growing within itself). */
void jpgYCbCrLineToRGB(const uint8_t* src, uint8_t* dst, int width, int bpp, const int* pos);

#endif
