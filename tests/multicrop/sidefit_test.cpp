// Side line fit and the angle choice of the edge measurement, as tables:
// the fit's special lines, its outlier rule and corner refinement; the
// coordinate chooser; every rule of the skew-angle choice fed with fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "multicrop/mcdedge.h"

namespace {

// The line y = m x + b. A slope of 1000 stands for a vertical line, and b is then its x position:
// ten samples at x = 40 give m 1000 and b 40.
struct Fit {
  double m, b, error;
};

// Runs the fit on equally long x and y. A corners array holds x1, y1, x2, y2 and is changed in
// place, so a caller can read the refined corners back from it.
Fit Fit1(const std::vector<int>& x, const std::vector<int>& y, int corners[4] = nullptr) {
  Fit f{};
  int z[4] = {0, 0, 0, 0};
  // Without corners the four output pointers lead to local zeros, so the fit has valid targets and
  // its writes are dropped.
  int* c = corners ? corners : z;
  f.m = MCDLeastSquare(x.data(), y.data(), static_cast<int>(x.size()), &f.b, &f.error, &c[0], &c[1], &c[2], &c[3]);
  return f;
}

/* points on y = x / 2 at x = 0, 20, 40, ... */
void HalfLine(int n, std::vector<int>* x, std::vector<int>* y) {
  // Clearing first lets one pair of vectors serve several sizes in a test. Steps of 20 and 10 keep
  // each sample a whole number exactly on the line, so no rounding enters the expected slope of
  // 0.5.
  x->clear(), y->clear();
  for (int k = 0; k < n; ++k) x->push_back(20 * k), y->push_back(10 * k);
}

TEST(MCDLeastSquare, SpecialLines) {
  struct Case {
    const char* name;
    std::vector<int> x, y;
    double m, b, error;
  };
  // Sums such as 7 + 15 keep the distance and the fixed penalty apart: the sample at y = 7 lies 7
  // from the fallback line y = 0. In the steep row the sample at x = 51 lies 1 from the vertical
  // at 50, which gives 1 + 15.
  const std::vector<Case> cases = {
      {"no sample", {}, {}, 0, 0, 15},
      {"one sample: no second kept point", {5}, {7}, 0, 0, 7 + 15},
      {"one row: through the second sample", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, std::vector<int>(10, 50), 0,
       50, 0},
      {"one row, six samples: penalty", {10, 20, 30, 40, 50, 60}, std::vector<int>(6, 50), 0, 50, 15},
      {"one column: vertical through the fourth kept point", std::vector<int>(10, 40),
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 1000, 40, 15},
      {"steep fit reported vertical", {50, 50, 50, 50, 51}, {0, 100, 200, 300, 400}, 1000, 50, 1 + 15},
      {"no two equal directions: horizontal through the second sample", {0, 10, 20, 30, 40, 50},
       {0, 1, 4, 9, 16, 25}, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fit f = Fit1(c.x, c.y);
    EXPECT_EQ(f.m, c.m);
    EXPECT_EQ(f.b, c.b);
    // The row is recognised by its name, and the 0 in its error column is a filler that is not
    // compared. Rewording that name would switch the error check on for it.
    if (std::string(c.name).find("no two equal") == std::string::npos) {
      EXPECT_DOUBLE_EQ(f.error, c.error);
    }
  }
}

TEST(MCDLeastSquare, NineKeptPointsCostFifteen) {
  std::vector<int> x, y;
  HalfLine(10, &x, &y); /* the last point's entry is 0: nine are kept */
  const Fit nine = Fit1(x, y);
  HalfLine(11, &x, &y);
  const Fit ten = Fit1(x, y);
  EXPECT_DOUBLE_EQ(nine.m, 0.5);
  EXPECT_DOUBLE_EQ(ten.m, 0.5);
  EXPECT_DOUBLE_EQ(nine.b, 0);
  EXPECT_DOUBLE_EQ(ten.b, 0);
  EXPECT_DOUBLE_EQ(ten.error, 0);
  // With the error of ten kept points pinned to 0 above, this fixes the penalty at exactly 15.
  EXPECT_DOUBLE_EQ(nine.error, ten.error + 15);
}

TEST(MCDLeastSquare, OutliersLeaveTheLine) {
  /* a dog-ear at the start and a shadow at the end bend nothing */
  std::vector<int> x, y;
  HalfLine(11, &x, &y);
  // Sample 0 now lies at 7 instead of 0 and sample 10 at 109 instead of 100. The nine samples
  // between them still lie on y = x / 2, so slope and intercept must come out exact.
  y[0] += 7;
  y[10] += 9;
  const Fit f = Fit1(x, y);
  EXPECT_DOUBLE_EQ(f.m, 0.5);
  EXPECT_DOUBLE_EQ(f.b, 0);
}

// The undisturbed line passes through (0, 0) and (200, 100), so a row's corner offsets are p1y and
// p2y - 100. Each end is judged on its own: in the last row corner 1 stays while corner 2, 5 off,
// moves to 100.
TEST(MCDLeastSquare, CornerRefinement) {
  struct Case {
    int p1y, p2y;     /* corners at (0, p1y) and (200, p2y) */
    int firstDy;      /* first sample moved off the line */
    bool p1Moves, p2Moves;
  };
  const Case cases[] = {
      {5, 105, 0, true, true},   /* 5 off: both onto the samples */
      {1, 101, 0, false, false}, /* within 1.7: stay */
      {2, 102, 0, true, true},   /* just beyond 1.7 */
      {9, 109, 0, true, true},   /* below 10 */
      {10, 110, 0, false, false},
      {12, 100, 0, false, false},
      {5, 105, 2, false, true}, /* the first sample is itself 2 off */
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p1y << " " << c.p2y << " " << c.firstDy);
    std::vector<int> x, y;
    HalfLine(11, &x, &y);
    // Shifted before the fit, so the first sample leaves the line while the other ten hold the
    // slope at 0.5.
    y[0] += c.firstDy;
    int corners[4] = {0, c.p1y, 200, c.p2y};
    const Fit f = Fit1(x, y, corners);
    // Fatal on purpose: the corner expectations below assume this line, so they would mean nothing
    // with another slope.
    ASSERT_DOUBLE_EQ(f.m, 0.5);
    EXPECT_EQ(corners[0], 0);
    // A corner that moves takes the y of the end sample. Its x cannot show a change, because both
    // corners already share the x of the first and last samples, 0 and 200.
    EXPECT_EQ(corners[1], c.p1Moves ? y[0] : c.p1y);
    EXPECT_EQ(corners[2], 200);
    EXPECT_EQ(corners[3], c.p2Moves ? 100 : c.p2y);
  }
}

TEST(MCDLeastSquare, NoCornersGivenNothingMoves) {
  std::vector<int> x, y;
  HalfLine(11, &x, &y);
  // The second corner at (0, 0) is far from the last sample at (200, 100), so pulling it onto that
  // sample would show up as non-zero values.
  int corners[4] = {0, 0, 0, 0};
  Fit1(x, y, corners);
  for (int v : corners) EXPECT_EQ(v, 0);
}

TEST(MCDLeastSquare, RefusesWhatItCannotHold) {
  // Both start at 1 so that the checks below prove the call wrote 0 and 15 even though it had no
  // arrays to read.
  double b = 1, e = 1;
  EXPECT_EQ(MCDLeastSquare(nullptr, nullptr, 5, &b, &e, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(e, 15);
  /* more points than the work arrays hold: the first 30 are used */
  std::vector<int> x(40), y(40, 7);
  for (int k = 0; k < 40; ++k) x[k] = k;
  EXPECT_EQ(MCDLeastSquare(x.data(), y.data(), 40, &b, &e, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(b, 7);
}

TEST(MCDChooseEdgeCoordinate, Table) {
  struct Case {
    int a, b, c, tol, want;
  };
  // The wanted values fit the smallest of a, b and c that lies within tol of c. For 26, 14, 30
  // with tol 5, 14 is 16 away and drops out, leaving 26. With a tolerance of 0 or below, c comes
  // back.
  const Case cases[] = {{10, 14, 30, 5, 30}, {26, 14, 30, 5, 26}, {28, 29, 30, 5, 28}, {28, 29, 30, 0, 30},
                        {30, 28, 29, 5, 28}, {30, 30, 30, 1, 30}, {5, 5, 10, -3, 10}};
  for (const auto& c : cases) EXPECT_EQ(MCDChooseEdgeCoordinate(c.a, c.b, c.c, c.tol), c.want) << c.a << c.b << c.c;
}

TEST(MCDCompare, Orders) {
  const double a = 1.5, b = 2.5;
  const int i = 3, j = 7;
  EXPECT_EQ(MCDCompareDoubleAsc(&a, &b), -1);
  EXPECT_EQ(MCDCompareDoubleAsc(&b, &a), 1);
  EXPECT_EQ(MCDCompareDoubleAsc(&a, &a), 0);
  EXPECT_EQ(MCDCompareIntAsc(&i, &j), -1);
  EXPECT_EQ(MCDCompareIntAsc(&j, &i), 1);
  EXPECT_EQ(MCDCompareIntDesc(&i, &j), 1);
  EXPECT_EQ(MCDCompareIntDesc(&j, &i), -1);
  EXPECT_EQ(MCDCompareIntDesc(&i, &i), 0);
  std::vector<int> v = {4, 9, 1, 7};
  // The comparators have the signature qsort calls. The descending one returns 1 when its first
  // value is the smaller, which puts 9 ahead of 7.
  std::qsort(v.data(), v.size(), sizeof(int), MCDCompareIntDesc);
  EXPECT_EQ(v, (std::vector<int>{9, 7, 4, 1}));
}

/* ---- the angle choice ---- */

constexpr double P = -1.0; /* a perpendicular corner */
constexpr double N = 0.0;  /* not perpendicular */

// Expected angle of several sides: their mean weighted by 1 / error. For 0.020 with error 10 and
// 0.024 with error 30 it is 0.0028 / 0.13333 = 0.021, closer to the better side. The list must not
// be empty, or the result is 0 / 0.
double Weighted(std::initializer_list<std::pair<double, double>> te) {
  double num = 0, den = 0;
  for (const auto& [t, e] : te) {
    // The floor keeps an error of 0 from dividing by zero and stops one near-perfect side from
    // outweighing the others without limit; 0.2 counts as 0.5, a weight of 2.
    const double w = e <= 0.5 ? 0.5 : e;
    num += t / w;
    den += 1 / w;
  }
  return num / den;
}

TEST(MCDChooseSkewAngle, Table) {
  struct Case {
    const char* name;
    double theta[4], multi[4], error[4];
    // The rule is checked besides the kind because different branches can give the same angle: w7
    // is expected once from MCD_RULE_TWO_ZERO and once from MCD_RULE_NONE.
    int kind, rule;
    double A;
    // In the MCD_ANGLE_RECT rows these mark the sides whose angles make up A; a single 1 means
    // that side's angle is taken unchanged.
    int flags[4];
    int maybeWrong;
  };
  const double w1 = Weighted({{0.020, 10}, {0.024, 30}});
  const double w2 = Weighted({{0.020, 0.2}, {0.024, 1}});
  // Side 0 has an error of 47, above the 45 of the first row, yet it still enters the mean. Its
  // small weight leaves the result at about 0.01083, near side 2's 0.011.
  const double w3 = Weighted({{0.010, 47}, {0.011, 10}});
  const double w4 = Weighted({{0.020, 10}, {0.021, 12}, {0.022, 14}});
  const double w5 = Weighted({{0.020, 30}, {0.021, 40}, {0.022, 49}});
  const double w6 = Weighted({{0.020, 20}, {0.021, 10}});
  const double w7 = Weighted({{0.003, 5}, {0.004, 5}});
  const double w8 = Weighted({{0.02, 5}, {0.021, 5}, {0.022, 5}, {0.0215, 5}});
  // Neighbouring rows often differ in one input to bracket a limit: second errors of 17 and 15
  // separate the box from a single side, and errors of 12 and 16 decide whether the one-corner
  // rule applies.
  const Case cases[] = {
      {"all errors above 45: box", {0.01, 0.01, 0.01, 0.01}, {P, P, P, P}, {46, 50, 60, 45.5},
       MCD_ANGLE_BOX, MCD_RULE_GATE, 0, {0, 0, 0, 0}, 0},
      {"three zero angles: box", {0, 0, 0, 0.01}, {P, P, P, P}, {5, 5, 5, 5}, MCD_ANGLE_BOX, MCD_RULE_GATE, 0,
       {0, 0, 0, 0}, 0},
      {"two zero sides, the others agree: weights 1/10, 1/30", {0.020, 0.024, 0, 0}, {N, N, N, N}, {10, 30, 5, 5},
       MCD_ANGLE_RECT, MCD_RULE_TWO_ZERO, w1, {1, 1, 0, 0}, 0},
      {"an error of 0.2 weighs as 0.5", {0.020, 0.024, 0, 0}, {N, N, N, N}, {0.2, 1, 5, 5}, MCD_ANGLE_RECT,
       MCD_RULE_TWO_ZERO, w2, {1, 1, 0, 0}, 0},
      {"two zero sides, the others disagree with errors 20, 17: box", {0.02, 0.04, 0, 0}, {N, N, N, N},
       {20, 17, 5, 5}, MCD_ANGLE_BOX, MCD_RULE_TWO_ZERO, 0, {0, 0, 0, 0}, 0},
      {"two zero sides, errors 20, 15: side 1 alone", {0.02, 0.04, 0, 0}, {N, N, N, N}, {20, 15, 5, 5},
       MCD_ANGLE_RECT, MCD_RULE_TWO_ZERO, 0.04, {0, 1, 0, 0}, 0},
      {"zero sides 1 and 3: no tilt needed", {0.003, 0, 0.004, 0}, {N, N, N, N}, {5, 5, 5, 5}, MCD_ANGLE_RECT,
       MCD_RULE_TWO_ZERO, w7, {1, 0, 1, 0}, 0},
      {"zero sides 2 and 3 with untilted others: left to the patterns", {0.003, 0.004, 0, 0}, {N, N, N, N},
       {5, 5, 5, 5}, MCD_ANGLE_RECT, MCD_RULE_NONE, w7, {1, 1, 0, 0}, 0},
      {"four corners, opposite pairs, error[0] 47: the pair with the smaller difference",
       {0.010, 0.030, 0.011, 0.035}, {P, P, P, P}, {47, 10, 10, 10}, MCD_ANGLE_RECT, MCD_RULE_CORNERS_3, w3,
       {1, 0, 1, 0}, 0},
      {"corners 1, 2, 3 only: the same input falls to the pairs", {0.010, 0.030, 0.011, 0.035}, {N, P, P, P},
       {47, 10, 10, 10}, MCD_ANGLE_RECT, MCD_RULE_THREE, 0.0325, {0, 1, 0, 1}, 0},
      {"four corners, four agreeing good sides", {0.02, 0.021, 0.022, 0.0215}, {P, P, P, P}, {5, 5, 5, 5},
       MCD_ANGLE_RECT, MCD_RULE_CORNERS_3, w8, {1, 1, 1, 1}, 0},
      {"corners 0, 1: three agreeing sides, the smallest non-zero error decides", {0.020, 0.021, 0.022, 0.05},
       {P, P, N, N}, {6, 4, 7, 2}, MCD_ANGLE_RECT, MCD_RULE_ADJACENT, 0.021, {0, 1, 0, 0}, 0},
      {"corners 0, 1: three agreeing unusable sides decide together", {0.020, 0.021, 0.022, 0.05}, {P, P, N, N},
       {10, 12, 14, 2}, MCD_ANGLE_RECT, MCD_RULE_ADJACENT, w4, {1, 1, 1, 0}, 0},
      {"corners 0, 1: all errors equal: angle 0 with the fitted lines", {0.020, 0.021, 0.022, 0.05}, {P, P, N, N},
       {5, 5, 5, 5}, MCD_ANGLE_ZERO, MCD_RULE_ADJACENT, 0, {0, 0, 0, 0}, 0},
      {"corners 3, 0: a and b agree, b and x do not", {0.020, 0.05, 0.09, 0.021}, {P, N, N, P}, {10, 20, 30, 40},
       MCD_ANGLE_RECT, MCD_RULE_ADJACENT, Weighted({{0.021, 40}, {0.020, 10}}), {1, 0, 0, 1}, 0},
      {"no corner: sides 0, 1, 2 with errors 30, 40, 49", {0.020, 0.021, 0.022, 0.1}, {N, N, N, N},
       {30, 40, 49, 60}, MCD_ANGLE_RECT, MCD_RULE_NONE, w5, {1, 1, 1, 0}, 0},
      {"no corner: sides 1, 2, 3 with those errors do not decide", {0.1, 0.020, 0.021, 0.022}, {N, N, N, N},
       {60, 30, 40, 49}, MCD_ANGLE_BOX, MCD_RULE_L0, 0, {0, 0, 0, 0}, 0},
      {"no corner, nothing qualifies: the smallest non-zero error, maybe wrong", {0.01, 0.05, 0.09, 0.13},
       {N, N, N, N}, {30, 18, 25, 40}, MCD_ANGLE_RECT, MCD_RULE_L0, 0.05, {0, 1, 0, 0}, 1},
      {"no corner, two zero sides, others 0.03 apart: angle 0, maybe wrong", {0, 0.02, 0, -0.01}, {N, N, N, N},
       {5, 5, 5, 5}, MCD_ANGLE_ZERO, MCD_RULE_L0, 0, {0, 0, 1, 0}, 1},
      {"no corner: a pair of equal angles and equal errors is passed over", {0.02, 0.02, 0.05, 0.09}, {N, N, N, N},
       {10, 10, 30, 30}, MCD_ANGLE_RECT, MCD_RULE_L0, 0.02, {1, 0, 0, 0}, 1},
      {"three corners, nothing agrees, nothing usable: box", {0.01, 0.05, 0.09, 0.13}, {P, P, P, N},
       {10, 10, 10, 10}, MCD_ANGLE_BOX, MCD_RULE_L1, 0, {0, 0, 0, 0}, 0},
      {"three corners, nothing agrees: the smallest non-zero error", {0.01, 0.05, 0.09, 0.13}, {P, P, P, N},
       {10, 3, 10, 10}, MCD_ANGLE_RECT, MCD_RULE_L1, 0.05, {0, 1, 0, 0}, 0},
      {"opposite corners: the first agreeing pair of one sign", {0.02, 0.021, 0.05, 0.09}, {P, N, P, N},
       {20, 10, 5, 5}, MCD_ANGLE_RECT, MCD_RULE_OPPOSITE, w6, {1, 1, 0, 0}, 0},
      {"one corner: the better side of a disagreeing pair", {0.1, 0.02, 0.05, 0.2}, {N, P, N, N},
       {30, 12, 20, 30}, MCD_ANGLE_RECT, MCD_RULE_ONE, 0.02, {0, 1, 0, 0}, 0},
      {"one corner, both errors 16 or more: no corner rules", {0.1, 0.02, 0.05, 0.2}, {N, P, N, N},
       {30, 16, 20, 30}, MCD_ANGLE_RECT, MCD_RULE_L0, 0.02, {0, 1, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double e[4] = {c.error[0], c.error[1], c.error[2], c.error[3]};
    const MCDAngleChoice got = MCDChooseSkewAngle(c.theta, c.multi, e);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.rule, c.rule);
    // The weighted mean may round differently in its last digits, so it gets a tolerance, one far
    // below the 0.0005 and larger steps between the table's angles.
    EXPECT_NEAR(got.A, c.A, 1e-12);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got.flags[k], c.flags[k]) << k;
    EXPECT_EQ(got.AngleMaybeWrong, c.maybeWrong);
  }
}

/* ---- crop-range pieces ---- */

TEST(MCDPairCropRange, Table) {
  struct Case {
    double A1, A2, B1, B2;
    int row;
    double L, R;
  };
  // In rows 1 to 9 two values that agree are averaged, and of two that do not the outer one is
  // kept: 100 and 101 give 100.5, while 300 and 320 give 320. The second case swaps the two pairs
  // and must give the same range.
  const Case cases[] = {
      {100, 101.9, 500, 503, 1, 100.95, 501.5},
      {500, 503, 100, 101.9, 1, 100.95, 501.5},
      {100, 300, 101, 303, 2, 100.5, 301.5},
      {100, 101, 300, 320, 3, 100.5, 320},
      {100, 120, 300, 302, 4, 100, 301},
      {100, 300, 102, 320, 5, 101, 320},
      {100, 300, 120, 302, 6, 100, 301},
      {100, 300, 302, 101, 7, 100.5, 301},
      {100, 300, 320, 101, 8, 100.5, 320},
      {100, 300, 302, 120, 9, 100, 301},
      {100, 105, 300, 305, 10, 105, 300},  /* differences of exactly 5: neither agree nor apart */
      {100, 140, 260, 300, 10, 100, 300},  /* scattered */
  };
  for (const auto& c : cases) {
    // Reset for each case, so a result left from the previous one cannot pass.
    double L = 0, R = 0;
    const int row = MCDPairCropRange(c.A1, c.A2, c.B1, c.B2, 15, &L, &R);
    EXPECT_EQ(row, c.row) << c.A1 << " " << c.A2 << " " << c.B1 << " " << c.B2;
    EXPECT_DOUBLE_EQ(L, c.L);
    EXPECT_DOUBLE_EQ(R, c.R);
  }
  /* row 10 drops an outlier within 1.3 mm of its neighbour */
  double L, R;
  // The outer gaps are 12 and 10, both below the 15 passed in, so 100 and 300 are dropped and the
  // inner values remain.
  EXPECT_EQ(MCDPairCropRange(100, 112, 290, 300, 15, &L, &R), 10);
  EXPECT_DOUBLE_EQ(L, 112);
  EXPECT_DOUBLE_EQ(R, 290);
  // Here both gaps are 16, just above 15, so the outermost values stay.
  EXPECT_EQ(MCDPairCropRange(100, 116, 284, 300, 15, &L, &R), 10);
  EXPECT_DOUBLE_EQ(L, 100);
  EXPECT_DOUBLE_EQ(R, 300);
}

TEST(MCDRoundCropRange, Table) {
  struct Case {
    double L, R;
    int limit, str, end;
  };
  // The start is rounded and the end is one past the rounded R: 99.2 gives 100 and 99.5 gives 101.
  // R = 999.3 rounds to 999, the last index below the limit, and gets no extra one. A start of
  // -3.7 gives -3, as adding 0.5 and truncating does, and is not raised to 0.
  const Case cases[] = {{10.5, 99.2, 1000, 11, 100}, {10.49, 99.5, 1000, 10, 101}, {0, 999.3, 1000, 0, 999},
                        {0, 999.5, 1000, 0, 1001},    {0, 998.2, 1000, 0, 999},    {-3.7, 20, 1000, -3, 21}};
  for (const auto& c : cases) {
    int s = 0, e = 0;
    MCDRoundCropRange(c.L, c.R, c.limit, &s, &e);
    EXPECT_EQ(s, c.str) << c.L;
    EXPECT_EQ(e, c.end) << c.R;
  }
}

TEST(MCDEdgeThresholds, Table) {
  struct Case {
    int BackgroundColor, level, white, upperIn, lowerIn;
    int upper, lower, c0;
  };
  // With background 0 the upper threshold becomes 0 and the lower follows the level: 26 and 30 are
  // kept, 45 is cut to 40, and 25 is replaced by 40. With whiteTracer set, 61 is kept and 60
  // becomes 100. Background 100 leaves both thresholds as given. The last column depends on
  // whiteTracer: 3 when set, otherwise 5.
  const Case cases[] = {{0, 30, 0, 90, 70, 0, 30, 5},    {0, 45, 0, 90, 70, 0, 40, 5},  {0, 26, 0, 1, 2, 0, 26, 5},
                        {0, 25, 0, 1, 2, 0, 40, 5},      {0, 61, 1, 1, 2, 0, 61, 3},    {0, 60, 1, 1, 2, 0, 100, 3},
                        {100, 100, 0, 120, 80, 120, 80, 5}};
  for (const auto& c : cases) {
    MCDEdgeWork w;
    w.BackgroundColor = c.BackgroundColor;
    w.background_level = c.level;
    w.whiteTracer = c.white;
    // Both gradient fields are input and output, so they must be filled before the call; the
    // background 100 row expects these very values back.
    w.Diff_gradient_upper = c.upperIn;
    w.Diff_gradient = c.lowerIn;
    MCDEdgeThresholds(&w);
    EXPECT_EQ(w.Diff_gradient_upper, c.upper) << c.level;
    EXPECT_EQ(w.Diff_gradient, c.lower) << c.level;
    EXPECT_EQ(w.c0, c.c0) << c.level;
  }
}

}  // namespace
