/*
 * aostrokeextract.cpp - strokes of a character patch
 *
 *   AOExtractStrokes    maps, straight traces, slanted traces, statistics
 *   AOBuildStrokeMaps   the five edge maps and four run-length maps
 *   AOFindEndLinks      straight strokes met at one end of a slanted stroke
 *
 * Edge maps hold 255 where an ink cell borders paper on one side (left, top,
 * bottom, lower left, upper left); a trace follows such a chain and sets
 * what it visits to 128. Run-length maps hold, per ink cell, the length - 1
 * of its run along a direction. Straight traces run along the left edges
 * (vertical strokes), the top edges (horizontal strokes) and the bottom
 * edges (marks only); every point is classed by its run lengths as own,
 * cross or slanted, and the segments of those classes decide which part of
 * the trace is the stroke. Straight points mark the slanted edge maps, so
 * the slanted traces that follow (rising along the upper-left edges,
 * falling along the lower-left edges) keep off the straight strokes.
 *
 * Every append is bounded: a trace keeps at most kTraceMax points (a patch
 * below 200 rows and columns never has more), a stored stroke at most 199,
 * and the array AO_STROKE_MAX strokes; the rest is dropped and logged.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "orientation/aochinese.h"

namespace {

constexpr int kTraceMax = 512;

/* Marks the straight traces leave in the slanted edge maps. */
constexpr uint8_t kMarkVertical = 20;
// The slanted traces start on and step to cells equal to 255, so a cell holding one of these marks
// is neither a start nor a step for them.
constexpr uint8_t kMarkHorizontal = 21;
constexpr uint8_t kMarkBottom = 22;

// Parallel arrays describing one trace, valid for indexes 0 to n - 1. The three step arrays are
// running totals that include the step leading to the point, so the steps between two points are a
// difference of two entries.
struct Trace {
  int n = 0;
  uint8_t rows[kTraceMax];
  uint8_t cols[kTraceMax];
  int32_t leftSteps[kTraceMax];
  int32_t rightSteps[kTraceMax];
  int32_t straightSteps[kTraceMax];
  int32_t leftArea[kTraceMax];
  int32_t rightArea[kTraceMax];
  // Stays 0 in straight traces; in slanted ones it is the count of ink cells from the point
  // rightwards, cut off at 4 * (p + 1).
  int32_t thickness[kTraceMax];
};

// A range of trace indexes of one class. E stays -1 while the segment has a single point, so S >=
// 0 with E < 0 is a valid state that later tests rely on. The value is the run length taken at the
// first point and is not updated as the segment grows.
struct Segment {
  int S = -1, E = -1;
  int value = 0;
  bool started() const { return S >= 0; }
};

// State shared by the traces of one patch. The buffers, the stroke array and the word belong to
// the caller. The straight pass must be finished before the slanted one, because it fixes j and
// leaves its marks in the slanted edge maps.
struct Extractor {
  uint8_t* patch; /* stride D; the scratch window lies right of the patch */
  uint8_t* map[9];
  int W, H, D, p;
  AOStroke* strokes;
  AOWord* word;
  // Straight strokes fill strokes[0..j-1] and slanted ones follow up to k - 1. The link search
  // gets j as its limit, so slanted strokes are not candidates there.
  int j = 0; /* straight strokes stored */
  int k = 0; /* all strokes stored */

  // The column test uses W and not the stride, so the scratch window to the right of the patch is
  // not read as character cells.
  uint8_t cell(int r, int c) const {
    return (r >= 0 && r < H && c >= 0 && c < W) ? patch[static_cast<int64_t>(r) * D + c] : AO_CELL_OUTSIDE;
  }
  bool ink(int r, int c) const { return cell(r, c) == AO_CELL_INK; }
  bool paper(int r, int c) const { return cell(r, c) == AO_CELL_PAPER; }
  // Unchecked access for cells known to lie in the patch; val below is the reading form that gives
  // 0 beyond the border.
  uint8_t& at(int m, int r, int c) { return map[m][static_cast<int64_t>(r) * D + c]; }
  int val(int m, int r, int c) const {
    return (r >= 0 && r < H && c >= 0 && c < W) ? map[m][static_cast<int64_t>(r) * D + c] : 0;
  }
  bool inside(int r, int c) const { return r >= 0 && r < H && c >= 0 && c < W; }

  void Straight(int kind, int r, int c);
  bool StoreStraight(const Trace& t, int s, int e, int type, int runLength);
  void Slanted(bool rising, int r, int c);
  void StartEnd(AOStroke* st, bool rising);
  void FarEnd(AOStroke* st, bool rising, int R, int K);
  void Links(AOStroke* st, bool rising, int R, int K, int top, int bottom, int left, int right, uint8_t* out);
  void Statistics();
};

enum { kVertical, kHorizontal, kBottom };

// Counts the cells of value 0 both ways from (r, c) along (dr, dc); the start cell is counted
// without a test. Seven cells in a row give 6, a lone cell gives 0, and the cap at 255 lets the
// result fit a map byte.
int RunLength(const uint8_t* patch, int W, int H, int D, int r, int c, int dr, int dc) {
  int n = 1;
  for (int y = r - dr, x = c - dc; y >= 0 && y < H && x >= 0 && x < W && patch[static_cast<int64_t>(y) * D + x] == 0;
       y -= dr, x -= dc)
    ++n;
  for (int y = r + dr, x = c + dc; y >= 0 && y < H && x >= 0 && x < W && patch[static_cast<int64_t>(y) * D + x] == 0;
       y += dr, x += dc)
    ++n;
  return std::min(n - 1, 255);
}

/* ---- straight traces ---- */

void Extractor::Straight(int kind, int r0, int c0) {
  // Follows one edge chain from its first cell, classing each point and growing one segment per
  // class, until the chain ends or a point contradicts its segment. The segments then settle which
  // index range s..e is stored.
  const int edge = kind == kVertical ? AO_MAP_EL : kind == kHorizontal ? AO_MAP_ET : AO_MAP_EB;
  int r = r0, c = c0, dir = 1;
  if (kind != kVertical) {
    /* A chain that goes on down to the left is taken from the right end of
     * its run, leftwards; a run that reaches the last column starts there. */
    if (r + 1 < H && c >= 1 && at(edge, r + 1, c - 1) == 255) {
      while (c + 1 < W && at(edge, r, c + 1) == 255) ++c;
      dir = -1;
    }
  }
  // About 13 KB, kept off the stack and reused by later calls on the same thread. Setting n to 0
  // is enough, since a point's entries are written before they are read.
  static thread_local Trace t;
  t.n = 0;
  Segment own, cross, slant;
  // Turning 255 into 128 consumes the cell: no later trace along this map starts there or returns
  // to it, and that is why the walk must end.
  at(edge, r, c) = 128;
  int32_t ls = 0, rs = 0, ss = 0;
  const int p2 = 2 * p;
  for (int i = 0;; ++i) {
    t.rows[i] = static_cast<uint8_t>(r);
    t.cols[i] = static_cast<uint8_t>(c);
    t.leftSteps[i] = ls;
    t.rightSteps[i] = rs;
    t.straightSteps[i] = ss;
    t.leftArea[i] = t.rightArea[i] = t.thickness[i] = 0;
    t.n = i + 1;

    /* Run lengths of the point and of its window. */
    int O, X, maxR = 0, maxF = 0;
    const int rh = val(AO_MAP_RH, r, c), rv = val(AO_MAP_RV, r, c);
    if (kind == kVertical) {
      const int w = std::min(p, W - 1 - c);
      for (int x = c; x <= c + w; ++x) maxR = std::max(maxR, val(AO_MAP_RR, r, x)), maxF = std::max(maxF, val(AO_MAP_RF, r, x));
      O = rv;
      // The neighbouring column replaces the own run only when longer by more than 2p. With p = 3
      // and O = 10, a neighbour of 17 is taken and one of 16 is not.
      if (val(AO_MAP_RV, r, c + 1) > O + p2) O = val(AO_MAP_RV, r, c + 1);
      X = rh;
    } else if (kind == kHorizontal) {
      const int w = std::min(p, H - 1 - r);
      O = 0;
      for (int y = r; y <= r + w; ++y) {
        maxR = std::max(maxR, val(AO_MAP_RR, y, c));
        maxF = std::max(maxF, val(AO_MAP_RF, y, c));
        O = std::max(O, val(AO_MAP_RH, y, c));
      }
      if (val(AO_MAP_RV, r + 1, c) > O + p2) O = val(AO_MAP_RV, r + 1, c);
      X = rv;
    } else {
      // The ink lies above a bottom edge, so the window looks upwards. On row 0 w is -1, the loop
      // does not run and both maxima stay 0.
      const int w = std::min(p, r - 1);
      for (int y = r - w; y <= r && w >= 0; ++y)
        maxR = std::max(maxR, val(AO_MAP_RR, y, c)), maxF = std::max(maxF, val(AO_MAP_RF, y, c));
      O = rh;
      if (val(AO_MAP_RV, r - 1, c) > O + p2) O = val(AO_MAP_RV, r - 1, c);
      X = rv;
    }
    const int rf = val(AO_MAP_RF, r, c), rr = val(AO_MAP_RR, r, c);
    // A straight class needs a run longer than p that no diagonal run in the window exceeds. With
    // p = 3, O = 20, X = 3 and diagonals of 5 a vertical point is own; where a bar crosses with X
    // = 25 it becomes cross. Class 0 points join no segment and leave a gap in the indexes.
    int cls = 0; /* 1 own, 2 cross, 3 slanted */
    if (kind == kVertical) {
      if (X > O && X >= maxR && X >= maxF && X > p)
        cls = 2;
      else if (O >= X && O >= maxR && O >= maxF && O > p)
        cls = 1;
    } else {
      // A tie between X and rh goes to the cross class here, whereas the vertical case above gives
      // a tie to the own class.
      if (X >= rh && X >= maxR && X >= maxF && X > p)
        cls = 2;
      else if (X < O && O >= maxR && O >= maxF && O > p)
        cls = 1;
    }
    // Reached when no straight class fits. It looks at the diagonals of the point itself, not at
    // the window maxima, so ink slanting nearby is not enough.
    if (cls == 0 && (rf > p || rr > p)) cls = 3;

    bool stop = false;
    if (cls == 1 || cls == 2) {
      // Slanted and unclassed points leave the slanted maps alone, so a slanted trace can still
      // run through them.
      if (kind == kVertical) {
        at(AO_MAP_EUL, r, c) = kMarkVertical;
        at(AO_MAP_ELL, r, c) = kMarkVertical;
      } else if (kind == kHorizontal) {
        at(AO_MAP_EUL, r, c) = kMarkHorizontal;
      } else {
        at(AO_MAP_ELL, r, c) = kMarkBottom;
      }
      Segment& sg = cls == 1 ? own : cross;
      const Segment& other = cls == 1 ? cross : own;
      const int value = cls == 1 ? O : X;
      if (!sg.started()) {
        sg.S = i;
        sg.value = value;
      } else {
        // Weaker means that another class has started with a longer run. It decides whether a
        // segment met again after a gap restarts at this point or bridges the gap.
        const bool weaker = sg.value < other.value || sg.value < slant.value;
        if (sg.E < 0) {
          // A direct neighbour is accepted whatever its run length; the value is compared only
          // after a gap.
          if (i - 1 == sg.S) {
            sg.E = i;
          } else if (value != sg.value) {
            // After a gap, a different run length means another stroke has been reached, so the
            // trace ends there.
            stop = true;
          } else if (weaker) {
            sg.S = i;
            sg.E = -1;
          } else {
            sg.E = i;
          }
        } else if (i - 1 == sg.E) {
          sg.E = i;
        } else {
          const int gapValue = kind == kBottom ? rh : value;
          if (gapValue != sg.value) {
            stop = true;
          } else if (weaker) {
            // An own segment already spanning 2p steps is kept as it is instead of being
            // restarted. With p = 3, indexes 0 to 5 are given up and 0 to 6 stay; a weaker cross
            // segment restarts at any length.
            if (cls == 2 || sg.E - sg.S < p2) {
              sg.S = i;
              sg.E = -1;
            }
          } else {
            sg.E = i;
          }
        }
      }
    } else if (cls == 3) {
      if (!slant.started()) {
        slant.S = i;
        // Only the longer diagonal is remembered. A later point after a gap belongs to the same
        // slanted run when either of its diagonals equals this value.
        slant.value = std::max(rf, rr);
      } else if ((i - 1 == slant.S && slant.E < 0) || i - 1 == slant.E) {
        slant.E = i;
      } else {
        const bool foreign = rf != slant.value && rr != slant.value;
        // If the slanted run is at least as long as both straight ones, the gap is bridged;
        // otherwise the segment starts anew at this point and keeps its value.
        const bool dominant = slant.value >= own.value && slant.value >= cross.value;
        if (foreign) {
          stop = true;
        } else if (dominant) {
          slant.E = i;
        } else {
          slant.S = i;
          slant.E = -1;
        }
      }
    }
    // The contradicting point is already in the trace arrays but in no segment, so the selection
    // below does not see it.
    if (stop) break;

    /* The next step. */
    int nr = -1, nc = -1;
    // The first free neighbour in the listed order wins, straight on before the two diagonals.
    // Steps are counted for vertical traces alone; horizontal strokes keep zeros in the step
    // arrays.
    if (kind == kVertical) {
      const int order[3][2] = {{1, 0}, {1, -1}, {1, 1}};
      for (const auto& d : order) {
        const int y = r + d[0], x = c + d[1];
        if (inside(y, x) && at(edge, y, x) == 255) {
          nr = y, nc = x;
          if (d[1] < 0)
            ++ls;
          else if (d[1] > 0)
            ++rs;
          else
            ++ss;
          break;
        }
      }
    } else {
      const int order[3][2] = {{0, dir}, {1, dir}, {-1, dir}};
      for (const auto& d : order) {
        const int y = r + d[0], x = c + d[1];
        if (inside(y, x) && at(edge, y, x) == 255) {
          nr = y, nc = x;
          break;
        }
      }
    }
    // The second test stops before index kTraceMax would be written.
    if (nr < 0 || i + 1 >= kTraceMax) break;
    at(edge, nr, nc) = 128;
    r = nr;
    c = nc;
  }
  // Bottom traces exist for their marks in the lower-left edge map; storing them too would give a
  // bar a second stroke.
  if (kind == kBottom) return;

  /* Which part of the trace is the stroke. */
  int So = own.S, Eo = own.E;
  const int Sg = slant.S, Eg = slant.E, Sx = cross.S, Ex = cross.E;
  const int Vo = own.value;
  const bool horizontal = kind == kHorizontal;
  // True when index a is the start of the cross segment or index b directly follows its end.
  auto touchesCross = [&](int a, int b) { return (Sx >= 0 && Sx == a) || (Ex >= 0 && b == Ex + 1); };
  int s = -1, e = -1;
  bool lengthTest = true, decided = false;
  if (Sg >= 0 && Eg >= 0) {
    // A slanted segment whose two ends share a row (for a vertical trace, a column) is read as
    // part of the straight stroke, unless, on a horizontal trace, it touches a crossing.
    const bool share = horizontal ? (t.rows[Sg] == t.rows[Eg] && !touchesCross(Eg + 1, Sg))
                                  : t.cols[Sg] == t.cols[Eg];
    if (share) {
      // The slanted part leads into the own part, so the stroke starts with it: slanted 0 to 4 and
      // own 5 to 30 give s = 0 and e = 30.
      if (So >= 0 && So == Eg + 1) {
        s = Sg;
        e = Eo >= 0 ? Eo : So;
        decided = true;
      } else if (Eo < 0) {
        decided = true; /* no stroke */
      } else if (Sg == Eo + 1) {
        // The slanted part follows directly and lengthens the own part; own 5 to 30 and slanted 31
        // to 34 give 5 to 34 through the general choice below.
        Eo = Eg;
      }
    }
  } else if (Sg >= 0 && !(horizontal && touchesCross(Sg + 1, Sg))) {
    // From here a single slanted point is weighed. While decided stays true and s and e are still
    // -1, nothing is stored; it is cleared again when the own segment has two ends and can stand
    // by itself.
    decided = true;
    if (So == Sg + 1) {
      if (Eo >= 0) {
        s = Sg, e = Eo;
      } else if (Vo > p2) {
        s = Sg, e = So;
        lengthTest = false;
      }
    } else if (Eo >= 0) {
      if (Sg == Eo + 1) Eo = Sg;
      decided = false;
    }
  }
  if (!decided && So >= 0 && Eo >= 0) s = So, e = Eo;
  if (s < 0 || e < 0 || e < s || e >= t.n) return;
  // An own part of one or two points needs a run length above 2p to count. With p = 3 a two-point
  // segment with Vo = 6 is dropped and one with Vo = 7 is stored.
  if (lengthTest && Eo - So < 2 && Vo <= p2) return;
  StoreStraight(t, s, e, kind == kVertical ? AO_STROKE_VERTICAL : AO_STROKE_HORIZONTAL, Vo);
}

// Copies points s..e of the trace into the next free slot and files the stroke with the word. On
// false nothing has been written and j is unchanged.
bool Extractor::StoreStraight(const Trace& t, int s, int e, int type, int runLength) {
  const int count = e - s + 1;
  // Checked before a slot is touched; a trace part that is too long is refused whole, not
  // shortened.
  if (count > AO_STROKE_MAX_COUNT) return false;
  if (j >= AO_STROKE_MAX) {
    OV_LOG(2, "stroke array full, straight stroke dropped\n");
    return false;
  }
  AOStroke* st = &strokes[j];
  InitialStroke(st, 200);
  int maxR = 0, maxC = 0, minR = 255, minC = 255;
  // The totals just before s are the base, so the first stored point keeps the step that led to
  // it: 2 left steps at s - 1 and 3 at s are stored as 1.
  const int32_t bl = s > 0 ? t.leftSteps[s - 1] : 0, br = s > 0 ? t.rightSteps[s - 1] : 0,
                bs = s > 0 ? t.straightSteps[s - 1] : 0;
  for (int i = 0; i < count; ++i) {
    const int q = s + i;
    st->rows[i] = t.rows[q];
    st->cols[i] = t.cols[q];
    st->leftSteps[i] = t.leftSteps[q] - bl;
    st->rightSteps[i] = t.rightSteps[q] - br;
    st->straightSteps[i] = t.straightSteps[q] - bs;
    st->leftArea[i] = st->rightArea[i] = 0;
    st->thickness[i] = t.thickness[q];
    maxR = std::max<int>(maxR, t.rows[q]);
    maxC = std::max<int>(maxC, t.cols[q]);
    minR = std::min<int>(minR, t.rows[q]);
    minC = std::min<int>(minC, t.cols[q]);
  }
  st->type = static_cast<uint8_t>(type);
  st->startLinks = st->endLinks = 0;
  st->runLength = runLength;
  st->index = j;
  st->thickIndex = 0;
  AOFileStroke(st, maxR, maxC, minR, minC, count, 0, word, W, p);
  ++j;
  // Keeps the total in step while only straight strokes exist; the slanted pass then appends
  // behind them.
  k = j;
  return true;
}

/* ---- slanted traces ---- */

void Extractor::Slanted(bool rising, int r0, int c0) {
  // Walks from the top of a slanted stroke downwards, to the left when rising and to the right
  // when falling. The measures are collected on the way, and a stroke is stored only if the whole
  // walk passes the size test.
  const int edge = rising ? AO_MAP_EUL : AO_MAP_ELL;
  const int runMap = rising ? AO_MAP_RR : AO_MAP_RF;
  static thread_local Trace t;
  t.n = 0;
  int r = r0, c = c0;
  at(edge, r, c) = 128;
  int runLength = 0, thickIndex = 0, thickest = 0;
  int32_t ls = 0, rs = 0, ss = 0;
  const int thickLimit = 4 * (p + 1);
  // Index of the last recorded point. It stays -1 when the start lies on row 0 or column 0; the
  // cell is then consumed but nothing is stored.
  int o = -1;
  while (inside(r, c) && r >= 1 && c >= 1 && o + 1 < kTraceMax) {
    ++o;
    t.rows[o] = static_cast<uint8_t>(r);
    t.cols[o] = static_cast<uint8_t>(c);
    t.leftSteps[o] = ls;
    t.rightSteps[o] = rs;
    t.straightSteps[o] = ss;
    runLength = std::max(runLength, val(runMap, r, c));
    int thick = 0;
    if (ink(r, c))
      for (int x = c; x < W && thick < thickLimit && ink(r, x); ++x) ++thick;
    t.thickness[o] = thick;
    // The strict comparison keeps the first of equally thick points, and a thickness of p or less
    // is not recorded, which leaves the index at 0.
    if (thick > p && thick > thickest) thickIndex = o;
    thickest = std::max(thickest, thick);
    // The areas add up, row by row, the cells left and right of the outline. With W = 20, a first
    // point at column 10 gives 10 and 9; a point at column 8 one row below adds 8 and 11.
    if (o == 0) {
      t.leftArea[0] = c;
      t.rightArea[0] = W - c - 1;
    } else if (t.rows[o - 1] != r) {
      t.leftArea[o] = t.leftArea[o - 1] + c;
      t.rightArea[o] = t.rightArea[o - 1] + (W - c - 1);
    } else if (rising) {
      // A second point on the same row must not add the row again. The rising outline moved one
      // cell left, so the row's left part shrinks by one, also in the points already recorded on
      // that row; the right part still counts from the row's first point.
      t.rightArea[o] = t.rightArea[o - 1];
      t.leftArea[o] = t.leftArea[o - 1] - 1;
      for (int q = o - 1; q >= 0 && t.rows[q] == r; --q) t.leftArea[q] -= 1;
    } else {
      // Mirror case: the falling outline moved right, so the right part shrinks and the left part
      // stays.
      t.leftArea[o] = t.leftArea[o - 1];
      t.rightArea[o] = t.rightArea[o - 1] - 1;
      for (int q = o - 1; q >= 0 && t.rows[q] == r; --q) t.rightArea[q] -= 1;
    }
    // The diagonal step is preferred, then sideways, then straight down; the last two both count
    // as straight steps. No step goes up or back.
    const int side = rising ? -1 : 1;
    int nr = -1, nc = -1;
    if (inside(r + 1, c + side) && at(edge, r + 1, c + side) == 255) {
      nr = r + 1, nc = c + side;
      (rising ? ls : rs) += 1;
    } else if (inside(r, c + side) && at(edge, r, c + side) == 255) {
      nr = r, nc = c + side;
      ++ss;
    } else if (inside(r + 1, c) && at(edge, r + 1, c) == 255) {
      nr = r + 1, nc = c;
      ++ss;
    }
    if (nr < 0) break;
    at(edge, nr, nc) = 128;
    r = nr;
    c = nc;
  }
  t.n = o + 1;
  if (o < 0) return;
  int maxR = 0, maxC = 0, minR = 255, minC = 255;
  for (int i = 0; i <= o; ++i) {
    maxR = std::max<int>(maxR, t.rows[i]);
    maxC = std::max<int>(maxC, t.cols[i]);
    minR = std::min<int>(minR, t.rows[i]);
    minC = std::min<int>(minC, t.cols[i]);
  }
  // The stroke needs at least p + 2 points and a box of at least p rows and p columns, which keeps
  // out the short slants at corners and stroke ends.
  if (!(o > p && maxR - minR + 1 >= p && maxC - minC + 1 >= p && o + 1 <= AO_STROKE_MAX_COUNT)) return;
  if (k >= AO_STROKE_MAX) {
    OV_LOG(2, "stroke array full, slanted stroke dropped\n");
    return;
  }
  AOStroke* st = &strokes[k];
  InitialStroke(st, 200);
  for (int i = 0; i <= o; ++i) {
    st->rows[i] = t.rows[i];
    st->cols[i] = t.cols[i];
    st->leftSteps[i] = t.leftSteps[i];
    st->rightSteps[i] = t.rightSteps[i];
    st->straightSteps[i] = t.straightSteps[i];
    st->leftArea[i] = t.leftArea[i];
    st->rightArea[i] = t.rightArea[i];
    st->thickness[i] = t.thickness[i];
  }
  st->runLength = runLength;
  st->index = k;
  st->count = o + 1;
  st->type = rising ? AO_STROKE_RISING : AO_STROKE_FALLING;
  st->thickIndex = thickIndex;
  st->startLinks = st->endLinks = 0;
  AOFileStroke(st, maxR, maxC, minR, minC, o + 1, 0, word, W, p);
  StartEnd(st, rising);
  // Here r and c are the last point, or the consumed cell after it if the loop condition ended the
  // walk, for example on column 0.
  FarEnd(st, rising, r, c);
  ++k;
}

/* Walks from the first point along the outline, away from the stroke. */
void Extractor::StartEnd(AOStroke* st, bool rising) {
  // A rising stroke is followed up and to the right, a falling one up and to the left. No move
  // goes back down, so the loop ends at the latest at the border.
  int r = st->rows[0], c = st->cols[0];
  for (;;) {
    if (r <= 0 || c <= 0 || !inside(r, c)) break;
    int nr = r, nc = c;
    if (rising) {
      // The diagonal cell is taken only if the cell above is paper, which keeps the walk on the
      // outline; otherwise it slides along whichever side still has paper next to it.
      if (!ink(r - 1, c + 1)) {
        if (paper(r - 1, c) && ink(r, c + 1))
          nc = c + 1;
        else if (ink(r - 1, c) && paper(r - 1, c - 1))
          nr = r - 1;
        else
          break;
      } else if (paper(r - 1, c)) {
        nr = r - 1, nc = c + 1;
      } else if (ink(r - 1, c) && paper(r - 1, c - 1)) {
        nr = r - 1;
      } else {
        break;
      }
    } else {
      if (!ink(r - 1, c - 1)) {
        if (paper(r, c - 1) && ink(r - 1, c))
          nr = r - 1;
        else if (ink(r, c - 1) && paper(r + 1, c - 1))
          nc = c - 1;
        else
          break;
      } else if (paper(r, c - 1)) {
        nr = r - 1, nc = c - 1;
      } else if (ink(r, c - 1) && paper(r + 1, c - 1)) {
        nc = c - 1;
      } else {
        break;
      }
    }
    r = nr;
    c = nc;
  }
  st->startLinks = 0;
  // A walk that reaches row 0 or column 0 leaves the start without links.
  if (r <= 0 || c <= 0) return;
  // The window reaches twice as far to the right as to the left. With p = 3 it covers r - 4 to r +
  // 4 and c - 4 to c + 8, clipped to the patch.
  const int top = std::max(0, r - p - 1), bottom = std::min(H - 1, r + p + 1);
  const int left = std::max(0, c - p - 1), right = std::min(W - 1, c + 2 * p + 2);
  Links(st, rising, r, c, top, bottom, left, right, &st->startLinks);
}

void Extractor::FarEnd(AOStroke* st, bool rising, int R, int K) {
  if (rising) {
    // The trace ran along the upper-left outline, so the end is first moved to the right side of
    // the ink on its row, unless that lies beyond the column where the stroke began. Then it goes
    // down as far as the outline leads.
    if (ink(R, K + 1)) {
      int x = K + 1;
      while (ink(R, x + 1)) ++x;
      if (x <= st->cols[0]) K = x;
    }
    for (;;) {
      if (ink(R + 1, K - 1) && paper(R + 1, K))
        ++R, --K;
      else if (ink(R + 1, K) && paper(R + 1, K + 1))
        ++R;
      else
        break;
    }
  } else {
    // For a falling stroke the end is first moved to the top of its vertical ink run, unless that
    // lies above the stroke's first row, and then follows the outline to the lower right.
    int y = R;
    while (ink(y - 1, K)) --y;
    if (y >= st->rows[0]) R = y;
    for (;;) {
      if (ink(R + 1, K + 1) && paper(R, K + 1))
        ++R, ++K;
      else if (ink(R, K + 1) && paper(R - 1, K + 1))
        ++K;
      else
        break;
    }
  }
  st->endLinks = 0;
  if (R < 1 || K < 1 || !inside(R, K)) return;
  const int top = std::max(0, R - p - 1), bottom = std::min(H - 1, R + p + 1);
  // Here the window reaches three times as far to the left: with p = 3 it covers K - 12 to K + 4.
  const int left = std::max(0, K - 3 * p - 3), right = std::min(W - 1, K + p + 1);
  Links(st, rising, R, K, top, bottom, left, right, &st->endLinks);
}

void Extractor::Links(AOStroke* st, bool rising, int R, int K, int top, int bottom, int left, int right,
                      uint8_t* out) {
  // If the stride leaves too little room beside the patch for the window, the link byte remains 0
  // and the stroke is kept without links.
  const int rows = bottom - top + 1, cols = right - left + 1;
  *out = 0;
  /* The scratch window lies right of the patch in plane 0. */
  if (rows <= 0 || cols <= 0 || static_cast<int64_t>(W) + cols > D || rows > D) return;
  AOFindEndLinks(patch, map[AO_MAP_RH], map[AO_MAP_RV], map[AO_MAP_RR], map[AO_MAP_RF], D, W, H, strokes, j, st, R,
                 K, top, left, rows, cols, out, patch + W);
}

/* ---- statistics ---- */

inline void Bump(uint8_t& counter) {
  // Saturates, since a byte wrapping from 255 to 0 would turn a crowded zone into an empty one.
  if (counter < 255) ++counter;
}

int KindIndex(int type) {
  switch (type) {
    case AO_STROKE_HORIZONTAL: return AO_KIND_H;
    case AO_STROKE_VERTICAL: return AO_KIND_V;
    case AO_STROKE_RISING: return AO_KIND_R;
    case AO_STROKE_FALLING: return AO_KIND_F;
    default: return -1;
  }
}

// Counts the stored strokes by kind, per zone of a 3 by 3 grid and per border. The row and column
// marks of the word are read here and must have been set. A stroke belongs to the zone of its
// middle point, however far it extends.
void Extractor::Statistics() {
  std::memset(word->zone, 0, sizeof word->zone);
  std::memset(word->border, 0, sizeof word->border);
  for (int i = 0; i < k; ++i) {
    const AOStroke& s = strokes[i];
    const int kind = KindIndex(s.type);
    if (kind < 0 || s.count < 1) continue;
    const int rm = s.rows[s.count / 2], cm = s.cols[s.count / 2];
    const int rz = rm < word->rowMarks[0] ? 0 : rm < word->rowMarks[1] ? 1 : 2;
    const int cz = cm < word->colMarks[0] ? 0 : cm < word->colMarks[1] ? 1 : 2;
    // Zones ask for a run of at least 3p, borders only for one above p, so a short stroke can
    // count at a border and not in its zone.
    if (s.runLength >= 3 * p) Bump(word->zone[rz][cz][kind]);
    if (s.runLength <= p) continue;
    // The box must take in the band around rows 6 and 7: a stroke starting on row 8 or ending on
    // row 6 does not count, and neither does one whose middle lies in the last third.
    if (rz <= 1 && s.minRow <= 7 && s.maxRow > 6) Bump(word->border[AO_BORDER_TOP][kind]);
    // With H = 100 the stroke must start above row 92 and reach row 91 or lower.
    if (rz >= 1 && s.minRow < H - 8 && s.maxRow >= H - 9) Bump(word->border[AO_BORDER_BOTTOM][kind]);
    if (cz <= 1 && s.minCol <= 7 && s.maxCol > 6) Bump(word->border[AO_BORDER_LEFT][kind]);
    if (cz >= 1 && s.minCol < W - 8 && s.maxCol >= W - 9) Bump(word->border[AO_BORDER_RIGHT][kind]);
  }
}

}  // namespace

// Fills nine planes of H * D bytes each. Edge planes are written for the W patch columns only,
// while the run-length planes are cleared over the full stride first.
void AOBuildStrokeMaps(const uint8_t* patch, uint8_t* maps, int W, int H, int D) {
  const int64_t plane = static_cast<int64_t>(H) * D;
  uint8_t* m[9];
  for (int i = 0; i < 9; ++i) m[i] = maps + i * plane;
  for (int i = AO_MAP_RH; i <= AO_MAP_RF; ++i) std::memset(m[i], 0, static_cast<size_t>(plane));
  auto P = [&](int r, int c) { return patch[static_cast<int64_t>(r) * D + c]; };
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const int64_t q = static_cast<int64_t>(r) * D + c;
      const uint8_t cell = P(r, c);
      // A neighbour beyond the border is replaced by the cell itself, and ~cell & cell is 0, so
      // ink touching the border of the patch makes no edge there.
      const uint8_t left = c > 0 ? P(r, c - 1) : cell;
      const uint8_t up = r > 0 ? P(r - 1, c) : cell;
      const uint8_t down = r < H - 1 ? P(r + 1, c) : cell;
      const uint8_t downLeft = (c > 0 && r < H - 1) ? P(r + 1, c - 1) : cell;
      const uint8_t upLeft = (c > 0 && r > 0) ? P(r - 1, c - 1) : cell;
      const uint8_t inv = static_cast<uint8_t>(~cell);
      // Gives 255 exactly when the cell is 0 and the neighbour 255: ~0 & 255 is 255, while two
      // equal cells give 0.
      m[AO_MAP_EL][q] = inv & left;
      m[AO_MAP_ET][q] = inv & up;
      m[AO_MAP_EB][q] = inv & down;
      m[AO_MAP_ELL][q] = inv & downLeft;
      m[AO_MAP_EUL][q] = inv & upLeft;
      if (cell != AO_CELL_INK) continue;
      /* Shared along a run from the neighbour visited earlier. */
      m[AO_MAP_RH][q] = (c > 0 && m[AO_MAP_RH][q - 1] != 0) ? m[AO_MAP_RH][q - 1]
                                                              : static_cast<uint8_t>(RunLength(patch, W, H, D, r, c, 0, 1));
      // The sharing relies on the scan going down row by row. An ink neighbour on the same run
      // holds at least 1, so 0 means the run begins here and has to be measured.
      m[AO_MAP_RV][q] = (r > 0 && m[AO_MAP_RV][q - D] != 0) ? m[AO_MAP_RV][q - D]
                                                              : static_cast<uint8_t>(RunLength(patch, W, H, D, r, c, 1, 0));
      m[AO_MAP_RR][q] = (r > 0 && c + 1 < W && m[AO_MAP_RR][q - D + 1] != 0)
                            ? m[AO_MAP_RR][q - D + 1]
                            : static_cast<uint8_t>(RunLength(patch, W, H, D, r, c, 1, -1));
      m[AO_MAP_RF][q] = (r > 0 && c > 0 && m[AO_MAP_RF][q - D - 1] != 0)
                            ? m[AO_MAP_RF][q - D - 1]
                            : static_cast<uint8_t>(RunLength(patch, W, H, D, r, c, 1, 1));
    }
  }
}

// Returns 0 for refused input as well as for success, so the stroke count, set to 0 first, is what
// callers can go by. The maps buffer must hold nine planes of H * D bytes, and the patch is
// written to beside its W columns as scratch space.
int AOExtractStrokes(char* patch, char* maps, AOStroke* strokes, int* strokeCount, AOWord* word, int W, int H, int D,
                     int penWidth, int characterIndex) {
  (void)characterIndex;
  if (strokeCount != nullptr) *strokeCount = 0;
  if (patch == nullptr || maps == nullptr || strokes == nullptr || word == nullptr || W <= 0 || H <= 0 || W > D ||
      H > D || W >= AO_CHINESE_MAX_SIDE || H >= AO_CHINESE_MAX_SIDE)
    return 0;
  Extractor x;
  x.patch = reinterpret_cast<uint8_t*>(patch);
  const int64_t plane = static_cast<int64_t>(H) * D;
  for (int i = 0; i < 9; ++i) x.map[i] = reinterpret_cast<uint8_t*>(maps) + i * plane;
  x.W = W;
  x.H = H;
  x.D = D;
  x.p = penWidth;
  x.strokes = strokes;
  x.word = word;
  AOBuildStrokeMaps(x.patch, reinterpret_cast<uint8_t*>(maps), W, H, D);
  // The straight pass covers the whole patch before the slanted one starts. Merging the two loops
  // would let slanted traces run over cells not yet marked and search links in an unfinished list
  // of straight strokes.
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      if (x.at(AO_MAP_EL, r, c) == 255) x.Straight(kVertical, r, c);
      if (x.at(AO_MAP_ET, r, c) == 255) x.Straight(kHorizontal, r, c);
      if (x.at(AO_MAP_EB, r, c) == 255) x.Straight(kBottom, r, c);
    }
  }
  x.k = x.j;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      if (x.at(AO_MAP_EUL, r, c) == 255) x.Slanted(true, r, c);
      if (x.at(AO_MAP_ELL, r, c) == 255) x.Slanted(false, r, c);
    }
  }
  x.Statistics();
  if (strokeCount != nullptr) *strokeCount = x.k;
  return 0;
}

// Grows the ink region around a stroke end, finds the strongest horizontal and vertical runs in
// it, picks the straight strokes that match them and sets one bit per side where one is met.
// Arguments that fail the checks leave the byte at 0.
void AOFindEndLinks(const uint8_t* patch, const uint8_t* RH, const uint8_t* RV, const uint8_t* RR, const uint8_t* RF,
                    int D, int W, int H, const AOStroke* strokes, int j, const AOStroke* stroke, int endRow,
                    int endCol, int windowTop, int windowLeft, int windowRows, int windowCols, uint8_t* linkByte,
                    uint8_t* scratch) {
  if (linkByte == nullptr) return;
  *linkByte = 0;
  if (patch == nullptr || RH == nullptr || RV == nullptr || RR == nullptr || RF == nullptr || stroke == nullptr ||
      scratch == nullptr || windowRows <= 0 || windowCols <= 0 || stroke->count < 1 ||
      stroke->count > AO_STROKE_POINTS)
    return;
  const int wBottom = windowTop + windowRows - 1, wRight = windowLeft + windowCols - 1;
  if (windowTop < 0 || windowLeft < 0 || wBottom >= H || wRight >= W || endRow < windowTop || endRow > wBottom ||
      endCol < windowLeft || endCol > wRight)
    return;
  auto idx = [D](int r, int c) { return static_cast<int64_t>(r) * D + c; };
  // Takes patch coordinates and shifts them to the window; the scratch uses the patch's stride, so
  // it can lie beside the patch in the same plane.
  auto S = [&](int r, int c) -> uint8_t& { return scratch[idx(r - windowTop, c - windowLeft)]; };
  auto ink = [&](int r, int c) { return r >= 0 && r < H && c >= 0 && c < W && patch[idx(r, c)] == AO_CELL_INK; };

  /* 1. Clear the window, mark the end. */
  for (int r = windowTop; r <= wBottom; ++r)
    for (int c = windowLeft; c <= wRight; ++c) S(r, c) = 0;
  S(endRow, endCol) = 1;
  const bool rising = stroke->type == AO_STROKE_RISING;
  const int r0 = stroke->rows[0], rL = stroke->rows[stroke->count - 1];
  const int c0 = stroke->cols[0], cL = stroke->cols[stroke->count - 1];
  // Row distances from the end to the stroke's last and first points; they tell which end of the
  // stroke is being examined.
  const int dLast = std::abs(endRow - rL), dFirst = std::abs(endRow - r0);

  /* 2-3. The ink region around the end, quarter by quarter. */
  int top = endRow, bottom = endRow, left = endCol, right = endCol;
  bool topEdge = false, bottomEdge = false, leftEdge = false, rightEdge = false;
  // One outward sweep per quarter. An ink cell joins when it is marked already or its neighbour
  // towards the end, in the same row or column, is marked. Ink reached only by turning back or
  // across a corner stays out of the region.
  const int quarters[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}}; /* up-right, up-left, down-left, down-right */
  for (const auto& q : quarters) {
    const int dy = q[0], dx = q[1];
    const int rEnd = dy < 0 ? windowTop : wBottom, cEnd = dx < 0 ? windowLeft : wRight;
    for (int r = endRow;; r += dy) {
      for (int c = endCol;; c += dx) {
        if (ink(r, c)) {
          const bool joins = S(r, c) != 0 || (c != endCol && S(r, c - dx) != 0) || (r != endRow && S(r - dy, c) != 0);
          if (joins) {
            S(r, c) = 1;
            if (dy < 0) {
              top = std::min(top, r);
              if (r == windowTop) topEdge = true;
            } else {
              bottom = std::max(bottom, r);
              if (r == wBottom) bottomEdge = true;
            }
            if (dx < 0) {
              left = std::min(left, c);
              if (c == windowLeft) leftEdge = true;
            } else {
              right = std::max(right, c);
              if (c == wRight) rightEdge = true;
            }
          }
        }
        if (c == cEnd) break;
      }
      if (r == rEnd) break;
    }
  }
  // A region that touches the window's edge may go on beyond it, so that limit opens to the patch
  // border. Otherwise long strokes whose middle lies outside the window would be rejected below.
  if (topEdge) top = 0;
  if (bottomEdge) bottom = H - 1;
  if (leftEdge) left = 0;
  if (rightEdge) right = W - 1;

  /* 4. Strongest horizontal and vertical runs of the region. */
  int w = 0, E = endRow, v = 0, V = endCol;
  for (int r = windowTop; r <= wBottom; ++r) {
    for (int c = windowLeft; c <= wRight; ++c) {
      if (S(r, c) == 0) continue;
      const int own = rising ? RR[idx(r, c)] : RF[idx(r, c)];
      const int h = RH[idx(r, c)], vv = RV[idx(r, c)];
      if (h > own && h > w) w = h, E = r;
      if (std::abs(c - endCol) <= windowRows && vv > own && vv > v) v = vv, V = c;
    }
  }
  /* No horizontal run: no horizontal link, and the end's own row splits the
   * vertical candidates. No vertical run: no vertical link. */

  /* 5. Candidates among the straight strokes. */
  const int most = std::max(windowRows, windowCols), half = most / 2;
  struct Cand {
    bool set = false;
    int row = 0, col = 0, firstCol = 0, value = 0;
    int dist = 0;
  };
  Cand lcand, rcand, lower, upper;
  // The starting distance is that of the patch corner on the respective side; a candidate must be
  // nearer than this, and later ones nearer than the best so far.
  lcand.dist = endRow + endCol;
  rcand.dist = (H - 1 - endRow) + (W - 1 - endCol);
  bool lowerRef = false, upperRef = false;
  int lowerValue = 0, upperValue = 0;
  // The column span covered by the ends of the accepted horizontal strokes, used when the vertical
  // links are added.
  int N = INT32_MAX, O = INT32_MIN;
  const bool steep = std::fabs(stroke->slant) < 0.3;
  const int qRow = stroke->rows[stroke->count / 4];
  const int midRow = stroke->rows[stroke->count / 2];
  for (int i = 0; i < j && strokes != nullptr; ++i) {
    const AOStroke& t = strokes[i];
    if (t.count < 1 || t.count > AO_STROKE_POINTS) continue;
    const int Y = t.rows[t.count / 2], X = t.cols[t.count / 2];
    if (Y < top || Y > bottom || X < left || X > right) continue;
    const int tr0 = t.rows[0], trL = t.rows[t.count - 1];
    if (t.type == AO_STROKE_HORIZONTAL &&
        (std::fabs(t.slant) < 0.6 || t.slant >= 4 || Y == E || Y + 1 == E)) {
      if (w == 0) continue;
      if (std::abs(E - Y) > half || std::abs(endRow - Y) > windowRows || std::abs(Y - endRow) >= most) continue;
      // Drops a bar at least as near to the stroke's other end. With rows 10 to 40 and the end at
      // row 41, a bar starting on row 20 is 20 from the last point and 10 from the first and is
      // skipped; one on row 38 stays.
      if ((dFirst >= dLast && std::abs(rL - tr0) >= std::abs(r0 - tr0)) ||
          (dFirst < dLast && std::abs(r0 - tr0) >= std::abs(rL - tr0)))
        continue;
      N = std::min({N, static_cast<int>(t.cols[0]), static_cast<int>(t.cols[t.count - 1])});
      O = std::max({O, static_cast<int>(t.cols[0]), static_cast<int>(t.cols[t.count - 1])});
      const int dist = std::abs(Y - endRow) + std::abs(X - endCol);
      Cand& side = X > endCol ? rcand : lcand;
      if (dist < side.dist) {
        side.set = true;
        side.row = Y;
        side.col = X;
        side.dist = dist;
      }
      continue;
    }
    if (t.type != AO_STROKE_VERTICAL || v == 0) continue;
    if (std::abs(V - X) > half || std::abs(endCol - X) > windowRows || std::abs(endCol - X) >= most) continue;
    // Near the first point only verticals at or right of the end are considered, near the last
    // point only those at or left of it, and at equal distances none.
    if (dFirst == dLast || (dFirst < dLast && X < endCol) || (dFirst > dLast && X > endCol)) continue;
    // A vertical stroke is stored along its left edge, so the run is also read one and two columns
    // further in, and the longest counts.
    int best = 0;
    for (int d = 0; d < 3; ++d)
      if (X + d < W) best = std::max<int>(best, RV[idx(Y, X + d)]);
    if (Y >= E) {
      if (Y == E) continue;
      // The candidate's run must be longer than its distance from the end, and also than the rows
      // left below the end unless the slant is under 0.3. It must then be no farther from column V
      // than the current choice and closer to v in length.
      if ((!steep && H - endRow >= best) || Y - endRow >= best || trL < qRow ||
          (lower.set && std::abs(lower.col - V) < std::abs(X - V)) ||
          (lowerRef && std::abs(v - best) >= std::abs(v - lowerValue)))
        continue;
      lower.set = true;
      lower.row = Y;
      lower.firstCol = t.cols[0];
      lower.value = best;
      lower.col = X;
      // The reference length outlives the candidate: if the test below clears the candidate again,
      // a later one must still match v better than this value.
      lowerRef = true;
      lowerValue = best;
      if (rising && !(X < cL || !ink(midRow, t.minCol - 1) || !ink(rL, t.minCol - 1))) lower.set = false;
    } else {
      if ((!steep && endRow >= best) || endRow - Y >= best || qRow < tr0 ||
          (upper.set && std::abs(upper.col - V) < std::abs(X - V)) ||
          (upperRef && std::abs(v - best) >= std::abs(v - upperValue)))
        continue;
      upper.set = true;
      upper.row = Y;
      upper.firstCol = t.cols[0];
      upper.value = best;
      upper.col = X;
      upperRef = true;
      upperValue = best;
    }
  }

  /* 6. A missing side of a horizontal stroke through the end is assumed. */
  if (lcand.set && !rcand.set && 2 * std::abs(lcand.col - endCol) < w / 2) {
    // With half = 6 and w = 40, a bar whose middle is 5 columns left of the end gets an assumed
    // right side at endCol + 12, and one 8 columns left gets endCol + 14. From 10 columns on
    // nothing is assumed.
    const int d = lcand.col - endCol;
    rcand.set = true;
    rcand.row = lcand.row;
    rcand.col = half < std::abs(d) ? endCol + std::abs(d) + half : endCol + 2 * half;
  } else if (rcand.set && !lcand.set) {
    // With half = 6 and w = 40, a right side at endCol + 10 gives a distance of 4 and an assumed
    // left side at endCol - 6.
    const int dist = std::abs(rcand.col - endCol - half);
    if (2 * dist < w / 2) {
      const int col = endCol - std::max(half, dist);
      if (c0 - cL < col) {
        lcand.set = true;
        lcand.row = rcand.row;
        lcand.col = col;
      }
    }
  }

  /* 7. The link byte. */
  uint8_t byte = 0;
  // The bar's run must be longer than the stroke's height in rows. The candidate's column must
  // carry the same run w on row E, and its own run must stay below 3w. The column checks come
  // first because an assumed side can lie off the patch.
  if (w > 0 && rL - r0 < w) {
    if (lcand.set && lcand.col > 0 && lcand.col < W && RH[idx(E, lcand.col)] == w &&
        RH[idx(lcand.row, lcand.col)] < 3 * w)
      byte |= AO_LINK_LEFT;
    if (rcand.set && rcand.col >= 0 && rcand.col < W - 1 && RH[idx(E, rcand.col)] == w &&
        RH[idx(rcand.row, rcand.col)] < 3 * w)
      byte |= AO_LINK_RIGHT;
  }
  if (v > 0) {
    // Column V must carry the same run v on the candidate's row. With links on both sides and no
    // other, the vertical must also start strictly inside the bar: for a span of 20 to 60, column
    // 40 passes and 60 does not.
    auto add = [&](const Cand& cnd, uint8_t bit) {
      if (!cnd.set || RV[idx(cnd.row, V)] != v) return;
      if (byte == (AO_LINK_LEFT | AO_LINK_RIGHT) && !(N < cnd.firstCol && cnd.firstCol < O)) return;
      byte |= bit;
    };
    add(lower, AO_LINK_BELOW);
    add(upper, AO_LINK_ABOVE);
  }
  *linkByte = byte;
}
