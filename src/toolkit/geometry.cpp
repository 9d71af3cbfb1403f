/*
 * geometry.cpp - geometry, perspective and histogram kit of the img family
 *
 *   Solver          imgSolveLinearSystem
 *   Lines           imgLineThroughPoints, imgBestLineThroughPoints,
 *                   imgMarkBorderAndLine
 *   Shapes          imgPointInTriangle, imgParabolaThrough3Points
 *   Perspective     imgPerspectiveFit4, imgPerspectiveWarp, imgQuadSplatWarp
 *   Histograms      imgSmoothHistogram121, imgHistogramMaxBin,
 *                   imgHistogramValleyLeft, imgHistogramValleyRight,
 *                   imgHistogramPeaks, imgHistogramRange, imgHistogramPlot
 *
 * Integer products that the kit forms "in 32 bits" wrap like the 32-bit
 * arithmetic they stand for; they are computed unsigned to keep the wrap
 * defined.
 *
 * The best line tries the line through every pair of points and keeps the
 * one with most points within the tolerance, returning early once a line
 * holds more than half of them.
 *
 * The splatting warp walks the destination quadrilateral in steps of the
 * longer edges, samples the source at the matching point and spreads the
 * value over the four destination pixels around the target with bilinear
 * weights, so that the caller can normalise by the weight sums.
 */
#include "toolkit/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

// Numeric routines on caller-owned arrays, with no state kept between calls. One dense linear
// solver serves both the parabola and the four-corner perspective fit, and the perspective warp
// uses that fit backwards, from output to source, so that an output pixel looks up its own source
// position. The splatting warp goes the other way and adds samples into running sums. The
// histogram walks expect 256 bins; the plot runs the peak search first and then looks for a valley
// on either side of each peak found. Lines, triangles and fits multiply coordinates through the
// wrapping helpers, which fixes their results for large coordinates too.
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A zero denominator is not caught here: the division then gives infinity or NaN, which
// imgPerspectiveWarp drops with its range test.
void ApplyPerspective(const imgPerspective& t, double x, double y, double* X, double* Y) {
  const double d = t.c[6] * x + t.c[7] * y + t.c[8];
  *X = (t.c[0] * x + t.c[1] * y + t.c[2]) / d;
  *Y = (t.c[3] * x + t.c[4] * y + t.c[5]) / d;
}

// The result 0 marks an unsupported mode; both warps turn it into -4002 before they look at their
// pointers.
int BytesOfMode(int mode) { return mode == 2 ? 1 : mode == 4 ? 3 : 0; }

}  // namespace

// Reduces a to diagonal form column by column, applying each row step to b as well. The result is
// 0 even for a singular system, so a caller can recognise one only by the zeros left on the
// diagonal of a.
int imgSolveLinearSystem(double* a, double* b, int n, int unused) {
  (void)unused;
  if (a == nullptr || b == nullptr || n <= 0) return 0;
  // The row index is widened before the multiplication, so r * n cannot overflow an int for large
  // systems.
  auto A = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * n + c]; };
  for (int j = 0; j < n; ++j) {
    // The pivot is the first entry at or below the diagonal that is not exactly zero, not the
    // largest one; another choice would change the rounding of the results.
    int r = j;
    while (r < n && A(r, j) == 0.0) ++r;
    // No pivot is left for this unknown. Its diagonal entry stays zero through the later columns,
    // and the final loop uses that to leave b[j] undivided.
    if (r == n) continue;
    if (r != j) {
      for (int m = 0; m < n; ++m) {
        const double t = A(r, m);
        A(r, m) = A(j, m);
        A(j, m) = t;
      }
      const double t = b[r];
      b[r] = b[j];
      b[j] = t;
    }
    // Clearing the column above the diagonal as well as below it makes a back-substitution
    // unnecessary.
    for (int k = 0; k < n; ++k) {
      if (k == j || A(k, j) == 0.0) continue;
      const double f = -A(k, j) / A(j, j);
      // Starts right of the pivot column; the entry in column j is set to an exact zero below
      // instead of being left with a rounding residue.
      for (int m = j + 1; m < n; ++m) A(k, m) += f * A(j, m);
      b[k] += f * b[j];
      A(k, j) = 0.0;
    }
  }
  // The pivots were not scaled to 1 during elimination, so the division comes last: a remaining
  // row 2 x = 6 gives b = 3.
  for (int k = 0; k < n; ++k)
    if (A(k, k) != 0.0) b[k] /= A(k, k);
  return 0;
}

// Takes (y1 - y2, x2 - x1) as the normal and divides it by its greatest common divisor. Points (1,
// 1) and (5, 3) give -2 and 4, reduced by 2 to a = -1, b = 2, and c = -1. Identical points give a
// = b = c = 0 with steep = 1.
void imgLineThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, imgLine* out) {
  if (out == nullptr) return;
  int32_t a = Sub32(y1, y2), b = Sub32(x2, x1);
  // Magnitudes are formed unsigned because that of INT32_MIN, 2^31, does not fit an int32.
  uint32_t p = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t q = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  while (q != 0) {
    const uint32_t t = p % q;
    p = q;
    q = t;
  }
  // The divisor can be 2^31 and must divide signed values, so both sides are widened to 64 bits.
  // It is 0 only when a and b are both 0.
  const int64_t g = p;
  if (g != 0) {
    a = static_cast<int32_t>(static_cast<int64_t>(a) / g);
    b = static_cast<int32_t>(static_cast<int64_t>(b) / g);
  }
  out->a = a;
  out->b = b;
  out->c = Sub32(0, Add32(Mul32(a, x1), Mul32(b, y1)));
  // llabs works in 64 bits, which keeps the magnitude of INT32_MIN positive.
  out->steep = std::llabs(a) >= std::llabs(b) ? 1 : 0;
}

// Returns how many points the line in *out holds. *out stays untouched when the result is 0, as
// with a single point, with coinciding points only, or with a tolerance of 0. The work grows with
// the cube of count unless a majority line turns up early.
int64_t imgBestLineThroughPoints(const OVPoint* points, int64_t count, int64_t tolerance, imgLine* out) {
  if (points == nullptr || out == nullptr || count <= 0) return 0;
  int64_t best = 0;
  for (int64_t i = 0; i < count; ++i)
    for (int64_t j = i + 1; j < count; ++j) {
      // Coinciding points define no direction; their line would have a zero normal.
      if (points[i].x == points[j].x && points[i].y == points[j].y) continue;
      imgLine line;
      imgLineThroughPoints(points[i].x, points[i].y, points[j].x, points[j].y, &line);
      const double L = std::sqrt(static_cast<double>(line.a) * line.a + static_cast<double>(line.b) * line.b);
      // The distance of a point is |v| / L, so the test |v| < L x tolerance avoids a division per
      // point; the factor 128 keeps seven fraction bits of L. With a = 3, b = 4 and tolerance 2, L
      // is 5, the limit 1280, and |v| must stay below 10. A point exactly at the tolerance does
      // not count.
      const int64_t limit = static_cast<int64_t>(L * 128.0 * static_cast<double>(tolerance));
      int64_t near = 0;
      for (int64_t k = 0; k < count; ++k) {
        const int64_t v = static_cast<int64_t>(line.a) * points[k].x + static_cast<int64_t>(line.b) * points[k].y + line.c;
        if (std::llabs(v) * 128 < limit) ++near;
      }
      // The strict comparison keeps the earliest pair among lines with equal support.
      if (near > best) {
        *out = line;
        // The first majority line ends the search, even if a later pair would gather more points,
        // so the order of the points can decide the result.
        if (near * 2 > count) return near;
        best = near;
      }
    }
  return best;
}

// Takes one cross product per directed edge; an inner point lies on the same side of all three,
// whichever way round the corners run. For (0, 0), (4, 0), (0, 4) the point (1, 1) gives 4, 8 and
// 4, hence -1.
int imgPointInTriangle(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                       int32_t y3) {
  auto cross = [](int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t qx, int32_t qy) {
    return Sub32(Mul32(Sub32(bx, ax), Sub32(qy, ay)), Mul32(Sub32(by, ay), Sub32(qx, ax)));
  };
  const int32_t c[3] = {cross(x1, y1, x2, y2, px, py), cross(x2, y2, x3, y3, px, py), cross(x3, y3, x1, y1, px, py)};
  bool pos = false, neg = false, zero = false;
  for (int32_t v : c) {
    pos |= v > 0;
    neg |= v < 0;
    zero |= v == 0;
  }
  // Mixed signs are tested before zero: a point on the extension of an edge also has one zero
  // product, yet lies outside.
  if (pos && neg) return 1;
  return zero ? 0 : -1;
}

// Fits y = k2 x^2 + k1 x + k0. Two equal x values make the system singular; the call still returns
// 0 and hands out what the solver left, so the x values must differ.
int imgParabolaThrough3Points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, double* k2,
                              double* k1, double* k0) {
  // The squares wrap once |x| exceeds 46340, since 46341 squared no longer fits an int32.
  double a[9] = {static_cast<double>(Mul32(x1, x1)), static_cast<double>(x1), 1.0,
                 static_cast<double>(Mul32(x2, x2)), static_cast<double>(x2), 1.0,
                 static_cast<double>(Mul32(x3, x3)), static_cast<double>(x3), 1.0};
  double b[3] = {static_cast<double>(y1), static_cast<double>(y2), static_cast<double>(y3)};
  imgSolveLinearSystem(a, b, 3, 0);
  if (k2) *k2 = b[0];
  if (k1) *k1 = b[1];
  if (k0) *k0 = b[2];
  return 0;
}

// With c8 fixed at 1, X (c6 x + c7 y + 1) = c0 x + c1 y + c2 is linear in the other eight
// coefficients, and so is its counterpart for Y. Four point pairs give the eight equations.
// Degenerate corners are not reported, as the result is 0 regardless.
int imgPerspectiveFit4(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
                       int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4,
                       imgPerspective* out) {
  const int32_t xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
  const int32_t Xs[4] = {X1, X2, X3, X4}, Ys[4] = {Y1, Y2, Y3, Y4};
  double a[64];
  double b[8];
  for (int i = 0; i < 4; ++i) {
    double* r = a + i * 8;
    r[0] = xs[i];
    r[1] = ys[i];
    r[2] = 1.0;
    r[3] = r[4] = r[5] = 0.0;
    // The denominator's terms move to the left side, hence the minus sign. The products are formed
    // in 32 bits and wrap for large coordinates.
    r[6] = -static_cast<double>(Mul32(xs[i], Xs[i]));
    r[7] = -static_cast<double>(Mul32(ys[i], Xs[i]));
    b[i] = Xs[i];
    // Rows 4 to 7 hold the Y equations, in the same point order as the X equations in rows 0 to 3.
    double* s = a + (i + 4) * 8;
    s[0] = s[1] = s[2] = 0.0;
    s[3] = xs[i];
    s[4] = ys[i];
    s[5] = 1.0;
    s[6] = -static_cast<double>(Mul32(xs[i], Ys[i]));
    s[7] = -static_cast<double>(Mul32(ys[i], Ys[i]));
    b[i + 4] = Ys[i];
  }
  imgSolveLinearSystem(a, b, 8, 0);
  if (out) {
    for (int k = 0; k < 8; ++k) out->c[k] = b[k];
    out->c[8] = 1.0;
  }
  return 0;
}

// The output covers the bounding box of the destination corners, and a box pixel outside the
// quadrilateral is filled too when it maps into the source. Output pixel (0, 0) stands for (left,
// top), an offset that is not returned. The outputs are set only on success.
int imgPerspectiveWarp(const uint8_t* src, int width, int height, int mode, const int32_t s[8], const int32_t d[8],
                       uint8_t** out, int* outWidth, int* outHeight) {
  const int bpp = BytesOfMode(mode);
  if (bpp == 0) return -4002;
  if (src == nullptr || s == nullptr || d == nullptr || out == nullptr || outWidth == nullptr || outHeight == nullptr ||
      width <= 0 || height <= 0)
    return -4003;
  imgPerspective t;
  // Destination corners come first, so the fitted map leads from output coordinates back to the
  // source.
  imgPerspectiveFit4(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7],
                     &t);
  int64_t left = d[0], right = d[0], top = d[1], bottom = d[1];
  for (int i = 1; i < 4; ++i) {
    left = std::min<int64_t>(left, d[2 * i]);
    right = std::max<int64_t>(right, d[2 * i]);
    top = std::min<int64_t>(top, d[2 * i + 1]);
    bottom = std::max<int64_t>(bottom, d[2 * i + 1]);
  }
  // These limits can only enlarge the box. With width 100 and corner columns from 200 to 300, left
  // becomes 100 and K is 201.
  left = std::min<int64_t>(left, width);
  right = std::max<int64_t>(right, 0);
  top = std::min<int64_t>(top, height);
  bottom = std::max<int64_t>(bottom, 0);
  const int64_t K = right - left + 1, E = bottom - top + 1;
  // The sizes are returned as int, and the byte count is tested in double because K * E * 3 could
  // overflow 64 bits. Images of 4 GiB or more are refused.
  if (K > INT32_MAX || E > INT32_MAX || static_cast<double>(K) * E * bpp >= 4294967296.0) return -4001;
  uint8_t* dst = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(K * E * bpp), OV_ALLOC_ZEROFILL));
  if (dst == nullptr) return -4001;
  const size_t stride = static_cast<size_t>(width) * bpp;
  for (int64_t i = top; i <= bottom; ++i)
    for (int64_t j = left; j <= right; ++j) {
      double X, Y;
      ApplyPerspective(t, static_cast<double>(j), static_cast<double>(i), &X, &Y);
      // Written as a negation so that NaN fails it as well. The limit width - 2 keeps column ix +
      // 1 inside the row: for width 10, X may reach 8. Skipped pixels keep the zero fill.
      if (!(X >= 0.0 && X <= width - 2 && Y >= 0.0 && Y <= height - 2)) continue;
      const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
      const double fx = X - ix, fy = Y - iy;
      const uint8_t* p0 = src + iy * stride + static_cast<size_t>(ix) * bpp;
      const uint8_t* p1 = p0 + stride;
      uint8_t* o = dst + ((i - top) * K + (j - left)) * bpp;
      for (int c = 0; c < bpp; ++c) {
        const double v = (1.0 - fy) * ((1.0 - fx) * p0[c] + fx * p0[c + bpp]) + fy * ((1.0 - fx) * p1[c] + fx * p1[c + bpp]);
        // The fraction is cut off, not rounded: 127.9 is stored as 127.
        o[c] = static_cast<uint8_t>(static_cast<int>(v));
      }
    }
  *out = dst;
  *outWidth = static_cast<int>(K);
  *outHeight = static_cast<int>(E);
  return 0;
}

// Adds to both sum arrays without clearing them, so they must hold zeros before the first call,
// and several calls may accumulate. Source and destination are matched by equal fractions along
// edges and lines, which in general differs from the projective map of imgPerspectiveWarp.
int imgQuadSplatWarp(const uint8_t* src, int width, int height, int mode, int unused, const int32_t s[8],
                     const int32_t d[8], double* valueSums, double* weightSums, int dstWidth, int dstHeight) {
  (void)unused;
  const int bpp = BytesOfMode(mode);
  if (bpp == 0) return -4002;
  if (src == nullptr || s == nullptr || d == nullptr || valueSums == nullptr || weightSums == nullptr) return -4003;
  auto len = [](const int32_t* p, int i, int k) {
    const double dx = static_cast<double>(p[2 * k]) - p[2 * i], dy = static_cast<double>(p[2 * k + 1]) - p[2 * i + 1];
    return std::sqrt(dx * dx + dy * dy);
  };
  /* Corner indices: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. */
  const bool topLonger = len(d, 0, 1) >= len(d, 2, 3);
  // The edge is chosen by its length, but the step count is its horizontal extent. When that is
  // negative, the call returns 0 and leaves the sums alone.
  const int64_t columns = topLonger ? static_cast<int64_t>(d[2]) - d[0] : static_cast<int64_t>(d[6]) - d[4];
  const bool leftLonger = len(d, 0, 2) >= len(d, 1, 3);
  const int32_t ya = leftLonger ? d[1] : d[3], yb = leftLonger ? d[5] : d[7];
  const int64_t rows = std::llabs(static_cast<int64_t>(yb) - ya);
  if (columns < 0) return 0;
  /* Point at parameter t on the edge from corner i to corner k. */
  auto onEdge = [](const int32_t* p, int i, int k, double t, double* x, double* y) {
    // x is derived from y along a sloping edge; a horizontal one would divide by zero and uses t
    // directly.
    const double xa = p[2 * i], yA = p[2 * i + 1], xb = p[2 * k], yB = p[2 * k + 1];
    *y = yA + t * (yB - yA);
    *x = yB != yA ? xa + (*y - yA) * (xb - xa) / (yB - yA) : xa + t * (xb - xa);
  };
  const size_t stride = static_cast<size_t>(width) * bpp;
  // Both ends are included, so rows = 0 still walks one line, with t = 0.
  for (int64_t i = 0; i <= rows; ++i) {
    const double t = rows > 0 ? static_cast<double>(i) / static_cast<double>(rows) : 0.0;
    double dlx, dly, drx, dry, slx, sly, srx, sry;
    onEdge(d, 0, 2, t, &dlx, &dly);
    onEdge(d, 1, 3, t, &drx, &dry);
    onEdge(s, 0, 2, t, &slx, &sly);
    onEdge(s, 1, 3, t, &srx, &sry);
    for (int64_t j = 0; j <= columns; ++j) {
      const double u = columns > 0 ? static_cast<double>(j) / static_cast<double>(columns) : 0.0;
      const double sx = slx + u * (srx - slx), sy = sly + u * (sry - sly);
      const double dx = dlx + u * (drx - dlx), dy = dly + u * (dry - dly);
      if (!(sx >= 0.0 && sy >= 0.0 && dx >= 0.0 && dy >= 0.0)) continue;
      // The strict upper limits leave room for the right and lower neighbours, which are read in
      // the source and written in the destination.
      if (!(sx < width - 1 && sy < height - 1 && dx < dstWidth - 1 && dy < dstHeight - 1)) continue;
      const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
      const int jx = static_cast<int>(dx), jy = static_cast<int>(dy);
      // Source fractions have 12 bits, so the product of two weights has 24, removed by the shift
      // below. Halfway between 10 and 21, ax is 2048 and the value 15.5 becomes 15.
      const int64_t ax = static_cast<int64_t>(std::floor((sx - ix) * 4096.0));
      const int64_t ay = static_cast<int64_t>(std::floor((sy - iy) * 4096.0));
      const double fu = dx - jx, fw = dy - jy;
      // The four weights sum to 1 up to rounding, so a sample contributes a total weight of one.
      const double w[4] = {(1.0 - fu) * (1.0 - fw), fu * (1.0 - fw), (1.0 - fu) * fw, fu * fw};
      const size_t cell[4] = {static_cast<size_t>(jy) * dstWidth + jx, static_cast<size_t>(jy) * dstWidth + jx + 1,
                              (static_cast<size_t>(jy) + 1) * dstWidth + jx,
                              (static_cast<size_t>(jy) + 1) * dstWidth + jx + 1};
      const uint8_t* p0 = src + iy * stride + static_cast<size_t>(ix) * bpp;
      const uint8_t* p1 = p0 + stride;
      for (int k = 0; k < 4; ++k) weightSums[cell[k]] += w[k];
      for (int c = 0; c < bpp; ++c) {
        const int64_t v = ((4096 - ax) * (4096 - ay) * p0[c] + ax * (4096 - ay) * p0[c + bpp] + (4096 - ax) * ay * p1[c] +
                           ax * ay * p1[c + bpp]) >> 24;
        const double value = static_cast<uint8_t>(v);
        for (int k = 0; k < 4; ++k) valueSums[cell[k] * bpp + c] += w[k] * value;
      }
    }
  }
  return 0;
}

// Weights the neighbours 1-2-1; bins 0 and 255 have one neighbour and use 2-1 over 3. Counts 0, 4,
// 0 inside the histogram become 1, 2, 1. Divisions cut off, so the total can shrink with each
// pass.
void imgSmoothHistogram121(int32_t* h, int passes) {
  if (h == nullptr) return;
  for (int p = 0; p < passes; ++p) {
    // Each pass reads a copy; otherwise bin k would use the already smoothed bin k - 1.
    int32_t old[256];
    memcpy(old, h, sizeof old);
    for (int k = 1; k <= 254; ++k)
      h[k] = static_cast<int32_t>((static_cast<int64_t>(old[k - 1]) + 2 * static_cast<int64_t>(old[k]) + old[k + 1]) >> 2);
    h[0] = static_cast<int32_t>((2 * static_cast<int64_t>(old[0]) + old[1]) / 3);
    h[255] = static_cast<int32_t>((static_cast<int64_t>(old[254]) + 2 * static_cast<int64_t>(old[255])) / 3);
  }
}

// Ties go to the lowest bin; a null or all-zero histogram gives 0.
int imgHistogramMaxBin(const int32_t* h) {
  if (h == nullptr) return 0;
  int best = 0;
  for (int k = 1; k < 256; ++k)
    if (h[k] > h[best]) best = k;
  return best;
}

// Walks down from start until the counts first rise and returns the middle of the flat bottom.
// With bins 3 to 8 holding 9, 2, 2, 2, 5, 8 and start 8, cand is 6, the rise comes at 3, and (4 +
// 6) >> 1 gives 5.
int imgHistogramValleyLeft(const int32_t* h, int start) {
  if (h == nullptr) return 0;
  start = std::clamp(start, 0, 255);
  int32_t low = h[start];
  int cand = start;
  for (int k = start - 1; k >= 0; --k) {
    if (h[k] < low) {
      low = h[k];
      cand = k;
    } else if (h[k] > low) {
      return (k + 1 + cand) >> 1;
    }
  }
  // Bin 0 was reached without a rise: the result is the bottom's bin nearest to start, not its
  // middle.
  return cand;
}

// Mirror of imgHistogramValleyLeft. The halving also rounds down here, towards start: a bottom
// from 5 to 8 gives 6.
int imgHistogramValleyRight(const int32_t* h, int start) {
  if (h == nullptr) return 0;
  start = std::clamp(start, 0, 255);
  int32_t low = h[start];
  int cand = start;
  for (int k = start + 1; k <= 255; ++k) {
    if (h[k] < low) {
      low = h[k];
      cand = k;
    } else if (h[k] > low) {
      return (k - 1 + cand) >> 1;
    }
  }
  return cand;
}

// Follows rises and falls from bin to bin; equal counts change nothing, so a plateau belongs to
// the slope before it. *highest is written only when a peak with a positive count exists, so
// callers should preset it.
void imgHistogramPeaks(const int32_t* h, int* peaks, int* count, int* highest) {
  if (h == nullptr || peaks == nullptr || count == nullptr) return;
  // Starting from 0 lets a histogram that begins above zero count bin 0 as a rise.
  int32_t prev = 0, best = 0;
  int n = 0, startBin = 0;
  enum { kNone, kRising, kFalling } state = kNone;
  for (int k = 0; k < 256; ++k) {
    if (h[k] > prev) {
      startBin = k;
      state = kRising;
    } else if (h[k] < prev) {
      if (state == kRising) {
        // Records the first bin of the top, while the list below takes the middle of the plateau.
        // Counts 5, 9, 9, 9, 4 from bin 10 on give 11 here and 12 there. Equal peaks keep the
        // leftmost.
        if (highest != nullptr && prev > best) {
          *highest = startBin;
          best = prev;
        }
        if (n < 128) peaks[n++] = (k + startBin - 1) >> 1;
      }
      state = kFalling;
    }
    prev = h[k];
  }
  // A rise or plateau that lasts to the end has no falling bin to close it and is listed as 255,
  // wherever the plateau began.
  if (state == kRising) {
    if (n < 128) peaks[n++] = 255;
    if (highest != nullptr && h[255] > best) *highest = 255;
  }
  *count = n;
}

// An all-zero histogram leaves *first and *last as they were.
void imgHistogramRange(const int32_t* h, int* first, int* last) {
  if (h == nullptr || first == nullptr || last == nullptr) return;
  for (int k = 0; k < 256; ++k)
    if (h[k] != 0) {
      *first = k;
      break;
    }
  for (int k = 255; k >= 0; --k)
    if (h[k] != 0) {
      *last = k;
      break;
    }
}

// Passes the picture to DebugSaveImage even when there is no peak to draw; the result is 0 then
// too.
int imgHistogramPlot(const int32_t* h, const char* name) {
  if (h == nullptr) return -4003;
  OvBuffer<uint8_t> pic(OvAlloc<uint8_t>(256 * 256 * 3));
  if (!pic) return -4001;
  uint8_t* img = pic.get();
  // Clips to the picture, so the arms of a cross may run past its border.
  auto put = [&](int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || x > 255 || y < 0 || y > 255) return;
    uint8_t* p = img + (y * 256 + x) * 3;
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  int peaks[128];
  int n = 0, highest = -1;
  imgHistogramPeaks(h, peaks, &n, &highest);
  // Also keeps the divisor in bar away from zero; highest stays -1 when no peak was found.
  if (n > 0 && highest >= 0 && h[highest] != 0) {
    const int64_t scale = h[highest];
    // The highest peak maps to 256 rows: with a scale of 200, a count of 50 gives 64.
    auto bar = [&](int k) { return static_cast<int64_t>(h[k]) * 256 / scale; };
    for (int k = 0; k < 256; ++k) {
      const int64_t hk = bar(k);
      for (int64_t r = 0; r < hk && r < 256; ++r) put(k, 255 - r, 255, 255, 255);
    }
    // The bar's top is near row 256 - hk, the centre of both seven-pixel arms. The horizontal arm
    // is left out when that row lies outside the picture.
    auto cross = [&](int k, uint8_t r, uint8_t g, uint8_t b) {
      const int64_t hk = bar(k);
      for (int64_t y = 253 - hk; y <= 259 - hk; ++y) put(k, y, r, g, b);
      if (hk >= 1 && hk <= 256)
        for (int64_t x = k - 3; x <= k + 3; ++x) put(x, 256 - hk, r, g, b);
    };
    // Red marks a peak, green its left valley and cyan its right one; a later cross overwrites an
    // earlier one where they meet.
    for (int i = 0; i < n; ++i) {
      cross(peaks[i], 255, 0, 0);
      cross(imgHistogramValleyLeft(h, peaks[i]), 0, 255, 0);
      cross(imgHistogramValleyRight(h, peaks[i]), 0, 255, 255);
    }
  }
  DebugSaveImage(0, img, 256, 256, 768, 4, 200, 200, name);
  return 0;
}

void imgMarkBorderAndLine(uint8_t* mask, int width, int height, imgLine line, uint8_t bit, uint8_t set) {
  if (mask == nullptr || width <= 0 || height <= 0) return;
  // Coordinates are 64-bit and clipped, since the line may leave the image far beyond the int
  // range.
  auto mark = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t& m = mask[y * width + x];
    m = set ? static_cast<uint8_t>(m | bit) : static_cast<uint8_t>(m & ~bit);
  };
  for (int64_t x = 0; x < width; ++x) {
    mark(x, 0);
    mark(x, height - 1);
  }
  for (int64_t y = 0; y < height; ++y) {
    mark(0, y);
    mark(width - 1, y);
  }
  // Stepping along the axis where the line advances fastest leaves no gaps: a steep line gets a
  // column for each row. For a = 3, b = 1, c = -9, row 0 gives column 3 and row 3 gives column 2.
  // A zero divisor falls back to column or row 0, which the border has marked already.
  if (line.steep) {
    for (int64_t y = 0; y < height; ++y) mark(line.a != 0 ? (-static_cast<int64_t>(line.c) - line.b * y) / line.a : 0, y);
  } else {
    for (int64_t x = 0; x < width; ++x) mark(x, line.b != 0 ? (-static_cast<int64_t>(line.c) - line.a * x) / line.b : 0);
  }
}
