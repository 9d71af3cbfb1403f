/*
 * bgpcluster.cpp - colour clustering into the COI list
 *
 *   Clustering      bgpColorDetect, bgpPruneCOI, bgpFindCOIByIndex
 *   Marking         bgpMarkTargetColor
 *   Neighbourhood   bgpColorMergeAreaRatio
 *   Spare helpers   bgpCheckTexture, bgpDilateTargetColor, bgpColorMerge
 *
 * bgpColorDetect takes the dominant colours one at a time. For each, the
 * six channel histograms of the pixels still unassigned are searched for a
 * cluster; the channel whose cluster stands out best (most peaks, fewest
 * joined, shallowest valleys) decides a first, coarse marking. The marked
 * pixels' LCC histograms then give the colour's centre and widths, which
 * slices of the page-wide 2-D LCC histograms narrow per channel; a second
 * peak seen on the way is kept as a fallback for a channel whose slice
 * finds nothing. The pixels inside the final LCC box take the colour's
 * number. A new colour whose LCC histograms, pooled with an earlier
 * colour's, show no more clusters than either alone (or that touches it
 * along much of its boundary) joins that colour's group.
 *
 * Groups too small in total are dropped at the end; the records that
 * follow move down, and from then on a colour is found by its lIndex.
 */
#include "background/bgpcluster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "background/bgplog.h"
#include "background/bgppeak.h"
#include "background/bgpplanes.h"
#include "frame/memory.h"
#include "toolkit/parallel.h"

namespace {

constexpr const char* kSource = "BGPDetection";

int WrongParameters() {
  BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
  return BGP_ERR_PARAMETER;
}

// Takes the size in 64 bits because callers refuse requests above 0xFFFFFFFF bytes without calling
// the allocator, and such a size can still be passed here. The log prints only its low part.
int MemoryFailed(uint64_t bytes) {
  BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
  return BGP_ERR_MEMORY;
}

/* A histogram with its guards, addressed at bin 0 through Bins(). */
struct GuardedHist {
  // The guard bins on both sides of the 256 real ones let the blur work past bin 0 and bin 255
  // without leaving the array, which is why MergeTest clears the whole struct and not just the
  // bins.
  int32_t c[BGP_HIST_SIZE];
  int32_t* Bins() { return c + BGP_HIST_GUARD; }
};

// Everything starts at zero, so the second-peak fields stay "not found" when a search is run
// without asking for them.
struct Peak {
  int32_t found = 0, peaks = 0, joined = 0, pos = 0, low = 0, high = 0, valley = 0, joins = 0;
  int32_t secondFound = 0, secondPos = 0, secondRatio = 0;
};

// Runs one cluster search over 256 bins. Asking for pFirst also switches on the first and last
// peak report. The second-peak pointers go in as null unless wanted. With targetMode 1 the search
// is tied to the bin given in target, which is how a stored second peak is looked up again.
int Search(const int32_t* hist, int a, int b, int c, Peak* p, int targetMode = 0, int target = 0,
           int32_t* pFirst = nullptr, int32_t* pLast = nullptr, bool second = false) {
  return bgpGetCOIInfo(hist, 256, a, b, c, 15, targetMode, target, pFirst != nullptr, pFirst, pLast, &p->found,
                       &p->peaks, &p->joined, &p->pos, &p->low, &p->high, &p->valley, &p->joins,
                       second ? &p->secondFound : nullptr, second ? &p->secondPos : nullptr,
                       second ? &p->secondRatio : nullptr);
}

/* Chroma distance from neutral in percent, as the class rule reads it. */
int32_t ChromaPercent(int32_t c) {
  // 128 is the neutral value and both halves give a distance of 0 or more: 128 gives 12800 >> 7 =
  // 100, so 0; 192 gives 150 - 100 = 50; 64 gives 100 - 50 = 50; 0 gives 100. The split at 12799
  // puts 128 itself in the upper half.
  const int32_t x = c * 100;
  return x > 12799 ? (x >> 7) - 100 : 100 - x / 128;
}

int32_t ClampByte(int32_t v) { return std::clamp<int32_t>(v, 0, 255); }

/* A second peak offered as a stand-in for a channel. */
struct SecondSlot {
  // Cleared once the slot has been spent on a channel or its own search has failed, so a second
  // peak is tried at most once per colour.
  bool used = false;
  int ch = 0, pos = 0, dist = 0;
  int32_t centre = 0, low = 0, high = 0;
};

struct Settings {
  uint8_t* const* rgb;
  uint8_t* const* lcc;
  uint8_t* roi;
  int planes, width, height, pbpl, rbpl;
  int minCount, rangePct, rangeCap, ratioTol;
  int lWidthLimit;
};

/* Raw LCC histograms of each recorded colour's pixels: a colour's labels
 * never change once written, so each is counted once. */
struct ColourHists {
  // Indexed by colour number, so slot 0 stays unused. The memory arrives uncleared: bgpColorDetect
  // zeroes each plane just before it counts into it, and only the first "planes" channels of a
  // slot are ever filled or read.
  int32_t h[BGP_COI_SLOTS][3][256];
};

/* Merge test of colour n against colours 1 .. n - 1. */
int MergeTest(const Settings& s, BGPCOIInfo* coi, int n, int32_t count, const ColourHists& hists, int* pMerges) {
  GuardedHist pooled[3];
  // Both levels follow the size of the new colour alone, not of the pool: with 10000 pixels a peak
  // must reach 500 and the lower level is 200.
  const int level = static_cast<int>(float(count) * 0.02f);
  const int peakLevel = static_cast<int>(float(count) * 0.05f);
  static constexpr int kSigma[3] = {3, 2, 2};
  BGPCOIInfo& rn = coi[n];
  // dBest is the largest excess of peaks the ordinary path accepts, and it falls as better
  // partners turn up. d2 bounds the looser path, which at the start takes only an excess of 5.
  int dBest = 4, d2 = 6, cand = 0;
  bool merge = false;
  for (int m = 1; m < n; ++m) {
    const BGPCOIInfo& rm = coi[m];
    int ep = 0, ej = 0, s3 = 0, s4 = 0, c = 0;
    bool candidate = true;
    for (int k = 0; k < s.planes; ++k) {
      memset(&pooled[k], 0, sizeof(GuardedHist));
      // Pooled afresh for each pair because the blur below works in place; the raw counts in hists
      // must stay untouched for later colours.
      for (int v = 0; v < 256; ++v) pooled[k].Bins()[v] = hists.h[n][k][v] + hists.h[m][k][v];
      int r = bgpGaussianBlur(pooled[k].Bins(), pooled[k].Bins(), 256, BGP_HIST_GUARD, kSigma[k], 0, level);
      if (r <= 0) return r;
      Peak p;
      r = Search(pooled[k].Bins(), peakLevel, level, s.minCount, &p);
      if (r <= 0) return r;
      if (!p.found) {
        // One channel without a cluster rules the pair out, whatever the other channels showed.
        candidate = false;
        break;
      }
      ep += p.peaks;
      ej += p.joined;
      if (k >= 1) {
        // For the two chroma channels s3 counts clusters beyond the first that stay separate, and
        // s4 counts joined ones. A channel that pools into one plain peak adds 0 to both.
        s3 += p.peaks - p.joined - 1;
        s4 += p.joined;
      } else if (p.joins > 0) {
        // Lightness gives a verdict in c: 1 when joined peaks have ranges that meet within the
        // width limit, -1 when they are apart, 0 when there is a single peak. With a limit of 20,
        // an upper end of 100 against a lower end of 130 is apart (100 < 110), while a lower end
        // of 115 is not.
        const bool apart = rm.lLCC[0] < rn.lLCC[0] ? rm.lLCCRangeH[0] < rn.lLCCRangeL[0] - s.lWidthLimit
                                                   : rn.lLCCRangeH[0] + s.lWidthLimit < rm.lLCCRangeL[0];
        c = apart ? -1 : 1;
      } else if (p.peaks >= 2) {
        c = -1;
      }
    }
    if (!candidate) continue;
    // Zero means the pool looks like one colour: three channels with one peak each give ep = 3, s3
    // = 0 and d = 0. A second, separate peak in one chroma channel counts twice, through ep and
    // s3, and gives d = 2.
    const int d = s3 + ep - s.planes;
    const int ratioDiff = std::abs(rm.lC1C2Ratio - rn.lC1C2Ratio);
    if (s3 + ep - ej <= s.planes + 1) {
      if (d > dBest) {
        // Too many peaks for the ordinary path, but the chroma channels show no extra cluster and
        // the C1/C2 ratios agree, so the surplus comes from lightness or from joined peaks. This
        // sets merge and needs no boundary test.
        if (d < d2 && s3 == 0 && ratioDiff <= s.ratioTol) {
          d2 = d;
          cand = m;
          merge = true;
        }
      } else if (s4 <= 0) {
        if (c != -1) {
          // An equal d also gets here, so among equally good partners the later colour is kept.
          dBest = d;
          cand = m;
        }
      } else if ((ratioDiff <= s.ratioTol && rm.lFeatureType == rn.lFeatureType) ||
                 (c != 0 && s3 == 0 && rm.lLCC[0] > 227 && rn.lLCC[0] > 227)) {
        // Joined chroma peaks need more support: either the same feature type with close ratios,
        // or two very light colours whose chroma adds no cluster. Only a lightness verdict of 1
        // makes the join certain.
        cand = m;
        d2 = d;
        if (c == 1) merge = true;
      }
    } else if (c == 1 && ep - 1 - s.planes <= 1 && rm.lFeatureType == 2 && rn.lFeatureType == 2 &&
               rm.lLCC[0] >= rn.lLCCRangeL[0] - s.rangeCap && rm.lLCC[0] <= rn.lLCCRangeH[0] + s.rangeCap &&
               std::abs(rm.lLCC[0] - rn.lLCC[0]) <= 48) {
      // Two neutral colours with joined lightness peaks and centres at most 48 apart. Neither
      // dBest nor merge changes here, so this match alone only nominates the partner and the
      // boundary test below decides.
      cand = m;
    }
  }
  if (cand == 0) return BGP_SUCCESS;
  // An excess of 0 or 1 is proof enough. Otherwise the colours must also touch on the page.
  bool join = merge || dBest <= 1;
  if (!join) {
    int32_t list[BGP_MAX_COLORS];
    int len = 0;
    // Contact with any colour already in the partner's group counts as contact with the partner,
    // since joining means joining the whole group.
    list[len++] = cand;
    for (int m = 1; m < n; ++m)
      if (m != cand && coi[m].lColorIndex == coi[cand].lColorIndex && len < BGP_MAX_COLORS) list[len++] = m;
    int32_t contacts = 0, boundary = 0;
    const int r = bgpColorMergeAreaRatio(uint8_t(n), len, list, s.roi, s.width, s.height, s.rbpl, &contacts,
                                         &boundary);
    if (r <= 0) return r;
    // At least 35% of the boundary pixels must touch the group, and the boundary must be at least
    // 8% of the colour's pixels. For 10000 pixels, 1000 boundary pixels with 400 contacts pass
    // (0.40 and 0.10); 500 boundary pixels fail at 0.05 however many touch.
    join = boundary > 0 && count > 0 && float(contacts) / float(boundary) >= 0.35f &&
           float(boundary) / float(count) >= 0.08f;
  }
  if (join) {
    // The partner already carries the number of its group's first colour, so copying it keeps
    // every member pointing straight at that colour with no chains. Only the group number and the
    // displayed RGB are taken over; lIndex, the LCC centre and the ranges remain the colour's own
    // for later merge tests.
    rn.lColorIndex = coi[cand].lColorIndex;
    for (int k = 0; k < 3; ++k) rn.lRGB[k] = coi[cand].lRGB[k];
    ++*pMerges;
  }
  return BGP_SUCCESS;
}

}  // namespace

int bgpFindCOIByIndex(const BGPCOIInfo* pCOI, int count, int lIndex) {
  // Records start at slot 1, which leaves 0 free to mean "not found" or no list.
  if (!pCOI) return 0;
  for (int k = 1; k <= std::min(count, BGP_MAX_COLORS); ++k)
    if (pCOI[k].lIndex == lIndex && pCOI[k].lInUse) return k;
  return 0;
}

// Gives byNewValue to the pixels of pSrcMask that hold bySrcValue and lie inside the box, and
// optionally near a given plane 1 to plane 2 ratio. It is all or nothing: below minCount the
// destination is put back and the count is 0, yet the return is still BGP_SUCCESS, so callers must
// test the count as well as the code.
int bgpMarkTargetColor(int copy, uint8_t* const* ppPlanes, const uint8_t* pSrcMask, uint8_t* pDstMask,
                       uint8_t bySrcValue, const BGPChannelBox* pBox, int ratioFlag, int targetRatio,
                       int ratioTolerance, uint8_t byNewValue, int width, int height, int planeBytesPerLine,
                       int srcMaskBytesPerLine, int dstMaskBytesPerLine, int minCount, int32_t* pCount) {
  BGP_LOG(kSource, 5, "In\n");
  auto out = [](int r) {
    BGP_LOG(kSource, 5, "MSGOut: %d\n", r);
    return r;
  };
  if (!ppPlanes || !ppPlanes[0] || !ppPlanes[1] || !ppPlanes[2] || !pSrcMask || !pDstMask || !pBox || !pCount ||
      width <= 0 || height <= 0 || planeBytesPerLine <= 0 || srcMaskBytesPerLine <= 0 || minCount <= 0 ||
      pBox->lSelect < 0 || pBox->lSelect > 3 || dstMaskBytesPerLine < width || srcMaskBytesPerLine < width ||
      planeBytesPerLine < width)
    return out(WrongParameters());
  // Computed in 64 bits because the allocator takes a 32-bit size; a larger mask is reported as a
  // memory failure instead of wrapping to a small buffer.
  const uint64_t bytes = uint64_t(height) * uint64_t(dstMaskBytesPerLine);
  OvBuffer<uint8_t> backup(
      bytes <= 0xFFFFFFFFull ? static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, uint32_t(bytes), 0)) : nullptr);
  if (!backup) return out(MemoryFailed(bytes));

  const BGPChannelBox box = *pBox;
  int32_t lo[3], hi[3];
  for (int c = 0; c < 3; ++c) {
    // Both ends are inclusive: centre 200 with low 10 and high 20 accepts 190 to 220. Ends below 0
    // or above 255 do no harm, as the samples are compared as ints.
    lo[c] = box.lCentre[c] - box.lLow[c];
    hi[c] = box.lCentre[c] + box.lHigh[c];
  }
  // A select value of 3 tests all three channels; 0 to 2 tests that channel alone.
  const int cFirst = box.lSelect == 3 ? 0 : box.lSelect, cLast = box.lSelect == 3 ? 2 : box.lSelect;
  int64_t total = 0;
  const bool threads = OvWorthThreads(int64_t(width) * height);
#pragma omp parallel if (threads)
  {
    int64_t counted = 0;
#pragma omp for schedule(static)
    for (int y = 0; y < height; ++y) {
      const uint8_t* sm = pSrcMask + int64_t(y) * srcMaskBytesPerLine;
      uint8_t* dm = pDstMask + int64_t(y) * dstMaskBytesPerLine;
      if (copy && sm != dm) memcpy(dm, sm, size_t(width));
      // The backup is taken after the optional copy, so a mark that is undone leaves the copied
      // source mask, not the former contents of the destination.
      memcpy(backup.get() + int64_t(y) * dstMaskBytesPerLine, dm, size_t(width));
      const int64_t po = int64_t(y) * planeBytesPerLine;
      for (int x = 0; x < width; ++x) {
        if (sm[x] != bySrcValue) continue;
        // A pixel that already carries the new value counts without being tested against the box.
        // This matters when the two masks differ; in place, the pixel has just been seen to hold
        // bySrcValue.
        if (dm[x] == byNewValue) {
          ++counted;
          continue;
        }
        bool inside = true;
        for (int c = cFirst; c <= cLast && inside; ++c) {
          const int v = ppPlanes[c][po + x];
          inside = lo[c] <= v && v <= hi[c];
        }
        if (inside && ratioFlag) {
          const int p2 = ppPlanes[2][po + x];
          // Compared in percent: 120 over 130 gives 92, which passes a target of 100 with
          // tolerance 10. A zero divisor becomes 9999, far from ordinary targets.
          const int ratio = p2 == 0 ? 9999 : ppPlanes[1][po + x] * 100 / p2;
          inside = std::abs(targetRatio - ratio) <= ratioTolerance;
        }
        if (inside) {
          dm[x] = byNewValue;
          ++counted;
        }
      }
    }
#pragma omp atomic
    total += counted;
  }
  // Too few pixels to be a colour: every row is restored so that a following attempt sees the mask
  // as it was.
  if (total < minCount) {
#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < height; ++y)
      memcpy(pDstMask + int64_t(y) * dstMaskBytesPerLine, backup.get() + int64_t(y) * dstMaskBytesPerLine,
             size_t(width));
    total = 0;
  }
  *pCount = int32_t(total);
  return out(BGP_SUCCESS);
}

// Counts, among the pixels holding byValue, those that touch a listed value and those that touch
// another nonzero value. It writes a frame around the mask, so pMask needs a writable row above
// and below and a writable byte at each end of every row, frame rows included.
int bgpColorMergeAreaRatio(uint8_t byValue, int listLength, const int32_t* pList, uint8_t* pMask, int width,
                           int height, int bytesPerLine, int32_t* pContacts, int32_t* pBoundary) {
  BGP_LOG(kSource, 5, "In\n");
  auto out = [](int r) {
    BGP_LOG(kSource, 5, "MSGOut: %d\n", r);
    return r;
  };
  // An empty list is not an error: nothing can be touched, so both counts are 0, and this is
  // settled before the mask is checked.
  if (listLength <= 0 || !pList) {
    if (pContacts) *pContacts = 0;
    if (pBoundary) *pBoundary = 0;
    return out(BGP_SUCCESS);
  }
  if (!pMask || !pContacts || !pBoundary || width <= 0 || height <= 0 || bytesPerLine <= 0 ||
      bytesPerLine < width) {
    if (pContacts) *pContacts = 0;
    if (pBoundary) *pBoundary = 0;
    return out(WrongParameters());
  }
  bool inList[256] = {};
  for (int k = 0; k < listLength; ++k)
    if (pList[k] >= 0 && pList[k] <= 255) inList[pList[k]] = true;
  /* One-pixel frame repeating the edges, so that every pixel has four
   * neighbours to read. */
  memcpy(pMask - bytesPerLine, pMask, size_t(width));
  memcpy(pMask + int64_t(height) * bytesPerLine, pMask + int64_t(height - 1) * bytesPerLine, size_t(width));
  for (int y = -1; y <= height; ++y) {
    uint8_t* l = pMask + int64_t(y) * bytesPerLine;
    // Because the frame repeats the edge pixel, a pixel at the page border sees its own value
    // there and the border adds neither contact nor boundary.
    l[-1] = l[0];
    l[width] = l[width - 1];
  }
  int64_t contacts = 0, boundary = 0;
#pragma omp parallel if (OvWorthThreads(int64_t(width) * height))
  {
    int64_t c = 0, b = 0;
#pragma omp for schedule(static)
    for (int y = 0; y < height; ++y) {
      const uint8_t* l = pMask + int64_t(y) * bytesPerLine;
      for (int x = 0; x < width; ++x) {
        if (l[x] != byValue) continue;
        const uint8_t nb[4] = {l[x - bytesPerLine], l[x + bytesPerLine], l[x - 1], l[x + 1]};
        bool contact = false, edge = false;
        for (uint8_t v : nb) {
          // A pixel adds at most 1 to each count however many neighbours match. Neighbours 0, 255
          // and 3 with 3 in the list give one contact and one boundary pixel; 0 alone gives no
          // boundary, while 255, still unassigned, does.
          contact |= inList[v];
          edge |= v != 0 && v != byValue;
        }
        c += contact;
        b += edge;
      }
    }
#pragma omp critical(bgp_merge_area)
    {
      contacts += c;
      boundary += b;
    }
  }
  *pContacts = int32_t(contacts);
  *pBoundary = int32_t(boundary);
  return out(BGP_SUCCESS);
}

int bgpPruneCOI(BGPCOIInfo* pCOI, int count, int minRatio) {
  // Drops whole groups whose summed share is below minRatio and returns the number of records
  // kept. With minRatio 5, colours of 3% and 4% in one group stay because they total 7, but a 3%
  // colour on its own goes, and the record after it moves down with its lIndex unchanged.
  if (!pCOI || count <= 0) return 0;
  count = std::min(count, BGP_MAX_COLORS);
  /* Groups too small in total leave the list; later records move down and
   * keep their numbers. */
  int64_t groupArea[BGP_MAX_COLORS + 1] = {};
  for (int k = 1; k <= count; ++k)
    if (pCOI[k].lColorIndex >= 1 && pCOI[k].lColorIndex <= BGP_MAX_COLORS)
      groupArea[pCOI[k].lColorIndex] += pCOI[k].lRegionSizeRatio;
  int kept = 0;
  for (int k = 1; k <= count; ++k) {
    const int g = pCOI[k].lColorIndex;
    // Members share one total, so a group's first colour cannot go while others still refer to it.
    // A group number outside the valid range is never dropped.
    if (g >= 1 && g <= BGP_MAX_COLORS && groupArea[g] < minRatio) continue;
    // kept never runs ahead of k, so the move down overwrites only records already dealt with.
    if (++kept != k) pCOI[kept] = pCOI[k];
  }
  // Clearing the tail resets lInUse, so stale copies of moved records cannot be found by their
  // number.
  for (int k = kept + 1; k <= count; ++k) memset(&pCOI[k], 0, sizeof(BGPCOIInfo));
  int neutralHeads = 0;
  // A group counts as neutral through its first colour, whose lIndex equals its group number. With
  // two or more such groups the neutral type no longer singles one out, so it is withdrawn from
  // every record.
  for (int k = 1; k <= kept; ++k)
    if (pCOI[k].lColorIndex == pCOI[k].lIndex && pCOI[k].lFeatureType == 2) ++neutralHeads;
  if (neutralHeads >= 2)
    for (int k = 1; k <= kept; ++k)
      if (pCOI[k].lFeatureType == 2) pCOI[k].lFeatureType = 0;
  return kept;
}

// In pROI, 255 marks pixels still to be assigned; found colours replace it with their numbers from
// 1 up. The mask also needs the writable frame that bgpColorMergeAreaRatio asks for. pTotal brings
// in the page's pixel total and takes back what remains unassigned. A failure part way reports 0
// colours, but numbers already written stay in the mask.
int bgpColorDetect(uint8_t* const* ppRGB, uint8_t* const* ppLCC, uint8_t* pROI, int planes, int width, int height,
                   int planeBytesPerLine, int roiBytesPerLine, double highFactor, double lowFactor, float unused,
                   int detectRes, int minRatio, int minCount, int rangePercent, int groupLimit, int colorLimit,
                   int connectionStart, int connectionLimit, int rgbWidthLimit, const int* pLCCWidthLimit,
                   const int* pMinHalfRange, int rangeCap, int ratioTolerance, int chromaWide, int chromaTight,
                   int32_t* pColorCount, BGPCOIInfo* pCOI, int32_t* pTotal) {
  (void)unused;
  BGP_LOG(kSource, 4, "In\n");
  auto out = [](int r) {
    BGP_LOG(kSource, 4, "MSGOut: %d\n", r);
    return r;
  };
  // Tested before the pointers: with no minimum there is nothing to detect, and pTotal is left as
  // it came.
  if (minCount < 1) {
    BGP_LOG(kSource, 1, "No detected color!!\n");
    if (pColorCount) *pColorCount = 0;
    return out(BGP_SUCCESS);
  }
  if (!ppRGB || !ppLCC || !pROI || !pColorCount || !pCOI || !pTotal || (planes != 1 && planes != 3) ||
      width <= 0 || height <= 0 || planeBytesPerLine <= 0 || roiBytesPerLine <= 0 || rangePercent <= 0 ||
      !pLCCWidthLimit || !pMinHalfRange) {
    if (pColorCount) *pColorCount = 0;
    return out(WrongParameters());
  }
  // All three planes are required even for a gray page, because the page-wide histogram loop reads
  // the second LCC plane as its rows when planes is 1.
  for (int k = 0; k < 3; ++k)
    if (!ppRGB[k] || !ppLCC[k]) {
      *pColorCount = 0;
      return out(WrongParameters());
    }
  if (planeBytesPerLine < width || roiBytesPerLine < width) {
    *pColorCount = 0;
    return out(WrongParameters());
  }
  // T0 stays fixed as the base of every percentage, while R falls by each colour's pixels and
  // steers the smoothing and the stop test.
  const int32_t T0 = *pTotal;
  int64_t R = T0;
  int recorded = 0;
  auto fail = [&](int r) {
    *pColorCount = 0;
    *pTotal = int32_t(R);
    return out(r);
  };

  const uint64_t workBytes = uint64_t(roiBytesPerLine) * (uint64_t(height) + 16);
  OvBuffer<uint8_t> workBuf(workBytes <= 0xFFFFFFFFull
                                ? static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, uint32_t(workBytes), 0))
                                : nullptr);
  if (!workBuf) return fail(MemoryFailed(workBytes));
  // Starts eight rows and eight bytes into the buffer, which leaves spare room around the mask. It
  // keeps the ROI's line size, so both masks can go through the same calls.
  uint8_t* work = workBuf.get() + 8 * int64_t(roiBytesPerLine) + 8;
  const uint32_t h2dBytes = 3u * BGP_HIST_SIZE * BGP_HIST_SIZE * 4u;
  OvBuffer<int32_t> h2dBuf(static_cast<int32_t*>(AllocateMemoryInternal(nullptr, h2dBytes, OV_ALLOC_ZEROFILL)));
  if (!h2dBuf) return fail(MemoryFailed(h2dBytes));
  auto hist2d = [&](int p) {
    return h2dBuf.get() + int64_t(p) * BGP_HIST_SIZE * BGP_HIST_SIZE + BGP_HIST_GUARD * BGP_HIST_SIZE +
           BGP_HIST_GUARD;
  };

  /* Page-wide 2-D histograms (L, C1), (C1, C2), (C2, L): bins by the first
   * plane, rows by the second. */
  BGP_LOG_AS(kSource, 5, "bgpGetHistogram_2D", "In\n");
  // Built once, before any pixel has a number, so later colours are still measured against the
  // whole page.
  for (int p = 0; p < planes; ++p) {
    const uint8_t* binPlane = ppLCC[p];
    const uint8_t* rowPlane = ppLCC[(p + 1) % 3];
    int32_t* h = hist2d(p);
    for (int y = 0; y < height; ++y) {
      const uint8_t* m = pROI + int64_t(y) * roiBytesPerLine;
      const int64_t po = int64_t(y) * planeBytesPerLine;
      for (int x = 0; x < width; ++x)
        if (m[x] == 255) ++h[int64_t(rowPlane[po + x]) * BGP_HIST2D_STRIDE + binPlane[po + x]];
    }
  }
  BGP_LOG_AS(kSource, 5, "bgpGetHistogram_2D", "MSGOut: %d\n", BGP_SUCCESS);

  const double res2 = double(detectRes) * detectRes;
  // The limits are pixel counts that grow with the square of the detection resolution: at 100 with
  // a highFactor of 0.02, A is 200. On the same scale S5 is 50000 and sStop starts at 15000.
  const int A = int(res2 * highFactor + 0.5), B = int(res2 * lowFactor + 0.5);
  const int64_t S5 = int64_t(5 * res2 + 0.5);
  int64_t sStop = int64_t(1.5 * res2 + 0.5);
  const int M = (chromaWide + chromaTight) >> 1;
  const int stopBase = minRatio <= 5 ? 5 : 10, stopExtra = minRatio <= 5 ? 0 : 10;
  /* The COI list has 16 colour slots. */
  const int limit = std::min(colorLimit, BGP_MAX_COLORS);

  OvBuffer<ColourHists> hists(static_cast<ColourHists*>(AllocateMemoryInternal(nullptr, sizeof(ColourHists), 0)));
  if (!hists) return fail(MemoryFailed(sizeof(ColourHists)));
  GuardedHist rgbH[3], lccH[3];
  int32_t* rgbHist[3] = {rgbH[0].Bins(), rgbH[1].Bins(), rgbH[2].Bins()};
  int32_t* lccHist[3] = {lccH[0].Bins(), lccH[1].Bins(), lccH[2].Bins()};
  // The starting values lie outside 0 to 255, so no peak counts as outermost until the first pass
  // has filled them in.
  int32_t firstPeak[3] = {-1, -1, -1}, lastPeak[3] = {256, 256, 256};
  int merges = 0;
  const Settings set{ppRGB, ppLCC, pROI, planes, width, height, planeBytesPerLine, roiBytesPerLine,
                     minCount, rangePercent, rangeCap, ratioTolerance, pLCCWidthLimit[0]};

  for (int n = 1;; ++n) {
    const int c = n - 1;
    int V;
    if (c == 2) {
      V = R < S5 ? 1 : 0;
      // Happens once, on the third pass: at resolution 100 the limit rises from 15000 to 35000
      // pixels, so the search gives up sooner from the third colour on.
      sStop += int64_t(2 * res2 + 0.5);
    } else {
      // Fewer remaining pixels and later colours mean noisier histograms and get a wider blur. A
      // fourth colour with R below S5 has V = 2, so sigma 6, and 5 for the chroma channels.
      V = (c > 2 ? 1 : 0) + (R < S5 ? 1 : 0);
    }
    const int rgbSig[3] = {V + 4, V + 4, V + 4}, lccSig[3] = {V + 4, V + 3, V + 3};
    int r = bgpGetImageHistogram(1, ppRGB, ppLCC, pROI, 255, rgbHist, lccHist, planes, width, height,
                                 planeBytesPerLine, roiBytesPerLine, rgbSig, lccSig, 1, 0);
    if (r <= 0) return fail(r);

    /* Channel choice: R, L, G, C1, B, C2 compete. */
    BGPChannelBox box[2];
    memset(box, 0, sizeof(box));
    box[0].lSelect = box[1].lSelect = planes == 1 ? 0 : 3;
    int bestP = 0, bestClusters = 0, win = 0;
    int64_t bestValley = 0;
    int minJoined[2] = {connectionStart, connectionStart};
    int64_t rgbValley[3] = {0, 0, 0};
    for (int j = 0; j < planes; ++j)
      for (int space = 0; space < 2; ++space) {
        Peak p;
        // The page's outermost LCC peaks are noted on the first pass only, while no pixel has been
        // taken out yet.
        const bool record = space == 1 && n == 1;
        r = Search(space == 0 ? rgbHist[j] : lccHist[j], A, B, minCount, &p, 0, 0,
                   record ? &firstPeak[j] : nullptr, record ? &lastPeak[j] : nullptr);
        if (r <= 0) return fail(r);
        if (!p.found || p.peaks < 1) continue;
        const int lim = space == 0 ? rgbWidthLimit : pLCCWidthLimit[j];
        box[space].lSelect = j;
        box[space].lCentre[j] = p.pos;
        box[space].lLow[j] = std::min(p.low, lim);
        box[space].lHigh[j] = std::min(p.high, lim);
        if (space == 0) rgbValley[j] = p.valley;
        const int clusters = p.peaks - p.joined;
        // A channel must have at least as many peaks as the best so far, and then either more
        // separate clusters or a valley no higher. After a channel with 3 peaks, 1 joined, one
        // with 3 peaks and none joined takes over, as 3 clusters beat 2. What win keeps is the
        // colour space.
        if (p.peaks >= bestP && (clusters > bestClusters || p.valley <= bestValley)) {
          bestP = p.peaks;
          bestClusters = clusters;
          bestValley = p.valley;
          win = space;
          minJoined[space] = std::min(minJoined[space], int(p.joined));
        }
      }
    int fallback = -1;
    if (win == 0) {
      // When all RGB valleys reach 60% of the best one, the three channels are used together. A
      // best valley of 50 sets the bar at 30: valleys 50, 35 and 31 pass, 50, 35 and 20 do not.
      // The single channel is kept as a fallback.
      const int64_t t60 = bestValley * 60 / 100;
      bool all = true;
      for (int j = 0; j < planes; ++j) all = all && rgbValley[j] >= t60;
      if (all) {
        fallback = box[0].lSelect;
        box[0].lSelect = 3;
      }
    }
    const int K = std::max(minJoined[win], 0);
    if (planes == 1) {
      /* The three RGB planes of a gray page are one plane: all three
       * channels of the box describe it. */
      for (int k = 1; k < 3; ++k) {
        box[0].lCentre[k] = box[0].lCentre[0];
        box[0].lLow[k] = box[0].lLow[0];
        box[0].lHigh[k] = box[0].lHigh[0];
      }
      // A gray page has no chroma search, yet the slice below is taken at the C1 centre and the
      // record stores all three centres, so both chroma centres are set to neutral.
      box[1].lCentre[1] = box[1].lCentre[2] = 128;
    }
    BGP_LOG(kSource, 5, "C-2.Get COI Info: IsRGB=%d, MaxCount=%d\n", win == 0 ? 1 : 0, bestP);
    BGP_LOG(kSource, 5, "C-2.Get COI Info: %s - SelectChannel=%d\n", win == 0 ? "RGB" : "LCC", box[win].lSelect);
    BGP_LOG(kSource, 5, "C-2.Get COI Info: %s - Val=%d, RangeL=%d, RangeH=%d\n", win == 0 ? "RGB" : "LCC",
            box[win].lCentre[0], box[win].lLow[0], box[win].lHigh[0]);

    /* First, coarse marking with 254 in the work mask. */
    uint8_t* const* winPlanes = win == 0 ? ppRGB : ppLCC;
    memset(workBuf.get(), 0, size_t(workBytes));
    int32_t marked = 0;
    // Marks a copy, so the ROI keeps its 255s and a poor first box costs nothing. 254 cannot clash
    // with a colour number or with the unassigned value.
    r = bgpMarkTargetColor(1, winPlanes, pROI, work, 255, &box[win], 0, 0, 0, 254, width, height,
                           planeBytesPerLine, roiBytesPerLine, roiBytesPerLine, minCount, &marked);
    if (r <= 0) return fail(r);
    // The three-channel box can be too strict. The retry copies the ROI again, so nothing is left
    // over from the first attempt.
    if (marked < minCount && fallback >= 0) {
      box[win].lSelect = fallback;
      r = bgpMarkTargetColor(1, winPlanes, pROI, work, 255, &box[win], 0, 0, 0, 254, width, height,
                             planeBytesPerLine, roiBytesPerLine, roiBytesPerLine, minCount, &marked);
      if (r <= 0) return fail(r);
    }
    if (marked < minCount) break;

    r = bgpGetImageHistogram(1, nullptr, ppLCC, work, 254, nullptr, lccHist, planes, width, height,
                             planeBytesPerLine, roiBytesPerLine, nullptr, lccSig, 1, 0);
    if (r <= 0) return fail(r);

    /* Refinement of the LCC box on the marked pixels. */
    BGPChannelBox& lb = box[1];
    // From here the LCC box describes the colour, even when RGB won the first marking; its earlier
    // contents are replaced channel by channel.
    lb.lSelect = planes == 1 ? 0 : 3;
    SecondSlot slot[2];
    bool ok = true;
    for (int k = 0; k < planes; ++k) {
      Peak p;
      r = Search(lccHist[k], A, B, minCount, &p, 0, 0, nullptr, nullptr, true);
      if (r <= 0) return fail(r);
      if (!p.found || p.peaks < 1) {
        ok = false;
        break;
      }
      // The measured width is capped first and scaled after: a width of 40 with a cap of 30 and
      // 120 percent becomes 36.
      const int cl = std::min(p.low, int32_t(rangeCap)), ch = std::min(p.high, int32_t(rangeCap));
      lb.lLow[k] = rangePercent * cl / 100;
      lb.lHigh[k] = rangePercent * ch / 100;
      lb.lCentre[k] = p.pos;
      // At or beyond the page's outermost peak the range opens outward by another rangeCap, so the
      // 36 above becomes 66 and the tail of the histogram is taken in.
      if (p.pos <= firstPeak[k]) lb.lLow[k] += rangeCap;
      if (p.pos >= lastPeak[k]) lb.lHigh[k] += rangeCap;
      BGP_LOG(kSource, 5, "C-5.Get COI Info: LCC - ChNo=%d, MaxCount=%d\n", k, p.peaks);
      BGP_LOG(kSource, 5, "C-5.Get COI Info: LCC - Value=%d, RangeL=%d, RangeH=%d\n", p.pos, cl, ch);
      if (p.secondFound) {
        SecondSlot s;
        s.used = true;
        s.ch = k;
        s.pos = p.secondPos;
        // Ratios of 90 and 115 give distances 10 and 15, so the 90 goes first; a third peak at
        // distance 10 would take its place and push out the 115.
        s.dist = std::abs(p.secondRatio - 100);
        /* Closest to 100 first; a later channel goes before an equal one. */
        if (!slot[0].used || s.dist <= slot[0].dist) {
          slot[1] = slot[0];
          slot[0] = s;
        } else if (!slot[1].used || s.dist <= slot[1].dist) {
          slot[1] = s;
        }
      }
    }
    if (!ok) break;

    if (planes == 3) {
      for (SecondSlot& s : slot) {
        if (!s.used) continue;
        Peak p;
        // Looks the second peak up again as the target, since the first search gave only its
        // position and ratio, not its widths.
        r = Search(lccHist[s.ch], A, B, minCount, &p, 1, s.pos);
        if (r <= 0) return fail(r);
        if (!p.found || p.peaks < 1) {
          s.used = false;
          continue;
        }
        s.centre = p.pos;
        s.low = rangePercent * std::min(p.low, int32_t(rangeCap)) / 100;
        s.high = rangePercent * std::min(p.high, int32_t(rangeCap)) / 100;
        if (p.pos <= firstPeak[s.ch]) s.low += rangeCap;
        if (p.pos >= lastPeak[s.ch]) s.high += rangeCap;
        BGP_LOG(kSource, 5, "C-5.Get COI Second Info: LCC - ChNo=%d, MaxCount=%d\n", s.ch, p.peaks);
        BGP_LOG(kSource, 5, "C-5.Get COI Second Info: LCC - Value=%d, RangeL=%d, RangeH=%d\n", p.pos, s.low,
                s.high);
      }
    }

    /* Slices of the 2-D histograms narrow the widths per channel. */
    struct Probe {
      // One slice: "hist" picks the 2-D histogram, "target" is the channel whose widths are
      // measured and "centre" the channel at whose centre the slice is cut. The three probes
      // measure L at the C1 centre, C1 at the C2 centre and C2 at the C1 centre.
      int hist, rowSum, target, centre, sigma;
    };
    static constexpr Probe kProbes[3] = {{0, 1, 0, 1, 5}, {1, 1, 1, 2, 2}, {1, 0, 2, 1, 2}};
    const int probes = planes == 1 ? 1 : 3;
    int votes = 0;
    for (int q = 0; q < probes;) {
      const Probe& pr = kProbes[q];
      int32_t found = 0, low = 0, high = 0, joins = 0;
      // The wider slice is tried only when the narrow one finds nothing.
      for (int hw = 1; hw <= 2 && !found; ++hw) {
        r = bgpGetCOIInfo2D(hist2d(pr.hist), pr.rowSum, lb.lCentre[pr.target], lb.lCentre[pr.centre], hw, pr.sigma,
                            pLCCWidthLimit[pr.target], 0, A, B, minCount, &found, &low, &high, &joins);
        if (r <= 0) return fail(r);
      }
      if (!found) {
        int use = -1;
        for (int s = 0; s < 2 && use < 0; ++s)
          if (slot[s].used && (slot[s].ch == pr.target || slot[s].ch == pr.centre)) use = s;
        if (use >= 0) {
          const SecondSlot& s = slot[use];
          // The second peak takes over its channel, and since other slices may have been cut at
          // the old centre, all probes and votes start again. Each slot is spent only once, so
          // there are at most two restarts.
          lb.lCentre[s.ch] = s.centre;
          lb.lLow[s.ch] = s.low;
          lb.lHigh[s.ch] = s.high;
          slot[use].used = false;
          votes = 0;
          q = 0;
          continue;
        }
        // With no fallback left, the widths from the refinement stand for this channel.
        ++q;
        continue;
      }
      lb.lLow[pr.target] = rangePercent * low / 100;
      lb.lHigh[pr.target] = rangePercent * high / 100;
      // Only the chroma probes vote, so the texture verdict needs joined peaks in both and cannot
      // arise on a gray page.
      if (q >= 1 && joins > 0) ++votes;
      ++q;
    }
    const bool textured = votes >= 2;

    /* Second marking: the colour's number into the ROI. */
    int32_t count = 0;
    // Source and destination are the same mask here: only 255s can change, so pixels of earlier
    // colours are out of reach.
    r = bgpMarkTargetColor(0, ppLCC, pROI, pROI, 255, &lb, 0, 0, 0, uint8_t(n), width, height, planeBytesPerLine,
                           roiBytesPerLine, roiBytesPerLine, minCount, &count);
    if (r <= 0) return fail(r);
    // The marking has already undone itself, so the search can end with the earlier colours
    // intact.
    if (count < minCount) break;

    BGPCOIInfo& rec = pCOI[n];
    memset(&rec, 0, sizeof(rec));
    rec.lInUse = 1;
    rec.lIndex = rec.lColorIndex = n;
    rec.lRegionSizeRatio = T0 == 0 ? 9999 : int32_t(int64_t(count) * 100 / T0);
    for (int k = 0; k < 3; ++k) {
      rec.lLCC[k] = lb.lCentre[k];
      // Each side gets at least the minimum half range, and the upper end is exclusive. Centre 200
      // with low 5, high 12 and a minimum of 8 gives 192 to 213; the clamps keep the range within
      // 0 to 256.
      rec.lLCCRangeL[k] = std::max(lb.lCentre[k] - std::max(lb.lLow[k], int32_t(pMinHalfRange[k])), 0);
      rec.lLCCRangeH[k] = std::min(lb.lCentre[k] + std::max(lb.lHigh[k], int32_t(pMinHalfRange[k])) + 1, 256);
    }
    int32_t rgb[3];
    bgpLCC2RGBInt(rec.lLCC[0], rec.lLCC[1], rec.lLCC[2], &rgb[0], &rgb[1], &rgb[2]);
    for (int k = 0; k < 3; ++k) rec.lRGB[k] = ClampByte(rgb[k]);
    rec.lC1C2Ratio = rec.lLCC[2] == 0 ? 9999 : rec.lLCC[1] * 100 / rec.lLCC[2];
    // With chromaWide 20 and chromaTight 10, M is 15. Chroma 192 and 64 gives E = F = 50 and a
    // ratio of 300, so D = 200 and type 1 unless textured. Chroma 130 and 126 gives E = 1, F = 2
    // and a ratio of 103, so D = 3 and type 2, neutral.
    const int32_t E = ChromaPercent(rec.lLCC[1]), F = ChromaPercent(rec.lLCC[2]);
    const int32_t D = std::abs(rec.lC1C2Ratio - 100);
    if (!textured && (((E >= M || F >= M) && D >= chromaWide) || (E >= chromaWide && F >= chromaWide)))
      rec.lFeatureType = 1;
    else if (E < M && F < M && D <= chromaTight)
      rec.lFeatureType = 2;
    else
      rec.lFeatureType = 0;
    // Set only once the record is complete, so a break on a later pass leaves the right count.
    recorded = n;
    R -= count;

    for (int k = 0; k < planes; ++k) {
      memset(hists->h[n][k], 0, sizeof(hists->h[n][k]));
      r = bgpGetHistogram(ppLCC[k], pROI, hists->h[n][k], uint8_t(n), width, height, planeBytesPerLine,
                          roiBytesPerLine);
      if (r <= 0) return fail(r);
    }
    if (n > 1) {
      r = MergeTest(set, pCOI, n, count, *hists, &merges);
      if (r <= 0) return fail(r);
    }

    // Goes on only while the winning channel had more peaks than joined ones, the colour limit is
    // not reached, and enough page is left. The group limit applies only once some colour has
    // merged. With T0 = 1000000, R = 30000, sStop = 35000 and a bar of 5 percent, the remaining 3
    // percent ends the search.
    const bool more = bestP - K >= 1 && !(merges > 0 && n - merges >= groupLimit) && n < limit &&
                      !(R < sStop && T0 > 0 && R * 100 / T0 < (K >= connectionLimit ? stopExtra : 0) + stopBase);
    if (!more) break;
  }

  // A single colour is returned whatever its share; pruning starts with two.
  const int count = recorded >= 2 ? bgpPruneCOI(pCOI, recorded, minRatio) : recorded;
  *pColorCount = count;
  *pTotal = int32_t(R);
  BGP_LOG(kSource, 4, "pnBGPColorCount[0]=%d\n", count);
  BGP_LOG(kSource, 4, "pnBGTotalAmount[0]=%d\n", int(R));
  return out(BGP_SUCCESS);
}

// Treats a value as textured when more than ratioLimit of its pixels have a different neighbour,
// and then replaces it in the output. A solid 10 by 10 square inside the page has 36 such pixels
// of 100, so a limit of 0.5 leaves it alone.
int bgpCheckTexture(const uint8_t* pMask, uint8_t* pOut, uint8_t byValue, uint8_t byReplacement, int width,
                    int height, int bytesPerLine, int outBytesPerLine, float ratioLimit, int32_t* pTextured,
                    int32_t* pCount) {
  BGP_LOG(kSource, 5, "In\n");
  auto out = [](int r) {
    BGP_LOG(kSource, 5, "MSGOut: %d\n", r);
    return r;
  };
  if (!pMask || !pOut || !pTextured || !pCount || width <= 0 || height <= 0 || bytesPerLine < width ||
      outBytesPerLine < width) {
    if (pTextured) *pTextured = 0;
    return out(WrongParameters());
  }
  int64_t count = 0, edges = 0;
#pragma omp parallel if (OvWorthThreads(int64_t(width) * height))
  {
    int64_t c = 0, e = 0;
#pragma omp for schedule(static)
    for (int y = 0; y < height; ++y) {
      const uint8_t* l = pMask + int64_t(y) * bytesPerLine;
      for (int x = 0; x < width; ++x) {
        if (l[x] != byValue) continue;
        ++c;
        // Neighbours outside the page are skipped instead of framed, so the input mask is never
        // written and the page border does not count as an edge.
        const bool other = (x > 0 && l[x - 1] != byValue) || (x + 1 < width && l[x + 1] != byValue) ||
                           (y > 0 && l[x - bytesPerLine] != byValue) ||
                           (y + 1 < height && l[x + bytesPerLine] != byValue);
        e += other;
      }
    }
#pragma omp critical(bgp_check_texture)
    {
      count += c;
      edges += e;
    }
  }
  // Testing the count first avoids a division by zero and leaves an absent value untextured.
  const bool textured = count > 0 && float(edges) / float(count) > ratioLimit;
  for (int y = 0; y < height; ++y) {
    const uint8_t* l = pMask + int64_t(y) * bytesPerLine;
    uint8_t* o = pOut + int64_t(y) * outBytesPerLine;
    // The output receives the mask in either case. Counting is finished by now, so working in
    // place cannot affect the verdict.
    if (o != l) memmove(o, l, size_t(width));
    if (textured)
      for (int x = 0; x < width; ++x)
        if (o[x] == byValue) o[x] = byReplacement;
  }
  *pTextured = textured ? 1 : 0;
  *pCount = int32_t(count);
  return out(BGP_SUCCESS);
}

// Grows byTargetValue by one pixel into bySrcValue, over all eight neighbours, and counts the
// pixels turned. Only those pixels are written, so a separate output buffer must already hold the
// mask.
int bgpDilateTargetColor(const uint8_t* pMask, uint8_t* pOut, uint8_t bySrcValue, uint8_t byTargetValue, int width,
                         int height, int bytesPerLine, int outBytesPerLine, int32_t* pCount) {
  BGP_LOG(kSource, 5, "In\n");
  auto out = [](int r) {
    BGP_LOG(kSource, 5, "MSGOut: %d\n", r);
    return r;
  };
  if (!pMask || !pOut || !pCount || width <= 0 || height <= 0 || bytesPerLine < width || outBytesPerLine < width)
    return out(WrongParameters());
  /* Three bordered line copies, so the output may be the mask itself. */
  const uint64_t lineBytes = uint64_t(width) + 2;
  OvBuffer<uint8_t> lines(static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, uint32_t(3 * lineBytes), 0)));
  if (!lines) return out(MemoryFailed(3 * lineBytes));
  uint8_t* row[3] = {lines.get(), lines.get() + lineBytes, lines.get() + 2 * lineBytes};
  auto load = [&](uint8_t* dst, int y) {
    // Rows beyond the top or bottom repeat the nearest page row.
    const uint8_t* l = pMask + int64_t(std::clamp(y, 0, height - 1)) * bytesPerLine;
    memcpy(dst + 1, l, size_t(width));
    dst[0] = l[0];
    dst[width + 1] = l[width - 1];
  };
  load(row[0], -1);
  load(row[1], 0);
  int64_t count = 0;
  for (int y = 0; y < height; ++y) {
    // The next row is copied before the current one is written, so in place the tests still see
    // the original values and growth stops at one pixel per call.
    load(row[2], y + 1);
    uint8_t* o = pOut + int64_t(y) * outBytesPerLine;
    for (int x = 0; x < width; ++x) {
      if (row[1][x + 1] != bySrcValue) continue;
      bool near = false;
      for (int k = 0; k < 3 && !near; ++k)
        near = row[k][x] == byTargetValue || row[k][x + 1] == byTargetValue || row[k][x + 2] == byTargetValue;
      if (near) {
        o[x] = byTargetValue;
        ++count;
      }
    }
    // Moves the window down by turning the pointers; the oldest buffer ends up last and is
    // refilled on the next pass.
    std::rotate(row, row + 1, row + 3);
  }
  *pCount = int32_t(count);
  return out(BGP_SUCCESS);
}

// The two colours are given as slots in pCOI, not as lIndex values, and the two differ once
// bgpPruneCOI has moved records.
int bgpColorMerge(int colorA, int colorB, const BGPCOIInfo* pCOI, int channels, int32_t* pMerge,
                  int32_t* pDistance, int unused) {
  (void)unused;
  BGP_LOG(kSource, 5, "In\n");
  if (colorA <= 0 || colorB <= 0 || colorA > BGP_MAX_COLORS || colorB > BGP_MAX_COLORS || !pCOI ||
      (channels != 1 && channels != 3) || !pMerge) {
    if (pMerge) *pMerge = 0;
    BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
    BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_ERR_PARAMETER);
    return BGP_ERR_PARAMETER;
  }
  const BGPCOIInfo& a = pCOI[colorA];
  const BGPCOIInfo& b = pCOI[colorB];
  int32_t distance = 0;
  *pMerge = 1;
  for (int k = 0; k < channels; ++k) {
    auto within = [&](int32_t v) { return a.lLCCRangeL[k] <= v && v <= a.lLCCRangeH[k]; };
    // One-sided test: an end or the centre of B must lie in A's range in every channel. A range of
    // 100 to 140 accepts B's 130 to 170 because 130 lies inside.
    if (!within(b.lLCCRangeL[k]) && !within(b.lLCCRangeH[k]) && !within(b.lLCC[k])) {
      *pMerge = 0;
      break;
    }
    distance += (a.lLCC[k] - b.lLCC[k]) * (a.lLCC[k] - b.lLCC[k]);
  }
  // The squared distance between the centres is written only for a match; otherwise the caller's
  // value stays as it was.
  if (*pMerge && pDistance) *pDistance = distance;
  BGP_LOG(kSource, 5, "MSGOut: %d\n", BGP_SUCCESS);
  return BGP_SUCCESS;
}
