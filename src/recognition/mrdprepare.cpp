/*
 * mrdprepare.cpp - the zone reader's page preparation
 *
 *   Scaling         MRDScaleImage
 *   Binarisation    MRDBinarize
 *   Rotation        MRDRotateImage
 *   Preparation     MRDPreprocessImage, MRDPreparedRelease, MRDStripInk
 *   Unused          MRDRebinarizeCells
 *
 * The zone's edge is found from the page's character-sized components: near
 * each edge, pairs of components of like size either stand side by side
 * along that edge (an angle sample) or one above the other; the edge with
 * the most such pairs holds the zone. The page is turned so that edge comes
 * to the bottom, rotated by the mean angle of the fullest angle bin, and its
 * bottom 200 rows are the strips the block method reads.
 *
 * The page's threshold lies a fixed 25 levels under the mean of a window a
 * centimetre wide. A laminate glare or faint ink leaves the zone's
 * characters fewer levels than that under the paper, and the strip lost
 * them (a third of a line under a glare patch, with it the line itself or
 * the cells of its characters). The strip's black-and-white image therefore
 * also takes the ink of the gray strip by the strip's own local contrast
 * (MRDStripInk): a pixel whose 3 x 3 mean lies under the mean of the 21 x 21
 * window around it by more than half the window's deviation (at least 10
 * levels, at most 25) is ink; an opening removes what noise leaves.
 *
 * The per-pixel passes (scaling, binarisation, rotation) run over rows in
 * parallel; each output pixel depends only on the input, so the result does
 * not depend on the number of threads.
 */
#include "recognition/mrdprepare.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrdblock.h"
#include "recognition/mrdfloodfill.h"

namespace {

// Ties this unit's log lines together; each MRD_LOG call below passes it.
const char kUnit[] = "MRDMain";
/* The strip's own ink: half-width of its window, and the least offset under
 * the window's mean. */
constexpr int kStripWindow = 10;
// Without this floor a flat patch, where the deviation is near 0, would turn faint paper grain a
// level or two under the mean into ink.
constexpr double kStripLeast = 10.0;

// One page edge's tally in MRDChooseZoneBand: the components lying near that edge and what their
// pairs reveal. Four of these compete, and the winner's histograms and angle bins then describe
// the zone.
struct BandStats {
  // Indices into the flood fill's component table, which is read from 1, in ascending order.
  std::vector<int32_t> members;
  // Runs parallel to members. A 0 bars the component from the pair scoring and from both size
  // histograms, yet it can still knock out its other close neighbours.
  std::vector<uint8_t> keep;
  // One bin per whole degree from 0 to below 180. With angleSum the mean is taken inside a single
  // bin, so slopes on either side of level, such as 0.3 and 179.7 degrees, are never averaged into
  // something near 90.
  int32_t angleCount[180];
  double angleSum[180];
  // Indexed by size in pixels. Members measure 6 to 99 a side, so they fit without a range check.
  int32_t widths[100], heights[100];
  int score;
};

// Finds the commonest size by the weight of three neighbouring entries, which tolerates a pixel of
// jitter between characters. With counts of 3, 1, 5 and 4 at sizes 14 to 17, the sums at 15, 16
// and 17 are 9, 10 and 9, so the result is 16. A tie keeps the smaller size, and an empty
// histogram gives 0. The loop stops at 98 because it reads one entry beyond v in a table of 100.
int Modal(const int32_t* hist) {
  int best = 0, bestSum = 0;
  for (int v = 1; v <= 98; ++v) {
    const int sum = hist[v - 1] + hist[v] + hist[v + 1];
    if (sum > bestSum) {
      bestSum = sum;
      best = v;
    }
  }
  return best;
}

}  // namespace

// Works backwards from each output pixel to a fractional position in the input and blends the four
// pixels around it. The block handed out belongs to the caller. On an error *out is null, if out
// itself was given, and the two sizes are left as they were.
int MRDScaleImage(const uint8_t* page, int width, int height, int resolution, uint8_t scanMode, uint8_t** out,
                  int* outWidth, int* outHeight) {
  if (out != nullptr) *out = nullptr;
  if (page == nullptr || out == nullptr || outWidth == nullptr || outHeight == nullptr || width < 2 || height < 2 ||
      resolution <= 0)
    return ERR_BADVALUE;
  const double factor = 200.0 / resolution;
  const double fw = width * factor, fh = height * factor;
  // A side of at least 2 keeps the divisors ow - 1 and oh - 1 below from being 0, and the upper
  // limit keeps the conversion to int defined.
  if (!(fw >= 2) || !(fh >= 2) || fw > INT32_MAX || fh > INT32_MAX) return ERR_BADVALUE;
  // The fraction is cut off: 2479 pixels at 300 dpi come to 1652.67 and give 1652.
  const int ow = static_cast<int>(fw), oh = static_cast<int>(fh);
  if (scanMode != 2 && scanMode != 4) return ERR_NOTSUPPORT;
  OvBuffer<double> xs = OvAlloc<double>(static_cast<uint64_t>(ow), false);
  OvBuffer<double> ys = OvAlloc<double>(static_cast<uint64_t>(oh), false);
  if (!xs || !ys) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return ERR_LOWMEMORY;
  }
  // The grid is stretched so that the first and last outputs fall exactly on the first and last
  // input pixels. Reducing 5 columns to 3, for example, samples columns 0, 2 and 4.
  for (int i = 0; i < ow; ++i) xs.get()[i] = static_cast<double>(i) * (width - 1) / (ow - 1);
  for (int j = 0; j < oh; ++j) ys.get()[j] = static_cast<double>(j) * (height - 1) / (oh - 1);
  const int bpp = scanMode == 4 ? 3 : 1;
  const uint64_t bytes = static_cast<uint64_t>(ow) * oh * bpp;
  uint8_t* dst = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
  if (dst == nullptr) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return ERR_LOWMEMORY;
  }
  const size_t stride = static_cast<size_t>(width) * bpp;
#pragma omp parallel for schedule(static)
  for (int j = 0; j < oh; ++j) {
    const double y = ys.get()[j];
    int r = static_cast<int>(y);
    // The last output row lands exactly on the last input row, which has no row below it. Stepping
    // back one row makes fy 1, so row1 supplies the whole value and nothing past the page is read.
    // Columns are treated the same way.
    if (r >= height - 1) r = height - 2;
    const double fy = y - r;
    const uint8_t* row0 = page + static_cast<size_t>(r) * stride;
    const uint8_t* row1 = row0 + stride;
    uint8_t* o = dst + static_cast<size_t>(j) * ow * bpp;
    for (int i = 0; i < ow; ++i) {
      const double x = xs.get()[i];
      int c = static_cast<int>(x);
      if (c >= width - 1) c = width - 2;
      const double fx = x - c;
      for (int k = 0; k < bpp; ++k) {
        const size_t a = static_cast<size_t>(c) * bpp + k, b = a + bpp;
        const double v = (1 - fx) * (1 - fy) * row0[a] + fx * (1 - fy) * row0[b] + (1 - fx) * fy * row1[a] +
                         fx * fy * row1[b];
        const int iv = static_cast<int>(v);
        o[static_cast<size_t>(i) * bpp + k] = static_cast<uint8_t>(iv < 0 ? 0 : (iv > 255 ? 255 : iv));
      }
    }
  }
  *out = dst;
  *outWidth = ow;
  *outHeight = oh;
  MRD_LOG(kUnit, "MRD scale image finish.\n");
  return 0;
}

// Writes 255 for ink and 0 for paper, the polarity that the opening, the labelling and the strips
// rely on. The window sums come from a summed-area table, so the cost per pixel does not grow with
// the window.
int MRDBinarize(const uint8_t* gray, uint8_t* bw, int width, int height) {
  if (gray == nullptr || bw == nullptr || width < 1 || height < 1) return ERR_BADVALUE;
  const size_t W1 = static_cast<size_t>(width) + 1;
  // The extra row and column stand for empty sums. They are not written here and must read as 0,
  // which lets windows touching the top or left edge use the same formula as the others.
  OvBuffer<uint32_t> sums = OvAlloc<uint32_t>(static_cast<uint64_t>(W1) * (static_cast<uint64_t>(height) + 1));
  if (!sums) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return ERR_LOWMEMORY;
  }
  uint32_t* S = sums.get();
  /* Sums wrap modulo 2^32 on large pages; window sums (at most 100 x 100 x
   * 255) are differences of them and stay exact. */
  for (int y = 0; y < height; ++y) {
    // Each table row is built from the one above it, so unlike the thresholding pass this loop has
    // to run in order.
    uint32_t rowSum = 0;
    for (int x = 0; x < width; ++x) {
      rowSum += gray[static_cast<size_t>(y) * width + x];
      S[(y + 1) * W1 + x + 1] = S[y * W1 + x + 1] + rowSum;
    }
  }
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    // The upper bounds are exclusive: away from the edges the window covers r - 50 to r + 49. At
    // an edge it shrinks, and the mean is divided by the pixels really covered; at row 0 that is
    // 50 rows.
    const int y0 = r - 50 > 0 ? r - 50 : 0, y1 = r + 50 < height ? r + 50 : height;
    for (int c = 0; c < width; ++c) {
      const int x0 = c - 50 > 0 ? c - 50 : 0, x1 = c + 50 < width ? c + 50 : width;
      const uint32_t sum = S[y1 * W1 + x1] - S[y0 * W1 + x1] - S[y1 * W1 + x0] + S[y0 * W1 + x0];
      const double mean = static_cast<double>(sum) / (static_cast<double>(y1 - y0) * (x1 - x0));
      bw[static_cast<size_t>(r) * width + c] = gray[static_cast<size_t>(r) * width + c] < mean - 25 ? 255 : 0;
    }
  }
  return 0;
}

// Levels a line that slopes by angle degrees, measured with y running downwards. The output is
// enlarged to hold the turned page, and its size depends only on width, height and angle, so two
// planes of one page turned alike stay in register. The caller owns *out, which is null on
// failure.
int MRDRotateImage(const uint8_t* image, uint8_t** out, int width, int height, int* outWidth, int* outHeight,
                   double angle) {
  if (out != nullptr) *out = nullptr;
  if (image == nullptr || out == nullptr || outWidth == nullptr || outHeight == nullptr || width < 1 || height < 1)
    return ERR_BADVALUE;
  // This is the angle negated, plus one whole turn, in radians.
  const double theta = (360 - angle) * 0.01745329252;
  const double s = sin(theta), c = cos(theta);
  const double cx[4] = {1, static_cast<double>(width), 1, static_cast<double>(width)};
  const double cy[4] = {1, 1, static_cast<double>(height), static_cast<double>(height)};
  // The four corners, counted from 1, are turned forwards, and the box around them gives the
  // output size.
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (int k = 0; k < 4; ++k) {
    const int64_t X = static_cast<int64_t>(cx[k] * c - cy[k] * s), Y = static_cast<int64_t>(cx[k] * s + cy[k] * c);
    minX = X < minX ? X : minX;
    maxX = X > maxX ? X : maxX;
    minY = Y < minY ? Y : minY;
    maxY = Y > maxY ? Y : maxY;
  }
  const int64_t ow = maxX - minX + 1, oh = maxY - minY + 1;
  const uint64_t bytes = static_cast<uint64_t>(ow) * static_cast<uint64_t>(oh);
  uint8_t* dst = ow > INT32_MAX || oh > INT32_MAX ? nullptr : static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
  if (dst == nullptr) {
    MRD_LOG(kUnit, "Error! Allocate %d bytes memory fail!\n", static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes));
    return ERR_LOWMEMORY;
  }
  const int cw = static_cast<int>((ow - 1) / 2), ch = static_cast<int>((oh - 1) / 2);
  // These offsets make the centre of the output map back to the centre of the input. Being cut to
  // whole pixels, they can shift the picture by a fraction of a pixel, equally for each image of
  // the same size and angle.
  const int X0 = static_cast<int>((width - 1) / 2 - cw * c - ch * s);
  const int Y0 = static_cast<int>((height - 1) / 2 + cw * s - ch * c);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < oh; ++i) {
    uint8_t* o = dst + static_cast<size_t>(i) * ow;
    for (int64_t j = 0; j < ow; ++j) {
      // This is the inverse of the turn applied to the corners. Going from output to input gives
      // each output pixel exactly one value and leaves no holes.
      const double x = j * c + i * s + X0, y = i * c - j * s + Y0;
      // Pixels that come from outside the input, or from its last row or column where the blend
      // lacks a neighbour, stay 0. That means paper in a black-and-white image but black in a gray
      // one.
      uint8_t v = 0;
      if (x >= 0 && x < width && y >= 0 && y < height) {
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        if (x0 < width - 1 && y0 < height - 1) {
          const double fx = x - x0, fy = y - y0;
          const uint8_t* p = image + static_cast<size_t>(y0) * width + x0;
          const double val = (1 - fx) * (1 - fy) * p[0] + fx * (1 - fy) * p[1] + (1 - fx) * fy * p[width] +
                             fx * fy * p[width + 1];
          v = static_cast<uint8_t>(val);
        }
      }
      o[j] = v;
    }
  }
  *out = dst;
  *outWidth = static_cast<int>(ow);
  *outHeight = static_cast<int>(oh);
  MRD_LOG(kUnit, "MRD rotate image finish.\n");
  return 0;
}

// Stretches the contrast of each character cell in place. Only positions where both of the first
// two lines have a character are treated. Statistics are read from gray while results go to a
// copy, so overlapping cells do not disturb each other's histograms; where they overlap, the later
// cell's values stand.
int MRDRebinarizeCells(uint8_t* gray, int width, int height, const MRDWorkData* work) {
  if (gray == nullptr || work == nullptr || width < 1 || height < 1) return ERR_BADVALUE;
  const size_t size = static_cast<size_t>(width) * height;
  OvBuffer<uint8_t> copy = OvAlloc<uint8_t>(size, false);
  if (!copy) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return ERR_LOWMEMORY;
  }
  memcpy(copy.get(), gray, size);
  for (int k = 0; k < MRD_MAX_LINE_CHARS; ++k) {
    const MRDObject* cells[2] = {work->lines[0].pOrdered[k], work->lines[1].pOrdered[k]};
    if (cells[0] == nullptr || cells[1] == nullptr) continue;
    for (const MRDObject* o : cells) {
      const int top = o->top < 0 ? 0 : o->top, bottom = o->bottom >= height ? height - 1 : o->bottom;
      // The cell is as wide as the character is high, centred on the character, so a narrow one
      // still brings some paper into the histogram.
      int left = static_cast<int>(o->centreX - o->height / 2.0), right = static_cast<int>(o->centreX + o->height / 2.0);
      left = left < 0 ? 0 : left;
      right = right > width - 1 ? width - 1 : right;
      if (top > bottom || left > right) continue;
      int64_t sum = 0, n = 0;
      int hist[256] = {0};
      for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
          const uint8_t v = gray[static_cast<size_t>(y) * width + x];
          sum += v;
          ++n;
          ++hist[v];
        }
      const int mean = static_cast<int>(sum / n);
      // Searches outwards from the mean for the fullest level on each side, taking them as ink and
      // paper. The strict comparison lets the level nearer the mean win a tie.
      int dark = mean, light = mean;
      for (int v = mean; v >= 0; --v)
        if (hist[v] > hist[dark]) dark = v;
      for (int v = mean; v <= 255; ++v)
        if (hist[v] > hist[light]) light = v;
      for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
          const size_t at = static_cast<size_t>(y) * width + x;
          int v = 0;
          // Maps dark to 0 and light to 255, clamping what lies beyond. With dark 60 and light
          // 200, a pixel of 130 becomes 70 * 255 / 140 = 127. Equal peaks would divide by 0, and
          // such a cell is filled with 0.
          if (light != dark) v = (gray[at] - dark) * 255 / (light - dark);
          copy.get()[at] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
  }
  memcpy(gray, copy.get(), size);
  return 0;
}


// Only ever sets pixels of bw to 255, so ink already found by the page threshold survives. Both
// images must have the same size, and the outermost pixels of bw are left alone.
int MRDStripInk(const uint8_t* gray, uint8_t* bw, int width, int height) {
  if (gray == nullptr || bw == nullptr || width < 3 || height < 3) return ERR_BADVALUE;
  const size_t size = static_cast<size_t>(width) * height;
  /* 3 x 3 means (the border keeps its pixel), then sums of them and of
   * their squares over the window. */
  std::vector<int32_t> m(size);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      if (y == 0 || x == 0 || y == height - 1 || x == width - 1) {
        m[at] = gray[at];
        continue;
      }
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += gray[at + static_cast<ptrdiff_t>(dy) * width + dx];
      m[at] = sum / 9;
    }
  const size_t W1 = static_cast<size_t>(width) + 1;
  // Sums of the squares sit beside the plain sums so that the variance follows as the mean of
  // squares less the square of the mean. The 64-bit integers keep both exact for a strip.
  std::vector<int64_t> S(W1 * (static_cast<size_t>(height) + 1), 0), Q(S.size(), 0);
  for (int y = 0; y < height; ++y) {
    int64_t rs = 0, rq = 0;
    for (int x = 0; x < width; ++x) {
      const int64_t v = m[static_cast<size_t>(y) * width + x];
      rs += v;
      rq += v * v;
      S[(y + 1) * W1 + x + 1] = S[y * W1 + x + 1] + rs;
      Q[(y + 1) * W1 + x + 1] = Q[y * W1 + x + 1] + rq;
    }
  }
  std::vector<uint8_t> add(size, 0);
  for (int y = 0; y < height; ++y) {
    const int y0 = y - kStripWindow > 0 ? y - kStripWindow : 0;
    const int y1 = y + kStripWindow + 1 < height ? y + kStripWindow + 1 : height;
    for (int x = 0; x < width; ++x) {
      const int x0 = x - kStripWindow > 0 ? x - kStripWindow : 0;
      const int x1 = x + kStripWindow + 1 < width ? x + kStripWindow + 1 : width;
      const double n = static_cast<double>(y1 - y0) * (x1 - x0);
      const double sum = static_cast<double>(S[y1 * W1 + x1] - S[y0 * W1 + x1] - S[y1 * W1 + x0] + S[y0 * W1 + x0]);
      const double sq = static_cast<double>(Q[y1 * W1 + x1] - Q[y0 * W1 + x1] - Q[y1 * W1 + x0] + Q[y0 * W1 + x0]);
      const double mean = sum / n, var = sq / n - mean * mean;
      // Suppose a fifth of the window is ink at 150 on paper at 180: the mean is 174 and the
      // deviation 12, so the offset of 6 is raised to 10. Ink at 150 passes the limit of 164,
      // while a fixed 25 under the same mean would ask for less than 149. The guard on var stops a
      // rounding error below 0 from reaching the square root.
      double offset = 0.5 * std::sqrt(var > 0 ? var : 0);
      offset = offset < kStripLeast ? kStripLeast : (offset > 25 ? 25 : offset);
      const bool inner = y > 0 && x > 0 && y < height - 1 && x < width - 1;
      add[static_cast<size_t>(y) * width + x] = inner && m[static_cast<size_t>(y) * width + x] < mean - offset ? 255 : 0;
    }
  }
  /* An opening over the added ink, as the page's ink had. */
  std::vector<uint8_t> eroded(add);
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      if (add[at] != 0 && (add[at - 1] == 0 || add[at + 1] == 0 || add[at - width] == 0 || add[at + width] == 0))
        eroded[at] = 0;
    }
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      // Growing each survivor by its four neighbours restores the outline that the erosion took.
      // The result goes straight into bw, merging the new ink with the old.
      if (eroded[at] != 0 || eroded[at - 1] != 0 || eroded[at + 1] != 0 || eroded[at - width] != 0 ||
          eroded[at + width] != 0)
        bw[at] = 255;
    }
  return 0;
}

// Clears rows 200 to height - 201 and columns 200 to width - 201. On a page 1400 wide and 1000
// high that is columns 200 to 1199 of rows 200 to 799. If either side is 400 or less the page
// stays whole, which also keeps the memset length positive.
void MRDClearPageInterior(uint8_t* bw, int width, int height) {
  if (bw == nullptr || height <= 400 || width <= 400) return;
  for (int y = 200; y <= height - 201; ++y)
    memset(bw + static_cast<size_t>(y) * width + 200, 0, static_cast<size_t>(width - 400));
}

// Frees the three images but not the struct itself. Zeroing it afterwards leaves no stale pointer,
// so a repeated call has only nulls to hand over.
void MRDPreparedRelease(MRDPrepared* p) {
  if (p == nullptr) return;
  FreeMemoryInternal(p->bwStrip);
  FreeMemoryInternal(p->grayStrip);
  FreeMemoryInternal(p->rotatedGray);
  memset(p, 0, sizeof *p);
}

// Sorts the components into four edge bands, discards those crowded against a neighbour, scores
// the remaining pairs, and reads size and skew from the best band. The label plane of ff must be W
// x H, the same as bw. If no band scores, band 0 is returned with an angle of 0.
int MRDChooseZoneBand(const MRDFloodFillContext* ff, uint8_t* bw, int W, int H, MRDZoneBand* zone) {
  if (ff == nullptr || ff->pComponents == nullptr || zone == nullptr) return ERR_BADVALUE;
  /* Band assignment. */
  std::vector<BandStats> bands(4);
  for (BandStats& s : bands) {
    memset(s.angleCount, 0, sizeof s.angleCount);
    memset(s.angleSum, 0, sizeof s.angleSum);
    memset(s.widths, 0, sizeof s.widths);
    memset(s.heights, 0, sizeof s.heights);
    s.score = 0;
  }
  const MRDComponent* comps = ff->pComponents;
  for (int32_t i = 1; i <= ff->count; ++i) {
    const MRDComponent& c = comps[i];
    const bool sized = c.width >= 6 && c.width <= 99 && c.height >= 6 && c.height <= 99;
    if (sized) {
      const int cy = (c.top + c.bottom) >> 1, cx = (c.left + c.right) >> 1;
      int band = -1;
      // Upright characters are taller than wide, so tall components can only vote for the top or
      // bottom edge, and wide ones, as characters lying on their side, for the left or right.
      // Equal sides vote for none. On a page under 400 pixels the bands overlap, and top or left
      // is tested first.
      if (c.height > c.width) {
        if (cy > 0 && cy < 200) band = 0;
        else if (cy > H - 200 && cy < H) band = 2;
      } else if (c.width > c.height) {
        if (cx > 0 && cx < 200) band = 1;
        else if (cx > W - 200 && cx < W) band = 3;
      }
      if (band >= 0) bands[band].members.push_back(i);
    } else if (c.pixelCount <= 24) {
      // Only pixels carrying this component's label are cleared, since its box may also contain
      // parts of others. Components of character size are exempt however few pixels they have.
      for (int y = c.top; y <= c.bottom; ++y)
        for (int x = c.left; x <= c.right; ++x)
          if (ff->pLabels[static_cast<size_t>(y) * W + x] == c.label && bw != nullptr) bw[static_cast<size_t>(y) * W + x] = 0;
    }
  }

  for (int band = 0; band < 4; ++band) {
    BandStats& s = bands[band];
    const size_t n = s.members.size();
    s.keep.assign(n, 1);
    const bool horizontal = band == 0 || band == 2;
    // Looks for members that share a row (a column for the side bands) with almost no space
    // between them, and drops both. With a right edge at 50, a left edge at 52 gives a gap of 3
    // and both go; at 53 the gap is 4 and both stay. Overlapping boxes give a smaller or negative
    // gap and also go. Since keep is not consulted here, the outcome does not depend on the order
    // of the pairs.
    for (size_t k = 0; k < n; ++k)
      for (size_t l = k + 1; l < n; ++l) {
        const MRDComponent &a = comps[s.members[k]], &o = comps[s.members[l]];
        /* Along the edge: rows for bands 0 and 2, columns for 1 and 3. */
        const int aLo = horizontal ? a.top : a.left, aHi = horizontal ? a.bottom : a.right;
        const int oLo = horizontal ? o.top : o.left, oHi = horizontal ? o.bottom : o.right;
        const double aC = (aLo + aHi) * 0.5, oC = (oLo + oHi) * 0.5;
        if (!((aC > oLo && aC < oHi) || (oC > aLo && oC < aHi))) continue;
        const int aA = horizontal ? a.left : a.top, aB = horizontal ? a.right : a.bottom;
        const int oA = horizontal ? o.left : o.top, oB = horizontal ? o.right : o.bottom;
        const bool aFirst = (aA + aB) * 0.5 < (oA + oB) * 0.5;
        const int gap = aFirst ? oA - aB + 1 : aA - oB + 1;
        if (gap <= 3) s.keep[k] = s.keep[l] = 0;
      }
    for (size_t k = 0; k < n; ++k) {
      if (!s.keep[k]) continue;
      const MRDComponent& a = comps[s.members[k]];
      for (size_t l = k + 1; l < n; ++l) {
        if (!s.keep[l]) continue;
        const MRDComponent& o = comps[s.members[l]];
        const double wr = static_cast<double>(a.width) / o.width, hr = static_cast<double>(a.height) / o.height;
        // The limits are reciprocals of each other, so it does not matter which of the two
        // components is the divisor.
        if (!(wr > 0.8 && wr < 1.25 && hr > 0.8 && hr < 1.25)) continue;
        const double acy = (a.top + a.bottom) * 0.5, ocy = (o.top + o.bottom) * 0.5;
        const double acx = (a.left + a.right) * 0.5, ocx = (o.left + o.right) * 0.5;
        const bool rowsIn = (acy > o.top && acy < o.bottom) || (ocy > a.top && ocy < a.bottom);
        const bool colsIn = (acx > o.left && acx < o.right) || (ocx > a.left && ocx < a.right);
        const bool aligned = horizontal ? rowsIn : colsIn;
        const bool stacked = !aligned && (horizontal ? colsIn : rowsIn);
        if (aligned) {
          // The small term prevents a division by 0 when the centres share a column; centres
          // differ in steps of a half, so it cannot itself cancel a real difference. Centres at
          // (100, 150) and (140, 148) give about -2.9 degrees, which is stored as 177.1 in bin
          // 177. For the side bands the slopes gather around 90 instead.
          double angle = atan((acy - ocy) / (acx - ocx + 0.00001)) * 180 / 3.141592653589793;
          if (angle < 0) angle += 180;
          int bin = static_cast<int>(angle);
          bin = bin < 0 ? 0 : (bin > 179 ? 179 : bin);
          s.angleCount[bin] += 1;
          s.angleSum[bin] += angle;
          s.score += 1;
        } else if (stacked) {
          s.score += 1;
        }
      }
      if (a.width < 100) s.widths[a.width] += 1;
      if (a.height < 100) s.heights[a.height] += 1;
    }
  }
  int P = 0;
  // The strict comparison leaves a tie with the lower band number.
  for (int band = 1; band < 4; ++band)
    if (bands[band].score > bands[P].score) P = band;
  const int X = Modal(bands[P].widths), Y = Modal(bands[P].heights);

  zone->band = P;
  zone->charWidth = X;
  zone->charHeight = Y;
  double angle = 0.0;
  {
    const BandStats& s = bands[P];
    int best = -1;
    for (int i = 0; i < 180; ++i)
      if (s.angleCount[i] > 0 && (best < 0 || s.angleCount[i] > s.angleCount[best])) best = i;
    if (best >= 0) angle = s.angleSum[best] / s.angleCount[best];
  }
  // In a side band the characters lie on their side, so the coming quarter turn swaps width and
  // height and adds 90 degrees to the slope.
  if (P == 1 || P == 3) {
    angle += 90;
    zone->charWidth = Y;
    zone->charHeight = X;
  }
  // Slopes repeat every 180 degrees, so this picks the smaller turn: 178.6 becomes -1.4, and a
  // side band's 91.5, raised to 181.5, becomes 1.5. One subtraction is enough because the value is
  // below 270.
  if (angle > 90) angle -= 180;
  zone->angle = angle;
  for (int b = 0; b < 4; ++b) zone->scores[b] = bands[b].score;
  return 0;
}

// Takes a 200-dpi page to the two strips, the rotated gray page and the line positions. A return
// of 0 does not prove that a line was found: with no components, or a turned page under 200 rows,
// out is all zero and positions is untouched. On success the caller owns the images in out and the
// object arrays in work. Since out is cleared without being freed, release earlier results first.
int MRDPreprocessImage(const uint8_t* scaled, int width, int height, uint8_t scanMode, MRDPrepared* out,
                       MRDWorkData* work, int32_t positions[12], const uint8_t* thirdLine) {
  MRD_LOG(kUnit, "MRD preprocess image start.\n");
  if (out != nullptr) memset(out, 0, sizeof *out);
  if (scaled == nullptr || out == nullptr || work == nullptr || positions == nullptr || thirdLine == nullptr ||
      width < 2 || height < 2) {
    MRD_LOG(kUnit, "MRD preprocess image end.\n");
    return ERR_BADVALUE;
  }
  for (MRDLine& l : work->lines) {
    l.first = -1;
    l.last = -1;
  }
  const int W = width, H = height;
  const size_t size = static_cast<size_t>(W) * H;
  MRDFloodFillContext ff;
  memset(&ff, 0, sizeof ff);
  uint8_t* rotatedBw = nullptr;
  int rc = 0;
  // Shared exit for errors after the argument check. It frees the pObjects of each line even if
  // this call has not allocated them yet, so they must be null or valid blocks on entry; null is
  // the sound choice, as the later allocation overwrites them.
  auto fail = [&](int code) {
    FreeMemoryInternal(rotatedBw);
    MRDPreparedRelease(out);
    for (MRDLine& l : work->lines) {
      FreeMemoryInternal(l.pObjects);
      l.pObjects = nullptr;
      l.first = l.last = -1;
      l.count = 0;
    }
    MRDFloodFillRelease(&ff);
    MRD_LOG(kUnit, "MRD preprocess image fail.\n");
    MRD_LOG(kUnit, "MRD preprocess image end.\n");
    return code;
  };

  OvBuffer<uint8_t> grayImg = OvAlloc<uint8_t>(size, false), bw = OvAlloc<uint8_t>(size, false),
                    turned = OvAlloc<uint8_t>(size, false), turnedGray = OvAlloc<uint8_t>(size, false);
  if (!grayImg || !bw || !turned || !turnedGray) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return fail(ERR_LOWMEMORY);
  }
  uint8_t* g = grayImg.get();
  if (scanMode == 2) {
    memcpy(g, scaled, size);
  } else if (scanMode == 4) {
    for (size_t i = 0; i < size; ++i)
      g[i] = static_cast<uint8_t>(0.1 * scaled[3 * i] + 0.6 * scaled[3 * i + 1] + 0.3 * scaled[3 * i + 2]);
  } else {
    MRD_LOG(kUnit, "MRD Not support image mode.\n");
    return fail(ERR_NOTSUPPORT);
  }
  rc = MRDBinarize(g, bw.get(), W, H);
  if (rc != 0) {
    MRD_LOG(kUnit, "MRD BW preprocess fail.\n");
    return fail(rc);
  }
  uint8_t* b = bw.get();
  const bool three = *thirdLine != 0;
  // This must come before the opening and the labelling, so that text in the middle of the page
  // yields no components to vote for an edge.
  if (!three) MRDClearPageInterior(b, W, H);

  /* Opening over the inner pixels, four-neighbourhood. */
  uint8_t* copy = turned.get();
  memcpy(copy, b, size);
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) {
      const size_t at = static_cast<size_t>(y) * W + x;
      if (copy[at] != 0 && (copy[at - 1] == 0 || copy[at + 1] == 0 || copy[at - W] == 0 || copy[at + W] == 0))
        b[at] = 0;
    }
  memcpy(copy, b, size);
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) {
      const size_t at = static_cast<size_t>(y) * W + x;
      if (copy[at] == 0 && (copy[at - 1] != 0 || copy[at + 1] != 0 || copy[at - W] != 0 || copy[at + W] != 0))
        b[at] = 255;
    }

  rc = MRDFloodFillCreate(&ff, W, H);
  if (rc != 0) {
    MRD_LOG(kUnit, "MRD Flood fill create buffer fail.\n");
    return fail(rc);
  }
  MRDFloodFillLabel(&ff, b, W, H, 255);
  if (ff.count == 0) {
    MRD_LOG(kUnit, "MRD Flood fill detect object fail.\n");
    MRDFloodFillRelease(&ff);
    MRD_LOG(kUnit, "MRD preprocess image end.\n");
    return 0;
  }

  MRDZoneBand zone;
  // This also wipes small specks from b, so it has to run before b is turned.
  MRDChooseZoneBand(&ff, b, W, H, &zone);
  const int P = zone.band;
  int X = zone.charWidth, Y = zone.charHeight;
  const double angle = zone.angle;

  /* Turn the zone's edge to the bottom. */
  const uint8_t* srcs[2] = {b, g};
  uint8_t* dsts[2] = {turned.get(), turnedGray.get()};
  int TW = W, TH = H;
  for (int k = 0; k < 2; ++k) {
    const uint8_t* src = srcs[k];
    uint8_t* dst = dsts[k];
    if (P == 0) {
      // Reading the array backwards is a half turn, which puts the top row at the bottom.
      for (size_t i = 0; i < size; ++i) dst[i] = src[size - 1 - i];
    } else if (P == 2) {
      memcpy(dst, src, size);
    } else if (P == 1) {
      /* 90 degrees anticlockwise: H wide, W high. */
      for (int i = 0; i < W; ++i)
        for (int r = 0; r < H; ++r) dst[static_cast<size_t>(i) * H + r] = src[static_cast<size_t>(r) * W + (W - 1 - i)];
    } else {
      for (int i = 0; i < W; ++i)
        for (int r = 0; r < H; ++r) dst[static_cast<size_t>(i) * H + r] = src[static_cast<size_t>(H - 1 - r) * W + i];
    }
  }
  if (P == 1 || P == 3) {
    TW = H;
    TH = W;
  }
  // The zone's figures were copied out above, so the labels can go before the rotation claims more
  // memory. A later fail releases ff once more, which relies on the release leaving it empty.
  MRDFloodFillRelease(&ff);

  MRD_LOG(kUnit, "MRD method Rotate Image.\n");
  int RW = 0, RH = 0, GW = 0, GH = 0;
  rc = MRDRotateImage(turned.get(), &rotatedBw, TW, TH, &RW, &RH, angle);
  if (rc != 0) {
    MRD_LOG(kUnit, "MRD Rotate src image fail is %d.\n", rc);
    return fail(rc);
  }
  // Blending left in-between levels along the strokes. A pixel that is half ink comes to 127 and
  // turns to paper.
  for (size_t i = 0; i < static_cast<size_t>(RW) * RH; ++i) rotatedBw[i] = rotatedBw[i] >= 129 ? 255 : 0;
  rc = MRDRotateImage(turnedGray.get(), &out->rotatedGray, TW, TH, &GW, &GH, angle);
  if (rc != 0) {
    MRD_LOG(kUnit, "MRD Rotate gray image fail is %d.\n", rc);
    return fail(rc);
  }
  out->rotatedWidth = RW;
  out->rotatedHeight = RH;
  /* A turned page lower than the strip would cut it above the page: no line. */
  if (RH < MRD_STRIP_ROWS) {
    FreeMemoryInternal(rotatedBw);
    rotatedBw = nullptr;
    MRDPreparedRelease(out);
    MRD_LOG(kUnit, "MRD preprocess image end.\n");
    return 0;
  }

  const size_t stripSize = static_cast<size_t>(RW) * MRD_STRIP_ROWS;
  out->bwStrip = static_cast<uint8_t*>(AllocateMemory(nullptr, stripSize, 0));
  out->grayStrip = static_cast<uint8_t*>(AllocateMemory(nullptr, stripSize, 0));
  if (out->bwStrip == nullptr || out->grayStrip == nullptr) {
    MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
    return fail(ERR_LOWMEMORY);
  }
  memcpy(out->bwStrip, rotatedBw + static_cast<size_t>(RH - MRD_STRIP_ROWS) * RW, stripSize);
  memcpy(out->grayStrip, out->rotatedGray + static_cast<size_t>(RH - MRD_STRIP_ROWS) * RW, stripSize);
  FreeMemoryInternal(rotatedBw);
  // Clearing the pointer matters because fail frees it too.
  rotatedBw = nullptr;
  // The strip is enriched only now, after the zone was chosen and the page turned, so the added
  // ink has no influence on the choice of edge or angle. The return value is ignored: a strip too
  // narrow for it simply keeps the page's ink.
  MRDStripInk(out->grayStrip, out->bwStrip, RW, MRD_STRIP_ROWS);
  out->stripWidth = RW;
  out->stripHeight = MRD_STRIP_ROWS;

  MRD_LOG(kUnit, "MRD method Find goal seat.\n");
  for (MRDLine& l : work->lines) {
    // Each line gets room for one object per strip column.
    l.pObjects = static_cast<MRDObject*>(
        AllocateMemory(nullptr, static_cast<uint64_t>(RW) * sizeof(MRDObject), OV_ALLOC_ZEROFILL));
    l.first = l.last = -1;
    l.count = 0;
    if (l.pObjects == nullptr) {
      MRD_LOG(kUnit, "Error! Allocate memory fail.\n");
      return fail(ERR_LOWMEMORY);
    }
  }
  int32_t* p = positions;
  rc = MRDBlockImagePreprocess(out->bwStrip, out->grayStrip, RW, MRD_STRIP_ROWS, X, Y, work->lines, &p[0], &p[1],
                               &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9], &p[10], &p[11], thirdLine);
  if (rc != 0) {
    MRD_LOG(kUnit, "MRD Block image fail is %d.\n", rc);
    return fail(rc);
  }
  // The block method counts rows from the top of the strip. In a rotated page of 1400 rows the
  // shift is 1200, so strip row 120 becomes page row 1320. Left and right need no change because
  // the strip spans the full width.
  const int shift = RH - MRD_STRIP_ROWS;
  p[2] += shift;
  p[3] += shift;
  p[6] += shift;
  p[7] += shift;
  // The third line's rows move only when the flag is exactly 1, whereas any nonzero flag keeps the
  // page interior above.
  if (*thirdLine == 1) {
    p[10] += shift;
    p[11] += shift;
  }
  MRD_LOG(kUnit, "MRD preprocess image end.\n");
  return 0;
}
