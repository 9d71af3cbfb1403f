/*
 * turnkernels.cpp - SIMD kernel of the deskew walk, built by Google Highway
 * for every instruction set of the architecture and chosen at run time
 *
 *   OVTurnBilinearRun   a run of output pixels read along a slanted line
 *
 * Along a run the source column grows by at most one pixel per output
 * pixel (Qc <= 2048), so the few pixels whose output bytes fill one vector
 * of 8 read within 16 bytes of each source row, from the vector's first
 * pixel on. A block (8 pixels; 3 for 4-byte pixels into 3) fills its
 * vectors exactly or nearly; its positions are taken apart in 16-bit lanes
 * from the low 11 bits of its first position
 * (column step d, weights fx and fy); a fixed table spreads each pixel's
 * values over its output bytes, one byte shuffle picks every byte's left
 * and right source byte, and the horizontal sums (at most 128 x 255) stay
 * 16-bit. They are widened in pairs (top, bottom) against (128 - fy, fy)
 * into 32-bit lanes, then shifted by 14 once: the integers of the scalar
 * formula. Where a block crosses into the next source row (at small angles
 * one block in 1 / tan), the lanes past the crossing take the other row
 * pair. The last pixels, and a block whose 16 bytes would pass the row's
 * end, go through the scalar formula.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "toolkit/turnkernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstring>

#include "toolkit/turnkernels.h"

HWY_BEFORE_NAMESPACE();
namespace ovturn {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <int kSc, int kDc>
void RunScalar(const uint8_t* const* HWY_RESTRICT rows, int W, int X0, int Y0, int Qc, int Qs, int u, int n,
               const int* HWY_RESTRICT pick, uint8_t* HWY_RESTRICT dst) {
  for (; u < n; ++u) {
    const int X = X0 + u * Qc, Y = Y0 + u * Qs;
    const int x0 = X >> 11, y0 = Y >> 11;
    const int fx = (X >> 4) - x0 * 128, fy = (Y >> 4) - y0 * 128;
    const int gx = 128 - fx, gy = 128 - fy;
    const uint8_t* r0 = rows[y0];
    const uint8_t* r1 = rows[y0 + 1];
    const int64_t c0 = int64_t(x0) * kSc;
    const int64_t c1 = x0 + 1 < W ? c0 + kSc : c0;
    uint8_t* o = dst + int64_t(u) * kDc;
    for (int c = 0; c < kDc; ++c) {
      const int s = pick[c];
      o[c] = s < 0 ? 0
                   : uint8_t(((gx * r1[c0 + s] + fx * r1[c1 + s]) * fy + gy * (gx * r0[c0 + s] + fx * r0[c1 + s])) >>
                             14);
    }
  }
}

/* Blocks of P pixels, K output bytes, in vectors of 8 output bytes; the
 * first pixel of vector j, whose 16 source bytes hold all that the vector
 * reads (at most (pixels + 1) x sc bytes, the last one's right neighbour
 * included). */
template <int kSc, int kDc>
struct Layout {
  static constexpr int P = kSc == 4 && kDc == 3 ? 3 : 8;
  static constexpr int K = P * kDc;
  static constexpr int NV = (K + 7) / 8;
  static constexpr int First(int j) { return 8 * j / kDc; }
  static constexpr int Last(int j) { return (8 * j + 7 < K ? 8 * j + 7 : K - 1) / kDc; }
  static constexpr bool Fits() {
    for (int j = 0; j < NV; ++j)
      if ((Last(j) - First(j) + 2) * kSc > 16) return false;
    return true;
  }
};

template <int kSc, int kDc>
void Run(const uint8_t* const* HWY_RESTRICT rows, int W, int X0, int Y0, int Qc, int Qs, int n,
         const int* HWY_RESTRICT pick, uint8_t* HWY_RESTRICT dst) {
  int u = 0;
#if HWY_TARGET != HWY_SCALAR
  using L = Layout<kSc, kDc>;
  static_assert(L::Fits(), "a vector's source bytes must lie within 16");
  constexpr int P = L::P;   /* pixels a block */
  constexpr int K = L::K;   /* output bytes a block */
  constexpr int NV = L::NV; /* 16-bit vectors a block */
  auto First = [](int j) { return L::First(j); };
  constexpr int KS = 4 * ((K + 3) / 4);                 /* bytes stored a block */
  constexpr int kAhead = 16 * P;                        /* pixels of look-ahead */
  const int absQs = Qs < 0 ? -Qs : Qs;
  if (Qc >= 0 && Qc <= 2048 && absQs * (P - 1) < 2048 && n >= P) {
    const hn::Full128<uint8_t> d8;
    const hn::Full128<int16_t> d16;
    const hn::Full128<int32_t> d32;
    const hn::Rebind<uint8_t, decltype(d32)> dq;
    /* Output byte k of a block: its pixel's two 16-bit bytes, and the
     * source byte it reads (high bits set: a byte that is always 0). */
    alignas(16) uint8_t spreadTab[NV * 16];
    alignas(16) int16_t byteTab[NV * 8];
    for (int k = 0; k < NV * 8; ++k) {
      const int p = k / kDc, s = k < K ? pick[k % kDc] : -1;
      spreadTab[2 * k] = k < K ? uint8_t(2 * p) : 0x80;
      spreadTab[2 * k + 1] = k < K ? uint8_t(2 * p + 1) : 0x80;
      byteTab[k] = int16_t(s >= 0 ? 0x8000 | s : 0x8080);
    }
    const auto iota = hn::Iota(d16, 0);
    const auto stepX = hn::Mul(iota, hn::Set(d16, int16_t(Qc)));
    const auto stepY = hn::Mul(iota, hn::Set(d16, int16_t(Qs)));
    const auto k127 = hn::Set(d16, 127), k128 = hn::Set(d16, 128), k255 = hn::Set(d16, 255), kS = hn::Set(d16, int16_t(kSc));
    const auto zero16 = hn::Zero(d16);
    const auto zero32 = hn::Zero(d32);
    const int64_t rowBytes = int64_t(W) * kSc;
    alignas(16) uint8_t out[NV * 8];
    for (; u + P <= n; u += P) {
      const int X = X0 + u * Qc, Y = Y0 + u * Qs;
      const int x0 = X >> 11, y0 = Y >> 11;
      if (int64_t((X + First(NV - 1) * Qc) >> 11) * kSc + 16 > rowBytes) break;
      const int cross = ((Y & 2047) + (P - 1) * Qs) >> 11; /* 0, or the row step of the last pixels */
      const auto tX = hn::Add(hn::Set(d16, int16_t(X & 2047)), stepX);
      const auto tY = hn::Add(hn::Set(d16, int16_t(Y & 2047)), stepY);
      /* per pixel: fx | d << 8, and (Y >> 4) & 255, whose top bit marks the
       * pixels past a row crossing (one row on or back) */
      const auto colv = hn::Or(hn::And(hn::ShiftRight<4>(tX), k127), hn::ShiftLeft<8>(hn::ShiftRight<11>(tX)));
      const auto rowv = hn::And(hn::ShiftRight<4>(tY), k255);
      /* Each source row is new to a walked row where the walk crosses into
       * it: fetch the lower row of the block kAhead pixels on. */
      if (u + kAhead < n) {
        const int Xa = X + kAhead * Qc, Ya = Y + kAhead * Qs;
        hwy::Prefetch(rows[(Ya >> 11) + 1] + int64_t(Xa >> 11) * kSc);
      }
      /* The block's bytes go straight to the output in 4-byte pieces where
       * the run has room for the last piece, else through a scratch. */
      const bool direct = int64_t(n - u) * kDc >= KS;
      uint8_t* o = direct ? dst + int64_t(u) * kDc : out;
      const uint8_t* r0 = rows[y0];
      const uint8_t* r1 = rows[y0 + 1];
      const uint8_t* rx = rows[cross > 0 ? y0 + 2 : y0 + cross];
      for (int j = 0; j < NV; ++j) {
        /* the vector's 16 source bytes start at its first pixel */
        const int dFirst = ((X + First(j) * Qc) >> 11) - x0;
        const int64_t base = int64_t(x0 + dFirst) * kSc;
        const auto top0 = hn::LoadU(d8, r0 + base);
        const auto bot0 = hn::LoadU(d8, r1 + base);
        const auto sp = hn::LoadU(d8, spreadTab + 16 * j);
        /* one byte a pixel: the bytes are the pixels */
        auto spread = [&](decltype(zero16) v) {
          if (kDc == 1) return v;
          return hn::BitCast(d16, hn::TableLookupBytes(hn::BitCast(d8, v), sp));
        };
        /* Two spreads a vector: fx with the column step above it, and the
         * row fraction with the crossing in its top bit. */
        const auto cx = spread(colv), ry = spread(rowv);
        const auto fx = hn::And(cx, k127), fy = hn::And(ry, k127);
        const auto gx = hn::Sub(k128, fx), gy = hn::Sub(k128, fy);
        const auto left = hn::Add(hn::Mul(hn::Sub(hn::ShiftRight<8>(cx), hn::Set(d16, int16_t(dFirst))), kS),
                                  hn::LoadU(d16, byteTab + 8 * j));
        const auto cl = hn::BitCast(d8, left), cr = hn::BitCast(d8, hn::Add(left, kS));
        auto sum = [&](decltype(top0) src) {
          const auto l = hn::BitCast(d16, hn::TableLookupBytesOr0(src, cl));
          const auto r = hn::BitCast(d16, hn::TableLookupBytesOr0(src, cr));
          return hn::Add(hn::Mul(l, gx), hn::Mul(r, fx));
        };
        /* Crossed lanes read one row on (the upper one is this block's lower
         * row) or one row back (the lower one is its upper row). With 8
         * pixels a block, a block crosses too often for a branch to be
         * foreseen: one more row every time. With 3 or 4 it seldom does. */
        const auto h0 = sum(top0), h1 = sum(bot0);
        auto top = h0, bot = h1;
        if (P >= 8 || cross != 0) {
          const auto hx = sum(hn::LoadU(d8, rx + base));
          const auto down = hn::RebindMask(d16, hn::Gt(hn::Set(d16, int16_t(cross)), zero16));
          const auto m = hn::Ne(hn::And(ry, k128), zero16);
          top = hn::IfThenElse(m, hn::IfThenElse(down, h1, hx), h0);
          bot = hn::IfThenElse(m, hn::IfThenElse(down, hx, h0), h1);
        }
        auto oddLo = zero32, oddHi = zero32;
        const auto lo = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d16, top, bot),
                                                      hn::InterleaveLower(d16, gy, fy), zero32, oddLo);
        const auto hi = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d16, top, bot),
                                                      hn::InterleaveUpper(d16, gy, fy), zero32, oddHi);
        if (8 * j < KS)
          hn::StoreU(hn::DemoteTo(dq, hn::ShiftRight<14>(hn::RearrangeToOddPlusEven(lo, oddLo))), dq, o + 8 * j);
        if (8 * j + 4 < KS)
          hn::StoreU(hn::DemoteTo(dq, hn::ShiftRight<14>(hn::RearrangeToOddPlusEven(hi, oddHi))), dq, o + 8 * j + 4);
      }
      if (!direct) memcpy(dst + int64_t(u) * kDc, out, K);
    }
  }
#endif
  RunScalar<kSc, kDc>(rows, W, X0, Y0, Qc, Qs, u, n, pick, dst);
}

void TurnRun(const uint8_t* const* HWY_RESTRICT rows, int W, int sc, int X0, int Y0, int Qc, int Qs, int n,
             const int* HWY_RESTRICT pick, int dc, uint8_t* HWY_RESTRICT dst) {
  switch (sc * 10 + dc) {
    case 11: return Run<1, 1>(rows, W, X0, Y0, Qc, Qs, n, pick, dst);
    case 13: return Run<1, 3>(rows, W, X0, Y0, Qc, Qs, n, pick, dst);
    case 14: return Run<1, 4>(rows, W, X0, Y0, Qc, Qs, n, pick, dst);
    case 33: return Run<3, 3>(rows, W, X0, Y0, Qc, Qs, n, pick, dst);
    case 34: return Run<3, 4>(rows, W, X0, Y0, Qc, Qs, n, pick, dst);
    case 43: return Run<4, 3>(rows, W, X0, Y0, Qc, Qs, n, pick, dst);
    case 44: return Run<4, 4>(rows, W, X0, Y0, Qc, Qs, n, pick, dst);
    default: return;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace ovturn
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovturn {
HWY_EXPORT(TurnRun);
}  // namespace ovturn

void OVTurnBilinearRun(const uint8_t* const* rows, int W, int sc, int X0, int Y0, int Qc, int Qs, int n,
                       const int* pick, int dc, uint8_t* dst) {
  HWY_DYNAMIC_DISPATCH(ovturn::TurnRun)(rows, W, sc, X0, Y0, Qc, Qs, n, pick, dc, dst);
}
#endif
