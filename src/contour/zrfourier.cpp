/*
 * zrfourier.cpp - Fourier transforms and the block profile filter (ZR)
 *
 *   Fast transform     ZRFourierTransform, ZRFourierTransformRaw
 *   Direct transform   ZRDirectFourierTransform
 *   Profile filter     ZRFilterProfile, ZRFilterProfileEx
 *
 * The fast transform is radix 2, decimation in frequency, in place, with its
 * output read back in bit-reversed order. Its arithmetic is fixed to the
 * last bit because trained orientation models were built with it:
 *   - the twiddle angle grows by repeated addition of 2 pi / N;
 *   - the rotated difference is one fused multiply-add per component;
 *   - the 1/sqrt(N) scale is applied by multiplying with the reciprocal.
 *
 * The profile filter cuts a profile into blocks of 2^n values, removes the
 * spectrum's outer coefficients of each block (keeping the middle band of
 * `kept`), and writes the truncated real part back. The tail block (the
 * last 2^n values) is filtered first, so it reads unfiltered values only.
 */
#include "contour/zrfourier.h"

#include <cmath>
#include <cstring>

#include "contour/zrpool.h"
#include "frame/memory.h"

namespace {

/* Sizes stay below 2 GiB of doubles per record. */
constexpr int kMaxStages = 26;

void FillTables(int64_t N, int dir, double* c, double* s) {
  const double delta = 6.283185307179586 / static_cast<double>(N);
  double theta = 0.0;
  for (int64_t k = 0; k < N; ++k) {
    double cv = 1.0, sv = 0.0;
    if (k != 0) {
      cv = std::cos(theta);
      sv = std::sin(theta);
    }
    c[k] = cv;
    s[k] = dir == 1 ? -sv : sv;
    theta += delta;
  }
}

uint32_t Reverse(uint32_t j, int n) {
  uint32_t r = 0;
  for (int b = 0; b < n; ++b) {
    r = (r << 1) | (j & 1u);
    j >>= 1;
  }
  return r;
}

/* in: N doubles (kind 1) or N complex values (kind 2); out: 2N doubles. */
void FastTransform(const double* in, int kind, int n, int dir, double* out, double* c, double* s, double* x) {
  const int64_t N = int64_t{1} << n;
  if (kind == 1) {
    for (int64_t k = 0; k < N; ++k) {
      x[2 * k] = in[k];
      x[2 * k + 1] = 0.0;
    }
  } else {
    std::memmove(x, in, sizeof(double) * 2 * size_t(N));
  }
  FillTables(N, dir, c, s);
  for (int st = 0; st < n; ++st) {
    const int64_t half = N >> (st + 1), stride = int64_t{1} << st;
    for (int64_t g = 0; g < stride; ++g) {
      const int64_t start = g * 2 * half;
      for (int64_t k = 0; k < half; ++k) {
        double* a = x + 2 * (start + k);
        double* b = x + 2 * (start + k + half);
        const double are = a[0], aim = a[1], bre = b[0], bim = b[1];
        a[0] = are + bre;
        a[1] = aim + bim;
        const double dre = are - bre, dim = aim - bim;
        const double cv = c[k * stride], tv = s[k * stride];
        b[0] = std::fma(dre, cv, -(dim * tv));
        b[1] = std::fma(dre, tv, dim * cv);
      }
    }
  }
  const double r = 1.0 / std::sqrt(static_cast<double>(N));
  for (int64_t j = 0; j < N; ++j) {
    const int64_t src = Reverse(static_cast<uint32_t>(j), n);
    out[2 * j] = x[2 * src] * r;
    out[2 * j + 1] = x[2 * src + 1] * r;
  }
}

/* A table or work record of the call: the caller's, or a temporary
 * tracked under the routine's tag. */
struct Slot {
  ZRBuffer own{};
  ZRBuffer* rec;
  Slot(ZRBuffer* given, int64_t tag) : rec(given) {
    if (!rec) {
      own.lOwner = tag;
      own.iAllocType = ZR_ALLOC_TRACKED;
      rec = &own;
    }
  }
};

int32_t TruncToInt32(double v) {
  if (!(v > -2147483649.0)) return v != v ? 0 : INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

int ZRFourierTransform(int iPool, const ZRBuffer* pIn, ZRComplexBuffer* pOut, int n, int iDirection, int iKind,
                       ZRBuffer* pCos, ZRBuffer* pSin, ZRBuffer* pWork) {
  ZR_ROUTINE_TAG(lTag);
  if (n < 0 || n > kMaxStages || !pIn || !pOut || (iKind != 1 && iKind != 2) ||
      (iDirection != 1 && iDirection != 2))
    return ZR_PARAERROR;
  const int64_t N = int64_t{1} << n;
  const int64_t inDoubles = iKind == 1 ? N : 2 * N;
  if (!pIn->cpBuf || pIn->iDataNumber < inDoubles) return ZR_PARAERROR;

  Slot cosT(pCos, lTag), sinT(pSin, lTag), work(pWork, lTag);
  const uint64_t tableBytes = uint64_t(N) * sizeof(double);
  int code = ZRBufferReserve(iPool, cosT.rec, tableBytes, true, false);
  if (code == ZR_SUCCESS) code = ZRBufferReserve(iPool, sinT.rec, tableBytes, true, false);
  if (code == ZR_SUCCESS) code = ZRBufferReserve(iPool, work.rec, 2 * tableBytes, true, false);
  if (code != ZR_SUCCESS) return ZRGroupRelease(iPool, code, lTag);
  cosT.rec->iDataNumber = static_cast<int32_t>(N);
  sinT.rec->iDataNumber = static_cast<int32_t>(N);
  work.rec->iDataNumber = static_cast<int32_t>(2 * N);

  /* The input goes into the work array before the output may move, so an
   * output record that is also the input still reads right. */
  double* x = reinterpret_cast<double*>(work.rec->cpBuf);
  if (iKind == 1) {
    const double* in = reinterpret_cast<const double*>(pIn->cpBuf);
    for (int64_t k = 0; k < N; ++k) {
      x[2 * k] = in[k];
      x[2 * k + 1] = 0.0;
    }
  } else {
    std::memmove(x, pIn->cpBuf, sizeof(double) * 2 * size_t(N));
  }
  code = ZRBufferReserve(iPool, pOut, 2 * tableBytes, true, false);
  if (code != ZR_SUCCESS) return ZRGroupRelease(iPool, code, lTag);
  pOut->iDataNumber = static_cast<int32_t>(2 * N);
  FastTransform(x, 2, n, iDirection, reinterpret_cast<double*>(pOut->cpBuf),
                reinterpret_cast<double*>(cosT.rec->cpBuf), reinterpret_cast<double*>(sinT.rec->cpBuf), x);
  if (pCos && pSin && pWork) return ZR_SUCCESS;
  return ZRGroupRelease(iPool, ZR_SUCCESS, lTag);
}

namespace {

/* A holder's array: allocated under the tag when empty (kept there);
 * temporaries (no holder) are freed by the caller through *temp. */
double* HolderArray(int pool, double** holder, uint64_t doubles, int64_t tag, void** temp) {
  const uint64_t bytes = doubles * sizeof(double);
  if (bytes > UINT32_MAX) return nullptr;
  if (holder && *holder) return *holder;
  void* block = tag == ZR_TAG_PLAIN
                    ? AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL)
                    : ZRGroupAlloc(pool, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL, tag, __LINE__,
                                   __FILE_NAME__);
  if (!block) return nullptr;
  if (holder)
    *holder = static_cast<double*>(block);
  else
    *temp = block;
  return static_cast<double*>(block);
}

void FreeTemp(int pool, void* block, int64_t tag) {
  if (!block) return;
  if (tag == ZR_TAG_PLAIN)
    FreeMemoryBlock(block);
  else
    ZRGroupFreeBlock(pool, block);
}

}  // namespace

int ZRFourierTransformRaw(int iPool, const double* pdIn, double** ppdOut, int n, int iDirection, int iKind,
                          double** ppdCos, double** ppdSin, double** ppdWork, int64_t lTag) {
  if (n < 0 || n > kMaxStages || !pdIn || !ppdOut || (iKind != 1 && iKind != 2) ||
      (iDirection != 1 && iDirection != 2))
    return ZR_PARAERROR;
  if (lTag == ZR_TAG_POOL || lTag == ZR_TAG_THREAD) return ZR_PARAERROR;
  const uint64_t N = uint64_t{1} << n;
  void* temps[3] = {nullptr, nullptr, nullptr};
  double* c = HolderArray(iPool, ppdCos, N, lTag, &temps[0]);
  double* s = c ? HolderArray(iPool, ppdSin, N, lTag, &temps[1]) : nullptr;
  double* x = s ? HolderArray(iPool, ppdWork, 2 * N, lTag, &temps[2]) : nullptr;
  double* out = x ? HolderArray(iPool, ppdOut, 2 * N, lTag, nullptr) : nullptr;
  int code = ZR_LOWMEMORY;
  if (out) {
    FastTransform(pdIn, iKind, n, iDirection, out, c, s, x);
    code = ZR_SUCCESS;
  }
  for (void* t : temps) FreeTemp(iPool, t, lTag);
  return code;
}

int ZRDirectFourierTransform(int iPool, const double* pdIn, double** ppdOut, int iN, int iType, int iKind,
                             int64_t lTag) {
  ZR_ROUTINE_TAG(lOwnTag);
  if (!ppdOut) return ZR_PARAERROR;
  if (iN < 1 || !pdIn || lTag == ZR_TAG_POOL || lTag == ZR_TAG_THREAD) return ZR_PARAERROR;
  const uint64_t N = static_cast<uint64_t>(iN);
  if (N * 2 * sizeof(double) > UINT32_MAX) return ZR_LOWMEMORY;
  double* c = static_cast<double*>(
      ZRGroupAlloc(iPool, nullptr, static_cast<uint32_t>(N * sizeof(double)), OV_ALLOC_ZEROFILL, lOwnTag, __LINE__,
                   __FILE_NAME__));
  double* s = c ? static_cast<double*>(ZRGroupAlloc(iPool, nullptr, static_cast<uint32_t>(N * sizeof(double)),
                                                    OV_ALLOC_ZEROFILL, lOwnTag, __LINE__, __FILE_NAME__))
                : nullptr;
  double* out = s ? HolderArray(iPool, ppdOut, 2 * N, lTag, nullptr) : nullptr;
  if (!out) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lOwnTag);
  std::memset(out, 0, N * 2 * sizeof(double));
  if (iType == 1 || iType == 2) {
    /* Type 1 keeps +sine (the 1/N-scaled direction), type 2 -sine. */
    FillTables(static_cast<int64_t>(N), iType == 1 ? 2 : 1, c, s);
    for (uint64_t j = 0; j < N; ++j) {
      double re = 0.0, im = 0.0;
      for (uint64_t k = 0; k < N; ++k) {
        const uint64_t idx = (j * k) % N;
        if (iKind == 1) {
          re = std::fma(pdIn[k], c[idx], re);
          im = std::fma(pdIn[k], s[idx], im);
        } else {
          const double xr = pdIn[2 * k], xi = pdIn[2 * k + 1];
          re += std::fma(xr, c[idx], -(xi * s[idx]));
          im += std::fma(xr, s[idx], xi * c[idx]);
        }
      }
      if (iType == 1) {
        re /= static_cast<double>(N);
        im /= static_cast<double>(N);
      }
      out[2 * j] = re;
      out[2 * j + 1] = im;
    }
  }
  return ZRGroupRelease(iPool, ZR_SUCCESS, lOwnTag);
}

namespace {

/* Filters one block of B values (count real values, the rest zeros) held
 * in vals; writes back positions [from, count) of it. */
void FilterBlock(const int32_t* src, int32_t* dst, int64_t count, int64_t from, int n, int kept, double* time,
                 double* freq, double* c, double* s, double* work) {
  const int64_t B = int64_t{1} << n;
  for (int64_t k = 0; k < B; ++k) {
    time[2 * k] = k < count ? static_cast<double>(src[k]) : 0.0;
    time[2 * k + 1] = 0.0;
  }
  FastTransform(time, 2, n, 1, freq, c, s, work);
  const int64_t h = (B - kept + 1) / 2;
  for (int64_t k = 0; k < h && k < B; ++k) freq[2 * k] = freq[2 * k + 1] = 0.0;
  for (int64_t k = h + kept; k < B; ++k)
    if (k >= 0) freq[2 * k] = freq[2 * k + 1] = 0.0;
  FastTransform(freq, 2, n, 2, time, c, s, work);
  for (int64_t k = from; k < count; ++k) dst[k] = TruncToInt32(time[2 * k]);
}

/* Tail block first (it reads the last B values before anything is
 * written), then the full blocks in order. */
void FilterAll(int32_t* v, int64_t L, int n, int kept, double* time, double* freq, double* c, double* s,
               double* work) {
  const int64_t B = int64_t{1} << n;
  const int64_t q = L / B, r = L % B;
  if (r != 0) {
    if (L < B)
      FilterBlock(v, v, L, 0, n, kept, time, freq, c, s, work);
    else
      FilterBlock(v + (L - B), v + (L - B), B, B - r, n, kept, time, freq, c, s, work);
  }
  for (int64_t j = 0; j < q; ++j) FilterBlock(v + j * B, v + j * B, B, 0, n, kept, time, freq, c, s, work);
}

}  // namespace

int ZRFilterProfile(int iPool, ZRBuffer* pProfile, int n, int iKept, ZRComplexBuffer* pTime,
                    ZRComplexBuffer* pSpectrum, ZRBuffer* pCos, ZRBuffer* pSin, ZRComplexBuffer* pWork) {
  ZR_ROUTINE_TAG(lTag);
  if (iKept < 0 || n < 0 || n > kMaxStages || !pProfile) return ZR_PARAERROR;
  if (pProfile->iDataNumber <= 0 || !pProfile->cpBuf) return ZR_UNSUPPORT;
  const int64_t B = int64_t{1} << n;
  Slot time(pTime, lTag), freq(pSpectrum, lTag), cosT(pCos, lTag), sinT(pSin, lTag), work(pWork, lTag);
  const uint64_t table = uint64_t(B) * sizeof(double);
  int code = ZRBufferReserve(iPool, time.rec, 2 * table, false, true);
  if (code == ZR_SUCCESS) code = ZRBufferReserve(iPool, freq.rec, 2 * table, false, true);
  if (code == ZR_SUCCESS) code = ZRBufferReserve(iPool, cosT.rec, table, false, true);
  if (code == ZR_SUCCESS) code = ZRBufferReserve(iPool, sinT.rec, table, false, true);
  if (code == ZR_SUCCESS) code = ZRBufferReserve(iPool, work.rec, 2 * table, false, true);
  if (code == ZR_UNSUPPORT) return ZRGroupRelease(iPool, ZR_UNSUPPORT, lTag);
  if (code != ZR_SUCCESS) return ZRGroupRelease(iPool, code, lTag);
  time.rec->iDataNumber = freq.rec->iDataNumber = work.rec->iDataNumber = static_cast<int32_t>(2 * B);
  cosT.rec->iDataNumber = sinT.rec->iDataNumber = static_cast<int32_t>(B);
  FilterAll(reinterpret_cast<int32_t*>(pProfile->cpBuf), pProfile->iDataNumber, n, iKept,
            reinterpret_cast<double*>(time.rec->cpBuf), reinterpret_cast<double*>(freq.rec->cpBuf),
            reinterpret_cast<double*>(cosT.rec->cpBuf), reinterpret_cast<double*>(sinT.rec->cpBuf),
            reinterpret_cast<double*>(work.rec->cpBuf));
  return ZRGroupRelease(iPool, ZR_SUCCESS, lTag);
}

int ZRFilterProfileEx(int iPool, int32_t* piValues, int32_t iCount, int n, int iKept, ZRWorkArg* pTime,
                      ZRWorkArg* pSpectrum, ZRWorkArg* pCos, ZRWorkArg* pSin, ZRWorkArg* pWork, int64_t lTag) {
  ZR_ROUTINE_TAG(lOwnTag);
  if (n <= 0 || n > kMaxStages || iCount <= 0 || !piValues || iKept < 0) return ZR_PARAERROR;
  ZRWorkArg* args[5] = {pTime, pSpectrum, pCos, pSin, pWork};
  const int64_t B = int64_t{1} << n;
  const uint64_t need[5] = {uint64_t(2 * B) * 8, uint64_t(2 * B) * 8, uint64_t(B) * 8, uint64_t(B) * 8,
                            uint64_t(2 * B) * 8};
  /* Check every argument before anything is allocated or filtered. */
  for (int i = 0; i < 5; ++i) {
    ZRWorkArg* a = args[i];
    if (!a || !a->ppdBuf) return ZR_PARAERROR;
    switch (a->iHandling) {
      case 1:
        if (!a->piSize || (lTag != ZR_TAG_PLAIN && (lTag == ZR_TAG_POOL || lTag == ZR_TAG_THREAD)))
          return ZR_PARAERROR;
        break;
      case 2:
      case 4:
        if (!a->piSize || !*a->ppdBuf) return ZR_PARAERROR;
        if (*a->piSize < 0 || uint64_t(*a->piSize) < need[i]) return ZR_BUFSMALL;
        break;
      case 8:
        break;
      default:
        return ZR_PARAERROR;
    }
  }
  double* bufs[5];
  for (int i = 0; i < 5; ++i) {
    ZRWorkArg* a = args[i];
    if (a->iHandling == 1) {
      if (!*a->ppdBuf || *a->piSize < 0 || uint64_t(*a->piSize) < need[i]) {
        void* block = lTag == ZR_TAG_PLAIN
                          ? AllocateMemory(*a->ppdBuf, need[i], 0)
                          : ZRGroupAlloc(iPool, *a->ppdBuf, static_cast<uint32_t>(need[i]), 0, lTag, __LINE__,
                                         __FILE_NAME__);
        if (!block) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lOwnTag);
        *a->ppdBuf = static_cast<double*>(block);
        *a->piSize = static_cast<int32_t>(need[i]);
      }
      bufs[i] = *a->ppdBuf;
    } else if (a->iHandling == 8) {
      bufs[i] = static_cast<double*>(
          ZRGroupAlloc(iPool, nullptr, static_cast<uint32_t>(need[i]), 0, lOwnTag, __LINE__, __FILE_NAME__));
      if (!bufs[i]) return ZRGroupRelease(iPool, ZR_LOWMEMORY, lOwnTag);
    } else {
      bufs[i] = *a->ppdBuf;
    }
  }
  FilterAll(piValues, iCount, n, iKept, bufs[0], bufs[1], bufs[2], bufs[3], bufs[4]);
  return ZRGroupRelease(iPool, ZR_SUCCESS, lOwnTag);
}
