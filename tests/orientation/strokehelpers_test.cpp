/*
 * strokehelpers_test.cpp - second-generation stroke helpers, the connecting
 * tracers, stroke codes and the debug sketches
 *
 * Strokes are written point by point here; edge maps are small arrays of
 * 255 (not traced) cells. The bounded cases (a chain beyond the 50-row and
 * 50-column histograms, more than 1000 strokes) run on arrays sized exactly,
 * so a write past them shows under ASan.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "frame/log.h"
#include "orientation/aostroke.h"
#include "orientation/aostroke2.h"
#include "orientation/aostrokecode.h"
#include "support/frame_files.h"

namespace {

using Points = std::vector<std::pair<int, int>>; /* (row, col) */

/* A stroke with the given points, its box and type; other fields zero. */
AOStroke Make(const Points& pts, int type = 0, int index = 0) {
  AOStroke s;
  std::memset(&s, 0, sizeof s);
  int maxR = 0, maxC = 0, minR = 255, minC = 255;
  for (size_t i = 0; i < pts.size(); ++i) {
    s.rows[i] = uint8_t(pts[i].first);
    s.cols[i] = uint8_t(pts[i].second);
    maxR = std::max(maxR, pts[i].first);
    maxC = std::max(maxC, pts[i].second);
    minR = std::min(minR, pts[i].first);
    minC = std::min(minC, pts[i].second);
  }
  s.maxRow = uint8_t(maxR);
  s.maxCol = uint8_t(maxC);
  s.minRow = uint8_t(minR);
  s.minCol = uint8_t(minC);
  s.count = int(pts.size());
  s.type = uint8_t(type);
  s.index = index;
  return s;
}

Points Line(int r0, int c0, int dr, int dc, int n) {
  Points p;
  for (int i = 0; i < n; ++i) p.push_back({r0 + i * dr, c0 + i * dc});
  return p;
}

struct EdgeMap {
  int columns, rows;
  std::vector<uint8_t> cells;
  EdgeMap(int c, int r) : columns(c), rows(r), cells(size_t(c) * r, 0) {}
  uint8_t& at(int r, int c) { return cells[size_t(r) * columns + c]; }
  void Set(const Points& pts) {
    for (auto [r, c] : pts) at(r, c) = 255;
  }
};

/* ---- orientation and copying ---- */

TEST(AssignStrokeOri, TypesAndSlants) {
  AOStroke three = Make({{0, 4}, {5, 3}, {9, 4}});
  AssignStrokeOri(&three, 0);
  EXPECT_EQ(three.type, AO_STROKE_VERTICAL);
  EXPECT_EQ(three.slant, 1000.0);
  struct Case {
    Points pts;
    int type;
    double slant;
  } cases[] = {
      {Line(3, 0, 0, 1, 8), AO_STROKE_HORIZONTAL, 0.0},
      {Line(0, 0, 1, 1, 8), AO_STROKE_FALLING, 1.0},
      {Line(0, 9, 1, -1, 8), AO_STROKE_RISING, -1.0},
      {Line(0, 2, 1, 0, 8), AO_STROKE_VERTICAL, 1000.0},
      /* Falling at 1/2 but rows of point 0 and n - 2 within 1: horizontal. */
      {{{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}}, AO_STROKE_HORIZONTAL, 1.0 / 3.0},
      /* Short strokes: slant from point pos and the last point; a steep one
       * whose point 0 and point n - 2 share nearly a column is vertical. */
      {{{0, 0}, {2, 2}, {4, 4}}, AO_STROKE_FALLING, 1.0},
      {{{0, 0}, {2, 1}, {4, 2}}, AO_STROKE_VERTICAL, 2.0},
  };
  for (Case& c : cases) {
    AOStroke s = Make(c.pts);
    AssignStrokeOri(&s, 0);
    EXPECT_EQ(s.type, c.type) << c.pts.size();
    EXPECT_DOUBLE_EQ(s.slant, c.slant) << c.pts.size();
  }
}

TEST(CopyStroke, WholeAndRange) {
  const AOStroke src = Make(Line(2, 3, 1, 1, 9), AO_STROKE_FALLING);
  AOStroke dst = Make({});
  CopyStroke(&dst, &src);
  EXPECT_EQ(dst.count, 9);
  EXPECT_EQ(0, memcmp(dst.rows, src.rows, 9));
  EXPECT_EQ(dst.maxCol, src.maxCol);
  AOStroke part = Make(Line(0, 0, 0, 1, 3));
  CopyStrokeEx(&part, &src, 2, 6);
  EXPECT_EQ(part.count, 5);
  EXPECT_EQ(part.rows[0], 4);
  EXPECT_EQ(part.minRow, 4);
  EXPECT_EQ(part.maxRow, 8);
  EXPECT_EQ(part.type, AO_STROKE_FALLING);
  CopyStrokeEx(&part, &src, 6, 2); /* nothing copied */
  EXPECT_EQ(part.count, 0);
  CopyStrokeEx(&part, &src, 150, 260);
  EXPECT_EQ(part.count, 0);
}

TEST(strokePointCheck, Corners) {
  /* Right, then down: the corner point 3 is a cut; point 1 never is. */
  const AOStroke l = Make({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}});
  EXPECT_EQ(strokePointCheck(&l, 1), 1);
  EXPECT_EQ(strokePointCheck(&l, 3), 0);
  /* The first two and the last two points always stay. */
  const AOStroke d = Make(Line(0, 0, 1, 1, 9));
  for (int pos : {0, 1, 7, 8}) EXPECT_EQ(strokePointCheck(&d, pos), 1) << pos;
  /* A rising stroke (last column left of the first) is never cut. */
  const AOStroke r = Make({{0, 6}, {0, 5}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 3}});
  for (int pos = 0; pos < 7; ++pos) EXPECT_EQ(strokePointCheck(&r, pos), 1) << pos;
}

TEST(FirstCheckConnectOri, Threshold) {
  EXPECT_EQ(FirstCheckConnectOri(0, 0, 1, 2, 5, 5, 7, 9, 1.0), 1);   /* parallel */
  EXPECT_EQ(FirstCheckConnectOri(0, 0, 1, 2, 5, 5, 3, 1, 1.0), 1);   /* opposite */
  EXPECT_EQ(FirstCheckConnectOri(0, 0, 1, 2, 5, 5, 7, 10, 1.0), 0);  /* nearly */
  EXPECT_EQ(FirstCheckConnectOri(0, 0, 1, 2, 5, 5, 7, 10, 0.99), 1);
  EXPECT_EQ(FirstCheckConnectOri(0, 0, 0, 0, 5, 5, 7, 10, 0.0), 0);  /* no direction */
}

/* ---- the first tracer ---- */

TEST(strokeConnectByUnClock, StraightCutAndShortChains) {
  EdgeMap m(30, 30);
  m.Set(Line(4, 3, 0, 1, 10));
  AOStroke s;
  EXPECT_EQ(strokeConnectByUnClock(m.cells.data(), 4, 3, m.columns, m.rows, m.columns, &s), 1);
  EXPECT_EQ(s.count, 10);
  EXPECT_EQ(s.type, AO_STROKE_HORIZONTAL);
  EXPECT_EQ(m.at(4, 3), 60);
  EXPECT_EQ(m.at(4, 12), 128);

  /* Right along a row, then down a column: the trace takes the corner
   * diagonally (down-right before right) and is cut there, the rest set back
   * to 255. */
  EdgeMap l(30, 30);
  Points chain = Line(10, 2, 0, 1, 8);
  for (auto p : Line(11, 9, 1, 0, 8)) chain.push_back(p);
  l.Set(chain);
  ASSERT_EQ(strokeConnectByUnClock(l.cells.data(), 10, 2, l.columns, l.rows, l.columns, &s), 2);
  EXPECT_EQ(s.count, 8);
  EXPECT_EQ(s.rows[7], 11);
  EXPECT_EQ(s.cols[7], 9);
  EXPECT_EQ(s.type, AO_STROKE_HORIZONTAL);
  EXPECT_EQ(l.at(18, 9), 255);
  EXPECT_EQ(l.at(12, 9), 255);

  /* A lone cell and a chain of one step. */
  EdgeMap one(10, 10);
  one.at(3, 3) = 255;
  EXPECT_EQ(strokeConnectByUnClock(one.cells.data(), 3, 3, 10, 10, 10, &s), 0);
  EXPECT_EQ(one.at(3, 3), 20);
  EdgeMap two(10, 10);
  two.Set({{3, 3}, {3, 4}});
  EXPECT_EQ(strokeConnectByUnClock(two.cells.data(), 3, 3, 10, 10, 10, &s), 0);
  EXPECT_EQ(two.at(3, 3), 20);
}

TEST(strokeConnectByUnClock, ChainsEndAtFiftyRowsOrColumns) {
  /* 80 cells along a row and a diagonal of 70 rows: each trace stops at 50
   * and leaves the rest untraced. */
  EdgeMap row(100, 10);
  row.Set(Line(2, 5, 0, 1, 80));
  AOStroke s;
  ASSERT_EQ(strokeConnectByUnClock(row.cells.data(), 2, 5, row.columns, row.rows, row.columns, &s), 1);
  EXPECT_EQ(s.count, AO_CHAIN_SPAN);
  EXPECT_EQ(row.at(2, 5 + AO_CHAIN_SPAN), 255);
  EdgeMap diag(100, 100);
  diag.Set(Line(0, 80, 1, -1, 70));
  const int rc = strokeConnectByUnClock(diag.cells.data(), 0, 80, diag.columns, diag.rows, diag.columns, &s);
  EXPECT_GE(rc, 1);
  EXPECT_LE(s.count, AO_CHAIN_SPAN);
  EXPECT_EQ(diag.at(60, 20), 255);
}

/* ---- the second tracer and the decomposition ---- */

TEST(strokeConnectByUnClockEx, JoinsAChainThatContinuesAStroke) {
  const int columns = 30, rows = 12;
  std::vector<uint8_t> patch(columns * rows, 0);
  EdgeMap m(columns, rows);
  auto strokes = std::make_unique<AOStroke[]>(AO_STROKE_MAX);
  std::memset(strokes.get(), 0, sizeof(AOStroke) * AO_STROKE_MAX);
  AOWord word;
  std::memset(&word, 0, sizeof word);
  InitialAOWord(&word);
  strokes[0] = Make(Line(5, 1, 0, 1, 8), AO_STROKE_HORIZONTAL, 0);
  for (auto [r, c] : Line(5, 1, 0, 1, 8)) m.at(r, c) = 128;
  m.Set(Line(5, 9, 0, 1, 6));
  EXPECT_EQ(strokeConnectByUnClockEx(patch.data(), m.cells.data(), 5, 9, columns, rows, columns, strokes.get(), 1,
                                     &word),
            0);
  EXPECT_EQ(strokes[0].count, 14);
  EXPECT_EQ(strokes[0].cols[13], 14);
  EXPECT_EQ(strokes[0].maxCol, 14);
  EXPECT_EQ(m.at(5, 9), 128);
  /* A chain touching nothing traced is a new stroke. */
  m.Set(Line(9, 3, 0, 1, 5));
  EXPECT_EQ(strokeConnectByUnClockEx(patch.data(), m.cells.data(), 9, 3, columns, rows, columns, strokes.get(), 1,
                                     &word),
            1);
  EXPECT_EQ(strokes[1].count, 5);
  EXPECT_EQ(strokes[1].index, 1);
  EXPECT_EQ(strokes[1].type, AO_STROKE_HORIZONTAL);
}

TEST(StrokeDecomposeMaxDist, StopsAtTheArraySize) {
  /* Dashes of two cells every third column on every other row of a
   * 256 x 256 map: far more than 1000 strokes. */
  const int n = 256;
  std::vector<uint8_t> patch(size_t(n) * n, 0), map(size_t(n) * n, 0);
  for (int r = 0; r < n; r += 2)
    for (int c = 0; c + 1 < n; c += 3) map[size_t(r) * n + c] = map[size_t(r) * n + c + 1] = 255;
  std::vector<AOStroke> strokes(AO_STROKE_MAX);
  AOWord word;
  std::memset(&word, 0, sizeof word);
  int count = -1;
  StrokeDecomposeMaxDist(patch.data(), map.data(), strokes.data(), &count, &word, n, n, n);
  EXPECT_EQ(count, AO_STROKE_MAX);
  EXPECT_EQ(strokes[AO_STROKE_MAX - 1].count, 2);
  /* A small map: every dash one stroke. */
  std::vector<uint8_t> small(20 * 20, 0);
  for (int c = 0; c + 1 < 20; c += 3) small[2 * 20 + c] = small[2 * 20 + c + 1] = 255;
  StrokeDecomposeMaxDist(patch.data(), small.data(), strokes.data(), &count, &word, 20, 20, 20);
  EXPECT_EQ(count, 7);
}

/* ---- filing over a range and geometry ---- */

TEST(AOFileStrokeRange, MovesTheRangeAndKeepsTheLongerBest) {
  std::vector<AOStroke> strokes(4);
  for (auto& s : strokes) std::memset(&s, 0, sizeof s);
  AOWord word;
  std::memset(&word, 0, sizeof word);
  InitialAOWord(&word);
  strokes[1] = Make(Line(0, 0, 1, 0, 12), AO_STROKE_VERTICAL, 1);
  for (int i = 0; i < 12; ++i) strokes[1].leftArea[i] = 10 * i;
  ASSERT_EQ(AOFileStrokeRange(&strokes[1], 3, 9, 9, 0, 3, 0, 7, 0, &word, 20, 2), 0);
  EXPECT_EQ(strokes[1].count, 7);
  EXPECT_EQ(strokes[1].rows[0], 3);
  EXPECT_EQ(strokes[1].leftArea[0], 10); /* 30 - 20 */
  EXPECT_EQ(strokes[1].leftArea[6], 70);
  EXPECT_EQ(word.bestV, 1);
  /* A later vertical stroke with fewer points stays out, one with as many
   * takes the slot, whatever the run lengths. */
  strokes[2] = Make(Line(0, 5, 1, 0, 6), AO_STROKE_VERTICAL, 2);
  strokes[2].runLength = 100;
  ASSERT_EQ(AOFileStrokeRange(&strokes[2], 0, 5, 5, 5, 0, 5, 6, 0, &word, 20, 2), 0);
  EXPECT_EQ(word.bestV, 1);
  strokes[3] = Make(Line(0, 8, 1, 0, 7), AO_STROKE_VERTICAL, 3);
  ASSERT_EQ(AOFileStrokeRange(&strokes[3], 0, 6, 6, 8, 0, 8, 7, 0, &word, 20, 2), 0);
  EXPECT_EQ(word.bestV, 3);
  EXPECT_EQ(AOFileStrokeRange(&strokes[3], 4, 2, 6, 8, 0, 8, 7, 0, &word, 20, 2), -1);

  double a = 0, b = 0, c = 0, d = 0;
  const AOStroke f = Make({{0, 1}, {1, 3}, {2, 4}, {3, 7}, {4, 8}, {5, 8}});
  AOStroke g = Make({{1, 3}, {2, 4}, {3, 7}, {4, 8}});
  EXPECT_EQ(AOFitLineRange(&f, 1, 4, &a, &b), AO_FIT_DONE);
  EXPECT_EQ(AOFitLine(&g, 4, &c, &d), AO_FIT_DONE);
  EXPECT_DOUBLE_EQ(a, c);
  EXPECT_DOUBLE_EQ(b, d);
}

TEST(StrokeGeometry, SmallHelpers) {
  EXPECT_EQ(AOChordDeviation(0, 0, 4, 4, 2, 0), 8);
  const AOStroke h1 = Make(Line(0, 0, 0, 1, 6)), h2 = Make(Line(4, 2, 1, 3, 3)), v = Make(Line(0, 0, 1, 0, 5));
  EXPECT_EQ(AOChordsParallel(&h1, &h2), 1);
  EXPECT_EQ(AOChordsParallel(&h1, &v), 0);
  std::vector<AOStroke> set1 = {Make(Line(0, 0, 1, 1, 5), AO_STROKE_FALLING), Make(Line(0, 0, 0, 1, 40), 1)};
  std::vector<AOStroke> set2 = {Make(Line(0, 9, 1, -1, 5), AO_STROKE_RISING)};
  EXPECT_EQ(AOLongerSlantedSet(set1.data(), 2, set2.data(), 1), set1.data());
  set2[0].count = 6;
  EXPECT_EQ(AOLongerSlantedSet(set1.data(), 2, set2.data(), 1), set2.data());
  EXPECT_EQ(AOLongerSlantedSet(set1.data() + 1, 1, set2.data(), 0), set2.data());
  uint32_t values[5] = {3, 9, 1, 9, 4};
  std::qsort(values, 5, sizeof values[0], AOCompareDescending);
  EXPECT_EQ(values[0], 9u);
  EXPECT_EQ(values[4], 1u);
  EXPECT_EQ(AOPassThrough(values, 5), values);
  EXPECT_EQ(AONoResult(), 0);
}

/* ---- codes ---- */

TEST(AssignCodeOri, CodeTable) {
  struct Case {
    int kind, maxRow, maxCol, minRow, minCol, expected;
  } cases[] = {
      {AO_STROKE_HORIZONTAL, 5, 20, 5, 10, 1},  {AO_STROKE_HORIZONTAL, 5, 20, 5, 4, 17},
      {AO_STROKE_HORIZONTAL, 5, 10, 5, 2, 16},  {AO_STROKE_VERTICAL, 20, 3, 5, 3, 64},
      {AO_STROKE_VERTICAL, 20, 3, 2, 3, 68},    {AO_STROKE_VERTICAL, 5, 3, 1, 3, 4},
      {AO_STROKE_RISING, 7, 20, 7, 4, 32},      {AO_STROKE_RISING, 7, 20, 7, 12, 2},
      {AO_STROKE_RISING, 20, 20, 5, 4, 32},     {AO_STROKE_RISING, 20, 20, 1, 4, 34},
      {AO_STROKE_RISING, 4, 20, 1, 4, 2},       {AO_STROKE_FALLING, 7, 20, 7, 4, 128},
      {AO_STROKE_FALLING, 7, 20, 7, 12, 8},     {AO_STROKE_FALLING, 20, 20, 6, 4, 128},
      {AO_STROKE_FALLING, 20, 20, 1, 4, 136},   {AO_STROKE_FALLING, 3, 20, 1, 4, 8},
      {3, 20, 20, 1, 4, 0},
  };
  for (const Case& c : cases) {
    AOStrokeCode code;
    std::memset(&code, 0, sizeof code);
    code.mark = 255;
    AssignCodeOri(5, 10, c.maxRow, c.maxCol, c.minRow, c.minCol, &code, c.kind);
    EXPECT_EQ(code.flags, c.expected) << c.kind << " " << c.minRow << " " << c.minCol;
  }
  /* An empty code first adds the bit of its own box for the kind in its
   * mark: here vertical below the point. */
  AOStrokeCode code;
  std::memset(&code, 0, sizeof code);
  code.mark = AO_STROKE_VERTICAL;
  code.maxRow = 30;
  code.minRow = 6;
  AssignCodeOri(5, 10, 5, 20, 5, 10, &code, AO_STROKE_HORIZONTAL);
  EXPECT_EQ(code.flags, 64 | 1);
  /* Once it holds bits, no further box is added. */
  AssignCodeOri(5, 10, 5, 10, 5, 2, &code, AO_STROKE_HORIZONTAL);
  EXPECT_EQ(code.flags, 64 | 1 | 16);
}

TEST(StrokeCodes, OverlapTemplateAndChord) {
  const AOStroke a = Make({{0, 0}, {4, 4}}), b = Make({{4, 4}, {8, 9}}), c = Make({{5, 5}, {8, 9}});
  EXPECT_EQ(CheckOverlap(&a, &b), 1); /* one corner cell */
  EXPECT_EQ(CheckOverlap(&a, &c), 0);
  const AOCodeTemplate none[3] = {{0x61, 5}, {0x22, 7}, {0x63, 9}};
  const AOCodeTemplate cross[3] = {{0x61, 5}, {AO_CODE_CROSS, 7}, {AO_CODE_CROSS, 11}};
  int32_t values[4] = {1, 2, 3, 4};
  EXPECT_EQ(CrossTemplate(none, 3, 2, values), 0);
  EXPECT_EQ(values[2], 3);
  EXPECT_EQ(CrossTemplate(cross, 3, 2, values), 1);
  EXPECT_EQ(values[2], 10);
  int index = -1;
  const AOStroke straight = Make(Line(0, 0, 1, 1, 6));
  EXPECT_EQ(strokeAnalysis(&straight, &index), 0);
  /* A bow: the farthest inner point; a point on the box counts a fifth more. */
  const AOStroke bent = Make({{0, 0}, {1, 3}, {2, 4}, {3, 4}, {4, 2}, {5, 0}});
  ASSERT_EQ(strokeAnalysis(&bent, &index), 1);
  EXPECT_EQ(index, 2);
  ASSERT_EQ(strokeAnalysisEx(&bent, &index, 2), 1);
  EXPECT_EQ(index, 3);
}

/* A rising stroke whose column runs shorten towards its lower-left end and
 * a vertical stroke below its middle. */
std::vector<AOStroke> RisingOnVertical() {
  std::vector<AOStroke> s(2);
  s[0] = Make({{0, 10}, {1, 10}, {2, 10}, {3, 9}, {4, 9}, {5, 8}, {6, 7}, {7, 6}}, AO_STROKE_RISING, 0);
  s[0].slant = -1.0;
  s[1] = Make(Line(3, 8, 1, 0, 10), AO_STROKE_VERTICAL, 1);
  return s;
}

TEST(FindClassType, PartnersAndPathCheck) {
  auto s = RisingOnVertical();
  int partner = -1;
  EXPECT_EQ(FindClassType(&s[0], s.data(), 2, &partner), 1);
  EXPECT_EQ(partner, 1);
  EXPECT_EQ(FindClassType(&s[0], s.data(), 0, &partner), 0);
  EXPECT_EQ(FindClassType(&s[1], s.data(), 2, &partner), 0);
  /* A falling stroke and a down-left stroke ending beside its last point. */
  std::vector<AOStroke> f = {Make(Line(10, 2, 1, 1, 6), AO_STROKE_FALLING, 0),
                             Make(Line(8, 14, 1, -1, 7), AO_STROKE_RISING, 1)};
  partner = -1;
  EXPECT_EQ(FindClassType(&f[0], f.data(), 2, &partner), 5);
  EXPECT_EQ(partner, 1);

  EXPECT_EQ(TakePStrokeCheck(&s[0], 24, 24), 1);
  EXPECT_EQ(TakePStrokeCheck(&s[0], 16, 24), 0); /* middle not in the left half */
  AOStroke steep = s[0];
  steep.slant = -10.0;
  EXPECT_EQ(TakePStrokeCheck(&steep, 24, 24), 0);
  EXPECT_EQ(TakePStrokeCheck(&s[1], 24, 24), 0);
}

TEST(OnlyStrokeIntegrate, CodesAPair) {
  auto s = RisingOnVertical();
  std::vector<AOStrokeCode> codes(4);
  std::memset(codes.data(), 0x11, sizeof(AOStrokeCode) * codes.size());
  int count = 2, codeCount = -1;
  ASSERT_EQ(OnlyStrokeIntegrate(s.data(), &count, codes.data(), 4, &codeCount, 24, 24), 0);
  ASSERT_EQ(codeCount, 1);
  EXPECT_EQ(codes[0].row, 4);
  EXPECT_EQ(codes[0].col, 8);
  EXPECT_EQ(codes[0].kind, 1);
  EXPECT_EQ(codes[0].mark, 0);
  EXPECT_EQ(codes[0].flags, 34 | 68);
  EXPECT_EQ(codes[0].weight, 30);
  EXPECT_EQ(codes[0].maxRow, 12);
  EXPECT_EQ(codes[0].minCol, 6);
  EXPECT_EQ(codes[1].mark, 255);
  /* No room beside the end mark: nothing written past one slot. */
  AOStrokeCode one;
  ASSERT_EQ(OnlyStrokeIntegrate(s.data(), &count, &one, 1, &codeCount, 24, 24), 0);
  EXPECT_EQ(codeCount, 0);
  EXPECT_EQ(one.mark, 255);
  /* A falling stroke crossing below the pair refuses it. */
  s.push_back(Make(Line(13, 5, 1, 1, 6), AO_STROKE_FALLING, 2));
  count = 3;
  ASSERT_EQ(StrokeIntegrate(0, nullptr, s.data(), &count, codes.data(), 4, &codeCount, 24, 24), 0);
  EXPECT_EQ(codeCount, 0);
}

TEST(StrokeMeasures, CutTailVerticalMeetsRisingDirections) {
  const int stride = 16;
  std::vector<uint8_t> patch(stride * 16, 255), target(stride * 16, 0);
  const AOStroke s = Make(Line(1, 1, 1, 1, 10));
  for (int i = 0; i < 6; ++i) patch[(1 + i) * stride + 1 + i] = 0; /* ink up to point 5 */
  int pos = 5;
  ASSERT_EQ(AOCutStrokeTail(patch.data(), target.data(), &s, 0, 0, stride, &pos), 2);
  EXPECT_EQ(pos, 6); /* the change between points 5 and 6 */
  EXPECT_EQ(target[6 * stride + 6], 0);
  for (int i = 6; i < 10; ++i) EXPECT_EQ(target[(1 + i) * stride + 1 + i], 255) << i;
  pos = 2;
  EXPECT_EQ(AOCutStrokeTail(patch.data(), target.data(), &s, 0, 0, stride, &pos), 0);

  std::vector<AOStroke> st = {Make(Line(2, 5, 1, 0, 8), AO_STROKE_VERTICAL, 0),
                              Make(Line(3, 4, 1, -1, 4), AO_STROKE_RISING, 1)};
  AOWord word;
  std::memset(&word, 0, sizeof word);
  EXPECT_EQ(AOVerticalMeetsRising(st.data(), &word, 2), 0); /* no rising list */
  word.listR[0] = 1;
  word.countR = 1;
  EXPECT_EQ(AOVerticalMeetsRising(st.data(), &word, 2), -1);
  /* A second vertical stroke starting above the first reference is read at
   * its last point (index count). */
  st.push_back(Make(Line(0, 9, 1, 0, 6), AO_STROKE_VERTICAL, 2));
  st.push_back(Make(Line(5, 8, 1, -1, 3), AO_STROKE_RISING, 3));
  word.listR1[0] = 3;
  word.countR1 = 1;
  EXPECT_EQ(AOVerticalMeetsRising(st.data(), &word, 4), 1);

  /* Direction codes: a vertical bar of 12 and a horizontal one of 12. */
  const int w = 20, h = 20;
  std::vector<uint8_t> img(w * h, 0), out(w * h, 7);
  for (int y = 2; y < 14; ++y) img[y * w + 3] = 255;
  for (int x = 6; x < 18; ++x) img[16 * w + x] = 255;
  ASSERT_EQ(StrokeAnalysis(img.data(), out.data(), w, h, w), 0);
  EXPECT_EQ(out[13 * w + 3], 30);
  EXPECT_EQ(out[3 * w + 3], 7);  /* measure 2: not dominant enough */
  EXPECT_EQ(out[16 * w + 10], 60);
  EXPECT_EQ(out[0], 7);
}

/* ---- sketches ---- */

std::string TiffInfo(const std::string& path) {
  FILE* p = popen(("tiffinfo '" + path + "' 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  return pclose(p) == 0 ? out : "failed: " + out;
}

TEST(StrokeSketches, WrittenOnlyWithImageDumps) {
  ov_test::TempDebugFolder folder;
  const int w = 24, h = 20;
  std::vector<uint8_t> patch(w * h, 255);
  auto s = RisingOnVertical();
  nDebugLevel = 0;
  AODrawStrokeSketch(patch.data(), s.data(), 2, w, h, w, 3, 0);
  AODrawMatchBox(patch.data(), 1, 1, 5, 5, w, h, w, 0, 1);
  AODrawMatchBox(nullptr, 0, 0, 0, 0, 0, 0, 0, 1, 0);
  int count = 2, codeCount = 0;
  std::vector<AOStrokeCode> codes(4);
  StrokeIntegrate(0, patch.data(), s.data(), &count, codes.data(), 4, &codeCount, w, h);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path));

  nDebugLevel = OV_DEBUG_IMAGES | 1;
  AODrawStrokeSketch(patch.data(), s.data(), 2, w, h, w, 3, 0);
  AODrawStrokeSketch(patch.data(), s.data(), 2, w, h, w, 4, 2);
  AODrawMatchBox(patch.data(), 1, 1, 5, 5, w, h, w, 0, 2);
  AODrawMatchBox(patch.data(), 0, 20, 19, 23, w, h, w, 0, 9); /* column right + 1 is outside */
  AODrawMatchBox(nullptr, 0, 0, 0, 0, 0, 0, 0, 1, 0);
  StrokeIntegrate(0, patch.data(), s.data(), &count, codes.data(), 4, &codeCount, w, h);
  for (const char* name : {"Sketch/3stoke.tif", "SketchS/4stoke.tif", "match.tif", "strokeSection.tif"}) {
    const std::string info = TiffInfo(folder.File(name));
    EXPECT_NE(info.find("Image Width: 24 Image Length: 20"), std::string::npos) << name << ": " << info;
  }
  for (const char* sub : {"Sketch", "SketchS"}) {
    struct stat st;
    ASSERT_EQ(stat(folder.File(sub).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
  AODrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 0, 1);
  AOStrokeCodeReset();
}

}  // namespace
