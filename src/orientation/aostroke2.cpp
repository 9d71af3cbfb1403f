/*
 * aostroke2.cpp - second-generation stroke helpers and the connecting tracers
 *
 *   Copying        CopyStroke, CopyStrokeEx
 *   Orientation    AssignStroke, AssignStrokeOri, FirstCheckConnectOri
 *   Corners        strokePointCheck
 *   Tracers        strokeConnectByUnClock, strokeConnectByUnClockEx,
 *                  StrokeDecomposeMaxDist
 *   Filing         AOFileStrokeRange, AOFitLineRange
 *   Geometry       AOChordDeviation, AOChordsParallel, AOLongerSlantedSet,
 *                  AOCompareDescending, AOPassThrough, AONoResult
 *
 * The tracers follow an edge chain with an anticlockwise preference: left,
 * down-left, down, down-right, right. strokeConnectByUnClock judges the whole
 * chain from its box and its row and column histograms: a straight chain
 * (box area at least five times the product of the fullest row and column)
 * that runs corner to corner is one stroke. Any other chain is cut where the
 * direction changes: walking its points from the third on, each point is
 * horizontal-like when its row holds more than twice as many chain points as
 * its column, vertical-like in the opposite case, balanced otherwise; the
 * first point whose class differs from the previous point's and at which
 * strokePointCheck allows a cut ends the stroke (the point itself stays in
 * it); when strokePointCheck refuses, the search goes on with the next
 * change. The cells after the cut are set back to 255 for a later trace.
 *
 * Every chain is bounded: at most AO_STROKE_MAX_COUNT points, and for the
 * first tracer at most AO_CHAIN_SPAN rows and columns (the histograms'
 * size); a step that would go beyond ends the chain and leaves its cells for
 * a later trace. The decomposition stops at AO_STROKE_MAX strokes.
 */
#include "orientation/aostroke2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"

namespace {

inline int R(const AOStroke* s, int i) { return s->rows[i]; }
inline int C(const AOStroke* s, int i) { return s->cols[i]; }
inline bool PointOk(int i) { return i >= 0 && i < AO_STROKE_POINTS; }

/* The steps of the tracers: left, down-left, down, down-right, right. */
constexpr int kStepRow[5] = {0, 1, 1, 1, 0};
constexpr int kStepCol[5] = {-1, -1, 0, 1, 1};

struct Box {
  int maxRow = 0, maxCol = 0, minRow = 255, minCol = 255;
  void Add(int r, int c) {
    maxRow = std::max(maxRow, r);
    maxCol = std::max(maxCol, c);
    minRow = std::min(minRow, r);
    minCol = std::min(minCol, c);
  }
};

Box BoxOf(const AOStroke* s, int from, int to) {
  Box b;
  for (int i = from; i <= to; ++i) b.Add(R(s, i), C(s, i));
  return b;
}

/* Row and column histograms of a chain over a window of AO_CHAIN_SPAN rows
 * and columns that slides to the chain's smallest row and column. */
struct SpanHistogram {
  int32_t counts[AO_CHAIN_SPAN] = {};
  int base = 0, low = 0, high = -1;
  /* False when v would widen the span beyond AO_CHAIN_SPAN. */
  bool Fits(int v) const {
    if (high < low) return true;
    return std::max(high, v) - std::min(low, v) < AO_CHAIN_SPAN;
  }
  void Add(int v) {
    if (high < low) {
      base = low = high = v;
    } else if (v < base) {
      const int shift = base - v;
      std::memmove(counts + shift, counts, sizeof(int32_t) * size_t(AO_CHAIN_SPAN - shift));
      std::memset(counts, 0, sizeof(int32_t) * size_t(shift));
      base = v;
    }
    low = std::min(low, v);
    high = std::max(high, v);
    ++counts[v - base];
  }
  int32_t At(int v) const { return v >= base && v - base < AO_CHAIN_SPAN ? counts[v - base] : 0; }
  /* The fullest entry, through a descending sort of a copy. */
  int32_t Largest() const {
    uint32_t copy[AO_CHAIN_SPAN];
    for (int i = 0; i < AO_CHAIN_SPAN; ++i) copy[i] = uint32_t(counts[i]);
    std::qsort(copy, AO_CHAIN_SPAN, sizeof copy[0], AOCompareDescending);
    return int32_t(copy[0]);
  }
};

/* -1 vertical-like, 1 horizontal-like, 0 balanced. */
int Balance(int32_t rowCount, int32_t colCount) {
  if (rowCount > 2 * colCount) return 1;
  if (colCount > 2 * rowCount) return -1;
  return 0;
}

/* Moves the start right along its row to the end of the run of 255-cells. */
int RunEnd(const uint8_t* map, int row, int col, int columns, int stride) {
  const uint8_t* line = map + int64_t{row} * stride;
  while (col + 1 < columns && line[col + 1] == 255) ++col;
  return col;
}

}  // namespace

/* ---- copying and orientation ---- */

void CopyStroke(AOStroke* dst, const AOStroke* src) {
  if (!dst || !src) return;
  const int n = std::clamp(src->count, 0, AO_STROKE_POINTS);
  std::memmove(dst->rows, src->rows, size_t(n));
  std::memmove(dst->cols, src->cols, size_t(n));
  dst->maxRow = src->maxRow;
  dst->maxCol = src->maxCol;
  dst->minRow = src->minRow;
  dst->minCol = src->minCol;
  dst->type = src->type;
  dst->slant = src->slant;
  dst->count = src->count;
}

void CopyStrokeEx(AOStroke* stroke, const AOStroke* points, int start, int end) {
  if (!stroke || !points) return;
  if (end < start || start < 0 || !PointOk(end)) {
    stroke->count = 0; /* nothing to copy */
    return;
  }
  const int n = end - start + 1;
  std::memmove(stroke->rows, points->rows + start, size_t(n));
  std::memmove(stroke->cols, points->cols + start, size_t(n));
  const Box b = BoxOf(stroke, 0, n - 1);
  stroke->count = n;
  AssignStroke(stroke, b.maxRow, b.maxCol, b.minRow, b.minCol, n, 0);
}

void AssignStroke(AOStroke* stroke, int maxRow, int maxCol, int minRow, int minCol, int count, int pos) {
  if (!stroke) return;
  stroke->maxRow = uint8_t(maxRow);
  stroke->maxCol = uint8_t(maxCol);
  stroke->minRow = uint8_t(minRow);
  stroke->minCol = uint8_t(minCol);
  stroke->count = count;
  AssignStrokeOri(stroke, pos);
}

void AssignStrokeOri(AOStroke* stroke, int pos) {
  if (!stroke) return;
  const int n = stroke->count;
  /* Every point read must be a stored point. */
  if (n < 1 || n > AO_STROKE_POINTS || pos < 0 || pos >= n) return;
  double slant;
  if (n > 4) {
    const int a = pos + 1, b = n - 2;
    if (!PointOk(a)) return;
    OV_LOG(2, "[%s:%d] x1=%d, y1=%d, x2=%d, y2=%d\n", __FILE_NAME__, __LINE__, R(stroke, a), C(stroke, a),
           R(stroke, b), C(stroke, b));
    slant = C(stroke, a) == C(stroke, b) ? 1000.0
                                         : double(R(stroke, a) - R(stroke, b)) / double(C(stroke, a) - C(stroke, b));
    OV_LOG(2, "[%s:%d] slant=%f\n", __FILE_NAME__, __LINE__, slant);
  } else {
    if (C(stroke, pos) == C(stroke, n - 1)) {
      stroke->slant = 1000.0;
      stroke->type = AO_STROKE_VERTICAL;
      return;
    }
    slant = double(R(stroke, pos) - R(stroke, n - 1)) / double(C(stroke, pos) - C(stroke, n - 1));
  }
  stroke->slant = slant;
  int type;
  if (std::abs(slant) < 0.176) type = AO_STROKE_HORIZONTAL;
  else if (slant > 0.17 && slant < 5.67) type = AO_STROKE_FALLING;
  else if (slant > -5.67 && slant < -0.17) type = AO_STROKE_RISING;
  else type = AO_STROKE_VERTICAL;
  /* Corrections from point 0 and point n - 2 (n >= 2 here). */
  const int rowGap = std::abs(R(stroke, 0) - R(stroke, n - 2));
  const int colGap = std::abs(C(stroke, 0) - C(stroke, n - 2));
  if ((type == AO_STROKE_FALLING && slant < 1) || (type == AO_STROKE_RISING && slant >= -1)) {
    if (rowGap <= 1) type = AO_STROKE_HORIZONTAL;
  } else if ((type == AO_STROKE_FALLING && slant > 1) || (type == AO_STROKE_RISING && slant < -1)) {
    if (colGap <= 1) type = AO_STROKE_VERTICAL;
  } else if (type == AO_STROKE_FALLING && slant == 1) {
    if (rowGap <= 1) type = AO_STROKE_HORIZONTAL;
    else if (colGap <= 1) type = AO_STROKE_VERTICAL;
  }
  stroke->type = uint8_t(type);
}

int FirstCheckConnectOri(int r1, int c1, int r2, int c2, int r3, int c3, int r4, int c4, double threshold) {
  const int64_t a1 = int64_t{r2} - r1, b1 = int64_t{c2} - c1, a2 = int64_t{r4} - r3, b2 = int64_t{c4} - c3;
  const int64_t n1 = a1 * a1 + b1 * b1, n2 = a2 * a2 + b2 * b2;
  if (n1 == 0 || n2 == 0) return 0;
  const double dot = double(a1 * a2 + b1 * b2);
  return dot * dot >= threshold * (double(n1) * double(n2)) ? 1 : 0;
}

int strokePointCheck(const AOStroke* s, int pos) {
  if (!s) return 1;
  const int n = s->count;
  if (n > AO_STROKE_POINTS) return 1;
  const int r0 = R(s, 0), c0 = C(s, 0);
  if (!(pos > 1 && pos < n - 2)) return 1;
  const int rL = R(s, n - 1), cL = C(s, n - 1);
  if (!(rL - r0 > 1 && cL - c0 > 1)) return 1;
  const int r = R(s, pos), c = C(s, pos);
  const int rp = R(s, pos - 1), cp = C(s, pos - 1), rn = R(s, pos + 1), cn = C(s, pos + 1);
  const int r1 = R(s, 1), c1 = C(s, 1), rM = R(s, n - 2), cM = C(s, n - 2);
  /* 2. The neighbours differ in both row and column. */
  if (rp != rn && cp != cn) {
    const int toPrev = std::abs(r - rp) + std::abs(c - cp), toNext = std::abs(r - rn) + std::abs(c - cn);
    if (toPrev < toNext) {
      if (r == rp) {
        if ((rn == R(s, pos + 2) && 2 * (cL - c) < c - c0) || (rn != R(s, pos + 2) && (r0 != r1 || rL != rM)))
          return 0;
      } else if (c != cp || (cn == C(s, pos + 2) && 2 * (rL - r) < r - r0) ||
                 (cn != C(s, pos + 2) && !(c0 == c1 && cL == cM))) {
        return 0;
      }
    } else if (r == rn) {
      if (rp != R(s, pos - 2) && (r0 != r1 || rL != rM)) return 0;
    } else if (c != cn || (cp != C(s, pos - 2) && (c0 != c1 || cL != cM))) {
      return 0;
    }
  }
  /* 3. The legs to the second and the last but one point. */
  const int sIdx = n < 5 ? 0 : 1, eIdx = n < 5 ? n - 1 : n - 2;
  const int64_t a1 = R(s, sIdx) - r, b1 = C(s, sIdx) - c, a2 = R(s, eIdx) - r, b2 = C(s, eIdx) - c;
  if ((a1 == 0 && b2 == 0) || (b1 == 0 && a2 == 0)) return 0;
  if (a1 * b1 != 0 && a2 * b2 != 0) {
    if (a1 * b1 * a2 * b2 < 0 && (std::llabs(a1) > 1 || std::llabs(a2) > 1))
      return (std::llabs(b1) <= 1 && std::llabs(b2) <= 1) ? 1 : 0;
    return 1;
  }
  if (a1 * b1 == 0 && a2 * b2 == 0) return 1;
  /* 4. One leg straight: the rule on columns, or on rows. */
  const bool onColumns = a1 != 0 && a2 != 0;
  auto at = [&](int i) { return onColumns ? C(s, i) : R(s, i); };
  const int v = at(pos), vPrev = at(pos - 1), vNext = at(pos + 1);
  if (pos <= 3 || (at(n - 1) == at(n - 2) && at(0) == at(1))) return 1;
  if (vNext == v) {
    if (vPrev != v && vPrev != at(pos - 2)) return at(0) == at(1) ? 1 : 0;
    return 1;
  }
  if (vPrev != v) return 0;
  if (at(pos + 2) == vNext) return 1;
  return at(n - 1) == at(n - 2) ? 1 : 0;
}

/* ---- the tracers ---- */

int strokeConnectByUnClock(uint8_t* edgeMap, int row, int col, int columns, int rows, int stride, AOStroke* stroke) {
  if (!edgeMap || !stroke || columns <= 0 || rows <= 0 || stride < columns || row < 0 || row >= rows || col < 0 ||
      col >= columns || columns > 256 || rows > 256)
    return 0;
  auto cell = [&](int r, int c) -> uint8_t& { return edgeMap[int64_t{r} * stride + c]; };
  /* 1. Start. */
  int sr = row, sc = col;
  if (row + 1 < rows && col >= 1 && cell(row + 1, col - 1) == 255) sc = RunEnd(edgeMap, row, col, columns, stride);
  InitialStroke(stroke, 200);
  stroke->rows[0] = uint8_t(sr);
  stroke->cols[0] = uint8_t(sc);
  cell(sr, sc) = 60;
  SpanHistogram rowHist, colHist;
  rowHist.Add(sr);
  colHist.Add(sc);
  /* 2. Trace. */
  int n = 1, r = sr, c = sc;
  while (n < AO_STROKE_MAX_COUNT) {
    int k = 0;
    for (; k < 5; ++k) {
      const int nr = r + kStepRow[k], nc = c + kStepCol[k];
      if (nr < rows && nc < columns && nc >= 1 && cell(nr, nc) == 255) break;
    }
    if (k == 5) break;
    const int nr = r + kStepRow[k], nc = c + kStepCol[k];
    if (!rowHist.Fits(nr) || !colHist.Fits(nc)) break; /* the histograms' span */
    r = nr;
    c = nc;
    cell(r, c) = 128;
    stroke->rows[n] = uint8_t(r);
    stroke->cols[n] = uint8_t(c);
    rowHist.Add(r);
    colHist.Add(c);
    ++n;
  }
  /* 3. Chains of no step or of one. */
  if (n == 1) {
    cell(sr, sc) = 20;
    return 0;
  }
  if (n == 2) {
    cell(sr, sc) = 255;
    cell(row, col) = 20;
    return 0;
  }
  /* 4. Judge the chain. */
  Box b = BoxOf(stroke, 0, n - 1);
  const int64_t rowExtent = b.maxRow - b.minRow, colExtent = b.maxCol - b.minCol;
  const int64_t straightness = 5 * int64_t{rowHist.Largest()} * colHist.Largest();
  const bool straight = colExtent * rowExtent >= straightness;
  const int r0 = R(stroke, 0), c0 = C(stroke, 0), rL = R(stroke, n - 1), cL = C(stroke, n - 1);
  const bool startCorner = (r0 == b.minRow || r0 == b.maxRow) && (c0 == b.minCol || c0 == b.maxCol);
  const bool oppositeEnd = rL == (r0 == b.minRow ? b.maxRow : b.minRow) && cL == (c0 == b.minCol ? b.maxCol : b.minCol);
  stroke->count = n;
  int kept = n, result = 1;
  if (!(straight && (!startCorner || oppositeEnd))) {
    int previous = Balance(rowHist.At(R(stroke, 1)), colHist.At(C(stroke, 1)));
    for (int i = 2; i < n; ++i) {
      const int now = Balance(rowHist.At(R(stroke, i)), colHist.At(C(stroke, i)));
      if (now != previous && strokePointCheck(stroke, i) == 0) {
        kept = i + 1;
        break;
      }
      previous = now;
    }
    if (kept < n) {
      for (int i = kept; i < n; ++i) cell(R(stroke, i), C(stroke, i)) = 255;
      b = BoxOf(stroke, 0, kept - 1);
      result = 2;
    }
  }
  AssignStroke(stroke, b.maxRow, b.maxCol, b.minRow, b.minCol, kept, 0);
  return result;
}

int strokeConnectByUnClockEx(const uint8_t* patch, uint8_t* edgeMap, int row, int col, int columns, int rows,
                             int stride, AOStroke* strokes, int strokesSoFar, AOWord* word) {
  if (!patch || !edgeMap || !strokes || !word || columns <= 0 || rows <= 0 || stride < columns || row < 0 ||
      row >= rows || col < 0 || col >= columns || columns > 256 || rows > 256 || strokesSoFar < 0 ||
      strokesSoFar >= AO_STROKE_MAX)
    return 0;
  AOStroke* stroke = strokes + strokesSoFar;
  auto cell = [&](int r, int c) -> uint8_t& { return edgeMap[int64_t{r} * stride + c]; };
  auto ink = [&](int r, int c) { return patch[int64_t{r} * stride + c]; };
  /* 1. Start. */
  int sr = row, sc = col;
  if (row + 1 < rows && col >= 1 && col + 1 < columns && cell(row + 1, col - 1) == 255 && cell(row, col + 1) == 255)
    sc = RunEnd(edgeMap, row, col, columns, stride);
  InitialStroke(stroke, 200);
  stroke->index = strokesSoFar;
  stroke->rows[0] = uint8_t(sr);
  stroke->cols[0] = uint8_t(sc);
  cell(sr, sc) = 60;
  Box b;
  b.Add(sr, sc);
  /* 2. Trace, the last direction first. */
  const uint8_t startValue = ink(sr, sc);
  int n = 1, r = sr, c = sc, last = -1;
  while (n < AO_STROKE_MAX_COUNT) {
    int order[6], m = 0;
    if (last >= 0) order[m++] = last;
    for (int k = 0; k < 5; ++k) order[m++] = k;
    int k = -1;
    for (int t = 0; t < m && k < 0; ++t) {
      const int nr = r + kStepRow[order[t]], nc = c + kStepCol[order[t]];
      if (nr < rows && nc >= 0 && nc < columns && cell(nr, nc) == 255) k = order[t];
    }
    if (k < 0) break;
    r += kStepRow[k];
    c += kStepCol[k];
    cell(r, c) = 128;
    stroke->rows[n] = uint8_t(r);
    stroke->cols[n] = uint8_t(c);
    b.Add(r, c);
    ++n;
    last = k;
    const bool diagonal = kStepRow[k] != 0 && kStepCol[k] != 0;
    if (diagonal && ink(r, c) != startValue && ink(r, c) == 0) break;
  }
  if (n == 1) {
    cell(sr, sc) = 20;
    return 0;
  }
  stroke->count = n;
  stroke->runLength = n;
  for (int i = 0; i < n; ++i) stroke->leftArea[i] = stroke->rightArea[i] = 0;
  AssignStrokeOri(stroke, 0);
  auto fileNew = [&]() {
    AOFileStroke(stroke, b.maxRow, b.maxCol, b.minRow, b.minCol, n, 0, word, columns, 100);
    return 1;
  };
  /* 3. A chain that touches nothing traced before is a new stroke. */
  auto traced = [&](int rr, int cc) { return rr >= 0 && cc >= 0 && cc < columns && cell(rr, cc) != 0; };
  if (strokesSoFar == 0 ||
      !(traced(sr, sc - 1) || traced(sr - 1, sc - 1) || traced(sr - 1, sc) || traced(sr - 1, sc + 1)))
    return fileNew();
  /* 4. An earlier stroke whose last point touches the start and that this
   * chain continues takes the chain. */
  const int r0 = R(stroke, 0), c0 = C(stroke, 0), r1 = R(stroke, 1), c1 = C(stroke, 1);
  const int rL = R(stroke, n - 1), cL = C(stroke, n - 1);
  auto slope = [](int dr, int dc) { return dc == 0 ? 1000 : std::abs(8 * dr / dc); };
  for (int k = strokesSoFar - 1; k >= 0; --k) {
    AOStroke* e = strokes + k;
    const int en = e->count;
    if (en < 1 || en > AO_STROKE_POINTS) continue;
    const int er = R(e, en - 1), ec = C(e, en - 1);
    if (std::abs(er - sr) > 1 || std::abs(ec - sc) > 1) continue;
    bool continues;
    if (en < 5 || n < 5) {
      const bool chainWide = b.maxCol - b.minCol > b.maxRow - b.minRow;
      const bool chainTall = b.maxRow - b.minRow > b.maxCol - b.minCol;
      const bool earlierWide = e->maxCol - e->minCol > e->maxRow - e->minRow;
      const bool earlierTall = e->maxRow - e->minRow > e->maxCol - e->minCol;
      continues = (chainWide && earlierWide) || (chainTall && earlierTall);
    } else if (e->type == AO_STROKE_HORIZONTAL) {
      continues = r0 == R(e, 0) || r1 == R(e, 0);
    } else if (e->type == AO_STROKE_VERTICAL) {
      continues = c0 == C(e, 0) || c1 == C(e, 0);
    } else if (e->type == AO_STROKE_RISING || e->type == AO_STROKE_FALLING) {
      const bool direction = e->type == AO_STROKE_RISING ? cL < c0 : cL > c0;
      const int mine = slope(rL - r0, cL - c0), theirs = slope(er - R(e, 0), ec - C(e, 0));
      continues = direction && ((mine == 0 && theirs == 0) || (mine == 1000 && theirs == 1000) ||
                                std::abs(mine - theirs) <= 9);
    } else {
      continues = false;
    }
    if (!continues || en + n > AO_STROKE_MAX_COUNT) continue;
    for (int i = 0; i < n; ++i) {
      e->rows[en + i] = stroke->rows[i];
      e->cols[en + i] = stroke->cols[i];
      e->leftArea[en + i] = e->leftArea[en - 1];
      e->rightArea[en + i] = e->rightArea[en - 1];
    }
    cell(sr, sc) = 128;
    const int joined = en + n;
    AOFileStroke(e, std::max<int>(e->maxRow, b.maxRow), std::max<int>(e->maxCol, b.maxCol),
                 std::min<int>(e->minRow, b.minRow), std::min<int>(e->minCol, b.minCol), joined, 0, word, columns,
                 100);
    return 0;
  }
  return fileNew();
}

void StrokeDecomposeMaxDist(const uint8_t* patch, uint8_t* edgeMap, AOStroke* strokes, int* count, AOWord* word,
                            int columns, int rows, int stride) {
  if (count) *count = 0;
  if (!patch || !edgeMap || !strokes || !count || !word || columns <= 0 || rows <= 0 || stride < columns) return;
  InitialAOWord(word);
  int k = 0;
  for (int r = 0; r < rows && k < AO_STROKE_MAX; ++r)
    for (int c = 0; c < columns && k < AO_STROKE_MAX; ++c) {
      if (edgeMap[int64_t{r} * stride + c] != 255) continue;
      if (strokeConnectByUnClockEx(patch, edgeMap, r, c, columns, rows, stride, strokes, k, word) == 1 &&
          strokes[k].count > 1)
        ++k;
    }
  if (k == AO_STROKE_MAX) OV_LOG(2, "stroke array full at %d strokes\n", k);
  *count = k;
}

/* ---- filing over a range ---- */

int AOFitLineRange(const AOStroke* stroke, int start, int end, double* slope, double* intercept) {
  if (!stroke || start < 0 || end < start || !PointOk(end)) return AOFitLine(nullptr, 0, slope, intercept);
  /* The range moved to the front of a scratch stroke. */
  static_assert(sizeof(AOStroke) < 16384, "scratch stroke on the stack");
  AOStroke range;
  const int n = end - start + 1;
  std::memcpy(range.rows, stroke->rows + start, size_t(n));
  std::memcpy(range.cols, stroke->cols + start, size_t(n));
  return AOFitLine(&range, n, slope, intercept);
}

int AOFileStrokeRange(AOStroke* stroke, int start, int end, int maxRow, int maxCol, int minRow, int minCol,
                      int count, int reserved, AOWord* word, int patchWidth, int penWidth) {
  if (!stroke || !word || start < 0 || end < start || !PointOk(end) || stroke->index < 0 ||
      stroke->index >= AO_STROKE_MAX)
    return -1;
  /* Points start..end to the front; the profiles counted from the point
   * before start. */
  const int n = end - start + 1;
  const int before = start - 1;
  auto rebase = [&](int32_t* profile) {
    const int32_t origin = before >= 0 ? profile[before] : 0;
    for (int i = 0; i < n; ++i) profile[i] = profile[start + i] - origin;
  };
  if (start > 0) {
    std::memmove(stroke->rows, stroke->rows + start, size_t(n));
    std::memmove(stroke->cols, stroke->cols + start, size_t(n));
    std::memmove(stroke->thickness, stroke->thickness + start, sizeof(int32_t) * size_t(n));
    for (int32_t* profile : {stroke->leftArea, stroke->rightArea, stroke->topArea, stroke->bottomArea,
                             stroke->leftSteps, stroke->rightSteps, stroke->straightSteps})
      rebase(profile);
  }
  (void)count; /* the kept points are counted from the range */
  /* Bow, slant, bend class and lists as AOFileStroke; the best stroke of the
   * kind by point count instead of run length. */
  int32_t* slot = AOWordBestSlot(word, stroke->type);
  const int32_t bestBefore = slot ? *slot : 0, allBefore = word->bestAll;
  const int rc = AOFileStroke(stroke, maxRow, maxCol, minRow, minCol, n, reserved, word, patchWidth, penWidth);
  if (rc != 0) return rc;
  word->bestAll = allBefore;
  if (slot) {
    const AOStroke* base = stroke - stroke->index;
    *slot = bestBefore;
    if (bestBefore >= 0 && bestBefore < AO_STROKE_MAX) {
      const AOStroke& held = base[bestBefore];
      const bool empty = bestBefore == 0 && stroke->index != 0 && held.type != stroke->type;
      if (empty || stroke->count >= held.count) *slot = stroke->index;
    }
  }
  return 0;
}

/* ---- geometry ---- */

int64_t AOChordDeviation(int a, int b, int c, int d, int e, int g) {
  return std::llabs((int64_t{a} - e) * (int64_t{d} - g) - (int64_t{b} - g) * (int64_t{c} - e));
}

int AOChordsParallel(const AOStroke* s1, const AOStroke* s2) {
  if (!s1 || !s2 || s1->count < 1 || s2->count < 1 || s1->count > AO_STROKE_POINTS || s2->count > AO_STROKE_POINTS)
    return 0;
  const int64_t a1 = R(s1, s1->count - 1) - R(s1, 0), b1 = C(s1, s1->count - 1) - C(s1, 0);
  const int64_t a2 = R(s2, s2->count - 1) - R(s2, 0), b2 = C(s2, s2->count - 1) - C(s2, 0);
  const int64_t n1 = a1 * a1 + b1 * b1, n2 = a2 * a2 + b2 * b2;
  if (n1 == 0 || n2 == 0) return 0;
  const double dot = double(a1 * a2 + b1 * b2);
  return dot * dot > 0.7 * double(n1) * double(n2) ? 1 : 0;
}

const AOStroke* AOLongerSlantedSet(const AOStroke* set1, int count1, const AOStroke* set2, int count2) {
  auto longest = [](const AOStroke* set, int count) {
    int best = 0;
    for (int i = 0; set && i < count; ++i)
      if (set[i].type == AO_STROKE_RISING || set[i].type == AO_STROKE_FALLING) best = std::max(best, set[i].count);
    return best;
  };
  const int l1 = longest(set1, count1);
  return l1 >= longest(set2, count2) && l1 > 0 ? set1 : set2;
}

int AOCompareDescending(const void* a, const void* b) {
  return static_cast<int>(*static_cast<const uint32_t*>(b) - *static_cast<const uint32_t*>(a));
}

const void* AOPassThrough(const void* p, int /*n*/) { return p; }

int AONoResult() { return 0; }
