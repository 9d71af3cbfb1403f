/*
 * turnkernels.cpp - SIMD kernel of the deskew walk, built by Google Highway
 * for every instruction set of the architecture and chosen at run time
 *
 *   OVTurnBilinearRun   a run of output pixels read along a slanted line
 *
 * Two ways through a run. Where the output bytes are the source bytes in
 * their own order (same pixel size, each byte its own pick), a vector of
 * output bytes, as wide as the machine has, reads its source bytes as one
 * plain load from its first pixel's column (and one more for the right
 * neighbours), as long as no column repeats within it: at small angles
 * the column grows by one for each pixel but once in 2048 / (2048 - Qc).
 * Row crossings within the vector (a few) are masks on the loaded rows.
 * A vector stops at a repeated column, the next one starting there.
 *
 * Every other run, and the pixels the first way leaves, go in vectors of
 * 8 output bytes: along a run the source column grows by at most one pixel
 * per output pixel (Qc <= 2048), so the few pixels whose output bytes fill
 * one vector read within 16 bytes of each source row, from the vector's
 * first pixel on. A block (8 pixels; 3 for 4-byte pixels into 3) fills its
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

#if HWY_TARGET != HWY_SCALAR
/* Contiguous blocks. Where the output bytes are the source bytes in their
 * own order (one pick per byte, the identity; with 4-byte pixels a byte
 * may be 0 instead) and no column repeats within
 * a vector, a vector of output bytes reads one vector of source bytes from
 * its first pixel's column, and its right neighbours kSc bytes on: plain
 * loads, no shuffles. The bytes are taken in 16-bit lanes as the even and
 * the odd bytes of the vector, so no lane moves; pixel q of a vector (byte
 * k = kSc q + channel) has the position of the first pixel plus q steps.
 * The weights are taken doubled (fx2 = 2 fx, 0..254) so that both sums
 * keep 16 bits: the horizontal one is 2 h <= 65280, the vertical products
 * are 4 times the scalar ones; their sum over 65536 is split into the high
 * halves of the two products plus the carry of the low halves, which is
 * exactly the scalar formula's shift of 14. */
template <int kSc>
struct ContigLanes {
  static constexpr int kMax = HWY_MAX_BYTES / 2;
  int16_t even[kMax], odd[kMax]; /* pixel of byte 2 j and of byte 2 j + 1 */
  constexpr ContigLanes() : even(), odd() {
    for (int j = 0; j < kMax; ++j) {
      even[j] = int16_t(2 * j / kSc);
      odd[j] = int16_t((2 * j + 1) / kSc);
    }
  }
};

/* Most row crossings one vector may hold; more go the general way. */
constexpr int kContigMaxCross = 4;

/* 1 where a + b passes 16 bits, for even a and b: the top bit of their
 * halving sum (plain SVE halves the wrapped sum, so it halves first). */
template <class V>
HWY_INLINE V CarryOut(V a, V b) {
#if HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE_256
  return hn::ShiftRight<15>(hn::Add(hn::ShiftRight<1>(a), hn::ShiftRight<1>(b)));
#else
  return hn::ShiftRight<15>(hn::AverageRound(a, b));
#endif
}

/* One vector of output bytes at source column x0 (byte base), with its
 * rows ymin .. ymin + Cv + 1: the lanes after the j-th row crossing read
 * rows ymin + j and ymin + j + 1 (Y measured from row ymin, so the rows go
 * up or down alike). */
template <int kSc, int C, class D8, class V16>
HWY_INLINE void ContigVector(D8 d8, const uint8_t* const* HWY_RESTRICT rows, int64_t base, int Xl, int Yrel,
                             int ymin, int Cv, V16 qxE, V16 qxO, V16 qyE, V16 qyO, uint32_t keep,
                             uint8_t* HWY_RESTRICT o) {
  const hn::RepartitionToWide<D8> d16;
  const hn::RebindToSigned<D8> di8;
  const auto kLow = hn::Set(d16, 0x00FF), kFrac = hn::Set(d16, 0x00FE), k256 = hn::Set(d16, 256);
  const auto tYE = hn::Add(hn::Set(d16, uint16_t(Yrel)), qyE);
  const auto tYO = hn::Add(hn::Set(d16, uint16_t(Yrel)), qyO);
  const uint8_t* r = rows[ymin];
  auto topL = hn::LoadU(d8, r + base), topR = hn::LoadU(d8, r + base + kSc);
  r = rows[ymin + 1];
  auto botL = hn::LoadU(d8, r + base), botR = hn::LoadU(d8, r + base + kSc);
  if (C > 0) {
    const auto seg =
        hn::BitCast(di8, hn::Or(hn::ShiftRight<11>(tYE), hn::ShiftLeft<8>(hn::ShiftRight<11>(tYO))));
    auto curL = botL, curR = botR;
    for (int j = 1; j <= C; ++j) {
      const auto m = hn::RebindMask(d8, hn::Gt(seg, hn::Set(di8, int8_t(j - 1))));
      r = rows[ymin + (j < Cv ? j : Cv) + 1];
      const auto nextL = hn::LoadU(d8, r + base), nextR = hn::LoadU(d8, r + base + kSc);
      topL = hn::IfThenElse(m, curL, topL);
      topR = hn::IfThenElse(m, curR, topR);
      botL = hn::IfThenElse(m, nextL, botL);
      botR = hn::IfThenElse(m, nextR, botR);
      curL = nextL;
      curR = nextR;
    }
  }
  const auto tXE = hn::Add(hn::Set(d16, uint16_t(Xl)), qxE);
  const auto tXO = hn::Add(hn::Set(d16, uint16_t(Xl)), qxO);
  auto half = [&](decltype(tXE) tX, decltype(tXE) tY, decltype(tXE) tl, decltype(tXE) tr, decltype(tXE) bl,
                  decltype(tXE) br) {
    const auto fx = hn::And(hn::ShiftRight<3>(tX), kFrac), gx = hn::Sub(k256, fx);
    const auto fy = hn::And(hn::ShiftRight<3>(tY), kFrac), gy = hn::Sub(k256, fy);
    const auto ht = hn::Add(hn::Mul(gx, tl), hn::Mul(fx, tr));
    const auto hb = hn::Add(hn::Mul(gx, bl), hn::Mul(fx, br));
    const auto carry = CarryOut(hn::Mul(ht, gy), hn::Mul(hb, fy));
    return hn::Add(hn::Add(hn::MulHigh(ht, gy), hn::MulHigh(hb, fy)), carry);
  };
  auto lo = [&](decltype(topL) v) { return hn::And(hn::BitCast(d16, v), kLow); };
  auto hi = [&](decltype(topL) v) { return hn::ShiftRight<8>(hn::BitCast(d16, v)); };
  const auto vE = half(tXE, tYE, lo(topL), lo(topR), lo(botL), lo(botR));
  const auto vO = half(tXO, tYO, hi(topL), hi(topR), hi(botL), hi(botR));
  auto out = hn::BitCast(d8, hn::Or(vE, hn::ShiftLeft<8>(vO)));
  if (kSc == 4) out = hn::And(out, hn::BitCast(d8, hn::Set(hn::Repartition<uint32_t, D8>(), keep)));
  hn::StoreU(out, d8, o);
}

/* The contiguous blocks of a run from its first pixel on, while a whole
 * vector (with its right neighbours) lies within the row and the run:
 * returns the first pixel not written. A vector advances by its whole
 * pixels, or up to the first column that repeats; the bytes past that
 * are written again by the next vector. */
template <int kSc, int C, class D8, class V16>
int ContigLoop(D8 d8, const uint8_t* const* HWY_RESTRICT rows, int W, int X0, int Y0, int Qc, int Qs, int n,
               V16 qxE, V16 qxO, V16 qyE, V16 qyO, uint32_t keep, uint8_t* HWY_RESTRICT dst) {
  const int NL = int(hn::Lanes(d8));
  const int qmax = (NL - 1) / kSc, np = NL / kSc, dq = 2048 - Qc;
  const int64_t rowBytes = int64_t(W) * kSc;
  int u = 0;
  while (u + qmax < n) {
    const int X = X0 + u * Qc, Y = Y0 + u * Qs;
    const int64_t base = int64_t(X >> 11) * kSc;
    if (base + kSc + NL > rowBytes) break;
    const int Xl = X & 2047;
    const int adv = Xl < (np - 1) * dq ? Xl / dq + 1 : np;
    const int yf = Y >> 11, yl = (Y + qmax * Qs) >> 11;
    const int ymin = yf < yl ? yf : yl, Cv = yf < yl ? yl - yf : yf - yl;
    const int Yrel = Y - ymin * 2048;
    /* The next walked row reads the same columns one source row lower,
     * and that row's pieces are new to it (the others it shares with this
     * one): fetch them now, a walked row ahead. The row below the lowest
     * one read here is taken one row stride on, as an address only (it
     * may lie past the source). */
    const uintptr_t stride = uintptr_t(rows[ymin + 1]) - uintptr_t(rows[ymin]);
    for (int j = 0; j <= C; ++j) {
      const uintptr_t next = uintptr_t(rows[ymin + (j < Cv ? j : Cv) + 1] + base) + stride;
      hwy::Prefetch(reinterpret_cast<const uint8_t*>(next));
      hwy::Prefetch(reinterpret_cast<const uint8_t*>(next + NL + kSc - 1));
    }
    uint8_t* o = dst + int64_t(u) * kSc;
    /* Most vectors cross one row fewer than the most they may. */
    if (C > 0 && Cv == 0)
      ContigVector<kSc, 0>(d8, rows, base, Xl, Yrel, ymin, 0, qxE, qxO, qyE, qyO, keep, o);
    else if (C > 1 && Cv < C)
      ContigVector<kSc, (C > 1 ? C - 1 : 0)>(d8, rows, base, Xl, Yrel, ymin, Cv, qxE, qxO, qyE, qyO, keep, o);
    else
      ContigVector<kSc, C>(d8, rows, base, Xl, Yrel, ymin, Cv, qxE, qxO, qyE, qyO, keep, o);
    u += adv;
  }
  return u;
}

/* The run in vectors of d8's bytes: the first pixel not written, or -1
 * where a vector would cross more rows than kContigMaxCross. */
template <int kSc, class D8>
int RunContigIn(D8 d8, const uint8_t* const* HWY_RESTRICT rows, int W, int X0, int Y0, int Qc, int Qs, int n,
                uint32_t keep, uint8_t* HWY_RESTRICT dst) {
  const hn::RepartitionToWide<D8> d16;
  const int NL = int(hn::Lanes(d8));
  const int qmax = (NL - 1) / kSc;
  const int absQs = Qs < 0 ? -Qs : Qs;
  if (Qc < 1024 || Qc > 2048 || NL > 2 * ContigLanes<kSc>::kMax) return 0;
  const int C = (2047 + qmax * absQs) >> 11;
  if (C > kContigMaxCross) return -1;
  if (n <= qmax) return 0;
  static constexpr ContigLanes<kSc> kLanes;
  const auto qE = hn::LoadU(d16, reinterpret_cast<const uint16_t*>(kLanes.even));
  const auto qO = hn::LoadU(d16, reinterpret_cast<const uint16_t*>(kLanes.odd));
  const auto sx = hn::Set(d16, uint16_t(Qc - 2048)), sy = hn::Set(d16, uint16_t(Qs));
  const auto qxE = hn::Mul(qE, sx), qxO = hn::Mul(qO, sx), qyE = hn::Mul(qE, sy), qyO = hn::Mul(qO, sy);
  switch (C) {
    case 0: return ContigLoop<kSc, 0>(d8, rows, W, X0, Y0, Qc, Qs, n, qxE, qxO, qyE, qyO, keep, dst);
    case 1: return ContigLoop<kSc, 1>(d8, rows, W, X0, Y0, Qc, Qs, n, qxE, qxO, qyE, qyO, keep, dst);
    case 2: return ContigLoop<kSc, 2>(d8, rows, W, X0, Y0, Qc, Qs, n, qxE, qxO, qyE, qyO, keep, dst);
    case 3: return ContigLoop<kSc, 3>(d8, rows, W, X0, Y0, Qc, Qs, n, qxE, qxO, qyE, qyO, keep, dst);
    default: return ContigLoop<kSc, 4>(d8, rows, W, X0, Y0, Qc, Qs, n, qxE, qxO, qyE, qyO, keep, dst);
  }
}

/* The widest vectors whose pixels cross few enough rows: at steeper
 * angles half or a quarter of the machine's width (never below 16
 * bytes). */
template <int kSc>
int RunContig(const uint8_t* const* HWY_RESTRICT rows, int W, int X0, int Y0, int Qc, int Qs, int n,
              uint32_t keep, uint8_t* HWY_RESTRICT dst) {
  const hn::ScalableTag<uint8_t> d8;
  int u = RunContigIn<kSc>(d8, rows, W, X0, Y0, Qc, Qs, n, keep, dst);
  if (u >= 0) return u;
  const hn::Half<decltype(d8)> dh;
  if (hn::Lanes(dh) < 16) return 0;
  u = RunContigIn<kSc>(dh, rows, W, X0, Y0, Qc, Qs, n, keep, dst);
  if (u >= 0) return u;
  const hn::Half<decltype(dh)> dq;
  if (hn::Lanes(dq) < 16) return 0;
  u = RunContigIn<kSc>(dq, rows, W, X0, Y0, Qc, Qs, n, keep, dst);
  return u >= 0 ? u : 0;
}
#endif

template <int kSc, int kDc>
void Run(const uint8_t* const* HWY_RESTRICT rows, int W, int X0, int Y0, int Qc, int Qs, int n,
         const int* HWY_RESTRICT pick, uint8_t* HWY_RESTRICT dst) {
  int u = 0;
#if HWY_TARGET != HWY_SCALAR
  if (kSc == kDc) {
    /* each byte its own, or 0 (the fourth byte of 4-byte pixels) */
    bool identity = true;
    uint32_t keep = 0;
    for (int c = 0; c < kDc; ++c) {
      identity = identity && (pick[c] == c || (kSc == 4 && pick[c] < 0));
      if (pick[c] >= 0) keep |= 0xFFu << (8 * c);
    }
    if (identity) u = RunContig<kSc>(rows, W, X0, Y0, Qc, Qs, n, keep, dst);
  }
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
