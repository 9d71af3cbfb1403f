/*
 * kernels.cpp - SIMD kernels of the JPEG decoder, built by Google Highway for
 * every instruction set of the architecture and chosen at run time
 *
 *   jpgInverseDCTLanes   the decoder's integer inverse DCT (AAN form with
 *                        8-bit constants) on eight blocks, one per lane
 *   jpgStoreYCbCrMCU     an MCU's Y, Cb, Cr blocks into interleaved samples
 *   jpgYCbCrLineToRGB    YCbCr to RGB of one line in 32-bit lanes
 *   jpgPlanesLineToRGB   the same from planes, pairs of pixels in 16-bit
 *                        lanes
 *
 * They compute exactly what the scalar forms compute: the same integer
 * operations with the same truncating shifts, in lanes wide enough for
 * every value they can meet (or split into parts that are).
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "jpeg/kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "jpeg/kernels.h"

#ifndef OV_JPEG_KERNELS_ONCE
#define OV_JPEG_KERNELS_ONCE
namespace ovjpeg {
/* YCbCr to RGB factors with 12 fraction bits */
constexpr int32_t kYccCrR = static_cast<int32_t>(4096.0 * 1.402 + 0.5);
constexpr int32_t kYccCbB = static_cast<int32_t>(4096.0 * 1.772 + 0.5);
constexpr int32_t kYccCbG = static_cast<int32_t>(4096.0 * -0.34414 + 0.5);
constexpr int32_t kYccCrG = static_cast<int32_t>(4096.0 * -0.71414 + 0.5);
}  // namespace ovjpeg
#endif

HWY_BEFORE_NAMESPACE();
namespace ovjpeg {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class D, class V>
HWY_INLINE V M8(D d, V x, int32_t k) {
  return hn::ShiftRight<8>(hn::Mul(x, hn::Set(d, k)));
}

/* One 1-D pass: the same flow graph as the scalar transform (outputs by
 * reference: scalable vectors cannot live in arrays). */
template <class D, class V>
HWY_INLINE void Idct1D(D d, V i0, V i1, V i2, V i3, V i4, V i5, V i6, V i7, V& o0, V& o1, V& o2, V& o3, V& o4,
                       V& o5, V& o6, V& o7) {
  const V e10 = hn::Add(i0, i4), e11 = hn::Sub(i0, i4), e13 = hn::Add(i2, i6);
  const V e12 = hn::Sub(M8(d, hn::Sub(i2, i6), 362), e13);
  const V t0 = hn::Add(e10, e13), t3 = hn::Sub(e10, e13), t1 = hn::Add(e11, e12), t2 = hn::Sub(e11, e12);
  const V z13 = hn::Add(i5, i3), z10 = hn::Sub(i5, i3), z11 = hn::Add(i1, i7), z12 = hn::Sub(i1, i7);
  const V t7 = hn::Add(z11, z13);
  const V o11 = M8(d, hn::Sub(z11, z13), 362);
  const V z5 = M8(d, hn::Add(z10, z12), 473);
  const V o10 = hn::Sub(M8(d, z12, 277), z5);
  const V o12 = hn::Add(M8(d, z10, -669), z5);
  const V t6 = hn::Sub(o12, t7), t5 = hn::Sub(o11, t6), t4 = hn::Add(o10, t5);
  o0 = hn::Add(t0, t7);
  o1 = hn::Add(t1, t6);
  o2 = hn::Add(t2, t5);
  o3 = hn::Sub(t3, t4);
  o4 = hn::Add(t3, t4);
  o5 = hn::Sub(t2, t5);
  o6 = hn::Sub(t1, t6);
  o7 = hn::Sub(t0, t7);
}

/* Eight 8-byte rows (row k of lane l at lm[k * 8 + l]) transposed: row l
 * of the result (byte k = lm[k * 8 + l]) to dst[l]. */
HWY_INLINE void TransposeBytes8(const uint8_t* HWY_RESTRICT lm, uint8_t* const* dst) {
#if HWY_TARGET == HWY_SCALAR
  /* in 64-bit words (byte j of a word is the byte at address j) */
  uint64_t x[8];
  memcpy(x, lm, 64);
  for (int i = 0; i < 8; i += 2) {
    const uint64_t t = (x[i] ^ (x[i + 1] << 8)) & 0xFF00FF00FF00FF00ull;
    x[i] ^= t;
    x[i + 1] ^= t >> 8;
  }
  for (int i = 0; i < 8; i += 4)
    for (int j = i; j < i + 2; ++j) {
      const uint64_t t = (x[j] ^ (x[j + 2] << 16)) & 0xFFFF0000FFFF0000ull;
      x[j] ^= t;
      x[j + 2] ^= t >> 16;
    }
  for (int j = 0; j < 4; ++j) {
    const uint64_t t = (x[j] ^ (x[j + 4] << 32)) & 0xFFFFFFFF00000000ull;
    x[j] ^= t;
    x[j + 4] ^= t >> 32;
  }
  for (int l = 0; l < 8; ++l) memcpy(dst[l], &x[l], 8);
#else
  /* 16-byte vectors: rows paired byte by byte, the pairs word by word,
   * the quads in 32-bit units: each half of a result is one lane's row */
  const hn::FixedTag<uint8_t, 16> d8;
  const hn::FixedTag<uint16_t, 8> d16;
  const hn::FixedTag<uint32_t, 4> d32;
  const hn::FixedTag<uint8_t, 8> dh;
  const auto pair = [&](int k) {
    const auto v = hn::Load(d8, lm + k * 8);
    return hn::BitCast(d16, hn::InterleaveLower(d8, v, hn::ShiftRightBytes<8>(d8, v)));
  };
  const auto a0 = pair(0), a1 = pair(2), a2 = pair(4), a3 = pair(6);
  const auto b0 = hn::BitCast(d32, hn::InterleaveLower(d16, a0, a1));
  const auto b1 = hn::BitCast(d32, hn::InterleaveUpper(d16, a0, a1));
  const auto b2 = hn::BitCast(d32, hn::InterleaveLower(d16, a2, a3));
  const auto b3 = hn::BitCast(d32, hn::InterleaveUpper(d16, a2, a3));
  const auto put = [&](hn::Vec<decltype(d32)> c, int l) {
    const auto v = hn::BitCast(d8, c);
    hn::StoreU(hn::LowerHalf(dh, v), dh, dst[l]);
    hn::StoreU(hn::UpperHalf(dh, v), dh, dst[l + 1]);
  };
  put(hn::InterleaveLower(d32, b0, b2), 0);
  put(hn::InterleaveUpper(d32, b0, b2), 2);
  put(hn::InterleaveLower(d32, b1, b3), 4);
  put(hn::InterleaveUpper(d32, b1, b3), 6);
#endif
}

/* With inputs within +-16384 the first pass gives at most 186624 and the
 * largest product of the second pass stays below 3.2e8 < 2^31: 32-bit lanes
 * give the 64-bit results. The range is checked on the way through the
 * first pass; every coefficient is kept in wideCoef until the check is
 * done. */
uint32_t InverseDCTLanes(int32_t* HWY_RESTRICT coef, const int32_t* HWY_RESTRICT mult, uint8_t* const* dst,
                         const int64_t* stride, int32_t* HWY_RESTRICT wideCoef) {
  const hn::CappedTag<int32_t, 8> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  using V = hn::Vec<decltype(d)>;
  const size_t N = hn::Lanes(d);
  const V lim = hn::Set(d, 16384), nlim = hn::Set(d, -16384);
  HWY_ALIGN int32_t ws[64 * 8];
  HWY_ALIGN int32_t badLanes[8];
  HWY_ALIGN uint8_t lm[64 * 8]; /* sample p of lane l at lm[p * 8 + l] */
  uint32_t wide = 0;
  for (size_t l0 = 0; l0 < 8; l0 += N) {
    V bad = hn::Zero(d);
    for (int c = 0; c < 8; ++c) {
      const auto in = [&](int r) {
        const size_t at = static_cast<size_t>(r * 8 + c) * 8 + l0;
        const V cv = hn::LoadU(d, coef + at);
        const V x = hn::Mul(cv, hn::LoadU(d, mult + at));
        bad = hn::Or(bad, hn::VecFromMask(d, hn::Or(hn::Gt(cv, lim), hn::Lt(cv, nlim))));
        bad = hn::Or(bad, hn::VecFromMask(d, hn::Or(hn::Gt(x, lim), hn::Lt(x, nlim))));
        hn::StoreU(cv, d, wideCoef + at);
        hn::StoreU(hn::Zero(d), d, coef + at);
        return x;
      };
      V o0, o1, o2, o3, o4, o5, o6, o7;
      Idct1D(d, in(0), in(1), in(2), in(3), in(4), in(5), in(6), in(7), o0, o1, o2, o3, o4, o5, o6, o7);
      int32_t* w = ws + c * N;
      hn::Store(o0, d, w);
      hn::Store(o1, d, w + 8 * N);
      hn::Store(o2, d, w + 16 * N);
      hn::Store(o3, d, w + 24 * N);
      hn::Store(o4, d, w + 32 * N);
      hn::Store(o5, d, w + 40 * N);
      hn::Store(o6, d, w + 48 * N);
      hn::Store(o7, d, w + 56 * N);
    }
    hn::Store(bad, d, badLanes);
    for (size_t l = 0; l < N; ++l)
      if (badLanes[l]) wide |= 1u << (l0 + l);
    const V bias = hn::Set(d, 128), zero = hn::Zero(d), top = hn::Set(d, 255);
    for (int r = 0; r < 8; ++r) {
      const int32_t* p = ws + r * 8 * N;
      V o0, o1, o2, o3, o4, o5, o6, o7;
      Idct1D(d, hn::Load(d, p), hn::Load(d, p + N), hn::Load(d, p + 2 * N), hn::Load(d, p + 3 * N),
             hn::Load(d, p + 4 * N), hn::Load(d, p + 5 * N), hn::Load(d, p + 6 * N), hn::Load(d, p + 7 * N), o0, o1,
             o2, o3, o4, o5, o6, o7);
      /* clamped before the narrowing: some targets narrow through 16 signed
       * bits */
      const auto put = [&](V v, int k) {
        v = hn::Min(hn::Max(hn::Add(hn::ShiftRight<5>(v), bias), zero), top);
        hn::StoreU(hn::DemoteTo(d8, v), d8, lm + static_cast<size_t>(r * 8 + k) * 8 + l0);
      };
      put(o0, 0);
      put(o1, 1);
      put(o2, 2);
      put(o3, 3);
      put(o4, 4);
      put(o5, 5);
      put(o6, 6);
      put(o7, 7);
    }
  }
  /* Lane-major to block-major: an 8 x 8 byte transpose per row of samples
   * (the lanes beyond the range are written too, and overwritten). */
  for (int r = 0; r < 8; ++r) {
    uint8_t* rowDst[8];
    for (int l = 0; l < 8; ++l) rowDst[l] = dst[l] + r * stride[l];
    TransposeBytes8(lm + r * 64, rowDst);
  }
  return wide;
}

/* One MCU of Y (hy x vy blocks) and one block each of Cb and Cr, block-major
 * from lanes (Y blocks row by row, then Cb, Cr), into interleaved Y, Cb, Cr
 * samples: each chroma sample hy times across and vy times down. */
void StoreYCbCrMCU(const uint8_t* lanes, int hy, int vy, uint8_t* dst, int64_t stride) {
  const hn::CappedTag<uint8_t, 16> d;
  const int N = static_cast<int>(hn::Lanes(d));
  const int w = 8 * hy;
  const uint8_t* cbBlock = lanes + hy * vy * 64;
  const uint8_t* crBlock = cbBlock + 64;
  HWY_ALIGN uint8_t yr[16], cb[16], cr[16];
  for (int py = 0; py < 8 * vy; ++py) {
    const uint8_t* yRow = lanes + ((py >> 3) * hy) * 64 + (py & 7) * 8;
    memcpy(yr, yRow, 8);
    if (hy == 2) memcpy(yr + 8, yRow + 64, 8);
    const int cy = py / vy;
    const uint8_t* cbRow = cbBlock + cy * 8;
    const uint8_t* crRow = crBlock + cy * 8;
    if (hy == 2) {
      for (int x = 0; x < 8; ++x) {
        cb[2 * x] = cb[2 * x + 1] = cbRow[x];
        cr[2 * x] = cr[2 * x + 1] = crRow[x];
      }
    } else {
      memcpy(cb, cbRow, 8);
      memcpy(cr, crRow, 8);
    }
    uint8_t* line = dst + py * stride;
    int x = 0;
    for (; x + N <= w; x += N)
      hn::StoreInterleaved3(hn::Load(d, yr + x), hn::Load(d, cb + x), hn::Load(d, cr + x), d, line + 3 * x);
    for (; x < w; ++x) {
      line[3 * x] = yr[x];
      line[3 * x + 1] = cb[x];
      line[3 * x + 2] = cr[x];
    }
  }
}

void YCbCrLineToRGB(const uint8_t* src, uint8_t* dst, int width, int bpp, const int* pos) {
  const hn::ScalableTag<int32_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  using V = hn::Vec<decltype(d)>;
  using V8 = hn::Vec<decltype(d8)>;
  const int N = static_cast<int>(hn::Lanes(d));
  const double one = 4096.0;
  const V kCrR = hn::Set(d, static_cast<int32_t>(one * 1.402 + 0.5));
  const V kCbB = hn::Set(d, static_cast<int32_t>(one * 1.772 + 0.5));
  const V kCbG = hn::Set(d, static_cast<int32_t>(one * -0.34414 + 0.5));
  const V kCrG = hn::Set(d, static_cast<int32_t>(one * -0.71414 + 0.5));
  const V c128 = hn::Set(d, 128);
  const V8 zero = hn::Zero(d8);
  /* From the last whole group of lanes down; what is left at the line's
   * start goes last, lane by lane. */
  int x = width - N;
  for (; x >= 0; x -= N) {
    V8 y8, cb8, cr8;
    hn::LoadInterleaved3(d8, src + 3 * static_cast<int64_t>(x), y8, cb8, cr8);
    const V Y = hn::PromoteTo(d, y8);
    const V Cb = hn::Sub(hn::PromoteTo(d, cb8), c128);
    const V Cr = hn::Sub(hn::PromoteTo(d, cr8), c128);
    const V8 R = hn::DemoteTo(d8, hn::Add(Y, hn::ShiftRight<12>(hn::Mul(Cr, kCrR))));
    const V8 G = hn::DemoteTo(d8, hn::Add(Y, hn::ShiftRight<12>(hn::Add(hn::Mul(Cb, kCbG), hn::Mul(Cr, kCrG)))));
    const V8 B = hn::DemoteTo(d8, hn::Add(Y, hn::ShiftRight<12>(hn::Mul(Cb, kCbB))));
    /* byte j of the pixel (the positions name every byte) */
    const auto byte = [&](int j) { return pos[0] == j ? R : (pos[1] == j ? G : (pos[2] == j ? B : zero)); };
    if (bpp == 4)
      hn::StoreInterleaved4(byte(0), byte(1), byte(2), byte(3), d8, dst + 4 * static_cast<int64_t>(x));
    else
      hn::StoreInterleaved3(byte(0), byte(1), byte(2), d8, dst + 3 * static_cast<int64_t>(x));
  }
  const int32_t crR = static_cast<int32_t>(one * 1.402 + 0.5), cbB = static_cast<int32_t>(one * 1.772 + 0.5);
  const int32_t cbG = static_cast<int32_t>(one * -0.34414 + 0.5), crG = static_cast<int32_t>(one * -0.71414 + 0.5);
  for (int i = x + N - 1; i >= 0; --i) {
    const uint8_t* px = src + 3 * static_cast<int64_t>(i);
    const int32_t Y = px[0], Cb = px[1] - 128, Cr = px[2] - 128;
    const int32_t r = Y + ((Cr * crR) >> 12), g = Y + ((Cb * cbG + Cr * crG) >> 12), bl = Y + ((Cb * cbB) >> 12);
    uint8_t* o = dst + static_cast<int64_t>(i) * bpp;
    if (bpp == 4) o[pos[3]] = 0;
    o[pos[0]] = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
    o[pos[1]] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
    o[pos[2]] = static_cast<uint8_t>(bl < 0 ? 0 : (bl > 255 ? 255 : bl));
  }
}

/* The colour terms of a chroma pair in 16-bit lanes, exactly the 32-bit
 * (c * k) >> 12 of YCbCrLineToRGB: with c' = c - 128 shifted up by 4 the
 * high half of the product is floor(c' * k / 4096); the green term's two
 * products are added before the shift, so their quotients are added with
 * the carry of their remainders (the low 12 bits of the products). */
template <class D, class V>
HWY_INLINE void ChromaTerms(D d, V cb, V cr, V& tR, V& tG, V& tB) {
  const V c128 = hn::Set(d, 128), low12 = hn::Set(d, 4095);
  const V kCrR = hn::Set(d, static_cast<int16_t>(kYccCrR)), kCbB = hn::Set(d, static_cast<int16_t>(kYccCbB));
  const V kCbG = hn::Set(d, static_cast<int16_t>(kYccCbG)), kCrG = hn::Set(d, static_cast<int16_t>(kYccCrG));
  cb = hn::Sub(cb, c128);
  cr = hn::Sub(cr, c128);
  const V cb4 = hn::ShiftLeft<4>(cb), cr4 = hn::ShiftLeft<4>(cr);
  tR = hn::MulHigh(cr4, kCrR);
  tB = hn::MulHigh(cb4, kCbB);
  const V carry =
      hn::ShiftRight<12>(hn::Add(hn::And(hn::Mul(cb, kCbG), low12), hn::And(hn::Mul(cr, kCrG), low12)));
  tG = hn::Add(hn::Add(hn::MulHigh(cb4, kCbG), hn::MulHigh(cr4, kCrG)), carry);
}

/* Pixels x .. x + 2N - 1 of a line from planes, N pairs of pixels a step
 * in 16-bit lanes (the even pixel of a pair in the low byte of a word). */
void PlanesLineToRGB(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int hr, uint8_t* dst, int width,
                     int bpp, const int* pos) {
  const hn::ScalableTag<int16_t> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  using V = hn::Vec<decltype(d)>;
  using VU = hn::Vec<decltype(du)>;
  const int N = static_cast<int>(hn::Lanes(d));
  const V zero = hn::Zero(d), top = hn::Set(d, 255);
  const VU lowByte = hn::Set(du, 0xFF);
  HWY_ALIGN uint16_t words[4 * hn::MaxLanes(du)];
  const auto clamp = [&](V v) { return hn::BitCast(du, hn::Min(hn::Max(v, zero), top)); };
  const auto pairAt = [&](const uint8_t* p, V& even, V& odd) {
    const VU w = hn::LoadU(du, reinterpret_cast<const uint16_t*>(p));
    even = hn::BitCast(d, hn::And(w, lowByte));
    odd = hn::BitCast(d, hn::ShiftRight<8>(w));
  };
  const auto group = [&](int x) {
    V tRe, tGe, tBe, tRo, tGo, tBo;
    if (hr == 2) {
      ChromaTerms(d, hn::PromoteTo(d, hn::LoadU(d8, cb + x / 2)), hn::PromoteTo(d, hn::LoadU(d8, cr + x / 2)), tRe,
                  tGe, tBe);
      tRo = tRe;
      tGo = tGe;
      tBo = tBe;
    } else {
      V cbe, cbo, cre, cro;
      pairAt(cb + x, cbe, cbo);
      pairAt(cr + x, cre, cro);
      ChromaTerms(d, cbe, cre, tRe, tGe, tBe);
      ChromaTerms(d, cbo, cro, tRo, tGo, tBo);
    }
    V ye, yo;
    pairAt(y + x, ye, yo);
    /* byte j of the even (e) or odd pixel */
    const VU none = hn::Zero(du);
    const VU re = clamp(hn::Add(ye, tRe)), ge = clamp(hn::Add(ye, tGe)), be = clamp(hn::Add(ye, tBe));
    const VU ro = clamp(hn::Add(yo, tRo)), go = clamp(hn::Add(yo, tGo)), bo = clamp(hn::Add(yo, tBo));
    const auto ev = [&](int j) { return pos[0] == j ? re : (pos[1] == j ? ge : (pos[2] == j ? be : none)); };
    const auto od = [&](int j) { return pos[0] == j ? ro : (pos[1] == j ? go : (pos[2] == j ? bo : none)); };
    const auto word = [&](VU lo, VU hi) { return hn::Or(lo, hn::ShiftLeft<8>(hi)); };
    /* The words go to 16-bit units: straight to the line where it sits on
     * an even address, otherwise through an aligned buffer (a line of an
     * odd stride starts on an odd byte). */
    uint8_t* at = dst + static_cast<int64_t>(x) * bpp;
    const bool even = (reinterpret_cast<uintptr_t>(at) & 1) == 0;
    uint16_t* out = even ? reinterpret_cast<uint16_t*>(at) : words;
    if (bpp == 4)
      hn::StoreInterleaved4(word(ev(0), ev(1)), word(ev(2), ev(3)), word(od(0), od(1)), word(od(2), od(3)), du, out);
    else
      hn::StoreInterleaved3(word(ev(0), ev(1)), word(ev(2), od(0)), word(od(1), od(2)), du, out);
    if (!even) memcpy(at, words, static_cast<size_t>(2 * N) * bpp);
  };
  int x = 0;
  for (; x + 2 * N <= width; x += 2 * N) group(x);
  /* the rest as a last group ending at the line's end (pixels done twice
   * come out the same), a pixel of an odd width alone */
  int from = x;
  if (x < width && width >= 2 * N) {
    const int last = (width - 2 * N) & ~1;
    group(last);
    from = last + 2 * N;
  }
  for (int i = from; i < width; ++i) {
    const int32_t Y = y[i], Cb = cb[i / hr] - 128, Cr = cr[i / hr] - 128;
    const int32_t r = Y + ((Cr * kYccCrR) >> 12), g = Y + ((Cb * kYccCbG + Cr * kYccCrG) >> 12),
                  bl = Y + ((Cb * kYccCbB) >> 12);
    uint8_t* o = dst + static_cast<int64_t>(i) * bpp;
    if (bpp == 4) o[pos[3]] = 0;
    o[pos[0]] = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
    o[pos[1]] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
    o[pos[2]] = static_cast<uint8_t>(bl < 0 ? 0 : (bl > 255 ? 255 : bl));
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace ovjpeg
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovjpeg {
HWY_EXPORT(InverseDCTLanes);
HWY_EXPORT(YCbCrLineToRGB);
HWY_EXPORT(StoreYCbCrMCU);
HWY_EXPORT(PlanesLineToRGB);
}  // namespace ovjpeg

void jpgPlanesLineToRGB(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int hr, uint8_t* dst, int width,
                        int bpp, const int* pos) {
  HWY_DYNAMIC_DISPATCH(ovjpeg::PlanesLineToRGB)(y, cb, cr, hr, dst, width, bpp, pos);
}

uint32_t jpgInverseDCTLanes(int32_t* coef, const int32_t* mult, uint8_t* const* dst, const int64_t* stride,
                            int32_t* wideCoef) {
  return HWY_DYNAMIC_DISPATCH(ovjpeg::InverseDCTLanes)(coef, mult, dst, stride, wideCoef);
}

void jpgStoreYCbCrMCU(const uint8_t* lanes, int hy, int vy, uint8_t* dst, int64_t stride) {
  HWY_DYNAMIC_DISPATCH(ovjpeg::StoreYCbCrMCU)(lanes, hy, vy, dst, stride);
}

void jpgYCbCrLineToRGB(const uint8_t* src, uint8_t* dst, int width, int bpp, const int* pos) {
  HWY_DYNAMIC_DISPATCH(ovjpeg::YCbCrLineToRGB)(src, dst, width, bpp, pos);
}
#endif
