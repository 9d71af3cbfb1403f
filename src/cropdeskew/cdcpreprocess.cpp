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
#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdcbadpixel.h"
#include "cropdeskew/cdccalibration.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcresize.h"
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
    cdcFreeWorkBlock(pRows);
    pRows = nullptr;
  }
  if (pIRRows != nullptr) {
    CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-%s=%p\n", szIR, (void*)pIRRows);
    cdcFreeWorkBlock(pIRRows);
    pIRRows = nullptr;
  }
}

/* Copies rows [nFrom, nFrom + nCount) of the row pointers, and of the
 * contiguous IR rows when bIR, into new blocks. 1, -2, -9. */
int CopyRows(const uint8_t* const* ppRows, int nFrom, int nCount, int nBytesPerLine, int nRowBytes, bool bIR,
             const uint8_t* pIRRows, int nIRBytesPerLine, uint8_t** ppOut, uint8_t** ppIROut,
             const char* szFunc) {
  *ppOut = nullptr;
  *ppIROut = nullptr;
  if (nBytesPerLine < 1 || nRowBytes < 1) return -2;
  /* A row pointer may start inside its line (a window x pixels in): only
   * the window's bytes are read, the rest of each kept line is zero. */
  const size_t rowBytes = (size_t)std::min(nRowBytes, nBytesPerLine);
  if (bIR && (pIRRows == nullptr || nIRBytesPerLine < 1)) {
    CDC_LOG_AS(kUnit, 1, szFunc, "Error!! Wrong parameters.\n");
    return -2;
  }
  for (int r = 0; r < nCount; ++r)
    if (ppRows[nFrom + r] == nullptr) return -2;
  const uint64_t nSize = (uint64_t)nCount * (uint64_t)nBytesPerLine;
  uint8_t* pOut = (uint8_t*)cdcTakeWorkBlock(CDC_WORK_CARRIED, nSize);
  if (pOut == nullptr) {
    CDC_LOG_AS(kUnit, 1, szFunc, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nSize);
    return -9;
  }
  for (int r = 0; r < nCount; ++r) {
    uint8_t* const line = pOut + (size_t)r * nBytesPerLine;
    std::memcpy(line, ppRows[nFrom + r], rowBytes);
    if (rowBytes < (size_t)nBytesPerLine) std::memset(line + rowBytes, 0, (size_t)nBytesPerLine - rowBytes);
  }
  if (bIR) {
    const uint64_t nIRSize = (uint64_t)nCount * (uint64_t)nIRBytesPerLine;
    uint8_t* pIR = (uint8_t*)cdcAllocInternal(nullptr, nIRSize);
    if (pIR == nullptr) {
      CDC_LOG_AS(kUnit, 1, szFunc, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nIRSize);
      cdcFreeWorkBlock(pOut);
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
#pragma omp parallel for schedule(static) reduction(+ : nCount) if (OvWorthThreads((int64_t)H))
  for (int y = 0; y < H; ++y) nCount += IsEdgePixel(pEdge[(int64_t)y * nStride + x]) ? 1 : 0;
  return nCount;
}

/* Sum over all columns of the edge pixels in rows [y0, y1) of the column,
 * each column counting at most nCap (no cap when nCap < 0). */
int CountBand(const uint8_t* pEdge, int nStride, int W, int y0, int y1, int nCap) {
  if (y1 <= y0) return 0;
  int nCount = 0;
#pragma omp parallel for schedule(static) reduction(+ : nCount) if (OvWorthThreads((int64_t)W * (y1 - y0)))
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
                         int nBytesPerLine, int nRowBytes, const uint8_t* pIRRows, int nIRBytesPerLine) {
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
    nRet = CopyRows(ppRows, nRows - g, g, nBytesPerLine, nRowBytes, bIR, pIRRows, nIRBytesPerLine, &pNew, &pNewIR,
                    __func__);
  }
  if (nRet == 1) {
    uint8_t*& pKept = bRear ? pIn->pTopExImageBNext : pIn->pTopExImageANext;
    uint8_t*& pKeptIR = bRear ? pIn->pTopExIRImageBNext : pIn->pTopExIRImageANext;
    FreeKept(pKept, pKeptIR, bRear ? "pTopExImageBNext" : "pTopExImageANext",
             bRear ? "pTopExIRImageBNext" : "pTopExIRImageANext", __func__);
    pKept = pNew;
    pKeptIR = pNewIR;
    (bRear ? pIn->nTopExImageBNextLines : pIn->nTopExImageANextLines) = g;
    (bRear ? pIn->nTopExImageBNextStride : pIn->nTopExImageANextStride) = nBytesPerLine;
    (bRear ? pIn->nTopExIRImageBNextStride : pIn->nTopExIRImageANextStride) = pNewIR ? nIRBytesPerLine : 0;
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", nRet);
  return nRet;
}

int cdcSetTopImageNext(CDCInputInfo* pIn, const uint8_t* const* ppRows, int nRows, int nBytesPerLine,
                       int nRowBytes, const uint8_t* pIRRows, int nIRBytesPerLine, int nKeepInPageMode) {
  CDC_LOG(kUnit, 4, "In\n");
  int nRet = 1;
  if (pIn == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const bool bRear = pIn->nIsRearSide != 0;
  int n = nRows;
  if ((pIn->IsPageMode && !nKeepInPageMode) || ppRows == nullptr || nRows <= 0) n = 0;
  uint8_t *pNew = nullptr, *pNewIR = nullptr;
  if (n > 0) {
    const bool bIR = (bRear ? pIn->nHasIRB : pIn->nHasIRA) != 0;
    nRet = CopyRows(ppRows, 0, n, nBytesPerLine, nRowBytes, bIR, pIRRows, nIRBytesPerLine, &pNew, &pNewIR,
                    __func__);
  }
  if (nRet == 1) {
    uint8_t*& pKept = bRear ? pIn->pTopImageBNext : pIn->pTopImageANext;
    uint8_t*& pKeptIR = bRear ? pIn->pTopIRImageBNext : pIn->pTopIRImageANext;
    FreeKept(pKept, pKeptIR, bRear ? "pTopImageBNext" : "pTopImageANext",
             bRear ? "pTopIRImageBNext" : "pTopIRImageANext", __func__);
    pKept = pNew;
    pKeptIR = pNewIR;
    (bRear ? pIn->nTopImageBNextLines : pIn->nTopImageANextLines) = n;
    (bRear ? pIn->nTopImageBNextStride : pIn->nTopImageANextStride) = nBytesPerLine;
    (bRear ? pIn->nTopIRImageBNextStride : pIn->nTopIRImageANextStride) = pNewIR ? nIRBytesPerLine : 0;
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
  /* the columns, the rows, and the rows' sorted copy of step 7 */
  int* pnEdgePos = (int*)cdcAllocInternal(nullptr, 3 * nEntries * sizeof(int));
  if (pnEdgePos == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)(3 * nEntries * sizeof(int)));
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
        int* rows = pnEdgePos + 2 * nEntries;
        std::copy(pnY + i0, pnY + i1 + 1, rows);
        std::sort(rows, rows + m);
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

/* ---- sample image -------------------------------------------------------- */

namespace {

/* Blocks of one preprocessing call that it frees itself, and the planes it
 * hands to CDCInfo at the end (freed here on the way out of a failure). */
struct PreprocessWork {
  uint8_t* pBGPOI = nullptr;     /* temporary column flags and map */
  int* pnBgPixelComp = nullptr;  /* temporary compensation, when the side has none */
  uint8_t* pChr = nullptr;
  uint8_t* pIR = nullptr;
  uint8_t* pOrg = nullptr;
  uint8_t* pLum = nullptr;
  ~PreprocessWork() {
    const char* szFunc = "cdcPreprocessing";
    if (pBGPOI != nullptr) {
      CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-pBGPOI=%p\n", (void*)pBGPOI);
      cdcFreeWorkBlock(pBGPOI);
    }
    if (pnBgPixelComp != nullptr) {
      CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-pnBgPixelComp=%p\n", (void*)pnBgPixelComp);
      cdcFreeWorkBlock(pnBgPixelComp);
    }
    if (pChr != nullptr) {
      CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-pScaledImageChr=%p\n", (void*)pChr);
      cdcFreeWorkBlock(pChr);
    }
    if (pIR != nullptr) {
      CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-pScaledImageIR=%p\n", (void*)pIR);
      cdcFreeWorkBlock(pIR);
    }
    if (pOrg != nullptr) {
      CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-pScaledImageOrg=%p\n", (void*)pOrg);
      cdcFreeWorkBlock(pOrg);
    }
    if (pLum != nullptr) {
      CDC_LOG_AS(kUnit, 9, szFunc, "In: Free memory-pScaledImageLum=%p\n", (void*)pLum);
      cdcFreeWorkBlock(pLum);
    }
  }
};

void FreeField(uint8_t*& p, const char* szName) {
  if (p != nullptr) {
    CDC_LOG_AS(kUnit, 9, "cdcPreprocessing", "In: Free memory-%s=%p\n", szName, (void*)p);
    cdcFreeWorkBlock(p);
    p = nullptr;
  }
}
void FreeField(int*& p, const char* szName) {
  if (p != nullptr) {
    CDC_LOG_AS(kUnit, 9, "cdcPreprocessing", "In: Free memory-%s=%p\n", szName, (void*)p);
    cdcFreeWorkBlock(p);
    p = nullptr;
  }
}

/* The sample planes, backing lines, edge planes and ROI of pInfo, and the
 * sample geometry with them. */
void ClearSample(CDCInfo* pInfo) {
  FreeField(pInfo->pnSmpLineBg, "pInfo->pnSmpLineBg");
  FreeField(pInfo->pnSmpLineComBg, "pInfo->pnSmpLineComBg");
  FreeField(pInfo->pSmpImageOrg, "pInfo->pSmpImageOrg");
  FreeField(pInfo->pSmpImageLum, "pInfo->pSmpImageLum");
  FreeField(pInfo->pEdge, "pInfo->pEdge");
  FreeField(pInfo->pROI, "pInfo->pROI");
  pInfo->pEdgeOrigin = nullptr;
  pInfo->pIREdgeOrigin = nullptr;
  pInfo->pROIOrigin = nullptr;
  pInfo->nROIStride = 0;
  pInfo->SampleWidth = 0;
  pInfo->SampleHeight = 0;
  pInfo->nSmpCutLeft = 0;
  pInfo->nSmpCutRight = 0;
  pInfo->SmpHeightMemDiff = 0;
  pInfo->SmpHeightExtra = 0;
  pInfo->nScaleOriginPos = 0;
  pInfo->SampleResolution = 0;
  pInfo->nSmpStride = 0;
  pInfo->nEdgeStride = 0;
  pInfo->nEdgeOriginOffset = 0;
  pInfo->nEdgePlaneSize = 0;
  pInfo->nTopExSmpLines = 0;
}

/* Lays out a column block of nWidth + 2m columns: a byte flag per column
 * (0 in the margins, 0xff for the columns), then the int16 source map (0 on
 * the left margin, i for column i, nWidth - 1 on the right margin). The map
 * starts at an even offset so that its entries are aligned. */
void InitColumnBlock(uint8_t* pBlock, int nWidth, int m, uint8_t** ppFlags, int16_t** ppMap) {
  const int64_t n = (int64_t)nWidth + 2 * m;
  std::memset(pBlock, 0, (size_t)n);
  std::memset(pBlock + m, 0xff, (size_t)nWidth);
  int16_t* pMap = (int16_t*)(pBlock + ((n + 1) & ~int64_t{1}));
  for (int i = 0; i < m; ++i) pMap[i] = 0;
  for (int i = 0; i < nWidth; ++i) pMap[m + i] = (int16_t)i;
  for (int i = 0; i < m; ++i) pMap[m + nWidth + i] = (int16_t)(nWidth - 1);
  *ppFlags = pBlock + m;
  *ppMap = pMap + m;
}

inline uint64_t ColumnBlockSize(int nWidth, int m) {
  const uint64_t n = (uint64_t)nWidth + 2 * (uint64_t)m;
  return 3 * n + 1;
}

}  // namespace

int cdcPreprocessing(CDCBadPixelInfo* pBadPixelInfo, CDCBgInfo* pBg, CDCInputInfo* pIn, CDCInfo* pInfo,
                     int nNonuniformBlackBG, int nBadPixelsAdaptiveMode, uint8_t byBadPixelsRegion,
                     const uint8_t* const* ppSrc, double dDetectSideRange, int nDepth, int nChannels,
                     int nChannelSeq, int nWidth, int nCutLeft, int nCutRight, int nScanTop, int nScanBottom,
                     int nHeight, int nBytesPerLine, const uint8_t* pIRSrc, int nIRBytesPerLine) {
  CDC_LOG(kUnit, 4, "In\n");
  int nRet = 1;
  auto Out = [&](int r) {
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", r);
    return r;
  };
  if (pBg == nullptr || pIn == nullptr || pInfo == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return Out(-2);
  }
  CDC_LOG(kUnit, 5, "In: nWidth=%d, nHeight=%d, nScanTop=%d, nScanBottom=%d, nChannels=%d, nBytesPerLine=%d\n",
          nWidth, nHeight, nScanTop, nScanBottom, nChannels, nBytesPerLine);

  /* 1. the side's values */
  const int nSide = pIn->nIsRearSide != 0 ? 1 : 0;
  const int bHasIR = CDC_SIDE(pIn, nHasIR, nSide);
  const int DoGetBackground = CDC_SIDE(pBg, DoGetBackground, nSide);
  const int DoDetectHorizontal = CDC_SIDE(pBg, DoDetectHorizontal, nSide);
  const int DoDetectSideDiff = CDC_SIDE(pBg, DoDetectSideDiff, nSide);
  const int BackgroundVal = CDC_SIDE(pBg, BackgroundVal, nSide);
  const int BackgroundLumDiff = CDC_SIDE(pBg, BackgroundLumDiff, nSide);
  const int BackgroundLumVDiff = CDC_SIDE(pBg, BackgroundLumVDiff, nSide);
  const int BackgroundChrDiff = CDC_SIDE(pBg, BackgroundChrDiff, nSide);
  const int BackgroundValL = CDC_SIDE(pBg, BackgroundValL, nSide);
  const int BackgroundValR = CDC_SIDE(pBg, BackgroundValR, nSide);
  const int WBCbStep = CDC_SIDE(pBg, backgroundWBCbStep, nSide);
  const int WBCrStep = CDC_SIDE(pBg, backgroundWBCrStep, nSide);
  int* const pBgPixelComp = CDC_SIDE(pBg, pBgPixelComp, nSide);
  const int nBgPixelCompWidth = CDC_SIDE(pBg, nBgPixelCompWidth, nSide);
  int* const pBgLine = CDC_SIDE(pBg, pBgLine, nSide);
  int* const pBgLineComp = CDC_SIDE(pBg, pBgLineComp, nSide);
  const int nBgLineSize = CDC_SIDE(pBg, nBgLineSize, nSide);
  const double dAngleLast = CDC_SIDE(pInfo, dAngleLast, nSide);
  int& nNoEdge = CDC_SIDE(pInfo, nNoEdge, nSide);
  uint8_t* const pTopEx = nSide ? pIn->pTopExImageB : pIn->pTopExImageA;
  uint8_t* const pTopExIR = nSide ? pIn->pTopExIRImageB : pIn->pTopExIRImageA;
  const int L = nSide ? pIn->nTopExImageBLines : pIn->nTopExImageALines;
  const int XRes = pIn->XResolution, YRes = pIn->YResolution;
  const int bDoChroma = (pInfo->nDoUseIREdgeOnly && bHasIR) ? 0 : pBg->DoUseBackgroundChr;
  const bool bIREdgeOnly = pInfo->nDoUseIREdgeOnly && bHasIR;

  /* 2. share of the carried rows used: more of them for a tilted document */
  const double f = 0.6 + 0.4 * std::fabs(std::tan(dAngleLast * 0.01745329));

  /* 3. what the previous call left */
  FreeField(pIn->pCalLLOI, "pIn->pCalLLOI");
  pIn->pCalLineFlags = nullptr;
  pIn->pCalColumnShift = nullptr;
  FreeField(pIn->pPOI, "pIn->pPOI");
  pIn->pPOINow = nullptr;
  pIn->pPOIPos = nullptr;
  pIn->nPOIWidth = 0;
  ClearSample(pInfo);
  pInfo->fSmpScaleX = pInfo->fSmpScaleY = 1.0f;

  /* 4. sizes; resolutions below 1 are refused before anything divides by
   * them, and resolutions no scanner has before the block sizes grow from
   * them */
  if (XRes < 1 || YRes < 1 || XRes > 65535 || YRes > 65535) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return Out(-2);
  }
  if (ppSrc == nullptr || (double)nWidth / XRes < 0.8 || (double)(nScanBottom - nScanTop) / YRes < 0.8) {
    CDC_LOG(kUnit, 1, "Warning!! Too small document.\n");
    return Out(2);
  }
  if (nWidth > kCDCMaxStripWidth || nScanBottom - nScanTop > kCDCMaxStripLines) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return Out(-4);
  }
  if (bHasIR && (pIRSrc == nullptr || nIRBytesPerLine < 1)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return Out(-2);
  }
  if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4)) {
    CDC_LOG(kUnit, 1, "Error!! Not support.\n");
    return Out(-4);
  }
  if (nScanTop < 0 || nScanBottom > nHeight || (int64_t)nBytesPerLine < (int64_t)nWidth * nChannels ||
      nCutLeft < 0 || nCutRight < 0 || (int64_t)nCutLeft + nCutRight >= nWidth ||
      (bHasIR && nIRBytesPerLine < nWidth) || !(dDetectSideRange >= 0.0) || dDetectSideRange > 100.0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return Out(-2);
  }
  for (int y = 0; y < nHeight; ++y)
    if (ppSrc[y] == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      return Out(-2);
    }
  if (pBadPixelInfo != nullptr) pBadPixelInfo->nBadPixelCount = 0;

  /* A line-pair line measured on a narrower strip cannot serve this one: the
   * call goes on as without line pair. */
  int IsLinePair = CDC_SIDE(pBg, IsLinePair, nSide);
  bool bLinePair = IsLinePair && pBgLine != nullptr && pBgLineComp != nullptr;
  if (bLinePair && nBgLineSize < nWidth) {
    CDC_LOG(kUnit, 1, "Warning!! Line-pair backing line of %d columns for a strip of %d; not used.\n",
            nBgLineSize, nWidth);
    bLinePair = false;
    IsLinePair = 0;
  }

  PreprocessWork w;
  const int m = std::max(XRes, 8);

  /* 5. per-column compensation: the side's, or zeros (also where the side's
   * line is narrower than the strip) */
  int* pnPixelComp = pBgPixelComp;
  if (pBgPixelComp == nullptr || nBgPixelCompWidth < nWidth) {
    const uint64_t nSize = ((uint64_t)nWidth + 2 * (uint64_t)m) * sizeof(int);
    w.pnBgPixelComp = (int*)cdcAllocInternal(nullptr, nSize);
    if (w.pnBgPixelComp == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nSize);
      return Out(-9);
    }
    std::memset(w.pnBgPixelComp, 0, (size_t)nSize);
    pnPixelComp = w.pnBgPixelComp + m;
    if (pBgPixelComp != nullptr && nBgPixelCompWidth > 0)
      std::memcpy(pnPixelComp, pBgPixelComp, (size_t)nBgPixelCompWidth * sizeof(int));
  }

  /* 6. carried rows used */
  int u = 0;
  if (pTopEx != nullptr && L > 0) u = std::min(L, (int)(f * L + 0.5));
  pIn->nTopExLinesUsed = u;
  const uint8_t* pCarried = u > 0 ? pTopEx + (size_t)(L - u) * nBytesPerLine : nullptr;
  const uint8_t* pCarriedIR =
      (u > 0 && pTopExIR != nullptr) ? pTopExIR + (size_t)(L - u) * nIRBytesPerLine : nullptr;

  /* 7. calibration-line block */
  {
    const int64_t nRowsPart = (int64_t)nHeight + u + std::max<int64_t>(nWidth, (int64_t)(YRes * 20.0 + 0.5));
    const uint64_t nSize = (uint64_t)nRowsPart + (uint64_t)nWidth + 2 * (uint64_t)m;
    pIn->pCalLLOI = (uint8_t*)cdcAllocInternal(nullptr, nSize);
    if (pIn->pCalLLOI == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nSize);
      return Out(-9);
    }
    std::memset(pIn->pCalLLOI, 0, (size_t)nSize);
    pIn->pCalLineFlags = pIn->pCalLLOI + u;
    pIn->pCalColumnShift = pIn->pCalLLOI + nRowsPart + m;
  }

  /* 8. bad-column block and its temporary twin */
  uint8_t* pTmpFlags = nullptr;
  int16_t* pTmpMap = nullptr;
  {
    const uint64_t nSize = ColumnBlockSize(nWidth, m);
    pIn->pPOI = (uint8_t*)cdcAllocInternal(nullptr, nSize);
    if (pIn->pPOI == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nSize);
      return Out(-9);
    }
    w.pBGPOI = (uint8_t*)cdcAllocInternal(nullptr, nSize);
    if (w.pBGPOI == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)nSize);
      return Out(-9);
    }
    InitColumnBlock(pIn->pPOI, nWidth, m, &pIn->pPOINow, &pIn->pPOIPos);
    InitColumnBlock(w.pBGPOI, nWidth, m, &pTmpFlags, &pTmpMap);
    pIn->nPOIWidth = nWidth;
  }
  const uint8_t* const* ppScan = ppSrc + nScanTop;
  const int nScanRows = nScanBottom - nScanTop;

  /* 9. line-pair backing: measure the line again where it has shifted */
  if (bLinePair) {
    CDC_LOG(kUnit, 5, "cdcCompensateLinePairBackground\n");
    const int r = cdcCompensateLinePairsBg(pBgLine, pBgLineComp, const_cast<unsigned char**>(ppScan), nDepth,
                                           nChannels, nChannelSeq, nWidth, nScanRows, nBytesPerLine, XRes, YRes,
                                           (int)(YRes * 0.08 + 0.5), std::max(BackgroundLumVDiff + 4, 11));
    if (r <= 0 || r == 103) CDC_LOG(kUnit, 1, "Do calibration failed!! But still continue following.\n");
  }

  /* 10. calibration line on a dark backing */
  if (DoGetBackground && BackgroundVal <= 63 && !IsLinePair && DoDetectHorizontal) {
    CDC_LOG(kUnit, 5, "cdcDetectBGCalibrationLine\n");
    int nFound = 0;
    cdcDetectBGCalibrationLine(1, pInfo->DoFillCalibrationLine, const_cast<uint8_t*>(pCarried), const_cast<unsigned char**>(ppSrc),
                               pTmpFlags, pTmpMap, pIn->pCalLineFlags, pIn->pCalColumnShift, nDepth, nChannels,
                               nChannelSeq, nWidth, nHeight, u, nBytesPerLine, XRes, YRes, BackgroundVal,
                               BackgroundLumDiff, &nFound);
    if (!nFound)
      cdcDetectBGCalibrationLine(0, pInfo->DoFillCalibrationLine, const_cast<uint8_t*>(pCarried), const_cast<unsigned char**>(ppSrc),
                                 pTmpFlags, pTmpMap, pIn->pCalLineFlags, pIn->pCalColumnShift, nDepth, nChannels,
                                 nChannelSeq, nWidth, nHeight, u, nBytesPerLine, XRes, YRes, BackgroundVal,
                                 BackgroundLumDiff, &nFound);
  }

  /* 11. bad sensor columns */
  if (!pInfo->DisableDetectBadPixels && !IsLinePair) {
    CDC_LOG(kUnit, 5, "cdcGetBadPixels_8u\n");
    int t = std::min(BackgroundLumVDiff, 12);
    if (DoGetBackground) t += BackgroundVal <= 96 ? 1 : BackgroundVal <= 160 ? 2 : 3;
    t = std::max(t, 4);
    int nCount = 0;
    cdcGetBadPixels_8u(nBadPixelsAdaptiveMode, byBadPixelsRegion, &nCount, pIn->IsPageMode, DoDetectSideDiff,
                       (int)(XRes * dDetectSideRange + 0.5), const_cast<unsigned char**>(ppScan), pIn->pPOINow,
                       pIn->pPOIPos, nDepth, nChannels, nChannelSeq, nWidth, nCutLeft, nCutRight, nScanRows,
                       nBytesPerLine, XRes, YRes, t, m);
    if (pBadPixelInfo != nullptr) pBadPixelInfo->nBadPixelCount = nCount > 0 ? nCount : 0;
  }

  /* 12. one map with both corrections */
  for (int x = 0; x < nWidth; ++x) {
    if (pIn->pPOINow[x] == 0 && pTmpFlags[x] != 0) {
      pTmpFlags[x] = 0;
      pTmpMap[x] = pIn->pPOIPos[x];
    }
  }

  /* From here on a failure means no document for this call. */
  auto Fail = [&](int r) {
    nNoEdge = 1;
    if (r == -3 || r == -9) ClearSample(pInfo);
    return Out(r);
  };

  /* 13. sample geometry */
  const float fx = (float)XRes / 100.0f, fy = (float)YRes / 100.0f;
  int SW = 0, H1 = 0, H2 = 0, H0 = 0;
  {
    CDC_LOG(kUnit, 5, "cdcGetResizeInfo\n");
    const int r = cdcGetResizeInfo(nWidth, nScanBottom + u, nHeight + u, u, &SW, &H1, &H2, &H0, fx, fy);
    if (r < 1) return Fail(r);
  }
  /* 14. rows above and below the scan area (page mode) */
  int T = 0, nMemDiff = 0;
  if (pIn->IsPageMode) {
    T = nScanTop <= 0 ? 0 : (int)(nScanTop / fy + 0.999999);
    if (H2 - H1 > 0) {
      nMemDiff = H2 - H1;
    } else {
      H2 = H1;
    }
  }
  if (T >= H1) return Fail(-2); /* no sample rows in the scan area */
  const int nExtra = SW / 2;
  const int64_t nPlaneRows = (int64_t)H1 + nMemDiff + nExtra;
  const uint64_t nPlaneSize = (uint64_t)SW * (uint64_t)nPlaneRows;

  /* 15. planes */
  auto Alloc = [&](uint64_t nSize) {
    void* p = cdcAllocInternal(nullptr, nSize);
    if (p == nullptr) CDC_LOG_AS(kUnit, 1, "cdcPreprocessing", "Error!! - Memory allocated. AllocatedSize=%u\n",
                                 (unsigned)nSize);
    return p;
  };
  if (bLinePair) {
    pInfo->pnSmpLineBg = (int*)Alloc((uint64_t)SW * sizeof(int));
    if (pInfo->pnSmpLineBg == nullptr) return Fail(-9);
    pInfo->pnSmpLineComBg = (int*)Alloc((uint64_t)SW * sizeof(int));
    if (pInfo->pnSmpLineComBg == nullptr) return Fail(-9);
  }
  /* The edge planes and the ROI start zero: the allocator zero-fills them
   * (a new mapping is zero as the system gives it, and is not written). */
  auto AllocZero = [&](uint64_t nSize) {
    void* p = nSize <= UINT64_C(0xFFFFFFFF) ? AllocateMemoryInternal(nullptr, (uint32_t)nSize, OV_ALLOC_ZEROFILL)
                                            : nullptr;
    if (p == nullptr) CDC_LOG_AS(kUnit, 1, "cdcPreprocessing", "Error!! - Memory allocated. AllocatedSize=%u\n",
                                 (unsigned)nSize);
    return p;
  };
  auto AllocPlane = [&](uint64_t nSize) {
    void* p = cdcTakeWorkBlock(CDC_WORK_PLANE, nSize);
    if (p == nullptr) CDC_LOG_AS(kUnit, 1, "cdcPreprocessing", "Error!! - Memory allocated. AllocatedSize=%u\n",
                                 (unsigned)nSize);
    return p;
  };
  w.pOrg = (uint8_t*)AllocPlane(nPlaneSize);
  if (w.pOrg == nullptr) return Fail(-9);
  CDC_LOG(kUnit, 5, "pScaledImageOrg=%p\n", (void*)w.pOrg);
  w.pLum = (uint8_t*)AllocPlane(nPlaneSize);
  if (w.pLum == nullptr) return Fail(-9);
  CDC_LOG(kUnit, 5, "pScaledImageLum=%p\n", (void*)w.pLum);
  if (bDoChroma && nChannels != 1) {
    w.pChr = (uint8_t*)AllocPlane(nPlaneSize);
    if (w.pChr == nullptr) return Fail(-9);
    CDC_LOG(kUnit, 5, "pScaledImageChr=%p\n", (void*)w.pChr);
  }
  /* rows nobody samples stay zero */
  const size_t nSampled = (size_t)SW * (size_t)(H1 + nMemDiff);
  for (uint8_t* p : {w.pOrg, w.pLum, w.pChr})
    if (p != nullptr) std::memset(p + nSampled, 0, (size_t)(nPlaneSize - nSampled));

  /* 16. Org, Lum and Chr from the carried rows and the strip */
  {
    CDC_LOG(kUnit, 5, "cdcResizeFromTwoInputs_2D\n");
    int r = cdcResizeFromTwoInputs_2D(bDoChroma, pCarried, ppSrc, (uint16_t*)pTmpMap,
                                      w.pOrg, w.pLum, w.pChr, pnPixelComp, fx, fy, IsLinePair, pBgLine,
                                      pInfo->pnSmpLineBg, pBgLineComp, pInfo->pnSmpLineComBg, WBCbStep, WBCrStep,
                                      nDepth, nChannels, nChannelSeq, nWidth, u, nScanBottom, nBytesPerLine, SW, H1,
                                      SW, 100);
    if (r < 1) return Fail(r);
    if (nMemDiff > 0) {
      const size_t o = (size_t)SW * H1;
      r = cdcResizeFromTwoInputs_2D(bDoChroma, nullptr, ppSrc + nScanBottom,
                                    (uint16_t*)pTmpMap, w.pOrg + o, w.pLum + o, w.pChr ? w.pChr + o : nullptr,
                                    pnPixelComp, fx, fy, IsLinePair, pBgLine, pInfo->pnSmpLineBg, pBgLineComp,
                                    pInfo->pnSmpLineComBg, WBCbStep, WBCrStep, nDepth, nChannels, nChannelSeq,
                                    nWidth, 0, nHeight - nScanBottom, nBytesPerLine, SW, nMemDiff, SW, 100);
      if (r < 1) return Fail(r);
    }
  }

  /* 17. IR plane: scanned, or made from Lum for a nonuniform black backing */
  const bool bIRPlane = bHasIR || nNonuniformBlackBG;
  if (bIRPlane) {
    w.pIR = (uint8_t*)AllocPlane(nPlaneSize);
    if (w.pIR == nullptr) return Fail(-9);
    std::memset(w.pIR + nSampled, 0, (size_t)(nPlaneSize - nSampled));
    CDC_LOG(kUnit, 5, "pScaledImageIR=%p\n", (void*)w.pIR);
    int r;
    if (bHasIR) {
      CDC_LOG(kUnit, 5, "cdcResizeFromTwoInputs\n");
      r = cdcResizeFromTwoInputs(0, pCarriedIR, pIRSrc, nullptr, w.pIR, nullptr, nullptr, nullptr, fx, fy, 0,
                                 nullptr, nullptr, nullptr, nullptr, 0, 0, 8, 1, 0, nWidth, u,
                                 nScanBottom, nIRBytesPerLine, SW, H1, SW, 100);
      if (r >= 1 && nMemDiff > 0)
        r = cdcResizeFromTwoInputs(0, nullptr, pIRSrc + (size_t)nScanBottom * nIRBytesPerLine, nullptr,
                                   w.pIR + (size_t)SW * H1, nullptr, nullptr, nullptr, fx, fy, 0, nullptr, nullptr,
                                   nullptr, nullptr, 0, 0, 8, 1, 0, nWidth, 0, nHeight - nScanBottom,
                                   nIRBytesPerLine, SW, nMemDiff, SW, 100);
    } else {
      CDC_LOG(kUnit, 5, "cdcConvertImageIntoIRImage for nonuniform black BG\n");
      r = cdcConvertImageIntoIRImage(w.pChr != nullptr ? 1 : 0, w.pLum, w.pChr, w.pIR, 8, SW, H1, H1 + nMemDiff, SW,
                                     100, BackgroundChrDiff);
    }
    if (r < 1) return Fail(r);
  }

  /* 18. dumps */
  DebugSaveImage(5, w.pOrg, SW, H1 + nMemDiff, SW, 2, 100, 100, "OVCDC_ScaledImage_Org.tif");
  DebugSaveImage(5, w.pLum, SW, H1 + nMemDiff, SW, 2, 100, 100, "OVCDC_ScaledImage_Lum.tif");
  if (w.pChr != nullptr) DebugSaveImage(5, w.pChr, SW, H1 + nMemDiff, SW, 2, 100, 100, "OVCDC_ScaledImage_Chr.tif");
  if (w.pIR != nullptr && bHasIR)
    DebugSaveImage(5, w.pIR, SW, H1 + nMemDiff, SW, 2, 100, 100, "OVCDC_ScaledImage_IR.tif");

  /* 19. geometry and the edge planes */
  pInfo->fSmpScaleX = fx;
  pInfo->fSmpScaleY = fy;
  pInfo->SampleWidth = SW;
  pInfo->SampleHeight = H1;
  pInfo->SmpHeightMemDiff = nMemDiff;
  pInfo->SmpHeightExtra = nExtra;
  pInfo->nSmpCutLeft = (int)(nCutLeft / fx + 0.999999);
  pInfo->nSmpCutRight = (int)(nCutRight / fx + 0.999999);
  pInfo->nTopExSmpLines = (int)(u / fy + 0.5);
  pInfo->nSmpStride = SW;
  pInfo->nScaleOriginPos = H0;
  pInfo->SampleResolution = 100;
  if (!pIn->nMeasureBackingNow) pInfo->nIsNotFirstDoc = 1;
  pInfo->nEdgeStride = SW + 32;
  pInfo->nEdgeOriginOffset = 16 * (SW + 33);
  const int64_t nEdgePlane = (nPlaneRows + 32) * (int64_t)(SW + 32);
  pInfo->nEdgePlaneSize = (int)nEdgePlane;
  pInfo->pSmpImageOrg = w.pOrg;
  pInfo->pSmpImageLum = w.pLum;
  w.pOrg = w.pLum = nullptr;
  const int nCutL = pInfo->nSmpCutLeft, nCutR = pInfo->nSmpCutRight;
  if (nCutL + nCutR >= SW) return Fail(-2);
  pInfo->pEdge = (uint8_t*)AllocZero(2 * (uint64_t)nEdgePlane);
  if (pInfo->pEdge == nullptr) return Fail(-9);
  /* A new block is brought in before the edge maps run, the IR plane only
   * where IR edges are made (untouched, it costs nothing): the maps' threads
   * read and set bits row by row, and first touches by many threads at once
   * (a zero page read, then copied on the write, in the same page tables)
   * cost many times the single call. */
  MemoryPrefault(pInfo->pEdge, (bIRPlane ? 2 : 1) * (uint64_t)nEdgePlane);
  pInfo->pEdgeOrigin = pInfo->pEdge + pInfo->nEdgeOriginOffset;
  pInfo->pIREdgeOrigin = pInfo->pEdge + nEdgePlane + pInfo->nEdgeOriginOffset;
  const int nStride = pInfo->nEdgeStride;

  /* 20. ROI: the scan area's sample rows between the cuts */
  if (pInfo->DoSwitchBackgroundNow || pIn->IsPageMode) {
    pInfo->pROI = (uint8_t*)AllocZero((uint64_t)nEdgePlane);
    if (pInfo->pROI == nullptr) return Fail(-9);
    MemoryPrefault(pInfo->pROI, (uint64_t)nEdgePlane);
    pInfo->pROIOrigin = pInfo->pROI + pInfo->nEdgeOriginOffset;
    pInfo->nROIStride = nStride;
    for (int y = T; y < H1; ++y) std::memset(pInfo->pROIOrigin + (size_t)y * nStride + nCutL, 0xff, SW - nCutL - nCutR);
  }

  /* 21. edges, below the rows above the scan area and between the cuts */
  const int s = (int)(dDetectSideRange * 100 + 0.5);
  const int nEW = SW - nCutL - nCutR, nEH = H1 - T;
  uint8_t* pMap = pInfo->pEdgeOrigin + (size_t)T * nStride + nCutL;
  uint8_t* pIRMap = pInfo->pIREdgeOrigin + (size_t)T * nStride + nCutL;
  const size_t nSrcOff = (size_t)T * SW + nCutL;
  if (!bIREdgeOnly) {
    const uint8_t* pLumR = pInfo->pSmpImageLum + nSrcOff;
    int r;
    if (pBg->DoUseBackgroundLum || DoDetectHorizontal) {
      CDC_LOG(kUnit, 5, "cdcGetDocEdges\n");
      r = cdcGetDocEdges(pBg->DoUseBackgroundLum, DoDetectHorizontal, DoDetectSideDiff, s, pLumR, nEW, nEH, SW, pMap,
                         nEW, nEH, nStride, DoGetBackground, BackgroundVal, BackgroundLumDiff, BackgroundLumVDiff,
                         BackgroundValL, BackgroundValR, IsLinePair,
                         pInfo->pnSmpLineBg ? pInfo->pnSmpLineBg + nCutL : nullptr,
                         pInfo->pnSmpLineComBg ? pInfo->pnSmpLineComBg + nCutL : nullptr);
    } else {
      CDC_LOG(kUnit, 5, "cdcGetDocEdgesV\n");
      r = cdcGetDocEdgesV(pLumR, nEW, nEH, SW, pMap, nEW, nEH, nStride, DoGetBackground, BackgroundVal,
                          BackgroundLumDiff, IsLinePair);
    }
    if (r < 1) return Fail(r);
    if (pBg->doGetBackgroundRegionEdge) {
      CDC_LOG(kUnit, 5, "cdcGetDocBGRegionEdgesOnly\n");
      r = cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, nEW, nEH, pMap, nStride, 0.7, 0.7, pMap, nStride);
      if (r < 1) return Fail(r);
    }
    if (w.pChr != nullptr) {
      CDC_LOG(kUnit, 5, "cdcGetDocEdgesChrominance\n");
      r = cdcGetDocEdgesChrominance(w.pChr + nSrcOff, nEW, nEH, SW, pMap, nEW, nEH, nStride, BackgroundChrDiff);
      if (r < 1) return Fail(r);
    }
  }
  if (bIRPlane) {
    int nLevel = 176;
    if (!bHasIR) {
      const int x = 255 - BackgroundVal - BackgroundLumDiff;
      nLevel = x >= BackgroundLumDiff ? x : BackgroundLumDiff;
    }
    CDC_LOG(kUnit, 5, "cdcGetDocIREdges\n");
    const int r = cdcGetDocIREdges(DoDetectSideDiff, s, 1, nLevel, w.pIR + nSrcOff, nEW, nEH, SW, pIRMap, nEW, nEH,
                                   nStride);
    if (r < 1) return Fail(r);
  }

  /* 22. the previous document's bottom, seen again in the carried rows */
  if (!pIn->nMeasureBackingNow && (pIn->IsPageMode || u > 0)) {
    CDC_LOG(kUnit, 5, "cdcRemoveLastEdgeBottom\n");
    const int nLeft = nSide ? pInfo->nLastImageBottomLeftPosB : pInfo->nLastImageBottomLeftPosA;
    const int nBottom = nSide ? pInfo->nLastImageBottomPosB : pInfo->nLastImageBottomPosA;
    int bl = (int)(nLeft / fy + 0.5) + pInfo->nTopExSmpLines;
    int b = (int)(nBottom / fy + 0.5) + pInfo->nTopExSmpLines;
    double dMargin = 0.33;
    if (pIn->IsPageMode) {
      const int d = (int)(pInfo->SampleResolution * 0.6 + 0.5);
      bl -= d;
      b -= d;
      dMargin = std::fabs(dAngleLast) < 1.0 ? 0.0 : 0.15;
    }
    cdcRemoveLastEdgeBottom(pInfo->pEdgeOrigin, SW, H1, nStride, pInfo->SampleResolution, bl, b, dAngleLast, dMargin);
    if (bIRPlane)
      cdcRemoveLastEdgeBottom(pInfo->pIREdgeOrigin, SW, H1, nStride, pInfo->SampleResolution, bl, b, dAngleLast,
                              dMargin);
  }

  /* 23. IR confirms the edges */
  if (bIRPlane) {
    CDC_LOG(kUnit, 5, "cdcMergeIREdges\n");
    const int r = cdcMergeIREdges(pInfo->pIREdgeOrigin, pInfo->pEdgeOrigin, SW, H1 + nMemDiff, nStride);
    if (r < 1) return Fail(r);
  }

  /* 24. the first box */
  CDC_LOG(kUnit, 5, "cdcFindInitPositions\n");
  nRet = cdcFindInitPositions(pInfo, bIRPlane);
  CDC_LOG(kUnit, 5, "Out: Info->nDocPos_Top=%d\n", pInfo->nDocPos_Top);
  CDC_LOG(kUnit, 5, "Out: Info->nDocPos_Left=%d\n", pInfo->nDocPos_Left);
  CDC_LOG(kUnit, 5, "Out: Info->nDocPos_Right=%d\n", pInfo->nDocPos_Right);
  CDC_LOG(kUnit, 5, "Out: Info->nDocPos_Bottom=%d\n", pInfo->nDocPos_Bottom);
  if (nRet < 1) return Fail(nRet);
  /* 25. the temporary blocks go with w */
  return Out(nRet);
}
