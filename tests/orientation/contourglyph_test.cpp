/*
 * contourglyph_test.cpp - the contour-position templates and rules on real
 *                         glyphs
 *
 * Glyphs are rendered with FreeType from Debian's Liberation and DejaVu
 * faces (and E-13B digits drawn from their grid) and go through the
 * engine's own threshold, tracer and normalisation. Checked: the two
 * reference templates against Liberation Sans "2" and "L" over sizes, every
 * generated template against its training glyph, the share accepted over
 * sizes, and the voting cases of the recogniser (early return, weight 0,
 * deferred magnetic-ink votes and their limits).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "aoglyph.h"
#include "orientation/aocontourpos.h"

namespace {

const char* const kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

const ContourTemplateTable* Table() { return GetContourTemplateTable(0); }

bool Normalised(const AOGlyphImage& img, AONormalised* out) {
  AOTracedGlyph t;
  return AOTraceSample(img, &t) && AONormaliseSample(t, out);
}

int32_t Match(const AONormalised& s, int index, int path) {
  return MatchContourTemplate(s.xs.data(), s.ys.data(), static_cast<int32_t>(s.xs.size()),
                              &Table()->templates[index].paths[path]);
}

/* The reference chains were taken from another face of the same metrics:
 * "L" matches Liberation Sans at every size; "2" everywhere but where
 * Liberation's diagonal meets the base further left than the chain expects
 * (14, 22 and, upright, 38 cells). The turned path never matches upright. */
TEST(ContourGlyph, ReferenceTemplatesMatchLiberationSansOverSizes) {
  AOGlyphFont sans(kSans);
  ASSERT_TRUE(sans.ok());
  for (const auto& g : {std::pair<char, int>{'2', AO_T_NUM_2_ARIAL}, {'L', AO_T_ENG_L_ARIAL}}) {
    int matched = 0, total = 0;
    for (int cells = 14; cells <= 120; cells += 2) {
      for (int turned = 0; turned < 2; ++turned) {
        AONormalised s;
        ASSERT_TRUE(Normalised(sans.Render(static_cast<uint32_t>(g.first), cells, turned == 1), &s))
            << g.first << " " << cells;
        ++total;
        matched += Match(s, g.second, turned);
        if (g.first == 'L' || cells >= 40) {
          EXPECT_EQ(Match(s, g.second, turned), 1) << g.first << " cells " << cells << " turned " << turned;
        }
        EXPECT_EQ(Match(s, g.second, 1 - turned), 0) << g.first << " cells " << cells << " turned " << turned;
      }
    }
    EXPECT_GE(matched * 20, total * 19) << g.first << ": " << matched << " of " << total;
  }
}

struct Source {
  bool micr;
  bool serif;
  int glyph;
};

Source SourceOf(const ContourTemplate& t) {
  const std::string name = t.name;
  Source s{false, false, 0};
  s.glyph = name[4];
  if (name.find("_MICR") != std::string::npos) {
    s.micr = true;
    s.glyph = name[4] - '0';
  }
  s.serif = name.find("TIMESNEWROMAN") != std::string::npos;
  return s;
}

AOGlyphImage Render(const Source& s, AOGlyphFont& sans, AOGlyphFont& serif, int cells, bool turned) {
  if (s.micr) return AORenderMicr(s.glyph, cells, turned);
  return (s.serif ? serif : sans).Render(static_cast<uint32_t>(s.glyph), cells, turned);
}

TEST(ContourGlyph, EveryTemplateAcceptsItsTrainingGlyphAndMostSizes) {
  AOGlyphFont sans(kSans), serif(kSerif);
  ASSERT_TRUE(sans.ok() && serif.ok());
  int accepted = 0, total = 0;
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) {
    const ContourTemplate& t = Table()->templates[i];
    SCOPED_TRACE(t.name);
    const Source src = SourceOf(t);
    const int row = AOContourTemplateRow(i);
    ASSERT_GT(row, 0);
    for (int turned = 0; turned < 2; ++turned) {
      AONormalised s;
      ASSERT_TRUE(Normalised(Render(src, sans, serif, 48, turned == 1), &s));
      EXPECT_TRUE(AOSampleAccepted(s, row, &t.paths[turned], turned == 1)) << "turned " << turned;
    }
    for (int cells : {16, 20, 25, 30, 38, 45, 60})
      for (int turned = 0; turned < 2; ++turned) {
        AONormalised s;
        ++total;
        if (Normalised(Render(src, sans, serif, cells, turned == 1), &s) &&
            AOSampleAccepted(s, row, &t.paths[turned], turned == 1))
          ++accepted;
      }
  }
  EXPECT_GE(accepted * 10, total * 9) << accepted << " of " << total;
}

TEST(ContourGlyph, MagneticInkDigitsPassTheirRows) {
  const int rows[10] = {0, 22, 23, 24, 25, 26, 33, 27, 35, 34};
  for (int d = 1; d <= 9; ++d) {
    for (int turned = 0; turned < 2; ++turned) {
      AONormalised s;
      ASSERT_TRUE(Normalised(AORenderMicr(d, 48, turned == 1), &s)) << d;
      EXPECT_EQ(s.holes, d == 6 || d == 9 ? 1 : d == 8 ? 2 : 0) << d;
      const int32_t* const depth[4] = {s.depth[0], s.depth[1], s.depth[2], s.depth[3]};
      EXPECT_EQ(AOContourRuleHolds(rows[d], turned ? 0 : 1, depth, s.classes, s.xs.data(), s.ys.data(),
                                   static_cast<int32_t>(s.xs.size())),
                1)
          << d << " turned " << turned;
    }
  }
}

/* Candidates of a tile made from traced glyphs; the contours stay alive
 * with the set. */
struct Tile {
  std::deque<std::vector<ZRPoint>> points;
  std::deque<AOContour> contours;
  std::vector<AOComponent> components;
  void Add(const AOGlyphImage& img, int holes = -1) {
    AOTracedGlyph t;
    ASSERT_TRUE(AOTraceSample(img, &t));
    points.emplace_back();
    for (size_t i = 0; i < t.xs.size(); ++i) points.back().push_back(ZRPoint{t.xs[i], t.ys[i]});
    contours.emplace_back();
    AOContour& c = contours.back();
    c.points = points.back().data();
    c.count = static_cast<int32_t>(points.back().size());
    AOComponent comp{};
    comp.contour = &c;
    comp.holes = holes >= 0 ? holes : t.holes;
    components.push_back(comp);
  }
  int32_t Run(int32_t threshold, int32_t* votes, int32_t up = 0, int32_t down = 180) {
    std::vector<int32_t> ox(AO_CONTOUR_MAX_OUTLINE), oy(AO_CONTOUR_MAX_OUTLINE), rx(1000), ry(1000);
    return RecognizeContourPosition(0, up, down, components.data(), static_cast<int32_t>(components.size()),
                                    threshold, ox.data(), oy.data(), rx.data(), ry.data(), Table(), votes);
  }
};

TEST(ContourRecognition, MatchVotesAndReturnsEarlyPastTheThreshold) {
  AOGlyphFont sans(kSans);
  Tile tile;
  tile.Add(sans.Render('2', 48, false));
  tile.Add(sans.Render('2', 48, true));
  int32_t votes[360] = {0};
  votes[0] = 50;
  /* 50 + 15 = 65 > 60: return at once, the turned "2" is not looked at. */
  EXPECT_EQ(tile.Run(60, votes), 0);
  EXPECT_EQ(votes[0], 65);
  EXPECT_EQ(votes[180], 0);
  /* Below the threshold both vote. */
  int32_t v2[360] = {0};
  EXPECT_EQ(tile.Run(60, v2), 0);
  EXPECT_EQ(v2[0], 15);
  EXPECT_EQ(v2[180], 15);
  /* Another line direction: the bins follow the caller's. */
  int32_t v3[360] = {0};
  EXPECT_EQ(tile.Run(60, v3, 270, 90), 0);
  EXPECT_EQ(v3[270], 15);
  EXPECT_EQ(v3[90], 15);
}

TEST(ContourRecognition, WeightZeroMatchEndsTheTurnAndCounts) {
  AOGlyphFont sans(kSans);
  Tile tile;
  tile.Add(sans.Render('E', 48, false));
  int32_t votes[360] = {0};
  EXPECT_EQ(tile.Run(60, votes), 0);
  for (int b = 0; b < 360; ++b) EXPECT_EQ(votes[b], 0) << b;
}

TEST(ContourRecognition, NoMatchNoHolesBeyondTwo) {
  AOGlyphFont sans(kSans);
  Tile tile;
  tile.Add(sans.Render('2', 48, false), 3); /* three holes: no rules */
  int32_t votes[360] = {0};
  EXPECT_EQ(tile.Run(60, votes), 1);
  EXPECT_EQ(votes[0], 0);
  Tile none;
  int32_t v2[360] = {0};
  EXPECT_EQ(none.Run(60, v2), 1);
}

TEST(ContourRecognition, MagneticInkVotesNeedFourAndTheThreshold) {
  struct Case {
    int digit, copies;
    int32_t threshold;
    int32_t expectReturn, expectUp;
  } cases[] = {
      {7, 3, 59, 1, 0},         /* 60 > 59 but only three entries */
      {7, 4, 60, 0, 80},        /* 4 x 20 = 80 > 60 */
      {7, 4, 80, 1, 0},         /* not greater than the threshold */
      {2, 4, 60, 1, 0},         /* weight 0: sum 0 (both rules hold, 8 entries) */
      {5, 4, 60, 1, 0},
      {7, 4, 10000000, 1, 0},   /* no early stop: never applied */
      {7, 101, 1999, 0, 2000},  /* 100 entries recorded, the 101st is not */
  };
  for (const Case& c : cases) {
    Tile tile;
    for (int i = 0; i < c.copies; ++i) tile.Add(AORenderMicr(c.digit, 48, false));
    int32_t votes[360] = {0};
    EXPECT_EQ(tile.Run(c.threshold, votes), c.expectReturn) << c.digit << " x" << c.copies;
    EXPECT_EQ(votes[0], c.expectUp) << c.digit << " x" << c.copies;
    EXPECT_EQ(votes[180], 0) << c.digit << " x" << c.copies;
  }
}

TEST(ContourRecognition, SymmetricMagneticInkTwoAddsBothEntries) {
  /* Four E-13B "3" digits would vote 15 each; one "2" between them (rule 23
   * holds both ways) adds entries of weight 0 that do not change the sum. */
  Tile tile;
  for (int i = 0; i < 3; ++i) tile.Add(AORenderMicr(3, 48, false));
  tile.Add(AORenderMicr(2, 48, false));
  int32_t votes[360] = {0};
  /* 3 x 15 = 45: with the "2" counted twice the list holds 5 entries and
   * passes the count, the sum 45 > 40 is applied. */
  EXPECT_EQ(tile.Run(40, votes), 0);
  EXPECT_EQ(votes[0], 45);
  Tile three;
  for (int i = 0; i < 3; ++i) three.Add(AORenderMicr(3, 48, false));
  int32_t v2[360] = {0};
  EXPECT_EQ(three.Run(40, v2), 1);
  EXPECT_EQ(v2[0], 0);
}

/* The trainers' candidates of a tile: what the tile step hands the
 * recognisers. At 300 dpi the size limits are 11..177 cells; a glyph that
 * reaches the ring next to the map's frame is cut by the tile's border. */
TEST(ContourTileCandidates, SizeLimitsRingAndHoles) {
  std::vector<uint8_t> map(AO_MAP_CELLS, 0);
  auto box = [&](int x0, int y0, int w, int h, int hole) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const bool inHole = hole > 0 && x >= x0 + hole && x < x0 + w - hole && y >= y0 + hole && y < y0 + h - hole;
        map[static_cast<size_t>(y) * AO_MAP_SIZE + x] = inHole ? 0 : 255;
      }
  };
  box(100, 100, 20, 30, 5);  /* kept, one hole */
  box(200, 100, 11, 11, 0);  /* kept: at the least size */
  box(300, 100, 10, 40, 0);  /* too narrow */
  box(1, 300, 30, 30, 0);    /* reaches column 1 */
  box(300, 569, 30, 30, 0);  /* reaches row 598 */
  box(400, 300, 178, 40, 0); /* too wide */
  box(100, 400, 40, 40, 0);  /* kept */
  const std::vector<AOTileGlyph> got = AOTileCandidates(map, 300);
  std::vector<std::vector<int>> boxes;
  for (const AOTileGlyph& g : got)
    boxes.push_back({g.contour.minX, g.contour.minY, g.contour.width, g.contour.height, g.holes});
  const std::vector<std::vector<int>> want = {{100, 100, 20, 30, 1}, {200, 100, 11, 11, 0}, {100, 400, 40, 40, 0}};
  EXPECT_EQ(boxes, want);
}

/* The trainer names the template that votes for a candidate by running the
 * engine's recogniser with weights index + 1: the same template and bin as
 * the committed table's vote, upright and turned, at the line angle given;
 * the first template of a row that matches votes (Times m by the Arial m). */
TEST(ContourTileCandidates, TemplateVoteNamesTheVotingTemplate) {
  AOGlyphFont sans(kSans), serif(kSerif);
  ASSERT_TRUE(sans.ok() && serif.ok());
  uint8_t centres[AO_CONTOUR_TEMPLATES][AO_CONTOUR_CHECKPOINTS][2];
  for (int i = 0; i < AO_CONTOUR_TEMPLATES; ++i) memcpy(centres[i], kContourTemplateSeeds[i].centres, sizeof centres[i]);
  std::vector<ContourTemplateTable> named(1);
  AONamedTemplateTable(centres, named.data());
  struct Case {
    AOGlyphFont* font;
    char glyph;
    int index;
  };
  const Case cases[] = {{&sans, 'C', AO_T_ENG_C_ARIAL}, {&sans, '2', AO_T_NUM_2_ARIAL}, {&serif, 'm', AO_T_ENG_m_ARIAL},
                        {&sans, 'a', AO_T_ENG_a_ARIAL}};
  for (const Case& c : cases)
    for (int turned = 0; turned < 2; ++turned)
      for (const int angle : {0, 90}) {
        SCOPED_TRACE(std::string(1, c.glyph) + (turned ? " turned" : " upright") + " angle " + std::to_string(angle));
        /* The glyph lies along a line of that angle: turned a quarter more. */
        AOGlyphImage img = c.font->Render(static_cast<uint32_t>(c.glyph), 48, turned == 1);
        if (angle == 90) img = AOTurnQuarter(img, 3);
        std::vector<uint8_t> map;
        ASSERT_TRUE(AOGlyphMap(img, &map));
        std::vector<AOTileGlyph> got = AOTileCandidates(map, 300);
        ASSERT_FALSE(got.empty());
        int bin = -1;
        EXPECT_EQ(AOTemplateVote(got[0], angle, named[0], &bin), c.index);
        const int up = (360 - angle) % 360;
        EXPECT_EQ(bin, turned ? (up + 180) % 360 : up);
        const AOComponent comp = got[0].Component();
        std::vector<int32_t> ox(AO_CONTOUR_MAX_OUTLINE), oy(AO_CONTOUR_MAX_OUTLINE), rx(1000), ry(1000);
        int32_t votes[360] = {0};
        RecognizeContourPosition(angle, up, (up + 180) % 360, &comp, 1, 10000000, ox.data(), oy.data(), rx.data(),
                                 ry.data(), Table(), votes);
        EXPECT_EQ(votes[bin], Table()->templates[c.index].weight);
      }
}

}  // namespace
