/*
 * flrfit.cpp - line fitting, segment tests and stroke-width peaks (FLR)
 *
 *   Edge angles    FLRCollectEdgePoints, FLRRobustLineFit,
 *                  FLRCombineWindowAngles, FLRObjectAngles,
 *                  FLRDistinctAngles
 *   Segments       FLRFitEdges, FLRWidthStats, FLRIsStraight,
 *                  FLRIsRegularWidth
 *   Widths         FLRFindWidthPeaks
 *   Comparisons    FLRCompareFitScore, FLRCompareBinCount,
 *                  FLRCompareAngleVotes
 *
 * A component's angle comes from its four sides: up to three windows of one
 * inch per side, at most 16 edge points per window, each window fitted four
 * times with a quarter of its points left out (so one notch or serif cannot
 * tilt it), and windows that agree within half a degree fitted together.
 * The distinct angles are then ranked by how many estimates voted for them.
 *
 * All point sets and histograms are fixed-size local arrays: nothing here
 * allocates. Sorts with free order among equal keys are stable sorts.
 */
#include "contour/formlines/flrfit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contour/zrgeom.h"

namespace {

// Size of the local point arrays. FLRRobustLineFit rejects larger sets, and the other fitting
// helpers stop filling at this count.
const int kMaxFitPoints = 64;
// Room for three windows of 16 points. It must not exceed kMaxFitPoints, or FLRRobustLineFit would
// refuse a full merged set.
const int kMergedPoints = 48;

/* A fit that cannot be made leaves zero coefficients: 90 degrees, score 0. */
void Fit(const ZRPoint* pts, int n, int type, double* deg, int* score) {
  double a = 0.0, b = 0.0, c = 0.0;
  int64_t s = 0;
  // The return code is not looked at: the zero presets above carry a failed fit through to the
  // angle and score.
  ZRFitLine(pts, n, &a, &b, &c, type, &s);
  ZRLineAngle(deg, a, b);
  *score = static_cast<int>(s);
}

// Strict and without wrap-around: 10.0 and 10.5 degrees do not agree, and neither do 0.1 and
// 179.9. It is not transitive either, which is why three windows need the case analysis in
// FLRCombineWindowAngles.
bool Agree(double a, double b) { return std::fabs(a - b) < 0.5; }

// Values beyond cap are dropped silently, so the count never passes the caller's array.
void Append(double* list, int* count, int cap, double v) {
  if (*count < cap) list[(*count)++] = v;
}

// Joins the listed sets end to end. The order matters, because FLRRobustLineFit leaves out
// quarters by index: with two equally large sets each quarter is half of one window.
int Merge(const ZRPoint* const* sets, const int* counts, const int* which, int k, ZRPoint* out) {
  int n = 0;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < counts[which[j]] && n < kMergedPoints; ++i) out[n++] = sets[which[j]][i];
  return n;
}

/* Two windows p and q: writes two angles and a score. */
void TwoWindows(const ZRPoint* const* sets, const int* counts, const double* ang, int p, int q, int type,
                double* out, int* score) {
  // Score -1 marks that no joint fit was made; both windows keep their own angle.
  if (!Agree(ang[p], ang[q])) {
    *score = -1;
    out[0] = ang[p];
    out[1] = ang[q];
    return;
  }
  ZRPoint merged[kMergedPoints];
  const int which[2] = {p, q};
  const int n = Merge(sets, counts, which, 2, merged);
  // Stays at 90 when the merged set has fewer than two points, since the fit then leaves the angle
  // untouched.
  double w = 90.0;
  int s = 0;
  FLRRobustLineFit(merged, n, &w, type, &s);
  *score = s;
  // The joint angle counts only if it is still within half a degree of both windows. For 10.0 and
  // 10.4 with a joint 10.2, both outputs become 10.2 and later give that angle two votes.
  if (Agree(ang[p], w) && Agree(ang[q], w)) {
    out[0] = out[1] = w;
  } else {
    out[0] = ang[p];
    out[1] = ang[q];
  }
}

// Both ends are inclusive: first 5 and last 7 give a width of 3.
int32_t Width(const int32_t* f, const int32_t* l, int32_t i) { return l[i] - f[i] + 1; }

// Clamps so that a width can index a histogram: negative widths land in bin 0, too wide ones in
// the last bin.
int32_t Bin(int32_t w) { return w < 0 ? 0 : (w >= FLR_HISTOGRAM_BINS ? FLR_HISTOGRAM_BINS - 1 : w); }

// Turns a qsort-style comparator into the strict "less than" that std::stable_sort requires; equal
// keys give false in both directions.
template <typename T>
int Ordered(const T& a, const T& b, int (*cmp)(const void*, const void*)) {
  return cmp(&a, &b) < 0;
}

/* Fit of the firsts (or lasts) of one sample set of a segment. */
struct SampleFit {
  // In degrees; FitEdgeOf scales it to 1/1000 degree when it stores the result.
  double angle;
  int score;
};

/* Grows a width range around its peak over non-zero bins within limits. */
void GrowRange(const uint16_t* h, int peak, int lowLimit, int highLimit, int32_t* lo, int32_t* hi) {
  *lo = *hi = peak;
  // Both limits are inclusive and the first empty bin ends the growth. If a limit lies on the
  // wrong side of the peak, the range stays at the peak itself.
  for (int k = peak - 1; k >= lowLimit && h[k] != 0; --k) *lo = k;
  for (int k = peak + 1; k <= highLimit && h[k] != 0; ++k) *hi = k;
}

}  // namespace

// Orders the highest score first. Comparing instead of subtracting the scores avoids integer
// overflow.
int FLRCompareFitScore(const void* a, const void* b) {
  const auto* x = static_cast<const FLRFitSet*>(a);
  const auto* y = static_cast<const FLRFitSet*>(b);
  return (y->iScore > x->iScore) - (y->iScore < x->iScore);
}

// Orders the fullest bin first; bins with equal counts compare equal, so the stable sort decides
// between them.
int FLRCompareBinCount(const void* a, const void* b) {
  const auto* x = static_cast<const FLRHistogramBin*>(a);
  const auto* y = static_cast<const FLRHistogramBin*>(b);
  return (y->iCount > x->iCount) - (y->iCount < x->iCount);
}

// Puts more votes first, then the smaller sum of distances, then the larger maximum distance. As
// the sum leaves out the maximum, an angle close to all others but one ranks well.
int FLRCompareAngleVotes(const void* a, const void* b) {
  const auto* x = static_cast<const FLRAngleVote*>(a);
  const auto* y = static_cast<const FLRAngleVote*>(b);
  if (x->iVotes != y->iVotes) return x->iVotes > y->iVotes ? -1 : 1;
  if (x->iSumOfDistances != y->iSumOfDistances) return x->iSumOfDistances < y->iSumOfDistances ? -1 : 1;
  if (x->iMaxDistance != y->iMaxDistance) return x->iMaxDistance > y->iMaxDistance ? -1 : 1;
  return 0;
}

// Samples up to m columns or rows of the box and walks inward from the named side to the first
// pixel of the given value. A sample that meets none adds no point, so the count may be below m;
// pts needs room for m points.
int FLRCollectEdgePoints(const ZRImage* img, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t value, int m,
                         ZRPoint* pts, int* count, int type) {
  if (!count) return ZR_PARAERROR;
  *count = 0;
  if (type != FLR_EDGE_BOTTOM && type != FLR_EDGE_TOP && type != FLR_EDGE_RIGHT && type != FLR_EDGE_LEFT)
    return ZR_PARAERROR;
  // At least two samples are needed because the step below divides by m - 1.
  if (!img || !img->cpData || !pts || m < 2 || img->iBytesPerLine < img->iWidth) return ZR_PARAERROR;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, img->iWidth - 1);
  y1 = std::min(y1, img->iHeight - 1);
  // A box that lies wholly outside the image is no error; it yields zero points.
  if (x0 > x1 || y0 > y1) return ZR_SUCCESS;
  auto px = [&](int32_t x, int32_t y) { return img->cpData[int64_t{y} * img->iBytesPerLine + x]; };
  const bool columns = type == FLR_EDGE_BOTTOM || type == FLR_EDGE_TOP;
  const int32_t span = columns ? x1 - x0 : y1 - y0;
  const int samples = span < m ? span + 1 : m;
  // The step rounds down, so the far end may go unsampled: a span of 299 with m 16 gives step 19,
  // and the last sample is at offset 285. A span shorter than m takes each position once.
  const int32_t step = span < m ? 1 : span / (m - 1);
  for (int k = 0; k < samples; ++k) {
    if (columns) {
      const int32_t x = x0 + k * step;
      int32_t found = -1;
      if (type == FLR_EDGE_BOTTOM) {
        // The scan ends before the opposite border, so row y0 is not tested here, nor y1 for the
        // top edge. A box one row high therefore gives no points.
        for (int32_t y = y1; y > y0 && found < 0; --y)
          if (px(x, y) == value) found = y;
      } else {
        for (int32_t y = y0; y < y1 && found < 0; ++y)
          if (px(x, y) == value) found = y;
      }
      if (found >= 0) pts[(*count)++] = ZRPoint{x, found};
    } else {
      // The right side is sampled from the bottom up and the left side from the top down, so any
      // rest left by the rounded step lies at opposite ends.
      const int32_t y = type == FLR_EDGE_RIGHT ? y1 - k * step : y0 + k * step;
      int32_t found = -1;
      if (type == FLR_EDGE_RIGHT) {
        for (int32_t x = x1; x > x0 && found < 0; --x)
          if (px(x, y) == value) found = x;
      } else {
        for (int32_t x = x0; x < x1 && found < 0; ++x)
          if (px(x, y) == value) found = x;
      }
      if (found >= 0) pts[(*count)++] = ZRPoint{found, y};
    }
  }
  return ZR_SUCCESS;
}

// Fits the points four times, each time without one consecutive quarter, and keeps the best
// scoring fit. The points must be in order along the edge for a quarter to be one local stretch.
int FLRRobustLineFit(const ZRPoint* pts, int n, double* angle, int type, int* score) {
  if (n > kMaxFitPoints) return ZR_PARAERROR;
  // The angle is left as it was, so callers preset it to the value they want for a window without
  // enough points.
  if (n < 2 || !pts || !angle) return ZR_FEWDATA;
  int s = 0;
  // Too few to leave any out: for n 3 the cuts would be 0, 1, 1, 1, 3, and the last fit would keep
  // a single point.
  if (n <= 3) {
    Fit(pts, n, type, angle, &s);
    if (score) *score = s;
    return ZR_SUCCESS;
  }
  // The inner quarters have n / 4 points and the outer ones take the remainder: n 16 gives 0, 4,
  // 8, 12, 16 and n 10 gives 0, 3, 5, 7, 10.
  const int cut[5] = {0, n / 2 - n / 4, n / 2, n / 2 + n / 4, n};
  int best = -1;
  double bestAngle = 90.0;
  for (int leave = 0; leave < 4; ++leave) {
    ZRPoint kept[kMaxFitPoints];
    int k = 0;
    for (int i = 0; i < n; ++i)
      if (i < cut[leave] || i >= cut[leave + 1]) kept[k++] = pts[i];
    double a;
    Fit(kept, k, type, &a, &s);
    // On equal scores the later fit wins. Starting from -1 lets a fit with score 0 replace the
    // preset.
    if (s >= best) {
      best = s;
      bestAngle = a;
    }
  }
  *angle = bestAngle;
  if (score) *score = best;
  return ZR_SUCCESS;
}

// Appends one angle per window from i to j, replacing the angles of windows that agree by their
// joint fit. Such windows then carry exactly the same value, which lets FLRDistinctAngles count
// them as votes for one angle.
int FLRCombineWindowAngles(const ZRPoint* const* sets, const int* counts, const double* ang, int i, int j,
                           double* list, int* listCount, int cap, int type, int* score) {
  if (!sets || !counts || !ang || !list || !listCount || i < 0) return ZR_PARAERROR;
  if (j < i) return ZR_PARAERROR;
  if (j - i + 1 > 3 || j > 2) return ZR_UNSUPPORT;
  int sc = 0;
  // A lone window is fitted again from its points and adds nothing if it has fewer than two. With
  // several windows, each one adds an angle, even one that only holds its caller's preset.
  if (i == j) {
    double a;
    if (FLRRobustLineFit(sets[i], counts[i], &a, type, &sc) == ZR_SUCCESS) Append(list, listCount, cap, a);
    if (score) *score = sc;
    return ZR_SUCCESS;
  }
  double out[3];
  if (j == i + 1) {
    TwoWindows(sets, counts, ang, i, j, type, out, &sc);
    Append(list, listCount, cap, out[0]);
    Append(list, listCount, cap, out[1]);
    if (score) *score = sc;
    return ZR_SUCCESS;
  }
  const int w0 = i, w1 = i + 1, w2 = i + 2;
  const double a0 = ang[w0], a1 = ang[w1], a2 = ang[w2];
  const bool g01 = Agree(a0, a1), g12 = Agree(a1, a2), g20 = Agree(a2, a0);
  double pa[2], pb[2];
  int sa = 0, sb = 0;
  if (g01 && g12 && g20) {
    ZRPoint merged[kMergedPoints];
    const int which[3] = {w0, w1, w2};
    const int n = Merge(sets, counts, which, 3, merged);
    double w = 90.0;
    FLRRobustLineFit(merged, n, &w, type, &sc);
    // Even when all three agree pairwise, the joint angle is checked against each window. It
    // replaces three angles, or two neighbouring ones; otherwise all windows keep their own.
    const bool e0 = Agree(a0, w), e1 = Agree(a1, w), e2 = Agree(a2, w);
    if (e0 && e1 && e2) {
      out[0] = out[1] = out[2] = w;
    } else if (e0 && e1) {
      out[0] = out[1] = w;
      out[2] = a2;
    } else if (e1 && e2) {
      out[0] = out[1] = w;
      out[2] = a0;
    } else {
      out[0] = a0;
      out[1] = a1;
      out[2] = a2;
    }
  } else if (g01 && g12) {
    // The middle window agrees with both outer ones, but they do not agree with each other, as
    // with 10.0, 10.4 and 10.8. The pair with the better joint score is used, on a tie the one
    // whose outer window has more points; the window left over keeps its angle.
    TwoWindows(sets, counts, ang, w0, w1, type, pa, &sa);
    TwoWindows(sets, counts, ang, w1, w2, type, pb, &sb);
    const bool second = sb > sa || (sb == sa && counts[w0] < counts[w2]);
    out[0] = second ? pb[0] : pa[0];
    out[1] = second ? pb[1] : pa[1];
    out[2] = second ? a0 : a2;
    sc = second ? sb : sa;
  } else if (g12 && g20) {
    // The same choice with the last window as the shared one; on a full tie the pair with the
    // middle window wins.
    TwoWindows(sets, counts, ang, w1, w2, type, pa, &sa);
    TwoWindows(sets, counts, ang, w2, w0, type, pb, &sb);
    const bool first = sa > sb || (sa == sb && counts[w1] >= counts[w0]);
    out[0] = first ? pa[0] : pb[0];
    out[1] = first ? pa[1] : pb[1];
    out[2] = first ? a0 : a1;
    sc = first ? sa : sb;
  } else if (g20 && g01) {
    // The same choice with the first window as the shared one; on a full tie the pair with the
    // last window wins.
    TwoWindows(sets, counts, ang, w2, w0, type, pa, &sa);
    TwoWindows(sets, counts, ang, w0, w1, type, pb, &sb);
    const bool first = sa > sb || (sa == sb && counts[w2] >= counts[w1]);
    out[0] = first ? pa[0] : pb[0];
    out[1] = first ? pa[1] : pb[1];
    out[2] = first ? a1 : a2;
    sc = first ? sa : sb;
  } else {
    // At most one pair agrees here, and no joint fit is made.
    sc = -1;
    out[0] = a0;
    out[1] = a1;
    out[2] = a2;
  }
  for (double v : out) Append(list, listCount, cap, v);
  if (score) *score = sc;
  return ZR_SUCCESS;
}

// Collects up to three angle estimates for each of the four sides, so at most 12. r is the number
// of pixels per inch. A component too small in both directions gives success with an empty list.
int FLRObjectAngles(const ZRImage* img, int32_t r, const FLRObject* o, uint8_t value, double* list, int cap,
                    int* count) {
  if (cap < FLR_ANGLE_LIST_MIN) return ZR_BUFSMALL;
  if (!img || !o || !list || !count) return ZR_PARAERROR;
  *count = 0;
  // 4 mm in pixels, 47 at 300 dpi; a side must be longer than this to be measured.
  const int32_t f = static_cast<int32_t>(4 * r / 25.4);

  auto windows = [&](int32_t lo, int32_t hi, int32_t win[3][2]) {
    const int64_t size = int64_t{hi} - lo + 1;
    // Start, middle and end of a long side. At 300 dpi a side from 0 to 1199 gets the windows 0 to
    // 300, 449 to 749 and 899 to 1199.
    if (size > 3 * int64_t{r}) {
      win[0][0] = lo, win[0][1] = lo + r;
      win[1][0] = (lo + hi - r) / 2, win[1][1] = (lo + hi + r) / 2;
      win[2][0] = hi - r, win[2][1] = hi;
      return 3;
    }
    if (size > 2 * int64_t{r}) {
      win[0][0] = lo, win[0][1] = lo + r;
      win[1][0] = hi - r, win[1][1] = hi;
      return 2;
    }
    // Between 4 mm and two inches one window covers the whole side.
    if (size > f) {
      win[0][0] = lo, win[0][1] = hi;
      return 1;
    }
    return 0;
  };

  // win holds the ranges along the side, while a to b is the depth searched across it; alongX
  // tells which of the two is x.
  auto side = [&](int nw, const int32_t win[3][2], bool alongX, int32_t a, int32_t b, int edge, int type) {
    ZRPoint pts[3][FLR_EDGE_POINTS];
    const ZRPoint* sets[3] = {pts[0], pts[1], pts[2]};
    int counts[3] = {0, 0, 0};
    // A window with fewer than two edge points keeps 90 degrees here, because its fit does not
    // write an angle.
    double ang[3] = {90.0, 90.0, 90.0};
    for (int k = 0; k < nw; ++k) {
      if (alongX)
        FLRCollectEdgePoints(img, win[k][0], win[k][1], a, b, value, FLR_EDGE_POINTS, pts[k], &counts[k], edge);
      else
        FLRCollectEdgePoints(img, a, b, win[k][0], win[k][1], value, FLR_EDGE_POINTS, pts[k], &counts[k], edge);
      FLRRobustLineFit(pts[k], counts[k], &ang[k], type, nullptr);
    }
    FLRCombineWindowAngles(sets, counts, ang, 0, nw - 1, list, count, cap, type, nullptr);
  };

  int32_t win[3][2];
  int nw = windows(o->iMinX, o->iMaxX, win);
  if (nw > 0) {
    // The search goes at most one inch deep into the component and is cut off at its opposite
    // side. Edges sampled by column are fitted with type 2, those sampled by row with type 1.
    side(nw, win, true, std::max(o->iMinY, o->iMaxY - r), o->iMaxY, FLR_EDGE_BOTTOM, 2);
    side(nw, win, true, o->iMinY, std::min(o->iMinY + r, o->iMaxY), FLR_EDGE_TOP, 2);
  }
  nw = windows(o->iMinY, o->iMaxY, win);
  if (nw > 0) {
    side(nw, win, false, std::max(o->iMinX, o->iMaxX - r), o->iMaxX, FLR_EDGE_RIGHT, 1);
    side(nw, win, false, o->iMinX, std::min(o->iMinX + r, o->iMaxX), FLR_EDGE_LEFT, 1);
  }
  return ZR_SUCCESS;
}

// Turns the estimates into distinct angles in 1/1000 degree, best supported first. The angles
// array must have room for FLR_MAX_ANGLES entries.
int FLRDistinctAngles(const double* list, int n, int32_t* angles, int32_t* numOfAngles) {
  if (!angles || !numOfAngles || (n > 0 && !list)) return ZR_PARAERROR;
  FLRAngleVote v[FLR_MAX_ANGLES] = {};
  int entries = 0;
  if (n <= 0) {
    // Without estimates the result is the single angle 0 from the zeroed entry.
    entries = 1;
  } else {
    for (int i = 0; i < n; ++i) {
      // Rounds to 1/1000 degree, 12.3456 becoming 12346. Votes join only on exact equality after
      // this rounding.
      const int32_t a = static_cast<int32_t>(list[i] * 1000.0 + 0.5);
      int k = 0;
      while (k < entries && v[k].iAngle != a) ++k;
      if (k < entries) {
        ++v[k].iVotes;
      } else if (entries < FLR_MAX_ANGLES) {
        // Once the table is full, new angles are dropped, but the ones already in it still gain
        // votes.
        v[entries].iAngle = a;
        v[entries].iVotes = 1;
        ++entries;
      }
    }
  }
  for (int k = 0; k < entries; ++k) {
    int32_t sum = 0, largest = 0;
    for (int j = 0; j < entries; ++j) {
      if (j == k) continue;
      // Distances are taken modulo 90 degrees, so perpendicular sides support each other: 1000 and
      // 91000 are 0 apart, and 80000 and 2000 are 12000 apart, not 78000.
      int32_t d = static_cast<int32_t>(std::llabs(int64_t{v[k].iAngle} - v[j].iAngle) % 90000);
      if (d > 45000) d = 90000 - d;
      sum += d;
      largest = std::max(largest, d);
    }
    v[k].iMaxDistance = largest;
    // The farthest angle is taken out of the sum, so a single outlier does not spoil the ranking
    // of the others.
    v[k].iSumOfDistances = sum - largest;
  }
  // Full ties stay in the order in which the angles were first met.
  std::stable_sort(v, v + entries,
                   [](const FLRAngleVote& a, const FLRAngleVote& b) { return Ordered(a, b, FLRCompareAngleVotes); });
  for (int k = 0; k < entries; ++k) angles[k] = v[k].iAngle;
  *numOfAngles = entries;
  return ZR_SUCCESS;
}

namespace {

/* The record's position range inside the table, or false. */
bool RecordRange(const FLRCandidateTable* t, const FLRCandidateLine* r, int32_t* base) {
  if (!t || !r || !t->ipRunFirst || !t->cpClass || r->iLength <= 0) return false;
  // Records hold absolute positions, the table starts at iSpanStart: start 120 with span start 100
  // gives base 20. The 64-bit difference cannot overflow.
  const int64_t b = int64_t{r->iStart} - t->iSpanStart;
  if (b < 0 || b + r->iLength > t->iNumOfPositions || t->iNumOfPositions > t->iCapacity) return false;
  *base = static_cast<int32_t>(b);
  return true;
}

/* A fit over the listed offsets of a record, only positions of the thin
 * classes; angle in 1/1000 degree. */
SampleFit FitOffsets(const FLRCandidateTable* t, const FLRCandidateLine* r, int32_t base, const int32_t* offsets,
                     int n, bool lasts) {
  // One array holds both edges: the firsts of all positions, then the lasts, iNumOfPositions
  // further on.
  const int32_t* v = t->ipRunFirst + (lasts ? t->iNumOfPositions : 0);
  ZRPoint pts[kMaxFitPoints];
  int k = 0;
  for (int i = 0; i < n && k < kMaxFitPoints; ++i) {
    const int32_t p = base + offsets[i];
    // Positions of other classes are skipped, so fewer than n points may remain, even none; Fit
    // copes with that.
    if (t->cpClass[p] & (FLR_CLASS_MAIN | FLR_CLASS_SECOND | FLR_CLASS_THIN | FLR_CLASS_BETWEEN))
      pts[k++] = ZRPoint{r->iStart + offsets[i], v[p]};
  }
  double deg;
  int score;
  Fit(pts, k, 2, &deg, &score);
  return SampleFit{deg, score};
}

void FitEdgeOf(const FLRCandidateTable* t, const FLRCandidateLine* r, int32_t base, bool lasts, int32_t* angle,
               int32_t* score) {
  const int32_t n = r->iLength;
  int32_t offsets[kMaxFitPoints];
  if (n < 28) {
    int k = 0;
    // A short record uses each position except two at either end, so length 8 leaves offsets 2 to
    // 5.
    for (int32_t p = 2; p <= n - 3 && k < kMaxFitPoints; ++p) offsets[k++] = p;
    const SampleFit f = FitOffsets(t, r, base, offsets, k, lasts);
    *angle = static_cast<int32_t>(f.angle * 1000.0);
    *score = f.score;
    return;
  }
  // Longer records get up to four sets of 24 samples, spaced l apart and shifted by s against each
  // other. Length 28 is the first with 24 positions left after trimming.
  const int32_t h = n - 4, l = h / 24;
  const int sets = l < 4 ? l : 4;
  const int32_t s = l < 4 ? 1 : h / 96;
  FLRFitSet fits[4];
  for (int k = 0; k < sets; ++k) {
    const int32_t start = 2 + k * s;
    // Stretches the 24 samples over the trimmed length, with 11 rounding the division by 23.
    // Length 100 gives steps of 4 and a last offset of 97 in the fourth set; length 51 gives
    // offsets 2 to 48. No offset passes n - 3, so the table range checked by RecordRange holds.
    for (int i = 0; i < 24; ++i) offsets[i] = start + l * ((11 + i * (h / l - 1)) / 23);
    const SampleFit f = FitOffsets(t, r, base, offsets, 24, lasts);
    fits[k] = FLRFitSet{f.score, f.angle};
  }
  FLRFitSet chosen = fits[0];
  if (sets == 2) {
    chosen = fits[1];
  } else if (sets > 2) {
    // With three or four sets the best score wins, and the earlier set on a tie.
    std::stable_sort(fits, fits + sets,
                     [](const FLRFitSet& a, const FLRFitSet& b) { return Ordered(a, b, FLRCompareFitScore); });
    chosen = fits[0];
  }
  *angle = static_cast<int32_t>(chosen.dAngle * 1000.0);
  *score = chosen.iScore;
}

/* Score of a fit of firsts or lasts at the given indices. */
int ScoreAt(const int32_t* v, const int32_t* idx, int n) {
  // Unlike FitOffsets, this takes each listed index whatever its class; the indices themselves
  // serve as x.
  ZRPoint pts[kMaxFitPoints];
  int k = 0;
  for (int i = 0; i < n && k < kMaxFitPoints; ++i) pts[k++] = ZRPoint{idx[i], v[idx[i]]};
  double deg;
  int score;
  Fit(pts, k, 2, &deg, &score);
  return score;
}

}  // namespace

// Fits both edges of a record and stores angle and score for each.
void FLRFitEdges(const FLRCandidateTable* t, FLRCandidateLine* r) {
  if (!r) return;
  int32_t base = 0;
  // Too short a record, or one outside the table, gets explicit "no angle" marks, so no values of
  // an earlier fit survive.
  if (r->iLength < 8 || !RecordRange(t, r, &base)) {
    r->iFitScoreOfStarts = r->iFitScoreOfEnds = 0;
    r->iAngleOfStarts = r->iAngleOfEnds = FLR_NO_ANGLE;
    return;
  }
  FitEdgeOf(t, r, base, false, &r->iAngleOfStarts, &r->iFitScoreOfStarts);
  FitEdgeOf(t, r, base, true, &r->iAngleOfEnds, &r->iFitScoreOfEnds);
}

// Sets the mean width and the means of about the narrowest and the widest quarter, using a
// histogram instead of sorting. All three stay 0 for a record outside the table.
void FLRWidthStats(const FLRCandidateTable* t, FLRCandidateLine* r) {
  if (!r) return;
  r->iWidthUpper = r->iWidthLower = r->iWidthMean = 0;
  int32_t base = 0;
  if (!RecordRange(t, r, &base)) return;
  const int32_t n = r->iLength;
  // Drops up to two positions at each end, fewer on short records so that something is left to
  // measure.
  const int32_t trim = n >= 9 ? 2 : (n >= 5 ? 1 : 0);
  const int32_t e = n - 2 * trim;
  if (e <= 0) return;
  const int32_t* f = t->ipRunFirst + base;
  const int32_t* l = t->ipRunFirst + t->iNumOfPositions + base;
  int32_t hist[FLR_HISTOGRAM_BINS] = {};
  int64_t total = 0;
  for (int32_t i = trim; i < n - trim; ++i) {
    const int32_t w = Bin(Width(f, l, i));
    ++hist[w];
    total += w;
  }
  // Whole bins are added until the quarter is passed, so the last bin counts in full. For 16
  // widths, three of 2, ten of 3 and three of 9, q is 4: the lower value is 36 / 13 = 2, the upper
  // 57 / 13, rounded to 4.
  const int32_t q = (e + 2) / 4;
  int64_t cnt = 0, sum = 0;
  for (int k = 0; k < FLR_HISTOGRAM_BINS; ++k) {
    cnt += hist[k];
    sum += int64_t{hist[k]} * k;
    if (cnt > q) break;
  }
  r->iWidthLower = cnt > 0 ? static_cast<int32_t>(sum / cnt) : 0;
  int start = 0;
  cnt = 0;
  for (int k = 0; k < FLR_HISTOGRAM_BINS; ++k) {
    cnt += hist[k];
    // Finds the bin where the widest quarter begins; the loop below averages from there to the
    // top.
    if (cnt > e - q) {
      start = k;
      break;
    }
  }
  cnt = sum = 0;
  for (int k = start; k < FLR_HISTOGRAM_BINS; ++k) {
    cnt += hist[k];
    sum += int64_t{hist[k]} * k;
  }
  r->iWidthUpper = cnt > 0 ? static_cast<int32_t>((sum + cnt / 2) / cnt) : 0;
  r->iWidthMean = static_cast<int32_t>((total + e / 2) / e);
}

// Returns 1 only if both edges fit a line well; a single poor sample set on either edge is enough
// for 0.
int FLRIsStraight(int32_t res, const int32_t* f, const int32_t* l, int32_t n) {
  if (!f || !l) return 0;
  // Shorter than 2 mm, 23 positions at 300 dpi, is not judged.
  if (n < static_cast<int32_t>(2 * res / 25.4) || n < 5) return 0;
  int32_t idx[kMaxFitPoints];
  if (n < 28) {
    int k = 0;
    for (int32_t p = 2; p <= n - 3 && k < kMaxFitPoints; ++p) idx[k++] = p;
    if (ScoreAt(f, idx, k) < 80) return 0;
    return ScoreAt(l, idx, k) >= 80 ? 1 : 0;
  }
  const int32_t c = (n - 4) / 24;
  const int sets = c < 4 ? c : 4;
  const int32_t apart = c < 4 ? 1 : (n - 4) / 96;
  for (const int32_t* v : {f, l}) {
    int sum = 0;
    for (int k = 0; k < sets; ++k) {
      const int32_t start = 2 + k * apart;
      // The spacing is exactly c here, without the stretching done in FitEdgeOf: for n 51 the one
      // set covers indices 2 to 25.
      for (int i = 0; i < 24; ++i) idx[i] = start + i * c;
      const int s = ScoreAt(v, idx, 24);
      if (s < 80) return 0;
      sum += s;
    }
    // Each set must reach 80 and their average 85, so several sets that barely pass do not make a
    // straight edge.
    if (sum < 85 * sets) return 0;
  }
  return 1;
}

// Tests whether most widths lie close to the most frequent one; the angle a, in 1/1000 degree,
// sets how often neighbouring widths must repeat.
int FLRIsRegularWidth(int32_t res, int32_t a, const int32_t* f, const int32_t* l, int32_t n) {
  if (!f || !l || n <= 0) return 0;
  FLRHistogramBin bins[FLR_HISTOGRAM_BINS];
  for (int k = 0; k < FLR_HISTOGRAM_BINS; ++k) bins[k] = FLRHistogramBin{k, 0};
  int64_t same = 0;
  int32_t widest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = Width(f, l, i);
    ++bins[Bin(w)].iCount;
    widest = std::max(widest, w);
    if (i > 0 && w == Width(f, l, i - 1)) ++same;
  }
  // Bins above the widest width are empty and can be left out of the sort.
  const int used = widest > 78 ? FLR_HISTOGRAM_BINS : widest + 1;
  // Among equally frequent widths the narrowest becomes the mode, as the bins start in ascending
  // order.
  std::stable_sort(bins, bins + used,
                   [](const FLRHistogramBin& x, const FLRHistogramBin& y) { return Ordered(x, y, FLRCompareBinCount); });
  const int32_t mode = bins[0].iBin;
  int64_t near = 0;
  for (int32_t i = 0; i < n; ++i)
    if (std::llabs(int64_t{Width(f, l, i)} - mode) <= 4) ++near;
  // Oblique means at least 10 degrees from horizontal and more than about 10 from vertical. An
  // oblique line's width changes more often from one position to the next.
  const bool oblique = a >= 10000 && a <= 170000 && !(a >= 80001 && a <= 99999);
  // Enough repeats, a quarter of n for oblique lines and half for others, lower the share needed
  // near the mode from 90 to 80 percent. For n 100 and an oblique line, 25 repeats need 80 near
  // widths, 24 need 90.
  if ((oblique && 4 * same >= n) || (!oblique && 2 * same >= n)) return 5 * near >= 4 * int64_t{n} ? 1 : 0;
  return 10 * near >= 9 * int64_t{n} ? 1 : 0;
}

// Finds the main and second peak of the run length histogram and writes their width ranges. The
// ranges are reset to -1 first, so they read as absent after ZR_FEWDATA too.
int FLRFindWidthPeaks(int32_t res, const FLRCandidateTable* t, FLRParams* p) {
  if (!t || !p) return ZR_PARAERROR;
  p->iMainWidthLow = p->iMainWidthHigh = p->iSecondWidthLow = p->iSecondWidthHigh = -1;
  // Looks at widths up to 2 mm, rounded up: 24 at 300 dpi. The cap of 79 bounds the histogram
  // access.
  const int n = static_cast<int>(std::min<int64_t>((int64_t{res} * 20 + 253) / 254, 79));
  if (n < 4) return ZR_FEWDATA;
  const uint16_t* h = t->wRunLengthHistogram;
  // Peaks are sought on sums of two neighbouring bins, so a line whose width flickers between two
  // values counts as one.
  auto w = [&](int s) { return int32_t{h[s]} + h[s + 1]; };
  int best = 1, second = -1;
  for (int s = 2; s <= n - 1; ++s) {
    if (w(s) > w(best)) {
      // The old best becomes the second peak only if the two pairs share no bin; otherwise it is
      // the slope of the same peak.
      if (s - best > 1) second = best;
      best = s;
    } else if (s - best > 1 && w(s) > (second >= 0 ? w(second) : 0)) {
      second = s;
    }
  }
  int32_t vMin = 0, vMax = 0;
  if (second >= 0) {
    const int lo = std::min(best, second), hi = std::max(best, second);
    // The valley is the lowest bin between the peaks; vMin and vMax are the first and last bins at
    // that level.
    int32_t floor = h[lo + 1];
    for (int k = lo + 1; k <= hi - 1; ++k) floor = std::min<int32_t>(floor, h[k]);
    vMin = -1;
    for (int k = lo + 1; k <= hi; ++k)
      if (h[k] == floor) {
        if (vMin < 0) vMin = k;
        vMax = k;
      }
    // A second peak that does not rise above the valley is no peak.
    if (h[second] <= floor && h[second + 1] <= floor) second = -1;
  }
  const int peak = h[best] < h[best + 1] ? best + 1 : best;
  // A range spans at most three bins below its peak and two above, and the valley cuts it on the
  // side facing the other peak.
  int lowLimit = std::max(peak - 3, 1), highLimit = std::min(peak + 2, n);
  if (second > best) highLimit = std::min(peak + 2, vMax);
  if (second >= 0 && second < best) lowLimit = std::max(lowLimit, vMin);
  GrowRange(h, peak, lowLimit, highLimit, &p->iMainWidthLow, &p->iMainWidthHigh);
  if (second >= 0) {
    const int q = h[second] < h[second + 1] ? second + 1 : second;
    int lo2 = std::max(q - 3, 1), hi2 = std::min(q + 2, n);
    // When the valley is a single bin, only the main range can take it.
    if (second > best) lo2 = std::max(lo2, vMin + 1);
    if (second < best) hi2 = std::min(hi2, vMax - 1);
    GrowRange(h, q, lo2, hi2, &p->iSecondWidthLow, &p->iSecondWidthHigh);
    // Ranges without a gap are one peak: main 3 to 5 and second 6 to 8 become main 3 to 8.
    if (std::abs(p->iSecondWidthLow - p->iMainWidthHigh) == 1 && h[p->iMainWidthHigh] != 0) {
      p->iMainWidthHigh = p->iSecondWidthHigh;
      p->iSecondWidthLow = p->iSecondWidthHigh = -1;
      p->iSecondWidthHighMax = p->iSecondWidthLowMin = -1;
    }
  }
  // These extremes carry over from call to call, so the caller must set them before the first one.
  p->iMainWidthLowMin = std::min(p->iMainWidthLowMin, p->iMainWidthLow);
  p->iMainWidthHighMax = std::max(p->iMainWidthHighMax, p->iMainWidthHigh);
  p->iSecondWidthLowMin = std::min(p->iSecondWidthLowMin, p->iSecondWidthLow);
  p->iSecondWidthHighMax = std::max(p->iSecondWidthHighMax, p->iSecondWidthHigh);
  return ZR_SUCCESS;
}
