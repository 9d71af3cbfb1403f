/*
 * papermean.cpp - paper level of a page
 *
 *   PaperSampleFactor, GetMean, GetMeanInRect
 *
 * GetMean averages, row by row, the samples of the paper rectangle from the
 * first kept sample to the last one (removed samples between them count
 * with their marker value 128, as paper). A rectangle that keeps nothing,
 * or a page too small to sample, falls back to the mean of the whole
 * sample image (or of the page itself): a paper level of 0 would turn the
 * page white. A layout the search cannot sample (not 8, 24 or 32 bits)
 * gets the paper level 255, which leaves the page's tones as they are.
 */
#include "threshold/papermean.h"

#include <algorithm>

#include "frame/memory.h"
#include "threshold/paperedge.h"
#include "threshold/state.h"
#include "threshold/thlog.h"

namespace {

constexpr int kRemoved = 128;

uint8_t FaintFlag(const uint32_t* hist, uint64_t count) {
  uint64_t run = 0;
  for (int v = 0; v < 96; ++v) {
    run += hist[v];
    if (run > count / 100) return 0;
  }
  return 1;
}

/* Mean of a page with no samples: its own gray values. */
void PageMean(const uint8_t* pSrc, const NIDATA* pNi, uint64_t* pSum, uint64_t* pCount, uint32_t* hist) {
  const int bpp = pNi->InImage.BitsPerPixel;
  const int bytes = bpp < 24 ? 1 : (bpp == 24 ? 3 : 4);
  const int lead = (bytes == 4 && (pNi->InImage.ScanMode & 16)) ? 1 : 0;
  for (uint32_t y = 0; y < pNi->InImage.Line; ++y) {
    const uint8_t* row = pSrc + uint64_t(y) * pNi->InImage.BytesPerLine;
    for (uint32_t x = 0; x < pNi->InImage.Pixel; ++x) {
      const uint8_t* px = row + uint64_t(x) * bytes + lead;
      const int v = bytes == 1 ? px[0] : (px[0] + 2 * px[1] + px[2]) >> 2;
      *pSum += v;
      hist[v]++;
      ++*pCount;
    }
  }
}

}  // namespace

int PaperSampleFactor(unsigned xRes) {
  if (xRes < 200) return 1;
  if (xRes < 250) return 2;
  if (xRes < 450) return 3;
  return 4;
}

long GetMean(const uint8_t* pSrc, int lWidth, int lHeight, int lBytesPerLine, uint8_t* pMean, uint8_t* pFaint,
             NIDATA* pNi) {
  (void)lBytesPerLine;
  TH_LOG("GetMean in\n");
  if (!pSrc || !pMean || !pFaint || !pNi || lWidth < 0 || lHeight < 0 ||
      uint32_t(lWidth) != pNi->InImage.Pixel || uint32_t(lHeight) != pNi->InImage.Line) {
    TH_LOG("GetMean out: %d\n", -4003);
    return -4003;
  }
  const int W = PaperSampleFactor(pNi->InImage.XRes);
  const uint64_t size = (uint64_t(lWidth) / W + 1) * (uint64_t(lHeight) / W + 1);
  OvBuffer<uint8_t> work = OvAlloc<uint8_t>(size, false);
  if (!work) {
    TH_LOG("GetMean out: %d\n", -4001);
    return -4001;
  }
  uint8_t* pWork = work.get();

  int64_t rect[4] = {0, 0, lWidth, lHeight};
  int peaks[10], ends[10];
  const long found = DetectPaperEdge(pSrc, pWork, pNi, lWidth, lHeight, W, rect, 0, peaks, ends);
  if (found == -4002 || found == -4003) {
    /* A layout the search cannot sample: no paper level to correct for,
     * the page keeps its tones. */
    *pMean = 255;
    *pFaint = 0;
    TH_LOG("GetMean out: %d\n", 0);
    return 0;
  }
  /* a blank answer (-1003) still leaves a rectangle to average */

  const int step = 2 * W;
  const long S = lWidth / step, R = lHeight / step;
  const uint8_t* taken = pWork;
  const uint8_t* peeled = pWork + S * R;
  const long left = std::max<int64_t>(0, rect[0] / step), top = std::max<int64_t>(0, rect[1] / step);
  const long right = std::min<int64_t>(S, rect[2] / step), bottom = std::min<int64_t>(R, rect[3] / step);

  uint32_t hist[257] = {};
  uint64_t sum = 0, count = 0;
  for (long y = top; y < bottom; ++y) {
    const uint8_t* row = peeled + y * S;
    long x = left;
    while (x < right && row[x] == kRemoved) ++x;
    if (x >= right) continue;
    long e = right - 1;
    while (e > x && row[e] == kRemoved) --e;
    for (; x <= e; ++x) {
      sum += row[x];
      hist[row[x]]++;
      ++count;
    }
  }
  if (count == 0) {
    /* Nothing kept: the whole sample image, or the page when it has none. */
    std::fill(hist, hist + 257, 0u);
    for (long i = 0; i < S * R; ++i) {
      sum += taken[i];
      hist[taken[i]]++;
      ++count;
    }
    if (count == 0) PageMean(pSrc, pNi, &sum, &count, hist);
  }
  *pMean = count ? static_cast<uint8_t>(sum / count) : 0;
  *pFaint = FaintFlag(hist, count);
  TH_LOG("GetMean out: %d\n", 0);
  return 0;
}

void GetMeanInRect(const uint8_t* pSample, long lSampleWidth, long lSampleLines, long left, long top,
                   long right, long bottom, uint8_t byBackground, uint8_t* pMean, uint32_t* pCount) {
  if (pMean) *pMean = 0;
  if (pCount) *pCount = 0;
  if (!pSample || !pMean || !pCount || lSampleWidth <= 0 || lSampleLines <= 0) return;
  int lo, hi;
  if (bkmax != 0) {
    lo = std::max(0, bkmin - 10);
    hi = std::min(255, bkmax + 10);
  } else {
    lo = std::max(0, byBackground - 10);
    hi = std::min(255, byBackground + 10);
  }
  left = std::max(0L, left);
  top = std::max(0L, top);
  right = std::min(lSampleWidth - 1, right);
  bottom = std::min(lSampleLines - 1, bottom);
  uint32_t hist[258] = {};
  uint64_t count = 0, sum = 0;
  for (long y = top; y <= bottom; ++y) {
    const uint8_t* row = pSample + y * lSampleWidth;
    long a = left, b = right;
    while (a <= b && row[a] >= lo && row[a] <= hi) ++a;
    while (b >= a && row[b] >= lo && row[b] <= hi) --b;
    for (long x = a; x <= b; ++x) hist[row[x]]++;
  }
  for (int v = 0; v < 256; ++v) {
    count += hist[v];
    sum += uint64_t(hist[v]) * v;
  }
  *pCount = static_cast<uint32_t>(count);
  *pMean = count ? static_cast<uint8_t>(sum / count) : 0;
}
