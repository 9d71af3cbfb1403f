/*
 * mathutil.h - small numeric helpers of the toolkit
 *
 *   Trigonometry    OVCosDeg, OVSinDeg, OVTanDeg (angles in degrees)
 *   Comparators     OVCompare{Byte,Int,Double}{Ascending,Descending} (qsort)
 *   Line fit        OVFitLineLeastSquares
 *   Extremes        OVMax3, OVMin3
 *   Centroids       OVPointListCentroidInt, OVPointListCentroid,
 *                   OVPointArrayCentroid
 *
 * The comparators never answer 0: equal elements compare as greater.
 * Sums are 32-bit: coordinates must keep sums, products and squares within
 * a signed 32-bit integer.
 */
#ifndef OV_TOOLKIT_MATHUTIL_H
#define OV_TOOLKIT_MATHUTIL_H

#include <cstdint>

#include "toolkit/points.h"

double OVCosDeg(double angle);
double OVSinDeg(double angle);
double OVTanDeg(double angle);

int OVCompareByteAscending(const void* a, const void* b);
int OVCompareByteDescending(const void* a, const void* b);
int OVCompareIntAscending(const void* a, const void* b);
int OVCompareIntDescending(const void* a, const void* b);
int OVCompareDoubleAscending(const void* a, const void* b);
int OVCompareDoubleDescending(const void* a, const void* b);

/* a x + b y + c = 0 scaled to integers near 65536; mode 1 fits x on y,
 * 2 y on x, 3 the better of the two. 0, or -1 on failure. */
int OVFitLineLeastSquares(const OVPointNode* pList, int32_t* pA, int32_t* pB, int32_t* pC, unsigned int mode,
                          int64_t* pQuality);

int32_t OVMax3(int32_t x, int32_t y, int32_t z);
int32_t OVMin3(int32_t x, int32_t y, int32_t z);

/* Node count (or count) on success; -1013 for null pointers, -1007 for a
 * count of 0 or less. */
int OVPointListCentroidInt(const OVPointNode* pList, int32_t* pOut);
int OVPointListCentroid(const OVPointNode* pList, double* pOut);
int OVPointArrayCentroid(const OVPoint* pPoints, int32_t count, double* pOut);

#endif
