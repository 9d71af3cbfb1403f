/*
 * samplekernels.cpp - SIMD row kernel of the engine's colour sample image,
 * built by Google Highway for every instruction set of the architecture and
 * chosen at run time
 *
 *   OVSampleColourRow   luma mean, compensated luma and chroma square
 *   OVSampleEdgeRow     luminance edge marks of an edge-map row
 *   OVSampleFarRow      not-backing marks of an edge-map row
 *   OVSampleChromaRow   coloured marks of an edge-map row
 *   OVBackingBlockStep  block comparison of the backing band search
 *
 * The four pixels of each sample are gathered as 32-bit words from their
 * byte offsets (the pixel's bytes in the low three), the channels taken
 * apart by shifts, and the luma and chroma sums formed in 32-bit lanes:
 * the products k x coefficient are exact, so they equal the per-level
 * tables' entries, and every shift is the scalar one. The edge marks are
 * sums of at most three differences of levels and fit 16-bit lanes; their
 * thresholds are clamped to the 16-bit range, which decides no comparison
 * differently.
 */
#undef HWY_TARGET_INCLUDE
// Scores rows of 8-bit pixels in vector blocks, with a scalar loop for what is left. Highway
// includes this same source again through foreach_target.h for the targets it builds, so each
// kernel is compiled per instruction set, and the plain functions at the end pick one at run time.
// A kernel keeps its vector block and its scalar step in exact agreement, so an edit to one
// arithmetic step must be made in both. The kernels share no state: the caller passes the rows,
// thresholds and outputs. The three edge-map kernels only OR bits into their output row, so
// earlier marks survive.
#define HWY_TARGET_INCLUDE "toolkit/samplekernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/samplekernels.h"

// Applies the current target's compiler attributes to the functions that follow. It must stand at
// global scope and be closed by HWY_AFTER_NAMESPACE.
HWY_BEFORE_NAMESPACE();
namespace ovsample {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The weights add up to 1023, not 1024, so white (255, 255, 255) gives 260865 >> 10 = 254 and 255
// is never reached from byte input.
HWY_INLINE int LumaOf(const uint8_t* p, int pr, int pg, int pb) { return (306 * p[pr] + 601 * p[pg] + 116 * p[pb]) >> 10; }
// The weights add up to 1, so a gray pixel gives 0. The shift rounds toward minus infinity, as the
// vector ShiftRight does; a division by 1024 would differ for negative sums. The result lies in
// -128..127.
HWY_INLINE int CrOf(const uint8_t* p, int pr, int pg, int pb) { return (512 * p[pr] - 429 * p[pg] - 82 * p[pb]) >> 10; }
HWY_INLINE int CbOf(const uint8_t* p, int pr, int pg, int pb) { return (-172 * p[pr] - 338 * p[pg] + 510 * p[pb]) >> 10; }

// Scalar form of one output sample, used for the tail and for blocks that a gather may not read. a
// and b are byte offsets valid in both rows r0 and r1. lum and mag2 may be null, and are then
// skipped.
HWY_INLINE void SampleOne(const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1, int32_t a, int32_t b,
                          int32_t comp2, int pr, int pg, int pb, int crTwice, int cbTwice, int magCap,
                          uint8_t* HWY_RESTRICT org, uint8_t* HWY_RESTRICT lum, int32_t* HWY_RESTRICT mag2) {
  const int s = LumaOf(r0 + a, pr, pg, pb) + LumaOf(r0 + b, pr, pg, pb) + LumaOf(r1 + a, pr, pg, pb) +
                LumaOf(r1 + b, pr, pg, pb);
  *org = static_cast<uint8_t>(s >> 2);
  if (lum) {
    // comp2 is added to the sum of four lumas before the shift, so it counts in quarter levels: s
    // = 400 with comp2 = -10 gives 390 >> 2 = 97. The sum may leave the byte range, hence the
    // clamp.
    const int v = (s + comp2) >> 2;
    *lum = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  if (mag2) {
    // Chroma uses only the two pixels at offset a, one per row. crTwice is therefore an offset at
    // double scale: -6 with values 10 and 11 gives 15 >> 1 = 7.
    const int cr = (crTwice + CrOf(r0 + a, pr, pg, pb) + CrOf(r1 + a, pr, pg, pb)) >> 1;
    const int cb = (cbTwice + CbOf(r0 + a, pr, pg, pb) + CbOf(r1 + a, pr, pg, pb)) >> 1;
    const int m = cr * cr + cb * cb;
    *mag2 = m > magCap ? magCap : m;
  }
}

// Writes n samples to org and, where the pointers are not null, to lum and mag2. When lum is
// given, comp2 must be given too, because the vector block loads it without a test.
void ColourRow(const uint8_t* HWY_RESTRICT r0, const uint8_t* HWY_RESTRICT r1, const int32_t* HWY_RESTRICT o0,
               const int32_t* HWY_RESTRICT o1, const int32_t* HWY_RESTRICT comp2, int n, int pr, int pg, int pb,
               int crTwice, int cbTwice, int magCap, int64_t rowBytes, uint8_t* HWY_RESTRICT org,
               uint8_t* HWY_RESTRICT lum, int32_t* HWY_RESTRICT mag2) {
  int j = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<int32_t> d;
  // Same lane count as d with byte lanes, so a store through d8 writes exactly N bytes and stays
  // inside the output row.
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const int N = static_cast<int>(hn::Lanes(d));
  const auto k255 = hn::Set(d, 255);
  const auto zero = hn::Zero(d);
  // A gather reads four bytes per offset, so the last offset it may use is rowBytes - 4. With
  // 3-byte pixels in a 12-byte row, the final pixel starts at 9, past the limit of 8, and has to
  // be read byte by byte.
  const auto last = hn::Set(d, static_cast<int32_t>(rowBytes - 4));
  const auto cap = hn::Set(d, magCap);
  // The cast only gives the gather its lane type. The offsets stay in bytes, so the words read
  // need not be aligned.
  const int32_t* w0 = reinterpret_cast<const int32_t*>(r0);
  const int32_t* w1 = reinterpret_cast<const int32_t*>(r1);
  // Byte k of a pixel sits at bit 8 * k of the gathered word, which relies on little-endian order.
  const int sr = 8 * pr, sg = 8 * pg, sb = 8 * pb;
  // The shift is arithmetic and may drag sign bits down from the word's top byte; the mask removes
  // them together with the neighbouring channels.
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
      // The shift comes before the clamp, as in SampleOne, so negative sums round the same way.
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
      // Uses p00 and p10 only, the words at offset a in both rows, to match the scalar step.
      const auto vr = hn::ShiftRight<1>(hn::Add(hn::Set(d, crTwice), hn::Add(cr(p00), cr(p10))));
      const auto vb = hn::ShiftRight<1>(hn::Add(hn::Set(d, cbTwice), hn::Add(cb(p00), cb(p10))));
      hn::StoreU(hn::Min(hn::Add(hn::Mul(vr, vr), hn::Mul(vb, vb)), cap), d, mag2 + j);
    }
  }
#endif
  // Takes the last n % N samples, or the full row on the scalar target, where the block above is
  // compiled out.
  for (; j < n; ++j)
    SampleOne(r0, r1, o0[j], o1[j], comp2 ? comp2[j] : 0, pr, pg, pb, crTwice, cbTwice, magCap, org + j,
              lum ? lum + j : nullptr, mag2 ? mag2 + j : nullptr);
}

// A sum of three level differences is at most 765 in size, so a threshold of 40000 cut to 32767
// still cannot be exceeded.
HWY_INLINE int Clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Marks one pixel from the rows above (a), at (b) and below (c). The thresholds work as gate,
// middle and strong: with h = {20, 40, 90}, a sum of 100 sets 0x40 and 50 sets 0x80, while 30 sets
// 0x80 only if the wider sum exceeds 40.
HWY_INLINE void EdgeOne(const uint8_t* HWY_RESTRICT a, const uint8_t* HWY_RESTRICT b,
                        const uint8_t* HWY_RESTRICT c, uint8_t* HWY_RESTRICT e, int x, const int* h, const int* v,
                        int vx0, int vx1) {
  auto D = [&](int k) { return static_cast<int>(a[k]) - static_cast<int>(c[k]); };
  const int g = std::abs(D(x - 1) + D(x) + D(x + 1));
  bool set = false;
  if (g > h[0]) {
    if (g > h[2]) {
      e[x] |= 0x40;
      set = true;
    } else if (g > h[1] || std::abs(D(x - 2) + D(x) + D(x + 2)) > h[1]) {
      e[x] |= 0x80;
      set = true;
    }
  }
  // A pixel marked by the row difference skips the column difference, so one call adds at most one
  // of the two bits.
  if (set || x < vx0 || x > vx1) return;
  const int u = std::abs((a[x + 1] - a[x - 1]) + (b[x + 1] - b[x - 1]) + (c[x + 1] - c[x - 1]));
  if (u > v[0]) {
    if (u > v[2])
      e[x] |= 0x40;
    else if (u > v[1] || std::abs((a[x + 2] - a[x - 2]) + (b[x + 2] - b[x - 2]) + (c[x + 2] - c[x - 2])) > v[1])
      e[x] |= 0x80;
  }
}

// Handles columns x0..x1 inclusive. The rows must be readable from x0 - 2 to x1 + 2, because the
// vector block loads the wider neighbours before knowing whether they are needed.
void EdgeRow(const uint8_t* HWY_RESTRICT a, const uint8_t* HWY_RESTRICT b, const uint8_t* HWY_RESTRICT c,
             uint8_t* HWY_RESTRICT e, int x0, int x1, const int* h, const int* v, int vx0, int vx1) {
  int x = x0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<int16_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const int N = static_cast<int>(hn::Lanes(d));
  const auto hLo = hn::Set(d, static_cast<int16_t>(Clamp16(h[0])));
  const auto hMid = hn::Set(d, static_cast<int16_t>(Clamp16(h[1])));
  const auto hHi = hn::Set(d, static_cast<int16_t>(Clamp16(h[2])));
  const auto vLo = hn::Set(d, static_cast<int16_t>(Clamp16(v[0])));
  const auto vMid = hn::Set(d, static_cast<int16_t>(Clamp16(v[1])));
  const auto vHi = hn::Set(d, static_cast<int16_t>(Clamp16(v[2])));
  const auto bit40 = hn::Set(d, 0x40), bit80 = hn::Set(d, 0x80);
  const auto lane = hn::Iota(d, 0);
  // An empty range, vx0 > vx1, turns the column test off and saves loading row b.
  const bool vertical = vx0 <= vx1;
  auto L = [&](const uint8_t* p) { return hn::PromoteTo(d, hn::LoadU(d8, p)); };
  for (; x + N - 1 <= x1; x += N) {
    const auto am2 = L(a + x - 2), am1 = L(a + x - 1), a0 = L(a + x), ap1 = L(a + x + 1), ap2 = L(a + x + 2);
    const auto cm2 = L(c + x - 2), cm1 = L(c + x - 1), c0 = L(c + x), cp1 = L(c + x + 1), cp2 = L(c + x + 2);
    const auto d0 = hn::Sub(a0, c0);
    const auto g = hn::Abs(hn::Add(hn::Add(hn::Sub(am1, cm1), d0), hn::Sub(ap1, cp1)));
    const auto g2 = hn::Abs(hn::Add(hn::Add(hn::Sub(am2, cm2), d0), hn::Sub(ap2, cp2)));
    const auto gLo = hn::Gt(g, hLo), gHi = hn::Gt(g, hHi);
    auto s40 = hn::And(gLo, gHi);
    // AndNot(p, q) is q without p, so this is the scalar else branch: past the gate, not strong,
    // and either sum above the middle threshold.
    auto s80 = hn::AndNot(gHi, hn::And(gLo, hn::Or(hn::Gt(g, hMid), hn::Gt(g2, hMid))));
    if (vertical) {
      const auto bm2 = L(b + x - 2), bm1 = L(b + x - 1), bp1 = L(b + x + 1), bp2 = L(b + x + 2);
      const auto u = hn::Abs(hn::Add(hn::Add(hn::Sub(ap1, am1), hn::Sub(bp1, bm1)), hn::Sub(cp1, cm1)));
      const auto u2 = hn::Abs(hn::Add(hn::Add(hn::Sub(ap2, am2), hn::Sub(bp2, bm2)), hn::Sub(cp2, cm2)));
      const auto uLo = hn::Gt(u, vLo), uHi = hn::Gt(u, vHi);
      const auto v40 = hn::And(uLo, uHi);
      const auto v80 = hn::AndNot(uHi, hn::And(uLo, hn::Or(hn::Gt(u, vMid), hn::Gt(u2, vMid))));
      /* lanes whose column x + lane lies inside vx0 .. vx1 */
      const int first = std::max(-1, std::min(vx0 - x, N)), last = std::max(-1, std::min(vx1 - x, N));
      // Compares lane numbers rather than columns, so wide images still fit 16 bits. With N = 8, x
      // = 16, vx0 = 18 and vx1 = 100, first is 2 and last is 8, which leaves lanes 2..7.
      const auto inside = hn::And(hn::Gt(lane, hn::Set(d, static_cast<int16_t>(first - 1))),
                                  hn::Gt(hn::Set(d, static_cast<int16_t>(last + 1)), lane));
      // Drops lanes already marked by the row difference, as the early return in EdgeOne does.
      const auto use = hn::AndNot(hn::Or(s40, s80), inside);
      s40 = hn::Or(s40, hn::And(use, v40));
      s80 = hn::Or(s80, hn::And(use, v80));
    }
    const auto bits = hn::Or(hn::IfThenElseZero(s40, bit40), hn::IfThenElseZero(s80, bit80));
    hn::StoreU(hn::Or(hn::LoadU(d8, e + x), hn::DemoteTo(d8, bits)), d8, e + x);
  }
#endif
  for (; x <= x1; ++x) EdgeOne(a, b, c, e, x, h, v, vx0, vx1);
}

// Sets 0x20 where the centre and at least four of its eight neighbours are far from V. Reads one
// column beyond x0 and x1 in the three rows.
void FarRow(const uint8_t* HWY_RESTRICT a, const uint8_t* HWY_RESTRICT b, const uint8_t* HWY_RESTRICT c,
            uint8_t* HWY_RESTRICT e, int x0, int x1, int V, int tolP) {
  /* A level is far when it lies outside [V - tolP, V + tolP], bounds taken
   * in 64 bits and clamped to -1 .. 256 (levels are 0..255); with tolP < 0
   * every level is far. */
  const int64_t lo64 = tolP < 0 ? 256 : static_cast<int64_t>(V) - tolP;
  const int64_t hi64 = tolP < 0 ? -1 : static_cast<int64_t>(V) + tolP;
  // With V = 250 and tolP = 20 the upper bound 270 becomes 256, which no level exceeds, and both
  // bounds fit a 16-bit lane.
  const int lo = static_cast<int>(lo64 < -1 ? -1 : (lo64 > 256 ? 256 : lo64));
  const int hi = static_cast<int>(hi64 < -1 ? -1 : (hi64 > 256 ? 256 : hi64));
  auto far = [&](uint8_t level) { return (level < lo || level > hi) ? 1 : 0; };
  int x = x0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<int16_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const int N = static_cast<int>(hn::Lanes(d));
  const auto vLo = hn::Set(d, static_cast<int16_t>(lo)), vHi = hn::Set(d, static_cast<int16_t>(hi));
  const auto one = hn::Set(d, 1), four = hn::Set(d, 4), bit20 = hn::Set(d, 0x20);
  auto F = [&](const uint8_t* p) {
    const auto v = hn::PromoteTo(d, hn::LoadU(d8, p));
    return hn::IfThenElseZero(hn::Or(hn::Gt(vLo, v), hn::Gt(v, vHi)), one);
  };
  for (; x + N - 1 <= x1; x += N) {
    const auto mid = F(b + x);
    const auto n = hn::Add(hn::Add(hn::Add(F(a + x - 1), F(a + x)), hn::Add(F(a + x + 1), F(b + x - 1))),
                           hn::Add(hn::Add(mid, F(b + x + 1)), hn::Add(hn::Add(F(c + x - 1), F(c + x)), F(c + x + 1))));
    // The count includes the centre, so more than four here equals the scalar n >= 5.
    const auto set = hn::And(hn::Eq(mid, one), hn::Gt(n, four));
    hn::StoreU(hn::Or(hn::LoadU(d8, e + x), hn::DemoteTo(d8, hn::IfThenElseZero(set, bit20))), d8, e + x);
  }
#endif
  for (; x <= x1; ++x) {
    if (!far(b[x])) continue;
    const int n = far(a[x - 1]) + far(a[x]) + far(a[x + 1]) + far(b[x - 1]) + far(b[x]) + far(b[x + 1]) +
                  far(c[x - 1]) + far(c[x]) + far(c[x + 1]);
    if (n >= 5) e[x] |= 0x20;
  }
}

// Sets 0x10 where the centre is above T and has enough support around it. Reads one column beyond
// x0 and x1.
void ChromaRow(const uint8_t* HWY_RESTRICT a, const uint8_t* HWY_RESTRICT b, const uint8_t* HWY_RESTRICT c,
               uint8_t* HWY_RESTRICT e, int x0, int x1, int T) {
  // At -1 every level counts as over, at 255 none does.
  T = T < -1 ? -1 : (T > 255 ? 255 : T); /* levels are 0..255 */
  auto over = [T](uint8_t v) { return static_cast<int>(v) > T ? 1 : 0; };
  int x = x0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<int16_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const int N = static_cast<int>(hn::Lanes(d));
  const auto vT = hn::Set(d, static_cast<int16_t>(T));
  const auto one = hn::Set(d, 1), two = hn::Set(d, 2), bit10 = hn::Set(d, 0x10);
  auto O = [&](const uint8_t* p) { return hn::IfThenElseZero(hn::Gt(hn::PromoteTo(d, hn::LoadU(d8, p)), vT), one); };
  for (; x + N - 1 <= x1; x += N) {
    const auto ev = hn::PromoteTo(d, hn::LoadU(d8, e + x));
    const auto mid = O(b + x);
    // The pixels directly above and below share one vote through the Or. The centre is left out of
    // this sum, so more than two here equals the scalar support >= 4.
    const auto n = hn::Add(hn::Add(hn::Or(O(a + x), O(c + x)), hn::Add(O(a + x - 1), O(a + x + 1))),
                           hn::Add(hn::Add(O(b + x - 1), O(b + x + 1)), hn::Add(O(c + x - 1), O(c + x + 1))));
    const auto set = hn::And(hn::And(hn::Eq(mid, one), hn::Gt(n, two)), hn::Eq(hn::And(ev, bit10), hn::Zero(d)));
    hn::StoreU(hn::DemoteTo(d8, hn::Or(ev, hn::IfThenElseZero(set, bit10))), d8, e + x);
  }
#endif
  for (; x <= x1; ++x) {
    if ((e[x] & 0x10) || !over(b[x])) continue;
    // With the centre, both vertical neighbours and the left one over T, support is 1 + 1 + 1 = 3
    // and no mark is set.
    const int support = 1 + ((over(a[x]) || over(c[x])) ? 1 : 0) + over(a[x - 1]) + over(a[x + 1]) + over(b[x - 1]) +
                        over(b[x + 1]) + over(c[x - 1]) + over(c[x + 1]);
    if (support >= 4) e[x] |= 0x10;
  }
}

// Division truncates toward zero: for K = 4, a sum of 10 gives 12 / 4 = 3 and -7 gives -5 / 4 =
// -1. K must not be zero.
HWY_INLINE int MeanOf(int sum, int K) { return (sum + K / 2) / K; }
// Centred on 128: b equal to the mean gives 128, and b - m = 100 gives 47168 >> 8 = 184.
HWY_INLINE int CbOfMean(int b, int m) { return (32768 + 144 * (b - m)) >> 8; }
HWY_INLINE int CrOfMean(int r, int m) { return (32768 + 183 * (r - m)) >> 8; }

// For each of n columns, compares K rows of block a with K rows of block b and writes 1 to ends
// where their rounded means differ by more than a step. A null ra means luma only, and the other
// chroma tables are then not read.
void BackingBlockStep(const int32_t* const* ya, const int32_t* const* yb, const int32_t* const* ra,
                      const int32_t* const* rb, const int32_t* const* ba, const int32_t* const* bb, int K, int n,
                      int lumStep, int chrStep, uint8_t* HWY_RESTRICT ends) {
  const bool colour = ra != nullptr;
  int x = 0;
#if HWY_TARGET != HWY_SCALAR
  // Only these two sizes can replace the division by a shift; other values of K go through the
  // scalar loop.
  if (K == 2 || K == 4) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint8_t, decltype(d)> d8;
    const int N = static_cast<int>(hn::Lanes(d));
    const int shift = K == 4 ? 2 : 1;
    const auto half = hn::Set(d, K / 2), low = hn::Set(d, K - 1);
    const auto lum = hn::Set(d, lumStep), chr = hn::Set(d, chrStep);
    const auto base = hn::Set(d, 32768), kcb = hn::Set(d, 144), kcr = hn::Set(d, 183), one = hn::Set(d, 1);
    /* (sum + K/2) / K truncated toward zero: a negative dividend is moved up
     * by K - 1 before the arithmetic shift */
    auto mean = [&](decltype(half) s) {
      const auto t = hn::Add(s, half);
      // The shift by 31 gives all ones for a negative lane, so only those gain K - 1. For K = 4
      // and t = -5 that is -2 >> 2 = -1, whereas a bare shift would give -2.
      return hn::ShiftRightSame(hn::Add(t, hn::And(hn::ShiftRight<31>(t), low)), shift);
    };
    for (; x + N <= n; x += N) {
      auto sa = hn::Zero(d), sb = hn::Zero(d);
      for (int i = 0; i < K; ++i) {
        sa = hn::Add(sa, hn::LoadU(d, ya[i] + x));
        sb = hn::Add(sb, hn::LoadU(d, yb[i] + x));
      }
      const auto ma = mean(sa), mb = mean(sb);
      auto end = hn::Gt(hn::Abs(hn::Sub(ma, mb)), lum);
      if (colour) {
        auto cba = hn::Zero(d), cbb = hn::Zero(d), cra = hn::Zero(d), crb = hn::Zero(d);
        for (int i = 0; i < K; ++i) {
          // Each value is measured against its own block's mean luma, not its own row's, and
          // shifted before summing, so the rounding matches CbOfMean.
          cba = hn::Add(cba, hn::ShiftRight<8>(hn::Add(base, hn::Mul(kcb, hn::Sub(hn::LoadU(d, ba[i] + x), ma)))));
          cbb = hn::Add(cbb, hn::ShiftRight<8>(hn::Add(base, hn::Mul(kcb, hn::Sub(hn::LoadU(d, bb[i] + x), mb)))));
          cra = hn::Add(cra, hn::ShiftRight<8>(hn::Add(base, hn::Mul(kcr, hn::Sub(hn::LoadU(d, ra[i] + x), ma)))));
          crb = hn::Add(crb, hn::ShiftRight<8>(hn::Add(base, hn::Mul(kcr, hn::Sub(hn::LoadU(d, rb[i] + x), mb)))));
        }
        end = hn::Or(end, hn::Gt(hn::Abs(hn::Sub(mean(cba), mean(cbb))), chr));
        end = hn::Or(end, hn::Gt(hn::Abs(hn::Sub(mean(cra), mean(crb))), chr));
      }
      hn::StoreU(hn::DemoteTo(d8, hn::IfThenElseZero(end, one)), d8, ends + x);
    }
  }
#endif
  for (; x < n; ++x) {
    int sa = 0, sb = 0;
    for (int i = 0; i < K; ++i) {
      sa += ya[i][x];
      sb += yb[i][x];
    }
    const int ma = MeanOf(sa, K), mb = MeanOf(sb, K);
    bool end = std::abs(ma - mb) > lumStep;
    // Once luma has decided, chroma cannot change the answer. The vector block computes it
    // regardless and ORs the results, with the same outcome.
    if (!end && colour) {
      int cba = 0, cbb = 0, cra = 0, crb = 0;
      for (int i = 0; i < K; ++i) {
        cba += CbOfMean(ba[i][x], ma);
        cbb += CbOfMean(bb[i][x], mb);
        cra += CrOfMean(ra[i][x], ma);
        crb += CrOfMean(rb[i][x], mb);
      }
      end = std::abs(MeanOf(cba, K) - MeanOf(cbb, K)) > chrStep || std::abs(MeanOf(cra, K) - MeanOf(crb, K)) > chrStep;
    }
    ends[x] = end ? 1 : 0;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace ovsample
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovsample {
// Builds the table of per-target versions that the dispatch below reads. It sits under HWY_ONCE so
// that the table is defined in one pass only, after the target versions.
HWY_EXPORT(ColourRow);
HWY_EXPORT(EdgeRow);
HWY_EXPORT(FarRow);
HWY_EXPORT(ChromaRow);
HWY_EXPORT(BackingBlockStep);
}  // namespace ovsample

// Entry point callable without Highway headers; the dispatch selects the version for the running
// processor.
void OVSampleColourRow(const uint8_t* r0, const uint8_t* r1, const int32_t* o0, const int32_t* o1,
                       const int32_t* comp2, int n, int pr, int pg, int pb, int crTwice, int cbTwice, int magCap,
                       int64_t rowBytes, uint8_t* org, uint8_t* lum, int32_t* mag2) {
  HWY_DYNAMIC_DISPATCH(ovsample::ColourRow)(r0, r1, o0, o1, comp2, n, pr, pg, pb, crTwice, cbTwice, magCap, rowBytes,
                                             org, lum, mag2);
}
#endif

#if HWY_ONCE
void OVSampleEdgeRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* e, int x0, int x1,
                     const int h[3], const int v[3], int vx0, int vx1) {
  HWY_DYNAMIC_DISPATCH(ovsample::EdgeRow)(a, b, c, e, x0, x1, h, v, vx0, vx1);
}

void OVSampleFarRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* e, int x0, int x1, int V,
                    int tolP) {
  HWY_DYNAMIC_DISPATCH(ovsample::FarRow)(a, b, c, e, x0, x1, V, tolP);
}

void OVSampleChromaRow(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* e, int x0, int x1, int T) {
  HWY_DYNAMIC_DISPATCH(ovsample::ChromaRow)(a, b, c, e, x0, x1, T);
}

void OVBackingBlockStep(const int32_t* const* ya, const int32_t* const* yb, const int32_t* const* ra,
                        const int32_t* const* rb, const int32_t* const* ba, const int32_t* const* bb, int K, int n,
                        int lumStep, int chrStep, uint8_t* ends) {
  HWY_DYNAMIC_DISPATCH(ovsample::BackingBlockStep)(ya, yb, ra, rb, ba, bb, K, n, lumStep, chrStep, ends);
}
#endif
