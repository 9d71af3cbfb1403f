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

/* The bin with the largest mean over its five-bin neighbourhood; 128 for an
 * empty histogram. Windows that tie (a flat tint fills one bin, and the five
 * windows that hold it have the same mean) go to the fullest bin among them,
 * the first of equals, so a flat tint gives its own bin and not the first
 * tied window two bins below it. */
int SmoothedMode(const int* hist) {
  // Without this test an empty histogram would give mode 0, since the first window's mean of 0
  // beats the start value -1, and the caller would derive a step of 128. Returning 128 makes that
  // step 0, meaning no tint.
  bool empty = true;
  for (int b = 0; b < 256 && empty; ++b) empty = hist[b] == 0;
  if (empty) return 128;
  int best = -1, mode = 0;
  for (int b = 0; b < 256; ++b) {
    // The window is cut at both ends of the histogram, so the divisor n is 3 at bin 0, 4 at bin 1
    // and 5 from bin 2 on. Dividing by a fixed 5 would put tints at the edges at a disadvantage.
    int sum = 0, n = 0;
    for (int u = std::max(0, b - 2); u <= std::min(255, b + 2); ++u) {
      sum += hist[u];
      ++n;
    }
    // The mean is truncated, so small counts tie at 0: four pixels, all in bin 128, give 4 / 5 = 0
    // for every window. The comparison of hist[b] with hist[mode] then still picks bin 128.
    const int mean = sum / n;
    if (mean > best || (mean == best && hist[b] > hist[mode])) {
      best = mean;
      mode = b;
    }
  }
  return mode;
}

}  // namespace

// Success does not mean that a tint was measured: gray input, or a depth other than 8, returns 1
// with both steps 0, so cdcFindBackgroundColor carries on with a neutral point. Negative results
// also leave the steps at 0, wherever the pointers are given.
int cdcGetWBPoint(const unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nLines,
                  int nBytesPerLine, int nXRes, int nYRes, int* CbStep, int* CrStep) {
  // The outputs are cleared ahead of the checks so that each early return leaves defined values.
  // The pointers are tested here because null ones are refused only further down.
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
  // The block needs no clearing, because the merge loop below assigns all 256 entries of both
  // histograms before SmoothedMode reads them.
  int* pHistMem = static_cast<int*>(cdcAllocInternal(nullptr, bytes));
  if (pHistMem == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", bytes);
    return -9;
  }
  int* histCb = pHistMem;
  int* histCr = pHistMem + 256;
  // Half an inch around the centre column is left out. At 300 pixels per inch and a width of 2400,
  // h is 150 and columns 1125 to 1274 are skipped. In a band narrower than h, skip0 is negative
  // and skip1 lies past the width, so nothing is counted and both steps come out as 0.
  const int h = static_cast<int>(0.5 * nXRes + 0.5);
  const int skip0 = nWidth / 2 - h / 2, skip1 = skip0 + h;
  /* A backing is one tint: its pixels fall in the same bin one after the
   * other. Four histograms, taken in turn and summed at the end, keep the
   * counts of neighbours from waiting on each other. */
  int part[4][2][256] = {};
  auto count = [&](const unsigned char* row, int x0, int x1) {
    for (int x = std::max(x0, 0); x < std::min(x1, nWidth); ++x) {
      const unsigned char* p = row + static_cast<int64_t>(x) * nChannels;
      const int r = p[seq[0]], g = p[seq[1]], b = p[seq[2]];
      // The Cb weights sum to 0 and the Cr weights to 1, so any gray pixel lands in bin 128 of
      // both histograms: r = g = b = 200 gives 0 for Cb and 200 >> 10 = 0 for Cr. Changing a
      // single weight would give neutral backings a tint.
      const int cb = ((-172 * r - 338 * g + 510 * b) >> 10) + 128;
      const int cr = ((512 * r - 429 * g - 82 * b) >> 10) + 128;
      int(&hist)[2][256] = part[x & 3];
      ++hist[0][std::min(255, std::max(0, cb))];
      ++hist[1][std::min(255, std::max(0, cr))];
    }
  };
  for (int y = 0; y < nLines; ++y) {
    const unsigned char* row = pSrc + static_cast<int64_t>(y) * nBytesPerLine;
    if (skip1 <= skip0) {
      count(row, 0, nWidth);
    } else {
      count(row, 0, skip0);
      count(row, skip1, nWidth);
    }
  }
  // After the merge each step is the distance from the mode to neutral, so mode plus step is 128:
  // a backing whose Cb mode is 131 gets CbStep -3.
  for (int v = 0; v < 256; ++v) {
    histCb[v] = part[0][0][v] + part[1][0][v] + part[2][0][v] + part[3][0][v];
    histCr[v] = part[0][1][v] + part[1][1][v] + part[2][1][v] + part[3][1][v];
  }
  *CbStep = 128 - SmoothedMode(histCb);
  *CrStep = 128 - SmoothedMode(histCr);
  CDC_LOG(kUnit, 9, "In: Free memory-pHistMem=%p\n", static_cast<void*>(pHistMem));
  FreeMemoryInternal(pHistMem);
  CDC_LOG(kUnit, 5, "backgroundWB: CbStep=%d, CrStep=%d\n", *CbStep, *CrStep);
  return 1;
}

// The verdict is in pnDoGetBackground, not in the result: 1 is returned for black and for not
// black alike. The three levels are written only for a black backing, otherwise the caller's
// values stay.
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
  // An unsupported layout is answered as "not black" with result 1, while a row too short for its
  // pixels is an error.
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
  // The rim is capped at the band's size, which keeps nLines - r and nWidth - c below from going
  // negative. At 0.02 inch and 300 pixels per inch it is 6 pixels wide.
  const int r = std::min(nLines, static_cast<int>(fRimInch * nYRes + 0.5));
  const int c = std::min(nWidth, static_cast<int>(fRimInch * nXRes + 0.5));
  const int darkest = nBlackLevel + nBlackMargin;
  int64_t count = 0, sum = 0;
  auto visit = [&](int y, int x0, int x1) {
    const unsigned char* row = pSrc + static_cast<int64_t>(y) * nBytesPerLine;
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = row + static_cast<int64_t>(x) * nChannels;
      // The colour weights sum to 1023, so a neutral pixel comes out one level lower than the same
      // gray in one channel: 31 becomes 30. With a limit of 24 + 6 = 30 the colour pixel counts as
      // dark and the gray one does not.
      const int lum = nChannels == 1 ? p[0] : (306 * p[seq[0]] + 601 * p[seq[1]] + 116 * p[seq[2]]) >> 10;
      if (lum <= darkest) {
        ++count;
        sum += lum;
      }
    }
  };
  // Corner pixels are visited by both the row and the column passes. The total behind need counts
  // them twice as well, so the ratio holds; a change to one side must be made to the other.
  for (int y = 0; y < r; ++y) visit(y, 0, nWidth);
  for (int y = nLines - r; y < nLines; ++y) visit(y, 0, nWidth);
  for (int y = 0; y < nLines; ++y) {
    visit(y, 0, c);
    visit(y, nWidth - c, nWidth);
  }
  // For a width of 2400, 60 lines, a rim of 6 and a ratio of 0.6, the visits number (14400 + 360)
  // * 2 = 29520, and more than 17712 of them must be dark.
  const int64_t need = static_cast<int64_t>(
      (static_cast<double>(nWidth) * r + static_cast<double>(nLines) * c) * fDarkRatio * 2 + 0.5);
  int m = 0;
  bool black = false;
  // The mean covers the dark pixels alone, rounded to nearest. With a ratio of 0 or more, count >
  // need also rules out a division by zero.
  if (count > need) {
    m = static_cast<int>(std::min<int64_t>(255, std::max<int64_t>(0, (sum + count / 2) / count)));
    black = m <= nBlackLevel;
  }
  int msg = 1;
  if (black) {
    int user = 0;
    const int def = cdcDefaultBackgroundColor(0, 0, 0, 0, 0, 0, nullptr, &user, nullptr);
    // A colour set by the user overrules the measurement when they are more than 31 levels apart:
    // a mean of 20 against a default of 60 is rejected with 103, against 50 it is kept.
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

int cdcFindBackgroundColor(CDCBgInfo* pBg, CDCInputInfo* pIn, int IsRearSide, int nDoUseBackgroundLum,
                           int nDoUseBackgroundChr, int nDoDetectSide, int IsLinePair,
                           const unsigned char* pBackground, const unsigned char* pBackgroundLines, int nDepth,
                           int nChannels, int nChannelSeq, int nWidth, int nBytesPerLine, int LineSize,
                           int nLineBytesPerLine, int nLines, int nXRes, int nYRes, int DoPadColor,
                           const unsigned char* PaddedColor) {
  CDC_LOG(kUnit, 7, "In\n");
  int UserDefined = 0;
  int BackgroundVal = cdcDefaultBackgroundColor(0, 0, 0, 0, 0, 0, nullptr, &UserDefined, nullptr);
  int BackgroundValL = BackgroundVal, BackgroundValR = BackgroundVal;
  int BackgroundLumDiff = cdcDefaultBackgroundLumDiff(0, 0, 0, 0), BackgroundLumVDiff = BackgroundLumDiff;
  int backgroundWBCbStep = 0, backgroundWBCrStep = 0, BackgroundChrDiff = 128;
  int DoDetectHorizontal = 1, DoGetBackground = 0;

  // A missing or too short band is reported as no backing, not as an error. PaddedColor must hold
  // three bytes, since entries 0 to 2 are read at the store.
  if (pBackground == nullptr || pBackgroundLines == nullptr || nWidth <= 0 ||
      static_cast<int64_t>(nChannels) * nWidth > nBytesPerLine || LineSize <= 0 ||
      static_cast<int64_t>(nChannels) * LineSize > nLineBytesPerLine || nLines <= 0 || pIn == nullptr ||
      PaddedColor == nullptr || pBg == nullptr) {
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    return 103;
  }
  int seq[4];
  if (nDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq > 5 ||
      cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq) < 1) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -4;
  }
  int msg = cdcGetWBPoint(pBackground, nDepth, nChannels, nChannelSeq, nWidth, nLines, nBytesPerLine, nXRes, nYRes,
                          &backgroundWBCbStep, &backgroundWBCrStep);
  if (msg <= 0) return msg;
  msg = cdcGetBackgroundValue(nDoUseBackgroundLum, nDoUseBackgroundChr, nDoDetectSide, backgroundWBCbStep,
                              backgroundWBCrStep, pBackground, pBackgroundLines, nDepth, nChannels, nChannelSeq,
                              nWidth, nBytesPerLine, LineSize, nLineBytesPerLine, nLines, nXRes, nYRes,
                              &DoDetectHorizontal, &DoGetBackground, &BackgroundVal, &BackgroundValL, &BackgroundValR,
                              &BackgroundLumDiff, &BackgroundLumVDiff, &BackgroundChrDiff);
  if (msg <= 0) return msg;
  if (DoGetBackground == 1) {
    int found = 0, valL = 0, diffL = 0, valR = 0, diffR = 0;
    msg = cdcGetBackgroundValueSide(pBackground, nDepth, nChannels, nChannelSeq, nWidth, nBytesPerLine, nLines, nXRes,
                                    nYRes, BackgroundVal, &found, &valL, &diffL, &valR, &diffR);
    if (msg == 1 && found) {
      // This reads the caller's nDoDetectSide, so it must stay ahead of the assignments below that
      // overwrite it.
      if (nDoDetectSide == 0) {
        BackgroundValL = valL;
        BackgroundValR = valR;
      }
      // With a luminance step of 60, t is 36; with 40 the floor of 28 applies. If both side levels
      // lie within t of the main level, q alone decides, which can switch side detection on
      // although the caller passed 0. Otherwise it stays on only if it was requested and both side
      // differences fit within the luminance step.
      const int t = std::max(28, static_cast<int>(0.6 * BackgroundLumDiff + 0.5));
      const int q = (BackgroundLumDiff >= diffL && BackgroundLumDiff >= diffR) ? 1 : 0;
      if (std::abs(BackgroundVal - valL) <= t && std::abs(BackgroundVal - valR) <= t)
        nDoDetectSide = q;
      else
        nDoDetectSide = (nDoDetectSide && q) ? 1 : 0;
    }
  } else {
    // The result goes into its own variable so that neither 103 nor an error replaces msg; a
    // failed check is only logged.
    const int black = cdcCheckBlackBackground(pBackground, nDepth, nChannels, nChannelSeq, nWidth, nLines,
                                              nBytesPerLine, nXRes, 0.02f, 0.6f, nYRes, &DoGetBackground,
                                              &BackgroundVal, &BackgroundValL, &BackgroundValR, 24, 6);
    if (black <= 0) CDC_LOG(kUnit, 3, "Warning!!Check black BG failed!!, MSGOut: %d\n", black);
  }

  const uint64_t compBytes = static_cast<uint64_t>(nWidth) * sizeof(int);
  int* pBgLineComp = static_cast<int*>(cdcAllocInternal(nullptr, compBytes));
  const uint64_t tableBytes = static_cast<uint64_t>(nLines) * sizeof(unsigned char*);
  auto** rows = pBgLineComp ? static_cast<unsigned char**>(cdcAllocInternal(nullptr, tableBytes)) : nullptr;
  int* pBgLine = nullptr;
  // pBgLine is captured by reference, so this one call also covers the line allocated later for
  // line pairs.
  auto release = [&] {
    if (pBgLineComp) CDC_LOG(kUnit, 9, "In: Free memory-pBgLineComp=%p\n", static_cast<void*>(pBgLineComp));
    FreeMemoryInternal(pBgLineComp);
    FreeMemoryInternal(rows);
    if (pBgLine) CDC_LOG(kUnit, 9, "In: Free memory-pBgLine=%p\n", static_cast<void*>(pBgLine));
    FreeMemoryInternal(pBgLine);
  };
  if (rows == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n",
            static_cast<unsigned>(pBgLineComp ? tableBytes : compBytes));
    release();
    return -9;
  }
  // Nothing below changes this line, so the store receives a compensation of zero for every
  // column.
  std::fill(pBgLineComp, pBgLineComp + nWidth, 0);
  for (int i = 0; i < nLines; ++i)
    rows[i] = const_cast<unsigned char*>(pBackgroundLines) + static_cast<int64_t>(i) * nLineBytesPerLine;

  if (IsLinePair) {
    const uint64_t lineBytes = static_cast<uint64_t>(LineSize) * sizeof(int);
    pBgLine = static_cast<int*>(cdcAllocInternal(nullptr, lineBytes));
    if (pBgLine == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(lineBytes));
      release();
      return -9;
    }
    std::fill(pBgLine, pBgLine + LineSize, 0);
    const int lp = cdcGetLinePairsBackground(pBgLine, LineSize, rows, 8, nChannels, nChannelSeq, nLines,
                                             nLineBytesPerLine, nXRes, nYRes, 0, nLines);
    // For a backing of thin lines the column levels are required: without them nothing is stored,
    // even if the steps above found a level.
    if (lp <= 0 || lp == 103) {
      release();
      return lp;
    }
    DoDetectHorizontal = 0;
    msg = lp;
  }
  // A positive result other than 1 skips the store and is returned as it is. For line pairs, msg
  // was replaced by lp just above.
  if (msg == 1)
    msg = cdcSetBackgroundInfo(IsRearSide, nDoDetectSide, DoDetectHorizontal, DoGetBackground, pBgLineComp, nWidth,
                               IsLinePair, IsLinePair ? pBgLine : nullptr, LineSize, pBg, pIn, BackgroundVal,
                               BackgroundLumDiff, BackgroundLumVDiff, backgroundWBCbStep, backgroundWBCrStep,
                               BackgroundChrDiff, BackgroundValL, BackgroundValR, DoPadColor, PaddedColor[0],
                               PaddedColor[1], PaddedColor[2]);
  // Both work lines are passed to the store, so they may be released only after it has returned.
  release();
  CDC_LOG(kUnit, 5, "MSGOut: %d\n", msg);
  return msg;
}
