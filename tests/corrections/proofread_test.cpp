/*
 * proofread_test.cpp - measurement of magnification charts
 *
 *   Charts     24-mm grids drawn at 150 .. 600 dpi, both chart types, with
 *              scale errors up to 1 %, slight blur and noise: origin, line
 *              positions, block corners and sizes within 1 px of the drawn
 *              lines; u and the variation tables as the sizes imply
 *   Cases      the 300-dpi type-2 origin window, the 1200-pixel column walk,
 *              a blank chart, a small chart, chart type 3, resolution 250,
 *              ImageChannel 0
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bgalloc_fail.h"
#include "corrections/improofread.h"
#include "frame/log.h"
#include "support/normal_draws.h"
#include "support/settings_files.h"

namespace {

IMProofreadResult gLast;
int gCalls = 0;
void Observe(const IMProofreadResult& r) {
  gLast = r;
  ++gCalls;
}

struct Chart {
  int w = 0, h = 0, res = 0;
  std::vector<double> xs, ys;  // drawn line centres
  std::vector<uint8_t> px;
};

/* Lines from (x0, y0) every pitch x (1 + ex) and pitch x (1 + ey); the page
 * ends half a half-pitch after line K (columns) and L (rows). */
Chart DrawChart(int res, double x0, double y0, double ex, double ey, int K, int L, double blur, double noise,
                uint32_t seed) {
  Chart c;
  c.res = res;
  const double P = res / 25.4 * 24, h = int(std::ceil(P)) / 2;
  for (int k = 0; k <= K; ++k) c.xs.push_back(x0 + k * P * (1 + ex));
  for (int k = 0; k <= L; ++k) c.ys.push_back(y0 + k * P * (1 + ey));
  c.w = int(c.xs.back() + h / 2);
  c.h = int(c.ys.back() + h / 2);
  // lines about a third of a millimetre wide, darkest along their middle
  const double half = res / 150.0;
  auto cover = [&](double v, const std::vector<double>& lines) {
    double best = 0;
    for (double L0 : lines) best = std::max(best, std::clamp(1 - std::fabs(v - L0) / half, 0.0, 1.0));
    return best;
  };
  std::vector<double> cx(size_t(c.w)), cy(size_t(c.h));
  for (int x = 0; x < c.w; ++x) cx[size_t(x)] = cover(x, c.xs);
  for (int y = 0; y < c.h; ++y) cy[size_t(y)] = cover(y, c.ys);
  std::vector<double> f(size_t(c.w) * c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) f[size_t(y) * c.w + x] = 245 - 215 * std::max(cx[size_t(x)], cy[size_t(y)]);
  if (blur > 0) {  // a 3 x 3 box mixed in
    std::vector<double> g = f;
    // a box clear of every line holds paper only: its mix is worked out once
    auto clear = [](const std::vector<double>& cover) {
      std::vector<uint8_t> z(cover.size(), 0);
      for (size_t i = 1; i + 1 < cover.size(); ++i) z[i] = cover[i - 1] == 0 && cover[i] == 0 && cover[i + 1] == 0;
      return z;
    };
    const std::vector<uint8_t> clearX = clear(cx), clearY = clear(cy);
    double paperSum = 0;
    for (int i = 0; i < 9; ++i) paperSum += 245.0;
    const double paperMix = (1 - blur) * 245.0 + blur * paperSum / 9;
    for (int y = 1; y + 1 < c.h; ++y)
      for (int x = 1; x + 1 < c.w; ++x) {
        if (clearY[size_t(y)] && clearX[size_t(x)]) {
          g[size_t(y) * c.w + x] = paperMix;
          continue;
        }
        double s = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) s += f[size_t(y + dy) * c.w + x + dx];
        g[size_t(y) * c.w + x] = (1 - blur) * f[size_t(y) * c.w + x] + blur * s / 9;
      }
    f = std::move(g);
  }
  std::mt19937 rng(seed);
  NormalDraws n(0, noise > 0 ? noise : 1);
  c.px.resize(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double v = f[i] + (noise > 0 ? n(rng) : 0);
    c.px[i] = uint8_t(std::clamp(std::lround(v), 1L, 254L));  // never 0: that is a corner mark
  }
  return c;
}

const int kStart[5][2][2] = {{{80, 100}, {96, 110}},   {{108, 136}, {128, 153}}, {{134, 213}, {204, 227}},
                             {{186, 285}, {256, 293}}, {{302, 428}, {420, 481}}};
int Index(int res) { return res == 150 ? 0 : res == 200 ? 1 : res == 300 ? 2 : res == 400 ? 3 : 4; }

class Proofread : public ::testing::Test {
 protected:
  void SetUp() override {
    IMProofreadReset();
    IMProofreadSetObserver(Observe);
    gCalls = 0;
    gLast = IMProofreadResult();
  }
  void TearDown() override { IMProofreadSetObserver(nullptr); }
};

TEST_F(Proofread, ChartsAtEveryResolution) {
  int k = 0;
  for (int res : {150, 200, 300, 400, 600}) {
    for (int type : {1, 2}) {
      const double ex = (k % 3 - 1) * 0.01, ey = ((k + 1) % 3 - 1) * 0.007;
      const int S = int(res / 25.4 * 24) / 2;
      const double x0 = kStart[Index(res)][type - 1][0] + S * 0.45;
      const double y0 = kStart[Index(res)][type - 1][1] + S * 0.55;
      const int K = res >= 400 ? 3 : 5, L = res >= 400 ? 3 : 6;
      const Chart c = DrawChart(res, x0, y0, ex, ey, K, L, 0.5, 3, uint32_t(res + type));
      ++k;
      gCalls = 0;
      ASSERT_EQ(Proofread_Main(c.px.data(), c.w, c.h, 1 + k % 3, res, uint8_t(type)), 0) << res << " " << type;
      ASSERT_EQ(gCalls, 1);
      const IMProofreadResult& r = gLast;
      const std::string at = std::to_string(res) + " dpi type " + std::to_string(type);
      EXPECT_NEAR(r.Xo, c.xs[0], 1.0) << at;
      EXPECT_NEAR(r.Yo, c.ys[0], 1.0) << at;
      ASSERT_EQ(r.X, K + 1) << at;
      ASSERT_EQ(r.Y, L + 1) << at;
      EXPECT_EQ(r.columns[0], 0);
      EXPECT_EQ(r.rows[0], 0);
      for (int i = 1; i < r.X; ++i) EXPECT_NEAR(r.columns[size_t(i)], c.xs[size_t(i - 1)], 1.0) << at << " col " << i;
      for (int i = 1; i < r.Y; ++i) EXPECT_NEAR(r.rows[size_t(i)], c.ys[size_t(i - 1)], 1.0) << at << " row " << i;
      EXPECT_NEAR(r.rightEdge, c.xs.back(), 1.0) << at;
      EXPECT_NEAR(r.bottomEdge, c.ys.back(), 1.0) << at;
      // block corners, sizes and variations
      const double P = res / 25.4 * 24;
      int wide = 0, tall = 0, narrow = 0, shortCount = 0;
      for (int n = 0; n < r.N; ++n) {
        const int row = n / r.X, col = n % r.X;
        EXPECT_EQ(r.BIX[size_t(n)], r.columns[size_t(col)]) << at << " block " << n;
        EXPECT_EQ(r.BIY[size_t(n)], r.rows[size_t(row)]) << at << " block " << n;
        const double left = col == 0 ? 0 : c.xs[size_t(col - 1)], right = c.xs[size_t(col)];
        const double top = row == 0 ? 0 : c.ys[size_t(row - 1)], bottom = c.ys[size_t(row)];
        EXPECT_NEAR(r.BWX[size_t(n)], right - left, 1.5) << at << " block " << n;
        EXPECT_NEAR(r.BHY[size_t(n)], bottom - top, 1.5) << at << " block " << n;
        (r.BWX[size_t(n)] > P ? wide : narrow) += 1;
        (r.BHY[size_t(n)] > P ? tall : shortCount) += 1;
      }
      const int u = wide + tall < narrow + shortCount ? int(P) : int(P) + 1;
      EXPECT_EQ(r.u, u) << at;
      EXPECT_EQ(r.totalPixels, int64_t(r.N) * u * u);
      for (int n = 0; n < r.N; ++n) {
        EXPECT_EQ(r.HVD[size_t(n)], r.BWX[size_t(n)] - u);
        EXPECT_EQ(r.VVD[size_t(n)], r.BHY[size_t(n)] - u);
      }
      // interior blocks carry the drawn scale error
      const int inner = 1 * r.X + 2;
      EXPECT_NEAR(r.HVD[size_t(inner)], P * (1 + ex) - u, 1.5) << at;
      EXPECT_NEAR(r.VVD[size_t(inner)], P * (1 + ey) - u, 1.5) << at;
    }
  }
}

TEST_F(Proofread, OriginWindowAndColumnWalk) {
  // 300 dpi, type 2: the vertical line is sought on row 368 over columns
  // 204 .. 348, the horizontal one on column 345 over rows 227 .. 371
  const int w = 1200, h = 1000;
  std::vector<uint8_t> chart(size_t(w) * h, 250);
  chart[size_t(368) * w + 348] = 40;  // last column of the window
  chart[size_t(368) * w + 349] = 10;  // just outside: not seen
  chart[size_t(368) * w + 203] = 10;
  chart[size_t(371) * w + 345] = 40;  // last row of the window
  chart[size_t(372) * w + 345] = 10;
  ASSERT_EQ(Proofread_Main(chart.data(), w, h, 1, 300, 2), 0);
  EXPECT_EQ(gLast.Xo, 348);
  EXPECT_EQ(gLast.Yo, 371);
  EXPECT_EQ(gLast.searchWindow, 5);
  // lines at 300, 584 and 868 across a chart 1200 wide: X = 4
  std::fill(chart.begin(), chart.end(), 250);
  for (int y = 0; y < h; ++y)
    for (int x : {300, 584, 868}) chart[size_t(y) * w + x] = 30;
  for (int x = 0; x < w; ++x) chart[size_t(300) * w + x] = 30;
  ASSERT_EQ(Proofread_Main(chart.data(), w, h, 1, 300, 2), 0);
  EXPECT_EQ(gLast.X, 4);
  EXPECT_EQ(gLast.columns, (std::vector<int32_t>{0, 300, 584, 868}));
  EXPECT_EQ(gLast.pitch, 284);
}

TEST_F(Proofread, RefusalsAndBlankCharts) {
  ScratchDir logs;
  SetDebugSettings(3, logs.path().c_str());
  std::vector<uint8_t> blank(size_t(1500) * 1800, 255);
  // a blank chart ends its walks at once
  EXPECT_EQ(Proofread_Main(blank.data(), 1500, 1800, 1, 300, 1), 0);
  EXPECT_EQ(gLast.X, 2);
  EXPECT_EQ(gLast.Y, 2);
  // too small for the origin search: start + S + w
  EXPECT_EQ(Proofread_Main(blank.data(), 134 + 141 + 4, 1800, 1, 300, 1), -4003);
  EXPECT_EQ(Proofread_Main(blank.data(), 1500, 213 + 141 + 4, 1, 300, 1), -4003);
  EXPECT_EQ(Proofread_Main(blank.data(), 134 + 141 + 5, 213 + 141 + 5, 1, 300, 1), 0);
  // too small for the walks: the origin plus half a pitch lies outside
  std::vector<uint8_t> small(size_t(300) * 400, 250);
  for (int y = 0; y < 400; ++y) small[size_t(y) * 300 + 270] = 20;
  for (int x = 0; x < 300; ++x) small[size_t(300) * 300 + x] = 20;
  EXPECT_EQ(Proofread_Main(small.data(), 300, 400, 1, 300, 1), -4003);
  // chart type 3, 250 dpi
  const std::string before = ReadTextFile(logs.file("DebugLog.Log"));
  EXPECT_EQ(Proofread_Main(blank.data(), 1500, 1800, 1, 300, 3), -4002);
  const std::string after = ReadTextFile(logs.file("DebugLog.Log")).substr(before.size());
  EXPECT_NE(after.find("Proofread_Main start"), std::string::npos);
  EXPECT_NE(after.find("no chart tpye error!"), std::string::npos);
  EXPECT_EQ(after.find("Proofread_Main end"), std::string::npos);
  EXPECT_EQ(Proofread_Main(blank.data(), 1500, 1800, 1, 250, 1), -4002);
  // ImageChannel 0: measured, nothing stored
  const Chart c = DrawChart(200, 108 + 60, 136 + 50, 0, 0, 4, 4, 0, 0, 1);
  gCalls = 0;
  EXPECT_EQ(Proofread_Main(c.px.data(), c.w, c.h, 0, 200, 1), 0);
  EXPECT_EQ(gCalls, 1);
  EXPECT_TRUE(gLast.BIX.empty());
  EXPECT_EQ(gLast.X, 5);
  EXPECT_NE(ReadTextFile(logs.file("DebugLog.Log")).find("no support ImageChannel"), std::string::npos);
  SetDebugSettings(0, "");
  // two calls at one resolution measure afresh
  EXPECT_EQ(Proofread_Main(c.px.data(), c.w, c.h, 2, 200, 1), 0);
  const IMProofreadResult first = gLast;
  EXPECT_EQ(Proofread_Main(c.px.data(), c.w, c.h, 2, 200, 1), 0);
  EXPECT_EQ(gLast.BWX, first.BWX);
  EXPECT_EQ(gLast.HVD, first.HVD);
}

/* Every allocation of a measurement refused in turn: the 18 tables of the
 * resolution, the corner, column and row arrays and the work copy each give
 * -4001; nothing is left allocated. */
TEST_F(Proofread, EveryRefusedAllocation) {
  const Chart c = DrawChart(200, 108 + 60, 136 + 50, 0, 0, 4, 4, 0, 0, 1);
  BgFailAllocation(0);
  ASSERT_EQ(Proofread_Main(c.px.data(), c.w, c.h, 2, 200, 1), 0);
  const int total = BgFailAllocation(0);
  ASSERT_GE(total, 23);
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(testing::Message() << "refused " << n << " of " << total);
    BgFailAllocation(n);
    EXPECT_EQ(Proofread_Main(c.px.data(), c.w, c.h, 2, 200, 1), -4001);
    EXPECT_EQ(BgLiveAllocations(), 0);
  }
  BgFailAllocation(0);
}

}  // namespace
