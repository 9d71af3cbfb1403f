/*
 * zrgeom.h - geometry helpers of the ZR toolkit
 *
 *   Line fit        ZRFitLine, ZRLineAngle, ZRIntersectLines
 *   Extremes        ZRBufferMaxInt, ZRMaxOfInts
 *   2x2 symmetric   ZREigenValues2x2, ZREigenVectors2x2
 */
#ifndef OV_CONTOUR_ZRGEOM_H
#define OV_CONTOUR_ZRGEOM_H

#include <cstdint>

#include "contour/zrtypes.h"

/* Least-squares line a x + b y + c = 0: type 1 fits x on y, 2 y on x, 3 the
 * one with the smaller mean squared residual. Every output may be null.
 * 0, or -1 (fewer than 2 points, another type, all points equal in type 3). */
int ZRFitLine(const ZRPoint* pPoints, int iCount, double* pdA, double* pdB, double* pdC, int iType,
              int64_t* plScore);
/* Degrees in (-90, 90]; 90 for b = 0. */
int ZRLineAngle(double* pdDegrees, double dA, double dB);
int ZRIntersectLines(const ZRPoint* pP, const ZRPoint* pD, const ZRPoint* pQ, const ZRPoint* pR, double* pdOut);

int ZRBufferMaxInt(const ZRBuffer* pBuf, int* piStatus);
int ZRMaxOfInts(const int32_t* piValues, int iCount, int* piStatus);

/* Row-order matrix {m00, m01, m10, m11}; -4 when m01 != m10. */
int ZREigenValues2x2(const double* pdMatrix, double* pdLambda1, double* pdLambda2);
int ZREigenVectors2x2(const double* pdMatrix, double* pdVec1, double* pdVec2, double dLambda1, double dLambda2);

#endif
