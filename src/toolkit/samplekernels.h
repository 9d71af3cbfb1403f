/*
 * samplekernels.h - SIMD row kernel of the engine's colour sample image
 * (Google Highway, chosen at run time; the integers are those of the scalar
 * formula on every target, the scalar one included)
 *
 *   OVSampleColourRow   the 2 x 2 luma mean, its compensated copy and the
 *                       chroma magnitude's square of one sample row
 *   OVSampleEdgeRow     the luminance edge marks of one edge-map row
 *   OVSampleFarRow      the not-backing marks of one edge-map row
 *   OVSampleChromaRow   the coloured marks of one edge-map row
 *   OVBackingBlockStep  one row of the backing band's block comparison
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

/* Luminance edges of one map row from the sample rows a (above), b and c
 * (below), columns x0..x1 (each reads columns x - 2 .. x + 2). With
 * D(x) = a[x] - c[x], g = |D(x-1) + D(x) + D(x+1)|, g2 = |D(x-2) + D(x) + D(x+2)|
 * and the thresholds h = {lo, mid, hi}:
 *   g > lo and g > hi: e[x] |= 0x40; g > lo, not g > hi, and g > mid or
 *   g2 > mid: e[x] |= 0x80.
 * Where neither is set and vx0 <= x <= vx1, the same with
 * u = |sum over a, b, c of (r[x+1] - r[x-1])|, u2 likewise with x +- 2, and
 * the thresholds v. Bits are only added. */
void OVSampleEdgeRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* e, int x0, int x1,
                     const int h[3], const int v[3], int vx0, int vx1);

/* Not-backing marks of one map row, columns x0..x1 (reading x - 1 .. x + 1
 * of rows a, b, c): a level is far when |level - V| > tolP; e[x] |= 0x20 when
 * b[x] is far and at least 5 of the 9 levels around it are. */
void OVSampleFarRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* e, int x0, int x1, int V,
                    int tolP);

/* Coloured marks of one map row from the chroma rows a (above), b and c
 * (below), columns x0..x1 (reading x - 1 .. x + 1): a level is over when it
 * exceeds T; a cell without 0x10 whose b[x] is over gets 0x10 when
 * 1 (itself) + (a[x] or c[x] over) + the over ones of a[x-1], a[x+1],
 * b[x-1], b[x+1], c[x-1], c[x+1] is at least 4. */
void OVSampleChromaRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* e, int x0, int x1, int T);

/* One row of the backing band search over n columns. The upper block is
 * the K rows ya[0..K-1] of luma (ra, ba: red and blue), the lower one yb,
 * rb, bb. With block means m = (sum + K/2) / K (truncated toward zero),
 *   ends[x] = |ma - mb| > lumStep, or, with colour (ra given), the same of
 *   the block means of Cb = (32768 + 144 (B - m)) >> 8 and of
 *   Cr = (32768 + 183 (R - m)) >> 8 (each pixel against its own block's
 *   luma mean) against chrStep.
 * Levels are 0..255. */
void OVBackingBlockStep(const int32_t* const* ya, const int32_t* const* yb, const int32_t* const* ra,
                        const int32_t* const* rb, const int32_t* const* ba, const int32_t* const* bb, int K, int n,
                        int lumStep, int chrStep, uint8_t* ends);

#endif
