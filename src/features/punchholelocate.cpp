/*
 * punchholelocate.cpp - punch-hole candidates on the 200-dpi proxy
 *
 *   PHRLocateHoles            proxy, masks, edges, contours, classification
 *   PHRReleaseHoleLists       release of what PHRLocateHoles handed out
 *   PHRBuildCircleTable       ring and disc patterns of diameters 20..90
 *   PHRFreeCircleTable
 *   PHRGradientMode           squared Sobel magnitudes and their mode
 *   PHRIsBadContour           too elongated, or stalling
 *   PHRIsRectilinearContour   mostly straight axis steps (not called)
 *
 * Edges are pixels whose squared Sobel magnitude exceeds the page's most
 * frequent magnitude by 5,000: the mode is the flat paper's own noise, so
 * the rule adapts to the scan. Over a dark backing the bright paper around
 * a hole is an edge as well. The mask is closed inside the bands and traced;
 * contours that leave the bands or cannot be holes are dropped before the
 * classification sees them.
 */
#include <algorithm>
#include <cstring>

#include "features/punchhole.h"
#include "frame/memory.h"
#include "toolkit/imglayout.h"
#include "toolkit/imgmorph.h"
#include "toolkit/imgscale.h"

namespace {

/* A proxy's planes are indexed in 32 bits and its contour set holds one
 * point per pixel: beyond this many pixels a page is refused. */
constexpr uint64_t kMaxProxyPixels = UINT64_C(0x0FFFFFFF);

// The sets in the table point into these two stores and own nothing, so the struct is zeroed to
// leave no stale pointers. The struct's own memory stays with the caller.
void FreeTable(PHRCircleTable* t) {
  FreeMemoryBlock(t->offsetStore);
  FreeMemoryBlock(t->pointStore);
  memset(t, 0, sizeof *t);
}

/* The four lists, empty, for a page with no room for holes. */
int32_t AllocLists(PHRHoleLists* l) {
  // If one allocation fails, those that succeeded stay in the struct. PHRLocateHoles then releases
  // them through its fail path.
  l->circleHoles = static_cast<PHRHoleBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRHoleBox), 0));
  l->squareHoles = static_cast<PHRHoleBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRHoleBox), 0));
  l->ellipseHoles = static_cast<PHRHoleBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRHoleBox), 0));
  l->doubleHoles =
      static_cast<PHRDoubleHoleBox*>(AllocateMemory(nullptr, PHR_MAX_HOLES * sizeof(PHRDoubleHoleBox), 0));
  l->nCircleHole = l->nSquareHole = l->nEllipseHole = l->nDoublePunchHole = 0;
  if (!l->circleHoles || !l->squareHoles || !l->ellipseHoles || !l->doubleHoles) return -4001;
  return 0;
}

}  // namespace

// Also serves half-filled lists after a failure. Pointers, counts and contours are cleared, so the
// struct can be filled again; the struct itself belongs to the caller.
void PHRReleaseHoleLists(PHRHoleLists* l) {
  if (l == nullptr) return;
  FreeMemoryBlock(l->circleHoles);
  FreeMemoryBlock(l->squareHoles);
  FreeMemoryBlock(l->ellipseHoles);
  FreeMemoryBlock(l->doubleHoles);
  l->circleHoles = l->squareHoles = l->ellipseHoles = nullptr;
  l->doubleHoles = nullptr;
  l->nCircleHole = l->nSquareHole = l->nEllipseHole = l->nDoublePunchHole = 0;
  SCFreeContourSet(&l->contours);
  memset(&l->contours, 0, sizeof l->contours);
}

void PHRFreeCircleTable(PHRCircleTable* table) {
  if (table != nullptr) FreeTable(table);
}

// For each diameter n, fills a ring and a disc, each as a whole and as four halves. The offsets
// hold only for planes with rows of exactly width pixels. On failure both stores are already
// released, so the caller has just the struct to free.
int32_t PHRBuildCircleTable(PHRCircleTable* table, int32_t width) {
  if (table == nullptr || width <= 0) return -4003;
  memset(table, 0, sizeof *table);
  table->width = width;
  table->offsetStore = static_cast<int32_t*>(AllocateMemory(nullptr, PHR_TABLE_ENTRIES * sizeof(int32_t), 0));
  table->pointStore = static_cast<PHRPoint*>(AllocateMemory(nullptr, PHR_TABLE_ENTRIES * sizeof(PHRPoint), 0));
  if (table->offsetStore == nullptr || table->pointStore == nullptr) {
    FreeTable(table);
    return -4001;
  }
  int32_t S[PHR_TABLE_MAX];
  int64_t used = 0;
  for (int32_t n = PHR_TABLE_MIN; n <= PHR_TABLE_MAX; ++n) {
    // Squared distances from the centre in half-pixel units. Doubling keeps them whole for even n,
    // where the centre falls between two pixels.
    for (int32_t i = 0; i < n; ++i) S[i] = (2 * i - (n - 1)) * (2 * i - (n - 1));
    // In the same doubled units the outer limit is the diameter squared, and the inner one makes
    // the ring three pixels thick. For n = 20 the limits are 400 and 196: on row 9, x = 0, 1, 2
    // give 362, 290 and 226 and are in the ring, while x = 3 gives 170 and is not.
    const int32_t outer = n * n, inner = (n - 6) * (n - 6);
    for (int32_t s = 0; s < PHR_SET_COUNT; ++s) {
      const bool ring = s < PHR_DISC_FULL;
      const int32_t part = ring ? s : s - PHR_DISC_FULL; /* 0 full, 1 top, 2 bottom, 3 left, 4 right */
      PHRPointSet& set = table->entry[n].set[s];
      // The sets lie one after another in the shared stores, each starting where the last one
      // ended.
      set.offsets = table->offsetStore + used;
      set.points = table->pointStore + used;
      set.count = 0;
      auto take = [&](int32_t x, int32_t y) {
        const int32_t d = S[x] + S[y];
        if (d > outer || (ring && d <= inner)) return;
        int32_t px = x, py = y;
        // Bottom and right halves are measured from the box's last row and column, so their
        // coordinates and offsets are zero or negative. A user of these sets must anchor them at
        // the bottom right pixel, and the others at the top left.
        if (part == 2 || part == 4) {
          px = x - (n - 1);
          py = y - (n - 1);
        }
        if (used + set.count >= PHR_TABLE_ENTRIES) return; /* the store is exact; never beyond it */
        set.points[set.count].x = px;
        set.points[set.count].y = py;
        set.offsets[set.count] = py * width + px;
        ++set.count;
      };
      // Top and bottom halves are listed row by row, left and right ones column by column. With
      // odd n the middle line belongs to both halves: for n = 21, row 10 is in top and bottom,
      // while n = 20 splits into 0..9 and 10..19.
      if (part <= 2) {
        for (int32_t y = 0; y < n; ++y) {
          if (part == 1 && !(2 * y <= n - 1)) continue;
          if (part == 2 && !(2 * y >= n - 1)) continue;
          for (int32_t x = 0; x < n; ++x) take(x, y);
        }
      } else {
        for (int32_t x = 0; x < n; ++x) {
          if (part == 3 && !(2 * x <= n - 1)) continue;
          if (part == 4 && !(2 * x >= n - 1)) continue;
          for (int32_t y = 0; y < n; ++y) take(x, y);
        }
      }
      used += set.count;
    }
  }
  return 0;
}

// The histogram must have 2^21 entries and arrive zeroed, as counts are added to it. Border pixels
// of gradient are not written, so they keep what the caller put there. A plane under 3 pixels
// either way returns 0 and leaves both arrays alone.
int32_t PHRGradientMode(const uint8_t* gray, int32_t width, int32_t height, int32_t* gradient, int32_t* histogram) {
  if (width < 3 || height < 3) return 0;
#pragma omp parallel for schedule(static) if (static_cast<int64_t>(width) * height > 65536)
  for (int32_t y = 1; y < height - 1; ++y) {
    const uint8_t* a = gray + static_cast<int64_t>(y - 1) * width;
    const uint8_t* c = a + width;
    const uint8_t* b = c + width;
    int32_t* g = gradient + static_cast<int64_t>(y) * width;
    for (int32_t x = 1; x < width - 1; ++x) {
      const int32_t gx = (a[x + 1] + 2 * c[x + 1] + b[x + 1]) - (a[x - 1] + 2 * c[x - 1] + b[x - 1]);
      const int32_t gy = (a[x - 1] + 2 * a[x] + a[x + 1]) - (b[x - 1] + 2 * b[x] + b[x + 1]);
      // Each component is at most 4 * 255 = 1020, so the sum stays below 2 * 1020^2 = 2,080,800
      // and fits the 2,097,152 histogram entries.
      g[x] = gx * gx + gy * gy;
    }
  }
  // Counting stays out of the parallel loop above, where threads would race on shared histogram
  // entries.
  for (int32_t y = 1; y < height - 1; ++y) {
    const int32_t* g = gradient + static_cast<int64_t>(y) * width;
    for (int32_t x = 1; x < width - 1; ++x) ++histogram[g[x]];
  }
  int32_t mode = 0, best = 0;
  // The strict comparison gives a tie to the smaller magnitude.
  for (int32_t v = 0; v < (1 << 21); ++v)
    if (histogram[v] > best) {
      best = histogram[v];
      mode = v;
    }
  return mode;
}

// Returns 1 for a contour to drop, which includes a null one and one with a box more than four
// times as long as wide.
int32_t PHRIsBadContour(const SCContour* c) {
  if (c == nullptr) return 1;
  if (c->width > 4 * c->height || c->height > 4 * c->width) return 1;
  int64_t stalled = 0;
  for (int64_t i = 4; i < c->count; ++i) {
    // A point is stalled when four steps along the contour moved it no more than 2 pixels on
    // either axis, as happens where the line doubles back or curls up.
    const int32_t dx = c->points[i].x - c->points[i - 4].x, dy = c->points[i].y - c->points[i - 4].y;
    if (dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2) ++stalled;
  }
  // The limit is about 9.3% of the points: with 100 points, 9 stalled ones pass (99,000 against
  // 102,400) and 10 do not (110,000).
  return 11000 * stalled > 1024 * c->count ? 1 : 0;
}

int32_t PHRIsRectilinearContour(const SCContour* c) {
  if (c == nullptr) return 0;
  int64_t straight = 0;
  for (int64_t i = 2; i < c->count; ++i) {
    // Three points in a row count when they make two unit steps the same way along one axis;
    // diagonal runs do not. More than half of all points must qualify: 6 of 10, not 5.
    const OVPoint &p0 = c->points[i - 2], &p1 = c->points[i - 1], &p2 = c->points[i];
    const bool vertical = p0.x == p1.x && p1.x == p2.x && (p2.y - p0.y == 2 || p0.y - p2.y == 2);
    const bool horizontal = p0.y == p1.y && p1.y == p2.y && (p2.x - p0.x == 2 || p0.x - p2.x == 2);
    if (vertical || horizontal) ++straight;
  }
  return 2 * straight > c->count ? 1 : 0;
}

// Sets the proxy size and the limits the later stages share. The size may come out as 0, which the
// caller has to handle. The map pointers are left null, so they must be set after this call.
int32_t PHRSetupParam(int32_t W, int32_t H, uint16_t Resolution, uint8_t colorMode, uint8_t bgR, uint8_t bgG,
                      uint8_t bgB, PHRParam* param, int32_t* Wp, int32_t* Hp) {
  if (param == nullptr || Wp == nullptr || Hp == nullptr || W <= 0 || H <= 0 || Resolution == 0) return -4003;
  const uint64_t wp64 = static_cast<uint64_t>(W) * PHR_PROXY_DPI / Resolution;
  const uint64_t hp64 = static_cast<uint64_t>(H) * PHR_PROXY_DPI / Resolution;
  // The limits on the single sides also catch sizes so large that their product would wrap in 64
  // bits.
  if (wp64 * hp64 > kMaxProxyPixels || wp64 > INT32_MAX || hp64 > INT32_MAX) return -4003;
  *Wp = static_cast<int32_t>(wp64);
  *Hp = static_cast<int32_t>(hp64);
  memset(param, 0, sizeof *param);
  param->colorMode = colorMode;
  param->bgGray = static_cast<uint8_t>((19 * bgG + 10 * bgR + 3 * bgB) >> 5);
  param->bgR = bgR;
  param->bgG = bgG;
  param->bgB = bgB;
  param->notWhiteBG = (bgR == 255 && bgG == 255 && bgB == 255) ? 0 : 1;
  param->borderTop = PHR_BORDER_BAND;
  // The right and bottom limits are where those bands begin. They can be small or negative on a
  // proxy narrower than the band.
  param->borderBottom = *Hp - PHR_BORDER_BAND;
  param->borderLeft = PHR_BORDER_BAND;
  param->borderRight = *Wp - PHR_BORDER_BAND;
  return 0;
}

// Writes 1 for edge and 0 for the rest, then closes the mask inside the bands. param comes by
// value, but its map pointers still lead to the caller's planes, so the bridging step can write
// there.
int32_t PHRMakeEdgeMask(const uint8_t* gray, int32_t Wp, int32_t Hp, PHRParam param, uint8_t* edgeMask,
                        int32_t* modeOut) {
  if (gray == nullptr || edgeMask == nullptr || Wp <= 0 || Hp <= 0) return -4003;
  const uint64_t n = static_cast<uint64_t>(Wp) * static_cast<uint64_t>(Hp);
  {
    // The inner block ends the life of these two large buffers before the morphology starts; the
    // histogram alone takes 8 MB.
    OvBuffer<int32_t> gradient = OvAlloc<int32_t>(n), histogram = OvAlloc<int32_t>(UINT64_C(1) << 21);
    if (!gradient || !histogram) return -4001;
    const int32_t mode = PHRGradientMode(gray, Wp, Hp, gradient.get(), histogram.get());
    if (modeOut) *modeOut = mode;
    const bool dark = param.bgGray <= 70;
    const int32_t* gr = gradient.get();
#pragma omp parallel for schedule(static) if (n > 65536)
    for (int64_t i = 0; i < static_cast<int64_t>(n); ++i) {
      // The comparison is strict: with a mode of 200, a magnitude of 5200 is not yet an edge and
      // 5201 is.
      const bool edge = gr[i] - mode > 5000;
      edgeMask[i] = (edge || (dark && gray[i] > 70)) ? 1 : 0;
    }
  }
  // Dilation has to come before erosion, with the same arguments, to close small gaps; the other
  // order would wipe out thin edges. Only lack of memory stops the work here.
  if (imgDilateMaskBitBorder(edgeMask, Wp, Hp, 1, 1, 1, nullptr, PHR_BORDER_BAND, param.borderBottom,
                             PHR_BORDER_BAND, param.borderRight) == -4001 ||
      imgErodeMaskBitBorder(edgeMask, Wp, Hp, 1, 1, 1, nullptr, PHR_BORDER_BAND, param.borderBottom,
                            PHR_BORDER_BAND, param.borderRight) == -4001)
    return -4001;
  // Without both maps the bridging is skipped and the edge mask alone is the result.
  if (param.bgGray >= 71 && param.bgGray <= 179 && param.bgMap && param.bridgedMap)
    PHRBridgeBackgroundToEdges(edgeMask, Wp, Hp, param);
  return 0;
}

void PHRFilterContours(SCContourSet* set, const PHRParam& param) {
  if (set == nullptr) return;
  for (int kind = 0; kind < 2; ++kind) {
    SCContour* arr = kind == 0 ? set->outer : set->inner;
    int64_t* count = kind == 0 ? &set->outerCount : &set->innerCount;
    for (int64_t i = 0; i < *count;) {
      const SCContour& c = arr[i];
      // True when the contour's box overlaps the middle of the page. A contour stays only if its
      // box lies wholly within at least one band.
      const bool interior = c.xmin < param.borderRight && c.xmax > param.borderLeft && c.ymin < param.borderBottom &&
                            c.ymax > param.borderTop;
      if (interior || PHRIsBadContour(&c)) {
        // The index stays put after a removal so that the contour now in this slot is tested too.
        // The loop relies on the call lowering the count, and c must not be used after it.
        SCRemoveContour(kind == 0 ? SC_KIND_OUTER : SC_KIND_INNER, i, nullptr, set);
        continue;
      }
      ++i;
    }
  }
}

// On success the caller owns the contents of lists and frees them with PHRReleaseHoleLists. On
// failure they are already released and the code is negative.
int32_t PHRLocateHoles(const uint8_t* src, int32_t W, int32_t H, uint16_t Resolution, uint8_t colorMode,
                       uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t SensitiveLevel, PHRHoleLists* lists) {
  if (lists == nullptr) return -4003;
  // Cleared before any check, so that a release after an early failure finds no stray pointers.
  // Lists still holding results must be released before they are passed in again.
  memset(lists, 0, sizeof *lists);
  if (src == nullptr || W <= 0 || H <= 0 || Resolution == 0) return -4003;
  if (colorMode != 2 && colorMode != 4 && colorMode != 8 && colorMode != 16) return -4003;
  PHRParam param;
  int32_t Wp = 0, Hp = 0;
  if (PHRSetupParam(W, H, Resolution, colorMode, bgR, bgG, bgB, &param, &Wp, &Hp) != 0) {
    PHR_LOG(1, "Error! Image too large.\n");
    return -4003;
  }
  const uint64_t n = static_cast<uint64_t>(Wp) * static_cast<uint64_t>(Hp);
  lists->bgGray = param.bgGray;
  const int32_t sens = std::clamp(SensitiveLevel, 0, 100);

  // Failures from here on leave through this, which frees whatever the lists hold by then; the
  // OvBuffer planes look after themselves.
  auto fail = [&](int32_t code) {
    PHRReleaseHoleLists(lists);
    return code;
  };
  if (Wp < 3 || Hp < 3) {
    /* No interior pixel, no gradient, no contour: no holes. */
    if (AllocLists(lists) != 0) {
      PHR_LOG(1, "Error! Allocate memory fail.\n");
      return fail(-4001);
    }
    return 0;
  }

  PHR_LOG(3, "Preprocess start.\n");
  OvBuffer<uint8_t> bgMap = OvAlloc<uint8_t>(n), colorMap = OvAlloc<uint8_t>(n), bridged = OvAlloc<uint8_t>(n);
  if (!bgMap || !colorMap || !bridged) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return fail(-4001);
  }
  // Set only now because PHRSetupParam zeroes the whole struct.
  param.bgMap = bgMap.get();
  param.colorMap = colorMap.get();
  param.bridgedMap = bridged.get();

  OvBuffer<uint8_t> grayProxy, rgbProxy, edgeMask;
  const bool colour = colorMode != 2;
  if (colour) rgbProxy = OvAlloc<uint8_t>(n * 3);
  grayProxy = OvAlloc<uint8_t>(n);
  edgeMask = OvAlloc<uint8_t>(n);
  if ((colour && !rgbProxy) || !grayProxy || !edgeMask) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return fail(-4001);
  }
  if (!colour) {
    uint8_t* out = grayProxy.get();
    if (imgScaleNearest(src, W, H, 2, Wp, Hp, 2, &out) != 0) {
      PHR_LOG(1, "Error! Allocate memory fail.\n");
      return fail(-4001);
    }
    if (PHRMakeBackgroundMap(grayProxy.get(), Wp, Hp, 2, param) != 0) {
      PHR_LOG(1, "Error! Allocate memory fail.\n");
      return fail(-4001);
    }
  } else {
    uint8_t* out = rgbProxy.get();
    // The proxy is made in mode 4 whatever colour mode the source has, while the background map is
    // still told the source's mode.
    if (imgScaleNearest(src, W, H, colorMode, Wp, Hp, 4, &out) != 0 ||
        PHRMakeBackgroundMap(rgbProxy.get(), Wp, Hp, colorMode, param) != 0) {
      PHR_LOG(1, "Error! Allocate memory fail.\n");
      return fail(-4001);
    }
    // Over a dark backing only the grey plane is made. PHRMakeEdgeMask uses the same limit of 70,
    // so the two must change together.
    if (param.bgGray > 70) {
      uint8_t* g = grayProxy.get();
      PHRMakeGrayAndColorMap(rgbProxy.get(), Wp, Hp, &g, param);
    } else {
      uint8_t* g = grayProxy.get();
      if (imgRGBToGray(rgbProxy.get(), Wp, Hp, &g) != 0) {
        PHR_LOG(1, "Error! Allocate memory fail.\n");
        return fail(-4001);
      }
    }
  }

  if (PHRMakeEdgeMask(grayProxy.get(), Wp, Hp, param, edgeMask.get(), nullptr) != 0) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return fail(-4001);
  }
  // Must match the range in PHRMakeEdgeMask, where bridging is decided; otherwise a plane would be
  // traced that the bridging step never saw.
  const bool bridging = param.bgGray >= 71 && param.bgGray <= 179;
  // The colour proxy has served its purpose and goes before the contour set, sized for one point
  // per pixel, is allocated.
  rgbProxy.reset();
  PHR_LOG(3, "Preprocess end\n");

  const int64_t rc = SCCreateContourSet(&lists->contours, static_cast<int64_t>(n), 1024, 1024);
  if (rc != 0) return fail(static_cast<int32_t>(rc));
  SCContourSet* set = &lists->contours;
  // Both planes are traced into the same set, so the filter and the detection see their contours
  // together.
  auto trace = [&](uint8_t* plane) {
    return SCTraceContoursInArea(plane, Wp, Hp, 0, set, 70, 600, 20, 120, 20, 120, 20, 120, 20, 120, 0, Hp, 0, Wp,
                                 PHR_BORDER_BAND, param.borderBottom, PHR_BORDER_BAND, param.borderRight);
  };
  /* Other stops of the tracer only end its scan; its lack of scratch memory
   * would leave every hole unseen, so that one is a failure. */
  if (trace(edgeMask.get()) == -4001 || (bridging && trace(bridged.get()) == -4001)) {
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return fail(-4001);
  }
  PHRFilterContours(set, param);

  PHR_LOG(3, "Create buffer start.\n");
  PHRCircleTable* table = static_cast<PHRCircleTable*>(AllocateMemory(nullptr, sizeof(PHRCircleTable), 0));
  // The order matters for cleanup: if the table build fails it has freed its own stores, so the
  // struct and the lists are all that remain to release.
  if (table == nullptr || AllocLists(lists) != 0 || PHRBuildCircleTable(table, Wp) != 0) {
    FreeMemoryBlock(table);
    PHR_LOG(1, "Error! Allocate memory fail.\n");
    return fail(-4001);
  }
  PHR_LOG(3, "Create buffer end.\n");

  PHR_LOG(3, "Hole detection start.\n");
  const int32_t dr = PHRDetectHoles(grayProxy.get(), edgeMask.get(), Wp, Hp, param.bgGray, sens, PHR_BORDER_BAND,
                                    param.borderBottom, PHR_BORDER_BAND, param.borderRight, set, table,
                                    lists->circleHoles, &lists->nCircleHole, lists->squareHoles, &lists->nSquareHole,
                                    lists->doubleHoles, &lists->nDoublePunchHole, lists->ellipseHoles,
                                    &lists->nEllipseHole, param);
  // The stores go first, as their pointers are in the struct. This comes before the result check
  // so that a failed detection frees the table too.
  PHRFreeCircleTable(table);
  FreeMemoryBlock(table);
  if (dr != 0) {
    PHR_LOG(1, "Error! Hole detection memory no enough.\n");
    return fail(dr);
  }
  if (lists->nSquareHole >= 1) PHR_LOG(3, "Detected %d SquareHole.\n", lists->nSquareHole);
  if (lists->nCircleHole >= 1) PHR_LOG(3, "Detected %d CircleHole.\n", lists->nCircleHole);
  if (lists->nEllipseHole >= 1) PHR_LOG(3, "Detected %d EllipseHole.\n", lists->nEllipseHole);
  if (lists->nDoublePunchHole >= 1) PHR_LOG(3, "Detected %d DoublePunchHole.\n", lists->nDoublePunchHole);
  PHR_LOG(3, "Hole detection end.\n");
  return 0;
}
