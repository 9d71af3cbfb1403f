/*
 * shapemodels_test.cpp - the built-in shape models
 *
 * The directory holds 261, 114, 153, 181 and 21 models in the five groups,
 * per hole slot as trained from the glyph list, in the list's order; every
 * model's record is whole: desc[0] 10000, descNormSq the sum of squares,
 * a signature reaching 128, an angle signature starting at its start
 * point's value, limits no wider than the spans of the set, a label.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orientation/aoshape.h"
#include "support/run_paths.h"

namespace {

struct Entry {
  int group, slot;
  uint32_t code;
  int count;
};

std::vector<Entry> GlyphList() {
  std::vector<Entry> e;
  std::ifstream in(OvRunPath("OV_SHAPE_GLYPHS"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Entry x{};
    std::string hex;
    s >> x.group >> x.slot >> hex >> x.count;
    x.code = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    e.push_back(x);
  }
  return e;
}

TEST(ShapeModels, CountsPerGroupAndSlot) {
  const int want[5][AO_SHAPE_SLOTS] = {{171, 30, 45, 4, 7, 1, 2, 1}, {86, 26, 2}, {113, 32, 8}, {121, 50, 10}, {17, 4}};
  const int totals[5] = {261, 114, 153, 181, 21};
  for (int g = 0; g < AO_SHAPE_GROUPS; ++g) {
    int total = 0;
    for (int s = 0; s < AO_SHAPE_SLOTS; ++s) {
      EXPECT_EQ(AOShapeModelGroups[g].modelCount[s], want[g][s]) << g << " " << s;
      EXPECT_EQ(AOShapeModelGroups[g].models[s] != nullptr, want[g][s] > 0) << g << " " << s;
      total += AOShapeModelGroups[g].modelCount[s];
    }
    EXPECT_EQ(total, totals[g]);
  }
}

TEST(ShapeModels, OrderFollowsTheGlyphList) {
  const std::vector<Entry> list = GlyphList();
  ASSERT_EQ(list.size(), 245u);
  int at[5][AO_SHAPE_SLOTS] = {};
  for (const Entry& e : list)
    for (int i = 0; i < e.count; ++i) {
      ASSERT_LT(at[e.group][e.slot], AOShapeModelGroups[e.group].modelCount[e.slot]);
      const AOShapeModel& m = AOShapeModelGroups[e.group].models[e.slot][at[e.group][e.slot]++];
      EXPECT_EQ(m.code, e.code) << e.group << " " << e.slot << " " << i;
      EXPECT_EQ(m.holeCount, static_cast<uint32_t>(e.slot));
    }
}

TEST(ShapeModels, RecordsAreWhole) {
  int up = 0, any = 0;
  for (const AOShapeGroup& g : AOShapeModelGroups)
    for (int s = 0; s < AO_SHAPE_SLOTS; ++s)
      for (int i = 0; i < g.modelCount[s]; ++i) {
        const AOShapeModel& m = g.models[s][i];
        EXPECT_EQ(m.desc[0], 10000);
        double sum = 0;
        for (int d : m.desc) sum += double(d) * d;
        EXPECT_EQ(m.descNormSq, sum);
        int top = 0;
        for (uint8_t b : m.signature) top = b > top ? b : top;
        EXPECT_EQ(top, 128) << m.label << " " << std::hex << m.code;
        EXPECT_EQ(m.angleSignature[0], m.startUp ? 0 : 32);
        EXPECT_TRUE(m.startUp == 0 || m.startUp == 1);
        up += m.startUp;
        EXPECT_GT(std::strlen(m.label), 0u);
        EXPECT_LT(std::strlen(m.label), 16u);
        /* Negatives may pull a bound below the set's span, never above. */
        EXPECT_GT(m.projLimit, 0.0);
        EXPECT_LE(m.projLimit, 3573514.5);
        EXPECT_GE(m.descLimit, 0);
        EXPECT_LE(m.descLimit, 4664);
        EXPECT_GE(m.ratioMin, 699);
        EXPECT_LE(m.ratioMax, 40076);
        EXPECT_LE(m.ratioMin, m.ratioMax);
        if (m.angleLimit == AO_SHAPE_ANY_ANGLE)
          ++any;
        else
          EXPECT_TRUE(m.angleLimit >= 59 && m.angleLimit <= 62223) << m.angleLimit;
        for (uint8_t r : m.reserved) EXPECT_EQ(r, 0);
      }
  EXPECT_GT(up, 0);
  /* The angle-signature test is switched off only where most samples of a
   * model cannot pass any bound (ten models at most). */
  EXPECT_LE(any, 10);
}

/* Every model was traced from a rendering with its slot's hole count: a
 * model filed under a hole count its contour never had can match no glyph
 * (the trainer notes such a stand-in as "holes differ"), nor does any model
 * stand in for a glyph with none. */
TEST(ShapeModels, EveryModelHasItsSlotsHoleCount) {
  std::ifstream in(OvRunPath("OV_SHAPE_MANIFEST"));
  ASSERT_TRUE(in.good());
  std::string line;
  int glyphs = 0;
  while (std::getline(in, line)) {
    if (line.rfind("glyph ", 0) != 0) continue;
    ++glyphs;
    EXPECT_EQ(line.find("holes differ"), std::string::npos) << line;
    EXPECT_EQ(line.find(" none"), std::string::npos) << line;
  }
  EXPECT_EQ(glyphs, 245);
}

}  // namespace
