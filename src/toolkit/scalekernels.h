/*
 * scalekernels.h - SIMD row kernel of the bilinear resize (Google Highway,
 * chosen at run time for the machine's instruction set; the integer results
 * are the same on every target, the scalar one included)
 *
 *   OVScaleBilinearRow     one destination row from its two source rows
 *                          through a 32-bit work line
 *   OVScaleBilinearBlocks  the same row, four destination bytes a block
 */
#ifndef OV_TOOLKIT_SCALEKERNELS_H
#define OV_TOOLKIT_SCALEKERNELS_H

#include <cstdint>

/* Extra int32 entries that the work line of OVScaleBilinearRow needs past
 * rowBytes; they must hold 0 (the kernel never writes them). */
constexpr int kOvScaleLinePad = 8;

/* One destination row of 11-bit bilinear weights. The rows are blended
 * first, over the rowBytes bytes of r0 and r1 (r1 may be r0 when wv is 0):
 * line[i] = r0[i] (2048 - wv) + r1[i] wv. Then destination byte j is
 *   (line[at[j]] wA[j] + line[at[j] + step] (2048 - wA[j])) >> 22,
 * which is the four-pixel sum of both row weights and both column weights
 * with one truncating shift. at[j] + step may reach past rowBytes (a
 * column whose right weight is 0 at the edge): the zero pad is read there.
 * line holds rowBytes + kOvScaleLinePad int32; dst gets lanes bytes. */
void OVScaleBilinearRow(const uint8_t* r0, const uint8_t* r1, int wv, int rowBytes, int32_t* line,
                        const int32_t* at, const int32_t* wA, int step, int lanes, uint8_t* dst);

/* The same destination row, each block of four destination bytes from the
 * 16 source bytes of a row at base[b] (the block lies within them): ctl
 * (16 bytes a block) picks the left and the right byte of each of the four
 * as zero-extended 16-bit pairs, w (8 a block) holds their weights (left,
 * 2048 - left). A block with base -1, and the lanes past the blocks, are
 * computed from at and wA, the right byte read only under a weight. r1 is
 * not read when wv is 0. ctl and w need no alignment (they may come from a
 * caller's allocator). */
void OVScaleBilinearBlocks(const uint8_t* r0, const uint8_t* r1, int wv, const int32_t* base, const uint8_t* ctl,
                           const int16_t* w, int blocks, const int32_t* at, const int32_t* wA, int step, int lanes,
                           uint8_t* dst);

#endif
