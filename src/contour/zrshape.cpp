/*
 * zrshape.cpp - point sets and shape descriptors of the ZR toolkit
 *
 *   Centroids        ZRPointCentroid, ZRPointListCentroid
 *   Signatures       ZRCentroidDistances, ZRCentroidDistancesInt,
 *                    ZRPointDistances, ZRPointListDistances
 *   Resampling       ZRResampleSequence, ZRResampleIntSequence,
 *                    ZRResampleArray, ZRResampleArrayInt
 *   Descriptors      ZRComplexMagnitudes, ZRFourierDescriptors
 *   Placement        ZRRotatePoints, ZRPointsBoundingBox, ZRContourScatter
 *
 * Distances are sqrt(fma(dx, dx, dy * dy)): dy * dy is rounded first and
 * dx * dx fused onto it. Resampling steps through the source with integer
 * quotient and remainder (m = i S / n, o = i S mod n) and forms n times the
 * linearly interpolated value as one fused multiply-add; past the last
 * source value it interpolates towards the first (a contour is closed).
 *
 * Output records grow, never shrink; a growth that fails keeps the record's
 * old block and capacity, so the record stays usable.
 */
#include "contour/zrshape.h"

#include <cmath>
#include <cstring>

#include "contour/zrcontours.h"
#include "contour/zrpool.h"
#include "frame/memory.h"
#include "toolkit/mathutil.h"

namespace {

// Turns outlines into centroids, distance signatures, resampled sequences, normalised magnitudes
// and scatter sums. A centroid is computed on demand when its record or coordinate pair is marked
// as unknown, and is handed back for the next call to reuse. Results for records go through
// ZRBufferReserve, those for plain pointers through HolderBlock, and the data address is read only
// after that step. The resamplers share Step for their positions and then normalise the samples.
// Conversions to integers clamp to the type's range and turn NaN into 0.
int32_t TruncInt32(double v) {
  if (!(v > -2147483649.0)) return v != v ? 0 : INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The comparisons are negated so that NaN, which fails both, is caught by the first one. The upper
// limit is written as 2 to the power 63, since INT64_MAX has no exact double.
int64_t TruncInt64(double v) {
  if (!(v > -9223372036854775808.0)) return v != v ? 0 : INT64_MIN;
  if (!(v < 9223372036854775808.0)) return INT64_MAX;
  return static_cast<int64_t>(v);
}

double Distance(double dx, double dy) { return std::sqrt(std::fma(dx, dx, dy * dy)); }

/* An empty holder gets count elements (zero-filled) under the tag. */
void* HolderBlock(int pool, void** holder, uint64_t bytes, int64_t tag) {
  // An existing block is returned without a size check and without being cleared, so the caller
  // must have made it large enough for the count it passes.
  if (*holder) return *holder;
  if (bytes > UINT32_MAX) return nullptr;
  *holder = tag == ZR_TAG_PLAIN ? AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL)
                                : ZRGroupAlloc(pool, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL, tag,
                                               __LINE__, __FILE_NAME__);
  return *holder;
}

// Subtracting 1 and masking removes the lowest set bit, so anything left means a second one: 6 & 5
// = 4, but 4 & 3 = 0. Zero answers false, so callers test for it themselves.
bool TwoOf(int type) {
  const int low = type & 7;
  return (low & (low - 1)) != 0;
}

/* The resampler's stepping: calls f(i, m, o) for every sample. */
template <class F>
void Step(int64_t S, int64_t n, F f) {
  // Splitting the step into quotient and remainder avoids a division per sample. Since l < n and o
  // < n, their sum is below 2n and one subtraction restores the range. With S = 3 and n = 4, (m,
  // o) runs through (0, 0), (0, 3), (1, 2), (2, 1); the last stands for position 2.25.
  const int64_t h = S / n, l = S % n;
  int64_t m = 0, o = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (i > 0) {
      o += l;
      m += h;
      if (o >= n) {
        o -= n;
        m += 1;
      }
    }
    f(i, m, o);
  }
}

}  // namespace

// The caller must set iScale beforehand, since the scaled centre is derived from it: a mean of
// 10.75 at scale 100 gives 1075.
int ZRPointCentroid(const ZRPoint* pPoints, int iCount, ZRCentroid* pCentroid) {
  if (!pCentroid) return ZR_PARAERROR;
  // Cleared first, so that a failure leaves the record marked as having no centroid.
  pCentroid->iValid = 0;
  double mean[2];
  // The cast requires ZRPoint and OVPoint to have the same layout.
  if (OVPointArrayCentroid(reinterpret_cast<const OVPoint*>(pPoints), iCount, mean) < 0) return ZR_PARAERROR;
  pCentroid->dX = mean[0];
  pCentroid->dY = mean[1];
  pCentroid->iValid = 1;
  pCentroid->iScaledX = TruncInt32(static_cast<double>(pCentroid->iScale) * pCentroid->dX);
  pCentroid->iScaledY = TruncInt32(static_cast<double>(pCentroid->iScale) * pCentroid->dY);
  return ZR_SUCCESS;
}

// Success is the number of nodes, not ZR_SUCCESS, and a negative code from the list routine is
// passed on unchanged.
int ZRPointListCentroid(const OVPointNode* pFirst, ZRCentroid* pCentroid) {
  if (!pCentroid) return ZR_PARAERROR;
  pCentroid->iValid = 0;
  double mean[2];
  const int nodes = OVPointListCentroid(pFirst, mean);
  if (nodes < 0) return nodes;
  pCentroid->dX = mean[0];
  pCentroid->dY = mean[1];
  pCentroid->iValid = 1;
  pCentroid->iScaledX = TruncInt32(static_cast<double>(pCentroid->iScale) * pCentroid->dX);
  pCentroid->iScaledY = TruncInt32(static_cast<double>(pCentroid->iScale) * pCentroid->dY);
  return nodes;
}

// Writes each point's distance from the centroid, multiplied by the output record's dScale. An
// empty set answers ZR_NODATA before the pointers are checked and leaves the output alone.
int ZRCentroidDistances(int iPool, const ZRPoint* pPoints, int iCount, ZRCentroid* pCentroid, ZRSequence* pOut) {
  if (!pOut || iCount < 0) return ZR_PARAERROR;
  if (iCount == 0) return ZR_NODATA;
  if (!pPoints || !pCentroid) return ZR_PARAERROR;
  // The centroid stays in the caller's record, so later calls skip this step. When the points
  // change, iValid must be reset to 0 or the old centre is used.
  if (pCentroid->iValid == 0) ZRPointCentroid(pPoints, iCount, pCentroid);
  const int code = ZRBufferReserve(iPool, pOut, uint64_t(iCount) * sizeof(double), true, false);
  if (code != ZR_SUCCESS) return code;
  pOut->iDataNumber = iCount;
  double* d = reinterpret_cast<double*>(pOut->cpBuf);
  const double cx = pCentroid->dX, cy = pCentroid->dY, scale = pOut->dScale;
  // Scale 1 gets a loop of its own, which saves two multiplications per point and gives the same
  // values.
  if (scale == 1.0) {
    for (int i = 0; i < iCount; ++i) d[i] = Distance(pPoints[i].iX - cx, pPoints[i].iY - cy);
  } else {
    for (int i = 0; i < iCount; ++i) d[i] = Distance((pPoints[i].iX - cx) * scale, (pPoints[i].iY - cy) * scale);
  }
  return ZR_SUCCESS;
}

int ZRCentroidDistancesInt(int iPool, const ZRPoint* pPoints, int iCount, ZRCentroid* pCentroid,
                           ZRIntSequence* pOut) {
  if (!pOut || iCount < 0) return ZR_PARAERROR;
  if (iCount == 0) return ZR_NODATA;
  if (!pPoints || !pCentroid) return ZR_PARAERROR;
  if (pCentroid->iValid == 0) {
    // Taking over the output's scale makes the scaled centre usable directly, so the conversion
    // below is not needed for a fresh centroid.
    pCentroid->iScale = pOut->iScale;
    ZRPointCentroid(pPoints, iCount, pCentroid);
  }
  const int64_t s = pOut->iScale;
  int64_t cx = pCentroid->iScaledX, cy = pCentroid->iScaledY;
  const int64_t c = pCentroid->iScale;
  // A centroid scaled for another output is converted: at s = 1000 and c = 100, 1075 becomes
  // 10750. Going the other way loses digits, as the division truncates. A centroid with scale 0
  // carries no position and counts as the origin.
  if (c != s) {
    cx = c == 0 ? 0 : static_cast<int32_t>(s * cx / c);
    cy = c == 0 ? 0 : static_cast<int32_t>(s * cy / c);
  }
  const int code = ZRBufferReserve(iPool, pOut, uint64_t(iCount) * sizeof(int32_t), true, false);
  if (code != ZR_SUCCESS) return code;
  pOut->iDataNumber = iCount;
  int32_t* d = reinterpret_cast<int32_t*>(pOut->cpBuf);
  for (int i = 0; i < iCount; ++i) {
    /* 64-bit: equal to the 32-bit sums wherever those do not overflow. */
    const int64_t dx = s * pPoints[i].iX - cx, dy = s * pPoints[i].iY - cy;
    // The scale enters before the root is taken: the point (3, 4) with centre 0 and scale 10 gives
    // sqrt(900 + 1600) = 50.
    d[i] = TruncInt32(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  }
  return ZR_SUCCESS;
}

int ZRPointDistances(int iPool, const ZRPoint* pPoints, int iCount, double* pdCentre, double** ppdOut,
                     int64_t lTag) {
  if (!ppdOut || iCount < 0) return ZR_PARAERROR;
  if (iCount == 0) return ZR_NODATA;
  if (!pPoints || !pdCentre) return ZR_PARAERROR;
  // A coordinate of -1 means the centre is unknown. One such coordinate is enough to have both
  // replaced, and the computed centre is written back for the caller.
  if (pdCentre[0] == -1.0 || pdCentre[1] == -1.0) {
    if (OVPointArrayCentroid(reinterpret_cast<const OVPoint*>(pPoints), iCount, pdCentre) < 0)
      return ZR_PARAERROR;
  }
  double* d = static_cast<double*>(
      HolderBlock(iPool, reinterpret_cast<void**>(ppdOut), uint64_t(iCount) * sizeof(double), lTag));
  if (!d) return ZR_LOWMEMORY;
  for (int i = 0; i < iCount; ++i) d[i] = Distance(pPoints[i].iX - pdCentre[0], pPoints[i].iY - pdCentre[1]);
  return ZR_SUCCESS;
}

int ZRPointListDistances(int iPool, const OVPointNode* pFirst, double* pdCentre, int* piCount, double** ppdOut,
                         int64_t lTag) {
  if (!ppdOut || !piCount || !pdCentre) return ZR_PARAERROR;
  int count = *piCount;
  // The meaning of *piCount depends on this test: with an unknown centre it is an output, with a
  // known centre it says how many nodes to measure.
  if (pdCentre[0] == -1.0 || pdCentre[1] == -1.0) {
    /* An empty list has no centre: nothing to measure. */
    const int nodes = OVPointListCentroid(pFirst, pdCentre);
    if (nodes < 0) return ZR_NODATA;
    // The count now comes from the list, so a buffer the caller supplied must have room for every
    // node.
    count = *piCount = nodes;
  } else {
    if (count < 0) return ZR_PARAERROR;
    int length = 0;
    // Stops after count nodes, so a longer list is accepted and only its beginning is measured. A
    // shorter one is refused, because the loop below follows next without testing for null.
    for (const OVPointNode* p = pFirst; p && length < count; p = p->next) ++length;
    if (length < count) return ZR_PARAERROR;
  }
  if (count == 0) {
    *ppdOut = nullptr;
    return ZR_SUCCESS;
  }
  double* d = static_cast<double*>(
      HolderBlock(iPool, reinterpret_cast<void**>(ppdOut), uint64_t(count) * sizeof(double), lTag));
  if (!d) return ZR_LOWMEMORY;
  const OVPointNode* p = pFirst;
  for (int i = 0; i < count; ++i, p = p->next) d[i] = Distance(p->x - pdCentre[0], p->y - pdCentre[1]);
  return ZR_SUCCESS;
}

// The target record brings its wanted length in iDataNumber and its range or scale in its other
// fields. Type 4 scales to a maximum, type 2 to a range, type 1 by the ratio of the scales.
int ZRResampleSequence(int iPool, ZRSequence* pDst, const ZRSequence* pSrc, int iType) {
  if (!pDst || !pSrc || iType == 0 || TwoOf(iType)) return ZR_PARAERROR;
  if (pSrc->iDataNumber <= 0 || !pSrc->cpBuf || pDst->iDataNumber <= 0) return ZR_UNSUPPORT;
  // The target must have flag 1 together with 2 or 4. A finished run leaves a single flag behind,
  // so the same record is refused next time unless its flags are set again.
  if (!(pDst->iNormFlags & 1) || !(pDst->iNormFlags & 6)) return ZR_UNSUPPORT;
  const int64_t n = pDst->iDataNumber, S = pSrc->iDataNumber;
  // With one record as both source and target the lengths are equal, so the samples stay in place
  // and only the normalisation runs.
  if (pDst != pSrc) {
    const int code = ZRBufferReserve(iPool, pDst, uint64_t(n) * sizeof(double), true, false);
    if (code != ZR_SUCCESS) return code;
  }
  const double* s = reinterpret_cast<const double*>(pSrc->cpBuf);
  double* v = reinterpret_cast<double*>(pDst->cpBuf);
  if (S == n) {
    if (v != s) std::memmove(v, s, sizeof(double) * size_t(n));
  } else {
    Step(S, n, [&](int64_t i, int64_t m, int64_t o) {
      // The neighbour is left out when its weight is 0, so an infinite value there cannot turn an
      // exact sample into NaN. With S = 3 and n = 4, sample 1 is 1 * s[0] + 3 * s[1], four times
      // the interpolated value.
      const double right = o == 0 ? 0.0 : static_cast<double>(o) * s[(m + 1) % S];
      v[i] = std::fma(static_cast<double>(n - o), s[m], right);
    });
  }
  if (iType == 4) {
    double M = v[0];
    for (int64_t i = 1; i < n; ++i)
      if (v[i] > M) M = v[i];
    /* Without a positive maximum there is no shape to scale: zeros, as in
     * the integer twin, rather than NaN samples for the byte conversion. */
    if (M <= 0.0) {
      for (int64_t i = 0; i < n; ++i) v[i] = 0.0;
    } else {
      // The factor n left by the interpolation is in both v[i] and M, so it cancels.
      for (int64_t i = 0; i < n; ++i) v[i] = (v[i] * pDst->dRangeMax) / M;
    }
    pDst->iNormFlags = 4;
  } else if (iType == 2) {
    double mx = v[0], mn = v[0];
    for (int64_t i = 1; i < n; ++i) {
      if (v[i] > mx) mx = v[i];
      if (v[i] < mn) mn = v[i];
    }
    // Equal extremes would mean dividing by zero. The samples all become the lower limit, and
    // iNormFlags keeps its former value because the return comes before the assignment.
    if (mx == mn) {
      for (int64_t i = 0; i < n; ++i) v[i] = pDst->dRangeMin;
      return ZR_FLATDATA;
    }
    // Maps the extremes onto the limits: 2, 6 and 10 in a range of 0 to 100 become 0, 50 and 100.
    // Here too a common factor in the samples cancels.
    for (int64_t i = 0; i < n; ++i)
      v[i] = (v[i] - mn) * (pDst->dRangeMax - pDst->dRangeMin) / (mx - mn) + pDst->dRangeMin;
    pDst->iNormFlags = 2;
  } else if (iType & 1) {
    const double D = static_cast<double>(n) * pSrc->dScale;
    for (int64_t i = 0; i < n; ++i) v[i] = static_cast<double>(TruncInt64(v[i])) * pDst->dScale / D;
    pDst->iNormFlags = 1;
  }
  return ZR_SUCCESS;
}

// Follows the same checks, types and flag rules as ZRResampleSequence, but divides integers, so
// results are cut towards zero.
int ZRResampleIntSequence(int iPool, ZRIntSequence* pDst, const ZRIntSequence* pSrc, int iType) {
  if (!pDst || !pSrc || iType == 0 || TwoOf(iType)) return ZR_PARAERROR;
  if (pSrc->iDataNumber <= 0 || !pSrc->cpBuf || pDst->iDataNumber <= 0) return ZR_UNSUPPORT;
  if (!(pDst->iNormFlags & 1) || !(pDst->iNormFlags & 6)) return ZR_UNSUPPORT;
  const int64_t n = pDst->iDataNumber, S = pSrc->iDataNumber;
  if (pDst != pSrc) {
    const int code = ZRBufferReserve(iPool, pDst, uint64_t(n) * sizeof(int32_t), true, false);
    if (code != ZR_SUCCESS) return code;
  }
  const int32_t* s = reinterpret_cast<const int32_t*>(pSrc->cpBuf);
  int32_t* v = reinterpret_cast<int32_t*>(pDst->cpBuf);
  if (S == n) {
    if (v != s) std::memmove(v, s, sizeof(int32_t) * size_t(n));
  } else {
    /* Wrapping 32-bit arithmetic, formed without signed overflow. */
    Step(S, n, [&](int64_t i, int64_t m, int64_t o) {
      const uint32_t a = uint32_t(n - o) * uint32_t(s[m]);
      const uint32_t b = o == 0 ? 0u : uint32_t(o) * uint32_t(s[(m + 1) % S]);
      v[i] = static_cast<int32_t>(a + b);
    });
  }
  if (iType == 4) {
    int32_t M = v[0];
    for (int64_t i = 1; i < n; ++i)
      if (v[i] > M) M = v[i];
    // The product is formed in 64 bits, as a sample times iRangeMax can exceed 32. A maximum of 0
    // or less yields zeros.
    for (int64_t i = 0; i < n; ++i)
      v[i] = M <= 0 ? 0 : static_cast<int32_t>(int64_t{v[i]} * pDst->iRangeMax / M);
    pDst->iNormFlags = 4;
  } else if (iType == 2) {
    int32_t mx = v[0], mn = v[0];
    for (int64_t i = 1; i < n; ++i) {
      if (v[i] > mx) mx = v[i];
      if (v[i] < mn) mn = v[i];
    }
    if (mx == mn) {
      for (int64_t i = 0; i < n; ++i) v[i] = pDst->iRangeMin;
      return ZR_FLATDATA;
    }
    // Both differences are widened first: the gap between two 32-bit values can itself be too
    // large for 32 bits.
    for (int64_t i = 0; i < n; ++i)
      v[i] = static_cast<int32_t>(pDst->iRangeMin + (int64_t{v[i]} - mn) *
                                                        (int64_t{pDst->iRangeMax} - pDst->iRangeMin) /
                                                        (int64_t{mx} - mn));
    pDst->iNormFlags = 2;
  } else if (iType & 1) {
    const int64_t D = n * int64_t{pSrc->iScale};
    for (int64_t i = 0; i < n; ++i)
      v[i] = D == 0 ? 0 : static_cast<int32_t>(int64_t{v[i]} * pDst->iScale / D);
    pDst->iNormFlags = 1;
  }
  return ZR_SUCCESS;
}

// Resamples a plain array and scales it so that its largest sample becomes iTarget. Source and
// target must not share storage when the counts differ, since the samples wrap round to pdSrc[0]
// after pdDst[0] has been written.
int ZRResampleArray(double* pdDst, int iDstCount, int iTarget, const double* pdSrc, int iSrcCount) {
  if (!pdDst || !pdSrc || iDstCount <= 0 || iSrcCount <= 0) return ZR_PARAERROR;
  const int64_t n = iDstCount, S = iSrcCount;
  if (S == n) {
    if (pdDst != pdSrc) std::memmove(pdDst, pdSrc, sizeof(double) * size_t(n));
  } else {
    Step(S, n, [&](int64_t i, int64_t m, int64_t o) {
      const double right = o == 0 ? 0.0 : static_cast<double>(o) * pdSrc[(m + 1) % S];
      pdDst[i] = std::fma(static_cast<double>(n - o), pdSrc[m], right) / static_cast<double>(n);
    });
  }
  double M = pdDst[0];
  for (int64_t i = 1; i < n; ++i)
    if (pdDst[i] > M) M = pdDst[i];
  // With a maximum of 8 and a target of 200, a sample of 2 becomes 50.
  for (int64_t i = 0; i < n; ++i) pdDst[i] = (pdDst[i] / M) * iTarget;
  return ZR_SUCCESS;
}

int ZRResampleArrayInt(int32_t* piDst, int iDstCount, int iTarget, const double* pdSrc, int iSrcCount, int iScale) {
  if (!piDst || !pdSrc || iDstCount <= 0 || iSrcCount <= 0) return ZR_PARAERROR;
  const int64_t n = iDstCount, S = iSrcCount;
  // Scaling and truncation happen before interpolation, so iScale decides how many digits survive:
  // 1.239 at scale 100 enters as 123.
  auto t = [&](int64_t j) { return TruncInt32(static_cast<double>(iScale) * pdSrc[j]); };
  if (S == n) {
    for (int64_t i = 0; i < n; ++i) piDst[i] = t(i);
  } else {
    Step(S, n, [&](int64_t i, int64_t m, int64_t o) {
      const uint32_t a = uint32_t(n - o) * uint32_t(t(m));
      const uint32_t b = o == 0 ? 0u : uint32_t(o) * uint32_t(t((m + 1) % S));
      piDst[i] = static_cast<int32_t>(a + b);
    });
  }
  int32_t M = piDst[0];
  for (int64_t i = 1; i < n; ++i)
    if (piDst[i] > M) M = piDst[i];
  // The samples are not divided by n, because M carries the same factor and the ratio removes it.
  for (int64_t i = 0; i < n; ++i) piDst[i] = M == 0 ? 0 : static_cast<int32_t>(int64_t{piDst[i]} * iTarget / M);
  return ZR_SUCCESS;
}

// The input count is in doubles, two per complex number, so 8 give 4 magnitudes and an odd last
// one is ignored.
int ZRComplexMagnitudes(int iPool, const ZRComplexBuffer* pIn, ZRBuffer* pOut) {
  if (!pOut || !pIn) return ZR_PARAERROR;
  const int32_t N = pIn->iDataNumber / 2;
  if (N > 0 && !pIn->cpBuf) return ZR_PARAERROR;
  if (N < 0) return ZR_PARAERROR;
  const int code = ZRBufferReserve(iPool, pOut, uint64_t(N) * sizeof(double), true, false);
  if (code != ZR_SUCCESS) return code;
  pOut->iDataNumber = N;
  const double* z = reinterpret_cast<const double*>(pIn->cpBuf);
  double* m = reinterpret_cast<double*>(pOut->cpBuf);
  for (int32_t k = 0; k < N; ++k) m[k] = Distance(z[2 * k], z[2 * k + 1]);
  return ZR_SUCCESS;
}

// Divides the magnitudes by the first one, which makes them independent of the outline's size.
// Magnitudes 4, 2 and 1 with dScale 100 give 100, 50 and 25.
int ZRFourierDescriptors(int iPool, const ZRComplexBuffer* pIn, ZRBuffer* pOut, double dScale) {
  const int code = ZRComplexMagnitudes(iPool, pIn, pOut);
  if (code != ZR_SUCCESS) return code;
  if (pOut->iDataNumber <= 0) return ZR_UNSUPPORT;
  const double* z = reinterpret_cast<const double*>(pIn->cpBuf);
  // Read again from the input after the magnitudes were written, so the two records must not share
  // storage.
  const double A = Distance(z[0], z[1]);
  // Written as a negated test so that NaN is refused as well. On this return the output holds the
  // unscaled magnitudes.
  if (!(A > 0.0)) return ZR_ZEROVALUE;
  double* d = reinterpret_cast<double*>(pOut->cpBuf);
  // Stored directly, so the first descriptor is exactly dScale, free of the rounding in f * d[0].
  d[0] = dScale;
  const double f = dScale / A;
  for (int32_t k = 1; k < pOut->iDataNumber; ++k) d[k] = f * d[k];
  return ZR_SUCCESS;
}

// Rotates about the origin, so points meant to turn about another centre must be shifted first. At
// 90 degrees (1, 0) goes to (0, 1) where y points up.
int ZRRotatePoints(int iPool, const ZRPoint* pPoints, int iCount, ZRDoublePoint** ppOut, int64_t lTag,
                   double dAngle) {
  if (!ppOut || iCount < 0) return ZR_PARAERROR;
  if (iCount == 0) return ZR_NODATA;
  if (!pPoints) return ZR_PARAERROR;
  ZRDoublePoint* out = static_cast<ZRDoublePoint*>(
      HolderBlock(iPool, reinterpret_cast<void**>(ppOut), uint64_t(iCount) * sizeof(ZRDoublePoint), lTag));
  if (!out) return ZR_LOWMEMORY;
  const double c = OVCosDeg(dAngle), s = OVSinDeg(dAngle);
  for (int i = 0; i < iCount; ++i) {
    const double x = pPoints[i].iX, y = pPoints[i].iY;
    out[i].dX = std::fma(c, x, -(s * y));
    out[i].dY = std::fma(s, x, c * y);
  }
  return ZR_SUCCESS;
}

int ZRPointsBoundingBox(const ZRDoublePoint* pPoints, int iCount, double* pdMinY, double* pdMaxY, double* pdMinX,
                        double* pdMaxX) {
  // An empty set is refused because the limits start from the first point.
  if (!pPoints || !pdMinY || !pdMaxY || !pdMinX || !pdMaxX || iCount == 0) return ZR_PARAERROR;
  double minY = pPoints[0].dY, maxY = minY, minX = pPoints[0].dX, maxX = minX;
  for (int i = 1; i < iCount; ++i) {
    const double x = pPoints[i].dX, y = pPoints[i].dY;
    // Minimum and maximum start from the same point, so a value below the minimum cannot also
    // exceed the maximum and one branch per coordinate is enough.
    if (y < minY)
      minY = y;
    else if (y > maxY)
      maxY = y;
    if (x < minX)
      minX = x;
    else if (x > maxX)
      maxX = x;
  }
  *pdMinY = minY;
  *pdMaxY = maxY;
  *pdMinX = minX;
  *pdMaxX = maxX;
  return ZR_SUCCESS;
}

// Sums the products of the offsets from the centre without dividing by the count: (0, 0) and (2,
// 0) about (1, 0) give dXX = 2 and 0 elsewhere. A list without points gives zeros.
int ZRContourScatter(ZRPointList** ppList, const double* pdCentre, ZRSecondMoments* pOut) {
  if (!ppList || !*ppList || !pOut) return ZR_PARAERROR;
  const ZRPointList* list = *ppList;
  const int count = list->pPoints ? list->iCount : 0;
  double cx = -1.0, cy = -1.0;
  if (pdCentre) {
    cx = pdCentre[0];
    cy = pdCentre[1];
  } else {
    // The linked copy exists only to obtain the mean and is released before the sums, which read
    // the original array.
    OVPointNode* nodes = ZRPointsToList(list->pPoints, count);
    double mean[2];
    if (nodes && OVPointListCentroid(nodes, mean) > 0) {
      cx = mean[0];
      cy = mean[1];
    }
    ZRFreePointList(&nodes);
  }
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  for (int i = 0; i < count; ++i) {
    const double dx = list->pPoints[i].iX - cx, dy = list->pPoints[i].iY - cy;
    sxx = std::fma(dx, dx, sxx);
    sxy = std::fma(dx, dy, sxy);
    syy = std::fma(dy, dy, syy);
  }
  pOut->dXX = sxx;
  // The matrix is symmetric, so one sum fills both mixed entries.
  pOut->dXY = sxy;
  pOut->dYX = sxy;
  pOut->dYY = syy;
  return ZR_SUCCESS;
}
