/*
 * imglayout.cpp - pixel-layout converters, 1-bit packing and threshold masks
 *                 of the img kit
 *
 *   32 <-> 32       imgRGBXToXRGB, imgXRGBToRGBX
 *   32 -> 24 / 8    imgRGBXToRGB, imgXRGBToRGB, imgRGBXToGray, imgXRGBToGray
 *   24 -> 8 / 32    imgRGBToGray, imgRGBToRGBX, imgRGBToXRGB
 *   1-bit           imgGrayToBW, imgBWToGray
 *   Masks           imgGrayRangeMask, imgRGBGrayRangeMask, imgRGBRangeMask
 *
 * In-place work relies on the direction of the walk: conversions that
 * shrink a pixel walk forwards (output pixel i never lies beyond source
 * pixel i), those that grow it walk backwards from the last pixel, so no
 * source byte is overwritten before it is read.
 */
#include "toolkit/imglayout.h"

#include <cstring>

#include "frame/memory.h"

namespace {

/* Pixel count, or -1 when the sizes are not positive or a byte count of
 * up to four bytes per pixel would not fit in 31 bits. */
int64_t PixelCount(const uint8_t* src, int width, int height) {
  if (src == nullptr || width <= 0 || height <= 0) return -1;
  const int64_t n = static_cast<int64_t>(width) * height;
  if (n > INT64_C(0x7FFFFFFF) / 4) return -1;
  return n;
}

/* Resolves the output convention; dst is null on failure with rc set. */
uint8_t* Resolve(uint8_t* src, uint8_t** out, int64_t bytes, bool zero, int* rc) {
  *rc = 0;
  if (out == nullptr) return src;
  if (*out != nullptr) return *out;
  *out = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(bytes), zero ? OV_ALLOC_ZEROFILL : 0));
  if (*out == nullptr) *rc = -4001;
  return *out;
}

/* Shrinking and same-size conversions: forward walk. */
template <int In, int Out, class F>
int Forward(uint8_t* src, int width, int height, uint8_t** out, F&& convert) {
  const int64_t n = PixelCount(src, width, height);
  if (n < 0) return -4003;
  int rc;
  uint8_t* dst = Resolve(src, out, n * Out, false, &rc);
  if (dst == nullptr) return rc;
  for (int64_t i = 0; i < n; ++i) {
    uint8_t b[In];
    memcpy(b, src + i * In, In);
    convert(b, dst + i * Out);
  }
  return 0;
}

/* 24 to 32 bits: backward walk; colourAt is the offset of R in the output. */
int Grow(uint8_t* src, int width, int height, uint8_t** out, int colourAt) {
  const int64_t n = PixelCount(src, width, height);
  if (n < 0) return -4003;
  int rc;
  uint8_t* dst = Resolve(src, out, n * 4, true, &rc);
  if (dst == nullptr) return rc;
  const bool inPlace = dst == src;
  const int padAt = colourAt == 0 ? 3 : 0;
  for (int64_t i = n - 1; i >= 0; --i) {
    const uint8_t r = src[i * 3], g = src[i * 3 + 1], b = src[i * 3 + 2];
    uint8_t* o = dst + i * 4;
    o[colourAt] = r;
    o[colourAt + 1] = g;
    o[colourAt + 2] = b;
    if (inPlace) o[padAt] = 0;
  }
  return 0;
}

template <class Test>
int Mask(uint8_t* src, int width, int height, int channels, int bit, uint8_t** out, Test&& pass) {
  const int64_t n = PixelCount(src, width, height);
  if (n < 0) return -4003;
  int rc;
  uint8_t* mask = Resolve(src, out, n, true, &rc);
  if (mask == nullptr) return rc;
  const uint8_t b = static_cast<uint8_t>(bit);
  for (int64_t i = 0; i < n; ++i)
    if (pass(src + i * channels)) mask[i] |= b;
  return 0;
}

}  // namespace

int imgRGBXToXRGB(uint8_t* src, int width, int height, uint8_t** out) {
  return Forward<4, 4>(src, width, height, out, [](const uint8_t* b, uint8_t* o) {
    o[0] = b[3];
    o[1] = b[0];
    o[2] = b[1];
    o[3] = b[2];
  });
}

int imgXRGBToRGBX(uint8_t* src, int width, int height, uint8_t** out) {
  return Forward<4, 4>(src, width, height, out, [](const uint8_t* b, uint8_t* o) {
    o[0] = b[1];
    o[1] = b[2];
    o[2] = b[3];
    o[3] = b[0];
  });
}

int imgRGBXToRGB(uint8_t* src, int width, int height, uint8_t** out) {
  return Forward<4, 3>(src, width, height, out, [](const uint8_t* b, uint8_t* o) {
    o[0] = b[0];
    o[1] = b[1];
    o[2] = b[2];
  });
}

int imgXRGBToRGB(uint8_t* src, int width, int height, uint8_t** out) {
  return Forward<4, 3>(src, width, height, out, [](const uint8_t* b, uint8_t* o) {
    o[0] = b[1];
    o[1] = b[2];
    o[2] = b[3];
  });
}

int imgRGBXToGray(uint8_t* src, int width, int height, uint8_t** out) {
  return Forward<4, 1>(src, width, height, out, [](const uint8_t* b, uint8_t* o) { o[0] = imgGrayOf(b[0], b[1], b[2]); });
}

int imgXRGBToGray(uint8_t* src, int width, int height, uint8_t** out) {
  return Forward<4, 1>(src, width, height, out, [](const uint8_t* b, uint8_t* o) { o[0] = imgGrayOf(b[1], b[2], b[3]); });
}

int imgRGBToGray(uint8_t* src, int width, int height, uint8_t** out) {
  return Forward<3, 1>(src, width, height, out, [](const uint8_t* b, uint8_t* o) { o[0] = imgGrayOf(b[0], b[1], b[2]); });
}

int imgRGBToRGBX(uint8_t* src, int width, int height, uint8_t** out) { return Grow(src, width, height, out, 0); }

int imgRGBToXRGB(uint8_t* src, int width, int height, uint8_t** out) { return Grow(src, width, height, out, 1); }

int imgGrayToBW(uint8_t* src, int width, int height, int polarity, uint8_t** out) {
  if (PixelCount(src, width, height) < 0) return -4003;
  const int64_t rowBytes = (static_cast<int64_t>(width) + 7) / 8;
  int rc;
  uint8_t* dst = Resolve(src, out, rowBytes * height, false, &rc);
  if (dst == nullptr) return rc;
  const uint8_t flip = polarity == 0 ? 0xFF : 0x00;
  const int whole = width / 8, rest = width % 8;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* s = src + y * width;
    uint8_t* o = dst + y * rowBytes;
    for (int j = 0; j < whole; ++j) {
      uint8_t v = 0;
      for (int k = 0; k < 8; ++k) v |= s[8 * j + k] & (0x80 >> k);
      o[j] = v ^ flip;
    }
    if (rest != 0) {
      uint8_t v = 0;
      for (int k = 0; k < rest; ++k) v |= s[8 * whole + k] & (0x80 >> k);
      o[whole] = v ^ flip;
    }
  }
  return 0;
}

int imgBWToGray(uint8_t* src, int width, int height, int bytesPerLine, int polarity, uint8_t** out) {
  const int64_t n = PixelCount(src, width, height);
  if (n < 0 || bytesPerLine < (static_cast<int64_t>(width) + 7) / 8) return -4003;
  const bool inPlace = out == nullptr || *out == src;
  uint8_t* dst;
  OvBuffer<uint8_t> copy;
  const uint8_t* bits = src;
  if (inPlace) {
    dst = src;
    /* Rows further apart than the expanded rows would be overtaken by the
     * expansion; read them from a copy then. */
    if (bytesPerLine > width) {
      const int64_t used = (static_cast<int64_t>(height) - 1) * bytesPerLine + (width + 7) / 8;
      copy = OvAlloc<uint8_t>(static_cast<uint64_t>(used), false);
      if (!copy) return -4001;
      memcpy(copy.get(), src, static_cast<size_t>(used));
      bits = copy.get();
    }
  } else {
    int rc;
    dst = Resolve(src, out, n, false, &rc);
    if (dst == nullptr) return rc;
  }
  const uint8_t on = polarity != 0 ? 255 : 0, off = polarity != 0 ? 0 : 255;
  for (int64_t y = height - 1; y >= 0; --y)
    for (int64_t x = width - 1; x >= 0; --x) {
      const uint8_t byte = bits[y * bytesPerLine + x / 8];
      dst[y * width + x] = (byte & (0x80 >> (x % 8))) ? on : off;
    }
  return 0;
}

int imgGrayRangeMask(uint8_t* src, int width, int height, int low, int high, int bit, uint8_t** out) {
  const uint8_t lo = static_cast<uint8_t>(low), hi = static_cast<uint8_t>(high);
  return Mask(src, width, height, 1, bit, out, [=](const uint8_t* p) { return lo <= p[0] && p[0] <= hi; });
}

int imgRGBGrayRangeMask(uint8_t* src, int width, int height, int low, int high, int bit, uint8_t** out) {
  const uint8_t lo = static_cast<uint8_t>(low), hi = static_cast<uint8_t>(high);
  return Mask(src, width, height, 3, bit, out, [=](const uint8_t* p) {
    const uint8_t g = imgGrayOf(p[0], p[1], p[2]);
    return lo <= g && g <= hi;
  });
}

int imgRGBRangeMask(uint8_t* src, int width, int height, int rLow, int rHigh, int gLow, int gHigh, int bLow, int bHigh,
                    int bit, uint8_t** out) {
  const uint8_t r0 = static_cast<uint8_t>(rLow), r1 = static_cast<uint8_t>(rHigh);
  const uint8_t g0 = static_cast<uint8_t>(gLow), g1 = static_cast<uint8_t>(gHigh);
  const uint8_t b0 = static_cast<uint8_t>(bLow), b1 = static_cast<uint8_t>(bHigh);
  return Mask(src, width, height, 3, bit, out, [=](const uint8_t* p) {
    return r0 <= p[0] && p[0] <= r1 && g0 <= p[1] && p[1] <= g1 && b0 <= p[2] && p[2] <= b1;
  });
}
