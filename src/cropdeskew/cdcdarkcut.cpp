/*
 * cdcdarkcut.cpp - the dark band left inside the found document borders
 *
 *   cdcCutDarkBorder    sample lines to cut at each of the four sides
 *   cdcCutBorderIndep   the measurement of one side
 *
 * Method. A band of lines parallel to the border (tilted by the skew with
 * a fixed-point offset table) is sampled into a grid of cells: 1 dark, 0
 * bright, 128 never sampled. A closing (dilations, then as many erosions)
 * bridges single bright pixels; then, from a few lines inside the border
 * on, the lines whose longest dark run reaches the side's minimum are
 * counted until the first line that does not. Unsampled cells, and the
 * frame around the grid, count as dark: a band that leaves the image is
 * read as backing.
 */
#include "cropdeskew/cdcdarkcut.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "frame/memory.h"

namespace {

const char kUnit[] = "CDCDocProcess";

inline int roundInch(int R, double f) { return (int)((double)R * f + 0.5); }

inline int truncClamp(double x) {
  if (!(x > -1e9)) return -1000000000;
  if (!(x < 1e9)) return 1000000000;
  return (int)x;
}

}  // namespace

int cdcCutBorderIndep(int* pnCutLength, const uint8_t* pPlane, int nX0, int nY0, int nStart, int nEnd,
                      int nFirstLine, int nDir, double dAngle, int nAlongStep, int nAcrossStep, int nLength,
                      int nDepth, int nExtent, int nQBits, int nCloseSteps, int nMinRun, int nMaxCut) {
  CDC_LOG(kUnit, 4, "In\n");
  if (!pnCutLength || !pPlane || nAlongStep == 0 || nAcrossStep == 0 || nLength < 1 || nDepth < 1 ||
      nExtent < 1 || nQBits < 1 || nQBits > 30 || nFirstLine < 0 || !std::isfinite(dAngle)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  if (nStart >= nEnd) {
    CDC_LOG(kUnit, 5, "Small image. Skip the procedure.\n");
    *pnCutLength = 0;
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
    return 1;
  }
  const int k = std::max(nCloseSteps, 0);
  const int64_t rows = (int64_t)nDepth + 2 * (int64_t)k + 2;
  const int64_t cols = (int64_t)nLength + 2 * (int64_t)k;
  const uint64_t cells = (uint64_t)(rows * cols);
  const uint64_t total = cells + (uint64_t)nLength;
  void* mem = nullptr;
  void* morph = nullptr;
  if (rows > INT_MAX / 2 || cols > INT_MAX / 2 || total > UINT64_C(0xFFFFFFFF) / sizeof(int) ||
      !(mem = cdcAllocInternal(nullptr, total * sizeof(int))) ||
      !(morph = cdcAllocInternal(nullptr, cells * sizeof(int)))) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", (unsigned)(total * sizeof(int)));
    if (mem) FreeMemoryInternal(mem);
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -9);
    return -9;
  }
  int* grid = static_cast<int*>(mem);
  int* copy = static_cast<int*>(morph);
  int* line = grid + cells;
  for (uint64_t i = 0; i < cells; ++i) grid[i] = 128;
  /* band cell (i, j) */
  auto cell = [&](int* g, int i, int j) -> int& { return g[(int64_t)(i + k + 1) * cols + (j + k)]; };

  const double rad = -dAngle * 0.01745329;
  const double tv = std::sin(rad) / std::cos(rad) * (double)(1 << nQBits) + 0.5;
  const int t = (tv > (double)INT_MIN && tv < (double)INT_MAX) ? (int)tv : (tv > 0 ? INT_MAX : INT_MIN);
  for (int j = 0; j < nLength; ++j) {
    int64_t v = ((int64_t)1 << (nQBits - 1)) + ((int64_t)j - nX0) * (int64_t)t;
    v = (int64_t)nY0 + (v >> nQBits);
    line[j] = (int)std::max<int64_t>(INT_MIN / 2, std::min<int64_t>(INT_MAX / 2, v));
  }

  const int j0 = std::max(nStart, 0), j1 = std::min(nEnd, nLength);
  /* a 100-dpi band is a few thousand cells: threads only pay off on large
   * ones, and each thread writes whole lines either way */
#pragma omp parallel for schedule(static) if (cells >= (1u << 16))
  for (int i = 0; i < nDepth; ++i) {
    for (int j = j0; j < j1; ++j) {
      const int64_t r = (int64_t)line[j] + (int64_t)i * nDir;
      if (r < 0 || r >= nExtent) continue;
      cell(grid, i, j) = pPlane[r * nAcrossStep + (int64_t)j * nAlongStep] < 136 ? 1 : 0;
    }
  }

  /* closing: dilations, then erosions, each reading a copy of the grid */
  for (int step = 0; step < 2 * k; ++step) {
    const bool dilate = step < k;
    std::memcpy(copy, grid, (size_t)cells * sizeof(int));
#pragma omp parallel for schedule(static) if (cells >= (1u << 16))
    for (int i = 0; i < nDepth; ++i) {
      for (int j = 0; j < nLength; ++j) {
        const int c = cell(copy, i, j), u = cell(copy, i - 1, j), d = cell(copy, i + 1, j);
        const int l = cell(copy, i, j - 1), r = cell(copy, i, j + 1);
        const int any = c | u | d | l | r;
        if (dilate)
          cell(grid, i, j) = any;
        else
          cell(grid, i, j) = (c && u && d && l && r) ? any : 0;
      }
    }
  }

  int n = 0;
  for (int i = nFirstLine; i < nDepth; ++i) {
    int best = 0, run = 0;
    for (int j = j0; j < j1; ++j) {
      if (cell(grid, i, j) & 0x81) {
        if (++run > best) best = run;
      } else {
        run = 0;
      }
    }
    if (best < nMinRun) break;
    ++n;
  }
  int cut = n == 0 ? 0 : n + nFirstLine + 1;
  if (nFirstLine >= nDepth) cut = 0;
  cut = std::min(cut, nMaxCut);
  *pnCutLength = cut;
  CDC_LOG(kUnit, 5, "pnCutLength[0]: %d\n", cut);
  CDC_LOG(kUnit, 9, "In: Free memory-pnPosMem=%p\n", mem);
  FreeMemoryInternal(mem);
  CDC_LOG(kUnit, 9, "In: Free memory-pnMorphMem=%p\n", morph);
  FreeMemoryInternal(morph);
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}

int cdcCutDarkBorder(int nUseFlags, CDCInfo* pInfo, const int* pnSideFlags, int* pnDoCutSize, int nQBits,
                     double dAngle) {
  CDC_LOG(kUnit, 4, "In\n");
  if (!pInfo || !pnDoCutSize || (nUseFlags && !pnSideFlags)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const int R = pInfo->SampleResolution, W = pInfo->SampleWidth, H = pInfo->SampleHeight;
  const int minSize = roundInch(R, 0.8);
  if (!pInfo->pSmpImageOrg || W < minSize || H < minSize || W < 1 || H < 1) {
    CDC_LOG(kUnit, 1, "Warning!! Too small document.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", 2);
    return 2;
  }
  if (pInfo->nSmpStride < W || R < 1) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    CDC_LOG(kUnit, 4, "MSGOut: %d\n", -2);
    return -2;
  }
  const double c = std::cos(dAngle * 0.01745329);
  const double s = std::sin(-dAngle * 0.01745329);
  const int firstLine = roundInch(R, 0.02), depth = roundInch(R, 0.2), maxCut = roundInch(R, 0.12);
  const double TX = pInfo->nBorderPos_T_X, TY = pInfo->nBorderPos_T_Y, LX = pInfo->nBorderPos_L_X,
               LY = pInfo->nBorderPos_L_Y, RX = pInfo->nBorderPos_R_X, RY = pInfo->nBorderPos_R_Y,
               BX = pInfo->nBorderPos_B_X, BY = pInfo->nBorderPos_B_Y;
  /* short sides need a shorter dark run and a smaller margin at the corners */
  const bool narrow = (int64_t)pInfo->nBorderPos_R_X - pInfo->nBorderPos_L_X < roundInch(R, 5.0);
  const bool low = (int64_t)pInfo->nBorderPos_B_Y - pInfo->nBorderPos_T_Y < roundInch(R, 6.0);
  const int runTB = roundInch(R, narrow ? 0.7 : 1.5), marginTB = roundInch(R, narrow ? 0.3 : 0.8);
  const int runLR = roundInch(R, low ? 0.7 : 1.5), marginLR = roundInch(R, low ? 0.3 : 0.8);
  const uint8_t* plane = pInfo->pSmpImageOrg;
  const int st = pInfo->nSmpStride;

  int cut[4] = {0, 0, 0, 0};
  for (int side = 0; side < 4; ++side) {
    if (nUseFlags && !pnSideFlags[side]) continue;
    int rc;
    switch (side) {
      case 0:
        rc = cdcCutBorderIndep(&cut[0], plane, pInfo->nBorderPos_T_X, pInfo->nBorderPos_T_Y,
                               marginTB + truncClamp(s * c * (LY - TY) + s * s * TX + c * c * LX + 0.5),
                               truncClamp(s * c * (RY - TY) + s * s * TX + c * c * RX + 0.5) - marginTB, firstLine,
                               1, dAngle, 1, st, W, depth, H, nQBits, firstLine, runTB, maxCut);
        break;
      case 1:
        rc = cdcCutBorderIndep(&cut[1], plane, pInfo->nBorderPos_L_Y, pInfo->nBorderPos_L_X,
                               marginLR + truncClamp(s * c * (LX - TX) + s * s * LY + c * c * TY + 0.5),
                               truncClamp(s * c * (LX - BX) + s * s * LY + c * c * BY + 0.5) - marginLR, firstLine,
                               1, -dAngle, st, 1, H, depth, W, nQBits, firstLine, runLR, maxCut);
        break;
      case 2:
        rc = cdcCutBorderIndep(&cut[2], plane, pInfo->nBorderPos_R_Y, pInfo->nBorderPos_R_X,
                               marginLR + truncClamp(s * c * (RX - TX) + s * s * RY + c * c * TY + 0.5),
                               truncClamp(s * c * (RX - BX) + s * s * RY + c * c * BY + 0.5) - marginLR, firstLine,
                               -1, -dAngle, st, 1, H, depth, W, nQBits, firstLine, runLR, maxCut);
        break;
      default:
        rc = cdcCutBorderIndep(&cut[3], plane, pInfo->nBorderPos_B_X, pInfo->nBorderPos_B_Y,
                               marginTB + truncClamp(s * c * (LY - BY) + s * s * BX + c * c * LX + 0.5),
                               truncClamp(s * c * (RY - BY) + s * s * BX + c * c * RX + 0.5) - marginTB, firstLine,
                               -1, dAngle, 1, st, W, depth, H, nQBits, firstLine, runTB, maxCut);
        break;
    }
    if (rc < 1) {
      CDC_LOG(kUnit, 4, "MSGOut: %d\n", rc);
      return rc;
    }
  }
  for (int i = 0; i < 4; ++i) {
    pnDoCutSize[i] = cut[i];
    CDC_LOG(kUnit, 5, "pnDoCutSize[%d]: %d\n", i, cut[i]);
  }
  CDC_LOG(kUnit, 4, "MSGOut: %d\n", 1);
  return 1;
}
