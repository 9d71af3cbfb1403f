/*
 * zrfourier.h - Fourier transforms and the block profile filter (ZR)
 *
 *   Fast transform     ZRFourierTransform (records), ZRFourierTransformRaw
 *                      (raw arrays and holders)
 *   Direct transform   ZRDirectFourierTransform (any length)
 *   Profile filter     ZRFilterProfile (records), ZRFilterProfileEx (raw
 *                      array with work buffers by handling type)
 *
 * Directions: 1 forward, 2 inverse; input kinds: 1 real, 2 complex. The fast
 * transforms scale by 1/sqrt(N) both ways, so forward then inverse returns
 * the input up to rounding. Stored orientation models depend on every bit.
 */
#ifndef OV_CONTOUR_ZRFOURIER_H
#define OV_CONTOUR_ZRFOURIER_H

#include <cstdint>

#include "contour/zrtypes.h"

/* pIn holds N doubles (kind 1) or N complex values (kind 2), N = 2^n; its
 * iDataNumber must count at least that many doubles. Table and work records
 * may be null (temporaries of the call). */
int ZRFourierTransform(int iPool, const ZRBuffer* pIn, ZRComplexBuffer* pOut, int n, int iDirection, int iKind,
                       ZRBuffer* pCos, ZRBuffer* pSin, ZRBuffer* pWork);
int ZRFourierTransformRaw(int iPool, const double* pdIn, double** ppdOut, int n, int iDirection, int iKind,
                          double** ppdCos, double** ppdSin, double** ppdWork, int64_t lTag);
int ZRDirectFourierTransform(int iPool, const double* pdIn, double** ppdOut, int iN, int iType, int iKind,
                             int64_t lTag);

int ZRFilterProfile(int iPool, ZRBuffer* pProfile, int n, int iKept, ZRComplexBuffer* pTime,
                    ZRComplexBuffer* pSpectrum, ZRBuffer* pCos, ZRBuffer* pSin, ZRComplexBuffer* pWork);

/* One work buffer of ZRFilterProfileEx: handling 1 grows the holder (frame
 * allocator for tag 2, else the pool under the tag) and updates the size;
 * 2 or 4 a caller's buffer of at least the size needed (-13 otherwise);
 * 8 a temporary of the call. */
struct ZRWorkArg {
  double** ppdBuf;
  int32_t* piSize; /* bytes */
  int iHandling;
};
int ZRFilterProfileEx(int iPool, int32_t* piValues, int32_t iCount, int n, int iKept, ZRWorkArg* pTime,
                      ZRWorkArg* pSpectrum, ZRWorkArg* pCos, ZRWorkArg* pSin, ZRWorkArg* pWork, int64_t lTag);

#endif
