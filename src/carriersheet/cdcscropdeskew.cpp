/*
 * cdcscropdeskew.cpp - from the carrier sheet's borders to the document's
 *
 *   cdcsCSRemoveEdge, cdcsCheckCSBackground
 */
#include "carriersheet/cdcscropdeskew.h"

#include <cmath>
#include <cstdlib>

#include "cropdeskew/cdclog.h"

namespace {
const char* const kUnit = "CDCSCropDeskew";

/* Offset of a line of slope q (1/4096 pixel per pixel) d pixels along. */
inline int LineOffset(int64_t q, int64_t d) { return (int)((q * d + 2048) >> 12); }
}  // namespace

void cdcsCSRemoveEdge(const uint8_t* pSmpImageLum, uint8_t* pEdgeOrigin, int width, int height, int lumBytesPerLine,
                      int edgeBytesPerLine, int resolution, int cropLeft, double angle, int cropRight,
                      int cropBottom, const int X[4], const int Y[4], int leftX, int leftY, int rightX, int rightY,
                      int clearSideMarks, int level, int tolerance) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pEdgeOrigin == nullptr || X == nullptr || Y == nullptr || width <= 0 || height <= 0 ||
      edgeBytesPerLine < width || resolution <= 0 ||
      (clearSideMarks && (pSmpImageLum == nullptr || lumBytesPerLine < width))) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "Out\n");
    return;
  }
  const int R = resolution;
  const int64_t q = (int64_t)(-std::tan(angle * 0.01745329) * 4096 + 0.5);
  const int e4 = (int)(R * 0.04 + 0.5), e8 = (int)(R * 0.08 + 0.5), e20 = (int)(R * 0.2 + 0.5);
  const int mid = width / 2;
  /* top and bottom lines; the side lines run across them (slope -q per row) */
  const int topX = X[0], topY = Y[0] + e4;
  const int botX = X[3], botY = Y[3] - e4;
  int xl0 = leftX + LineOffset(-q, (int64_t)Y[1] - leftY);
  if (xl0 < X[1]) xl0 = X[1];
  xl0 += cropLeft ? e8 : -e20;
  int xr0 = rightX + LineOffset(-q, (int64_t)Y[2] - rightY);
  if (xr0 > X[2]) xr0 = X[2];
  xr0 += cropRight ? -e8 : e20;

  /* The four areas overlap; clearing them row by row, each row by one
   * thread, gives exactly what clearing them one after another gives. */
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y) {
    uint8_t* e = pEdgeOrigin + (int64_t)y * edgeBytesPerLine;
    const uint8_t* lum = clearSideMarks ? pSmpImageLum + (int64_t)y * lumBytesPerLine : nullptr;
    /* left side */
    int xl = xl0 + LineOffset(-q, (int64_t)y - Y[1]);
    int xr = xr0 + LineOffset(-q, (int64_t)y - Y[2]);
    if (clearSideMarks) {
      for (int x = (xl + 1 < 0 ? 0 : xl + 1); x < mid && x < width; ++x)
        if (std::abs((int)lum[x] - level) < tolerance) e[x] &= (uint8_t)~0x30;
      for (int x = (xr - 1 >= width ? width - 1 : xr - 1); x > mid && x >= 0; --x)
        if (std::abs((int)lum[x] - level) < tolerance) e[x] &= (uint8_t)~0x30;
    }
    for (int x = 0; x <= xl && x < width; ++x) e[x] = 0;
    for (int x = xr < 0 ? 0 : xr; x < width; ++x) e[x] = 0;
    /* top: above the line; bottom: below it */
    for (int x = 0; x < width; ++x) {
      const int yt = topY + LineOffset(q, (int64_t)x - topX);
      if (y < yt) e[x] = 0;
      if (cropBottom) {
        const int yb = botY + LineOffset(q, (int64_t)x - botX);
        if (y > yb) e[x] = 0;
      }
    }
  }
  CDC_LOG(kUnit, 4, "Out\n");
}

void cdcsCheckCSBackground(const CDCInfo* info, int doCheck, int level, int tolerance, int* left, int* right,
                           int* outLeft, int* outRight, int offset, int width) {
  CDC_LOG(kUnit, 4, "In\n");
  if (doCheck && info != nullptr && info->pSmpImageLum != nullptr && info->SampleWidth > 0 &&
      info->SampleHeight > 0 && info->nSmpStride >= info->SampleWidth && width > 0) {
    const int W = info->SampleWidth, H = info->SampleHeight;
    const bool mask = info->pROIOrigin != nullptr && info->nROIStride > 0;
    /* mean over five rows from y of columns x0, x0 + dir, ... (width of them) */
    auto mean = [&](int x0, int y0, int dir, int* out) {
      int64_t sum = 0, n = 0;
      for (int y = y0; y < y0 + 5; ++y) {
        if (y < 0 || y >= H) continue;
        for (int k = 0; k < width; ++k) {
          const int x = x0 + dir * k;
          if (x < 0 || x >= W) continue;
          if (mask && info->pROIOrigin[(int64_t)y * info->nROIStride + x] == 0) continue;
          sum += info->pSmpImageLum[(int64_t)y * info->nSmpStride + x];
          ++n;
        }
      }
      if (n == 0) return false;
      *out = (int)(sum / n);
      return true;
    };
    int v;
    if (left != nullptr && *left) {
      if (mean(info->nBorderPos_L_X + offset, info->nBorderPos_L_Y, 1, &v) && std::abs(v - level) >= tolerance)
        *left = 0;
      if (outLeft != nullptr && mean(info->nBorderPos_L_X - offset, info->nBorderPos_L_Y, -1, &v) &&
          std::abs(v - level) >= tolerance)
        *outLeft = 0;
    }
    if (right != nullptr && *right) {
      if (mean(info->nBorderPos_R_X - offset, info->nBorderPos_R_Y, -1, &v) && std::abs(v - level) >= tolerance)
        *right = 0;
      if (outRight != nullptr && mean(info->nBorderPos_R_X + offset, info->nBorderPos_R_Y, 1, &v) &&
          std::abs(v - level) >= tolerance)
        *outRight = 0;
    }
  }
  CDC_LOG(kUnit, 4, "Out\n");
}
