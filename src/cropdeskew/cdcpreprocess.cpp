/*
 * cdcpreprocess.cpp - carried strips, the sample image and the first box
 *
 *   Carried rows     cdcSetTopExImageNext, cdcSetTopImageNext
 *   Sample image     cdcPreprocessing
 *   First box        cdcFindInitPositions
 *
 * A page comes in strips. The detection call of a strip keeps the strip's
 * last rows (at most a quarter of the width) so that the next strip of the
 * same side can look above its own first row; the output call keeps the rows
 * it was given below the strip. Both are joined into the side's top strip by
 * the next detection call's settings step.
 *
 * The first box: columns sampled across the edge map give the first edge
 * row of each; lone columns at the ends are trimmed when their neighbour a
 * little inward holds hardly any edge. The top and the bottom are where the
 * edge density of a band of rows rises clearly above that of the band before
 * it, scanning down and up; the median first rows keep the top from being
 * fooled by a dirty band above the document.
 */
#include "cropdeskew/cdcpreprocess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cropdeskew/cdclog.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "toolkit/parallel.h"

namespace {

constexpr const char* kUnit = "CDCFindBoundary";

/* ---- carried rows -------------------------------------------------------- */

/* Frees a kept block of the side and its IR companion. */
void FreeKept(uint8_t*& pRows, uint8_t*& pIRRows, const char* szRows, const char* szIR, const char* szFunc) {
  if (pRows != nullptr) {
    CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-%s=%p\n", szRows, (void*)pRows);
    FreeMemoryInternal(pRows);
    pRows = nullptr;
  }
  if (pIRRows != nullptr) {
    CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-%s=%p\n", szIR, (void*)pIRRows);
    FreeMemoryInternal(pIRRows);
    pIRRows = nullptr;
  }
}

/* Copies rows [nFrom, nFrom + nCount) of the row pointers, and of the
 * contiguous IR rows when bIR, into new blocks. 1, -2, -9. */
int CopyRows(const uint8_t* const* ppRows, int nFrom, int nCount, int nBytesPerLine, bool bIR,
             const uint8_t* pIRRows, int nIRBytesPerLine, uint8_t** ppOut, uint8_t** ppIROut,
             const char* szFunc) {
  *ppOut = nullptr;
  *ppIROut = nullptr;
  if (nBytesPerLine < 1) return -2;
  if (bIR && (pIRRows == nullptr || nIRBytesPerLine < 1)) {
    CDC_LOG_AS(kUnit, 1, szFunc, "Error!! Wrong parameters.\n");
    return -2;
  }
  for (int r = 0; r < nCount; ++r)
    if (ppRows[nFrom + r] == nullptr) return -2;
  const uint64_t nSize = (uint64_t)nCount * (uint64_t)nBytesPerLine;
  uint8_t* pOut = (uint8_t*)cdcAllocInternal(nullptr, nSize);
  if (pOut == nullptr) {
    CDC_LOG_AS(kUnit, 1, szFunc, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nSize);
    return -9;
  }
  for (int r = 0; r < nCount; ++r)
    std::memcpy(pOut + (size_t)r * nBytesPerLine, ppRows[nFrom + r], (size_t)nBytesPerLine);
  if (bIR) {
    const uint64_t nIRSize = (uint64_t)nCount * (uint64_t)nIRBytesPerLine;
    uint8_t* pIR = (uint8_t*)cdcAllocInternal(nullptr, nIRSize);
    if (pIR == nullptr) {
      CDC_LOG_AS(kUnit, 1, szFunc, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nIRSize);
      FreeMemoryInternal(pOut);
      return -9;
    }
    std::memcpy(pIR, pIRRows + (size_t)nFrom * nIRBytesPerLine, (size_t)nIRSize);
    *ppIROut = pIR;
  }
  *ppOut = pOut;
  return 1;
}

/* ---- first box ----------------------------------------------------------- */

inline bool IsEdgePixel(uint8_t v) { return v >= 16; }

/* Edge pixels of column x over rows 0..H-1; columns off the map have none. */
int CountColumn(const uint8_t* pEdge, int nStride, int W, int H, int x) {
  if (x < 0 || x >= W) return 0;
  int nCount = 0;
#pragma omp parallel for schedule(static) reduction(+ : nCount) if (OvWorthThreads((int64_t)H * 64))
  for (int y = 0; y < H; ++y) nCount += IsEdgePixel(pEdge[(int64_t)y * nStride + x]) ? 1 : 0;
  return nCount;
}

/* Sum over all columns of the edge pixels in rows [y0, y1) of the column,
 * each column counting at most nCap (no cap when nCap < 0). */
int CountBand(const uint8_t* pEdge, int nStride, int W, int y0, int y1, int nCap) {
  if (y1 <= y0) return 0;
  int nCount = 0;
#pragma omp parallel for schedule(static) reduction(+ : nCount) if (OvWorthThreads((int64_t)W * (y1 - y0) * 8))
  for (int x = 0; x < W; ++x) {
    int c = 0;
    for (int y = y0; y < y1; ++y) c += IsEdgePixel(pEdge[(int64_t)y * nStride + x]) ? 1 : 0;
    nCount += (nCap >= 0 && c > nCap) ? nCap : c;
  }
  return nCount;
}

}  // namespace

/* ---- carried rows -------------------------------------------------------- */

int cdcSetTopExImageNext(CDCInputInfo* pIn, const uint8_t* const* ppRows, int nWidth, int nRows,
                         int nBytesPerLine, const uint8_t* pIRRows, int nIRBytesPerLine) {
  CDC_LOG(kUnit, 4, "In\n");
  int nRet = 1;
  if (pIn == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const bool bRear = pIn->nIsRearSide != 0;
  int g = std::min(nRows, (int)(nWidth * 0.25));
  if (pIn->IsPageMode || ppRows == nullptr || nRows < 1 || g < 0) g = 0;
  uint8_t *pNew = nullptr, *pNewIR = nullptr;
  if (g > 0) {
    const bool bIR = (bRear ? pIn->nHasIRB : pIn->nHasIRA) != 0;
    nRet = CopyRows(ppRows, nRows - g, g, nBytesPerLine, bIR, pIRRows, nIRBytesPerLine, &pNew, &pNewIR, __func__);
  }
  if (nRet == 1) {
    uint8_t*& pKept = bRear ? pIn->pTopExImageBNext : pIn->pTopExImageANext;
    uint8_t*& pKeptIR = bRear ? pIn->pTopExIRImageBNext : pIn->pTopExIRImageANext;
    FreeKept(pKept, pKeptIR, bRear ? "pTopExImageBNext" : "pTopExImageANext",
             bRear ? "pTopExIRImageBNext" : "pTopExIRImageANext", __func__);
    pKept = pNew;
    pKeptIR = pNewIR;
    (bRear ? pIn->nTopExImageBNextLines : pIn->nTopExImageANextLines) = g;
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", nRet);
  return nRet;
}

int cdcSetTopImageNext(CDCInputInfo* pIn, const uint8_t* const* ppRows, int nRows, int nBytesPerLine,
                       const uint8_t* pIRRows, int nIRBytesPerLine) {
  CDC_LOG(kUnit, 4, "In\n");
  int nRet = 1;
  if (pIn == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const bool bRear = pIn->nIsRearSide != 0;
  int n = nRows;
  if (pIn->IsPageMode || ppRows == nullptr || nRows <= 0) n = 0;
  uint8_t *pNew = nullptr, *pNewIR = nullptr;
  if (n > 0) {
    const bool bIR = (bRear ? pIn->nHasIRB : pIn->nHasIRA) != 0;
    nRet = CopyRows(ppRows, 0, n, nBytesPerLine, bIR, pIRRows, nIRBytesPerLine, &pNew, &pNewIR, __func__);
  }
  if (nRet == 1) {
    uint8_t*& pKept = bRear ? pIn->pTopImageBNext : pIn->pTopImageANext;
    uint8_t*& pKeptIR = bRear ? pIn->pTopIRImageBNext : pIn->pTopIRImageANext;
    FreeKept(pKept, pKeptIR, bRear ? "pTopImageBNext" : "pTopImageANext",
             bRear ? "pTopIRImageBNext" : "pTopIRImageANext", __func__);
    pKept = pNew;
    pKeptIR = pNewIR;
    (bRear ? pIn->nTopImageBNextLines : pIn->nTopImageANextLines) = n;
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", nRet);
  return nRet;
}

/* ---- first box ----------------------------------------------------------- */

int cdcFindInitPositions(CDCInfo* pInfo, bool bIREdges) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pInfo == nullptr || pInfo->pEdgeOrigin == nullptr || pInfo->SampleWidth < 1 || pInfo->SampleHeight < 1 ||
      pInfo->nEdgeStride < pInfo->SampleWidth || pInfo->SampleResolution < 1) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const uint8_t* pEdge = pInfo->pEdgeOrigin;
  const int SW = pInfo->SampleWidth, SH = pInfo->SampleHeight, nStride = pInfo->nEdgeStride;
  const int R = pInfo->SampleResolution;
  const int Q = (int)(R * 0.08 + 0.5), B = (int)(R * 0.1 + 0.5), D = (int)(R * 0.2 + 0.5),
            E = (int)(R * 0.5 + 0.5);
  const int nMinHeight = (int)((float)R * 4.0f);

  int Top = 1, Left = 1, Right = SW - 1, Bottom = SH - 1;
  int nRet = 1;

  const uint64_t nEntries = (uint64_t)std::max(SW, SH) + 2;
  int* pnEdgePos = (int*)cdcAllocInternal(nullptr, 2 * nEntries * sizeof(int));
  if (pnEdgePos == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)(2 * nEntries * sizeof(int)));
    nRet = -9;
  } else {
    int* pnX = pnEdgePos;
    int* pnY = pnEdgePos + nEntries;
    int n = 0;
    /* 2. first edge row of sampled columns */
    int nStep = std::max(SW / std::max(D, 1), 1);
    int nFirst = 0, nLast = 0;
    auto Sample = [&](int x0, int x1, int step) {
      n = 0;
      for (int x = x0; x < x1; x += step) {
        for (int y = 0; y < SH; ++y) {
          if (IsEdgePixel(pEdge[(int64_t)y * nStride + x])) {
            if (n == 0) nFirst = x;
            nLast = x;
            pnX[n] = x;
            pnY[n] = y;
            ++n;
            break;
          }
        }
      }
    };
    Sample(0, SW, nStep);
    /* 3. a finer sampling between the first and the last column found */
    if (n < 3) {
      const int a = n > 0 ? nFirst : 0, b = n > 0 ? nLast : 0;
      nStep = std::max((b - a) / std::max(D, 1), 1);
      Sample(a, b, nStep);
    }
    if (n < 3) {
      CDC_LOG(kUnit, 1, "Warning!! No edge.\n");
      nRet = 102;
    } else {
      /* 4-5. lone columns at the ends */
      int i0 = 0, i1 = n - 1;
      while (i1 - i0 + 1 > 1) {
        if (CountColumn(pEdge, nStride, SW, SH, pnX[i0] + Q) > 3) break;
        ++i0;
      }
      if (i1 - i0 + 1 > 1) {
        while (i1 - i0 + 1 > 1) {
          if (CountColumn(pEdge, nStride, SW, SH, pnX[i1] - Q) > 3) break;
          --i1;
        }
      }
      const int m = i1 - i0 + 1;
      /* 6. sides */
      Left = pnX[i0] - nStep;
      if (Left <= 0) Left = 1;
      Right = pnX[i1] + nStep;
      if (Right >= SW) Right = SW - 1;

      /* 7. top */
      const int nTopBand = CountBand(pEdge, nStride, SW, 0, std::min(B, SH), -1);
      int64_t nRowSum = 0;
      for (int i = i0; i <= i1; ++i) nRowSum += pnY[i];
      const int nMean = (int)(nRowSum / m);
      bool bRowRule = false;
      if (!(nMean < E && nTopBand > E)) {
        std::vector<int> rows(pnY + i0, pnY + i1 + 1);
        std::sort(rows.begin(), rows.end());
        const int k = (int)(m * 0.1 + 0.5);
        for (int i = k; i <= m - k - 1; ++i) {
          if (rows[i] > B) {
            Top = rows[i] - E;
            bRowRule = true;
            break;
          }
        }
      }
      if (B >= 1) {
        int nPrev = 0;
        for (int s = 0; s < SH; s += B) {
          const int c = CountBand(pEdge, nStride, SW, s, std::min(s + B, SH), Q);
          if (c - nPrev > E) {
            const int t = s - B;
            if (!bRowRule || t >= Top) Top = t;
            break;
          }
          nPrev = c;
        }
      }
      if (Top <= 0) Top = 1;

      /* 8. bottom */
      if (B >= 1) {
        int nPrev = 0;
        for (int s = SH; s > 0; s -= B) {
          const int c = CountBand(pEdge, nStride, SW, std::max(s - B, 0), std::min(s + 1, SH), Q);
          if (c - nPrev > E) {
            Bottom = std::min(s + B, SH - 1);
            break;
          }
          nPrev = c;
        }
      }

      /* 9. least height and order */
      if (Bottom - Top < nMinHeight) {
        const int d = (nMinHeight - (Bottom - Top)) >> 1;
        Top -= d;
        if (Top <= 0) Top = 1;
        Bottom += d;
        if (Bottom >= SH) Bottom = SH - 1;
      }
      if (Top >= Bottom) {
        Top = 1;
        Bottom = SH - 1;
      }
      if (Left >= Right) {
        Left = 1;
        Right = SW - 1;
      }
    }
    CDC_LOG(kUnit, 9, "In: Free memory-pnEdgePos=%p\n", (void*)pnEdgePos);
    FreeMemoryInternal(pnEdgePos);
  }

  /* 10. a box under 0.8 inch either way is no box */
  if ((double)(Bottom - Top) / R < 0.8) {
    Top = 1;
    Bottom = SH - 1;
  }
  if ((double)(Right - Left) / R < 0.8) {
    Left = 1;
    Right = SW - 1;
  }

  /* 11. dumps */
  DebugSaveImage(5, pInfo->pEdgeOrigin, SW, SH + pInfo->SmpHeightMemDiff, nStride, 2, R, R, "OVCDC_edge.tif");
  if (bIREdges && pInfo->pIREdgeOrigin != nullptr)
    DebugSaveImage(5, pInfo->pIREdgeOrigin, SW, SH + pInfo->SmpHeightMemDiff, nStride, 2, R, R,
                   "OVCDC_edge_IR.tif");

  pInfo->nDocPos_Top = Top;
  pInfo->nDocPos_Left = Left;
  pInfo->nDocPos_Right = Right;
  pInfo->nDocPos_Bottom = Bottom;
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", nRet);
  return nRet;
}
