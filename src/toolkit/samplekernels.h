/*
 * samplekernels.h - SIMD row kernel of the engine's colour sample image
 * (Google Highway, chosen at run time; the integers are those of the scalar
 * formula on every target, the scalar one included)
 *
 *   OVSampleColourRow   the 2 x 2 luma mean, its compensated copy and the
 *                       chroma magnitude's square of one sample row
 */
#ifndef OV_TOOLKIT_SAMPLEKERNELS_H
#define OV_TOOLKIT_SAMPLEKERNELS_H

#include <cstdint>

/* Sample j of a row reads the pixels at byte offsets o0[j] and o1[j] of the
 * two source rows r0 and r1 (red, green and blue at pr, pg, pb within a
 * pixel). With Y = (306 R + 601 G + 116 B) >> 10 of each of the four,
 *   s = Y00 + Y01 + Y10 + Y11, org[j] = s >> 2,
 *   lum[j] = clamp((s + comp2[j]) >> 2, 0, 255)              (lum may be null),
 * and with Cr = (512 R - 429 G - 82 B) >> 10, Cb = (-172 R - 338 G + 510 B) >> 10
 * (arithmetic shifts) of the left pixels of both rows,
 *   cr = (crTwice + Cr00 + Cr10) >> 1, cb = (cbTwice + Cb00 + Cb10) >> 1,
 *   mag2[j] = min(cr^2 + cb^2, magCap)                        (mag2 may be null).
 * Every offset + 4 must lie within rowBytes, or the sample is taken byte by
 * byte; |crTwice|, |cbTwice| <= 4096 and |comp2| <= 2^30 keep every sum in
 * 32 bits. */
void OVSampleColourRow(const uint8_t* r0, const uint8_t* r1, const int32_t* o0, const int32_t* o1,
                       const int32_t* comp2, int n, int pr, int pg, int pb, int crTwice, int cbTwice, int magCap,
                       int64_t rowBytes, uint8_t* org, uint8_t* lum, int32_t* mag2);

#endif
