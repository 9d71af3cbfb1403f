/*
 * cfpdetect.cpp - where the fan-fold paper begins and where a page ends
 *
 *   Profiles   cfpPositionHistogram, cfpGetPosition, cfpHolesHistogram,
 *              cfpSeekHolePos, cfpEdgeHistogram, cfpErodeLine, cfpDilateLine
 *   Searches   cfpTopSearch, cfpPageSearch
 *
 * Everything works on integer profiles of the stored rows: bright (paper)
 * pixels per row or column, dark neutral runs per row in the side margins
 * (the sprocket holes, through which the dark backing shows), and strong
 * horizontal contrast per row near the expected cut (print, which the cut
 * avoids). Lengths are fixed fractions of an inch, computed exactly.
 */
#include <cstdlib>
#include <cstring>

#include "features/cfp.h"
#include "features/cfplog.h"
#include "frame/memory.h"
#include "toolkit/com.h"

namespace {

// A level of 64 or more counts as paper and one below 48 as a possible hole; levels 48 to 63 are
// neither. A dark colour pixel must also have all three colours less than 12 away from its level.
constexpr int kPaperLevel = 64;
constexpr int kDarkLevel = 48;
constexpr int kTolerance = 12;

struct Pix {
  int channels;
  int pos[4];
};

// One channel needs no position table and succeeds at once. For colour, the result of the table
// lookup is passed on, and callers stop unless it is 1.
int MakePix(int channels, int seq, Pix* p) {
  p->channels = channels;
  p->pos[0] = p->pos[1] = p->pos[2] = p->pos[3] = 0;
  if (channels == 1) return 1;
  return comGetRGBChannelSequence(channels, static_cast<unsigned>(seq), p->pos);
}

// Weighs the three colours 1:2:1. Values 100, 200 and 40 at positions 0, 1 and 2 give (100 + 400 +
// 40) / 4 = 135.
inline int Level(const Pix& p, const uint8_t* px) {
  if (p.channels == 1) return px[0];
  return (px[p.pos[0]] + 2 * px[p.pos[1]] + px[p.pos[2]]) >> 2;
}

bool BadFormat(int depth, int channels) { return depth != 8 || (channels != 1 && channels != 3 && channels != 4); }

int Wrong() {
  CFP_LOG(1, "Error!! Wrong parameters.\n");
  return -2;
}

/* Zeroed int profile of n entries plus ext on each side; entry 0 at *pZero. */
int* Profile(int64_t n, int ext, int** pZero) {
  // The return value is the start of the block and is the pointer to free; *pZero is the one to
  // index, from -ext to n + ext - 1. Mixing them up would free an address inside the block.
  const int64_t bytes = (n + 2 * static_cast<int64_t>(ext)) * static_cast<int64_t>(sizeof(int));
  if (n <= 0 || bytes > INT32_MAX) return nullptr;
  int* p = static_cast<int*>(comAllocInternal(nullptr, static_cast<int>(bytes)));
  if (!p) {
    CFP_LOG(1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    return nullptr;
  }
  // The histogram functions add to what the profile holds, so it has to start at zero.
  memset(p, 0, static_cast<size_t>(bytes));
  *pZero = p + ext;
  return p;
}

/* Entries beyond both ends: the end values halved once more per step out. */
void ExtendHalving(int* prof, int n, int ext) {
  // The first entry outside repeats the end value and the next ones halve it: 800 continues as
  // 800, 400, 200. A window sum at the border thus fades out gradually. The shift stops at 30 to
  // stay below the width of an int.
  for (int i = 0; i < ext; ++i) {
    prof[-1 - i] = prof[0] >> (i > 30 ? 30 : i);
    prof[n + i] = prof[n - 1] >> (i > 30 ? 30 : i);
  }
}

}  // namespace

// The product is formed in 64 bits before rounding. A length of 2 at 200 dpi is (400 + 50) / 100 =
// 4 rows, and 1 at 150 dpi rounds 1.5 up to 2.
int cfpLen(int centi, int r) { return static_cast<int>((static_cast<int64_t>(centi) * r + 50) / 100); }

// One pass over the pixels fills either profile or both; a null one is skipped, but at least one
// must be given. Counts are added to the entries, so the caller clears them first.
int cfpPositionHistogram(const uint8_t* pRows, int nDepth, int nChannels, int nColorSeq, int nWidth, int nHeight,
                         int nWidthStep, int* pColProfile, int* pRowProfile) {
  if (!pRows || BadFormat(nDepth, nChannels) || nWidth <= 0 || nHeight <= 0 ||
      static_cast<int64_t>(nWidthStep) < static_cast<int64_t>(nChannels) * nWidth || (!pColProfile && !pRowProfile))
    return Wrong();
  Pix pix;
  const int rc = MakePix(nChannels, nColorSeq, &pix);
  if (rc != 1) return rc;
  for (int y = 0; y < nHeight; ++y) {
    const uint8_t* row = pRows + static_cast<int64_t>(y) * nWidthStep;
    int count = 0;
    for (int x = 0; x < nWidth; ++x) {
      if (Level(pix, row + static_cast<int64_t>(x) * nChannels) >= kPaperLevel) {
        ++count;
        if (pColProfile) ++pColProfile[x];
      }
    }
    if (pRowProfile) pRowProfile[y] += count;
  }
  return 1;
}

// Slides a window of 2n + 1 entries along the profile. The start is the first centre whose sum
// reaches the threshold and the end is one past the last, so weak stretches in between are
// included. For 0 0 3 3 3 0 with zeros outside, n = 1 and threshold 6, the sums are 0 3 6 9 6 3,
// giving start 2 and end 5.
int cfpGetPosition(const int* pProfile, int nCount, int n, int nThreshold, int nMinLength, int* pFound, int* pStart,
                   int* pEnd) {
  if (pFound) *pFound = 0;
  if (pStart) *pStart = 0;
  if (pEnd) *pEnd = nCount;
  if (!pProfile || nCount <= 0 || n < 0 || nThreshold < 0 || nMinLength < 0 || !pFound || (!pStart && !pEnd))
    return Wrong();
  int64_t sum = 0;
  for (int j = -n; j <= n; ++j) sum += pProfile[j];
  int start = -1;
  int end = -1;
  for (int k = 0; k < nCount; ++k) {
    // Adds the entry that comes in and takes off the one that leaves, so the cost does not grow
    // with n. This is why n entries must exist beyond both ends.
    if (k > 0) sum += static_cast<int64_t>(pProfile[k + n]) - pProfile[k - 1 - n];
    if (sum >= nThreshold) {
      if (start < 0) start = k;
      end = k + 1;
    }
  }
  // Too short a stretch is no error: the result is 1 with *pFound 0, and the start and end keep
  // the defaults 0 and nCount.
  if (start < 0 || (nMinLength > 0 && end - start < nMinLength)) return 1;
  *pFound = 1;
  if (pStart) *pStart = start;
  if (pEnd) *pEnd = end;
  return 1;
}

// Adds to each row's entry the length of its longest dark, neutral run, looking from the first
// paper pixel in the given direction. pStrip addresses the pixel where the walk begins, so for
// direction -1 it is the rightmost one. Rows without a fitting run add 0.
int cfpHolesHistogram(const uint8_t* pStrip, int nDepth, int nChannels, int nColorSeq, int nSpan, int nRows,
                      int nWidthStep, int nDirection, int nScanLength, int nPaperLevel, int nDarkLevel, int nTolerance,
                      int nShortest, int nLongest, int* pProfile) {
  if (!pStrip || BadFormat(nDepth, nChannels) || nSpan <= 0 || nRows <= 0 ||
      static_cast<int64_t>(nChannels) * nSpan > nWidthStep || !pProfile || (nDirection != 1 && nDirection != -1))
    return Wrong();
  Pix pix;
  const int rc = MakePix(nChannels, nColorSeq, &pix);
  if (rc != 1) return rc;
  const int64_t step = static_cast<int64_t>(nDirection) * nChannels;
  for (int y = 0; y < nRows; ++y) {
    const uint8_t* row = pStrip + static_cast<int64_t>(y) * nWidthStep;
    // A row without any paper pixel within the span is scanned from its first pixel.
    int64_t from = 0;
    for (int k = 0; k < nSpan; ++k) {
      if (Level(pix, row + k * step) >= nPaperLevel) {
        from = k;
        break;
      }
    }
    int best = 0;
    int run = 0;
    // Goes one step past the scan length with dark left false, so a run that reaches the end is
    // still closed and measured.
    for (int k = 0; k <= nScanLength; ++k) {
      bool dark = false;
      if (k < nScanLength) {
        const uint8_t* px = row + (from + k) * step;
        const int level = Level(pix, px);
        dark = level < nDarkLevel;
        if (dark && nChannels != 1)
          dark = abs(px[pix.pos[0]] - level) < nTolerance && abs(px[pix.pos[1]] - level) < nTolerance &&
                 abs(px[pix.pos[2]] - level) < nTolerance;
      }
      if (dark) {
        ++run;
      } else {
        // The upper limit is exclusive: with limits 16 and 64, a run of 63 counts and one of 64
        // does not.
        if (run >= nShortest && run < nLongest && run > best) best = run;
        run = 0;
      }
    }
    pProfile[y] += best;
  }
  return 1;
}

// Walks the runs at or above nLevel, takes those of fitting length as holes and places the page
// end midway between hole nHolesNum and the one after it. With 22 holes per page and centres at
// 50, 150, 250 and so on, holes 22 and 23 lie at 2150 and 2250, giving 2200. The outputs are
// written only on success, so the caller must preset them.
int cfpSeekHolePos(const int* pProfile, int nCount, int nHolesNum, int nLevel, int nShortest, int nLongest,
                   int* pFound, int* pPosition, int* pSize) {
  if (!pProfile || nCount <= 0 || nHolesNum <= 0 || nShortest >= nLongest || !pFound || !pPosition || !pSize)
    return Wrong();
  int64_t i = 0;
  int64_t mean = 0;
  int64_t prevCentre = 0;
  int64_t prevLength = 0;
  int j = 0;
  while (j < nCount) {
    if (pProfile[j] < nLevel) {
      ++j;
      continue;
    }
    int k = j;
    while (k < nCount && pProfile[k] >= nLevel) ++k;
    const int64_t length = k - j;
    if (length >= nShortest && length < nLongest) {
      // k is one past the run, so a hole on rows 40 to 59 gives (40 + 60 + 1) >> 1 = 50.
      const int64_t centre = (static_cast<int64_t>(j) + k + 1) >> 1;
      const int64_t diff = centre - prevCentre;
      if (i >= 3) {
        // From the fourth hole on, the spacing must stay within about half of the mean: against a
        // mean of 100, 150 passes and 151 ends the search without a position. The test for a mean
        // of zero or less stands before the division it protects.
        if (mean < nLongest || mean <= 0 || llabs(diff - mean) * 100 / mean > 50) return 1;
      }
      // Rounded running mean of the spacings. The first one is taken as it is; after 100, a
      // spacing of 103 gives (100 + 103 + 1) / 2 = 102.
      if (i >= 1) mean = ((i - 1) * mean + diff + i / 2) / i;
      if (i == nHolesNum) {
        *pPosition = static_cast<int>((centre + prevCentre) >> 1);
        *pSize = static_cast<int>((prevLength + length + 1) >> 1);
        *pFound = 1;
        return 1;
      }
      prevCentre = centre;
      prevLength = length;
      ++i;
    }
    j = k;
  }
  return 1;
}

// Counts, for each row, the pixels that differ strongly from the pixel nStep to their left or
// right, so printed rows score high and blank ones low. A pixel counts once even if both sides
// differ.
int cfpEdgeHistogram(const uint8_t* pRows, int nDepth, int nChannels, int nColorSeq, int nWidth, int nHeight,
                     int nWidthStep, int nPaperLevel, int nMargin, int nStep, int nLevelDiff, int nChannelDiff,
                     int* pProfile) {
  if (!pRows || BadFormat(nDepth, nChannels) || nWidth <= 0 || nHeight <= 0 ||
      static_cast<int64_t>(nChannels) * nWidth > nWidthStep || !pProfile)
    return Wrong();
  Pix pix;
  const int rc = MakePix(nChannels, nColorSeq, &pix);
  if (rc != 1) return rc;
  const int64_t ch = nChannels;
  // Colour pixels are also compared channel by channel, because two different colours can have
  // nearly the same level.
  auto strong = [&](const uint8_t* a, const uint8_t* b) {
    if (abs(Level(pix, a) - Level(pix, b)) >= nLevelDiff) return true;
    if (nChannels == 1) return false;
    for (int c = 0; c < 3; ++c)
      if (abs(a[pix.pos[c]] - b[pix.pos[c]]) >= nChannelDiff) return true;
    return false;
  };
  for (int y = 0; y < nHeight; ++y) {
    const uint8_t* row = pRows + static_cast<int64_t>(y) * nWidthStep;
    int left = -1;
    int right = -1;
    for (int x = 0; x < nWidth; ++x) {
      if (Level(pix, row + x * ch) >= nPaperLevel) {
        if (left < 0) left = x;
        right = x;
      }
    }
    int64_t x0 = 0;
    int64_t x1 = nWidth;
    if (left >= 0) {
      // Starts inside the paper by the margin plus the step, so neither the paper's own edge nor a
      // neighbour beyond it counts as print. A row without paper is examined over its full width
      // instead.
      x0 = static_cast<int64_t>(left) + nMargin + nStep;
      x1 = static_cast<int64_t>(right) - nMargin - nStep;
    }
    int count = 0;
    for (int64_t x = x0; x < x1; ++x) {
      const uint8_t* px = row + x * ch;
      if (strong(px, px - nStep * ch) || strong(px, px + nStep * ch)) ++count;
    }
    pProfile[y] += count;
  }
  return 1;
}

namespace {

// Each pass replaces an entry by the maximum or minimum of itself and its direct neighbours; the
// end entries have just one neighbour. For 1 5 2 the maximum gives 5 5 5 and the minimum 1 1 2.
// With no iterations the result is 1 and pDst is left unwritten.
int FilterLine(const int* pSrc, int* pDst, int nCount, int nIterations, bool takeMax) {
  if (nIterations <= 0) return 1;
  const int* src = pSrc;
  for (int it = 0; it < nIterations; ++it) {
    if (!src || !pDst || nCount <= 0) return Wrong();
    int prev = src[0];
    for (int k = 0; k < nCount; ++k) {
      const int cur = src[k];
      int v = cur;
      if (k > 0) v = takeMax ? (prev > v ? prev : v) : (prev < v ? prev : v);
      if (k + 1 < nCount) {
        const int next = src[k + 1];
        v = takeMax ? (next > v ? next : v) : (next < v ? next : v);
      }
      // Keeps the old value for the next entry, since from the second pass on source and
      // destination are the same array.
      prev = cur;
      pDst[k] = v;
    }
    src = pDst;
  }
  return 1;
}

}  // namespace

// Takes the maximum, so low stretches shrink from both ends by one entry per pass while high ones
// widen.
int cfpErodeLine(const int* pSrc, int* pDst, int nCount, int nIterations) {
  return FilterLine(pSrc, pDst, nCount, nIterations, true);
}

// Takes the minimum, so low stretches widen by one entry per pass and high ones shrink.
int cfpDilateLine(const int* pSrc, int* pDst, int nCount, int nIterations) {
  return FilterLine(pSrc, pDst, nCount, nIterations, false);
}

/* ---------------------------------------------------------------- searches */

int cfpTopSearch(const CFPSideState* st, const CFPInfo* pInfo, int rx, int ry, int* pFound, int* pFirstRow,
                 int* pLowerEnd) {
  (void)pInfo;
  *pFound = 0;
  // E is the half window in rows and T the bright pixels the whole window must hold. At 200 dpi E
  // is 4 and T is 384, an average of about 43 paper pixels in each of 9 rows, so isolated bright
  // specks do not pass for paper.
  const int E = cfpLen(2, ry) > 1 ? cfpLen(2, ry) : 1;
  const int T = static_cast<int>(rx * 0.48 * E + 0.5);
  const int n = st->nTopLines + st->nLines;
  int* prof = nullptr;
  int* mem = Profile(n, E, &prof);
  if (!mem) {
    CFP_LOG(1, "Warning!!Cropping Top failed! Use the default position. nMsg=%d\n", -9);
    return -9;
  }
  // The search also covers the rows kept above pOrigin, so positions in the profile are nTopLines
  // higher than row numbers.
  const uint8_t* rows = st->pOrigin - static_cast<int64_t>(st->nTopLines) * st->nWidthStep;
  int rc = cfpPositionHistogram(rows, 8, st->nChannels, st->nColorSeq, st->nWidth, n, st->nWidthStep, nullptr, prof);
  int found = 0, start = 0, end = n;
  if (rc == 1) {
    ExtendHalving(prof, n, E);
    rc = cfpGetPosition(prof, n, E, T, 0, &found, &start, &end);
  }
  FreeMemoryInternal(mem);
  if (rc != 1) {
    CFP_LOG(1, "Error!!Failed: nMsg=%d\n", rc);
    return rc;
  }
  // Converts back to rows counted from pOrigin; the first row is negative when the paper begins
  // among the rows above it. Without a find, the two positions are left unwritten.
  if (found) {
    *pFound = 1;
    *pFirstRow = start - st->nTopLines;
    *pLowerEnd = end - st->nTopLines;
  }
  return 1;
}

// Finds the paper's sides, sets a window for the cut, narrows it by the sprocket holes or else
// looks for the paper's end, and then picks the row with the least print. A step that gets no
// memory is logged and falls back to its default; any other failure ends the search.
int cfpPageSearch(const CFPSideState* st, const CFPInfo* pInfo, int rx, int ry, int nHoleDetection, int* pLeft,
                  int* pWidth, int* pCut, int* pLowerEnd, int* pLowerFound) {
  const int nLines = st->nLines;
  const int nWidth = st->nWidth;
  const int L = pInfo->nPaperLength;
  const int E = cfpLen(2, ry) > 1 ? cfpLen(2, ry) : 1;
  const int T = static_cast<int>(rx * 0.48 * E + 0.5);
  const int Ex = cfpLen(2, rx) > 1 ? cfpLen(2, rx) : 1;
  // Column sums grow with the number of rows, so this threshold follows ry, while T, which judges
  // rows, follows rx.
  const int Ts = static_cast<int>(ry * 0.48 * Ex + 0.5);
  const int Wmin = cfpLen(160, rx);
  const int G = cfpLen(24, ry);
  const int Hc = cfpLen(12, ry);
  const int S = cfpLen(60, rx);
  const int HxLo = cfpLen(8, rx) > 1 ? cfpLen(8, rx) : 1;
  const int HxHi = cfpLen(32, rx);
  const int Hy = cfpLen(8, ry) > 1 ? cfpLen(8, ry) : 1;
  const int Z = cfpLen(21, ry);
  const int Ec = cfpLen(1, rx) > 1 ? cfpLen(1, rx) : 1;
  const int K = cfpLen(8, rx);
  const int ch = st->nChannels;
  const int64_t ws = st->nWidthStep;
  const uint8_t* origin = st->pOrigin;
  int rc = 1;
  bool sideNoMemory = false;

  /* 1. sides */
  int left = 0;
  int width = nWidth;
  {
    // The sides are measured half an inch short of the paper length, but over at least one inch,
    // as far as rows are stored. For 2200 rows at 200 dpi that is 2100, which keeps the area
    // around the cut out of the sum.
    double inches = static_cast<double>(L) / ry - 0.5;
    if (inches < 1.0) inches = 1.0;
    int rows = static_cast<int>(inches * ry + 0.5);
    if (rows > nLines) rows = nLines;
    int* prof = nullptr;
    int* mem = Profile(nWidth, Ex, &prof);
    if (!mem) {
      CFP_LOG(1, "Warning!!Cropping Left and Right failed! Use the original width. nMsg=%d\n", -9);
      sideNoMemory = true;
    } else {
      rc = cfpPositionHistogram(origin, 8, ch, st->nColorSeq, nWidth, rows, st->nWidthStep, prof, nullptr);
      int found = 0, start = 0, end = nWidth;
      if (rc == 1) {
        ExtendHalving(prof, nWidth, Ex);
        rc = cfpGetPosition(prof, nWidth, Ex, Ts, Wmin, &found, &start, &end);
      }
      FreeMemoryInternal(mem);
      if (rc != 1) {
        CFP_LOG(1, "Error!!Failed: nMsg=%d\n", rc);
        return rc;
      }
      if (found) {
        left = start;
        width = end - start;
      } else {
        CFP_LOG(1, "Warning!!Cropping left and Right failed! Disable hole detection.\n");
        // The hole strips are placed relative to the paper's sides, so without sides there is
        // nothing to place them by.
        nHoleDetection = 0;
      }
    }
  }
  const int right = left + width;

  /* 2. cut window */
  int wmin = L - G > 0 ? L - G : 0;
  // Default window of 0.24 inch each way around the paper length: rows 2152 to 2248 for 2200 at
  // 200 dpi, cut short where the stored rows end.
  int wmax = L + G < nLines ? L + G : nLines;
  int lowerEnd = *pLowerEnd;
  int lowerFound = *pLowerFound;

  /* 3. holes */
  bool holeWindow = false;
  if (nHoleDetection) {
    const int H = pInfo->nHolesNum;
    const int P = static_cast<int>((2 * static_cast<int64_t>(L) + H) / (2 * static_cast<int64_t>(H)));
    // Each strip reaches S outside and S inside its edge of the paper, held to the image and to
    // the opposite edge. The right one mirrors the left.
    const int cL = left - S > 0 ? left - S : 0;
    const int spanL = (left + S < right - S ? left + S : right - S) - cL;
    const int cR = right + S < nWidth ? right + S : nWidth;
    const int spanR = cR - (left + S > right - S ? left + S : right - S);
    // The pitch must leave room for the shortest hole and a clearance on both sides. This also
    // keeps the longest hole allowed below above the shortest, as cfpSeekHolePos demands.
    if (P <= Hy + 2 * Hc) {
      CFP_LOG(1, "Warning!!The value of hole number or paper length is unreasonable, disable hole detection!!\n");
      if (sideNoMemory) CFP_LOG(1, "Warning!!Detect hole failed! Use the default position. nMsg=%d\n", -9);
    } else if (spanL < S || spanR < S) {
      CFP_LOG(1, "Warning!!The width is too small, disable hole detection!!\n");
    } else {
      int* profL = nullptr;
      int* profR = nullptr;
      int* memL = Profile(nLines, 0, &profL);
      int* memR = memL ? Profile(nLines, 0, &profR) : nullptr;
      if (!memR) {
        FreeMemoryInternal(memL);
        CFP_LOG(1, "Warning!!Detect hole failed! Use the default position. nMsg=%d\n", -9);
      } else {
        rc = cfpHolesHistogram(origin + static_cast<int64_t>(cL) * ch, 8, ch, st->nColorSeq, spanL, nLines,
                               st->nWidthStep, 1, S, kPaperLevel, kDarkLevel, kTolerance, HxLo, HxHi, profL);
        // The right strip starts at its last pixel and walks left, so both scans run from the
        // outside towards the middle of the paper.
        if (rc == 1)
          rc = cfpHolesHistogram(origin + static_cast<int64_t>(cR - 1) * ch, 8, ch, st->nColorSeq, spanR, nLines,
                                 st->nWidthStep, -1, S, kPaperLevel, kDarkLevel, kTolerance, HxLo, HxHi, profR);
        const int longest = cfpLen(32, ry) < P - 2 * Hc ? cfpLen(32, ry) : P - 2 * Hc;
        int fL = 0, pL = L, zL = Z, fR = 0, pR = L, zR = Z;
        if (rc == 1) rc = cfpSeekHolePos(profL, nLines, H, 1, Hy, longest, &fL, &pL, &zL);
        if (rc == 1) rc = cfpSeekHolePos(profR, nLines, H, 1, Hy, longest, &fR, &pR, &zR);
        FreeMemoryInternal(memL);
        FreeMemoryInternal(memR);
        if (rc != 1) {
          CFP_LOG(1, "Error!!Failed: nMsg=%d\n", rc);
          return rc;
        }
        // A position at 1.2 paper lengths or more is discarded. cfpContFormPaper counts on this
        // bound when it sizes a page buffer.
        const int64_t limit = (static_cast<int64_t>(L) * 12 + 5) / 10;
        if (fL && pL >= limit) fL = 0;
        if (fR && pR >= limit) fR = 0;
        int p = 0, z = 0;
        bool have = false;
        // When both sides give a position, the one nearer the paper length wins; on a tie it is
        // the right one.
        if (fL && fR) {
          have = true;
          if (llabs(static_cast<int64_t>(L) - pL) < llabs(static_cast<int64_t>(L) - pR)) {
            p = pL;
            z = zL;
          } else {
            p = pR;
            z = zR;
          }
        } else if (fL || fR) {
          have = true;
          p = fL ? pL : pR;
          z = fL ? zL : zR;
        }
        if (have) {
          // The cut may move by what the pitch leaves after one hole and two clearances. A pitch
          // of 100, a hole of 42 and clearances of 24 allow 10 rows, so position 2200 gives the
          // window 2190 to 2210. With nothing left, the cut stays at the position itself.
          int D = P - (z + 2 * Hc);
          if (D < 0) D = 0;
          wmin = p - D > Hc ? p - D : Hc;
          wmax = p + D < nLines - Hc ? p + D : nLines - Hc;
          holeWindow = true;
        }
      }
    }
  }

  /* 4. bottom */
  if (!holeWindow) {
    int* prof = nullptr;
    int* mem = Profile(nLines, E, &prof);
    if (!mem) {
      CFP_LOG(1, "Warning!!Cropping Bottom failed! Use the default position. nMsg=%d\n", -9);
    } else {
      rc = cfpPositionHistogram(origin, 8, ch, st->nColorSeq, nWidth, nLines, st->nWidthStep, nullptr, prof);
      int found = 0, start = 0, end = nLines;
      if (rc == 1) {
        ExtendHalving(prof, nLines, E);
        rc = cfpGetPosition(prof, nLines, E, T, 0, &found, &start, &end);
      }
      FreeMemoryInternal(mem);
      if (rc != 1) {
        CFP_LOG(1, "Error!!Failed: nMsg=%d\n", rc);
        return rc;
      }
      if (found) {
        // Replaces the end handed in by the caller; if nothing is found here, that earlier value
        // remains in force.
        lowerEnd = end;
        lowerFound = 1;
      }
    }
  }

  /* 5. cut */
  int cut = (wmin + wmax) / 2;
  // Paper that ends before the middle of the window is cut at its end.
  if (lowerEnd < cut) cut = lowerEnd;
  // Print is avoided only where the paper runs on more than 0.2 inch past the window; nearer its
  // end, the cut chosen above stands.
  if (!pInfo->nDisableCutting && lowerEnd > wmax + cfpLen(20, ry) && wmax > wmin) {
    // Stays half an inch inside the paper and at least Ec pixels from the ends of the row, because
    // cfpEdgeHistogram also reads pixels Ec to either side.
    const int c0 = Ec > left + cfpLen(50, rx) ? Ec : left + cfpLen(50, rx);
    const int c1 = right - cfpLen(50, rx) < nWidth - Ec ? right - cfpLen(50, rx) : nWidth - Ec;
    if (c1 - c0 < cfpLen(100, rx)) {
      CFP_LOG(1, "Warning!!The width is too small, disable cutting!!\n");
    } else {
      const int n = wmax - wmin;
      const int ext = E - 1;
      int* prof = nullptr;
      int* mem = Profile(n, ext, &prof);
      if (!mem) {
        CFP_LOG(1, "Warning!!Cutting failed! Use the default position. nMsg=%d\n", -9);
      } else {
        rc = cfpEdgeHistogram(origin + wmin * ws + static_cast<int64_t>(c0) * ch, 8, ch, st->nColorSeq, c1 - c0, n,
                              st->nWidthStep, kPaperLevel, cfpLen(10, rx), Ec, 24, 24, prof);
        if (rc != 1) {
          FreeMemoryInternal(mem);
          CFP_LOG(1, "Error!!Failed: nMsg=%d\n", rc);
          return rc;
        }
        // Repeats the end rows outwards so that W can sum a full set of 2 * ext + 1 rows at any
        // position in the window.
        for (int i = 0; i < ext; ++i) {
          prof[-1 - i] = prof[0];
          prof[n + i] = prof[n - 1];
        }
        auto W = [&](int i) {
          int64_t s = 0;
          for (int j = i - ext; j <= i + ext; ++j) s += prof[j];
          return s;
        };
        const int m = n >> 1;
        int cand = m;
        int64_t best = W(m);
        // A middle with fewer than K contrast pixels is taken at once. Otherwise the search moves
        // outwards in both directions and stops at the first row below K, or ends with the lowest
        // sum seen. The strict comparisons keep a tie at the row tested earlier, which is the one
        // nearer the middle or, at equal distance, the upper one.
        if (best >= K && m != 0) {
          for (int d = 1; d <= m; ++d) {
            int64_t v = W(m - d);
            if (v < best) {
              cand = m - d;
              best = v;
              if (v < K) break;
            }
            // For an even n the lower half is one row shorter: with n = 96 and m = 48, the last
            // step reaches row 0 above but would reach 96, outside the window, below.
            if (m + d < n) {
              v = W(m + d);
              if (v < best) {
                cand = m + d;
                best = v;
                if (v < K) break;
              }
            }
          }
        }
        FreeMemoryInternal(mem);
        cut = wmin + cand;
      }
    }
  }

  /* 6. a short remainder of the last page stays with it */
  if (pInfo->nIsFinished && lowerFound && cut < lowerEnd && lowerEnd <= cut + cfpLen(20, ry)) cut = lowerEnd;

  *pLeft = left;
  *pWidth = width;
  *pCut = cut;
  *pLowerEnd = lowerEnd;
  *pLowerFound = lowerFound;
  // The outputs are stored just before this point, so a failure returned earlier leaves the
  // caller's values as they were.
  return 1;
}
