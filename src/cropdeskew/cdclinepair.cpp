/*
 * cdclinepair.cpp - backings of thin lines along the feed direction
 *
 *   Detection      cdcIsLinePairsBGImage
 *   Backing line   cdcGetLinePairsBackground
 *   Re-measuring   cdcCompensateLinePairsBg
 *   Compensation   cdcGetBgCompensatedLine
 *
 * A line-pair backing changes strongly from column to column and hardly at
 * all from row to row. Against it the engine keeps one level per column.
 * The pattern can drift sideways during a batch: each strip is checked for
 * rows that are steady but no longer match the stored line, and once such
 * rows fill a tenth of the width for long enough (and before the document
 * arrives), the line is measured again from them.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdclog.h"
#include "cropdeskew/cdcparallel.h"
#include "frame/memory.h"

namespace {

// Each routine checks its arguments, then works on rows of 8-bit gray or colour pixels and writes
// its result into arrays of the caller. The detector compares pixels with their neighbours. The
// averaging routine turns a run of rows into one level per column, and the re-measuring routine
// picks such a run out of a strip and hands it to the averaging routine. The last routine stands
// apart: it reads one contiguous image and yields signed offsets instead of levels. No state is
// kept between calls. The result is 1 on success, 103 for too few rows, -2 or -4 for unusable
// arguments and -9 when memory runs out.
constexpr const char* kUnit = "CDCGetBackground";

bool ModeOk(int nDepth, int nChannels, int nChannelSeq) {
  return nDepth == 8 && (nChannels == 1 || nChannels == 3 || nChannels == 4) && nChannelSeq >= 0 && nChannelSeq <= 5 &&
         !(nChannels == 3 && nChannelSeq == 5);
}

/* Gray value, or the rounded luma of a colour pixel. */
struct Level {
  int ch, r, g, b;
  int operator()(const unsigned char* row, int x) const {
    const unsigned char* p = row + static_cast<int64_t>(x) * ch;
    if (ch == 1) return p[0];
    // The weights add up to 256, so the shift by 8 divides by their sum and 128 rounds. White
    // stays white: (255 * 256 + 128) >> 8 = 255.
    return (77 * p[r] + 150 * p[g] + 29 * p[b] + 128) >> 8;
  }
};

Level MakeLevel(int nChannels, int nChannelSeq) {
  int seq[4] = {0, 0, 0, 0};
  cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq);
  return Level{nChannels, seq[0], nChannels == 1 ? 0 : seq[1], nChannels == 1 ? 0 : seq[2]};
}

bool RowsGiven(unsigned char** ppRows, int n) {
  for (int i = 0; i < n; ++i)
    if (ppRows[i] == nullptr) return false;
  return true;
}

/* The line-pair sums of columns x0 .. x1-1, row by row: Hsum adds each
 * pixel's difference to its left neighbour (none for column 0), Vsum its
 * difference to the pixel above. The value is the gray level, or
 * R + 2G + B whose differences are quartered (arithmetic shift) first. */
constexpr int kPairBlock = 256;

template <int kCh>
void PairSums(unsigned char* const* ppRows, int nRows, const int* seq, int x0, int x1, int* Hsum, int* Vsum) {
  // A block that does not start at column 0 also reads the column before it, so that its first
  // pixel has a left neighbour. For x0 = 256 reading starts at column 255 and lead is 1, which is
  // why cur and prev have one entry more than a block.
  const int n = x1 - x0, from = x0 > 0 ? x0 - 1 : 0, lead = x0 - from;
  int cur[kPairBlock + 1], prev[kPairBlock + 1], hs[kPairBlock], vs[kPairBlock];
  for (int x = 0; x < n; ++x) hs[x] = vs[x] = 0;
  // The shift rounds towards minus infinity, so the sign matters for small steps: a colour
  // difference of -1 counts as 1 and one of +1 as 0.
  auto diff = [](int a, int b) { return kCh == 1 ? std::abs(a - b) : std::abs((a - b) >> 2); };
  for (int i = 0; i < nRows; ++i) {
    const unsigned char* p = ppRows[i] + static_cast<int64_t>(from) * kCh;
    for (int x = 0; x < n + lead; ++x, p += kCh) cur[x] = kCh == 1 ? p[0] : p[seq[0]] + 2 * p[seq[1]] + p[seq[2]];
    if (lead)
      for (int x = 0; x < n; ++x) hs[x] += diff(cur[x + 1], cur[x]);
    else
      for (int x = 1; x < n; ++x) hs[x] += diff(cur[x], cur[x - 1]);
    if (i >= 1)
      for (int x = 0; x < n; ++x) vs[x] += diff(cur[x + lead], prev[x + lead]);
    std::copy(cur, cur + n + lead, prev);
  }
  for (int x = 0; x < n; ++x) {
    Hsum[x0 + x] = hs[x];
    Vsum[x0 + x] = vs[x];
  }
}

}  // namespace

int cdcIsLinePairsBGImage(unsigned char** ppRows, int nDepth, int nChannels, int nChannelSeq, int nWidth, int nRows,
                          int nBytesPerLine, int nXRes, int nYRes, int* pnIsLinePair) {
  (void)nXRes;
  // Cleared before any check, so every failing return leaves "no line pair" behind.
  if (pnIsLinePair) *pnIsLinePair = 0;
  if (!ModeOk(nDepth, nChannels, nChannelSeq)) {
    CDC_LOG(kUnit, 1, "Error!! Unsopported mode.\n");
    return -4;
  }
  if (ppRows == nullptr || nWidth <= 1 || static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nWidth) * nChannels ||
      pnIsLinePair == nullptr || nRows < 0 || !RowsGiven(ppRows, nRows)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  // At 300 dpi this asks for 12 rows. The floor of 2 holds at any resolution, because the vertical
  // mean below divides by nRows - 1.
  if (nRows < std::max(2, static_cast<int>(0.04 * nYRes + 0.5))) {
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    return 103;
  }
  const uint64_t bytes = 2 * static_cast<uint64_t>(nWidth) * sizeof(int);
  int* pnLineMem = static_cast<int*>(cdcAllocInternal(nullptr, bytes));
  if (pnLineMem == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(bytes));
    return -9;
  }
  int* Hsum = pnLineMem;
  int* Vsum = pnLineMem + nWidth;
  std::fill(pnLineMem, pnLineMem + 2 * static_cast<int64_t>(nWidth), 0);
  int seq[4] = {0, 0, 0, 0};
  cdcGetRGBChannelSequence(nChannels, nChannelSeq, seq);
  /* Blocks of columns, each read row by row, to whichever thread is free. */
  const int blocks = (nWidth + kPairBlock - 1) / kPairBlock;
  // The blocks write to separate column ranges of Hsum and Vsum, so the threads need no lock. A
  // width of 600 gives three blocks: 0-255, 256-511 and 512-599.
  CdcParallelFor(static_cast<int64_t>(nWidth) * nRows * nChannels / 2, 0, blocks, 1, [&](int blk) {
    const int x0 = blk * kPairBlock, x1 = std::min(nWidth, x0 + kPairBlock);
    if (nChannels == 1)
      PairSums<1>(ppRows, nRows, seq, x0, x1, Hsum, Vsum);
    else if (nChannels == 3)
      PairSums<3>(ppRows, nRows, seq, x0, x1, Hsum, Vsum);
    else
      PairSums<4>(ppRows, nRows, seq, x0, x1, Hsum, Vsum);
  });
  int a = 0, b = 0;
  for (int x = 0; x < nWidth; ++x) {
    // Both tests use rounded means per column. With 12 rows a horizontal sum of 162 passes, (162 +
    // 6) / 12 = 14, and 161 does not. A vertical sum is spread over the 11 row pairs: 114 passes,
    // (114 + 6) / 11 = 10, and 115 gives 11 and fails. Column 0 has no left neighbour and never
    // counts in a.
    if ((Hsum[x] + nRows / 2) / nRows >= 14) ++a;
    if ((Vsum[x] + nRows / 2) / (nRows - 1) <= 10) ++b;
  }
  *pnIsLinePair = (a >= static_cast<int>(0.4 * nWidth + 0.5) && b >= static_cast<int>(0.9 * nWidth + 0.5)) ? 1 : 0;
  CDC_LOG(kUnit, 9, "In: Free memory-pnLineMem=%p\n", static_cast<void*>(pnLineMem));
  FreeMemoryInternal(pnLineMem);
  return 1;
}

// Sums the levels of rows nStartRow up to nStartRow + nRowCount, cut at nRows, on top of what
// pBgLine holds, then divides by the row count. The caller must therefore pass a zeroed line.
// Every refusal comes before the first addition, so the line is then untouched.
int cdcGetLinePairsBackground(int* pBgLine, int LineSize, unsigned char** ppRows, int nDepth, int nChannels,
                              int nChannelSeq, int nRows, int nBytesPerLine, int nXRes, int nYRes, int nStartRow,
                              int nRowCount) {
  (void)nXRes;
  if (!ModeOk(nDepth, nChannels, nChannelSeq)) {
    CDC_LOG(kUnit, 1, "Error!! Unsopported mode.\n");
    return -4;
  }
  if (pBgLine == nullptr || LineSize <= 0 || ppRows == nullptr || nRows <= 0 ||
      static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(LineSize) * nChannels || nYRes < 50 ||
      nStartRow < 0) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  // Added in 64 bits so that a large start plus count cannot overflow before it is cut to nRows. A
  // start beyond the last row makes n zero or negative, which ends in 103 below.
  const int last = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(nStartRow) + nRowCount, nRows));
  const int n = last - nStartRow;
  if (n < static_cast<int>(0.04 * nYRes + 0.5) || n <= 0) {
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    return 103;
  }
  if (!RowsGiven(ppRows + nStartRow, n)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  const Level level = MakeLevel(nChannels, nChannelSeq);
  for (int i = nStartRow; i < last; ++i)
    for (int x = 0; x < LineSize; ++x) pBgLine[x] += level(ppRows[i], x);
  for (int x = 0; x < LineSize; ++x) pBgLine[x] = std::min(255, std::max(0, (pBgLine[x] + n / 2) / n));
  return 1;
}

// Walks down the strip comparing row i with row i + 1. Steady columns that miss the stored line
// are evidence of a drift, and columns that change between rows are evidence of the document. The
// return value 1 does not tell whether a new line was measured; pBgLineOut holds the stored line
// if not.
int cdcCompensateLinePairsBg(const int* pBgLineIn, int* pBgLineOut, unsigned char** ppRows, int nDepth, int nChannels,
                             int nChannelSeq, int nWidth, int nRows, int nBytesPerLine, int nXRes, int nYRes,
                             int nMinRows, int nDiffThr) {
  if (nRows < nMinRows || pBgLineIn == nullptr || pBgLineOut == nullptr) {
    CDC_LOG(kUnit, 3, "Warning!! No background.\n");
    return 103;
  }
  if (ppRows == nullptr || !ModeOk(nDepth, nChannels, nChannelSeq) || nWidth <= 0 || nRows <= 0 ||
      static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nChannels) * nWidth || nXRes < 50 || nYRes < 50 ||
      !RowsGiven(ppRows, nRows)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  // The stored line is the result unless a new one is measured successfully, so later failures
  // still leave a usable line. memmove allows both pointers to name the same array.
  std::memmove(pBgLineOut, pBgLineIn, sizeof(int) * static_cast<size_t>(nWidth));
  const int F = static_cast<int>(0.2 * nYRes);
  /* Change counters per column, then F zero counts before row 0 and one
   * count per row; a new line is measured into its own part. */
  const uint64_t ints = static_cast<uint64_t>(nWidth) * 2 + F + nRows;
  int* pnLineMem = static_cast<int*>(cdcAllocInternal(nullptr, ints * sizeof(int)));
  if (pnLineMem == nullptr) {
    CDC_LOG(kUnit, 1, "Error!! - Memory allocated. AllocatedSize=%u\n", static_cast<unsigned>(ints * sizeof(int)));
    return -9;
  }
  std::fill(pnLineMem, pnLineMem + ints, 0);
  int* counter = pnLineMem;
  int* fresh = counter + nWidth;
  // The zero entries ahead of row 0 let the sliding window subtract s[i - F] from the first row on
  // without a special case.
  int* s = fresh + nWidth + F; /* s[-F .. -1] are 0 */
  const int E = static_cast<int>(0.4 * nXRes + 0.5);
  const int Hmin = static_cast<int>(0.1 * nWidth + 0.5);
  const int I = static_cast<int>(0.2 * nYRes + 0.5);
  const int K = static_cast<int>(0.14 * nYRes + 0.5);
  const int O = static_cast<int>(0.06 * nYRes + 0.5);
  const Level level = MakeLevel(nChannels, nChannelSeq);

  bool started = false, measure = false, arrived = false;
  int start = 0, count = 0, window = 0;
  for (int i = 0; i + 1 < nRows; ++i) {
    int changed = 0;
    for (int x = 0; x < nWidth; ++x) {
      // A column that has changed three times is no longer read, so it adds nothing more to s. It
      // still counts as changed, since one change is enough for that and counters never go down.
      if (counter[x] < 3) {
        const int a = level(ppRows[i], x), b = level(ppRows[i + 1], x);
        if (std::abs(b - a) < nDiffThr) {
          if (std::abs(pBgLineIn[x] - a) >= nDiffThr) ++s[i];
        } else {
          ++counter[x];
        }
      }
      if (counter[x] > 0) ++changed;
    }
    // Changed columns worth 0.4 inch, 120 at 300 dpi, mean the document has come. The run gathered
    // so far is used if it reaches 0.14 inch (42 rows); otherwise the stored line stays.
    if (changed >= E) {
      arrived = true;
      measure = started && count >= K;
      break;
    }
    if (!started) {
      window += s[i] - s[i - F];
      // The window adds up the off-line columns of the last F rows, not those of one row. For 2550
      // columns Hmin is 255, reached by 255 columns in one row or by 5 columns in each of 51 rows.
      if (window >= Hmin) {
        started = true;
        start = nChannels == 1 ? i : i + O;
        // count is the number of rows from start to i + 1. A gray run has two at once. A colour
        // run starts O rows later, so at 300 dpi count begins at 2 - 18 = -16 and becomes positive
        // once the scan has passed start.
        count = nChannels == 1 ? 2 : 2 - O;
      }
    } else {
      ++count;
    }
    if (started && count >= I) {
      measure = true;
      break;
    }
  }
  // The strip ended before the document came and before the run was 0.2 inch long. The short run
  // is tried anyway; under 0.04 inch the averaging returns 103 and the stored line is kept.
  if (!arrived && !measure && started && count > 0) measure = true;

  int msg = 1;
  if (measure) {
    msg = cdcGetLinePairsBackground(fresh, nWidth, ppRows, nDepth, nChannels, nChannelSeq, nRows, nBytesPerLine, nXRes,
                                    nYRes, start, std::min(count, nMinRows));
    if (msg == 1) std::memcpy(pBgLineOut, fresh, sizeof(int) * static_cast<size_t>(nWidth));
  }
  CDC_LOG(kUnit, 9, "In: Free memory-pnLineMem=%p\n", static_cast<void*>(pnLineMem));
  FreeMemoryInternal(pnLineMem);
  return msg;
}

// Gives each measured column nTarget minus its mean level, so a mean of 240 with target 255 yields
// 15. Measured are 0.7 inch at both sides and 0.5 inch in the middle; columns between them get 0.
int cdcGetBgCompensatedLine(int* pComp, int nWidth, const unsigned char* pSrc, int nDepth, int nChannels,
                            int nChannelSeq, int nRows, int nBytesPerLine, int nXRes, int nYRes, int nTarget) {
  if (!ModeOk(nDepth, nChannels, nChannelSeq)) {
    CDC_LOG(kUnit, 1, "Error!! Unsopported mode.\n");
    return -4;
  }
  if (pComp == nullptr || nWidth <= 0 || pSrc == nullptr || nRows <= 0 ||
      static_cast<int64_t>(nBytesPerLine) < static_cast<int64_t>(nWidth) * nChannels || nXRes < 50 || nYRes < 50) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  int L = static_cast<int>(0.7 * nXRes + 0.5);
  int R0 = nWidth - L;
  // On a narrow image the side zones would overlap, so they meet in the middle and all columns are
  // measured. At 300 dpi a width of 400 gives L = 210 and R0 = 190, both then set to 200. A and C1
  // end up at the same column and no fade follows.
  if (L >= R0) L = R0 = nWidth / 2;
  const int h = static_cast<int>(0.5 * nXRes + 0.5);
  const int c0 = nWidth / 2 - h / 2;
  const int A = std::max(L, c0), C1 = std::min(c0 + h, R0);
  const Level level = MakeLevel(nChannels, nChannelSeq);
  for (int x = 0; x < nWidth; ++x) {
    if (!(x < L || (x >= A && x < C1) || x >= R0)) {
      pComp[x] = 0;
      continue;
    }
    int64_t sum = 0;
    for (int i = 0; i < nRows; ++i) sum += level(pSrc + static_cast<int64_t>(i) * nBytesPerLine, x);
    const int m = static_cast<int>((sum + nRows / 2) / nRows);
    pComp[x] = m < 0 ? nTarget : nTarget - std::min(m, 255);
  }
  // Fades the side offsets out towards the unmeasured gap to avoid a step there. With L = 210,
  // column 209 keeps 1/64 of its offset, column 147 keeps 63/64 and column 146 all of it. The
  // right side mirrors this from R0 on; the middle zone is not faded.
  if (L < A)
    for (int i = 1; i <= 63; ++i)
      if (L - i >= 0) pComp[L - i] = (pComp[L - i] * i) >> 6;
  if (C1 < R0)
    for (int i = 0; i <= 62; ++i)
      if (R0 + i < nWidth) pComp[R0 + i] = (pComp[R0 + i] * (i + 1)) >> 6;
  return 1;
}
