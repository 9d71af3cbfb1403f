/*
 * omrcorrect.cpp - optical-mark form correction
 *
 *   OMRCorrectMain        template, marks, corner fit, grid, redraw
 *   OMRPrepareGray        8-bit work image and its iterative threshold
 *   OMRFindMarks          dark cores, components, marks in page coordinates
 *   OMRLabelComponents    one-pass 8-connected labelling with a union table
 *   OMRFilterComponents   size filter of the component table
 *   OMROrderMarks         marks in reading order, the four corner marks
 *   OMRMapPoints          4-point perspective applied to a point list
 *   OMRBuildGrid          grid lines from the confirmed reference points
 *   OMRDarkCoreFilter     the dark-core test for any window size
 *
 * Above 200 dpi the marks are searched on a half-size work image. A mark
 * is a solid dark area: only pixels whose whole 9 x 9 neighbourhood is
 * darker than the threshold survive the dark-core test, so print, rules and
 * text vanish and the marks stay as small cores. The four cores nearest the
 * corners of the marks' bounding box are fitted onto the template's first
 * four reference points; the remaining reference points found near a mark
 * add grid lines, and the page is redrawn cell by cell between them.
 *
 * The output buffer doubles as the work space of the search (work image,
 * label row, component table) and is cleared to white before the redraw.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "recognition/omr.h"
#include "toolkit/geometry.h"
#include "toolkit/parallel.h"


namespace {

// Size of each line array in OMRBuildGrid. InsertLine stops adding at 499 lines so that the page's
// right or bottom edge can still be appended as the last one.
constexpr int kMaxGridLines = 500;
// Tolerance in pixels, shared by three tests that must agree on scale: merging grid lines,
// dropping duplicate marks, and matching a mapped mark to a reference point.
constexpr int kNear = 15;

// Integer gray value with weights 3, 6 and 1 for the first, second and third byte. Bytes 100, 200,
// 50 give (300 + 1200 + 50) / 10 = 155, and the largest result is 255, so it fits a byte.
inline int Luma(const uint8_t* p) { return (3 * p[0] + 6 * p[1] + p[2]) / 10; }

// Follows parent links to the entry that is its own parent, pointing each visited entry at its
// grandparent on the way so later lookups are shorter. It ends because unions hang the larger root
// under the smaller one, which rules out a cycle.
int32_t FindRoot(OMRComponent* table, int32_t i) {
  while (table[i].parent != i) {
    table[i].parent = table[table[i].parent].parent;
    i = table[i].parent;
  }
  return i;
}

void Widen(OMRComponent& to, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  to.minX = std::min(to.minX, x0);
  to.minY = std::min(to.minY, y0);
  to.maxX = std::max(to.maxX, x1);
  to.maxY = std::max(to.maxY, y1);
}

/* Inserts v into the increasing lines (count *n), keeping room for the
 * closing line. */
void InsertLine(int32_t* lines, int* n, int32_t v) {
  // Finds the first line more than 15 above v. The list must already hold at least one line,
  // because the tail case below reads lines[*n - 1]; OMRBuildGrid starts both axes with 0 for
  // this.
  int i = 0;
  while (i < *n && !(lines[i] > static_cast<int64_t>(v) + kNear)) ++i;
  if (i < *n) {
    if (i > 0 && lines[i - 1] >= static_cast<int64_t>(v) - kNear) return;
    if (*n >= kMaxGridLines - 1) return;
    memmove(lines + i + 1, lines + i, sizeof(int32_t) * static_cast<size_t>(*n - i));
    lines[i] = v;
    ++*n;
    return;
  }
  // No line lies clearly beyond v. At 15 or more past the last line v becomes a new last line;
  // anything nearer moves the last line to the mean of the two, so 100 and 108 become 104.
  if (static_cast<int64_t>(v) > static_cast<int64_t>(lines[*n - 1]) + 14) {
    if (*n >= kMaxGridLines - 1) return;
    lines[(*n)++] = v;
  } else {
    // The sum is taken in 64 bits so two large coordinates cannot overflow. Negative sums are
    // rounded down: -3 gives -2.
    const int64_t sum = static_cast<int64_t>(lines[*n - 1]) + v;
    lines[*n - 1] = static_cast<int32_t>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
  }
}

/* True when four corners span a proper quadrilateral: all distinct, no
 * three on one line. */
bool ProperQuad(const int32_t* x, const int32_t* y) {
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) {
      if (x[a] == x[b] && y[a] == y[b]) return false;
      for (int c = b + 1; c < 4; ++c) {
        // Twice the signed area of the triangle a, b, c; zero means the three points are
        // collinear. For (0,0), (10,0), (20,0) it is 10 * 0 - 0 * 20 = 0. The order of the corners
        // is not tested.
        const int64_t cross = (static_cast<int64_t>(x[b]) - x[a]) * (static_cast<int64_t>(y[c]) - y[a]) -
                              (static_cast<int64_t>(y[b]) - y[a]) * (static_cast<int64_t>(x[c]) - x[a]);
        if (cross == 0) return false;
      }
    }
  return true;
}

// Limits v to plus or minus 2^30 before the cast, since converting an out-of-range double to int
// is undefined. The first test is written negated so that NaN, which fails every comparison, also
// ends at the lower limit.
inline int ClampToInt(double v) {
  if (!(v > -1073741824.0)) return -1073741824;
  if (v > 1073741824.0) return 1073741824;
  return static_cast<int>(v);
}

void FreeChildren(OMRNode* region) {
  OMRNode* c = region->child;
  while (c != nullptr) {
    // The link has to be read before the node that holds it is released.
    OMRNode* next = c->next;
    FreeMemoryInternal(c);
    c = next;
  }
  region->child = nullptr;
}

}  // namespace

// Fills work with W * H gray bytes and derives the threshold from their histogram. With direction
// 1 the rows are read backwards through memory, so pSrc must then point at the row that becomes
// row 0 of the work image.
int OMRPrepareGray(const uint8_t* pSrc, int pixel, int line, int bytesperline, int bpp, int direction, int half,
                   uint8_t* work, int* workWidth, int* workHeight, uint8_t* threshold, int colorOffset) {
  half = half > 0 ? 1 : 0;
  OMR_LOG("In - pixel=%d, line=%d, bytes=%d, sampleperpixel=%d, direction=%d, scale=%d\n", pixel, line,
          bytesperline, bpp, direction, half);
  if (pSrc == nullptr || work == nullptr || workWidth == nullptr || workHeight == nullptr || threshold == nullptr ||
      pixel <= 0 || line <= 0 || bpp <= 0)
    return -4003;
  // Halving rounds down, so an odd last column or row is left out and index 2 * y stays inside the
  // page.
  const int W = half ? pixel / 2 : pixel, H = half ? line / 2 : line;
  const int64_t stride = direction == 1 ? -static_cast<int64_t>(bytesperline) : bytesperline;
  const bool colour = bpp >= 3;
  int64_t hist[256] = {0};
  int64_t sum = 0;
#pragma omp parallel
  {
    // Each thread counts into its own histogram and adds it to the shared one once, in the
    // critical section, so the pixel loop needs no locking.
    int64_t local[256] = {0};
#pragma omp for schedule(static)
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = pSrc + static_cast<int64_t>(half ? 2 * y : y) * stride;
      uint8_t* out = work + static_cast<int64_t>(y) * W;
      const int step = (half ? 2 : 1) * bpp;
      if (colour) {
        const uint8_t* p = row + colorOffset;
        for (int x = 0; x < W; ++x, p += step) out[x] = static_cast<uint8_t>(Luma(p));
      } else if (half) {
        // With one byte a pixel this averages two horizontal neighbours of every second row. The
        // colour branch above averages nothing and takes every second pixel of every second row.
        for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>((row[2 * x * bpp] + row[2 * x * bpp + 1]) / 2);
      } else {
        for (int x = 0; x < W; ++x) out[x] = row[static_cast<int64_t>(x) * bpp];
      }
      for (int x = 0; x < W; ++x) ++local[out[x]];
    }
#pragma omp critical
    for (int i = 0; i < 256; ++i) hist[i] += local[i];
  }
  for (int i = 0; i < 256; ++i) sum += i * hist[i];
  const int64_t n = static_cast<int64_t>(W) * H;
  int t = n > 0 ? static_cast<int>(sum / n) : 128;
  int value = t;
  // Starting from the mean, each pass moves the threshold halfway between the averages of the
  // darker and lighter pixels, for at most five passes or until it shifts by 4 or less. With 99
  // pixels of 100 and 300 of 200 the mean is 175; L = 9900 / 100 = 99 and U = 200 give 149, and
  // the next pass gives 149 again and stops.
  for (int pass = 0; pass < 5 && n > 0; ++pass) {
    int64_t lowSum = 0, lowCount = 0, highSum = 0, highCount = 0;
    for (int i = 0; i < t && i < 256; ++i) lowSum += i * hist[i], lowCount += hist[i];
    // Value 255 is left out of the light average, so pure white paper does not pull the threshold
    // up, although it did count in the starting mean.
    for (int i = std::max(t, 0); i <= 254; ++i) highSum += i * hist[i], highCount += hist[i];
    // The added 1 avoids a division by zero when no pixel is darker than t, at the cost of a
    // slightly low average.
    const int64_t L = t <= 0 ? 0 : lowSum / (1 + lowCount);
    const int64_t U = (t > 254 || highCount == 0) ? 0 : highSum / highCount;
    value = static_cast<int>((L + U) / 2);
    if (std::abs(value - t) <= 4) break;
    t = value;
  }
  // The threshold never goes below mid-gray, however dark the page's average is.
  if (value < 128) value = 128;
  *threshold = static_cast<uint8_t>(std::min(value, 255));
  *workWidth = W;
  *workHeight = H;
  OMR_LOG("out - des_pixel=%d, des_line=%d\n", W, H);
  return 0;
}

// Rewrites image in place: a pixel becomes 0 when its whole n x n window is below threshold,
// otherwise 255. Larger windows are split into a horizontal and a vertical sliding count, so the
// work per pixel does not grow with n. If the bordered copy cannot be allocated, image is left as
// it was.
void OMRDarkCoreFilter(uint8_t* image, uint8_t* second, int width, int height, int n, int threshold) {
  if (image == nullptr || width <= 0 || height <= 0 || n <= 0) return;
  if (n == 3) {
    if (second == nullptr) return;
    // The window of 3 skips the outermost rows and columns, yet the whole of second is copied
    // back. Those edge pixels therefore take whatever the caller had put in second.
    for (int y = 1; y + 1 < height; ++y)
      for (int x = 1; x + 1 < width; ++x) {
        bool light = false;
        for (int dy = -1; dy <= 1 && !light; ++dy)
          for (int dx = -1; dx <= 1 && !light; ++dx)
            light = image[static_cast<int64_t>(y + dy) * width + x + dx] >= threshold;
        second[static_cast<int64_t>(y) * width + x] = light ? 255 : 0;
      }
    memcpy(image, second, static_cast<size_t>(width) * height);
    return;
  }
  // The frame of r pixels on each side lets every image pixel have a full window. Entry x of a
  // bordered row covers image columns x - r to x - r + n - 1, so for n = 9 the window runs from x
  // - 4 to x + 4 and is centred.
  const int r = n / 2;
  const int64_t bw = static_cast<int64_t>(width) + 2 * r, bh = static_cast<int64_t>(height) + 2 * r;
  OvBuffer<uint8_t> bordered = OvAlloc<uint8_t>(static_cast<uint64_t>(bw * bh));
  if (!bordered) return;
  uint8_t* const border = bordered.get();
#pragma omp parallel for schedule(static)
  for (int y = 0; y < height; ++y)
    memcpy(border + (y + r) * bw + r, image + static_cast<int64_t>(y) * width, static_cast<size_t>(width));
  /* Horizontal pass in place: row entry x says whether columns x .. x+n-1
   * of the bordered row hold a light pixel. */
  OvRegionFault fault;
#pragma omp parallel
  {
    std::vector<uint8_t> light;
    // An exception may not leave an OpenMP region, so the resize runs under fault. A thread
    // without scratch must still enter the loop below, because every thread of the team has to
    // reach a work-sharing loop; it then skips its rows.
    const bool ready = fault.Try([&] { light.resize(static_cast<size_t>(bw)); });
#pragma omp for schedule(static)
    for (int64_t y = 0; y < bh; ++y) {
      if (!ready) continue;
      uint8_t* row = border + y * bw;
      // The flags are copied out first because row is overwritten as the window moves, and the
      // value leaving the window is needed after its place has been written.
      for (int64_t x = 0; x < bw; ++x) light[x] = row[x] >= threshold;
      int count = 0;
      // The count is primed with n - 1 columns; each step adds the entering column, tests, then
      // drops the leaving one.
      for (int x = 0; x < n - 1 && x < bw; ++x) count += light[x];
      for (int x = 0; x < width; ++x) {
        if (x + n - 1 < bw) count += light[x + n - 1];
        row[x] = count > 0;
        count -= light[x];
      }
    }
  }
  /* without the row scratch, the image stays as it came, as without the border */
  if (fault.Failed()) return;
  /* Vertical pass over bands of columns: rows y .. y+n-1 of the horizontal
   * results. */
  constexpr int kBand = 256;
#pragma omp parallel for schedule(static)
  // Each band keeps its column counts on the stack and walks the image row by row, which suits the
  // cache better than going down single columns. Bands cover separate columns, so threads never
  // write the same pixel.
  for (int x0 = 0; x0 < width; x0 += kBand) {
    const int x1 = std::min(width, x0 + kBand);
    int32_t cols[kBand];
    for (int x = x0; x < x1; ++x) {
      int32_t c = 0;
      for (int y = 0; y < n - 1 && y < bh; ++y) c += border[y * bw + x];
      cols[x - x0] = c;
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* add = border + (y + n - 1) * bw;
      const uint8_t* drop = border + static_cast<int64_t>(y) * bw;
      uint8_t* out = image + static_cast<int64_t>(y) * width;
      for (int x = x0; x < x1; ++x) {
        int32_t& c = cols[x - x0];
        c += add[x];
        out[x] = c > 0 ? 255 : 0;
        c -= drop[x];
      }
    }
  }
}

// Labels pixels below threshold in one pass, keeping only one row of labels, then folds merged
// labels together. labelRow needs workWidth + 2 entries. Returns one more than the last label
// used, so valid entries are 1 to the result minus 1; entry 0 stands for background.
int OMRLabelComponents(const uint8_t* image, OMRComponent* table, int32_t* labelRow, int workHeight, int workWidth,
                       int half, int threshold, int64_t tableCapacity) {
  OMR_LOG("In\n");
  if (image == nullptr || table == nullptr || labelRow == nullptr || workWidth <= 0 || workHeight <= 0) return -1;
  half = half > 0 ? 1 : 0;
  const int W = workWidth, H = workHeight;
  // Column x is kept in entry x + 1. Entries 0 and W + 1 stay 0, so the neighbours beyond both
  // page edges read as background without a test.
  for (int x = 0; x < W + 2; ++x) labelRow[x] = 0;
  int32_t next = 1;
  if (tableCapacity > 0) memset(&table[0], 0, sizeof(OMRComponent));
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = image + static_cast<int64_t>(y) * W;
    int32_t upLeft = 0;
    for (int x = 0; x < W; ++x) {
      // Entries left of x already hold this row's labels, while those from x on still hold the
      // previous row's. The upper-left label has been overwritten by then, so it is carried along
      // in upLeft.
      const int32_t up = labelRow[x + 1], upRight = labelRow[x + 2], left = labelRow[x];
      const int32_t saved = up;
      if (row[x] < threshold) {
        const int32_t around[4] = {left, upLeft, up, upRight};
        int32_t label = 0;
        for (int32_t a : around)
          if (a != 0) {
            label = a;
            break;
          }
        if (label == 0) {
          // Checked before the table is written. Entry 0 uses up a place, so a capacity of 100
          // allows 99 labels.
          if (next >= tableCapacity || next == INT32_MAX) {
            OMR_LOG("out - too many components\n");
            return -1;
          }
          label = next++;
          table[label] = OMRComponent{label, 0, x, y, x, y};
        } else {
          // The pixel joins neighbours that may carry different labels, so their sets are united.
          // The smaller root wins, which keeps every parent at or below its own index.
          for (int32_t a : around) {
            if (a == 0 || a == label) continue;
            const int32_t ra = FindRoot(table, label), rb = FindRoot(table, a);
            if (ra != rb) table[std::max(ra, rb)].parent = std::min(ra, rb);
          }
        }
        // Pixels are counted under their own label, not the root, so each count is added to the
        // root exactly once in the fold below.
        ++table[label].count;
        Widen(table[label], x, y, x, y);
        labelRow[x + 1] = label;
      } else {
        labelRow[x + 1] = 0;
      }
      upLeft = saved;
    }
  }
  // Folds every merged label into its root. Two arms of a U labelled 1 and 2 with 10 and 12 pixels
  // end as entry 1 with 22 and entry 2 with 0; from here on a count of 0 means an unused entry.
  for (int32_t i = 1; i < next; ++i) {
    const int32_t r = FindRoot(table, i);
    if (r == i) continue;
    table[r].count += table[i].count;
    Widen(table[r], table[i].minX, table[i].minY, table[i].maxX, table[i].maxY);
    table[i].count = 0;
  }
  for (int32_t i = 1; i < next; ++i) {
    OMRComponent& c = table[i];
    if (c.count == 0) continue;
    // Components touching the edge of the work image are discarded. The test must come before the
    // shift below, while the box is still in work pixels.
    if (c.minX == 0 || c.minY == 0 || c.maxX == W - 1 || c.maxY == H - 1) c.count = 0;
    // Scales the box to page pixels: on a half-size image 37 becomes 74. The count is not scaled
    // and stays in work-image pixels, which is the unit minSize is compared with.
    c.minX <<= half, c.minY <<= half, c.maxX <<= half, c.maxY <<= half;
  }
  OMR_LOG("out\n");
  return next;
}

// Drops components by setting their count to 0; the table is not compacted. A positive minSize is
// a plain limit, otherwise the limit comes from the sizes found. The second way reorders the
// table, so parent links and label numbers mean nothing afterwards and only counts and boxes may
// be used.
int OMRFilterComponents(OMRComponent* table, int entries, int minSize) {
  OMR_LOG("In\n");
  int result = 0;
  if (table == nullptr || entries <= 0) {
    OMR_LOG("out - return:%d\n", result);
    return 0;
  }
  if (minSize > 0) {
    for (int i = 0; i < entries; ++i) {
      if (table[i].count < minSize)
        table[i].count = 0;
      else
        ++result;
    }
  } else {
    /* Exchange sort, largest first. Entries of count 0 never move a larger
     * one, so the counted entries are sorted among themselves (the same
     * order the exchange gives over the whole table) and the rest follow. */
    std::vector<OMRComponent> counted, rest;
    for (int i = 0; i < entries; ++i) (table[i].count > 0 ? counted : rest).push_back(table[i]);
    for (size_t i = 0; i < counted.size(); ++i)
      for (size_t j = i + 1; j < counted.size(); ++j)
        if (counted[j].count > counted[i].count) std::swap(counted[i], counted[j]);
    std::copy(counted.begin(), counted.end(), table);
    std::copy(rest.begin(), rest.end(), table + counted.size());
    const int third = static_cast<int>(counted.size()) / 3;
    if (third == 0) {
      // With fewer than three counted entries there is no middle third, so nothing is dropped. The
      // result then includes empty entries too, which makes it an upper bound on the marks rather
      // than their number.
      result = entries;
    } else {
      int64_t sum = 0;
      for (int i = third; i < 2 * third; ++i) sum += table[i].count;
      // Half the average size of the middle third, which a few huge blobs or specks hardly affect.
      // Sizes 90, 60, 40, 38, 20, 5 give (40 + 38) / 2 / 2 = 19, so 20 stays and 5 goes.
      const int64_t reference = sum / third / 2;
      int dropped = 0;
      for (int i = 0; i < entries; ++i)
        if (table[i].count < reference) {
          table[i].count = 0;
          ++dropped;
        }
      result = entries - dropped;
    }
  }
  OMR_LOG("out - return:%d\n", result);
  return result;
}

// Runs filter, labelling and size selection in that order, destroying the gray content of work,
// and links one allocated node per surviving component to region. The caller owns the nodes,
// including those already linked when -4001 is returned.
int OMRFindMarks(uint8_t* work, int32_t* labelRow, OMRComponent* table, int64_t tableCapacity, int workWidth,
                 int workHeight, int threshold, int half, OMRNode* region, int minSize) {
  OMR_LOG("In\n");
  if (work == nullptr || labelRow == nullptr || table == nullptr || region == nullptr) return -4003;
  OMRDarkCoreFilter(work, nullptr, workWidth, workHeight, 9, threshold);
  // The finished filter leaves only 0 and 255, so 128 separates them whatever the page's own
  // threshold was.
  const int next = OMRLabelComponents(work, table, labelRow, workHeight, workWidth, half, 128, tableCapacity);
  if (next < 0) return -4005;
  const int kept = OMRFilterComponents(table, next, minSize);
  OMRNode* last = region->child;
  while (last != nullptr && last->next != nullptr) last = last->next;
  for (int i = 0; i < next; ++i) {
    const OMRComponent& c = table[i];
    if (c.count == 0) continue;
    OMRNode* mark = static_cast<OMRNode*>(AllocateMemory(nullptr, sizeof(OMRNode), OV_ALLOC_ZEROFILL));
    if (mark == nullptr) return -4001;
    // The dark-core test takes 4 work pixels off each side of a mark, so the core's box is widened
    // by 7 page pixels. A core from 100 to 140 gives a box of 93 to 147; the centre, 120, comes
    // from the core itself.
    mark->x0 = static_cast<int32_t>(region->x0 + c.minX - 7);
    mark->y0 = static_cast<int32_t>(region->y0 + c.minY - 7);
    mark->x1 = static_cast<int32_t>(region->x0 + c.maxX + 7);
    mark->y1 = static_cast<int32_t>(region->y0 + c.maxY + 7);
    mark->cx = static_cast<int32_t>(region->x0 + (c.minX + c.maxX) / 2);
    mark->cy = static_cast<int32_t>(region->y0 + (c.minY + c.maxY) / 2);
    if (last == nullptr)
      region->child = mark;
    else
      last->next = mark;
    last = mark;
  }
  OMR_LOG("out\n");
  return kept;
}

// Slots 0 to 3 of table are for the corner marks and the list starts at slot 4. Bit 2 of steps
// collects and sorts, bit 1 picks the corners, and the second needs the first in the same call
// because count starts at 0. The first four slots must come in with x = -1, meaning unset. Returns
// 4 plus the marks stored.
int OMROrderMarks(const OMRNode* regions, OMRPoint* table, int capacity, int steps) {
  if (table == nullptr || capacity < 4) return 0;
  int count = 0;
  OMRPoint* ordered = table + 4;
  const int room = capacity - 4;
  if (steps & 2) {
    for (const OMRNode* region = regions; region != nullptr; region = region->next)
      for (const OMRNode* m = region->child; m != nullptr; m = m->next) {
        const int32_t cx = m->cx, cy = m->cy;
        int i = 0;
        while (i < count && static_cast<int64_t>(ordered[i].y) + kNear < cy) ++i;
        while (i < count && static_cast<int64_t>(ordered[i].x) + kNear < cx &&
               static_cast<int64_t>(ordered[i].y) <= static_cast<int64_t>(cy) + 14)
          ++i;
        if (i < count && std::llabs(static_cast<int64_t>(ordered[i].x) - cx) <= kNear &&
            std::llabs(static_cast<int64_t>(ordered[i].y) - cy) <= kNear)
          continue;
        if (count >= room) continue;
        memmove(ordered + i + 1, ordered + i, sizeof(OMRPoint) * static_cast<size_t>(count - i));
        ordered[i] = OMRPoint{cx, cy};
        ++count;
        // While collecting, the four slots hold the leftmost, topmost, rightmost and lowest mark.
        // They only serve to give the bounding box below.
        if (table[0].x == -1 || cx < table[0].x) table[0] = ordered[i];
        if (table[1].x == -1 || cy < table[1].y) table[1] = ordered[i];
        if (table[2].x == -1 || cx > table[2].x) table[2] = ordered[i];
        if (table[3].x == -1 || cy > table[3].y) table[3] = ordered[i];
      }
  }
  if ((steps & 1) && count > 0) {
    // The box is copied out before the slots are overwritten with the corner marks.
    const int64_t minX = table[0].x, minY = table[1].y, maxX = table[2].x, maxY = table[3].y;
    const int64_t cornerX[4] = {minX, maxX, minX, maxX}, cornerY[4] = {minY, minY, maxY, maxY};
    static const char* const kNames[4] = {"distLT", "distRT", "distLB", "distRB"};
    int64_t best[4];
    for (int q = 0; q < 4; ++q) {
      table[q] = ordered[0];
      best[q] = (ordered[0].x - cornerX[q]) * (ordered[0].x - cornerX[q]) +
                (ordered[0].y - cornerY[q]) * (ordered[0].y - cornerY[q]);
    }
    for (int m = 1; m < count; ++m)
      for (int q = 0; q < 4; ++q) {
        const int64_t dx = ordered[m].x - cornerX[q], dy = ordered[m].y - cornerY[q];
        const int64_t d = dx * dx + dy * dy;
        // On equal distance the earlier mark in the list is kept and the tie is only logged. One
        // mark may win two corners; OMRMapPoints then rejects the quadrilateral.
        if (d < best[q]) {
          best[q] = d;
          table[q] = ordered[m];
        } else if (d == best[q]) {
          OMR_LOG("*************** %s ***************n", kNames[q]);
        }
      }
  }
  return 4 + count;
}

// Carries points from the plane of the s corners to that of the t corners. Both sets must list
// their corners in the same order, and swapping the two sets gives the opposite direction, which
// is how OMRCorrectMain uses it twice.
int OMRMapPoints(const int32_t tx[4], const int32_t ty[4], const int32_t sx[4], const int32_t sy[4], const double* x,
                 const double* y, double* outX, double* outY, int count) {
  if (!ProperQuad(sx, sy) || !ProperQuad(tx, ty)) return -4005;
  imgPerspective t;
  imgPerspectiveFit4(sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], sx[3], sy[3], tx[0], ty[0], tx[1], ty[1], tx[2], ty[2],
                     tx[3], ty[3], &t);
  const double* c = t.c;
  for (int i = 0; i < count; ++i) {
    const double d = c[6] * x[i] + c[7] * y[i] + 1;
    outX[i] = (c[0] * x[i] + c[1] * y[i] + c[2]) / d;
    outY[i] = (c[3] * x[i] + c[4] * y[i] + c[5]) / d;
    // A point on the transform's vanishing line makes d zero and the result infinite or NaN. The
    // whole call fails then, with earlier outputs already written.
    if (!std::isfinite(outX[i]) || !std::isfinite(outY[i])) return -4005;
  }
  return 0;
}

// Turns each reference point that has a mapped mark close by into one vertical and one horizontal
// line, then lists all crossings row by row. For lines at 100 and 700 on a page 800 wide the
// columns are 0, 100, 700, 800. On failure it returns 0 and leaves *gridCount alone.
int OMRBuildGrid(int width, int height, const OMRPoint* marks, const double* mappedX, const double* mappedY,
                 int count, const OMRSortPoint* sort, int sortCount, OMRPoint** grid, int* gridCount, int* columns) {
  OMR_LOG("In - marknum=%d, Transnum=%d\n", sortCount, gridCount != nullptr ? *gridCount : 0);
  if (marks == nullptr || sort == nullptr || grid == nullptr || gridCount == nullptr) return 0;
  int32_t xs[kMaxGridLines], ys[kMaxGridLines];
  int nx = 1, ny = 1;
  xs[0] = ys[0] = 0;
  for (int s = 0; s < sortCount; ++s) {
    for (int j = 0; j < count; ++j) {
      // The fabs tests come first so that the casts below see only small values. The cast
      // truncates, so a distance of 15.7 still passes and 16 does not.
      const double dx = mappedX[j] - sort[s].x, dy = mappedY[j] - sort[s].y;
      if (std::fabs(dx) < 16 && std::fabs(dy) < 16 && std::abs(static_cast<int>(dx)) <= kNear &&
          std::abs(static_cast<int>(dy)) <= kNear) {
        InsertLine(xs, &nx, sort[s].x);
        InsertLine(ys, &ny, sort[s].y);
        break;
      }
    }
  }
  // InsertLine has kept one place free for each of these closing lines.
  xs[nx++] = width;
  ys[ny++] = height;
  const int n = nx * ny;
  OMRPoint* points =
      static_cast<OMRPoint*>(AllocateMemory(*grid, static_cast<uint64_t>(n) * sizeof(OMRPoint), OV_ALLOC_ZEROFILL));
  if (points == nullptr) return 0;
  *grid = points;
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) points[r * nx + c] = OMRPoint{xs[c], ys[r]};
  *gridCount = n;
  // The point count alone does not give the shape: 12 points may be 3 x 4 or 4 x 3.
  if (columns != nullptr) *columns = nx;
  OMR_LOG("out - match marknum=%d, match count=%d\n", sortCount, n);
  return n;
}

// On success *out receives a buffer the caller must release. Each step depends on the one before:
// marks give the corners, corners give the page-to-template map, confirmed points give the grid,
// and the reverse map tells where each grid cell lies on the scan.
int OMRCorrectMain(const uint8_t* pSrc, int resolution, int direction, int pixel, int line, int bytesperline,
                   void** out, int* outWidth, int* outHeight, const char* templatePath, long* pStatus, int scanMode) {
  long localStatus = 0;
  long* status = pStatus != nullptr ? pStatus : &localStatus;
  OMR_LOG("In \n");
  OMR_LOG("direction:%d, pixel:%d, line:%d, bytesperline:%d\n", direction, pixel, line, bytesperline);
  if (pSrc == nullptr || out == nullptr || outWidth == nullptr || outHeight == nullptr) {
    *status = -1018;
    return -4007;
  }
  if (pixel <= 0 || line <= 0) {
    *status = -1007;
    return -4003;
  }
  if (bytesperline < pixel) {
    *status = -4003;
    return -4002;
  }
  /* Where a pixel's bytes lie. */
  int bpp, offset = 0;
  switch (scanMode & 0x7F) {
    case 2: bpp = 1; break;
    case 4: bpp = 3; break;
    case 8: bpp = 4; break;
    case 16: bpp = 4, offset = 1; break;
    default:
      // Without a known mode the pixel size is guessed from the row length, so padding counts too:
      // 1000 pixels in 3004 bytes give 3.
      bpp = std::max(1, bytesperline / pixel);
      if (bpp == 2) bpp = 1; /* no colour in two bytes: read as gray */
      break;
  }
  if (static_cast<int64_t>(pixel) * bpp > bytesperline) {
    *status = -1007;
    return -4003;
  }
  const int channels = bpp == 1 ? 1 : 3;
  *status = 0;

  int fullWidth = *outWidth, fullHeight = *outHeight, sortCount = 0, minNumber = 0;
  OMRSortPoint* sort = nullptr;
  const int read = OMRReadTemplate(templatePath, &fullWidth, &fullHeight, nullptr, nullptr, nullptr, nullptr, &sort,
                                   &sortCount, &minNumber);
  if (read == -4008) {
    *status = -1040;
    return -4008;
  }
  if (read == -4001) {
    *status = -1012;
    return -4001;
  }
  if (read != 0) return read;
  *outWidth = fullWidth;
  *outHeight = fullHeight;
  auto fail = [&](long s, int r) {
    FreeMemoryInternal(sort);
    *status = s;
    return r;
  };
  if (sortCount < 4) return fail(-1024, -4002);
  // The reference points are taken as top left, top right, bottom left, bottom right; the two of a
  // row must differ in x and the two of a column in y.
  if (sort[0].x == sort[1].x || sort[2].x == sort[3].x || sort[0].y == sort[2].y || sort[1].y == sort[3].y)
    return fail(-1024, -4002);
  // Negative sizes become 0 before the unsigned product, where they would otherwise turn into huge
  // values.
  const uint64_t outBytes = static_cast<uint64_t>(std::max(fullWidth, 0)) * std::max(fullHeight, 0) * channels;
  if (fullWidth <= 0 || fullHeight <= 0 || outBytes > (1ULL << 31)) return fail(-1007, -4003);

  /* The work buffer, which becomes the output. */
  const uint64_t area = static_cast<uint64_t>(pixel) * static_cast<uint64_t>(line);
  // Keeps the size calculation below from wrapping in 64 bits.
  if (area > (1ULL << 56) / 8) return fail(-1012, -4001);
  // The buffer must be large enough for the search and also for the finished page, so the largest
  // need decides.
  uint64_t size = 6 * area + 8 * static_cast<uint64_t>(std::max(pixel, line));
  size = std::max(size, static_cast<uint64_t>(line) * static_cast<uint64_t>(bytesperline));
  size = std::max(size, outBytes);
  /* Every byte the search reads it has written first: no need to clear. */
  uint8_t* buffer = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
  if (buffer == nullptr) return fail(-1012, -4001);

  OMRNode region{};
  region.x1 = pixel;
  region.y1 = line;
  OMRPoint* marks = nullptr;
  OMRPoint* grid = nullptr;
  double* points = nullptr;
  auto failAll = [&](long s, int r) {
    FreeChildren(&region);
    FreeMemoryInternal(marks);
    FreeMemoryInternal(grid);
    FreeMemoryInternal(points);
    FreeMemoryInternal(buffer);
    *out = nullptr;
    return fail(s, r);
  };

  const int half = resolution > 200 ? 1 : 0;
  int workWidth = 0, workHeight = 0;
  uint8_t threshold = 128;
  OMRPrepareGray(pSrc, pixel, line, bytesperline, bpp, 0, half, buffer, &workWidth, &workHeight, &threshold, offset);
  /* Label row and component table follow the work image, 8-byte aligned. */
  const uint64_t labelAt = (area + 7) & ~7ULL;
  const uint64_t tableAt = (labelAt + 4 * (static_cast<uint64_t>(workWidth) + 2) + 7) & ~7ULL;
  // A 1000 x 1000 page searched at half size, with a buffer of 6008000 bytes, has its labels at
  // 1000000 and its table at 1002008, leaving room for 125149 entries of 40 bytes. With no room
  // left the capacity is 0 and labelling reports a full table.
  const int64_t capacity =
      tableAt < size ? static_cast<int64_t>(std::min<uint64_t>((size - tableAt) / sizeof(OMRComponent), INT32_MAX))
                     : 0;
  auto* labelRow = reinterpret_cast<int32_t*>(buffer + labelAt);
  auto* table = reinterpret_cast<OMRComponent*>(buffer + tableAt);
  const int kept = OMRFindMarks(buffer, labelRow, table, capacity, workWidth, workHeight, threshold, half, &region,
                                minNumber);
  if (kept == -4001) return failAll(-1012, -4001);
  if (kept < 0) return failAll(-1009, -4005);

  // kept is never below the number of marks linked to region, so the table has room for all of
  // them after the four corner slots.
  const int markCapacity = kept + 4;
  marks = static_cast<OMRPoint*>(AllocateMemory(nullptr, sizeof(OMRPoint) * static_cast<uint64_t>(markCapacity), 0));
  if (marks == nullptr) return failAll(-1012, -4001);
  for (int i = 0; i < markCapacity; ++i) marks[i] = OMRPoint{-1, -1};
  const int filled = OMROrderMarks(&region, marks, markCapacity, 3);
  // Four corner slots plus at least four distinct marks; fewer cannot define the perspective.
  if (filled < 8) return failAll(-1009, -4005);

  /* Marks into the template, to confirm the reference points. */
  points = static_cast<double*>(AllocateMemory(nullptr, sizeof(double) * 4 * static_cast<uint64_t>(filled), 0));
  if (points == nullptr) return failAll(-1012, -4001);
  double *px = points, *py = points + filled, *mx = points + 2 * filled, *my = points + 3 * filled;
  for (int i = 0; i < filled; ++i) px[i] = marks[i].x, py[i] = marks[i].y;
  const int32_t sortX[4] = {sort[0].x, sort[1].x, sort[2].x, sort[3].x};
  const int32_t sortY[4] = {sort[0].y, sort[1].y, sort[2].y, sort[3].y};
  const int32_t cornerX[4] = {marks[0].x, marks[1].x, marks[2].x, marks[3].x};
  const int32_t cornerY[4] = {marks[0].y, marks[1].y, marks[2].y, marks[3].y};
  // Page to template: shows which reference points really have a mark near them.
  if (OMRMapPoints(sortX, sortY, cornerX, cornerY, px, py, mx, my, filled) != 0) return failAll(-1009, -4005);

  int gridCount = 0, columns = 0;
  OMRBuildGrid(fullWidth, fullHeight, marks, mx, my, filled, sort, sortCount, &grid, &gridCount, &columns);
  if (gridCount < 4) return failAll(-1009, -4005);

  /* Grid points into the page. */
  FreeMemoryInternal(points);
  points = static_cast<double*>(AllocateMemory(nullptr, sizeof(double) * 4 * static_cast<uint64_t>(gridCount), 0));
  if (points == nullptr) return failAll(-1012, -4001);
  px = points, py = points + gridCount, mx = points + 2 * gridCount, my = points + 3 * gridCount;
  for (int i = 0; i < gridCount; ++i) px[i] = grid[i].x, py[i] = grid[i].y;
  // Template to page, fitted anew with the two corner sets swapped, because the redraw looks up
  // source positions for output cells.
  if (OMRMapPoints(cornerX, cornerY, sortX, sortY, px, py, mx, my, gridCount) != 0) return failAll(-1009, -4005);

  const int rows = gridCount / columns;
  // From here the buffer is the output. The work image, labels and component table are gone, which
  // is possible because the marks were copied into their own memory. Cells skipped below stay
  // white.
  memset(buffer, 255, outBytes);
  const OMRSource source{pSrc, bytesperline, bpp, offset, channels};
  for (int k = 0; k + 1 < columns; ++k)
    for (int r = 0; r + 1 < rows; ++r) {
      const int i = r * columns + k;
      const int corners[4] = {i, i + 1, i + columns, i + columns + 1};
      // A cell without width or height is skipped, such as the one between a reference line at the
      // page width and the closing line there.
      if (grid[i + 1].x <= grid[i].x || grid[i + columns].y <= grid[i].y) continue;
      int s[8], d[8];
      for (int q = 0; q < 4; ++q) {
        // The perspective can throw a corner far outside the scan, so the value is limited before
        // it becomes an int.
        s[2 * q] = ClampToInt(mx[corners[q]]);
        s[2 * q + 1] = ClampToInt(my[corners[q]]);
        d[2 * q] = grid[corners[q]].x;
        d[2 * q + 1] = grid[corners[q]].y;
      }
      OMRRemapCellFrom(source, pixel, line, s, d, buffer, fullWidth, fullHeight);
    }

  FreeMemoryInternal(sort);
  FreeMemoryInternal(marks);
  FreeMemoryInternal(points);
  FreeMemoryInternal(grid);
  FreeChildren(&region);
  *out = buffer;
  *status = 0;
  OMR_LOG("out\n");
  return 0;
}
