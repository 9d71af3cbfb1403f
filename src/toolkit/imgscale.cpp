/*
 * imgscale.cpp - scaling and quarter turns of the img kit, with colour-mode
 *                conversion in the same pass
 *
 *   Scaling         imgScaleNearest, imgScaleBilinear
 *   Quarter turns   imgRotate90, imgRotate180, imgRotate270
 *
 * Both scalers are corner-aligned: destination column k samples source
 * position k * width / dstWidth (in 1/128 pixel for the bilinear one), so
 * an integer reduction takes the top-left pixel of every block. Column
 * positions, second columns and fractions are computed once per call in
 * tables; the bilinear weights (128 - f) and f per axis multiply to 2^14,
 * and the sum is truncated, not rounded. A colour source going to gray is
 * interpolated per channel first and then weighted.
 *
 * Every conversion pair is a template instance, so the pixel loops carry
 * no mode tests. A gray source has no colour form and is refused with a
 * colour destination rather than answered with an empty image.
 */
#include "toolkit/imgscale.h"

#include <cstring>

#include "frame/memory.h"
#include "toolkit/imglayout.h"

namespace {

/* Bytes per pixel and offset of R; 0 for a mode that is refused. */
struct Layout {
  int bytes;
  int colourAt;
};

Layout LayoutOf(int mode) {
  switch (mode) {
    case 2: return {1, 0};
    case 4: return {3, 0};
    case 8: return {4, 0};
    case 16: return {4, 1};
    default: return {0, 0};
  }
}

int CheckModes(int srcMode, int dstMode) {
  if (LayoutOf(srcMode).bytes == 0 || LayoutOf(dstMode).bytes == 0) return -4003;
  if (srcMode == 2 && dstMode != 2) return -4003;
  return 0;
}

/* Whether two byte ranges share a byte. */
bool Overlaps(const uint8_t* a, uint64_t aBytes, const uint8_t* b, uint64_t bBytes) {
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + bBytes && pb < pa + aBytes;
}

bool SizeFits(int width, int height, int bytes) {
  return width > 0 && height > 0 && static_cast<int64_t>(width) * height * bytes <= INT64_C(0x7FFFFFFF);
}

/* Pixel writer of the scalers: c holds gray (SB == 1) or R, G, B. */
template <int SB, int DB, int DO>
inline void PutScaled(uint8_t* o, const uint32_t* c) {
  if constexpr (DB == 1) {
    o[0] = SB == 1 ? static_cast<uint8_t>(c[0]) : imgGrayOf(c[0], c[1], c[2]);
  } else {
    o[DO] = static_cast<uint8_t>(c[0]);
    o[DO + 1] = static_cast<uint8_t>(c[1]);
    o[DO + 2] = static_cast<uint8_t>(c[2]);
  }
}

template <int SB, int SO, int DB, int DO>
void NearestRows(const uint8_t* src, int width, int height, int dstWidth, int dstHeight, uint8_t* dst,
                 const int32_t* columnOffset) {
  constexpr int NC = SB == 1 ? 1 : 3;
  const size_t srcStride = static_cast<size_t>(width) * SB;
  for (int64_t j = 0; j < dstHeight; ++j) {
    const uint8_t* row = src + static_cast<size_t>(j * height / dstHeight) * srcStride;
    uint8_t* o = dst + static_cast<size_t>(j) * dstWidth * DB;
    for (int k = 0; k < dstWidth; ++k, o += DB) {
      const uint8_t* p = row + columnOffset[k] + SO;
      uint32_t c[3];
      for (int i = 0; i < NC; ++i) c[i] = p[i];
      PutScaled<SB, DB, DO>(o, c);
    }
  }
}

template <int SB, int SO, int DB, int DO>
void BilinearRows(const uint8_t* src, int width, int height, int dstWidth, int dstHeight, uint8_t* dst,
                  const int32_t* x0, const int32_t* x1, const int32_t* fx) {
  constexpr int NC = SB == 1 ? 1 : 3;
  const size_t srcStride = static_cast<size_t>(width) * SB;
  for (int64_t j = 0; j < dstHeight; ++j) {
    const int64_t q = j * height * 128 / dstHeight;
    const int64_t y0 = q >> 7;
    const int64_t y1 = y0 + 1 >= height ? height - 1 : y0 + 1;
    const uint32_t fy = static_cast<uint32_t>(q & 127);
    const uint8_t* r0 = src + static_cast<size_t>(y0) * srcStride + SO;
    const uint8_t* r1 = src + static_cast<size_t>(y1) * srcStride + SO;
    uint8_t* o = dst + static_cast<size_t>(j) * dstWidth * DB;
    for (int k = 0; k < dstWidth; ++k, o += DB) {
      const uint32_t f = static_cast<uint32_t>(fx[k]);
      const uint32_t w00 = (128 - f) * (128 - fy), w10 = f * (128 - fy), w01 = (128 - f) * fy, w11 = f * fy;
      uint32_t c[3];
      for (int i = 0; i < NC; ++i)
        c[i] = (r0[x0[k] + i] * w00 + r0[x1[k] + i] * w10 + r1[x0[k] + i] * w01 + r1[x1[k] + i] * w11) >> 14;
      PutScaled<SB, DB, DO>(o, c);
    }
  }
}

/* Calls f.template operator()<SB, SO, DB, DO>() for the mode pair. */
template <class F>
void Dispatch(int srcMode, int dstMode, F&& f) {
  auto withDst = [&](auto sb, auto so) {
    constexpr int SB = decltype(sb)::value, SO = decltype(so)::value;
    switch (dstMode) {
      case 2: f.template operator()<SB, SO, 1, 0>(); break;
      case 4: f.template operator()<SB, SO, 3, 0>(); break;
      case 8: f.template operator()<SB, SO, 4, 0>(); break;
      case 16: f.template operator()<SB, SO, 4, 1>(); break;
    }
  };
  switch (srcMode) {
    case 2: f.template operator()<1, 0, 1, 0>(); break;
    case 4: withDst(std::integral_constant<int, 3>{}, std::integral_constant<int, 0>{}); break;
    case 8: withDst(std::integral_constant<int, 4>{}, std::integral_constant<int, 0>{}); break;
    case 16: withDst(std::integral_constant<int, 4>{}, std::integral_constant<int, 1>{}); break;
  }
}

int ScaleChecks(const uint8_t* src, int width, int height, int srcMode, int dstWidth, int dstHeight, int dstMode,
                uint8_t** out) {
  if (out == nullptr) return -4003;
  if (LayoutOf(srcMode).bytes == 0) return -4003;
  if (LayoutOf(dstMode).bytes == 0) return -4003;
  if (CheckModes(srcMode, dstMode) != 0) return -4003;
  if (src == nullptr || !SizeFits(width, height, LayoutOf(srcMode).bytes) ||
      !SizeFits(dstWidth, dstHeight, LayoutOf(dstMode).bytes))
    return -4003;
  /* A caller's output that shares bytes with the source would be read
   * after it was written. */
  if (*out != nullptr &&
      Overlaps(src, static_cast<uint64_t>(width) * height * LayoutOf(srcMode).bytes, *out,
               static_cast<uint64_t>(dstWidth) * dstHeight * LayoutOf(dstMode).bytes))
    return -4003;
  return 0;
}

/* The scaler's output: *out, or a new zero-filled block stored there. */
uint8_t* ScaleOutput(uint8_t** out, int dstWidth, int dstHeight, int dstMode) {
  if (*out != nullptr) return *out;
  const uint64_t bytes = static_cast<uint64_t>(dstWidth) * dstHeight * LayoutOf(dstMode).bytes;
  *out = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL));
  return *out;
}

/* Pixel converter of the turns: pad byte 0 from 24 bits, carried from 32. */
template <int SB, int SO, int DB, int DO>
inline void PutTurned(uint8_t* o, const uint8_t* p) {
  if constexpr (DB == 1) {
    o[0] = SB == 1 ? p[0] : imgGrayOf(p[SO], p[SO + 1], p[SO + 2]);
  } else {
    o[DO] = p[SO];
    o[DO + 1] = p[SO + 1];
    o[DO + 2] = p[SO + 2];
    if constexpr (DB == 4) {
      const uint8_t pad = SB == 4 ? p[SO == 0 ? 3 : 0] : 0;
      o[DO == 0 ? 3 : 0] = pad;
    }
  }
}

enum Turn { kTurn90, kTurn180, kTurn270 };

int Rotate(uint8_t* src, int width, int height, int srcMode, int dstMode, uint8_t** out, Turn turn) {
  if (LayoutOf(srcMode).bytes == 0) return -4003;
  if (LayoutOf(dstMode).bytes == 0) return -4003;
  const bool inPlace = out == nullptr || *out == src;
  if (inPlace && srcMode != dstMode) return -4003;
  if (CheckModes(srcMode, dstMode) != 0) return -4003;
  const int sb = LayoutOf(srcMode).bytes, db = LayoutOf(dstMode).bytes;
  if (src == nullptr || !SizeFits(width, height, sb) || !SizeFits(width, height, db)) return -4003;
  const uint64_t bytes = static_cast<uint64_t>(width) * height * db;
  if (!inPlace && *out != nullptr && Overlaps(src, static_cast<uint64_t>(width) * height * sb, *out, bytes))
    return -4003;
  OvBuffer<uint8_t> work;
  uint8_t* dst;
  if (inPlace) {
    work = OvAlloc<uint8_t>(bytes, false);
    if (!work) return -4001;
    dst = work.get();
  } else if (*out == nullptr) {
    *out = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
    if (*out == nullptr) return -4001;
    dst = *out;
  } else {
    dst = *out;
  }
  Dispatch(srcMode, dstMode, [&]<int SB, int SO, int DB, int DO>() {
    const int64_t w = width, h = height;
    if (turn == kTurn180) {
      const int64_t n = w * h;
      for (int64_t i = 0; i < n; ++i) PutTurned<SB, SO, DB, DO>(dst + i * DB, src + (n - 1 - i) * SB);
      return;
    }
    /* Output is h wide and w tall. */
    for (int64_t i = 0; i < w; ++i) {
      uint8_t* o = dst + i * h * DB;
      if (turn == kTurn90)
        for (int64_t j = 0; j < h; ++j) PutTurned<SB, SO, DB, DO>(o + j * DB, src + ((h - 1 - j) * w + i) * SB);
      else
        for (int64_t j = 0; j < h; ++j) PutTurned<SB, SO, DB, DO>(o + j * DB, src + (j * w + (w - 1 - i)) * SB);
    }
  });
  if (inPlace) memcpy(src, dst, static_cast<size_t>(bytes));
  return 0;
}

}  // namespace

int imgScaleNearest(const uint8_t* src, int width, int height, int srcMode, int dstWidth, int dstHeight, int dstMode,
                    uint8_t** out) {
  const int rc = ScaleChecks(src, width, height, srcMode, dstWidth, dstHeight, dstMode, out);
  if (rc != 0) return rc;
  OvBuffer<int32_t> columns(OvAlloc<int32_t>(static_cast<uint64_t>(dstWidth), false));
  if (!columns) return -4001;
  uint8_t* dst = ScaleOutput(out, dstWidth, dstHeight, dstMode);
  if (dst == nullptr) return -4001;
  const int sb = LayoutOf(srcMode).bytes;
  int64_t acc = 0; /* k * width, as a running sum */
  for (int k = 0; k < dstWidth; ++k, acc += width) columns.get()[k] = static_cast<int32_t>(acc / dstWidth * sb);
  Dispatch(srcMode, dstMode, [&]<int SB, int SO, int DB, int DO>() {
    NearestRows<SB, SO, DB, DO>(src, width, height, dstWidth, dstHeight, dst, columns.get());
  });
  return 0;
}

int imgScaleBilinear(const uint8_t* src, int width, int height, int srcMode, int dstWidth, int dstHeight, int dstMode,
                     uint8_t** out) {
  const int rc = ScaleChecks(src, width, height, srcMode, dstWidth, dstHeight, dstMode, out);
  if (rc != 0) return rc;
  OvBuffer<int32_t> x0(OvAlloc<int32_t>(static_cast<uint64_t>(dstWidth), false));
  OvBuffer<int32_t> x1(OvAlloc<int32_t>(static_cast<uint64_t>(dstWidth), false));
  OvBuffer<int32_t> fx(OvAlloc<int32_t>(static_cast<uint64_t>(dstWidth), false));
  if (!x0 || !x1 || !fx) return -4001;
  uint8_t* dst = ScaleOutput(out, dstWidth, dstHeight, dstMode);
  if (dst == nullptr) return -4001;
  const int sb = LayoutOf(srcMode).bytes;
  int64_t acc = 0; /* k * width * 128, as a running sum */
  for (int k = 0; k < dstWidth; ++k, acc += static_cast<int64_t>(width) * 128) {
    const int64_t p = acc / dstWidth;
    const int64_t c0 = p >> 7;
    const int64_t c1 = c0 + 1 >= width ? width - 1 : c0 + 1;
    x0.get()[k] = static_cast<int32_t>(c0 * sb);
    x1.get()[k] = static_cast<int32_t>(c1 * sb);
    fx.get()[k] = static_cast<int32_t>(p & 127);
  }
  Dispatch(srcMode, dstMode, [&]<int SB, int SO, int DB, int DO>() {
    BilinearRows<SB, SO, DB, DO>(src, width, height, dstWidth, dstHeight, dst, x0.get(), x1.get(), fx.get());
  });
  return 0;
}

int imgRotate90(uint8_t* src, int width, int height, int srcMode, int dstMode, uint8_t** out) {
  return Rotate(src, width, height, srcMode, dstMode, out, kTurn90);
}

int imgRotate180(uint8_t* src, int width, int height, int srcMode, int dstMode, uint8_t** out) {
  return Rotate(src, width, height, srcMode, dstMode, out, kTurn180);
}

int imgRotate270(uint8_t* src, int width, int height, int srcMode, int dstMode, uint8_t** out) {
  return Rotate(src, width, height, srcMode, dstMode, out, kTurn270);
}
