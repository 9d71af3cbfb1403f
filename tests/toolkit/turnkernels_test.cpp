// The deskew walk's run kernel against the plain formula, pixel by pixel,
// on every instruction set the build made: random small pages of every
// pixel format, angles both ways (the runs cross source rows inside a
// block), runs that end on the last column, and arbitrary output picks;
// and runs as long as a page's rows, at the usual small angles and steeper
// ones, from the left edge to the last column and shorter ones inside.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "toolkit/turnkernels.h"

namespace {

struct Case {
  int sc, dc;
};

struct Source {
  int W = 0, H = 0, sc = 1;
  std::vector<uint8_t> px;
  std::vector<const uint8_t*> table;  // rows -2 .. H, the last repeating H - 1
  const uint8_t* const* rows() const { return table.data() + 2; }
};

// A scan-like page: a smooth shade, ink strokes and noise, rows packed
// tight (the kernel must not read past a row's last pixel).
Source MakeSource(std::mt19937& rng, int W, int H, int sc) {
  Source s;
  s.W = W;
  s.H = H;
  s.sc = sc;
  s.px.resize(size_t(W) * H * sc);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < sc; ++c) {
        int v = 200 - x / 3 + 20 * c + noise(rng);
        if ((x / 5 + y / 7) % 9 == 0) v = 30 + noise(rng);
        s.px[(size_t(y) * W + x) * sc + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  for (int y = -2; y <= H; ++y) s.table.push_back(s.px.data() + size_t(std::clamp(y, 0, H - 1)) * W * sc);
  return s;
}

uint8_t Reference(const Source& s, int X, int Y, int pick) {
  if (pick < 0) return 0;
  const int x0 = X >> 11, y0 = Y >> 11;
  const int fx = (X >> 4) - x0 * 128, fy = (Y >> 4) - y0 * 128;
  const uint8_t* r0 = s.rows()[y0];
  const uint8_t* r1 = s.rows()[y0 + 1];
  const int c0 = x0 * s.sc, c1 = x0 + 1 < s.W ? c0 + s.sc : c0;
  return uint8_t((((128 - fx) * r1[c0 + pick] + fx * r1[c1 + pick]) * fy +
                  (128 - fy) * ((128 - fx) * r0[c0 + pick] + fx * r0[c1 + pick])) >>
                 14);
}

TEST(TurnKernels, RunsMatchThePlainFormulaOnEveryTarget) {
  const Case cases[] = {{1, 1}, {1, 3}, {1, 4}, {3, 3}, {3, 4}, {4, 3}, {4, 4}};
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::mt19937 rng(91);
    for (const Case& k : cases) {
      for (int trial = 0; trial < 40; ++trial) {
        const int W = std::uniform_int_distribution<int>(1, 90)(rng);
        const int H = std::uniform_int_distribution<int>(2, 40)(rng);
        const Source s = MakeSource(rng, W, H, k.sc);
        // Angles up to 12 degrees either way, a few exactly 0.
        const double deg = trial % 8 == 0 ? 0.0 : std::uniform_real_distribution<double>(-12, 12)(rng);
        const double r = deg * 0.01745329;
        const int Qs = (int)(sin(-r) * 2048), Qc = (int)(cos(r) * 2048);
        int pick[4];
        for (int c = 0; c < k.dc; ++c) pick[c] = std::uniform_int_distribution<int>(-1, k.sc - 1)(rng);
        // A start inside, and the longest run from it that stays inside.
        const int X0 = std::uniform_int_distribution<int>(0, W * 2048 - 1)(rng);
        const int Y0 = std::uniform_int_distribution<int>(-2 * 2048, H * 2048 - 1)(rng);
        int n = 0;
        for (;; ++n) {
          const int X = X0 + n * Qc, Y = Y0 + n * Qs;
          if (X < 0 || (X >> 11) >= W || (Y >> 11) < -2 || (Y >> 11) >= H) break;
        }
        std::vector<uint8_t> out(size_t(n) * k.dc + 1, 0xA5);
        OVTurnBilinearRun(s.rows(), W, k.sc, X0, Y0, Qc, Qs, n, pick, k.dc, out.data());
        for (int u = 0; u < n; ++u)
          for (int c = 0; c < k.dc; ++c)
            ASSERT_EQ(out[size_t(u) * k.dc + c], Reference(s, X0 + u * Qc, Y0 + u * Qs, pick[c]))
                << hwy::TargetName(target) << " sc " << k.sc << " dc " << k.dc << " W " << W << " deg " << deg
                << " pixel " << u << " byte " << c;
        EXPECT_EQ(out[size_t(n) * k.dc], 0xA5) << "wrote past the run";
      }
    }
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(TurnKernels, LongRunsMatchThePlainFormulaOnEveryTarget) {
  struct Format {
    int sc, dc;
    int pick[4];
  };
  const Format formats[] = {{1, 1, {0}},           {3, 3, {0, 1, 2}},     {3, 3, {2, 1, 0}},
                            {4, 4, {0, 1, 2, 3}},  {4, 4, {0, 1, 2, -1}}, {4, 4, {2, 1, 0, -1}},
                            {1, 3, {0, 0, 0}},     {4, 3, {0, 1, 2}}};
  // Angle 0 reads each row straight; 0.05 degree crosses a row once in the
  // run and never repeats a column; 3 degrees is a usual feeder skew.
  const double angles[] = {0, 0.05, -0.05, 3, -3, 10, -10, 12, -12};
  const int W = 1300, H = 300;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::mt19937 rng(1291);
    for (const Format& f : formats) {
      const Source s = MakeSource(rng, W, H, f.sc);
      for (double deg : angles) {
        const double r = deg * 0.01745329;
        const int Qs = (int)(sin(-r) * 2048), Qc = (int)(cos(r) * 2048);
        for (int trial = 0; trial < 4; ++trial) {
          // Trials 0 and 1 start on the left edge and run to the last
          // column; 2 and 3 are shorter runs that start and end inside.
          const bool toEnd = trial < 2;
          const int x = toEnd ? 0 : std::uniform_int_distribution<int>(0, 200)(rng);
          const int X0 = x * 2048 + std::uniform_int_distribution<int>(0, 2047)(rng);
          const int Y0 = (Qs < 0 ? H - 6 : 3) * 2048 + std::uniform_int_distribution<int>(0, 2047)(rng);
          int n = 0;
          for (;; ++n) {
            const int X = X0 + n * Qc, Y = Y0 + n * Qs;
            if (X < 0 || (X >> 11) >= W || (Y >> 11) < -2 || (Y >> 11) >= H) break;
          }
          ASSERT_GT(n, 900);
          if (toEnd) {
            ASSERT_EQ((X0 + (n - 1) * Qc) >> 11, W - 1);
          }
          if (!toEnd) n = std::uniform_int_distribution<int>(300, n - 100)(rng);
          // A guard byte on either side of the run.
          std::vector<uint8_t> buf(size_t(n) * f.dc + 2, 0xA5);
          OVTurnBilinearRun(s.rows(), W, f.sc, X0, Y0, Qc, Qs, n, f.pick, f.dc, buf.data() + 1);
          for (int u = 0; u < n; ++u)
            for (int c = 0; c < f.dc; ++c)
              ASSERT_EQ(buf[1 + size_t(u) * f.dc + c], Reference(s, X0 + u * Qc, Y0 + u * Qs, f.pick[c]))
                  << hwy::TargetName(target) << " sc " << f.sc << " dc " << f.dc << " pick " << f.pick[0] << f.pick[1]
                  << f.pick[2] << f.pick[3] << " deg "
                  << deg << " trial " << trial << " n " << n << " pixel " << u << " byte " << c;
          EXPECT_EQ(buf[0], 0xA5) << "wrote before the run";
          EXPECT_EQ(buf[buf.size() - 1], 0xA5) << "wrote past the run";
        }
      }
    }
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
