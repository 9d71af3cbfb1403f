/*
 * punchholeshape.cpp - shape tests of punch-hole candidates
 *
 *   Outline scores   PHRSquareScore, PHRCircleScore, PHRDoubleCircleScore,
 *                    PHRHalfCircleScore, PHREllipseScore
 *   Outline fits     PHRFindSquare, PHRFindCircle, PHRFindDoubleCircle,
 *                    PHRFindEllipse
 *   Interior checks  PHRCheckSquareInterior, PHRCheckCircleInterior,
 *                    PHRCheckDoubleInterior, PHRCheckEllipseInterior
 *   Marks, drawing   PHRSetBoxBits, PHRClearBoxBits, PHRDrawCircle,
 *                    PHRDrawSquare, PHRDrawEllipse, PHRDrawDoubleCircle
 *
 * A punch hole shows in the edge plane as a closed band of edge pixels
 * with few edges inside. A shape scores A x (edge share of its outline)
 * minus B x (edge share of its inside), in 1/1024; each fit searches a
 * window around the candidate and keeps the first strictly greatest score.
 * The interior checks then look at the gray proxy inside the fitted shape:
 * a hole shows the flat backing, not print.
 *
 * The circle and cap searches score every place of their windows. A ring
 * is its disc less the disc 6 smaller inside it, so its edge count is the
 * one disc's less the other's, and both discs' counts are carried from
 * place to place along a row and from row to row by their runs of pixels:
 * a place costs a few pixels per row of the pattern instead of every pixel
 * of the ring. The runs are made once per page (PHRSearchPatterns).
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <optional>

#include "features/punchhole.h"

namespace {

inline bool Edge(const uint8_t* m, int64_t p) { return (m[p] & 1) != 0; }
/* The edge bit as a count, for sums (no comparison per pixel). */
inline int32_t EdgeBit(const uint8_t* m, int64_t p) { return m[p] & 1; }

const PHRPointSet* SetOf(const PHRCircleTable* t, int32_t n, int s) {
  if (t == nullptr || n < PHR_TABLE_MIN || n > PHR_TABLE_MAX) return nullptr;
  return &t->entry[n].set[s];
}

/* Edge pixels of a set placed at pixel index base. */
int32_t CountEdges(const PHRPointSet* s, const uint8_t* m, int64_t base) {
  if (s == nullptr) return 0;
  int32_t c = 0;
  for (int32_t i = 0; i < s->count; ++i) c += EdgeBit(m, base + s->offsets[i]);
  return c;
}

int32_t Count(const PHRPointSet* s) { return s ? s->count : 0; }

/* Edge pixels of a set placed at base when there are at least need of
 * them, -1 as soon as the pixels left cannot make up need. */
int32_t CountEdgesAtLeast(const PHRPointSet* s, const uint8_t* m, int64_t base, int64_t need) {
  if (need > s->count) return -1;
  const int64_t maxMisses = s->count - std::max<int64_t>(need, 0);
  int32_t c = 0, misses = 0;
  for (int32_t i = 0; i < s->count; ++i) {
    if (Edge(m, base + s->offsets[i])) {
      ++c;
    } else if (++misses > maxMisses) {
      return -1;
    }
  }
  return c;
}

/* Edge pixels of a set placed at base when there are at most most of
 * them, -1 as soon as there are more. */
int32_t CountEdgesAtMost(const PHRPointSet* s, const uint8_t* m, int64_t base, int64_t most) {
  if (s == nullptr) return 0;
  int32_t c = 0;
  for (int32_t i = 0; i < s->count; ++i)
    if (Edge(m, base + s->offsets[i]) && ++c > most) return -1;
  return c;
}

/* A x m / L - B x t / I, each term divided on its own; an empty inside
 * contributes nothing. */
int32_t Score(int32_t A, int32_t m, int32_t L, int32_t B, int32_t t, int32_t I) {
  const int32_t outline = L > 0 ? A * m / L : 0;
  const int32_t inside = I > 0 ? B * t / I : 0;
  return outline - inside;
}

/* A set as one run of pixels per row (stride 1), for counting it at one
 * place after another along a row: moving one pixel right drops each run's
 * first pixel and adds the one after its last. With the stride of the
 * plane's rows the runs are the set's columns, for moving one row down.
 * ok stays false for a set that is not such runs; the search then counts
 * it in full. The points may be relative to any corner (the bottom and
 * right sets are relative to the bottom-right one); only their spread is
 * bounded. */
struct Runs {
  bool ok = false;
  int32_t runs = 0;
  int64_t stride = 1;
  int32_t first[PHR_TABLE_MAX + 1], last[PHR_TABLE_MAX + 1]; /* offsets of each run's ends */

  Runs(const PHRPointSet* s, int32_t along) : stride(along) {
    if (s == nullptr) {
      ok = true;
      return;
    }
    constexpr int32_t kSide = PHR_TABLE_MAX + 1;
    const bool byRow = along == 1;
    int32_t minX = INT32_MAX, minY = INT32_MAX;
    for (int32_t i = 0; i < s->count; ++i) {
      minX = std::min(minX, s->points[i].x);
      minY = std::min(minY, s->points[i].y);
    }
    /* Run r holds the pixels whose row (or column) is r; pos is the place along it. */
    int32_t lo[kSide], hi[kSide], n[kSide];
    for (int32_t r = 0; r < kSide; ++r) lo[r] = INT32_MAX, hi[r] = INT32_MIN, n[r] = 0;
    int32_t groups = 0;
    for (int32_t i = 0; i < s->count; ++i) {
      const int64_t qx = int64_t(s->points[i].x) - minX, qy = int64_t(s->points[i].y) - minY;
      if (qy >= kSide || qx >= kSide) return;
      const int32_t r = static_cast<int32_t>(byRow ? qy : qx), pos = static_cast<int32_t>(byRow ? qx : qy);
      lo[r] = std::min(lo[r], pos);
      hi[r] = std::max(hi[r], pos);
      ++n[r];
      groups = std::max(groups, r + 1);
    }
    /* Each run's pixels at consecutive steps from its first, once. */
    int64_t base[kSide];
    for (int32_t r = 0; r < groups; ++r) base[r] = INT64_MIN;
    bool seen[kSide][kSide] = {};
    for (int32_t i = 0; i < s->count; ++i) {
      const int32_t qx = s->points[i].x - minX, qy = s->points[i].y - minY;
      if (seen[qy][qx]) return;
      seen[qy][qx] = true;
      const int32_t r = byRow ? qy : qx, pos = byRow ? qx : qy;
      const int64_t b = int64_t(s->offsets[i]) - (pos - lo[r]) * stride;
      if (base[r] != INT64_MIN && base[r] != b) return;
      base[r] = b;
    }
    int32_t k = 0;
    for (int32_t r = 0; r < groups; ++r) {
      if (n[r] == 0) continue;
      if (n[r] != hi[r] - lo[r] + 1) return;
      const int64_t end = base[r] + (hi[r] - lo[r]) * stride;
      if (base[r] < INT32_MIN || end > INT32_MAX) return;
      first[k] = static_cast<int32_t>(base[r]);
      last[k] = static_cast<int32_t>(end);
      ++k;
    }
    runs = k;
    ok = true;
  }

  /* The change of the count from the set at base to the set one step on. */
  int32_t Step(const uint8_t* m, int64_t base) const {
    int32_t d = 0;
    for (int32_t r = 0; r < runs; ++r) d += EdgeBit(m, base + last[r] + stride) - EdgeBit(m, base + first[r]);
    return d;
  }
};

/* Whether each offset of s is its point's y x W + x. */
bool LaidOutFor(const PHRPointSet* s, int32_t W) {
  for (int32_t i = 0; i < s->count; ++i)
    if (s->offsets[i] != static_cast<int64_t>(s->points[i].y) * W + s->points[i].x) return false;
  return true;
}

/* Whether the pixels of ring are exactly those of outer without those of
 * inner moved by (shift, shift), each set laid out for rows of W: then the
 * ring's edge count at a place is the outer set's there less the inner
 * set's at the place moved by shift. The table's rings are so (a ring is
 * the disc of its diameter less the disc 6 smaller, 3 pixels in), their
 * halves likewise. */
bool RingIsDiscLessDisc(const PHRPointSet* ring, const PHRPointSet* outer, const PHRPointSet* inner, int32_t shift,
                        int32_t W) {
  if (ring == nullptr || outer == nullptr || inner == nullptr || ring->count <= 0 || inner->count <= 0) return false;
  if (ring->count != outer->count - inner->count) return false;
  if (!LaidOutFor(ring, W) || !LaidOutFor(outer, W) || !LaidOutFor(inner, W)) return false;
  constexpr int32_t kSide = PHR_TABLE_MAX + 1;
  int32_t minX = INT32_MAX, minY = INT32_MAX;
  for (int32_t i = 0; i < outer->count; ++i) {
    minX = std::min(minX, outer->points[i].x);
    minY = std::min(minY, outer->points[i].y);
  }
  /* 1 outer, 2 outer and inner, 3 outer and ring. */
  uint8_t cell[kSide][kSide] = {};
  auto at = [&](const PHRPoint& q, int32_t d) -> uint8_t* {
    const int64_t x = int64_t(q.x) + d - minX, y = int64_t(q.y) + d - minY;
    return x >= 0 && x < kSide && y >= 0 && y < kSide ? &cell[y][x] : nullptr;
  };
  for (int32_t i = 0; i < outer->count; ++i) {
    uint8_t* c = at(outer->points[i], 0);
    if (c == nullptr || *c != 0) return false;
    *c = 1;
  }
  for (int32_t i = 0; i < inner->count; ++i) {
    uint8_t* c = at(inner->points[i], shift);
    if (c == nullptr || *c != 1) return false;
    *c = 2;
  }
  for (int32_t i = 0; i < ring->count; ++i) {
    uint8_t* c = at(ring->points[i], 0);
    if (c == nullptr || *c != 1) return false;
    *c = 3;
  }
  return true;
}

/* A ring and the disc inside it as the searches lay them place after
 * place along a row and from one row's first place to the next row's.
 * Where the ring is its disc less the inside (RingIsDiscLessDisc) both
 * discs are carried by their runs, a few pixels a row or column of the
 * pattern per place; otherwise the inside is carried along each row and
 * the ring is counted at each place. */
struct RingPattern {
  const PHRPointSet* ring;
  const PHRPointSet* outer;
  const PHRPointSet* inside;
  int32_t shift;                     /* where the inside sits: shift pixels right and down of the ring */
  Runs insideRuns, outerRuns;        /* along rows */
  Runs insideColumns, outerColumns;  /* down columns */
  bool exact;                        /* ring = outer less inside */

  RingPattern(const PHRPointSet* ringSet, const PHRPointSet* outerSet, const PHRPointSet* insideSet, int32_t at,
              int32_t W)
      : ring(ringSet),
        outer(outerSet),
        inside(insideSet),
        shift(at),
        insideRuns(insideSet, 1),
        outerRuns(outerSet, 1),
        insideColumns(insideSet, W),
        outerColumns(outerSet, W),
        exact(insideRuns.ok && outerRuns.ok && RingIsDiscLessDisc(ringSet, outerSet, insideSet, at, W)) {}

  /* Kinds: 0 the full circle, then the half circles 1 top, 2 bottom,
   * 3 left, 4 right (the kinds of PHRHalfCircleScore). The full circle's
   * ring has its corner top-left and the inside 3 pixels in; a half
   * circle's ring is the half of the ring, cut from the half of its disc,
   * the bottom and right halves at their bottom-right corner. */
  RingPattern(const PHRCircleTable* table, int32_t n, int kind, int32_t W)
      : RingPattern(SetOf(table, n, kRing[kind]), SetOf(table, n, kDisc[kind]), SetOf(table, n - 6, kDisc[kind]),
                    kind == 2 || kind == 4 ? -3 : 3, W) {}

  static constexpr int kKinds = 5;
  static constexpr int kRing[kKinds] = {PHR_RING_FULL, PHR_RING_TOP, PHR_RING_BOTTOM, PHR_RING_LEFT, PHR_RING_RIGHT};
  static constexpr int kDisc[kKinds] = {PHR_DISC_FULL, PHR_DISC_TOP, PHR_DISC_BOTTOM, PHR_DISC_LEFT, PHR_DISC_RIGHT};
};

/* The counts at the first place of the last row scanned with a pattern. */
struct RingCarry {
  int32_t lastY = INT32_MIN, lastX = 0, lastD = 0, lastT = 0;

  /* The outer and inside counts with the ring's corner at (x, y), carried
   * down from (x, y - 1) when that was the last row's first place. */
  void RowStart(const RingPattern& p, const uint8_t* m, int32_t W, int32_t x, int32_t y, int32_t* D, int32_t* t) {
    const int64_t top = static_cast<int64_t>(y) * W + x, in = top + static_cast<int64_t>(p.shift) * W + p.shift;
    if (lastY != INT32_MIN && lastY == y - 1 && lastX == x && p.outerColumns.ok && p.insideColumns.ok) {
      lastD += p.outerColumns.Step(m, top - W);
      lastT += p.insideColumns.Step(m, in - W);
    } else {
      lastD = CountEdges(p.outer, m, top);
      lastT = CountEdges(p.inside, m, in);
    }
    lastY = y;
    lastX = x;
    *D = lastD;
    *t = lastT;
  }
};

}  // namespace

/* The patterns of one table and plane width, made when first asked for. */
struct PHRSearchPatterns {
  const PHRCircleTable* table = nullptr;
  int32_t W = 0;
  RingPattern* slot[PHR_TABLE_MAX + 1][RingPattern::kKinds] = {};
  ~PHRSearchPatterns() {
    for (auto& row : slot)
      for (RingPattern* p : row) delete p;
  }
};

void PHRSearchPatternsDeleter::operator()(PHRSearchPatterns* p) const { delete p; }

PHRSearchPatternsPtr PHRMakeSearchPatterns(const PHRCircleTable* table, int32_t W) {
  PHRSearchPatternsPtr p(new (std::nothrow) PHRSearchPatterns);
  if (p) {
    p->table = table;
    p->W = W;
  }
  return p;
}

namespace {

/* The pattern of a kind and size for one search: the one kept in patterns
 * when they are for this table and width (made there at the first
 * request), else one of the search's own. */
class PatternFor {
 public:
  PatternFor(PHRSearchPatterns* patterns, const PHRCircleTable* table, int32_t n, int kind, int32_t W) {
    if (patterns != nullptr && patterns->table == table && patterns->W == W && n >= 0 && n <= PHR_TABLE_MAX) {
      RingPattern*& kept = patterns->slot[n][kind];
      if (kept == nullptr) kept = new (std::nothrow) RingPattern(table, n, kind, W);
      if (kept != nullptr) {
        p_ = kept;
        return;
      }
    }
    p_ = &own_.emplace(table, n, kind, W);
  }
  const RingPattern& get() const { return *p_; }

 private:
  std::optional<RingPattern> own_;
  const RingPattern* p_ = nullptr;
};

/* The circle score (weights 1024 and 1024) with the inside's edge count t
 * already known, when it can be above beat (>= 0); 0 otherwise. The score
 * is at most 1024 x em / L, so the ring's count stops as soon as em can no
 * longer reach the rule's share or beat + 1 in 1/1024 of L. */
int32_t CircleScoreAbove(int32_t x, int32_t y, const PHRPointSet* ring, const uint8_t* m, int32_t W, int32_t d,
                         int32_t e, int32_t t, int32_t I, int32_t beat) {
  if (ring == nullptr || ring->count == 0) return 0;
  const int32_t L = ring->count;
  const int64_t dL = static_cast<int64_t>(d) * L, bL = (static_cast<int64_t>(beat) + 1) * L;
  const int64_t need = std::max(dL > 0 ? (dL + 1023) / 1024 : 0, (bL + 1023) / 1024);
  const int32_t em = CountEdgesAtLeast(ring, m, static_cast<int64_t>(y) * W + x, need);
  if (em < 0 || static_cast<int64_t>(em) * 1024 < static_cast<int64_t>(e) * t) return 0;
  return Score(1024, em, L, 1024, t, I);
}

/* Circle scores (weights 1024 and 1024) along row y from x0 to x1
 * (inclusive) of circles of size n: each place not skip(x) whose score is
 * above best (>= 0, read at every place) goes to visit(x, score). The
 * inside's count is carried along the row, and the ring's too where it is
 * its disc less the inside. */
template <typename Skip, typename Visit>
void CircleScoresAlongRow(int32_t y, int32_t x0, int32_t x1, int32_t n, const PHRCircleTable* table,
                          const RingPattern& pat, RingCarry& carry, const uint8_t* m, int32_t W, int32_t d,
                          int32_t e, const int32_t& best, Skip skip, Visit visit) {
  const PHRPointSet* ring = pat.ring;
  const PHRPointSet* disc = pat.inside;
  if (!pat.insideRuns.ok) {
    for (int32_t x = x0; x <= x1; ++x) {
      if (skip(x)) continue;
      const int32_t s = PHRCircleScore(x, y, n, table, m, W, d, e, 1024, 1024);
      if (s > best) visit(x, s);
    }
    return;
  }
  const int64_t row = static_cast<int64_t>(y + 3) * W + 3;
  const int32_t I = Count(disc);
  int32_t t = 0;
  if (!pat.exact) {
    t = CountEdges(disc, m, row + x0);
    for (int32_t x = x0; x <= x1; ++x) {
      if (x > x0) t += pat.insideRuns.Step(m, row + x - 1);
      if (skip(x)) continue;
      const int32_t s = CircleScoreAbove(x, y, ring, m, W, d, e, t, I, best);
      if (s > best) visit(x, s);
    }
    return;
  }
  /* The ring's count is the disc's less the inside's. */
  const int64_t top = static_cast<int64_t>(y) * W;
  const int32_t L = ring->count;
  const int64_t dL = static_cast<int64_t>(d) * L;
  int32_t D = 0;
  carry.RowStart(pat, m, W, x0, y, &D, &t);
  for (int32_t x = x0; x <= x1; ++x) {
    if (x > x0) {
      t += pat.insideRuns.Step(m, row + x - 1);
      D += pat.outerRuns.Step(m, top + x - 1);
    }
    if (skip(x)) continue;
    const int32_t em = D - t;
    const int64_t em1024 = static_cast<int64_t>(em) * 1024;
    if (em1024 < dL || em1024 < static_cast<int64_t>(e) * t) continue;
    const int32_t s = Score(1024, em, L, 1024, t, I);
    if (s > best) visit(x, s);
  }
}

/* PHRHalfCircleScore (weights 1024 and 1024) at the corners (x, y), x from
 * x0 to x1, each given to visit(x, score); the counts are carried along
 * the row where the pattern allows. */
template <typename Visit>
void HalfCircleScoresAlongRow(int32_t y, int32_t x0, int32_t x1, int32_t n, int32_t kind,
                              const PHRCircleTable* table, const RingPattern& pat, RingCarry& carry,
                              const uint8_t* m, int32_t W, Visit visit) {
  if (!pat.exact) {
    for (int32_t x = x0; x <= x1; ++x) visit(x, PHRHalfCircleScore(x, y, n, table, kind, m, W, 1024, 1024));
    return;
  }
  const int32_t L = pat.ring->count, I = Count(pat.inside);
  const int64_t top = static_cast<int64_t>(y) * W, in = static_cast<int64_t>(y + pat.shift) * W + pat.shift;
  int32_t D = 0, t = 0;
  carry.RowStart(pat, m, W, x0, y, &D, &t);
  for (int32_t x = x0; x <= x1; ++x) {
    if (x > x0) {
      D += pat.outerRuns.Step(m, top + x - 1);
      t += pat.insideRuns.Step(m, in + x - 1);
    }
    const int32_t em = D - t;
    visit(x, em * 1024 < L * 512 ? 0 : Score(1024, em, L, 1024, t, I));
  }
}

int32_t RowBand(const uint8_t* m, int32_t W, int32_t r, int32_t x0, int32_t x1) {
  int32_t c = 0;
  for (int32_t y = r; y < r + 3; ++y)
    for (int32_t x = x0; x <= x1; ++x) c += Edge(m, static_cast<int64_t>(y) * W + x);
  return c;
}

int32_t ColBand(const uint8_t* m, int32_t W, int32_t cl, int32_t y0, int32_t y1) {
  int32_t c = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = cl; x < cl + 3; ++x) c += Edge(m, static_cast<int64_t>(y) * W + x);
  return c;
}

/* The interior rule over a set of pixels. */
struct InteriorCount {
  int32_t strong = 0, coloured = 0, background = 0, n = 0;
  void Add(const uint8_t* g, int64_t p, int32_t W, const PHRParam& prm) {
    ++n;
    const int32_t dx = static_cast<int32_t>(g[p]) - g[p + 1];
    if (dx * dx > 2500) {
      ++strong;
      return;
    }
    const int32_t dy = static_cast<int32_t>(g[p]) - g[p + W];
    if (dy * dy > 2500) ++strong;
    if (prm.colorMap && prm.colorMap[p] == 255) ++coloured;
    if (prm.bgMap && prm.bgMap[p] == 255) ++background;
  }
  int32_t Pass(const PHRParam& prm) const {
    if (!(static_cast<int64_t>(strong) * 1024 < static_cast<int64_t>(28) * n)) return 0;
    if (prm.notWhiteBG == 1) {
      if (!(static_cast<int64_t>(coloured) * 1024 <= static_cast<int64_t>(768) * n)) return 0;
      if (!(static_cast<int64_t>(background) * 1024 >= static_cast<int64_t>(256) * n)) return 0;
    }
    return 1;
  }
};

void SetPixel(uint8_t* img, int64_t p, int32_t R, int32_t G, int32_t B) {
  img[p * 3] = static_cast<uint8_t>(std::clamp(R, 0, 255));
  img[p * 3 + 1] = static_cast<uint8_t>(std::clamp(G, 0, 255));
  img[p * 3 + 2] = static_cast<uint8_t>(std::clamp(B, 0, 255));
}

}  // namespace

int32_t PHRSquareScore(PHRBox4 b, const uint8_t* m, int32_t W, int32_t A, int32_t B) {
  if (m == nullptr) return 0;
  const int32_t w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  if (w < 6 || h < 6) return 0;
  int32_t edges = 0, t = 0;
  for (int32_t y = b.top; y <= b.bottom; ++y) {
    const int64_t row = static_cast<int64_t>(y) * W;
    const bool bandRow = y <= b.top + 2 || y >= b.bottom - 2;
    for (int32_t x = b.left; x <= b.right; ++x) {
      const bool band = bandRow || x <= b.left + 2 || x >= b.right - 2;
      if (Edge(m, row + x)) (band ? edges : t) += 1;
    }
  }
  const int32_t L = w * h - (w - 6) * (h - 6), I = (w - 6) * (h - 6);
  if (edges * 1024 < L * 512) return 0;
  return Score(A, edges, L, B, t, I);
}

int32_t PHRFindSquare(PHRBox4 box, const uint8_t* m, int32_t W, int32_t H, int32_t A, int32_t B, PHRBox4* fitted) {
  if (m == nullptr || fitted == nullptr || W <= 0 || H <= 0) return 0;
  const int32_t x0 = std::max(box.left - 10, 0), y0 = std::max(box.top - 10, 0);
  const int32_t x1 = std::min(box.right + 10, W - 1), y1 = std::min(box.bottom + 10, H - 1);
  const int32_t ww = x1 - x0 + 1, wh = y1 - y0 + 1, xm = (x0 + x1) >> 1, ym = (y0 + y1) >> 1;
  if (ww < 3 || wh < 3) return 0;
  int32_t top = box.top, bottom = box.bottom, left = box.left, right = box.right;
  auto rowDense = [&](int32_t c) { return c * 1024 > ww * 1536; };
  auto colDense = [&](int32_t c) { return c * 1024 > wh * 1536; };
  if (!rowDense(RowBand(m, W, y0, x0, x1))) {
    int32_t best = -1;
    for (int32_t r = y0 + 1; r <= ym - 3; ++r) {
      const int32_t c = RowBand(m, W, r, x0, x1);
      if (rowDense(c) && c > best) {
        best = c;
        top = r;
      }
    }
  }
  if (!rowDense(RowBand(m, W, y1 - 2, x0, x1))) {
    int32_t best = -1;
    for (int32_t r = y1 - 1; r >= ym + 3; --r) {
      const int32_t c = RowBand(m, W, r - 2, x0, x1);
      if (rowDense(c) && c > best) {
        best = c;
        bottom = r;
      }
    }
  }
  if (!colDense(ColBand(m, W, x0, y0, y1))) {
    int32_t best = -1;
    for (int32_t c0 = x0 + 1; c0 <= xm - 3; ++c0) {
      const int32_t c = ColBand(m, W, c0, y0, y1);
      if (colDense(c) && c > best) {
        best = c;
        left = c0;
      }
    }
  }
  if (!colDense(ColBand(m, W, x1 - 2, y0, y1))) {
    int32_t best = -1;
    for (int32_t c0 = x1 - 1; c0 >= xm + 3; --c0) {
      const int32_t c = ColBand(m, W, c0 - 2, y0, y1);
      if (colDense(c) && c > best) {
        best = c;
        right = c0;
      }
    }
  }
  int32_t best = 0;
  bool won = false;
  PHRBox4 win{};
  for (int32_t l = std::max(left - 1, 0); l <= left + 1; ++l)
    for (int32_t r = right - 1; r <= std::min(right + 1, W - 1); ++r)
      for (int32_t t = std::max(top - 1, 0); t <= top + 1; ++t)
        for (int32_t b = bottom - 1; b <= std::min(bottom + 1, H - 1); ++b) {
          const int32_t w = r - l + 1, h = b - t + 1;
          if (w < 18 || w > 80 || h < 18 || h > 80) continue;
          if (!(w >= 30 || h >= 30) || !(w <= 50 || h <= 50)) continue;
          if (l < 0 || t < 0 || r > W - 1 || b > H - 1) continue;
          const int32_t s = PHRSquareScore(PHRBox4{l, t, r, b}, m, W, 1024, 1024);
          if (s > best) {
            best = s;
            win = PHRBox4{l, t, r, b};
            won = true;
          }
        }
  if (!won) return 0;
  *fitted = win;
  return PHRSquareScore(win, m, W, A, B);
}

int32_t PHRCircleScore(int32_t x, int32_t y, int32_t n, const PHRCircleTable* table, const uint8_t* m, int32_t W,
                       int32_t d, int32_t e, int32_t A, int32_t B) {
  const PHRPointSet* ring = SetOf(table, n, PHR_RING_FULL);
  if (ring == nullptr || m == nullptr || ring->count == 0) return 0;
  /* The ring needs em x 1024 >= d x L and the disc then e x t <= em x
     1024: both counts stop as soon as the rule can no longer hold. */
  const int32_t L = ring->count;
  const int64_t dL = static_cast<int64_t>(d) * L;
  const int32_t em = CountEdgesAtLeast(ring, m, static_cast<int64_t>(y) * W + x, dL > 0 ? (dL + 1023) / 1024 : 0);
  if (em < 0) return 0;
  const PHRPointSet* disc = SetOf(table, n - 6, PHR_DISC_FULL);
  const int64_t most = e > 0 ? static_cast<int64_t>(em) * 1024 / e : INT64_MAX;
  const int32_t t = CountEdgesAtMost(disc, m, static_cast<int64_t>(y + 3) * W + x + 3, most), I = Count(disc);
  if (t < 0 || static_cast<int64_t>(em) * 1024 < static_cast<int64_t>(e) * t) return 0;
  return Score(A, em, L, B, t, I);
}

int32_t PHRFindCircle(PHRBox4 box, const PHRCircleTable* table, int32_t nMin, int32_t nMax, const uint8_t* m,
                      int32_t W, int32_t H, int32_t A, int32_t B, PHRBox4* fitted, PHRSearchPatterns* patterns) {
  if (m == nullptr || table == nullptr || fitted == nullptr || W <= 0 || H <= 0) return 0;
  const int32_t x0 = std::max(box.left - 10, 0), y0 = std::max(box.top - 10, 0);
  const int32_t x1 = std::min(box.right + 10, W - 1), y1 = std::min(box.bottom + 10, H - 1);
  const int32_t dx = box.right - box.left, dy = box.bottom - box.top;
  const int32_t lo = std::max(std::min(dx, dy) - 4, nMin), hi = std::min(std::max(dx, dy) + 6, nMax);
  if (hi < lo) return 0;
  int32_t best = 0, bx = 0, by = 0, bn = 0;
  for (int32_t n = hi; n >= lo; --n) {
    if (x1 - x0 + 1 < n || y1 - y0 + 1 < n) continue;
    const PatternFor pattern(patterns, table, n, 0, W);
    const RingPattern& runs = pattern.get();
    RingCarry carry;
    for (int32_t y = y0; y <= y1 - n + 1; ++y)
      CircleScoresAlongRow(
          y, x0, x1 - n + 1, n, table, runs, carry, m, W, 512, 1024, best, [](int32_t) { return false; },
          [&](int32_t x, int32_t s) {
            if (s > best) {
              best = s;
              bx = x;
              by = y;
              bn = n;
            }
          });
  }
  if (bn == 0) return 0;
  *fitted = PHRBox4{bx, by, bx + bn - 1, by + bn - 1};
  return PHRCircleScore(bx, by, bn, table, m, W, 512, 1024, A, B);
}

int32_t PHRDoubleCircleScore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t n, const PHRCircleTable* table,
                             uint8_t* m, int32_t W, int32_t A, int32_t B) {
  const PHRPointSet* disc1 = SetOf(table, n, PHR_DISC_FULL);
  const PHRPointSet* ring = SetOf(table, n, PHR_RING_FULL);
  const PHRPointSet* inner = SetOf(table, n - 6, PHR_DISC_FULL);
  if (disc1 == nullptr || ring == nullptr || m == nullptr) return 0;
  const int64_t b1 = static_cast<int64_t>(y1) * W + x1, b2 = static_cast<int64_t>(y2) * W + x2;
  const int64_t i1 = static_cast<int64_t>(y1 + 3) * W + x1 + 3, i2 = static_cast<int64_t>(y2 + 3) * W + x2 + 3;
  for (int32_t i = 0; i < disc1->count; ++i) m[b1 + disc1->offsets[i]] |= 8;
  for (int32_t i = 0; i < Count(inner); ++i) m[i2 + inner->offsets[i]] |= 16;
  int32_t L = 2 * ring->count, v = 0;
  for (int32_t i = 0; i < ring->count; ++i) {
    const uint8_t p1 = m[b1 + ring->offsets[i]], p2 = m[b2 + ring->offsets[i]];
    if (p1 & 16)
      --L;
    else if (p1 & 1)
      ++v;
    if (p2 & 8)
      --L;
    else if (p2 & 1)
      ++v;
  }
  int32_t score = 0;
  if (!(v * 1024 < L * 512)) {
    int32_t I = 2 * Count(inner), t = 0;
    for (int32_t i = 0; i < Count(inner); ++i) {
      const uint8_t p1 = m[i1 + inner->offsets[i]], p2 = m[i2 + inner->offsets[i]];
      if (p1 & 16)
        --I;
      else if (p1 & 1)
        ++t;
      if (p2 & 1) ++t;
    }
    score = Score(A, v, L, B, t, I);
  }
  for (int32_t i = 0; i < disc1->count; ++i) m[b1 + disc1->offsets[i]] &= static_cast<uint8_t>(~8);
  for (int32_t i = 0; i < Count(inner); ++i) m[i2 + inner->offsets[i]] &= static_cast<uint8_t>(~16);
  return score;
}

int32_t PHRFindDoubleCircle(PHRBox4 box, const PHRCircleTable* table, uint8_t* m, int32_t W, int32_t H, int32_t A,
                            int32_t B, PHRBox4* fitted1, PHRBox4* fitted2, PHRSearchPatterns* patterns) {
  if (m == nullptr || table == nullptr || fitted1 == nullptr || fitted2 == nullptr || W <= 0 || H <= 0) return 0;
  const int32_t x0 = std::max(box.left - 5, 0), y0 = std::max(box.top - 5, 0);
  const int32_t x1 = std::min(box.right + 5, W - 1), y1 = std::min(box.bottom + 5, H - 1);
  const int32_t ww = x1 - x0 + 1, wh = y1 - y0 + 1;
  const bool standing = ww < wh;
  int32_t hi, lo;
  if (standing) {
    hi = ww + 5;
    lo = (wh >> 1) - 5;
  } else {
    hi = wh + 5;
    lo = (ww >> 1) - 5;
  }
  lo = std::max(lo, 40);
  if (lo > ww || lo > wh || lo > std::min(hi, 60)) return 0;
  hi = std::min(hi, 60);
  int32_t best = 0;
  for (int32_t n = hi; n >= lo; --n) {
    int32_t fxEnd, fyEnd;
    if (standing) {
      if (ww < n) continue;
      fyEnd = std::min(box.top + 5 + n, H - 1) - n + 1;
      fxEnd = x1 - n + 1;
    } else {
      if (wh < n) continue;
      fxEnd = std::min(box.left + 5 + n, W - 1) - n + 1;
      fyEnd = y1 - n + 1;
    }
    if (fyEnd < y0 || fxEnd < x0) continue;
    const PatternFor pattern(patterns, table, n, 0, W);
    const RingPattern& runs = pattern.get();
    RingCarry carry;
    int32_t s1 = 0, xf = 0, yf = 0;
    for (int32_t y = y0; y <= fyEnd; ++y)
      CircleScoresAlongRow(
          y, x0, fxEnd, n, table, runs, carry, m, W, 256, 512, s1, [](int32_t) { return false; },
          [&](int32_t x, int32_t s) {
            if (s > s1) {
              s1 = s;
              xf = x;
              yf = y;
            }
          });
    if (s1 < 256) continue;
    int32_t s2 = 0, xs = 0, ys = 0;
    const int64_t far = static_cast<int64_t>(n - 1) * (n - 1);
    for (int32_t y = y0; y <= y1 - n + 1; ++y) {
      if (y - yf > n || yf - y > n) continue;
      CircleScoresAlongRow(
          y, x0, x1 - n + 1, n, table, runs, carry, m, W, 256, 512, s2,
          [&](int32_t x) {
            const int64_t d2 = static_cast<int64_t>(x - xf) * (x - xf) + static_cast<int64_t>(y - yf) * (y - yf);
            return d2 < 100 || d2 >= far;
          },
          [&](int32_t x, int32_t s) {
            if (s > s2) {
              s2 = s;
              xs = x;
              ys = y;
            }
          });
    }
    if (s2 < 256) continue;
    const int32_t q = PHRDoubleCircleScore(xf, yf, xs, ys, n, table, m, W, A, B);
    if (q > best) {
      best = q;
      *fitted1 = PHRBox4{xf, yf, xf + n - 1, yf + n - 1};
      *fitted2 = PHRBox4{xs, ys, xs + n - 1, ys + n - 1};
    }
  }
  return best;
}

int32_t PHRHalfCircleScore(int32_t x, int32_t y, int32_t n, const PHRCircleTable* table, int32_t kind,
                           const uint8_t* m, int32_t W, int32_t A, int32_t B) {
  int outer, inner, shift;
  switch (kind) {
    case 1: outer = PHR_RING_TOP, inner = PHR_DISC_TOP, shift = 3; break;
    case 2: outer = PHR_RING_BOTTOM, inner = PHR_DISC_BOTTOM, shift = -3; break;
    case 3: outer = PHR_RING_LEFT, inner = PHR_DISC_LEFT, shift = 3; break;
    case 4: outer = PHR_RING_RIGHT, inner = PHR_DISC_RIGHT, shift = -3; break;
    default: return 0;
  }
  const PHRPointSet* o = SetOf(table, n, outer);
  if (o == nullptr || m == nullptr || o->count == 0) return 0;
  const int32_t em = CountEdges(o, m, static_cast<int64_t>(y) * W + x), L = o->count;
  if (em * 1024 < L * 512) return 0;
  const PHRPointSet* in = SetOf(table, n - 6, inner);
  const int32_t t = CountEdges(in, m, static_cast<int64_t>(y + shift) * W + x + shift);
  return Score(A, em, L, B, t, Count(in));
}

int32_t PHREllipseScore(PHRBox4 b, const PHRCircleTable* table, const uint8_t* m, int32_t W, int32_t H, int32_t A,
                        int32_t B) {
  if (m == nullptr || table == nullptr) return 0;
  const int32_t w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  const bool lying = w >= h;
  const int32_t n = lying ? h : w;
  const PHRPointSet* c1 = SetOf(table, n, lying ? PHR_RING_LEFT : PHR_RING_TOP);
  const PHRPointSet* c2 = SetOf(table, n, lying ? PHR_RING_RIGHT : PHR_RING_BOTTOM);
  if (c1 == nullptr || c2 == nullptr) return 0;
  const int32_t c = CountEdges(c1, m, static_cast<int64_t>(b.top) * W + b.left) +
                    CountEdges(c2, m, static_cast<int64_t>(b.bottom) * W + b.right);
  const int32_t Lc = c1->count + c2->count;
  if (Lc * 256 > c * 1024) return 0;
  const int32_t r = (n + 1) >> 1;
  int32_t hits = 0, k = 0;
  auto clampTo = [](int32_t v, int32_t lo, int32_t hi, int32_t low, int32_t high) {
    return v < lo ? low : (v > hi ? high : v);
  };
  if (!lying) {
    for (int32_t y = b.top + r; y <= b.bottom - r; ++y, ++k) {
      const int64_t row = static_cast<int64_t>(y) * W;
      bool hl = false, hr = false;
      for (int32_t x = b.left - 2; x <= b.left + 3 && !hl; ++x)
        hl = Edge(m, row + clampTo(x, 0, W - 1, b.left, b.right));
      for (int32_t x = b.right - 3; x <= b.right + 2 && !hr; ++x)
        hr = Edge(m, row + clampTo(x, 0, W - 1, b.left, b.right));
      hits += hl + hr;
    }
  } else {
    for (int32_t x = b.left + r; x <= b.right - r; ++x, ++k) {
      bool ht = false, hb = false;
      for (int32_t y = b.top - 2; y <= b.top + 3 && !ht; ++y)
        ht = Edge(m, static_cast<int64_t>(clampTo(y, 0, H - 1, b.top, b.bottom)) * W + x);
      for (int32_t y = b.bottom - 3; y <= b.bottom + 2 && !hb; ++y)
        hb = Edge(m, static_cast<int64_t>(clampTo(y, 0, H - 1, b.top, b.bottom)) * W + x);
      hits += ht + hb;
    }
  }
  const int32_t E = c + 3 * hits, Lo = Lc + 6 * k;
  if (E * 1024 < Lo * 512) return 0;
  const PHRPointSet* d1 = SetOf(table, n - 6, lying ? PHR_DISC_LEFT : PHR_DISC_TOP);
  const PHRPointSet* d2 = SetOf(table, n - 6, lying ? PHR_DISC_RIGHT : PHR_DISC_BOTTOM);
  int32_t t = CountEdges(d1, m, static_cast<int64_t>(b.top + 3) * W + b.left + 3) +
              CountEdges(d2, m, static_cast<int64_t>(b.bottom - 3) * W + b.right - 3);
  int32_t I = Count(d1) + Count(d2);
  const int32_t ry0 = lying ? b.top + 3 : b.top + r, ry1 = lying ? b.bottom - 3 : b.bottom - r;
  const int32_t rx0 = lying ? b.left + r : b.left + 3, rx1 = lying ? b.right - r : b.right - 3;
  for (int32_t y = ry0; y <= ry1; ++y)
    for (int32_t x = rx0; x <= rx1; ++x) {
      t += Edge(m, static_cast<int64_t>(y) * W + x);
      ++I;
    }
  return Score(A, E, Lo, B, t, I);
}

int32_t PHRFindEllipse(PHRBox4 box, const PHRCircleTable* table, const uint8_t* m, int32_t W, int32_t H, int32_t A,
                       int32_t B, PHRBox4* fitted, PHRSearchPatterns* patterns) {
  if (m == nullptr || table == nullptr || fitted == nullptr || W <= 0 || H <= 0) return 0;
  const int32_t x0 = std::max(box.left - 5, 0), y0 = std::max(box.top - 5, 0);
  const int32_t x1 = std::min(box.right + 5, W - 1), y1 = std::min(box.bottom + 5, H - 1);
  const int32_t ww = x1 - x0 + 1, wh = y1 - y0 + 1;
  const bool standing = ww < wh;
  int32_t lo, hi;
  if (standing) {
    lo = std::max(box.right - box.left - 4, 40);
    if (lo > ww) return 0;
    hi = std::min({box.right - box.left + 6, 60, ww});
  } else {
    lo = std::max(box.bottom - box.top - 4, 40);
    if (lo > wh) return 0;
    hi = std::min({box.bottom - box.top + 6, 60, wh});
  }
  if (lo > hi) return 0;
  /* The two squares where the caps are sought. */
  const int32_t side = standing ? ww : wh;
  const int32_t f_x0 = x0, f_y0 = y0;
  const int32_t s_x0 = standing ? x0 : x1 - wh + 1, s_y0 = standing ? y1 - ww + 1 : y0;
  int32_t best1 = 0, best2 = 0;
  PHRBox4 cap1{}, cap2{};
  const int32_t kind1 = standing ? 1 : 3, kind2 = standing ? 2 : 4;
  for (int32_t n = hi; n >= lo; --n) {
    const PatternFor first(patterns, table, n, kind1, W);
    RingCarry firstCarry;
    for (int32_t y = f_y0; y <= f_y0 + side - n; ++y)
      HalfCircleScoresAlongRow(y, f_x0, f_x0 + side - n, n, kind1, table, first.get(), firstCarry, m, W,
                               [&](int32_t x, int32_t s) {
                                 if (s > best1) {
                                   best1 = s;
                                   cap1 = PHRBox4{x, y, x + n - 1, y + n - 1};
                                 }
                               });
    /* The second cap is scored at its bottom-right corner. */
    const PatternFor second(patterns, table, n, kind2, W);
    RingCarry secondCarry;
    for (int32_t y = s_y0; y <= s_y0 + side - n; ++y)
      HalfCircleScoresAlongRow(y + n - 1, s_x0 + n - 1, s_x0 + side - 1, n, kind2, table, second.get(), secondCarry,
                               m, W, [&](int32_t x, int32_t s) {
                                 if (s > best2) {
                                   best2 = s;
                                   cap2 = PHRBox4{x - n + 1, y, x, y + n - 1};
                                 }
                               });
  }
  int32_t best = 0;
  if (best1 > 0 && best1 >= best2) {
    if (standing) {
      for (int32_t b = y1; b >= std::max(box.bottom - 5, cap1.bottom + 10); --b) {
        const PHRBox4 c{cap1.left, cap1.top, cap1.right, b};
        const int32_t s = PHREllipseScore(c, table, m, W, H, A, B);
        if (s > best) {
          best = s;
          *fitted = c;
        }
      }
    } else {
      for (int32_t r = x1; r >= std::max(box.right - 5, cap1.right + 10); --r) {
        const PHRBox4 c{cap1.left, cap1.top, r, cap1.bottom};
        const int32_t s = PHREllipseScore(c, table, m, W, H, A, B);
        if (s > best) {
          best = s;
          *fitted = c;
        }
      }
    }
  } else if (best2 > 0) {
    if (standing) {
      for (int32_t t = y0; t <= std::min(box.top + 5, cap2.top - 10); ++t) {
        const PHRBox4 c{cap2.left, t, cap2.right, cap2.bottom};
        const int32_t s = PHREllipseScore(c, table, m, W, H, A, B);
        if (s > best) {
          best = s;
          *fitted = c;
        }
      }
    } else {
      for (int32_t l = x0; l <= std::min(box.left + 5, cap2.left - 10); ++l) {
        const PHRBox4 c{l, cap2.top, cap2.right, cap2.bottom};
        const int32_t s = PHREllipseScore(c, table, m, W, H, A, B);
        if (s > best) {
          best = s;
          *fitted = c;
        }
      }
    }
  }
  return best;
}

int32_t PHRCheckSquareInterior(PHRBox4 b, const uint8_t* g, int32_t W, const PHRParam& prm) {
  if (g == nullptr) return 0;
  InteriorCount c;
  for (int32_t y = b.top + 6; y <= b.bottom - 6; ++y)
    for (int32_t x = b.left + 6; x <= b.right - 6; ++x) c.Add(g, static_cast<int64_t>(y) * W + x, W, prm);
  return c.Pass(prm);
}

int32_t PHRCheckCircleInterior(PHRBox4 b, const PHRCircleTable* table, const uint8_t* g, int32_t W,
                               const PHRParam& prm) {
  if (g == nullptr) return 0;
  const PHRPointSet* d = SetOf(table, b.right - b.left + 1 - 12, PHR_DISC_FULL);
  InteriorCount c;
  const int64_t base = static_cast<int64_t>(b.top + 6) * W + b.left + 6;
  for (int32_t i = 0; i < Count(d); ++i) c.Add(g, base + d->offsets[i], W, prm);
  return c.Pass(prm);
}

int32_t PHRCheckDoubleInterior(PHRBox4 b1, PHRBox4 b2, const PHRCircleTable* table, uint8_t* m, const uint8_t* g,
                               int32_t W, const PHRParam& prm) {
  if (g == nullptr || m == nullptr) return 0;
  const PHRPointSet* d = SetOf(table, b1.right - b1.left + 1 - 12, PHR_DISC_FULL);
  const int64_t base1 = static_cast<int64_t>(b1.top + 6) * W + b1.left + 6;
  const int64_t base2 = static_cast<int64_t>(b2.top + 6) * W + b2.left + 6;
  InteriorCount c;
  for (int32_t i = 0; i < Count(d); ++i) m[base1 + d->offsets[i]] |= 8;
  /* The first disc counts each gradient test on its own and every pixel
   * for colour and background. */
  for (int32_t i = 0; i < Count(d); ++i) {
    const int64_t p = base1 + d->offsets[i];
    ++c.n;
    const int32_t dx = static_cast<int32_t>(g[p]) - g[p + 1], dy = static_cast<int32_t>(g[p]) - g[p + W];
    if (dx * dx > 2500) ++c.strong;
    if (dy * dy > 2500) ++c.strong;
    if (prm.colorMap && prm.colorMap[p] == 255) ++c.coloured;
    if (prm.bgMap && prm.bgMap[p] == 255) ++c.background;
  }
  for (int32_t i = 0; i < Count(d); ++i) {
    const int64_t p = base2 + d->offsets[i];
    if (m[p] & 8) continue;
    c.Add(g, p, W, prm);
  }
  for (int32_t i = 0; i < Count(d); ++i) m[base1 + d->offsets[i]] &= static_cast<uint8_t>(~8);
  return c.Pass(prm);
}

int32_t PHRCheckEllipseInterior(PHRBox4 b, const PHRCircleTable* table, const uint8_t* g, int32_t W,
                                const PHRParam& prm) {
  if (g == nullptr) return 0;
  const int32_t w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  const bool standing = b.right - b.left < b.bottom - b.top;
  const int32_t n = (standing ? w : h) - 12, r = ((standing ? w : h) + 1) >> 1;
  const PHRPointSet* d1 = SetOf(table, n, standing ? PHR_DISC_TOP : PHR_DISC_LEFT);
  const PHRPointSet* d2 = SetOf(table, n, standing ? PHR_DISC_BOTTOM : PHR_DISC_RIGHT);
  InteriorCount c;
  const int64_t base1 = static_cast<int64_t>(b.top + 6) * W + b.left + 6;
  const int64_t base2 = static_cast<int64_t>(b.bottom - 6) * W + b.right - 6;
  for (int32_t i = 0; i < Count(d1); ++i) c.Add(g, base1 + d1->offsets[i], W, prm);
  for (int32_t i = 0; i < Count(d2); ++i) c.Add(g, base2 + d2->offsets[i], W, prm);
  const int32_t ry0 = standing ? b.top + r : b.top + 6, ry1 = standing ? b.bottom - r : b.bottom - 6;
  const int32_t rx0 = standing ? b.left + 6 : b.left + r, rx1 = standing ? b.right - 6 : b.right - r;
  for (int32_t y = ry0; y <= ry1; ++y)
    for (int32_t x = rx0; x <= rx1; ++x) c.Add(g, static_cast<int64_t>(y) * W + x, W, prm);
  return c.Pass(prm);
}

void PHRSetBoxBits(PHRBox4 b, uint8_t bits, uint8_t* plane, int32_t W) {
  if (plane == nullptr) return;
  for (int32_t y = b.top; y <= b.bottom; ++y)
    for (int32_t x = b.left; x <= b.right; ++x) plane[static_cast<int64_t>(y) * W + x] |= bits;
}

void PHRClearBoxBits(PHRBox4 b, uint8_t bits, uint8_t* plane, int32_t W) {
  if (plane == nullptr) return;
  for (int32_t y = b.top; y <= b.bottom; ++y)
    for (int32_t x = b.left; x <= b.right; ++x) plane[static_cast<int64_t>(y) * W + x] &= static_cast<uint8_t>(~bits);
}

void PHRDrawCircle(PHRBox4 b, const PHRCircleTable* table, uint8_t* image, int32_t W, int32_t R, int32_t G,
                   int32_t B) {
  const PHRPointSet* s = SetOf(table, b.right - b.left + 1, PHR_RING_FULL);
  if (s == nullptr || image == nullptr) return;
  const int64_t base = static_cast<int64_t>(b.top) * W + b.left;
  for (int32_t i = 0; i < s->count; ++i) SetPixel(image, base + s->offsets[i], R, G, B);
}

void PHRDrawSquare(PHRBox4 b, uint8_t* image, int32_t W, int32_t R, int32_t G, int32_t B) {
  if (image == nullptr) return;
  for (int32_t y = b.top; y <= b.bottom; ++y)
    for (int32_t x = b.left; x <= b.right; ++x)
      if (y <= b.top + 2 || y >= b.bottom - 2 || x <= b.left + 2 || x >= b.right - 2)
        SetPixel(image, static_cast<int64_t>(y) * W + x, R, G, B);
}

void PHRDrawEllipse(PHRBox4 b, const PHRCircleTable* table, uint8_t* image, int32_t W, int32_t R, int32_t G,
                    int32_t B) {
  if (image == nullptr) return;
  const int32_t w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  const bool standing = w < h;
  const int32_t n = standing ? w : h, r = (n + 1) >> 1;
  const PHRPointSet* s1 = SetOf(table, n, standing ? PHR_RING_TOP : PHR_RING_LEFT);
  const PHRPointSet* s2 = SetOf(table, n, standing ? PHR_RING_BOTTOM : PHR_RING_RIGHT);
  const int64_t tl = static_cast<int64_t>(b.top) * W + b.left, br = static_cast<int64_t>(b.bottom) * W + b.right;
  for (int32_t i = 0; i < Count(s1); ++i) SetPixel(image, tl + s1->offsets[i], R, G, B);
  for (int32_t i = 0; i < Count(s2); ++i) SetPixel(image, br + s2->offsets[i], R, G, B);
  if (standing) {
    for (int32_t y = b.top + r; y <= b.bottom - r; ++y)
      for (int32_t x = b.left; x <= b.right; ++x)
        if (x <= b.left + 2 || x >= b.right - 2) SetPixel(image, static_cast<int64_t>(y) * W + x, R, G, B);
  } else {
    for (int32_t x = b.left + r; x <= b.right - r; ++x)
      for (int32_t y = b.top; y <= b.bottom; ++y)
        if (y <= b.top + 2 || y >= b.bottom - 2) SetPixel(image, static_cast<int64_t>(y) * W + x, R, G, B);
  }
}

void PHRDrawDoubleCircle(PHRBox4 b1, PHRBox4 b2, const PHRCircleTable* table, uint8_t* image, int32_t W, int32_t R,
                         int32_t G, int32_t B) {
  const int32_t n = b1.right - b1.left + 1;
  const PHRPointSet* s = SetOf(table, n, PHR_RING_FULL);
  if (s == nullptr || image == nullptr) return;
  const PHRBox4 boxes[2] = {b1, b2};
  for (int k = 0; k < 2; ++k) {
    const PHRBox4& self = boxes[k];
    const PHRBox4& other = boxes[1 - k];
    for (int32_t i = 0; i < s->count; ++i) {
      const int64_t x = self.left + s->points[i].x, y = self.top + s->points[i].y;
      const int64_t dx = 2 * x - other.left - other.right, dy = 2 * y - other.top - other.bottom;
      if (dx * dx + dy * dy > static_cast<int64_t>(n - 6) * (n - 6)) SetPixel(image, y * W + x, R, G, B);
    }
  }
}
