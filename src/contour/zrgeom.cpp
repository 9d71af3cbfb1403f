/*
 * zrgeom.cpp - geometry helpers of the ZR toolkit
 *
 *   Line fit        ZRFitLine, ZRLineAngle, ZRIntersectLines
 *   Extremes        ZRBufferMaxInt, ZRMaxOfInts
 *   2x2 symmetric   ZREigenValues2x2, ZREigenVectors2x2
 *
 * ZRFitLine works from the five sums. Point products are formed exactly
 * (64-bit) and summed as doubles; the determinants and residuals are double
 * expressions of those sums, so large coordinates cannot overflow.
 */
#include "contour/zrgeom.h"

#include <cmath>

namespace {

// Maps a mean squared residual to a score from 100 down to 0, losing 5 points per unit and
// truncating: 2.5 gives 87.5, stored as 87. The absolute value absorbs a residual that rounding
// has pushed slightly below zero.
int64_t ScoreOf(double e) {
  e = std::fabs(e);
  if (e >= 20.0) return 0;
  if (e == 0.0) return 100;
  return static_cast<int64_t>(100.0 - 5.0 * e);
}

}  // namespace

int ZRFitLine(const ZRPoint* pPoints, int iCount, double* pdA, double* pdB, double* pdC, int iType,
              int64_t* plScore) {
  if (!pPoints || iCount < 2 || iType < 1 || iType > 3) return ZR_FAILURE;
  int64_t sx = 0, sy = 0;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (int i = 0; i < iCount; ++i) {
    const int64_t x = pPoints[i].iX, y = pPoints[i].iY;
    // Plain coordinate sums stay integers until the loop ends, so they pick up no rounding. Only
    // the product sums accumulate as doubles.
    sx += x;
    sy += y;
    sxy += static_cast<double>(x * y);
    sxx += static_cast<double>(x * x);
    syy += static_cast<double>(y * y);
  }
  const double n = iCount, Sx = static_cast<double>(sx), Sy = static_cast<double>(sy);

  double a1 = 0, b1 = 0, c1 = 0, e1 = 0;
  bool vertical = false;
  if (iType == 2 || iType == 3) {
    // d1 is zero when every x is equal, where y on x has no slope. The points (0,1), (1,3), (2,5)
    // give d1 = 3*5 - 3*3 = 6, a1 = -(39 - 27)/6 = -2 and c1 = -(45 - 39)/6 = -1, which is y = 2x
    // + 1.
    const double d1 = n * sxx - Sx * Sx;
    if (d1 != 0.0) {
      a1 = -(n * sxy - Sx * Sy) / d1;
      b1 = 1.0;
      c1 = -(sxx * Sy - sxy * Sx) / d1;
      // The square of (a1 x + y + c1) summed over the points and expanded into the five sums, so
      // no second pass over the points is needed.
      e1 = (syy + 2.0 * a1 * sxy + a1 * a1 * sxx + c1 * (2.0 * Sy + n * c1 + 2.0 * a1 * Sx)) / n;
    } else {
      a1 = 1.0;
      b1 = 0.0;
      c1 = -static_cast<double>(pPoints[0].iX);
      e1 = 0.0;
      vertical = true;
    }
  }
  double a2 = 0, b2 = 0, c2 = 0, e2 = 0;
  bool horizontal = false;
  if (iType == 1 || iType == 3) {
    // The same fit with x and y exchanged. d2 is zero when every y is equal, and the line then
    // becomes y = that value.
    const double d2 = n * syy - Sy * Sy;
    if (d2 != 0.0) {
      a2 = 1.0;
      b2 = -(n * sxy - Sx * Sy) / d2;
      c2 = -(syy * Sx - sxy * Sy) / d2;
      e2 = (sxx + 2.0 * b2 * sxy + b2 * b2 * syy + c2 * (2.0 * Sx + n * c2 + 2.0 * b2 * Sy)) / n;
    } else {
      a2 = 0.0;
      b2 = 1.0;
      c2 = -static_cast<double>(pPoints[0].iY);
      e2 = 0.0;
      horizontal = true;
    }
  }

  bool useFirst;
  if (iType == 1) {
    useFirst = false;
  } else if (iType == 2) {
    useFirst = true;
  } else if (horizontal) {
    if (vertical) return ZR_FAILURE; /* every point the same */
    useFirst = false;
  } else {
    // A vertical first fit (b1 = 0) wins outright because its points lie exactly on it. Otherwise
    // the second fit must have a strictly smaller residual, so a tie keeps y on x.
    useFirst = !(b1 != 0.0 && e1 > e2);
  }
  if (pdA) *pdA = useFirst ? a1 : a2;
  if (pdB) *pdB = useFirst ? b1 : b2;
  if (pdC) *pdC = useFirst ? c1 : c2;
  if (plScore) *plScore = ScoreOf(useFirst ? e1 : e2);
  return ZR_SUCCESS;
}

// The slope of a x + b y + c = 0 is -a/b, so a = -1, b = 1 gives 45 degrees.
int ZRLineAngle(double* pdDegrees, double dA, double dB) {
  if (!pdDegrees) return ZR_PARAERROR;
  *pdDegrees = dB == 0.0 ? 90.0 : std::atan(-dA / dB) * 57.29577951308232;
  return ZR_SUCCESS;
}

// Intersects the line through pP with direction pD (a vector, not a second point) and the line
// through pQ and pR. Neither is treated as a segment, so the result may lie outside the given
// points.
int ZRIntersectLines(const ZRPoint* pP, const ZRPoint* pD, const ZRPoint* pQ, const ZRPoint* pR, double* pdOut) {
  if (!pP || !pD || !pQ || !pR || !pdOut) return ZR_PARAERROR;
  /* Formed in 64 bits: equal to 32-bit arithmetic wherever that does not overflow. */
  const int64_t den = int64_t{pD->iX} * (int64_t{pQ->iY} - pR->iY) - int64_t{pD->iY} * (int64_t{pQ->iX} - pR->iX);
  // Zero means parallel lines, a zero direction, or pQ equal to pR.
  if (den == 0) return ZR_UNSUPPORT;
  const int64_t num = (int64_t{pQ->iX} - pP->iX) * (int64_t{pQ->iY} - pR->iY) +
                      (int64_t{pP->iY} - pQ->iY) * (int64_t{pQ->iX} - pR->iX);
  // P (0,0), D (1,1), Q (0,4), R (4,0) give den = 8, num = 16 and t = 2, so the point is (2,2).
  const double t = static_cast<double>(num) / static_cast<double>(den);
  pdOut[0] = pP->iX + t * pD->iX;
  pdOut[1] = pP->iY + t * pD->iY;
  return ZR_SUCCESS;
}

// The maximum and the error codes share the return value, so a caller whose data can be negative
// needs piStatus to tell them apart.
int ZRBufferMaxInt(const ZRBuffer* pBuf, int* piStatus) {
  int code = ZR_SUCCESS;
  if (!pBuf)
    code = ZR_PARAERROR;
  else if (pBuf->iDataNumber <= 0 || !pBuf->cpBuf)
    code = ZR_UNSUPPORT;
  if (code != ZR_SUCCESS) {
    if (piStatus) *piStatus = code;
    return code;
  }
  const int32_t* v = reinterpret_cast<const int32_t*>(pBuf->cpBuf);
  int32_t best = v[0];
  for (int i = 1; i < pBuf->iDataNumber; ++i)
    if (v[i] > best) best = v[i];
  if (piStatus) *piStatus = ZR_SUCCESS;
  return best;
}

int ZRMaxOfInts(const int32_t* piValues, int iCount, int* piStatus) {
  if (!piValues || iCount <= 0) {
    if (piStatus) *piStatus = ZR_PARAERROR;
    return ZR_PARAERROR;
  }
  int32_t best = piValues[0];
  for (int i = 1; i < iCount; ++i)
    if (piValues[i] > best) best = piValues[i];
  if (piStatus) *piStatus = ZR_SUCCESS;
  return best;
}

int ZREigenValues2x2(const double* pdMatrix, double* pdLambda1, double* pdLambda2) {
  if (!pdMatrix || !pdLambda1 || !pdLambda2) return ZR_PARAERROR;
  const double m00 = pdMatrix[0], m01 = pdMatrix[1], m10 = pdMatrix[2], m11 = pdMatrix[3];
  if (m01 != m10) return ZR_PARAERROR;
  // The radicand is a sum of squares, so s is real and pdLambda1 is never the smaller value. {2,
  // 1, 1, 2} gives s = 2 and the values 3 and 1.
  const double s = std::sqrt((m00 - m11) * (m00 - m11) + 4.0 * m01 * m01);
  *pdLambda1 = (m00 + m11 + s) / 2.0;
  *pdLambda2 = (m00 + m11 - s) / 2.0;
  return ZR_SUCCESS;
}

int ZREigenVectors2x2(const double* pdMatrix, double* pdVec1, double* pdVec2, double dLambda1, double dLambda2) {
  if (!pdMatrix || !pdVec1 || !pdVec2) return ZR_PARAERROR;
  const double m00 = pdMatrix[0], m01 = pdMatrix[1], m10 = pdMatrix[2], m11 = pdMatrix[3];
  if (m01 != m10) return ZR_PARAERROR;
  if (m01 != 0.0) {
    // (m01, lambda - m00) solves the first row of the eigenvector equation. Lambdas from
    // ZREigenValues2x2 must be passed in the same order to keep vectors and values paired.
    const double v1y = dLambda1 - m00, v2y = dLambda2 - m00;
    const double n1 = std::sqrt(m01 * m01 + v1y * v1y), n2 = std::sqrt(m01 * m01 + v2y * v2y);
    pdVec1[0] = m01 / n1;
    pdVec1[1] = v1y / n1;
    pdVec2[0] = m01 / n2;
    pdVec2[1] = v2y / n2;
  } else if (m00 >= m11) {
    // A diagonal matrix has the axes as eigenvectors. The lambdas are not read here; the larger
    // diagonal entry goes to pdVec1, matching the order of ZREigenValues2x2.
    pdVec1[0] = 1.0, pdVec1[1] = 0.0, pdVec2[0] = 0.0, pdVec2[1] = 1.0;
  } else {
    pdVec1[0] = 0.0, pdVec1[1] = 1.0, pdVec2[0] = 1.0, pdVec2[1] = 0.0;
  }
  return ZR_SUCCESS;
}
