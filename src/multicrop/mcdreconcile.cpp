/*
 * mcdreconcile.cpp - the measured documents reconciled
 *
 *   MCDRemoveDocument       one document out of every array, later ones
 *                           moved down
 *   MCDReconcileDocuments   inverted crops dropped; pieces of one document
 *                           merged (aligned pieces closer than the gap,
 *                           an ID-1 card split by a dark band, card-sized
 *                           joint boxes); crops inside others dropped; the
 *                           caller's crop adjustments, kept on the page as
 *                           the turned document sees it; documents of
 *                           10 mm or less dropped; boxes clamped to the page
 *
 * Millimetres become pixels of the raw image truncated toward zero; the
 * card bounds of the last two merge rules are compared untruncated.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "multicrop/mcdtrace.h"

namespace {

const char kFile[] = "MCDBoundaryFollowingAlgorithm";

#define REC_LOG(fmt, ...)                                                   \
  do {                                                                      \
    if (nDebugLevel != 0) DebugLogPrintf(2, "", "", fmt, __VA_ARGS__);      \
  } while (0)

// Pixels for a length in millimetres, cut rather than rounded: 10 mm at 300 dpi is 118.11, so 118.
int Len(int res, double mm) { return static_cast<int>(res * mm / 25.4); }

// Closes the gap left by document k in an array holding per entries for each document. n is the
// count before the removal. The ranges overlap, hence memmove; for the last document the length is
// zero and nothing moves.
template <class T>
void Shift(T* a, int n, int k, int per) {
  // An array the caller does not keep may be null and is passed over.
  if (a == nullptr) return;
  std::memmove(a + static_cast<size_t>(k) * per, a + static_cast<size_t>(k + 1) * per,
               sizeof(T) * static_cast<size_t>(n - k - 1) * per);
}

/* (x, y) turned: (trunc(x c + y s), trunc(y c - x s)). */
void Turn(int* x, int* y, double s, double c) {
  // Both inputs are copied first, because y is computed from the old x after x has been
  // overwritten.
  const double fx = *x, fy = *y;
  *x = static_cast<int>(fx * c + fy * s);
  *y = static_cast<int>(fy * c - fx * s);
}

// Writes the whole document table to the log, at debug levels above 1 only.
void DumpLine(const MCDTraceDocs* d, const char* what) {
  if (nDebugLevel <= 1) return;
  REC_LOG("\n [%s:%d] \n %s \n (*area_num): %d\n", kFile, __LINE__, what, d->n);
  for (int i = 0; i < d->n; ++i)
    REC_LOG("\n [%s:%d] \n *(*str_x+%d): %d\n *(*str_y+%d): %d\n *(*end_x+%d): %d\n *(*end_y+%d): %d\n"
            " *(*min_x+%d): %d\n *(*min_y+%d): %d\n *(*max_x+%d): %d\n *(*max_y+%d): %d\n *(*theta+%d): %f\n",
            kFile, __LINE__, i, d->str_x[i], i, d->str_y[i], i, d->end_x[i], i, d->end_y[i], i, d->min_x[i], i,
            d->min_y[i], i, d->max_x[i], i, d->max_y[i], i, d->angle[i]);
}

/* The merge rules of two aligned pieces along one axis: lo/hi are the
 * pieces' starts and ends along the axis of their joint extent, across
 * their extents across it. */
struct Axis {
  // Pieces closer than this many pixels merge whatever their size.
  int gap;      /* gap limit along the axis */
  int res;      /* resolution along the axis */
  int resAcross;
};

// Decides whether two pieces whose sides already line up are one document. The gap rule comes
// first, then three rules that recognise a card by its size; the first that holds settles it. w is
// a piece's size across the axis, h its size along it.
bool MergeRules(const Axis& ax, int strA, int endA, int strB, int endB, int wA, int wB, int hA, int hB) {
  /* A is the piece that starts first along the axis */
  const int E = std::abs(endB - strA);
  // An absolute distance, so an overlap of 15 pixels counts like a gap of 15.
  const int G = std::abs(strB - endA);
  const int Wd = wA > wB ? wA : wB;
  // Long side over short side of the joint box. A zero extent gives 0, which avoids the division
  // and fails the ratio rule below.
  const double R = E == 0 || Wd == 0 ? 0.0 : E > Wd ? static_cast<double>(E) / Wd : static_cast<double>(Wd) / E;
  if (ax.gap > G || ax.gap > E) return true;
  const int c82 = Len(ax.resAcross, 82), c88 = Len(ax.resAcross, 88);
  const int g95 = Len(ax.res, 9.5), g155 = Len(ax.res, 15.5);
  const int h2 = Len(ax.res, 2), h8 = Len(ax.res, 8), h335 = Len(ax.res, 33.5), h395 = Len(ax.res, 39.5);
  auto in = [](int v, int lo, int hi) { return v > lo && v < hi; };
  // Both pieces are as wide as a card's long side, one is a strip of 2 to 8 mm and the other a
  // body of 33.5 to 39.5 mm. For example 5 mm + 12.5 mm gap + 36.5 mm = 54 mm, the short side of
  // an ID-1 card. The bounds are exclusive.
  if (in(wA, c82, c88) && in(wB, c82, c88) && in(G, g95, g155) &&
      ((in(hA, h2, h8) && in(hB, h335, h395)) || (in(hB, h2, h8) && in(hA, h335, h395))))
    return true;
  const double e = E, wd = Wd;
  // Joint box with the card's long side along the axis. An 86 x 54 mm box has ratio 1.59 and
  // passes; 80 x 64 mm has 1.25 and does not.
  if (R > 1.3 && R < 1.75 && e > ax.res * 78 / 25.4 && e < ax.res * 102 / 25.4 && wd > ax.resAcross * 46 / 25.4 &&
      wd < ax.resAcross * 65 / 25.4)
    return true;
  // The same card with its short side along the axis; here the size bounds decide alone, without
  // the ratio.
  if (e > ax.res * 46 / 25.4 && e < ax.res * 65 / 25.4 && wd > ax.resAcross * 78 / 25.4 &&
      wd < ax.resAcross * 102 / 25.4)
    return true;
  return false;
}

// Joins document m into document i and removes m, so i must be the lower index to keep its place.
// The crop ranges lie in frames turned by each document's own angle, so one is first turned by the
// difference of the angles; only then can starts and ends be compared.
void Merge(MCDTraceDocs* d, int i, int m) {
  const int wi = std::abs(d->end_x[i] - d->str_x[i]), hi = std::abs(d->end_y[i] - d->str_y[i]);
  const int wm = std::abs(d->end_x[m] - d->str_x[m]), hm = std::abs(d->end_y[m] - d->str_y[m]);
  // Selects whose angle survives: m's when i is unturned (tracer 0) or when i's crop is not the
  // larger one (other tracers), otherwise i's. The areas are multiplied in 64 bits because the
  // product can exceed an int.
  const bool firstForm = d->tracer == 0 ? d->angle[i] == 0.0
                                        : static_cast<int64_t>(wi) * hi <= static_cast<int64_t>(wm) * hm;
  if (firstForm) {
    const double a = d->angle[m] - d->angle[i], s = std::sin(a), c = std::cos(a);
    Turn(&d->str_x[i], &d->str_y[i], s, c);
    Turn(&d->end_x[i], &d->end_y[i], s, c);
    Turn(&d->min_x[i], &d->min_y[i], s, c);
    Turn(&d->max_x[i], &d->max_y[i], s, c);
    d->angle[i] = d->angle[m];
  } else {
    const double a = d->angle[i] - d->angle[m], s = std::sin(a), c = std::cos(a);
    Turn(&d->str_x[m], &d->str_y[m], s, c);
    Turn(&d->end_x[m], &d->end_y[m], s, c);
    Turn(&d->min_x[i], &d->min_y[i], s, c);
    Turn(&d->max_x[i], &d->max_y[i], s, c);
  }
  // The joint box takes the smaller starts and the larger ends.
  auto lower = [](int& a, int b) { if (b < a) a = b; };
  auto upper = [](int& a, int b) { if (b > a) a = b; };
  lower(d->str_x[i], d->str_x[m]);
  lower(d->str_y[i], d->str_y[m]);
  lower(d->min_x[i], d->min_x[m]);
  lower(d->min_y[i], d->min_y[m]);
  upper(d->end_x[i], d->end_x[m]);
  upper(d->end_y[i], d->end_y[m]);
  upper(d->max_x[i], d->max_x[m]);
  upper(d->max_y[i], d->max_y[m]);
  /* corner 0: the first of m's corners, then i's, with the smallest sum */
  double bx = 0, by = 0;
  // Sums are compared as whole numbers and a tie keeps the earlier candidate: 10.9 followed by
  // 10.2 both count as 10, so the first stays.
  int64_t best = 0;
  bool have = false;
  for (int k = 0; k < 8; ++k) {
    const int doc = k < 4 ? m : i;
    const double x = d->point_x[4 * doc + (k & 3)], y = d->point_y[4 * doc + (k & 3)];
    const int64_t sum = static_cast<int64_t>(x + y);
    if (!have || sum < best) {
      have = true;
      best = sum;
      bx = x;
      by = y;
    }
  }
  d->point_x[4 * i] = bx;
  d->point_y[4 * i] = by;
  // Must come last: everything above still reads m's entries, which the removal overwrites.
  MCDRemoveDocument(d, m);
}

// Compares every pair of documents and merges those that line up and pass the rules. A distance of
// 0 turns merging off.
void MergePieces(MCDTraceDocs* d) {
  if (d->between_two_doc_dist_mm == 0.0 || d->n <= 1) return;
  double g = d->between_two_doc_dist_mm;
  // Limits of 1.1 mm and more are shortened by 1.1 mm: 3.0 becomes 1.9 mm, 22 pixels at 300 dpi.
  if (g >= 1.1) g -= 1.1;
  const bool multi = d->tracer == 0;
  // Angle limit in radians; 0.022 is about 1.3 degrees, while 45.0 hardly restricts anything.
  // Outside tracer 0 the position limits below are likewise the full page size, so nearly any two
  // pieces count as aligned and merge without further rules.
  const double A = multi ? 0.022 : 45.0;
  const int tx = multi ? Len(d->resolution_X, 4) + 1 : static_cast<int>(d->gray_width);
  const int ty = multi ? Len(d->resolution_Y, 4) + 1 : static_cast<int>(d->gray_height);
  const int gx = multi ? static_cast<int>(d->resolution_X * (g / 25.4)) : static_cast<int>(d->gray_width);
  const int gy = multi ? static_cast<int>(d->resolution_Y * (g / 25.4)) : static_cast<int>(d->gray_height);
  const Axis vertical{gy, d->resolution_Y, d->resolution_X};
  const Axis horizontal{gx, d->resolution_X, d->resolution_Y};
  // A merged box can line up with a document its pieces did not match, so passes repeat until one
  // merges nothing.
  for (;;) {
    const int before = d->n;
    for (int m = 1; m < d->n; ++m) {
      for (int i = 0; i < m; ++i) {
        const double dt = d->angle[i] - d->angle[m];
        const int wi = std::abs(d->end_x[i] - d->str_x[i]), wm = std::abs(d->end_x[m] - d->str_x[m]);
        const int hi = std::abs(d->end_y[i] - d->str_y[i]), hm = std::abs(d->end_y[m] - d->str_y[m]);
        bool merge = false;
        // Left and right edges agree, so the pieces lie one above the other. A pair that is
        // aligned this way but fails the rules is not tried side by side.
        if (std::abs(d->str_x[i] - d->str_x[m]) <= tx && std::abs(d->end_x[i] - d->end_x[m]) <= tx &&
            std::fabs(dt) < A) {
          if (!multi) {
            merge = true;
          } else {
            // MergeRules expects the piece that starts first as A, and the index order says
            // nothing about position.
            const bool iUpper = d->str_y[i] <= d->str_y[m];
            const int u = iUpper ? i : m, l = iUpper ? m : i;
            merge = MergeRules(vertical, d->str_y[u], d->end_y[u], d->str_y[l], d->end_y[l], u == i ? wi : wm,
                               l == i ? wi : wm, u == i ? hi : hm, l == i ? hi : hm);
          }
        } else if (std::abs(d->str_y[i] - d->str_y[m]) <= ty && std::abs(d->end_y[i] - d->end_y[m]) <= ty &&
                   std::fabs(dt) < A) {
          if (!multi) {
            merge = true;
          } else {
            const bool iLeft = d->str_x[i] <= d->str_x[m];
            const int lf = iLeft ? i : m, rt = iLeft ? m : i;
            merge = MergeRules(horizontal, d->str_x[lf], d->end_x[lf], d->str_x[rt], d->end_x[rt],
                               lf == i ? hi : hm, rt == i ? hi : hm, lf == i ? wi : wm, rt == i ? wi : wm);
          }
        }
        if (merge) {
          Merge(d, i, m);
          // The removal moved the following document into slot m, so without this step the outer
          // ++m would skip it.
          --m; /* the inner loop goes on with the next i against m - 1 */
        }
      }
    }
    if (d->n == before || d->n <= 1) break;
  }
}

// True when crop j lies within crop i, with one pixel of slack on each side. Two equal crops are
// inside each other, so the order of the calls decides which one goes.
bool Inside(const MCDTraceDocs* d, int j, int i) {
  return d->end_x[j] <= d->end_x[i] + 1 && d->end_y[j] <= d->end_y[i] + 1 && d->str_x[j] >= d->str_x[i] - 1 &&
         d->str_y[j] >= d->str_y[i] - 1;
}

// Moves the crop edges by the caller's amounts, positive outward and negative inward, then limits
// them to the page. With all four at zero the crops are left as they are, unclamped too.
void AdjustCrops(MCDTraceDocs* d) {
  int top = d->AdjCrop_Top, bottom = d->AdjCrop_Bottom, left = d->AdjCrop_Left, right = d->AdjCrop_Right;
  if (top == 0 && bottom == 0 && left == 0 && right == 0) return;
  // The amounts are brought to the scale of the resampled image: 30 pixels at a ratio of 2.0
  // become 15.
  if (d->resampled == 1 && d->ratioX300 != 0.0 && d->ratioY300 != 0.0) {
    left = static_cast<int>(left / d->ratioX300);
    right = static_cast<int>(right / d->ratioX300);
    top = static_cast<int>(top / d->ratioY300);
    bottom = static_cast<int>(bottom / d->ratioY300);
  }
  const int l10x = Len(d->resolution_X, 10), l10y = Len(d->resolution_Y, 10);
  const int Wi = static_cast<int>(d->gray_width), Hi = static_cast<int>(d->gray_height);
  for (int k = 0; k < d->n; ++k) {
    // 64-bit sums, so a large adjustment cannot overflow before the range check below.
    const int64_t x0 = static_cast<int64_t>(d->str_x[k]) - left, x1 = static_cast<int64_t>(d->end_x[k]) + right;
    const int64_t y0 = static_cast<int64_t>(d->str_y[k]) - top, y1 = static_cast<int64_t>(d->end_y[k]) + bottom;
    // An adjustment that would leave 10 mm or less in either direction is ignored for that
    // document, which keeps its former crop.
    if (!(x1 - x0 > l10x && y1 - y0 > l10y)) continue;
    if (x0 < INT32_MIN || x1 > INT32_MAX || y0 < INT32_MIN || y1 > INT32_MAX) continue;
    d->str_x[k] = static_cast<int>(x0);
    d->end_x[k] = static_cast<int>(x1);
    d->str_y[k] = static_cast<int>(y0);
    d->end_y[k] = static_cast<int>(y1);
    const double s = std::sin(d->angle[k]), c = std::cos(d->angle[k]);
    // The page corners are turned into the document's frame and their bounding box limits the
    // crop. At a quarter turn (s = 1, c = 0) a 1000 x 2000 page spans x 0 to 2000 and y -1000 to
    // 0, so negative crop coordinates are valid here.
    int cx[4] = {0, Wi, 0, Wi}, cy[4] = {0, 0, Hi, Hi};
    int lx = 0, hx = 0, ly = 0, hy = 0;
    for (int q = 0; q < 4; ++q) {
      Turn(&cx[q], &cy[q], s, c);
      if (q == 0 || cx[q] < lx) lx = cx[q];
      if (q == 0 || cx[q] > hx) hx = cx[q];
      if (q == 0 || cy[q] < ly) ly = cy[q];
      if (q == 0 || cy[q] > hy) hy = cy[q];
    }
    auto clamp = [](int& v, int lo, int hi) {
      if (v < lo) v = lo;
      if (v > hi) v = hi;
    };
    clamp(d->str_x[k], lx, hx);
    clamp(d->end_x[k], lx, hx);
    clamp(d->str_y[k], ly, hy);
    clamp(d->end_y[k], ly, hy);
  }
}

}  // namespace

// An index out of range is ignored. Any array added per document needs its own Shift here, or its
// entries no longer match the others; corners and edge lines take four entries per document.
void MCDRemoveDocument(MCDTraceDocs* d, int k) {
  if (k < 0 || k >= d->n) return;
  const int n = d->n;
  Shift(d->area_color, n, k, 1);
  Shift(d->min_x, n, k, 1);
  Shift(d->max_x, n, k, 1);
  Shift(d->min_y, n, k, 1);
  Shift(d->max_y, n, k, 1);
  Shift(d->str_x, n, k, 1);
  Shift(d->str_y, n, k, 1);
  Shift(d->end_x, n, k, 1);
  Shift(d->end_y, n, k, 1);
  Shift(d->angle, n, k, 1);
  Shift(d->point_x, n, k, 4);
  Shift(d->point_y, n, k, 4);
  Shift(d->slope, n, k, 4);
  Shift(d->intercept, n, k, 4);
  // Lowered after the shifts, which all need the old count.
  d->n = n - 1;
}

void MCDReconcileDocuments(MCDTraceDocs* d) {
  /* 1. inverted crop ranges */
  for (int k = 0; k < d->n;) {
    // After a removal the next document sits at k, so k advances only when nothing was removed.
    if (d->str_x[k] > d->end_x[k] || d->str_y[k] > d->end_y[k]) MCDRemoveDocument(d, k);
    else ++k;
  }
  /* 2. pieces of one document */
  MergePieces(d);
  if (d->timing && nDebugLevel != 0) {
    uint64_t t = d->lastMs;
    DebugGetTickMs(&t);
    DebugLogPrintf(0x80000000u, "", "", "\n[%s:%d] Time(4)=%ld ms\n", kFile, __LINE__,
                   static_cast<long>(t - d->lastMs));
    d->lastMs = t;
  }
  DumpLine(d, "Find doc. that may be the same one! :");
  /* 3. crops inside other crops */
  if (d->n > 1) {
    for (int j = 1; j < d->n;) {
      bool removed = false;
      for (int i = 0; i < j; ++i) {
        if (Inside(d, j, i)) {
          MCDRemoveDocument(d, j);
          removed = true;
          break;
        }
        if (Inside(d, i, j)) {
          MCDRemoveDocument(d, i);
          removed = true;
          break;
        }
      }
      if (!removed) ++j;
    }
    DumpLine(d, "Find doc cantain to another 2 :");
  }
  /* 4. the caller's crop adjustments */
  AdjustCrops(d);
  /* 5. documents of 10 mm or less */
  const int l10x = Len(d->resolution_X, 10), l10y = Len(d->resolution_Y, 10);
  for (int k = 0; k < d->n;) {
    // Runs after the adjustments, so it judges the final crop: at 300 dpi a side of 118 pixels is
    // dropped and one of 119 stays.
    if (static_cast<int64_t>(d->end_x[k]) - d->str_x[k] <= l10x ||
        static_cast<int64_t>(d->end_y[k]) - d->str_y[k] <= l10y)
      MCDRemoveDocument(d, k);
    else
      ++k;
  }
  /* 6. boxes on the page */
  const int n = d->n;
  const long gw = d->gray_width, gh = d->gray_height;
#pragma omp parallel for schedule(static)
  // Each pass touches its own document only and the count no longer changes, so the loop can be
  // shared among threads.
  for (int k = 0; k < n; ++k) {
    if (d->min_x[k] < 0) d->min_x[k] = 0;
    if (d->min_y[k] < 0) d->min_y[k] = 0;
    // The maxima are inclusive, so the last valid column is gw - 1.
    if (d->max_x[k] >= gw) d->max_x[k] = static_cast<int>(gw - 1);
    if (d->max_y[k] >= gh) d->max_y[k] = static_cast<int>(gh - 1);
  }
}
