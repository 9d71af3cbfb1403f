/*
 * aotile.cpp - text-line angle and tile recognition of the orientation engine
 *
 *   AOP_TextLineAngle   line direction of a tile's glyph candidates
 *   AOP_RecognizeTile   one tile in one pass: map, contours, candidates,
 *                       line angle, recognisers, decision
 *
 * Glyph sizes are limited in map cells by limits computed in page pixels
 * (1 mm and 15 mm at the page resolution): at 600 dpi, where a cell is two
 * pixels, glyphs under 2 mm are ignored. That is the engine's behaviour and
 * is kept.
 */
#include <cmath>
#include <cstring>

#include "frame/log.h"
#include "orientation/aocontourpos.h"
#include "orientation/aoengine.h"
#include "orientation/aoshape.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr uint32_t kLogLevel = 0x80000001;

// True when one side is more than three times the other: 10 by 31 is elongated, 10 by 30 is not.
// The products are 64-bit so large boxes cannot overflow.
inline bool Elongated(int32_t w, int32_t h) {
  return static_cast<int64_t>(w) > 3LL * h || static_cast<int64_t>(h) > 3LL * w;
}

// The remainder of a negative number is negative in C++, hence the second step: with 360 bins, -1
// becomes 359.
inline int Bin(int v) { return ((v % AO_VOTE_BINS) + AO_VOTE_BINS) % AO_VOTE_BINS; }

}  // namespace

// Projects the centres onto the normal of direction m, so centres on one text line fall on nearly
// the same value. Each is spread over 11 cells, and few covered cells, a high peak and many gaps
// score well. Two lines of three centres at 100 and 140 give N = 50, 29 empty cells, peak 3 and 2
// edges: 1000 - 21 + 3 + 4 = 986. Needs n of at least 1 and room for n projections.
int64_t AOP_LineProfileScore(const AOComponent* comp, int n, int m, int32_t* projection, int32_t* profile,
                     int profileLength) {
  const double rad = m * 3.14159265358979323846 / 180.0;
  // Fixed point with 10 fraction bits, removed again by the shift by 10 below.
  const int64_t c = static_cast<int64_t>(cos(rad) * 1024.0);
  const int64_t s = static_cast<int64_t>(sin(rad) * 1024.0);
  int64_t lo = 0, hi = 0;
  for (int j = 0; j < n; ++j) {
    const int64_t p = (c * comp[j].centreY + s * comp[j].centreX) >> 10;
    projection[j] = static_cast<int32_t>(p);
    // The first centre seeds both limits because projections can be negative: at m = 270, p is
    // -centreX.
    if (j == 0 || p < lo) lo = p;
    if (j == 0 || p > hi) hi = p;
  }
  // The margin of 5 puts the lowest centre's spread at cell 0, so no index goes negative.
  const int64_t origin = lo - 5, N = hi - lo + 10;
  memset(profile, 0, sizeof(int32_t) * static_cast<size_t>(profileLength));
  for (int j = 0; j < n; ++j)
    for (int64_t i = projection[j] - origin - 5; i <= projection[j] - origin + 5; ++i)
      if (i >= 0 && i < profileLength) ++profile[i];
  int64_t empty = 0, peak = 0, edges = 0;
  // Starts open so that the first gap counts as an edge. A cell of 1 or 2 neither closes nor
  // reopens a line, which keeps stray glyphs from adding edges.
  bool open = true;
  const int64_t end = N < profileLength ? N : profileLength;
  for (int64_t i = 0; i < end; ++i) {
    const int32_t v = profile[i];
    if (v > peak) peak = v;
    if (v == 0) {
      ++empty;
      if (open) {
        ++edges;
        open = false;
      }
    } else if (v > 2 && !open) {
      open = true;
      ++edges;
    }
  }
  return 1000 - (N - empty) + peak + 2 * edges;
}

namespace {

void LogSuccess(int line, const char* tag) {
  if (nDebugLevel != 0)
    DebugLogPrintf(kLogLevel, "", "", "[%s:%d] Recognition success. #%s\n", "AOPreprocess", line, tag);
}

inline bool OnRing(const AOContour& c) {
  return c.minX == 1 || c.maxX == AO_MAP_SIZE - 2 || c.minY == 1 || c.maxY == AO_MAP_SIZE - 2;
}

// The cell tolerance is 2: with shift 1 and cx = 50, a box starting at column 52 passes and one
// starting at 53 does not.
inline bool PassesShift(const AOContour& c, int shift, int cx, int cy) {
  switch (shift) {
    case 1: return c.minX <= cx + 2 && c.maxX >= cx - 2;
    case 2: return c.minY <= cy + 2 && c.maxY >= cy - 2;
    case 3: return c.minX <= cx && cx <= c.maxX && c.minY <= cy && cy <= c.maxY;
    default: return true;
  }
}

// Compares boxes only, so a hole counts for each outer contour whose box encloses it, nested ones
// included.
inline bool Inside(const AOContour& hole, const AOContour& c) {
  return hole.minX >= c.minX && hole.maxX <= c.maxX && hole.minY >= c.minY && hole.maxY <= c.maxY;
}

}  // namespace

// Glyphs vote for the direction to neighbours of similar size, then the line profile chooses
// between the strongest direction and its perpendicular. With fewer than three glyphs it returns 1
// and leaves *pAngle untouched.
int AOP_TextLineAngle(const AOComponent* comp, int n, int32_t* projection, int32_t* profile, int profileLength,
                      int32_t* pAngle) {
  if (n <= 2 || comp == nullptr || projection == nullptr || profile == nullptr || pAngle == nullptr ||
      profileLength < 1)
    return 1;
  if (n > AO_MAX_COMPONENTS) n = AO_MAX_COMPONENTS;
  // Limits the voting glyphs, not their partners: n = 45 gives step 2 and at most 23 voters. An
  // elongated glyph advances by one only, so its neighbour votes instead.
  const int step = n <= 20 ? 1 : n / 20;
  int32_t votes[AO_VOTE_BINS] = {0};
  int u = 0;
  while (u < n) {
    const AOComponent& e = comp[u];
    if (Elongated(e.width, e.height)) {
      ++u;
      continue;
    }
    // Neighbours count up to twice the sum of width and height, compared squared to avoid a root:
    // 60 cells for a 10 by 20 glyph.
    const int64_t side = 2 * (static_cast<int64_t>(e.width) + e.height);
    const int64_t reach = side * side;
    const int64_t area = static_cast<int64_t>(e.width) * e.height;
    const int64_t small = area >> 1, large = area << 1;
    for (int k = 0; k < n; ++k) {
      const AOComponent& q = comp[k];
      const int64_t qa = static_cast<int64_t>(q.width) * q.height;
      if (qa < small || qa > large) continue;
      if (Elongated(q.width, q.height)) continue;
      // Overlapping pairs say nothing about a line. This also drops k == u, as long as a glyph's
      // centre lies in its own box.
      if (q.minX <= e.centreX && e.centreX <= q.maxX && q.minY <= e.centreY && e.centreY <= q.maxY) continue;
      if (e.minX <= q.centreX && q.centreX <= e.maxX && e.minY <= q.centreY && q.centreY <= e.maxY) continue;
      const int64_t dx = static_cast<int64_t>(e.centreX) - q.centreX;
      const int64_t dy = static_cast<int64_t>(e.centreY) - q.centreY;
      if (dx * dx + dy * dy > reach) continue;
      int bin;
      if (dx == 0) {
        bin = dy == 0 ? 0 : (dy < 0 ? 90 : 270);
      } else {
        // Map y grows downwards, so the sign is flipped: dx = 10, dy = 1 gives K = 5 and bin 355.
        // Opposite directions share a bin here, so votes fall only in 0 to 90 and 270 to 359, the
        // bins searched below.
        const int K = static_cast<int>(atan(static_cast<double>(dy) / static_cast<double>(dx)) * kDegreesPerRadian);
        bin = K > 0 ? 360 - K : -K;
      }
      ++votes[Bin(bin)];
    }
    u += step;
  }
  auto score = [&](int b) { return votes[Bin(b - 1)] + 2 * votes[Bin(b)] + votes[Bin(b + 1)]; };
  int best = score(0) >= score(359) ? 0 : 359;
  int bestScore = score(best);
  for (int b = 1; b <= 90; ++b)
    if (score(b) > bestScore) {
      best = b;
      bestScore = score(b);
    }
  for (int b = 270; b <= 358; ++b)
    if (score(b) > bestScore) {
      best = b;
      bestScore = score(b);
    }
  // Stays within the searched range: 30 becomes 300, 300 becomes 30, and 90 becomes 0.
  const int perpendicular = best < 90 ? best + 270 : (best == 90 ? 0 : best - 270);
  const int candidates[2] = {best, perpendicular};
  int64_t winning = 0;
  for (int m : candidates) {
    const int64_t sc = AOP_LineProfileScore(comp, n, m, projection, profile, profileLength);
    // On a tie the voted direction, tried first, is kept.
    if (sc > winning) {
      winning = sc;
      *pAngle = m;
    }
  }
  return 0;
}

// Tries contour positions first and shapes second; returns 0 with degree and success (1 or 2) set
// where those pointers are given. It never resets ctx->votes itself.
long AOP_RecognizeTile(AOTileContext* ctx) {
  if (ctx == nullptr || ctx->tiles == nullptr || ctx->tileIndex < 0 || ctx->tileIndex >= ctx->tileCount ||
      ctx->votes == nullptr)
    return AO_TILE_UNDECIDED;
  const AOTile& tile = ctx->tiles[ctx->tileIndex];
  if (tile.kind == AO_TILE_SKIPPED) return AO_TILE_UNDECIDED;
  if (AOP_BinaryMap(ctx->image, ctx->width, ctx->height, ctx->pixelCode, ctx->bytesPerRow, ctx->scale, tile.left,
                    tile.top, tile.right, tile.bottom, ctx->map, ctx->low, ctx->high, tile.histogram,
                    ctx->polarity) != 0)
    return AO_TILE_UNDECIDED;

  // These buffers are reused from tile to tile and must be emptied before extraction.
  ctx->store.count = 0;
  ctx->outers.count = 0;
  ctx->holes.count = 0;
  memset(ctx->visited, 0, AO_MAP_CELLS);
  if (tile.kind == AO_TILE_WHOLE)
    AOP_ExtractContours(ctx->map, ctx->offsets, ctx->visited, &ctx->store, &ctx->outers, &ctx->holes);
  else
    AOP_ExtractContoursPartial(ctx->map, ctx->offsets, ctx->visited, tile.left, tile.top, ctx->scale, ctx->areaLeft,
                               ctx->areaTop, ctx->areaRight, ctx->areaBottom, ctx->exclLeft, ctx->exclTop,
                               ctx->exclRight, ctx->exclBottom, &ctx->store, &ctx->outers, &ctx->holes);

  // A scale of zero or less counts as 1, which avoids dividing by zero when the centre is turned
  // into map cells.
  const int s = ctx->scale > 0 ? ctx->scale : 1;
  const int cx = (tile.centreX - tile.left) / s, cy = (tile.centreY - tile.top) / s;

  int k = 0;
  for (int i = 0; i < ctx->outers.count && k < AO_MAX_COMPONENTS; ++i) {
    const AOContour& c = ctx->outers.items[i];
    if (c.width < ctx->minSize || c.width > ctx->maxSize || c.height < ctx->minSize || c.height > ctx->maxSize)
      continue;
    if (OnRing(c) || !PassesShift(c, tile.shift, cx, cy)) continue;
    int holes = 0;
    for (int h = 0; h < ctx->holes.count; ++h)
      if (Inside(ctx->holes.items[h], c)) ++holes;
    if (holes > 20) continue;
    ctx->components[k++] = AOComponentOf(const_cast<AOContour*>(&c), holes);
  }

  ctx->componentCount = k;
  // -1 means no angle and survives when AOP_TextLineAngle finds too few glyphs.
  ctx->lineAngle = -1;
  AOP_TextLineAngle(ctx->components, k, ctx->projection, ctx->profile, ctx->profileLength, &ctx->lineAngle);

  if (k > 0 && ctx->lineAngle >= 0) {
    const int a = ctx->lineAngle;
    // A line angle leaves two readings, half a turn apart: a = 30 gives v = 330 and w = 150.
    const int v = (360 - a) % 360, w = (v + 180) % 360;
    if (RecognizeContourPosition(a, v, w, ctx->components, k, ctx->voteThreshold, ctx->workLarge[0],
                                 ctx->workLarge[1], ctx->workSmall[0], ctx->workSmall[1],
                                 static_cast<const ContourTemplateTable*>(ctx->templateTable), ctx->votes) == 0) {
      int bin = -1;
      // The bin must pass the threshold and also be the overall winner; otherwise the shape stage
      // decides.
      if (ctx->votes[v] > ctx->voteThreshold && AOP_VoteDecision(ctx->votes, &bin) > 0 && bin == v) {
        if (ctx->degree) *ctx->degree = v;
        if (ctx->success) *ctx->success = 1;
        LogSuccess(__LINE__, "QGDSUJNYYGPZODJE");
        return 0;
      }
      if (ctx->votes[w] > ctx->voteThreshold && AOP_VoteDecision(ctx->votes, &bin) > 0 && bin == w) {
        if (ctx->degree) *ctx->degree = w;
        if (ctx->success) *ctx->success = 1;
        LogSuccess(__LINE__, "EOJDKSNJUGXPLWUF");
        return 0;
      }
    }
  }

  int g = 0;
  // Unlike the first pass, this one applies no size limits. Glyphs point into ctx->outers and
  // ctx->holes, so those lists must not change before the recogniser returns.
  for (int i = 0; i < ctx->outers.count && g < AO_MAX_COMPONENTS; ++i) {
    AOContour& c = ctx->outers.items[i];
    if (OnRing(c) || !PassesShift(c, tile.shift, cx, cy)) continue;
    AOGlyphContours& glyph = ctx->glyphs[g];
    int holes = 0;
    for (int h = 0; h < ctx->holes.count && holes < 20; ++h)
      if (Inside(ctx->holes.items[h], c)) glyph.holes[holes++] = &ctx->holes.items[h];
    // A rejected glyph leaves g unchanged, so its slot is overwritten by the next one.
    if (holes >= 20) continue;
    glyph.outer = &c;
    glyph.holeCount = holes;
    ++g;
  }
  ctx->glyphCount = g;
  AOShapeRecognizeTile(ctx->glyphs, g, ctx->votes, ctx->lineAngle >= 0 ? static_cast<double>(ctx->lineAngle) : -1.0,
                       ctx->voteThreshold);

  int bin = -1;
  const int vote = AOP_VoteDecision(ctx->votes, &bin);
  // Here a winning bin need not match the line angle.
  if (vote > ctx->voteThreshold) {
    if (ctx->degree) *ctx->degree = bin;
    if (ctx->success) *ctx->success = 2;
    LogSuccess(__LINE__, "FTJHSKMUHSTRKSBVKSPK");
    return 0;
  }
  return AO_TILE_UNDECIDED;
}
