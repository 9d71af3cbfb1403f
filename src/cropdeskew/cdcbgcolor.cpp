/*
 * cdcbgcolor.cpp - colour of the measured backing
 *
 *   White balance   cdcGetWBPoint
 *   Black backing   cdcCheckBlackBackground
 *   Whole side      cdcFindBackgroundColor
 *
 * The white-balance point is the most frequent chroma of the band outside
 * its centre (where a calibration stripe may run), so that the chroma of
 * the sample image can be taken relative to the backing's own tint. A
 * black backing is recognised by its rim: most pixels of the outer rows
 * and columns of the band dark, and their mean at most the black level.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"
#include "frame/memory.h"

namespace {

constexpr const char* kUnit = "CDCGetBackground";

/* First bin with the largest mean over its five-bin neighbourhood; 128 for
 * an empty histogram. */
int SmoothedMode(const int* hist) {
  bool empty = true;
  for (int b = 0; b < 256 && empty; ++b) empty = hist[b] == 0;
  if (empty) return 128;
  int best = -1, mode = 0;
  for (int b = 0; b < 256; ++b) {
    int sum = 0, n = 0;
    for (int u = std::max(0, b - 2); u <= std::min(255, b + 2); ++u) {
      sum += hist[u];
      ++n;
    }
    const int mean = sum / n;
    if (mean > best) {
      best = mean;
      mode = b;
    }
  }
  return mode;
}

}  // namespace

int cdcGetWBPoint(const unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nLines,
                  int nBytesPerLine, int nXRes, int nYRes, int* CbStep, int* CrStep) {
  if (CbStep) *CbStep = 0;
  if (CrStep) *CrStep = 0;
  if (nWidth < 1 || nLines < 1 || nBytesPerLine < 1 || nXRes < 1 || nYRes < 1) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (pSrc == nullptr || CbStep == nullptr || CrStep == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
    return -2;
  }
  if (nDepth != 8 || (nChannels != 3 && nChannels != 4)) return 1;
  int seq[4];
  if (cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq) < 1) return -2;
  if (static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nWidth) * nChannels) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  const uint32_t bytes = 2304;
  int* pHistMem = static_cast<int*>(cdcAllocInternal(nullptr, bytes));
  if (pHistMem == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", bytes);
    return -9;
  }
  std::fill(pHistMem, pHistMem + 512, 0);
  int* histCb = pHistMem;
  int* histCr = pHistMem + 256;
  const int h = static_cast<int>(0.5 * nXRes + 0.5);
  const int skip0 = nWidth / 2 - h / 2, skip1 = skip0 + h;
  for (int y = 0; y < nLines; ++y) {
    const unsigned char* row = pSrc + static_cast<int64_t>(y) * nBytesPerLine;
    for (int x = 0; x < nWidth; ++x) {
      if (x >= skip0 && x < skip1) continue;
      const unsigned char* p = row + static_cast<int64_t>(x) * nChannels;
      const int r = p[seq[0]], g = p[seq[1]], b = p[seq[2]];
      const int cb = ((-172 * r - 338 * g + 510 * b) >> 10) + 128;
      const int cr = ((512 * r - 429 * g - 82 * b) >> 10) + 128;
      ++histCb[std::min(255, std::max(0, cb))];
      ++histCr[std::min(255, std::max(0, cr))];
    }
  }
  *CbStep = 128 - SmoothedMode(histCb);
  *CrStep = 128 - SmoothedMode(histCr);
  CDC_LOG(kUnit, 9, "In: Free memory-pHistMem=%p\n", static_cast<void*>(pHistMem));
  FreeMemoryInternal(pHistMem);
  CDC_LOG(kUnit, 5, "backgroundWB: CbStep=%d, CrStep=%d\n", *CbStep, *CrStep);
  return 1;
}

int cdcCheckBlackBackground(const unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                            int nLines, int nBytesPerLine, int nXRes, float fRimInch, float fDarkRatio, int nYRes,
                            int* pnDoGetBackground, int* pnBackgroundVal, int* pnBackgroundValL,
                            int* pnBackgroundValR, int nBlackLevel, int nBlackMargin) {
  if (nWidth < 1 || nLines < 1 || nBytesPerLine < 1 || nXRes < 50 || nYRes < 50) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  if (pSrc == nullptr || pnDoGetBackground == nullptr || pnBackgroundVal == nullptr || pnBackgroundValL == nullptr ||
      pnBackgroundValR == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters - Null pointers.\n");
    return -2;
  }
  int seq[4] = {0, 0, 0, 0};
  if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
      cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq) < 1) {
    *pnDoGetBackground = 0;
    CDC_LOG(kUnit, 5, "pnDoGetBackground[0]=%d\n", 0);
    return 1;
  }
  if (static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nWidth) * nChannels) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  const int r = std::min(nLines, static_cast<int>(fRimInch * nYRes + 0.5));
  const int c = std::min(nWidth, static_cast<int>(fRimInch * nXRes + 0.5));
  const int darkest = nBlackLevel + nBlackMargin;
  int64_t count = 0, sum = 0;
  auto visit = [&](int y, int x0, int x1) {
    const unsigned char* row = pSrc + static_cast<int64_t>(y) * nBytesPerLine;
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = row + static_cast<int64_t>(x) * nChannels;
      const int lum = nChannels == 1 ? p[0] : (306 * p[seq[0]] + 601 * p[seq[1]] + 116 * p[seq[2]]) >> 10;
      if (lum <= darkest) {
        ++count;
        sum += lum;
      }
    }
  };
  for (int y = 0; y < r; ++y) visit(y, 0, nWidth);
  for (int y = nLines - r; y < nLines; ++y) visit(y, 0, nWidth);
  for (int y = 0; y < nLines; ++y) {
    visit(y, 0, c);
    visit(y, nWidth - c, nWidth);
  }
  const int64_t need = static_cast<int64_t>(
      (static_cast<double>(nWidth) * r + static_cast<double>(nLines) * c) * fDarkRatio * 2 + 0.5);
  int m = 0;
  bool black = false;
  if (count > need) {
    m = static_cast<int>(std::min<int64_t>(255, std::max<int64_t>(0, (sum + count / 2) / count)));
    black = m <= nBlackLevel;
  }
  int msg = 1;
  if (black) {
    int user = 0;
    const int def = cdcDefaultBackgroundColor(0, 0, 0, 0, 0, 0, nullptr, &user, nullptr);
    if (user && std::abs(m - def) > 31) {
      CDC_LOG(kUnit, 3, "Warning!! No background!\n");
      black = false;
      msg = 103;
    }
  }
  *pnDoGetBackground = black ? 1 : 0;
  CDC_LOG(kUnit, 5, "pnDoGetBackground[0]=%d\n", *pnDoGetBackground);
  if (black) {
    *pnBackgroundVal = *pnBackgroundValL = *pnBackgroundValR = m;
    CDC_LOG(kUnit, 5, "pnBackgroundVal[0]=%d\n", m);
    CDC_LOG(kUnit, 5, "pnBackgroundValL[0]=%d\n", m);
    CDC_LOG(kUnit, 5, "pnBackgroundValR[0]=%d\n", m);
  }
  return msg;
}
