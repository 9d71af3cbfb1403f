/*
 * kernels.h - SIMD kernels of the JPEG decoder (Google Highway, chosen at
 * run time for the machine's instruction set; the integer results are the
 * same on every target, the scalar one included)
 *
 *   jpgInverseDCTLanes   inverse DCT of up to eight blocks side by side
 *   jpgStoreYCbCrMCU     an MCU's samples into interleaved Y, Cb, Cr
 *   jpgYCbCrLineToRGB    one line of interleaved Y, Cb, Cr to RGB pixels
 */
#ifndef OV_JPEG_KERNELS_H
#define OV_JPEG_KERNELS_H

#include <cstdint>

/* Eight blocks side by side: coefficient k (natural order) of block l at
 * coef[k * 8 + l], its dequantisation multiplier at mult[k * 8 + l]. Writes
 * sample p (row-major) of block l to out[l * 64 + p], clamped to 0..255.
 * The kernel computes in 32 bits; a block with a coefficient or product
 * beyond +-16384 could overflow there and is left to the caller's 64-bit
 * transform: its bit is set in the returned mask (its samples are not
 * written). The coefficients are moved to wideCoef (same layout) and coef
 * is left zero for the next blocks. */
uint32_t jpgInverseDCTLanes(int32_t* coef, const int32_t* mult, uint8_t* out, int32_t* wideCoef);

/* The samples of one MCU of three components whose chroma has one block:
 * hy x vy Y blocks (row by row) then Cb and Cr, 64 bytes each from lanes,
 * into 8 * hy x 8 * vy pixels of 3 bytes from dst (lines stride apart),
 * every chroma sample repeated hy times across and vy times down. */
void jpgStoreYCbCrMCU(const uint8_t* lanes, int hy, int vy, uint8_t* dst, int64_t stride);

/* width pixels of Y, Cb, Cr (3 bytes each, fixed-point constants of 12
 * fraction bits) to RGB pixels of bpp (3 or 4) bytes, R at byte pos[0], G at
 * pos[1], B at pos[2] and, with 4 bytes, 0 at pos[3]; the four positions
 * must name every byte of the pixel. The line is walked from its end, so
 * dst may be src (a line growing within itself). */
void jpgYCbCrLineToRGB(const uint8_t* src, uint8_t* dst, int width, int bpp, const int* pos);

#endif
