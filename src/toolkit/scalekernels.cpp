/*
 * scalekernels.cpp - SIMD row kernel of the bilinear resize, built by Google
 * Highway for every instruction set of the architecture and chosen at run
 * time
 *
 *   OVScaleBilinearRow     the two source rows blended into a 32-bit work
 *                          line, then every destination byte interpolated
 *                          from two entries of that line
 *   OVScaleBilinearBlocks  four destination bytes at a time picked from 16
 *                          source bytes of each row and weighed in pairs
 *
 * The integers are those of the four-pixel sum: both passes multiply out
 * exactly (at most 255 x 2048 x 2048 < 2^30), and the only shift is the
 * final truncating one.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "toolkit/scalekernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "toolkit/scalekernels.h"

HWY_BEFORE_NAMESPACE();
namespace ovscale {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/* a (2048 - w) + b w, written as (a << 11) + (b - a) w: the same integer. */
void BilinearRow(const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1, int wv, int rowBytes,
                 int32_t* HWY_RESTRICT line, const int32_t* HWY_RESTRICT at, const int32_t* HWY_RESTRICT wA,
                 int step, int lanes, uint8_t* HWY_RESTRICT dst) {
  const hn::ScalableTag<int32_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const int N = static_cast<int>(hn::Lanes(d));
  int i = 0;
  if (wv == 0) {
    for (; i + N <= rowBytes; i += N) hn::StoreU(hn::ShiftLeft<11>(hn::PromoteTo(d, hn::LoadU(d8, r0 + i))), d, line + i);
    for (; i < rowBytes; ++i) line[i] = r0[i] << 11;
  } else {
    const auto vw = hn::Set(d, wv);
    for (; i + N <= rowBytes; i += N) {
      const auto a = hn::PromoteTo(d, hn::LoadU(d8, r0 + i));
      const auto b = hn::PromoteTo(d, hn::LoadU(d8, r1 + i));
      hn::StoreU(hn::Add(hn::ShiftLeft<11>(a), hn::Mul(hn::Sub(b, a), vw)), d, line + i);
    }
    for (; i < rowBytes; ++i) line[i] = (r0[i] << 11) + (r1[i] - r0[i]) * wv;
  }
  const int32_t* HWY_RESTRICT right = line + step;
  int j = 0;
  for (; j + N <= lanes; j += N) {
    const auto idx = hn::LoadU(d, at + j);
    const auto a = hn::GatherIndex(d, line, idx);
    const auto b = hn::GatherIndex(d, right, idx);
    const auto v = hn::Add(hn::ShiftLeft<11>(b), hn::Mul(hn::Sub(a, b), hn::LoadU(d, wA + j)));
    hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<22>(v)), d8, dst + j);
  }
  for (; j < lanes; ++j) {
    const int32_t a = line[at[j]], b = right[at[j]];
    dst[j] = static_cast<uint8_t>(((b << 11) + (a - b) * wA[j]) >> 22);
  }
}

/* Destination byte j of a block laid out by a window table, or of a lane
 * outside the blocks: the left pixel's byte at at[j], the right one step
 * bytes on (read only when its weight is not 0). */
HWY_INLINE int32_t PairSum(const uint8_t* HWY_RESTRICT r, int32_t at, int32_t wA, int step) {
  const int32_t p = r[at];
  return wA == 2048 ? p << 11 : p * wA + r[at + step] * (2048 - wA);
}

HWY_INLINE uint8_t LaneValue(const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1, int wv, int32_t at,
                             int32_t wA, int step) {
  const int32_t h0 = PairSum(r0, at, wA, step);
  if (wv == 0) return static_cast<uint8_t>(h0 >> 11);
  const int32_t h1 = PairSum(r1, at, wA, step);
  return static_cast<uint8_t>(((h0 << 11) + (h1 - h0) * wv) >> 22);
}

/* Four destination bytes per 128-bit block: the block's 16 source bytes
 * from base[b] are spread by ctl into (left, right) 16-bit pairs, which
 * one pairwise multiply-add weighs; the two rows' sums are then blended
 * as the work line is above, (h0 << 11) + (h1 - h0) wv. */
void BilinearBlocks(const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1, int wv,
                    const int32_t* HWY_RESTRICT base, const uint8_t* HWY_RESTRICT ctl,
                    const int16_t* HWY_RESTRICT w, int blocks, const int32_t* HWY_RESTRICT at,
                    const int32_t* HWY_RESTRICT wA, int step, int lanes, uint8_t* HWY_RESTRICT dst) {
#if HWY_TARGET == HWY_SCALAR
  (void)base;
  (void)ctl;
  (void)w;
  (void)blocks;
  for (int l = 0; l < lanes; ++l) dst[l] = LaneValue(r0, r1, wv, at[l], wA[l], step);
#else
  const hn::Full128<uint8_t> d8;
  const hn::Full128<int16_t> d16;
  const hn::Full128<int32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> dq;
  const auto zero = hn::Zero(d32);
  const auto vw = hn::Set(d32, wv);
  for (int b = 0; b < blocks; ++b) {
    uint8_t* HWY_RESTRICT o = dst + 4 * b;
    const int32_t s = base[b];
    if (s < 0) {
      for (int l = 4 * b; l < 4 * b + 4; ++l) dst[l] = LaneValue(r0, r1, wv, at[l], wA[l], step);
      continue;
    }
    const auto c = hn::LoadU(d8, ctl + 16 * b);
    const auto wt = hn::LoadU(d16, w + 8 * b);
    auto odd0 = zero;
    const auto e0 = hn::ReorderWidenMulAccumulate(
        d32, hn::BitCast(d16, hn::TableLookupBytesOr0(hn::LoadU(d8, r0 + s), c)), wt, zero, odd0);
    const auto h0 = hn::RearrangeToOddPlusEven(e0, odd0);
    if (wv == 0) {
      hn::StoreU(hn::DemoteTo(dq, hn::ShiftRight<11>(h0)), dq, o);
      continue;
    }
    auto odd1 = zero;
    const auto e1 = hn::ReorderWidenMulAccumulate(
        d32, hn::BitCast(d16, hn::TableLookupBytesOr0(hn::LoadU(d8, r1 + s), c)), wt, zero, odd1);
    const auto h1 = hn::RearrangeToOddPlusEven(e1, odd1);
    const auto v = hn::Add(hn::ShiftLeft<11>(h0), hn::Mul(hn::Sub(h1, h0), vw));
    hn::StoreU(hn::DemoteTo(dq, hn::ShiftRight<22>(v)), dq, o);
  }
  for (int l = 4 * blocks; l < lanes; ++l) dst[l] = LaneValue(r0, r1, wv, at[l], wA[l], step);
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace ovscale
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovscale {
HWY_EXPORT(BilinearRow);
HWY_EXPORT(BilinearBlocks);
}  // namespace ovscale

void OVScaleBilinearRow(const uint8_t* r0, const uint8_t* r1, int wv, int rowBytes, int32_t* line, const int32_t* at,
                        const int32_t* wA, int step, int lanes, uint8_t* dst) {
  HWY_DYNAMIC_DISPATCH(ovscale::BilinearRow)(r0, r1, wv, rowBytes, line, at, wA, step, lanes, dst);
}
#endif

#if HWY_ONCE
void OVScaleBilinearBlocks(const uint8_t* r0, const uint8_t* r1, int wv, const int32_t* base, const uint8_t* ctl,
                           const int16_t* w, int blocks, const int32_t* at, const int32_t* wA, int step, int lanes,
                           uint8_t* dst) {
  HWY_DYNAMIC_DISPATCH(ovscale::BilinearBlocks)(r0, r1, wv, base, ctl, w, blocks, at, wA, step, lanes, dst);
}
#endif
