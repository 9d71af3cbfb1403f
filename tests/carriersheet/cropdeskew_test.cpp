// Clearing the carrier sheet's own edges from the edge map, and the check of
// the strips beside a border against the sheet's level.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "carriersheet/cdcscropdeskew.h"

namespace {

struct Map {
  int W, H;
  std::vector<uint8_t> lum, edge;
};

Map Make(int W, int H) {
  Map m{W, H, std::vector<uint8_t>((size_t)W * H), std::vector<uint8_t>((size_t)W * H)};
  uint32_t v = 7;
  for (size_t i = 0; i < m.lum.size(); ++i) {
    v = v * 1103515245u + 12345u;
    m.lum[i] = (uint8_t)(100 + ((v >> 16) % 60));  // around the sheet level 120
    m.edge[i] = (uint8_t)(0xF0 | ((v >> 8) & 0x0F));
  }
  return m;
}

int Off(int64_t q, int64_t d) { return (int)((q * d + 2048) >> 12); }

// The four areas cleared one after another, written out plainly.
void Serial(Map& m, int R, int cropL, double angle, int cropR, int cropB, const int X[4], const int Y[4], int lx,
            int ly, int rx, int ry, int marks, int level, int tol) {
  const int64_t q = (int64_t)(-std::tan(angle * 0.01745329) * 4096 + 0.5);
  const int e4 = (int)(R * 0.04 + 0.5), e8 = (int)(R * 0.08 + 0.5), e20 = (int)(R * 0.2 + 0.5);
  auto E = [&](int x, int y) -> uint8_t& { return m.edge[(size_t)y * m.W + x]; };
  for (int x = 0; x < m.W; ++x)  // top
    for (int y = 0; y < m.H && y < Y[0] + e4 + Off(q, x - X[0]); ++y) E(x, y) = 0;
  int xl0 = std::max(lx + Off(-q, Y[1] - ly), X[1]) + (cropL ? e8 : -e20);
  for (int y = 0; y < m.H; ++y) {  // left
    const int xl = xl0 + Off(-q, y - Y[1]);
    if (marks)
      for (int x = std::max(xl + 1, 0); x < m.W / 2; ++x)
        if (std::abs(m.lum[(size_t)y * m.W + x] - level) < tol) E(x, y) &= 0xCF;
    for (int x = 0; x <= xl && x < m.W; ++x) E(x, y) = 0;
  }
  int xr0 = std::min(rx + Off(-q, Y[2] - ry), X[2]) + (cropR ? -e8 : e20);
  for (int y = 0; y < m.H; ++y) {  // right
    const int xr = xr0 + Off(-q, y - Y[2]);
    if (marks)
      for (int x = std::min(xr - 1, m.W - 1); x > m.W / 2; --x)
        if (std::abs(m.lum[(size_t)y * m.W + x] - level) < tol) E(x, y) &= 0xCF;
    for (int x = std::max(xr, 0); x < m.W; ++x) E(x, y) = 0;
  }
  if (cropB)
    for (int x = 0; x < m.W; ++x)  // bottom
      for (int y = std::max(0, Y[3] - e4 + Off(q, x - X[3]) + 1); y < m.H; ++y) E(x, y) = 0;
}

TEST(CarrierSheetRemoveEdge, SameAsTheAreasOneAfterAnother) {
  struct Case {
    double angle;
    int cropL, cropR, cropB, marks;
  } cases[] = {{0, 1, 1, 1, 1}, {1.5, 1, 0, 1, 1}, {-2, 0, 1, 0, 1}, {0.7, 0, 0, 1, 0}, {-0.4, 1, 1, 1, 1}};
  const int X[4] = {150, 40, 260, 150}, Y[4] = {30, 120, 110, 330};
  for (const Case& c : cases)
    for (int threads : {1, 8}) {
      SCOPED_TRACE(::testing::Message() << "angle " << c.angle << " threads " << threads);
      Map a = Make(300, 400), b = a;
      Serial(a, 100, c.cropL, c.angle, c.cropR, c.cropB, X, Y, 35, 60, 265, 60, c.marks, 120, 20);
      omp_set_num_threads(threads);
      cdcsCSRemoveEdge(b.lum.data(), b.edge.data(), 300, 400, 300, 300, 100, c.cropL, c.angle, c.cropR, c.cropB, X,
                       Y, 35, 60, 265, 60, c.marks, 120, 20);
      omp_set_num_threads(omp_get_num_procs());
      ASSERT_EQ(a.edge, b.edge);
    }
}

TEST(CarrierSheetRemoveEdge, StraightSheet) {
  Map m = Make(200, 300);
  for (auto& e : m.edge) e = 0xC0;
  const int X[4] = {100, 30, 170, 100}, Y[4] = {20, 100, 100, 250};
  // left searched again: 0.08 in inside the border; right not: 0.2 in outside
  cdcsCSRemoveEdge(m.lum.data(), m.edge.data(), 200, 300, 200, 200, 100, 1, 0.0, 0, 1, X, Y, 25, 20, 175, 20, 0, 0, 0);
  auto E = [&](int x, int y) { return m.edge[(size_t)y * 200 + x]; };
  EXPECT_EQ(E(100, 23), 0);     // above the top moved 0.04 in down
  EXPECT_EQ(E(100, 24), 0xC0);
  EXPECT_EQ(E(38, 100), 0);     // left border 30 + 8
  EXPECT_EQ(E(39, 100), 0xC0);
  EXPECT_EQ(E(189, 100), 0xC0);  // right border 170 + 20
  EXPECT_EQ(E(190, 100), 0);
  EXPECT_EQ(E(100, 246), 0xC0);  // bottom moved 0.04 in up
  EXPECT_EQ(E(100, 247), 0);
  // the sheet's side line lies inside the border point: the border point wins
  Map n = Make(200, 300);
  for (auto& e : n.edge) e = 0xC0;
  cdcsCSRemoveEdge(n.lum.data(), n.edge.data(), 200, 300, 200, 200, 100, 0, 0.0, 0, 0, X, Y, 60, 20, 140, 20, 0, 0, 0);
  EXPECT_EQ(n.edge[100 * 200 + 40], 0);  // 60 - 20, the line itself cleared
  EXPECT_EQ(n.edge[100 * 200 + 41], 0xC0);
  EXPECT_EQ(n.edge[280 * 200 + 100], 0xC0);  // no bottom clearing
  // refusals leave the map alone
  Map o = Make(50, 50);
  const auto before = o.edge;
  cdcsCSRemoveEdge(o.lum.data(), o.edge.data(), 50, 50, 50, 40, 100, 1, 0.0, 1, 1, X, Y, 0, 0, 0, 0, 0, 0, 0);
  cdcsCSRemoveEdge(nullptr, o.edge.data(), 50, 50, 50, 50, 100, 1, 0.0, 1, 1, X, Y, 0, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(o.edge, before);
}

TEST(CarrierSheetCheckBackground, Strips) {
  const int W = 100, H = 60;
  std::vector<uint8_t> lum((size_t)W * H, 200), mask((size_t)W * H, 255);
  // sheet level 120 inside [30, 70); outside the sheet 200
  for (int y = 0; y < H; ++y)
    for (int x = 30; x < 70; ++x) lum[(size_t)y * W + x] = 120;
  CDCInfo info{};
  info.pSmpImageLum = lum.data();
  info.nSmpStride = W;
  info.SampleWidth = W;
  info.SampleHeight = H;
  info.nBorderPos_L_X = 30, info.nBorderPos_L_Y = 20;
  info.nBorderPos_R_X = 69, info.nBorderPos_R_Y = 20;
  struct Case {
    int doCheck, level, tol, left, right, wantL, wantR, wantOL, wantOR;
  } cases[] = {
      {1, 120, 20, 1, 1, 1, 1, 0, 0},   // inside matches the sheet, outside does not
      {1, 200, 20, 1, 1, 0, 0, 1, 1},   // the other way round
      {0, 200, 20, 1, 1, 1, 1, 1, 1},   // no check
      {1, 200, 20, 0, 1, 0, 0, 1, 1},   // left flag off: left side not looked at
      {1, 140, 20, 1, 1, 0, 0, 0, 0},   // differs by exactly the tolerance
  };
  for (const Case& c : cases) {
    int l = c.left, r = c.right, ol = 1, orr = 1;
    cdcsCheckCSBackground(&info, c.doCheck, c.level, c.tol, &l, &r, &ol, &orr, 6, 5);
    EXPECT_EQ(l, c.wantL) << c.level;
    EXPECT_EQ(r, c.wantR) << c.level;
    EXPECT_EQ(ol, c.wantOL) << c.level;
    EXPECT_EQ(orr, c.wantOR) << c.level;
  }
  // a mask that hides the outside strips: only the inside is judged
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (x < 30 || x >= 70) mask[(size_t)y * W + x] = 0;
  info.pROIOrigin = mask.data();
  info.nROIStride = W;
  int l = 1, r = 1, ol = 1, orr = 1;
  cdcsCheckCSBackground(&info, 1, 120, 20, &l, &r, &ol, &orr, 6, 5);
  EXPECT_EQ(l, 1); EXPECT_EQ(r, 1); EXPECT_EQ(ol, 1); EXPECT_EQ(orr, 1);
  cdcsCheckCSBackground(nullptr, 1, 120, 20, &l, &r, nullptr, nullptr, 6, 5);
}

}  // namespace
