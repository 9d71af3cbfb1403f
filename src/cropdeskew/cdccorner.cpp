/*
 * cdccorner.cpp - corners and margins of a finished page
 *
 *   cdcDetectOutOfDocumentCorners   does a corner triangle of the output
 *                                   mask lie outside the document?
 *   cdcCheckBorderColor             is the border between two corners dark
 *                                   all along (then it is no corner)?
 *   cdcDetectCornerOfImage          depth profile of the dark backing that
 *                                   shows in a corner, cleaned of peaks/dips
 *   cdcCreateCornerFilter           ideal rounded or straight-cut shape
 *   cdcCheckCorner                  does the profile fit the shape?
 *   cdcFillCornerOfImage            paint the measured corner
 *   cdcFillFixedCornerOfImage       paint a given corner shape
 *   DoEdgeCleanup                   fixed margins of a whole page
 *
 * The corner kit works line by line: a line starts on the image edge and
 * runs inward; successive lines run along the edge away from the corner.
 * Luminance of a colour pixel here is (2 R + 5 G + B + 4) >> 3.
 *
 * Sound behaviour kept where a literal reading would fault:
 *  - cdcCheckCorner reads the filter only at indices 0 .. width - 1 and
 *    takes the values its margins hold (entry 0 before, 0 after) for shifted
 *    indices outside, and a filter area of 0 is no match (no division by 0).
 *  - DoEdgeCleanup counts the right margin back from the row's last pixel
 *    (not from the end of the padded line), touches a partial 1-bit byte
 *    only when the margin ends inside it, and refuses a null source with
 *    another destination and a line shorter than its pixels.
 */
#include "cropdeskew/cdccorner.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "frame/memory.h"

namespace {

const char kUnit[] = "CDCDocProcess";

// Logs the result code and hands it back, so an exit written as return Out(...) leaves its code in
// the log.
int Out(int r) {
  CDC_LOG_AS(kUnit, 4, "", "MSGOut: %d\n", r);
  return r;
}

// The cast truncates toward zero, so the rounding comes from the 0.5 that callers add first.
// Values beyond the int range are pinned to its ends, because casting them would be undefined.
inline int ToIntRound(double v) {
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// The weights add up to 8, so the shift by 3 gives a rounded average that stays within 0 to 255.
// With one channel pos is not read and may be null.
inline int CornerLum(const uint8_t* p, int channels, const int* pos) {
  if (channels == 1) return p[0];
  return (2 * p[pos[0]] + 5 * p[pos[1]] + p[pos[2]] + 4) >> 3;
}

/* Extends a profile over its margins: types 1 and 2 ramp in from the
 * corner side (before entry 0) and end at 0; others repeat the ends. */
void ExtendProfile(int* prof, int type, int width, int margin, int t) {
  // For types 1 and 2 the entries before the corner take the rounded midpoint between t and the
  // first depth: t = 40 and prof[0] = 21 give 31. The caller must own margin entries on both sides
  // of the profile.
  const int before = (type == 1 || type == 2) ? (t + prof[0] + 1) >> 1 : prof[0];
  const int after = (type == 1 || type == 2) ? 0 : prof[width - 1];
  for (int k = 1; k <= margin; ++k) prof[-k] = before;
  for (int k = 0; k < margin; ++k) prof[width + k] = after;
}

}  // namespace

// Scans one triangle per corner in a mask of one byte per pixel, where values below 2 count as
// outside the document. It stops at the first corner with enough of them, so the answer says that
// some corner is cut, not which one. The output is cleared before the arguments are checked, so a
// refused call also leaves 0.
int cdcDetectOutOfDocumentCorners(int* pnDoCutCorner, const uint8_t* pbyMask, int nWidth, int nHeight,
                                  int nBytesPerLine, int nLegX, int nLegY, double dShare) {
  CDC_LOG(kUnit, 4, "In\n");
  if (pnDoCutCorner) *pnDoCutCorner = 0;
  if (!pnDoCutCorner || !pbyMask || nWidth < 1 || nHeight < 1 || nBytesPerLine < 1) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return Out(-2);
  }
  const int W = nWidth, H = nHeight;
  // The scanned triangle has legs 10 percent longer than the nominal ones, while the threshold
  // below is built from the nominal legs.
  const int B = ToIntRound(1.1 * nLegX + 0.5);
  const int N = ToIntRound(1.1 * nLegY + 0.5);
  const double pd = static_cast<double>(nLegY) * dShare * 0.97 * nLegX + 0.5;
  // P is a share of the rectangle spanned by the legs, and halving it gives the share of the
  // triangle. Legs of 100 by 100 with dShare 0.8 give P = 7760 and a threshold T of 3880 pixels.
  const int64_t P = pd >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(pd);
  const int64_t T = P >> 1;
  int doCut = 0;
  if (B >= 1 && N >= 1 && P >= 2) {
    // Slope of the cut in columns per row, in units of 1/2048, so that the row loop needs integers
    // only. With B = N = 110, q is 2048, and row 10 loses (1024 + 20480) >> 11 = 10 columns,
    // leaving 100.
    const int64_t q = static_cast<int64_t>(static_cast<double>(B) / N * 2048 + 0.5);
    const int rows = std::min(N, H);
    for (int corner = 0; corner < 4 && !doCut; ++corner) {
      // Bit 1 of the corner number selects the bottom edge and bit 0 the right edge. Rows are
      // counted from the chosen edge inward, so the same slope serves all four corners.
      const bool bottom = corner >= 2, right = (corner & 1) != 0;
      int64_t count = 0;
      for (int k = 0; k < rows; ++k) {
        const int64_t cut = (1024 + static_cast<int64_t>(k) * q) >> 11;
        const uint8_t* row = pbyMask + static_cast<int64_t>(bottom ? H - 1 - k : k) * nBytesPerLine;
        int64_t x0, x1;
        if (!right) {
          x0 = 0;
          // The lower bound of 1 keeps column 0 in the count even where the slope has used up the
          // whole leg, and W keeps the scan inside the row.
          x1 = std::clamp<int64_t>(B - cut, 1, W);
        } else {
          x0 = std::max<int64_t>(W - B + cut, 0);
          x1 = W;
        }
        for (int64_t x = x0; x < x1; ++x) count += row[x] < 2;
      }
      if (count >= T) doCut = 1;
    }
  }
  *pnDoCutCorner = doCut;
  CDC_LOG(kUnit, 5, "DoCutCorner=%d\n", doCut);
  return Out(1);
}

// Counts the lines that are dark over enough of their length and clears both flags when there are
// enough such lines. The flags are not set to 1 here, so the caller must initialise them;
// otherwise they keep their values.
int cdcCheckBorderColor(int* pnDoDetect1, int* pnDoDetect2, const uint8_t* pSrc, int nChannels,
                        const int* pnChannelOrder, int nLines, int nLength, long lLineStep,
                        double dNearWeight, long lPixelStep, int nUnused1, int nUnused2, int nMinLines,
                        int nMinDark) {
  (void)nUnused1;
  (void)nUnused2;
  CDC_LOG(kUnit, 4, "In\n");
  // An empty border is a success, decided before the pointers are checked, and leaves both flags
  // as they were.
  if (nLines < 1 || nLength < 1) return Out(1);
  if (!pnDoDetect1 || !pnDoDetect2 || !pSrc || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
      (nChannels != 1 && !pnChannelOrder)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    return Out(-2);
  }
  int darkLines = 0;
  for (int i = 0; i < nLines; ++i) {
    const uint8_t* line = pSrc + static_cast<int64_t>(i) * lLineStep;
    int dark = 0, nearDark = 0;
    for (int j = 0; j < nLength; ++j) {
      const int y = CornerLum(line + static_cast<int64_t>(j) * lPixelStep, nChannels, pnChannelOrder);
      if (y < 64)
        ++dark;
      else if (y <= 71)
        ++nearDark;
    }
    // Pixels of luminance 64 to 71 count only in part. With a weight of 0.5, a line of 90 dark and
    // 5 nearly dark pixels scores 90 + 3 = 93 against nMinDark.
    if (dark + static_cast<int>(nearDark * dNearWeight + 0.5) >= nMinDark) ++darkLines;
  }
  if (darkLines >= nMinLines) {
    *pnDoDetect1 = 0;
    *pnDoDetect2 = 0;
  }
  CDC_LOG(kUnit, 5, "pnDoDetect1[0] = %d, pnDoDetect2[0] = %d\n", *pnDoDetect1, *pnDoDetect2);
  return Out(1);
}

// Measures one depth per line, decides whether the depths can be a corner, then smooths out single
// outliers. pnProfile points at entry 0 and needs nMargin writable entries before it and nWidth +
// nMargin from it. The flag is only raised here, so the caller must clear it beforehand.
int cdcDetectCornerOfImage(int* pnHasDetected, int nType, int* pnProfile, const uint8_t* pCorner,
                           int nChannels, const int* pnChannelOrder, int nAvailLines, int nAvailDepth,
                           long lLineStep, long lPixelStep, int nResolutionX, int nResolutionY, int nWidth,
                           int nMargin, int nFullDepth, int nLookAhead) {
  CDC_LOG(kUnit, 4, "In\n");
  if (nAvailLines < 1 || nAvailDepth < 1 || nWidth < 1 || nFullDepth < 1) return Out(1);
  const int u = static_cast<int>(0.02 * nResolutionX + 0.5);
  const int o = static_cast<int>(0.02 * nResolutionY + 0.5);
  // The spare u lines and o depth steps matter for the look-ahead: the deepest read is at t - 1 +
  // la, and since la is at most o when o is positive, it stays inside nAvailDepth.
  if (!pnHasDetected || !pnProfile || !pCorner || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
      (nChannels != 1 && !pnChannelOrder) || nResolutionX == 0 || nResolutionY == 0 || nMargin < 0 ||
      nLookAhead < 0 || static_cast<int64_t>(nAvailLines) < int64_t(nWidth) + nMargin + u ||
      static_cast<int64_t>(nAvailDepth) < int64_t(nFullDepth) + nLookAhead + o) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    return Out(-2);
  }
  // Reach, in lines, of the neighbour search in the peak and dip passes. It is held to the margin,
  // with 1 as the least.
  const int A = std::clamp(u, 1, std::max(nMargin, 1));
  const int t = nFullDepth + nLookAhead;
  const int la = o < 1 ? 0 : std::min(nLookAhead, o);
  const int lines = nWidth + nMargin;
  int* prof = pnProfile;

  /* Profile: walk inward until the paper starts. */
  for (int i = 0; i < lines; ++i) {
    const uint8_t* line = pCorner + static_cast<int64_t>(i) * lLineStep;
    // lastDark is the fallback depth when no paper is met within t steps. It stops at the last
    // dark pixel, so a mid-grey run at the end of the walk does not add to the depth.
    int lastDark = 0, depth = -1;
    for (int p = 1; p <= t && depth < 0; ++p) {
      const uint8_t* px = line + static_cast<int64_t>(p - 1) * lPixelStep;
      const uint8_t* ah = line + static_cast<int64_t>(p - 1 + la) * lPixelStep;
      if (nChannels == 1) {
        const int v = px[0];
        // Below 64 is backing and above 95 is paper, which ends the depth before this pixel.
        // Values between are judged by the pixel la steps further in: 80 here and 110 there differ
        // by 30, so the depth ends with this pixel included. Without such a jump the walk goes on.
        if (v < 64) {
          lastDark = p;
        } else if (v > 95) {
          depth = p - 1;
        } else if (std::abs(v - ah[0]) > 23) {
          depth = p;
        }
      } else {
        const int r = px[pnChannelOrder[0]], g = px[pnChannelOrder[1]], b = px[pnChannelOrder[2]];
        // Backing needs all three channels dark, but a single bright channel is enough for paper,
        // so strongly coloured paper also ends the walk.
        if (r < 64 && g < 64 && b < 64) {
          lastDark = p;
        } else if (r > 95 || g > 95 || b > 95) {
          depth = p - 1;
        } else {
          const int drg = std::abs(r - g), dgb = std::abs(g - b), drb = std::abs(r - b);
          const int ar = std::abs(r - ah[pnChannelOrder[0]]), ag = std::abs(g - ah[pnChannelOrder[1]]),
                    ab = std::abs(b - ah[pnChannelOrder[2]]);
          // A mid-tone pixel with a clear tint counts as paper, since the backing is taken as
          // neutral. The three differences add up to twice the spread between highest and lowest
          // channel, so a spread of 24 is enough: 90, 70, 66 gives 20 + 4 + 24 = 48.
          if (r + g + b > 71 && (drg > 47 || dgb > 47 || drb > 47 || drg + dgb + drb > 47))
            depth = p;
          else if (ar > 47 || ag > 47 || ab > 47 || ar + ag + ab > 71)
            depth = p;
        }
      }
    }
    prof[i] = depth < 0 ? lastDark : depth;
  }

  /* Decision: a corner is neither a full dark border nor a deep band. */
  int F = 0, minDepth = nFullDepth;
  for (int i = 0; i < nWidth; ++i) {
    // Lines that are dark over the full depth. Many of them mean a dark border along the edge,
    // while a large minimum depth means a band that runs across all lines.
    F += prof[i] >= nFullDepth;
    minDepth = std::min(minDepth, prof[i]);
  }
  const int pF = (F * 100 + nWidth / 2) / nWidth;
  const int Dplus = static_cast<int>(0.06 * nResolutionX + 0.5);
  // The cast truncates toward zero, so at a resolution of 300 this is -5 and not -6. Dplus is then
  // 18 and the stricter count limit 13.
  const int Dminus = static_cast<int>(-0.02 * nResolutionX + 0.5);
  const int E = std::max(0, minDepth);
  const int pE = (E * 100 + nFullDepth / 2) / nFullDepth;
  const int G6 = static_cast<int>(0.06 * nResolutionY + 0.5);
  const int G2 = static_cast<int>(-0.02 * nResolutionY + 0.5);
  // Each measure is refused only when its absolute size and its percentage are both too high, at
  // two levels. At a resolution of 300 and nWidth 60, F = 15 is 25 percent and passes, as it is
  // below 18 and below 40 percent; F = 24 is 40 percent and fails.
  const bool corner = (F < Dplus || pF < 25) && (F < Dplus + Dminus || pF < 40) && (E < G6 || pE < 25) &&
                      (E < G6 + G2 || pE < 40);
  if (!corner) {
    // A refused profile is zeroed with its margins, so a later fill with it paints nothing. The
    // flag is left untouched.
    for (int i = -nMargin; i < nWidth + nMargin; ++i) prof[i] = 0;
    CDC_LOG(kUnit, 1, "Warning!!No corner is detected!!\n");
    CDC_LOG(kUnit, 5, "pnHasDetected[0] = %d\n", *pnHasDetected);
    return Out(1);
  }
  *pnHasDetected = 1;
  // The margins must be filled before the passes below, which read up to A entries past either
  // end.
  ExtendProfile(prof, nType, nWidth, nMargin, t);

  /* Peaks: a line far deeper than a neighbour on both sides. */
  std::vector<int> copy(prof - nMargin, prof + nWidth + nMargin);
  int* cp = copy.data() + nMargin;
  const int J = static_cast<int>(0.04 * nResolutionY + 0.5) - 1;
  for (int i = 0; i < nWidth; ++i) {
    bool hasB = false, hasA = false;
    int bestB = 0, exB = 0, bestA = 0, exA = 0;
    for (int d = 1; d <= A && i - d >= -nMargin; ++d) {
      const int ex = prof[i] - prof[i - d];
      // Keeps the shallowest neighbour within reach; the strict comparison lets the nearest one
      // win a tie.
      if (!hasB || ex > exB) hasB = true, bestB = i - d, exB = ex;
    }
    for (int d = 1; d <= A && i + d < nWidth + nMargin; ++d) {
      const int ex = prof[i] - prof[i + d];
      if (!hasA || ex > exA) hasA = true, bestA = i + d, exA = ex;
    }
    // Both sides must be shallower by more than J, so a real step in the profile, deep on one
    // side, survives. A depth of 40 between neighbours of 5 and 8 becomes (5 + 8 + 1) >> 1 = 7.
    if (hasB && hasA && exB > J && exA > J) cp[i] = (prof[bestB] + prof[bestA] + 1) >> 1;
  }
  std::copy(copy.begin(), copy.end(), prof - nMargin);
  // Entry 0 or the last entry may have changed, so the margins are derived again before the dip
  // pass reads them.
  ExtendProfile(prof, nType, nWidth, nMargin, t);

  /* Dips: a line far shallower than a neighbour on both sides. */
  for (int i = 0; i < nWidth; ++i) {
    // INT32_MIN marks a side without a deeper neighbour. Unlike the peak pass, this one takes the
    // nearest neighbour that is at least o deeper, not the most extreme one.
    int before = INT32_MIN, after = INT32_MIN;
    for (int d = 1; d <= A && i - d >= -nMargin; ++d)
      if (prof[i - d] - prof[i] >= o) {
        before = prof[i - d];
        break;
      }
    for (int d = 1; d <= A && i + d < nWidth + nMargin; ++d)
      if (prof[i + d] - prof[i] >= o) {
        after = prof[i + d];
        break;
      }
    cp[i] = (before != INT32_MIN && after != INT32_MIN) ? (before + after + 1) >> 1 : prof[i];
  }
  std::copy(cp, cp + nWidth, prof);
  ExtendProfile(prof, nType, nWidth, nMargin, t);

  // The cap comes last because depths up to nFullDepth + nLookAhead are needed by the comparisons
  // above.
  for (int i = -nMargin; i < nWidth + nMargin; ++i) prof[i] = std::min(prof[i], nFullDepth);
  CDC_LOG(kUnit, 5, "pnHasDetected[0] = %d\n", *pnHasDetected);
  return Out(1);
}

// Writes the ideal depth per line, deepest at entry 0 and falling to 0. With a profile the size is
// fitted to it; with a null profile, or one too small to trust, the nominal nWidth by nDepth shape
// is used. pnFilter needs nMargin entries on both sides of its nWidth.
int cdcCreateCornerFilter(int nType, int* pnFilter, const int* pnProfile, int nWidth, int nMargin, int nDepth,
                          int nMinWidth, int nMinDepth) {
  CDC_LOG(kUnit, 4, "In\n");
  if (nType < 0 || nType > 2) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return Out(-2);
  }
  if (nWidth < 1 || nDepth < 1) return Out(1);
  if (!pnFilter || nMargin < 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    return Out(-2);
  }
  // Type 0 ends with this all-zero filter, and for the other types the entries past the fitted
  // width keep these zeros.
  for (int i = -nMargin; i < nWidth + nMargin; ++i) pnFilter[i] = 0;
  if (nType == 0) return Out(1);
  int width = nWidth, depth = nDepth;
  if (pnProfile) {
    if (nType == 1) {
      int64_t S = 0;
      for (int i = 0; i < nWidth; ++i) S += pnProfile[i];
      // The radius follows from the area of the profile, so it grows with the square root of the
      // sum: S = 1000 gives 59. It is used only when it reaches both minimums, and is then capped
      // by the nominal size.
      const int r = static_cast<int>(std::sqrt(3.49485 * static_cast<double>(std::max<int64_t>(S, 0))) + 0.5);
      if (r >= nMinWidth && r >= nMinDepth) width = depth = std::min({r, nWidth, nDepth});
    } else {
      const int thD = static_cast<int>(0.7 * nMinDepth + 0.5);
      const int thW = static_cast<int>(0.7 * nMinWidth + 0.5);
      int c = 0;
      for (int i = 0; i < nWidth; ++i) c += pnProfile[i] >= thD;
      int wLeg = 0, dLeg = 0;
      // Counting lines of at least thD misses the shallow end of a straight cut, and adding thD
      // makes up for it at 45 degrees. With nMinDepth 10, thD is 7; depths falling from 30 to 1
      // give c = 24 and a leg of 31 before the cap.
      if (c > nMinWidth) wLeg = std::min(thD + c, nWidth);
      /* Depths reached by every one of the first thW lines. */
      int d = nDepth;
      const int lead = std::min(std::max(thW, 0), nWidth);
      for (int i = 0; i < lead; ++i) d = std::min(d, std::max(pnProfile[i], 0));
      if (d > nMinDepth) dLeg = std::min(thW + d, nDepth);
      // Both legs must qualify, otherwise the nominal size stays for both; a fitted leg is not
      // paired with a nominal one.
      if (c > nMinWidth && d > nMinDepth && wLeg >= nMinWidth && dLeg >= nMinDepth) {
        width = wLeg;
        depth = dLeg;
      }
    }
  }
  int* f = pnFilter;
  const int w = width, dp = depth, type = nType;
#pragma omp parallel for schedule(static) if (w >= 4096)
  for (int i = 0; i < w; ++i) {
    int v;
    if (type == 1) {
      // x runs from -1 toward 0, so the arc height v grows from 0 and the depth dp - v shrinks.
      // With w = dp = 40, entry 0 is 40 and entry 20 is 40 - 35 = 5.
      const double x = static_cast<double>(i) / w - 1.0;
      v = static_cast<int>(dp * std::sqrt(1.0 - x * x) + 0.5);
    } else {
      v = static_cast<int>(static_cast<double>(i) * dp / w + 0.5);
    }
    f[i] = dp - std::min(dp, v);
  }
  // Repeats the deepest entry before the corner, while the margin after the shape stays 0.
  // cdcCheckCorner assumes the same values for indices outside the filter.
  for (int k = 1; k <= nMargin; ++k) pnFilter[-k] = pnFilter[0];
  return Out(1);
}

// Slides the filter along the edge and in depth and accepts the first position where the overlap,
// less a penalty for excess, covers enough of both profile and filter. The flag is only raised, so
// a caller must clear it first; a mismatch still returns 1.
int cdcCheckCorner(int* pnHasChecked, int nType, const int* pnProfile, int nWidth, int nDepth,
                   const int* pnFilter, int nCount, int nStep, double dWeight, int nShiftRange,
                   int nDepthRange, int nTailStart, int nMinDepth, int nMinFilterShare, int nMinProfileShare) {
  CDC_LOG(kUnit, 4, "In\n");
  if (nWidth < 1 || nDepth < 1 || (nMinFilterShare < 1 && nMinProfileShare < 1)) return Out(1);
  if (!pnHasChecked || !pnProfile || !pnFilter) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    return Out(-2);
  }
  const int* prof = pnProfile;
  if ((nType == 1 || nType == 2) && nCount > 0 && nStep > 0 && nWidth >= nCount) {
    auto mean = [&](int from) {
      int64_t s = 0;
      for (int i = 0; i < nCount; ++i) s += prof[from + i];
      return static_cast<int>((s + nCount / 2) / nCount);
    };
    const int v = mean(0), u = mean(std::max(0, nWidth / 2 - nCount / 2)), w = mean(nWidth - nCount);
    // A corner gets shallower away from the image corner, so a rise of nStep between start, middle
    // and end rules it out. The third test catches a slow rise: means of 10, 14 and 18 with nStep
    // 6 pass the first two, but 18 is at least 16.
    if (u >= nStep + v || w >= nStep + u || w >= nStep + v) {
      CDC_LOG(kUnit, 5, "pnHasChecked[0] = %d\n", *pnHasChecked);
      return Out(1);
    }
  }
  int64_t S = 0;
  for (int l = 0; l < nWidth; ++l) S += prof[l];
  const int shiftRange = std::max(nShiftRange, 0), depthRange = std::max(nDepthRange, 0);
  bool match = false;
  // S > 0 keeps an empty profile out of the search, where it would be a divisor.
  for (int j = -shiftRange; j <= shiftRange && S > 0 && !match; ++j) {
    for (int k = -depthRange; k <= depthRange && !match; ++k) {
      int64_t overlap = 0, area = 0, excess = 0;
      for (int l = 0; l < nWidth; ++l) {
        const int idx = l + j;
        const int base = idx < 0 ? pnFilter[0] : (idx >= nWidth ? 0 : pnFilter[idx]);
        const int f = std::clamp(base + k, 0, nDepth);
        overlap += std::min(prof[l], f);
        area += f;
        // Depth beyond the filter is penalised only where the filter itself is at least nMinDepth.
        // Lines before nTailStart where the filter is at full depth are exempt.
        if (prof[l] > f && f >= nMinDepth && (l >= nTailStart || f < nDepth)) excess += prof[l] - f;
      }
      if (area <= 0) continue;
      const int64_t e = static_cast<int64_t>(static_cast<double>(excess) * dWeight + 0.5);
      if (e >= overlap) continue;
      const int64_t good = (overlap - e) * 100;
      // Both shares are rounded percentages. With overlap 850, penalty 40, S = 1000 and area 900,
      // good is 81000, which is 81 percent of the profile and 90 percent of the filter.
      if ((good + S / 2) / S >= nMinProfileShare && (good + area / 2) / area >= nMinFilterShare) match = true;
    }
  }
  if (match) *pnHasChecked = 1;
  CDC_LOG(kUnit, 5, "pnHasChecked[0] = %d\n", *pnHasChecked);
  return Out(1);
}

namespace {

// Shared by both fill entries: smooths the depths with a moving average, then paints each line
// from the edge to its smoothed depth. Depths are capped at nMaxDepth while painting, but the copy
// in smoothOut is not capped.
int FillCorner(const int* prof, int* smoothOut, uint8_t* pCorner, int nChannels, int nLines, int nMaxDepth,
               long lLineStep, long lPixelStep, int nCount, const uint8_t* pbyColor, int nRadius) {
  if (nMaxDepth < 1 || nCount < 1 || nLines < 1) return Out(1);
  if (!prof || !pCorner || !pbyColor || nRadius < 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong arg.\n");
    return Out(-2);
  }
  const int n = std::min(nCount, nLines);
  const uint64_t bytes = uint64_t(n) * sizeof(int);
  OvBuffer<int> smooth(static_cast<int*>(cdcAllocInternal(nullptr, bytes)));
  if (!smooth) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
    return Out(-9);
  }
  int* sm = smooth.get();
  const int win = 2 * nRadius + 1;
  for (int i = 0; i < n; ++i) {
    int64_t s = 0;
    // Indices past the ends repeat the end entries, so the window holds win values at each line.
    // With radius 1 the depths 9, 6, 0 become 8, 5, 2.
    for (int d = -nRadius; d <= nRadius; ++d) s += prof[std::clamp(i + d, 0, n - 1)];
    sm[i] = static_cast<int>((s + win / 2) / win);
  }
  // The averages are complete in their own buffer by now, so smoothOut may be the same array as
  // prof.
  if (smoothOut) std::copy(sm, sm + n, smoothOut);
  if (nChannels == 1 || nChannels == 3 || nChannels == 4) {
#pragma omp parallel for schedule(static) if (int64_t(n) * std::min(nMaxDepth, 4096) >= 65536)
    for (int i = 0; i < n; ++i) {
      uint8_t* line = pCorner + static_cast<int64_t>(i) * lLineStep;
      // A zero or negative depth leaves the line unpainted.
      const int depth = std::min(sm[i], nMaxDepth);
      for (int j = 0; j < depth; ++j) {
        uint8_t* px = line + static_cast<int64_t>(j) * lPixelStep;
        // The colour is copied byte for byte, so pbyColor must hold nChannels bytes in the pixel's
        // own order.
        for (int c = 0; c < nChannels; ++c) px[c] = pbyColor[c];
      }
    }
  }
  return Out(1);
}

}  // namespace

int cdcFillCornerOfImage(const int* pnProfile, uint8_t* pCorner, int nChannels, int nLines, int nMaxDepth,
                         long lLineStep, long lPixelStep, int nCount, const uint8_t* pbyColor, int nRadius) {
  CDC_LOG(kUnit, 4, "In\n");
  return FillCorner(pnProfile, nullptr, pCorner, nChannels, nLines, nMaxDepth, lLineStep, lPixelStep, nCount,
                    pbyColor, nRadius);
}

// Unlike cdcFillCornerOfImage, this also returns the smoothed depths that were painted, through
// pnProfile, which may be null.
int cdcFillFixedCornerOfImage(const int* pnShape, int* pnProfile, uint8_t* pCorner, int nChannels, int nLines,
                              int nMaxDepth, long lLineStep, long lPixelStep, int nCount,
                              const uint8_t* pbyColor, int nRadius) {
  CDC_LOG(kUnit, 4, "In\n");
  return FillCorner(pnShape, pnProfile, pCorner, nChannels, nLines, nMaxDepth, lLineStep, lPixelStep, nCount,
                    pbyColor, nRadius);
}

namespace {

/* Sets or clears the bits of pixels [a, b) of a 1-bit row (MSB first). */
void FillBits(uint8_t* row, int64_t a, int64_t b, bool set) {
  if (a >= b) return;
  // Pixels 3 to 12 (a = 3, b = 13) touch bytes 0 and 1 with headBits 3 and tailBits 5, giving the
  // masks 0x1F and 0xF8.
  int64_t first = a >> 3, last = (b - 1) >> 3;
  const int headBits = static_cast<int>(a & 7), tailBits = static_cast<int>(((b - 1) & 7) + 1);
  // When both ends fall in one byte the two masks must be combined, or pixels outside the range
  // would change: a = 2, b = 5 gives 0x3F & 0xF8 = 0x38.
  if (first == last) {
    const uint8_t m = static_cast<uint8_t>((0xFF >> headBits) & (0xFF << (8 - tailBits)));
    row[first] = set ? (row[first] | m) : (row[first] & ~m);
    return;
  }
  if (headBits) {
    const uint8_t m = static_cast<uint8_t>(0xFF >> headBits);
    row[first] = set ? (row[first] | m) : (row[first] & ~m);
    ++first;
  }
  if (tailBits != 8) {
    const uint8_t m = static_cast<uint8_t>(0xFF << (8 - tailBits));
    row[last] = set ? (row[last] | m) : (row[last] & ~m);
    --last;
  }
  // Partial bytes have been stepped over by now, so last can lie below first when no whole byte
  // remains.
  if (last >= first) memset(row + first, set ? 0xFF : 0x00, size_t(last - first + 1));
}

}  // namespace

// Copies the page unless source and destination are the same buffer, then paints the four margins
// in the output's background colour. *plStatus is written only on refusal, so the return value is
// what tells success.
long DoEdgeCleanup(const unsigned char* pSrc, unsigned char* pDst, NIDATA* pNi, long* plStatus) {
  CDC_LOG(kUnit, 4, "In\n");
  if (!pDst || !pSrc || !pNi) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (plStatus) *plStatus = -1013;
    return -4001;
  }
  const int bits = pNi->InImage.BitsPerPixel;
  const int64_t width = pNi->InImage.Pixel, height = pNi->InImage.Line;
  const int64_t bpl = pNi->InImage.BytesPerLine;
  const int64_t rowBytes = (int64_t(bits) * width + 7) / 8;
  if (bpl < rowBytes) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    if (plStatus) *plStatus = -1007;
    return -4003;
  }
  // memcpy needs separate buffers: the two may be identical or fully apart, but must not partly
  // overlap.
  if (pDst != pSrc && height > 0 && bpl > 0) memcpy(pDst, pSrc, size_t(height * bpl));
  pNi->OutImage.ImageHeight = pNi->InImage.Line;
  pNi->OutImage.ImageWidth = pNi->InImage.Pixel;
  // Other pixel depths are still copied and get their output size, but no margins.
  if (bits != 1 && bits != 8 && bits != 24 && bits != 32) return 0;
  if (bits == 1) pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(pNi->InImage.BytesPerLine);
  if (width < 1 || height < 1) return 0;

  int64_t left = pNi->OutImage.Edge.Left, right = pNi->OutImage.Edge.Right;
  int64_t top = pNi->OutImage.Edge.Top, bottom = pNi->OutImage.Edge.Bottom;
  // Margins that would cross are replaced by two halves covering the whole width: 101 pixels give
  // 50 and 51. Without this the spans would start or end outside the row.
  if (left + right > width) {
    left = width / 2;
    right = width - left;
  }
  if (top + bottom > height) {
    top = height / 2;
    bottom = height - top;
  }
  const int64_t midEnd = height - bottom;
  auto row = [&](int64_t y) { return pDst + y * bpl; };

  if (bits == 1) {
    // Only the top bit of the background byte decides between setting and clearing the margin
    // bits.
    const bool set = (pNi->OutImage.BW.BackgroundOut & 0x80) != 0;
    for (int64_t y = 0; y < height; ++y) {
      if (y < top || y >= midEnd) {
        FillBits(row(y), 0, width, set);
      } else {
        FillBits(row(y), 0, left, set);
        FillBits(row(y), width - right, width, set);
      }
    }
    return 0;
  }
  if (bits == 8) {
    const uint8_t v = pNi->OutImage.Gray.BackgroundOut;
    for (int64_t y = 0; y < height; ++y) {
      if (y < top || y >= midEnd) {
        memset(row(y), v, size_t(width));
      } else {
        memset(row(y), v, size_t(left));
        memset(row(y) + (width - right), v, size_t(right));
      }
    }
    return 0;
  }
  /* Colour: paint one row of each kind and copy it; a 32-bit XRGB pixel
   * keeps its colour at bytes 1-3 and row copies start at byte 1. */
  const int bpp = bits / 8;
  const bool xrgb = bits == 32 && (pNi->InImage.ScanMode & 0x10) != 0;
  const int off = xrgb ? 1 : 0;
  const uint8_t col[3] = {pNi->OutImage.BackgroundR, pNi->OutImage.BackgroundG, pNi->OutImage.BackgroundB};
  // Writes the three colour bytes only, so the fourth byte of a 32-bit pixel in a painted row
  // keeps its value; copied rows take most of theirs from the template row.
  auto paint = [&](uint8_t* r, int64_t x0, int64_t x1) {
    for (int64_t x = x0; x < x1; ++x) memcpy(r + x * bpp + off, col, 3);
  };
  auto copySpan = [&](uint8_t* dst, const uint8_t* src, int64_t from, int64_t to) {
    // With a zero left margin and an offset of 1, from lies past to; without the test the length
    // would wrap to a huge size.
    if (to > from) memmove(dst + from, src + from, size_t(to - from));
  };
  const int64_t fullTo = std::min<int64_t>(bpl, off + bpl - off);
  for (int64_t y = 0; y < top; ++y) {
    if (y == 0)
      paint(row(0), 0, width);
    else
      copySpan(row(y), row(0), off, fullTo);
  }
  for (int64_t y = top; y < midEnd; ++y) {
    if (y == top) {
      paint(row(y), 0, left);
      paint(row(y), width - right, width);
    } else {
      // Row top is the template for the middle rows. Only its margin spans are copied, so the page
      // content between them stays.
      copySpan(row(y), row(top), off, left * bpp);
      copySpan(row(y), row(top), (width - right) * bpp + off, width * bpp);
    }
  }
  for (int64_t y = midEnd; y < height; ++y) {
    // Row 0 is a full background row only when there is a top margin. Otherwise it holds page
    // content, and the first bottom row is painted to serve as the template.
    if (top > 0) {
      copySpan(row(y), row(0), off, fullTo);
    } else if (y == midEnd) {
      paint(row(y), 0, width);
    } else {
      copySpan(row(y), row(midEnd), off, fullTo);
    }
  }
  return 0;
}
