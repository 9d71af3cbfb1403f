/*
 * despeckle.cpp - removal of isolated specks from black-and-white pages
 *
 *   Despeckle
 *
 * A 0 pixel becomes 1 when its (2b + 1) x (2b + 1) window, clipped to the
 * page, holds at most `a` 0 pixels. The count is kept as running column
 * sums down the page and a sliding sum across them, so the cost does not
 * grow with the window. Bands of rows may go to different OpenMP threads:
 * each band recounts its column sums from scratch, and every decision reads
 * only the input map, so the result does not depend on the thread count.
 *
 * With polarity 0 the caller's page is complemented in place (callers rely
 * on it), but only after every buffer has been obtained: a failure leaves
 * the page as it was.
 */
#include "features/despeckle.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "toolkit/parallel.h"

namespace {

void FilterBand(const uint8_t* in, uint8_t* out, int64_t w, int64_t h, int64_t b, int64_t a, int64_t y0, int64_t y1,
                std::vector<int32_t>& col) {
  col.assign(static_cast<size_t>(w), 0);
  /* column sums over rows y0 - b .. y0 + b (clipped) */
  const int64_t top = y0 - b < 0 ? 0 : y0 - b;
  const int64_t bot = y0 + b >= h ? h - 1 : y0 + b;
  for (int64_t r = top; r <= bot; ++r) {
    const uint8_t* row = in + r * w;
    for (int64_t x = 0; x < w; ++x) col[x] += row[x] == 0;
  }
  for (int64_t y = y0; y < y1; ++y) {
    if (y > y0) {
      const int64_t add = y + b;
      const int64_t sub = y - b - 1;
      if (add < h) {
        const uint8_t* row = in + add * w;
        for (int64_t x = 0; x < w; ++x) col[x] += row[x] == 0;
      }
      if (sub >= 0) {
        const uint8_t* row = in + sub * w;
        for (int64_t x = 0; x < w; ++x) col[x] -= row[x] == 0;
      }
    }
    const uint8_t* irow = in + y * w;
    uint8_t* orow = out + y * w;
    int64_t z = 0;
    for (int64_t x = 0; x <= b && x < w; ++x) z += col[x];
    for (int64_t x = 0; x < w; ++x) {
      if (x > 0) {
        if (x + b < w) z += col[x + b];
        if (x - b - 1 >= 0) z -= col[x - b - 1];
      }
      if (irow[x] == 0 && z <= a) orow[x] = 128;
    }
  }
}

}  // namespace

int Despeckle(char* pSrc, char** pDes, unsigned Width, unsigned Height, unsigned windowSize, unsigned countThreshold,
              char format, int polarity) {
  if (format != 'b') return -4;
  if (pSrc == nullptr || pDes == nullptr) return -2;
  const uint64_t pixels = static_cast<uint64_t>(Width) * Height;
  if (pixels >= (UINT64_C(1) << 32) || Width == 0 || Height == 0) return -2;
  const int64_t w = Width;
  const int64_t h = Height;
  const int64_t stride = (w + 7) / 8;
  const uint64_t pageBytes = static_cast<uint64_t>(stride) * Height;
  const int64_t b = windowSize & 0xFF;
  const int64_t a = countThreshold & 0xFF;

  uint8_t* inMap = static_cast<uint8_t*>(AllocateMemory(nullptr, pixels, OV_ALLOC_ZEROFILL));
  if (!inMap) return -2;
  uint8_t* outMap = static_cast<uint8_t*>(AllocateMemory(nullptr, pixels, OV_ALLOC_ZEROFILL));
  if (!outMap) {
    FreeMemoryBlock(inMap);
    return -2;
  }
  uint8_t* result = reinterpret_cast<uint8_t*>(pSrc);
  if (*pDes != pSrc) {
    result = static_cast<uint8_t*>(AllocateMemory(*pDes, pageBytes, OV_ALLOC_ZEROFILL));
    if (!result) {
      FreeMemoryBlock(inMap);
      FreeMemoryBlock(outMap);
      return -2;
    }
    *pDes = reinterpret_cast<char*>(result);
  }
  uint8_t* src = reinterpret_cast<uint8_t*>(pSrc);
  if (polarity == 0)
    for (uint64_t i = 0; i < pageBytes; ++i) src[i] = static_cast<uint8_t>(~src[i]);

  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = src + y * stride;
    uint8_t* m = inMap + y * w;
    for (int64_t x = 0; x < w; ++x) m[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 128 : 0;
  }
  memcpy(outMap, inMap, pixels);

  /* Bands of at least 64 rows, so that recounting the column sums stays cheap. */
  const int64_t bands = (h + 63) / 64;
  OvRegionFault fault;
#pragma omp parallel if (bands > 1)
  {
    std::vector<int32_t> col;
    /* the band's column sums, made once (each band's assign reuses them) */
    const bool ready = fault.Try([&] { col.reserve(static_cast<size_t>(w)); });
#pragma omp for schedule(static)
    for (int64_t k = 0; k < bands; ++k) {
      if (!ready) continue;
      const int64_t y0 = k * 64;
      const int64_t y1 = y0 + 64 < h ? y0 + 64 : h;
      FilterBand(inMap, outMap, w, h, b, a, y0, y1, col);
    }
  }
  if (fault.Failed()) {
    /* the caller's page as it came */
    if (polarity == 0)
      for (uint64_t i = 0; i < pageBytes; ++i) src[i] = static_cast<uint8_t>(~src[i]);
    FreeMemoryBlock(inMap);
    FreeMemoryBlock(outMap);
    return -2;
  }

  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = result + y * stride;
    const uint8_t* m = outMap + y * w;
    memset(row, 0, static_cast<size_t>(stride));
    for (int64_t x = 0; x < w; ++x)
      if (m[x]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  FreeMemoryBlock(inMap);
  FreeMemoryBlock(outMap);
  return 0;
}
