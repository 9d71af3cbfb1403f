/*
 * edgemap.cpp - edge map, edge-density class and global cut of a thumbnail
 *
 *   BuildEdgeMap, EdgeStepCodes, GetEdgeClass, ThumbnailFactor, GetGlobalCut
 *
 * Edge steps with L the edge level, a = N1 - c and b = N2 - c, N1 and N2 the
 * first and second neighbour to the left (or above) of the cell c:
 *   a >= 2L                              c: steep
 *   L <= a < 2L, b >= 2L                 c: two-step
 *   L <= a < 2L, b < 2L, N1, N2 <= 191   c: moderate
 *   L/2 <= a < L, b >= L, N1, N2 <= 191  c: faint
 * and the mirror for a darker neighbour (marks on N1 or N2, the lighter
 * cell c then at most 191 for the weak codes). The thumbnail is one
 * row-major array: for x = 1 the second neighbour is the last cell of the
 * row above.
 *
 * Class: strong marks S against the other marks M - S; 1 when S / (M - S)
 * is 1 or more, 40 from 0.5, else 30 (no marks: 30).
 */
#include "threshold/edgemap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/parallel.h"

namespace {

constexpr uint8_t kSteep = 0xE, kTwoStep = 0xC, kModerate = 0xA, kFaint = 0x8;

inline void MarkStep(const uint8_t* T, uint8_t* E, long idx, long d1, long d2, int shift, int L) {
  uint8_t codes[3];
  EdgeStepCodes(T[idx], T[idx - d1], T[idx - d2], L, codes);
  if (codes[0]) E[idx] |= static_cast<uint8_t>(codes[0] << shift);
  if (codes[1]) E[idx - d1] |= static_cast<uint8_t>(codes[1] << shift);
  if (codes[2]) E[idx - d2] |= static_cast<uint8_t>(codes[2] << shift);
}

}  // namespace

void EdgeStepCodes(int c, int n1, int n2, int L, uint8_t codes[3]) {
  const int H = L >> 1, D = 2 * L;
  const int a = n1 - c, b = n2 - c;
  codes[0] = codes[1] = codes[2] = 0;
  if (a >= D) {
    codes[0] = kSteep;
  } else if (a >= L) {
    if (b >= D)
      codes[0] = kTwoStep;
    else if (n1 <= 191 && n2 <= 191)
      codes[0] = kModerate;
  } else if (a >= H && b >= L && n1 <= 191 && n2 <= 191) {
    codes[0] = kFaint;
  } else if (a <= -D) {
    codes[1] = kSteep;
  } else if (a <= -L) {
    if (b <= -D) {
      codes[2] = kTwoStep;
      if (c <= 191) codes[1] = kModerate;
    } else if (c <= 191) {
      codes[1] = kModerate;
    }
  } else if (a <= -H && b <= -L && c <= 191) {
    codes[2] = kFaint;
  }
}

int ThumbnailFactor(unsigned xRes) { return xRes < 250 ? 2 : (xRes < 500 ? 3 : (xRes < 900 ? 4 : 8)); }

int GetGlobalCut(int black, int paper) {
  const int cut = black < paper ? (black + paper) / 2 : paper;
  return cut > 128 ? 128 : cut;
}

void BuildEdgeMap(const uint8_t* pThumb, uint8_t* pEdge, long lThumbWidth, long lThumbHeight, int L) {
  if (!pThumb || !pEdge || lThumbWidth < 2 || lThumbHeight < 3) return;
  const long tw = lThumbWidth;
  /* Marks are ORed in, so their order does not matter; a row's steps mark
   * that row and the two above it. Bands of rows run on threads in two
   * rounds, even bands and then odd ones, so that no two bands at work
   * share a row. */
  constexpr long kBand = 32;
  const long bands = (lThumbHeight - 2 + kBand - 1) / kBand;
  const bool parallel = OvWorthThreads(int64_t(tw) * lThumbHeight * 16);
  OvRegionFault fault;
  for (long round = 0; round < 2; ++round) {
#pragma omp parallel for schedule(dynamic) if (parallel && bands > 2)
    for (long b = round; b < bands; b += 2) {
      /* No step is marked while the first neighbour lies within H of the
       * cell; most cells of a page are such, and are passed over after one
       * comparison a row can make for many cells at once. */
      const int H = L >> 1;
      std::vector<uint8_t> steps;
      if (!fault.Try([&] { steps.assign(size_t(tw), 0); })) continue;
      const long y1 = std::min(lThumbHeight, 2 + (b + 1) * kBand);
      for (long y = 2 + b * kBand; y < y1; ++y) {
        const uint8_t* row = pThumb + y * tw;
        const uint8_t* up = row - tw;
        for (long x = 1; x < tw; ++x) {
          const int c = row[x], h = row[x - 1] - c, v = up[x] - c;
          steps[x] = static_cast<uint8_t>((h >= H || h <= -H) | ((v >= H || v <= -H) << 1));
        }
        for (long x = 1; x < tw; ++x) {
          if (!steps[x]) continue;
          const long idx = y * tw + x;
          if (steps[x] & 1) MarkStep(pThumb, pEdge, idx, 1, 2, 4, L);        /* horizontal: high nibble */
          if (steps[x] & 2) MarkStep(pThumb, pEdge, idx, tw, 2 * tw, 0, L);  /* vertical: low nibble */
        }
      }
    }
  }
  fault.Rethrow();
}

int GetEdgeClass(const uint8_t* pEdge, int* pClass, long lThumbWidth, long lThumbHeight) {
  uint64_t marked = 0, strong = 0;
  if (pEdge) {
    /* integer counts: the sum does not depend on the split */
#pragma omp parallel for schedule(static) reduction(+ : marked, strong) \
    if (OvWorthThreads(int64_t(lThumbWidth) * lThumbHeight * 16))
    for (long y = 2; y < lThumbHeight; ++y)
      for (long x = 1; x < lThumbWidth; ++x) {
        const uint8_t e = pEdge[y * lThumbWidth + x];
        marked += e != 0;
        strong += (e & 0x44) != 0;
      }
  }
  const float T = marked == strong ? 1.0f : static_cast<float>(marked - strong);
  const float r = static_cast<float>(strong) / T;
  const int cls = r < 0.5f ? 30 : (r < 1.0f ? 40 : 1);
  if (pClass) *pClass = cls;
  return cls;
}


int FindShadedCells(const uint8_t* pThumb, const uint8_t* pEdge, long lThumbWidth, long lThumbHeight, int cut,
                    int L, uint8_t* pShade, uint32_t* pWork) {
  if (!pThumb || !pEdge || !pShade || !pWork || lThumbWidth < 1 || lThumbHeight < 1) return 0;
  const long tw = lThumbWidth, th = lThumbHeight;
  const uint64_t cells = uint64_t(tw) * uint64_t(th);
  const int H = L >> 1;
  enum : uint8_t { kOpen = 0, kQueued = 2, kInk = 3 };
  memset(pShade, kOpen, cells);
  int shaded = 0;
  /* One region at a time, in raster order of its first cell, so the mask
   * does not depend on anything but the thumbnail and the edge map. */
  for (uint64_t start = 0; start < cells; ++start) {
    if (pShade[start] != kOpen || pEdge[start] != 0 || pThumb[start] >= cut) continue;
    uint64_t count = 0, head = 0, sum = 0;
    pWork[count++] = uint32_t(start);
    pShade[start] = kQueued;
    while (head < count) {
      const uint64_t c = pWork[head++];
      sum += pThumb[c];
      const long x = long(c % uint64_t(tw)), y = long(c / uint64_t(tw));
      const uint64_t nb[4] = {x > 0 ? c - 1 : c, x + 1 < tw ? c + 1 : c, y > 0 ? c - uint64_t(tw) : c,
                              y + 1 < th ? c + uint64_t(tw) : c};
      for (const uint64_t m : nb)
        if (m != c && pShade[m] == kOpen && pEdge[m] == 0 && pThumb[m] < cut) {
          pShade[m] = kQueued;
          pWork[count++] = uint32_t(m);
        }
    }
    /* The region's rim: cells without edge code at or above the cut on a
     * slope that rises less than the edge level over two cells from the
     * region (the light side of soft shading), and marked cells darker than
     * the region (ink on it), speak for shading. Marked cells as light as
     * the region or lighter (the blurred rim of a dark shape) speak for
     * ink, and so do unmarked cells beside a rise of the edge level or more
     * within two cells: the paper beside ink (a mid-gray colour ink whose
     * step a high edge level leaves unmarked, or half of it in a mixed
     * cell). */
    const uint64_t mean = sum / count;
    uint64_t soft = 0, hard = 0;
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t c = pWork[k];
      const long x = long(c % uint64_t(tw)), y = long(c / uint64_t(tw));
      /* the four neighbours and the cells one further in the same direction */
      const uint64_t nb[4] = {x > 0 ? c - 1 : c, x + 1 < tw ? c + 1 : c, y > 0 ? c - uint64_t(tw) : c,
                              y + 1 < th ? c + uint64_t(tw) : c};
      const uint64_t far[4] = {x > 1 ? c - 2 : nb[0], x + 2 < tw ? c + 2 : nb[1],
                               y > 1 ? c - 2 * uint64_t(tw) : nb[2], y + 2 < th ? c + 2 * uint64_t(tw) : nb[3]};
      for (int d = 0; d < 4; ++d) {
        const uint64_t m = nb[d];
        if (m == c || pShade[m] == kQueued) continue;
        const int rise = std::max(pThumb[m], pThumb[far[d]]) - int(pThumb[c]);
        if (pEdge[m] == 0 ? rise < L : uint64_t(pThumb[m]) + uint64_t(H) <= mean)
          ++soft;
        else
          ++hard;
      }
    }
    const uint8_t mark = soft > hard ? 1 : kInk;
    for (uint64_t k = 0; k < count; ++k) pShade[pWork[k]] = mark;
    if (mark == 1) shaded += 1;
  }
  return shaded;
}
