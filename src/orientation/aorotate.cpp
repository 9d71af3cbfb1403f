/*
 * aorotate.cpp - image rotation and edge-clearing helpers of the stroke path
 *
 *   Rotation     AORotateImage, AOAllocRotateTarget
 *   Edges        AOClearRowEnds
 *
 * The rotation is integer throughout: cos and sin of the angle scaled by
 * 2048 and truncated, linear tables k x that value for the output positions,
 * and a 2049 x 256 product table that turns the horizontal weights into
 * look-ups; only the two row weights are multiplied, and one shift by 22
 * ends each sample. A source position (sx, sy) in 1/2048 pixel splits by
 * arithmetic shifts, so positions left of or above the origin go to the next
 * lower pixel and come out as `fill`.
 *
 * The linear tables cover every output coordinate, negative ones included
 * (read as -table[-k]), so an output block starting left of or above the
 * origin stays inside them. Rows are independent and run in parallel; each
 * output byte depends only on its own position.
 */
#include "orientation/aorotate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "frame/memory.h"
#include "toolkit/matrix.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr int kOne = 2048; /* 11 fraction bits */

/* table[k] = k x step for k = 0..count-1. */
void LinearTable(int64_t* table, int64_t count, int64_t step) {
  for (int64_t k = 0; k < count; ++k) table[k] = k * step;
}

inline int64_t Lookup(const int64_t* table, int64_t k) { return k >= 0 ? table[k] : -table[-k]; }

}  // namespace

int AORotateImage(const uint8_t* pSrc, uint8_t* pDst, int iBitsPerPixel, int32_t iWidth, int32_t iHeight,
                  int32_t iRowStart, int32_t iRowEnd, int32_t iColumnStart, double dAngle, int32_t iColumnEnd,
                  uint8_t byFill) {
  if (iBitsPerPixel != 8 && iBitsPerPixel != 24) return -1;
  if (!pSrc || !pDst) return -1;
  if (iRowEnd <= iRowStart || iColumnEnd <= iColumnStart) return 0;
  const int64_t channels = iBitsPerPixel == 24 ? 3 : 1;
  const int64_t width = std::max(iWidth, 0), height = std::max(iHeight, 0);
  const int64_t bytesPerRow = width * channels;

  const double radians = -dAngle * kRadiansPerDegree;
  const int64_t Kc = static_cast<int64_t>(std::cos(radians) * kOne);
  const int64_t Ks = static_cast<int64_t>(std::sin(radians) * kOne);

  const int64_t reach = std::max({std::llabs(iRowStart), std::llabs(iRowEnd), std::llabs(iColumnStart),
                                  std::llabs(iColumnEnd)});
  const int64_t linearCount = reach + 1;
  OvBuffer<int64_t> cosT(static_cast<int64_t*>(AllocateMemory(nullptr, uint64_t(linearCount) * 8, 0)));
  if (!cosT) return -1000;
  OvBuffer<int64_t> sinT(static_cast<int64_t*>(AllocateMemory(nullptr, uint64_t(linearCount) * 8, 0)));
  if (!sinT) return -1000;
  OvBuffer<int64_t> rowT(static_cast<int64_t*>(AllocateMemory(nullptr, uint64_t(height + 1) * 8, 0)));
  if (!rowT) return -1000;
  OvBuffer<int64_t> colT;
  if (channels == 3) {
    colT.reset(static_cast<int64_t*>(AllocateMemory(nullptr, uint64_t(std::max<int64_t>(width, 1)) * 8, 0)));
    if (!colT) return -1000;
    LinearTable(colT.get(), width, 3);
  }
  OvBuffer<int64_t> product(static_cast<int64_t*>(AllocateMemory(nullptr, uint64_t(kOne + 1) * 256 * 8, 0)));
  if (!product) return -1000;
  LinearTable(cosT.get(), linearCount, Kc);
  LinearTable(sinT.get(), linearCount, Ks);
  LinearTable(rowT.get(), height + 1, bytesPerRow);
  int64_t* const P = product.get();
  for (int64_t w = 0; w <= kOne; ++w)
    for (int64_t v = 0; v < 256; ++v) P[w * 256 + v] = w * v;

  const int64_t outColumns = int64_t{iColumnEnd} - iColumnStart;
  const int64_t outRowBytes = outColumns * channels;
  const int64_t rowCount = int64_t{iRowEnd} - iRowStart;
  const int64_t* const ct = cosT.get();
  const int64_t* const st = sinT.get();
  const int64_t* const rt = rowT.get();
  const int64_t* const xt = colT.get();

  auto run = [&](auto channelCount) {
    constexpr int64_t C = decltype(channelCount)::value;
#pragma omp parallel for schedule(static) if (rowCount * outColumns > 65536)
    for (int64_t j = 0; j < rowCount; ++j) {
      const int64_t y = iRowStart + j;
      uint8_t* out = pDst + j * outRowBytes;
      const int64_t yc = Lookup(ct, y), ys = Lookup(st, y);
      for (int64_t x = iColumnStart; x < iColumnEnd; ++x, out += C) {
        const int64_t sx = Lookup(ct, x) + ys;
        const int64_t sy = yc - Lookup(st, x);
        const int64_t X = sx >> 11, Y = sy >> 11;
        if (X < 0 || Y < 0 || X > width - 2 || Y > height - 2) {
          for (int64_t c = 0; c < C; ++c) out[c] = byFill;
          continue;
        }
        const int64_t fx = sx - (X << 11), fy = sy - (Y << 11);
        const int64_t* const left = P + (kOne - fx) * 256;
        const int64_t* const right = P + fx * 256;
        const uint8_t* p = pSrc + rt[Y] + (C == 3 ? xt[X] : X);
        const uint8_t* q = p + bytesPerRow;
        for (int64_t c = 0; c < C; ++c) {
          const int64_t upper = left[p[c]] + right[p[c + C]];
          const int64_t lower = left[q[c]] + right[q[c + C]];
          out[c] = static_cast<uint8_t>((upper * (kOne - fy) + lower * fy) >> 22);
        }
      }
    }
  };
  if (channels == 3) run(std::integral_constant<int64_t, 3>());
  else run(std::integral_constant<int64_t, 1>());
  return 0;
}

int AOAllocRotateTarget(uint8_t** ppImage, int32_t* piWidth, int32_t* piHeight, int iBitsPerPixel, int32_t iTop,
                        int32_t iBottom, int32_t iLeft, int32_t iRight) {
  if (!ppImage || !piWidth || !piHeight) return -1002;
  if (iRight <= iLeft || iBottom <= iTop) return -1002;
  const int64_t width = int64_t{iRight} - iLeft, height = int64_t{iBottom} - iTop;
  if (width > INT32_MAX || height > INT32_MAX) return -1001;
  const int64_t bytes = height * width * (iBitsPerPixel == 8 ? 1 : 3); /* below 2^64: both below 2^31 */
  if (bytes > INT32_MAX) return -1001;
  uint8_t* image = nullptr;
  if (!OVAllocByteBuffer(static_cast<int>(bytes), &image) || !image) return -1001;
  *ppImage = image;
  *piWidth = static_cast<int32_t>(width);
  *piHeight = static_cast<int32_t>(height);
  return 0;
}

int AOClearRowEnds(uint8_t* pImage, int iBitsPerPixel, int32_t iWidth, int32_t iHeight, uint8_t byFill) {
  if (iBitsPerPixel != 8 && iBitsPerPixel != 24) return -1;
  if (!pImage) return -1;
  if (iWidth <= 0 || iHeight <= 0) return 0;
  const int64_t channels = iBitsPerPixel == 24 ? 3 : 1;
  const int64_t rowBytes = int64_t{iWidth} * channels;
  auto paint = [&](uint8_t* px) { std::memset(px, byFill, size_t(channels)); };
  for (int64_t y = 0; y < iHeight; ++y) {
    uint8_t* row = pImage + y * rowBytes;
    for (int64_t x = 0; x < iWidth && row[x * channels] != byFill; ++x) paint(row + x * channels);
    for (int64_t x = iWidth - 1; x >= 0 && row[x * channels] != byFill; --x) paint(row + x * channels);
  }
  return 0;
}
