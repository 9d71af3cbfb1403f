/*
 * cdcbgvalue.cpp - backing level and the steps its texture does not reach
 *
 *   Level and thresholds   cdcGetBackgroundValue
 *   Side levels            cdcGetBackgroundValueSide
 *
 * Everything is measured on a 100-dpi sample of the band. The level is the
 * mean, refined on darker backings by dropping pixels far from it. The
 * luminance threshold is found by running the backing-line edge detector
 * on the backing alone with rising thresholds until the backing leaves
 * (almost) no edges; a margin that grows as the backing darkens is added.
 * Edges across the feed direction are tried first; a backing whose texture
 * keeps them alive is left to vertical edges only. The chrominance
 * threshold is searched the same way on a chroma-magnitude sample.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcedges.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcmodel.h"
#include "cropdeskew/cdcresize.h"
#include "frame/memory.h"

namespace {

constexpr const char* kUnit = "CDCGetBackground";

// Adding a half and truncating rounds to the nearest integer for values from zero up. A sample
// narrower than 8 columns turns the products with W - 8 negative, and the floors given to std::max
// take over.
int Round(double v) { return static_cast<int>(v + 0.5); }

/* Marked pixels (any of the four high bits) of a map, optionally outside
 * the columns [skip0, skip1). Integer partial counts: any split agrees. */
int64_t CountMarked(const uint8_t* map, int w, int h, int skip0, int skip1) {
  // Each row gathers its own n, so the threads share nothing but the reduction. Equal skip0 and
  // skip1, as the chrominance search passes them, leave no column out.
  int64_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) if (static_cast<int64_t>(w) * h >= (int64_t{1} << 20))
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = map + static_cast<int64_t>(y) * w;
    int64_t n = 0;
    for (int x = 0; x < w; ++x)
      if (row[x] > 15 && (x < skip0 || x >= skip1)) ++n;
    total += n;
  }
  return total;
}

/* A one-byte 100-dpi sample of a band: sizes, block, result. */
struct Sample {
  // Owned by the sample and freed with it, which covers the early returns of the callers. Copying
  // is deleted because two owners would free the same block twice.
  uint8_t* px = nullptr;
  int w = 0, h = 0;
  Sample() = default;
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;
  ~Sample() { FreeMemoryInternal(px); }
};

// Returns 1, or the code of the step that failed. The factors are source pixels per sample pixel,
// so 300 dpi gives 3.0 and a 2550-pixel line shrinks to about 850. If the resize fails, px stays
// set and the destructor of the caller's Sample frees it.
int MakeSample(Sample* s, const unsigned char* pSrc, int nChannels, int nChannelSeq, int nWidth, int nStride,
               int nLines, int nXRes, int nYRes, bool chroma, int nCbStep, int nCrStep) {
  const float fx = static_cast<float>(nXRes) / 100.0f, fy = static_cast<float>(nYRes) / 100.0f;
  int msg = cdcGetResizeInfo(nWidth, nLines, nLines, 0, &s->w, &s->h, nullptr, nullptr, fx, fy);
  if (msg != 1) return msg;
  const uint64_t bytes = static_cast<uint64_t>(s->w) * static_cast<uint64_t>(s->h);
  s->px = static_cast<uint8_t*>(cdcAllocInternal(nullptr, bytes));
  if (s->px == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    return -9;
  }
  std::memset(s->px, 0, bytes);
  if (chroma)
    msg = cdcResizeChrominance(pSrc, nullptr, s->px, nCbStep, nCrStep, 8, nChannels, nChannelSeq, fx, fy, nWidth,
                               nLines, nStride, s->w, s->h, s->w, 100);
  else
    msg = cdcResize(pSrc, nullptr, s->px, 8, nChannels, nChannelSeq, nWidth, nLines, fx, fy, nStride, s->w, s->h,
                    s->w, 100);
  return msg;
}

}  // namespace

// The output pointers are checked first because the defaults are written right after, ahead of the
// input checks; a later failure thus still leaves usable values behind. Luminance is measured on
// pBackgroundLines and chrominance on pBackground, each with its own width and stride. The result
// is 1 on success, 103 as a warning that a value could not be measured, -2 for wrong parameters
// and -9 for a failed allocation; codes from the helpers are passed on.
int cdcGetBackgroundValue(int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDoDetectSide, int nCbStep,
                          int nCrStep, const unsigned char* pBackground, const unsigned char* pBackgroundLines,
                          int nDepth, int nChannels, int nChannelSeq, int nWidth, int nBytesPerLine, int LineSize,
                          int nLineBytesPerLine, int nLines, int nXRes, int nYRes, int* DoDetectHorizontal,
                          int* DoGetBackground, int* BackgroundVal, int* BackgroundValL, int* BackgroundValR,
                          int* BackgroundLumDiff, int* BackgroundLumVDiff, int* BackgroundChrDiff) {
  (void)nDepth;
  int UserDefinedBGColor = 0;
  const int defColour = cdcDefaultBackgroundColor(0, 0, 0, 0, 0, 0, nullptr, &UserDefinedBGColor, nullptr);
  const int defLumDiff = cdcDefaultBackgroundLumDiff(0, 0, 0, 0);
  if (DoDetectHorizontal == nullptr || DoGetBackground == nullptr || BackgroundVal == nullptr ||
      BackgroundValL == nullptr || BackgroundValR == nullptr || BackgroundLumDiff == nullptr ||
      BackgroundLumVDiff == nullptr || BackgroundChrDiff == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  *DoDetectHorizontal = 1;
  *DoGetBackground = 0;
  *BackgroundVal = *BackgroundValL = *BackgroundValR = defColour;
  *BackgroundLumDiff = *BackgroundLumVDiff = defLumDiff;
  *BackgroundChrDiff = 128;
  // The stride has to hold LineSize whole pixels. The product is formed in 64 bits so that a large
  // width cannot overflow it.
  if (pBackgroundLines == nullptr || LineSize <= 0 || nLines <= 0 ||
      static_cast<int64_t>(nLineBytesPerLine) < static_cast<int64_t>(LineSize) * nChannels) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }

  Sample lum;
  int msg = MakeSample(&lum, pBackgroundLines, nChannels, nChannelSeq, LineSize, nLineBytesPerLine, nLines, nXRes,
                       nYRes, false, 0, 0);
  if (msg != 1) return msg;
  const int W = lum.w, H = lum.h;
  const int64_t area = static_cast<int64_t>(W) * H;

  // Twenty columns are 0.2 inch at 100 dpi. Zero turns the side levels off, and the divisions by s
  // * H further down are then skipped.
  const int s = nDoDetectSide ? std::min(W, 20) : 0;
  int64_t sum = 0, sumL = 0, sumR = 0;
#pragma omp parallel for schedule(static) reduction(+ : sum, sumL, sumR) if (area >= (int64_t{1} << 20))
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = lum.px + static_cast<int64_t>(y) * W;
    for (int x = 0; x < W; ++x) sum += row[x];
    for (int x = 0; x < s; ++x) {
      sumL += row[x];
      sumR += row[W - 1 - x];
    }
  }
  int v = static_cast<int>(static_cast<float>(sum) / static_cast<float>(area) + 0.5f);
  *BackgroundVal = v;
  // Outliers pull the mean of a dark backing up. With 90 pixels at 40 and 10 at 200 the mean is
  // 56, only levels 18 to 94 are kept, and the second mean is 40.
  if (v <= 160) {
    int64_t kept = 0, keptSum = 0;
    for (int64_t i = 0; i < area; ++i)
      if (std::abs(lum.px[i] - v) <= 38) {
        ++kept;
        keptSum += lum.px[i];
      }
    // Two far-apart levels can leave the window empty: half the pixels at 0 and half at 200 give
    // 100, with none within 38 of it. The default level is then restored and DoGetBackground stays
    // 0.
    if (kept == 0) {
      *BackgroundVal = defColour;
      CDC_LOG(kUnit, 3, "Warning!! No background!\n");
      return 103;
    }
    v = static_cast<int>(static_cast<float>(keptSum) / static_cast<float>(kept) + 0.5f);
  }
  // A measured level more than 31 steps from a user-defined colour is rejected in favour of that
  // colour, before any threshold search is run.
  if (UserDefinedBGColor && std::abs(v - defColour) > 31) {
    *BackgroundVal = defColour;
    CDC_LOG(kUnit, 3,
            "Warning!! No background! BackgroundVal=%d, UserDefinedBGColor=%d, InitBackgroundVal=%d\n",
            defColour, UserDefinedBGColor, defColour);
    return 103;
  }
  *BackgroundVal = v;
  *DoGetBackground = 1;
  // The side levels are plain means of their strips; the outlier window used for the overall level
  // is not applied to them.
  if (s > 0) {
    *BackgroundValL = static_cast<int>(static_cast<float>(sumL) / static_cast<float>(s * H) + 0.5f);
    *BackgroundValR = static_cast<int>(static_cast<float>(sumR) / static_cast<float>(s * H) + 0.5f);
  } else {
    *BackgroundValL = *BackgroundValR = v;
  }

  // The edge counts allowed scale with the sample, with floors for small ones. A sample of 850 by
  // 100 has an area of 85000, which gives T20 = 136 and T40 = 238.
  const int T20 = std::max(20, Round(0.0016 * area));
  const int T40 = std::max(40, Round(0.0028 * area));
  const int T4 = std::max(4, Round(0.0005 * area));
  const int F = H > 4 ? H - 4 : 1;
  // T8 and T5 limit how many more edges the horizontal pass may find than the vertical one. For
  // 850 by 100 they are 8 and 5 percent of 842 * 96, or 6467 and 4042.
  const int T8 = std::max(20, Round(0.08 * (W - 8) * F));
  const int T5 = std::max(20, Round(0.05 * (W - 8) * F));
  // The 44 columns around mid-width are not counted as texture; cdcDetectBGCalibrationLine starts
  // its search for the stripe there. For W = 850 these are columns 403 to 446.
  const int skip0 = std::max(0, W / 2 - 22), skip1 = std::min(W, W / 2 + 22);

  uint8_t* pBGEdge = static_cast<uint8_t*>(cdcAllocInternal(nullptr, static_cast<uint64_t>(area)));
  if (pBGEdge == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(area));
    return -9;
  }
  // n is the threshold under test. hv stays 1 while both directions are tried, and once it drops
  // to 0 it is not raised again. pH and pV hold earlier counts, which show whether raising n still
  // removes edges.
  int n = 8, hv = 1, trial = 0, lowered = 0;
  int64_t pH = 0, pV = 0;
  int m = 0;
  bool ok = false;
  for (;;) {
    int64_t cH = 0, cV = 0;
    if (hv) {
      // Both directions write to the same map, so it is cleared before each run to keep one count
      // out of the other.
      std::memset(pBGEdge, 0, static_cast<size_t>(area));
      msg = cdcGetEdges(nDoUseBackgroundLum, 1, lum.px, pBGEdge, W, H, W, W, n, *BackgroundValL, *BackgroundValR);
      if (msg != 1) break;
      cH = CountMarked(pBGEdge, W, H, skip0, skip1);
    }
    std::memset(pBGEdge, 0, static_cast<size_t>(area));
    msg = cdcGetEdges(nDoUseBackgroundLum, 0, lum.px, pBGEdge, W, H, W, W, n, *BackgroundValL, *BackgroundValR);
    if (msg != 1) break;
    cV = CountMarked(pBGEdge, W, H, skip0, skip1);
    // The surplus of edges across the feed direction. On backings up to level 96 a large surplus
    // sends the search to the vertical branch; lighter backings stay with both directions whatever
    // the surplus.
    const int64_t d = cH - cV;
    bool done = false;
    if (hv && (v > 96 || (d <= T8 && (d <= T5 || cV > T4)))) {
      // A backing this quiet at 8 gets one try at 7. The continue skips ++trial, so 7 again counts
      // as a first trial, and lowered prevents a second step down.
      if (trial == 0 && lowered == 0 && cV == 0 && cH <= T5) {
        n -= 1;
        lowered = 1;
        continue;
      }
      // Raising n goes on while too many edges remain and the last step removed more than 4 of
      // them. Once the count stalls, the current n is taken even if it is above T20.
      if (cH > T20 && (trial == 0 || pH - cH > 4)) {
        pH = cH;
        n += 2;
      } else {
        // With v = 50, T20 = 136 and counts of 500 at n = 8 and 100 at n = 10, the search stops at
        // 10 and m becomes 16. An m above 32 is not accepted, and n climbs on until the loop gives
        // up.
        m = n + (v <= 64 ? 6 : v <= 96 ? 5 : v <= 160 ? 3 : 1);
        if (m <= 32) {
          *DoDetectHorizontal = 1;
          ok = done = true;
        } else {
          pH = cH;
          n += 2;
        }
      }
    } else {
      // Still too many vertical edges: horizontal detection is dropped for the remaining trials
      // and n is raised. Otherwise the result holds for vertical edges only, with a fixed margin
      // of 3 and a limit of 30.
      if (cV > T20 && (trial == 0 || pV - cV > 4)) {
        hv = 0;
        n += 2;
      } else {
        *DoDetectHorizontal = 0;
        m = n + 3;
        ok = m <= 30;
        done = true;
      }
    }
    if (done) break;
    ++trial;
    // This bounds the loop. ok is still false here, so the luminance thresholds keep their
    // defaults.
    if (n > 32) {
      *DoDetectHorizontal = hv;
      break;
    }
    pV = cV;
  }
  // The breaks on a failed edge pass lead here too, so the map is freed before msg is returned.
  FreeMemoryInternal(pBGEdge);
  if (msg != 1) return msg;
  // Without side detection the threshold gets 2 more steps, capped at 32: m = 16 gives 18, and 19
  // for BackgroundLumVDiff. With side detection it stays at 16.
  if (ok) {
    *BackgroundLumDiff = nDoDetectSide ? m : std::min(m + 2, 32);
    *BackgroundLumVDiff = m + 3;
    msg = 1;
  } else {
    CDC_LOG(kUnit, 3, "Warning!! Detect Lum background difference failed!\n");
    msg = 103;
  }
  // Released early so that the luminance and chrominance samples are not held together. The null
  // pointer keeps the destructor from freeing the block again.
  FreeMemoryInternal(lum.px);
  lum.px = nullptr;

  if (nDoUseBackgroundChr && (nChannels == 3 || nChannels == 4)) {
    // pBackground is checked only here, so a call that does not ask for chrominance, or has one
    // channel, may leave it null.
    if (pBackground == nullptr || nWidth <= 0 ||
        static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nWidth) * nChannels) {
      CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
      return -2;
    }
    Sample chr;
    int cmsg = MakeSample(&chr, pBackground, nChannels, nChannelSeq, nWidth, nBytesPerLine, nLines, nXRes, nYRes, true,
                          nCbStep, nCrStep);
    if (cmsg != 1) return cmsg;
    const uint64_t bytes = static_cast<uint64_t>(chr.w) * static_cast<uint64_t>(chr.h);
    uint8_t* edge = static_cast<uint8_t*>(cdcAllocInternal(nullptr, bytes));
    if (edge == nullptr) {
      CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
      return -9;
    }
    int64_t prev = 0;
    int c = 6;
    bool found = false;
    for (; c < 22; ++c) {
      std::memset(edge, 0, bytes);
      cmsg = cdcGetEdgesChrominance(chr.px, edge, chr.w, chr.h, chr.w, chr.w, c);
      if (cmsg != 1) break;
      const int64_t k = CountMarked(edge, chr.w, chr.h, 0, 0);
      // The first pass has no earlier count to compare with, so c = 7 is the lowest that can be
      // found. With T40 = 238 and counts of 900, 200 and 198 the search stops at c = 8, since only
      // the last step removes 4 or fewer; for v = 80 the result is 8 + 7 = 15.
      if (c > 6 && k <= T40 && prev - k <= 4) {
        found = true;
        break;
      }
      prev = k;
    }
    FreeMemoryInternal(edge);
    if (cmsg != 1) return cmsg;
    if (found) {
      *BackgroundChrDiff = c + (v <= 64 ? 11 : v <= 96 ? 7 : 3);
      msg = 1;
    } else {
      CDC_LOG(kUnit, 3, "Warning!! Detect Chr background difference failed!\n");
      msg = 103;
    }
  }
  return msg;
}

// Gives the mean level of the outer 0.2 inch at each side and, as the difference, the mean
// absolute deviation from it. Pixels of 40 and 60 in equal numbers give a level of 50 and a
// difference of 10. If sampling fails, nFound stays 0 and both levels equal BackgroundVal.
int cdcGetBackgroundValueSide(const unsigned char* pSrc, int nDepth, int nChannels, int nChannelSeq, int nWidth,
                              int nBytesPerLine, int nLines, int nXRes, int nYRes, int BackgroundVal, int* nFound,
                              int* ValL, int* DiffL, int* ValR, int* DiffR) {
  (void)nDepth;
  if (nFound == nullptr || ValL == nullptr || DiffL == nullptr || ValR == nullptr || DiffR == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  *nFound = 0;
  *ValL = *ValR = BackgroundVal;
  *DiffL = *DiffR = 0;
  if (pSrc == nullptr || nWidth <= 0 || nLines <= 0 ||
      static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nWidth) * nChannels) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  Sample smp;
  const int msg =
      MakeSample(&smp, pSrc, nChannels, nChannelSeq, nWidth, nBytesPerLine, nLines, nXRes, nYRes, false, 0, 0);
  if (msg != 1) return msg;
  // In samples under 40 columns wide the two strips overlap, and under 20 each covers the full
  // width.
  const int W = smp.w, H = smp.h, s = std::min(W, 20);
  int64_t sumL = 0, sumR = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < s; ++x) {
      sumL += smp.px[static_cast<int64_t>(y) * W + x];
      sumR += smp.px[static_cast<int64_t>(y) * W + W - 1 - x];
    }
  const float n = static_cast<float>(s * H);
  *ValL = static_cast<int>(static_cast<float>(sumL) / n + 0.5f);
  *ValR = static_cast<int>(static_cast<float>(sumR) / n + 0.5f);
  *nFound = 1;
  // A second pass is needed because the deviations are taken from the finished, rounded means.
  int64_t dL = 0, dR = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < s; ++x) {
      dL += std::abs(*ValL - smp.px[static_cast<int64_t>(y) * W + x]);
      dR += std::abs(*ValR - smp.px[static_cast<int64_t>(y) * W + W - 1 - x]);
    }
  *DiffL = static_cast<int>(static_cast<float>(dL) / n + 0.5f);
  *DiffR = static_cast<int>(static_cast<float>(dR) / n + 0.5f);
  return 1;
}
