/*
 * geometry.h - geometry, perspective and histogram kit of the img family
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
 * x is the column, y the row. Histograms are 256 int32 counts. Warps take
 * gray (mode 2) or RGB (mode 4) images of packed rows. Results: 0, -4001
 * memory, -4002 a mode other than 2 and 4, -4003 a null pointer or a size
 * that cannot be worked on.
 */
#ifndef OV_TOOLKIT_GEOMETRY_H
#define OV_TOOLKIT_GEOMETRY_H

#include <cstdint>

#include "toolkit/points.h"

/* a*x + b*y + c = 0; steep = 1 when |a| >= |b|. */
struct imgLine {
  int32_t a;
  int32_t b;
  int32_t c;
  uint8_t steep;
};

/* X = (c0 x + c1 y + c2) / (c6 x + c7 y + c8), Y = (c3 x + c4 y + c5) / (...). */
struct imgPerspective {
  double c[9];
};

/* Gauss-Jordan in place: a (n x n, row-major) is changed, b receives the
 * solution; unsolvable entries keep what the elimination left. */
int imgSolveLinearSystem(double* a, double* b, int n, int unused);
void imgLineThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, imgLine* out);
int64_t imgBestLineThroughPoints(const OVPoint* points, int64_t count, int64_t tolerance, imgLine* out);
/* -1 inside, 0 on an edge, +1 outside. */
int imgPointInTriangle(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
int imgParabolaThrough3Points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, double* k2,
                              double* k1, double* k0);
/* Maps (xi, yi) to (Xi, Yi), i = 1..4. */
int imgPerspectiveFit4(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
                       int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4,
                       imgPerspective* out);
/* Source corners s[8] = x1, y1 .. x4, y4 and output corners d[8]; *out
 * receives a new zero-filled image (FreeMemory) of *outWidth x *outHeight. */
int imgPerspectiveWarp(const uint8_t* src, int width, int height, int mode, const int32_t srcCorners[8],
                       const int32_t dstCorners[8], uint8_t** out, int* outWidth, int* outHeight);
/* Corners 1-2 top, 3-4 bottom. Value sums hold channels per pixel
 * interleaved ((y * dstWidth + x) * channels + c), weight sums one per pixel;
 * the caller divides them. */
int imgQuadSplatWarp(const uint8_t* src, int width, int height, int mode, int unused, const int32_t srcCorners[8],
                     const int32_t dstCorners[8], double* valueSums, double* weightSums, int dstWidth, int dstHeight);

void imgSmoothHistogram121(int32_t* hist, int passes);
int imgHistogramMaxBin(const int32_t* hist);
int imgHistogramValleyLeft(const int32_t* hist, int start);
int imgHistogramValleyRight(const int32_t* hist, int start);
/* peaks needs room for 128 entries; highest may be null. */
void imgHistogramPeaks(const int32_t* hist, int* peaks, int* count, int* highest);
void imgHistogramRange(const int32_t* hist, int* first, int* last);
int imgHistogramPlot(const int32_t* hist, const char* name);
/* set 1 ORs bit into the frame and the line's pixels, 0 clears it. */
void imgMarkBorderAndLine(uint8_t* mask, int width, int height, imgLine line, uint8_t bit, uint8_t set);

#endif
