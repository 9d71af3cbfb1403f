/*
 * kernels.h - SIMD kernels of the JPEG decoder (Google Highway, chosen at
 * run time for the machine's instruction set; the integer results are the
 * same on every target, the scalar one included)
 *
 *   jpgInverseDCTLanes   inverse DCT of up to eight blocks side by side
 *   jpgStoreYCbCrMCU     an MCU's samples into interleaved Y, Cb, Cr
 *   jpgYCbCrLineToRGB    one line of interleaved Y, Cb, Cr to RGB pixels
 *   jpgPlanesLineToRGB   one line of Y, Cb, Cr planes to RGB pixels
 */
#ifndef OV_JPEG_KERNELS_H
#define OV_JPEG_KERNELS_H

#include <cstdint>

/* Eight blocks side by side: coefficient k (natural order) of block l at
 * coef[k * 8 + l], its dequantisation multiplier at mult[k * 8 + l]. Writes
 * the 8 x 8 samples of block l, clamped to 0..255, row after row to dst[l]
 * (rows stride[l] apart; every lane is written). The kernel computes in 32
 * bits; a block with a coefficient or product beyond +-16384 could overflow
 * there and is left to the caller's 64-bit transform: its bit is set in the
 * returned mask (its samples are written wrong). The coefficients are moved
 * to wideCoef (same layout) and coef is left zero for the next blocks. */
uint32_t jpgInverseDCTLanes(int32_t* coef, const int32_t* mult, uint8_t* const* dst, const int64_t* stride,
                            int32_t* wideCoef);

/* The samples of one MCU of three components whose chroma has one block:
 * hy x vy Y blocks (row by row) then Cb and Cr, 64 bytes each from lanes,
 * into 8 * hy x 8 * vy pixels of 3 bytes from dst (lines stride apart),
 * every chroma sample repeated hy times across and vy times down. */
void jpgStoreYCbCrMCU(const uint8_t* lanes, int hy, int vy, uint8_t* dst, int64_t stride);

/* width pixels of a line from planes of Y (y[x]) and chroma at 1 / hr of
 * its resolution across (cb[x / hr], cr[x / hr]; hr 1 or 2) to RGB pixels,
 * the bytes jpgYCbCrLineToRGB makes of the same samples interleaved; dst
 * must not overlap the planes. */
void jpgPlanesLineToRGB(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int hr, uint8_t* dst, int width,
                        int bpp, const int* pos);

/* width pixels of Y, Cb, Cr (3 bytes each, fixed-point constants of 12
 * fraction bits) to RGB pixels of bpp (3 or 4) bytes, R at byte pos[0], G at
 * pos[1], B at pos[2] and, with 4 bytes, 0 at pos[3]; the four positions
 * must name every byte of the pixel. The line is walked from its end, so
 * dst may be src (a line growing within itself). */
void jpgYCbCrLineToRGB(const uint8_t* src, uint8_t* dst, int width, int bpp, const int* pos);

#endif
