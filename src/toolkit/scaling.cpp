/*
 * scaling.cpp - resize of 8-, 24- and 32-bit images with colour-mode change
 *
 *   OVScaling
 *
 * Each axis maps destination position k to a source position: for a
 * shrink, method 1 takes ceil(k S / D), method 2 rounds k S / D to nearest
 * (halves up) and method 3 takes floor(k S / D) with the fraction as an
 * 11-bit weight on the next position. An enlargement maps like the shrink
 * up to n = floor(D (S - 1) / S) and takes the last source position
 * beyond it, so that interpolation never needs a pixel past the edge.
 * Position 0 always maps to source position 0.
 *
 * The weights of a pair always sum to 2048, so a bilinear value stays in
 * 0-255 and the shifts simply truncate. Where a weight is 0 its pixel is
 * not read: the last column and row of an enlargement have no neighbour
 * inside the image.
 *
 * Bilinear rows run on the SIMD kernels of scalekernels.cpp. The four-pixel
 * sum is regrouped freely there (rows first or columns first): all its
 * products stay below 2^30, so every grouping gives the same integer
 * before the one truncating shift.
 *
 * Same-size and equal-width images are copied row by row when the pixel
 * layout does not change; a 32-bit source turned into 24-bit RGB always
 * goes pixel by pixel, so that no row is written past its 3-byte pixels.
 */
#include "toolkit/scaling.h"

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "frame/memory.h"
#include "orvane.h"
#include "toolkit/parallel.h"
#include "toolkit/scalekernels.h"

namespace {

constexpr int kOne = 2048;

/* Source position (and weight of the next position) of destination k. */
struct AxisMap {
  int pos;
  int weight;
};

/* Whether rows of the general path (step 8) use the shorter rounded range
 * of method 2's enlargement. */
enum class Use { kColumnsOrEqualWidthRows, kRows };

AxisMap MapPosition(int64_t k, int64_t s, int64_t d, int method, Use use) {
  if (k == 0 || s == d) return {static_cast<int>(k), 0};
  const int64_t num = k * s;
  const int64_t q = num / d, rem = num % d;
  if (d < s) { /* shrink */
    switch (method) {
      case 1: return {static_cast<int>(q + (rem != 0 ? 1 : 0)), 0};
      case 2: return {static_cast<int>(q + (rem >= (d + 1) / 2 ? 1 : 0)), 0};
      default: return {static_cast<int>(q), static_cast<int>(rem * kOne / d)};
    }
  }
  const int64_t n = d * (s - 1) / s; /* enlarge */
  switch (method) {
    case 1: return {static_cast<int>(q), 0};
    case 2: {
      const int64_t lastRounded = use == Use::kRows ? n - 1 : n;
      if (k > lastRounded) return {static_cast<int>(s - 1), 0};
      return {static_cast<int>(q + (rem >= (d + 1) / 2 ? 1 : 0)), 0};
    }
    default:
      if (n < 2 || k >= n) return {static_cast<int>(s - 1), 0};
      return {static_cast<int>(q), static_cast<int>(rem * kOne / d)};
  }
}

/* How the bytes of one pixel travel: count of channels, source offset of
 * the first, bytes per source and destination pixel. */
struct Layout {
  int channels;
  int srcOffset;
  int srcBytes;
  int dstBytes;
};

inline const uint8_t* Row(const uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }
inline uint8_t* Row(uint8_t* p, int y, int bpl) { return p + static_cast<int64_t>(y) * bpl; }

/* The rows below are instantiated per layout (source bytes SB, bytes
 * written CH, source offset OFF), so the per-pixel loops have no loop over
 * a runtime channel count and no branch on the mode. */
template <int SB, int CH, int OFF>
void ConvertRowOf(const uint8_t* s, uint8_t* d, int width, const int32_t* colOffset) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* sp = s + (colOffset ? colOffset[x] : static_cast<int64_t>(x) * SB) + OFF;
    uint8_t* dp = d + static_cast<int64_t>(x) * CH;
    for (int c = 0; c < CH; ++c) dp[c] = sp[c];
  }
}

template <int SB, int CH, int OFF>
void BlendRowsOf(const uint8_t* a, const uint8_t* b, int wv, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* pa = a + static_cast<int64_t>(x) * SB + OFF;
    const uint8_t* pb = b + static_cast<int64_t>(x) * SB + OFF;
    uint8_t* dp = d + static_cast<int64_t>(x) * CH;
    for (int c = 0; c < CH; ++c) dp[c] = static_cast<uint8_t>((pa[c] * (kOne - wv) + pb[c] * wv) >> 11);
  }
}

/* Bilinear row where every column lands on a source pixel (right weight
 * 0): ((p 2048) wv' + ...) >> 22 is (pn wv + p (2048 - wv)) >> 11, the
 * two rows' picked pixels blended. */
template <int SB, int CH, int OFF>
void PickBlendRowOf(const uint8_t* r0, const uint8_t* r1, int wv, uint8_t* d, int width, const int32_t* col) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = r0 + col[x] + OFF;
    const uint8_t* pn = r1 + col[x] + OFF;
    uint8_t* dp = d + static_cast<int64_t>(x) * CH;
    for (int c = 0; c < CH; ++c) dp[c] = static_cast<uint8_t>((pn[c] * wv + p[c] * (kOne - wv)) >> 11);
  }
}

/* The row kernels of one layout. */
struct RowKernels {
  void (*convert)(const uint8_t*, uint8_t*, int, const int32_t*);
  void (*pickBlend)(const uint8_t*, const uint8_t*, int, uint8_t*, int, const int32_t*);
  void (*blend)(const uint8_t*, const uint8_t*, int, uint8_t*, int);
};

template <int SB, int CH, int OFF>
constexpr RowKernels KernelsOf() {
  return {ConvertRowOf<SB, CH, OFF>, PickBlendRowOf<SB, CH, OFF>, BlendRowsOf<SB, CH, OFF>};
}

RowKernels KernelsFor(const Layout& l) {
  if (l.srcBytes == 1) return KernelsOf<1, 1, 0>();
  if (l.srcBytes == 3) return KernelsOf<3, 3, 0>();
  if (l.channels == 4) return KernelsOf<4, 4, 0>();
  return l.srcOffset == 1 ? KernelsOf<4, 3, 1>() : KernelsOf<4, 3, 0>();
}

}  // namespace

int OVScaling(const unsigned char* src, int srcWidth, int srcHeight, int srcBytesPerLine, int srcMode, char** dst,
              int dstWidth, int dstHeight, int dstBytesPerLine, int dstMode, int bitsPerPixel, int method) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return SS_MODEUNSUPPORTED;
  if (bitsPerPixel == 32 && dstMode != OV_MODE_COLOR && dstMode != srcMode) return SS_ILLEGALDATA;
  const int srcB = bitsPerPixel / 8;
  const bool toRgb = bitsPerPixel == 32 && dstMode == OV_MODE_COLOR &&
                     (srcMode == OV_MODE_COLOR32 || srcMode == OV_MODE_COLOR32R);
  const Layout layout{toRgb ? 3 : srcB, toRgb && srcMode == OV_MODE_COLOR32R ? 1 : 0, srcB, toRgb ? 3 : srcB};
  /* An image that cannot be read or written as described is refused
   * before anything is allocated. */
  if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 ||
      static_cast<int64_t>(srcWidth) * srcB > srcBytesPerLine ||
      static_cast<int64_t>(dstWidth) * layout.dstBytes > dstBytesPerLine)
    return SS_ILLEGALDATA;

  bool allocated = false;
  if (*dst == nullptr) {
    *dst = static_cast<char*>(AllocateMemory(
        nullptr, static_cast<uint64_t>(dstBytesPerLine) * static_cast<uint64_t>(dstHeight), OV_ALLOC_ZEROFILL));
    if (*dst == nullptr) return SS_LOWMEMORY;
    allocated = true;
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(*dst);
  const int64_t pixels = static_cast<int64_t>(dstWidth) * dstHeight;
  const RowKernels rows = KernelsFor(layout);

  if (srcWidth == dstWidth && srcHeight == dstHeight) {
    if (toRgb) {
#pragma omp parallel for schedule(static) if (OvWorthThreads(pixels))
      for (int y = 0; y < dstHeight; ++y)
        rows.convert(Row(src, y, srcBytesPerLine), Row(out, y, dstBytesPerLine), dstWidth, nullptr);
    } else if (srcBytesPerLine == dstBytesPerLine) {
      memcpy(out, src, static_cast<size_t>(dstHeight) * static_cast<size_t>(dstBytesPerLine));
    } else {
      for (int y = 0; y < dstHeight; ++y)
        memcpy(Row(out, y, dstBytesPerLine), Row(src, y, srcBytesPerLine), static_cast<size_t>(srcB) * dstWidth);
    }
    return 0;
  }
  if (method < 1 || method > 3) return 0;

  if (srcWidth == dstWidth) {
    const size_t rowBytes = static_cast<size_t>(srcB) * dstWidth;
#pragma omp parallel for schedule(static) if (OvWorthThreads(pixels))
    for (int y = 0; y < dstHeight; ++y) {
      const AxisMap m = MapPosition(y, srcHeight, dstHeight, method, Use::kColumnsOrEqualWidthRows);
      const uint8_t* a = Row(src, m.pos, srcBytesPerLine);
      uint8_t* d = Row(out, y, dstBytesPerLine);
      if (m.weight != 0) {
        rows.blend(a, Row(src, m.pos + 1, srcBytesPerLine), m.weight, d, dstWidth);
      } else if (toRgb) {
        rows.convert(a, d, dstWidth, nullptr);
      } else {
        memcpy(d, a, rowBytes);
      }
    }
    return 0;
  }

  /* Bilinear rows of the general path work from per-byte tables: the
   * source byte of the left pixel and the left weight of every destination
   * byte. Where the bytes of four destination bytes lie within 16 source
   * bytes (shrinks down to about a third, every enlargement), a block table
   * lets the row kernel pick and weigh them four at a time; otherwise the
   * two rows are blended into a 32-bit work line (one per thread) that the
   * kernel interpolates from. */
  const bool interpolate = method == 3;
  const int lanes = dstWidth * layout.dstBytes;
  const int blocks = lanes / 4;
  const int rowBytes = srcWidth * srcB;
  const int threads = OvWorthThreads(pixels) ? std::max(1, omp_get_max_threads()) : 1;
  const int64_t lineInts = (static_cast<int64_t>(rowBytes) + kOvScaleLinePad + 15) / 16 * 16;
  /* 16-byte pick and weight entries of the blocks first, then the
   * column, lane and block tables and the work lines. */
  const uint64_t tableBytes =
      4 * static_cast<uint64_t>(dstWidth) +
      (interpolate ? 36 * static_cast<uint64_t>(blocks) + 8 * static_cast<uint64_t>(lanes) +
                         4 * static_cast<uint64_t>(lineInts) * static_cast<uint64_t>(threads)
                   : 0);
  uint8_t* table = static_cast<uint8_t*>(AllocateMemory(nullptr, tableBytes, OV_ALLOC_ZEROFILL));
  if (table == nullptr) {
    if (allocated) {
      FreeMemory(*dst);
      *dst = nullptr;
    }
    return SS_LOWMEMORY;
  }
  const int64_t pickBytes = interpolate ? 16 * static_cast<int64_t>(blocks) : 0;
  uint8_t* blockPick = table;
  int16_t* blockWeight = reinterpret_cast<int16_t*>(table + pickBytes);
  int32_t* colOffset = reinterpret_cast<int32_t*>(table + 2 * pickBytes);
  int32_t* laneAt = colOffset + dstWidth;
  int32_t* laneW = laneAt + (interpolate ? lanes : 0);
  int32_t* blockBase = laneW + (interpolate ? lanes : 0);
  int32_t* lines = blockBase + (interpolate ? blocks : 0);
  bool exactColumns = true;
  int looseBlocks = 0;
  const int dstB = layout.dstBytes;
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
#pragma omp for schedule(static) reduction(&& : exactColumns)
    for (int x = 0; x < dstWidth; ++x) {
      const AxisMap m = MapPosition(x, srcWidth, dstWidth, method, Use::kColumnsOrEqualWidthRows);
      colOffset[x] = m.pos * srcB;
      exactColumns = exactColumns && m.weight == 0;
      if (interpolate) {
        for (int c = 0; c < dstB; ++c) {
          laneAt[x * dstB + c] = colOffset[x] + layout.srcOffset + c;
          laneW[x * dstB + c] = kOne - m.weight;
        }
      }
    }
    if (interpolate) {
#pragma omp for schedule(static) reduction(+ : looseBlocks)
      for (int b = 0; b < blocks; ++b) {
        const int32_t s = std::min(std::min(laneAt[4 * b], laneAt[4 * b + 1]),
                                   std::min(laneAt[4 * b + 2], laneAt[4 * b + 3]));
        bool fits = s + 16 <= rowBytes;
        for (int l = 0; l < 4 && fits; ++l) {
          const int32_t at = laneAt[4 * b + l] - s, w = laneW[4 * b + l];
          const int32_t right = w == kOne ? at : at + srcB;
          fits = right <= 15;
          if (!fits) break;
          blockPick[16 * b + 4 * l] = static_cast<uint8_t>(at);
          blockPick[16 * b + 4 * l + 1] = 0x80;
          blockPick[16 * b + 4 * l + 2] = static_cast<uint8_t>(right);
          blockPick[16 * b + 4 * l + 3] = 0x80;
          blockWeight[8 * b + 2 * l] = static_cast<int16_t>(w);
          blockWeight[8 * b + 2 * l + 1] = static_cast<int16_t>(kOne - w);
        }
        blockBase[b] = fits ? s : -1;
        looseBlocks += fits ? 0 : 1;
      }
    }
    const bool byBlocks = static_cast<int64_t>(looseBlocks) * 8 <= blocks;
    int32_t* line = interpolate ? lines + lineInts * omp_get_thread_num() : nullptr;
#pragma omp for schedule(static)
    for (int y = 0; y < dstHeight; ++y) {
      const AxisMap m = MapPosition(y, srcHeight, dstHeight, method, Use::kRows);
      const uint8_t* r0 = Row(src, m.pos, srcBytesPerLine);
      uint8_t* d = Row(out, y, dstBytesPerLine);
      if (!interpolate) {
        rows.convert(r0, d, dstWidth, colOffset);
        continue;
      }
      const int wv = m.weight;
      const uint8_t* r1 = wv != 0 ? Row(src, m.pos + 1, srcBytesPerLine) : nullptr;
      if (exactColumns) {
        if (r1 == nullptr)
          rows.convert(r0, d, dstWidth, colOffset);
        else
          rows.pickBlend(r0, r1, wv, d, dstWidth, colOffset);
        continue;
      }
      if (byBlocks)
        OVScaleBilinearBlocks(r0, r1, wv, blockBase, blockPick, blockWeight, blocks, laneAt, laneW, srcB, lanes, d);
      else
        OVScaleBilinearRow(r0, r1 != nullptr ? r1 : r0, wv, rowBytes, line, laneAt, laneW, srcB, lanes, d);
    }
  }
  FreeMemory(table);
  return 0;
}
