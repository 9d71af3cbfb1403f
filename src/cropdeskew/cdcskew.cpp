/*
 * cdcskew.cpp - skew angle of the document by tangent voting
 *
 *   Angle     cdcGetSkewedAngle
 *   Voting    cdcGetTanMtx
 *
 * The top border is sampled column by column and the left and right borders
 * row by row, inside the initial box of the preprocessing. Every pair of
 * points of one border votes for the tangent of the line through them, in
 * bins one angle step wide (a bin takes the tangents from its own angle up
 * to the next, so the bins lean toward zero). The strongest window of bins
 * gives the angle as its centre of mass, rounded to the step.
 *
 * Every fourth sampled line is moved by a random amount so that a regular
 * pattern in the document cannot line up with the sampling grid. The
 * generator is re-seeded with the box's top row on every call: the same map
 * and box always give the same angle, whatever else drew from rand().
 *
 * The tangent table and the final arithmetic are single precision where the
 * engine always had them so; the angles come out bit for bit the same.
 */
#include "cropdeskew/cdcskew.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcparallel.h"
#include "frame/memory.h"

namespace {

constexpr const char* kUnit = "CDCGetSkewedAngle";

/* The histogram stays in the frame for steps of 0.1 degree and more (at
 * most this many bins a side). */
constexpr int kFrameBins = 450;

/* Bin of tangent q: 0 strictly between entries -1 and 1, +l for
 * [entry l, entry l+1), -l for (entry -l-1, entry -l]; beyond entry
 * +-(N+1) nowhere (returns N + 1). The table is non-decreasing, so the
 * outward search the bins are defined by is a binary search. */
int TanBin(const int* pnTanMtx, int N, int64_t q) {
  if (q >= 0) {
    if (q < pnTanMtx[1]) return 0;
    if (q >= pnTanMtx[N + 1]) return N + 1;
    /* last l in 1..N with entry l <= q */
    int lo = 1, hi = N; /* entry lo <= q < entry hi+1 */
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (pnTanMtx[mid] <= q) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
  if (q > -pnTanMtx[1]) return 0;
  if (q <= -pnTanMtx[N + 1]) return -(N + 1);
  /* last l in 1..N with -entry l >= q */
  int lo = 1, hi = N;
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (-pnTanMtx[mid] >= q) lo = mid;
    else hi = mid - 1;
  }
  return -lo;
}

/* The same bins found from a table of starting bins: the tangents from 0
 * up to entry N+1 fall into buckets of 2^shift, each bucket starting at
 * the bin of its lowest tangent; a tangent's bin is its bucket's start or
 * a step or two above it (bins are wider than the buckets). A tangent of
 * either sign takes the bin of its size: the table is odd. */
class TanBuckets {
 public:
  TanBuckets(const int* pnTanMtx, int N) : e_(pnTanMtx), N_(N) {
    const int64_t top = std::max<int64_t>(pnTanMtx[N + 1], 0);
    while ((top >> shift_) >= kMax) ++shift_;
    n_ = static_cast<int>(top >> shift_) + 1;
    for (int b = 0; b < n_; ++b) start_[b] = std::max(0, TanBin(pnTanMtx, N, int64_t{b} << shift_));
  }
  int Bin(int64_t q) const {
    const int64_t a = q < 0 ? -q : q;
    int l;
    if (a < e_[1]) {
      l = 0;
    } else if (a >= e_[N_ + 1]) {
      l = N_ + 1;
    } else {
      l = start_[a >> shift_];
      while (l < N_ && e_[l + 1] <= a) ++l;
    }
    return q < 0 ? -l : l;
  }

 private:
  static constexpr int kMax = 4096;
  const int* e_;
  int N_, shift_ = 4, n_ = 0;
  int start_[kMax];
};

inline bool IsEdge(const unsigned char* p, unsigned char byMask) { return (*p & byMask) != 0; }

}  // namespace

void cdcGetTanMtx(const int* pnFirst, const int* pnSecond, int nPoints, int* pnHist, const int* pnTanMtx, int N,
                  int nMinDist, int nRangeLow, int nRangeHigh) {
  if (pnFirst == nullptr || pnSecond == nullptr || pnHist == nullptr || pnTanMtx == nullptr || N < 1 ||
      nPoints < 2)
    return;
  const TanBuckets buckets(pnTanMtx, N);
  /* Every pair votes once and the votes are counts: the pairs split over
   * the cores, each with a histogram of its own, and add up the same. */
  auto vote = [&](int i, int* hist, int* border) {
    for (int j = i + 1; j < nPoints; ++j) {
      const int64_t d = int64_t{pnFirst[j]} - pnFirst[i];
      if ((d < 0 ? -d : d) < nMinDist) continue;
      if (d == 0) continue; /* only reachable with a distance below 1 */
      const int64_t q = ((int64_t{pnSecond[j]} - pnSecond[i]) * 16384) / d;
      const int bin = buckets.Bin(q);
      if (bin > N || bin < -N) continue;
      ++hist[bin];
      if (bin == 0 && pnSecond[i] >= nRangeLow && pnSecond[i] <= nRangeHigh && pnSecond[j] >= nRangeLow &&
          pnSecond[j] <= nRangeHigh)
        ++*border;
    }
  };
  int nBorderPairs = 0;
  const int64_t pairs = int64_t{nPoints} * (nPoints - 1) / 2;
  int teams = pairs >= (int64_t{1} << 16) ? OvWholeTeam() : 1;
  const size_t bins = 2 * size_t(N) + 1;
  std::vector<int> local;
  if (teams > 1) {
    try {
      local.assign(size_t(teams) * bins, 0);
    } catch (const std::bad_alloc&) {
      teams = 1;
    }
  }
  if (teams <= 1) {
    for (int i = 0; i < nPoints; ++i) vote(i, pnHist, &nBorderPairs);
  } else {
    std::atomic<int> next{0}, borders{0};
    OvRunTeamRoles(teams, [&](int k) {
      int* hist = local.data() + size_t(k) * bins + N;
      int border = 0;
      for (int i0; (i0 = next.fetch_add(16, std::memory_order_relaxed)) < nPoints;)
        for (int i = i0; i < std::min(nPoints, i0 + 16); ++i) vote(i, hist, &border);
      borders.fetch_add(border, std::memory_order_relaxed);
    });
    nBorderPairs += borders.load();
    for (int t = 0; t < teams; ++t)
      for (int b = -N; b <= N; ++b) pnHist[b] += local[size_t(t) * bins + N + b];
  }
  /* Pairs along the image's own edge are mostly the scan's border, not the
   * document's: they count 15 %. */
  if (nBorderPairs > 0) pnHist[0] = pnHist[0] - nBorderPairs + (int)(0.15 * nBorderPairs + 0.5);
}

void cdcMakeTanMtx(int* pnTanMtx, int N, float fStep) {
  if (pnTanMtx == nullptr || N < 1) return;
  const float fK = 0.01745329f;
  const float fBinRad = (1.0f / (float)N) * 45.0f * fK;
  pnTanMtx[0] = 0;
  for (int i = 1; i <= N; ++i) {
    const float fRad = (float)i * fBinRad;
    pnTanMtx[i] = (int)(std::tan((double)fRad) * 16384.0 + 0.5);
    pnTanMtx[-i] = -pnTanMtx[i];
  }
  const float fRad = (45.0f + fStep) * fK;
  pnTanMtx[N + 1] = (int)(std::tan((double)fRad) * 16384.0 + 0.5);
  pnTanMtx[-N - 1] = -pnTanMtx[N + 1];
}

int cdcGetTanPeak(const int* pnHist, int N, int E, int nMinVotes, float fStep, double* pdAngle) {
  if (pnHist == nullptr || pdAngle == nullptr || N < 1 || E < 0 || E > N || !(fStep > 0.0f)) return 0;
  /* The strongest window of 2E + 1 bins; ties keep the window nearer to 0,
   * and -l before +l. */
  auto WindowSum = [&](int centre) {
    int64_t s = 0;
    for (int b = centre - E; b <= centre + E; ++b) s += pnHist[b];
    return s;
  };
  int64_t nBest = std::max<int64_t>(nMinVotes, WindowSum(0));
  int nPeak = 0;
  for (int l = 1; l <= N - E; ++l) {
    const int64_t sNeg = WindowSum(-l);
    if (sNeg > nBest) {
      nBest = sNeg;
      nPeak = -l;
    }
    const int64_t sPos = WindowSum(l);
    if (sPos > nBest) {
      nBest = sPos;
      nPeak = l;
    }
  }
  if (nBest <= nMinVotes) return 0;
  /* Bin l > 0 holds the tangents of [l, l + 1) steps and bin -l those of
   * (-l - 1, -l]: a bin's votes stand at its middle, half a step out from
   * its index (bin 0 spans (-1, 1) and stands at 0). Weighing them at the
   * index would pull every angle half a step toward 0, and the rounding
   * below would then cut it toward 0 instead of taking the nearest step. */
  int64_t nMoment = 0;
  for (int b = nPeak - E; b <= nPeak + E; ++b) nMoment += int64_t{2 * b + (b > 0) - (b < 0)} * pnHist[b];
  const float m = (float)nMoment / (float)(2 * nBest);
  const float a = m / (float)N * 45.0f;
  float fAngle = fStep * std::round(a / fStep);
  fAngle = std::min(45.0f, std::max(-45.0f, fAngle));
  *pdAngle = (double)fAngle;
  return 1;
}

int cdcGetSkewedAngle(unsigned char byMask, CDCInfo* pInfo, int nSeam, double* pdAngle, int nPointsPerLine,
                      int nWindow, int nMinVotes, float fStep) {
  CDC_LOG(kUnit, 4, "In\n");
  int nDoGetAngle = 0;
  if (pInfo == nullptr || pdAngle == nullptr) {
    CDC_LOG(kUnit, 4, "Out: nDoGetAngle=%d\n", nDoGetAngle);
    return 0;
  }
  CDC_LOG(kUnit, 5, "In: byMask=0x%x, nSeam=%d, nPointsPerLine=%d, nWindow=%d, nMinVotes=%d, fStep=%f\n",
          (unsigned)byMask, nSeam, nPointsPerLine, nWindow, nMinVotes, (double)fStep);
  srand((unsigned)pInfo->nDocPos_Top);

  const unsigned char* pEdge = pInfo->pEdgeOrigin;
  const int W = pInfo->SampleWidth, H = pInfo->SampleHeight, nStride = pInfo->nEdgeStride;
  const int res = pInfo->SampleResolution;
  const int T = pInfo->nDocPos_Top, L = pInfo->nDocPos_Left, R = pInfo->nDocPos_Right,
            Bm = pInfo->nDocPos_Bottom;
  const int k = nPointsPerLine, E = nWindow;

  /* A box that is empty or not inside the map has no border to sample. */
  const bool bUsable = pEdge != nullptr && res >= 1 && W >= 1 && H >= 1 && nStride >= W && L >= 0 && T >= 0 &&
                       R > L && Bm > T && R <= W && Bm <= H && k >= 1 && E >= 0 && !std::isnan(fStep);

  int *pnTanMtxValue = nullptr, *pnTanMtxMemory = nullptr, *pnPixel = nullptr;
  int anFrameHist[2 * kFrameBins + 3];
  float fUsedStep = fStep;
  int N = 0;

  do {
    if (!bUsable) break;
    /* 2. sampling spacings from the size of the box in inches */
    const float w = (float)(R - L) / (float)res;
    const float h = (float)(Bm - T) / (float)res;
    int bX = (int)((w > 6.0f ? 0.12 : 0.08) * res + 0.5);
    int bY;
    if (h > 7.0f) bY = (int)(0.16 * res + 0.5);
    else if (h > 6.0f) bY = (int)(0.12 * res + 0.5);
    else bY = (int)(0.04 * res + 0.5);
    const int nLeast = std::max(4, 400 / res);
    bX = std::max(bX, nLeast);
    bY = std::max(bY, nLeast);

    /* 3. angle step and bins */
    if (fUsedStep >= 45.0f) break;
    if (fUsedStep < 0.05f) {
      fUsedStep = 0.05f;
      N = 900;
    } else {
      N = (int)(45.0f / fUsedStep + 0.5f);
    }

    /* 4. lowest row sampled and the seam rows the column pass leaves out */
    int nYLim = (h <= 6.0f) ? Bm - ((Bm - T) >> 3) : Bm - (Bm - T) / 3;
    if (nYLim < 0) nYLim = 0;
    int nSeamLo = 0, nSeamHi = 0; /* [lo, hi) */
    if (pInfo->nIsNotFirstDoc) {
      const int64_t lo = int64_t{pInfo->nTopExSmpLines} - nSeam;
      int64_t hi = int64_t{pInfo->nTopExSmpLines} + nSeam;
      nSeamLo = (int)std::max<int64_t>(lo, 1);
      if (hi >= H - 1) hi = H - 2;
      nSeamHi = (int)std::max<int64_t>(std::min<int64_t>(hi, INT32_MAX), INT32_MIN);
    }

    /* 5. window and point capacity */
    if (E > N) break;
    const int sp = std::min(bX, bY);
    const int nMinVotesPerLine = nMinVotes / sp;
    const int64_t nPMax = (int64_t{k} * std::max(R - L, Bm - T)) / sp + 4 * int64_t{k};
    if (nMinVotesPerLine > nPMax) break;
    if (nPMax > (int64_t{1} << 28)) break; /* two int arrays below 4 GiB */

    /* 6. tables, histogram and point lists */
    pnTanMtxValue = (int*)cdcAllocInternal(nullptr, (uint32_t)(sizeof(int) * (2 * N + 3)));
    if (pnTanMtxValue == nullptr) break;
    int* pnTan = pnTanMtxValue + N + 1;
    cdcMakeTanMtx(pnTan, N, fUsedStep);
    int* pnHistBase = anFrameHist;
    if (fUsedStep < 0.1f || N > kFrameBins) {
      pnTanMtxMemory = (int*)cdcAllocInternal(nullptr, (uint32_t)(sizeof(int) * (2 * N + 3)));
      if (pnTanMtxMemory == nullptr) break;
      pnHistBase = pnTanMtxMemory;
    }
    std::memset(pnHistBase, 0, sizeof(int) * (2 * N + 3));
    int* pnHist = pnHistBase + N + 1;
    pnPixel = (int*)cdcAllocInternal(nullptr, (uint32_t)(sizeof(int) * 2 * nPMax));
    if (pnPixel == nullptr) break;
    int* pnFirst = pnPixel;
    int* pnSecond = pnPixel + nPMax;
    const int P = (int)(0.06 * res + 0.5);

    /* Column pass: the top border. */
    {
      int n = 0;
      const int nCols = (R - L - (bX - bX / 2)) / bX;
      for (int c = 0; c < nCols; ++c) {
        int x = L + c * bX;
        if ((c & 3) == 1) x += rand() % bX - bX / 2;
        int nFound = 0;
        for (int y = T; y < nYLim && nFound < k && n < nPMax; ++y) {
          if (y >= nSeamLo && y < nSeamHi) continue;
          const unsigned char* p = pEdge + (int64_t)y * nStride + x;
          if (IsEdge(p, byMask) && (IsEdge(p - 1, byMask) || IsEdge(p + 1, byMask))) {
            pnFirst[n] = x;
            pnSecond[n] = -y;
            ++n;
            ++nFound;
          }
        }
      }
      cdcGetTanMtx(pnFirst, pnSecond, n, pnHist, pnTan, N, bX, -P, P);
    }

    /* Row passes: the left and the right border. */
    const int y0 = T + ((Bm - T) >> 4);
    const int nRows = (nYLim - (bY - bY / 2) - y0) / bY;
    if (nRows > 0) {
      for (int nSide = 0; nSide < 2; ++nSide) {
        int n = 0;
        for (int r = 0; r < nRows; ++r) {
          int y = y0 + r * bY;
          if ((r & 3) == 1) y += rand() % bY - bY / 2;
          const unsigned char* pRow = pEdge + (int64_t)y * nStride;
          int nFound = 0;
          if (nSide == 0) {
            for (int x = L; x < W / 2 && nFound < k && n < nPMax; ++x) {
              const unsigned char* p = pRow + x;
              if (IsEdge(p, byMask) && (IsEdge(p + nStride, byMask) || IsEdge(p - nStride, byMask))) {
                pnFirst[n] = y;
                pnSecond[n] = x;
                ++n;
                ++nFound;
              }
            }
          } else {
            for (int x = R - 1; x >= W / 2 && nFound < k && n < nPMax; --x) {
              const unsigned char* p = pRow + x;
              if (IsEdge(p, byMask) && (IsEdge(p + nStride, byMask) || IsEdge(p - nStride, byMask))) {
                pnFirst[n] = y;
                pnSecond[n] = x;
                ++n;
                ++nFound;
              }
            }
          }
        }
        if (nSide == 0) cdcGetTanMtx(pnFirst, pnSecond, n, pnHist, pnTan, N, bY, -P, P);
        else cdcGetTanMtx(pnFirst, pnSecond, n, pnHist, pnTan, N, bY, W - P, W + P);
      }
    }

    if (cdcGetTanPeak(pnHist, N, E, nMinVotesPerLine, fUsedStep, pdAngle) != 1) break;
    nDoGetAngle = 1;
  } while (false);

  if (pnPixel != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-pnPixel=%p\n", (void*)pnPixel);
    FreeMemoryInternal(pnPixel);
  }
  if (pnTanMtxValue != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-pnTanMtxValue=%p\n", (void*)pnTanMtxValue);
    FreeMemoryInternal(pnTanMtxValue);
  }
  if (pnTanMtxMemory != nullptr) {
    CDC_LOG(kUnit, 9, "In: Free memory-pnTanMtxMemory=%p\n", (void*)pnTanMtxMemory);
    FreeMemoryInternal(pnTanMtxMemory);
  }
  CDC_LOG(kUnit, 4, "Out: nDoGetAngle=%d\n", nDoGetAngle);
  return nDoGetAngle;
}
