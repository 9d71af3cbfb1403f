/*
 * filter.cpp - blur, sharpen and unsharp-mask filters
 *
 *   Entries          fBlur, fSharpen, fUnsharpMask
 *   Plane filters    OVFBlur_8u_C1/_C3, OVFSharpen_8u_C1/_C3,
 *                    OVFUnsharpMask_8u_C1/_C3, OVFUnblurMask_8u_C1/_C3
 *   Dispatchers      OVFBlur, OVFSharpen, OVFUnsharpMask, OVFUnblurMask
 *   Kernel, colour   fGetFixedFilter, fConvolveAtCenter_8u,
 *                    fConvertRGBToYCbCr_8u_C3, fConvertYCbCrToRGB_8u_C3
 *
 * Every filter is one smoothing convolution S of the source P followed by a
 * per-pixel blend of P and S in 12-bit fixed point (a = strength x 4096 /
 * 100):
 *   blur       (S a + P (4096 - a) + 2048) >> 12
 *   sharpen    P + (((P - S) a + 2048) >> 12)
 *   unsharp    as sharpen where |P - S| reaches the threshold, else P
 *   unblur     as blur where |P - S| is below the threshold, else P
 *
 * Colour images are filtered on the luminance of a JFIF YCbCr copy so that
 * sharpening does not shift hues; channel sequence 0 filters the three
 * colour bytes one by one instead.
 *
 * The smooth kernels of radius 3-7 are grown from the fixed 5 x 5 kernel by
 * repeated 1 2 1 passes on a 17 x 17 grid, halving while they exceed 1024,
 * and normalised by integer division. Their weights sum slightly below 4096,
 * so a constant plane does not stay exactly constant (255 blurs to 253 at
 * radius 3): other modules' thresholds were tuned on these results.
 *
 * The convolution works on a padded copy of the one channel it filters, so
 * the inner loop needs no border test; each output line accumulates the
 * kernel taps over the whole line, which the compiler vectorises.
 */
#include "toolkit/filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "toolkit/parallel.h"
#include "orvane.h"

namespace {

enum class Combine { kBlur, kSharpen, kUnsharp, kUnblur };

constexpr int kKernel3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int kKernel5[25] = {2, 7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                              52, 12, 7, 31, 52, 31, 7,  2,  7,  12, 7,  2};

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline const uint8_t* Line(const uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }
inline uint8_t* Line(uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }

/* Work block from AllocateMemoryInternal, refused above 4 GiB. */
struct WorkBlock {
  uint8_t* p = nullptr;
  explicit WorkBlock(uint64_t size) {
    if (size == 0 || size > 0xFFFFFFFFull) return;
    p = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(size), 0));
  }
  ~WorkBlock() {
    if (p) FreeMemoryInternal(p);
  }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
};

void CopyLines(const uint8_t* pSrc, uint8_t* pDst, int lineBytes, int height, int srcBpl, int dstBpl) {
  if (pSrc == pDst && srcBpl == dstBpl) return;
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(lineBytes) * height))
  for (int y = 0; y < height; ++y) memmove(Line(pDst, y, dstBpl), Line(pSrc, y, srcBpl), static_cast<size_t>(lineBytes));
}

/* One pixel value of a filter, P the source, Q the smoothed value. */
template <Combine K>
inline int BlendValue(int p, int q, int a) {
  if constexpr (K == Combine::kBlur || K == Combine::kUnblur) {
    return (q * a + p * (4096 - a) + 2048) >> 12;
  } else {
    return p + (((p - q) * a + 2048) >> 12);
  }
}

/* Whether the pixel is changed at all (unsharp: far enough from its
 * smoothed value; unblur: close enough). */
template <Combine K>
inline bool Applies(int absDiff, int threshold) {
  if constexpr (K == Combine::kUnsharp) return absDiff >= threshold;
  if constexpr (K == Combine::kUnblur) return absDiff < threshold;
  return true;
}

constexpr int StrengthBound(Combine k) { return k == Combine::kBlur ? 100 : 400; }

const char* WrongParamsText(Combine k) {
  return k == Combine::kBlur ? "Error!! Wrong parameters!!\n" : "Error!!\n";
}

template <Combine K>
int PlaneFilterC1(const uint8_t* pSrc, uint8_t* pDst, int depth, int channels, int width, int height,
                  int srcBpl, int dstBpl, int kind, int radius, int strength, int threshold) {
  OV_LOG(0x80000003, "In\n");
  auto fail = [&](int code, const char* text) {
    OV_LOG(0x80000001, "%s", text);
    OV_LOG(0x80000003, "MSGOut: %d\n", code);
    return code;
  };
  if (pSrc == nullptr || pDst == nullptr) return fail(OVF_ERR_NULL, WrongParamsText(K));
  const bool masked = K == Combine::kUnsharp || K == Combine::kUnblur;
  if (depth != 8 || channels != 1 || width < 1 || height < 1 || srcBpl < 1 || dstBpl < 1 || width > srcBpl ||
      width > dstBpl || (kind != OVF_KERNEL_BOX && kind != OVF_KERNEL_SMOOTH) || radius < 1 || radius > 7 ||
      strength < 0 || strength > StrengthBound(K) || (masked && (threshold < 0 || threshold > 256)))
    return fail(OVF_ERR_PARAMETER, WrongParamsText(K));
  if (strength == 0) {
    CopyLines(pSrc, pDst, width, height, srcBpl, dstBpl);
    OV_LOG(0x80000003, "MSGOut: %d\n", OVF_SUCCESS);
    return OVF_SUCCESS;
  }
  int kernel[OVF_MAX_KERNEL];
  int kw = 0, kh = 0, kc = 0;
  int r = fGetFixedFilter(kernel, &kw, &kh, &kc, kind, radius, 12);
  if (r <= 0 || kw <= 0 || kh <= 0 || kc <= 0) return fail(r <= 0 ? r : OVF_ERR_PARAMETER, WrongParamsText(K));
  WorkBlock smooth(static_cast<uint64_t>(srcBpl) * static_cast<uint64_t>(height));
  if (smooth.p == nullptr) return fail(OVF_ERR_MEMORY, "Error!!\n");
  r = fConvolveAtCenter_8u(pSrc, smooth.p, kernel, kw, kh, kc, 8, 1, width, height, srcBpl, srcBpl, 12);
  if (r <= 0) return fail(r, WrongParamsText(K));
  const int a = strength * 4096 / 100;
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Line(pSrc, y, srcBpl);
    const uint8_t* q = Line(smooth.p, y, srcBpl);
    uint8_t* d = Line(pDst, y, dstBpl);
    for (int x = 0; x < width; ++x) {
      const int p = s[x];
      const int diff = p - q[x];
      d[x] = Applies<K>(std::abs(diff), threshold) ? Clamp255(BlendValue<K>(p, q[x], a)) : static_cast<uint8_t>(p);
    }
  }
  OV_LOG(0x80000003, "MSGOut: %d\n", r);
  return r;
}

template <Combine K>
int PlaneFilterC3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                  int height, int srcBpl, int dstBpl, int kind, int radius, int strength, int threshold) {
  OV_LOG(0x80000003, "In\n");
  auto fail = [&](int code, const char* text) {
    OV_LOG(0x80000001, "%s", text);
    OV_LOG(0x80000003, "MSGOut: %d\n", code);
    return code;
  };
  if (pSrc == nullptr || pDst == nullptr) return fail(OVF_ERR_NULL, WrongParamsText(K));
  const bool masked = K == Combine::kUnsharp || K == Combine::kUnblur;
  const char* paramText = K == Combine::kUnblur ? "Error!! Wrong parameters!!\n" : WrongParamsText(K);
  if (depth != 8 || (channels != 3 && channels != 4) || width < 1 || height < 1 ||
      static_cast<int64_t>(channels) * width > srcBpl || static_cast<int64_t>(channels) * width > dstBpl ||
      channelSeq < 0 || channelSeq > 5 || (kind != OVF_KERNEL_BOX && kind != OVF_KERNEL_SMOOTH) ||
      radius < 1 || radius > 7 || strength < 0 || strength > StrengthBound(K) ||
      (masked && (threshold < 0 || threshold > 256)))
    return fail(OVF_ERR_PARAMETER, paramText);
  if (strength == 0) {
    CopyLines(pSrc, pDst, channels * width, height, srcBpl, dstBpl);
    OV_LOG(0x80000003, "MSGOut: %d\n", OVF_SUCCESS);
    return OVF_SUCCESS;
  }
  int kernel[OVF_MAX_KERNEL];
  int kw = 0, kh = 0, kc = 0;
  int r = fGetFixedFilter(kernel, &kw, &kh, &kc, kind, radius, 12);
  if (r <= 0 || kw <= 0 || kh <= 0 || kc <= 0) return fail(r <= 0 ? r : OVF_ERR_PARAMETER, paramText);
  const uint64_t planeBytes = static_cast<uint64_t>(srcBpl) * static_cast<uint64_t>(height);
  const char* memText = K == Combine::kBlur ? "Error!! Allocate memory failed!!\n" : "Error!!\n";
  WorkBlock smooth(planeBytes);
  if (smooth.p == nullptr) return fail(OVF_ERR_MEMORY, memText);
  const bool luma = channelSeq != 0;
  WorkBlock ycc(luma ? planeBytes : 0);
  const uint8_t* plane = pSrc;
  if (luma) {
    if (ycc.p == nullptr) return fail(OVF_ERR_MEMORY, memText);
    r = fConvertRGBToYCbCr_8u_C3(pSrc, ycc.p, channelSeq, 8, channels, width, height, srcBpl, srcBpl, 16);
    if (r <= 0) return fail(r, paramText);
    plane = ycc.p;
  }
  const int filtered = luma ? 1 : 3;
  for (int c = 0; c < filtered; ++c) {
    r = fConvolveAtCenter_8u(plane + c, smooth.p + c, kernel, kw, kh, kc, 8, channels, width, height, srcBpl,
                             srcBpl, 12);
    if (r <= 0) return fail(r, paramText);
  }
  const int a = strength * 4096 / 100;
  const int sumThreshold = threshold * channels;
  /* A fourth byte that no sequence names is carried over from the source,
   * so no output byte is left unwritten. */
  const bool keepFourth = channels == 4 && (channelSeq == 0 || channelSeq == 1 || channelSeq == 3);
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Line(plane, y, srcBpl);
    const uint8_t* src = Line(pSrc, y, srcBpl);
    const uint8_t* q = Line(smooth.p, y, srcBpl);
    uint8_t* d = Line(pDst, y, dstBpl);
    for (int x = 0; x < width; ++x) {
      const int o = x * channels;
      const uint8_t fourth = keepFourth ? src[o + 3] : 0;
      if (luma) {
        const int p = s[o];
        const int diff = p - q[o];
        d[o] = Applies<K>(std::abs(diff), threshold) ? Clamp255(BlendValue<K>(p, q[o], a)) : static_cast<uint8_t>(p);
        d[o + 1] = s[o + 1];
        d[o + 2] = s[o + 2];
      } else {
        const int p0 = s[o], p1 = s[o + 1], p2 = s[o + 2];
        const int q0 = q[o], q1 = q[o + 1], q2 = q[o + 2];
        const int sum = std::abs(p0 - q0) + std::abs(p1 - q1) + std::abs(p2 - q2);
        if (Applies<K>(sum, sumThreshold)) {
          d[o] = Clamp255(BlendValue<K>(p0, q0, a));
          d[o + 1] = Clamp255(BlendValue<K>(p1, q1, a));
          d[o + 2] = Clamp255(BlendValue<K>(p2, q2, a));
        } else {
          d[o] = static_cast<uint8_t>(p0);
          d[o + 1] = static_cast<uint8_t>(p1);
          d[o + 2] = static_cast<uint8_t>(p2);
        }
      }
      if (keepFourth) d[o + 3] = fourth;
    }
  }
  if (luma) r = fConvertYCbCrToRGB_8u_C3(pDst, pDst, channelSeq, 8, channels, width, height, dstBpl, dstBpl, 16);
  OV_LOG(0x80000003, "MSGOut: %d\n", r);
  return r;
}

/* Result of a plane filter as (Msg, status). */
void MapResult(int r, long* pMsg, long* pStatus) {
  if (r >= 0) {
    *pMsg = ERR_SUCCESS;
    *pStatus = SS_SUCCESS;
  } else if (r == OVF_ERR_NULL) {
    *pMsg = ERR_BADVALUE;
    *pStatus = SS_NORECORD;
  } else if (r == OVF_ERR_MEMORY) {
    *pMsg = ERR_LOWMEMORY;
    *pStatus = SS_LOWMEMORY;
  } else if (r == OVF_ERR_UNSUPPORTED) {
    *pMsg = ERR_NOTSUPPORT;
    *pStatus = SS_MODEUNSUPPORTED;
  } else if (r == -3) {
    *pMsg = ERR_MEMORYTEST;
    *pStatus = SS_MODULEFAILURE;
  } else if (r == OVF_ERR_PARAMETER) {
    *pMsg = ERR_BADVALUE;
    *pStatus = SS_ILLEGALDATA;
  } else {
    *pMsg = ERR_FAILURE;
    *pStatus = SS_ILLEGALDATA;
  }
}

enum class Entry { kBlur, kSharpen, kUnsharp };

long RunEntry(Entry entry, char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
              unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
              unsigned char byFilter, unsigned long* pStatus) {
  OV_LOG(0x80000002, "In\n");
  OV_LOG(0x80000002, "In: pSrc=%p\n", static_cast<void*>(pSrc));
  OV_LOG(0x80000002, "In: pDst=%p\n", static_cast<void*>(pDst));
  OV_LOG(0x80000002, "In: lBitsPerPixel=%d\n", static_cast<int>(lBitsPerPixel));
  OV_LOG(0x80000002, "In: lChannelSeq=%d\n", static_cast<int>(lChannelSeq));
  OV_LOG(0x80000002, "In: lWidth=%d\n", static_cast<int>(lWidth));
  OV_LOG(0x80000002, "In: lHeight=%d\n", static_cast<int>(lHeight));
  OV_LOG(0x80000002, "In: lBytesPerLine=%d\n", static_cast<int>(lBytesPerLine));
  OV_LOG(0x80000002, "In: lXResolution=%d\n", static_cast<int>(lXResolution));
  OV_LOG(0x80000002, "In: lYResolution=%d\n", static_cast<int>(lYResolution));
  OV_LOG(0x80000002, "In: byFilter=%d\n", byFilter);
  OV_LOG(0x80000002, "In: pStatus=%p\n", static_cast<void*>(pStatus));
  if (pStatus == nullptr) {
    OV_LOG(0x80000001, "Error!!\n");
    OV_LOG(0x80000002, "MSGOut: %d\n", ERR_BADVALUE);
    return ERR_BADVALUE;
  }
  long msg = ERR_SUCCESS;
  long status = SS_SUCCESS;
  auto finish = [&]() {
    *pStatus = static_cast<unsigned long>(status);
    OV_LOG(0x80000002, "Out: *pDst=%p\n", pDst ? static_cast<void*>(*pDst) : nullptr);
    OV_LOG(0x80000002, "Out: *pStatus=%d\n", static_cast<int>(status));
    OV_LOG(0x80000002, "MSGOut: %d\n", static_cast<int>(msg));
    return msg;
  };
  auto refuse = [&](long m, long s) {
    OV_LOG(0x80000001, "Error!!\n");
    msg = m;
    status = s;
    return finish();
  };
  if (pSrc == nullptr || pDst == nullptr) return refuse(ERR_BADVALUE, SS_NORECORD);
  if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
  /* The plane filters count in int: sizes beyond it are refused here. */
  const int64_t minLine = (static_cast<int64_t>(lBitsPerPixel) * lWidth + 7) / 8;
  if (lWidth < 1 || lHeight < 1 || lBytesPerLine < minLine || lWidth > 0x7FFFFFFF || lHeight > 0x7FFFFFFF ||
      lBytesPerLine > 0x7FFFFFFF)
    return refuse(ERR_BADVALUE, SS_ILLEGALDATA);
  if (byFilter > 15) return refuse(ERR_BADVALUE, SS_ILLEGALDATA);
  if (lChannelSeq > 5) return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);

  const int64_t xr = std::clamp<long>(lXResolution, -1000000, 1000000);
  const int64_t yr = std::clamp<long>(lYResolution, -1000000, 1000000);
  int64_t res = ((xr + yr) / 2 + 199) / 200 * 200;
  if (res <= 0) res = 200;
  const int radius = static_cast<int>(std::min<int64_t>(res / 200 + 2, 7));
  const int channels = static_cast<int>(lBitsPerPixel / 8);
  const int width = static_cast<int>(lWidth);
  const int height = static_cast<int>(lHeight);
  const int bpl = static_cast<int>(lBytesPerLine);
  const uint64_t outBytes = static_cast<uint64_t>(lHeight) * static_cast<uint64_t>(lBytesPerLine);

  bool allocated = false;
  if (*pDst == nullptr) {
    /* The filters write only the pixels of each line: the bytes after them
     * start at zero rather than as whatever the heap held. */
    const bool padded = lBytesPerLine > minLine;
    *pDst = static_cast<char*>(AllocateMemory(nullptr, outBytes, padded ? OV_ALLOC_ZEROFILL : 0));
    if (*pDst == nullptr) {
      OV_LOG(0x80000001, "Error!!\n");
      msg = ERR_LOWMEMORY;
      status = SS_LOWMEMORY;
      return finish();
    }
    allocated = true;
  }
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc);
  uint8_t* dst = reinterpret_cast<uint8_t*>(*pDst);
  const int seq = static_cast<int>(lChannelSeq);
  int r = OVF_SUCCESS;
  if (byFilter == 0 && entry != Entry::kUnsharp) {
    /* The lines with what lies between them, but not past the last line's
     * pixels: a window's last line may end where the caller's image ends. */
    const uint64_t copyBytes = outBytes - static_cast<uint64_t>(lBytesPerLine) + static_cast<uint64_t>(minLine);
    if (src != dst) memmove(dst, src, copyBytes);
  } else if (entry == Entry::kBlur) {
    const int strength = 6 * byFilter + 10;
    r = channels == 1 ? OVFBlur_8u_C1(src, dst, seq, 8, 1, width, height, bpl, bpl, 2, radius, strength)
                      : OVFBlur_8u_C3(src, dst, seq, 8, channels, width, height, bpl, bpl, 2, radius, strength);
  } else if (entry == Entry::kSharpen) {
    const int strength = 25 * byFilter;
    r = channels == 1 ? OVFSharpen_8u_C1(src, dst, seq, 8, 1, width, height, bpl, bpl, 2, radius, strength)
                      : OVFSharpen_8u_C3(src, dst, seq, 8, channels, width, height, bpl, bpl, 2, radius, strength);
  } else {
    const int threshold = 28 - (5 * byFilter) / 3;
    const int amount = byFilter == 0 ? 0 : 80;
    r = channels == 1
            ? OVFUnsharpMask_8u_C1(src, dst, seq, 8, 1, width, height, bpl, bpl, 2, radius, threshold, amount)
            : OVFUnsharpMask_8u_C3(src, dst, seq, 8, channels, width, height, bpl, bpl, 2, radius, threshold,
                                   amount);
  }
  MapResult(r, &msg, &status);
  if (msg < 0) {
    OV_LOG(0x80000001, "Error!!\n");
    if (allocated) {
      FreeMemoryBlock(*pDst);
      *pDst = nullptr;
    }
  }
  return finish();
}

}  // namespace

long fBlur(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
           unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
           unsigned char byFilter, unsigned long* pStatus) {
  return RunEntry(Entry::kBlur, pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine,
                  lXResolution, lYResolution, byFilter, pStatus);
}

long fSharpen(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
              unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
              unsigned char byFilter, unsigned long* pStatus) {
  return RunEntry(Entry::kSharpen, pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine,
                  lXResolution, lYResolution, byFilter, pStatus);
}

long fUnsharpMask(char* pSrc, char** pDst, long lBitsPerPixel, unsigned long lChannelSeq, long lWidth,
                  unsigned long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                  unsigned char byFilter, unsigned long* pStatus) {
  return RunEntry(Entry::kUnsharp, pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine,
                  lXResolution, lYResolution, byFilter, pStatus);
}

int OVFBlur_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width, int height,
                  int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC1<Combine::kBlur>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                       dstBytesPerLine, kind, radius, strength, 0);
}
int OVFBlur_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                  int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC3<Combine::kBlur>(pSrc, pDst, channelSeq, depth, channels, width, height, srcBytesPerLine,
                                       dstBytesPerLine, kind, radius, strength, 0);
}
int OVFSharpen_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width, int height,
                     int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC1<Combine::kSharpen>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                          dstBytesPerLine, kind, radius, strength, 0);
}
int OVFSharpen_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                     int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int strength) {
  return PlaneFilterC3<Combine::kSharpen>(pSrc, pDst, channelSeq, depth, channels, width, height,
                                          srcBytesPerLine, dstBytesPerLine, kind, radius, strength, 0);
}
int OVFUnsharpMask_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width,
                         int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius,
                         int threshold, int amount) {
  return PlaneFilterC1<Combine::kUnsharp>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                          dstBytesPerLine, kind, radius, amount, threshold);
}
int OVFUnsharpMask_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                         int width, int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius,
                         int threshold, int amount) {
  return PlaneFilterC3<Combine::kUnsharp>(pSrc, pDst, channelSeq, depth, channels, width, height,
                                          srcBytesPerLine, dstBytesPerLine, kind, radius, amount, threshold);
}
int OVFUnblurMask_8u_C1(const uint8_t* pSrc, uint8_t* pDst, int, int depth, int channels, int width,
                        int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int threshold,
                        int amount) {
  return PlaneFilterC1<Combine::kUnblur>(pSrc, pDst, depth, channels, width, height, srcBytesPerLine,
                                         dstBytesPerLine, kind, radius, amount, threshold);
}
int OVFUnblurMask_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                        int height, int srcBytesPerLine, int dstBytesPerLine, int kind, int radius, int threshold,
                        int amount) {
  return PlaneFilterC3<Combine::kUnblur>(pSrc, pDst, channelSeq, depth, channels, width, height,
                                         srcBytesPerLine, dstBytesPerLine, kind, radius, amount, threshold);
}

namespace {

/* The dispatchers' common refusals; 0 when the call may go on. */
int DispatchCheck(int depth, int width, const void* pRegion, int regionStartColumn) {
  OV_LOG(0x80000003, "In\n");
  if (depth != 8 || (pRegion != nullptr && regionStartColumn >= width)) {
    OV_LOG(0x80000001, "Error!!\n");
    OV_LOG(0x80000003, "MSGOut: %d\n", OVF_ERR_UNSUPPORTED);
    return OVF_ERR_UNSUPPORTED;
  }
  return 0;
}

int DispatchDone(int r) {
  if (r == OVF_ERR_UNSUPPORTED) OV_LOG(0x80000001, "Error!!\n");
  OV_LOG(0x80000003, "MSGOut: %d\n", r);
  return r;
}

/* One channel to the gray filter, three or four to the colour filter; any
 * other count is unsupported. */
template <class Gray, class Colour, class... Args>
int DispatchByChannels(int channels, Gray gray, Colour colour, Args... args) {
  int r = OVF_ERR_UNSUPPORTED;
  if (channels == 1)
    r = gray(args...);
  else if (channels == 3 || channels == 4)
    r = colour(args...);
  return DispatchDone(r);
}

}  // namespace

int OVFBlur(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
            int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
            int radius, int strength) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFBlur_8u_C1, OVFBlur_8u_C3, pSrc, pDst, channelSeq, depth, channels, width,
                            height, srcBytesPerLine, dstBytesPerLine, kind, radius, strength);
}

int OVFSharpen(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
               int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
               int radius, int strength) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFSharpen_8u_C1, OVFSharpen_8u_C3, pSrc, pDst, channelSeq, depth, channels,
                            width, height, srcBytesPerLine, dstBytesPerLine, kind, radius, strength);
}

int OVFUnsharpMask(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
                   int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
                   int radius, int threshold, int amount) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFUnsharpMask_8u_C1, OVFUnsharpMask_8u_C3, pSrc, pDst, channelSeq, depth,
                            channels, width, height, srcBytesPerLine, dstBytesPerLine, kind, radius, threshold, amount);
}

int OVFUnblurMask(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width, int height,
                  int srcBytesPerLine, int dstBytesPerLine, const void* pRegion, int, int regionStartColumn, int kind,
                  int radius, int threshold, int amount) {
  if (int r = DispatchCheck(depth, width, pRegion, regionStartColumn)) return r;
  return DispatchByChannels(channels, OVFUnblurMask_8u_C1, OVFUnblurMask_8u_C3, pSrc, pDst, channelSeq, depth, channels,
                            width, height, srcBytesPerLine, dstBytesPerLine, kind, radius, threshold, amount);
}

int fGetFixedFilter(int* pKernel, int* pWidth, int* pHeight, int* pCount, int kind, int radius, int shift) {
  OV_LOG(0x80000004, "In\n");
  auto fail = [&](int code) {
    OV_LOG(0x80000001, "Error!! Wrong parameters!!\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", code);
    return code;
  };
  if (pKernel == nullptr || pWidth == nullptr) {
    if (pWidth) *pWidth = 0;
    return fail(OVF_ERR_NULL);
  }
  if (pHeight == nullptr || pCount == nullptr) return fail(OVF_ERR_NULL);
  if (radius < 1 || radius > 7 || shift < 0 || shift > 12) {
    *pWidth = *pHeight = *pCount = 0;
    return fail(OVF_ERR_PARAMETER);
  }
  const int n = 2 * radius + 1;
  if (kind != OVF_KERNEL_BOX && kind != OVF_KERNEL_SMOOTH) {
    *pWidth = *pHeight = n;
    *pCount = n * n;
    return fail(OVF_ERR_PARAMETER);
  }
  if (kind == OVF_KERNEL_BOX) {
    for (int i = 0; i < n * n; ++i) pKernel[i] = 1;
  } else if (radius == 1) {
    std::copy(kKernel3, kKernel3 + 9, pKernel);
  } else if (radius == 2) {
    std::copy(kKernel5, kKernel5 + 25, pKernel);
  } else {
    int grid[17][17] = {};
    int next[17][17];
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) grid[radius - 1 + i][radius - 1 + j] = kKernel5[i * 5 + j];
    for (int pass = 0; pass < radius - 2; ++pass) {
      std::memset(next, 0, sizeof(next));
      int largest = 0;
      for (int i = 1; i <= 15; ++i)
        for (int j = 1; j <= 15; ++j) {
          const int v = grid[i - 1][j - 1] + 2 * grid[i - 1][j] + grid[i - 1][j + 1] + 2 * grid[i][j - 1] +
                        4 * grid[i][j] + 2 * grid[i][j + 1] + grid[i + 1][j - 1] + 2 * grid[i + 1][j] +
                        grid[i + 1][j + 1];
          next[i][j] = v;
          largest = std::max(largest, v);
        }
      std::memcpy(grid, next, sizeof(grid));
      while (largest > 1024) {
        largest = 0;
        for (int i = 1; i <= 15; ++i)
          for (int j = 1; j <= 15; ++j) {
            grid[i][j] = (grid[i][j] + 1) >> 1;
            largest = std::max(largest, grid[i][j]);
          }
      }
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) pKernel[i * n + j] = grid[1 + i][1 + j];
  }
  int64_t sum = 0;
  for (int i = 0; i < n * n; ++i) sum += pKernel[i];
  for (int i = 0; i < n * n; ++i) pKernel[i] = static_cast<int>((static_cast<int64_t>(pKernel[i]) << shift) / sum);
  *pWidth = *pHeight = n;
  *pCount = n * n;
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}

namespace {

/* One output line of the convolution: the sum of the pre-scaled products of
 * every tap over the whole line. On x86-64 it is also built for AVX2 and
 * chosen when the processor has it; the integer result is the same on every
 * path. */
#if defined(__x86_64__) && !defined(__clang_analyzer__)
#define OV_CONVOLVE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OV_CONVOLVE_CLONES
#endif
OV_CONVOLVE_CLONES void ConvolveLine(const uint8_t* pad, int64_t padStride,
                                                                     const int* weights, int n, int width,
                                                                     bool prescale, int rounding, int finalShift,
                                                                     int32_t* acc, uint8_t* out, int outStep) {
  for (int x = 0; x < width; ++x) acc[x] = 0;
  for (int ky = 0; ky < n; ++ky) {
    const uint8_t* row = pad + ky * padStride;
    for (int kx = 0; kx < n; ++kx) {
      const int w = weights[ky * n + kx];
      if (w == 0) continue;
      const uint8_t* p = row + kx;
      if (prescale) {
        for (int x = 0; x < width; ++x) acc[x] += (p[x] * w + 2) >> 2;
      } else {
        for (int x = 0; x < width; ++x) acc[x] += p[x] * w;
      }
    }
  }
  for (int x = 0; x < width; ++x) {
    const int v = (acc[x] + rounding) >> finalShift;
    out[static_cast<int64_t>(x) * outStep] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

}  // namespace

int fConvolveAtCenter_8u(const uint8_t* pSrc, uint8_t* pDst, const int* pKernel, int kernelWidth,
                         int kernelHeight, int count, int depth, int channels, int width, int height,
                         int srcBytesPerLine, int dstBytesPerLine, int shift) {
  OV_LOG(0x80000004, "In\n");
  auto fail = [&](int code, const char* text) {
    OV_LOG(0x80000001, "%s", text);
    OV_LOG(0x80000004, "MSGOut: %d\n", code);
    return code;
  };
  if (pSrc == nullptr || pDst == nullptr || pKernel == nullptr) return fail(OVF_ERR_NULL, "Error!! Wrong parameters!!\n");
  /* Only square kernels of at most 15 x 15 with one weight per cell. */
  if (kernelWidth < 1 || kernelHeight < 1 || count < 1 || kernelWidth != kernelHeight || kernelWidth > 15 ||
      count != kernelWidth * kernelHeight || depth != 8 || channels < 1 || shift < 0 || shift > 12 ||
      (width > 0 && (static_cast<int64_t>(channels) * width > srcBytesPerLine ||
                     static_cast<int64_t>(channels) * width > dstBytesPerLine)))
    return fail(OVF_ERR_PARAMETER, "Error!! Wrong parameters!!\n");
  if (width < 1 || height < 1) {
    OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
    return OVF_SUCCESS;
  }
  const bool prescale = shift > 8;
  const int finalShift = prescale ? shift - 2 : shift;
  const int rounding = finalShift > 0 ? (1 << (finalShift - 1)) : 0;
  const int hx = kernelWidth / 2;
  const int hy = kernelHeight / 2;
  /* The padded copy holds only the filtered channel, packed. */
  const int64_t padStride = static_cast<int64_t>(width) + 2 * hx;
  const int64_t padLines = static_cast<int64_t>(height) + 2 * hy;
  WorkBlock pad(static_cast<uint64_t>(padStride) * static_cast<uint64_t>(padLines));
  if (pad.p == nullptr) return fail(OVF_ERR_MEMORY, "Error!!\n");
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Line(pSrc, y, srcBytesPerLine);
    uint8_t* d = pad.p + (y + hy) * padStride;
    for (int i = 0; i < hx; ++i) d[i] = s[0];
    for (int x = 0; x < width; ++x) d[hx + x] = s[static_cast<int64_t>(x) * channels];
    const uint8_t last = s[static_cast<int64_t>(width - 1) * channels];
    for (int i = 0; i < hx; ++i) d[hx + width + i] = last;
  }
  for (int i = 0; i < hy; ++i) {
    memcpy(pad.p + i * padStride, pad.p + hy * padStride, static_cast<size_t>(padStride));
    memcpy(pad.p + (hy + height + i) * padStride, pad.p + (hy + height - 1) * padStride,
           static_cast<size_t>(padStride));
  }
#pragma omp parallel if (OvWorthThreads(static_cast<int64_t>(width) * height))
  {
    std::vector<int32_t> acc(static_cast<size_t>(width));
#pragma omp for schedule(static)
    for (int y = 0; y < height; ++y)
      ConvolveLine(pad.p + y * padStride, padStride, pKernel, kernelWidth, width, prescale, rounding, finalShift,
                   acc.data(), Line(pDst, y, dstBytesPerLine), channels);
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}

namespace {

struct ColourPositions {
  int r, g, b, fourth;
};

ColourPositions PositionsOf(int channelSeq) {
  static constexpr ColourPositions kTable[6] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                                                {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
  return (channelSeq >= 1 && channelSeq <= 5) ? kTable[channelSeq] : kTable[0];
}

int Coefficient(double c, int shift) { return static_cast<int>(std::ldexp(c, shift)); }

int ColourCheck(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels, int width,
                int srcBpl, int dstBpl, int shift) {
  if (pSrc == nullptr || pDst == nullptr) return OVF_ERR_NULL;
  /* Sequence 5 puts blue in a fourth byte, which 3-byte pixels lack. */
  if (depth != 8 || (channels != 1 && channels != 3 && channels != 4) || shift < 0 || shift > 16 ||
      (channels == 3 && channelSeq == 5) ||
      (width > 0 && (static_cast<int64_t>(channels) * width > srcBpl || static_cast<int64_t>(channels) * width > dstBpl)))
    return OVF_ERR_PARAMETER;
  return 0;
}

}  // namespace

int fConvertRGBToYCbCr_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                             int width, int height, int srcBytesPerLine, int dstBytesPerLine, int shift) {
  OV_LOG(0x80000004, "In\n");
  if (int e = ColourCheck(pSrc, pDst, channelSeq, depth, channels, width, srcBytesPerLine, dstBytesPerLine, shift)) {
    OV_LOG(0x80000001, "Error!! Wrong parameters!!\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", e);
    return e;
  }
  if (width < 1 || height < 1) return OVF_SUCCESS;
  if (channels == 1) {
    CopyLines(pSrc, pDst, width, height, srcBytesPerLine, dstBytesPerLine);
    return OVF_SUCCESS;
  }
  const ColourPositions pos = PositionsOf(channelSeq);
  int yr[256], yg[256], yb[256], cbr[256], cbg[256], cbb[256], crr[256], crg[256], crb[256];
  const int cYR = Coefficient(0.299, shift), cYG = Coefficient(0.587, shift), cYB = Coefficient(0.114, shift);
  const int cBR = Coefficient(-0.168736, shift), cBG = Coefficient(-0.331264, shift), cBB = Coefficient(0.5, shift);
  const int cRR = Coefficient(0.5, shift), cRG = Coefficient(-0.418688, shift), cRB = Coefficient(-0.081312, shift);
  for (int i = 0; i < 256; ++i) {
    yr[i] = i * cYR, yg[i] = i * cYG, yb[i] = i * cYB;
    cbr[i] = i * cBR, cbg[i] = i * cBG, cbb[i] = i * cBB;
    crr[i] = i * cRR, crg[i] = i * cRG, crb[i] = i * cRB;
  }
  const int rounding = shift > 0 ? (1 << (shift - 1)) : 0;
  const int offset = 128 << shift;
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Line(pSrc, y, srcBytesPerLine);
    uint8_t* d = Line(pDst, y, dstBytesPerLine);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = s + x * channels;
      const int r = p[pos.r], g = p[pos.g], b = p[pos.b];
      uint8_t* o = d + x * channels;
      o[0] = Clamp255((yr[r] + yg[g] + yb[b] + rounding) >> shift);
      o[1] = Clamp255((cbr[r] + cbg[g] + cbb[b] + offset + rounding) >> shift);
      o[2] = Clamp255((crr[r] + crg[g] + crb[b] + offset + rounding) >> shift);
    }
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}

int fConvertYCbCrToRGB_8u_C3(const uint8_t* pSrc, uint8_t* pDst, int channelSeq, int depth, int channels,
                             int width, int height, int srcBytesPerLine, int dstBytesPerLine, int shift) {
  OV_LOG(0x80000004, "In\n");
  if (int e = ColourCheck(pSrc, pDst, channelSeq, depth, channels, width, srcBytesPerLine, dstBytesPerLine, shift)) {
    OV_LOG(0x80000001, "Error!! Wrong parameters!!\n");
    OV_LOG(0x80000004, "MSGOut: %d\n", e);
    return e;
  }
  if (width < 1 || height < 1) return OVF_SUCCESS;
  if (channels == 1) {
    CopyLines(pSrc, pDst, width, height, srcBytesPerLine, dstBytesPerLine);
    return OVF_SUCCESS;
  }
  const ColourPositions pos = PositionsOf(channelSeq);
  const int one = 1 << shift;
  const int cRV = Coefficient(1.402, shift), cGU = Coefficient(-0.344136, shift);
  const int cGV = Coefficient(-0.714136, shift), cBU = Coefficient(1.772, shift);
  int rv[256], gu[256], gv[256], bu[256], yy[256];
  for (int i = 0; i < 256; ++i) {
    yy[i] = i * one;
    rv[i] = (i - 128) * cRV;
    gu[i] = (i - 128) * cGU;
    gv[i] = (i - 128) * cGV;
    bu[i] = (i - 128) * cBU;
  }
  const int rounding = shift > 0 ? (1 << (shift - 1)) : 0;
#pragma omp parallel for schedule(static) if (OvWorthThreads(static_cast<int64_t>(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = Line(pSrc, y, srcBytesPerLine);
    uint8_t* d = Line(pDst, y, dstBytesPerLine);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = s + x * channels;
      const int yv = p[0], cb = p[1], cr = p[2];
      uint8_t* o = d + x * channels;
      if (channels == 4) o[pos.fourth] = 0; /* 3-byte pixels have no fourth byte */
      o[pos.r] = Clamp255((yy[yv] + rv[cr] + rounding) >> shift);
      o[pos.g] = Clamp255((yy[yv] + gu[cb] + gv[cr] + rounding) >> shift);
      o[pos.b] = Clamp255((yy[yv] + bu[cb] + rounding) >> shift);
    }
  }
  OV_LOG(0x80000004, "MSGOut: %d\n", OVF_SUCCESS);
  return OVF_SUCCESS;
}
