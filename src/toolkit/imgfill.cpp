/*
 * imgfill.cpp - masked-pixel fill and typed-plane smoothing of the img kit
 *
 *   Fill            imgFillMaskedPixels
 *   Smoothing       imgSmoothPlane121
 *
 * The fill first measures, with two scans per row and two per column, the
 * distance from every marked pixel to the nearest unmarked pixel in each
 * of the four directions (0 where there is none), then fills in one pass.
 * The boundary pixels it reads are unmarked and never written, so the
 * order of the pass does not matter.
 *
 * The smoothing alternates between two full planes; every pass reads the
 * elements into 32-bit integers and writes them back in their own type, so
 * floating-point values lose their fractions at the first pass and 64-bit
 * values are smoothed through their low 32 bits. Interior sums are shifted
 * by 4 (rounding down), edge sums divided by 12 and corner sums by 9
 * (truncating towards zero).
 */
#include "toolkit/imgfill.h"

#include <cmath>
#include <cstring>

#include "frame/memory.h"

namespace {

int ElementSize(int32_t type) {
  switch (type) {
    case IMG_ELEMENT_U8:
    case IMG_ELEMENT_U8_ALT: return 1;
    case IMG_ELEMENT_S16:
    case IMG_ELEMENT_U16: return 2;
    case IMG_ELEMENT_S32:
    case IMG_ELEMENT_S32_ALT:
    case IMG_ELEMENT_F32: return 4;
    case IMG_ELEMENT_S64:
    case IMG_ELEMENT_S64_ALT:
    case IMG_ELEMENT_F64: return 8;
    default: return 0;
  }
}

int32_t FloatToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t Read(const void* p, int64_t i, int32_t type) {
  switch (type) {
    case IMG_ELEMENT_U8:
    case IMG_ELEMENT_U8_ALT: return static_cast<const uint8_t*>(p)[i];
    case IMG_ELEMENT_S16: return static_cast<const int16_t*>(p)[i];
    case IMG_ELEMENT_U16: return static_cast<const uint16_t*>(p)[i];
    case IMG_ELEMENT_S32:
    case IMG_ELEMENT_S32_ALT: return static_cast<const int32_t*>(p)[i];
    case IMG_ELEMENT_S64:
    case IMG_ELEMENT_S64_ALT:
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<const int64_t*>(p)[i])));
    case IMG_ELEMENT_F32: return FloatToInt(static_cast<const float*>(p)[i]);
    case IMG_ELEMENT_F64: return FloatToInt(static_cast<const double*>(p)[i]);
    default: return 0;
  }
}

void Write(void* p, int64_t i, int32_t type, int32_t v) {
  switch (type) {
    case IMG_ELEMENT_U8:
    case IMG_ELEMENT_U8_ALT: static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v); break;
    case IMG_ELEMENT_S16:
    case IMG_ELEMENT_U16: static_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(v); break;
    case IMG_ELEMENT_S32:
    case IMG_ELEMENT_S32_ALT: static_cast<int32_t*>(p)[i] = v; break;
    case IMG_ELEMENT_S64:
    case IMG_ELEMENT_S64_ALT: static_cast<int64_t*>(p)[i] = v; break;
    case IMG_ELEMENT_F32: static_cast<float*>(p)[i] = static_cast<float>(v); break;
    case IMG_ELEMENT_F64: static_cast<double*>(p)[i] = static_cast<double>(v); break;
  }
}

/* One pass from S into D. Sums are formed in 64 bits and taken to 32 as
 * the arithmetic of the kernel is defined; values stay in range below
 * 2^27. */
void Pass(const void* S, void* D, int64_t w, int64_t h, int32_t type) {
  static const int kW[3] = {1, 2, 1};
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      int64_t sum = 0;
      int weight = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const int64_t yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int64_t xx = x + dx;
          if (xx < 0 || xx >= w) continue;
          const int k = kW[dy + 1] * kW[dx + 1];
          sum += static_cast<int64_t>(k) * Read(S, yy * w + xx, type);
          weight += k;
        }
      }
      const int32_t s32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
      Write(D, y * w + x, type, weight == 16 ? (s32 >> 4) : s32 / weight);
    }
}

}  // namespace

int imgFillMaskedPixels(uint8_t* image, const uint8_t* mask, int width, int height, int mode) {
  if ((mode & (2 | 4 | 8 | 16)) == 0) return -4003;
  int bytes = 0, first = 0, channels = 0;
  switch (mode) {
    case 2:
    case 4: bytes = 1, first = 0, channels = 1; break;
    case 8: bytes = 4, first = 0, channels = 3; break;
    case 16: bytes = 4, first = 1, channels = 3; break;
    default: return -4003;
  }
  if (image == nullptr || mask == nullptr || width <= 0 || height <= 0) return -4003;
  const int64_t w = width, h = height, n = w * h;
  if (n > INT64_C(0x7FFFFFFF) / 16) return -4003;
  OvBuffer<int32_t> planes(OvAlloc<int32_t>(static_cast<uint64_t>(4 * n)));
  if (!planes) return -4001;
  int32_t* up = planes.get();
  int32_t* down = up + n;
  int32_t* left = down + n;
  int32_t* right = left + n;
  auto scan = [&](int64_t start, int64_t step, int64_t count, int32_t* dist) {
    int32_t c = 0;
    for (int64_t k = 0, i = start; k < count; ++k, i += step) {
      if (mask[i] == 0) {
        c = 1;
      } else if (c != 0) {
        dist[i] = c++;
      }
    }
  };
  for (int64_t y = 0; y < h; ++y) {
    scan(y * w, 1, w, left);
    scan(y * w + w - 1, -1, w, right);
  }
  for (int64_t x = 0; x < w; ++x) {
    scan(x, w, h, up);
    scan((h - 1) * w + x, -w, h, down);
  }
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const int64_t i = y * w + x;
      if (mask[i] == 0) continue;
      const int64_t U = up[i], Dn = down[i], L = left[i], R = right[i];
      const int64_t T = U + Dn + L + R;
      const int64_t wU = U ? T - U : 0, wD = Dn ? T - Dn : 0, wL = L ? T - L : 0, wR = R ? T - R : 0;
      const int64_t W = wU + wD + wL + wR;
      uint8_t* px = image + i * bytes + first;
      for (int c = 0; c < channels; ++c) {
        int64_t v = 0;
        if (W != 0) {
          int64_t s = 0;
          if (wU) s += image[(i - U * w) * bytes + first + c] * wU;
          if (wD) s += image[(i + Dn * w) * bytes + first + c] * wD;
          if (wL) s += image[(i - L) * bytes + first + c] * wL;
          if (wR) s += image[(i + R) * bytes + first + c] * wR;
          v = s / W;
        }
        px[c] = static_cast<uint8_t>(v);
      }
    }
  return 0;
}

int imgSmoothPlane121(void* plane, int width, int height, int passes, int32_t elementType, void** out) {
  const int es = ElementSize(elementType);
  if (es == 0) return -4003;
  if (plane == nullptr || width < 2 || height < 2 || passes < 0) return -4003;
  const int64_t w = width, h = height, n = w * h;
  if (n > INT64_C(0x7FFFFFFF) / 8) return -4003;
  const size_t bytes = static_cast<size_t>(n) * es;
  OvBuffer<uint8_t> work(OvAlloc<uint8_t>(bytes, false));
  if (!work) return -4001;
  void* W = work.get();
  const int half = passes / 2;
  const bool odd = (passes & 1) != 0;
  if (out == nullptr || *out == plane) {
    for (int k = 0; k < half; ++k) {
      Pass(plane, W, w, h, elementType);
      Pass(W, plane, w, h, elementType);
    }
    if (odd) {
      Pass(plane, W, w, h, elementType);
      memcpy(plane, W, bytes);
    }
  } else if (*out != nullptr) {
    void* O = *out;
    if (!odd) {
      memcpy(O, plane, bytes);
      for (int k = 0; k < half; ++k) {
        Pass(O, W, w, h, elementType);
        Pass(W, O, w, h, elementType);
      }
    } else {
      memcpy(W, plane, bytes);
      for (int k = 0; k < half; ++k) {
        Pass(W, O, w, h, elementType);
        Pass(O, W, w, h, elementType);
      }
      Pass(W, O, w, h, elementType);
    }
  } else {
    for (int k = 0; k < half; ++k) {
      Pass(plane, W, w, h, elementType);
      Pass(W, plane, w, h, elementType);
    }
    if (odd)
      Pass(plane, W, w, h, elementType);
    else
      memcpy(W, plane, bytes);
    *out = work.release();
  }
  return 0;
}
