/*
 * enckernels.cpp - SIMD kernels of the JPEG encoder, built by Google Highway
 * for every instruction set of the architecture and chosen at run time
 *
 *   jpgPixelsToPlanes    colour conversion (12-bit fixed point, as the
 *                        lookup tables give it) of a rectangle of pixels
 *   jpgPlanesToLanes     8 x 8 samples of up to eight blocks into lanes
 *   jpgForwardDCTLanes   the integer AAN forward DCT with 8-bit constants
 *                        on eight blocks, one per lane, and quantisation
 *
 * Every kernel computes exactly what the per-sample forms compute: the same
 * integer operations with the same truncating shifts, in lanes wide enough
 * for every value they can meet. Quantisation multiplies by the divisor's
 * reciprocal rounded up in single precision: for |x| below 2^22 the product
 * truncates to the same integer as the division (a quotient that is an
 * integer n is never undershot; one below n + 1 lies at least 1 / d below
 * it, far more than the product's error), and the transform's outputs stay
 * below 2^15.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "jpeg/enckernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "jpeg/codec.h"
#include "jpeg/enckernels.h"

HWY_BEFORE_NAMESPACE();
namespace ovjpegenc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/* One component of n pixels from their R, G, B bytes. */
inline int32_t ConvertOne(const int32_t* k, int32_t r, int32_t g, int32_t b) {
  return (k[3] + r * k[0] + g * k[1] + b * k[2]) >> 12;
}

void PixelsToPlanes(const uint8_t* HWY_RESTRICT rows, int64_t stride, int width, int lines,
                    const JPGPlaneRecipe* HWY_RESTRICT recipe, uint8_t* const* HWY_RESTRICT planes) {
  const hn::ScalableTag<int32_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  using V = hn::Vec<decltype(d)>;
  using V8 = hn::Vec<decltype(d8)>;
  const int N = static_cast<int>(hn::Lanes(d));
  const int bpp = recipe->bytesPerPixel;
  const int comps = recipe->components;
  if (recipe->mode == 0) {
    for (int y = 0; y < lines; y += recipe->vRepeat[0])
      memcpy(planes[0] + (y / recipe->vRepeat[0]) * JPG_PLANE_WIDTH, rows + y * stride, static_cast<size_t>(width));
    return;
  }
  const int p0 = recipe->pos[0], p1 = recipe->pos[1], p2 = recipe->pos[2];
  const bool ycc = recipe->mode == 2;
  for (int y = 0; y < lines; ++y) {
    const uint8_t* src = rows + y * stride;
    uint8_t* dst[3] = {nullptr, nullptr, nullptr};
    bool any = false;
    for (int c = 0; c < comps; ++c)
      if (y % recipe->vRepeat[c] == 0) {
        dst[c] = planes[c] + (y / recipe->vRepeat[c]) * JPG_PLANE_WIDTH;
        any = true;
      }
    if (!any) continue;
    int x = 0;
    for (; x + N <= width; x += N) {
      V8 b0, b1, b2, b3;
      if (bpp == 3) {
        hn::LoadInterleaved3(d8, src + 3 * x, b0, b1, b2);
        b3 = b0;
      } else {
        hn::LoadInterleaved4(d8, src + 4 * x, b0, b1, b2, b3);
      }
      const auto byte = [&](int p) { return p == 0 ? b0 : (p == 1 ? b1 : (p == 2 ? b2 : b3)); };
      const V8 r8 = byte(p0), g8 = byte(p1), bl8 = byte(p2);
      if (!ycc) {
        if (dst[0]) hn::StoreU(r8, d8, dst[0] + x);
        if (dst[1]) hn::StoreU(g8, d8, dst[1] + x);
        if (dst[2]) hn::StoreU(bl8, d8, dst[2] + x);
        continue;
      }
      const V R = hn::PromoteTo(d, r8), G = hn::PromoteTo(d, g8), B = hn::PromoteTo(d, bl8);
      for (int c = 0; c < 3; ++c) {
        if (!dst[c]) continue;
        const int32_t* k = recipe->k[c];
        const V sum = hn::Add(hn::Add(hn::Set(d, k[3]), hn::Mul(R, hn::Set(d, k[0]))),
                              hn::Add(hn::Mul(G, hn::Set(d, k[1])), hn::Mul(B, hn::Set(d, k[2]))));
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<12>(sum)), d8, dst[c] + x);
      }
    }
    for (; x < width; ++x) {
      const uint8_t* px = src + x * bpp;
      const int32_t r = px[p0], g = px[p1], b = px[p2];
      const int32_t v[3] = {r, g, b};
      for (int c = 0; c < 3; ++c)
        if (dst[c]) dst[c][x] = static_cast<uint8_t>(ycc ? ConvertOne(recipe->k[c], r, g, b) : v[c]);
    }
  }
}

template <class D, class V>
HWY_INLINE V M8(D d, V x, int32_t k) {
  return hn::ShiftRight<8>(hn::Mul(x, hn::Set(d, k)));
}

/* One 8-point forward DCT in every lane (outputs by reference: scalable
 * vectors cannot live in arrays). */
template <class D, class V>
HWY_INLINE void Fdct1D(D d, V d0, V d1, V d2, V d3, V d4, V d5, V d6, V d7, V& o0, V& o1, V& o2, V& o3, V& o4,
                       V& o5, V& o6, V& o7) {
  const V t0 = hn::Add(d0, d7), t7 = hn::Sub(d0, d7), t1 = hn::Add(d1, d6), t6 = hn::Sub(d1, d6);
  const V t2 = hn::Add(d2, d5), t5 = hn::Sub(d2, d5), t3 = hn::Add(d3, d4), t4 = hn::Sub(d3, d4);
  const V e10 = hn::Add(t0, t3), e13 = hn::Sub(t0, t3), e11 = hn::Add(t1, t2), e12 = hn::Sub(t1, t2);
  o0 = hn::Add(e10, e11);
  o4 = hn::Sub(e10, e11);
  const V z1 = M8(d, hn::Add(e12, e13), 181);
  o2 = hn::Add(e13, z1);
  o6 = hn::Sub(e13, z1);
  const V q10 = hn::Add(t4, t5), q11 = hn::Add(t5, t6), q12 = hn::Add(t6, t7);
  const V z5 = M8(d, hn::Sub(q10, q12), 98);
  const V z2 = hn::Add(M8(d, q10, 139), z5);
  const V z4 = hn::Add(M8(d, q12, 334), z5);
  const V z3 = M8(d, q11, 181);
  const V z11 = hn::Add(t7, z3), z13 = hn::Sub(t7, z3);
  o5 = hn::Add(z13, z2);
  o3 = hn::Sub(z13, z2);
  o1 = hn::Add(z11, z4);
  o7 = hn::Sub(z11, z4);
}

void ForwardDCTLanes(const uint8_t* HWY_RESTRICT samples, const float* HWY_RESTRICT inverse,
                     int16_t* HWY_RESTRICT coef, uint64_t* HWY_RESTRICT masks) {
  const hn::CappedTag<int32_t, 8> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const hn::Rebind<int16_t, decltype(d)> d16;
  const hn::Rebind<float, decltype(d)> df;
  using V = hn::Vec<decltype(d)>;
  const size_t N = hn::Lanes(d);
  HWY_ALIGN int32_t ws[64 * 8];
  uint8_t zigzagOf[64]; /* natural index -> zigzag position */
  for (int z = 0; z < 64; ++z) zigzagOf[jpgZigzag[z]] = static_cast<uint8_t>(z);
  const V bias = hn::Set(d, 128);
  for (size_t l0 = 0; l0 < 8; l0 += N) {
    /* rows: sample (r, j) of the lanes at samples[(r * 8 + j) * 8 + l0] */
    for (int r = 0; r < 8; ++r) {
      const auto in = [&](int j) {
        return hn::Sub(hn::PromoteTo(d, hn::LoadU(d8, samples + (r * 8 + j) * 8 + l0)), bias);
      };
      V o0, o1, o2, o3, o4, o5, o6, o7;
      Fdct1D(d, in(0), in(1), in(2), in(3), in(4), in(5), in(6), in(7), o0, o1, o2, o3, o4, o5, o6, o7);
      int32_t* w = ws + r * 8 * N;
      hn::Store(o0, d, w);
      hn::Store(o1, d, w + N);
      hn::Store(o2, d, w + 2 * N);
      hn::Store(o3, d, w + 3 * N);
      hn::Store(o4, d, w + 4 * N);
      hn::Store(o5, d, w + 5 * N);
      hn::Store(o6, d, w + 6 * N);
      hn::Store(o7, d, w + 7 * N);
    }
    /* columns, each output k divided by its divisor */
    const V zero = hn::Zero(d);
    for (int c = 0; c < 8; ++c) {
      const auto in = [&](int i) { return hn::Load(d, ws + (i * 8 + c) * N); };
      const auto quant = [&](V v, int u) {
        const int k = u * 8 + c;
        V q = hn::ConvertTo(d, hn::Mul(hn::ConvertTo(df, v), hn::Set(df, inverse[k])));
        q = hn::Add(q, hn::VecFromMask(d, hn::Lt(q, zero)));
        hn::StoreU(hn::DemoteTo(d16, q), d16, coef + zigzagOf[k] * 8 + l0);
      };
      V o0, o1, o2, o3, o4, o5, o6, o7;
      Fdct1D(d, in(0), in(1), in(2), in(3), in(4), in(5), in(6), in(7), o0, o1, o2, o3, o4, o5, o6, o7);
      quant(o0, 0);
      quant(o1, 1);
      quant(o2, 2);
      quant(o3, 3);
      quant(o4, 4);
      quant(o5, 5);
      quant(o6, 6);
      quant(o7, 7);
    }
  }
  /* nonzero bits: byte z of lane bits (bit l for lane l) per zigzag z, then
   * transposed eight by eight into the lanes' masks */
  const hn::CappedTag<int16_t, 8> e16;
  const size_t M = hn::Lanes(e16);
  HWY_ALIGN uint8_t laneBits[64] = {0};
  for (int z = 1; z < 64; ++z) {
    const int16_t* row = coef + z * 8;
    uint32_t bits = 0;
    for (size_t l0 = 0; l0 < 8; l0 += M) {
      uint8_t b[8] = {0};
      hn::StoreMaskBits(e16, hn::Ne(hn::LoadU(e16, row + l0), hn::Zero(e16)), b);
      bits |= static_cast<uint32_t>(b[0]) << l0;
    }
    laneBits[z] = static_cast<uint8_t>(bits);
  }
  uint64_t m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int g = 0; g < 8; ++g) {
    uint64_t x;
    memcpy(&x, laneBits + 8 * g, 8); /* bit 8 i + l: lane l at zigzag 8 g + i */
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    /* now bit 8 l + i */
    for (int l = 0; l < 8; ++l) m[l] |= ((x >> (8 * l)) & 0xFF) << (8 * g);
  }
  for (int l = 0; l < 8; ++l) masks[l] = m[l];
}

}  // namespace HWY_NAMESPACE
}  // namespace ovjpegenc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ovjpegenc {
HWY_EXPORT(PixelsToPlanes);
HWY_EXPORT(ForwardDCTLanes);
}  // namespace ovjpegenc

void jpgPixelsToPlanes(const uint8_t* rows, int64_t stride, int width, int lines, const JPGPlaneRecipe* recipe,
                       uint8_t* const* planes) {
  HWY_DYNAMIC_DISPATCH(ovjpegenc::PixelsToPlanes)(rows, stride, width, lines, recipe, planes);
}

void jpgForwardDCTLanes(const uint8_t* samples, const float* inverse, int16_t* coef, uint64_t* masks) {
  HWY_DYNAMIC_DISPATCH(ovjpegenc::ForwardDCTLanes)(samples, inverse, coef, masks);
}

/* Eight words of eight bytes (byte j of word l: column j of lane l's row)
 * turned so that byte l of word j is lane l's column j: three rounds of
 * swapping ever larger squares across the diagonal. */
static inline void TransposeBytes8(uint64_t* w) {
  for (int l = 0; l < 8; l += 2) {
    const uint64_t t = ((w[l] >> 8) ^ w[l + 1]) & 0x00FF00FF00FF00FFull;
    w[l + 1] ^= t;
    w[l] ^= t << 8;
  }
  for (int l = 0; l < 8; l += 4)
    for (int i = l; i < l + 2; ++i) {
      const uint64_t t = ((w[i] >> 16) ^ w[i + 2]) & 0x0000FFFF0000FFFFull;
      w[i + 2] ^= t;
      w[i] ^= t << 16;
    }
  for (int i = 0; i < 4; ++i) {
    const uint64_t t = ((w[i] >> 32) ^ w[i + 4]) & 0x00000000FFFFFFFFull;
    w[i + 4] ^= t;
    w[i] ^= t << 32;
  }
}

/* The even bytes of two words, in order. */
static inline uint64_t EvenBytes(uint64_t lo, uint64_t hi) {
  const auto pack = [](uint64_t v) {
    v &= 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
    return v;
  };
  return pack(lo) | (pack(hi) << 32);
}

void jpgPlanesToLanes(const uint8_t* plane, const int* x, int hr, uint8_t* out) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t* line = plane + i * JPG_PLANE_WIDTH;
    uint64_t w[8];
    for (int l = 0; l < 8; ++l) {
      if (hr == 1) {
        memcpy(&w[l], line + x[l], 8);
      } else {
        uint64_t a, b;
        memcpy(&a, line + x[l], 8);
        memcpy(&b, line + x[l] + 8, 8);
        w[l] = EvenBytes(a, b);
      }
    }
    TransposeBytes8(w);
    memcpy(out + i * 64, w, 64);
  }
}
#endif
