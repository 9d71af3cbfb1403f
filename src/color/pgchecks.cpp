/*
 * pgchecks.cpp - photo gray: text and corner checks on the work image
 *
 *   CheckWord                 tiles the image into blocks, binarises the
 *                             ink-like ones at their mean and scores their
 *                             dark pixels by position: 1 text, 0 none,
 *                             -1 out of memory
 *   CutCorner, CutCornerBlack runs of pure white / pure black from the four
 *                             corners along the borders, and their mask
 *
 * Text sits in the middle of a page; dark pixels in the top and bottom
 * ninths weigh little, those of the middle weigh most, and a page must
 * have enough of them in its middle columns to count as text.
 */
#include <cmath>
#include <cstring>

#include "color/colorlog.h"
#include "color/photogray.h"
#include "toolkit/matrix.h"

namespace {

/* Weight of a dark pixel at row j, column k. */
unsigned Weight(int64_t j, int64_t k, int64_t w, int64_t h, int64_t hp, int64_t h9, int64_t w9, bool* pMiddle) {
  *pMiddle = false;
  // Columns past the right edge occur only as padding of the last block. They weigh by their row
  // alone and are never reported as middle columns.
  if (k > w - 1) {
    for (int64_t band = 1; band <= 4; ++band)
      if (j < band * h9 || j > hp - band * h9) return static_cast<unsigned>(1 + 5 * (band - 1));
    return 21;
  }
  if (j < h9 || j > hp - h9) return 1;
  // Dark pixels in the outer ninths of the width get the full weight but leave pMiddle false, so
  // they raise the score while lowering the middle share that CheckWord asks for.
  if (k <= w9 || k >= w - w9) return 21;
  *pMiddle = true;
  // With h = hp = 900 and h9 = 100, rows 100 to 199 weigh 6, rows 200 to 299 weigh 11, rows 300 to
  // 399 weigh 16 and rows 400 to 500 weigh 21; below that the weights mirror.
  for (int64_t band = 2; band <= 4; ++band)
    if (j < band * h9 || j > h - band * h9) return static_cast<unsigned>(1 + 5 * (band - 1));
  return 21;
}

// Corners are numbered top left 0, top right 1, bottom left 2, bottom right 3, and corner c sets
// bit c of the result. Corner[c][0] is the run along the side column, Corner[c][1] the run along
// the top or bottom row, both including the corner pixel. The array is cleared first, so a corner
// of another value or an empty image reports zero runs.
int Corners(const uint8_t* work, uint64_t Corner[4][2], uint64_t h, uint64_t w, uint8_t value, const char* name) {
  memset(Corner, 0, 4 * 2 * sizeof(uint64_t));
  if (work == nullptr || w == 0 || h == 0) return 0;
  const uint8_t* lastRow = work + (h - 1) * w;
  const bool at[4] = {work[0] == value, work[w - 1] == value, lastRow[0] == value, lastRow[w - 1] == value};
  if (!at[0] && !at[1] && !at[2] && !at[3]) return 0;
  int mask = 0;
  for (int c = 0; c < 4; ++c) {
    if (!at[c]) continue;
    PG_LOG(9, "[%s:%d] Corner %c:\n", 'A' + c);
    const bool bottom = c >= 2, right = c == 1 || c == 3;
    const uint64_t col = right ? w - 1 : 0;
    uint64_t rows = 0;
    for (uint64_t i = 0; i < h; ++i) {
      const uint64_t row = bottom ? h - 1 - i : i;
      if (work[row * w + col] != value) break;
      ++rows;
    }
    const uint8_t* line = bottom ? lastRow : work;
    uint64_t run = 0;
    for (uint64_t i = 0; i < w; ++i) {
      if (line[right ? w - 1 - i : i] != value) break;
      ++run;
    }
    Corner[c][0] = rows;
    Corner[c][1] = run;
    mask |= 1 << c;
  }
  for (int k = 0; k < 2; ++k)
    PG_LOG_PLAIN(9, "Corner[0][%d]= %ld\tCorner[1][%d]= %ld\tCorner[2][%d]= %ld\tCorner[3][%d]= %ld\n", k,
           static_cast<long>(Corner[0][k]), k, static_cast<long>(Corner[1][k]), k, static_cast<long>(Corner[2][k]), k,
           static_cast<long>(Corner[3][k]));
  PG_LOG(9, "<-[%s:%d] %s out(return sum= %d)\n", name, mask);
  return mask;
}

}  // namespace

int CutCorner(const uint8_t* work, uint64_t Corner[4][2], uint64_t h, uint64_t w) {
  return Corners(work, Corner, h, w, 255, "CutCorner");
}

int CutCornerBlack(const uint8_t* work, uint64_t Corner[4][2], uint64_t h, uint64_t w) {
  return Corners(work, Corner, h, w, 0, "CutCornerBlack");
}

int CheckWord(const uint8_t* work, uint64_t w, uint64_t h, uint64_t insert_h, uint8_t level, int option) {
  PG_LOG(9, "[%s:%d] level=%d, option=%d\n", level, option);
  // An image with both sides zero counts as text, one with a single zero side does not.
  if (w == 0 || h == 0) return w + h == 0 ? 1 : 0;
  const uint64_t mn = w < h ? w : h;
  // A short side of 1200 gives blocks of 8 pixels, 3000 gives 20; up to 1000 the side is fixed at
  // 10.
  uint64_t B = mn <= 1000 ? 10 : mn / 150;
  // After this clamp B is at most h, so R equals B and the loops below fill the whole block
  // buffer.
  if (B > mn) B = mn;
  const uint64_t R = h < B ? h : B;
  const int64_t W = static_cast<int64_t>(w), H = static_cast<int64_t>(h);
  const int64_t h9 = h <= 8 ? 1 : H / 9, w9 = w <= 8 ? 1 : W / 9;
  const uint64_t T = 10 * (w + h);
  // The uniform rows that Initial counted at the bottom are left out of the scan; a wholly uniform
  // image leaves 0 rows and ends as no text.
  const int64_t Hp = insert_h >= h ? 0 : H - static_cast<int64_t>(insert_h);
  const uint64_t size = w * h;

  uint8_t* copy = nullptr;
  uint8_t* block = nullptr;
  if (size > INT32_MAX || B * B > INT32_MAX || !OVAllocByteBuffer(static_cast<int>(size), &copy) ||
      !OVAllocByteBuffer(static_cast<int>(B * B), &block)) {
    if (copy) OVFreeByteBuffer(&copy);
    PG_LOG(9, "<-[%s:%d] %s out(low memory)\n", "CheckWord");
    return -1;
  }
  auto release = [&](int result) {
    OVFreeByteBuffer(&copy);
    OVFreeByteBuffer(&block);
    return result;
  };
  // Pure black becomes white in the copy, so it is not scored as ink. The caller's work image must
  // stay as it is, because later analysis passes read it again.
  for (uint64_t i = 0; i < size; ++i) copy[i] = work[i] == 0 ? 255 : work[i];
  memset(block, 0, B * B);
  uint64_t sum = 0, countall = 0, middle = 0;
  if (Hp == 0) {
    PG_LOG(9, "[%s:%d] sum=%d, countall=%d\n", 0, 0);
    return release(0);
  }
  const uint64_t N = B * B;
  for (int64_t y0 = 0; y0 < Hp; y0 += static_cast<int64_t>(B)) {
    if (y0 == Hp - 1) {
      memset(copy + static_cast<uint64_t>(y0) * w, 255, w);
      continue;
    }
    for (uint64_t x0 = 0; x0 < w; x0 += B) {
      for (uint64_t r = 0; r < R; ++r) {
        // Blocks that overhang the image repeat its last row and column, so the statistics rest on
        // a full N pixels.
        const uint64_t row = static_cast<uint64_t>(y0) + r < h ? static_cast<uint64_t>(y0) + r : h - 1;
        for (uint64_t c = 0; c < B; ++c) {
          const uint64_t col = x0 + c < w ? x0 + c : w - 1;
          block[r * B + c] = copy[row * w + col];
        }
      }
      uint64_t s = 0, sq = 0, hist[256] = {0};
      unsigned mx = 0, mnv = 255;
      for (uint64_t i = 0; i < N; ++i) {
        const unsigned v = block[i];
        s += v;
        sq += v * v;
        ++hist[v];
        if (v > mx) mx = v;
        if (v < mnv) mnv = v;
      }
      const int64_t I = static_cast<int64_t>(s / N);
      // This is the sum of (v - I) squared, multiplied out, so it cannot be negative. Fifty pixels
      // of 10 and fifty of 30 give I = 20, var = 50000 - 80000 + 40000 = 10000 and K = 10.
      const int64_t var = static_cast<int64_t>(sq) - 2 * I * static_cast<int64_t>(s) + I * I * static_cast<int64_t>(N);
      const double K = std::sqrt(static_cast<double>(var) / static_cast<double>(N));
      int q1 = 0, q3 = 0;
      uint64_t cum = 0;
      for (int v = 0; v < 256; ++v) {
        cum += hist[v];
        // Zero can stand for "not found yet" because the copy holds no level 0.
        if (q1 == 0 && cum >= N / 4) q1 = v;
        if (q3 == 0 && cum >= 3 * N / 4) q3 = v;
      }
      // A deviation above 10 is enough alone; between 5 and 10 the block also needs a wide spread
      // or a pixel as light as the given level.
      const bool textLike =
          ((q3 + static_cast<int>(mx - mnv) - q1 > 100 || static_cast<int>(mx) + 1 >= level) && K > 5) || K > 10;
      if (!textLike) continue;
      for (uint64_t r = 0; r < R; ++r)
        for (uint64_t c = 0; c < B; ++c) {
          if (static_cast<int64_t>(block[r * B + c]) >= I) continue;
          bool mid = false;
          sum += Weight(y0 + static_cast<int64_t>(r), static_cast<int64_t>(x0 + c), W, H, Hp, h9, w9, &mid);
          ++countall;
          if (mid) ++middle;
        }
      // A clear result ends the scan early: twice the score T, a fiftieth of the pixels dark, over
      // a third of them in the middle columns, and a block above the bottom two ninths.
      if (sum >= 2 * T && countall >= size / 50 && y0 < H - 2 * h9 && middle > countall / 3) return release(1);
    }
  }
  PG_LOG(9, "[%s:%d] sum=%d, countall=%d\n", static_cast<int>(sum), static_cast<int>(countall));
  // For 1000 x 1400 pixels T is 24000. That score needs half of the dark pixels in the middle
  // columns; a score above 480000 passes without this condition.
  if (sum >= T && middle >= countall / 2) return release(1);
  return release(sum > 200 * (w + h) ? 1 : 0);
}
