/*
 * mrdfloodfill.cpp - 8-connected components of the zone reader's ink
 *
 *   Labelling    MRDFloodFillCreate, MRDFloodFillLabel, MRDFloodFillRelease
 *   Unused       MRDFloodFillTest, MRDComponentMoveToFront,
 *                MRDComponentFirstPixel
 *
 * First pass: a run that touches nothing above starts a new provisional
 * label; any other ink pixel takes the label of its first ink neighbour
 * (upper-left, up, upper-right, left). Every further neighbour with another
 * label joins the two labels' groups. Groups are kept as a union-find over
 * the provisional labels whose root is always the group's smallest label, so
 * the storage is one entry per label (at most one label per run) whatever the
 * page holds: pixel-level equivalence lists can outgrow any fixed bound (a
 * comb of thin teeth gives nearly two per pixel of its spine).
 *
 * Numbering walks the labels in increasing order: the group of a label that
 * is its own root gets the next number, so components follow the raster
 * order of their first run. The second pass writes the representative into
 * the label map and grows each component's box and count.
 */
#include "recognition/mrdfloodfill.h"

#include <cstring>

#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrdresult.h"

namespace {

const char kUnit[] = "MRDFloodFill";

template <class T>
T* Alloc(uint64_t count) {
  if (count == 0 || count > UINT64_C(0xFFFFFFFF) / sizeof(T)) return nullptr;
  return static_cast<T*>(AllocateMemory(nullptr, count * sizeof(T), 0));
}

int32_t Find(int32_t* parent, int32_t x) {
  int32_t root = x;
  while (parent[root] != root) root = parent[root];
  while (parent[x] != root) {
    const int32_t next = parent[x];
    parent[x] = root;
    x = next;
  }
  return root;
}

/* Joins two groups; the smaller root stays the root. */
void Join(int32_t* parent, int32_t a, int32_t b) {
  a = Find(parent, a);
  b = Find(parent, b);
  if (a == b) return;
  if (a < b)
    parent[b] = a;
  else
    parent[a] = b;
}

void Unlink(MRDComponent* table, MRDComponentList* list, int32_t index) {
  MRDComponent& r = table[index];
  if (r.prev != 0)
    table[r.prev].next = r.next;
  else if (list->head == index)
    list->head = r.next;
  if (r.next != 0)
    table[r.next].prev = r.prev;
  else if (list->tail == index)
    list->tail = r.prev;
  r.prev = r.next = 0;
}

void PushFront(MRDComponent* table, MRDComponentList* list, int32_t index) {
  MRDComponent& r = table[index];
  r.prev = 0;
  r.next = list->head;
  if (list->head != 0) table[list->head].prev = index;
  list->head = index;
  if (list->tail == 0) list->tail = index;
}

void PushBack(MRDComponent* table, MRDComponentList* list, int32_t index) {
  MRDComponent& r = table[index];
  r.next = 0;
  r.prev = list->tail;
  if (list->tail != 0) table[list->tail].next = index;
  list->tail = index;
  if (list->head == 0) list->head = index;
}

}  // namespace

int MRDFloodFillCreate(MRDFloodFillContext* ctx, int width, int height) {
  if (ctx == nullptr) return ERR_BADVALUE;
  memset(ctx, 0, sizeof *ctx);
  if (width < 1 || height < 1) return ERR_BADVALUE;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t capacity = static_cast<uint64_t>(height) * ((static_cast<uint64_t>(width) + 1) >> 1) + 1;
  if (capacity > INT32_MAX || pixels > INT32_MAX) {
    MRD_LOG(kUnit, "Error! MRD floodfill Allocate memory fail.\n");
    return ERR_LOWMEMORY;
  }
  ctx->pComponents = Alloc<MRDComponent>(capacity);
  ctx->pLabels = Alloc<int32_t>(pixels);
  ctx->pParent = Alloc<int32_t>(capacity);
  ctx->pNumber = Alloc<int32_t>(capacity);
  if (ctx->pComponents == nullptr || ctx->pLabels == nullptr || ctx->pParent == nullptr || ctx->pNumber == nullptr) {
    MRD_LOG(kUnit, "Error! MRD floodfill Allocate memory fail.\n");
    MRDFloodFillRelease(ctx);
    return ERR_LOWMEMORY;
  }
  ctx->capacity = static_cast<int32_t>(capacity);
  ctx->width = width;
  ctx->height = height;
  return 0;
}

void MRDFloodFillRelease(MRDFloodFillContext* ctx) {
  if (ctx == nullptr) return;
  FreeMemoryInternal(ctx->pComponents);
  FreeMemoryInternal(ctx->pLabels);
  FreeMemoryInternal(ctx->pParent);
  FreeMemoryInternal(ctx->pNumber);
  memset(ctx, 0, sizeof *ctx);
}

int MRDFloodFillLabel(MRDFloodFillContext* ctx, const uint8_t* image, int width, int height, uint8_t mask) {
  if (ctx == nullptr || image == nullptr || ctx->pLabels == nullptr || width != ctx->width ||
      height != ctx->height)
    return ERR_BADVALUE;
  const int W = width, H = height;
  MRDComponent* table = ctx->pComponents;
  int32_t* labels = ctx->pLabels;
  int32_t* parent = ctx->pParent;

  /* 1. Reset. */
  ctx->count = 0;
  ctx->used = MRDComponentList{0, 0};
  ctx->freeList = MRDComponentList{0, 0};
  memset(&table[0], 0, sizeof table[0]);
  for (int32_t i = 1; i < ctx->capacity; ++i) {
    table[i] = MRDComponent{0, 0, W, H, 0, 0, 0, 0, 0, 0};
    PushBack(table, &ctx->freeList, i);
  }
  memset(labels, 0, static_cast<size_t>(W) * H * sizeof(int32_t));

  /* 2-4. Provisional labels, one per run that touches nothing above. */
  int32_t next = 1;
  auto ink = [&](int x, int y) { return (image[static_cast<size_t>(y) * W + x] & mask) != 0; };
  for (int y = 0; y < H; ++y) {
    int32_t* row = labels + static_cast<size_t>(y) * W;
    const int32_t* up = y > 0 ? row - W : nullptr;
    for (int x = 0; x < W; ++x) {
      if (!ink(x, y)) continue;
      int32_t label = 0;
      auto meet = [&](int32_t other) {
        if (other == 0) return;
        if (label == 0)
          label = other;
        else if (other != label)
          Join(parent, label, other);
      };
      if (up != nullptr) {
        if (x > 0) meet(up[x - 1]);
        meet(up[x]);
        if (x < W - 1) meet(up[x + 1]);
      }
      if (x > 0) meet(row[x - 1]);
      if (label == 0) {
        /* Labels never outnumber the runs, which the capacity bounds. */
        if (next >= ctx->capacity) return ERR_BADVALUE;
        label = next++;
        parent[label] = label;
      }
      row[x] = label;
    }
  }

  /* 5. Number the groups in increasing order of their smallest label. */
  for (int32_t l = 1; l < next; ++l) {
    if (Find(parent, l) != l) continue;
    const int32_t number = ++ctx->count;
    ctx->pNumber[l] = number;
    table[number].label = l;
    Unlink(table, &ctx->freeList, number);
    PushBack(table, &ctx->used, number);
  }

  /* 6. Representatives into the map; boxes and counts. */
  for (int y = 0; y < H; ++y) {
    int32_t* row = labels + static_cast<size_t>(y) * W;
    for (int x = 0; x < W; ++x) {
      if (row[x] == 0) continue;
      const int32_t rep = Find(parent, row[x]);
      row[x] = rep;
      MRDComponent& c = table[ctx->pNumber[rep]];
      c.pixelCount += 1;
      if (x < c.left) c.left = x;
      if (x > c.right) c.right = x;
      if (y < c.top) c.top = y;
      if (y > c.bottom) c.bottom = y;
    }
  }

  /* 7. Sizes. */
  for (int32_t i = 1; i <= ctx->count; ++i) {
    table[i].width = table[i].right - table[i].left + 1;
    table[i].height = table[i].bottom - table[i].top + 1;
  }
  return 0;
}

int MRDFloodFillTest(const uint8_t* gray, int width, int height) {
  if (gray == nullptr || width < 1 || height < 1) return ERR_BADVALUE;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  OvBuffer<uint8_t> mask = OvAlloc<uint8_t>(pixels, false);
  if (!mask) return ERR_LOWMEMORY;
  for (uint64_t i = 0; i < pixels; ++i) mask.get()[i] = gray[i] <= 199 ? 255 : 0;
  MRDFloodFillContext ctx;
  const int rc = MRDFloodFillCreate(&ctx, width, height);
  if (rc != 0) return rc;
  MRDFloodFillLabel(&ctx, mask.get(), width, height, 255);
  uint8_t patch[22 * 22];
  for (int32_t i = 1; i <= ctx.count; ++i) {
    const MRDComponent& c = ctx.pComponents[i];
    if (c.height < 16 || c.height > 29) continue;
    const int cx = (c.left + c.right) / 2 - 10, cy = (c.top + c.bottom) / 2 - 10;
    for (int y = 0; y < 22; ++y)
      for (int x = 0; x < 22; ++x) {
        const int sx = cx + x, sy = cy + y;
        patch[y * 22 + x] =
            (sx >= 0 && sy >= 0 && sx < width && sy < height) ? gray[static_cast<size_t>(sy) * width + sx] : 0;
      }
  }
  (void)patch;
  MRDFloodFillRelease(&ctx);
  return rc;
}

void MRDComponentMoveToFront(MRDFloodFillContext* ctx, int32_t index, MRDComponentList* from,
                             MRDComponentList* to) {
  if (ctx == nullptr || ctx->pComponents == nullptr || from == nullptr || to == nullptr || index < 1 ||
      index >= ctx->capacity)
    return;
  Unlink(ctx->pComponents, from, index);
  PushFront(ctx->pComponents, to, index);
}

void MRDComponentFirstPixel(int32_t* col, int32_t* row, const MRDComponent* comp, const MRDFloodFillContext* ctx) {
  if (col == nullptr || row == nullptr || comp == nullptr) return;
  *col = comp->right + 1;
  *row = comp->bottom + 1;
  if (ctx == nullptr || ctx->pLabels == nullptr) return;
  for (int y = comp->top < 0 ? 0 : comp->top; y <= comp->bottom && y < ctx->height; ++y)
    for (int x = comp->left < 0 ? 0 : comp->left; x <= comp->right + 1 && x < ctx->width; ++x)
      if (ctx->pLabels[static_cast<size_t>(y) * ctx->width + x] == comp->label) {
        *col = x;
        *row = y;
        return;
      }
}
