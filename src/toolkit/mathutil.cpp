/*
 * mathutil.cpp - small numeric helpers of the toolkit
 *
 *   Trigonometry    OVCosDeg, OVSinDeg, OVTanDeg
 *   Comparators     OVCompare{Byte,Int,Double}{Ascending,Descending}
 *   Line fit        OVFitLineLeastSquares
 *   Extremes        OVMax3, OVMin3
 *   Centroids       OVPointListCentroidInt, OVPointListCentroid,
 *                   OVPointArrayCentroid
 *
 * The line fit solves both regressions (y on x and x on y) from one pass of
 * sums and keeps the one with the smaller mean squared residual; the
 * coefficients are then scaled by a power of two so that the largest is
 * close to 65536 and truncated to integers.
 *
 * The degree conversion multiplies by pi/4 first and divides by 45 after,
 * in that order, so results match the original rounding bit for bit.
 */
#include "toolkit/mathutil.h"

#include <cmath>

namespace {

double DegToRad(double angle) { return angle * 0.7853981633974483 / 45.0; }

/* The sums use 32-bit wrap-around: callers keep them in range. */
inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

/* qsort order of two elements: -1 when the first is smaller, else 1 (equal
 * elements too). */
template <class T>
int Before(const void* a, const void* b) {
  return *static_cast<const T*>(a) < *static_cast<const T*>(b) ? -1 : 1;
}

}  // namespace

double OVCosDeg(double angle) { return std::cos(DegToRad(angle)); }
double OVSinDeg(double angle) { return std::sin(DegToRad(angle)); }
double OVTanDeg(double angle) { return std::tan(DegToRad(angle)); }

int OVCompareByteAscending(const void* a, const void* b) { return Before<uint8_t>(a, b); }
int OVCompareByteDescending(const void* a, const void* b) { return Before<uint8_t>(b, a); }
int OVCompareIntAscending(const void* a, const void* b) { return Before<int32_t>(a, b); }
int OVCompareIntDescending(const void* a, const void* b) { return Before<int32_t>(b, a); }
int OVCompareDoubleAscending(const void* a, const void* b) { return Before<double>(a, b); }
int OVCompareDoubleDescending(const void* a, const void* b) { return Before<double>(b, a); }

int32_t OVMax3(int32_t x, int32_t y, int32_t z) {
  int32_t m = x > y ? x : y;
  return m > z ? m : z;
}
int32_t OVMin3(int32_t x, int32_t y, int32_t z) {
  int32_t m = x < y ? x : y;
  return m < z ? m : z;
}

int OVFitLineLeastSquares(const OVPointNode* pList, int32_t* pA, int32_t* pB, int32_t* pC, unsigned int mode,
                          int64_t* pQuality) {
  if (mode < 1 || mode > 3 || pList == nullptr) return -1;
  int32_t n = 0, sx = 0, sy = 0;
  double sxy = 0, sxx = 0, syy = 0;
  for (const OVPointNode* p = pList; p != nullptr; p = p->next) {
    n = Add32(n, 1);
    sx = Add32(sx, p->x);
    sy = Add32(sy, p->y);
    sxy += Mul32(p->x, p->y);
    sxx += Mul32(p->x, p->x);
    syy += Mul32(p->y, p->y);
  }
  if (n == 1) return -1;
  const double dn = n, dsx = sx, dsy = sy;

  /* y on x: (-m, 1, -k) */
  double ya = 0, yb = 1, yc = 0, yres = 0;
  bool yRegular = false;
  if (mode == 2 || mode == 3) {
    const double dx = dn * sxx - dsx * dsx;
    if (dx != 0) {
      const double m = (dn * sxy - dsx * dsy) / dx;
      const double k = (sxx * dsy - sxy * dsx) / dx;
      ya = -m;
      yb = 1;
      yc = -k;
      yres = (syy + ya * (ya * sxx + 2 * sxy) + yc * (2 * dsy + dn * yc + 2 * ya * dsx)) / dn;
      yRegular = true;
    } else {
      ya = 1;
      yb = 0;
      yc = -static_cast<double>(pList->x);
      yres = 0;
    }
  }
  /* x on y: (1, -m', -k') */
  double xa = 1, xb = 0, xc = 0, xres = 0;
  bool xRegular = false;
  if (mode == 1 || mode == 3) {
    const double dy = dn * syy - dsy * dsy;
    if (dy != 0) {
      const double m = (dn * sxy - dsx * dsy) / dy;
      const double k = (syy * dsx - sxy * dsy) / dy;
      xa = 1;
      xb = -m;
      xc = -k;
      xres = (sxx + xb * (xb * syy + 2 * sxy) + xc * (2 * dsx + dn * xc + 2 * xb * dsy)) / dn;
      xRegular = true;
    } else {
      xa = 0;
      xb = 1;
      xc = -static_cast<double>(pList->y);
      xres = 0;
      if (mode == 3 && !yRegular) return -1;
    }
  }
  double a, b, c, res;
  if (mode == 1) {
    a = xa, b = xb, c = xc, res = xres;
  } else if (mode == 2) {
    a = ya, b = yb, c = yc, res = yres;
  } else if (!xRegular && yRegular) {
    /* all y equal: the horizontal line */
    a = xa, b = xb, c = xc, res = 0;
  } else if (xRegular && yRegular && yres > xres) {
    a = xa, b = xb, c = xc, res = xres;
  } else {
    a = ya, b = yb, c = yc, res = yres;
  }
  const double big = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
  if (big > 65536.0) {
    double d = 2;
    while (d * 65536.0 < big) d *= 2;
    a /= d, b /= d, c /= d;
  } else if (big > 0) {
    double e = 1;
    while (big * e * 2 <= 65536.0) e *= 2;
    a *= e, b *= e, c *= e;
  }
  if (pA) *pA = static_cast<int32_t>(a);
  if (pB) *pB = static_cast<int32_t>(b);
  if (pC) *pC = static_cast<int32_t>(c);
  if (pQuality) {
    const double r = std::fabs(res);
    *pQuality = r >= 20 ? 0 : (r == 0 ? 100 : static_cast<int64_t>(100 - 5 * r));
  }
  return 0;
}

int OVPointListCentroidInt(const OVPointNode* pList, int32_t* pOut) {
  if (pList == nullptr || pOut == nullptr) return -1013;
  int32_t n = 0, sx = 0, sy = 0;
  for (const OVPointNode* p = pList; p != nullptr; p = p->next) {
    n = Add32(n, 1);
    sx = Add32(sx, p->x);
    sy = Add32(sy, p->y);
  }
  pOut[0] = sx / n;
  pOut[1] = sy / n;
  return n;
}

int OVPointListCentroid(const OVPointNode* pList, double* pOut) {
  if (pList == nullptr || pOut == nullptr) return -1013;
  int32_t n = 0, sx = 0, sy = 0;
  for (const OVPointNode* p = pList; p != nullptr; p = p->next) {
    n = Add32(n, 1);
    sx = Add32(sx, p->x);
    sy = Add32(sy, p->y);
  }
  pOut[0] = static_cast<double>(sx) / n;
  pOut[1] = static_cast<double>(sy) / n;
  return n;
}

int OVPointArrayCentroid(const OVPoint* pPoints, int32_t count, double* pOut) {
  if (pPoints == nullptr || pOut == nullptr) return -1013;
  if (count <= 0) return -1007;
  int32_t sx = 0, sy = 0;
  for (int32_t i = 0; i < count; ++i) {
    sx = Add32(sx, pPoints[i].x);
    sy = Add32(sy, pPoints[i].y);
  }
  pOut[0] = static_cast<double>(sx) / count;
  pOut[1] = static_cast<double>(sy) / count;
  return count;
}
