/*
 * bgppeak.cpp - histograms and their colours of interest
 *
 *   Histograms      bgpGetHistogram, bgpGetImageHistogram
 *   Smoothing       bgpGaussianBlur, bgpGaussianWeights
 *   Peak search     bgpGetCOIInfo, bgpGetCOIInfo2D
 *
 * The peak search reads a histogram as an alternating list of valleys and
 * peaks. Peaks and valleys come from the signs of the first differences;
 * a peak whose rise is at least its fall is placed one bin higher. Two
 * peaks with no dip between them melt into one half way. Each peak is then
 * measured between its valleys, and a flank that ends high is extended by
 * its slope (the bins it would still need to reach zero), so that a peak
 * cut off by its neighbour does not look narrower than it is. The cluster
 * found is the peak of largest area; a peak whose right valley stays high
 * counts as joined to the next one.
 *
 * The smoothing is a 14-bit fixed-point Gaussian. Sums are formed in 64
 * bits: a page at a high detection resolution can put millions of pixels
 * into one bin, and 16384 times that does not fit 32 bits.
 */
#include "background/bgppeak.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "background/bgplog.h"
#include "frame/memory.h"
#include "toolkit/parallel.h"

namespace {

constexpr const char* kSource = "BGPDetection";

/* Taps used per sigma index 1-8, and 16384 exp(-j^2 / 2s^2) / (s sqrt(2 pi))
 * rounded, s = k / 2. */
constexpr int kTaps[8] = {2, 3, 6, 7, 9, 9, 9, 9};
constexpr int32_t kWeights[8][9] = {
    {13073, 1769, 0, 0, 0, 0, 0, 0, 0},
    {6536, 3964, 885, 0, 0, 0, 0, 0, 0},
    {4358, 3489, 1791, 590, 124, 17, 0, 0, 0},
    {3268, 2884, 1982, 1061, 442, 144, 36, 0, 0},
    {2615, 2413, 1899, 1273, 727, 354, 147, 52, 16},
    {2179, 2061, 1745, 1321, 896, 543, 295, 143, 62},
    {1868, 1793, 1586, 1293, 972, 673, 430, 253, 137},
    {1634, 1584, 1442, 1233, 991, 748, 531, 353, 221},
};

/* One entry of the extremum list. */
struct Extremum {
  int type; /* +1 peak, -1 valley */
  int pos;
};

}  // namespace

// Returns the tap count, 0 for an index outside 1 to 8. pWeights may be null when just the count
// is wanted; otherwise it must hold that many entries, up to 9. Entry 0 is the centre weight and
// entry j serves both neighbours at distance j.
int bgpGaussianWeights(int sigmaIndex, int32_t* pWeights) {
  if (sigmaIndex < 1 || sigmaIndex > 8) return 0;
  const int taps = kTaps[sigmaIndex - 1];
  if (pWeights)
    for (int j = 0; j < taps; ++j) pWeights[j] = kWeights[sigmaIndex - 1][j];
  return taps;
}

// Adds to pHist without clearing it, so the caller zeroes it first or deliberately accumulates
// several areas. Only pixels whose mask byte equals byMaskValue count.
int bgpGetHistogram(const uint8_t* pPlane, const uint8_t* pMask, int32_t* pHist, uint8_t byMaskValue, int width,
                    int height, int planeBytesPerLine, int maskBytesPerLine) {
  BGP_LOG(kSource, 5, "In\n");
  if (!pPlane || !pMask || !pHist || width <= 0 || height <= 0 || planeBytesPerLine <= 0 ||
      maskBytesPerLine <= 0) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_ERR_PARAMETER);
    return BGP_ERR_PARAMETER;
  }
  /* Four partial histograms: runs of one value (flat paper) would
   * otherwise wait on the same counter pixel after pixel. */
  int32_t part[4][256] = {};
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = pPlane + int64_t(y) * planeBytesPerLine;
    const uint8_t* m = pMask + int64_t(y) * maskBytesPerLine;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      // The comparison yields 0 or 1, so masked-out pixels add nothing and the loop needs no
      // branch.
      part[0][p[x]] += m[x] == byMaskValue;
      part[1][p[x + 1]] += m[x + 1] == byMaskValue;
      part[2][p[x + 2]] += m[x + 2] == byMaskValue;
      part[3][p[x + 3]] += m[x + 3] == byMaskValue;
    }
    // The last one to three pixels of a line whose width is not a multiple of four go to the first
    // partial histogram.
    for (; x < width; ++x) part[0][p[x]] += m[x] == byMaskValue;
  }
  for (int v = 0; v < 256; ++v) pHist[v] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
  BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_SUCCESS);
  return BGP_SUCCESS;
}

// pSrc must have guard writable entries before bin 0 and after bin 255, because they are zeroed
// here even when pDst is another buffer. The kernel works on bins 0 to 255 whatever binCount says;
// binCount sets the length of the plain copy and can only enlarge the working copy. The weights do
// not add up to exactly 16384, so totals shift a little: index 2 sums to 16234, and a flat run of
// 1000 comes out as 991.
int bgpGaussianBlur(int32_t* pSrc, int32_t* pDst, int binCount, int guard, int sigmaIndex, int smoothAll,
                    int level) {
  BGP_LOG(kSource, 5, "In\n");
  auto out = [](int r) {
    BGP_LOG(kSource, 5, "MSGOut: %d\n", r);
    return r;
  };
  if (!pSrc || !pDst || binCount <= 0 || sigmaIndex > 8) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    return out(BGP_ERR_PARAMETER);
  }
  // An index of 0 or below means no smoothing. The guards are left alone on this path.
  if (sigmaIndex <= 0) {
    if (pSrc != pDst) memmove(pDst, pSrc, size_t(binCount) * sizeof(int32_t));
    return out(BGP_SUCCESS);
  }
  const int taps = kTaps[sigmaIndex - 1];
  const int32_t* w = kWeights[sigmaIndex - 1];
  // The outermost tap reads taps - 1 bins past either end, so index 5 with its 9 taps needs a
  // guard of at least 8.
  if (guard < taps - 1) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    return out(BGP_ERR_PARAMETER);
  }
  // Bins outside the histogram count as empty. Stale guard values would otherwise leak into the
  // first and last bins.
  for (int j = 1; j <= guard; ++j) {
    pSrc[-j] = 0;
    pSrc[255 + j] = 0;
  }
  /* The kernel always spans the 256 bins and their guards. */
  const int span = std::max(binCount, 256) + 2 * guard;
  const int32_t* s = pSrc;
  OvBuffer<int32_t> copy;
  // In place, each result would overwrite a bin its neighbours still have to read, and the loop
  // may also run on several threads. The source is therefore read from a copy that includes the
  // guards.
  if (pSrc == pDst) {
    copy = OvBuffer<int32_t>(static_cast<int32_t*>(AllocateMemoryInternal(nullptr, uint32_t(span) * 4u, 0)));
    if (!copy) {
      BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(span) * 4u);
      return out(BGP_ERR_MEMORY);
    }
    memcpy(copy.get(), pSrc - guard, size_t(span) * sizeof(int32_t));
    s = copy.get() + guard;
  }
  /* Bins are shared out in contiguous bands; 256 bins rarely pay for the
   * threads' wake-up, so small kernels stay on the caller's thread. */
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(256) * taps))
  for (int i = 0; i < 256; ++i) {
    // Without smoothAll, bins at or below level keep their count, so smoothing does not change the
    // low parts of the histogram. Higher bins still take their low neighbours into account.
    if (!smoothAll && s[i] <= level) {
      pDst[i] = s[i];
      continue;
    }
    int64_t acc = int64_t(w[0]) * s[i];
    for (int j = 1; j < taps; ++j) acc += int64_t(w[j]) * (int64_t(s[i - j]) + s[i + j]);
    // Adding 8192, half of 16384, rounds to nearest before the 14 fraction bits are dropped.
    pDst[i] = static_cast<int32_t>((acc + 8192) >> 14);
  }
  return out(BGP_SUCCESS);
}

// Builds and smooths the RGB and LCC histograms plane by plane, stopping at the first failure. A
// colour space is skipped when its planes, histograms or sigmas are null, but a null histogram
// inside a space that is used is an error.
int bgpGetImageHistogram(int clear, uint8_t* const* ppRGB, uint8_t* const* ppLCC, const uint8_t* pMask,
                         uint8_t byMaskValue, int32_t* const* ppRGBHist, int32_t* const* ppLCCHist, int planes,
                         int width, int height, int planeBytesPerLine, int maskBytesPerLine, const int* pRGBSigma,
                         const int* pLCCSigma, int smoothAll, int level) {
  BGP_LOG(kSource, 5, "In\n");
  if ((planes != 1 && planes != 3) || width <= 0 || height <= 0 || planeBytesPerLine <= 0 ||
      maskBytesPerLine <= 0) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_ERR_PARAMETER);
    return BGP_ERR_PARAMETER;
  }
  int r = BGP_SUCCESS;
  for (int i = 0; i < planes && r > 0; ++i) {
    for (int space = 0; space < 2 && r > 0; ++space) {
      uint8_t* const* pp = space == 0 ? ppRGB : ppLCC;
      int32_t* const* hh = space == 0 ? ppRGBHist : ppLCCHist;
      const int* sg = space == 0 ? pRGBSigma : pLCCSigma;
      if (!pp || !hh || !sg) continue;
      int32_t* h = hh[i];
      if (!h) {
        r = BGP_ERR_PARAMETER;
        break;
      }
      // The pointer is to bin 0, so clearing starts at the front guard to cover the whole buffer.
      // Without clear, new counts add to the old contents and the sum is smoothed as one.
      if (clear) memset(h - BGP_HIST_GUARD, 0, BGP_HIST_SIZE * sizeof(int32_t));
      r = bgpGetHistogram(pp[i], pMask, h, byMaskValue, width, height, planeBytesPerLine, maskBytesPerLine);
      if (r > 0) r = bgpGaussianBlur(h, h, 256, BGP_HIST_GUARD, std::min(sg[i], 8), smoothAll, level);
    }
  }
  BGP_LOG(kSource, 5, "MSGOut: %d\n", r);
  return r;
}

// Works in three steps: list the extrema, measure every peak between its neighbouring valleys,
// then choose one. With targetMode the choice is the peak whose valleys enclose targetBin,
// whatever its area; otherwise it is the largest with at least minArea. Finding nothing is still a
// success, reported through pFound. The widths are distances from pPosition and include the flank
// extensions.
int bgpGetCOIInfo(const int32_t* pHist, int binCount, int peakLevel, int floorLevel, int minArea, int valleyRatio,
                  int targetMode, int targetBin, int firstLast, int32_t* pFirstPeak, int32_t* pLastPeak,
                  int32_t* pFound, int32_t* pPeakCount, int32_t* pJoinedCount, int32_t* pPosition,
                  int32_t* pLowWidth, int32_t* pHighWidth, int32_t* pValleySum, int32_t* pJoins,
                  int32_t* pSecondFound, int32_t* pSecondPosition, int32_t* pSecondRatio) {
  BGP_LOG(kSource, 5, "In\n");
  const int n = binCount;
  auto firstLastOnFailure = [&]() {
    // The same pair an empty search gives, -1 and n, so neither value is a real bin.
    if (firstLast && pFirstPeak && pLastPeak) {
      *pFirstPeak = -1;
      *pLastPeak = n;
    }
  };
  if (!pHist || n <= 0 || !pFound || !pPeakCount || !pJoinedCount || !pPosition || !pLowWidth || !pHighWidth ||
      (firstLast && (!pFirstPeak || !pLastPeak))) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    firstLastOnFailure();
    BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_ERR_PARAMETER);
    return BGP_ERR_PARAMETER;
  }
  const uint64_t workBytes = 12ull * (uint64_t(n) + 64);
  OvBuffer<int32_t> work(static_cast<int32_t*>(AllocateMemoryInternal(nullptr, uint32_t(workBytes), 0)));
  if (!work || workBytes > 0xFFFFFFFFull) {
    BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(workBytes));
    firstLastOnFailure();
    BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_ERR_MEMORY);
    return BGP_ERR_MEMORY;
  }
  const int32_t* h = pHist;
  const int a = peakLevel, b = floorLevel;

  /* Differences D[-1 .. n + 1], with the ends repeating their neighbours. */
  int32_t* D = work.get() + 2;
  if (n >= 2) {
    for (int i = 1; i < n; ++i) D[i] = h[i] - h[i - 1];
    D[0] = D[-1] = D[1];
    // Equal differences on both sides of the last bin mean kindOf reports no extremum there; the
    // rising end is handled separately below.
    D[n] = D[n + 1] = D[n - 1];
  }

  std::vector<Extremum> list;
  list.reserve(size_t(n) + 4);
  // Returns 1 for a peak, -1 for a valley and 0 for neither. Bins under floorLevel are never
  // listed, and a peak must also reach peakLevel. A flat top two bins wide reports both bins: in
  // 0, 50, 50, 0 bins 1 and 2 are both peaks, and addPeak melts them into one.
  auto kindOf = [&](int i) {
    if (h[i] < b) return 0;
    const int64_t L = D[i], R = D[i + 1], R2 = D[i + 2];
    if (h[i] >= a && ((L > 0 && R < 0) || (L > 0 && R == 0 && R2 < 0) || (L == 0 && R < 0))) return 1;
    if ((L < 0 && R > 0) || (L < 0 && R == 0 && R2 > 0) || (L == 0 && R > 0)) return -1;
    return 0;
  };
  // For heights 10, 50, 30 the rise of 40 is at least the fall of 20, so the position moves from
  // the 50 to the 30.
  auto placePeak = [&](int i) {
    return (i < n - 1 && std::llabs(int64_t(D[i])) >= std::llabs(int64_t(D[i + 1]))) ? i + 1 : i;
  };
  /* Valley between an earlier peak and bin i: D[k] <= 0 and D[k+1] > 0. */
  auto dipBetween = [&](int from, int to) {
    for (int k = from + 1; k < to; ++k)
      if (D[k] <= 0 && D[k + 1] > 0) return k;
    return -1;
  };
  // Keeps two peaks from standing next to each other in the list. kindOf skips valleys under
  // floorLevel, so a deep dip may not be listed yet; dipBetween finds it from the differences
  // alone, and it is inserted here. With no dip, peaks at 40 and 44 become one at 42.
  auto addPeak = [&](int i) {
    const int pos = placePeak(i);
    if (!list.empty() && list.back().type == 1) {
      const int k = dipBetween(list.back().pos, i);
      if (k < 0) {
        list.back().pos = (list.back().pos + i) >> 1;
        return;
      }
      list.push_back({-1, k});
    }
    list.push_back({1, pos});
  };

  if (n >= 2) {
    // This loop stops at the first extremum. If that is a peak, a valley is put before it at the
    // first bin reaching floorLevel, or at bin 0, so that every peak has a left valley.
    int i = 1;
    for (; i < n; ++i) {
      const int kind = kindOf(i);
      if (kind == -1) {
        list.push_back({-1, i});
        break;
      }
      if (kind == 1) {
        int k = 0;
        for (int j = 0; j < i; ++j)
          if (h[j] >= b) {
            k = j;
            break;
          }
        list.push_back({-1, k});
        list.push_back({1, placePeak(i)});
        break;
      }
    }
    for (++i; i < n; ++i) {
      const int kind = kindOf(i);
      if (kind == -1) list.push_back({-1, i});
      if (kind == 1) addPeak(i);
    }
    /* A histogram still rising at its last bin peaks there. */
    if (n >= 3 && h[n - 1] >= a && D[n - 2] > 0 && D[n - 1] > 0) {
      // A histogram that only rises has no extrema so far, so it gets both its valley and its peak
      // here.
      if (list.empty()) {
        int k = 0;
        for (int j = 0; j <= n - 2; ++j)
          if (h[j] >= b) {
            k = j;
            break;
          }
        list.push_back({-1, k});
        list.push_back({1, n - 1});
      } else if (list.back().type == 1) {
        const int k = dipBetween(list.back().pos, n - 1);
        if (k < 0) {
          list.back().pos = (list.back().pos + n - 1) >> 1;
        } else {
          list.push_back({-1, k});
          list.push_back({1, n - 1});
        }
      } else {
        // The search restarts behind the last valley, so a stretch under floorLevel is not counted
        // into the final peak's left flank.
        const int v = list.back().pos;
        int k = v + 1;
        for (int j = v + 1; j <= n - 2; ++j)
          if (h[j] >= b) {
            k = j;
            break;
          }
        list.push_back({-1, k});
        list.push_back({1, n - 1});
      }
    }
    // Closes the list with a valley at the first bin under floorLevel, or at the last bin. From
    // here on, each peak has a valley directly before and after it, which the measuring loop
    // relies on when it reads entries e - 1 and e + 1.
    if (!list.empty() && list.back().type == 1) {
      const int p = list.back().pos;
      int k = n - 1;
      for (int j = p + 1; j < n; ++j)
        if (h[j] < b) {
          k = j;
          break;
        }
      list.push_back({-1, k});
    }
  }

  std::vector<int> peaks; /* indexes into list */
  for (size_t e = 0; e < list.size(); ++e)
    if (list[e].type == 1) peaks.push_back(int(e));

  if (firstLast) {
    *pFirstPeak = peaks.empty() ? -1 : list[peaks.front()].pos;
    *pLastPeak = peaks.empty() ? n : list[peaks.back()].pos;
  }
  if (peaks.empty()) {
    /* Nothing found: no caller may read the counts of an earlier search. */
    *pFound = 0;
    *pPeakCount = 0;
    *pJoinedCount = 0;
    *pPosition = 0;
    *pLowWidth = 0;
    *pHighWidth = 0;
    if (pValleySum) *pValleySum = 0;
    if (pJoins) *pJoins = 0;
    if (pSecondFound) *pSecondFound = 0;
    BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_SUCCESS);
    return BGP_SUCCESS;
  }

  // Measurements of one peak. low and high are widths from pos, valley is the sum of both valley
  // heights, and joins counts joined neighbours, 0 to 2. The zero defaults double as the result
  // when nothing is chosen.
  struct Result {
    int64_t area = 0;
    int pos = 0, low = 0, high = 0;
    int64_t valley = 0;
    int joins = 0;
  };
  Result best, second, target;
  // Starting both at minArea keeps smaller peaks from ever taking either place.
  best.area = minArea;
  second.area = minArea;
  bool haveTarget = false;
  int joinedCount = 0, qualifying = 0;
  bool prevJoined = false;

  for (size_t q = 0; q < peaks.size(); ++q) {
    const int e = peaks[q];
    const int p = list[e].pos, vl = list[e - 1].pos, vr = list[e + 1].pos;
    const int64_t hp = h[p], hl = h[vl], hr = h[vr];
    const bool hasPrev = q > 0, hasNext = q + 1 < peaks.size();
    int64_t extL = 0, areaL = 0, extR = 0, areaR = 0;
    const int64_t dl = std::llabs(hp - hl);
    // A flank rising by less than floorLevel is too shallow to extend, and a difference of zero
    // would divide by zero.
    if (!(dl < 1 || dl < b)) {
      // Example: a peak of 100 at bin 50 with a valley of 40 at bin 44 falls 60 in 6 bins, so it
      // needs 6 * 40 / 60 = 4 more bins to reach zero. The added area is 40 * 4 / 4 = 40.
      extL = std::max<int64_t>(int64_t(p - vl) * hl / dl, 0);
      // The extension goes at most half way from the valley to the neighbouring peak, so it cannot
      // claim that peak's own bins.
      if (hasPrev) extL = std::min<int64_t>(extL, (vl - list[peaks[q - 1]].pos) >> 1);
      areaL = (hl * extL) >> 2;
    }
    const int64_t dr = std::llabs(hp - hr);
    if (!(dr < 1 || dr < b)) {
      extR = std::max<int64_t>(int64_t(vr - p) * hr / dr, 0);
      if (hasNext) extR = std::min<int64_t>(extR, (list[peaks[q + 1]].pos - vr) >> 1);
      areaR = (hr * extR) >> 2;
    }
    int64_t area = areaL + areaR;
    // Both valley bins are included, so a valley shared by two peaks counts in both areas.
    for (int j = vl; j <= vr; ++j) area += h[j];
    // The one-bin shift can put a peak on an empty bin, as with heights 0, 50, 0, so hp may be
    // zero here.
    const int64_t ratio = hp == 0 ? 9999 : hr * 100 / hp;
    // Peaks are separate only if the valley is under peakLevel and also under valleyRatio percent
    // of the peak. With a peakLevel of 100 and a ratio of 15, a peak of 400 is separate at a
    // valley of 40 (10 percent) but joined at 80 (20 percent). The last peak has no next one to
    // join.
    const bool joined = (hr < a && ratio < valleyRatio) ? false : hasNext;
    if (joined) ++joinedCount;

    Result r;
    r.area = area;
    r.pos = p;
    r.low = int(p - vl + extL);
    r.high = int(vr - p + extR);
    r.valley = hl + hr;
    r.joins = int(joined) + int(prevJoined);
    prevJoined = joined;

    // Both ends are inclusive. If targetBin is a valley shared by two peaks, the later peak wins.
    if (targetMode && vl <= targetBin && targetBin <= vr) {
      target = r;
      haveTarget = true;
    }
    // On equal areas the later peak becomes best, and the former best moves down to second.
    if (area >= best.area) {
      second = best;
      best = r;
    } else if (area >= second.area) {
      second = r;
    }
    if (area >= minArea) ++qualifying;
  }

  const Result none;
  const Result& chosen = targetMode ? (haveTarget ? target : none) : (qualifying > 0 ? best : none);
  *pFound = targetMode ? int(haveTarget) : int(qualifying > 0);
  *pPeakCount = int(peaks.size());
  *pJoinedCount = joinedCount;
  *pPosition = chosen.pos;
  *pLowWidth = chosen.low;
  *pHighWidth = chosen.high;
  if (pValleySum) *pValleySum = int32_t(std::min<int64_t>(chosen.valley, INT32_MAX));
  if (pJoins) *pJoins = chosen.joins;
  // With two qualifying peaks, second is a real peak and no longer the minArea starting value. The
  // ratio is its area in percent of the best one's.
  if (!targetMode && qualifying >= 2 && pSecondFound && pSecondPosition && pSecondRatio) {
    *pSecondFound = 1;
    *pSecondPosition = second.pos;
    *pSecondRatio = best.area == 0 ? 9999 : int32_t(second.area * 100 / best.area);
  }
  BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_SUCCESS);
  return BGP_SUCCESS;
}

// Sums a band of the 2D histogram, centre plus or minus halfWidth, into one 256-bin profile,
// smooths it and looks for the peak around target. A non-zero rowSum adds up rows and gives a
// profile over columns; zero does the reverse. pLow, pHigh and pJoins are written only when a peak
// is found, so callers must test pFound, not just the result code.
int bgpGetCOIInfo2D(const int32_t* pHist2D, int rowSum, int target, int centre, int halfWidth, int sigmaIndex,
                    int widthLimit, int unused, int peakLevel, int floorLevel, int minArea, int32_t* pFound,
                    int32_t* pLow, int32_t* pHigh, int32_t* pJoins) {
  (void)unused;
  BGP_LOG(kSource, 5, "In\n");
  auto out = [](int r) {
    BGP_LOG(kSource, 5, "MSGOut: %d\n", r);
    return r;
  };
  if (!pHist2D || !pFound || !pLow || !pHigh) {
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    if (pFound) *pFound = 0;
    return out(BGP_ERR_PARAMETER);
  }
  OvBuffer<int32_t> buf(
      static_cast<int32_t*>(AllocateMemoryInternal(nullptr, BGP_HIST_SIZE * 4u, OV_ALLOC_ZEROFILL)));
  if (!buf) {
    BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(BGP_HIST_SIZE * 4u));
    *pFound = 0;
    return out(BGP_ERR_MEMORY);
  }
  int32_t* hist = buf.get() + BGP_HIST_GUARD;
  if (rowSum) {
    // The band is cut at the table's edges: a centre of 3 with a half width of 10 covers rows 0 to
    // 13.
    const int r0 = std::max(centre - halfWidth, 0), r1 = std::min(centre + halfWidth, 255);
    for (int j = 0; j < 256; ++j) {
      int64_t s = 0;
      for (int r = r0; r <= r1; ++r) s += pHist2D[int64_t(r) * BGP_HIST2D_STRIDE + j];
      hist[j] = int32_t(std::min<int64_t>(s, INT32_MAX));
    }
  } else {
    const int j0 = std::max(centre - halfWidth, 0), j1 = std::min(centre + halfWidth, 255);
    for (int r = 0; r < 256; ++r) {
      int64_t s = 0;
      for (int j = j0; j <= j1; ++j) s += pHist2D[int64_t(r) * BGP_HIST2D_STRIDE + j];
      hist[r] = int32_t(std::min<int64_t>(s, INT32_MAX));
    }
  }
  int r = bgpGaussianBlur(hist, hist, 256, BGP_HIST_GUARD, sigmaIndex, 1, 0);
  if (r <= 0) {
    *pFound = 0;
    return out(r);
  }
  // The levels and the minimum area are applied at 60 percent, rounded to nearest, so a floorLevel
  // of 26 becomes 16.
  const int floor2 = static_cast<int>(float(floorLevel) * 0.6f + 0.5f);
  int32_t found = 0, low = 0, high = 0, joins = 0;
  /* A target outside the bins has no counter to stand on. */
  if (target >= 0 && target <= 255 && hist[target] >= floor2) {
    int32_t peaks = 0, joined = 0, pos = 0, lw = 0, hw = 0, vs = 0;
    r = bgpGetCOIInfo(hist, 256, static_cast<int>(float(peakLevel) * 0.6f + 0.5f), floor2,
                      static_cast<int>(float(minArea) * 0.6f + 0.5f), 15, 1, target, 0, nullptr, nullptr, &found,
                      &peaks, &joined, &pos, &lw, &hw, &vs, &joins, nullptr, nullptr, nullptr);
    if (r <= 0) {
      *pFound = 0;
      return out(r);
    }
    if (found) {
      // The search measures widths from the peak, but the caller gets them from target, with the
      // edges unmoved. For target 120, peak 116 and widths 10 and 12, the edges are 106 and 128,
      // giving 14 and 8. As target lies between the peak's valleys, neither width is negative
      // before the limit is applied.
      const int delta = target - pos;
      low = lw + delta;
      high = hw - delta;
      if (low >= widthLimit) low = widthLimit;
      if (high >= widthLimit) high = widthLimit;
    }
  }
  *pFound = found ? 1 : 0;
  if (found) {
    *pLow = low;
    *pHigh = high;
    if (pJoins) *pJoins = joins;
  }
  return out(BGP_SUCCESS);
}
