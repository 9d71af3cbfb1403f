/*
 * aorun.cpp - the orientation run, its tiling and its vote decision
 *
 *   AOP_Main              one run over a page (process-wide mutex)
 *   AOP_RunPasses         first pass, inverted pass, threshold sweeps
 *   AOP_AllocContext, AOP_FreeContext
 *   AOP_TileGrid          plain grid of T x T tiles
 *   AOP_TileGridOverlap   half-overlapping grid
 *   AOP_ResetResults      clears the shape-model result areas
 *   AOP_VoteDecision      winner of the 360 bins by 7-bin windows
 *
 * Tiles are visited centre first and then around nine focus points, so a
 * typical page is decided after its first few tiles. The tile array is
 * allocated per run; tile count and sizes are computed in 64 bits and a grid
 * that does not fit is refused like any allocation failure.
 */
#include <cstring>
#include <mutex>

#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orientation/aocontourpos.h"
#include "orientation/aoengine.h"
#include "orientation/aoshape.h"
#include "orvane.h"

namespace {

constexpr uint32_t kLogLevel = 0x80000001;
const char* const kTag = "AOPreprocess";

// AOP_Main holds this for the whole run, because the result lists in AOShapeModelGroups are shared
// by the process: a second run would clear or extend the lists the first is still counting.
std::mutex gRunMutex;

// The format has to be a string literal, since it is joined to the "[%s:%d] " prefix. Arguments
// are evaluated only when nDebugLevel is non-zero, so they must not have side effects.
#define AO_LOG(fmt, ...)                                                                        \
  do {                                                                                        \
    if (nDebugLevel != 0) DebugLogPrintf(kLogLevel, "", "", "[%s:%d] " fmt, kTag, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

// The scale is a truncating division, so it steps at multiples of 300 dpi: 599 gives scale 1 and T
// 600, 840 gives 2 and 1200, 1200 gives 4 and 2400.
void TileSize(int xRes, int* scale, int* T) {
  *scale = xRes <= 300 ? 1 : xRes / 300;
  *T = 600 * *scale;
}

}  // namespace

/* The glyph size limits are 1 mm and 15 mm, and they are compared with
 * sizes in map cells, each s page pixels wide above 599 dpi. Taken in page
 * pixels, as the limits come out of the resolution, they would ask s mm at
 * least: 4 mm at 1200 dpi, 2 mm at 600 and 840, more than typewritten and
 * book type is tall, so no tile of such a scan found a text line and the
 * templates never voted. Up to 599 dpi a cell is a pixel, and the limits are
 * the pixel ones exactly. */
void AOP_GlyphSizeLimits(int xRes, int32_t* minSize, int32_t* maxSize) {
  // Both limits are truncated. At 300 dpi they are 11 (11.8) and 177 (177.2), and at 1200 dpi with
  // s = 4 they come to the same 11 and 177.
  int s = 1, T = 0;
  TileSize(xRes, &s, &T);
  *minSize = static_cast<int32_t>(xRes / (25.4 * s));
  *maxSize = static_cast<int32_t>(static_cast<double>(xRes) * 15 / (25.4 * s));
}

namespace {

// Lays the tiles out row by row, then reorders them in place by a selection pass that also fills
// in each tile's edges and kind. On success the caller owns *ppTiles; on failure it is null with a
// count of 0, unless an output pointer itself was null.
int BuildGrid(bool overlap, int width, int height, int xRes, int aL, int aT, int aR, int aB, int eL, int eT, int eR,
              int eB, int* pScale, AOTile** ppTiles, int* pCount) {
  if (pScale == nullptr || ppTiles == nullptr || pCount == nullptr) return ERR_LOWMEMORY;
  *ppTiles = nullptr;
  *pCount = 0;
  int s, T;
  TileSize(xRes, &s, &T);
  *pScale = s;
  const int64_t half = T / 2;
  // The division rounds up so that the last tile covers the remainder: 1300 pixels at T = 600 give
  // 3 tiles. A width or height of zero or less gives no tiles.
  const int64_t nx = width > 0 ? (static_cast<int64_t>(width) + T - 1) / T : 0;
  const int64_t ny = height > 0 ? (static_cast<int64_t>(height) + T - 1) / T : 0;
  // At half the pitch, 2n - 1 columns end on the same last centre as n plain ones. With n = 3 and
  // T = 600 the centres run 300, 600, 900, 1200, 1500.
  const int64_t cols = overlap ? (nx > 0 ? 2 * nx - 1 : 0) : nx;
  const int64_t rows = overlap ? (ny > 0 ? 2 * ny - 1 : 0) : ny;
  const int64_t count = cols * rows;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(AOTile);
  AOTile* tiles = nullptr;
  // The count has to fit the int behind pCount and the byte size the 32-bit allocation request. An
  // empty page also leaves tiles null here and so is reported as ERR_LOWMEMORY.
  if (count > 0 && count <= INT32_MAX && bytes <= UINT32_MAX)
    tiles = static_cast<AOTile*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL));
  if (tiles == nullptr) {
    AO_LOG("Error! Allocate memory failed.\n");
    return ERR_LOWMEMORY;
  }
  const int64_t pitch = overlap ? half : T;
  int64_t k = 0;
  for (int64_t j = 0; j < rows; ++j)
    for (int64_t i = 0; i < cols; ++i, ++k) {
      tiles[k].centreX = static_cast<int32_t>(half + i * pitch);
      tiles[k].centreY = static_cast<int32_t>(half + j * pitch);
      // Records the parity of column and row as 0 to 3. Value 0 marks the tiles that the plain
      // grid would have as well.
      tiles[k].shift = overlap ? static_cast<int32_t>((i & 1) + 2 * (j & 1)) : 0;
    }

  const int64_t W = width, H = height;
  // The nine focus points in visiting order: page centre, top, bottom, left and right middle, then
  // the corners top left, bottom right, top right and bottom left, each a sixth of the page in
  // from the edges.
  const int64_t fx[9] = {W >> 1, W >> 1, W >> 1, W / 6, 5 * W / 6, W / 6, 5 * W / 6, 5 * W / 6, W / 6};
  const int64_t fy[9] = {H >> 1, H / 6, 5 * H / 6, H >> 1, H >> 1, H / 6, 5 * H / 6, H / 6, 5 * H / 6};
  // Position p takes the remaining tile nearest to focus p mod 9, so the first nine tiles are
  // spread over the page and later ones fill in around them. The search is quadratic in the tile
  // count.
  for (int64_t p = 0; p < count; ++p) {
    const int64_t f = p % 9;
    int64_t at = p, best = -1;
    for (int64_t q = p; q < count; ++q) {
      const int64_t dx = tiles[q].centreX - fx[f], dy = tiles[q].centreY - fy[f];
      const int64_t d = dx * dx + dy * dy;
      // The strict comparison leaves a tie with the tile that comes first in the array's current
      // order, which keeps the visiting order repeatable.
      if (best < 0 || d < best) {
        best = d;
        at = q;
      }
    }
    // Only centre and shift are exchanged, because tiles from p onwards have no other field set
    // yet. Edges and kind must therefore be derived after the swap.
    if (at != p) {
      const int32_t x = tiles[p].centreX, y = tiles[p].centreY, sh = tiles[p].shift;
      tiles[p].centreX = tiles[at].centreX;
      tiles[p].centreY = tiles[at].centreY;
      tiles[p].shift = tiles[at].shift;
      tiles[at].centreX = x;
      tiles[at].centreY = y;
      tiles[at].shift = sh;
    }
    AOTile& t = tiles[p];
    // Right and bottom are inclusive: a centre of 300 with T = 600 covers 0 to 599. Tiles are not
    // clipped to the page, so edge tiles may reach past it.
    t.left = static_cast<int32_t>(t.centreX - half);
    t.top = static_cast<int32_t>(t.centreY - half);
    t.right = t.left + T - 1;
    t.bottom = t.top + T - 1;
    // A tile is whole when it lies in the area and does not touch the exclusion, skipped when it
    // misses the area or lies inside the exclusion, and partial otherwise. On a page 1300 wide the
    // tile 1200..1799 is partial.
    const bool inArea = t.left >= aL && t.right <= aR && t.top >= aT && t.bottom <= aB;
    const bool clearOfExcl = t.right < eL || t.bottom < eT || t.left > eR || t.top > eB;
    const bool outsideArea = t.right < aL || t.left > aR || t.top > aB || t.bottom < aT;
    const bool inExcl = t.left >= eL && t.top >= eT && t.right <= eR && t.bottom <= eB;
    if (inArea && clearOfExcl)
      t.kind = AO_TILE_WHOLE;
    else if (outsideArea || inExcl)
      t.kind = AO_TILE_SKIPPED;
    else
      t.kind = AO_TILE_PARTIAL;
  }
  *ppTiles = tiles;
  *pCount = static_cast<int>(count);
  return 0;
}

// Allocates a zero-filled array. The byte size is passed as 32 bits, so count x sizeof(T) must
// stay below 2^32; the callers here pass fixed capacities.
template <class T>
bool Take(T** p, uint64_t count) {
  const uint64_t bytes = count * sizeof(T);
  *p = static_cast<T*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL));
  return *p != nullptr;
}

/* One sweep of every tile with the context's pair and polarity. */
bool Sweep(AOTileContext* ctx) {
  // A 0 from AOP_RecognizeTile means the run is to stop, which is turned into true here. Votes are
  // not cleared between sweeps, so they add up over the passes.
  for (int k = 0; k < ctx->tileCount; ++k) {
    ctx->tileIndex = k;
    if (AOP_RecognizeTile(ctx) == 0) return true;
  }
  return false;
}

}  // namespace

int AOP_TileGrid(int width, int height, int xRes, int areaLeft, int areaTop, int areaRight, int areaBottom,
                 int exclLeft, int exclTop, int exclRight, int exclBottom, int* pScale, AOTile** ppTiles,
                 int* pCount) {
  return BuildGrid(false, width, height, xRes, areaLeft, areaTop, areaRight, areaBottom, exclLeft, exclTop,
                   exclRight, exclBottom, pScale, ppTiles, pCount);
}

// Neighbouring tiles share half their width or height, so text cut by one tile's edge can lie well
// inside the next. The price is nearly four times as many tiles on a large page.
int AOP_TileGridOverlap(int width, int height, int xRes, int areaLeft, int areaTop, int areaRight, int areaBottom,
                        int exclLeft, int exclTop, int exclRight, int exclBottom, int* pScale, AOTile** ppTiles,
                        int* pCount) {
  return BuildGrid(true, width, height, xRes, areaLeft, areaTop, areaRight, areaBottom, exclLeft, exclTop,
                   exclRight, exclBottom, pScale, ppTiles, pCount);
}

void AOP_ResetResults(void) {
  /* Matches collected on an earlier page must not vote again. */
  AOShapeResetDirectory();
}

// Returns the winner's vote count and puts its bin, which AOP_Main uses as the angle in degrees,
// into *pBin. Without a winner the result is 0 and the bin -1.
int AOP_VoteDecision(const int32_t* votes, int* pBin) {
  if (pBin) *pBin = -1;
  if (votes == nullptr) return 0;
  int bestBin = -1, secondBin = -1;
  int64_t bestVote = 0, bestWin = 0, secondVote = 0, secondWin = 0, total = 0;
  for (int b = 0; b < AO_VOTE_BINS; ++b) {
    const int64_t v = votes[b];
    if (v == 0) continue;
    total += v;
    int64_t W = 0;
    // The window wraps round the circle: for bin 1 it adds bins 358, 359, 0, 1, 2, 3 and 4.
    for (int d = -3; d <= 3; ++d) W += votes[(b + d + AO_VOTE_BINS) % AO_VOTE_BINS];
    // A bin with a weaker neighbourhood than the current best is passed over even if its own count
    // is higher, so an isolated spike does not beat a broad peak found before it.
    if (W < bestWin) continue;
    if (v > bestVote) {
      bestBin = b;
      bestVote = v;
      bestWin = W;
    } else if (v > secondVote && W >= secondWin) {
      secondBin = b;
      secondVote = v;
      secondWin = W;
    }
  }
  int bin = bestBin;
  int64_t vote = bestVote;
  // The best bin wins outright with over 40 percent of all votes and over twice the runner-up. For
  // example 100 against 40 out of 200 passes both tests, as 100 exceeds 80 each time.
  const bool outright = static_cast<double>(bestVote) > 0.4 * static_cast<double>(total) &&
                        bestVote > 2 * secondVote && total != 0 && secondVote != 0;
  if (!outright) {
    int gap = bestBin - secondBin;
    if (gap < 0) gap = -gap;
    // Bins up to 6 apart have overlapping 7-bin windows and count as one peak. The distance is
    // circular: 358 and 2 differ by 356, and 360 - 356 = 4 makes them close. Having no runner-up
    // is treated the same way and keeps the best bin.
    const bool close = secondBin < 0 || gap <= 6 || 360 - gap <= 6;
    // A distant runner-up replaces the best bin only with a strictly larger window sum and at
    // least 60 votes of its own.
    if (!close && secondWin > bestWin && secondVote > 59) {
      bin = secondBin;
      vote = secondVote == 60 ? 61 : secondVote;
    }
  }
  if (bestBin < 0) return 0;
  if (pBin) *pBin = bin;
  return static_cast<int>(vote > INT32_MAX ? INT32_MAX : vote);
}

// The context must be zeroed beforehand: the chain stops at the first failed allocation, and
// AOP_FreeContext then runs over pointers that were not reached. The tile array is not obtained
// here but by the grid functions.
int AOP_AllocContext(AOTileContext* ctx) {
  bool ok = Take(&ctx->map, AO_MAP_CELLS) && Take(&ctx->visited, AO_MAP_CELLS) &&
            Take(&ctx->store.points, AO_STORE_CAPACITY) && Take(&ctx->outers.items, AO_LIST_CAPACITY) &&
            Take(&ctx->holes.items, AO_LIST_CAPACITY) && Take(&ctx->projection, AO_MAX_COMPONENTS) &&
            Take(&ctx->profile, AO_PROFILE_LENGTH) && Take(&ctx->components, AO_MAX_COMPONENTS) &&
            Take(&ctx->workLarge[0], AO_WORK_LARGE) && Take(&ctx->workLarge[1], AO_WORK_LARGE) &&
            Take(&ctx->workSmall[0], AO_WORK_SMALL) && Take(&ctx->workSmall[1], AO_WORK_SMALL) &&
            Take(&ctx->glyphs, AO_MAX_COMPONENTS);
  ctx->store.count = 0;
  ctx->store.capacity = AO_STORE_CAPACITY;
  ctx->outers.count = ctx->holes.count = 0;
  ctx->outers.capacity = ctx->holes.capacity = AO_LIST_CAPACITY;
  ctx->profileLength = AO_PROFILE_LENGTH;
  AOP_DirectionOffsets(ctx->offsets);
  if (!ok) {
    AOP_FreeContext(ctx);
    return ERR_LOWMEMORY;
  }
  return 0;
}

// Also releases the tile array made by the grid functions. Each pointer is replaced by what
// FreeMemoryInternal returns, because after a failed AOP_AllocContext this runs a second time on
// the same context from AOP_Main.
void AOP_FreeContext(AOTileContext* ctx) {
  if (ctx == nullptr) return;
  ctx->map = static_cast<uint8_t*>(FreeMemoryInternal(ctx->map));
  ctx->visited = static_cast<uint8_t*>(FreeMemoryInternal(ctx->visited));
  ctx->store.points = static_cast<ZRPoint*>(FreeMemoryInternal(ctx->store.points));
  ctx->outers.items = static_cast<AOContour*>(FreeMemoryInternal(ctx->outers.items));
  ctx->holes.items = static_cast<AOContour*>(FreeMemoryInternal(ctx->holes.items));
  ctx->projection = static_cast<int32_t*>(FreeMemoryInternal(ctx->projection));
  ctx->profile = static_cast<int32_t*>(FreeMemoryInternal(ctx->profile));
  ctx->components = static_cast<AOComponent*>(FreeMemoryInternal(ctx->components));
  for (int k = 0; k < 2; ++k) {
    ctx->workLarge[k] = static_cast<int32_t*>(FreeMemoryInternal(ctx->workLarge[k]));
    ctx->workSmall[k] = static_cast<int32_t*>(FreeMemoryInternal(ctx->workSmall[k]));
  }
  ctx->glyphs = static_cast<AOGlyphContours*>(FreeMemoryInternal(ctx->glyphs));
  ctx->tiles = static_cast<AOTile*>(FreeMemoryInternal(ctx->tiles));
  ctx->tileCount = 0;
}

// Returns 1 as soon as a tile ends the run and 0 when the passes are used up. Only after 0 does
// AOP_Main decide by the votes; after 1 it leaves *pDegree as it stands.
int AOP_RunPasses(AOTileContext* ctx, int mode) {
  if (ctx == nullptr || ctx->tiles == nullptr) return 0;
  // Thresholds are computed tile by tile just before recognition, so a run that ends early does
  // not pay for the remaining tiles.
  for (int k = 0; k < ctx->tileCount; ++k) {
    AOTile& t = ctx->tiles[k];
    AOP_TileThreshold(ctx->image, ctx->width, ctx->height, ctx->xRes, ctx->pixelCode, ctx->bytesPerRow, ctx->scale,
                      t.left, t.top, t.right, t.bottom, t.histogram, &t.thresholdLow, &t.thresholdHigh);
    ctx->low = t.thresholdLow;
    ctx->high = t.thresholdHigh;
    ctx->polarity = 0;
    ctx->tileIndex = k;
    if (AOP_RecognizeTile(ctx) == 0) return 1;
  }
  // Relies on the first pass having gone through every tile, since it reuses the thresholds stored
  // there and changes only the polarity.
  for (int k = 0; k < ctx->tileCount; ++k) {
    ctx->low = ctx->tiles[k].thresholdLow;
    ctx->high = ctx->tiles[k].thresholdHigh;
    ctx->polarity = 1;
    ctx->tileIndex = k;
    if (AOP_RecognizeTile(ctx) == 0) return 1;
  }
  if ((mode & AO_MODE_SWEEP) && ctx->pixelCode != AO_PIXEL_BW) {
    const bool fine = ctx->xRes > 299;
    ctx->polarity = 0;
    if (fine) {
      // Two one-sided series, -1 and 256 lying just outside the range of a byte: the high bound
      // goes 8 to 208, then the low bound 212 down to 12, at most 52 sweeps of all tiles.
      for (int t = 8; t < 216; t += 8) {
        ctx->low = -1;
        ctx->high = t;
        if (Sweep(ctx)) return 1;
      }
      for (int v = 212; v > 4; v -= 8) {
        ctx->low = v;
        ctx->high = 256;
        if (Sweep(ctx)) return 1;
      }
    } else {
      // The coarser resolution gets the denser series: 6 to 256 and then 247 down to 2 in steps of
      // 5, at most 101 sweeps.
      for (int t = 6; t < 257; t += 5) {
        ctx->low = -1;
        ctx->high = t;
        if (Sweep(ctx)) return 1;
      }
      for (int v = 247; v > -2; v -= 5) {
        ctx->low = v;
        ctx->high = 256;
        if (Sweep(ctx)) return 1;
      }
    }
  }
  return 0;
}

void AOP_RunRectangles(int mode, int width, int height, int areaLeft, int areaTop, int areaRight, int areaBottom,
                       int exclLeft, int exclTop, int exclRight, int exclBottom, int* area, int* excl) {
  int aL = 0, aT = 0, aR = width - 1, aB = height - 1;
  if (mode & AO_MODE_AREA) {
    aL = areaLeft;
    aT = areaTop;
    aR = areaRight;
    aB = areaBottom;
    // An axis whose edges are equal or reversed falls back to the full page while the other axis
    // keeps its values: left = right = 500 on a page 2000 wide becomes 0..1999.
    if (aL >= aR) {
      aL = 0;
      aR = width - 1;
    }
    if (aT >= aB) {
      aT = 0;
      aB = height - 1;
    }
    // Each edge outside the page is replaced on its own: -10..800 becomes 0..800. This follows the
    // order test, which has to see the edges as they were passed in.
    if (aL < 0 || aL >= width) aL = 0;
    if (aR < 0 || aR >= width) aR = width - 1;
    if (aT < 0 || aT >= height) aT = 0;
    if (aB < 0 || aB >= height) aB = height - 1;
  }
  // Without an exclusion the rectangle is all zeros. Edges are inclusive, so it still touches
  // pixel (0, 0), and the tile at the origin is classed as partial rather than whole.
  int eL = 0, eT = 0, eR = 0, eB = 0;
  if (mode & AO_MODE_EXCLUDE) {
    eL = exclLeft;
    eT = exclTop;
    eR = exclRight;
    eB = exclBottom;
    // A reversed axis collapses to 0, while equal edges are kept as a one-pixel strip. Unlike the
    // area, the exclusion is not limited to the page.
    if (eL > eR) eL = eR = 0;
    if (eT > eB) eT = eB = 0;
  }
  area[0] = aL;
  area[1] = aT;
  area[2] = aR;
  area[3] = aB;
  excl[0] = eL;
  excl[1] = eT;
  excl[2] = eR;
  excl[3] = eB;
}

// Returns 0 or an error code. When the passes run out, *pDegree is the winning bin, or -1.0 with
// no votes and still a return of 0; after a memory failure it stays 0.0.
long AOP_Main(const uint8_t* image, int width, int height, int xRes, int pixelCode, int bytesPerRow, int reserved,
              int mode, int areaLeft, int areaTop, int areaRight, int areaBottom, int exclLeft, int exclTop,
              int exclRight, int exclBottom, double* pDegree) {
  if (image == nullptr || pDegree == nullptr) return ERR_BADVALUE;
  std::lock_guard<std::mutex> hold(gRunMutex);

  int32_t votes[AO_VOTE_BINS];
  memset(votes, 0, sizeof votes);
  AOTileContext ctx;
  // AOP_AllocContext and AOP_FreeContext depend on this zeroing, as every path below ends in
  // AOP_FreeContext even if nothing was allocated.
  memset(&ctx, 0, sizeof ctx);
  AOP_GlyphSizeLimits(xRes, &ctx.minSize, &ctx.maxSize);
  AO_LOG("AOP Start.\n");
  AO_LOG("AOP mode: %d\n", mode);
  *pDegree = 0.0;
  ctx.voteThreshold = (mode & AO_MODE_NOSTOP) ? AO_NO_EARLY_STOP : AO_VOTE_THRESHOLD;

  int area[4], excl[4];
  AOP_RunRectangles(mode, width, height, areaLeft, areaTop, areaRight, areaBottom, exclLeft, exclTop, exclRight,
                    exclBottom, area, excl);
  const int aL = area[0], aT = area[1], aR = area[2], aB = area[3];
  const int eL = excl[0], eT = excl[1], eR = excl[2], eB = excl[3];

  long result = 0;
  int success = 0;
  if (AOP_AllocContext(&ctx) != 0) {
    AO_LOG("Allocate memory failed.\n");
    result = ERR_LOWMEMORY;
  } else {
    const bool overlap = (mode & AO_MODE_NOSTOP) || (mode & AO_MODE_SWEEP);
    int scale = 1;
    const int grid = overlap ? AOP_TileGridOverlap(width, height, xRes, aL, aT, aR, aB, eL, eT, eR, eB, &scale,
                                                   &ctx.tiles, &ctx.tileCount)
                             : AOP_TileGrid(width, height, xRes, aL, aT, aR, aB, eL, eT, eR, eB, &scale,
                                            &ctx.tiles, &ctx.tileCount);
    if (grid != 0) {
      AO_LOG("Allocate memory failed.\n");
      result = ERR_LOWMEMORY;
    } else {
      ctx.templateTable = GetContourTemplateTable(0);
    }
    if (grid == 0 && ctx.templateTable == nullptr) {
      AO_LOG("Allocate memory failed.\n");
      result = ERR_LOWMEMORY;
    } else if (grid == 0) {
      // Has to come before the first tile and under the mutex, since recognition appends to the
      // lists that this clears.
      AOP_ResetResults();
      ctx.image = image;
      ctx.width = width;
      ctx.height = height;
      ctx.bytesPerRow = bytesPerRow;
      ctx.xRes = xRes;
      ctx.pixelCode = pixelCode;
      ctx.scale = scale;
      ctx.areaLeft = aL;
      ctx.areaTop = aT;
      ctx.areaRight = aR;
      ctx.areaBottom = aB;
      ctx.exclLeft = eL;
      ctx.exclTop = eT;
      ctx.exclRight = eR;
      ctx.exclBottom = eB;
      ctx.votes = votes;
      ctx.degree = pDegree;
      ctx.success = &success;
      ctx.reserved = reserved > 0 ? reserved : 0;
      if (!AOP_RunPasses(&ctx, mode)) {
        AO_LOG("All process done. #NEIFJSOFKUEJFHDL\n");
        int bin = -1;
        *pDegree = AOP_VoteDecision(votes, &bin) != 0 ? static_cast<double>(bin) : -1.0;
      }
    }
  }
  AOP_FreeContext(&ctx);
  /* The shape recogniser's pool keeps a bookkeeping record per calling
   * thread; left behind, every thread that ever ran a page would hold one
   * until the library is terminated. */
  ZRGroupFree(ZR_POOL_ORIENTATION, ZR_TAG_THREAD);
  AO_LOG("AODegree = %f\n", *pDegree);
  AO_LOG("AOP End.\n\n");
  return result;
}
