/*
 * contourlist.cpp - second contour tracer with linked contour lists, and the
 *                   block pool its nodes come from
 *
 *   Context         imgContourListInit, imgContourListFree
 *   Tracing         imgTraceContourList, imgFollowBorderMarked
 *   Lists           imgContourListAdd, imgContourListRemove,
 *                   imgContourListBoxes, imgContourListPaint
 *   Block pool      imgBlockPoolInit, imgBlockPoolAddBlock, imgBlockPoolReset,
 *                   imgBlockPoolFree, imgBlockPoolAlloc, imgBlockPoolRelease
 *
 * The follower is the one of the contour set (clockwise search, restart
 * two steps back from the arrival, stop on the start pixel when the next
 * move would repeat the first) on a padded plane, so it needs no
 * coordinate checks. Every neighbour its searches look at is marked as
 * examined; a trace is started only at unexamined pixels (outer borders)
 * or above unexamined background (hole borders), which keeps every border
 * from being traced twice. The search that ends a trace marks nothing.
 *
 * The point buffer starts at four points per foreground pixel. The
 * follower never stores beyond the room it is given; should a border need
 * more, the buffer grows and the border is followed again.
 *
 * Pool blocks are handed out front to back and become reusable as a whole
 * once every allocation in them is released.
 */
#include "toolkit/contourlist.h"

#include <algorithm>
#include <cstring>

#include "frame/memory.h"

namespace {

// Directions 0 to 7 run clockwise from the upper left, y growing downwards: 1 is up, 3 right, 5
// down, 7 left. The odd ones are the straight moves, which kRestart depends on.
const int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
const int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
const uint8_t kNext[8] = {1, 2, 3, 4, 5, 6, 7, 0};
// Indexed by the move just made. After a straight move d the search resumes at d - 1, after a
// diagonal one at d - 2, because the cell before that was already found empty from the previous
// pixel. Example: after moving right (3) the search starts at 2, since the old pixel's direction 2
// is the new pixel's direction 1.
const uint8_t kRestart[8] = {6, 0, 0, 2, 2, 4, 4, 6};
const uint8_t kForeground = 1, kExamined = 2;

template <class T>
T* Alloc(int64_t count, bool zero) {
  // The division keeps the byte size within 32 bits without the product itself overflowing.
  if (count <= 0 || static_cast<uint64_t>(count) > UINT64_C(0xFFFFFFFF) / sizeof(T)) return nullptr;
  return static_cast<T*>(AllocateMemory(nullptr, static_cast<uint64_t>(count) * sizeof(T), zero ? OV_ALLOC_ZEROFILL : 0));
}

/* Moves the point buffer into a larger one, keeping the nodes' points. */
bool GrowPoints(imgContourList* ctx, int64_t capacity) {
  // The capacity is stored as int32_t below. Both failure returns come before ctx is touched, so
  // the old buffer and its nodes stay usable.
  if (capacity > INT32_MAX) return false;
  OVPoint* grown = Alloc<OVPoint>(capacity, false);
  if (grown == nullptr) return false;
  OVPoint* old = ctx->points;
  if (old != nullptr && ctx->pointCount > 0) memcpy(grown, old, static_cast<size_t>(ctx->pointCount) * sizeof(OVPoint));
  // Nodes point into the buffer, so each is rebased by its offset from the old start; this has to
  // happen before the old buffer is freed.
  for (imgContourNode* list : {ctx->outerFirst, ctx->innerFirst})
    for (imgContourNode* n = list; n != nullptr; n = n->newer)
      if (n->points != nullptr && old != nullptr) n->points = grown + (n->points - old);
  FreeMemoryInternal(old);
  ctx->points = grown;
  ctx->pointCapacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

// (x, y) must lie inside the padding rim, and the rim must hold no foreground; then the walk never
// reaches the rim and every neighbour read stays within the plane. Returns 0 for a null plane or
// offsets, 1 for a pixel without foreground neighbours, otherwise the length of the closed border.
int64_t imgFollowBorderMarked(int64_t x, int64_t y, uint8_t startDirection, uint8_t* plane, int64_t stride,
                              const int32_t offsets[8], OVPoint* out, int64_t capacity) {
  if (plane == nullptr || offsets == nullptr) return 0;
  if (out == nullptr) capacity = 0;
  if (startDirection > 7) startDirection = 1;
  int64_t n = 0;
  auto store = [&](int64_t px, int64_t py) {
    if (n < capacity) {
      out[n].x = static_cast<int32_t>(px);
      out[n].y = static_cast<int32_t>(py);
    }
    // Counts even when nothing is stored, so the caller learns how much room the border needs.
    ++n;
  };
  store(x, y);
  const int64_t start = y * stride + x;
  int first = -1;
  for (int k = 0, d = startDirection; k < 8; ++k, d = kNext[d]) {
    uint8_t& q = plane[start + offsets[d]];
    q |= kExamined;
    if (q & kForeground) {
      first = d;
      break;
    }
  }
  if (first < 0) return 1;
  int64_t cx = x + kDx[first], cy = y + kDy[first], cur = start + offsets[first];
  store(cx, cy);
  int j = kRestart[first];
  for (;;) {
    int dir = -1, e = j;
    for (int k = 0; k < 8; ++k, e = kNext[e])
      if (plane[cur + offsets[e]] & kForeground) {
        dir = e;
        break;
      }
    if (dir < 0) break; /* cannot happen: the pixel it came from is foreground */
    // Reaching the start pixel is not enough: where a border passes through it more than once, the
    // walk goes on until it would leave by the first direction again.
    if (cur == start && dir == first) break;
    // Second pass over the same search, marking the empty cells it looked at and the pixel it
    // chose. It runs after the stop test so that the closing search leaves no marks.
    for (int k = 0, m = j; k < 8; ++k, m = kNext[m]) {
      plane[cur + offsets[m]] |= kExamined;
      if (m == dir) break;
    }
    cx += kDx[dir];
    cy += kDy[dir];
    cur += offsets[dir];
    store(cx, cy);
    j = kRestart[dir];
  }
  // The walk stores the start pixel again on its return, and that repeat is not counted: two
  // adjacent pixels A and B are stored as A, B, A and give 2.
  return n - 1;
}

// Treats ctx as uninitialised: whatever it held is overwritten, not freed. Sizes of zero or less
// skip the allocation, which imgTraceContourList then makes on demand.
int imgContourListInit(imgContourList* ctx, int32_t pointCapacity, int width, int height) {
  if (ctx == nullptr) return -4003;
  memset(ctx, 0, sizeof *ctx);
  imgBlockPoolInit(&ctx->pool, IMG_CONTOUR_POOL_BLOCK);
  if (pointCapacity > 0) {
    ctx->points = Alloc<OVPoint>(pointCapacity, false);
    if (ctx->points == nullptr) return -4001;
    ctx->pointCapacity = pointCapacity;
  }
  if (width > 0 && height > 0) {
    const int64_t bytes = (static_cast<int64_t>(width) + 2) * (static_cast<int64_t>(height) + 2);
    ctx->plane = Alloc<uint8_t>(bytes, true);
    if (ctx->plane == nullptr) {
      FreeMemoryInternal(ctx->points);
      memset(ctx, 0, sizeof *ctx);
      imgBlockPoolInit(&ctx->pool, IMG_CONTOUR_POOL_BLOCK);
      return -4001;
    }
    ctx->planeWidth = static_cast<uint32_t>(width + 2);
    ctx->planeHeight = static_cast<uint32_t>(height + 2);
  }
  return 0;
}

// The nodes live in the pool and go with it. The clearing also sets the pool's block size to 0, so
// initialise the context again before reuse.
void imgContourListFree(imgContourList* ctx) {
  if (ctx == nullptr) return;
  FreeMemoryInternal(ctx->points);
  FreeMemoryInternal(ctx->plane);
  imgBlockPoolFree(&ctx->pool);
  memset(ctx, 0, sizeof *ctx);
}

// Copies the image into the padded plane, drops the previous result, scans row by row for border
// starts and appends each border to the shared point buffer as one node. Node pointers from an
// earlier trace are invalid afterwards. Image rows must be exactly width bytes apart.
int imgTraceContourList(const uint8_t* image, int width, int height, uint8_t selector, imgContourList* ctx) {
  if (image == nullptr || ctx == nullptr || width <= 0 || height <= 0) return -4003;
  const int64_t pw = static_cast<int64_t>(width) + 2, ph = static_cast<int64_t>(height) + 2;
  const int64_t bytes = pw * ph;
  // Keeps the plane offsets and four points per pixel well inside int32_t.
  if (bytes > INT64_C(0x7FFFFFFF) / 16) return -4003;
  // Only the area counts, not the shape: a plane made for 10 x 40 (12 * 42 = 504 bytes) also
  // serves 40 x 10.
  if (ctx->plane == nullptr || static_cast<int64_t>(ctx->planeWidth) * ctx->planeHeight < bytes) {
    uint8_t* plane = Alloc<uint8_t>(bytes, true);
    if (plane == nullptr) return -4001;
    FreeMemoryInternal(ctx->plane);
    ctx->plane = plane;
  } else {
    memset(ctx->plane, 0, static_cast<size_t>(bytes));
  }
  ctx->planeWidth = static_cast<uint32_t>(pw);
  ctx->planeHeight = static_cast<uint32_t>(ph);
  uint8_t* plane = ctx->plane;
  int64_t foreground = 0;
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      const uint8_t v = image[y * width + x];
      if (selector != 0 ? (v & selector) != 0 : v == 0) {
        plane[(y + 1) * pw + x + 1] = kForeground;
        ++foreground;
      }
    }
  // The old points need no copying, as the lists that refer to them are emptied just below. The
  // minimum of 1 gives an image without foreground a valid buffer too.
  if (ctx->pointCapacity < 4 * foreground || ctx->points == nullptr) {
    OVPoint* pts = Alloc<OVPoint>(std::max<int64_t>(4 * foreground, 1), false);
    if (pts == nullptr) return -4001;
    FreeMemoryInternal(ctx->points);
    ctx->points = pts;
    ctx->pointCapacity = static_cast<int32_t>(std::max<int64_t>(4 * foreground, 1));
  }
  ctx->pointCount = 0;
  ctx->outerFirst = ctx->outerLast = nullptr;
  ctx->innerFirst = ctx->innerLast = nullptr;
  ctx->outerCount = ctx->innerCount = 0;
  imgBlockPoolReset(&ctx->pool);
  int32_t off[8];
  // For pw = 6 this gives -7, -6, -5, 1, 7, 6, 5, -1.
  for (int d = 0; d < 8; ++d) off[d] = static_cast<int32_t>(kDy[d] * pw + kDx[d]);

  auto trace = [&](int64_t x, int64_t y, uint8_t dir, uint8_t kind) -> int {
    for (;;) {
      const int64_t room = static_cast<int64_t>(ctx->pointCapacity) - ctx->pointCount;
      OVPoint* at = ctx->points + ctx->pointCount;
      const int64_t n = imgFollowBorderMarked(x, y, dir, plane, pw, off, at, room);
      // Following again is harmless: the walk depends only on foreground bits, and the marks are
      // merely set a second time. With capacity 40, 30 points used and a border of 15, room is 10,
      // need is 46 and the buffer grows to 80.
      if (n > room) {
        const int64_t need = static_cast<int64_t>(ctx->pointCount) + n + 1;
        if (!GrowPoints(ctx, std::max<int64_t>(need, 2 * static_cast<int64_t>(ctx->pointCapacity)))) return -4001;
        continue;
      }
      if (n <= 0) return 0;
      if (imgContourListAdd(at, static_cast<int32_t>(n), kind, ctx) != 0) return -4001;
      // Advanced only once the node exists. A stored closing point lies just past the counted ones
      // and is overwritten by the next border.
      ctx->pointCount += static_cast<int32_t>(n);
      return 0;
    }
  };
  for (int64_t y = 1; y <= height; ++y)
    for (int64_t x = 1; x <= width; ++x) {
      const int64_t p = y * pw + x;
      if (!(plane[p] & kForeground)) continue;
      // The outer trace must precede the hole test, because it marks the background around the
      // shape. In a 3 x 3 ring it takes the 8 pixels and never looks at the centre; the top middle
      // pixel then finds the centre unmarked below it and starts a hole border of 4 points.
      if (!(plane[p] & kExamined) && !(plane[p - pw] & kForeground))
        if (trace(x, y, 1, 1) != 0) return -4001;
      if ((plane[p + pw] & (kForeground | kExamined)) == 0)
        if (trace(x, y, 5, 5) != 0) return -4001;
    }
  // Tracing ran in padded coordinates; one step back on both axes gives image coordinates. Doing
  // it once over the buffer covers every node, since they share it.
  for (int32_t i = 0; i < ctx->pointCount; ++i) {
    --ctx->points[i].x;
    --ctx->points[i].y;
  }
  return 0;
}

// Appends at the tail, so lists stay in order of discovery. The points are referenced, not copied,
// and must outlive the node. Any kind other than 1 goes to the inner list.
int imgContourListAdd(OVPoint* first, int32_t count, uint8_t kind, imgContourList* ctx) {
  if (ctx == nullptr) return -4003;
  auto* node = static_cast<imgContourNode*>(imgBlockPoolAlloc(&ctx->pool, sizeof(imgContourNode)));
  if (node == nullptr) return -4001;
  // Pool memory may be reused and is not cleared; the box fields rely on starting at zero.
  memset(node, 0, sizeof *node);
  node->points = first;
  node->count = count;
  node->kind = kind == 1 ? 1 : kind;
  imgContourNode*& head = kind == 1 ? ctx->outerFirst : ctx->innerFirst;
  imgContourNode*& tail = kind == 1 ? ctx->outerLast : ctx->innerLast;
  node->older = tail;
  if (tail != nullptr)
    tail->newer = node;
  else
    head = node;
  tail = node;
  ++(kind == 1 ? ctx->outerCount : ctx->innerCount);
  return 0;
}

// The node must be on one of ctx's lists with its kind unchanged, as the kind selects which head,
// tail and count are updated. Its points stay in the buffer. Read node->newer before calling when
// walking a list.
void imgContourListRemove(imgContourNode* node, imgContourList* ctx) {
  if (node == nullptr || ctx == nullptr) return;
  const bool outer = node->kind == 1;
  imgContourNode*& head = outer ? ctx->outerFirst : ctx->innerFirst;
  imgContourNode*& tail = outer ? ctx->outerLast : ctx->innerLast;
  if (node->older != nullptr)
    node->older->newer = node->newer;
  else
    head = node->newer;
  if (node->newer != nullptr)
    node->newer->older = node->older;
  else
    tail = node->older;
  --(outer ? ctx->outerCount : ctx->innerCount);
  imgBlockPoolRelease(&ctx->pool, node);
}

// Bounds are inclusive: x from 2 to 5 gives width 4 and cx 3, the half being rounded down. Nodes
// without points are skipped.
void imgContourListBoxes(imgContourList* ctx) {
  if (ctx == nullptr) return;
  for (imgContourNode* n = ctx->outerFirst; n != nullptr; n = n->newer) {
    if (n->points == nullptr || n->count < 1) continue;
    int32_t x0 = n->points[0].x, x1 = x0, y0 = n->points[0].y, y1 = y0;
    for (int32_t i = 1; i < n->count; ++i) {
      x0 = std::min(x0, n->points[i].x);
      x1 = std::max(x1, n->points[i].x);
      y0 = std::min(y0, n->points[i].y);
      y1 = std::max(y1, n->points[i].y);
    }
    n->xmin = x0;
    n->xmax = x1;
    n->ymin = y0;
    n->ymax = y1;
    n->cx = (x0 + x1) >> 1;
    n->cy = (y0 + y1) >> 1;
    n->width = static_cast<uint32_t>(x1 - x0 + 1);
    n->height = static_cast<uint32_t>(y1 - y0 + 1);
  }
}

// Expects three bytes per pixel and rows of width * 3 bytes without padding. No height is passed,
// so the image must reach down to the lowest point. A null colour leaves out that list.
void imgContourListPaint(uint8_t* image, int width, int unused, const uint8_t outerColour[3],
                         const uint8_t holeColour[3], const imgContourList* ctx) {
  (void)unused;
  if (image == nullptr || ctx == nullptr || width <= 0) return;
  auto paint = [&](const imgContourNode* list, const uint8_t* colour) {
    if (colour == nullptr) return;
    for (const imgContourNode* n = list; n != nullptr; n = n->newer)
      for (int32_t i = 0; i < n->count; ++i) {
        const OVPoint& p = n->points[i];
        if (p.x < 0 || p.y < 0 || p.x >= width) continue;
        uint8_t* px = image + (static_cast<int64_t>(p.y) * width + p.x) * 3;
        // Colours are ORed in, so a pixel on both an outer and a hole border shows the bits of
        // both.
        px[0] |= colour[0];
        px[1] |= colour[1];
        px[2] |= colour[2];
      }
  };
  paint(ctx->outerFirst, outerColour);
  paint(ctx->innerFirst, holeColour);
}

void imgBlockPoolInit(imgBlockPool* pool, int32_t blockSize) {
  if (pool == nullptr) return;
  pool->head = pool->tail = nullptr;
  pool->blockSize = blockSize > 0 ? blockSize : IMG_POOL_DEFAULT_BLOCK;
}

// The block is linked only when complete, so a failure leaves the pool as it was. Size 0 adds a
// block without data, which allocation passes over.
int imgBlockPoolAddBlock(imgBlockPool* pool, uint32_t size) {
  if (pool == nullptr) return -4003;
  auto* block = static_cast<imgBlock*>(AllocateMemory(nullptr, sizeof(imgBlock), OV_ALLOC_ZEROFILL));
  if (block == nullptr) return -4001;
  if (size > 0) {
    block->data = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
    if (block->data == nullptr) {
      FreeMemoryInternal(block);
      return -4001;
    }
    block->size = size;
  }
  if (pool->tail != nullptr)
    pool->tail->next = block;
  else
    pool->head = block;
  pool->tail = block;
  return 0;
}

// Keeps the blocks' memory for reuse but invalidates every pointer handed out before.
void imgBlockPoolReset(imgBlockPool* pool) {
  if (pool == nullptr) return;
  for (imgBlock* b = pool->head; b != nullptr; b = b->next) {
    b->used = 0;
    b->live = 0;
    if (b->data == nullptr) b->size = 0;
  }
}

void imgBlockPoolFree(imgBlockPool* pool) {
  if (pool == nullptr) return;
  for (imgBlock* b = pool->head; b != nullptr;) {
    imgBlock* next = b->next;
    FreeMemoryInternal(b->data);
    FreeMemoryInternal(b);
    b = next;
  }
  pool->head = pool->tail = nullptr;
}

// Tries the tail, then the first block from the head with room, then adds a block. Sizes are not
// rounded up, so the alignment of a result follows from the sizes requested before it.
void* imgBlockPoolAlloc(imgBlockPool* pool, uint32_t size) {
  if (pool == nullptr) return nullptr;
  auto fits = [&](const imgBlock* b) {
    // The comparison is strict: in a block of 100 with 60 used, 39 bytes fit and 40 do not. The
    // 64-bit sum cannot wrap.
    return b != nullptr && b->data != nullptr && static_cast<uint64_t>(b->used) + size < b->size;
  };
  auto take = [&](imgBlock* b) {
    void* p = b->data + b->used;
    b->used += size;
    ++b->live;
    return p;
  };
  if (fits(pool->tail)) return take(pool->tail);
  for (imgBlock* b = pool->head; b != nullptr; b = b->next)
    if (fits(b)) return take(b);
  const uint32_t blockSize = std::max<uint32_t>(size, static_cast<uint32_t>(pool->blockSize > 0 ? pool->blockSize : 1));
  if (imgBlockPoolAddBlock(pool, blockSize) != 0) return nullptr;
  imgBlock* b = pool->tail;
  // Taken directly rather than through fits, which would reject a request as large as the new
  // block.
  b->used = size;
  b->live = 1;
  return b->data;
}

// Finds the block by address and lowers its count; pointers outside the used ranges are ignored.
// No record is kept of single allocations, so each must be released just once.
void imgBlockPoolRelease(imgBlockPool* pool, void* pointer) {
  if (pool == nullptr || pointer == nullptr) return;
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  for (imgBlock* b = pool->head; b != nullptr; b = b->next) {
    if (b->data == nullptr || b->live == 0 || p < b->data || p >= b->data + b->used) continue;
    // Space comes back only with the last release: of three nodes in a block, freeing two makes
    // nothing reusable yet.
    if (--b->live == 0) b->used = 0;
    return;
  }
}
