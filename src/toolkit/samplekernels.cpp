/*
 * samplekernels.cpp - SIMD row kernel of the engine's colour sample image,
 * built by Google Highway for every instruction set of the architecture and
 * chosen at run time
 *
 *   OVSampleColourRow   luma mean, compensated luma and chroma square
 *
 * The four pixels of each sample are gathered as 32-bit words from their
 * byte offsets (the pixel's bytes in the low three), the channels taken
 * apart by shifts, and the luma and chroma sums formed in 32-bit lanes:
 * the products k x coefficient are exact, so they equal the per-level
 * tables' entries, and every shift is the scalar one.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "toolkit/samplekernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "toolkit/samplekernels.h"

HWY_BEFORE_NAMESPACE();
namespace ovsample {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

HWY_INLINE int LumaOf(const uint8_t* p, int pr, int pg, int pb) { return (306 * p[pr] + 601 * p[pg] + 116 * p[pb]) >> 10; }
HWY_INLINE int CrOf(const uint8_t* p, int pr, int pg, int pb) { return (512 * p[pr] - 429 * p[pg] - 82 * p[pb]) >> 10; }
HWY_INLINE int CbOf(const uint8_t* p, int pr, int pg, int pb) { return (-172 * p[pr] - 338 * p[pg] + 510 * p[pb]) >> 10; }

HWY_INLINE void SampleOne(const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1, int32_t a, int32_t b,
                          int32_t comp2, int pr, int pg, int pb, int crTwice, int cbTwice, int magCap,
                          uint8_t* HWY_RESTRICT org, uint8_t* HWY_RESTRICT lum, int32_t* HWY_RESTRICT mag2) {
  const int s = LumaOf(r0 + a, pr, pg, pb) + LumaOf(r0 + b, pr, pg, pb) + LumaOf(r1 + a, pr, pg, pb) +
                LumaOf(r1 + b, pr, pg, pb);
  *org = static_cast<uint8_t>(s >> 2);
  if (lum) {
    const int v = (s + comp2) >> 2;
    *lum = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  if (mag2) {
    const int cr = (crTwice + CrOf(r0 + a, pr, pg, pb) + CrOf(r1 + a, pr, pg, pb)) >> 1;
    const int cb = (cbTwice + CbOf(r0 + a, pr, pg, pb) + CbOf(r1 + a, pr, pg, pb)) >> 1;
    const int m = cr * cr + cb * cb;
    *mag2 = m > magCap ? magCap : m;
  }
}

void ColourRow(const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1, const int32_t* HWY_RESTRICT o0,
               const int32_t* HWY_RESTRICT o1, const int32_t* HWY_RESTRICT comp2, int n, int pr, int pg, int pb,
               int crTwice, int cbTwice, int magCap, int64_t rowBytes, uint8_t* HWY_RESTRICT org,
               uint8_t* HWY_RESTRICT lum, int32_t* HWY_RESTRICT mag2) {
  int j = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<int32_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const int N = static_cast<int>(hn::Lanes(d));
  const auto k255 = hn::Set(d, 255);
  const auto zero = hn::Zero(d);
  const auto last = hn::Set(d, static_cast<int32_t>(rowBytes - 4));
  const auto cap = hn::Set(d, magCap);
  const int32_t* w0 = reinterpret_cast<const int32_t*>(r0);
  const int32_t* w1 = reinterpret_cast<const int32_t*>(r1);
  const int sr = 8 * pr, sg = 8 * pg, sb = 8 * pb;
  auto chan = [&](decltype(zero) w, int shift) { return hn::And(hn::ShiftRightSame(w, shift), k255); };
  auto luma = [&](decltype(zero) w) {
    const auto R = chan(w, sr), G = chan(w, sg), B = chan(w, sb);
    return hn::ShiftRight<10>(hn::Add(hn::Add(hn::Mul(R, hn::Set(d, 306)), hn::Mul(G, hn::Set(d, 601))),
                                      hn::Mul(B, hn::Set(d, 116))));
  };
  for (; j + N <= n; j += N) {
    const auto a = hn::LoadU(d, o0 + j), b = hn::LoadU(d, o1 + j);
    /* a word past the row's end: this block byte by byte */
    if (!hn::AllFalse(d, hn::Gt(hn::Max(a, b), last))) {
      for (int k = j; k < j + N; ++k)
        SampleOne(r0, r1, o0[k], o1[k], comp2 ? comp2[k] : 0, pr, pg, pb, crTwice, cbTwice, magCap, org + k,
                  lum ? lum + k : nullptr, mag2 ? mag2 + k : nullptr);
      continue;
    }
    const auto p00 = hn::GatherOffset(d, w0, a), p01 = hn::GatherOffset(d, w0, b);
    const auto p10 = hn::GatherOffset(d, w1, a), p11 = hn::GatherOffset(d, w1, b);
    const auto s = hn::Add(hn::Add(luma(p00), luma(p01)), hn::Add(luma(p10), luma(p11)));
    hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<2>(s)), d8, org + j);
    if (lum) {
      const auto v = hn::ShiftRight<2>(hn::Add(s, hn::LoadU(d, comp2 + j)));
      hn::StoreU(hn::DemoteTo(d8, hn::Min(hn::Max(v, zero), k255)), d8, lum + j);
    }
    if (mag2) {
      auto cr = [&](decltype(zero) w) {
        const auto R = chan(w, sr), G = chan(w, sg), B = chan(w, sb);
        return hn::ShiftRight<10>(
            hn::Sub(hn::Sub(hn::Mul(R, hn::Set(d, 512)), hn::Mul(G, hn::Set(d, 429))), hn::Mul(B, hn::Set(d, 82))));
      };
      auto cb = [&](decltype(zero) w) {
        const auto R = chan(w, sr), G = chan(w, sg), B = chan(w, sb);
        return hn::ShiftRight<10>(
            hn::Sub(hn::Sub(hn::Mul(B, hn::Set(d, 510)), hn::Mul(R, hn::Set(d, 172))), hn::Mul(G, hn::Set(d, 338))));
      };
      const auto vr = hn::ShiftRight<1>(hn::Add(hn::Set(d, crTwice), hn::Add(cr(p00), cr(p10))));
      const auto vb = hn::ShiftRight<1>(hn::Add(hn::Set(d, cbTwice), hn::Add(cb(p00), cb(p10))));
      hn::StoreU(hn::Min(hn::Add(hn::Mul(vr, vr), hn::Mul(vb, vb)), cap), d, mag2 + j);
    }
  }
#endif
  for (; j < n; ++j)
    SampleOne(r0, r1, o0[j], o1[j], comp2 ? comp2[j] : 0, pr, pg, pb, crTwice, cbTwice, magCap, org + j,
              lum ? lum + j : nullptr, mag2 ? mag2 + j : nullptr);
}

}  // namespace HWY_NAMESPACE
}  // namespace ovsample
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovsample {
HWY_EXPORT(ColourRow);
}  // namespace ovsample

void OVSampleColourRow(const uint8_t* r0, const uint8_t* r1, const int32_t* o0, const int32_t* o1,
                       const int32_t* comp2, int n, int pr, int pg, int pb, int crTwice, int cbTwice, int magCap,
                       int64_t rowBytes, uint8_t* org, uint8_t* lum, int32_t* mag2) {
  HWY_DYNAMIC_DISPATCH(ovsample::ColourRow)(r0, r1, o0, o1, comp2, n, pr, pg, pb, crTwice, cbTwice, magCap, rowBytes,
                                             org, lum, mag2);
}
#endif
