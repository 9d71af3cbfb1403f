/*
 * filterkernels.h - SIMD line kernels of the smoothing convolution (Google
 * Highway, chosen at run time for the machine's instruction set; the
 * integer results are the same on every target, the scalar one included)
 *
 *   OvfMirrorPlan        a kernel symmetric about both axes, prepared
 *   ovfPlanMirror        prepares one, or refuses a kernel it cannot take
 *   ovfMirrorRests       the rounding rests of one padded source line
 *   ovfMirrorLine        one output line from the padded lines under the
 *                        kernel and their rests
 *   ovfMirrorLineBytes, ovfMirrorWorkBytes   sizes of their buffers
 *
 * A pre-scaled tap is (p w + 2) >> 2 = (p w + 2 - m) / 4 with m =
 * (p w + 2) & 3, which depends on the weight's two low bits and the pixel's
 * two low bits only. Four times the sum of the taps is therefore the plain
 * weighted sum of the pixels, plus 2 for every tap whose weight is not a
 * multiple of 4, minus the sum M of those taps' m; the line kernel adds the
 * pixels in 32-bit lanes by pairs of kernel rows (one 16 x 16-bit multiply
 * adds two rows' products) and subtracts M, which is summed in small
 * integers from per-line rests: for each source line and kernel row k, the
 * sum of m over the taps of row k. The result is exactly the tap-by-tap sum.
 */
#ifndef OV_TOOLKIT_FILTERKERNELS_H
#define OV_TOOLKIT_FILTERKERNELS_H

#include <cstdint>

struct OvfMirrorPlan {
  int half;             /* h: the kernel has 2 h + 1 rows and columns, h <= 7 */
  int groups;           /* pairs of kernel rows (0, 1), (2, 3), ... up to h */
  int reach[4];         /* per pair, the largest column offset with a weight */
  uint32_t pair[4][8];  /* per pair and column offset: the two rows' weights as 16-bit halves */
  int32_t constant;     /* added to the sum before the final shift */
  int shift;            /* final shift */
  bool rests;           /* pre-scaled taps: M is subtracted */
  int restTaps[8];      /* per kernel row 0..h: taps with a rest, both sides */
  int8_t restOffset[8][15];
  uint8_t restKind[8][15]; /* 1..3: the weight's two low bits */
  bool usesKind[4];
};

/* The plan of a square kernel of n x n weights (n odd, at most 15) taken
 * with the given shift (pre-scaled above 8); false when the kernel is not
 * symmetric about both axes, smaller than 3 x 3, its weights do not fit
 * 16 bits or the shift lies outside 0-12. */
bool ovfPlanMirror(const int* kernel, int n, int shift, OvfMirrorPlan* plan);

/* Bytes a line of width pixels needs in the buffers below: padded lines
 * (h pixels each side) and rest lines must be this long, beyond the
 * pixels the kernels read and write whole vectors. */
int64_t ovfMirrorLineBytes(int width, int half);

/* The rests of one padded source line (width + 2 h pixels, the first at
 * padded[0]): rest line k (0..h) at rests + k x lineBytes. work holds 3
 * lines. */
void ovfMirrorRests(const OvfMirrorPlan& plan, const uint8_t* padded, int width, uint8_t* rests, int64_t lineBytes,
                    uint8_t* work);

/* Output line of width pixels: rows[h + k] is the padded source line k
 * lines from the output's (k = -h..h), rests[h + k] the rest line |k| of
 * that source line. out has room for whole vectors past width; work holds
 * ovfMirrorWorkBytes bytes. */
void ovfMirrorLine(const OvfMirrorPlan& plan, const uint8_t* const* rows, const uint8_t* const* rests, int width,
                   uint8_t* out, uint8_t* work);
int64_t ovfMirrorWorkBytes();

#endif
