/*
 * punchholemask.cpp - border masks of the punch-hole proxy
 *
 *   PHRMakeBackgroundMap         frame pixels of the backing's colour, opened
 *   PHRMakeGrayAndColorMap       gray proxy and clearly coloured frame pixels
 *   PHRBridgeBackgroundToEdges   backing marks grown across thin rims
 *
 * A hole shows the scanner's backing; its rim, on a mid-gray backing, is
 * often a thin light ring between the backing and the paper's edge. The
 * bridged map lets the tracer close a hole through such a ring. Bounds are
 * signed and unclamped on purpose: a white backing makes everything from
 * 156 up count as backing.
 */
#include <cstdlib>

#include "features/punchhole.h"
#include "frame/memory.h"
#include "toolkit/imgmorph.h"

namespace {

inline bool InFrame(int32_t x, int32_t y, const PHRParam& p) {
  return y <= p.borderTop || y >= p.borderBottom || x <= p.borderLeft || x >= p.borderRight;
}

}  // namespace

int32_t PHRMakeBackgroundMap(const uint8_t* proxy, int32_t width, int32_t height, uint8_t colorMode,
                             PHRParam param) {
  if (proxy == nullptr || param.bgMap == nullptr || width <= 0 || height <= 0) return -4003;
  const bool colour = (colorMode & (4 | 8 | 16)) != 0;
  const int32_t g = param.bgGray, r = param.bgR, gg = param.bgG, b = param.bgB;
#pragma omp parallel for schedule(static) if (static_cast<int64_t>(width) * height > 65536)
  for (int32_t y = 0; y < height; ++y) {
    const int64_t row = static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      if (!InFrame(x, y, param)) continue;
      bool bg;
      if (colour) {
        const uint8_t* px = proxy + (row + x) * 3;
        const int32_t R = px[0], G = px[1], B = px[2];
        bg = R >= r - 99 && R <= r + 19 && G >= gg - 99 && G <= gg + 19 && B >= b - 114 && B <= b + 19;
      } else {
        const int32_t v = proxy[row + x];
        bg = v >= g - 99 && v <= g + 19;
      }
      if (bg) param.bgMap[row + x] = 255;
    }
  }
  int rc = imgErodeMaskBitBorder(param.bgMap, width, height, 1, 1, 255, nullptr, param.borderTop,
                                 param.borderBottom, param.borderLeft, param.borderRight);
  if (rc == 0)
    rc = imgDilateMaskBitBorder(param.bgMap, width, height, 1, 1, 255, nullptr, param.borderTop,
                                param.borderBottom, param.borderLeft, param.borderRight);
  /* The morphology only fails for want of its scratch copy. */
  return rc == -4001 ? -4001 : 0;
}

int32_t PHRMakeGrayAndColorMap(uint8_t* rgb, int32_t width, int32_t height, uint8_t** gray, PHRParam param) {
  if (rgb == nullptr || param.bgMap == nullptr || param.colorMap == nullptr || width <= 0 || height <= 0)
    return -4003;
  const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  uint8_t* out = rgb;
  if (gray != nullptr) {
    if (*gray == nullptr) {
      *gray = static_cast<uint8_t*>(AllocateMemory(nullptr, n, 0));
      if (*gray == nullptr) {
        PHR_LOG(1, "Error! Allocate memory fail.\n");
        return -4001;
      }
    }
    out = *gray;
  }
  /* Written over the RGB buffer itself, pixel i lands at byte i, never
   * beyond the colour bytes still to be read: the pass stays in order. */
  const bool inPlace = out == rgb;
#pragma omp parallel for schedule(static) if (!inPlace && static_cast<int64_t>(width) * height > 65536)
  for (int32_t y = 0; y < height; ++y) {
    const int64_t row = static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* px = rgb + (row + x) * 3;
      const int32_t R = px[0], G = px[1], B = px[2];
      const bool frame = InFrame(x, y, param);
      if (frame) {
        const int32_t m = std::abs(R - G), o = std::abs(R - B), t = std::abs(G - B);
        const bool neutral = m <= 55 && o <= 55 && t <= 55 && m + o <= 55 && m + t <= 55 && o + t <= 55;
        param.colorMap[row + x] = (neutral || param.bgMap[row + x] == 255) ? 0 : 255;
      }
      out[row + x] = static_cast<uint8_t>((10 * R + 19 * G + 3 * B) >> 5);
    }
  }
  return 0;
}

int32_t PHRBridgeBackgroundToEdges(const uint8_t* edgeMask, int32_t width, int32_t height, PHRParam param) {
  if (edgeMask == nullptr || param.bgMap == nullptr || param.bridgedMap == nullptr || width <= 0 || height <= 0)
    return -4003;
  const uint8_t* bg = param.bgMap;
  uint8_t* br = param.bridgedMap;
  const int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i) br[i] = bg[i];
  static const int dx[4] = {0, 0, -1, 1};
  static const int dy[4] = {-1, 1, 0, 0};
  /* Only bgMap and edgeMask are read, so the visiting order cannot matter;
   * walks cross rows, so the pass stays on one thread. */
  for (int32_t y = 1; y < height - 1; ++y) {
    for (int32_t x = 1; x < width - 1; ++x) {
      const int64_t p = static_cast<int64_t>(y) * width + x;
      if (bg[p] != 255) continue;
      for (int d = 0; d < 4; ++d) {
        const int64_t nb = p + static_cast<int64_t>(dy[d]) * width + dx[d];
        if (bg[nb] == 255) continue;
        if (edgeMask[p] != 0) {
          br[p] = 255;
          continue;
        }
        for (int k = 1; k <= 10; ++k) {
          const int32_t qx = x + dx[d] * k, qy = y + dy[d] * k;
          if (qx < 0 || qy < 0 || qx > width - 1 || qy > height - 1) break;
          const int64_t q = static_cast<int64_t>(qy) * width + qx;
          if (edgeMask[q] != 0) {
            for (int j = 0; j <= k; ++j) br[p + (static_cast<int64_t>(dy[d]) * width + dx[d]) * j] = 255;
            break;
          }
        }
      }
    }
  }
  return 0;
}
