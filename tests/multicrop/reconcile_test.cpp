// The reconciliation of measured documents on hand-filled arrays: the merge
// rules of two aligned pieces (gap, split card, card upright and lying by
// their side ratio) one above the other and side by side, the alignment and
// angle limits, the two merge forms in either mode, and which corner becomes
// corner 0 of the merged document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "multicrop/mcdtrace.h"

namespace {

/* A piece given along the axis of its neighbour (a0..a1) and across it
 * (c0..c1); laid out one above the other (stacked) or side by side. */
struct Piece {
  int a0, a1, c0, c1;
  double angle = 0;
};

struct Docs {
  std::vector<int> color, min_x, max_x, min_y, max_y, str_x, str_y, end_x, end_y;
  std::vector<double> angle, px, py, slope, icpt;
  MCDTraceDocs d;

  Docs(int resX, int resY, double between, int tracer = 0) {
    d.resolution_X = resX, d.resolution_Y = resY;
    d.between_two_doc_dist_mm = between;
    d.gray_width = 6000, d.gray_height = 6000;
    d.tracer = tracer;
    d.timing = false;
  }
  /* a document whose box is its crop range, corners at the crop corners */
  void Add(int sx, int sy, int ex, int ey, double a) {
    color.push_back(static_cast<int>(color.size()) + 1);
    str_x.push_back(sx), str_y.push_back(sy), end_x.push_back(ex), end_y.push_back(ey);
    min_x.push_back(sx), min_y.push_back(sy), max_x.push_back(ex - 1), max_y.push_back(ey - 1);
    angle.push_back(a);
    const double cx[4] = {double(sx), double(sx), double(ex), double(ex)};
    const double cy[4] = {double(sy), double(ey), double(sy), double(ey)};
    for (int k = 0; k < 4; ++k) px.push_back(cx[k]), py.push_back(cy[k]), slope.push_back(0), icpt.push_back(0);
  }
  void Add(const Piece& p, bool side) {
    if (side)
      Add(p.a0, p.c0, p.a1, p.c1, p.angle);
    else
      Add(p.c0, p.a0, p.c1, p.a1, p.angle);
  }
  void Run() {
    d.n = static_cast<int>(color.size());
    d.area_color = color.data();
    d.min_x = min_x.data(), d.max_x = max_x.data(), d.min_y = min_y.data(), d.max_y = max_y.data();
    d.str_x = str_x.data(), d.str_y = str_y.data(), d.end_x = end_x.data(), d.end_y = end_y.data();
    d.angle = angle.data(), d.point_x = px.data(), d.point_y = py.data(), d.slope = slope.data();
    d.intercept = icpt.data();
    MCDReconcileDocuments(&d);
  }
};

/* (x, y) turned as the merge turns points. */
void Turn(int* x, int* y, double a) {
  const double s = std::sin(a), c = std::cos(a), fx = *x, fy = *y;
  *x = static_cast<int>(fx * c + fy * s);
  *y = static_cast<int>(fy * c - fx * s);
}

/* Lengths at 300 dpi, truncated: 4 mm 47 (tolerance 48); the gap limit of
 * 12.7 mm (11.6 after the reduction) 137; 82/88 mm 968/1039; 9.5/15.5 mm
 * 112/183; 2/8 mm 23/94; 33.5/39.5 mm 395/466. Untruncated: 46 mm 543.3,
 * 65 mm 767.7, 78 mm 921.3, 102 mm 1204.7. */
struct RuleCase {
  const char* what;
  double between;
  Piece first, second;
  bool merged;
};

const RuleCase kRules[] = {
    /* the gap limit (12.7 mm: 137 pixels) */
    {"gap 136", 12.7, {100, 700, 100, 900}, {836, 1400, 100, 900}, true},
    {"gap 137", 12.7, {100, 700, 100, 900}, {837, 1400, 100, 900}, false},
    /* a short piece 290 below the other's end whose far end lies 136
     * beyond the other's start: the joint extent is below the limit */
    {"joint extent 136", 12.7, {100, 400, 100, 900}, {110, 236, 140, 940}, true},
    {"joint extent 137", 12.7, {100, 400, 100, 900}, {110, 237, 140, 940}, false},
    {"no merging at 0 mm", 0, {100, 700, 100, 900}, {720, 1400, 100, 900}, false},
    {"1.1 mm: no gap limit", 1.1, {100, 700, 100, 900}, {701, 1400, 100, 900}, false},
    /* an ID-1 card split by a dark band: pieces 24 and 396 long, 113 apart,
     * 1000 across (joint extent 533, under the lying card's 543.3) */
    {"split card", 1.1, {100, 124, 100, 1100}, {237, 633, 100, 1100}, true},
    {"split card, thin piece first", 1.1, {100, 496, 100, 1100}, {609, 633, 100, 1100}, true},
    {"split card, band 112", 1.1, {100, 124, 100, 1100}, {236, 632, 100, 1100}, false},
    {"split card, thin piece 23", 1.1, {101, 124, 100, 1100}, {237, 633, 100, 1100}, false},
    {"split card, wide piece 395", 1.1, {100, 124, 100, 1100}, {237, 632, 100, 1100}, false},
    {"split card, 968 across", 1.1, {100, 124, 100, 1068}, {237, 633, 100, 1068}, false},
    {"split card, 1039 across", 1.1, {100, 124, 100, 1139}, {237, 633, 100, 1139}, false},
    {"split card, 1038 across", 1.1, {100, 124, 100, 1138}, {237, 633, 100, 1138}, true},
    /* card upright: joint extent in (921.3, 1204.7) along the axis, wider
     * piece in (543.3, 767.7) across, ratio in (1.3, 1.75) */
    {"card upright", 1.1, {100, 600, 100, 700}, {620, 1100, 100, 700}, true},
    {"card upright, extent 921", 1.1, {100, 600, 100, 700}, {620, 1021, 100, 700}, false},
    {"card upright, extent 922", 1.1, {100, 600, 100, 700}, {620, 1022, 100, 700}, true},
    {"card upright, extent 1205", 1.1, {100, 600, 100, 800}, {620, 1305, 100, 800}, false},
    {"card upright, extent 1204", 1.1, {100, 600, 100, 800}, {620, 1304, 100, 800}, true},
    {"card upright, across 543", 1.1, {100, 600, 100, 643}, {620, 1022, 100, 600}, false},
    {"card upright, across 544", 1.1, {100, 600, 100, 644}, {620, 1022, 100, 600}, true},
    {"card upright, ratio 1.2917", 1.1, {100, 600, 100, 820}, {620, 1030, 100, 820}, false},
    {"card upright, ratio 1.3056", 1.1, {100, 600, 100, 820}, {620, 1040, 100, 820}, true},
    {"card upright, ratio 1.75", 1.1, {100, 600, 100, 700}, {620, 1150, 100, 700}, false},
    {"card upright, ratio 1.7483", 1.1, {100, 600, 100, 700}, {620, 1149, 100, 700}, true},
    /* card lying: joint extent in (543.3, 767.7), wider piece across in
     * (921.3, 1204.7), any ratio */
    {"card lying", 1.1, {100, 400, 100, 1100}, {420, 800, 100, 1100}, true},
    {"card lying, extent 543", 1.1, {100, 400, 100, 1100}, {420, 643, 100, 1100}, false},
    {"card lying, extent 544", 1.1, {100, 400, 100, 1100}, {420, 644, 100, 1100}, true},
    {"card lying, extent 768", 1.1, {100, 400, 100, 1100}, {420, 868, 100, 1100}, false},
    {"card lying, extent 767", 1.1, {100, 400, 100, 1100}, {420, 867, 100, 1100}, true},
    {"card lying, across 921", 1.1, {100, 400, 100, 1021}, {420, 800, 100, 1021}, false},
    {"card lying, across 922", 1.1, {100, 400, 100, 1022}, {420, 800, 100, 1022}, true},
    {"card lying, across 1205", 1.1, {100, 400, 100, 1305}, {420, 800, 100, 1305}, false},
    /* alignment: the other edges within the 4-mm length + 1 (48), angles
     * less than 0.022 apart */
    {"ends 48 apart", 12.7, {100, 700, 100, 900}, {720, 1400, 148, 948}, true},
    {"ends 49 apart", 12.7, {100, 700, 100, 900}, {720, 1400, 149, 949}, false},
    {"angles 0.0219 apart", 12.7, {100, 700, 100, 900, 0.0}, {720, 1400, 100, 900, 0.0219}, true},
    {"angles 0.022 apart", 12.7, {100, 700, 100, 900, 0.0}, {720, 1400, 100, 900, 0.022}, false},
};

TEST(MCDReconcile, MergeRulesStackedAndSideBySide) {
  for (const RuleCase& c : kRules)
    for (bool side : {false, true})
      for (bool swapped : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.what << (side ? ", side by side" : ", stacked")
                                        << (swapped ? ", later piece first" : ""));
        Docs docs(300, 300, c.between);
        docs.Add(swapped ? c.second : c.first, side);
        docs.Add(swapped ? c.first : c.second, side);
        docs.Run();
        if (c.first.angle != 0 || c.second.angle != 0) {
          EXPECT_EQ(docs.d.n, c.merged ? 1 : 2);
          continue;
        }
        /* merged: one document holds the union of the two crops (a piece
         * left alone may still go as too small) */
        const int a0 = std::min(c.first.a0, c.second.a0), a1 = std::max(c.first.a1, c.second.a1);
        const int c0 = std::min(c.first.c0, c.second.c0), c1 = std::max(c.first.c1, c.second.c1);
        int joined = 0;
        for (int k = 0; k < docs.d.n; ++k)
          joined += docs.str_x[k] == (side ? a0 : c0) && docs.end_x[k] == (side ? a1 : c1) &&
                    docs.str_y[k] == (side ? c0 : a0) && docs.end_y[k] == (side ? c1 : a1);
        EXPECT_EQ(joined, c.merged ? 1 : 0);
        EXPECT_EQ(docs.d.n, c.merged ? 1 : 2 - (std::min(c.first.a1 - c.first.a0, c.second.a1 - c.second.a0) <= 118));
      }
}

/* With different resolutions each length is measured along its own axis:
 * side by side, the joint width is compared with x-lengths and the height
 * across with y-lengths; one above the other the other way round. At 300
 * dpi across x and 200 dpi down y: 46..65 mm are 543.3..767.7 x-pixels and
 * 362.2..511.8 y-pixels; 78..102 mm 921.3..1204.7 and 614.2..803.1. */
TEST(MCDReconcile, CardRulesMeasureEachAxisWithItsResolution) {
  struct Case {
    const char* what;
    bool side;
    Piece first, second;
    bool merged;
  };
  const Case cases[] = {
      /* lying card side by side: width 700 (x), height 700 (y) */
      {"lying, side by side", true, {100, 400, 100, 800}, {420, 800, 100, 800}, true},
      /* the same joint extent down y is no lying card (700 > 511.8) */
      {"lying, stacked", false, {100, 400, 100, 800}, {420, 800, 100, 800}, false},
      /* upright card stacked: height 700 (y, in 614.2..803.1), width 450
       * (x, under 543.3): no; width 600 (x): yes, ratio 1.1667: no */
      {"upright, stacked, narrow", false, {100, 400, 100, 550}, {420, 800, 100, 550}, false},
      /* stacked lying card: height 400 in 362.2..511.8 (y), width 1000 in
       * 921.3..1204.7 (x) */
      {"lying, stacked, by y", false, {100, 300, 100, 1100}, {320, 500, 100, 1100}, true},
      {"lying, side by side, by y", true, {100, 300, 100, 1100}, {320, 500, 100, 1100}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Docs docs(300, 200, 1.1);
    docs.Add(c.first, c.side);
    docs.Add(c.second, c.side);
    docs.Run();
    EXPECT_EQ(docs.d.n, c.merged ? 1 : 2);
  }
}

/* Multi-document mode: a piece whose angle is exactly 0 takes the other's
 * angle and has its own crop and box turned (first form); otherwise the
 * other piece's crop and this piece's box are turned into its frame. */
TEST(MCDReconcile, MergeFormsInMultiDocumentMode) {
  struct Case {
    double ai, am;
  };
  for (const Case& c : {Case{0.0, 0.01}, Case{0.005, 0.015}, Case{-0.004, 0.0}}) {
    SCOPED_TRACE(testing::Message() << c.ai << " " << c.am);
    Docs docs(300, 300, 12.7);
    docs.Add(100, 100, 900, 700, c.ai);
    docs.Add(1000, 100, 1800, 700, c.am);
    docs.Run();
    ASSERT_EQ(docs.d.n, 1);
    int is[2] = {100, 100}, ie[2] = {900, 700}, imn[2] = {100, 100}, imx[2] = {899, 699};
    int ms[2] = {1000, 100}, me[2] = {1800, 700};
    if (c.ai == 0.0) {
      const double a = c.am - c.ai;
      Turn(&is[0], &is[1], a), Turn(&ie[0], &ie[1], a), Turn(&imn[0], &imn[1], a), Turn(&imx[0], &imx[1], a);
      EXPECT_EQ(docs.angle[0], c.am);
    } else {
      const double a = c.ai - c.am;
      Turn(&ms[0], &ms[1], a), Turn(&me[0], &me[1], a), Turn(&imn[0], &imn[1], a), Turn(&imx[0], &imx[1], a);
      EXPECT_EQ(docs.angle[0], c.ai);
    }
    EXPECT_EQ(docs.str_x[0], std::min(is[0], ms[0]));
    EXPECT_EQ(docs.str_y[0], std::min(is[1], ms[1]));
    EXPECT_EQ(docs.end_x[0], std::max(ie[0], me[0]));
    EXPECT_EQ(docs.end_y[0], std::max(ie[1], me[1]));
    EXPECT_EQ(docs.min_x[0], std::min(imn[0], 1000));
    EXPECT_EQ(docs.min_y[0], std::min(imn[1], 100));
    EXPECT_EQ(docs.max_x[0], std::max(imx[0], 1799));
    EXPECT_EQ(docs.max_y[0], std::max(imx[1], 699));
  }
}

/* Single-document mode: the first form when the piece kept is not larger
 * than the one merged into it, whatever the angles. */
TEST(MCDReconcile, MergeFormsInSingleDocumentMode) {
  for (bool keptSmaller : {true, false}) {
    SCOPED_TRACE(keptSmaller);
    Docs docs(300, 300, 12.7, 1);
    if (keptSmaller) {
      docs.Add(300, 300, 700, 700, 0.02);
      docs.Add(800, 100, 1800, 700, 0.03);
    } else {
      docs.Add(300, 300, 1300, 900, 0.02);
      docs.Add(1400, 100, 1800, 500, 0.03);
    }
    docs.Run();
    ASSERT_EQ(docs.d.n, 1);
    EXPECT_EQ(docs.angle[0], keptSmaller ? 0.03 : 0.02);
    int s[2] = {300, 300};
    if (keptSmaller) Turn(&s[0], &s[1], 0.01); /* 302 */
    EXPECT_EQ(docs.str_x[0], s[0]);
  }
}

/* Corner 0 of the merged document: the first of the merged piece's corners
 * 0-3, then the kept piece's, with the smallest truncated x + y; the kept
 * piece's corners 1-3 stay. */
TEST(MCDReconcile, CornerZeroOfTheMergedDocument) {
  struct Case {
    const char* what;
    double kept[4][2], merged[4][2];
    double x, y;
  };
  const Case cases[] = {
      {"kept piece nearer", {{10, 20}, {10, 700}, {800, 20}, {800, 700}}, {{900, 20}, {900, 700}, {1600, 20}, {1600, 700}},
       10, 20},
      {"merged piece nearer", {{100, 20}, {100, 700}, {800, 20}, {800, 700}}, {{40, 20.5}, {900, 700}, {1600, 20}, {1600, 700}},
       40, 20.5},
      {"equal truncated sums: the merged piece first", {{30.9, 30}, {10, 700}, {800, 20}, {800, 700}},
       {{900, 20}, {30.2, 30}, {1600, 20}, {1600, 700}}, 30.2, 30},
      {"equal truncated sums within one piece: the earlier corner", {{500, 500}, {10, 700}, {800, 20}, {800, 700}},
       {{900, 20}, {20.5, 40.4}, {40.6, 20.3}, {1600, 700}}, 20.5, 40.4},
      {"a later corner of the kept piece", {{500, 500}, {10, 700}, {800, 20}, {3, 5}}, {{900, 20}, {900, 700}, {1600, 20}, {1600, 700}},
       3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Docs docs(300, 300, 12.7);
    docs.Add(100, 100, 900, 700, 0);
    docs.Add(1000, 100, 1800, 700, 0);
    for (int k = 0; k < 4; ++k) {
      docs.px[k] = c.kept[k][0], docs.py[k] = c.kept[k][1];
      docs.px[4 + k] = c.merged[k][0], docs.py[4 + k] = c.merged[k][1];
    }
    docs.Run();
    ASSERT_EQ(docs.d.n, 1);
    EXPECT_EQ(docs.px[0], c.x);
    EXPECT_EQ(docs.py[0], c.y);
    for (int k = 1; k < 4; ++k) {
      EXPECT_EQ(docs.px[k], c.kept[k][0]) << k;
      EXPECT_EQ(docs.py[k], c.kept[k][1]) << k;
    }
  }
}

}  // namespace
