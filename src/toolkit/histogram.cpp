/*
 * histogram.cpp - histogram helpers and one-pass 3x3 morphology on 0/255 images
 *
 *   Morphology      OVDilate3x3, OVErode3x3
 *   Histograms      OVSmoothHistogram, OVCheckPeakSymmetry, OVGetRGBMaxLevel,
 *                   OVAccumulateHistogram, OVTwoPeakWidths,
 *                   OVSinglePeakTestA, OVSinglePeakTestB
 *   Regions         OVRegionHistogramPeaks, OVThresholdWithRatio, OVCopyRegion,
 *                   OVRegionFillDecision
 *   Resampling      OVResizeGrayQ10, OVReductionRatioTables,
 *                   OVWeightProductTables
 *
 * The peak walk finds the main peak of a histogram while tolerating
 * plateaus and small dips: a rise is registered as a peak only after ten
 * falling steps (counted since the last registration, not since the last
 * rise), and after a registration the reference level drops into the next
 * dip before a new rise can count.
 *
 * OVGetRGBMaxLevel looks for the background of a reduced page per channel:
 * isolated single-level spikes of more than 20000 counts (scanner
 * artefacts) are flattened, the histogram is smoothed, the ten highest
 * local maxima are listed, and of the two highest the one that is narrower,
 * brighter or on the other side of mid-gray wins by the rules below. Very
 * dark answers fall back to the spikes or to the first guesses.
 */
#include "toolkit/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"
#include "orvane.h"

namespace {

// Analyses 256-bin histograms to find peaks, widths and background levels, and adds small raster
// and table helpers for gray images. One peak walk feeds the symmetry check and both single-peak
// tests, which then measure widths around the peak it returns. The background search instead
// smooths its own channel histograms and compares local maxima by a separate width rule. No state
// is kept between calls, but several functions add to the caller's arrays or leave outputs
// unwritten in some cases, so callers must preset them.
struct Peak {
  int level = 0;
  int height = 0;
};

/* The main peak of the walk; every registered peak is added to pAll when
 * it is given. */
Peak PeakWalk(const int32_t* h, std::vector<Peak>* pAll = nullptr) {
  // The reference count: it climbs with the current rise, and bins are compared with it, not with
  // their predecessor.
  int64_t r = h[0];
  // Bin 0 is the answer unless a registered peak is higher, so a histogram that only falls returns
  // level 0, and so does one whose rise is not followed by ten lower bins.
  Peak best{0, h[0]};
  bool rising = false, resetPending = false;
  int falls = 0, lastRise = 0;
  for (int i = 0; i < 256; ++i) {
    const int64_t v = h[i];
    bool registered = false;
    if (v > r) {
      rising = true;
      lastRise = i;
      r = v;
    } else if (rising && v < r) {
      // Any bin below the reference counts, even one higher than the bin before it. After a rise
      // to 100 at bin 50, lower counts in bins 51 to 60 register the peak at i = 60, with level
      // 50.
      if (++falls == 10) {
        if (pAll) pAll->push_back({lastRise, static_cast<int>(r)});
        if (r > best.height) best = {lastRise, static_cast<int>(r)};
        rising = false;
        falls = 0;
        // Lowering the reference lets a later peak that is smaller than this one be noticed.
        r = v;
        resetPending = true;
        registered = true;
      }
    }
    // A bin below the reference with a higher bin after it is the dip. The reference drops there
    // once per registration; the registering bin itself is passed over, and i < 255 guards the
    // look ahead.
    if (resetPending && !registered && i < 255 && v < r && h[i + 1] > v) {
      r = v;
      resetPending = false;
    }
  }
  return best;
}

// Common body of both operations: a pixel of the target value with a trigger neighbour among its
// eight takes the trigger value. Other gray values are copied. The destination is filled before
// the source is read, so the two must not overlap.
template <bool kDilate>
int Morph255(const uint8_t* pSrc, int width, int height, uint8_t* pDst, int fillWidth, int fillHeight, int v) {
  if (pSrc == nullptr || pDst == nullptr || width < 1 || height < 1) return ERR_BADVALUE;
  /* The fill never reaches past the destination, which has the source's
   * geometry. */
  const int64_t fill = std::min<int64_t>(std::max<int64_t>(0, static_cast<int64_t>(fillWidth) * std::max(0, fillHeight)),
                                         static_cast<int64_t>(width) * height);
  memset(pDst, v & 0xFF, static_cast<size_t>(fill));
  // By now the destination is filled, and for an unsupported v that fill is the whole result. For
  // 0 and 255 the loop below overwrites every pixel of it.
  if (v != 0 && v != 255) return ERR_NOTSUPPORT;
  // For dilation v spreads: with v = 0, a 255 pixel touching a 0 becomes 0. For erosion v recedes:
  // a 0 pixel touching a 255 becomes 255.
  const uint8_t target = kDilate ? static_cast<uint8_t>(255 - v) : static_cast<uint8_t>(v);
  const uint8_t trigger = kDilate ? static_cast<uint8_t>(v) : static_cast<uint8_t>(255 - v);
  const uint8_t result = trigger;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t p = pSrc[static_cast<int64_t>(y) * width + x];
      uint8_t out = p;
      if (p == target) {
        // The test on out ends the outer loop as soon as the inner one has found a trigger.
        for (int dy = -1; dy <= 1 && out == p; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            // Neighbours outside the image are ignored, so the border by itself neither grows nor
            // shrinks a region.
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            if (pSrc[static_cast<int64_t>(ny) * width + nx] == trigger) {
              out = result;
              break;
            }
          }
      }
      pDst[static_cast<int64_t>(y) * width + x] = out;
    }
  return 0;
}

// Weights 1-4-6-4-1 over 16. Missing neighbours count as zero, which lowers the ends: with 16 in
// each bin, bin 0 becomes 11 and bin 1 becomes 15. out must not be h, because later bins still
// read the original counts.
void SmoothInto(const int32_t* h, int32_t* out) {
  for (int i = 0; i < 256; ++i) {
    int64_t s = 6 * static_cast<int64_t>(h[i]);
    if (i >= 1) s += 4 * static_cast<int64_t>(h[i - 1]);
    if (i >= 2) s += h[i - 2];
    if (i <= 254) s += 4 * static_cast<int64_t>(h[i + 1]);
    if (i <= 253) s += h[i + 2];
    out[i] = static_cast<int32_t>(s >> 4);
  }
}

/* Width of a peak of the smoothed histogram (OVGetRGBMaxLevel). */
int PeakWidth(const int32_t* h, int p) {
  // Counts bins that fall steadily away from the peak while above 500; the 1 stands for the peak
  // itself. With 2000 at the peak and 1500, 1000, 600, 400, 300 on both sides, right becomes 4 and
  // left 3, a width of 7.
  int right = 1;
  if (p <= 252 && h[p + 1] > 500 && h[p + 1] < h[p] && h[p + 2] < h[p + 1]) {
    right = 2;
    for (int j = p + 2; j <= 253 && h[j] > 500 && h[j] < h[j - 1] && h[j + 1] < h[j]; ++j) ++right;
  }
  int left = 0;
  if (p >= 3 && h[p - 1] > 500 && h[p - 2] < h[p - 1] && h[p - 1] < h[p]) {
    left = 1;
    for (int j = p - 2; j >= 2 && h[j] > 500 && h[j - 1] < h[j] && h[j] < h[j + 1]; --j) ++left;
  }
  return right + left;
}

// fmt must take a string and four integers. __LINE__ expands here, so each message logged through
// this helper carries the same line number.
void LogRgb(const char* fmt, int a, int b, int c) {
  DebugLogPrintf(1, "", "", fmt, "RAderuvIdoziro", __LINE__, a, b, c);
}

}  // namespace

// Makes regions of value v grow by one pixel, v being 0 or 255.
int OVDilate3x3(const uint8_t* pSrc, int width, int height, uint8_t* pDst, int fillWidth, int fillHeight, int v) {
  return Morph255<true>(pSrc, width, height, pDst, fillWidth, fillHeight, v);
}

// Makes regions of value v shrink by one pixel where they touch the opposite value.
int OVErode3x3(const uint8_t* pSrc, int width, int height, uint8_t* pDst, int fillWidth, int fillHeight, int v) {
  return Morph255<false>(pSrc, width, height, pDst, fillWidth, fillHeight, v);
}

int OVSmoothHistogram(int32_t* pHist) {
  if (pHist == nullptr) return 0;
  // The smoothing needs unchanged neighbours, so it works into a scratch array that is then copied
  // back.
  int32_t scratch[256];
  SmoothInto(pHist, scratch);
  memcpy(pHist, scratch, sizeof scratch);
  return 0;
}

int OVCheckPeakSymmetry(const int32_t* pHist, int total, unsigned* pSymmetric, unsigned* pRightWidth,
                        int* pLeftWidth) {
  if (pHist == nullptr || pSymmetric == nullptr || pRightWidth == nullptr || pLeftWidth == nullptr) return 0;
  *pSymmetric = 1;
  const Peak pk = PeakWalk(pHist);
  const int p = pk.level, hgt = pk.height;
  // The floor is 0.27 percent of the total, cut to an integer: 1000 gives 2. For totals below 371
  // it is 0; no count lies under that, and the widths run to the ends of the histogram.
  const int t = static_cast<int>(total * 0.0027);
  // For a peak at 255 *pRightWidth is not written, and for one at 0 *pLeftWidth is not. The
  // caller's value then enters the comparison below, so both must be set before the call.
  if (p != 255) {
    unsigned right = static_cast<unsigned>(255 - p);
    for (int k = p + 1; k <= 255; ++k)
      if (pHist[k] < t && pHist[k] < hgt) {
        right = static_cast<unsigned>(k - p);
        break;
      }
    *pRightWidth = right;
  }
  if (p != 0) {
    // The left width includes the peak bin and the right one does not: for a peak at 100 with
    // counts under the floor at 90 and 110, left is 11 and right 10.
    int left = p + 1;
    for (int j = p - 1; j >= 0; --j)
      if (pHist[j] < hgt && pHist[j] < t) {
        left = p - j + 1;
        break;
      }
    *pLeftWidth = left;
  }
  // Widths that differ by up to 6 bins still count as symmetric.
  const int64_t diff = static_cast<int64_t>(*pRightWidth) - *pLeftWidth;
  if (diff < -6 || diff > 6) *pSymmetric = 0;
  return 0;
}

// Works in stages: channel histograms with a running first guess, removal of spikes, smoothing, a
// list of maxima, the choice between the two strongest, then the fallbacks for dark results. With
// a mask it stops after the guesses. Pixels have three interleaved bytes, and the column range
// excludes endColumn.
int OVGetRGBMaxLevel(const uint8_t* pImage, int width, int height, int* pR, int* pG, int* pB, int firstColumn,
                     int endColumn, const uint8_t* pMask, int useMask) {
  int* out[3] = {pR, pG, pB};
  if (pImage == nullptr || pR == nullptr || pG == nullptr || pB == nullptr || width < 1 || height < 1) return 0;
  const bool masked = useMask != 0 && pMask != nullptr;
  const int x0 = std::max(0, firstColumn), x1 = std::min(width, endColumn);
  int32_t hist[3][256] = {};
  // This value is what a masked call reports for a channel that has no level from 21 to 254.
  int guess[3] = {-10000, -10000, -10000};
  int guessCount[3] = {0, 0, 0};
  for (int x = x0; x < x1; ++x)
    for (int y = 0; y < height; ++y) {
      const int64_t i = static_cast<int64_t>(y) * width + x;
      if (masked && pMask[i] == 255) continue;
      for (int c = 0; c < 3; ++c) {
        const int v = pImage[3 * i + c];
        const int32_t n = ++hist[c][v];
        // Tracks the most frequent level while counting, leaving out near-black and 255. On equal
        // counts the level that got there first stays.
        if (v >= 21 && v <= 254 && n > guessCount[c]) {
          guessCount[c] = n;
          guess[c] = v;
        }
      }
    }
  for (int c = 0; c < 3; ++c) *out[c] = guess[c];
  // A masked call returns the raw guesses.
  if (masked) return 0;

  // 0 means that no spike was seen.
  int spike[3] = {0, 0, 0};
  for (int k = 1; k <= 254; ++k)
    for (int c = 0; c < 3; ++c) {
      int32_t* h = hist[c];
      // A spike exceeds both neighbours by more than 20000 while these stay below 20000. With
      // neighbours 300 and 500, a count of 30000 is replaced by 400. The brightest spike of a
      // channel is the one remembered.
      if (std::abs(h[k] - h[k - 1]) > 20000 && h[k - 1] < 20000 && h[k + 1] < 20000 &&
          std::abs(h[k] - h[k + 1]) > 20000) {
        h[k] = (h[k - 1] + h[k + 1]) >> 1;
        spike[c] = k;
      }
    }
  for (int c = 0; c < 3; ++c) {
    // Bin 255 has no right neighbour for the test above. A large count there replaces the
    // remembered spike but is not flattened.
    if (hist[c][255] > 20000) spike[c] = 255;
    OVSmoothHistogram(hist[c]);
  }

  // Unused entries keep height 0 and so lose the comparisons below.
  Peak list[3][10];
  int listed[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    const int32_t* h = hist[c];
    // The scan runs from bright to dark, so when there are more than ten maxima the ten at the
    // brightest levels are kept, whatever their counts. A top of two equal bins is accepted, since
    // only the bins two steps away must be lower.
    for (int l = 253; l >= 2 && listed[c] < 10; --l)
      if (h[l] >= h[l - 1] && h[l] >= h[l + 1] && h[l] > h[l - 2] && h[l] > h[l + 2] && h[l] > 1000)
        list[c][listed[c]++] = {l, h[l]};
  }
  // Stays true only if each channel lists at least three maxima, one of them below level 15. Then
  // the dark maxima are dropped in all channels.
  bool lowEverywhere = true;
  for (int c = 0; c < 3; ++c) {
    bool low = false;
    for (int i = 0; i < listed[c]; ++i) low = low || list[c][i].level < 15;
    lowEverywhere = lowEverywhere && listed[c] >= 3 && low;
  }
  if (lowEverywhere)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 10; ++i)
        if (list[c][i].level <= 14) list[c][i] = Peak{};

  static const char* const kWidthLog[3] = {"[%s:%d](R) width_1st=%d ,width_2nd=%d  \n",
                                           "[%s:%d](G) width_1st=%d ,width_2nd=%d  \n",
                                           "[%s:%d](B) width_1st=%d ,width_2nd=%d  \n"};
  int level[3], chosenHeight[3];
  for (int c = 0; c < 3; ++c) {
    Peak best = list[c][0], second{};
    for (int i = 1; i < 10; ++i) {
      // On equal counts the earlier entry, which is the brighter one, stays best.
      if (list[c][i].height > best.height) {
        if (best.height > second.height) second = best;
        best = list[c][i];
      } else if (list[c][i].height > second.height) {
        second = list[c][i];
      }
    }
    Peak chosen = best;
    if (second.height > 800) {
      int w1 = PeakWidth(hist[c], best.level), w2 = PeakWidth(hist[c], second.level);
      // A width above 70 is set to 0, so that a very broad hump loses the width comparison below.
      if (w1 > 70) w1 = 0;
      if (w2 > 70) w2 = 0;
      DebugLogPrintf(1, "", "", kWidthLog[c], "RAderuvIdoziro", __LINE__, w1, w2);
      // Peaks within 19 levels of each other are treated as one, and the one with more counts
      // stays.
      if (std::abs(second.level - best.level) > 19) {
        // w1 < w2 selects the second peak, so the wider of the two is taken. If the widths differ
        // by 9 or less, the brighter one is taken instead.
        Peak x = w1 < w2 ? second : best;
        if (std::abs(w2 - w1) <= 9) x = second.level > best.level ? second : best;
        // Peaks more than 50 levels apart on different sides of 128 override the width rule in
        // favour of the bright side: best at 60 and second at 200 give 200.
        const bool bHigh = best.level > 128, sHigh = second.level > 128;
        if (std::abs(second.level - best.level) > 50 && bHigh != sHigh)
          chosen = bHigh ? best : second;
        else
          chosen = x;
      }
    }
    level[c] = chosen.level;
    chosenHeight[c] = chosen.height;
  }
  LogRgb("[%s:%d] max_R_Level=%d ,max_G_Level=%d  ,max_B_Level=%d in: \n", level[0], level[1], level[2]);

  int r = level[0], g = level[1], b = level[2];
  // With all three levels under 70, a distance above 100 means that the spikes are much brighter.
  // They then replace the levels, and for all channels together, so that the colour stays
  // consistent.
  if (r < 70 && g < 70 && b < 70 && std::abs(r - spike[0]) > 100 && std::abs(g - spike[1]) > 100 &&
      std::abs(b - spike[2]) > 100 && r < spike[0] && g != spike[1] && b != spike[2]) {
    r = spike[0], g = spike[1], b = spike[2];
  }
  // n counts the samples of all channels, while a peak height belongs to one. The limit of 0.1 is
  // thus 30 percent of the pixels: 300000 for a page of 1000 x 1000.
  const double n = static_cast<double>(width) * height * 3;
  if (chosenHeight[0] / n < 0.1 && chosenHeight[1] / n < 0.1 && chosenHeight[2] / n < 0.1 &&
      hist[0][spike[0]] > 20000 && hist[1][spike[1]] > 20000 && hist[2][spike[2]] > 20000 && r < spike[0] &&
      g != spike[1] && b != spike[2]) {
    r = spike[0], g = spike[1], b = spike[2];
  }
  // Last fallback for an answer that is still very dark: the first guesses if all of them are
  // bright, else a fixed gray of 180.
  if (r < 40 && g < 40 && b < 40) {
    if (guess[0] > 128 && guess[1] > 128 && guess[2] > 128) {
      r = guess[0], g = guess[1], b = guess[2];
    } else {
      r = g = b = 180;
    }
  }
  *pR = r, *pG = g, *pB = b;
  return 0;
}

// Counts the region, with x1 and y1 included, and tracks the most frequent dark (up to 128) and
// light level on the way. pHist and *pCount are added to, not cleared, so earlier counts take part
// in the maxima. The region is not checked against the image size; the caller must keep it inside.
int OVRegionHistogramPeaks(const uint8_t* pImage, int stride, int, int x0, int y0, int x1, int y1, int32_t* pHist,
                           int* pCount, int* pDarkLevel, int* pDarkCount, int* pLightLevel, int* pLightCount) {
  if (pDarkLevel) *pDarkLevel = 0;
  if (pDarkCount) *pDarkCount = 0;
  if (pLightLevel) *pLightLevel = 0;
  if (pLightCount) *pLightCount = 0;
  if (pImage == nullptr || pHist == nullptr || pCount == nullptr || pDarkLevel == nullptr || pDarkCount == nullptr ||
      pLightLevel == nullptr || pLightCount == nullptr || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0)
    return 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int v = pImage[static_cast<int64_t>(y) * stride + x];
      const int n = ++pHist[v];
      ++*pCount;
      // The running count of a level ends at its total, so no second pass is needed. With >=, the
      // level that reaches a tied count last wins.
      if (v > 128) {
        if (n >= *pLightCount) *pLightCount = n, *pLightLevel = v;
      } else if (n >= *pDarkCount) {
        *pDarkCount = n, *pDarkLevel = v;
      }
    }
  // True when a bin exceeds each bin within six levels on both sides; positions beyond the ends
  // are skipped.
  auto strictMax = [&](int l) {
    for (int d = 1; d <= 6; ++d) {
      if (l - d >= 0 && pHist[l] <= pHist[l - d]) return false;
      if (l + d <= 255 && pHist[l] <= pHist[l + d]) return false;
    }
    return true;
  };
  // Without any pixel above 128, the light result is taken from the dark half: the largest
  // distinct peak between levels 6 and 122 whose count is below that of the main dark level.
  if (*pLightCount == 0) {
    for (int l = 122; l >= 6; --l)
      if (strictMax(l) && pHist[l] < *pDarkCount && pHist[l] > *pLightCount) *pLightCount = pHist[l], *pLightLevel = l;
    if (*pDarkCount == 0 && *pDarkLevel == 0)
      for (int l = 122; l <= 255; ++l)
        if (strictMax(l) && pHist[l] < *pLightCount && pHist[l] > *pDarkCount) *pDarkCount = pHist[l], *pDarkLevel = l;
  }
  return 0;
}

// Each pixel is read before its own position is written, so pSrc and pDst may be the same buffer.
int OVThresholdWithRatio(const uint8_t* pSrc, int width, int height, uint8_t* pDst, int, int, int threshold,
                         int invert, double* pRatio) {
  if (pSrc == nullptr || pDst == nullptr || width < 0 || height < 0) return 0;
  const int64_t n = static_cast<int64_t>(width) * height;
  int64_t zeros = 0, whites = 0;
  for (int64_t i = 0; i < n; ++i) {
    const bool above = pSrc[i] >= threshold;
    // invert swaps the two outputs; a pixel equal to the threshold counts as above it.
    const uint8_t v = (above != (invert != 0)) ? 255 : 0;
    pDst[i] = v;
    (v ? whites : zeros)++;
  }
  // The ratio is black to white: 300 zeros and 100 whites give 3. Without whites it is 1, which
  // also covers an empty image.
  if (pRatio) *pRatio = whites ? static_cast<double>(zeros) / static_cast<double>(whites) : 1.0;
  return 0;
}

// Packs the region into rows of rowBytes without gaps. xOffset is counted in bytes, and nothing is
// clipped, so the caller must keep the region inside the source and apart from the destination.
int OVCopyRegion(const uint8_t* pSrc, int stride, int, uint8_t* pDst, int rowBytes, int rows, int xOffset,
                 int yOffset) {
  if (pSrc == nullptr || pDst == nullptr || rowBytes < 0 || rows < 0) return 0;
  for (int y = 0; y < rows; ++y)
    memcpy(pDst + static_cast<int64_t>(y) * rowBytes,
           pSrc + (static_cast<int64_t>(yOffset) + y) * stride + xOffset, static_cast<size_t>(rowBytes));
  return 0;
}

// Paints the region in one value according to its black share. x1 and y1 are excluded, unlike in
// OVRegionHistogramPeaks.
int OVRegionFillDecision(uint8_t* pImage, int stride, int, int x0, int y0, int x1, int y1, int* pResult,
                         int* pMode) {
  if (pImage == nullptr || pResult == nullptr || pMode == nullptr || x0 < 0 || y0 < 0) return 0;
  auto fill = [&](uint8_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) pImage[static_cast<int64_t>(y) * stride + x] = v;
  };
  // Mode 8 skips the count: the region becomes mid-gray and the result is 0.
  if (*pMode == 8) {
    fill(128);
    *pResult = 0;
    return 0;
  }
  // Only exact 0 and 255 are counted; gray pixels have no say but are painted over too.
  int64_t zeros = 0, whites = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t v = pImage[static_cast<int64_t>(y) * stride + x];
      zeros += v == 0;
      whites += v == 255;
    }
  const double share = (zeros + whites) ? static_cast<double>(zeros) / static_cast<double>(zeros + whites) : 0.0;
  // Needs at least one white and at most 3 percent black: 2 zeros with 98 whites turn white. An
  // empty region, or one with gray only, goes to the black branch with result 1.
  if (whites >= 1 && share <= 0.03) {
    fill(255);
    // Tells the caller that black pixels were painted over.
    if (share > 0) *pMode = 1;
    *pResult = 0;
  } else {
    fill(0);
    *pResult = 1;
  }
  return 0;
}

// Measures both peaks in one outward scan. The widths are written only once all four sides are
// settled; otherwise they keep the caller's values, which must therefore be preset. peak1 is
// expected to be the lower level.
int OVTwoPeakWidths(const int32_t* pHist, int total, int peak1, int limit1, int peak2, int limit2, int* pWidth1,
                    int* pWidth2) {
  if (pHist == nullptr || pWidth1 == nullptr || pWidth2 == nullptr || peak1 < 0 || peak1 > 255 || peak2 < 0 ||
      peak2 > 255)
    return 0;
  const int t = static_cast<int>(total * 0.0025);
  int l1 = -1, r1 = -1, l2 = -1, r2 = -1;
  // A peak at level 0 has both sides settled at once and gets the width 0.
  if (peak1 == 0) l1 = r1 = 0;
  if (peak2 == 0) l2 = r2 = 0;
  for (int i = 1; i <= 255; ++i) {
    // Left distances include the peak bin, hence i + 1.
    if (l1 < 0 && peak1 - i >= 0 && pHist[peak1 - i] <= t && pHist[peak1 - i] < limit1) l1 = i + 1;
    if (r1 < 0) {
      // Having passed the other peak without meeting the floor, the side gets 100, which marks the
      // two as not separated. For peaks at 60 and 70 this happens at i = 11.
      if (peak1 + i > peak2) r1 = 100;
      else if (peak1 + i <= 255 && pHist[peak1 + i] <= t && pHist[peak1 + i] < limit1) r1 = i;
    }
    if (l2 < 0) {
      if (peak2 - i < peak1) l2 = 100;
      else if (peak2 - i >= 0 && pHist[peak2 - i] < t && pHist[peak2 - i] < limit2) l2 = i + 1;
    }
    if (r2 < 0 && peak2 + i <= 255 && pHist[peak2 + i] < t && pHist[peak2 + i] < limit2) r2 = i;
    if (l1 >= 0 && r1 >= 0 && l2 >= 0 && r2 >= 0) {
      *pWidth1 = l1 + r1;
      *pWidth2 = l2 + r2;
      return 0;
    }
  }
  return 0;
}

// Adds bin by bin with unsigned wrap-around. n is taken as given for the total and is not compared
// with the counts.
int OVAccumulateHistogram(const int32_t* pSrc, unsigned n, int32_t* pDst, unsigned* pTotal) {
  if (pSrc == nullptr || pDst == nullptr) return 0;
  for (int i = 0; i < 256; ++i)
    pDst[i] = static_cast<int32_t>(static_cast<uint32_t>(pDst[i]) + static_cast<uint32_t>(pSrc[i]));
  if (pTotal) *pTotal += n;
  return 0;
}

namespace {

/* Distance from a peak to the first level on either side whose count is at
 * most the floor. */
void Extents(const int32_t* h, int p, double floor, int* pRight, int* pLeft) {
  // If no bin falls to the floor, the distances run to the ends of the histogram: 155 and 100 for
  // a peak at 100.
  int r = 255 - p, l = p;
  for (int k = p + 1; k <= 255; ++k)
    if (h[k] <= floor) {
      r = k - p;
      break;
    }
  for (int k = p - 1; k >= 0; --k)
    if (h[k] <= floor) {
      l = p - k;
      break;
    }
  *pRight = r;
  *pLeft = l;
}

}  // namespace

// Sets the flag only when the main peak and its strongest rival are both narrow and even-sided and
// no third peak matters; each early exit leaves it at 0.
int OVSinglePeakTestA(const int32_t* pHist, int total, int* pFlag) {
  if (pHist == nullptr || pFlag == nullptr) return 0;
  *pFlag = 0;
  std::vector<Peak> peaks;
  const Peak main = PeakWalk(pHist, &peaks);
  // Without a rival this keeps the main level with height 0, so the width tests below measure the
  // main peak twice.
  Peak second{main.level, 0};
  int secondIndex = -1;
  for (size_t i = 0; i < peaks.size(); ++i)
    if (peaks[i].level != main.level && peaks[i].height > second.height) second = peaks[i], secondIndex = static_cast<int>(i);
  const double h = main.height, g = second.height;
  // For a main level from 46 to 139 a rival above 15 percent of its height is required; elsewhere
  // the rival must stay below half. With height 1000, that means above 150 at level 100 and below
  // 500 at level 200.
  const bool goOn = (main.level >= 46 && main.level <= 139) ? g > 0.15 * h : g < h / 2;
  if (!goOn) return 0;
  bool third = false;
  // A third peak counts if it is tall against either of the two and more than 20 levels away from
  // both.
  if (g > 0.15 * h && peaks.size() > 2)
    for (size_t i = 0; i < peaks.size(); ++i) {
      if (peaks[i].level == main.level || static_cast<int>(i) == secondIndex) continue;
      if ((peaks[i].height > g / 2 || peaks[i].height > 0.15 * h) && std::abs(peaks[i].level - main.level) > 20 &&
          std::abs(peaks[i].level - second.level) > 20)
        third = true;
    }
  // Widths are taken at half height, but not below 0.37 percent of the total or one count, so that
  // sparse noise does not stretch them.
  const double floor = std::max(1.0, total * 0.0037);
  int mr, ml, sr, sl;
  Extents(pHist, main.level, std::max(floor, h / 2), &mr, &ml);
  Extents(pHist, second.level, std::max(floor, g / 2), &sr, &sl);
  // Both widths may reach 51, the main peak may be at most 9 narrower than its rival, and the
  // sides of either peak may differ by up to 24.
  const int mw = mr + ml, sw = sr + sl;
  *pFlag = (mw <= 51 && sw <= 51 && mw >= sw - 9 && std::abs(sr - sl) <= 24 && std::abs(mr - ml) < 25 && !third) ? 1 : 0;
  return 0;
}

// Starts from 1 and lets each test clear the flag; no later test sets it again.
int OVSinglePeakTestB(const int32_t* pHist, int total, int* pFlag) {
  if (pHist == nullptr || pFlag == nullptr) return 0;
  *pFlag = 1;
  std::vector<Peak> peaks;
  const Peak main = PeakWalk(pHist, &peaks);
  int tall = 0;
  for (const Peak& p : peaks) {
    if (p.level == main.level) continue;
    // A rival above 35 percent of the main height rules out a single peak.
    if (p.height > 0.35 * main.height) *pFlag = 0;
    if (p.height > total * 0.008) ++tall;
  }
  int rt, lt, rh, lh;
  // The first pair gives the width near the base, the second the width at half height.
  Extents(pHist, main.level, total * 0.0027, &rt, &lt);
  Extents(pHist, main.level, main.height / 2.0, &rh, &lh);
  if (rt + lt > 70) *pFlag = 0;
  // Uneven sides count against the peak only if it is also broad at half height; a long thin tail
  // is tolerated.
  if (std::abs(rt - lt) > 25 && rh + lh > 25) *pFlag = 0;
  // A dark main peak is refused when two or more others exceed 0.8 percent of the total.
  if (main.level < 80 && tall > 1) *pFlag = 0;
  return 0;
}

// Writes into the buffer that *ppDst already points to and does not allocate it. Mode 1 gives
// gray; other modes give a bilevel image, and only when the sizes are equal. Otherwise they return
// 0 and leave the destination alone.
int OVResizeGrayQ10(const uint8_t* pSrc, int srcWidth, int srcHeight, char** ppDst, int dstWidth, int dstHeight,
                    int mode) {
  if (pSrc == nullptr || ppDst == nullptr || *ppDst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 ||
      dstHeight < 1)
    return 0;
  uint8_t* dst = reinterpret_cast<uint8_t*>(*ppDst);
  if (srcWidth == dstWidth && srcHeight == dstHeight) {
    if (mode == 1)
      memcpy(dst, pSrc, static_cast<size_t>(srcWidth) * srcHeight);
    else
      Gray2BW(dst, pSrc, static_cast<uint32_t>(srcHeight), static_cast<uint32_t>(srcWidth),
              static_cast<uint32_t>((srcWidth + 7) / 8), 128, 255);
    return 0;
  }
  if (mode != 1) return 0;
  /* One whole-pixel step for both axes, in 1/1024 units. */
  const int64_t step = static_cast<int64_t>(srcWidth / dstWidth) * 1024;
  // Source positions are worked out once per column and row. The step is a whole number: going
  // from 1000 to 300 columns gives 3, or 3072 in 1/1024 units.
  int32_t* px = static_cast<int32_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(dstWidth) * 4, OV_ALLOC_ZEROFILL));
  int32_t* py = static_cast<int32_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(dstHeight) * 4, OV_ALLOC_ZEROFILL));
  // One of the two may have been allocated, so both are released.
  if (px == nullptr || py == nullptr) {
    FreeMemoryBlock(px);
    FreeMemoryBlock(py);
    return ERR_LOWMEMORY;
  }
  // The limit holds the position inside the source, which matters most for rows, since their step
  // comes from the widths.
  for (int i = 0; i < dstWidth; ++i) px[i] = static_cast<int32_t>(std::min<int64_t>((i * step) >> 10, srcWidth - 1));
  for (int j = 0; j < dstHeight; ++j) py[j] = static_cast<int32_t>(std::min<int64_t>((j * step) >> 10, srcHeight - 1));
  for (int j = 0; j < dstHeight; ++j) {
    // The last two rows and columns are taken from the source's last ones. In the example of 1000
    // to 300 columns, column 297 reads 891, while 298 and 299 read 999.
    const bool lastRows = j >= dstHeight - 2;
    const uint8_t* s = pSrc + static_cast<int64_t>(lastRows ? srcHeight - 1 : py[j]) * srcWidth;
    uint8_t* d = dst + static_cast<int64_t>(j) * dstWidth;
    for (int i = 0; i < dstWidth; ++i) d[i] = s[i >= dstWidth - 2 ? srcWidth - 1 : px[i]];
  }
  FreeMemoryBlock(px);
  FreeMemoryBlock(py);
  return 0;
}

// Builds den x den tables that give, for each output position in a repeating block, the whole part
// and the fraction of its source offset. Tables passed in non-null are reused and must have room
// for den x den entries.
int OVReductionRatioTables(int from, int to, int32_t** ppIntX, int32_t** ppFracX, int32_t** ppIntY,
                           int32_t** ppFracY, int* pNumerator, int* pDenominator) {
  if (from % 100 != 0 || to % 100 != 0 || to == 0) return ERR_NOTSUPPORT;
  if (pNumerator == nullptr || pDenominator == nullptr || ppIntX == nullptr || ppFracX == nullptr ||
      ppIntY == nullptr || ppFracY == nullptr)
    return ERR_BADVALUE;
  // Columns are the key in thousandths, the numerator and the denominator. Keys are cut off, not
  // rounded: 200 to 300 gives 666, which is 2/3.
  static const int kRatios[][3] = {{166, 1, 6}, {200, 1, 5}, {250, 1, 4}, {333, 1, 3}, {400, 2, 5}, {500, 1, 2},
                                   {600, 3, 5}, {666, 2, 3}, {750, 3, 4}, {800, 4, 5}, {833, 5, 6}, {1000, 1, 1}};
  const int key = static_cast<int>(1000.0 * from / to);
  int num = 0, den = 0;
  for (const auto& r : kRatios)
    if (r[0] == key) num = r[1], den = r[2];
  *pNumerator = num;
  *pDenominator = den;
  // An unlisted ratio returns 0 without tables, so the caller has to test the denominator.
  if (den == 0) return 0;
  int32_t** tables[4] = {ppIntX, ppFracX, ppIntY, ppFracY};
  bool made[4] = {};
  for (int t = 0; t < 4; ++t) {
    if (*tables[t] != nullptr) continue;
    *tables[t] = static_cast<int32_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(den) * den * 8, OV_ALLOC_ZEROFILL));
    if (*tables[t] == nullptr) {
      // Releases only the tables made in this call; those supplied by the caller stay valid.
      for (int u = 0; u < t; ++u)
        if (made[u]) {
          FreeMemoryBlock(*tables[u]);
          *tables[u] = nullptr;
        }
      return ERR_LOWMEMORY;
    }
    made[t] = true;
  }
  // Fractions are in 60ths, a unit that each listed denominator divides. For 300 to 400 the step
  // is 0.75, and j = 1, 2, 3 give 0 + 45/60, 1 + 30/60 and 2 + 15/60.
  const double e = static_cast<double>(from) / to;
  for (int i = 0; i < den; ++i)
    for (int j = 0; j < den; ++j) {
      const double xj = j * e, yi = i * e;
      const int k = i * den + j;
      (*ppIntX)[k] = static_cast<int32_t>(std::floor(xj));
      (*ppFracX)[k] = static_cast<int32_t>((xj - std::floor(xj)) * 60);
      (*ppIntY)[k] = static_cast<int32_t>(std::floor(yi));
      (*ppFracY)[k] = static_cast<int32_t>((yi - std::floor(yi)) * 60);
    }
  return 0;
}

// Tabulates each weight pair times each gray value, so that a resampler can add table entries
// instead of multiplying. Both weight arrays need n x n entries. Bad arguments return
// ERR_LOWMEMORY as well.
int OVWeightProductTables(const int32_t* pWeightsX, const int32_t* pWeightsY, int n, int32_t*** pppX,
                          int32_t*** pppY, int32_t*** pppXY) {
  if (n < 1 || n > 1024 || pWeightsX == nullptr || pWeightsY == nullptr || pppX == nullptr || pppY == nullptr ||
      pppXY == nullptr)
    return ERR_LOWMEMORY;
  const uint64_t pairs = static_cast<uint64_t>(n) * n;
  // A table is one block, row pointers first and the rows behind them, so releasing the returned
  // pointer releases everything. At n = 1024 the rows alone take 1 GiB per table.
  const uint64_t bytes = pairs * sizeof(int32_t*) + pairs * 256 * sizeof(int32_t);
  int32_t*** outs[3] = {pppX, pppY, pppXY};
  int32_t** made[3] = {};
  for (int t = 0; t < 3; ++t) {
    made[t] = static_cast<int32_t**>(AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL));
    if (made[t] == nullptr) {
      for (int u = 0; u < t; ++u) FreeMemoryBlock(made[u]);
      return ERR_LOWMEMORY;
    }
    int32_t* first = reinterpret_cast<int32_t*>(made[t] + pairs);
    for (uint64_t k = 0; k < pairs; ++k) made[t][k] = first + k * 256;
  }
  for (uint64_t k = 0; k < pairs; ++k) {
    const int64_t x = pWeightsX[k], y = pWeightsY[k];
    for (int m = 0; m < 256; ++m) {
      // The factor 60 brings single weights to the scale of the product table if weights are in
      // 60ths. For x = 45, y = 30 and m = 2 the entries are 5400, 3600 and 2700.
      made[0][k][m] = static_cast<int32_t>(x * m * 60);
      made[1][k][m] = static_cast<int32_t>(y * m * 60);
      made[2][k][m] = static_cast<int32_t>(x * y * m);
    }
  }
  // Outputs are set only after all three tables exist, so a failed call leaves them unchanged.
  for (int t = 0; t < 3; ++t) *outs[t] = made[t];
  return 0;
}
