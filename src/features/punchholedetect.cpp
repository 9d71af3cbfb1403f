/*
 * punchholedetect.cpp - punch-hole shape classification
 *
 *   PHRDetectHoles               candidate contours -> four hole lists
 *   PHRRegularizeHoleRow         a row of evenly spaced holes, completed
 *   PHRRegularizeHoleRowIfFive   the same, refusing rows under five (not called)
 *
 * Two kinds of evidence. Five or more similar contours lined up along one
 * edge at a common pitch form a row (a binder's punching): the row is
 * made regular, its missing members predicted, and the whole row taken as
 * squares or circles when most of its boxes are strong holes of one kind.
 * Every other contour is fitted as slot, double hole and circle, and the
 * best fit is kept when it is good enough and its inside looks like a
 * hole. Scores then rise for aligned neighbours of the same size, fall for
 * overlapping detections, and weak holes are dropped.
 *
 * Everything runs on one thread: the marks left in edgeMask and the order
 * of the lists decide later steps.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "features/punchhole.h"
#include "frame/memory.h"

namespace {

// Capacity in boxes of one hole list, of a row, and of each of the six sections that
// PHRDetectHoles cuts from its work buffer.
constexpr int32_t kArea = PHR_MAX_HOLES;


inline PHRBox4 BoxOf(const PHRHoleBox& h) { return PHRBox4{h.left, h.top, h.right, h.bottom}; }
inline PHRHoleBox HoleOf(const PHRBox4& b, int32_t score) { return PHRHoleBox{b.left, b.top, b.right, b.bottom, score}; }

// Page coordinates that bound the four edge strips. The comparisons are strict, so a centre lying
// exactly on a border belongs to no strip.
struct Bands {
  int32_t top, bottom, left, right;
  bool Left(int32_t cx) const { return cx < left; }
  bool Right(int32_t cx) const { return cx > right; }
  bool Top(int32_t cy) const { return cy < top; }
  bool Bottom(int32_t cy) const { return cy > bottom; }
};

/* A contour the classification can work on: its box inside the plane. */
inline bool Usable(const SCContour& c, int32_t W, int32_t H) {
  // Boxes that pass can be used to index edgeMask. Coordinates are inclusive, so xmax may be at
  // most W - 1.
  return c.xmin >= 0 && c.ymin >= 0 && c.xmax < W && c.ymax < H && c.xmin <= c.xmax && c.ymin <= c.ymax;
}

// Reads one mask byte, at the box's midpoint rounded down. Nothing is range-checked here, so the
// box must already lie inside the plane.
inline uint8_t CentreMark(const uint8_t* m, int32_t W, const PHRHoleBox& b) {
  return m[static_cast<int64_t>((b.top + b.bottom) >> 1) * W + ((b.left + b.right) >> 1)];
}

// Two boxes are aligned when width and height differ by at most 19 and both centres lie in the
// same edge strip, at most 24 pixels apart across it. The distance along the edge is not tested:
// in the left strip, centres at x 60 and x 80 match whatever their y.
bool Aligned(const PHRHoleBox& j, const PHRHoleBox& k, const Bands& bd) {
  if (std::abs((j.right - j.left) - (k.right - k.left)) > 19) return false;
  if (std::abs((j.bottom - j.top) - (k.bottom - k.top)) > 19) return false;
  const int32_t jx = (j.left + j.right) >> 1, jy = (j.top + j.bottom) >> 1;
  const int32_t kx = (k.left + k.right) >> 1, ky = (k.top + k.bottom) >> 1;
  if (((bd.Left(jx) && bd.Left(kx)) || (bd.Right(jx) && bd.Right(kx))) && std::abs(jx - kx) <= 24) return true;
  if (((bd.Top(jy) && bd.Top(ky)) || (bd.Bottom(jy) && bd.Bottom(ky))) && std::abs(jy - ky) <= 24) return true;
  return false;
}

// Finds two detections of nearly the same size, shifted along one axis. One pair of opposite sides
// must agree within 9 pixels, and on the other axis an end of k must fall within j. Two boxes 40
// tall with equal sides and tops at 100 and 130 overlap, since 130 lies between 100 and 139.
bool Overlap(const PHRHoleBox& j, const PHRHoleBox& k) {
  if (std::abs((j.right - j.left) - (k.right - k.left)) > 9) return false;
  if (std::abs((j.bottom - j.top) - (k.bottom - k.top)) > 9) return false;
  if (std::abs(j.left - k.left) <= 9 && std::abs(j.right - k.right) <= 9 &&
      ((j.top < k.top && k.top <= j.bottom) || (j.top <= k.bottom && k.bottom < j.bottom)))
    return true;
  if (std::abs(j.top - k.top) <= 9 && std::abs(j.bottom - k.bottom) <= 9 &&
      ((j.left < k.left && k.left <= j.right) || (j.left <= k.right && k.right < j.right)))
    return true;
  return false;
}

// A double hole takes part in the alignment test as the box enclosing both of its circles, which
// may be stored in either order.
PHRHoleBox Merged(const PHRDoubleHoleBox& d) {
  return PHRHoleBox{std::min(d.left1, d.left2), std::min(d.top1, d.top2), std::max(d.right1, d.right2),
                    std::max(d.bottom1, d.bottom2), d.score};
}

// Fills a gap with the last element instead of shifting, so the list order is not kept. A score
// equal to F stays.
template <class T>
void RemoveBelow(T* list, int32_t* n, int32_t F) {
  for (int32_t i = 0; i < *n;) {
    if (list[i].score < F) {
      // The element moved here has not been tested yet, so i must not advance in this branch.
      list[i] = list[*n - 1];
      --*n;
      continue;
    }
    ++i;
  }
}

/* Transposes a box (x <-> y) so that a horizontal row can be treated as a vertical one. */
inline PHRHoleBox Transposed(const PHRHoleBox& b) { return PHRHoleBox{b.top, b.left, b.bottom, b.right, b.score}; }

// Works along y in six stages: remove duplicates, sort, check the span, find the pitch, drop
// misfits, insert predicted boxes. Returns 1 when more than four boxes remain. The row is edited
// in place and *count can change even when 0 is returned, so a caller needing the original must
// copy it first. The row must have room for kArea boxes, because completion adds to it.
int32_t RegularizeVertical(int32_t W, int32_t H, bool horizontal, PHRHoleBox* row, int32_t* count) {
  int32_t n = *count;
  // 1. duplicates
  bool again = true;
  // The scan restarts after each removal because the last box has moved into the freed slot and
  // has to be compared again. It ends because n falls by one each time.
  while (again) {
    again = false;
    for (int32_t i = 0; i < n && !again; ++i)
      for (int32_t k = i + 1; k < n && !again; ++k) {
        const PHRHoleBox &a = row[i], &b = row[k];
        const int32_t ax = (a.left + a.right) >> 1, ay = (a.top + a.bottom) >> 1;
        const int32_t bx = (b.left + b.right) >> 1, by = (b.top + b.bottom) >> 1;
        // Duplicates are boxes of which one contains the other's centre; merely touching boxes are
        // both kept.
        const bool aInB = b.left <= ax && ax < b.right && b.top <= ay && ay < b.bottom;
        const bool bInA = a.left <= bx && bx < a.right && a.top <= by && by < a.bottom;
        if (!aInB && !bInA) continue;
        const int64_t areaA = static_cast<int64_t>(a.right - a.left + 1) * (a.bottom - a.top + 1);
        const int64_t areaB = static_cast<int64_t>(b.right - b.left + 1) * (b.bottom - b.top + 1);
        // The smaller box goes; with equal areas it is the earlier one.
        const int32_t victim = areaA <= areaB ? i : k;
        row[victim] = row[n - 1];
        --n;
        again = true;
      }
  }
  *count = n;
  // Five distinct boxes are the least that can show four gaps, the minimum vote demanded of the
  // pitch below.
  if (n <= 4) return 0;
  // 3. sort by top
  for (int32_t i = 0; i < n; ++i) {
    int32_t best = i;
    for (int32_t k = i + 1; k < n; ++k)
      if (row[k].top < row[best].top) best = k;
    std::swap(row[i], row[best]);
  }
  // From here to the compaction, score serves as a keep mark, so whatever score the caller
  // supplied is lost.
  for (int32_t i = 0; i < n; ++i) row[i].score = 0;
  // 4. span
  if (static_cast<int64_t>(row[n - 1].bottom - row[0].top) * 1024 < static_cast<int64_t>(H) * 716) return 0;
  // 5. pitch
  int32_t bestNum = 0;
  int64_t bestSum = 0;
  // Each gap between neighbours is tried as the pitch and collects the gaps within 19 of it; the
  // largest group wins and its mean becomes p. A gap is the blank space between boxes, not a
  // centre distance. With gaps 200, 205, 410, 198 and 201, the candidate 200 collects four gaps
  // summing to 804, so p is 201. On a tie the earliest candidate stays.
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int32_t g = row[i + 1].top - row[i].bottom;
    int32_t num = 0;
    int64_t sum = 0;
    for (int32_t j = 0; j + 1 < n; ++j) {
      const int32_t h = row[j + 1].top - row[j].bottom;
      if (std::abs(h - g) <= 19) {
        ++num;
        sum += h;
      }
    }
    // In a horizontal row the gap between boxes two places apart votes as well, so a stray box
    // between two holes does not hide the pitch.
    if (horizontal)
      for (int32_t q = 0; q + 2 < n; ++q) {
        const int32_t h = row[q + 2].top - row[q].bottom;
        if (std::abs(h - g) <= 19) {
          ++num;
          sum += h;
        }
      }
    if (num > bestNum) {
      bestNum = num;
      bestSum = sum;
    }
  }
  if (bestNum == 0) return 0;
  const int32_t p = static_cast<int32_t>(bestSum / bestNum);
  // At least four votes are needed, and at least three quarters of the n - 1 neighbour gaps: 4 for
  // six boxes, 5 for seven. The lower limit of 20 on p also guarantees that every predicted box
  // below moves the row's end forward.
  if (!(p >= 20 && bestNum >= 4 && static_cast<int64_t>(bestNum) * 1024 >= static_cast<int64_t>(n - 1) * 768))
    return 0;
  // 6. keep marks
  auto near = [&](int32_t g, int32_t c) { return c - 20 < g && g < c + 20; };
  // Both ends of a gap within 19 of p, 2p or 3p are kept. With p at 201, a gap from 182 to 220
  // matches the single pitch.
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int32_t g = row[i + 1].top - row[i].bottom;
    if (near(g, p) || near(g, 2 * p) || near(g, 3 * p)) row[i].score = row[i + 1].score = 1;
  }
  // Boxes two places apart at the pitch are kept too. The one between them gets no mark here, so a
  // stray is dropped unless the loop above marked it.
  for (int32_t i = 2; i < n; ++i)
    if (near(row[i].top - row[i - 2].bottom, p)) row[i - 2].score = row[i].score = 1;
  // 7. drop the unmarked
  int32_t m = 0;
  // Compacting in place keeps the order by top, on which the completion steps rely.
  for (int32_t i = 0; i < n; ++i)
    if (row[i].score) row[m++] = row[i];
  n = m;
  *count = n;
  if (n <= 1) return 0;
  // 8. means
  int64_t sl = 0, sw = 0, sh = 0;
  for (int32_t i = 0; i < n; ++i) {
    sl += row[i].left;
    sw += row[i].right - row[i].left + 1;
    sh += row[i].bottom - row[i].top + 1;
  }
  // Predicted boxes share the mean left side, width and height of the kept ones, rounded down. The
  // kept boxes retain their own coordinates.
  const int32_t ml = static_cast<int32_t>(sl / n), mw = static_cast<int32_t>(sw / n), mh = static_cast<int32_t>(sh / n);
  // If the mean column does not fit on the page no boxes are predicted, and the row is judged on
  // the boxes it has.
  if (ml < 0 || ml + mw > W) return n > 4 ? 1 : 0;
  // 9. complete
  auto insertAt = [&](int32_t at, int32_t top) {
    // Shifting from the end avoids overwriting boxes. There must be a free slot, which is why each
    // loop below calls full() before inserting.
    for (int32_t i = n; i > at; --i) row[i] = row[i - 1];
    row[at] = PHRHoleBox{ml, top, ml + mw - 1, top + mh - 1, 0};
    ++n;
  };
  auto full = [&]() { return n >= kArea; };
  // Extends the row towards the start of the page while a whole box fits. With a first top of 500,
  // p 200 and height 40, the new box runs from 261 to 300, leaving a gap of exactly 200; the next
  // one starts at 22, and then the loop stops.
  while (row[0].top - p - mh + 1 >= 0) {
    if (full()) {
      *count = n;
      return n > 4 ? 1 : 0;
    }
    insertAt(0, row[0].top - p - mh + 1);
  }
  // Going from the last gap to the first keeps the indices still to be visited valid, since an
  // insertion moves only boxes at j and beyond.
  for (int32_t j = n - 1; j >= 1; --j) {
    // After an insertion row[j] is the new box, so the loop tests what is left of the gap. With p
    // 200 and height 40, a gap of 440 takes one box and leaves 201, which is below 220 and ends
    // the loop.
    while (row[j].top - row[j - 1].bottom >= p + 20) {
      if (full()) {
        *count = n;
        return n > 4 ? 1 : 0;
      }
      insertAt(j, row[j].top - p - mh + 1);
    }
  }
  // Extends the row towards the far end in the same way, again only with boxes that fit
  // completely.
  while (row[n - 1].bottom + p + mh - 1 < H) {
    if (full()) {
      *count = n;
      return n > 4 ? 1 : 0;
    }
    insertAt(n, row[n - 1].bottom + p);
  }
  *count = n;
  // Predicted boxes count here: a row cut to four by the pitch test passes once a fifth has been
  // added.
  return n > 4 ? 1 : 0;
}

}  // namespace

// Returns 1 for an accepted row and 0 otherwise. The count is clamped and written back before use,
// and the array must hold PHR_MAX_HOLES boxes whatever the count, since rows can grow.
int32_t PHRRegularizeHoleRow(int32_t W, int32_t H, int32_t vertical, PHRHoleBox* row, int32_t* count) {
  if (row == nullptr || count == nullptr) return 0;
  *count = std::clamp(*count, 0, kArea);
  if (vertical) return RegularizeVertical(W, H, false, row, count);
  for (int32_t i = 0; i < *count; ++i) row[i] = Transposed(row[i]);
  // W and H change places together with the coordinates, so the span is measured along the row and
  // the column test across it.
  const int32_t r = RegularizeVertical(H, W, true, row, count);
  // Transposing back is needed on refusal too, because the array has been edited and must return
  // in page axes. The loop uses the new count, which covers predicted boxes.
  for (int32_t i = 0; i < *count; ++i) row[i] = Transposed(row[i]);
  return r;
}

int32_t PHRRegularizeHoleRowIfFive(int32_t W, int32_t H, int32_t vertical, PHRHoleBox* row, int32_t* count) {
  if (count == nullptr || *count < 5) return 0;
  return PHRRegularizeHoleRow(W, H, vertical, row, count);
}

// Picks one of two parameter sets by background brightness, the darker one applying up to 70.
// Three values in each set grow linearly with the sensitivity, which is clamped to 0..100: at 50
// the factors stand as written (614, 512, 1024), at 25 they are 307, 256 and 512, and at 0 they
// vanish.
PHRDetectParams PHRChooseDetectParams(uint8_t bgGray, int32_t SensitiveLevel) {
  const int32_t s = std::clamp(SensitiveLevel, 0, 100);
  if (bgGray > 70) return {1382, 1638, 1382, 1638, s * 614 / 50, s * 512 / 50, 128, s * 1024 / 50};
  return {1536, 5120, 1689, 3276, s * 819 / 50, s * 716 / 50, 64, s * 1024 / 50};
}

// n is the full row length, k and q the numbers of strong circles and squares. Returns 0 for
// neither, 1 for squares, 2 for circles. The more frequent kind must reach about 70% of the row:
// with n at 10 the bar is 7160, so 7 boxes (7168) pass and 6 (6144) do not. Boxes without a fit
// still count in n.
int32_t PHRDecideRow(int32_t n, int32_t k, int32_t q, int64_t circleSum, int64_t squareSum) {
  const int64_t need = static_cast<int64_t>(n) * 716;
  if (k == q) {
    if (static_cast<int64_t>(k) * 1024 < need) return 0;
    // With equal counts the larger score sum decides, and equal sums go to squares.
    return circleSum > squareSum ? 2 : 1;
  }
  if (k < q) return static_cast<int64_t>(q) * 1024 >= need ? 1 : 0;
  return static_cast<int64_t>(k) * 1024 >= need ? 2 : 0;
}

// Lists the shapes that reach T and are beaten by no other, so more than one entry means a tie.
// Scores of 700, 700 and 650 with T at 600 give ellipse, then double. The tests against zero keep
// out a shape that was not found even when T is 0.
int32_t PHRSingleShapeOrder(int32_t e, int32_t d, int32_t c, int32_t T, int order[3]) {
  int32_t n = 0;
  if (e > 0 && e >= T && e >= d && e >= c) order[n++] = PHR_SHAPE_ELLIPSE;
  if (d > 0 && d >= e && d >= T && d >= c) order[n++] = PHR_SHAPE_DOUBLE;
  if (c > 0 && c >= T && c >= e && c >= d) order[n++] = PHR_SHAPE_CIRCLE;
  return n;
}

// Order matters: bonuses first, then overlap penalties, then removal. Removal reshuffles a list,
// so it must wait until the pairwise loops over that list are done. F is the score a hole must
// reach, b the bonus for one aligned neighbour.
void PHRPruneHoles(PHRHoleBox* circleHoles, int32_t* nCircleHole, PHRHoleBox* squareHoles, int32_t* nSquareHole,
                   PHRDoubleHoleBox* doubleHoles, int32_t* nDoublePunchHole, PHRHoleBox* ellipseHoles,
                   int32_t* nEllipseHole, int32_t F, int32_t b, int32_t borderTop, int32_t borderBottom,
                   int32_t borderLeft, int32_t borderRight) {
  const Bands bd{borderTop, borderBottom, borderLeft, borderRight};
  for (int32_t j = 0; j < *nEllipseHole; ++j) {
    PHRHoleBox& e = ellipseHoles[j];
    // A weak hole gains b per aligned neighbour until it reaches F; strong ones gain nothing. With
    // F 512 and b 128, a score of 300 needs two neighbours: 428, then 556. The neighbour's own
    // score is not considered, so weak holes can support each other. Slots and double holes also
    // support one another.
    for (int32_t k = 0; k < *nEllipseHole && e.score < F; ++k)
      if (k != j && Aligned(e, ellipseHoles[k], bd)) e.score += b;
    for (int32_t k = 0; k < *nDoublePunchHole && e.score < F; ++k)
      if (Aligned(e, Merged(doubleHoles[k]), bd)) e.score += b;
  }
  for (int32_t j = 0; j < *nDoublePunchHole; ++j) {
    PHRDoubleHoleBox& d = doubleHoles[j];
    for (int32_t k = 0; k < *nDoublePunchHole && d.score < F; ++k)
      if (k != j && Aligned(Merged(d), Merged(doubleHoles[k]), bd)) d.score += b;
    for (int32_t k = 0; k < *nEllipseHole && d.score < F; ++k)
      if (Aligned(Merged(d), ellipseHoles[k], bd)) d.score += b;
  }
  // Each pair is visited once and both lose 2b. A hole lifted from 300 to 556 by two bonuses of
  // 128 falls back to 300 and is dropped when F is 512. Double holes take no such penalty.
  for (int32_t j = 0; j < *nEllipseHole; ++j)
    for (int32_t k = j + 1; k < *nEllipseHole; ++k)
      if (Overlap(ellipseHoles[j], ellipseHoles[k])) {
        ellipseHoles[j].score -= 2 * b;
        ellipseHoles[k].score -= 2 * b;
      }
  RemoveBelow(ellipseHoles, nEllipseHole, F);
  RemoveBelow(doubleHoles, nDoublePunchHole, F);
  for (int32_t j = 0; j < *nCircleHole; ++j)
    for (int32_t k = 0; k < *nCircleHole && circleHoles[j].score < F; ++k)
      if (k != j && Aligned(circleHoles[j], circleHoles[k], bd)) circleHoles[j].score += b;
  // Here k runs over the whole list, so a pair that overlaps in both orders is charged twice, 4b
  // for each circle. The circles must also be aligned.
  for (int32_t j = 0; j < *nCircleHole; ++j)
    for (int32_t k = 0; k < *nCircleHole; ++k)
      if (k != j && Aligned(circleHoles[j], circleHoles[k], bd) && Overlap(circleHoles[j], circleHoles[k])) {
        circleHoles[j].score -= 2 * b;
        circleHoles[k].score -= 2 * b;
      }
  RemoveBelow(circleHoles, nCircleHole, F);
  // Squares gain from aligned squares and have no overlap penalty.
  for (int32_t j = 0; j < *nSquareHole; ++j)
    for (int32_t k = 0; k < *nSquareHole && squareHoles[j].score < F; ++k)
      if (k != j && Aligned(squareHoles[j], squareHoles[k], bd)) squareHoles[j].score += b;
  RemoveBelow(squareHoles, nSquareHole, F);
}

// Returns 0 on success, -4003 for bad arguments and -4001 when memory runs out. Each output list
// must hold PHR_MAX_HOLES entries. edgeMask is modified: bit 4 marks the boxes of a regular row,
// bit 2 an accepted shape.
int32_t PHRDetectHoles(const uint8_t* gray, uint8_t* edgeMask, int32_t W, int32_t H, uint8_t bgGray,
                       int32_t SensitiveLevel, int32_t borderTop, int32_t borderBottom, int32_t borderLeft,
                       int32_t borderRight, const SCContourSet* contours, const PHRCircleTable* table,
                       PHRHoleBox* circleHoles, int32_t* nCircleHole, PHRHoleBox* squareHoles, int32_t* nSquareHole,
                       PHRDoubleHoleBox* doubleHoles, int32_t* nDoublePunchHole, PHRHoleBox* ellipseHoles,
                       int32_t* nEllipseHole, PHRParam param) {
  // The counters are checked before the other arguments so that they can be zeroed; every later
  // error return then leaves empty lists.
  if (nCircleHole == nullptr || nSquareHole == nullptr || nDoublePunchHole == nullptr || nEllipseHole == nullptr)
    return -4003;
  *nCircleHole = *nSquareHole = *nDoublePunchHole = *nEllipseHole = 0;
  if (gray == nullptr || edgeMask == nullptr || contours == nullptr || table == nullptr || circleHoles == nullptr ||
      squareHoles == nullptr || doubleHoles == nullptr || ellipseHoles == nullptr || W <= 0 || H <= 0)
    return -4003;
  const PHRDetectParams P = PHRChooseDetectParams(bgGray, SensitiveLevel);
  const Bands bd{borderTop, borderBottom, borderLeft, borderRight};
  /* Every search of the page lays the same patterns; made once, on demand. */
  const PHRSearchPatternsPtr patterns = PHRMakeSearchPatterns(table, W);
  // One block of six sections: scratch, one row for each page edge, and the circle candidates.
  OvBuffer<PHRHoleBox> work = OvAlloc<PHRHoleBox>(6 * kArea, false);
  if (!work) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return -4001;
  }
  PHRHoleBox* scratch = work.get();
  PHRHoleBox* rows[4] = {work.get() + kArea, work.get() + 2 * kArea, work.get() + 3 * kArea, work.get() + 4 * kArea};
  PHRHoleBox* circleCand = work.get() + 5 * kArea;
  int32_t rowCount[4] = {0, 0, 0, 0};  // top, bottom, left, right
  auto mark = [&](const PHRHoleBox& b) { return CentreMark(edgeMask, W, b); };

  // 1. Row search.
  for (int pass = 0; pass < 2; ++pass) {
    const SCContour* arr = pass == 0 ? contours->inner : contours->outer;
    const int64_t count = pass == 0 ? contours->innerCount : contours->outerCount;
    if (arr == nullptr) continue;
    for (int64_t i = 0; i < count; ++i) {
      const SCContour& c = arr[i];
      if (!Usable(c, W, H)) continue;
      const PHRHoleBox seed{static_cast<int32_t>(c.xmin), static_cast<int32_t>(c.ymin), static_cast<int32_t>(c.xmax),
                            static_cast<int32_t>(c.ymax), 0};
      // Contours whose centre lies in a row already found, or in an accepted shape, neither start
      // nor join another row. This keeps the members of one row from rebuilding it in turn.
      if (mark(seed) & (2 | 4)) continue;
      const int32_t cx = static_cast<int32_t>(c.cx), cy = static_cast<int32_t>(c.cy);
      // A contour in a corner can start a row along either edge, so both directions are tried.
      for (int dir = 0; dir < 2; ++dir) {
        const bool vertical = dir == 0;
        if (vertical && !(bd.Left(cx) || bd.Right(cx))) continue;
        if (!vertical && !(bd.Top(cy) || bd.Bottom(cy))) continue;
        int32_t n = 0;
        scratch[n++] = seed;
        // Members come from the same contour list as the seed, so inner and outer contours are not
        // mixed in a row. The limit on n keeps scratch within its section.
        for (int64_t k = 0; k < count && n < kArea; ++k) {
          if (k == i) continue;
          const SCContour& d = arr[k];
          if (!Usable(d, W, H)) continue;
          const int32_t dx = static_cast<int32_t>(d.cx), dy = static_cast<int32_t>(d.cy);
          if (vertical && !(bd.Left(dx) || bd.Right(dx))) continue;
          if (!vertical && !(bd.Top(dy) || bd.Bottom(dy))) continue;
          const PHRHoleBox db{static_cast<int32_t>(d.xmin), static_cast<int32_t>(d.ymin), static_cast<int32_t>(d.xmax),
                              static_cast<int32_t>(d.ymax), 0};
          if (mark(db) & (2 | 4)) continue;
          // Position and size are compared with the seed, not with the previous member, so small
          // offsets cannot add up along the row.
          if (std::abs(vertical ? dx - cx : dy - cy) > 24) continue;
          if (std::abs(d.width - c.width) > 19 || std::abs(d.height - c.height) > 19) continue;
          scratch[n++] = db;
        }
        if (n < 5) continue;
        if (PHRRegularizeHoleRow(W, H, vertical ? 1 : 0, scratch, &n) != 1) continue;
        const int which = vertical ? (bd.Left(cx) ? 2 : 3) : (bd.Top(cy) ? 0 : 1);
        // One row is held per page edge; a later one on the same edge replaces it. The copy frees
        // scratch for the next seed and for the classification.
        memcpy(rows[which], scratch, sizeof(PHRHoleBox) * n);
        rowCount[which] = n;
        for (int32_t k = 0; k < n; ++k) {
          PHRBox4 b = BoxOf(scratch[k]);
          // Clipping keeps the marking within the plane.
          b.left = std::max(b.left, 0);
          b.top = std::max(b.top, 0);
          b.right = std::min(b.right, W - 1);
          b.bottom = std::min(b.bottom, H - 1);
          PHRSetBoxBits(b, 4, edgeMask, W);
        }
      }
    }
  }

  // 2. Row classification.
  auto inside = [&](const PHRHoleBox& b) {
    return b.left >= 0 && b.top >= 0 && b.right <= W - 1 && b.bottom <= H - 1;
  };
  for (int r = 0; r < 4; ++r) {
    const int32_t n = rowCount[r];
    if (n == 0) continue;
    int32_t nSq = 0, nCi = 0, q = 0, k = 0;
    int64_t sumSq = 0, sumCi = 0;
    for (int32_t i = 0; i < n; ++i) {
      const PHRHoleBox& b = rows[r][i];
      // inside() must come first because mark() reads the mask at the box's centre. A box skipped
      // here still counts in n and so weighs against the row.
      if (!inside(b) || (mark(b) & 2)) continue;
      const int32_t dw = b.right - b.left, dh = b.bottom - b.top;
      // dw and dh are one less than the size in pixels, so squares from 15 to 90 pixels are tried.
      if (dw >= 14 && dw <= 89 && dh >= 14 && dh <= 89) {
        PHRBox4 f{};
        const int32_t s = PHRFindSquare(BoxOf(b), edgeMask, W, H, P.A, P.B, &f);
        if (s > 0 && PHRCheckSquareInterior(f, gray, W, param)) {
          scratch[nSq++] = HoleOf(f, s);
          sumSq += s;
          // Only fits reaching P.R count as strong, but weaker ones are stored too and enter the
          // list if the row is accepted.
          q += s >= P.R;
        }
      }
      const int32_t w = dw + 1, h = dh + 1;
      // The products limit the aspect ratio to 2:1 without division: 40 by 80 passes (40960 on
      // both sides), 40 by 81 does not. One box may yield both a square and a circle candidate.
      if (dw >= 19 && dw <= 89 && dh >= 19 && dh <= 89 && h * 512 <= w * 1024 && w * 512 <= h * 1024) {
        PHRBox4 f{};
        const int32_t s = PHRFindCircle(BoxOf(b), table, 30, 80, edgeMask, W, H, P.A, P.B, &f, patterns.get());
        if (s > 0 && PHRCheckCircleInterior(f, table, gray, W, param)) {
          circleCand[nCi++] = HoleOf(f, s);
          sumCi += s;
          k += s >= P.R;
        }
      }
    }
    const int take = PHRDecideRow(n, k, q, sumCi, sumSq);
    const PHRHoleBox* cand = take == 1 ? scratch : circleCand;
    const int32_t nc = take == 1 ? nSq : nCi;
    PHRHoleBox* list = take == 1 ? squareHoles : circleHoles;
    int32_t* count = take == 1 ? nSquareHole : nCircleHole;
    if (take != 0)
      for (int32_t i = 0; i < nc && *count < kArea; ++i) {
        list[(*count)++] = cand[i];
        // Bit 2 makes the single-shape search pass over contours centred in these holes.
        PHRSetBoxBits(BoxOf(cand[i]), 2, edgeMask, W);
      }
  }
  // scratch, rows and circleCand point into this block and must not be used below.
  work.reset();

  // 3. Single shapes.
  bool stopped = false;
  // Covers the three lists filled below. As a contour adds at most one hole, testing before each
  // contour is enough to stay in bounds.
  auto full = [&]() { return *nEllipseHole >= kArea || *nDoublePunchHole >= kArea || *nCircleHole >= kArea; };
  for (int pass = 0; pass < 2 && !stopped; ++pass) {
    const SCContour* arr = pass == 0 ? contours->inner : contours->outer;
    const int64_t count = pass == 0 ? contours->innerCount : contours->outerCount;
    if (arr == nullptr) continue;
    for (int64_t i = 0; i < count; ++i) {
      if (full()) {
        /* A page crowded beyond the lists: keep what was found and prune it. */
        PHR_LOG(2, "Warning! Hole list is full, %d ellipse, %d double, %d circle.\n", *nEllipseHole,
                *nDoublePunchHole, *nCircleHole);
        stopped = true;
        break;
      }
      const SCContour& c = arr[i];
      if (!Usable(c, W, H)) continue;
      const PHRBox4 box{static_cast<int32_t>(c.xmin), static_cast<int32_t>(c.ymin), static_cast<int32_t>(c.xmax),
                        static_cast<int32_t>(c.ymax)};
      // Only bit 2 excludes a contour. Members of a row that was not classified carry just bit 4,
      // so they get a second chance as single shapes.
      if (edgeMask[c.cy * W + c.cx] & 2) continue;
      const int32_t w = static_cast<int32_t>(c.width), h = static_cast<int32_t>(c.height);
      int32_t e = 0, d = 0, ci = 0;
      PHRBox4 fe{}, fd1{}, fd2{}, fc{};
      // Each shape has its own size range. Outside it the score stays 0, and PHRSingleShapeOrder
      // leaves that shape out.
      if (w >= 30 && w <= 120 && h >= 30 && h <= 120)
        e = PHRFindEllipse(box, table, edgeMask, W, H, P.Ae, P.Be, &fe, patterns.get());
      if (w >= 30 && w <= 130 && h >= 30 && h <= 130)
        d = PHRFindDoubleCircle(box, table, edgeMask, W, H, P.A, P.B, &fd1, &fd2, patterns.get());
      if (w >= 30 && w <= 90 && h >= 30 && h <= 90 && h * 512 <= w * 1024 && w * 512 <= h * 1024)
        ci = PHRFindCircle(box, table, 40, 80, edgeMask, W, H, P.A, P.B, &fc, patterns.get());
      int order[3];
      const int tries = PHRSingleShapeOrder(e, d, ci, P.T, order);
      // The first listed shape whose inside passes is kept. Further entries are ties, so when a
      // sole best shape fails its inside check the contour yields nothing, even if another shape
      // scored above P.T.
      for (int o = 0; o < tries; ++o) {
        if (order[o] == PHR_SHAPE_ELLIPSE && PHRCheckEllipseInterior(fe, table, gray, W, param)) {
          ellipseHoles[(*nEllipseHole)++] = HoleOf(fe, e);
          PHRSetBoxBits(fe, 2, edgeMask, W);
          break;
        }
        if (order[o] == PHR_SHAPE_DOUBLE && PHRCheckDoubleInterior(fd1, fd2, table, edgeMask, gray, W, param)) {
          doubleHoles[(*nDoublePunchHole)++] = PHRDoubleHoleBox{fd1.left, fd1.top, fd1.right, fd1.bottom, fd2.left,
                                                                fd2.top,  fd2.right, fd2.bottom, d};
          // The circles are marked separately, so the rest of their common bounding box stays
          // unmarked.
          PHRSetBoxBits(fd1, 2, edgeMask, W);
          PHRSetBoxBits(fd2, 2, edgeMask, W);
          break;
        }
        if (order[o] == PHR_SHAPE_CIRCLE && PHRCheckCircleInterior(fc, table, gray, W, param)) {
          circleHoles[(*nCircleHole)++] = HoleOf(fc, ci);
          PHRSetBoxBits(fc, 2, edgeMask, W);
          break;
        }
      }
    }
  }

  // 4. Pruning.
  PHRPruneHoles(circleHoles, nCircleHole, squareHoles, nSquareHole, doubleHoles, nDoublePunchHole, ellipseHoles,
                nEllipseHole, P.F, P.bonus, borderTop, borderBottom, borderLeft, borderRight);
  return 0;
}
