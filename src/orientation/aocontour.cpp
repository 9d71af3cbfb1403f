/*
 * aocontour.cpp - contour tracing and extraction on the 600 x 600 map
 *
 *   AOP_DirectionOffsets        the eight neighbour offsets of the map
 *   AOP_TraceContour            8-connected boundary trace from one cell
 *   AOP_PointBox                box and centre of a point chain
 *   AOP_ExtractContours         every outer and hole boundary of a tile
 *   AOP_ExtractContoursRows     the same over a map whose ink lies in its
 *                               first rows (the tools' glyph tiles)
 *   AOP_ExtractContoursPartial  the same, kept only inside the search area
 *                               and clear of the excluded rectangle
 *   AOP_ReorderEntries          the six-group list reorder (unused)
 *
 * The map's frame is ground, so scans over rows and columns 1..598 never
 * step off the map. Contours of 6..999 points are kept; the store and the
 * lists belong to the run and nothing is allocated here.
 */
#include "orientation/aoengine.h"

#include <cstring>

namespace {

/* Search start after arriving with backtrack direction k. */
const int kSearchStart[8] = {1, 3, 3, 5, 5, 7, 7, 1};

inline void Put(AOPointStore* store, int n, int idx) {
  const int64_t at = static_cast<int64_t>(store->count) + n;
  if (at < store->capacity) {
    store->points[at].iX = idx % AO_MAP_SIZE;
    store->points[at].iY = idx / AO_MAP_SIZE;
  }
}

bool Fits(const AOPointStore* store, int n) {
  return static_cast<int64_t>(store->count) + n <= store->capacity;
}

void Record(AOContourList* list, AOPointStore* store, int n) {
  AOContour& c = list->items[list->count++];
  c.points = store->points + store->count;
  c.count = n;
  AOP_PointBox(c.points, n, &c.maxX, &c.minX, &c.maxY, &c.minY, &c.centreX, &c.centreY, &c.width, &c.height);
  store->count += n;
}

struct Filter {
  bool on;
  int aL, aT, aR, aB, eL, eT, eR, eB;
  bool Keeps(const ZRPoint* pts, int n) const {
    if (!on) return true;
    int32_t maxX, minX, maxY, minY, cx, cy, w, h;
    AOP_PointBox(pts, n, &maxX, &minX, &maxY, &minY, &cx, &cy, &w, &h);
    if (!(minX >= aL && maxX <= aR && minY >= aT && maxY <= aB)) return false;
    return eL > maxX || eR < minX || eB < minY || eT > maxY;
  }
};

/* High bit of each byte of w set when that byte is not zero. */
inline uint64_t NonZeroBytes(uint64_t w) {
  const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return (((w & low7) + low7) | w) & ~low7;
}

/* The byte index (in memory order) of the first high bit of a byte mask. */
inline int FirstByte(uint64_t mask) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_clzll(mask) / 8;
#else
  return __builtin_ctzll(mask) / 8;
#endif
}

/* The first cell at or after x (before end) that may start a trace: ink,
 * not visited, with ground above or below. Every other cell is passed over
 * by the scan anyway; here eight at a time (most of a tile is ground or
 * inside a stroke). end when there is none. */
inline int NextStart(const uint8_t* row, const uint8_t* seen, int x, int end) {
  while (x + 32 <= end) {
    uint64_t a, b, c, d;
    std::memcpy(&a, row + x, 8);
    std::memcpy(&b, row + x + 8, 8);
    std::memcpy(&c, row + x + 16, 8);
    std::memcpy(&d, row + x + 24, 8);
    if ((a | b | c | d) != 0) break;
    x += 32;
  }
  while (x + 8 <= end) {
    uint64_t ink, up, down, mark;
    std::memcpy(&ink, row + x, 8);
    if (ink != 0) {
      std::memcpy(&up, row + x - AO_MAP_SIZE, 8);
      std::memcpy(&down, row + x + AO_MAP_SIZE, 8);
      std::memcpy(&mark, seen + x, 8);
      const uint64_t start =
          NonZeroBytes(ink) & ~NonZeroBytes(mark) & ~(NonZeroBytes(up) & NonZeroBytes(down)) & ~0x7F7F7F7F7F7F7F7Full;
      if (start != 0) return x + FirstByte(start);
    }
    x += 8;
  }
  while (x < end && row[x] == 0) ++x;
  return x;
}

int Extract(const uint8_t* map, const int32_t* offsets, uint8_t* visited, AOPointStore* store, AOContourList* outers,
            AOContourList* holes, const Filter& f, int rows = AO_MAP_SIZE) {
  if (map == nullptr || offsets == nullptr || visited == nullptr || store == nullptr || store->points == nullptr ||
      outers == nullptr || holes == nullptr || outers->items == nullptr || holes->items == nullptr)
    return 0;
  const int lastRow = rows < AO_MAP_SIZE - 1 ? rows : AO_MAP_SIZE - 1;
  for (int y = 1; y < lastRow; ++y) {
    const uint8_t* row = map + y * AO_MAP_SIZE;
    const uint8_t* seen = visited + y * AO_MAP_SIZE;
    for (int x = 1; x < AO_MAP_SIZE - 1; ++x) {
      x = NextStart(row, seen, x, AO_MAP_SIZE - 1);
      if (x >= AO_MAP_SIZE - 1) break;
      const int idx = y * AO_MAP_SIZE + x;
      if (visited[idx]) continue;
      if (map[idx - AO_MAP_SIZE] == 0) {
        const int n = AOP_TraceContour(x, y, map, 0, offsets, visited, store);
        if (n < 6 || n > 999 || !Fits(store, n)) continue;
        const ZRPoint* pts = store->points + store->count;
        if (!f.Keeps(pts, n)) continue;
        int32_t minY = pts[0].iY;
        for (int k = 1; k < n; ++k)
          if (pts[k].iY < minY) minY = pts[k].iY;
        AOContourList* list = pts[0].iY == minY ? outers : holes;
        if (list->count < list->capacity) Record(list, store, n);
      } else if (map[idx + AO_MAP_SIZE] == 0 && holes->count < holes->capacity) {
        const int n = AOP_TraceContour(x, y, map, 4, offsets, visited, store);
        if (n < 6 || n > 999 || !Fits(store, n)) continue;
        if (!f.Keeps(store->points + store->count, n)) continue;
        Record(holes, store, n);
      }
    }
  }
  return 0;
}

/* Map coordinate of a page coordinate, truncating towards zero. */
int ToMap(int v, int origin, int scale) {
  return static_cast<int>((static_cast<int64_t>(v) - origin) / scale);
}

}  // namespace

void AOP_DirectionOffsets(int32_t* offsets) {
  static const int32_t kOffsets[8] = {-601, -600, -599, 1, 601, 600, 599, -1};
  for (int k = 0; k < 8; ++k) offsets[k] = kOffsets[k];
}

int AOP_TraceContour(int x, int y, const uint8_t* map, int startDir, const int32_t* offsets, uint8_t* visited,
                     AOPointStore* store) {
  if (map == nullptr || offsets == nullptr || visited == nullptr || store == nullptr || store->points == nullptr ||
      x < 1 || y < 1 || x > AO_MAP_SIZE - 2 || y > AO_MAP_SIZE - 2)
    return 0;
  const int P = y * AO_MAP_SIZE + x;
  int n = 0;
  Put(store, n++, P);
  int d1 = -1;
  for (int k = 1; k <= 8; ++k) {
    const int d = (startDir + k) & 7;
    if (map[P + offsets[d]]) {
      d1 = d;
      break;
    }
  }
  visited[P] = 1;
  if (d1 < 0) return 1;
  int Q = P, search = (startDir + 1) & 7;
  // A boundary has at most a few steps per cell; the bound only guards
  // against a map that changes under the trace.
  for (int64_t steps = 0; steps < 8LL * AO_MAP_CELLS; ++steps) {
    int d = -1;
    for (int k = 0; k < 8; ++k) {
      const int dd = (search + k) & 7;
      if (map[Q + offsets[dd]]) {
        d = dd;
        break;
      }
    }
    if (d < 0) break;
    Q += offsets[d];
    Put(store, n++, Q);
    visited[Q] = 1;
    search = kSearchStart[(d + 4) & 7];
    if (Q == P) {
      int next = -1;
      for (int k = 0; k < 8; ++k) {
        const int dd = (search + k) & 7;
        if (map[Q + offsets[dd]]) {
          next = dd;
          break;
        }
      }
      if (next == d1) break;
    }
  }
  return n;
}

int AOP_PointBox(const ZRPoint* points, int count, int32_t* maxX, int32_t* minX, int32_t* maxY, int32_t* minY,
                 int32_t* centreX, int32_t* centreY, int32_t* width, int32_t* height) {
  if (points == nullptr || count < 1) {
    *maxX = *minX = *maxY = *minY = *centreX = *centreY = *width = *height = 0;
    return 0;
  }
  int32_t x0 = points[0].iX, x1 = points[0].iX, y0 = points[0].iY, y1 = points[0].iY;
  for (int k = 1; k < count; ++k) {
    if (points[k].iX < x0) x0 = points[k].iX;
    if (points[k].iX > x1) x1 = points[k].iX;
    if (points[k].iY < y0) y0 = points[k].iY;
    if (points[k].iY > y1) y1 = points[k].iY;
  }
  *maxX = x1;
  *minX = x0;
  *maxY = y1;
  *minY = y0;
  *centreX = (x0 + x1) / 2;
  *centreY = (y0 + y1) / 2;
  *width = x1 - x0 + 1;
  *height = y1 - y0 + 1;
  return 0;
}

int AOP_ExtractContours(const uint8_t* map, const int32_t* offsets, uint8_t* visited, AOPointStore* store,
                        AOContourList* outers, AOContourList* holes) {
  Filter f{};
  f.on = false;
  return Extract(map, offsets, visited, store, outers, holes, f);
}

int AOP_ExtractContoursRows(const uint8_t* map, const int32_t* offsets, uint8_t* visited, int rows,
                            AOPointStore* store, AOContourList* outers, AOContourList* holes) {
  Filter f{};
  f.on = false;
  return Extract(map, offsets, visited, store, outers, holes, f, rows);
}

int AOP_ExtractContoursPartial(const uint8_t* map, const int32_t* offsets, uint8_t* visited, int tileLeft,
                               int tileTop, int scale, int areaLeft, int areaTop, int areaRight, int areaBottom,
                               int exclLeft, int exclTop, int exclRight, int exclBottom, AOPointStore* store,
                               AOContourList* outers, AOContourList* holes) {
  if (scale < 1) return 0;
  Filter f;
  f.on = true;
  f.aL = ToMap(areaLeft, tileLeft, scale);
  f.aR = ToMap(areaRight, tileLeft, scale);
  f.aT = ToMap(areaTop, tileTop, scale);
  f.aB = ToMap(areaBottom, tileTop, scale);
  f.eL = ToMap(exclLeft, tileLeft, scale);
  f.eR = ToMap(exclRight, tileLeft, scale);
  f.eT = ToMap(exclTop, tileTop, scale);
  f.eB = ToMap(exclBottom, tileTop, scale);
  return Extract(map, offsets, visited, store, outers, holes, f);
}

int AOP_ReorderEntries(AOReorderList* list) {
  if (list == nullptr || list->entries == nullptr || list->count <= 0) return 0;
  AOReorderEntry* e = list->entries;
  const int n = list->count;
  int placed = 0;
  auto group = [&](auto qualifies) {
    for (int i = placed; i < n; ++i) {
      if (!qualifies(e[i].values[6], e[i].values[5])) continue;
      const AOReorderEntry t = e[i];
      e[i] = e[placed];
      e[placed++] = t;
    }
    return placed == n;
  };
  if (group([](int k, int j) { return k >= 49 && k <= 179 && k >= j; })) return 0;
  if (group([](int k, int j) { return k >= 49 && k <= 179 && k < j; })) return 0;
  if (group([](int k, int) { return k >= 17 && k <= 48; })) return 0;
  if (group([](int k, int) { return k >= 180 && k <= 384; })) return 0;
  if (group([](int k, int) { return k > 384; })) return 0;
  if (group([](int k, int) { return k >= 1 && k <= 16; })) return 0;
  list->count = placed;
  return 0;
}
