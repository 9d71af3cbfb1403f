/*
 * cdcbackground.cpp - the band of bare backing above the leading edge
 *
 *   cdcGetBackground
 *
 * Every column is followed down from the row farthest from the document;
 * two blocks of k rows are compared at each step and the first row where
 * their means (luma, then the two chroma differences) part by more than
 * the tolerances is that column's leading edge, moved up by a few rows.
 * The band is as high as the shallowest column, except that a column
 * whose edge lies far above its neighbours' (a speck of dirt on the glass,
 * a dark line) is left out of the height and patched from the kept column
 * on its left in the copy.
 */
#include "cropdeskew/cdcbackground.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcparallel.h"
#include "frame/memory.h"
#include "toolkit/samplekernels.h"

namespace {

constexpr const char* kUnit = "CDCGetBackground";

/* Luma of the band test. */
inline int Luma8(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

/* The edge search of one block of columns, row by row: at row j every
 * column of the block compares its two blocks of K rows (j .. j+K-1 and
 * j+K .. j+2K-1) at once, and a column that ends keeps the first row where
 * it did. The rows under the blocks are kept in a ring of 2K slots of the
 * block's luma (and red and blue), so that each pixel is read once. */
constexpr int kEdgeBlock = 64;

struct EdgeSearch {
  const unsigned char* src;
  int64_t stride;
  int channels, pr, pg, pb;
  int rows, lumStep, chrStep, removeLines;
};

template <int K, bool kColour>
void ColumnEdges(const EdgeSearch& s, int x0, int n, int* pBgPosY) {
  constexpr int k2 = 2 * K;
  int32_t Yr[k2][kEdgeBlock], Rr[k2][kEdgeBlock], Br[k2][kEdgeBlock];
  bool ended[kEdgeBlock];
  unsigned char ends[kEdgeBlock];
  for (int x = 0; x < n; ++x) ended[x] = false;
  auto load = [&](int row) {
    const unsigned char* p = s.src + row * s.stride + static_cast<int64_t>(x0) * s.channels;
    int32_t* y = Yr[row % k2];
    if (kColour) {
      int32_t* r = Rr[row % k2];
      int32_t* b = Br[row % k2];
      for (int x = 0; x < n; ++x, p += s.channels) {
        r[x] = p[s.pr];
        b[x] = p[s.pb];
        y[x] = Luma8(p[s.pr], p[s.pg], p[s.pb]);
      }
    } else {
      for (int x = 0; x < n; ++x) y[x] = p[x];
    }
  };
  if (s.rows > 0)
    for (int row = 0; row < k2 - 1; ++row) load(row);
  int open = n;
  for (int j = 0; j < s.rows && open > 0; ++j) {
    load(j + k2 - 1);
    const int32_t* ya[K];
    const int32_t* yb[K];
    const int32_t* ra[K];
    const int32_t* rb[K];
    const int32_t* ba[K];
    const int32_t* bb[K];
    for (int i = 0; i < K; ++i) {
      ya[i] = Yr[(j + i) % k2];
      yb[i] = Yr[(j + K + i) % k2];
      ra[i] = Rr[(j + i) % k2];
      rb[i] = Rr[(j + K + i) % k2];
      ba[i] = Br[(j + i) % k2];
      bb[i] = Br[(j + K + i) % k2];
    }
    OVBackingBlockStep(ya, yb, kColour ? ra : nullptr, rb, ba, bb, K, n, s.lumStep, s.chrStep, ends);
    for (int x = 0; x < n; ++x)
      if (ends[x] && !ended[x]) {
        ended[x] = true;
        pBgPosY[x0 + x] = std::max(0, j - s.removeLines);
        --open;
      }
  }
}

}  // namespace

int cdcGetBackground(const unsigned char* pSrc, unsigned char* pDst, int nWidth, int nHeight, int nDepth,
                     int nChannels, int nChannelSeq, int nSrcBytesPerLine, int nXRes, int nYRes, int nBgMemHeight,
                     int nDstBytesPerLine, int nLumDiff, int nChrDiff, int* pnBgHeight, int* pnIsBlackDoc) {
  CDC_LOG(kUnit, 7, "In\n");
  if (pnBgHeight) *pnBgHeight = 0;
  if (pnIsBlackDoc) *pnIsBlackDoc = 0;
  auto out = [&](int msg) {
    if (pnBgHeight) CDC_LOG(kUnit, 5, "Out: pnBgHeight[0] = %d\n", *pnBgHeight);
    if (pnIsBlackDoc) CDC_LOG(kUnit, 5, "Out: pnIsBlackDoc[0] = %d\n", *pnIsBlackDoc);
    CDC_LOG(kUnit, 5, "MSGOut: %d\n", msg);
    return msg;
  };
  const int MinBackgroundLines = static_cast<int>(0.04 * nYRes + 0.5);
  const int BackgroundRemoveLines = nYRes > 299 ? 6 : 3;
  const int BackgroundBlockLines = nYRes > 299 ? 4 : 2;
  const int BackgroundAvgRadius = nXRes > 299 ? 4 : 2;
  if (nBgMemHeight < MinBackgroundLines) {
    CDC_LOG(kUnit, 3, "Warning!! - Set nBgMemHeight with MinBackgroundLines. Original nBgMemHeight=%d\n",
            nBgMemHeight);
    nBgMemHeight = MinBackgroundLines;
  }
  if (nBgMemHeight > nHeight - BackgroundRemoveLines) {
    CDC_LOG(kUnit, 3,
            "Warning!! - nBgMemHeight > nHeight - BackgroundRemoveLines, limit the nBgMemHeight value. Original=%d, "
            "new=%d\n",
            nBgMemHeight, nHeight - BackgroundRemoveLines);
    nBgMemHeight = nHeight - BackgroundRemoveLines;
  }
  if (pnBgHeight == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arugments.\n");
    return out(-2);
  }
  if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq > 5) {
    CDC_LOG(kUnit, 1, "Error!! Unsopported mode.\n");
    return out(-4);
  }
  /* Rows must hold their pixels, in the source and in the copy. */
  const int64_t rowBytes = static_cast<int64_t>(nWidth) * nChannels;
  if (pSrc == nullptr || pDst == nullptr || nWidth <= 0 || nXRes <= 0 || nYRes <= 0 ||
      std::llabs(static_cast<int64_t>(nSrcBytesPerLine)) < rowBytes || nDstBytesPerLine < rowBytes) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arugments.\n");
    return out(-2);
  }
  if (nBgMemHeight < MinBackgroundLines) {
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    return out(103);
  }
  int seq[4];
  const int msg = cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq);
  if (msg < 1) return out(msg);

  const int W = nWidth;
  const uint64_t roiBytes = static_cast<uint64_t>(W);
  const uint64_t posBytes = static_cast<uint64_t>(W) * sizeof(int);
  auto* pROI = static_cast<unsigned char*>(cdcAllocInternal(nullptr, roiBytes));
  if (pROI == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(roiBytes));
    return out(-9);
  }
  auto* pBgPosY = static_cast<int*>(cdcAllocInternal(nullptr, posBytes));
  auto* pBgPosAvgY = pBgPosY ? static_cast<int*>(cdcAllocInternal(nullptr, posBytes)) : nullptr;
  auto release = [&] {
    CDC_LOG(kUnit, 9, "In: Free memory-pROI=%p\n", static_cast<void*>(pROI));
    FreeMemoryInternal(pROI);
    CDC_LOG(kUnit, 9, "In: Free memory-pBgPosY=%p\n", static_cast<void*>(pBgPosY));
    FreeMemoryInternal(pBgPosY);
    CDC_LOG(kUnit, 9, "In: Free memory-pBgPosAvgY=%p\n", static_cast<void*>(pBgPosAvgY));
    FreeMemoryInternal(pBgPosAvgY);
  };
  if (pBgPosAvgY == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(posBytes));
    release();
    return out(-9);
  }
  std::memset(pROI, 255, static_cast<size_t>(W));
  std::fill(pBgPosY, pBgPosY + W, nBgMemHeight);

  const int k = BackgroundBlockLines;
  int R = BackgroundRemoveLines + nBgMemHeight;
  while (R > 0 && R + 2 * k > nHeight) --R;
  const bool colour = nChannels != 1;
  const int pr = seq[0], pg = colour ? seq[1] : 0, pb = colour ? seq[2] : 0;
  const int64_t stride = nSrcBytesPerLine;
  const int lumStep = nLumDiff + 12, chrStep = nChrDiff + 6;
  auto rowPtr = [&](int j) { return pSrc + j * stride; };

  /* Edge search: each column on its own, so the columns split freely,
   * in blocks handed to whichever thread is free. */
  const int blocks = (W + kEdgeBlock - 1) / kEdgeBlock;
  const EdgeSearch es{pSrc, stride, nChannels, pr, pg, pb, R, lumStep, chrStep, BackgroundRemoveLines};
  CdcParallelFor(static_cast<int64_t>(W) * R * (colour ? 4 : 2), 0, blocks, 1, [&](int blk) {
    const int x0 = blk * kEdgeBlock, n = std::min(kEdgeBlock, W - x0);
    if (k == 4)
      colour ? ColumnEdges<4, true>(es, x0, n, pBgPosY) : ColumnEdges<4, false>(es, x0, n, pBgPosY);
    else
      colour ? ColumnEdges<2, true>(es, x0, n, pBgPosY) : ColumnEdges<2, false>(es, x0, n, pBgPosY);
  });

  const int r = BackgroundAvgRadius;
#pragma omp parallel for schedule(static) if (W >= (1 << 20))
  for (int x = 0; x < W; ++x) {
    int sum = 0, n = 0;
    for (int u = std::max(0, x - r); u <= std::min(W - 1, x + r); ++u)
      if (u != x) {
        sum += pBgPosY[u];
        ++n;
      }
    pBgPosAvgY[x] = n > 0 ? sum / n : pBgPosY[x];
  }

  const int T = static_cast<int>(0.1 * nYRes + 0.5);
  int leftOut = 0, x = 0;
  for (; x < W && pBgPosY[x] < MinBackgroundLines; ++x)
    if (pBgPosAvgY[x] - pBgPosY[x] > T) {
      pROI[x] = 0;
      ++leftOut;
    }
  if (x == W) {
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    release();
    return out(103);
  }
  int h = pBgPosY[x];
  for (++x; x < W; ++x) {
    if (pBgPosY[x] < MinBackgroundLines && pBgPosAvgY[x] - pBgPosY[x] > T) {
      pROI[x] = 0;
      ++leftOut;
    } else {
      h = std::min(h, pBgPosY[x]);
    }
  }

  if (h < std::max(6, static_cast<int>(0.02 * nYRes + 0.5)) || leftOut > static_cast<int>(0.3 * W + 0.5)) {
    if (pnIsBlackDoc && h > 0) {
      int64_t sum = 0;
      for (int j = 0; j < h; ++j) {
        const unsigned char* row = rowPtr(j);
        for (int u = 0; u < W; ++u) {
          const unsigned char* p = row + static_cast<int64_t>(u) * nChannels;
          sum += colour ? Luma8(p[pr], p[pg], p[pb]) : p[0];
        }
      }
      const int64_t n = static_cast<int64_t>(h) * W;
      if ((sum + n / 2) / n <= 63) *pnIsBlackDoc = 1;
    }
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    release();
    return out(103);
  }

  const int c = std::min(h, nBgMemHeight);
  const size_t copyBytes = static_cast<size_t>(
      std::min<int64_t>(std::min<int64_t>(std::llabs(static_cast<int64_t>(nSrcBytesPerLine)), nDstBytesPerLine), rowBytes));
  auto dstRow = [&](int j) { return pDst + static_cast<int64_t>(j) * nDstBytesPerLine; };
  for (int j = 0; j < c; ++j) std::memcpy(dstRow(j), rowPtr(j), copyBytes);
  int band = c;
  if (c < MinBackgroundLines) {
    for (int u = 0; c + u < MinBackgroundLines; ++u) std::memcpy(dstRow(c + u), dstRow(u < c ? c - 1 - u : 0), copyBytes);
    band = MinBackgroundLines;
  }
  *pnBgHeight = band;

  if (leftOut > 0) {
    int firstKept = 0;
    while (pROI[firstKept] == 0) ++firstKept;
    const int bytes = colour ? 3 : 1;
    /* Rows are independent; along a row the left-to-right rule is kept. */
#pragma omp parallel for schedule(static) if (static_cast<int64_t>(W) * band >= (int64_t{1} << 20))
    for (int j = 0; j < band; ++j) {
      unsigned char* row = dstRow(j);
      if (pROI[0] == 0) std::memcpy(row, row + static_cast<int64_t>(firstKept) * nChannels, bytes);
      for (int u = 1; u < W; ++u)
        if (pROI[u] == 0)
          std::memcpy(row + static_cast<int64_t>(u) * nChannels, row + static_cast<int64_t>(u - 1) * nChannels, bytes);
    }
  }
  release();
  if (*pnBgHeight < MinBackgroundLines) {
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    *pnBgHeight = 0;
    return out(103);
  }
  return out(msg);
}
