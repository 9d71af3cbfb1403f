/*
 * aostrokecode.cpp - stroke codes, class types and debug sketches
 *
 *   Codes          AssignCodeOri, OnlyStrokeIntegrate, StrokeIntegrate,
 *                  CrossTemplate
 *   Measures       CheckOverlap, strokeAnalysis, strokeAnalysisEx,
 *                  FindClassType, TakePStrokeCheck, AOCutStrokeTail,
 *                  AOVerticalMeetsRising, StrokeAnalysis
 *   Sketches       DrawStrokeSection, AODrawMatchBox, AODrawStrokeSketch,
 *                  AOStrokeCodeReset
 *
 * A code describes one junction: a rising stroke that ends on a vertical
 * one (the pair of FindClassType, class 1) becomes a code whose bits say
 * where each of the two strokes lies seen from the junction point; a
 * falling stroke with a short down-left partner becomes the fixed code 0xD0.
 *
 * AOVerticalMeetsRising keeps the reference point of the older routine: the
 * first vertical stroke is read at its first point, every later one at its
 * first point when it does not start above the previous reference, else at
 * index `count`, one past its last point, which is read as the last point.
 *
 * The sketches keep their images in this unit (not locked, as all debug
 * state of the stroke path) and are drawn only while image dumps are on;
 * their folders "Sketch" and "SketchS" are made 0700 in the debug folder.
 */
#include "orientation/aostrokecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "orientation/aoanalysis.h"

namespace {

inline int R(const AOStroke* s, int i) { return s->rows[i]; }
inline int C(const AOStroke* s, int i) { return s->cols[i]; }
// Points 0 and count - 1 exist only for strokes that pass this test. LastRow and LastCol do not
// repeat it and would read index -1 at count 0, so every caller tests first.
inline bool Counted(const AOStroke* s) { return s && s->count >= 1 && s->count <= AO_STROKE_POINTS; }
inline int MidRow(const AOStroke* s) { return (s->minRow + s->maxRow) / 2; }
inline int MidCol(const AOStroke* s) { return (s->maxCol + s->minCol) / 2; }
inline int LastRow(const AOStroke* s) { return R(s, s->count - 1); }
inline int LastCol(const AOStroke* s) { return C(s, s->count - 1); }

/* The code flag of AssignCodeOri. */
int g_codeFlag = 0;

/* The library-wide images of the sketches. */
struct SketchImage {
  uint8_t* pixels = nullptr;
  // Size in bytes of the allocation behind pixels, which can exceed width * height * 3 once a
  // smaller patch reuses the buffer.
  uint64_t capacity = 0;
  int width = 0, height = 0;
  // There is no destructor, so an owner must call this itself, also for a local image. Clearing
  // the fields lets the next MakeColourCopy start from an empty image.
  void Release() {
    FreeMemoryInternal(pixels);
    pixels = nullptr;
    capacity = 0;
    width = height = 0;
  }
};
SketchImage g_matchImage, g_sketchImage;

bool ImageDumpsOn() { return (nDebugLevel & OV_DEBUG_IMAGES) != 0; }

/* A 24-bit copy of the gray patch into image (grown when too small). */
bool MakeColourCopy(SketchImage& image, const uint8_t* patch, int width, int height, int stride) {
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3;
  // The new buffer is obtained before the old one is freed, so a failed allocation leaves image as
  // it was, with its old pixels and size still matching.
  if (bytes > image.capacity) {
    uint8_t* grown = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
    if (!grown) return false;
    FreeMemoryInternal(image.pixels);
    image.pixels = grown;
    image.capacity = bytes;
  }
  image.width = width;
  image.height = height;
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels + (y * width + x) * 3;
      p[0] = p[1] = p[2] = patch[y * stride + x];
    }
  return true;
}

// Cells outside the image are dropped here, so the sketches can pass box edges and stroke points
// without clipping them first.
void Paint(SketchImage& image, int row, int col, const uint8_t (&rgb)[3]) {
  if (row < 0 || col < 0 || row >= image.height || col >= image.width) return;
  std::memcpy(image.pixels + (int64_t{row} * image.width + col) * 3, rgb, 3);
}

bool PatchOk(const uint8_t* patch, int width, int height, int stride) {
  return patch && width > 0 && height > 0 && stride >= width;
}

/* trunc() of a double that must be a sane coordinate; far values and NaN
 * come back as a value outside every patch. */
int64_t Trunc(double v) {
  // The comparison is negated so that NaN, which fails every comparison, takes this branch too.
  // The value returned is far below 0 and therefore fails the "at least 0" range tests in
  // TakePStrokeCheck, where a division by zero can yield infinity or NaN.
  if (!(std::fabs(v) < 1e9)) return INT64_MIN / 2;
  return static_cast<int64_t>(v);
}

// Each kind has one bit for either side of the junction, and a stroke that runs through it gets
// both. With the junction at row 10, a vertical box of rows 10..20 gives 64, rows 4..10 give 4,
// and rows 4..20 give 68 = 64 + 4. An unlisted kind adds no bits.
int CodeBit(int row, int col, int maxRow, int maxCol, int minRow, int minCol, int kind) {
  switch (kind) {
    case AO_STROKE_HORIZONTAL:
      return minCol >= col ? 1 : maxCol > col ? 17 : 16;
    case AO_STROKE_VERTICAL:
      return minRow >= row ? 64 : maxRow > row ? 68 : 4;
    case AO_STROKE_RISING:
      // A slanted stroke whose box is one row high has no rows above or below to compare, so its
      // column decides instead.
      if (maxRow == minRow) return minCol < col ? 32 : 2;
      return minRow >= row ? 32 : maxRow > row ? 34 : 2;
    case AO_STROKE_FALLING:
      if (maxRow == minRow) return minCol < col ? 128 : 8;
      return minRow >= row ? 128 : maxRow > row ? 136 : 8;
    default:
      return 0;
  }
}

/* The farthest inner point from the chord of points from..last. */
int FarthestFromChord(const AOStroke* s, int from, int* index) {
  const int last = s->count - 1;
  const int64_t r0 = R(s, from), c0 = C(s, from), rL = R(s, last), cL = C(s, last);
  int64_t best = 0;
  int at = -1;
  for (int i = from + 1; i < last; ++i) {
    const int64_t ri = R(s, i), ci = C(s, i);
    // This cross product is twice the area of the triangle formed by the point and the chord's
    // ends. The chord is the same for all points, so the largest area is also the largest
    // distance, with no division or root needed.
    int64_t d = std::llabs((r0 - ri) * (cL - ci) - (rL - ri) * (c0 - ci));
    // Points on the edge of the stroke's box get a bonus of one fifth, so 100 counts as 120 and
    // beats an inner point at 115.
    if (ci == s->maxCol || ci == s->minCol || ri == s->minRow || ri == s->maxRow) d += d / 5;
    if (d > best) {
      best = d;
      at = i;
    }
  }
  // No point was off the chord: the stroke is straight, has no inner point after `from`, or starts
  // and ends in the same cell, which makes every product 0. *index is left untouched, so callers
  // must look at the return value first.
  if (at < 0) return 0;
  *index = at;
  return 1;
}

// Walks the strokes once and appends a code for each accepted junction. The list is closed by an
// entry whose mark is 255. That entry is not counted in *codeCount but takes a slot, so an array
// of `capacity` entries holds at most capacity - 1 codes.
int Integrate(const AOStroke* strokes, const int* count, AOStrokeCode* codes, int capacity, int* codeCount,
              int width, int height, bool withWeight) {
  // Cleared before the arguments are checked, so a caller that ignores the -4 still sees an empty
  // list.
  if (codeCount) *codeCount = 0;
  if (!strokes || !count || !codes || !codeCount || capacity < 1) return -4;
  const int n = std::clamp(*count, 0, AO_STROKE_MAX);
  int k = 0;
  codes[0].mark = 255;
  for (int i = 0; i < n && k + 1 < capacity; ++i) {
    const AOStroke* q = strokes + i;
    // Strokes of five points or fewer never open a junction, though they can still be a partner or
    // refuse one below.
    if (!Counted(q) || q->count <= 5) continue;
    int partner = -1;
    if (q->type == AO_STROKE_RISING && FindClassType(q, strokes, n, &partner) == 1 && partner >= 0 &&
        partner < n && TakePStrokeCheck(q, width, height) == 1) {
      const AOStroke* p = strokes + partner;
      if (!Counted(p)) continue;
      bool refused = false;
      // Looks for a stroke that speaks against the pair: a falling one under the rising stroke or
      // beside the junction, a second vertical in the partner's columns, or any stroke that starts
      // within one cell of q's last point. The last test runs for q and the partner as well, so a
      // partner starting right at that end refuses the pair.
      for (int j = 0; j < n && !refused; ++j) {
        const AOStroke* u = strokes + j;
        if (!Counted(u)) continue;
        const bool falling = u->type == AO_STROKE_FALLING;
        const int uMidC = MidCol(u), uMidR = MidRow(u);
        if (falling && u->minRow >= q->maxRow &&
            ((q->minCol < uMidC && uMidC < q->maxCol) || (u->minCol < MidCol(q) && MidCol(q) < u->maxCol)))
          refused = true;
        else if (falling && ((p->minCol >= u->maxCol && p->minRow < uMidR && uMidR < p->maxRow) ||
                             (q->minRow <= uMidR && uMidR <= q->maxRow && uMidC < p->maxCol)))
          refused = true;
        else if (u->type == AO_STROKE_VERTICAL && j != partner && p->minCol <= uMidC && uMidC <= p->maxCol)
          refused = true;
        else if (std::abs(R(u, 0) - LastRow(q)) <= 1 && std::abs(C(u, 0) - LastCol(q)) <= 1)
          refused = true;
      }
      OV_LOG(1, "rising stroke %d, vertical partner %d: %s\n", i, partner, refused ? "refused" : "coded");
      if (refused) continue;
      AOStrokeCode& code = codes[k];
      const int col = C(p, 0);
      int row = (R(p, 0) + MidRow(q)) / 2;
      // The junction takes the column of the partner's first point. Its row is halfway between
      // that point and the first point of q in the same column: rows 20 and 16 give 18. When q has
      // no point there, the middle row of its box, set above, stands in.
      for (int t = 0; t < q->count; ++t)
        if (C(q, t) == col) {
          row = (R(q, t) + R(p, 0)) / 2;
          break;
        }
      // The record keeps only the low 8 bits of the position, while the AssignCodeOri calls below
      // work with the full row and col.
      code.row = uint8_t(row);
      code.col = uint8_t(col);
      code.flags = 0;
      code.kind = 1;
      // The joint box has to be complete before the first AssignCodeOri call, which reads it back
      // from the code while flags is 0.
      code.maxRow = std::max(q->maxRow, p->maxRow);
      code.maxCol = std::max(q->maxCol, p->maxCol);
      code.minRow = std::min(q->minRow, p->minRow);
      code.minCol = std::min(q->minCol, p->minCol);
      if (withWeight) {
        // Tall codes near the left edge weigh most. At height 40 and minCol 2, 35 rows give 50, 32
        // rows give 40 and 30 rows give 30. From minCol 4 to 6 the most is 40, and beyond 6 it is
        // always 30.
        const int rows = code.maxRow - code.minRow + 1;
        code.weight = code.minCol > 3 ? ((code.minCol > 6 || rows < height - 9) ? 30 : 40)
                                      : (rows < height - 6 ? (rows < height - 9 ? 30 : 40) : 50);
      }
      // The mark is still 255 here and serves as the kind when AssignCodeOri handles the joint box
      // first. It is set to 0 only afterwards. By then q's bit is in flags, so the second call
      // adds nothing but the partner's bit.
      AssignCodeOri(row, col, q->maxRow, q->maxCol, q->minRow, q->minCol, &code, q->type);
      code.mark = 0;
      AssignCodeOri(row, col, p->maxRow, p->maxCol, p->minRow, p->minCol, &code, p->type);
      codes[++k].mark = 255;
    } else if (q->type == AO_STROKE_FALLING && R(q, 0) >= height / 2 &&
               FindClassType(q, strokes, n, &partner) == 5) {
      // Only falling strokes that start in the lower half get here. The box and weight of the code
      // are not written, so they keep what the caller's array held; the partner goes to the log
      // only.
      AOStrokeCode& code = codes[k];
      code.row = 0;
      code.col = 0;
      code.kind = 0;
      code.flags = 0xD0;
      code.mark = 0;
      OV_LOG(1, "falling stroke %d with a down-left partner %d\n", i, partner);
      codes[++k].mark = 255;
    }
  }
  *codeCount = k;
  return 0;
}

}  // namespace

/* ---- codes ---- */

void AssignCodeOri(int row, int col, int maxRow, int maxCol, int minRow, int minCol, AOStrokeCode* code, int kind) {
  if (!code) return;
  // The flag stops the recursion after one level. A call on empty flags sets it and calls itself
  // with the code's own box and mark; the inner call clears it, adds its bits and returns, and the
  // outer one then adds its own. The flag is thus 0 again between calls from outside, but being
  // shared it rules out concurrent use.
  if (g_codeFlag) {
    g_codeFlag = 0;
  } else if (code->flags == 0) {
    g_codeFlag = 1;
    AssignCodeOri(row, col, code->maxRow, code->maxCol, code->minRow, code->minCol, code, code->mark);
  }
  code->flags = uint8_t(code->flags | CodeBit(row, col, maxRow, maxCol, minRow, minCol, kind));
}

int CheckOverlap(const AOStroke* s1, const AOStroke* s2) {
  if (!s1 || !s2) return 0;
  // Bounds are inclusive, so boxes that share a single row or column count as overlapping there:
  // rows 3..7 and 7..9 do, 3..6 and 7..9 do not.
  const bool rows = s1->minRow <= s2->maxRow && s2->minRow <= s1->maxRow;
  const bool cols = s1->minCol <= s2->maxCol && s2->minCol <= s1->maxCol;
  OV_LOG(1, "boxes (%d..%d, %d..%d) and (%d..%d, %d..%d): %s\n", s1->minRow, s1->maxRow, s1->minCol, s1->maxCol,
         s2->minRow, s2->maxRow, s2->minCol, s2->maxCol, rows && cols ? "overlap" : "apart");
  return rows && cols ? 1 : 0;
}

int strokeAnalysis(const AOStroke* stroke, int* index) {
  if (!Counted(stroke) || !index) return 0;
  return FarthestFromChord(stroke, 0, index);
}

// Measures from point pos instead of the first one, so a stroke already split at pos can be
// searched for its next corner. The index returned still counts from the start of the stroke.
int strokeAnalysisEx(const AOStroke* stroke, int* index, int pos) {
  if (!Counted(stroke) || !index || pos < 0 || pos >= stroke->count) return 0;
  return FarthestFromChord(stroke, pos, index);
}

// Returns 1 for a rising stroke with a vertical partner, 3 for one with a falling partner to its
// right, 5 for a falling stroke with a down-left partner, and 0 otherwise. *partner is written
// only when the result is not 0.
int FindClassType(const AOStroke* T, const AOStroke* strokes, int n, int* partner) {
  if (!Counted(T) || !strokes || n < 1) return 0;
  const int count = T->count;
  if (T->type == AO_STROKE_RISING && count > 1) {
    /* Runs of equal columns in the first and in the second half. */
    const int half = count / 2;
    // e points in l runs cover the first half, o points in m runs the second. Columns 9 9 9 8 7 6
    // 5 4 give e = 4, l = 2 and o = 3, m = 3.
    int64_t e = 0, l = 0, o = 0, m = 0, run = 1;
    for (int i = 1; i < half; ++i) {
      if (C(T, i) == C(T, i - 1)) {
        ++run;
      } else {
        e += run;
        ++l;
        run = 1;
      }
    }
    // The middle point counts only when it extends the last run of the first half; otherwise it
    // belongs to neither half.
    if (C(T, half) == C(T, half - 1)) ++run;
    e += run;
    ++l;
    run = 1; /* point half + 1 opens the second half */
    for (int i = half + 2; i < count; ++i) {
      if (C(T, i) == C(T, i - 1)) {
        ++run;
      } else {
        o += run;
        ++m;
        run = 1;
      }
    }
    if (half + 1 < count) {
      o += run;
      ++m;
    }
    // Compares the mean run lengths o / m < e / l without dividing, which also copes with an empty
    // second half (m = 0 fails). The columns above give 6 < 12. The stroke must therefore be
    // steeper in its first half than in its second, and end in its leftmost column.
    if (!(o * l < e * m && T->minCol >= LastCol(T))) return 0;
    int r = -1, s = -1;
    for (int j = 0; j < n; ++j) {
      const AOStroke* q = strokes + j;
      if (!Counted(q) || q->index == T->index) continue;
      if (q->type == AO_STROKE_VERTICAL) {
        const int mid = MidCol(q);
        if (!(T->minCol < mid && mid < T->maxCol && T->minRow < q->minRow && T->maxRow < q->maxRow)) continue;
        // The first vertical is taken only if its last point lies below its middle row, that is,
        // if it runs downwards. Later ones replace it only when they end lower and also start
        // further left.
        if (r < 0) {
          if (MidRow(q) < LastRow(q)) r = j;
        } else if (LastRow(q) > LastRow(strokes + r) && C(q, 0) < C(strokes + r, 0)) {
          r = j;
        }
      } else if (q->type == AO_STROKE_FALLING && s < 0 && q->minCol >= T->maxCol) {
        const int mid = MidRow(q);
        if (T->minRow < mid && mid < T->maxRow) s = j;
      }
    }
    int result = 0, chosen = -1;
    if (r >= 0 && s >= 0) {
      const AOStroke* rs = strokes + r;
      // With both partners at hand, the vertical wins if it starts left of the falling one and
      // close to T's last row. For a vertical of 20 points a gap of 5 rows (0.25) gives class 1,
      // one of 7 (0.35) class 3.
      const bool preferR = C(rs, 0) < C(strokes + s, 0) &&
                           double(std::abs(R(rs, 0) - LastRow(T))) / double(rs->count) < 0.3;
      result = preferR ? 1 : 3;
      chosen = preferR ? r : s;
    } else if (s >= 0) {
      result = 3;
      chosen = s;
    } else if (r >= 0) {
      result = 1;
      chosen = r;
    }
    if (partner && chosen >= 0) *partner = chosen;
    return result;
  }
  if (T->type == AO_STROKE_FALLING) {
    for (int j = 0; j < n; ++j) {
      const AOStroke* q = strokes + j;
      if (!Counted(q) || q == T || q->index == T->index) continue;
      // The partner runs down and to the left, and ends one row above and one column right of T's
      // last point: for T ending at (30, 12) it must end at (29, 13).
      if (R(q, 0) < LastRow(q) && LastCol(q) < C(q, 0) && LastRow(q) == LastRow(T) - 1 &&
          LastCol(q) == LastCol(T) + 1) {
        if (partner) *partner = j;
        return 5;
      }
    }
  }
  return 0;
}

// Extends the stroke through its middle point to a full line and returns 1 when that line cuts off
// the top left corner of the patch, meeting both the top and the left edge. At 40 x 60, middle
// point (20, 12) and slant -2, it meets row 0 at column 22 and column 0 at row 44, which passes.
int TakePStrokeCheck(const AOStroke* stroke, int width, int height) {
  if (!Counted(stroke)) return 0;
  OV_LOG(2, "[%s:%d] width=%d, height=%d,list_x=%d,list_y=%d,ori=%d,slant=%f\n", __FILE_NAME__, __LINE__,
         width, height, stroke->maxCol, stroke->maxRow, stroke->type, stroke->slant);
  if (stroke->type != AO_STROKE_RISING || MidCol(stroke) >= width / 2) return 0;
  // Columns per row, the inverse of the slant. A slant of 0 has no inverse and is replaced by a
  // very flat line.
  const double y = stroke->slant == 0.0 ? 1000.0 : 1.0 / stroke->slant;
  const int r = R(stroke, stroke->count / 2), c = C(stroke, stroke->count / 2);
  const int64_t top = Trunc(c - r * y);
  OV_LOG(2, "[%s:%d] nMidSize=%d, x=%d,y=%d,ntmp=%d , slatn=%f \n", __FILE_NAME__, __LINE__, MidCol(stroke),
         c, r, int(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)), y);
  int64_t startRow = 0;
  // When the line misses the top edge, the row where it meets the right edge is taken instead, or
  // -1 if it misses that too. Either normally makes the final test fail.
  if (!(top >= 0 && top <= width)) {
    const int64_t v = Trunc((width - 1 - c + r * y) / y);
    startRow = (v >= 0 && v <= height - 1) ? v : -1;
  }
  const int64_t left = Trunc((r * y - c) / y);
  int64_t endCol = 0;
  if (!(left >= 0 && left <= height)) {
    endCol = Trunc(y * (height - 1) + c - r * y);
    if (endCol < 0 || endCol > width - 1) return 0;
  }
  OV_LOG(2, "[%s:%d] starx=%d, endy=%d in \n", __FILE_NAME__, __LINE__, int(startRow), int(endCol));
  return startRow == 0 && endCol == 0 ? 1 : 0;
}

int OnlyStrokeIntegrate(const AOStroke* strokes, int* count, AOStrokeCode* codes, int capacity, int* codeCount,
                        int width, int height) {
  OV_LOG(1, "In: %d strokes, %d x %d\n", count ? *count : 0, width, height);
  const int rc = Integrate(strokes, count, codes, capacity, codeCount, width, height, true);
  OV_LOG(1, "Out: %d codes\n", codeCount ? *codeCount : 0);
  return rc;
}

// The patch, with rows of exactly `width` cells, serves only the debug sketch, and a failed mask
// allocation does not change the result. Unlike OnlyStrokeIntegrate, this leaves the weight of the
// codes unwritten.
int StrokeIntegrate(int /*reserved*/, const uint8_t* patch, const AOStroke* strokes, int* count, AOStrokeCode* codes,
                    int capacity, int* codeCount, int width, int height) {
  OV_LOG(1, "[%s:%d] width=%d, height=%d \n", __FILE_NAME__, __LINE__, width, height);
  if (ImageDumpsOn() && PatchOk(patch, width, height, width)) {
    OvBuffer<uint8_t> mask = OvAlloc<uint8_t>(uint64_t(width) * uint64_t(height));
    if (!mask) OV_LOG(1, "[%s:%d] low memory(value=0)-- value=%d \n", __FILE_NAME__, __LINE__, width * height);
    else DrawStrokeSection(patch, mask.get(), width, height, width);
  }
  return Integrate(strokes, count, codes, capacity, codeCount, width, height, false);
}

// Adds the value of the first matching template only and stops there. The sum goes on top of what
// values[index] holds, and the caller must make sure that entry exists; without a place to add to,
// the hit is still reported.
int CrossTemplate(const AOCodeTemplate* templates, int n, int index, int32_t* values) {
  int hit = 0;
  for (int i = 0; templates && i < n && !hit; ++i)
    if (templates[i].code == AO_CODE_CROSS) {
      if (values && index >= 0) values[index] += templates[i].value;
      hit = 1;
    }
  OV_LOG(2, "[%s:%d] nHit=%d\n", __FILE_NAME__, __LINE__, hit);
  return hit;
}

int AOCutStrokeTail(const uint8_t* patch, uint8_t* target, const AOStroke* stroke, int /*reserved1*/,
                    int /*reserved2*/, int stride, int* pos) {
  if (!patch || !target || !Counted(stroke) || !pos || stride <= 0) return 0;
  const int p = *pos, n = stroke->count;
  if (!(2 < p && p < n - 2)) return 0;
  // The window reaches two points to either side of *pos but never to the stroke's last point.
  const int from = p - 2, to = std::min(p + 2, n - 2);
  auto ink = [&](int i) { return patch[int64_t{R(stroke, i)} * stride + C(stroke, i)] != 255; };
  bool previous = ink(from);
  for (int k = 1; from + k <= to; ++k) {
    const bool now = ink(from + k);
    if (now != previous) {
      // This is the first point on the far side of the change: with *pos = 10 and a change between
      // points 8 and 9, k is 1 and cut is 9. The tail from there is set to 255 in target. The
      // stroke itself is const, so shortening it to *pos points is left to the caller.
      const int cut = p + (k - 1) - 1;
      for (int i = cut; i < n; ++i) target[int64_t{R(stroke, i)} * stride + C(stroke, i)] = 255;
      *pos = cut;
      return 2;
    }
    previous = now;
  }
  return 0;
}

int AOVerticalMeetsRising(const AOStroke* strokes, const AOWord* word, int n) {
  if (!strokes || !word || n < 1 || (word->countR1 <= 0 && word->countR <= 0)) return 0;
  const int m = std::min(n, AO_STROKE_MAX);
  int result = 0;
  bool chosen = false;
  int previousRow = 0;
  for (int i = 0; i < m; ++i) {
    const AOStroke* p = strokes + i;
    if (p->type != AO_STROKE_VERTICAL || !Counted(p)) continue;
    const int k = !chosen ? 0 : (R(p, 0) < previousRow ? p->count : 0);
    const int at = std::min(k, p->count - 1); /* index count is read as the last point */
    const int rk = R(p, at), ck = C(p, at);
    // The reference moves on with every vertical stroke, whether or not it met a rising one, so
    // the outcome depends on the order of the strokes.
    previousRow = rk;
    chosen = true;
    for (int list = 0; list < 2; ++list) {
      const int32_t* indices = list == 0 ? word->listR1 : word->listR;
      const int listCount = std::clamp(list == 0 ? word->countR1 : word->countR, 0, AO_WORD_LIST_MAX);
      for (int j = 0; j < listCount; ++j) {
        const int idx = indices[j];
        if (idx < 0 || idx >= m || !Counted(strokes + idx)) continue;
        const AOStroke* r = strokes + idx;
        // The rising stroke must start at most two rows below and two columns left of the
        // reference: for (10, 20) that is rows 10..12 and columns 18..20. A later match overwrites
        // an earlier one, so the sign tells which end the last match was read at.
        if (R(r, 0) >= rk && R(r, 0) <= rk + 2 && ck >= C(r, 0) && ck <= C(r, 0) + 2) result = k == 0 ? -1 : 1;
      }
    }
  }
  return result;
}

int StrokeAnalysis(const uint8_t* image, uint8_t* out, int width, int height, int stride) {
  if (!PatchOk(image, width, height, stride) || !out) return -4;
  const uint64_t plane = uint64_t(width) * uint64_t(height);
  OvBuffer<uint8_t> work = OvAlloc<uint8_t>(8 * plane);
  if (!work) return -2;
  // Four planes of run lengths, one per direction. Their border cells are read by the recurrences
  // below but never written, so the code depends on them starting at 0.
  uint8_t* V = work.get();
  uint8_t* H = V + plane;
  uint8_t* Rr = H + plane;
  uint8_t* F = Rr + plane;
  const int64_t w = width;
  auto img = [&](int64_t y, int64_t x) { return image[y * stride + x]; };
  auto up = [](int v) { return uint8_t(std::min(255, v + 1)); };
  for (int64_t y = 1; y + 1 < height; ++y)
    for (int64_t x = 1; x + 1 < width; ++x) {
      if (img(y, x) != 255) continue;
      const int64_t at = y * w + x;
      // The vertical and the two diagonal lengths grow by one from the row above, so they cover
      // only the part of a run seen so far. They stop at 255 to fit a byte.
      V[at] = up(img(y - 1, x) == 255 ? V[at - w] : 0);
      Rr[at] = up(img(y - 1, x + 1) == 255 ? Rr[at - w + 1] : 0);
      F[at] = up(img(y - 1, x - 1) == 255 ? F[at - w - 1] : 0);
      if (img(y, x - 1) == 255 && H[at - 1] > 0) {
        // The row's run is measured to its end at its first cell and then copied along, so each of
        // its cells knows the whole length.
        H[at] = H[at - 1];
      } else {
        int64_t end = x;
        while (end + 1 < width - 1 && img(y, end + 1) == 255) ++end;
        H[at] = uint8_t(std::min<int64_t>(255, end - x + 1));
      }
      const int measures[4] = {V[at], H[at], Rr[at], F[at]};
      int top = 0;
      for (int k = 1; k < 4; ++k)
        if (measures[k] > measures[top]) top = k;
      // One direction must be longer than 3 and strictly longer than the other three. Lengths 12,
      // 3, 2, 2 make the cell vertical (30); 7, 7, 2, 2 is a tie and leaves out unchanged.
      bool dominant = measures[top] > 3;
      for (int k = 0; k < 4 && dominant; ++k)
        if (k != top && measures[k] >= measures[top]) dominant = false;
      if (!dominant) continue;
      static const int kCode[4] = {30, 60, 90, 120}, kLimit[4] = {9, 9, 5, 5};
      uint8_t& o = out[y * stride + x];
      o = measures[top] >= kLimit[top] ? uint8_t(kCode[top]) : out[y * stride + 1];
    }
  return 0;
}

/* ---- sketches ---- */

void DrawStrokeSection(const uint8_t* patch, const uint8_t* mask, int width, int height, int stride) {
  if (!ImageDumpsOn() || !PatchOk(patch, width, height, stride) || !mask) return;
  SketchImage image;
  if (!MakeColourCopy(image, patch, width, height, stride)) return;
  static const uint8_t kRed[3] = {255, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (mask[int64_t{y} * stride + x]) Paint(image, y, x, kRed);
  DebugSaveImage(0, image.pixels, width, height, width * 3, 4, 200, 200, "strokeSection.tif");
  image.Release();
}

// Mode 0 adds a box to a picture kept between calls; the patch is copied only when no picture
// exists yet. Mode 1 saves the picture and frees it, even if dumps have been turned off meanwhile,
// and does not look at the patch.
void AODrawMatchBox(const uint8_t* patch, int top, int left, int bottom, int right, int width, int height, int stride,
                    int mode, int colour) {
  if (mode == 1) {
    if (g_matchImage.pixels && ImageDumpsOn())
      DebugSaveImage(0, g_matchImage.pixels, g_matchImage.width, g_matchImage.height, g_matchImage.width * 3, 4, 200,
                     200, "match.tif");
    g_matchImage.Release();
    return;
  }
  if (mode != 0 || !ImageDumpsOn()) return;
  if (!g_matchImage.pixels) {
    if (!PatchOk(patch, width, height, stride) || !MakeColourCopy(g_matchImage, patch, width, height, stride)) return;
  }
  static const uint8_t kColours[6][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 0, 0}};
  const uint8_t(&rgb)[3] = kColours[colour >= 1 && colour <= 4 ? colour : 0];
  for (int x = left; x <= right; ++x) {
    Paint(g_matchImage, top, x, rgb);
    Paint(g_matchImage, bottom, x, rgb);
  }
  for (int y = top + 1; y < bottom; ++y) {
    Paint(g_matchImage, y, left, rgb);
    Paint(g_matchImage, y, right + 1, rgb);
  }
}

// Each call repaints the kept image from the patch, so strokes of earlier calls do not remain;
// only its buffer is reused. Mode 1 frees that buffer without saving, and mode 2 differs from the
// rest only in its folder.
void AODrawStrokeSketch(const uint8_t* patch, const AOStroke* strokes, int n, int width, int height, int stride,
                        int number, int mode) {
  if (mode == 1) {
    g_sketchImage.Release();
    return;
  }
  if (!ImageDumpsOn() || !PatchOk(patch, width, height, stride)) return;
  if (!MakeColourCopy(g_sketchImage, patch, width, height, stride)) return;
  static const uint8_t kH[3] = {255, 0, 0}, kV[3] = {0, 255, 0}, kRising[3] = {0, 0, 255},
                       kFalling[3] = {255, 255, 0}, kNone[3] = {128, 128, 128}, kOther[3] = {255, 0, 255};
  for (int i = 0; strokes && i < std::min(n, AO_STROKE_MAX); ++i) {
    const AOStroke* s = strokes + i;
    if (!Counted(s)) continue;
    const uint8_t(&rgb)[3] = s->type == AO_STROKE_HORIZONTAL ? kH
                             : s->type == AO_STROKE_VERTICAL ? kV
                             : s->type == AO_STROKE_RISING   ? kRising
                             : s->type == AO_STROKE_FALLING  ? kFalling
                             : s->type == 255                ? kNone
                                                             : kOther;
    for (int t = 0; t < s->count; ++t) Paint(g_sketchImage, R(s, t), C(s, t), rgb);
  }
  const char* folder = mode == 2 ? "SketchS" : "Sketch";
  if (ARMakeDebugFolder(folder) != 0) return;
  char name[64];
  std::snprintf(name, sizeof name, "%s/%dstoke.tif", folder, number);
  DebugSaveImage(0, g_sketchImage.pixels, width, height, width * 3, 4, 200, 200, name);
}

// Frees both kept images without writing them, so boxes collected by AODrawMatchBox are lost
// unless its mode 1 ran before.
void AOStrokeCodeReset() {
  g_codeFlag = 0;
  g_matchImage.Release();
  g_sketchImage.Release();
}
