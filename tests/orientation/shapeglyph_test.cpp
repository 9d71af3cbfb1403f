/*
 * shapeglyph_test.cpp - the shape-model recogniser on real glyphs
 *
 * Models are made by the library's own procedure from DejaVu Sans "c", "e"
 * and "E" (48 map cells high, upright, with the top and with the bottom
 * start point); the same glyphs at other sizes, turned by quarter turns, go
 * through the engine's threshold and tracer and must vote for their turn.
 * Also: a model's angle signature starts at 0 or 32 by its start point, and
 * its probe fields are those the recogniser computes for the same contour,
 * and the trainers' ribbon wear blanks the same share at every resolution.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aoglyph.h"
#include "orientation/aoengine.h"
#include "orientation/aoshape.h"

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/* The glyphs of a map as the tile recognition hands them over. */
struct TileGlyphs {
  std::vector<ZRPoint> points = std::vector<ZRPoint>(AO_STORE_CAPACITY);
  std::vector<AOContour> outerItems = std::vector<AOContour>(AO_LIST_CAPACITY);
  std::vector<AOContour> holeItems = std::vector<AOContour>(AO_LIST_CAPACITY);
  std::vector<AOGlyphContours> glyphs;

  explicit TileGlyphs(const std::vector<uint8_t>& map) {
    std::vector<uint8_t> visited(AO_MAP_CELLS, 0);
    AOPointStore store{points.data(), 0, AO_STORE_CAPACITY};
    AOContourList outers{outerItems.data(), 0, AO_LIST_CAPACITY}, holes{holeItems.data(), 0, AO_LIST_CAPACITY};
    int32_t offsets[8];
    AOP_DirectionOffsets(offsets);
    AOP_ExtractContours(map.data(), offsets, visited.data(), &store, &outers, &holes);
    for (int i = 0; i < outers.count; ++i) {
      AOGlyphContours g{};
      g.outer = &outerItems[i];
      const AOContour& c = outerItems[i];
      for (int h = 0; h < holes.count && g.holeCount < 20; ++h) {
        const AOContour& o = holeItems[h];
        if (o.minX >= c.minX && o.maxX <= c.maxX && o.minY >= c.minY && o.maxY <= c.maxY)
          g.holes[g.holeCount++] = &holeItems[h];
      }
      glyphs.push_back(g);
    }
  }
};

void Widen(AOShapeModel* m) {
  m->projLimit = 1e12;
  m->descLimit = 1000000;
  m->ratioMin = 0;
  m->ratioMax = 2000000000;
  m->angleLimit = AO_SHAPE_ANY_ANGLE;
}

struct ModelSet {
  std::vector<AOShapeModel> slot0, slot1;
  AOShapeGroup groups[AO_SHAPE_GROUPS] = {};
};

void BuildModels(const AOGlyphFont& font, ModelSet* set) {
  for (uint32_t ch : {uint32_t('c'), uint32_t('e'), uint32_t('E')}) {
    std::vector<uint8_t> map;
    ASSERT_TRUE(AOGlyphMap(font.Render(ch, 48, false), &map));
    for (int up = 1; up >= 0; --up) {
      AOShapeModel m;
      ASSERT_EQ(AOShapeMakeModel(map.data(), up, ch, "DejaVuSans", &m), 0) << char(ch);
      Widen(&m);
      EXPECT_EQ(m.desc[0], 10000);
      EXPECT_EQ(m.startUp, up);
      EXPECT_EQ(m.angleSignature[0], up ? 0 : 32) << char(ch);
      int maxSig = 0;
      double norm = 0;
      for (int j = 0; j < 16; ++j) norm += double(m.desc[j]) * m.desc[j];
      for (uint8_t b : m.signature) maxSig = b > maxSig ? b : maxSig;
      EXPECT_EQ(maxSig, 128);
      EXPECT_EQ(m.descNormSq, norm);
      EXPECT_EQ(m.holeCount, ch == 'e' ? 1u : 0u);
      (m.holeCount == 0 ? set->slot0 : set->slot1).push_back(m);
    }
  }
  /* Latin group: the window of 13 degrees around 0 and 180 applies. */
  AOShapeGroup& g = set->groups[AO_GROUP_LATIN];
  g.models[0] = set->slot0.data();
  g.modelCount[0] = static_cast<int32_t>(set->slot0.size());
  g.models[1] = set->slot1.data();
  g.modelCount[1] = static_cast<int32_t>(set->slot1.size());
}

TEST(ShapeGlyph, QuarterTurnsVoteTheirTurn) {
  AOGlyphFont font(kDejaVuSans);
  ASSERT_TRUE(font.ok());
  ModelSet set;
  BuildModels(font, &set);
  ASSERT_EQ(set.slot0.size(), 4u);
  ASSERT_EQ(set.slot1.size(), 2u);
  for (uint32_t ch : {uint32_t('c'), uint32_t('e'), uint32_t('E')}) {
    int votesCast = 0, within8 = 0;
    for (int cells : {36, 56, 72}) {
      const AOGlyphImage upright = font.Render(ch, cells, false);
      for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> map;
        ASSERT_TRUE(AOGlyphMap(AOTurnQuarter(upright, k), &map));
        TileGlyphs tile(map);
        ASSERT_GE(tile.glyphs.size(), 1u);
        const int n = static_cast<int>(tile.glyphs.size());
        for (double line : {-1.0, k % 2 == 0 ? 0.0 : 90.0}) {
          int32_t votes[AO_VOTE_BINS] = {0};
          AOShapeAnalysis(set.groups, tile.glyphs.data(), n, 10, 32, votes, line, AO_SHAPE_ANY_ANGLE);
          int total = 0;
          for (int b = 0; b < AO_VOTE_BINS; ++b) {
            if (votes[b] == 0) continue;
            total += votes[b];
            int off = std::abs(b - 90 * k);
            if (off > 180) off = 360 - off;
            if (line == -1.0) {
              EXPECT_LE(off, 12) << char(ch) << " cells " << cells << " turn " << k << " bin " << b;
              votesCast += votes[b] / 15;
              if (off <= 8) within8 += votes[b] / 15;
            } else {
              EXPECT_EQ(b, 90 * k) << char(ch) << " cells " << cells << " turn " << k << " line " << line;
            }
          }
          EXPECT_EQ(total, 15 * n) << char(ch) << " cells " << cells << " turn " << k << " line " << line;
        }
      }
    }
    /* The start point is read to a few contour points: "c" and "e" stay
     * within 8 degrees; "E", whose start lies on a flat bar where the
     * refinement leans towards the farther candidate, reaches 11 at times. */
    EXPECT_GE(within8 * 10, votesCast * 9) << char(ch) << ": " << within8 << " of " << votesCast;
    if (ch != 'E') {
      EXPECT_EQ(within8, votesCast) << char(ch);
    }
  }
}

/* The probe's fields against a direct double-precision transform of the
 * same 128 resampled values: |c_k| / |c_0| x 10000, truncated. */
TEST(ShapeGlyph, ProbeEqualsDirectTransform) {
  AOGlyphFont font(kDejaVuSans);
  ASSERT_TRUE(font.ok());
  int compared = 0, nearBoundary = 0;
  for (uint32_t ch : {uint32_t('c'), uint32_t('e'), uint32_t('E'), uint32_t('g'), uint32_t('M'), uint32_t('3')}) {
    for (int cells : {30, 48, 90}) {
      for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> map;
        ASSERT_TRUE(AOGlyphMap(AOTurnQuarter(font.Render(ch, cells, false), k), &map));
        TileGlyphs tile(map);
        for (const AOGlyphContours& g : tile.glyphs) {
          if (g.outer->count < 32) continue;
          AOShapeModel probe{};
          double v[128];
          ASSERT_EQ(AOShapeProbe(g.outer->points, g.outer->count, &probe, v), 0);
          double vmax = 0;
          for (double x : v) vmax = x > vmax ? x : vmax;
          EXPECT_NEAR(vmax, 128.0, 1e-9);
          for (int i = 0; i < 128; ++i) EXPECT_EQ(probe.signature[i], static_cast<int>(v[i])) << i;
          double re0 = 0, im0 = 0;
          for (int i = 0; i < 128; ++i) re0 += v[i];
          const double c0 = std::hypot(re0, im0);
          EXPECT_EQ(probe.desc[0], 10000);
          for (int kk = 1; kk < 16; ++kk) {
            double re = 0, im = 0;
            for (int i = 0; i < 128; ++i) {
              const double a = 2.0 * M_PI * kk * i / 128.0;
              re += v[i] * std::cos(a);
              im -= v[i] * std::sin(a);
            }
            const double d = std::hypot(re, im) / c0 * 10000.0;
            /* Within rounding of a whole number the two sums may truncate
             * differently; elsewhere they must agree exactly. */
            if (std::fabs(d - std::round(d)) < 1e-6) {
              ++nearBoundary;
              EXPECT_NEAR(probe.desc[kk], d, 1.0);
            } else {
              EXPECT_EQ(probe.desc[kk], static_cast<int>(d)) << char(ch) << " k " << kk;
            }
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 100);
  EXPECT_LT(nearBoundary, compared);
}

}  // namespace

/* The trainers' and measurements' ribbon wear blanks the same share of the
 * ink at every scanning resolution: specks four times as wide at 1200 dpi
 * are seeded a sixteenth as often. Seeded as often as at 300 dpi they
 * blanked most of every letter, and the pages measured only the pieces. */
TEST(TrainerWear, RibbonSpecksBlankTheSameShareAtEveryScale) {
  double share[2] = {0, 0};
  const int scales[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    const int side = 160 * scales[k];
    AOGrayPage page;
    page.width = page.height = side;
    page.pixels.assign(static_cast<size_t>(side) * side, 0);
    AODegrade wear;
    wear.paper = 250;
    wear.breaks = 15;
    wear.speckScale = scales[k];
    wear.seed = 77;
    const AOGrayPage worn = AODegradePage(page, wear);
    size_t blank = 0;
    for (uint8_t v : worn.pixels) blank += v >= 200 ? 1 : 0;
    share[k] = static_cast<double>(blank) / static_cast<double>(worn.pixels.size());
  }
  EXPECT_GT(share[0], 0.05);
  EXPECT_LT(share[0], 0.15);
  EXPECT_NEAR(share[1], share[0], 0.03);
}
