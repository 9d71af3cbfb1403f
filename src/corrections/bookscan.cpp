/*
 * bookscan.cpp - book-scan correction: the worker, the binding line and the
 *                shadow removal
 *
 *   BSCBookScanCorrectionMain, BSCDetectBindingLine, BSCPointSideOfLine,
 *   BSCBuildGainMap, BSCEnlargeGainMap, BSCSmoothGainMap, BSCApplyGainMap
 *
 * The binding line is found from 128 probes across each direction: each
 * probe marks where its column (or row) darkens most steadily or is darkest,
 * and the line through two probes that most other probes lie on wins. The
 * shadow is removed with a gain map: edges and the binding split the work
 * image into regions, each region's paper level comes from the peaks of its
 * gray histogram, and its pixels get the gain that lifts them to it. Edge
 * pixels and small regions take their gains from the paper around them
 * along the binding. The map is enlarged to full size, smoothed along the
 * binding and applied with fixed-point gains; a colour pixel that would
 * saturate is scaled down as a whole, so its hue is kept.
 */
#include "corrections/bookscan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <omp.h>

#include "corrections/bookscanint.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "toolkit/imglayout.h"
#include "toolkit/imgmorph.h"
#include "toolkit/imgscale.h"
#include "toolkit/parallel.h"


namespace {

using namespace bsc;

/* Smoothing along the binding; the weights add up to 64. */
const int kTaps[17] = {1, 1, 2, 2, 2, 4, 6, 8, 12, 8, 6, 4, 2, 2, 2, 1, 1};

// The codes are single values, not flags to combine: 2 is gray, 4 RGB, 8 RGBX and 16 XRGB, as the
// converter table below pairs them. A sum such as 6 is refused.
inline bool ValidMode(int mode) { return mode == 2 || mode == 4 || mode == 8 || mode == 16; }

/* Converts count pixels of src (srcMode) into dst (dstMode) by the table of
 * layout converters; -4003 for a gray source and a colour target. */
int ConvertPixels(const uint8_t* src, int width, int height, int srcMode, uint8_t* dst, int dstMode) {
  if (srcMode == dstMode) {
    // A source that is its own target already holds the result, and memcpy must not be given
    // overlapping blocks, so the copy is skipped.
    if (src != dst) memcpy(dst, src, static_cast<size_t>(width) * height * BytesPerPixel(srcMode));
    return 0;
  }
  if (srcMode == 2) return -4003;
  uint8_t* s = const_cast<uint8_t*>(src); /* read only: the converters write *out */
  uint8_t* out = dst;
  // Both codes are packed into one case label. The target code is at most 16, below the factor 32,
  // so no two pairs collide: RGB to gray is 4 * 32 + 2 = 130, RGBX to XRGB is 8 * 32 + 16 = 272.
  switch (srcMode * 32 + dstMode) {
    case 4 * 32 + 2: return imgRGBToGray(s, width, height, &out);
    case 4 * 32 + 8: return imgRGBToRGBX(s, width, height, &out);
    case 4 * 32 + 16: return imgRGBToXRGB(s, width, height, &out);
    case 8 * 32 + 2: return imgRGBXToGray(s, width, height, &out);
    case 8 * 32 + 4: return imgRGBXToRGB(s, width, height, &out);
    case 8 * 32 + 16: return imgRGBXToXRGB(s, width, height, &out);
    case 16 * 32 + 2: return imgXRGBToGray(s, width, height, &out);
    case 16 * 32 + 4: return imgXRGBToRGB(s, width, height, &out);
    case 16 * 32 + 8: return imgXRGBToRGBX(s, width, height, &out);
    default: return -4003;
  }
}

/* The output block of W x H pixels in mode; a block the caller holds is
 * kept or grown, never the page itself. */
uint8_t* OutputBuffer(const uint8_t* pSrc, uint8_t** pDes, int W, int H, int mode) {
  const uint64_t bytes = static_cast<uint64_t>(W) * H * BytesPerPixel(mode);
  // When the caller passes the page as its output, a fresh block is requested, because the page
  // still has to be read while the output is written.
  void* previous = *pDes == pSrc ? nullptr : *pDes;
  /* 32-bit layouts get their pad bytes cleared with the block. */
  const uint16_t flags = BytesPerPixel(mode) == 4 ? OV_ALLOC_ZEROFILL : 0;
  uint8_t* out = static_cast<uint8_t*>(AllocateMemory(previous, bytes, flags));
  // On failure the caller's pointer keeps its old value; it is replaced only once the new block
  // exists.
  if (out != nullptr) *pDes = out;
  return out;
}

/* Position of a darkening or darkest pixel along one probe; -1 when none.
 * at(i) reads the i-th pixel of the probe's column or row of length n. */
template <class At>
int ProbePosition(int rule, int n, At at) {
  // Rule 2 takes the darkest pixel that is not 0. The strict comparison keeps the first of several
  // equal ones. Eight pixels at either end are left out, so a probe shorter than 17 pixels finds
  // nothing and gives -1.
  if (rule == 2) {
    int best = -1, value = 256;
    for (int i = 8; i <= n - 9; ++i) {
      const int v = at(i);
      if (v != 0 && v < value) value = v, best = i;
    }
    return best;
  }
  // Rules 0 and 1 look for the longest run of strictly falling gray and return the pixel where it
  // ends. For 90, 80, 70, 70, 60 the run reaches 2 at the first 70, the equal neighbour resets it,
  // and the last step only makes 1, so the first 70 is returned.
  int best = -1, bestRun = 0, run = 0;
  if (rule == 0) {
    for (int i = 8; i <= n - 9; ++i) {
      if (at(i) < at(i - 1)) {
        ++run;
        if (run > bestRun) bestRun = run, best = i;
      } else {
        run = 0;
      }
    }
  } else {
    // Rule 1 walks the probe from its far end, so it finds the dark side of a shadow that deepens
    // toward lower positions, where rule 0 finds one that deepens toward higher positions.
    for (int i = n - 8; i >= 9; --i) {
      if (at(i) < at(i + 1)) {
        ++run;
        if (run > bestRun) bestRun = run, best = i;
      } else {
        run = 0;
      }
    }
  }
  return best;
}

/* Best line through two probe points; points[k] = (x, y) of probe k, -1
 * marks an unfound position. along: 0 lines across columns (rows checked
 * at both ends), 1 lines across rows. */
int BestLine(const int32_t (*points)[2], bool found[128], int along, int w, int h, imgLine* best) {
  // Every pair of found probes is tried, up to 8128 pairs, each tested against all 128 points.
  // Closely spaced pairs come first, and as only a greater support replaces the best, they win
  // ties. With no acceptable pair the result is 0 and *best is left as it was.
  int bestSupport = 0;
  for (int d = 1; d < 128; ++d)
    for (int i = 0; i + d < 128; ++i) {
      const int j = i + d;
      if (!found[i] || !found[j]) continue;
      imgLine l;
      imgLineThroughPoints(points[i][0], points[i][1], points[j][0], points[j][1], &l);
      const int64_t a = l.a, b = l.b, c = l.c;
      if (along == 0) {
        // The line a * x + b * y + c = 0 is solved for y at the first and last column. It must be
        // inside the image at both ends, so a line that leaves through the top or bottom is
        // dropped.
        const int64_t y0 = Div(-c, b), y1 = Div(-a * (w - 1) - c, b);
        if (y0 < 0 || y0 > h - 1 || y1 < 0 || y1 > h - 1) continue;
      } else {
        const int64_t x0 = Div(-c, a), x1 = Div(-b * (h - 1) - c, a);
        if (x0 < 0 || x0 > w - 1 || x1 < 0 || x1 > w - 1) continue;
      }
      // |v| divided by the length of (a, b) is the distance of a point from the line, so comparing
      // |v| with 3 times that length accepts points closer than 3 pixels without dividing. For a =
      // 3, b = 4 the length is 5 and |v| may be at most 14. Rounding the length down makes the
      // test slightly stricter for other slopes.
      const int64_t limit = 3 * static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(a * a + b * b))));
      int support = 0;
      for (int k = 0; k < 128; ++k) {
        const int64_t v = a * points[k][0] + b * points[k][1] + c;
        support += (v < 0 ? -v : v) < limit;
      }
      if (support > bestSupport) {
        bestSupport = support;
        *best = l;
      }
    }
  return bestSupport;
}

}  // namespace

// Probes both directions and lets the better supported line win. Returns 0 with *line set, or -1
// for bad arguments or when no line is convincing; *line is not written in that case.
int BSCDetectBindingLine(const uint8_t* gray, int w, int h, imgLine* line) {
  if (gray == nullptr || line == nullptr || w <= 0 || h <= 0) return -1;
  int32_t columns[128][2], rows[128][2];
  bool columnFound[128], rowFound[128];
  for (int k = 0; k < 128; ++k) {
    // Probes are spread evenly: with w = 1280, probe 5 reads column 50 and probe 127 column 1270.
    // The result stays below w for every k.
    const int x = static_cast<int>((static_cast<int64_t>(k) * w) >> 7);
    // k % 3 cycles through the three rules, so neighbouring probes judge the shadow differently
    // and no single rule can place all the points.
    const int y = ProbePosition(k % 3, h, [&](int i) { return gray[static_cast<int64_t>(i) * w + x]; });
    columns[k][0] = x, columns[k][1] = y, columnFound[k] = y >= 0;
    const int ry = static_cast<int>((static_cast<int64_t>(k) * h) >> 7);
    const uint8_t* row = gray + static_cast<int64_t>(ry) * w;
    const int rx = ProbePosition(k % 3, w, [&](int i) { return row[i]; });
    rows[k][0] = rx, rows[k][1] = ry, rowFound[k] = rx >= 0;
  }
  imgLine horizontal{}, vertical{};
  const int hs = BestLine(columns, columnFound, 0, w, h, &horizontal);
  const int vs = BestLine(rows, rowFound, 1, w, h, &vertical);
  // At least 8 of the 128 probes must agree in one direction; below that the page counts as having
  // no binding line.
  if (hs <= 7 && vs <= 7) return -1;
  if (hs > vs) {
    *line = horizontal;
    // steep tells all later steps how to solve the line: 0 means one y for each x, 1 means one x
    // for each y. Equal support goes to the steep line.
    line->steep = 0;
  } else {
    *line = vertical;
    line->steep = 1;
  }
  return 0;
}

// Compares the sign of the line equation at the point with its sign at a reference point, so the
// result doesn't depend on the sign of the coefficients. Gives 1 above or 2 below a flat line, 3
// left or 4 right of a steep one, and 0 for a point on the line or a null line.
int BSCPointSideOfLine(int x, int y, const imgLine* line) {
  if (line == nullptr) return 0;
  const int64_t v = static_cast<int64_t>(line->a) * x + static_cast<int64_t>(line->b) * y + line->c;
  // The reference is (0, -1024) for a flat line and (-1024, 0) for a steep one. For y = 100 as a =
  // 0, b = 1, c = -100 it gives -1124; a point at y = 50 gives -50, the same sign, hence 1, and y
  // = 150 gives 50, hence 2.
  const int64_t ref = line->steep == 0 ? static_cast<int64_t>(line->c) - 1024LL * line->b
                                       : static_cast<int64_t>(line->c) - 1024LL * line->a;
  if (v == 0 || ref == 0) return 0;
  const bool same = (v > 0) == (ref > 0);
  if (line->steep == 0) return same ? 1 : 2;
  return same ? 3 : 4;
}

// Gains are fixed-point with 1024 as 1.0. Large regions are settled first from their own paper
// level, then the pixels that still carry bit 7 are filled from settled ones. The mask is changed
// on the way, so callers pass a copy they can spare. A block allocated here stays in *gain for the
// caller to free, even after a failure.
int BSCBuildGainMap(const uint8_t* gray, int w, int h, uint8_t* mask, const imgLine* line, int32_t** gain) {
  if (gray == nullptr || mask == nullptr || line == nullptr || gain == nullptr || w <= 0 || h <= 0) return -4003;
  const int64_t N = static_cast<int64_t>(w) * h;
  if (*gain == nullptr) {
    *gain = static_cast<int32_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(N) * 4, 0));
    if (*gain == nullptr) {
      BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
      return -4001;
    }
  }
  int32_t* g = *gain;
  // Neutral gain is the starting value; regions too dark to be paper keep it.
  for (int64_t i = 0; i < N; ++i) g[i] = 1024;
  imgMarkBorderAndLine(mask, w, h, *line, 128, 1);

  OvBuffer<int32_t> pending = OvAlloc<int32_t>(static_cast<uint64_t>(N), false);
  OvBuffer<int32_t> members = OvAlloc<int32_t>(static_cast<uint64_t>(N), false);
  if (!pending || !members) {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  // Both arrays are reused by every region. They hold pixel indexes as int32_t, so w * h must fit
  // in 31 bits.
  int32_t* const queue = pending.get();
  int32_t* const region = members.get();
  /* Regions: 4-connected pixels without bit 7; bit 6 marks a pixel once
   * it is queued. */
  for (int64_t start = 0; start < N; ++start) {
    if (mask[start] & (128 | 64)) continue;
    int64_t head = 0, tail = 0, count = 0;
    int32_t hist[256] = {0};
    queue[tail++] = static_cast<int32_t>(start);
    // The bit is set when a pixel is queued, not when it is taken out, so no pixel enters twice
    // and N entries are enough for the queue.
    mask[start] |= 64;
    while (head < tail) {
      const int32_t p = queue[head++];
      region[count++] = p;
      ++hist[gray[p]];
      const int x = p % w, y = p / w;
      // The column checks keep a pixel at the start of a row from joining the end of the row
      // above, which is its direct neighbour in memory. -1 stands for no neighbour.
      const int32_t around[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1,
                                 y + 1 < h ? p + w : -1};
      for (int32_t q : around)
        if (q >= 0 && !(mask[q] & (128 | 64))) {
          mask[q] |= 64;
          queue[tail++] = q;
        }
    }
    // Regions under 1/64 of the image are too small for a dependable paper level. At 850 x 1100
    // that is fewer than 14609 pixels. Their pixels get bit 7 and are filled later together with
    // the edges.
    if (count < N / 64) {
      for (int64_t k = 0; k < count; ++k) mask[region[k]] |= 128;
      continue;
    }
    imgSmoothHistogram121(hist, 10);
    int peaks[256], peakCount = 0, highest = 0;
    imgHistogramPeaks(hist, peaks, &peakCount, &highest);
    // A brighter peak replaces the starting level if it is more than half as high, so paper wins
    // over a larger dark area. With 1000 at level 120, a peak of 600 at level 200 is taken, while
    // one of 500 is not.
    int level = highest;
    for (int k = 0; k < peakCount; ++k)
      if (peaks[k] > highest && static_cast<int64_t>(hist[highest]) < 2 * static_cast<int64_t>(hist[peaks[k]])) {
        level = peaks[k];
        break;
      }
    // The gain lifts each pixel to about the paper level: for level 200 and gray 100 it is 204800
    // / 101 = 2027, which gives 197 when applied. A pixel brighter than the level gets a gain
    // below 1024. Adding 1 avoids a division by zero for black.
    if (level > 64)
      for (int64_t k = 0; k < count; ++k) g[region[k]] = (level * 1024) / (gray[region[k]] + 1);
  }

  imgMarkBorderAndLine(mask, w, h, *line, 128, 0);
  // Border and binding pixels get neutral gain here, before the tables below are built, because
  // the tables read g and would otherwise average the older values.
  for (int x = 0; x < w; ++x) g[x] = g[static_cast<int64_t>(h - 1) * w + x] = 1024;
  for (int y = 0; y < h; ++y) g[static_cast<int64_t>(y) * w] = g[static_cast<int64_t>(y) * w + w - 1] = 1024;
  const int64_t a = line->a, b = line->b, c = line->c;
  if (line->steep == 0) {
    for (int x = 0; x < w; ++x) {
      const int64_t y = Div(-a * x - c, b);
      if (y >= 0 && y < h) g[y * w + x] = 1024;
    }
  } else {
    for (int y = 0; y < h; ++y) {
      const int64_t x = Div(-b * y - c, a);
      if (x >= 0 && x < w) g[static_cast<int64_t>(y) * w + x] = 1024;
    }
  }

  /* Fill along the binding from the nearest settled pixels. Sums over the
   * settled pixels come from summed-area tables: their gains no longer
   * change, so the order of filling does not matter. */
  const int64_t sw = w + 1;
  // Row 0 and column 0 of both tables are never written, yet mean reads them as zeros for boxes
  // that touch the top or left side. They therefore need cleared storage, unlike the scratch
  // buffers above.
  OvBuffer<int64_t> sum = OvAlloc<int64_t>(static_cast<uint64_t>(sw) * (h + 1));
  OvBuffer<int32_t> cnt = OvAlloc<int32_t>(static_cast<uint64_t>(sw) * (h + 1));
  if (!sum || !cnt) {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  int64_t* S = sum.get();
  int32_t* C = cnt.get();
  for (int y = 0; y < h; ++y) {
    int64_t rowSum = 0;
    int32_t rowCount = 0;
    for (int x = 0; x < w; ++x) {
      const int64_t p = static_cast<int64_t>(y) * w + x;
      // Only pixels without bit 7 enter the sums. The fill below writes only pixels with bit 7, so
      // the tables stay true while threads change g.
      if (!(mask[p] & 128)) rowSum += g[p], ++rowCount;
      S[(y + 1) * sw + x + 1] = S[y * sw + x + 1] + rowSum;
      C[(y + 1) * sw + x + 1] = C[y * sw + x + 1] + rowCount;
    }
  }
  // Mean gain of the settled pixels in an inclusive box, from four corners of each table. The
  // boxes used below contain the settled pixel they start from, so the count is not 0 there; the
  // check covers an empty box.
  auto mean = [&](int x0, int y0, int x1, int y1) -> int64_t {
    const int64_t s = S[(y1 + 1) * sw + x1 + 1] - S[y0 * sw + x1 + 1] - S[(y1 + 1) * sw + x0] + S[y0 * sw + x0];
    const int64_t n = C[(y1 + 1) * sw + x1 + 1] - C[y0 * sw + x1 + 1] - C[(y1 + 1) * sw + x0] + C[y0 * sw + x0];
    return n == 0 ? 0 : s / n;
  };
  const bool vertical = line->steep != 0;
  // One line is a column for a steep binding and a row for a flat one. Each thread writes only the
  // lines it was given, so no locking is needed.
  const int lines = vertical ? w : h, length = vertical ? h : w;
  OvRegionFault fault;
#pragma omp parallel
  {
    std::vector<int32_t> before, after;
    // An exception must not leave an OpenMP region, so a failed resize is caught in the thread and
    // reported after the region ends.
    const bool ready = fault.Try([&] {
      before.resize(static_cast<size_t>(length));
      after.resize(static_cast<size_t>(length));
    });
#pragma omp for schedule(static)
    for (int l = 0; l < lines; ++l) {
      // Every thread has to reach the shared loop, and a break out of it is not allowed, so a
      // thread without buffers passes over its lines.
      if (!ready) continue;
      auto at = [&](int i) -> int64_t { return vertical ? static_cast<int64_t>(i) * w + l : static_cast<int64_t>(l) * w + i; };
      int last = -1;
      for (int i = 0; i < length; ++i) {
        // Two passes give each pixel its nearest settled neighbour on either side, with -1 for
        // none, so no search is needed for each gap pixel.
        before[i] = last;
        if (!(mask[at(i)] & 128)) last = i;
      }
      last = -1;
      for (int i = length - 1; i >= 0; --i) {
        after[i] = last;
        if (!(mask[at(i)] & 128)) last = i;
      }
      for (int i = 0; i < length; ++i) {
        const int64_t p = at(i);
        if (!(mask[p] & 128)) continue;
        const int lo = before[i], hi = after[i];
        int64_t A0 = 0, A1 = 0;
        if (vertical) {
          // Each mean covers up to 17 pixels across the line and 17 along it, starting at the
          // settled neighbour and reaching away from the gap. That evens out the gain of a single
          // pixel.
          const int x0 = std::max(l - 8, 0), x1 = std::min(l + 8, w - 1);
          if (lo >= 0) A0 = mean(x0, std::max(lo - 16, 0), x1, lo);
          if (hi >= 0) A1 = mean(x0, hi, x1, std::min(hi + 16, h - 1));
        } else {
          const int y0 = std::max(l - 8, 0), y1 = std::min(l + 8, h - 1);
          if (lo >= 0) A0 = mean(std::max(lo - 16, 0), y0, lo, y1);
          if (hi >= 0) A1 = mean(hi, y0, std::min(hi + 16, w - 1), y1);
        }
        int64_t value = 1024;
        if (lo >= 0 && hi >= 0) {
          const int64_t d0 = i - lo, d1 = hi - i;
          // The nearer side weighs more. With A0 = 1200 at lo = 10, A1 = 1600 at hi = 20 and i =
          // 12, the value is (1200 * 8 + 1600 * 2) / 10 = 1280. With one side missing the other is
          // used alone, and with neither the gain stays 1024.
          value = (A0 * d1 + A1 * d0) / (d0 + d1);
        } else if (lo >= 0) {
          value = A0;
        } else if (hi >= 0) {
          value = A1;
        }
        g[p] = static_cast<int32_t>(value);
      }
    }
  }
  if (fault.Failed()) {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  return 0;
}

// Bilinear enlargement of the whole map into a new block, which the caller owns after success. On
// failure *out isn't touched.
int BSCEnlargeGainMap(const int32_t* gain, int w, int h, int W, int H, int32_t** out) {
  if (gain == nullptr || out == nullptr || w <= 0 || h <= 0 || W <= 0 || H <= 0) return -4003;
  int32_t* big = static_cast<int32_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(W) * H * 4, 0));
  OvBuffer<int32_t> c0 = OvAlloc<int32_t>(static_cast<uint64_t>(W), false);
  OvBuffer<int32_t> c1 = OvAlloc<int32_t>(static_cast<uint64_t>(W), false);
  OvBuffer<int32_t> fx = OvAlloc<int32_t>(static_cast<uint64_t>(W), false);
  if (big == nullptr || !c0 || !c1 || !fx) {
    // All allocations are tried before the check, so the map may exist although a column table
    // failed; it has to be released here.
    FreeMemoryInternal(big);
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  int32_t* const col0 = c0.get();
  int32_t* const col1 = c1.get();
  int32_t* const frac = fx.get();
  for (int X = 0; X < W; ++X) {
    // Source positions are kept in 1/128 pixel. For w = 850, W = 2550 and X = 100 this is 4266:
    // column 33 with a fraction of 42. At the right edge the second column is clamped to the last
    // one.
    const int64_t s = static_cast<int64_t>(X) * w * 128 / W;
    col0[X] = static_cast<int32_t>(s >> 7);
    col1[X] = std::min(col0[X] + 1, w - 1);
    frac[X] = static_cast<int32_t>(s & 127);
  }
#pragma omp parallel for schedule(static)
  for (int Y = 0; Y < H; ++Y) {
    const int64_t t = static_cast<int64_t>(Y) * h * 128 / H;
    const int r0 = static_cast<int>(t >> 7), r1 = std::min(r0 + 1, h - 1);
    const int64_t fy = t & 127;
    const int32_t* g0 = gain + static_cast<int64_t>(r0) * w;
    const int32_t* g1 = gain + static_cast<int64_t>(r1) * w;
    int32_t* o = big + static_cast<int64_t>(Y) * W;
    for (int X = 0; X < W; ++X) {
      const int64_t f = frac[X];
      const int64_t top = (128 - f) * g0[col0[X]] + f * g0[col1[X]];
      const int64_t bottom = (128 - f) * g1[col0[X]] + f * g1[col1[X]];
      // The weights of both directions multiply to 128 * 128, hence the shift by 14. Gains can
      // reach 255 * 1024, and that times 16384 no longer fits in 32 bits, so the sums are 64-bit.
      o[X] = static_cast<int32_t>((top * (128 - fy) + bottom * fy) >> 14);
    }
  }
  *out = big;
  return 0;
}

// Smooths in place along rows, or along columns when vertical is set. The eight pixels at either
// end of each line have no full set of neighbours and keep their gain, so a line shorter than 17
// isn't changed at all.
int BSCSmoothGainMap(int32_t* gain, int W, int H, int vertical) {
  if (gain == nullptr || W <= 0 || H <= 0) return -4003;
  const int64_t N = static_cast<int64_t>(W) * H;
  OvBuffer<int32_t> copy = OvAlloc<int32_t>(static_cast<uint64_t>(N), false);
  if (!copy) {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return -4001;
  }
  // The filter reads from a copy, since neighbours in gain may already be smoothed, also by
  // another thread.
  memcpy(copy.get(), gain, static_cast<size_t>(N) * 4);
  const int32_t* src = copy.get();
  if (!vertical) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y) {
      const int32_t* r = src + static_cast<int64_t>(y) * W;
      int32_t* o = gain + static_cast<int64_t>(y) * W;
      for (int x = 8; x <= W - 9; ++x) {
        int64_t s = 0;
        for (int k = 0; k < 17; ++k) s += static_cast<int64_t>(kTaps[k]) * r[x - 8 + k];
        // Dividing by the weight total of 64 leaves a constant map unchanged: 1024 * 64 >> 6 is
        // 1024 again.
        o[x] = static_cast<int32_t>(s >> 6);
      }
    }
  } else {
#pragma omp parallel for schedule(static)
    for (int y = 8; y <= H - 9; ++y) {
      int32_t* o = gain + static_cast<int64_t>(y) * W;
      for (int x = 0; x < W; ++x) {
        int64_t s = 0;
        for (int k = 0; k < 17; ++k) s += static_cast<int64_t>(kTaps[k]) * src[static_cast<int64_t>(y - 8 + k) * W + x];
        o[x] = static_cast<int32_t>(s >> 6);
      }
    }
  }
  return 0;
}

namespace {

/* One row of pixels times its gains (see BSCApplyGainMap). */
void ApplyGainRow(uint8_t* row, int width, int mode, const int32_t* gain) {
  if (mode == 2) {
    for (int x = 0; x < width; ++x) {
      const int64_t p = static_cast<int64_t>(gain[x]) * row[x];
      // 0x3ffff is the largest product that still gives 255 after the shift by 10. A greater one
      // would wrap in the byte, so it is set to 255.
      row[x] = p > 0x3ffff ? 255 : static_cast<uint8_t>(p >> 10);
    }
    return;
  }
  // In XRGB the pad byte comes first, so the colours start one byte later. The pad byte is not
  // changed in either 32-bit layout.
  const int bpp = BytesPerPixel(mode), first = mode == 16 ? 1 : 0;
  for (int x = 0; x < width; ++x) {
    uint8_t* p = row + static_cast<int64_t>(x) * bpp + first;
    int64_t k = gain[x];
    // The brightest channel sets the limit for all three. With gain 2000 and top 200 the product
    // 400000 is 137857 too high, which takes 87 steps of 8; gain 1304 then gives 260800, or 254.
    // One step fewer would give 262400, still over.
    const int64_t top = std::max({p[0], p[1], p[2]});
    /* Lowering the gain by 8 until no product passes 0x3ffff, in one step. */
    if (top > 0 && k * top > 0x3ffff) k -= 8 * ((k * top - 0x3ffff + 8 * top - 1) / (8 * top));
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((k * p[c]) >> 10);
  }
}

}  // namespace

// Gives the result of enlarging, smoothing and applying the map one after another, but each thread
// holds at most 17 full-size rows plus one output row instead of the whole map. After -4001 the
// pixels may be partly corrected, because other threads may have finished their rows.
int BSCApplyGainRows(const int32_t* gain, int w, int h, int W, int H, int vertical, uint8_t* pixels, int mode) {
  if (gain == nullptr || pixels == nullptr || w <= 0 || h <= 0 || W <= 0 || H <= 0 || !ValidMode(mode)) return -4003;
  const bool enlarge = w != W || h != H;
  OvBuffer<int32_t> c0 = OvAlloc<int32_t>(static_cast<uint64_t>(W), false);
  OvBuffer<int32_t> c1 = OvAlloc<int32_t>(static_cast<uint64_t>(W), false);
  OvBuffer<int32_t> fx = OvAlloc<int32_t>(static_cast<uint64_t>(W), false);
  if (!c0 || !c1 || !fx) return -4001;
  int32_t* const col0 = c0.get();
  int32_t* const col1 = c1.get();
  int32_t* const frac = fx.get();
  for (int X = 0; X < W; ++X) {
    const int64_t sx = static_cast<int64_t>(X) * w * 128 / W;
    col0[X] = static_cast<int32_t>(sx >> 7);
    col1[X] = std::min(col0[X] + 1, w - 1);
    frac[X] = static_cast<int32_t>(sx & 127);
  }
  /* Row Y of the full-size map. */
  auto mapRow = [&](int Y, int32_t* o) {
    // With equal sizes the map row is copied as it is, without interpolation.
    if (!enlarge) {
      memcpy(o, gain + static_cast<int64_t>(Y) * W, static_cast<size_t>(W) * 4);
      return;
    }
    const int64_t t = static_cast<int64_t>(Y) * h * 128 / H;
    const int r0 = static_cast<int>(t >> 7), r1 = std::min(r0 + 1, h - 1);
    const int64_t fy = t & 127;
    const int32_t* g0 = gain + static_cast<int64_t>(r0) * w;
    const int32_t* g1 = gain + static_cast<int64_t>(r1) * w;
    for (int X = 0; X < W; ++X) {
      const int64_t f = frac[X];
      const int64_t top = (128 - f) * g0[col0[X]] + f * g0[col1[X]];
      const int64_t bottom = (128 - f) * g1[col0[X]] + f * g1[col1[X]];
      o[X] = static_cast<int32_t>((top * (128 - fy) + bottom * fy) >> 14);
    }
  };
  const int64_t stride = static_cast<int64_t>(W) * BytesPerPixel(mode);
  // Set by any thread that could not get its buffers and read only after the region, where all
  // threads have met. Its rows stay uncorrected, which is why the whole call then fails.
  bool failed = false;
#pragma omp parallel
  {
    std::vector<int32_t> ring, out;
    bool ready = false; /* both rows made: the second may fail after the first */
    try {
      ring.resize(static_cast<size_t>(vertical ? 17 : 1) * W);
      out.resize(static_cast<size_t>(W));
      ready = true;
    } catch (...) {
#pragma omp atomic write
      failed = true;
    }
    if (ready) {
      /* Rows of this thread: one block, so that a column's taps need the
       * 16 rows around it computed once more at most. */
      const int threads = omp_get_num_threads(), id = omp_get_thread_num();
      // Neighbouring blocks share their bound, so each row is handled once: 10 rows on 4 threads
      // split at 0, 2, 5, 7 and 10. Each thread keeps consecutive rows, which the ring below
      // depends on.
      const int Y0 = static_cast<int>(static_cast<int64_t>(H) * id / threads);
      const int Y1 = static_cast<int>(static_cast<int64_t>(H) * (id + 1) / threads);
      int have = -1; /* last full-size row held in the ring */
      for (int Y = Y0; Y < Y1; ++Y) {
        int32_t* g;
        if (!vertical) {
          mapRow(Y, ring.data());
          g = ring.data();
          if (W >= 17) {
            // The whole row is copied first so that the eight gains at either end, which the
            // filter does not reach, are still valid.
            memcpy(out.data(), g, static_cast<size_t>(W) * 4);
            for (int x = 8; x <= W - 9; ++x) {
              int64_t sum = 0;
              for (int k = 0; k < 17; ++k) sum += static_cast<int64_t>(kTaps[k]) * g[x - 8 + k];
              out[x] = static_cast<int32_t>(sum >> 6);
            }
            g = out.data();
          }
        } else if (Y < 8 || Y > H - 9) {
          // Too close to the top or bottom for 17 rows, so the enlarged gains are used unsmoothed.
          mapRow(Y, out.data());
          g = out.data();
        } else {
          /* rows Y - 8 .. Y + 8 in the ring, row r at slot r % 17 */
          for (int r = std::max(have + 1, Y - 8); r <= Y + 8; ++r) mapRow(r, ring.data() + static_cast<size_t>(r % 17) * W);
          // Only rows not yet in the ring are made. A block starting at Y = 100 makes rows 92 to
          // 108; for Y = 101 only row 109 is new, and it takes slot 7, where row 92 is no longer
          // needed.
          have = Y + 8;
          for (int x = 0; x < W; ++x) {
            int64_t sum = 0;
            for (int k = 0; k < 17; ++k) sum += static_cast<int64_t>(kTaps[k]) * ring[static_cast<size_t>((Y - 8 + k) % 17) * W + x];
            out[x] = static_cast<int32_t>(sum >> 6);
          }
          g = out.data();
        }
        ApplyGainRow(pixels + static_cast<int64_t>(Y) * stride, W, mode, g);
      }
    }
  }
  return failed ? -4001 : 0;
}

// Applies a full-size map to the pixels in place. Bad arguments leave the pixels alone and still
// return 0, unlike BSCApplyGainRows, which returns -4003.
int BSCApplyGainMap(uint8_t* pixels, int width, int height, int mode, const int32_t* gain) {
  if (pixels == nullptr || gain == nullptr || width <= 0 || height <= 0 || !ValidMode(mode)) return 0;
  const int64_t stride = static_cast<int64_t>(width) * BytesPerPixel(mode);
#pragma omp parallel for schedule(static) if (static_cast<int64_t>(width) * height > 65536)
  for (int y = 0; y < height; ++y)
    ApplyGainRow(pixels + y * stride, width, mode, gain + static_cast<int64_t>(y) * width);
  return 0;
}

// The caller must pass a cleared edge buffer: only found edges are written as 128, and bit 0 is
// added to what is there. The outermost pixels never become edges, as the 3 x 3 window doesn't
// fit.
void BSCBuildEdgeMask(const uint8_t* gray, int w, int h, const imgLine* linePtr, uint8_t* edge) {
  const imgLine& line = *linePtr;
  /* Edge map: a Sobel magnitude against a threshold that grows with the
   * pixel's own brightness. */
#pragma omp parallel for schedule(static)
  for (int y = 1; y < h - 1; ++y) {
    const uint8_t* up = gray + static_cast<int64_t>(y - 1) * w;
    const uint8_t* mid = up + w;
    const uint8_t* down = mid + w;
    uint8_t* e = edge + static_cast<int64_t>(y) * w;
    for (int x = 1; x < w - 1; ++x) {
      const int gx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
      const int gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      // At gray 200 the threshold is 54 + 10 = 64, at black it is 10, so bright paper needs a
      // stronger step. Comparing squares avoids a root: 2 * 64 * 64 = 8192 means a magnitude above
      // about 90.
      const int T = ((mid[x] * 70) >> 8) + 10;
      if (gx * gx + gy * gy > 2 * T * T) e[x] = 128;
    }
  }
  /* Bit 0: beyond the binding line. */
  {
    // This has to follow the edge pass, which assigns 128 and would wipe out bit 0. The binding
    // pixel itself is not marked, and a crossing past the last row or column marks nothing.
    const int64_t a = line.a, b = line.b, c = line.c;
    if (line.steep == 0) {
      for (int x = 0; x < w; ++x) {
        const int64_t y = Div(-a * x - c, b);
        const int64_t s = y < 0 ? 1 : y < h ? y + 1 : h;
        for (int64_t yy = s; yy < h; ++yy) edge[yy * w + x] |= 1;
      }
    } else {
      for (int y = 0; y < h; ++y) {
        const int64_t x = Div(-b * y - c, a);
        const int64_t s = x < 0 ? 1 : x < w ? x + 1 : w;
        uint8_t* row = edge + static_cast<int64_t>(y) * w;
        for (int64_t xx = s; xx < w; ++xx) row[xx] |= 1;
      }
    }
  }
}

// Bit 0 of mode asks for shadow removal, bit 1 for dewarping. Detection and gains use a small gray
// image, while the correction is applied to the full page. A page without a binding line is only
// converted to the target layout, and that counts as success.
int BSCBookScanCorrectionMain(const uint8_t* pSrc, int width, int height, int srcColorMode, int desColorMode,
                              int resolution, int mode, uint8_t** pDes, int* outWidth, int* outHeight) {
  BSC_LOG(kLogError, "Book Scan Correction start.\n");
  if (!ValidMode(srcColorMode)) {
    BSC_LOG(kLogError, "Warning! Not support source image color mode: %d.\n", srcColorMode);
    return -4003;
  }
  if (!ValidMode(desColorMode)) {
    BSC_LOG(kLogError, "Warning! Not support destination image color mode: %d.\n", desColorMode);
    return -4003;
  }
  if ((mode & 3) == 0) {
    BSC_LOG(kLogError, "Warning! Without assigning any Book Scan Correction processing mode.\n");
    return -4003;
  }
  if (pSrc == nullptr || pDes == nullptr || outWidth == nullptr || outHeight == nullptr || width <= 0 || height <= 0)
    return -4003;
  const int W = width, H = height;
  // Above a resolution of 100 the work image is reduced to 100: at 300, a width of 2550 becomes
  // 850 and scale is 3072, which is 3.0 in units of 1/1024. A very small page can come out with a
  // side of 0 and is then treated as having no binding line.
  const bool reduce = resolution > 100;
  const int w = reduce ? static_cast<int>(static_cast<int64_t>(W) * 100 / resolution) : W;
  const int h = reduce ? static_cast<int>(static_cast<int64_t>(H) * 100 / resolution) : H;
  const int scale = reduce ? resolution * 1024 / 100 : 1024;

  uint8_t* gray = nullptr; /* owned unless it is the page */
  uint8_t* edge = nullptr;
  uint8_t* shadow = nullptr;
  int32_t* gain = nullptr;
  uint8_t* intermediate = nullptr;
  // The lambda captures by reference and frees whatever the pointers hold when it runs. From here
  // on every return goes through finish, so each new buffer needs to be added here and set to null
  // if it is freed early.
  auto release = [&]() {
    if (gray != pSrc) FreeMemoryInternal(gray);
    FreeMemoryInternal(edge);
    FreeMemoryInternal(shadow);
    FreeMemoryInternal(gain);
    FreeMemoryInternal(intermediate);
  };
  auto finish = [&](int result) {
    release();
    BSC_LOG(kLogError, "Book Scan Correction end.\n");
    return result;
  };
  auto noMemory = [&]() {
    BSC_LOG(kLogError, "Error! Allocate memory fail.\n");
    return finish(-4001);
  };

  /* Gray work image. */
  int r = 0;
  if (w > 0 && h > 0) {
    if (reduce) {
      r = imgScaleBilinear(pSrc, W, H, srcColorMode, w, h, 2, &gray);
    } else if (srcColorMode == 2) {
      // Here the gray image is the page itself, so it must only be read, and the gains have to be
      // complete before any output is written over the page.
      gray = const_cast<uint8_t*>(pSrc);
    } else {
      uint8_t* s = const_cast<uint8_t*>(pSrc);
      r = srcColorMode == 4 ? imgRGBToGray(s, W, H, &gray)
          : srcColorMode == 8 ? imgRGBXToGray(s, W, H, &gray) : imgXRGBToGray(s, W, H, &gray);
    }
    if (r == -4001) return noMemory();
    if (r != 0) return finish(r);
  }

  imgLine line{};
  if (gray == nullptr || BSCDetectBindingLine(gray, w, h, &line) != 0) {
    BSC_LOG(kLogError, "Error! Can not detect the binding line.\n");
    *outWidth = W;
    *outHeight = H;
    // The caller's block already is the result, in place and in the right layout.
    if (*pDes == pSrc && srcColorMode == desColorMode) return finish(0);
    // Refused before the output block is allocated or resized, so the caller's buffer stays as it
    // was.
    if (srcColorMode == 2 && desColorMode != 2) {
      BSC_LOG(kLogError, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.\n", srcColorMode,
              desColorMode);
      return finish(-4003);
    }
    uint8_t* out = OutputBuffer(pSrc, pDes, W, H, desColorMode);
    if (out == nullptr) return noMemory();
    r = ConvertPixels(pSrc, W, H, srcColorMode, out, desColorMode);
    if (r == -4001) return noMemory();
    return finish(r);
  }

  const int64_t n = static_cast<int64_t>(w) * h;
  edge = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(n), OV_ALLOC_ZEROFILL));
  shadow = static_cast<uint8_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(n), 0));
  if (edge == nullptr || shadow == nullptr) return noMemory();

  BSCBuildEdgeMask(gray, w, h, &line, edge);
  BSC_LOG(kLogStep, "Checked! Preprocess done.\n");

  const uint8_t* page = pSrc;
  int pageMode = srcColorMode;
  if (mode & 1) {
    // The gain step marks its mask, and the dewarp stage still needs edge as built, so it works on
    // a copy. Dilating and then eroding closes small gaps in the edges, which would otherwise let
    // two regions run together. The side bit is added only afterwards.
    for (int64_t i = 0; i < n; ++i) shadow[i] = edge[i] & 128;
    if (imgDilateMaskBit(shadow, w, h, 1, 1, 128, nullptr) != 0 || imgErodeMaskBit(shadow, w, h, 1, 1, 128, nullptr) != 0)
      return noMemory();
    for (int64_t i = 0; i < n; ++i) shadow[i] |= edge[i] & 1;
    gain = static_cast<int32_t*>(AllocateMemory(nullptr, static_cast<uint64_t>(n) * 4, 0));
    if (gain == nullptr) return noMemory();
    r = BSCBuildGainMap(gray, w, h, shadow, &line, &gain);
    if (r != 0) return finish(r);

    uint8_t* target;
    int targetMode;
    if (mode & 2) {
      // When dewarping follows, the corrected page goes to an intermediate block without pad
      // bytes: gray for a gray target, otherwise RGB. The final layout is left to the dewarp
      // stage.
      targetMode = desColorMode == 2 ? 2 : 4;
      intermediate = static_cast<uint8_t*>(
          AllocateMemory(nullptr, static_cast<uint64_t>(W) * H * BytesPerPixel(targetMode), 0));
      if (intermediate == nullptr) return noMemory();
      target = intermediate;
    } else {
      targetMode = desColorMode;
      if (srcColorMode == 2 && targetMode != 2) {
        BSC_LOG(kLogError, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.\n", srcColorMode,
                desColorMode);
        return finish(-4003);
      }
      if (*pDes == pSrc && srcColorMode == desColorMode) {
        target = *pDes;
      } else {
        target = OutputBuffer(pSrc, pDes, W, H, desColorMode);
        if (target == nullptr) return noMemory();
      }
    }
    // Conversion comes first, so the gains work directly on the target layout. For an in-place
    // target it returns at once.
    r = ConvertPixels(pSrc, W, H, srcColorMode, target, targetMode);
    if (r == -4003)
      BSC_LOG(kLogError, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.\n", srcColorMode,
              desColorMode);
    if (r == -4001) return noMemory();
    if (r != 0) return finish(r);
    /* Enlarged, smoothed along the binding and applied row by row. */
    r = BSCApplyGainRows(gain, w, h, W, H, line.steep, target, targetMode);
    if (r == -4001) return noMemory();
    FreeMemoryInternal(gain);
    // Cleared so that release does not free the block a second time.
    gain = nullptr;
    if (!(mode & 2)) {
      *outWidth = W;
      *outHeight = H;
      BSC_LOG(kLogStep, "Checked! Shadow removal done.\n");
      BSC_LOG(kLogStep, "Checked! Dewarping done.\n");
      return finish(0);
    }
    BSC_LOG(kLogStep, "Checked! Shadow removal done.\n");
    // The intermediate block stays owned by this function; the dewarp stage reads it, and finish
    // frees it afterwards.
    page = intermediate;
    pageMode = targetMode;
  } else {
    BSC_LOG(kLogStep, "Checked! Shadow removal done.\n");
  }

  /* A gray page cannot become a colour one. */
  if (pageMode == 2 && desColorMode != 2) {
    BSC_LOG(kLogError, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.\n", srcColorMode,
            desColorMode);
    return finish(-4003);
  }
  // The edge map and line are in work-image coordinates, the page is full size, and scale links
  // the two; 0 is passed when the work image was not reduced.
  r = BSCDewarpStage(w, h, edge, &line, reduce ? scale : 0, page, W, H, pageMode, desColorMode, pDes, outWidth,
                     outHeight);
  if (r == 0) BSC_LOG(kLogStep, "Checked! Dewarping done.\n");
  return finish(r);
}
