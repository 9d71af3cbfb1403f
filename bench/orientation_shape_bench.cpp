/*
 * orientation_shape_bench.cpp - the shape-model recogniser on one tile
 *
 *   BM_ShapeRecognizeTile/mode   200 glyphs (arrows, "C" shapes, rings)
 *                                against 730 models in the directory's
 *                                layout (171, 30, 45, ... per group and
 *                                slot), made from the same shapes and
 *                                repeated; mode 60 collects, 10000000 votes
 *                                directly (every glyph goes the whole way)
 *
 * Time per glyph = the reported time / 200.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "orientation/aoengine.h"
#include "orientation/aoshape.h"

namespace {

// The shaft is 4 wide and the head widens from its tip at v = -11 to a half-width of almost 0.8 *
// 9 = 7.2 near v = -2, which makes the shape differ between its four turns.
bool Arrow(double u, double v) {
  if (v >= -2 && v <= 11) return std::fabs(u) <= 2;
  if (v >= -11 && v < -2) return std::fabs(u) <= (v + 11) * 0.8;
  return false;
}
// A band between radii 6 and 11, opened where u > 0 and |v| < 0.6u: (8, 4) falls in the gap since
// 4 < 4.8, while (8, 5) is still ink.
bool CShape(double u, double v) {
  const double r = std::sqrt(u * u + v * v);
  return r <= 11 && r >= 6 && !(u > 0 && std::fabs(v) < u * 0.6);
}
bool Ring(double u, double v) {
  const double r = std::sqrt(u * u / 0.6 + v * v);
  return r <= 11 && r >= 5;
}
using Shape = bool (*)(double, double);
const Shape kShapes[3] = {Arrow, CShape, Ring};

// Sets ink and never clears, so several glyphs can share one map. There is no bounds check: the
// centre must lie at least 14 cells inside the map.
void Draw(std::vector<uint8_t>& map, int cx, int cy, Shape s, int quarters) {
  for (int y = cy - 14; y <= cy + 14; ++y)
    for (int x = cx - 14; x <= cx + 14; ++x) {
      double u = x - cx, v = y - cy;
      // The pixel's offset is turned back into the shape's own frame, once per quarter. With
      // quarters = 1 the offset (11, 0) becomes (0, -11), the arrow's tip, so the drawn arrow
      // points towards +x.
      for (int q = 0; q < quarters; ++q) {
        const double nu = v, nv = -u;
        u = nu;
        v = nv;
      }
      if (s(u, v)) map[static_cast<size_t>(y) * AO_MAP_SIZE + x] = 255;
    }
}

// Owns the memory that the global model groups and the glyphs point into, so its vectors must not
// be resized or destroyed while either is in use.
struct Fixture {
  std::vector<AOShapeModel> store;
  std::vector<ZRPoint> points = std::vector<ZRPoint>(AO_STORE_CAPACITY);
  std::vector<AOContour> outers = std::vector<AOContour>(AO_LIST_CAPACITY);
  std::vector<AOContour> holes = std::vector<AOContour>(AO_LIST_CAPACITY);
  std::vector<AOGlyphContours> glyphs;

  Fixture() {
    AOShapeModel made[3][2];
    for (int s = 0; s < 3; ++s) {
      std::vector<uint8_t> map(AO_MAP_CELLS, 0);
      Draw(map, 100, 100, kShapes[s], 0);
      for (int up = 0; up < 2; ++up) {
        AOShapeMakeModel(map.data(), up, 0x41 + s, "Bench", &made[s][up]);
        AOShapeModel& m = made[s][up];
        m.projLimit = 200000;
        m.descLimit = 900;
        m.ratioMin = 3000;
        m.ratioMax = 30000;
        m.angleLimit = 3000;
      }
    }
    /* Models per group and slot as the directory holds them. */
    const int counts[5][8] = {{171, 30, 45, 4, 7, 1, 2, 1}, {86, 26, 2}, {113, 32, 8}, {121, 50, 10}, {17, 4}};
    int total = 0;
    for (const auto& g : counts)
      for (int c : g) total += c;
    // The groups keep addresses into store, so all 730 places are reserved first; a reallocation
    // during push_back would leave the earlier addresses dangling.
    store.reserve(static_cast<size_t>(total));
    for (int g = 0; g < 5; ++g)
      for (int slot = 0; slot < 8; ++slot) {
        const int n = counts[g][slot];
        // Slots left out of the braces are zero. Their group entries stay untouched, and
        // &store[first] is not formed for a model that does not exist.
        if (n == 0) continue;
        const size_t first = store.size();
        for (int i = 0; i < n; ++i) {
          // Slot 0 alternates arrow and C, the other slots take the ring, and the up flag changes
          // every three models: in slot 0, i = 2 gives made[0][0] and i = 3 gives made[1][1].
          AOShapeModel m = made[slot == 0 ? (i % 2) : 2][i / 3 % 2];
          m.holeCount = static_cast<uint32_t>(slot);
          store.push_back(m);
        }
        AOShapeModelGroups[g].models[slot] = &store[first];
        AOShapeModelGroups[g].modelCount[slot] = n;
      }
    std::vector<uint8_t> map(AO_MAP_CELLS, 0);
    // The column pitch of 29 equals the width of a drawn box, so neighbours abut without
    // overlapping. The last centre is (571, 542), so the map must reach at least x = 585 and y =
    // 556.
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 20; ++c) Draw(map, 20 + 29 * c, 20 + 58 * r, kShapes[(r + c) % 3], (r * 7 + c) % 4);
    std::vector<uint8_t> visited(AO_MAP_CELLS, 0);
    AOPointStore st{points.data(), 0, AO_STORE_CAPACITY};
    AOContourList ol{outers.data(), 0, AO_LIST_CAPACITY}, hl{holes.data(), 0, AO_LIST_CAPACITY};
    int32_t offsets[8];
    AOP_DirectionOffsets(offsets);
    AOP_ExtractContours(map.data(), offsets, visited.data(), &st, &ol, &hl);
    for (int i = 0; i < ol.count; ++i) {
      AOGlyphContours g{};
      g.outer = &outers[i];
      const AOContour& o = outers[i];
      // A hole belongs to an outline when its bounding box lies within the outline's box, edges
      // included. The count is tested before each store, so a glyph takes at most 20 holes.
      for (int h = 0; h < hl.count && g.holeCount < 20; ++h)
        if (holes[h].minX >= o.minX && holes[h].maxX <= o.maxX && holes[h].minY >= o.minY && holes[h].maxY <= o.maxY)
          g.holes[g.holeCount++] = &holes[h];
      glyphs.push_back(g);
    }
  }
};

void BM_ShapeRecognizeTile(benchmark::State& state) {
  // Built on the first run and shared by both modes, outside the timed loop.
  static Fixture f;
  const int mode = static_cast<int>(state.range(0));
  int32_t votes[AO_VOTE_BINS];
  for (auto _ : state) {
    // Votes and results are cleared in each pass, so the counter below reflects the last pass
    // alone.
    std::memset(votes, 0, sizeof votes);
    AOP_ResetResults();
    AOShapeRecognizeTile(f.glyphs.data(), static_cast<int>(f.glyphs.size()), votes, 0.0, mode);
    benchmark::DoNotOptimize(votes);
  }
  int total = 0;
  for (int v : votes) total += v;
  state.counters["glyphs"] = static_cast<double>(f.glyphs.size());
  state.counters["votes"] = total / 15;
}
BENCHMARK(BM_ShapeRecognizeTile)->Arg(60)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
