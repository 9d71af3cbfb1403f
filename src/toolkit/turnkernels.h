/*
 * turnkernels.h - SIMD kernel of the deskew walk (Google Highway, chosen at
 * run time for the machine's instruction set; the bytes are those of the
 * scalar formula on every target, the scalar one included)
 *
 *   OVTurnBilinearRun   a run of output pixels of one walked row whose
 *                       source positions all lie inside the source
 */
#ifndef OV_TOOLKIT_TURNKERNELS_H
#define OV_TOOLKIT_TURNKERNELS_H

#include <cstdint>

/* n output pixels, pixel u read at the Q11 source position
 *   X = X0 + u Qc, Y = Y0 + u Qs,   x0 = X >> 11, y0 = Y >> 11,
 * with the 7-bit weights fx = (X >> 4) - 128 x0, fy = (Y >> 4) - 128 y0:
 * for each output byte c, with s = pick[c] the source byte it comes from,
 *   (((128 - fx) r1[c0 + s] + fx r1[c1 + s]) fy
 *     + (128 - fy) ((128 - fx) r0[c0 + s] + fx r0[c1 + s])) >> 14,
 * r0 = rows[y0], r1 = rows[y0 + 1], c0 = sc x0, c1 = c0 + sc (c0 when
 * x0 + 1 = W). A pick of -1 makes the byte 0. The caller vouches that every
 * pixel of the run is inside: X >= 0, x0 < W, rows[y0] and rows[y0 + 1]
 * exist (rows may be indexed below 0), each row holding W pixels of sc
 * bytes. dst gets n pixels of dc bytes, one after the other.
 * sc is 1, 3 or 4; dc is 1 (with sc 1), 3 or 4. */
void OVTurnBilinearRun(const uint8_t* const* rows, int W, int sc, int X0, int Y0, int Qc, int Qs, int n,
                       const int* pick, int dc, uint8_t* dst);

#endif
