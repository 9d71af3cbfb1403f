/*
 * labels.cpp - connected-component labelling of byte images
 *
 *   Map             imgLabelMapInit, imgLabelMapFree
 *   Labelling       imgLabelComponents, imgLabelRuns
 *   Neighbours      imgDirectionFromOffset, imgNeighbourOffsets
 *
 * Pixel labelling runs in two passes. The first gives every pixel the
 * provisional label of its first earlier 8-neighbour (up-left, up,
 * up-right, left) or a new one, and remembers the label of its second such
 * neighbour as an equivalence partner. The partners form a graph over the
 * provisional labels; a depth-first search per class gives each class its
 * component number, in increasing order of its smallest label, which is the
 * raster order of the components' first pixels. The second pass writes the
 * component numbers and fills the records.
 *
 * Run labelling joins horizontal runs to the runs of the row above that
 * touch them (8-connected) through parent labels; merged records are folded
 * into their roots at the end, from the last record back.
 */
#include "toolkit/labels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "frame/memory.h"

namespace {

// Sorts the pixels of a byte image into connected groups and stores a label plane plus one record
// per group in an imgLabelMap that the caller owns. Both labelling calls read the map before
// writing it, so it must first be zeroed or set up by imgLabelMapInit; they keep its blocks while
// these are large enough and replace them otherwise. Pixel labelling fills only the second record
// table, while run labelling uses both tables and tells their labels apart by number range. The
// two neighbour helpers share one direction numbering.
const int kRecordGrowth = 2048;

// Upper bound on provisional labels plus the unused slot 0. A new label starts only at the start
// of a run, and a row holds at most (width + 1) / 2 runs: 5 x 4 pixels give 4 * 3 + 1 = 13.
int64_t RecordsFor(int width, int height) { return static_cast<int64_t>(height) * ((width + 1) / 2) + 1; }

// The division by 4 keeps a plane of int32_t labels, not just the pixel count, within 31 bits of
// bytes.
bool SizeOk(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const int64_t n = static_cast<int64_t>(width) * height;
  return n <= INT64_C(0x7FFFFFFF) / 4;
}

// Returns null for a count of zero or less as well as for a byte size beyond 32 bits, so callers
// with a possibly empty table must ask for at least one element.
template <class T>
T* Alloc(int64_t count, bool zero = true) {
  if (count <= 0 || static_cast<uint64_t>(count) > UINT64_C(0xFFFFFFFF) / sizeof(T)) return nullptr;
  return static_cast<T*>(AllocateMemory(nullptr, static_cast<uint64_t>(count) * sizeof(T), zero ? OV_ALLOC_ZEROFILL : 0));
}

// The minima start one past the image so that the first pixel lowers them, and firstX = -1 marks a
// record that has no pixel yet.
void StartRecord(imgComponent& c, int width, int height) {
  c = imgComponent{};
  c.xmin = width;
  c.ymin = height;
  c.firstX = -1;
  c.firstY = -1;
}

/* Appends a zeroed record to a run table, growing it by kRecordGrowth. */
imgComponent* NewRecord(imgComponent*& table, int32_t& count, int32_t& capacity) {
  // Growth moves the table, so a record pointer or reference taken before this call may dangle.
  // The old table stays in place if the allocation fails.
  if (count >= capacity || table == nullptr) {
    const int64_t grown = static_cast<int64_t>(table ? capacity : 0) + kRecordGrowth;
    if (grown > INT32_MAX) return nullptr;
    imgComponent* t = Alloc<imgComponent>(grown);
    if (t == nullptr) return nullptr;
    if (table != nullptr && count > 0) memcpy(t, table, static_cast<size_t>(count) * sizeof(imgComponent));
    // Without a table a stale count has no meaning, so numbering restarts at 0.
    if (table == nullptr) count = 0;
    FreeMemoryInternal(table);
    table = t;
    capacity = static_cast<int32_t>(grown);
  }
  imgComponent* r = table + count++;
  *r = imgComponent{};
  return r;
}

}  // namespace

// Overwrites the map without freeing what it held, so a map in use must go through imgLabelMapFree
// first. The first table stays null; imgLabelRuns creates it when it is needed.
int imgLabelMapInit(imgLabelMap* map, int width, int height) {
  if (map == nullptr) return -4003;
  memset(map, 0, sizeof *map);
  if (!SizeOk(width, height)) return -4003;
  const int64_t records = RecordsFor(width, height);
  if (records > INT32_MAX) return -4003;
  map->second = Alloc<imgComponent>(records);
  map->labels = Alloc<int32_t>(static_cast<int64_t>(width) * height);
  if (map->second == nullptr || map->labels == nullptr) {
    FreeMemoryInternal(map->second);
    FreeMemoryInternal(map->labels);
    memset(map, 0, sizeof *map);
    return -4001;
  }
  map->secondCapacity = static_cast<int32_t>(records);
  map->width = width;
  map->height = height;
  return 0;
}

void imgLabelMapFree(imgLabelMap* map) {
  if (map == nullptr) return;
  FreeMemoryInternal(map->first);
  FreeMemoryInternal(map->second);
  FreeMemoryInternal(map->labels);
  memset(map, 0, sizeof *map);
}

// Labels the pixels equal to value. The two work planes are allocated before the map is touched,
// so a failure there leaves the old result intact; a later failure leaves a map with no
// components.
int imgLabelComponents(const uint8_t* image, int width, int height, uint8_t value, imgLabelMap* map) {
  if (image == nullptr || map == nullptr || !SizeOk(width, height)) return -4003;
  const int64_t n = static_cast<int64_t>(width) * height;
  const int64_t records = RecordsFor(width, height);
  if (records > INT32_MAX) return -4003;
  OvBuffer<int32_t> Lbuf(Alloc<int32_t>(n)), Ebuf(Alloc<int32_t>(n));
  if (!Lbuf || !Ebuf) return -4001;
  // The map's width and height are those of the last image, not of the allocation, so a larger
  // image after a small one may reallocate a plane that would have sufficed.
  if (map->labels == nullptr || static_cast<int64_t>(map->width) * map->height < n || map->secondCapacity < records ||
      map->second == nullptr) {
    // Frees the first table too, so results of an earlier imgLabelRuns do not survive a
    // reallocation.
    imgLabelMapFree(map);
    const int rc = imgLabelMapInit(map, width, height);
    if (rc != 0) return rc;
  }
  map->secondCount = 0;
  map->width = width;
  map->height = height;
  for (int64_t k = 0; k < records; ++k) StartRecord(map->second[k], width, height);
  memset(map->labels, 0, static_cast<size_t>(n) * sizeof(int32_t));

  int32_t* L = Lbuf.get();
  int32_t* E = Ebuf.get();
  int32_t counter = 0;
  // Row 0 has no row above, so only the left neighbour can pass on a label.
  for (int64_t x = 0; x < width; ++x)
    if (image[x] == value) L[x] = (x > 0 && image[x - 1] == value) ? L[x - 1] : ++counter;
  for (int64_t y = 1; y < height; ++y) {
    const uint8_t* row = image + y * width;
    const uint8_t* up = row - width;
    for (int64_t x = 0; x < width; ++x) {
      if (row[x] != value) continue;
      const int64_t p = y * width + x;
      int found = 0;
      // Two labels are enough. Only up-right can be apart from up-left or left, when up is clear;
      // every other pair touches and was linked earlier. With up-left 2 and up-right 5, L becomes
      // 2 and E becomes 5.
      auto see = [&](bool inside, bool equal, int32_t label) {
        if (!inside || !equal) return;
        if (found == 0)
          L[p] = label;
        else if (found == 1 && E[p] == 0)
          E[p] = label;
        ++found;
      };
      // Arguments are evaluated before see() can test inside, so each one needs its own bounds
      // guard.
      see(x > 0, x > 0 && up[x - 1] == value, x > 0 ? L[p - width - 1] : 0);
      see(true, up[x] == value, L[p - width]);
      see(x + 1 < width, x + 1 < width && up[x + 1] == value, x + 1 < width ? L[p - width + 1] : 0);
      see(x > 0, x > 0 && row[x - 1] == value, x > 0 ? L[p - 1] : 0);
      if (found == 0) L[p] = ++counter; /* only ever at the start of a run */
      // A partner equal to the pixel's own label would only add a self-loop to the graph.
      if (E[p] == L[p]) E[p] = 0;
    }
  }

  /* Equivalence graph over the provisional labels, as adjacency lists. */
  const int64_t labels = counter;
  // Two extra slots, because counts are stored at label + 1 and labels start at 1.
  OvBuffer<int32_t> start(Alloc<int32_t>(labels + 2)), comp(Alloc<int32_t>(labels + 1));
  if (!start || !comp) return -4001;
  int64_t edges = 0;
  for (int64_t p = 0; p < n; ++p)
    if (L[p] != 0 && E[p] != 0) {
      // Counting one slot ahead makes the running sum turn start[l] into the first index of l's
      // list and start[l + 1] into its end. A pair 2-5 raises start[3] and start[6].
      ++start.get()[L[p] + 1];
      ++start.get()[E[p] + 1];
      edges += 2;
    }
  for (int64_t k = 1; k <= labels + 1; ++k) start.get()[k] += start.get()[k - 1];
  // Alloc refuses a zero count, hence the one-element list when no labels meet. fill counts the
  // entries already placed for each label.
  OvBuffer<int32_t> adj(Alloc<int32_t>(edges > 0 ? edges : 1)), fill(Alloc<int32_t>(labels + 1));
  OvBuffer<int32_t> stack(Alloc<int32_t>(labels + 1));
  if (!adj || !fill || !stack) return -4001;
  for (int64_t p = 0; p < n; ++p)
    if (L[p] != 0 && E[p] != 0) {
      adj.get()[start.get()[L[p]] + fill.get()[L[p]]++] = E[p];
      adj.get()[start.get()[E[p]] + fill.get()[E[p]]++] = L[p];
    }
  int32_t components = 0;
  int32_t* cmp = comp.get();
  for (int64_t k = 1; k <= labels; ++k) {
    if (cmp[k] != 0) continue;
    cmp[k] = ++components;
    int64_t top = 0;
    stack.get()[top++] = static_cast<int32_t>(k);
    while (top > 0) {
      const int32_t l = stack.get()[--top];
      for (int32_t e = start.get()[l]; e < start.get()[l + 1]; ++e) {
        const int32_t m = adj.get()[e];
        if (cmp[m] == 0) {
          // Marking on push, not on pop, lets each label enter the stack at most once, which
          // bounds it by the label count and makes repeated edges harmless.
          cmp[m] = components;
          stack.get()[top++] = m;
        }
      }
    }
  }

  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const int64_t p = y * width + x;
      if (L[p] == 0) continue;
      const int32_t c = cmp[L[p]];
      map->labels[p] = c;
      imgComponent& r = map->second[c];
      // The scan is in raster order, so the first pixel to arrive is the topmost one, and the
      // leftmost in that row.
      if (r.firstX < 0) {
        r.firstX = static_cast<int32_t>(x);
        r.firstY = static_cast<int32_t>(y);
      }
      if (x < r.xmin) r.xmin = static_cast<int32_t>(x);
      if (x > r.xmax) r.xmax = static_cast<int32_t>(x);
      if (y < r.ymin) r.ymin = static_cast<int32_t>(y);
      if (y > r.ymax) r.ymax = static_cast<int32_t>(y);
      ++r.count;
    }
  for (int32_t c = 1; c <= components; ++c) {
    imgComponent& r = map->second[c];
    r.label = c;
    // Bounds are inclusive: xmin 3 and xmax 7 give width 5.
    r.width = r.xmax - r.xmin + 1;
    r.height = r.ymax - r.ymin + 1;
  }
  map->secondCount = components;
  return 0;
}

// Labels runs with any of bits set, runs with none, or both, as flags ask. Running out of memory
// part way leaves partial labels and unfolded records in the map.
int imgLabelRuns(const uint8_t* image, int width, int height, uint32_t flags, uint8_t bits, imgLabelMap* map) {
  if (image == nullptr || map == nullptr || !SizeOk(width, height)) return -4003;
  const int64_t n = static_cast<int64_t>(width) * height;
  if (map->labels == nullptr || static_cast<int64_t>(map->width) * map->height < n) {
    // The new plane is obtained before the old one is freed, so a failure keeps the previous
    // result.
    int32_t* plane = Alloc<int32_t>(n);
    if (plane == nullptr) return -4001;
    FreeMemoryInternal(map->labels);
    map->labels = plane;
  }
  map->width = width;
  map->height = height;
  memset(map->labels, 0, static_cast<size_t>(n) * sizeof(int32_t));
  map->firstCount = 0;
  map->secondCount = 0;
  const bool doWith = (flags & IMG_RUNS_WITH_BITS) != 0, doWithout = (flags & IMG_RUNS_WITHOUT_BITS) != 0;

  // Holds references into the map, so growth in NewRecord shows up there at once. A label is index
  // + base, and a record's label field names its parent; a root names itself.
  struct Table {
    imgComponent*& recs;
    int32_t& count;
    int32_t& capacity;
    int32_t base;
    int32_t Index(int32_t label) const { return label - base; }
    // Both kinds of run share one plane, so the range decides which table a label belongs to. 0
    // means unlabelled and belongs to neither.
    bool Owns(int32_t label) const {
      return base == 1 ? (label >= 1 && label < IMG_RUN_LABEL_WITHOUT) : label >= IMG_RUN_LABEL_WITHOUT;
    }
    // Ends because parents never have a higher index than their children: merging always keeps the
    // lowest root.
    int32_t Root(int32_t label) const {
      int32_t i = Index(label);
      while (recs[i].label != i + base) i = Index(recs[i].label);
      return i;
    }
  };
  Table with{map->first, map->firstCount, map->firstCapacity, 1};
  Table without{map->second, map->secondCount, map->secondCapacity, IMG_RUN_LABEL_WITHOUT};
  int32_t* plane = map->labels;
  std::unique_ptr<int32_t[]> seen(new (std::nothrow) int32_t[static_cast<size_t>(width) + 2]);
  if (!seen) return -4001;

  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = image + y * width;
    int32_t* lab = plane + y * width;
    int64_t s = 0;
    while (s < width) {
      const bool carries = (row[s] & bits) != 0;
      int64_t e = s + 1;
      while (e < width && ((row[e] & bits) != 0) == carries) ++e;
      if (carries ? doWith : doWithout) {
        Table& t = carries ? with : without;
        int32_t nSeen = 0;
        int32_t best = -1;
        if (y > 0) {
          const int32_t* prev = lab - width;
          // Looks one column past each end of the run to catch diagonal contact. A run over
          // columns 3 to 5 has e = 6 and checks columns 2 to 6 above.
          for (int64_t x = s > 0 ? s - 1 : 0; x <= e && x < width; ++x) {
            const int32_t l = prev[x];
            // Skips only immediate repeats. A label met again after another one is merged twice,
            // which changes nothing.
            if (!t.Owns(l) || (nSeen > 0 && seen[nSeen - 1] == l)) continue;
            seen[nSeen++] = l;
            const int32_t r = t.Root(l);
            if (best < 0 || r < best) best = r;
          }
        }
        int32_t label;
        if (best < 0) {
          imgComponent* rec = NewRecord(t.recs, t.count, t.capacity);
          if (rec == nullptr) return -4001;
          label = t.count - 1 + t.base;
          rec->label = label;
          rec->xmin = static_cast<int32_t>(s);
          rec->ymin = static_cast<int32_t>(y);
          rec->width = static_cast<int32_t>(e - s);
          rec->height = 1;
          rec->count = static_cast<int32_t>(e - s);
        } else {
          label = best + t.base;
          for (int32_t k = 0; k < nSeen; ++k) {
            int32_t i = t.Index(seen[k]);
            for (;;) {
              // The parent is read before it is overwritten, so the walk can go on to the old root
              // while every record on the way is pointed straight at the new one.
              const int32_t parent = t.recs[i].label;
              t.recs[i].label = label;
              if (parent == i + t.base) break;
              i = t.Index(parent);
            }
          }
          imgComponent& root = t.recs[best];
          const int32_t left = std::min<int32_t>(root.xmin, static_cast<int32_t>(s));
          // Taken before xmin changes, since the old right edge depends on it. A root over 4 to 6
          // and a run over 2 to 4 give 2 to 6, width 5.
          const int32_t right = std::max<int32_t>(root.xmin + root.width - 1, static_cast<int32_t>(e - 1));
          root.xmin = left;
          root.width = right - left + 1;
          // The lowest root was created first, so its ymin is not below that of the records merged
          // into it. Their boxes and counts wait for the final fold.
          root.height = static_cast<int32_t>(y) - root.ymin + 1;
          root.count += static_cast<int32_t>(e - s);
        }
        for (int64_t x = s; x < e; ++x) lab[x] = label;
      }
      s = e;
    }
  }

  for (Table* t : {&with, &without}) {
    // Going backwards keeps parents, which have lower indices, unmoved while later records shift
    // down.
    for (int32_t i = t->count - 1; i >= 0; --i) {
      imgComponent& rec = t->recs[i];
      const int32_t own = i + t->base;
      if (rec.label == own) continue;
      const int32_t r = t->Root(rec.label);
      imgComponent& root = t->recs[r];
      const int32_t x0 = std::min(root.xmin, rec.xmin), y0 = std::min(root.ymin, rec.ymin);
      const int32_t x1 = std::max(root.xmin + root.width - 1, rec.xmin + rec.width - 1);
      const int32_t y1 = std::max(root.ymin + root.height - 1, rec.ymin + rec.height - 1);
      root.count += rec.count;
      const int32_t rootLabel = r + t->base;
      // The record's own box holds every pixel that still carries its label, so only that area
      // needs relabelling.
      for (int64_t y = rec.ymin; y < static_cast<int64_t>(rec.ymin) + rec.height; ++y)
        for (int64_t x = rec.xmin; x < static_cast<int64_t>(rec.xmin) + rec.width; ++x)
          if (plane[y * width + x] == own) plane[y * width + x] = rootLabel;
      root.xmin = x0;
      root.ymin = y0;
      root.width = x1 - x0 + 1;
      root.height = y1 - y0 + 1;
      // Labels are not renumbered when records close up. If label 2 merges into 1, records 1 and 3
      // remain at indices 0 and 1, so look records up by their label field, not by position.
      memmove(t->recs + i, t->recs + i + 1, static_cast<size_t>(t->count - 1 - i) * sizeof(imgComponent));
      --t->count;
    }
  }
  return 0;
}

// Directions run clockwise from 0 at up-left, with dy growing downwards; 8 stands for the centre
// and for offsets beyond one pixel. dx 1, dy 0 reads entry 5 and gives 3.
int imgDirectionFromOffset(int dx, int dy) {
  static const int kTable[9] = {0, 1, 2, 7, 8, 3, 6, 5, 4};
  if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return 8;
  return kTable[(dy + 1) * 3 + (dx + 1)];
}

// Indexed by the codes of imgDirectionFromOffset: with stride 100, direction 4 (down-right) is
// 101. The offsets know nothing of image edges, so the caller must keep border pixels from
// stepping outside.
void imgNeighbourOffsets(int32_t stride, int32_t offsets[8]) {
  if (offsets == nullptr) return;
  offsets[0] = -stride - 1;
  offsets[1] = -stride;
  offsets[2] = -stride + 1;
  offsets[3] = 1;
  offsets[4] = stride + 1;
  offsets[5] = stride;
  offsets[6] = stride - 1;
  offsets[7] = -1;
}
