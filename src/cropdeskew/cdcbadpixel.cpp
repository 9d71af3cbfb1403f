/*
 * cdcbadpixel.cpp - bad sensor columns of a strip
 *
 *   cdcGetBadPixels_8u
 *
 * A failing sensor element draws a streak down the whole strip at a level
 * of its own. Every S-th row is sampled; a sample is "uniform" when it
 * agrees with the columns X and X/2 away, or when it lies far from the
 * column's own backing level (a document is passing and the column cannot
 * be judged there). A column that collects too few uniform samples is a
 * candidate; a candidate whose left neighbour, or a column right after a
 * bad run, keeps differing from the column X away is not sampled either.
 * Each column not to be sampled is then pointed at the nearest usable
 * column within the reach. The column walks that depend on the column to
 * the left run in order on the caller's thread; the counting runs in
 * parallel over columns, each column owned by one iteration.
 */
#include "cropdeskew/cdcbadpixel.h"

#include <algorithm>
#include <cstdlib>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "frame/memory.h"

namespace {

constexpr const char* kUnit = "CDCResizeImage";

struct Strip {
  unsigned char** rows;
  int ch;     /* bytes per pixel */
  int W;
  int nRows;
  int S;      /* row step of the sampling */
  int pos[3]; /* byte of each judged channel */
  int nJudge; /* 1 for gray, 3 for colour */
  int P(int r, int x, int c) const { return rows[r][static_cast<int64_t>(x) * ch + pos[c]]; }
  int Clamp(int x) const { return std::min(std::max(x, 0), W - 1); }
};

/* At least k sampled rows where column a and column b differ by nThr or more,
 * in any one channel. */
bool DiffersInRows(const Strip& s, int a, int b, int nThr, int k) {
  for (int c = 0; c < s.nJudge; ++c) {
    int n = 0;
    for (int r = 0; r < s.nRows; r += s.S)
      if (std::abs(s.P(r, a, c) - s.P(r, b, c)) >= nThr && ++n >= k) return true;
  }
  return k <= 0;
}

}  // namespace

void cdcGetBadPixels_8u(int nBadPixelsAdaptiveMode, unsigned char byBadPixelsRegion, int* pnBadPixelsCount,
                        int IsPageMode, int DoDetectSideDiff, int nSideRange, unsigned char** ppRows,
                        unsigned char* pbyPOI, int16_t* pPOIPos, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                        int nCutLeft, int nCutRight, int nRows, int nBytesPerLine, int nXRes, int nYRes, int nThr,
                        int nPOIRange) {
  CDC_LOG(kUnit, 7, "In\n");
  if (pnBadPixelsCount) *pnBadPixelsCount = 0;
  auto done = [] { CDC_LOG(kUnit, 7, "Out\n"); };

  if (ppRows == nullptr || pbyPOI == nullptr || pPOIPos == nullptr || nWidth <= 0 || nRows <= 0 ||
      static_cast<int64_t>(nCutLeft) + nCutRight >= nWidth || nBytesPerLine <= 0 || nThr <= 0 ||
      (nChannels == 1 && nDepth == 1))
    return done();
  const int cutL = std::max(nCutLeft, 0), cutR = std::max(nCutRight, 0);
  const int W = nWidth;
  if (nDepth != 8 || nRows <= 31 || nXRes <= 0 || nYRes <= 0) return done();
  const int X = std::max(0, std::min(static_cast<int>(0.1 * nXRes + 0.5), nPOIRange));
  const int inner = W - cutL - cutR;
  if (!(2 * X < inner)) return done();
  if (inner < static_cast<int>(static_cast<float>(nXRes) * 0.8f + 0.5f) ||
      nRows < static_cast<int>(static_cast<float>(nYRes) * 0.8f + 0.5f))
    return done();
  int seq[4];
  if (cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq) < 1) return done();
  if (static_cast<int64_t>(W) * nChannels > nBytesPerLine) return done();
  for (int r = 0; r < nRows; ++r)
    if (ppRows[r] == nullptr) return done();

  Strip s{};
  s.rows = ppRows;
  s.ch = nChannels;
  s.W = W;
  s.nRows = nRows;
  s.nJudge = nChannels == 1 ? 1 : 3;
  for (int c = 0; c < s.nJudge; ++c) s.pos[c] = seq[c];
  s.S = nYRes < 300 ? static_cast<int>(0.04 * nYRes + 0.5) : static_cast<int>(0.06 * nYRes + 0.5);
  if (s.S < 1) return done();
  const int S = s.S;
  const int cLen = static_cast<int>((IsPageMode ? 0.15 : 0.2) * nYRes + 0.5);
  const int Rn = static_cast<int>(static_cast<double>(cLen) / S + 0.5);
  const int Ra = static_cast<int>(
      static_cast<double>(std::min(static_cast<int>(nYRes + 0.5), static_cast<int>(0.15 * nRows + 0.5))) / S + 0.5);
  const int T = nBadPixelsAdaptiveMode ? Ra : Rn;
  const int H = std::max(1, X >> 1);
  const int g = (cLen + 1) >> 1;
  const int Z = static_cast<int>(
      static_cast<double>(std::min(static_cast<int>(nYRes + 0.5), static_cast<int>(0.1 * nRows + 0.5))) / S + 0.5);
  const int K = static_cast<int>(0.8f * static_cast<float>(nYRes) / static_cast<float>(S) + 0.5f);
  const int R8 = static_cast<int>(0.08 * nYRes + 0.5);
  const int M4 = static_cast<int>(0.04 * nYRes + 0.5);
  const int N8 = std::max(1, static_cast<int>(0.008 * nYRes + 0.5));
  const int Ls = std::max(X, cutL);
  const int Re = std::min(W - cutR, W - X);
  const int E20 = static_cast<int>(0.2 * nXRes + 0.5);

  /* Per column: the extra requirement, then per channel the count and the
   * backing level. */
  const int64_t lineInts = (static_cast<int64_t>(W) + 2) * (2 * static_cast<int64_t>(nChannels) + 1);
  const uint64_t lineBytes = static_cast<uint64_t>(lineInts) * sizeof(int);
  int* pnCountLine = lineBytes <= 0xFFFFFFFFu
                         ? static_cast<int*>(cdcAllocInternal(nullptr, static_cast<uint32_t>(lineBytes)))
                         : nullptr;
  if (pnCountLine == nullptr) {
    CDC_LOG(kUnit, 1, "Warning!! - Memory allocated. AllocatedSize=%u, skip function.\n",
            static_cast<unsigned>(lineBytes));
    return done();
  }
  std::fill(pnCountLine, pnCountLine + lineInts, 0);
  int* extra = pnCountLine;
  int* count = extra + (W + 2);              /* [x * nJudge + c] */
  int* bgLevel = count + static_cast<int64_t>(W + 2) * nChannels;

  if (byBadPixelsRegion != 0) {
    const int w = (W + 7) / 8;
    auto flagged = [&](int j) { return (byBadPixelsRegion >> std::min(j / w, 7)) & 1; };
#pragma omp parallel for schedule(static) if (W >= (1 << 20))
    for (int j = 0; j < W; ++j)
      extra[j] = (flagged(j) || (j - X >= 0 && flagged(j - X)) || (j + X < W && flagged(j + X))) ? Z : 0;
  }
  for (int x = 0; x < cutL && x < W; ++x)
    for (int c = 0; c < s.nJudge; ++c) count[x * s.nJudge + c] = T + extra[0];
  for (int x = std::max(W - cutR, 0); x < W; ++x)
    for (int c = 0; c < s.nJudge; ++c) count[x * s.nJudge + c] = T + extra[W - 1];

  const uint64_t maskBytes = 2 * (static_cast<uint64_t>(W) + X + 1);
  unsigned char* pbyBPPOIMem =
      maskBytes <= 0xFFFFFFFFu ? static_cast<unsigned char*>(cdcAllocInternal(nullptr, static_cast<uint32_t>(maskBytes)))
                               : nullptr;
  auto freeAll = [&] {
    CDC_LOG(kUnit, 9, "In: Free memory-pnCountLine=%p\n", static_cast<void*>(pnCountLine));
    FreeMemoryInternal(pnCountLine);
    if (pbyBPPOIMem) {
      CDC_LOG(kUnit, 9, "In: Free memory-pbyBPPOIMem=%p\n", static_cast<void*>(pbyBPPOIMem));
      FreeMemoryInternal(pbyBPPOIMem);
    }
  };
  if (pbyBPPOIMem == nullptr) {
    /* Without the two masks the candidates cannot be kept apart from the
     * caller's table: stop, the tables as they were and no bad column. */
    CDC_LOG(kUnit, 1, "Warning!! Memory allocation failed! Use pbyPOI information.\n");
    freeAll();
    return done();
  }
  std::fill(pbyBPPOIMem, pbyBPPOIMem + maskBytes, 255);
  unsigned char* A = pbyBPPOIMem + (X + 1);
  unsigned char* B = A + W + (X + 1);

  CDC_LOG(kUnit, 7, "Get background value.\n");
  /* Threads only where the reads outweigh a parallel region's cost. */
  const bool par = static_cast<int64_t>(W) * 32 * s.nJudge >= (int64_t{1} << 18);
#pragma omp parallel for schedule(static) if (par)
  for (int x = 0; x < W; ++x)
    for (int c = 0; c < s.nJudge; ++c) {
      int sum = 0;
      for (int r = 0; r < 32; ++r) sum += s.P(r, x, c);
      bgLevel[x * s.nJudge + c] = (sum + 16) >> 5;
    }

  CDC_LOG(kUnit, 7, "Count uniform pixels.\n");
#pragma omp parallel for schedule(dynamic, 64) if (par)
  for (int x = 0; x < W; ++x) {
    const int target = T + extra[x];
    const int* bg = bgLevel + x * s.nJudge;
    int* cnt = count + x * s.nJudge;
    const bool bgLight = s.nJudge == 1 ? bg[0] >= 64 : (bg[0] >= 64 || bg[1] >= 64 || bg[2] >= 64);
    const int xl = s.Clamp(x - X), xr = s.Clamp(x + X), hl = s.Clamp(x - H), hr = s.Clamp(x + H);
    for (int r = 0; r < nRows; r += S) {
      bool all = true;
      for (int c = 0; c < s.nJudge; ++c) all = all && cnt[c] >= target;
      if (all) break;
      const int weight = (r < g || r >= nRows - g) ? 2 : 1;
      bool dark;
      if (s.nJudge == 1) {
        dark = s.P(r, x, 0) < 64;
      } else {
        const int lum = (77 * s.P(r, x, 0) + 150 * s.P(r, x, 1) + 29 * s.P(r, x, 2) + 128) >> 8;
        dark = lum <= 63;
      }
      if (dark && bgLight) continue;
      for (int c = 0; c < s.nJudge; ++c) {
        if (cnt[c] >= target) continue;
        const int p = s.P(r, x, c);
        const int b = bg[c];
        bool uniform;
        if (x < Ls) {
          uniform = std::abs(b - p) >= 48 ||
                    (std::abs(p - s.P(r, xr, c)) < nThr && std::abs(p - s.P(r, hr, c)) < nThr);
        } else if (x >= Re) {
          uniform = std::abs(b - p) >= 48 ||
                    (std::abs(p - s.P(r, xl, c)) < nThr && std::abs(p - s.P(r, hl, c)) < nThr);
        } else {
          uniform = dark ? (p - b >= 48) : (std::abs(b - p) >= 48);
          if (!uniform) {
            const bool nl = std::abs(p - s.P(r, xl, c)) < nThr, nr = std::abs(p - s.P(r, xr, c)) < nThr;
            const bool hl2 = std::abs(p - s.P(r, hl, c)) < nThr, hr2 = std::abs(p - s.P(r, hr, c)) < nThr;
            if (s.nJudge == 1)
              uniform = nl ? hl2 : (nr ? hr2 : false);
            else
              uniform = (nl || nr) && (hl2 || hr2);
          }
        }
        if (uniform) cnt[c] += weight;
      }
    }
  }

  CDC_LOG(kUnit, 7, "Detect top/bottom border.\n");
  for (int x = 0; x < W; ++x) {
    const int* cnt = count + x * s.nJudge;
    for (int c = 0; c < s.nJudge; ++c)
      if (cnt[c] < Rn + extra[x]) B[x] = 0;
    if (!nBadPixelsAdaptiveMode || B[x] == 0 || X <= 0 || x < Ls || x >= Re) continue;
    for (int c = 0; c < s.nJudge && B[x] != 0; ++c) {
      if (cnt[c] >= Ra + extra[x]) continue;
      /* A column steady down the strip that follows neither neighbour. */
      int runRows = 0, n = 0;
      auto follows = [&](int r) {
        const int p = s.P(r, x, c);
        return std::abs(p - s.P(r, x + X, c)) < nThr || std::abs(p - s.P(r, x - X, c)) < nThr;
      };
      for (int r = 0; r < std::min(R8, nRows - 1) && std::abs(s.P(r, x, c) - s.P(r + 1, x, c)) < nThr; ++r) {
        ++runRows;
        n += follows(r);
      }
      for (int r = nRows - 1; r >= std::max(1, nRows - R8) && std::abs(s.P(r, x, c) - s.P(r - 1, x, c)) < nThr;
           --r) {
        ++runRows;
        n += follows(r);
      }
      if (runRows >= M4 && n < N8) B[x] = 0;
    }
  }
  for (int x = 0; x < cutL && x < W; ++x) B[x] = 255;
  for (int x = std::max(W - cutR, 0); x < W; ++x) B[x] = 255;

  CDC_LOG(kUnit, 7, "Get bad pixels.\n");
  for (int i = 0; i < W; ++i) {
    if (B[i] == 0) {
      A[i] = 0;
      pbyPOI[i] = 0;
      const int j = i - 1;
      if (i >= Ls && j - X >= 0 && (pbyPOI[j] & 0x7f) != 0 && DiffersInRows(s, j, j - X, nThr, K)) {
        A[j] = 0;
        pbyPOI[j] = 0;
      }
    } else if (i >= Ls && i < Re - X && i >= 1 && pbyPOI[i - 1] == 0) {
      if (DiffersInRows(s, i, i + X, nThr, K)) pbyPOI[i] = 128;
    }
    if (i >= 1 && pbyPOI[i - 1] == 128) pbyPOI[i - 1] = 0;
  }

  CDC_LOG(kUnit, 7, "Check POIPos.\n");
  const int R = nPOIRange;
  if (R >= 1) {
    auto usable = [&](int c) { return c >= 0 && c < W && pbyPOI[c] != 0; };
    /* The nearest usable column in [lo, hi), the right one first at equal
     * distance; -1 when none lies within the reach. */
    auto nearest = [&](int i, int lo, int hi) {
      for (int k = 1; k < R; ++k) {
        if (i + k >= lo && i + k < hi && usable(i + k)) return i + k;
        if (i - k >= lo && i - k < hi && usable(i - k)) return i - k;
      }
      return -1;
    };
    for (int i = std::min(R - 1, W - 1); i >= 0; --i) {
      if (pbyPOI[i] != 0) continue;
      const int k = R > 1 ? nearest(i, cutL, W) : -1;
      if (k >= 0)
        pPOIPos[i] = static_cast<int16_t>(k);
      else if (i + 1 < W)
        pPOIPos[i] = pPOIPos[i + 1];
    }
    for (int i = R; i <= W - R - 1; ++i) {
      if (pbyPOI[i] != 0) continue;
      const int k = R > 1 ? nearest(i, cutL, W - cutR) : -1;
      pPOIPos[i] = k >= 0 ? static_cast<int16_t>(k) : pPOIPos[i - 1];
    }
    if (R < W && pbyPOI[R - 1] == 0 && pbyPOI[R] == 0) pPOIPos[R - 1] = pPOIPos[R];
    /* From max(W - R, 0): a reach wider than the strip must not walk left
     * of column 0. */
    for (int i = std::max(W - R, 0); i < W; ++i) {
      if (pbyPOI[i] != 0) continue;
      const int k = R > 1 ? nearest(i, 0, W - cutR) : -1;
      if (k >= 0)
        pPOIPos[i] = static_cast<int16_t>(k);
      else if (i >= 1)
        pPOIPos[i] = pPOIPos[i - 1];
    }
  }

  if (pnBadPixelsCount) {
    int runs = 0;
    for (int i = E20; i <= W - E20 - 1; ++i)
      if (A[i] == 0 && (i == E20 || A[i - 1] != 0)) ++runs;
    *pnBadPixelsCount = runs;
    CDC_LOG(kUnit, 5, "pnBadPixelsCount[0]=%d\n", runs);
  }

  CDC_LOG(kUnit, 7, "Pad the side of document.\n");
  if (DoDetectSideDiff == 0 && nSideRange > 0) {
    auto reset = [&](int x0, int x1) {
      for (int x = std::max(x0, 0); x < std::min(x1, W); ++x) {
        pbyPOI[x] = 255;
        pPOIPos[x] = static_cast<int16_t>(x);
      }
    };
    reset(cutL, cutL + nSideRange);
    reset(W - nSideRange - cutR, W - cutR);
  }
  freeAll();
  done();
}
