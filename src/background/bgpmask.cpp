/*
 * bgpmask.cpp - mask operations, colour list and ROI marking
 *
 *   Mask morphology   bgpPatternErosion, bgpMaskDilation
 *   Mask values       bgpCheckImageCOI, bgpMaskFillValue
 *   Colour list       bgpSetPaddingColor, bgpSetColor
 *   ROI marking       bgpMarkROIColor
 *
 * The morphology works line by line. Erosion reads from a bordered copy only
 * when it must (several passes, or in place); dilation runs as two halves,
 * each with three rolling line copies, and the two lines at the seam are
 * copied before either half writes, so each half sees the mask as it was
 * on entry.
 *
 * Relabelling the ROI when colours are kept and renumbered goes through one
 * table of old label to new label, applied once: renumbering one colour
 * onto a number another colour still holds can then not merge the two.
 */
#include "background/bgpmask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "background/bgplog.h"
#include "background/bgppeak.h"
#include "background/bgpplanes.h"
#include "frame/memory.h"
#include "toolkit/com.h"
#include "toolkit/parallel.h"

namespace {

constexpr const char* kSource = "BGPInfoSettings";

// Logs the result at the caller's own level and hands it back, so that one return statement does
// both.
int OutAt(int level, int r) {
  BGP_LOG(kSource, level, "MSGOut: %d\n", r);
  return r;
}

int WrongParameters(int level) {
  BGP_LOG(kSource, 1, "Error!! Wrong parameters.\n");
  return OutAt(level, BGP_ERR_PARAMETER);
}

int MemoryFailed(int level, uint64_t bytes) {
  BGP_LOG(kSource, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
  return OutAt(level, BGP_ERR_MEMORY);
}

/* Every colour byte inside the pixel (order 5 names a fourth byte). */
bool PositionsFit(int channels, const int* pos) {
  // A one-channel pixel has a single byte, and bgpCheckImageCOI copies the first position over the
  // other two before reading.
  if (channels == 1) return true;
  return pos[0] < channels && pos[1] < channels && pos[2] < channels;
}

// Returns an empty buffer for a size of zero or one above 32 bits, because the allocator takes a
// 32-bit size and the cast would ask for too little. Callers test the buffer and report a memory
// failure.
OvBuffer<uint8_t> WorkAlloc(uint64_t bytes, bool zero) {
  if (bytes == 0 || bytes > 0xFFFFFFFFull) return OvBuffer<uint8_t>();
  return OvBuffer<uint8_t>(
      static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, uint32_t(bytes), zero ? OV_ALLOC_ZEROFILL : 0)));
}

/* One erosion pass from s into d (disjoint buffers). */
void ErodePass(const uint8_t* s, int sBpl, uint8_t* d, int dBpl, int width, int height, uint8_t clear,
               uint8_t keep) {
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(width) * height))
  // Lines can run in parallel because each one writes only its own output line and reads only from
  // s.
  for (int y = 0; y < height; ++y) {
    uint8_t* o = d + int64_t(y) * dBpl;
    // The line starts out cleared and survivors are written back as keep, so the output holds no
    // values but these two.
    memset(o, clear, size_t(width));
    // The first and last line lack a neighbour and stay clear, as do the first and last column
    // below. A 5x5 mask full of keep shrinks to 3x3 after one pass and to one pixel after two.
    if (y == 0 || y == height - 1) continue;
    const uint8_t* c = s + int64_t(y) * sBpl;
    const uint8_t* u = c - sBpl;
    const uint8_t* b = c + sBpl;
    // The four direct neighbours must equal keep, but the pixel itself need only differ from
    // clear, so another value enclosed by keep becomes keep. Widths of 1 and 2 never enter the
    // loop.
    for (int x = 1; x < width - 1; ++x)
      if (c[x] != clear && c[x - 1] == keep && c[x + 1] == keep && u[x] == keep && b[x] == keep) o[x] = keep;
  }
}

// Copies width bytes per line and leaves any padding behind them alone. The two areas must not
// overlap.
void CopyLines(const uint8_t* s, int sBpl, uint8_t* d, int dBpl, int width, int height) {
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(width) * height))
  for (int y = 0; y < height; ++y) memcpy(d + int64_t(y) * dBpl, s + int64_t(y) * sBpl, size_t(width));
}

/* Dilates lines [lo, hi) of the mask; above and below hold the lines just
 * outside the range as they were on entry (the edge line repeated at the
 * mask's ends). rows: three buffers of width + 2 bytes. */
void DilateRange(uint8_t* mask, int width, int bpl, int lo, int hi, const uint8_t* above, const uint8_t* below,
                 uint8_t* const rows[3], uint8_t value) {
  if (lo >= hi) return;
  // Stores pixel x at index x + 1 and repeats both edge pixels, so the loop can look left and
  // right without edge tests. The repeated pixel adds nothing, since it equals the pixel being
  // tested.
  auto load = [&](uint8_t* dst, const uint8_t* line) {
    memcpy(dst + 1, line, size_t(width));
    dst[0] = line[0];
    dst[width + 1] = line[width - 1];
  };
  uint8_t* prev = rows[0];
  uint8_t* cur = rows[1];
  uint8_t* next = rows[2];
  load(prev, above);
  load(cur, mask + int64_t(lo) * bpl);
  for (int y = lo; y < hi; ++y) {
    // The line below is copied before line y is written and ahead of its own turn, so tests see
    // entry values; reading the mask directly would let value run down the page in one pass. The
    // last line uses below, as the other half may already have changed that line.
    load(next, y + 1 < hi ? mask + int64_t(y + 1) * bpl : below);
    uint8_t* o = mask + int64_t(y) * bpl;
    for (int x = 0; x < width; ++x) {
      if (cur[x + 1] == value) continue;
      // Only left, right, upper and lower neighbours count; a diagonal contact does not set the
      // pixel.
      if (cur[x] == value || cur[x + 2] == value || prev[x + 1] == value || next[x + 1] == value) o[x] = value;
    }
    // Two swaps rotate the buffers: cur becomes prev, next becomes cur, and the old prev is free
    // to be overwritten by the next load.
    std::swap(prev, cur);
    std::swap(cur, next);
  }
}

}  // namespace

// Picks the cheapest way: a plain copy for no passes, a direct pass for one pass between different
// buffers, otherwise a working copy that each pass reads while writing pDst.
int bgpPatternErosion(const uint8_t* pSrc, uint8_t* pDst, int width, int height, int srcBytesPerLine,
                      int dstBytesPerLine, uint8_t byClear, uint8_t byKeep, int iterations) {
  BGP_LOG(kSource, 4, "In\n");
  if (!pSrc || !pDst || width <= 0 || height <= 0 || srcBytesPerLine <= 0 || dstBytesPerLine <= 0)
    return WrongParameters(4);
  // With no passes and pSrc equal to pDst the mask is already the result, and the copy is skipped.
  if (iterations <= 0) {
    if (pSrc != pDst) CopyLines(pSrc, srcBytesPerLine, pDst, dstBytesPerLine, width, height);
    return OutAt(4, BGP_SUCCESS);
  }
  if (iterations == 1 && pSrc != pDst) {
    ErodePass(pSrc, srcBytesPerLine, pDst, dstBytesPerLine, width, height, byClear, byKeep);
    return OutAt(4, BGP_SUCCESS);
  }
  // Leaves 8 spare pixels on every side: a width of 100 gives lines of 116 bytes, and the first
  // pixel lies at 8 x 116 + 8 = 936.
  const int cBpl = width + 16;
  const uint64_t bytes = uint64_t(cBpl) * uint64_t(height + 16);
  OvBuffer<uint8_t> copy = WorkAlloc(bytes, false);
  if (!copy) return MemoryFailed(4, bytes);
  memset(copy.get(), byClear, size_t(bytes));
  uint8_t* c0 = copy.get() + 8 * int64_t(cBpl) + 8;
  // Must happen before the first pass, because pDst may be the same buffer as pSrc.
  CopyLines(pSrc, srcBytesPerLine, c0, cBpl, width, height);
  ErodePass(c0, cBpl, pDst, dstBytesPerLine, width, height, byClear, byKeep);
  // Each further pass erodes the previous result, so that is copied back first; ErodePass needs
  // separate buffers.
  for (int it = 1; it < iterations; ++it) {
    CopyLines(pDst, dstBytesPerLine, c0, cBpl, width, height);
    ErodePass(c0, cBpl, pDst, dstBytesPerLine, width, height, byClear, byKeep);
  }
  return OutAt(4, BGP_SUCCESS);
}

// Clears the mask pixels whose source colour matches the test chosen by code. Pixels are only ever
// set to byClear, so several calls on one mask add up.
int bgpCheckImageCOI(const uint8_t* pSrc, uint8_t* pMask, int depth, int channels, int channelSeq, int width,
                     int height, int bytesPerLine, int maskWidth, int maskHeight, int maskBytesPerLine, int code,
                     uint8_t byClear, uint8_t byFill, int range) {
  BGP_LOG(kSource, 4, "In\n");
  if (!pSrc || depth != 8 || (channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 ||
      channelSeq > 5 || width < 1 || height < 1 || bytesPerLine < 1 || range < 0 || range > 255 || code < 3 ||
      code > 8)
    return WrongParameters(4);
  if (int64_t(bytesPerLine) < int64_t(width) * channels) return WrongParameters(4);
  // Code 3 means no colour test: the mask stays as it is, and a missing mask is not looked at.
  if (code == 3) return OutAt(4, BGP_SUCCESS);
  int pos[4] = {0, 0, 0, 0};
  int r = bgpGetChannelSequence(channels, channelSeq, pos);
  if (r <= 0) return OutAt(4, r);
  // Refuses an order that names a fourth byte on a three-byte pixel, which would read into the
  // next pixel.
  if (!PositionsFit(channels, pos)) return WrongParameters(4);
  if (!pMask || maskWidth <= 0 || maskHeight <= 0 || maskBytesPerLine <= 0) {
    /* Nothing to clear: the scratch line stands in for the mask. */
    OvBuffer<uint8_t> line = WorkAlloc(uint64_t(width), false);
    if (!line) return MemoryFailed(4, uint64_t(width));
    memset(line.get(), byFill, size_t(width));
    return OutAt(4, BGP_SUCCESS);
  }
  /* The mask is compared pixel for pixel with the source: never past it. */
  const int w = std::min(maskWidth, width), h = std::min(maskHeight, height);
  // With equal R, G and B all differences are 0, so codes 4 to 7 clear every gray pixel, while
  // code 8 still depends on its value.
  if (channels == 1) pos[1] = pos[2] = pos[0];
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(w) * h))
  for (int i = 0; i < h; ++i) {
    const uint8_t* s = pSrc + int64_t(i) * bytesPerLine;
    uint8_t* m = pMask + int64_t(i) * maskBytesPerLine;
    for (int j = 0; j < w; ++j) {
      if (m[j] == byClear) continue;
      const uint8_t* p = s + int64_t(j) * channels;
      const int R = p[pos[0]], G = p[pos[1]], B = p[pos[2]];
      bool clear = false;
      switch (code) {
        // Codes 4 to 6 clear a pixel when one channel is close to at least one other, so those
        // that stay stand out in that channel. With range 10, the pixel 200, 195, 50 is cleared by
        // codes 4 and 5 and kept by code 6, as B is 145 and 150 away.
        case 4: clear = std::abs(R - G) <= range || std::abs(R - B) <= range; break;
        case 5: clear = std::abs(G - B) <= range || std::abs(G - R) <= range; break;
        case 6: clear = std::abs(B - R) <= range || std::abs(B - G) <= range; break;
        // Clears near-neutral pixels, where all three channels lie within range of each other.
        case 7: clear = std::abs(R - G) <= range && std::abs(G - B) <= range && std::abs(B - R) <= range; break;
        // Only code 8 gets here, as 3 returned early and the others have a case: it clears pixels
        // that are dark in all channels.
        default: clear = R <= range && G <= range && B <= range; break;
      }
      if (clear) m[j] = byClear;
    }
  }
  return OutAt(4, BGP_SUCCESS);
}

// Grows byValue by one pixel in place, overwriting whatever its direct neighbours held.
int bgpMaskDilation(uint8_t* pMask, int width, int height, int bytesPerLine, uint8_t byValue) {
  BGP_LOG(kSource, 6, "In\n");
  if (!pMask || width < 1 || bytesPerLine < width || height < 3) return WrongParameters(6);
  /* Three rolling lines per half, and the four lines each half reads
   * beyond its own as they were on entry (page ends and the seam). */
  const uint64_t lineBytes = uint64_t(bytesPerLine) + 2;
  // Ten lines: three rolling ones for each half and four saved ones. The two extra bytes per line
  // take the repeated edge pixels.
  OvBuffer<uint8_t> lines = WorkAlloc(lineBytes * 10, false);
  if (!lines) return MemoryFailed(6, lineBytes * 10);
  uint8_t* L = lines.get();
  uint8_t* rowsA[3] = {L, L + lineBytes, L + 2 * lineBytes};
  uint8_t* rowsB[3] = {L + 3 * lineBytes, L + 4 * lineBytes, L + 5 * lineBytes};
  uint8_t* top = L + 6 * lineBytes;
  uint8_t* seamBelow = L + 7 * lineBytes;
  uint8_t* seamAbove = L + 8 * lineBytes;
  uint8_t* bottom = L + 9 * lineBytes;
  const int half = height / 2;
  // The page's first line serves as its own upper neighbour, and the last line as its own lower
  // one, which can add no new pixel.
  memcpy(top, pMask, size_t(width));
  memcpy(seamBelow, pMask + int64_t(half) * bytesPerLine, size_t(width));
  memcpy(seamAbove, pMask + int64_t(half - 1) * bytesPerLine, size_t(width));
  memcpy(bottom, pMask + int64_t(height - 1) * bytesPerLine, size_t(width));
#pragma omp parallel sections if (OvWorthThreads(int64_t(width) * height))
  {
#pragma omp section
    DilateRange(pMask, width, bytesPerLine, 0, half, top, seamBelow, rowsA, byValue);
#pragma omp section
    DilateRange(pMask, width, bytesPerLine, half, height, seamAbove, bottom, rowsB, byValue);
  }
  return OutAt(6, BGP_SUCCESS);
}

// Writes byNewValue where the source equals byValue and leaves other destination pixels alone.
// Source and destination may be the same buffer, because each pixel depends only on itself.
int bgpMaskFillValue(const uint8_t* pSrc, uint8_t* pDst, int width, int height, int srcBytesPerLine,
                     int dstBytesPerLine, uint8_t byValue, uint8_t byNewValue) {
  BGP_LOG(kSource, 6, "In\n");
  if (!pSrc || !pDst || width <= 0 || height <= 0 || srcBytesPerLine < width || dstBytesPerLine < width)
    return WrongParameters(6);
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(width) * height))
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = pSrc + int64_t(y) * srcBytesPerLine;
    uint8_t* d = pDst + int64_t(y) * dstBytesPerLine;
    for (int x = 0; x < width; ++x)
      if (s[x] == byValue) d[x] = byNewValue;
  }
  return OutAt(6, BGP_SUCCESS);
}

// Decides which colour groups are filled and with what. It works on slots 1 to the count in a
// fixed order: drop lone dark colours, sum the areas per group, pick the largest eligible group,
// then adjust the colours, the snap strength and finally the list and ROI labels for the mode.
int bgpSetPaddingColor(int mode, int removeAll, int darkDrop, int tone, int padWithBG, const int32_t* pFill,
                       int32_t* pColorCount, BGPCOIInfo* pCOI, int32_t* pSnapStrength, uint8_t* pROI, int roiWidth,
                       int roiHeight, int roiBytesPerLine, const int32_t* pTriple, int singleGroupLimit,
                       const int32_t* pAreaLimits, const int32_t* pSnapSteps) {
  (void)pTriple;
  BGP_LOG(kSource, 4, "In\n");
  if (!pFill || !pColorCount || !pCOI || !pROI || roiWidth <= 0 || roiHeight <= 0 || roiBytesPerLine <= 0 ||
      !pAreaLimits || !pSnapSteps)
    return WrongParameters(4);
  int count = std::min<int32_t>(*pColorCount, BGP_MAX_COLORS);
  int32_t strength = pSnapStrength ? *pSnapStrength : 0;
  // Exit for everything after the checks: it writes back the count and strength reached so far,
  // also on failure.
  auto finish = [&](int r) {
    *pColorCount = std::max(count, 0);
    if (pSnapStrength) *pSnapStrength = strength;
    return OutAt(4, r);
  };
  if (count <= 0) return OutAt(4, BGP_SUCCESS);
  const int roiBpl = std::max(roiBytesPerLine, roiWidth);

  /* Dark colours with no bright companion in their group are dropped. */
  if (mode == 1 && darkDrop) {
    // k stays put after a drop, because the next record has moved into slot k and still has to be
    // tested.
    int k = 1;
    while (k <= count) {
      const BGPCOIInfo& c = pCOI[k];
      bool brightCompanion = false;
      for (int j = 1; j <= count; ++j)
        if (j != k && pCOI[j].lColorIndex == c.lColorIndex && pCOI[j].lLCC[0] > 63) brightCompanion = true;
      // A colour with L 40 goes if it is alone or has only dark partners; with a group partner at
      // L 90 it stays.
      if (c.lLCC[0] <= 63 && !brightCompanion) {
        // Taken before the move below, which overwrites the slot that c refers to.
        const int label = c.lIndex;
        if (label >= 1 && label <= 255) {
          // The dropped colour's pixels become 255, analysed but without a colour, so no label is
          // left pointing at a missing record.
          const int r = bgpMaskFillValue(pROI, pROI, roiWidth, roiHeight, roiBpl, roiBpl, uint8_t(label), 255);
          if (r <= 0) {
            BGP_LOG(kSource, 1, "Error!! bgpMaskFillValue() failed!!\n");
            return finish(r);
          }
        }
        // Closes the gap and then clears the last slot, which would otherwise hold a duplicate of
        // the record before it.
        for (int j = k; j < count; ++j) pCOI[j] = pCOI[j + 1];
        memset(&pCOI[count], 0, sizeof(BGPCOIInfo));
        --count;
      } else {
        ++k;
      }
    }
  }

  // Indexed by group number 1-16, entry 0 unused; group numbers outside that range are skipped
  // below.
  int64_t area[BGP_MAX_COLORS + 1] = {0};
  bool brightIn[BGP_MAX_COLORS + 1] = {false};
  for (int k = 1; k <= count; ++k) {
    const int g = pCOI[k].lColorIndex;
    if (g < 1 || g > BGP_MAX_COLORS) continue;
    area[g] += pCOI[k].lRegionSizeRatio;
    if (pCOI[k].lLCC[0] >= 64) brightIn[g] = true;
  }
  int best = 0;
  for (int g = 1; g <= BGP_MAX_COLORS; ++g) {
    if (area[g] <= 0) continue;
    // In mode 2 only groups with a bright record qualify, and only if darkDrop is set. Without it
    // best stays 0 and the fill at the end does nothing.
    if (mode == 2 && !(darkDrop && brightIn[g])) continue;
    // The comparison is strict, so the lowest number wins a tie: areas of 30, 45 and 45 select
    // group 2.
    if (best == 0 || area[g] > area[best]) best = g;
  }

  // Remove-all gives every record the same colour and returns at once, so list, labels and
  // strength stay as they are.
  if (mode == 1 && removeAll) {
    int32_t pad[3] = {pFill[0], pFill[1], pFill[2]};
    if (padWithBG && best != 0)
      for (int k = 1; k <= count; ++k)
        if (pCOI[k].lColorIndex == best) {
          // Copied out first, since the loop below overwrites this record too.
          memcpy(pad, pCOI[k].lRGB, sizeof pad);
          break;
        }
    for (int k = 1; k <= count; ++k) memcpy(pCOI[k].lRGB, pad, sizeof pad);
    return finish(BGP_SUCCESS);
  }

  if (tone)
    for (int k = 1; k <= count; ++k) {
      BGPCOIInfo& c = pCOI[k];
      if (c.lRegionSizeRatio < 0) continue;
      for (int ch = 0; ch < 3; ++ch) {
        // Pushes bright colours up and dark ones down by 5 percent, while L from 80 to 168 stays
        // unchanged. A bright channel of 250 gives 262 and is cut to 255; a dark one of 50 gives
        // 47.
        if (c.lLCC[0] > 168) c.lRGB[ch] = std::min(255, int(double(c.lRGB[ch]) * 1.05));
        else if (c.lLCC[0] <= 79) c.lRGB[ch] = std::max(0, int(double(c.lRGB[ch]) * 0.95));
      }
    }

  if (pSnapStrength) {
    int64_t S = 0;
    int n = 0;
    for (int g = 1; g <= count; ++g)
      if (area[g] > 0) S += area[g], ++n;
    // Applies only when few groups are present, and adds at most one step: that of the first limit
    // exceeded. With limits 60, 40 and 20, a sum of 50 adds the second step.
    if (n <= singleGroupLimit) {
      if (S > pAreaLimits[0]) strength += pSnapSteps[0];
      else if (S > pAreaLimits[1]) strength += pSnapSteps[1];
      else if (S > pAreaLimits[2]) strength += pSnapSteps[2];
    }
  }

  if (mode == 1) {
    /* Keep the best group, renumbered from 1; every other label becomes
     * unassigned. One table, applied once. */
    uint8_t relabel[256];
    // Starts as identity, so 0, 255 and labels without a record pass through unchanged.
    for (int v = 0; v < 256; ++v) relabel[v] = uint8_t(v);
    BGPCOIInfo kept[BGP_COI_SLOTS];
    memset(kept, 0, sizeof kept);
    int n = 0;
    for (int k = 1; k <= count; ++k) {
      const int label = pCOI[k].lIndex;
      if (best != 0 && pCOI[k].lColorIndex == best) {
        // Counting up first leaves slot 0 empty, as the COI list requires.
        kept[++n] = pCOI[k];
        kept[n].lIndex = n;
        kept[n].lColorIndex = 1;
        memcpy(kept[n].lRGB, pFill, 3 * sizeof(int32_t));
        // If the best group holds labels 3 and 5, they become 1 and 2, while a foreign label 1
        // becomes 255. As each pixel is looked up once, a new 1 cannot be turned into 255
        // afterwards.
        if (label >= 1 && label <= 254) relabel[label] = uint8_t(n);
      } else if (label >= 1 && label <= 254) {
        relabel[label] = 255;
      }
    }
    for (int y = 0; y < roiHeight; ++y) {
      uint8_t* p = pROI + int64_t(y) * roiBpl;
      for (int x = 0; x < roiWidth; ++x) p[x] = relabel[p[x]];
    }
    // Writes all 16 slots, which clears records beyond the new count. If no group qualified, the
    // list ends up empty.
    for (int k = 1; k < BGP_COI_SLOTS; ++k) pCOI[k] = kept[k];
    count = n;
  } else if (mode == 2 && best != 0) {
    // Mode 2 only recolours the chosen group; the records, their numbers and the ROI stay.
    for (int k = 1; k <= count; ++k)
      if (pCOI[k].lColorIndex == best) memcpy(pCOI[k].lRGB, pFill, 3 * sizeof(int32_t));
  }
  return finish(BGP_SUCCESS);
}

// Copies the colours in order of falling area from slots 1 to the count into pList, which starts
// at 0, by picking the largest uncopied record each time.
int bgpSetColor(int colorCount, int32_t* pDstCount, int maxCount, const BGPCOIInfo* pCOI, BGPCOIInfo* pList) {
  BGP_LOG(kSource, 4, "In\n");
  // Done before the checks so that a refused call also reports no colours.
  if (pDstCount) *pDstCount = 0;
  if (!pCOI || !pList || !pDstCount) return WrongParameters(4);
  const int count = std::min(colorCount, BGP_MAX_COLORS);
  bool copied[BGP_COI_SLOTS] = {false};
  int n = 0;
  while (n < maxCount && n < count) {
    int pick = 0;
    // Equal areas keep their slot order: 10, 40 and 40 are copied as slots 2, 3, 1.
    for (int k = 1; k <= count; ++k)
      if (!copied[k] && (pick == 0 || pCOI[k].lRegionSizeRatio > pCOI[pick].lRegionSizeRatio)) pick = k;
    if (pick == 0) break;
    copied[pick] = true;
    BGPCOIInfo& c = pList[n++];
    c = pCOI[pick];
    int32_t r, g, b;
    // Replaces the lRGB that came with the record by a value computed from the colour centre, so a
    // fill colour set earlier is not carried over.
    bgpLCC2RGBInt(c.lLCC[0], c.lLCC[1], c.lLCC[2], &r, &g, &b);
    c.lRGB[0] = std::clamp(r, 0, 255);
    c.lRGB[1] = std::clamp(g, 0, 255);
    c.lRGB[2] = std::clamp(b, 0, 255);
  }
  BGP_LOG(kSource, 4, "pnDstColorCount[0]=%d\n", n);
  *pDstCount = n;
  return OutAt(4, BGP_SUCCESS);
}

// Writes ROI labels into a mask of another resolution. Two position tables give the ROI column and
// line for each mask pixel, so the copying loop needs no scaling of its own.
int bgpMarkROIColor(int colorCount, const uint8_t* pROI, int roiWidth, int roiHeight, int roiBytesPerLine,
                    int roiRes, uint8_t* pMask, int maskWidth, int maskHeight, int maskBytesPerLine, int maskRes) {
  BGP_LOG(kSource, 5, "In\n");
  // Without colours there is nothing to mark, and the call succeeds before the pointers are
  // checked.
  if (colorCount <= 0) return OutAt(5, BGP_SUCCESS);
  if (!pROI || !pMask || roiWidth <= 0 || roiHeight <= 0 || roiBytesPerLine <= 0 || roiRes <= 0 ||
      maskWidth <= 0 || maskHeight <= 0 || maskBytesPerLine <= 0 || maskRes <= 0)
    return WrongParameters(5);
  // Room for both tables with 8 spare entries on either side of each. For a 100 x 50 mask that is
  // 182 entries: X starts at 8, Y at 124, and its spare entries end at 182.
  const uint64_t bytes = (uint64_t(maskWidth) + uint64_t(maskHeight) + 32) * 4;
  OvBuffer<uint8_t> buf = WorkAlloc(bytes, true);
  if (!buf) return MemoryFailed(5, bytes);
  int* X = reinterpret_cast<int*>(buf.get()) + 8;
  int* Y = X + maskWidth + 16;
  int r = bgpGetPosition(X, maskRes, roiRes, maskWidth, roiWidth, 8, 12);
  if (r <= 0) return OutAt(5, r);
  r = bgpGetPosition(Y, maskRes, roiRes, maskHeight, roiHeight, 8, 12);
  if (r <= 0) return OutAt(5, r);
#pragma omp parallel for schedule(static) if (OvWorthThreads(int64_t(maskWidth) * maskHeight))
  for (int i = 0; i < maskHeight; ++i) {
    const uint8_t* s = pROI + int64_t(Y[i]) * roiBytesPerLine;
    uint8_t* m = pMask + int64_t(i) * maskBytesPerLine;
    // A pixel changes only if both mask and ROI are non-zero there, so marking never clears a mask
    // pixel or sets an empty one.
    for (int j = 0; j < maskWidth; ++j)
      if (m[j] != 0 && s[X[j]] != 0) m[j] = s[X[j]];
  }
  return OutAt(5, BGP_SUCCESS);
}
