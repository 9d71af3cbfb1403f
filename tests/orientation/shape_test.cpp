/*
 * shape_test.cpp - the shape-model recogniser, its checks and the model
 *                  record
 *
 * Worked cases as tables: nearest-model ties and the 1e11 start, the
 * best-models list, shift ties, start refinement, glyph angle, the angle
 * window, the vote bin, the collecting and direct modes, the Latin
 * agreement rule, the two checks and the angle-sequence routines. Synthetic
 * glyphs (an arrow, a "C") are drawn into the tile map and traced by the
 * engine's tracer; models come from the library's own procedure. Awkward
 * contours and failing allocations must neither crash nor read half-filled
 * buffers, and two runs of the engine on one page give the same answer.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "contour/zrpool.h"
#include "contour/zrshape.h"
#include "frame/memory.h"
#include "orientation/aoengine.h"
#include "orientation/aoshape.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

/* ---- synthetic glyphs ---- */

using Shape = std::function<bool(double u, double v)>; /* upright, centre origin, v down */

bool Arrow(double u, double v) {
  if (v >= -4 && v <= 22) return std::fabs(u) <= 4; /* stem */
  if (v >= -22 && v < -4) return std::fabs(u) <= (v + 22) * 0.8; /* head, point up */
  return false;
}

bool CShape(double u, double v) {
  const double r = std::sqrt(u * u + v * v);
  if (r > 20 || r < 12) return false;
  return !(u > 0 && std::fabs(v) < u * 0.6);
}

/* Draws the shape turned clockwise by quarters x 90 degrees at (cx, cy). */
void Draw(uint8_t* image, int width, int height, int cx, int cy, const Shape& shape, int quarters, uint8_t ink) {
  for (int y = cy - 30; y <= cy + 30; ++y)
    for (int x = cx - 30; x <= cx + 30; ++x) {
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      double u = x - cx, v = y - cy;
      for (int q = 0; q < (quarters & 3); ++q) {
        const double nu = v, nv = -u;
        u = nu;
        v = nv;
      }
      if (shape(u, v)) image[static_cast<size_t>(y) * width + x] = ink;
    }
}

std::vector<uint8_t> MapOf(const Shape& shape, int quarters, int rows = 1, int cols = 1) {
  std::vector<uint8_t> map(AO_MAP_CELLS, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      Draw(map.data(), AO_MAP_SIZE, AO_MAP_SIZE, 60 + 100 * c, 60 + 100 * r, shape, quarters, 255);
  return map;
}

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
      glyphs.push_back(g);
    }
  }
};

AOShapeModel ModelOf(const Shape& shape, int startUp, uint32_t code = 0x41) {
  AOShapeModel m;
  const std::vector<uint8_t> map = MapOf(shape, 0);
  EXPECT_EQ(AOShapeMakeModel(map.data(), startUp, code, "TestFace", &m), 0);
  m.projLimit = 1e12;
  m.descLimit = 1000000;
  m.ratioMin = 0;
  m.ratioMax = 2000000000;
  m.angleLimit = AO_SHAPE_ANY_ANGLE;
  return m;
}

AOShapeModel DescModel(std::initializer_list<int> desc, double normSq = -1) {
  AOShapeModel m{};
  int j = 0;
  double sum = 0;
  for (int d : desc) {
    m.desc[j++] = d;
    sum += double(d) * d;
  }
  m.descNormSq = normSq < 0 ? sum : normSq;
  return m;
}

int Total(const int32_t* votes) {
  int t = 0;
  for (int b = 0; b < AO_VOTE_BINS; ++b) t += votes[b];
  return t;
}

/* ---- record and directory ---- */

TEST(ShapeModel, DirectoryStartsEmptyAndResets) {
  for (const AOShapeGroup& g : AOShapeModelGroups)
    for (int s = 0; s < AO_SHAPE_SLOTS; ++s)
      if (g.modelCount[s] > 0) {
        EXPECT_NE(g.models[s], nullptr);
      }
  AOShapeModelGroups[2].results.resultCount = 7;
  AOShapeModelGroups[2].results.consumedCount = 5;
  AOShapeModelGroups[4].results.resultBin[3] = 99;
  AOP_ResetResults();
  for (const AOShapeGroup& g : AOShapeModelGroups) {
    EXPECT_EQ(g.results.resultCount, 0);
    EXPECT_EQ(g.results.consumedCount, 0);
    for (int i = 0; i < AO_SHAPE_RESULTS; ++i) EXPECT_EQ(g.results.resultBin[i], 0);
  }
}

/* ---- nearest and best models ---- */

TEST(ShapeModel, NearestModelTiesAndStart) {
  AOShapeModel probe = DescModel({10000, 1000, 500});
  /* Residual = |m|^2 - (p.m)^2 / |p|^2: a multiple of the probe has 0. */
  std::vector<AOShapeModel> models = {DescModel({10000, 0, 0}), DescModel({20000, 2000, 1000}),
                                      DescModel({20000, 2000, 1000}), DescModel({10000, 1000, 500})};
  AOShapeNearest out;
  EXPECT_EQ(AOShapeNearestModel(models.data(), 4, &probe, &out), 1);
  EXPECT_EQ(out.index, 1);
  EXPECT_EQ(out.residual, 0.0);
  /* All residuals at 1e11 or more: none. */
  /* dot^2 / E = 1e16 / 101250000 = 98765432.1 */
  std::vector<AOShapeModel> far = {DescModel({10000}, 1e11 + 1e8), DescModel({10000}, 2e11)};
  EXPECT_EQ(AOShapeNearestModel(far.data(), 2, &probe, &out), -1);
  EXPECT_EQ(out.index, -1);
  /* Just below 1e11 is taken. */
  far[1].descNormSq = 1e11;
  EXPECT_EQ(AOShapeNearestModel(far.data(), 2, &probe, &out), 1);
  EXPECT_EQ(AOShapeNearestModel(nullptr, 2, &probe, &out), -1);
  EXPECT_EQ(AOShapeNearestModel(far.data(), 0, &probe, &out), -1);
}

TEST(ShapeModel, BestModelsList) {
  const AOShapeModel probe = DescModel({10000, 100});
  struct Case {
    std::vector<int> d1; /* desc[1] of each model: distance |d1 - 100| */
    int k;
    std::vector<int> want;
  };
  const Case cases[] = {
      {{130, 110, 120}, 3, {1, 2, 0}},
      {{110, 90, 110, 100}, 3, {3, 0, 1}},      /* equal distances keep the earlier first */
      {{150, 140, 130, 120, 110}, 3, {4, 3, 2}}, /* full list: the largest drop out */
      {{110, 120, 130, 130}, 3, {0, 1, 2}},      /* not smaller than the last: not inserted */
      {{200}, 3, {0}},
      {{105, 104}, 1, {1}},
  };
  for (const Case& c : cases) {
    std::vector<AOShapeModel> models;
    for (int d : c.d1) models.push_back(DescModel({10000, d}));
    AOShapeBest list[3];
    int count = -1;
    const int best = AOShapeBestModels(models.data(), static_cast<int>(models.size()), &probe, list, c.k, &count);
    ASSERT_EQ(count, static_cast<int>(c.want.size()));
    EXPECT_EQ(best, c.want[0]);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(list[i].index, c.want[i]) << i;
      EXPECT_EQ(list[i].distance, static_cast<uint32_t>(std::abs(c.d1[c.want[i]] - 100)));
    }
  }
  AOShapeBest list[3];
  int count = 5;
  EXPECT_EQ(AOShapeBestModels(nullptr, 3, &probe, list, 3, &count), -1);
  EXPECT_EQ(count, 0);
}

TEST(ShapeModel, SignatureShiftTiesGoToTheSmallerShift) {
  AOShapeModel model{}, probe{};
  for (int i = 0; i < 128; ++i) model.signature[i] = static_cast<uint8_t>(i < 10 ? 128 : 20);
  for (int s : {0, 5, 77, 127}) {
    for (int i = 0; i < 128; ++i) probe.signature[(i + s) % 128] = model.signature[i];
    EXPECT_EQ(AOShapeSignatureShift(&model, &probe), s);
  }
  /* Period 64: shifts s and s + 64 tie. */
  for (int i = 0; i < 128; ++i) model.signature[i] = probe.signature[i] = static_cast<uint8_t>(i % 64 == 3 ? 128 : 1);
  EXPECT_EQ(AOShapeSignatureShift(&model, &probe), 0);
  for (int i = 0; i < 128; ++i) probe.signature[i] = static_cast<uint8_t>(i % 64 == 13 ? 128 : 1);
  EXPECT_EQ(AOShapeSignatureShift(&model, &probe), 10);
  /* Flat: every shift ties. */
  std::memset(model.signature, 7, 128);
  std::memset(probe.signature, 7, 128);
  EXPECT_EQ(AOShapeSignatureShift(&model, &probe), 0);
}

ZRSequence SequenceOf(std::vector<double>& v) {
  ZRSequence s{};
  s.cpBuf = reinterpret_cast<char*>(v.data());
  s.iBufSize = static_cast<int32_t>(v.size() * sizeof(double));
  s.iDataNumber = static_cast<int32_t>(v.size());
  s.dScale = 1.0;
  s.dRangeMax = 128.0;
  s.iNormFlags = 5;
  return s;
}

TEST(ShapeModel, StartRefinement) {
  AOShapeModel model{};
  for (int i = 0; i < 128; ++i) model.signature[i] = 50;
  /* The model window: values 120..127 then 0..7. */
  for (int m = 0; m < 8; ++m) {
    model.signature[120 + m] = static_cast<uint8_t>(10 + m);
    model.signature[m] = static_cast<uint8_t>(30 + m);
  }
  /* n < 128 keeps the estimate. */
  std::vector<double> shortSeq(100, 5.0);
  ZRSequence s = SequenceOf(shortSeq);
  EXPECT_EQ(AOShapeRefineStart(&s, &model, 37), 37);
  /* n = 200 (c = 1): candidates n + e - 1 and n + e. */
  for (int want : {0, 1}) {
    std::vector<double> d(200, 99.0);
    const int e = 60, i = 200 + e - 1 + want;
    for (int m = 0; m < 16; ++m) d[(i - 8 + m) % 200] = model.signature[m < 8 ? 120 + m : m - 8] + 0.75;
    ZRSequence seq = SequenceOf(d);
    EXPECT_EQ(AOShapeRefineStart(&seq, &model, e), (e - 1 + want) % 200);
  }
  /* Ties keep the first candidate; wrap below 0. */
  std::vector<double> flat(200, 40.0);
  ZRSequence f = SequenceOf(flat);
  EXPECT_EQ(AOShapeRefineStart(&f, &model, 0), 199);
  EXPECT_EQ(AOShapeRefineStart(&f, &model, 10), 9);
  /* n = 300 (c = 2): four candidates, steps of 2. */
  std::vector<double> d(300, 99.0);
  const int e = 150, i = 300 + e + 1;
  for (int m = 0; m < 16; ++m) d[(i - 16 + 2 * m) % 300] = model.signature[m < 8 ? 120 + m : m - 8];
  ZRSequence seq = SequenceOf(d);
  EXPECT_EQ(AOShapeRefineStart(&seq, &model, e), e + 1);
  /* The int32 form agrees. */
  std::vector<int32_t> di(d.begin(), d.end());
  ZRIntSequence is{};
  is.cpBuf = reinterpret_cast<char*>(di.data());
  is.iDataNumber = 300;
  EXPECT_EQ(AOShapeRefineStartInt(&is, &model, e), e + 1);
  EXPECT_EQ(AOShapeRefineStart(nullptr, &model, 0), -1);
  EXPECT_EQ(AOShapeRefineStart(&seq, &model, 300), -1);
}

/* ---- angle, window, bin ---- */

TEST(ShapeModel, GlyphAngle) {
  struct Case {
    double px, py;
    int startUp;
    double want;
  };
  const Case cases[] = {
      {0, -5, 1, 0},   {5, 0, 1, 90},   {0, 5, 1, 180},  {-5, 0, 1, 270}, {3, -3, 1, 45},
      {0, 5, 0, 0},    {-5, 0, 0, 90},  {0, -5, 0, 180}, {5, 0, 0, 270},  {-3, 3, 0, 45},
  };
  for (const Case& c : cases) {
    double a = -1;
    ASSERT_TRUE(AOShapeGlyphAngle(c.px + 10, c.py + 20, 10, 20, c.startUp, &a));
    EXPECT_NEAR(a, c.want, 1e-9) << c.px << "," << c.py << " up " << c.startUp;
  }
  double a = 123;
  EXPECT_FALSE(AOShapeGlyphAngle(10, 20, 10, 20, 1, &a)); /* on the centroid: no angle */
  EXPECT_EQ(a, 123);
}

TEST(ShapeModel, AngleWindow) {
  struct Case {
    double a, line;
    bool latinOff, otherOff;
  };
  const Case cases[] = {
      {0, 0, false, false},    {12.9, 0, false, false}, {13, 0, true, true},     {45, 0, true, true},
      {77, 0, true, true},     {78, 0, true, false},    {90, 0, true, false},    {102, 0, true, false},
      {103, 0, true, true},    {167, 0, true, true},    {168, 0, false, false},  {180, 0, false, false},
      {270, 0, true, false},   {60, 30, true, false},   {340, 30, false, false}, {355, 5, false, false},
      {350, 0, false, false},  {348, 0, false, false},  {347, 0, true, true},  {346.5, 0, true, true},  {0, 90, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AOShapeOffAxis(c.a, c.line, AO_GROUP_LATIN), c.latinOff) << c.a << " " << c.line;
    for (int g : {AO_GROUP_HAN, AO_GROUP_KANA, AO_GROUP_HANGUL, AO_GROUP_DIGITS})
      EXPECT_EQ(AOShapeOffAxis(c.a, c.line, g), c.otherOff) << c.a << " " << c.line << " group " << g;
  }
}

TEST(ShapeModel, VoteBin) {
  struct Case {
    double a, line;
    int want;
  };
  const Case cases[] = {
      {44, -1, 44},   {45, -1, 45},   {134, -1, 134}, {135, -1, 135}, {359.6, -1, 0}, {0.4, -1, 0},
      {44, 30, 60},   {45, 30, 60},   {134, 30, 150}, {135, 30, 150}, {14, 30, 330},  {15, 30, 60},
      {104, 30, 60},  {105, 30, 150}, {194, 30, 150}, {195, 30, 240}, {0, 0, 0},      {90, 0, 90},
      {44.9, 0, 0},   {45, 0, 90},    {271, 90, 270}, {2, 90, 0},     {178, 0, 180},  {315, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AOShapeVoteBin(c.a, c.line), c.want) << c.a << " " << c.line;
}

/* ---- collecting and direct modes ---- */

TEST(ShapeModel, CollectLatinAgreement) {
  AOShapeGroup groups[AO_SHAPE_GROUPS] = {};
  int32_t votes[AO_VOTE_BINS] = {0};
  /* No other group: Latin votes everywhere. */
  AOShapeResults& latin = groups[AO_GROUP_LATIN].results;
  latin.resultCount = 3;
  latin.resultBin[0] = 10;
  latin.resultBin[1] = 20;
  latin.resultBin[2] = 10;
  AOCollectShapeVotes(groups, votes);
  EXPECT_EQ(votes[10], 30);
  EXPECT_EQ(votes[20], 15);
  EXPECT_EQ(latin.consumedCount, 3);
  /* Consumed results do not vote again. */
  AOCollectShapeVotes(groups, votes);
  EXPECT_EQ(Total(votes), 45);

  /* Han pushes 17 bins over 60 (on top of earlier votes); only 16 are
   * kept, and Latin votes only for those. */
  std::memset(votes, 0, sizeof votes);
  AOShapeResults& han = groups[AO_GROUP_HAN].results;
  han.resultCount = 17;
  for (int i = 0; i < 17; ++i) {
    han.resultBin[i] = 100 + i;
    votes[100 + i] = 50;
  }
  AOShapeResults& digits = groups[AO_GROUP_DIGITS].results;
  digits.resultCount = 1;
  digits.resultBin[0] = 300; /* 15: not above 60 */
  latin.resultCount = 7;
  latin.resultBin[3] = 100;
  latin.resultBin[4] = 116; /* the 17th bin: not in the list */
  latin.resultBin[5] = 300;
  latin.resultBin[6] = 115;
  AOCollectShapeVotes(groups, votes);
  EXPECT_EQ(han.consumedCount, 17);
  EXPECT_EQ(digits.consumedCount, 1);
  EXPECT_EQ(latin.consumedCount, 7);
  EXPECT_EQ(votes[100], 80);
  EXPECT_EQ(votes[115], 80);
  EXPECT_EQ(votes[116], 65);
  EXPECT_EQ(votes[300], 15);
  /* A bin already above 60 from earlier votes is agreed when voted again. */
  std::memset(votes, 0, sizeof votes);
  votes[200] = 61;
  std::memset(&groups[0].results, 0, sizeof(AOShapeResults));
  std::memset(&groups[4].results, 0, sizeof(AOShapeResults));
  han.resultCount = 1;
  han.resultBin[0] = 200;
  latin.resultCount = latin.consumedCount + 2;
  latin.resultBin[7] = 200;
  latin.resultBin[8] = 20;
  AOCollectShapeVotes(groups, votes);
  EXPECT_EQ(votes[200], 91);
  EXPECT_EQ(votes[20], 0);
}

struct ArrowSet {
  std::vector<AOShapeModel> models;
  AOShapeGroup groups[AO_SHAPE_GROUPS] = {};
  explicit ArrowSet(int group, int startUp = 1) {
    models.push_back(ModelOf(Arrow, startUp));
    groups[group].models[0] = models.data();
    groups[group].modelCount[0] = 1;
  }
};

TEST(ShapeAnalysis, CollectingModeEndsAtTheTwentiethResult) {
  ArrowSet set(AO_GROUP_LATIN);
  TileGlyphs tile(MapOf(Arrow, 0, 5, 5));
  ASSERT_EQ(tile.glyphs.size(), 25u);
  int32_t votes[AO_VOTE_BINS] = {0};
  EXPECT_EQ(AOShapeAnalysis(set.groups, tile.glyphs.data(), 25, 10, 32, votes, -1.0, 60), 0);
  const AOShapeResults& r = set.groups[AO_GROUP_LATIN].results;
  EXPECT_EQ(r.resultCount, 20);
  EXPECT_EQ(r.consumedCount, 0);
  EXPECT_EQ(Total(votes), 0); /* collected, not yet voted */
  EXPECT_STREQ(r.resultLabel[19], "TestFace");
  EXPECT_EQ(r.resultCode[0], 0x41);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(r.resultBin[i] <= 3 || r.resultBin[i] >= 357) << r.resultBin[i];

  /* A later tile: the full Latin group ends the analysis at the first glyph
   * whose slot has Latin models, after Han took its match. */
  AOShapeModel han = ModelOf(Arrow, 1, 0x4EBA);
  set.groups[AO_GROUP_HAN].models[0] = &han;
  set.groups[AO_GROUP_HAN].modelCount[0] = 1;
  EXPECT_EQ(AOShapeAnalysis(set.groups, tile.glyphs.data(), 25, 10, 32, votes, -1.0, 60), 0);
  EXPECT_EQ(set.groups[AO_GROUP_HAN].results.resultCount, 1);
  EXPECT_EQ(r.resultCount, 20);

  /* The tile's entry consumes the results into votes. */
  AOCollectShapeVotes(set.groups, votes);
  EXPECT_EQ(Total(votes), 21 * 15);
  EXPECT_EQ(r.consumedCount, 20);
}

TEST(ShapeAnalysis, DirectModeVotesEveryMatch) {
  for (int k = 0; k < 4; ++k) {
    for (int up : {1, 0}) {
      ArrowSet set(AO_GROUP_HAN, up);
      TileGlyphs tile(MapOf(Arrow, k, 5, 5));
      int32_t votes[AO_VOTE_BINS] = {0};
      AOShapeAnalysis(set.groups, tile.glyphs.data(), 25, 10, 32, votes, -1.0, AO_NO_EARLY_STOP);
      EXPECT_EQ(Total(votes), 25 * 15);
      for (int b = 0; b < AO_VOTE_BINS; ++b)
        if (votes[b]) {
          int off = std::abs(b - 90 * k);
          EXPECT_LE(off > 180 ? 360 - off : off, 3) << "turn " << k << " bin " << b;
        }
      EXPECT_EQ(set.groups[AO_GROUP_HAN].results.resultCount, 0);
      /* With the tile's line angle the vote is the quarter turn itself. */
      std::memset(votes, 0, sizeof votes);
      AOShapeAnalysis(set.groups, tile.glyphs.data(), 25, 10, 32, votes, k % 2 ? 90.0 : 0.0, AO_NO_EARLY_STOP);
      EXPECT_EQ(votes[90 * k], 25 * 15) << "turn " << k;
    }
  }
}

TEST(ShapeAnalysis, LatinWindowRejectsSidewaysGlyphs) {
  /* Turned by 90 against a line angle of 0: off-axis for Latin, on-axis for
   * Han. */
  for (int group : {AO_GROUP_LATIN, AO_GROUP_HAN}) {
    ArrowSet set(group);
    TileGlyphs tile(MapOf(Arrow, 1, 2, 2));
    int32_t votes[AO_VOTE_BINS] = {0};
    AOShapeAnalysis(set.groups, tile.glyphs.data(), 4, 10, 32, votes, 0.0, AO_NO_EARLY_STOP);
    EXPECT_EQ(Total(votes), group == AO_GROUP_LATIN ? 0 : 60);
    if (group == AO_GROUP_HAN) {
      EXPECT_EQ(votes[90], 60);
    }
  }
}

TEST(ShapeAnalysis, LimitsGateTheMatch) {
  TileGlyphs tile(MapOf(Arrow, 0, 1, 2));
  const AOShapeModel base = ModelOf(Arrow, 1);
  struct Case {
    const char* what;
    std::function<void(AOShapeModel&)> change;
    int want;
  };
  const Case cases[] = {
      {"wide", [](AOShapeModel&) {}, 30},
      {"projLimit 0", [](AOShapeModel& m) { m.projLimit = 0; }, 0},
      {"descLimit 0", [](AOShapeModel& m) { m.descLimit = 0; }, 0},
      {"descLimit negative (unsigned: wide)", [](AOShapeModel& m) { m.descLimit = -1; }, 30},
      {"ratio window above", [](AOShapeModel& m) { m.ratioMin = m.ratioMax = 1000000; }, 0},
      {"angle limit 1", [](AOShapeModel& m) { m.angleLimit = 1; }, 0},
      {"angle limit from its own sample", [](AOShapeModel& m) { m.angleLimit = 400; }, 30},
      {"foreign angle signature, any angle",
       [](AOShapeModel& m) { std::memset(m.angleSignature, 200, 64); }, 30},
      {"foreign angle signature, tight", [](AOShapeModel& m) {
         std::memset(m.angleSignature, 200, 64);
         m.angleLimit = 100000;
       }, 0},
  };
  for (const Case& c : cases) {
    AOShapeModel m = base;
    c.change(m);
    AOShapeGroup groups[AO_SHAPE_GROUPS] = {};
    groups[AO_GROUP_HAN].models[0] = &m;
    groups[AO_GROUP_HAN].modelCount[0] = 1;
    int32_t votes[AO_VOTE_BINS] = {0};
    AOShapeAnalysis(groups, tile.glyphs.data(), 2, 10, 32, votes, -1.0, AO_NO_EARLY_STOP);
    EXPECT_EQ(Total(votes), c.want) << c.what;
  }
}

/* ---- checks ---- */

TEST(ShapeCheck, AnyAngleLimitPassesAnyGlyph) {
  AOShapeModel m{};
  for (int i = 0; i < 64; ++i) m.angleSignature[i] = static_cast<uint8_t>(i * 37);
  m.angleLimit = AO_SHAPE_ANY_ANGLE;
  TileGlyphs tile(MapOf(CShape, 2));
  ASSERT_EQ(tile.glyphs.size(), 1u);
  const AOContour& c = *tile.glyphs[0].outer;
  ZRCentroid k{};
  k.iScale = 128;
  ASSERT_EQ(ZRPointCentroid(c.points, c.count, &k), 0);
  for (int up : {0, 1}) {
    m.startUp = static_cast<uint8_t>(up);
    EXPECT_EQ(AOShapeCheckAngleSignature(c.points, c.count, &k, 5, &m), 1);
  }
  m.angleLimit = 16 * 255 * 255; /* the largest quarter sum is not below it */
  std::memset(m.angleSignature, 255, 64);
  EXPECT_EQ(AOShapeCheckAngleSignature(c.points, c.count, &k, 5, &m), 0);
  /* A start on the centroid fails before the moved passes. */
  std::vector<ZRPoint> ring = {{0, 0}, {4, 0}, {0, 0}, {-4, 0}};
  ZRCentroid z{};
  z.iScale = 128;
  ZRPointCentroid(ring.data(), 4, &z);
  m.angleLimit = 1;
  EXPECT_EQ(AOShapeCheckAngleSignature(ring.data(), 4, &z, 0, &m), 0);
}

TEST(ShapeCheck, AspectSkipsDegenerateBoxes) {
  /* A horizontal line and one point at 45 degrees: the start point on the
   * line turns the line upright (box 1 wide: skipped); the point before it
   * turns the line by 45 degrees (ratio 1). */
  std::vector<ZRPoint> pts;
  for (int x = -20; x <= 20; ++x) pts.push_back({x, 0});
  pts.push_back({1, 1});
  const int n = static_cast<int>(pts.size());
  AOShapeModel m{};
  m.ratioMin = 9000;
  m.ratioMax = 11000;
  EXPECT_EQ(AOShapeCheckAspect(pts.data(), n, -1, -1, 0, &m), 1);
  /* Were the degenerate box not skipped, 0..5000 would pass at the start. */
  m.ratioMin = 0;
  m.ratioMax = 5000;
  EXPECT_EQ(AOShapeCheckAspect(pts.data(), n, -1, -1, 0, &m), 0);
  /* Trial points on the centroid are skipped, not turned by NaN. */
  std::vector<ZRPoint> star = {{0, 0},  {0, 0},  {0, 0}, {0, 0}, {10, 0}, {0, 10}, {-10, 0},
                               {0, -10}, {5, 5}, {-5, -5}, {0, 0}, {0, 0}, {0, 0},  {0, 0}};
  m.ratioMin = 0;
  m.ratioMax = 100000;
  EXPECT_EQ(AOShapeCheckAspect(star.data(), 14, -1, -1, 0, &m), 0); /* all seven on the centroid */
  EXPECT_EQ(AOShapeCheckAspect(star.data(), 14, 0, 0, 4, &m), 1);
  EXPECT_EQ(AOShapeCheckAspect(nullptr, 14, 0, 0, 0, &m), 0);
  EXPECT_EQ(AOShapeCheckAspect(star.data(), 14, 0, 0, 14, &m), 0);
}

ZRSequence Owned(int64_t tag) {
  ZRSequence s;
  const double one = 1.0, zero = 0.0, target = 128.0;
  ZRSequenceInit(&s, nullptr, 0, 0, &one, &zero, &target, 5, tag, ZR_ALLOC_TRACKED);
  return s;
}

TEST(ShapeCheck, AngleSequence) {
  ZR_ROUTINE_TAG(lTag);
  /* A square walked clockwise from its top middle: up 0, then 45, 90, ... */
  std::vector<ZRPoint> sq = {{0, -2}, {2, -2}, {2, 0}, {2, 2}, {0, 2}, {-2, 2}, {-2, 0}, {-2, -2}};
  ZRCentroid k{};
  k.iScale = 128;
  ZRPointCentroid(sq.data(), 8, &k);
  ZRSequence seq = Owned(lTag);
  ASSERT_EQ(AOContourAngleSequence(sq.data(), 8, &k, &seq, 0, 1, 0.0), 0);
  ASSERT_EQ(seq.iDataNumber, 8);
  const double* q = reinterpret_cast<const double*>(seq.cpBuf);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[i], i * kPi / 4, 1e-12) << i;
  /* startUp 0 starts at pi; start 3 re-bases the walk. */
  ASSERT_EQ(AOContourAngleSequence(sq.data(), 8, &k, &seq, 3, 0, 0.0), 0);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[i], kPi + i * kPi / 4, 1e-12) << i;
  /* A turn of 90 degrees rotates the reference direction. */
  ASSERT_EQ(AOContourAngleSequence(sq.data(), 8, &k, &seq, 0, 1, 90.0), 0);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[i], i * kPi / 4, 1e-12) << i;
  /* A point on the centroid continues the angle before it. */
  std::vector<ZRPoint> withCentre = {{0, -2}, {2, 0}, {0, 0}, {0, 2}};
  ZRCentroid c0{};
  c0.iScale = 128;
  c0.dX = 0;
  c0.dY = 0;
  c0.iValid = 1;
  ASSERT_EQ(AOContourAngleSequence(withCentre.data(), 4, &c0, &seq, 0, 1, 0.0), 0);
  EXPECT_NEAR(q[2], kPi / 2, 1e-12);
  EXPECT_NEAR(q[3], kPi, 1e-12);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::isnan(q[i]));
  EXPECT_EQ(AOContourAngleSequence(sq.data(), 0, &k, &seq, 0, 1, 0.0), -5);
  EXPECT_EQ(AOContourAngleSequence(sq.data(), -1, &k, &seq, 0, 1, 0.0), -4);
  EXPECT_EQ(AOContourAngleSequence(nullptr, 8, &k, &seq, 0, 1, 0.0), -4);
  ZRGroupRelease(ZR_POOL_ORIENTATION, 0, lTag);
}

TEST(ShapeCheck, SequenceShiftOffsets) {
  ZR_ROUTINE_TAG(lTag);
  struct Case {
    double a, z;
    double gMinusB; /* multiples of pi */
  };
  const Case cases[] = {
      {0.0, -1.9, -2},  /* a > z + pi/4, z + pi/4 > a - 2 pi */
      {0.0, -3.0, -4},  /* z + pi/4 in (a - 4 pi, a - 2 pi] */
      {0.0, 1.9, 2},    /* z > a + pi/4, a + pi/4 > z - 2 pi */
      {0.0, 3.0, 4},    /* a + pi/4 in (z - 4 pi, z - 2 pi] */
      {0.0, 0.2, 0},    /* close: b */
      {0.0, 5.0, 0},    /* beyond 4 pi apart: b */
  };
  for (const Case& c : cases) {
    std::vector<double> v = {c.a * kPi, 0.3, 0.7, 1.1, c.z * kPi};
    ZRSequence in = SequenceOf(v);
    ZRSequence out = Owned(lTag);
    ASSERT_EQ(AOAngleSequenceShift(&in, 2, &out), 0);
    ASSERT_EQ(out.iDataNumber, 5);
    const double* o = reinterpret_cast<const double*>(out.cpBuf);
    const double b = v[0] - v[2];
    EXPECT_DOUBLE_EQ(o[0], v[0]);
    EXPECT_DOUBLE_EQ(o[1], v[3] + b);
    EXPECT_DOUBLE_EQ(o[2], v[4] + b);
    EXPECT_NEAR(o[3], v[0] + b + c.gMinusB * kPi, 1e-12) << c.z;
    EXPECT_NEAR(o[4], v[1] + b + c.gMinusB * kPi, 1e-12) << c.z;
    ASSERT_EQ(AOAngleSequenceShift(&in, 0, &out), 0);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(o[i], v[i]);
    EXPECT_EQ(AOAngleSequenceShift(&in, 5, &out), -4);
    EXPECT_EQ(AOAngleSequenceShift(&in, 1, nullptr), -4);
  }
  ZRGroupRelease(ZR_POOL_ORIENTATION, 0, lTag);
}

int ToByte(double A) {
  const int v = static_cast<int>(127.0 * A / (4 * kPi) + 0.5);
  return v < 0 ? 0 : v & 0xFF;
}

TEST(ShapeCheck, SequenceToBytes) {
  const double S = 4 * kPi;
  uint8_t bytes[64];
  /* n = 64: one to one. */
  std::vector<double> v64(64);
  for (int i = 0; i < 64; ++i) v64[i] = i * 0.15 - 0.5;
  ZRSequence s64 = SequenceOf(v64);
  ASSERT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, &s64), 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], ToByte(v64[i])) << i;
  /* n = 32: even outputs the values, odd ones halfway, the last halfway to
   * the first. */
  std::vector<double> v32(32);
  for (int i = 0; i < 32; ++i) v32[i] = 1.0 + 0.1 * i; /* no step beyond 7 pi / 4 */
  ZRSequence s32 = SequenceOf(v32);
  ASSERT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, &s32), 0);
  for (int j = 0; j < 64; ++j) {
    const double want = j % 2 == 0 ? v32[j / 2] : (v32[j / 2] + v32[(j / 2 + 1) % 32]) / 2;
    EXPECT_EQ(bytes[j], ToByte(want)) << j;
  }
  /* The wrap rule: a step of more than 7 pi / 4 is bridged by 2 pi. */
  std::vector<double> w(32, 0.5);
  w[31] = 0.5 + 7.9; /* to the first value: delta = 7.9 > 7 pi / 4 */
  ZRSequence sw = SequenceOf(w);
  ASSERT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, &sw), 0);
  EXPECT_EQ(bytes[63], ToByte((w[31] + (w[0] + 2 * kPi)) / 2));
  EXPECT_EQ(bytes[62], ToByte(w[31]));
  /* ... and by 4 pi at 15 pi / 4 or more, reduced by 4 pi when it reaches it. */
  w[31] = 0.5 + 12.0;
  ASSERT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, &sw), 0);
  EXPECT_EQ(bytes[63], ToByte((w[31] + w[0] + 4 * kPi) / 2 - 4 * kPi));
  /* Downwards. */
  w[31] = 0.5 - 6.0;
  ASSERT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, &sw), 0);
  EXPECT_EQ(bytes[63], ToByte((w[31] + w[0] - 2 * kPi) / 2));
  /* Negative values give 0; NaN too. */
  std::vector<double> neg(64, -1.0);
  neg[5] = std::nan("");
  ZRSequence sn = SequenceOf(neg);
  ASSERT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, &sn), 0);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0);
  /* n = 200 > 64: positions j x 200 / 64. */
  std::vector<double> lin(200);
  for (int i = 0; i < 200; ++i) lin[i] = 0.01 * i;
  ZRSequence sl = SequenceOf(lin);
  ASSERT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, &sl), 0);
  for (int j = 0; j < 64; ++j) EXPECT_EQ(bytes[j], ToByte(0.01 * (j * 200.0 / 64))) << j;
  EXPECT_EQ(AOAngleSequenceToBytes(bytes, 0, S, 127, S, 127, &sl), -4);
  EXPECT_EQ(AOAngleSequenceToBytes(nullptr, 64, S, 127, S, 127, &sl), -4);
  EXPECT_EQ(AOAngleSequenceToBytes(bytes, 64, S, 127, S, 127, nullptr), -4);
}

/* ---- model making ---- */

TEST(ShapeModelMaking, StartPointsAndFields) {
  const std::vector<uint8_t> map = MapOf(Arrow, 0);
  for (int up : {1, 0}) {
    AOShapeModel m;
    ASSERT_EQ(AOShapeMakeModel(map.data(), up, 0x2191, "A very long face name", &m), 0);
    EXPECT_STREQ(m.label, "A very long fac");
    EXPECT_EQ(m.code, 0x2191u);
    EXPECT_EQ(m.holeCount, 0u);
    EXPECT_EQ(m.startUp, up);
    EXPECT_EQ(m.desc[0], 10000);
    EXPECT_EQ(m.angleSignature[0], up ? 0 : 32);
    double sum = 0;
    for (int d : m.desc) sum += double(d) * d;
    EXPECT_EQ(m.descNormSq, sum);
    int top = 0;
    for (uint8_t b : m.signature) top = b > top ? b : top;
    EXPECT_EQ(top, 128);
    /* The arrow's tip is its farthest point from the centroid: the top start
     * sits at signature's maximum. */
    if (up) {
      EXPECT_EQ(m.signature[0], 128);
    }
    for (uint8_t r : m.reserved) EXPECT_EQ(r, 0);
  }
  /* Holes are counted; too many refuse. */
  std::vector<uint8_t> ring(AO_MAP_CELLS, 0);
  Draw(ring.data(), AO_MAP_SIZE, AO_MAP_SIZE, 100, 100, [](double u, double v) {
    const double r = std::sqrt(u * u + v * v);
    return r <= 20 && r >= 10;
  }, 0, 255);
  AOShapeModel m;
  ASSERT_EQ(AOShapeMakeModel(ring.data(), 1, 'O', "x", &m), 0);
  EXPECT_EQ(m.holeCount, 1u);
  std::vector<ZRPoint> shortRing(31, ZRPoint{1, 1});
  EXPECT_EQ(AOShapeModelFromContour(shortRing.data(), 31, 0, 1, 1, "x", &m), ZR_FEWDATA);
  std::vector<ZRPoint> circle;
  for (int i = 0; i < 64; ++i)
    circle.push_back({static_cast<int>(std::lround(20 * std::cos(i * kPi / 32))),
                      static_cast<int>(std::lround(20 * std::sin(i * kPi / 32)))});
  EXPECT_EQ(AOShapeModelFromContour(circle.data(), 64, 11, 1, 1, "x", &m), ZR_UNSUPPORT);
  EXPECT_EQ(AOShapeModelFromContour(circle.data(), 64, 10, 1, 1, "x", &m), 0);
  EXPECT_EQ(AOShapeModelFromContour(circle.data(), 64, 0, 2, 1, "x", &m), ZR_PARAERROR);
  std::vector<uint8_t> empty(AO_MAP_CELLS, 0);
  EXPECT_EQ(AOShapeMakeModel(empty.data(), 1, 1, "x", &m), ZR_NODATA);
  EXPECT_EQ(AOShapeMakeModel(nullptr, 1, 1, "x", &m), ZR_PARAERROR);
}

/* ---- awkward input ---- */

TEST(ShapeAnalysis, AwkwardContoursRunClean) {
  std::vector<std::vector<ZRPoint>> rings;
  std::vector<int> holes;
  /* Exactly 32 points (an 8 x 8 square's border). */
  {
    std::vector<ZRPoint> r;
    for (int i = 0; i < 8; ++i) r.push_back({i, 0});
    for (int i = 0; i < 8; ++i) r.push_back({8, i});
    for (int i = 0; i < 8; ++i) r.push_back({8 - i, 8});
    for (int i = 0; i < 8; ++i) r.push_back({0, 8 - i});
    rings.push_back(r);
    holes.push_back(0);
  }
  /* Collinear, out and back (points on the centroid). */
  {
    std::vector<ZRPoint> r;
    for (int i = 0; i <= 20; ++i) r.push_back({i, 5});
    for (int i = 19; i >= 0; --i) r.push_back({i, 5});
    rings.push_back(r);
    holes.push_back(0);
  }
  /* All points equal: no extent. */
  rings.push_back(std::vector<ZRPoint>(40, ZRPoint{7, 7}));
  holes.push_back(0);
  /* A star through its centroid. */
  {
    std::vector<ZRPoint> r;
    for (int arm = 0; arm < 8; ++arm) {
      const double a = arm * kPi / 4;
      for (int s = 0; s <= 6; ++s)
        r.push_back({static_cast<int>(std::lround(s * 3 * std::cos(a))), static_cast<int>(std::lround(s * 3 * std::sin(a)))});
    }
    rings.push_back(r);
    holes.push_back(0);
  }
  /* 999 points on a circle; 19 holes (skipped); 10 holes (searched). */
  {
    std::vector<ZRPoint> r;
    for (int i = 0; i < 999; ++i)
      r.push_back({static_cast<int>(std::lround(150 * std::cos(i * 2 * kPi / 999))),
                   static_cast<int>(std::lround(150 * std::sin(i * 2 * kPi / 999)))});
    rings.push_back(r);
    holes.push_back(0);
    rings.push_back(r);
    holes.push_back(19);
    rings.push_back(r);
    holes.push_back(10);
  }
  std::vector<AOContour> contours(rings.size());
  std::vector<AOGlyphContours> glyphs(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    contours[i] = AOContour{};
    contours[i].points = rings[i].data();
    contours[i].count = static_cast<int32_t>(rings[i].size());
    glyphs[i] = AOGlyphContours{};
    glyphs[i].outer = &contours[i];
    glyphs[i].holeCount = holes[i];
  }
  /* Every group and slot holds the arrow model, with wide and tight limits. */
  std::vector<AOShapeModel> models = {ModelOf(Arrow, 1), ModelOf(Arrow, 0), ModelOf(CShape, 1)};
  models[2].angleLimit = 500;
  AOShapeGroup groups[AO_SHAPE_GROUPS] = {};
  for (AOShapeGroup& g : groups)
    for (int s = 0; s < AO_SHAPE_SLOTS; ++s) {
      g.models[s] = models.data();
      g.modelCount[s] = 3;
    }
  for (double line : {-1.0, 0.0, 90.0}) {
    for (int mode : {60, AO_NO_EARLY_STOP}) {
      for (AOShapeGroup& g : groups) std::memset(&g.results, 0, sizeof g.results);
      int32_t votes[AO_VOTE_BINS] = {0};
      EXPECT_EQ(AOShapeAnalysis(groups, glyphs.data(), static_cast<int>(glyphs.size()), 10, 32, votes, line, mode), 0);
      for (int b = 0; b < AO_VOTE_BINS; ++b) EXPECT_EQ(votes[b] % 15, 0);
      if (mode == 60) {
        AOCollectShapeVotes(groups, votes);
        for (const AOShapeGroup& g : groups)
          for (int i = 0; i < g.results.resultCount; ++i) {
            EXPECT_GE(g.results.resultBin[i], 0);
            EXPECT_LT(g.results.resultBin[i], 360);
          }
      }
    }
  }
  int32_t votes[AO_VOTE_BINS] = {0};
  EXPECT_EQ(AOShapeAnalysis(nullptr, glyphs.data(), 1, 10, 32, votes, -1, 60), ZR_PARAERROR);
  EXPECT_EQ(AOShapeAnalysis(groups, nullptr, 1, 10, 32, votes, -1, 60), ZR_PARAERROR);
  EXPECT_EQ(AOShapeAnalysis(groups, glyphs.data(), 1, 10, 32, nullptr, -1, 60), ZR_PARAERROR);
  EXPECT_EQ(AOShapeAnalysis(groups, nullptr, 0, 10, 32, votes, -1, 60), 0);
  EXPECT_EQ(AOShapeRecognizeTile(nullptr, 0, votes, -1, 60), 0);
  EXPECT_EQ(Total(votes), 0);
}

/* Allocation hooks that fail the k-th request. */
int g_calls = 0, g_failAt = 0;
void* FailingAlloc(size_t n) { return ++g_calls == g_failAt ? nullptr : malloc(n); }
void* FailingRealloc(void* p, size_t n) { return ++g_calls == g_failAt ? nullptr : realloc(p, n); }
size_t Usable(void* p) { return malloc_usable_size(p); }

TEST(ShapeAnalysis, FailedGrowthEndsWithTheVotesMadeSoFar) {
  ArrowSet set(AO_GROUP_HAN);
  TileGlyphs tile(MapOf(Arrow, 1, 3, 3));
  int32_t full[AO_VOTE_BINS] = {0};
  AOShapeAnalysis(set.groups, tile.glyphs.data(), 9, 10, 32, full, -1.0, AO_NO_EARLY_STOP);
  ASSERT_EQ(Total(full), 9 * 15);
  int ended = 0;
  for (int failAt = 1; failAt <= 60; ++failAt) {
    SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable);
    g_calls = 0;
    g_failAt = failAt;
    int32_t votes[AO_VOTE_BINS] = {0};
    const int rc = AOShapeAnalysis(set.groups, tile.glyphs.data(), 9, 10, 32, votes, -1.0, AO_NO_EARLY_STOP);
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 0);
    for (int b = 0; b < AO_VOTE_BINS; ++b) EXPECT_LE(votes[b], full[b]) << failAt;
    if (Total(votes) < Total(full)) ++ended;
  }
  EXPECT_GT(ended, 0);
}

/* ---- forms that nothing calls ---- */

TEST(ShapeFixed, TransformAndDescriptors) {
  ZR_ROUTINE_TAG(lTag);
  std::vector<int32_t> x(128, 100);
  ZRBuffer in{}, out{};
  in.cpBuf = reinterpret_cast<char*>(x.data());
  in.iDataNumber = 128;
  ZRBufferInit(&out, nullptr, 0, 0, lTag, ZR_ALLOC_TRACKED);
  ASSERT_EQ(AOShapeFFT128Fixed(&in, &out), 0);
  ASSERT_EQ(out.iDataNumber, 256);
  const int32_t* o = reinterpret_cast<const int32_t*>(out.cpBuf);
  EXPECT_EQ(o[0], 128 * 100 * 11);
  EXPECT_EQ(o[1], 0);
  for (int k = 1; k < 128; ++k) {
    EXPECT_EQ(o[2 * k], 0) << k;
    EXPECT_EQ(o[2 * k + 1], 0) << k;
  }
  /* A cosine of frequency 3: energy at 3 and 125 only (within rounding). */
  for (int i = 0; i < 128; ++i) x[i] = static_cast<int32_t>(std::lround(1000 * std::cos(2 * kPi * 3 * i / 128)));
  ASSERT_EQ(AOShapeFFT128Fixed(&in, &out), 0);
  EXPECT_NEAR(o[6], 64000 * 11, 64000 * 11 / 20);
  EXPECT_NEAR(o[2 * 125], 64000 * 11, 64000 * 11 / 20);
  for (int k : {0, 1, 2, 4, 10, 64}) EXPECT_LT(std::abs(o[2 * k]), 64000 * 11 / 50) << k;
  in.iDataNumber = 64;
  EXPECT_EQ(AOShapeFFT128Fixed(&in, &out), ZR_UNSUPPORT);
  EXPECT_EQ(AOShapeFFT128Fixed(nullptr, &out), ZR_PARAERROR);

  std::vector<int32_t> pairs(32, 0);
  pairs[0] = 30000;
  pairs[1] = 40000; /* c0 = 50000: divisor 5 */
  pairs[2] = 3000;
  pairs[3] = 4000;
  pairs[31] = 7;
  ZRBuffer p{};
  p.cpBuf = reinterpret_cast<char*>(pairs.data());
  p.iDataNumber = 32;
  ZRBuffer d{};
  ZRBufferInit(&d, nullptr, 0, 0, lTag, ZR_ALLOC_TRACKED);
  ASSERT_EQ(AOShapeDescriptorsFixed(&p, &d), 0);
  const int32_t* dd = reinterpret_cast<const int32_t*>(d.cpBuf);
  EXPECT_EQ(dd[0], 10000);
  EXPECT_EQ(dd[1], 1000);
  EXPECT_EQ(dd[15], 1);
  pairs[0] = 9999;
  pairs[1] = 0;
  EXPECT_EQ(AOShapeDescriptorsFixed(&p, &d), ZR_UNSUPPORT); /* divisor 0 */
  EXPECT_EQ(AOShapeDescriptorsFixed(nullptr, &d), ZR_PARAERROR);
  ZRGroupRelease(ZR_POOL_ORIENTATION, 0, lTag);
}

TEST(ShapeFixed, AngleSequenceAndPairDirection) {
  ZR_ROUTINE_TAG(lTag);
  std::vector<ZRPoint> sq = {{0, -2}, {2, -2}, {2, 0}, {2, 2}, {0, 2}, {-2, 2}, {-2, 0}, {-2, -2}};
  ZRCentroid k{};
  k.iScale = 128;
  ZRPointCentroid(sq.data(), 8, &k);
  ZRBuffer out{};
  ZRBufferInit(&out, nullptr, 0, 0, lTag, ZR_ALLOC_TRACKED);
  ASSERT_EQ(AOContourAngleSequenceFixed(sq.data(), 8, &k, &out, 0, 1, 0.0), 0);
  const int32_t* q = reinterpret_cast<const int32_t*>(out.cpBuf);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[i], i * 804.25, 2) << i;
  ASSERT_EQ(AOContourAngleSequenceFixed(sq.data(), 8, &k, &out, 0, 0, 0.0), 0);
  EXPECT_EQ(q[0], 3217);
  EXPECT_EQ(AOContourAngleSequenceFixed(sq.data(), 0, &k, &out, 0, 1, 0.0), ZR_NODATA);
  ZRGroupRelease(ZR_POOL_ORIENTATION, 0, lTag);

  std::vector<ZRPoint> a = {{10, 0}, {12, 0}}, b = {{0, 0}, {2, 0}};
  ZRPointList la{a.data(), 2}, lb{b.data(), 2};
  AOContourPair pair{2, {&la, &lb}};
  const double right[2] = {1, 0}, down[2] = {0, 1}, zero[2] = {0, 0};
  const double mid[2] = {6, 0}, far[2] = {30, 0};
  EXPECT_EQ(AOShapeCheckPairDirection(&pair, right, mid), 1);
  EXPECT_EQ(AOShapeCheckPairDirection(&pair, down, mid), 0);
  EXPECT_EQ(AOShapeCheckPairDirection(&pair, zero, mid), 0);
  EXPECT_EQ(AOShapeCheckPairDirection(&pair, right, far), 0);
  pair.count = 3;
  EXPECT_EQ(AOShapeCheckPairDirection(&pair, right, mid), 0);
}

/* ---- the engine ---- */

TEST(ShapeEngine, TwoRunsGiveTheSameAnswer) {
  /* A page of arrows turned by 90 degrees; the arrow model in the Han group
   * of the directory. Without the reset the second run would find the Han
   * list full and add no shape votes. */
  AOShapeModel model = ModelOf(Arrow, 1, 0x4E0A);
  AOShapeGroup saved = AOShapeModelGroups[AO_GROUP_HAN];
  AOShapeModelGroups[AO_GROUP_HAN].models[0] = &model;
  AOShapeModelGroups[AO_GROUP_HAN].modelCount[0] = 1;
  const int W = 1200, H = 1200;
  std::vector<uint8_t> page(static_cast<size_t>(W) * H, 250);
  for (int y = 100; y < H - 100; y += 80)
    for (int x = 100; x < W - 100; x += 70) Draw(page.data(), W, H, x, y, Arrow, 1, 20);
  double first = -2, second = -2;
  ASSERT_EQ(AOP_Main(page.data(), W, H, 300, AO_PIXEL_GRAY, W, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &first), 0);
  const int collected = AOShapeModelGroups[AO_GROUP_HAN].results.resultCount;
  ASSERT_EQ(AOP_Main(page.data(), W, H, 300, AO_PIXEL_GRAY, W, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &second), 0);
  EXPECT_EQ(first, 90.0);
  EXPECT_EQ(second, first);
  EXPECT_GT(collected, 0);
  EXPECT_EQ(AOShapeModelGroups[AO_GROUP_HAN].results.resultCount, collected);
  AOShapeModelGroups[AO_GROUP_HAN] = saved;
  AOP_ResetResults();
}

}  // namespace
