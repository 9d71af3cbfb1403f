/*
 * stroke_test.cpp - stroke and character records of the stroke path
 *
 * Filing rules as tables: bow point and bow, bowOffset, the least-squares
 * slant, the bend class threshold and sides, the lists and their bound, the
 * best-stroke slots with stroke 0 standing for an empty slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "orientation/aostroke.h"

namespace {

struct Pt {
  int r, c;
};

/* Puts the points into slot index of the array, with type and run length. */
AOStroke& Make(std::vector<AOStroke>& a, int index, int type, int runLength, const std::vector<Pt>& pts) {
  AOStroke& s = a[index];
  InitialStroke(&s, 200);
  s.index = index;
  s.type = static_cast<uint8_t>(type);
  s.runLength = runLength;
  int maxR = 0, maxC = 0, minR = 200, minC = 200;
  for (size_t i = 0; i < pts.size(); ++i) {
    s.rows[i] = static_cast<uint8_t>(pts[i].r);
    s.cols[i] = static_cast<uint8_t>(pts[i].c);
    maxR = std::max(maxR, pts[i].r);
    maxC = std::max(maxC, pts[i].c);
    minR = std::min(minR, pts[i].r);
    minC = std::min(minC, pts[i].c);
  }
  s.maxRow = static_cast<uint8_t>(maxR);
  s.maxCol = static_cast<uint8_t>(maxC);
  s.minRow = static_cast<uint8_t>(minR);
  s.minCol = static_cast<uint8_t>(minC);
  s.count = static_cast<int>(pts.size());
  return s;
}

int File(std::vector<AOStroke>& a, AOWord& w, int index, int penWidth = 2, int patchWidth = 40) {
  AOStroke& s = a[index];
  return AOFileStroke(&s, s.maxRow, s.maxCol, s.minRow, s.minCol, s.count, 0, &w, patchWidth, penWidth);
}

std::vector<Pt> Line(int r0, int c0, int dr, int dc, int n) {
  std::vector<Pt> p;
  for (int i = 0; i < n; ++i) p.push_back({r0 + i * dr, c0 + i * dc});
  return p;
}

class StrokeRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    strokes.assign(AO_STROKE_MAX, AOStroke{});
    word = std::make_unique<AOWord>();
    InitialAOWord(word.get());
  }
  std::vector<AOStroke> strokes;
  std::unique_ptr<AOWord> word;
};

TEST_F(StrokeRecords, BowSlantAndOffsetOfSimpleStrokes) {
  struct Case {
    const char* name;
    int type;
    std::vector<Pt> pts;
    int bowIndex;
    double bow, bowOffset, slant;
  } cases[] = {
      /* two points: no inner point, point 1 is taken, bow 0 */
      {"two points", AO_STROKE_VERTICAL, {{3, 4}, {9, 4}}, 1, 0.0, 0.0, 0.0},
      /* all rows equal: slant 1000, bowOffset 0 */
      {"horizontal", AO_STROKE_HORIZONTAL, Line(5, 2, 0, 1, 8), 1, 0.0, 0.0, 1000.0},
      /* straight falling diagonal: c = r + 1, slope 1 */
      {"diagonal", AO_STROKE_FALLING, Line(2, 3, 1, 1, 6), 1, 0.0, 0.0, 1.0},
      /* a bent vertical: the middle point is the farthest, chord col 4, bow col 6;
       * m = |(2-5)(4-6) - (8-5)(4-6)| = |6 + 6| = 12, bow = 12 / 7 */
      {"bent", AO_STROKE_VERTICAL, {{2, 4}, {3, 5}, {4, 5}, {5, 6}, {6, 5}, {7, 5}, {8, 4}}, 3, 12.0 / 7, 2.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Make(strokes, 0, k.type, 5, k.pts);
    ASSERT_EQ(File(strokes, *word, 0), 0);
    const AOStroke& s = strokes[0];
    EXPECT_EQ(s.bowIndex, k.bowIndex);
    EXPECT_EQ(s.bowRow, k.pts[k.bowIndex].r);
    EXPECT_EQ(s.bowCol, k.pts[k.bowIndex].c);
    EXPECT_DOUBLE_EQ(s.bow, k.bow);
    EXPECT_DOUBLE_EQ(s.bowOffset, k.bowOffset);
    EXPECT_NEAR(s.slant, k.slant, 1e-12);
  }
}

TEST_F(StrokeRecords, FitLineAgainstClosedForm) {
  /* c = 2r + 1 with a one-column wobble on alternate points */
  std::vector<Pt> p;
  for (int i = 0; i < 10; ++i) p.push_back({i, 2 * i + 1 + (i % 2)});
  Make(strokes, 0, AO_STROKE_FALLING, 1, p);
  double sr = 0, sc = 0, srr = 0, src = 0;
  for (const Pt& q : p) sr += q.r, sc += q.c, srr += q.r * q.r, src += q.r * q.c;
  const double n = 10, slope = (n * src - sr * sc) / (n * srr - sr * sr), icpt = (sc - slope * sr) / n;
  double s = 0, b = 0;
  EXPECT_EQ(AOFitLine(&strokes[0], 10, &s, &b), AO_FIT_DONE);
  EXPECT_DOUBLE_EQ(s, slope);
  EXPECT_DOUBLE_EQ(b, icpt);
  Make(strokes, 1, AO_STROKE_HORIZONTAL, 1, Line(4, 0, 0, 1, 5));
  EXPECT_EQ(AOFitLine(&strokes[1], 5, &s, &b), AO_FIT_FLAT);
  EXPECT_EQ(s, 1000.0);
  EXPECT_EQ(b, 0.0);
}

/* A bowed slanted stroke; its side areas decide the class. */
TEST_F(StrokeRecords, BendClassThresholdAndSides) {
  const int pen = 2;
  /* A falling stroke bowing to the lower left: the points leave the chord on
   * the left side, so fewer columns lie left of it than of the chord. */
  std::vector<Pt> bowed = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}};
  /* bow = 16 / 9 at (5, 1); h = 9, c0 = 1, cL = 5 */
  struct Case {
    const char* name;
    int type;
    int count;        /* points taken from bowed (or a straight line) */
    bool straight;
    int32_t leftLast, rightLast, rightFirst;
    int bendClass;
    int list;         /* 0 R1, 1 R, 2 F1, 3 F */
  } cases[] = {
      /* count exactly 3p: class stays 0, a rising stroke goes to R */
      {"rising 3p", AO_STROKE_RISING, 3 * pen, false, 0, 0, 0, 0, 1},
      {"falling straight", AO_STROKE_FALLING, 9, true, 0, 0, 0, 3, 3},
      /* falling, width 40: left - 9 < right - 9 x 34 */
      {"falling side 1", AO_STROKE_FALLING, 9, false, 10, 308, 0, 1, 2},
      {"falling side 2", AO_STROKE_FALLING, 9, false, 10, 307, 0, 2, 3},
      /* rising: right - 9 x right[0] < left - 9 x 5 */
      {"rising side 1", AO_STROKE_RISING, 9, false, 50, 130, 14, 1, 0},
      {"rising side 2", AO_STROKE_RISING, 9, false, 50, 131, 14, 2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    std::vector<Pt> pts = k.straight ? Line(1, 1, 1, 1, k.count) : std::vector<Pt>(bowed.begin(), bowed.begin() + k.count);
    AOStroke& s = Make(strokes, 0, k.type, 4, pts);
    s.leftArea[k.count - 1] = k.leftLast;
    s.rightArea[k.count - 1] = k.rightLast;
    s.rightArea[0] = k.rightFirst;
    ASSERT_EQ(File(strokes, *word, 0, pen), 0);
    EXPECT_EQ(s.bendClass, k.bendClass);
    const int32_t counts[4] = {word->countR1, word->countR, word->countF1, word->countF};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(counts[l], l == k.list ? 1 : 0) << "list " << l;
  }
}

TEST_F(StrokeRecords, BestSlotsWithStrokeZero) {
  struct Step {
    int type, runLength, count;
    int bestV, bestH, bestAll;
  } steps[] = {
      {AO_STROKE_VERTICAL, 10, 8, 0, 0, 0},   /* stroke 0 */
      {AO_STROKE_VERTICAL, 10, 9, 0, 0, 1},   /* equal run: kind slot keeps stroke 0; all slot takes it (count >=) */
      {AO_STROKE_VERTICAL, 12, 5, 2, 0, 2},   /* longer */
      {AO_STROKE_VERTICAL, 12, 5, 3, 0, 3},   /* equal run and count: the later one */
      {AO_STROKE_VERTICAL, 12, 4, 3, 0, 3},   /* equal run, smaller count */
      {AO_STROKE_HORIZONTAL, 3, 2, 3, 5, 3},  /* stroke 0 is another kind: the empty slot is filled */
      {AO_STROKE_HORIZONTAL, 2, 2, 3, 5, 3},
  };
  for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
    SCOPED_TRACE(i);
    const Step& k = steps[i];
    Make(strokes, i, k.type, k.runLength, Line(1, 1 + i, 1, 0, k.count));
    ASSERT_EQ(File(strokes, *word, i), 0);
    EXPECT_EQ(word->bestV, k.bestV);
    EXPECT_EQ(word->bestH, k.bestH);
    EXPECT_EQ(word->bestAll, k.bestAll);
  }
}

TEST_F(StrokeRecords, ListsAreBoundedAndBadStrokesRefused) {
  for (int i = 0; i < 205; ++i) {
    Make(strokes, i, AO_STROKE_RISING, 3, Line(10, 10, 1, -1, 4));
    ASSERT_EQ(File(strokes, *word, i), 0);
  }
  EXPECT_EQ(word->countR, AO_WORD_LIST_MAX);
  EXPECT_EQ(word->listR[AO_WORD_LIST_MAX - 1], AO_WORD_LIST_MAX - 1);
  AOStroke& s = strokes[0];
  EXPECT_EQ(AOFileStroke(&s, 0, 0, 0, 0, 0, 0, word.get(), 40, 2), -1);
  EXPECT_EQ(AOFileStroke(&s, 0, 0, 0, 0, AO_STROKE_POINTS + 1, 0, word.get(), 40, 2), -1);
  EXPECT_EQ(AOFileStroke(&s, 0, 0, 0, 0, 4, 0, nullptr, 40, 2), -1);
  s.index = AO_STROKE_MAX;
  EXPECT_EQ(AOFileStroke(&s, 0, 0, 0, 0, 4, 0, word.get(), 40, 2), -1);
}

TEST_F(StrokeRecords, InitialisersClearOnlyTheirFields) {
  AOStroke& s = strokes[0];
  s.startLinks = 0x15;
  s.rows[0] = 7;
  s.bowIndex = 4;
  s.type = 4;
  s.count = 9;
  InitialStroke(&s, 200);
  EXPECT_EQ(s.startLinks, 0x15);
  EXPECT_EQ(s.rows[0], 7);
  EXPECT_EQ(s.minRow, 200);
  EXPECT_EQ(s.minCol, 200);
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.count, 0);
  word->zone[1][1][1] = 3;
  word->countF = 4;
  word->bestAll = 7;
  InitialAOWord(word.get());
  EXPECT_EQ(word->zone[1][1][1], 3);
  EXPECT_EQ(word->countF, 0);
  EXPECT_EQ(word->bestAll, 0);
}

}  // namespace
