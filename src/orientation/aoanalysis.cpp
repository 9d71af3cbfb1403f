/*
 * aoanalysis.cpp - gray and label-map analysis primitives of auto orientation
 *
 *   Maps and masks   ARGrowLabels, ARReserved, ARMergeMasks, ARCopyMasked,
 *                    ARAddInverted, ARQuantize, ARReplaceValue,
 *                    ARBlankNearReference, ARUniformPixels, AREdgePixels
 *   Histograms       ARHistogramClipRange, ARHistogramWidenWindow,
 *                    ARTwoLevels, ARCountStrongBins, ARHistogramPeaks,
 *                    ARCompactHistogram
 *   Blocks           ARBlankFlatBlocks, ARBlockDominantLevel, ARHasToneBlock,
 *                    ARHasToneBlockMasked, ARWindowProjections
 *   Drivers          ARIsToneRegion, ARCheckComponentHistograms
 *   Diagnostics      ARDumpImage
 *
 * The tone-region driver asks whether the gray values of a region spread
 * widely (a photo) or gather in at most three narrow clusters (text, lines,
 * flat paper): it blanks the neighbourhood of the dominant levels, then
 * looks at the histogram of every remaining component, of the whole rest,
 * and finally for any 6 x 6 block whose values spread.
 *
 * The histogram searches are bounded: a share is only asked of a total the
 * histogram really holds, and a window stops widening at both ends. Counts
 * and products are 32- and 64-bit; no 16-bit counter can wrap on a large
 * region. The sheared copies of ARWindowProjections are placed inside their
 * rows of 2 x window width bytes, so no slope writes past the work buffer.
 */
#include "orientation/aoanalysis.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "contour/zrcontours.h"
#include "contour/zrhelpers.h"
#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

constexpr int kPool = AR_POOL;

// Checks the pointer and the sign of the sizes, nothing more. That the buffer really holds w x h
// bytes is the caller's part.
bool PlaneOk(const void* p, int32_t w, int32_t h) { return p != nullptr && w > 0 && h > 0; }

// Both factors are widened before the product, so two large 32-bit sizes cannot overflow before
// the limit checks see the result.
uint64_t Area(int32_t w, int32_t h) { return uint64_t(w) * uint64_t(h); }

/* An output holder: the caller's plane, or a new zero-filled block (255
 * filled when asked) under the caller's tag. */
uint8_t* Output(uint8_t** holder, uint64_t bytes, int64_t owner, bool fillWhite) {
  // A plane the caller supplies is returned as it stands: neither cleared nor filled, and its size
  // is not checked. Routines that write selected pixels only, such as ARMergeMasks or
  // InteriorScan, therefore leave its other pixels at their old values.
  if (*holder) return *holder;
  // The group allocator takes a 32-bit size, so a larger request is refused here rather than cut
  // by the cast below.
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  // The owner tag decides how the block must be released later: a plain allocation for
  // ZR_TAG_PLAIN, otherwise a member of the group under that tag.
  void* block = owner == ZR_TAG_PLAIN
                    ? AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL)
                    : ZRGroupAlloc(kPool, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL, owner, __LINE__,
                                   __FILE_NAME__);
  if (!block) return nullptr;
  if (fillWhite) std::memset(block, 255, size_t(bytes));
  *holder = static_cast<uint8_t*>(block);
  return *holder;
}

/* The 8-neighbourhood offsets of an interior pixel. */
inline void Neighbours(int64_t w, int64_t (&off)[8]) {
  // The offsets are relative to a pixel and hold for one row stride. Applied on the border they
  // would reach into a neighbouring row or outside the plane, which is why the scans using them
  // start at 1 and stop one short of the end.
  const int64_t o[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
  std::copy(o, o + 8, off);
}

/* One level of the 6 x 6 tone test on its 32 bins of value / 8. */
bool ToneBins(const int32_t (&bins)[32]) {
  // n counts the well-filled bins (5 pixels or more), m the moderate ones (3 or 4). Bins with 1 or
  // 2 pixels count as noise here, though they still join runs in the gap search below.
  int n = 0, m = 0;
  for (int b = 0; b < 32; ++b) {
    if (bins[b] > 4) ++n;
    else if (bins[b] >= 3) ++m;
  }
  if (n > 7 || (n >= 1 && m > 5)) return true;
  // Few filled bins mean few tones. A block of 18 dark and 18 light pixels gives n = 2 and m = 0
  // and ends here as no tone block.
  if (n <= 1 || (n <= 3 && m <= 2)) return false;
  int k0 = -1, k1 = -1;
  for (int b = 0; b < 32; ++b)
    if (bins[b] > 2) {
      if (k0 < 0) k0 = b;
      k1 = b;
    }
  // lowEnd becomes the end of the unbroken run that starts at the first bin above 2, highStart the
  // start of the run that holds the last such bin. Runs 5..8 and 20..24 give 8 and 20; a single
  // run 5..12 gives 12 and 5.
  int lowEnd = 0, highStart = 31;
  if (k0 >= 0) {
    lowEnd = k0;
    for (int b = k0 + 1; b < 32; ++b)
      if (bins[b] == 0) {
        lowEnd = b - 1;
        break;
      }
    highStart = k1;
    for (int b = k1 - 1; b >= 0; --b)
      if (bins[b] == 0) {
        highStart = b + 1;
        break;
      }
  }
  // The split falls in the gap between two runs or in the middle of a single one: (8 + 20) / 2 =
  // 14 for the two runs above, (12 + 5) / 2 = 8 for the single one.
  const int mid = (lowEnd + highStart) >> 1;
  int c = -1, d = -1, g = -1, e = -1;
  for (int b = 0; b <= mid; ++b)
    if (bins[b] > 2) {
      if (c < 0) c = b;
      d = b;
    }
  // Bin mid belongs to both halves, so a run cut in its middle gives g = d and counts as joined in
  // the test below.
  for (int b = mid; b < 32; ++b)
    if (bins[b] > 2) {
      if (g < 0) g = b;
      e = b;
    }
  // True when a half is wider than 4 bins or the halves lie within 4 bins of each other, provided
  // the whole spread exceeds 6 bins. Run 5..12 has g = d = 8 and 12 > 11, so it is a tone. Runs
  // 5..8 and 20..24 fail all three alternatives: two separate clusters, not a tone.
  return (d > c + 4 || e > g + 4 || g <= d + 4) && e > c + 6;
}

int ToneBlockSearch(const uint8_t* img, int32_t w, int32_t h, bool masked) {
  if (!PlaneOk(img, w, h)) return 0;
  // Whole blocks only: up to 5 columns at the right and 5 rows at the bottom are not examined, and
  // a plane under 6 pixels in either direction yields 0.
  const int64_t blocksX = w / 6, blocksY = h / 6;
  for (int64_t by = 0; by < blocksY; ++by)
    for (int64_t bx = 0; bx < blocksX; ++bx) {
      int32_t bins[32] = {};
      for (int64_t y = by * 6; y < by * 6 + 6; ++y)
        for (int64_t x = bx * 6; x < bx * 6 + 6; ++x) {
          const uint8_t v = img[y * w + x];
          // In the masked search 255 stands for a blanked pixel. Skipping it leaves fewer than 36
          // counts in the block, while the limits in ToneBins stay the same, so a mostly blanked
          // block hardly qualifies.
          if (masked && v == 255) continue;
          ++bins[v >> 3];
        }
      if (ToneBins(bins)) return 1;
    }
  return 0;
}

/* Sum of a histogram in 64 bits; -1 when an entry is negative. */
int64_t HistogramSum(const int32_t* hist, int32_t bins) {
  int64_t sum = 0;
  for (int32_t i = 0; i < bins; ++i) {
    if (hist[i] < 0) return -1;
    sum += hist[i];
  }
  return sum;
}

/* The total a share is asked of: the sum when 0, refused above the sum. */
int ResolveTotal(int32_t* total, const int32_t* hist, int32_t bins) {
  // Writes the resolved total back through the pointer, so the caller of the public routine sees
  // it too. With entries adding up to 100, a total of 0 becomes 100, 80 is accepted as given and
  // 120 is refused.
  const int64_t sum = HistogramSum(hist, bins);
  if (sum < 0 || *total < 0) return ZR_PARAERROR;
  if (*total == 0) {
    if (sum > INT32_MAX) return ZR_PARAERROR;
    *total = static_cast<int32_t>(sum);
  }
  if (*total > sum) return ZR_PARAERROR;
  return ZR_SUCCESS;
}

// Shared by the whole process and atomic, so dumps from several threads get different numbers.
std::atomic<int32_t> g_dumpCounter{0};

}  // namespace

/* ---- maps and masks ---- */

int ARGrowLabels(const uint8_t* pMap, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int iMode, uint8_t byLabel1,
                 uint8_t byLabel2, int64_t lOwner) {
  // Mode 0 is answered before the pointers are looked at, so it gives ZR_NODATA even with null
  // arguments.
  if (iMode == 0) return ZR_NODATA;
  if (!ppOut || !PlaneOk(pMap, iWidth, iHeight) || (iMode != 1 && iMode != 2)) return ZR_PARAERROR;
  ZR_ROUTINE_TAG(lTag);
  const uint64_t bytes = Area(iWidth, iHeight);
  if (bytes > UINT32_MAX) return ZR_LOWMEMORY;
  uint8_t* out = Output(ppOut, bytes, lOwner, false);
  if (!out) return ZR_LOWMEMORY;
  // The second plane lets the passes alternate between two buffers without touching pMap. It is
  // filled before the output is written, and the memmove below tolerates an output that is the
  // input itself.
  uint8_t* copy = static_cast<uint8_t*>(ZR_ALLOC(kPool, nullptr, static_cast<uint32_t>(bytes), 0, lTag));
  if (!copy) return ZRGroupRelease(kPool, ZR_LOWMEMORY, lTag);
  std::memcpy(copy, pMap, size_t(bytes));
  std::memmove(out, pMap, size_t(bytes));
  const int64_t w = iWidth, h = iHeight;
  int64_t off[8];
  Neighbours(w, off);
  // A pixel joins a label when its own value lies within 16 of it, without being equal, and one
  // neighbour already carries the label exactly. For label 96 the candidates are 80..95 and
  // 97..112.
  auto grows = [&](const uint8_t* p, int v, uint8_t label) {
    const int d = std::abs(v - int{label});
    if (d == 0 || d > 16) return false;
    for (int64_t o : off)
      if (p[o] == label) return true;
    return false;
  };
  uint8_t* read = copy;
  uint8_t* write = out;
  // Each pass reads one plane and writes the other, so a label advances by one pixel a pass and by
  // ten in total. Done in place, it would run along the scan direction within a single pass.
  for (int pass = 1; pass <= 10; ++pass) {
    // Starting from a full copy carries the border and all unchanged pixels over, as the loop
    // below stores changes only.
    std::memcpy(write, read, size_t(bytes));
    bool changed = false;
    for (int64_t y = 1; y + 1 < h; ++y)
      for (int64_t x = 1; x + 1 < w; ++x) {
        const uint8_t* p = read + y * w + x;
        const int v = *p;
        uint8_t to = uint8_t(v);
        // The first label wins where a pixel could join both; the second is tried in mode 2 alone.
        if (grows(p, v, byLabel1)) to = byLabel1;
        else if (iMode == 2 && grows(p, v, byLabel2)) to = byLabel2;
        if (to != v) {
          write[y * w + x] = to;
          changed = true;
        }
      }
    // The swap comes before the stop test, so `read` names the newest plane on either way out of
    // the loop: the output after an odd number of passes, the scratch copy after an even one.
    std::swap(read, write);
    if (!changed) break;
  }
  /* The last plane written is now `read`. */
  if (read != out) std::memcpy(out, read, size_t(bytes));
  return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
}

int ARReserved() { return 0; }

int ARMergeMasks(const uint8_t* pA, const uint8_t* pB, const uint8_t* pC, uint8_t** ppOut, int32_t iWidth,
                 int32_t iHeight, int64_t lOwner) {
  if (!ppOut || !PlaneOk(pA, iWidth, iHeight) || !pB || !pC) return ZR_PARAERROR;
  const uint64_t n = Area(iWidth, iHeight);
  uint8_t* out = Output(ppOut, n, lOwner, false);
  if (!out) return ZR_LOWMEMORY;
  // Any non-zero value counts as set, and nothing is reset to 0. A plane passed in by the caller
  // thus keeps the marks it had and gathers the new ones.
  for (uint64_t i = 0; i < n; ++i)
    if (pA[i] || pB[i] || pC[i]) out[i] = 255;
  return ZR_SUCCESS;
}

// Copies where the mask is exactly 255; other non-zero mask values do not count. The remaining
// pixels are white in a new plane and unchanged in one the caller brought.
int ARCopyMasked(const uint8_t* pData, const uint8_t* pMask, uint8_t** ppOut, int32_t iWidth, int32_t iHeight,
                 int64_t lOwner) {
  if (!ppOut || !PlaneOk(pData, iWidth, iHeight) || !pMask) return ZR_PARAERROR;
  const uint64_t n = Area(iWidth, iHeight);
  uint8_t* out = Output(ppOut, n, lOwner, true);
  if (!out) return ZR_LOWMEMORY;
  for (uint64_t i = 0; i < n; ++i)
    if (pMask[i] == 255) out[i] = pData[i];
  return ZR_SUCCESS;
}

// Changes both planes: pOther is left inverted, so a second call would work with its original
// values again. With 100 in pData and 200 in pOther the results are 155 and 55.
int ARAddInverted(uint8_t* pData, uint8_t* pOther, int32_t iWidth, int32_t iHeight) {
  if (!PlaneOk(pData, iWidth, iHeight) || !pOther) return ZR_PARAERROR;
  const uint64_t n = Area(iWidth, iHeight);
  for (uint64_t i = 0; i < n; ++i) {
    const int inverted = 255 - pOther[i];
    pOther[i] = uint8_t(inverted);
    // The sum is held at 255 instead of wrapping: 220 + 155 gives 255, not 119.
    pData[i] = uint8_t(std::min(255, pData[i] + inverted));
  }
  return ZR_SUCCESS;
}

int ARQuantize(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int iBits, int64_t lOwner) {
  if (!ppOut || !PlaneOk(pImage, iWidth, iHeight) || iBits < 0 || iBits > 8) return ZR_PARAERROR;
  const uint64_t n = Area(iWidth, iHeight);
  uint8_t* out = Output(ppOut, n, lOwner, true);
  if (!out) return ZR_LOWMEMORY;
  // Clears the low iBits bits. With 3 the mask is 0xF8 and 157 becomes 152, a multiple of 8 such
  // as ARHistogramPeaks and ARCompactHistogram read. 0 copies the plane unchanged and 8 turns it
  // to 0.
  const uint8_t keep = uint8_t(0xFFu << iBits);
  for (uint64_t i = 0; i < n; ++i) out[i] = uint8_t(pImage[i] & keep);
  return ZR_SUCCESS;
}

int ARReplaceValue(uint8_t* pPlane, int64_t lLength, int iMode, uint8_t byFrom, uint8_t byTo) {
  if (iMode != 1 || !pPlane || lLength < 0) return ZR_PARAERROR;
  for (int64_t i = 0; i < lLength; ++i)
    if (pPlane[i] == byFrom) pPlane[i] = byTo;
  return ZR_SUCCESS;
}

// Works in place and adds to piHistogram without clearing it, so counts of several calls add up.
// Blanked pixels are not counted; a kept pixel that was already 255 is.
int ARBlankNearReference(uint8_t* pData, int32_t iWidth, int32_t iHeight, const uint8_t* pReference,
                         int32_t iThreshold, int32_t* piHistogram) {
  if (!PlaneOk(pData, iWidth, iHeight) || !pReference || !piHistogram) return ZR_PARAERROR;
  const uint64_t n = Area(iWidth, iHeight);
  for (uint64_t i = 0; i < n; ++i) {
    // A difference equal to the threshold still counts as near: with threshold 10, 100 against 110
    // is blanked and 100 against 111 is kept.
    if (std::abs(int{pData[i]} - int{pReference[i]}) > iThreshold) ++piHistogram[pData[i]];
    else pData[i] = 255;
  }
  return ZR_SUCCESS;
}

namespace {

// Common scan of ARUniformPixels and AREdgePixels: copies and counts the pixels for which keep
// holds. The histogram is added to, not cleared, and pixels not kept stay as Output left them,
// white in a new plane.
template <class Keep>
int InteriorScan(const uint8_t* data, int32_t w32, int32_t h32, uint8_t** ppOut, int32_t* hist, int64_t owner,
                 Keep keep) {
  if (!ppOut || !PlaneOk(data, w32, h32) || !hist) return ZR_PARAERROR;
  uint8_t* out = Output(ppOut, Area(w32, h32), owner, true);
  if (!out) return ZR_LOWMEMORY;
  const int64_t w = w32, h = h32;
  int64_t off[8];
  Neighbours(w, off);
  // The outermost rows and columns lack a full neighbourhood and are neither copied nor counted. A
  // plane under 3 pixels in either direction succeeds with nothing kept.
  for (int64_t y = 1; y + 1 < h; ++y)
    for (int64_t x = 1; x + 1 < w; ++x) {
      const uint8_t* p = data + y * w + x;
      if (keep(p, off)) {
        out[y * w + x] = *p;
        ++hist[*p];
      }
    }
  return ZR_SUCCESS;
}

}  // namespace

// Keeps the pixels whose eight neighbours all have exactly their own value, the inside of flat
// areas. A difference of 1 is enough to drop one, so the result depends on how coarsely the plane
// was quantised.
int ARUniformPixels(const uint8_t* pData, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int32_t* piHistogram,
                    int64_t lOwner) {
  return InteriorScan(pData, iWidth, iHeight, ppOut, piHistogram, lOwner, [](const uint8_t* p, const int64_t(&off)[8]) {
    for (int64_t o : off)
      if (p[o] != *p) return false;
    return true;
  });
}

// The counterpart for contrast: one neighbour differing by 24 or more is enough. Both sides of a
// step are kept, as each sees the other.
int AREdgePixels(const uint8_t* pData, int32_t iWidth, int32_t iHeight, uint8_t** ppOut, int32_t* piHistogram,
                 int64_t lOwner) {
  return InteriorScan(pData, iWidth, iHeight, ppOut, piHistogram, lOwner, [](const uint8_t* p, const int64_t(&off)[8]) {
    for (int64_t o : off)
      if (std::abs(int{p[o]} - int{*p}) >= 24) return true;
    return false;
  });
}

/* ---- histograms ---- */

int ARHistogramClipRange(int32_t* piTotal, const int32_t* piHistogram, int32_t iBins, int32_t* piFirst,
                         int32_t* piLast, int32_t iPercent) {
  // Finds a count c and reports the first and last bins that reach it, which cuts weak bins off
  // both ends. Weak bins between the two remain inside the range. A larger iPercent lowers n and
  // with it c, so the range gets wider.
  if (!piTotal || !piHistogram || iBins <= 0 || !piFirst || !piLast) return ZR_PARAERROR;
  if (iPercent < 0 || iPercent > 100) return ZR_PARAERROR;
  if (const int rc = ResolveTotal(piTotal, piHistogram, iBins); rc != ZR_SUCCESS) return rc;
  // At 100 percent, or with an empty histogram, n is 0 and c stays -1. Every bin then qualifies
  // and the range is the whole histogram.
  const int64_t n = int64_t{100 - iPercent} * *piTotal / 100;
  int64_t c = -1;
  if (n > 0) {
    /* Level l adds the number of bins holding at least l; up to the largest
     * entry these add up to bins + the sum >= total >= n. The count only
     * changes one past an entry, so whole stretches of levels are added at
     * once. */
    std::vector<int32_t> sorted(piHistogram, piHistogram + iBins);
    // Sorting makes the number of entries at or above a level a matter of position: the array size
    // minus `below`.
    std::sort(sorted.begin(), sorted.end());
    int64_t sum = iBins; /* level 0: every bin */
    int64_t level = 0;
    size_t below = 0;    /* entries below level + 1 */
    if (sum >= n) c = 0;
    while (c < 0) {
      while (below < sorted.size() && sorted[below] < level + 1) ++below;
      if (below == sorted.size()) break;
      const int64_t count = int64_t(sorted.size() - below);
      const int64_t stretch = int64_t{sorted[below]} - level; /* levels level+1 .. sorted[below] */
      if (sum + count * stretch >= n) {
        // Rounded up to the first level that reaches n. For entries 1, 5, 5, 0 and 10 percent, n =
        // 90 x 11 / 100 = 9. Level 0 adds 4 and level 1 adds 3, making 7; then c = 1 + (9 - 7 + 1)
        // / 2 = 2, and the range is bins 1..2.
        c = level + (n - sum + count - 1) / count;
      } else {
        sum += count * stretch;
        level = sorted[below];
      }
    }
    if (c < 0) return ZR_NODATA;
  }
  for (int32_t i = 0; i < iBins; ++i)
    if (piHistogram[i] >= c) {
      *piFirst = i;
      break;
    }
  // The search from the top ends at bin 1, so *piLast keeps the caller's value when no bin above 0
  // reaches c.
  for (int32_t i = iBins - 1; i >= 1; --i)
    if (piHistogram[i] >= c) {
      *piLast = i;
      break;
    }
  return ZR_SUCCESS;
}

// Grows the window iStart..iEnd outwards until it holds 100 - iPercent percent of the total. The
// current window is stored at the start and after each step, so the outputs are also set when the
// search returns ZR_NODATA.
int ARHistogramWidenWindow(int32_t* piTotal, const int32_t* piHistogram, int32_t iBins, int32_t iStart,
                           int32_t iEnd, int32_t* piFirst, int32_t* piLast, int32_t iPercent) {
  if (!piTotal || !piHistogram || iBins <= 0 || !piFirst || !piLast) return ZR_PARAERROR;
  if (iPercent < 0 || iPercent > 100 || iStart < 0 || iEnd >= iBins || iStart > iEnd) return ZR_PARAERROR;
  if (const int rc = ResolveTotal(piTotal, piHistogram, iBins); rc != ZR_SUCCESS) return rc;
  int64_t c = 0;
  for (int32_t i = iStart; i <= iEnd; ++i) c += piHistogram[i];
  int32_t first = iStart, last = iEnd;
  *piFirst = first;
  *piLast = last;
  const int64_t total = *piTotal;
  // A start window that already holds more than iPercent percent is turned down. With a total of
  // 200 and 10 percent, a window of 21 is refused, and one of 20 is widened until it holds 180.
  if (int64_t{iPercent} * total < c * 100) return ZR_NODATA;
  const int64_t target = int64_t{100 - iPercent} * total / 100;
  while (c < target) {
    if (first == 0 && last == iBins - 1) return ZR_NODATA; /* the whole histogram holds less */
    // One step takes a bin on each side before the sum is tested again, so the result can be one
    // bin wider than needed. At an end of the histogram only the other side goes on.
    if (first > 0) c += piHistogram[--first];
    if (last < iBins - 1) c += piHistogram[++last];
    *piFirst = first;
    *piLast = last;
  }
  return ZR_SUCCESS;
}

int ARTwoLevels(const int32_t* piHistogram, int32_t iTotal, int32_t /*iReserved1*/, uint8_t* pbyLevel1,
                uint8_t* pbyLevel2, int32_t /*iReserved2*/, int32_t /*iReserved3*/, int32_t* piFound) {
  if (!piHistogram || !pbyLevel1 || !pbyLevel2 || !piFound) return ZR_PARAERROR;
  // A level must hold clearly more than a quarter: for a total of 1000 the threshold is 251 and
  // 252 is the least that passes. Only multiples of 32 are read, so the histogram has to come from
  // a plane quantised that coarsely.
  const int64_t threshold = int64_t{iTotal} / 4 + 1;
  int levels[2];
  int found = 0;
  *piFound = 0;
  for (int l = 0; l <= 224; l += 32) {
    if (piHistogram[l] <= threshold) continue;
    if (found == 2) return ZR_SUCCESS; /* a third level: not two */
    levels[found++] = l;
  }
  if (found < 2) return ZR_SUCCESS;
  const int L = levels[0];
  if (piHistogram[L + 32] < piHistogram[L]) {
    *pbyLevel1 = uint8_t(L + 32);
    *pbyLevel2 = uint8_t(L);
  } else {
    *pbyLevel1 = uint8_t(L);
    *pbyLevel2 = uint8_t(L + 32);
  }
  *piFound = 1;
  return ZR_SUCCESS;
}

int ARCountStrongBins(const int32_t* piBins32, int32_t iTotal, int32_t* piStrong, int32_t* piNonZero) {
  if (!piBins32 || !piStrong || !piNonZero) return ZR_PARAERROR;
  int32_t largest = 0;
  for (int b = 0; b < 32; ++b) largest = std::max(largest, piBins32[b]);
  // The strictest of three limits applies. A largest bin of 5000 and a total of 20000 give max(10,
  // 50, 20) = 50, and a bin needs 51 to be strong.
  const int32_t threshold = std::max({int32_t{10}, largest / 100, iTotal / 1000});
  for (int b = 0; b < 32; ++b) {
    // Both counters are added to, not set, so the caller has to initialise them.
    if (piBins32[b] > threshold) ++*piStrong;
    if (piBins32[b] > 0) ++*piNonZero;
  }
  return ZR_SUCCESS;
}

int ARHistogramPeaks(const int32_t* piHistogram, uint8_t* pbyFound, int16_t* psPeak1, int16_t* psPeak2) {
  if (!piHistogram || !pbyFound || !psPeak1 || !psPeak2) return ZR_PARAERROR;
  // Only multiples of 8 are read, as for a plane quantised by 3 bits. On equal counts the lower
  // level stays the peak.
  int P = 0;
  for (int l = 8; l <= 248; l += 8)
    if (piHistogram[l] > piHistogram[P]) P = l;
  int Q = -1;
  int64_t second = -1;
  auto consider = [&](int l) {
    if (piHistogram[l] > second) {
      second = piHistogram[l];
      Q = l;
    }
  };
  // The second peak must lie at least 24 levels from the first, so its direct neighbours cannot
  // pose as another peak. For P = 40 the candidates are 0..16 and 64..248; for P up to 16 there
  // are none below.
  if (P > 16)
    for (int l = 0; l <= P - 24; l += 8) consider(l);
  for (int l = P + 24; l <= 248; l += 8) consider(l);
  const int64_t first = piHistogram[P];
  *pbyFound = 0;
  if (first != 0) {
    *pbyFound = 1;
    *psPeak1 = int16_t(P);
  }
  // The second peak counts when it exceeds a twentieth of the first: against 1000, 51 passes and
  // 50 does not. In an empty histogram 0 < 0 fails, so nothing is found. *psPeak2 is written only
  // when the peak counts.
  if (Q >= 0 && first < 20 * second) {
    ++*pbyFound;
    *psPeak2 = int16_t(Q);
  }
  return ZR_SUCCESS;
}

// Returns 1 when the occupied bins form at most three runs, none wider than 40 levels. A null
// histogram also counts as compact.
int ARCompactHistogram(const int32_t* piHistogram) {
  if (!piHistogram) return 1;
  // A bin needs more than 2 pixels to be occupied. The limit of 32 lets the loop below ask for k +
  // 1 and k + 2 at the top end without reading past the histogram. Values off the multiples of 8,
  // the blank 255 among them, are not seen.
  auto occupied = [&](int k) { return k < 32 && piHistogram[8 * k] > 2; };
  int runs = 0;
  bool wide = false;
  int k = 0;
  while (k < 32) {
    if (!occupied(k)) {
      ++k;
      continue;
    }
    const int start = k;
    int lastOccupied = k;
    for (;;) {
      if (occupied(k + 1)) {
        lastOccupied = ++k;
      } else if (occupied(k + 2)) {
        // A single empty bin does not end a run; two in a row do.
        k += 2;
        lastOccupied = k;
      } else {
        break;
      }
    }
    // A run ending in the top bin is taken to reach 256. Elsewhere the width is the distance
    // between the first and last levels: bins 2..7 give 56 - 16 = 40 and pass, bins 2..8 give 48
    // and are wide.
    const int end = lastOccupied == 31 ? 256 : 8 * lastOccupied;
    if (end - 8 * start > 40) wide = true;
    ++runs;
    k = lastOccupied + 1;
  }
  if (runs > 3) return 0;
  return wide ? 0 : 1;
}

/* ---- blocks ---- */

int ARBlankFlatBlocks(uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piHistogram, int32_t iEntries) {
  // The histogram is indexed by pixel value, hence the demand for 256 entries. It is cleared here,
  // unlike in ARBlankNearReference, and afterwards describes just the pixels that were blanked.
  if (!PlaneOk(pImage, iWidth, iHeight) || !piHistogram || iEntries < 256) return ZR_PARAERROR;
  std::memset(piHistogram, 0, sizeof(int32_t) * size_t(iEntries));
  const int64_t w = iWidth;
  for (int64_t by = 0; by + 8 <= iHeight; by += 8)
    for (int64_t bx = 0; bx + 8 <= w; bx += 8) {
      int lo = 255, hi = 0;
      for (int64_t y = by; y < by + 8; ++y)
        for (int64_t x = bx; x < bx + 8; ++x) {
          lo = std::min<int>(lo, pImage[y * w + x]);
          hi = std::max<int>(hi, pImage[y * w + x]);
        }
      // A block whose values lie within 32 of each other is flat. Blocks with more contrast stay
      // untouched and uncounted, as do the partial blocks at the right and bottom edges.
      if (hi - lo > 32) continue;
      for (int64_t y = by; y < by + 8; ++y)
        for (int64_t x = bx; x < bx + 8; ++x) {
          ++piHistogram[pImage[y * w + x]];
          pImage[y * w + x] = 255;
        }
    }
  return ZR_SUCCESS;
}

int ARBlockDominantLevel(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, uint8_t** ppOut,
                         int32_t* piOutWidth, int32_t* piOutHeight, int64_t lOwner) {
  if (!ppOut || !PlaneOk(pImage, iWidth, iHeight) || !piOutWidth || !piOutHeight) return ZR_PARAERROR;
  // The sizes are reported even when the image is too small for one block and ZR_NODATA follows.
  // Partial blocks at the edges give no output pixel.
  const int32_t ow = iWidth / 8, oh = iHeight / 8;
  *piOutWidth = ow;
  *piOutHeight = oh;
  if (ow == 0 || oh == 0) return ZR_NODATA;
  uint8_t* out = Output(ppOut, Area(ow, oh), lOwner, false);
  if (!out) return ZR_LOWMEMORY;
  const int64_t w = iWidth;
  for (int64_t by = 0; by < oh; ++by)
    for (int64_t bx = 0; bx < ow; ++bx) {
      int32_t bins[32] = {};
      for (int64_t y = by * 8; y < by * 8 + 8; ++y)
        for (int64_t x = bx * 8; x < bx * 8 + 8; ++x) ++bins[pImage[y * w + x] >> 3];
      // Bin 0 wins a tie with bin 1, but from bin 2 on an equal count moves the choice to the
      // brighter bin. A block of 32 pixels in bin 5 and 32 in bin 20 thus gives 8 x 20 = 160.
      int best = bins[1] > bins[0] ? 1 : 0;
      for (int b = 2; b < 32; ++b)
        if (bins[b] >= bins[best]) best = b;
      out[by * ow + bx] = uint8_t(8 * best);
    }
  return ZR_SUCCESS;
}

int ARHasToneBlock(const uint8_t* pImage, int32_t iWidth, int32_t iHeight) {
  return ToneBlockSearch(pImage, iWidth, iHeight, false);
}

int ARHasToneBlockMasked(const uint8_t* pImage, int32_t iWidth, int32_t iHeight) {
  return ToneBlockSearch(pImage, iWidth, iHeight, true);
}

// One sheared copy per slope, each of the window height times rows of twice the window width.
// ARWindowProjections writes 33 copies, so AR_SHEAR_SLOPES must not be less than that. A caller
// bringing its own work buffer has to size it by this value.
uint64_t ARWindowWorkSize(int32_t iWindowWidth, int32_t iWindowHeight) {
  if (iWindowWidth <= 0 || iWindowHeight <= 0) return 0;
  return uint64_t{AR_SHEAR_SLOPES} * uint64_t(iWindowHeight) * 2u * uint64_t(iWindowWidth);
}

int ARWindowProjections(const uint8_t* pImage, int32_t iStride, int32_t /*iReserved*/, int32_t iLeft, int32_t iTop,
                        int32_t iWindowWidth, int32_t iWindowHeight, uint16_t* pwColumns, int32_t iColumnCapacity,
                        uint16_t* pwRows, int32_t iRowCapacity, uint8_t** ppWork, int64_t lOwner) {
  if (!pImage || !pwColumns || !pwRows || !ppWork) return ZR_PARAERROR;
  // A column or row counter rises at most once per pixel of the other dimension, so the limit of
  // 65535 keeps the 16-bit counters from wrapping.
  if (iWindowWidth <= 0 || iWindowHeight <= 0 || iWindowWidth > 65535 || iWindowHeight > 65535) return ZR_PARAERROR;
  // The window is checked against the stride only. No image height is passed, so the caller must
  // see to it that iTop + iWindowHeight rows exist.
  if (iLeft < 0 || iTop < 0 || iStride < int64_t{iLeft} + iWindowWidth) return ZR_PARAERROR;
  if (int64_t{iColumnCapacity} < 2 * int64_t{iWindowWidth} || int64_t{iRowCapacity} < 2 * int64_t{iWindowHeight})
    return ZR_PARAERROR;
  const uint64_t workBytes = ARWindowWorkSize(iWindowWidth, iWindowHeight);
  if (workBytes > UINT32_MAX) return ZR_LOWMEMORY;
  uint8_t* work = Output(ppWork, workBytes, lOwner, false);
  if (!work) return ZR_LOWMEMORY;
  const int64_t ww = iWindowWidth, wh = iWindowHeight;
  const uint8_t* origin = pImage + int64_t{iTop} * iStride + iLeft;
  // Only the first window width or height entries are cleared and filled, although the capacity
  // check asks for twice as many; the rest keep their values.
  std::fill(pwColumns, pwColumns + ww, uint16_t{0});
  std::fill(pwRows, pwRows + wh, uint16_t{0});
  for (int64_t y = 0; y < wh; ++y)
    for (int64_t x = 0; x < ww; ++x)
      if (origin[y * iStride + x] == 255) {
        ++pwColumns[x];
        ++pwRows[y];
      }
  /* Slope s shifts row y by s x (2y - (wh - 1)) / 32 columns around the
   * centre of its row of 2 x ww bytes; a shift beyond half a window is held
   * at the row's edge, so every copy stays inside its row. */
  const int64_t rowBytes = 2 * ww;
  // Each copy covers half of its row, so the other half must be cleared, also in a reused buffer
  // that still holds the copies of an earlier window.
  std::memset(work, 0, size_t(workBytes));
  for (int64_t s = -16; s <= 16; ++s) {
    uint8_t* block = work + (s + 16) * wh * rowBytes;
    for (int64_t y = 0; y < wh; ++y) {
      // For a window 200 wide and 101 high, slope 16 shifts row 0 by 16 x -100 / 32 = -50 and row
      // 100 by 50. The copies start at bytes 50 and 150 of their 400-byte rows, and the middle row
      // stays at 100.
      const int64_t shift = s * (2 * y - (wh - 1)) / 32;
      const int64_t at = std::clamp<int64_t>(ww / 2 + shift, 0, ww);
      std::memcpy(block + y * rowBytes + at, origin + y * iStride, size_t(ww));
    }
  }
  return ZR_SUCCESS;
}

/* ---- drivers ---- */

int ARCheckComponentHistograms(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, int32_t* piResult) {
  if (!PlaneOk(pImage, iWidth, iHeight) || !piResult) return ZR_PARAERROR;
  *piResult = 0;
  ZR_ROUTINE_TAG(lTag);
  uint8_t* plane = nullptr;
  int32_t bpl = 0;
  // The value range ends at 254 because 255 marks blanked pixels, which must separate the
  // components instead of joining them.
  int rc = ZRValueToBitPlane(kPool, &plane, &bpl, pImage, iWidth, iHeight, 0, 254, lTag);
  if (rc != ZR_SUCCESS) return ZRGroupRelease(kPool, rc, lTag);
  ZRContour* outer = nullptr;
  ZRContour* holes = nullptr;
  int32_t outerCount = 0, holeCount = 0, largestOuter = 0, largestHole = 0;
  rc = ZRRasterContours(plane, bpl, iHeight, &outer, &outerCount, &largestOuter, &holes, &holeCount, &largestHole);
  if (rc != ZR_SUCCESS) return ZRGroupRelease(kPool, rc, lTag);
  const int64_t w = iWidth;
  // Counts over the bounding box, not along the contour, so pixels of another component inside the
  // box are included. The box is clamped to the image before it is used as an index range.
  auto notCompact = [&](const ZRContour& c) {
    int32_t hist[256] = {};
    const int64_t x0 = std::max(0, c.iMinX), x1 = std::min(iWidth - 1, c.iMaxX);
    const int64_t y0 = std::max(0, c.iMinY), y1 = std::min(iHeight - 1, c.iMaxY);
    for (int64_t y = y0; y <= y1; ++y)
      for (int64_t x = x0; x <= x1; ++x)
        if (pImage[y * w + x] != 255) ++hist[pImage[y * w + x]];
    return ARCompactHistogram(hist) == 0;
  };
  // A lone component is tested whatever its size. Among several, those with a box of 5 pixels or
  // less in either direction are passed over: columns 10..14 are skipped, 10..15 are tested.
  // Without any component the result stays 0.
  if (outerCount == 1) {
    if (notCompact(outer[0])) *piResult = 1;
  } else {
    for (int32_t i = 0; i < outerCount; ++i) {
      const ZRContour& c = outer[i];
      if (c.iMaxX > c.iMinX + 4 && c.iMaxY > c.iMinY + 4 && notCompact(c)) {
        *piResult = 1;
        break;
      }
    }
  }
  // Both contour lists are returned through their own routine, the holes too although they are not
  // used; the bit plane goes with the group release.
  ZRFreeRasterContours(outer, outerCount);
  ZRFreeRasterContours(holes, holeCount);
  return ZRGroupRelease(kPool, ZR_SUCCESS, lTag);
}

int ARIsToneRegion(const uint8_t* pImage, int32_t iWidth, int32_t iHeight, const int32_t* piHistogram) {
  if (!PlaneOk(pImage, iWidth, iHeight) || !piHistogram) return ZR_PARAERROR;
  ZR_ROUTINE_TAG(lTag);
  /* The two fullest quantised levels, counted in 32 bits. */
  int top = 0, second = 8;
  // On equal counts level 8 becomes the top and level 0 the second; for the higher levels a tie
  // keeps the one found first.
  if (!(piHistogram[0] > piHistogram[8])) std::swap(top, second);
  for (int l = 16; l <= 248; l += 8) {
    if (piHistogram[l] > piHistogram[top]) {
      second = top;
      top = l;
    } else if (piHistogram[l] > piHistogram[second]) {
      second = l;
    }
  }
  const uint64_t area = Area(iWidth, iHeight);
  if (area > UINT32_MAX) return ZR_LOWMEMORY;
  OvBuffer<uint8_t> copy(static_cast<uint8_t*>(AllocateMemory(nullptr, area, 0)));
  if (!copy) return ZR_LOWMEMORY;
  std::memcpy(copy.get(), pImage, size_t(area));
  if (top != 248 && second != 248) {
    static const int32_t kOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t* target = copy.get();
    // The second level is treated when it fills more than 30 percent of the region, the top level
    // below when it fills more than half: from 301 and 501 pixels of 1000. Both calls read pImage,
    // so the second does not see the result of the first.
    if (10 * int64_t{piHistogram[second]} > 3 * int64_t(area)) {
      const int rc = ZRDilateValueRange(kPool, pImage, &target, iWidth, iHeight, uint8_t(second), uint8_t(second),
                                        uint8_t(second), kOnes, 3, lTag);
      if (rc != ZR_SUCCESS) return ZRGroupRelease(kPool, rc, lTag);
    }
    if (2 * int64_t{piHistogram[top]} > int64_t(area)) {
      const int rc = ZRDilateValueRange(kPool, pImage, &target, iWidth, iHeight, uint8_t(top), uint8_t(top), 255,
                                        kOnes, 3, lTag);
      if (rc != ZR_SUCCESS) return ZRGroupRelease(kPool, rc, lTag);
    }
  }
  // The caller's histogram describes the region before the dominant levels were treated, so the
  // copy is counted afresh.
  int32_t fresh[256] = {};
  for (uint64_t i = 0; i < area; ++i) ++fresh[copy.get()[i]];
  int32_t components = 0;
  const int rc = ARCheckComponentHistograms(copy.get(), iWidth, iHeight, &components);
  // Any failure other than lack of memory is reported as ZR_PARAERROR. The 0 and 1 of a successful
  // run share the return value with the error codes, so callers must tell them apart.
  if (rc != ZR_SUCCESS) return ZRGroupRelease(kPool, rc == ZR_LOWMEMORY ? rc : ZR_PARAERROR, lTag);
  int result;
  // The first decisive answer wins: a component with spread values makes a tone region, a compact
  // rest rules one out, and only a rest that is not compact is left to the block search.
  if (components == 1) result = 1;
  else if (ARCompactHistogram(fresh) == 1) result = 0;
  else result = ARHasToneBlockMasked(copy.get(), iWidth, iHeight);
  return ZRGroupRelease(kPool, result, lTag);
}

/* ---- diagnostics ---- */

void ARResetDumpCounter() { g_dumpCounter.store(0); }

int ARMakeDebugFolder(const char* pName) {
  // The name must be a single path element: a slash or ".." could lead out of DebugPath, and an
  // empty name would address DebugPath itself.
  if (!pName || !pName[0] || std::strchr(pName, '/') || std::strcmp(pName, "..") == 0 || DebugPath[0] == 0)
    return ZR_PARAERROR;
  char folder[260];
  const int n = std::snprintf(folder, sizeof folder, "%s/%s", DebugPath, pName);
  // snprintf returns the length it needed, so a value of the buffer size or more means the path
  // was cut short and must not be used.
  if (n < 0 || size_t(n) >= sizeof folder) return ZR_FILEERROR;
  // A folder left by an earlier dump is accepted. As EEXIST is also reported for a file or link of
  // that name, the check below makes sure it is a directory; lstat does not follow a link.
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) return ZR_FILEERROR;
  struct stat st;
  if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return ZR_FILEERROR;
  return ZR_SUCCESS;
}

int ARDumpImage(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iIndex, int32_t iBits) {
  if (!PlaneOk(pPixels, iWidth, iHeight) || (iBits != 8 && iBits != 24)) return ZR_PARAERROR;
  // The number is taken before the debug switch is read, so calls with valid arguments count even
  // while dumping is off, and those calls return success.
  const int32_t counter = g_dumpCounter.fetch_add(1);
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || DebugPath[0] == 0) return ZR_SUCCESS;
  // Rows are taken as packed without padding: 100 pixels of 24 bits make 300 bytes. The product is
  // formed in 64 bits and checked, as the writer takes an int.
  const int64_t bytesPerLine = int64_t{iWidth} * iBits / 8;
  if (bytesPerLine > INT32_MAX) return ZR_PARAERROR;
  char index[16];
  std::snprintf(index, sizeof index, "%d", iIndex);
  if (ARMakeDebugFolder(index) != ZR_SUCCESS) return ZR_FILEERROR;
  char folder[260];
  int n = std::snprintf(folder, sizeof folder, "%s/%s", DebugPath, index);
  if (n < 0 || size_t(n) >= sizeof folder) return ZR_FILEERROR;
  char path[260];
  n = std::snprintf(path, sizeof path, "%s/%d.tif", folder, counter);
  if (n < 0 || size_t(n) >= sizeof path) return ZR_FILEERROR;
  const long rc = SaveTiffByMode(pPixels, iWidth, iHeight, static_cast<int>(bytesPerLine), iBits == 8 ? 2 : 4,
                                 iIndex, path);
  return rc == 0 ? ZR_SUCCESS : ZR_FILEERROR;
}
