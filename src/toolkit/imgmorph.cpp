/*
 * imgmorph.cpp - dilation and erosion of bits of an 8-bit mask image
 *
 *   Whole image     imgDilateMaskBit, imgErodeMaskBit
 *   Border bands    imgDilateMaskBitBorder, imgErodeMaskBitBorder
 *
 * Every acting pixel writes its whole rectangle into the target, reading
 * only the untouched source, so the visiting order cannot change the
 * result. Rectangles are clipped to the image once per centre, which keeps
 * the inner row loop free of bound tests.
 */
#include "toolkit/imgmorph.h"

#include <algorithm>
#include <cstring>

#include "frame/memory.h"

namespace {

struct Band {
  int top, bottom, left, right; /* interior; centres lie outside it */
};

int Morph(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out, bool dilate,
          const Band* band) {
  if (mask == nullptr || width <= 0 || height <= 0) return -4003;
  const int64_t n = static_cast<int64_t>(width) * height;
  if (n > INT64_C(0x7FFFFFFF)) return -4003;
  const uint8_t* R;
  uint8_t* T;
  OvBuffer<uint8_t> copy;
  if (out != nullptr && *out != mask) {
    if (*out == nullptr) {
      *out = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(n), 0));
      if (*out == nullptr) return -4001;
    }
    memcpy(*out, mask, static_cast<size_t>(n));
    R = mask;
    T = *out;
  } else {
    copy = OvAlloc<uint8_t>(static_cast<uint64_t>(n), false);
    if (!copy) return -4001;
    memcpy(copy.get(), mask, static_cast<size_t>(n));
    R = copy.get();
    T = mask;
  }
  if (rx < 0 || ry < 0 || bit == 0) return 0; /* an empty element acts nowhere */
  int top = 0, bottom = -1, left = 0, right = -1;
  if (band) {
    top = std::clamp(band->top, 0, height);
    left = std::clamp(band->left, 0, width);
    bottom = std::max(band->bottom, -1);
    right = std::max(band->right, -1);
  }
  const uint8_t keep = static_cast<uint8_t>(~bit);
  for (int64_t y = 0; y < height; ++y) {
    const bool rowInBand = band == nullptr || y < top || y > bottom;
    const int64_t y0 = std::max<int64_t>(0, y - ry), y1 = std::min<int64_t>(height - 1, y + ry);
    for (int64_t x = 0; x < width; ++x) {
      if (!rowInBand && x >= left && x <= right) {
        x = right; /* skip the interior of this row */
        continue;
      }
      const bool set = (R[y * width + x] & bit) != 0;
      if (set != dilate) continue;
      const int64_t x0 = std::max<int64_t>(0, x - rx), x1 = std::min<int64_t>(width - 1, x + rx);
      for (int64_t yy = y0; yy <= y1; ++yy) {
        uint8_t* t = T + yy * width;
        if (dilate)
          for (int64_t xx = x0; xx <= x1; ++xx) t[xx] |= bit;
        else
          for (int64_t xx = x0; xx <= x1; ++xx) t[xx] &= keep;
      }
    }
  }
  return 0;
}

}  // namespace

int imgDilateMaskBit(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out) {
  return Morph(mask, width, height, rx, ry, bit, out, true, nullptr);
}

int imgErodeMaskBit(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out) {
  return Morph(mask, width, height, rx, ry, bit, out, false, nullptr);
}

int imgDilateMaskBitBorder(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out, int top,
                           int bottom, int left, int right) {
  const Band band{top, bottom, left, right};
  return Morph(mask, width, height, rx, ry, bit, out, true, &band);
}

int imgErodeMaskBitBorder(uint8_t* mask, int width, int height, int rx, int ry, uint8_t bit, uint8_t** out, int top,
                          int bottom, int left, int right) {
  const Band band{top, bottom, left, right};
  return Morph(mask, width, height, rx, ry, bit, out, false, &band);
}
