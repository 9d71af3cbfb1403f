/*
 * filterkernels.cpp - SIMD line kernels of the smoothing convolution, built
 * by Google Highway for every instruction set of the architecture and
 * chosen at run time
 *
 *   ovfPlanMirror        a kernel symmetric about both axes, prepared
 *   ovfMirrorRests       the rounding rests of one padded source line
 *   ovfMirrorLine        one output line
 *
 * Bounds: the row-pair sums hold two lines' pixels (510) per 16-bit half,
 * two mirrored columns of them 1020; with weights of 16 bits and at most
 * 225 taps the 32-bit sums stay below 2^31. Rests m are 0..3: a kernel row's sum
 * (15 taps) fits a byte, the whole kernel's (225 taps) 16 bits.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "toolkit/filterkernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "toolkit/filterkernels.h"

#ifndef OV_TOOLKIT_FILTERKERNELS_ONCE
#define OV_TOOLKIT_FILTERKERNELS_ONCE
namespace ovfk {
/* Pixels of an output line done per pass over the row pairs, and room
 * beyond the pixels for whole vectors of any target. */
constexpr int kChunk = 256;
constexpr int kSpill = 256;
}  // namespace ovfk
#endif

HWY_BEFORE_NAMESPACE();
namespace ovfk {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/* Products of the 16-bit halves of z and w, added to the 32-bit lanes by
 * pairs: sum0 + sum1 (after RearrangeToOddPlusEven) gains lo(z) lo(w) +
 * hi(z) hi(w) in every lane. */
template <class D32, class VU>
HWY_INLINE hn::Vec<D32> MulPairs(D32 d32, VU z, VU w, hn::Vec<D32> sum0, hn::Vec<D32>& sum1) {
#if HWY_TARGET == HWY_SCALAR
  const auto zi = hn::BitCast(d32, z), wi = hn::BitCast(d32, w);
  const auto zl = hn::ShiftRight<16>(hn::ShiftLeft<16>(zi)), wl = hn::ShiftRight<16>(hn::ShiftLeft<16>(wi));
  sum1 = hn::Add(sum1, hn::Mul(hn::ShiftRight<16>(zi), hn::ShiftRight<16>(wi)));
  return hn::Add(sum0, hn::Mul(zl, wl));
#else
  const hn::Repartition<int16_t, D32> d16;
  return hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, z), hn::BitCast(d16, w), sum0, sum1);
#endif
}

template <class D32, class V>
HWY_INLINE V Finish(D32 /*d32*/, V sum0, V sum1) {
#if HWY_TARGET == HWY_SCALAR
  return hn::Add(sum0, sum1);
#else
  return hn::RearrangeToOddPlusEven(sum0, sum1);
#endif
}

void MirrorRests(const OvfMirrorPlan& plan, const uint8_t* HWY_RESTRICT padded, int width,
                 uint8_t* HWY_RESTRICT rests, int64_t lineBytes, uint8_t* HWY_RESTRICT work) {
  const hn::ScalableTag<uint8_t> d8;
  const int N = static_cast<int>(hn::Lanes(d8));
  const int h = plan.half;
  /* the line kernel reads rest lines up to width + N (a vector of 16-bit
   * lanes past its last vector of 32-bit lanes), these the kinds 2 h + N
   * further */
  const int64_t restLen = static_cast<int64_t>(width) + 2 * h + 2 * N;
  uint8_t* kinds[4] = {nullptr, work, work + lineBytes, work + 2 * lineBytes};
  const auto three = hn::Set(d8, 3), two = hn::Set(d8, 2);
  /* m of a pixel for weights of low bits 1, 2, 3: (b r + 2) & 3 */
  for (int64_t i = 0; i < restLen; i += N) {
    const auto r = hn::And(hn::LoadU(d8, padded + i), three);
    const auto r2 = hn::Add(r, r);
    if (plan.usesKind[1]) hn::StoreU(hn::And(hn::Add(r, two), three), d8, kinds[1] + i);
    if (plan.usesKind[2]) hn::StoreU(hn::And(hn::Add(r2, two), three), d8, kinds[2] + i);
    if (plan.usesKind[3]) hn::StoreU(hn::And(hn::Add(hn::Add(r2, r), two), three), d8, kinds[3] + i);
  }
  for (int k = 0; k <= h; ++k) {
    uint8_t* out = rests + k * lineBytes;
    const int taps = plan.restTaps[k];
    const uint8_t* from[15];
    for (int t = 0; t < taps; ++t) from[t] = kinds[plan.restKind[k][t]] + h + plan.restOffset[k][t];
    for (int64_t x = 0; x < width + N; x += N) {
      auto s = hn::Zero(d8);
      for (int t = 0; t < taps; ++t) s = hn::Add(s, hn::LoadU(d8, from[t] + x));
      hn::StoreU(s, d8, out + x);
    }
  }
}

template <int H>
HWY_INLINE void MirrorChunk(const OvfMirrorPlan& plan, const uint8_t* const* HWY_RESTRICT rows,
                            const uint8_t* const* HWY_RESTRICT rests, int x0, int cw, uint8_t* HWY_RESTRICT out,
                            uint32_t* HWY_RESTRICT z, uint16_t* HWY_RESTRICT msum) {
  const hn::ScalableTag<int32_t> d32;
  const hn::RebindToUnsigned<decltype(d32)> du32;
  const hn::Rebind<uint8_t, decltype(d32)> d8q;
  const hn::Rebind<uint16_t, decltype(d32)> d16h;
  const hn::ScalableTag<uint16_t> d16;
  const hn::Rebind<uint8_t, decltype(d16)> d8h;
  const int N = static_cast<int>(hn::Lanes(d32));
  const int N16 = static_cast<int>(hn::Lanes(d16));
  constexpr int kGroups = (H + 2) / 2;
  constexpr int kZStride = kChunk + kSpill;
  const int cwv = (cw + N - 1) / N * N;
  /* z: per row pair, padded column x0 - h + i holds the pair's sums of the
   * two lines k above and below as 16-bit halves */
  const int zn = cwv + 2 * H;
  for (int i = 0; i < zn; i += N) {
    const int64_t p = x0 + i;
    auto rowSum = [&](int k) {
      const auto a = hn::PromoteTo(du32, hn::LoadU(d8q, rows[H + k] + p));
      if (k == 0) return a;
      return hn::Add(a, hn::PromoteTo(du32, hn::LoadU(d8q, rows[H - k] + p)));
    };
    for (int g = 0; g < kGroups; ++g) {
      auto v = rowSum(2 * g);
      if (2 * g + 1 <= H) v = hn::Add(v, hn::ShiftLeft<16>(rowSum(2 * g + 1)));
      hn::StoreU(v, du32, z + g * kZStride + i);
    }
  }
  if (plan.rests) {
    for (int i = 0; i < cwv; i += N16) {
      const int64_t p = x0 + i;
      auto s = hn::PromoteTo(d16, hn::LoadU(d8h, rests[H] + p));
      for (int k = 1; k <= H; ++k) {
        s = hn::Add(s, hn::PromoteTo(d16, hn::LoadU(d8h, rests[H + k] + p)));
        s = hn::Add(s, hn::PromoteTo(d16, hn::LoadU(d8h, rests[H - k] + p)));
      }
      hn::StoreU(s, d16, msum + i);
    }
  }
  const auto constant = hn::Set(d32, plan.constant);
  const auto limit = hn::Set(d32, 255);
  for (int i = 0; i < cwv; i += N) {
    auto sum0 = constant;
    auto sum1 = hn::Zero(d32);
    for (int g = 0; g < kGroups; ++g) {
      const uint32_t* c = z + g * kZStride + i + H;
      const int reach = plan.reach[g];
      sum0 = MulPairs(d32, hn::LoadU(du32, c), hn::Set(du32, plan.pair[g][0]), sum0, sum1);
      for (int j = 1; j <= H; ++j) {
        if (j > reach) break;
        /* halves of at most 510 each: their sums cannot carry */
        const auto f = hn::Add(hn::LoadU(du32, c + j), hn::LoadU(du32, c - j));
        sum0 = MulPairs(d32, f, hn::Set(du32, plan.pair[g][j]), sum0, sum1);
      }
    }
    auto sum = Finish(d32, sum0, sum1);
    if (plan.rests) sum = hn::Sub(sum, hn::BitCast(d32, hn::PromoteTo(du32, hn::LoadU(d16h, msum + i))));
    /* limited above first: Highway 1.0.3's AVX-512 demotion to bytes wraps
     * values from 32768 to 65535 instead of saturating them */
    sum = hn::Min(hn::ShiftRightSame(sum, plan.shift), limit);
    hn::StoreU(hn::DemoteTo(d8q, sum), d8q, out + x0 + i);
  }
}

void MirrorLine(const OvfMirrorPlan& plan, const uint8_t* const* HWY_RESTRICT rows,
                const uint8_t* const* HWY_RESTRICT rests, int width, uint8_t* HWY_RESTRICT out,
                uint8_t* HWY_RESTRICT work) {
  uint32_t* z = reinterpret_cast<uint32_t*>(work);
  uint16_t* msum = reinterpret_cast<uint16_t*>(work + 4 * (kChunk + kSpill) * sizeof(uint32_t));
  for (int x0 = 0; x0 < width; x0 += kChunk) {
    const int cw = std::min(kChunk, width - x0);
    switch (plan.half) {
      case 1: MirrorChunk<1>(plan, rows, rests, x0, cw, out, z, msum); break;
      case 2: MirrorChunk<2>(plan, rows, rests, x0, cw, out, z, msum); break;
      case 3: MirrorChunk<3>(plan, rows, rests, x0, cw, out, z, msum); break;
      case 4: MirrorChunk<4>(plan, rows, rests, x0, cw, out, z, msum); break;
      case 5: MirrorChunk<5>(plan, rows, rests, x0, cw, out, z, msum); break;
      case 6: MirrorChunk<6>(plan, rows, rests, x0, cw, out, z, msum); break;
      default: MirrorChunk<7>(plan, rows, rests, x0, cw, out, z, msum); break;
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace ovfk
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovfk {
HWY_EXPORT(MirrorRests);
HWY_EXPORT(MirrorLine);
}  // namespace ovfk

bool ovfPlanMirror(const int* kernel, int n, int shift, OvfMirrorPlan* plan) {
  if (n < 3 || n > 15 || n % 2 == 0 || shift < 0 || shift > 12) return false;
  const int h = n / 2;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int w = kernel[i * n + j];
      if (w < -32768 || w > 32767 || w != kernel[(n - 1 - i) * n + j] || w != kernel[i * n + (n - 1 - j)])
        return false;
    }
  auto at = [&](int k, int j) { return kernel[(h + k) * n + h + j]; };
  *plan = OvfMirrorPlan{};
  plan->half = h;
  plan->groups = (h + 2) / 2;
  for (int g = 0; g < plan->groups; ++g) {
    plan->reach[g] = 0;
    for (int j = 0; j <= h; ++j) {
      const int lo = at(2 * g, j), hi = 2 * g + 1 <= h ? at(2 * g + 1, j) : 0;
      plan->pair[g][j] = static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                         (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
      if (lo != 0 || hi != 0) plan->reach[g] = j;
    }
  }
  plan->rests = shift > 8;
  plan->shift = shift;
  int restCount = 0;
  for (int k = 0; k <= h; ++k) {
    int t = 0;
    for (int j = -h; j <= h; ++j) {
      const int b = plan->rests ? (at(k, j < 0 ? -j : j) & 3) : 0;
      if (b == 0) continue;
      plan->restOffset[k][t] = static_cast<int8_t>(j);
      plan->restKind[k][t] = static_cast<uint8_t>(b);
      plan->usesKind[b] = true;
      ++t;
    }
    plan->restTaps[k] = t;
    restCount += (k == 0 ? 1 : 2) * t;
  }
  /* Four times the sum of the pre-scaled taps, plus four times their
   * rounding, is the plain sum + 2 per tap with a rest - M + 2^(shift-1):
   * shifted by the full shift it gives the pre-scaled result. */
  plan->constant = (shift > 0 ? (1 << (shift - 1)) : 0) + 2 * restCount;
  return true;
}

int64_t ovfMirrorLineBytes(int width, int half) {
  return (static_cast<int64_t>(width) + 2 * half + 63) / 64 * 64 + 3 * ovfk::kSpill;
}

int64_t ovfMirrorWorkBytes() {
  return 4 * (ovfk::kChunk + ovfk::kSpill) * static_cast<int64_t>(sizeof(uint32_t)) +
         (ovfk::kChunk + ovfk::kSpill) * static_cast<int64_t>(sizeof(uint16_t));
}

void ovfMirrorRests(const OvfMirrorPlan& plan, const uint8_t* padded, int width, uint8_t* rests, int64_t lineBytes,
                    uint8_t* work) {
  HWY_DYNAMIC_DISPATCH(ovfk::MirrorRests)(plan, padded, width, rests, lineBytes, work);
}

void ovfMirrorLine(const OvfMirrorPlan& plan, const uint8_t* const* rows, const uint8_t* const* rests, int width,
                   uint8_t* out, uint8_t* work) {
  HWY_DYNAMIC_DISPATCH(ovfk::MirrorLine)(plan, rows, rests, width, out, work);
}
#endif
