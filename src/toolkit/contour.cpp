/*
 * contour.cpp - contour set and border following on bilevel byte images
 *
 *   Set             SCCreateContourSet, SCFreeContourSet, SCResetContourSet,
 *                   SCAddContour, SCRemoveContour, SCContourSetSummary
 *   Tracing         SCTraceContours, SCTraceContoursInArea, SCFollowBorder,
 *                   SCFollowBorderBounded
 *   Geometry        SCPointsBoundingBox, SCPointInContour, SCBuildContourTree
 *   Drawing         SCDrawContours
 *
 * Border following: from a start pixel the eight neighbours are searched
 * clockwise (directions numbered from the upper left); after every move
 * the search resumes two steps back from the direction of arrival, so the
 * tracer hugs the region. The trace stops when it stands on the start
 * pixel again and would leave it in its first direction. A trace clears
 * the image's frame first, so the follower runs without coordinate
 * checks; marks keep a border from being started twice.
 *
 * The containment lists are built from a row index: every record is listed
 * in the rows it covers, and only the records of the row through a
 * contour's centre are tested as its containers. The index is laid out in
 * one block with exact per-row counts, so no row can overrun.
 */
#include "toolkit/contour.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"

namespace {

const char kUnit[] = "SCSketchContour";
const uint32_t kLogError = 0x80000001u;
const uint32_t kLogWarning = 0x80000002u;

// Directions run clockwise from 0 at the upper left: 1 is up, 3 right, 5 down, 7 left, so even
// numbers are diagonal. y grows downwards.
const int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
const int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
const uint8_t kNext[8] = {1, 2, 3, 4, 5, 6, 7, 0};
// Indexed by the direction just moved. The search may resume only at the first neighbour not
// already known to be background: a straight move backs up one step, a diagonal one two. After a
// move up (1), neighbour 7 of the new pixel was neighbour 0 of the old one, which was just passed
// over as background, so the search starts at 0.
const uint8_t kRestart[8] = {6, 0, 0, 2, 2, 4, 4, 6};

// kUnit and the line number are passed ahead of the caller's arguments, so each format must begin
// with a %s and a %d. Further arguments have to match their own conversions, hence the int casts
// at the calls.
#define SC_LOG(level, fmt, ...) DebugLogPrintf((level), "", "", fmt, kUnit, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Returns null for a count of zero or less and for a size beyond 32 bits. Dividing the limit by
// the element size keeps the check itself from overflowing: for 8-byte elements the largest count
// is 536870911. The contents are only cleared when zero is set.
template <class T>
T* AllocArray(int64_t count, bool zero) {
  if (count <= 0 || static_cast<uint64_t>(count) > UINT64_C(0xFFFFFFFF) / sizeof(T)) return nullptr;
  return static_cast<T*>(AllocateMemory(nullptr, static_cast<uint64_t>(count) * sizeof(T), zero ? OV_ALLOC_ZEROFILL : 0));
}

/* Makes room for index i of the point buffer (room rule of the follower). */
int64_t PointRoom(SCContourSet* set, int64_t i, uint8_t growth) {
  if (i < set->pointCapacity) return 0;
  if (!growth) {
    SC_LOG(kLogWarning, "[%s:%d] Warning! #3921 Buffer is full.\n");
    return -1;
  }
  // One step is enough because the follower asks for one index at a time, never further than one
  // past the capacity.
  const int64_t newCapacity = set->pointCapacity + SC_POINT_GROWTH;
  OVPoint* grown = AllocArray<OVPoint>(newCapacity, false);
  if (grown == nullptr) {
    SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
    return -4001;
  }
  OVPoint* old = set->points;
  if (old != nullptr && set->pointCapacity > 0)
    memcpy(grown, old, static_cast<size_t>(set->pointCapacity) * sizeof(OVPoint));
  // Stored contours point into the buffer instead of holding copies, so each pointer is moved to
  // the same offset in the new block. This must happen before the old block is freed, and it
  // relies on the records' points lying in that block. Pointers into the buffer held elsewhere
  // become stale here.
  for (int64_t k = 0; k < set->outerCount; ++k)
    if (set->outer[k].points != nullptr) set->outer[k].points = grown + (set->outer[k].points - old);
  for (int64_t k = 0; k < set->innerCount; ++k)
    if (set->inner[k].points != nullptr) set->inner[k].points = grown + (set->inner[k].points - old);
  FreeMemoryInternal(old);
  set->points = grown;
  set->pointCapacity = newCapacity;
  return 0;
}

// A size limit counts as set only when its upper value is positive and not below the lower one.
// The pairs (0, 0) and (5, 3) therefore mean no limit, while (0, 10) is applied.
bool ActivePair(int64_t lo, int64_t hi) { return !(hi <= 0 || hi < lo); }
// A coordinate range counts as set only when it is longer than one position and overlaps 0 ..
// extent - 1. With extent 100, (10, 50) is applied, while (0, 0), (50, 10) and (100, 200) are
// ignored.
bool ActiveRange(int64_t lo, int64_t hi, int64_t extent) { return !(hi < 0 || hi <= lo || lo >= extent); }

/* Clears the frame of the image, keeping its bytes at the same positions
 * of the marks (which the follower never reaches there). */


void RestoreFrame(uint8_t* image, const uint8_t* marks, int64_t width, int64_t height) {
  // Corners are written by both loops, which is harmless because both copy the same byte.
  for (int64_t x = 0; x < width; ++x) {
    image[x] = marks[x];
    image[(height - 1) * width + x] = marks[(height - 1) * width + x];
  }
  for (int64_t y = 0; y < height; ++y) {
    image[y * width] = marks[y * width];
    image[y * width + width - 1] = marks[y * width + width - 1];
  }
}

void SaveFrame(uint8_t* image, uint8_t* marks, int64_t width, int64_t height) {
  // The arguments are swapped on purpose: the marks are the destination and the image the source.
  // The copy has to come before the clearing below, or the frame's bytes would be lost.
  RestoreFrame(marks, image, width, height); /* copy the frame into the marks */
  for (int64_t x = 0; x < width; ++x) {
    image[x] = 0;
    image[(height - 1) * width + x] = 0;
  }
  for (int64_t y = 0; y < height; ++y) {
    image[y * width] = 0;
    image[y * width + width - 1] = 0;
  }
}

// Offsets for packed rows of one byte per pixel. With width 100, up is -100, right is 1 and lower
// right is 101.
void Offsets(int64_t width, int64_t offsets[8]) {
  for (int d = 0; d < 8; ++d) offsets[d] = kDy[d] * width + kDx[d];
}

// Gives the pixel count, or -1 for an unusable size. Both sides are held to 31 bits, so the
// product stays below 2^62 and cannot overflow.
int64_t BigSize(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT64_C(0x7FFFFFFF) || height > INT64_C(0x7FFFFFFF)) return -1;
  return width * height;
}

// Filter values of SCTraceContoursInArea, which fills them by position, so the member order must
// match its initialiser. The prefixes o and i stand for outer and inner box sizes, a for the area
// a box must lie in and e for the excluded area.
struct Limits {
  int64_t minPoints, maxPoints;
  int64_t oMinW, oMaxW, oMinH, oMaxH, iMinW, iMaxW, iMinH, iMaxH;
  int64_t aTop, aBottom, aLeft, aRight, eTop, eBottom, eLeft, eRight;
};

/* The shared scan of both traces; limits null traces everything. */
int64_t TraceScan(uint8_t* image, int64_t width, int64_t height, uint8_t growth, SCContourSet* set,
                  const Limits* lim) {
  if (image == nullptr || set == nullptr) return -4003;
  const int64_t size = BigSize(width, height);
  if (size < 0) return -4003;
  OvBuffer<uint8_t> marks(AllocArray<uint8_t>(size, true));
  if (!marks) {
    SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
    return -4001;
  }
  uint8_t* mk = marks.get();
  SaveFrame(image, mk, width, height);
  int64_t off[8];
  Offsets(width, off);
  // Taken before tracing, as the capacity may grow during it. It only selects the number in the
  // error message.
  const bool large = set->pointCapacity >= size;

  bool pairCount = false, oW = false, oH = false, iW = false, iH = false, aRows = false, aCols = false;
  bool exRows = false, exCols = false, excluded = false;
  if (lim) {
    pairCount = ActivePair(lim->minPoints, lim->maxPoints);
    oW = ActivePair(lim->oMinW, lim->oMaxW);
    oH = ActivePair(lim->oMinH, lim->oMaxH);
    iW = ActivePair(lim->iMinW, lim->iMaxW);
    iH = ActivePair(lim->iMinH, lim->iMaxH);
    aRows = ActiveRange(lim->aTop, lim->aBottom, height);
    aCols = ActiveRange(lim->aLeft, lim->aRight, width);
    exRows = ActiveRange(lim->eTop, lim->eBottom, height);
    exCols = ActiveRange(lim->eLeft, lim->eRight, width);
    excluded = exRows || exCols;
  }

  int64_t result = 0;
  // Only interior pixels are visited, so their eight neighbours exist. An image narrower or lower
  // than three pixels yields no contours and result 0.
  for (int64_t y = 1; y + 1 < height && result == 0; ++y) {
    for (int64_t x = 1; x + 1 < width; ++x) {
      const int64_t p = y * width + x;
      if (image[p] == 0) continue;
      // Pass 0 looks for a border with background above the pixel, pass 1 for one with background
      // below. A trace in pass 0 marks its start pixel, so pass 1 then skips it and a pixel starts
      // at most one trace.
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
          if (image[p - width] != 0) continue;
          if (mk[p]) break; /* step b is skipped too */
        } else {
          if (image[p + width] != 0 || mk[p]) continue;
        }
        // The start direction points at the neighbour just seen to be background: up in pass 0,
        // down in pass 1. The clockwise search thus begins outside the region. The points land
        // behind the committed ones and are not yet counted.
        const int64_t n = SCFollowBorder(x, y, image, width, mk, off, pass == 0 ? 1 : 5, growth, set);
        if (n < 0) {
          if (lim)
            SC_LOG(kLogError, pass == 0 ? "[%s:%d] Error! #3659 Stop at (%d, %d)\n"
                                        : "[%s:%d] Error! #3795 Stop at (%d, %d)\n",
                   static_cast<int>(x), static_cast<int>(y));
          else
            SC_LOG(kLogError, pass == 0 ? "[%s:%d] Error! #3658 Stop at (%d, %d)\n"
                                        : "[%s:%d] Error! #4119 Stop at (%d, %d)\n",
                   static_cast<int>(x), static_cast<int>(y));
          result = n;
          break;
        }
        // Must be computed after the trace, because the follower may have moved the point buffer.
        OVPoint* first = set->points + set->pointCount;
        // Skipping a contour leaves pointCount alone, so the next trace overwrites its points. Its
        // marks remain, which keeps the rejected border from being traced again.
        if (lim && pairCount && !(lim->minPoints <= n && n <= lim->maxPoints)) continue;
        int64_t x0 = x, x1 = x, y0 = y, y1 = y;
        SCPointsBoundingBox(first, n, &x0, &x1, &y0, &y1);
        uint8_t kind = SC_KIND_INNER;
        // The scan runs downwards, so an outer border is met in its top row. If the box reaches
        // above the start row, the border belongs to a hole whose upper pixels were marked by
        // another trace. Example: a ring in rows 1 to 5 with its hole in rows 2 to 3 has a
        // one-pixel top edge, already marked by the outer trace. The hole border then starts in
        // row 4 with a box top of 1 and stays inner.
        if (pass == 0 && y == y0) kind = SC_KIND_OUTER;
        if (lim) {
          // Bounds are inclusive and the whole box must lie within them; a contour that only
          // overlaps the area is dropped.
          if (aCols && !(lim->aLeft <= x0 && x1 <= lim->aRight)) continue;
          if (aRows && !(lim->aTop <= y0 && y1 <= lim->aBottom)) continue;
          // Dropped only when the box lies wholly within all four bounds; a box that crosses the
          // edge of the excluded area is kept.
          if (excluded && lim->eLeft <= x0 && x1 <= lim->eRight && lim->eTop <= y0 && y1 <= lim->eBottom) continue;
          // Sizes include both end pixels: columns 3 to 7 give width 5.
          const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
          const bool wA = kind == SC_KIND_OUTER ? oW : iW, hA = kind == SC_KIND_OUTER ? oH : iH;
          const int64_t wLo = kind == SC_KIND_OUTER ? lim->oMinW : lim->iMinW;
          const int64_t wHi = kind == SC_KIND_OUTER ? lim->oMaxW : lim->iMaxW;
          const int64_t hLo = kind == SC_KIND_OUTER ? lim->oMinH : lim->iMinH;
          const int64_t hHi = kind == SC_KIND_OUTER ? lim->oMaxH : lim->iMaxH;
          if (wA && !(wLo <= w && w <= wHi)) continue;
          if (hA && !(hLo <= h && h <= hHi)) continue;
          SCAddContour(first, n, x0, x1, y0, y1, kind, growth, set); /* a refused add only leaves it out */
          continue;
        }
        // Unlike the filtered trace, the plain one ends at the first contour that cannot be
        // stored. Contours added before that stay in the set.
        const int64_t r = SCAddContour(first, n, x0, x1, y0, y1, kind, growth, set);
        if (r != 0) {
          const char* fmt;
          if (pass == 0)
            fmt = large ? "[%s:%d] Error! #4866 Stop at (%d, %d)\n" : "[%s:%d] Error! #2758 Stop at (%d, %d)\n";
          else
            fmt = large ? "[%s:%d] Error! #7281 Stop at (%d, %d)\n" : "[%s:%d] Error! #6592 Stop at (%d, %d)\n";
          SC_LOG(kLogError, fmt, static_cast<int>(x), static_cast<int>(y));
          result = r;
          break;
        }
      }
      if (result != 0) break;
    }
  }
  // Failures inside the scan break out of the loops instead of returning, so this point is reached
  // after them too and the caller gets the frame back.
  RestoreFrame(image, mk, width, height);
  return result;
}

}  // namespace

// The structure is cleared without freeing anything, so buffers it still owns must be released
// with SCFreeContourSet first. A capacity of zero or less allocates nothing; tracing with growth
// then creates that buffer on first use.
int64_t SCCreateContourSet(SCContourSet* set, int64_t pointCapacity, int64_t outerCapacity, int64_t innerCapacity) {
  if (set == nullptr) return -4003;
  memset(set, 0, sizeof *set);
  bool failed = false;
  if (pointCapacity > 0) {
    set->points = AllocArray<OVPoint>(pointCapacity, false);
    failed |= set->points == nullptr;
    if (set->points) set->pointCapacity = pointCapacity;
  }
  if (!failed && outerCapacity > 0) {
    set->outer = AllocArray<SCContour>(outerCapacity, false);
    failed |= set->outer == nullptr;
    if (set->outer) set->outerCapacity = outerCapacity;
  }
  if (!failed && innerCapacity > 0) {
    set->inner = AllocArray<SCContour>(innerCapacity, false);
    failed |= set->inner == nullptr;
    if (set->inner) set->innerCapacity = innerCapacity;
  }
  // Creation is all or nothing: one failed allocation releases the earlier ones and leaves a
  // zeroed set.
  if (failed) {
    SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
    FreeMemoryInternal(set->points);
    FreeMemoryInternal(set->outer);
    FreeMemoryInternal(set->inner);
    memset(set, 0, sizeof *set);
    return -4001;
  }
  return 0;
}

// Releases the buffers but not the structure, which belongs to the caller. Records, points and
// child lists obtained from the set end with it, and SCCreateContourSet has to run before the set
// is traced into again.
int64_t SCFreeContourSet(SCContourSet* set) {
  if (set == nullptr) return 0;
  FreeMemoryInternal(set->points);
  FreeMemoryInternal(set->outer);
  FreeMemoryInternal(set->inner);
  FreeMemoryInternal(set->children);
  set->points = nullptr;
  set->outer = nullptr;
  set->inner = nullptr;
  set->children = nullptr;
  return 0;
}

// Only the counts are cleared. Buffers and capacities stay, so the next trace reuses the memory
// and overwrites the old records and points.
int64_t SCResetContourSet(SCContourSet* set) {
  if (set == nullptr) return 0;
  set->pointCount = 0;
  set->outerCount = 0;
  set->innerCount = 0;
  set->childCount = 0;
  return 0;
}

// Commits the count points that start at first. The record refers to them without copying, and
// pointCount simply advances by count, so first must be the position right behind the committed
// points. Any kind other than SC_KIND_OUTER goes to the inner array.
int64_t SCAddContour(OVPoint* first, int64_t count, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax,
                     uint8_t kind, uint8_t growth, SCContourSet* set) {
  if (set == nullptr) return -4003;
  const bool outer = kind == SC_KIND_OUTER;
  // References let the outer and inner arrays share the code below while the updates still reach
  // the set.
  SCContour*& array = outer ? set->outer : set->inner;
  int64_t& used = outer ? set->outerCount : set->innerCount;
  int64_t& capacity = outer ? set->outerCapacity : set->innerCapacity;
  if (used >= capacity || array == nullptr) {
    if (!growth) {
      SC_LOG(kLogWarning, outer ? "[%s:%d] Warning! #3145 Buffer is full.\n" : "[%s:%d] Warning! #3146 Buffer is full.\n");
      return -1;
    }
    const int64_t newCapacity = (array == nullptr ? 0 : capacity) + SC_RECORD_GROWTH;
    SCContour* grown = AllocArray<SCContour>(newCapacity, false);
    if (grown == nullptr) {
      SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
      return -4001;
    }
    // The records move to a new address here, so child lists built earlier no longer point at them
    // and SCBuildContourTree has to run again.
    if (array != nullptr && used > 0) memcpy(grown, array, static_cast<size_t>(used) * sizeof(SCContour));
    if (array == nullptr) used = 0;
    FreeMemoryInternal(array);
    array = grown;
    capacity = newCapacity;
  }
  SCContour& c = array[used];
  memset(&c, 0, sizeof c);
  c.kind = outer ? SC_KIND_OUTER : SC_KIND_INNER;
  c.points = first;
  c.count = count;
  c.xmin = xmin;
  c.xmax = xmax;
  c.ymin = ymin;
  c.ymax = ymax;
  // The shift rounds down: a box from 2 to 5 has its centre at 3.
  c.cx = (xmin + xmax) >> 1;
  c.cy = (ymin + ymax) >> 1;
  c.width = xmax - xmin + 1;
  c.height = ymax - ymin + 1;
  ++used;
  // The follower's closing return to the start pixel is not part of count, so the next trace
  // begins on top of it.
  set->pointCount += count;
  return 0;
}

// Returns 0 whether or not a record was removed. The contour's points stay in the buffer and
// pointCount does not shrink. Since the last record changes place, the order is not kept and
// existing child lists must be rebuilt.
int64_t SCRemoveContour(uint8_t kind, int64_t index, SCContour* record, SCContourSet* set) {
  if (set == nullptr) return 0;
  const bool outer = kind == SC_KIND_OUTER;
  SCContour* array = outer ? set->outer : set->inner;
  int64_t& used = outer ? set->outerCount : set->innerCount;
  if (used <= 0 || array == nullptr) return 0;
  if (record == nullptr) {
    if (index < 0 || index >= used) return 0;
    record = array + index;
  } else if (record < array || record >= array + used) {
    return 0; /* not a record of this array */
  }
  --used;
  // After the decrement, array[used] is the former last record; removing that one needs no copy.
  if (record != array + used) *record = array[used];
  return 0;
}

void SCPointsBoundingBox(const OVPoint* points, int64_t count, int64_t* xmin, int64_t* xmax, int64_t* ymin,
                         int64_t* ymax) {
  // Without points the outputs keep the values the caller gave them.
  if (points == nullptr || count < 1 || !xmin || !xmax || !ymin || !ymax) return;
  int64_t x0 = points[0].x, x1 = points[0].x, y0 = points[0].y, y1 = points[0].y;
  for (int64_t i = 1; i < count; ++i) {
    if (points[i].x < x0) x0 = points[i].x;
    if (points[i].x > x1) x1 = points[i].x;
    if (points[i].y < y0) y0 = points[i].y;
    if (points[i].y > y1) y1 = points[i].y;
  }
  *xmin = x0;
  *xmax = x1;
  *ymin = y0;
  *ymax = y1;
}

// Counts how often the closed contour crosses the four rays going up, down, left and right from
// the point. Consecutive points must be 8-neighbours, the last one joining the first. An empty
// contour has everything outside.
int64_t SCPointInContour(int64_t x, int64_t y, const OVPoint* points, int64_t count) {
  if (points == nullptr || count <= 0) return 1;
  int64_t s = -1;
  // The walk starts at a point off both the row and the column of the tested point, so no run of
  // points on an axis is split by the end of the array.
  for (int64_t i = 0; i < count; ++i)
    if (points[i].x != x && points[i].y != y) {
      s = i;
      break;
    }
  if (s < 0) {
    /* Every point on the point's row or column: no area to be inside. */
    for (int64_t i = 0; i < count; ++i)
      if (points[i].x == x && points[i].y == y) return 0;
    return 1;
  }
  auto at = [&](int64_t i) -> const OVPoint& { return points[(s + i) % count]; };
  int64_t above = 0, below = 0, left = 0, right = 0;
  int64_t i = 0;
  while (i < count) {
    const OVPoint& p = at(i);
    const bool onColumn = p.x == x, onRow = p.y == y;
    if (!onColumn && !onRow) {
      ++i;
      continue;
    }
    // Adding count keeps the index from going negative before the modulo.
    const OVPoint& before = at(i - 1 + count);
    const OVPoint first = p;
    int64_t j = i;
    while (j < count) {
      const OVPoint& q = at(j);
      // Collects the whole run of points lying on the same axis, so that a stretch running along
      // it is judged once and not at every point.
      if (onColumn ? q.x != x : q.y != y) break;
      if (q.x == x && q.y == y) return 0;
      ++j;
    }
    const OVPoint& after = at(j);
    if (onColumn) {
      // The run crosses the ray only if the contour leaves it on the other side from where it
      // came; entering and leaving on the same side is a mere touch. The run does not contain the
      // tested point, so its first point tells which of the two rays it lies on.
      if (after.x != before.x) (first.y >= y ? below : above) += 1;
    } else {
      if (after.y != before.y) (first.x >= x ? right : left) += 1;
    }
    i = j;
  }
  // One odd count is enough for inside. For (5, 5) within the eight pixels from (4, 4) to (6, 6),
  // the point (5, 4) has neighbours at x 4 and 6 and adds one above; the other three sides do
  // likewise, and the result is -1.
  return ((above | below | left | right) & 1) ? -1 : 1;
}

// Works in two rounds over the same pairs: the first counts the children of each record, the
// second fills the lists. A contour is listed under all its containers, not just the nearest, so
// with A around B around C, C appears in the lists of both A and B. The lists hold pointers to
// records and last only until records are added, removed or moved.
int64_t SCBuildContourTree(SCContourSet* set) {
  if (set == nullptr) return -4003;
  const int64_t total = set->outerCount + set->innerCount;
  int64_t maxX = -1, maxY = -1;
  auto record = [&](int64_t k) -> SCContour& { return k < set->outerCount ? set->outer[k] : set->inner[k - set->outerCount]; };
  for (int64_t k = 0; k < total; ++k) {
    if (record(k).xmax > maxX) maxX = record(k).xmax;
    if (record(k).ymax > maxY) maxY = record(k).ymax;
  }
  const int64_t R = total < maxX + 1 ? total : maxX + 1;
  // Nothing to index: the set is empty or its records all lie outside the non-negative
  // coordinates.
  if (R < 1 || maxY < 0) return 0;

  /* Row index with exact per-row lengths: rowStart[y] .. rowStart[y + 1]. */
  const int64_t rows = maxY + 1;
  OvBuffer<int64_t> rowStart(AllocArray<int64_t>(rows + 1, true));
  if (!rowStart) {
    SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
    return -4001;
  }
  int64_t* rs = rowStart.get();
  int64_t entries = 0;
  for (int64_t k = 0; k < total; ++k) {
    SCContour& c = record(k);
    c.outerChildCount = 0;
    c.innerChildCount = 0;
    const int64_t y0 = c.ymin < 0 ? 0 : c.ymin;
    // The length of row yy is counted one slot further on, so that the running sum below turns
    // lengths into start positions. Records covering rows 0 to 1 and row 1 give 0, 1, 2 and then
    // 0, 1, 3: row 0 owns entry 0, row 1 entries 1 and 2.
    for (int64_t yy = y0; yy <= c.ymax; ++yy) ++rs[yy + 1];
    if (c.ymax >= y0) entries += c.ymax - y0 + 1;
  }
  for (int64_t yy = 0; yy < rows; ++yy) rs[yy + 1] += rs[yy];
  // At least one element is requested, since AllocArray answers zero with null and that would look
  // like a memory failure.
  OvBuffer<SCContour*> rowList(AllocArray<SCContour*>(entries > 0 ? entries : 1, false));
  OvBuffer<int64_t> fill(AllocArray<int64_t>(rows, true));
  if (!rowList || !fill) {
    SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
    return -4001;
  }
  for (int64_t k = 0; k < total; ++k) {
    SCContour& c = record(k);
    for (int64_t yy = c.ymin < 0 ? 0 : c.ymin; yy <= c.ymax; ++yy) rowList.get()[rs[yy] + fill.get()[yy]++] = &c;
  }

  auto contains = [](const SCContour& q, const SCContour& p) {
    if (&q == &p || p.count < 1 || p.points == nullptr) return false;
    // The cheap box test comes first. It also shows why the row index misses nothing: a box
    // enclosing p covers the row of p's centre.
    if (!(q.xmin <= p.xmin && p.xmax <= q.xmax && q.ymin <= p.ymin && p.ymax <= q.ymax)) return false;
    // Only the first point of p is tested. A result of 0 counts as contained, because borders may
    // share pixels.
    return SCPointInContour(p.points[0].x, p.points[0].y, q.points, q.count) <= 0;
  };
  // Both rounds must see identical pairs, or the second would write past the slices sized by the
  // first. The callbacks may therefore not change boxes, centres, points or counts of points.
  auto visit = [&](auto&& onPair) {
    for (int64_t k = 0; k < total; ++k) {
      SCContour& p = record(k);
      if (p.cy < 0 || p.cy >= rows) continue;
      for (int64_t e = rs[p.cy]; e < rs[p.cy + 1]; ++e) {
        SCContour& q = *rowList.get()[e];
        if (contains(q, p)) onPair(q, p);
      }
    }
  };
  int64_t pairs = 0;
  visit([&](SCContour& q, SCContour& p) {
    if (p.kind == SC_KIND_OUTER)
      ++q.outerChildCount;
    else
      ++q.innerChildCount;
    ++pairs;
  });
  // The old lists are rewritten completely, so a larger block replaces them without copying. With
  // no pairs nothing is allocated.
  if (set->childCapacity < pairs || (pairs > 0 && set->children == nullptr)) {
    SCContour** grown = AllocArray<SCContour*>(pairs, false);
    if (grown == nullptr) {
      SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
      return -4001;
    }
    FreeMemoryInternal(set->children);
    set->children = grown;
    set->childCapacity = pairs;
  }
  set->childCount = pairs;
  int64_t position = 0;
  for (int64_t k = 0; k < total; ++k) {
    SCContour& c = record(k);
    // Each record gets its slice of the shared block, outer children before inner ones. With
    // position 4, two outer and one inner child, the outer list takes 4 and 5, the inner one 6,
    // and the next record starts at 7.
    c.outerChildren = set->children ? set->children + position : nullptr;
    c.innerChildren = set->children ? set->children + position + c.outerChildCount : nullptr;
    position += static_cast<int64_t>(c.outerChildCount + c.innerChildCount);
    // The counts restart at zero to serve as write positions; the second round brings them back to
    // their totals. position must have advanced before this.
    c.outerChildCount = 0;
    c.innerChildCount = 0;
  }
  visit([&](SCContour& q, SCContour& p) {
    if (p.kind == SC_KIND_OUTER)
      q.outerChildren[q.outerChildCount++] = &p;
    else
      q.innerChildren[q.innerChildCount++] = &p;
  });
  return 0;
}

// Writes behind the committed points without changing pointCount; SCAddContour makes them part of
// the set. A full buffer or a failed allocation comes back as a negative result, and pixels marked
// until then stay marked.
int64_t SCFollowBorder(int64_t x, int64_t y, const uint8_t* image, int64_t width, uint8_t* marks,
                       const int64_t offsets[8], uint8_t startDirection, uint8_t growth, SCContourSet* set) {
  if (image == nullptr || marks == nullptr || offsets == nullptr || set == nullptr) return -4003;
  if (startDirection > 7) startDirection = 1;
  const int64_t base = set->pointCount;
  int64_t n = 0;
  auto store = [&](int64_t px, int64_t py) -> int64_t {
    // Room is checked for each point, and set->points is read again afterwards because growing
    // replaces the buffer.
    const int64_t r = PointRoom(set, base + n, growth);
    if (r != 0) return r;
    set->points[base + n].x = static_cast<int32_t>(px);
    set->points[base + n].y = static_cast<int32_t>(py);
    marks[py * width + px] = 1;
    ++n;
    return 0;
  };
  int64_t r = store(x, y);
  if (r != 0) return r;
  const int64_t start = y * width + x;
  int d = startDirection, first = -1;
  for (int k = 0; k < 8; ++k, d = kNext[d])
    if (image[start + offsets[d]] != 0) {
      first = d;
      break;
    }
  // An isolated pixel has no move to make and is a contour of one point.
  if (first < 0) return 1;
  int64_t cx = x + kDx[first], cy = y + kDy[first], cur = start + offsets[first];
  if ((r = store(cx, cy)) != 0) return r;
  int j = kRestart[first];
  for (;;) {
    int dir = -1;
    for (int k = 0, e = j; k < 8; ++k, e = kNext[e])
      if (image[cur + offsets[e]] != 0) {
        dir = e;
        break;
      }
    if (dir < 0) break; /* cannot happen: the pixel it came from is foreground */
    // Reaching the start is not enough, as a thin region may pass it several times. With (5, 5) on
    // top of (6, 6) and (4, 6), the first move is direction 4. Back at (5, 5) the search finds 6,
    // so the trace goes on to (4, 6), and only the next return would leave by 4 and ends.
    if (cur == start && dir == first) break;
    cx += kDx[dir];
    cy += kDy[dir];
    cur += offsets[dir];
    if ((r = store(cx, cy)) != 0) return r;
    j = kRestart[dir];
  }
  // The last stored point is the return to the start and is not counted. The example above stores
  // five points and returns 4.
  return n - 1;
}

int64_t SCTraceContours(uint8_t* image, int64_t width, int64_t height, uint8_t growth, SCContourSet* set) {
  return TraceScan(image, width, height, growth, set, nullptr);
}

int64_t SCTraceContoursInArea(uint8_t* image, int64_t width, int64_t height, uint8_t growth, SCContourSet* set,
                              int64_t minPoints, int64_t maxPoints, int64_t outerMinWidth, int64_t outerMaxWidth,
                              int64_t outerMinHeight, int64_t outerMaxHeight, int64_t innerMinWidth,
                              int64_t innerMaxWidth, int64_t innerMinHeight, int64_t innerMaxHeight,
                              int64_t areaTop, int64_t areaBottom, int64_t areaLeft, int64_t areaRight,
                              int64_t exclTop, int64_t exclBottom, int64_t exclLeft, int64_t exclRight) {
  // Filled by position, in the member order of Limits.
  const Limits lim{minPoints,     maxPoints,     outerMinWidth, outerMaxWidth, outerMinHeight, outerMaxHeight,
                   innerMinWidth, innerMaxWidth, innerMinHeight, innerMaxHeight, areaTop,       areaBottom,
                   areaLeft,      areaRight,     exclTop,        exclBottom,    exclLeft,       exclRight};
  return TraceScan(image, width, height, growth, set, &lim);
}

int64_t SCFollowBorderBounded(int64_t x, int64_t y, const uint8_t* image, int64_t width, int64_t height,
                              uint8_t startDirection, OVPoint** ppPoints, int64_t* pCount, int64_t* pCapacity,
                              uint8_t growth) {
  if (ppPoints == nullptr || pCount == nullptr || pCapacity == nullptr) {
    SC_LOG(kLogError, "[%s:%d] Error! NULL buffer pointer.\n");
    return -4003;
  }
  if (image == nullptr || BigSize(width, height) < 0) return -4003;
  // A buffer passed with a capacity below one is freed and replaced, so with growth it must come
  // from AllocateMemory.
  if (growth && (*ppPoints == nullptr || *pCapacity < 1)) {
    OVPoint* fresh = AllocArray<OVPoint>(SC_POINT_GROWTH, false);
    if (fresh == nullptr) {
      SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
      return -4001;
    }
    FreeMemoryInternal(*ppPoints);
    *ppPoints = fresh;
    *pCapacity = SC_POINT_GROWTH;
  }
  *pCount = 0;
  if (startDirection > 7) startDirection = 1;
  // Pixels outside the image count as background, so foreground may touch the edge here and the
  // image need not be changed.
  auto fg = [&](int64_t px, int64_t py) {
    return px >= 0 && px < width && py >= 0 && py < height && image[py * width + px] != 0;
  };
  if (!fg(x, y)) return 0;
  // Only the straight up and down starts are checked: the neighbour in that direction must be
  // background, or the search would begin inside the region.
  if ((startDirection == 1 && fg(x, y - 1)) || (startDirection == 5 && fg(x, y + 1))) return -4005;
  auto store = [&](int64_t px, int64_t py) -> int64_t {
    const int64_t capacity = *ppPoints == nullptr ? 0 : *pCapacity;
    if (*pCount >= capacity) {
      if (!growth) {
        SC_LOG(kLogWarning, "[%s:%d] Warning! Points buffer is full.\n");
        // A full buffer without growth gives -4001 here, where SCFollowBorder returns -1.
        return -4001;
      }
      OVPoint* grown = AllocArray<OVPoint>(capacity + SC_POINT_GROWTH, false);
      if (grown == nullptr) {
        SC_LOG(kLogError, "[%s:%d] Error! Allocate memory failed.\n");
        return -4001;
      }
      if (*pCount > 0) memcpy(grown, *ppPoints, static_cast<size_t>(*pCount) * sizeof(OVPoint));
      FreeMemoryInternal(*ppPoints);
      *ppPoints = grown;
      *pCapacity = capacity + SC_POINT_GROWTH;
    }
    (*ppPoints)[*pCount].x = static_cast<int32_t>(px);
    (*ppPoints)[*pCount].y = static_cast<int32_t>(py);
    ++*pCount;
    return 0;
  };
  int64_t r = store(x, y);
  if (r != 0) return r;
  int d = startDirection, first = -1;
  for (int k = 0; k < 8; ++k, d = kNext[d])
    if (fg(x + kDx[d], y + kDy[d])) {
      first = d;
      break;
    }
  // A lone pixel returns 1, with no closing point added.
  if (first < 0) return *pCount;
  int64_t cx = x + kDx[first], cy = y + kDy[first];
  if ((r = store(cx, cy)) != 0) return r;
  int j = kRestart[first];
  /* A border visits each (pixel, arrival) state once, so 8 steps per pixel
   * bound any trace; the bound only guards against a runaway. */
  const int64_t maxSteps = 8 * width * height + 8;
  for (int64_t step = 0; step < maxSteps; ++step) {
    int dir = -1;
    for (int k = 0, e = j; k < 8; ++k, e = kNext[e])
      if (fg(cx + kDx[e], cy + kDy[e])) {
        dir = e;
        break;
      }
    if (dir < 0) break;
    if (cx == x && cy == y && dir == first) break;
    cx += kDx[dir];
    cy += kDy[dir];
    if ((r = store(cx, cy)) != 0) return r;
    j = kRestart[dir];
  }
  // Unlike SCFollowBorder, the closing start point is counted, so the same three-pixel shape gives
  // 5 instead of 4.
  return *pCount;
}

// No height is passed, so the caller must make sure that the image has rows for all contour
// points.
void SCDrawContours(uint8_t* image, int64_t width, int64_t unused, const SCContourSet* set, const uint8_t outerColour[3],
                    const uint8_t innerColour[3]) {
  (void)unused;
  if (image == nullptr || set == nullptr || width <= 0) return;
  auto paint = [&](const SCContour* array, int64_t used, const uint8_t* colour) {
    // A null or all-zero colour switches off drawing of that kind.
    if (colour == nullptr || array == nullptr || (colour[0] | colour[1] | colour[2]) == 0) return;
    for (int64_t k = 0; k < used; ++k) {
      const SCContour& c = array[k];
      if (c.points == nullptr) continue;
      for (int64_t i = 0; i < c.count; ++i) {
        const OVPoint& p = c.points[i];
        if (p.x < 0 || p.y < 0 || p.x >= width) continue;
        uint8_t* px = image + (static_cast<int64_t>(p.y) * width + p.x) * 3;
        px[0] = colour[0];
        px[1] = colour[1];
        px[2] = colour[2];
      }
      // The first pixel of each contour carries data instead of colour: the low bytes of its two
      // child counts, then 255. A count of 300 appears as 44.
      if (c.count > 0 && c.points[0].x >= 0 && c.points[0].y >= 0 && c.points[0].x < width) {
        uint8_t* px = image + (static_cast<int64_t>(c.points[0].y) * width + c.points[0].x) * 3;
        px[0] = static_cast<uint8_t>(c.outerChildCount);
        px[1] = static_cast<uint8_t>(c.innerChildCount);
        px[2] = 255;
      }
    }
  };
  // Outer contours are painted last, so they win on pixels shared with a hole border.
  paint(set->inner, set->innerCount, innerColour);
  paint(set->outer, set->outerCount, outerColour);
}

void SCContourSetSummary(const SCContourSet* set, char* text, int64_t length) {
  if (set == nullptr || text == nullptr || length <= 0) return;
  char work[1000];
  char line[256];
  work[0] = 0;
  auto append = [&](const char* fmt, int a, int b, int c) {
    snprintf(line, sizeof line, fmt, a, b, c);
    const size_t used = strlen(work);
    snprintf(work + used, sizeof work - used, "%s", line);
  };
  // Capacity times 15 / 128 is the size in KB for records of 120 bytes: 1024 records give 120 KB.
  append("Outer contour size/capacity: %d / %d (%d KB)\n", static_cast<int>(set->outerCount),
         static_cast<int>(set->outerCapacity), static_cast<int>(set->outerCapacity * 15 >> 7));
  append("Inner contour size/capacity: %d / %d (%d KB)\n", static_cast<int>(set->innerCount),
         static_cast<int>(set->innerCapacity), static_cast<int>(set->innerCapacity * 15 >> 7));
  // Shifting by 7 counts 8 bytes per point, so 65536 points are 512 KB.
  append("Point buffer size/capacity: %d / %d (%d KB)\n", static_cast<int>(set->pointCount),
         static_cast<int>(set->pointCapacity), static_cast<int>(set->pointCapacity >> 7));
  // The parts are added before the shift, so the total can exceed the sum of the rounded lines
  // above; child pointers are included at 8 bytes each.
  snprintf(line, sizeof line, "Total structure capacity: %d KB",
           static_cast<int>(((set->outerCapacity + set->innerCapacity) * 15 + set->pointCapacity + set->childCapacity) >> 7));
  const size_t used = strlen(work);
  snprintf(work + used, sizeof work - used, "%s", line);
  // strncpy leaves no terminator when the text is too long, so the last byte is set below. Shorter
  // text is padded with zeros, so text must really have length bytes.
  strncpy(text, work, static_cast<size_t>(length));
  text[length - 1] = 0;
}
