/* The generated feeder scans draw what their truth says. */
#include <gtest/gtest.h>

#include <cmath>

#include "support/feeder_page.h"

namespace {

/* The block whose interior (shrunk by `inset` inches) holds the document point. */
const FeederBlock* BlockAt(const FeederPage& p, double u, double v, double inset) {
  for (const auto& b : p.blocks)
    if (u >= b.u0 + inset && u < b.u1 - inset && v >= b.v0 + inset && v < b.v1 - inset) return &b;
  return nullptr;
}
bool NearBlock(const FeederPage& p, double u, double v, double gap) {
  for (const auto& b : p.blocks)
    if (u >= b.u0 - gap && u < b.u1 + gap && v >= b.v0 - gap && v < b.v1 + gap) return true;
  return false;
}

TEST(FeederPage, CornersAreTheTurnedDocument) {
  FeederPageSpec s;
  s.dpi = 150;
  s.dpiY = 300;
  s.angleDeg = 4.0;
  s.docCxIn = 1.4;
  const FeederPage p = MakeFeederPage(s);
  EXPECT_EQ(p.w, 450);
  EXPECT_EQ(p.h, 1200);
  /* in inches the corners span the document's width and height */
  auto in = [&](int k, int c) { return p.corners[k][c] / (c == 0 ? p.dpiX : p.dpiY); };
  EXPECT_NEAR(std::hypot(in(1, 0) - in(0, 0), in(1, 1) - in(0, 1)), s.docWIn, 1e-9);
  EXPECT_NEAR(std::hypot(in(3, 0) - in(0, 0), in(3, 1) - in(0, 1)), s.docHIn, 1e-9);
  EXPECT_NEAR(std::atan2(in(1, 1) - in(0, 1), in(1, 0) - in(0, 0)) * 180 / M_PI, 4.0, 1e-9);
  EXPECT_NEAR((in(0, 0) + in(2, 0)) / 2, 1.4, 1e-9);
  EXPECT_NEAR((in(0, 1) + in(2, 1)) / 2, 2.0, 1e-9);
  for (const auto& q : p.Outline(3.0)) EXPECT_NEAR(p.SignedDistance(q.first, q.second), 0.0, 1e-6);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.SignedDistance(p.corners[k][0], p.corners[k][1]), 0.0, 1e-6);
  EXPECT_GT(p.SignedDistance(p.cx, p.cy), 0);
  EXPECT_LT(p.SignedDistance(1, 1), 0);
}

/* Without blur and noise every pixel away from an outline is exactly its colour. */
TEST(FeederPage, CleanPagesDrawTheirTruthInEveryChannelOrder) {
  struct Case {
    int channels, seq, backing;
    double angle;
  } cases[] = {{1, 0, 20, 3.0}, {3, 0, 128, -2.5}, {3, 1, 235, 0.0}, {3, 3, 20, 7.0},
               {4, 2, 128, 1.0}, {4, 4, 20, -6.0}, {4, 5, 235, 0.5}};
  for (const Case& c : cases) {
    FeederPageSpec s;
    s.dpi = 100;
    s.channels = c.channels;
    s.seq = c.seq;
    s.backing = c.backing;
    s.angleDeg = c.angle;
    s.blurPasses = 0;
    s.noiseSigma = 0;
    s.seed = 3 + c.seq;
    const FeederPage p = MakeFeederPage(s);
    ASSERT_EQ(p.bpl, p.w * c.channels);
    ASSERT_GE(p.blocks.size(), 20u);
    int colourSeen = 0, textSeen = 0;
    for (int j = 0; j < p.h; ++j)
      for (int i = 0; i < p.w; ++i) {
        const double d = p.SignedDistance(i + 0.5, j + 0.5);
        int r, g, b;
        p.Get(i, j, &r, &g, &b);
        if (c.channels == 4) {
          int pr, pgp, pb;
          p.ChannelPositions(&pr, &pgp, &pb);
          const int x = 6 - pr - pgp - pb; /* the fourth byte's position */
          ASSERT_EQ(p.Row(j)[i * 4 + x], 255);
        }
        if (d < -0.5) {
          ASSERT_EQ(r, c.backing) << i << "," << j;
          ASSERT_EQ(g, c.backing);
          ASSERT_EQ(b, c.backing);
          continue;
        }
        if (d < 1.0) continue;
        double u, v;
        p.ToDocument(i + 0.5, j + 0.5, &u, &v);
        const FeederBlock* blk = BlockAt(p, u, v, 1.5 / s.dpi);
        if (blk) {
          const int er = blk->r, eg = blk->g, eb = blk->b;
          if (c.channels == 1) {
            const int l = (306 * er + 601 * eg + 116 * eb + 512) >> 10;
            ASSERT_EQ(r, l);
          } else {
            ASSERT_EQ(r, er);
            ASSERT_EQ(g, eg);
            ASSERT_EQ(b, eb);
          }
          (er == eg && eg == eb) ? ++textSeen : ++colourSeen;
        } else if (!NearBlock(p, u, v, 1.5 / s.dpi)) {
          ASSERT_EQ(r, 240) << i << "," << j;
          ASSERT_EQ(g, 240);
          ASSERT_EQ(b, 240);
        }
      }
    EXPECT_GT(colourSeen, 100);
    EXPECT_GT(textSeen, 100);
  }
}

/* Blur and noise keep the levels: backing and paper means stay, the spread is sigma. */
TEST(FeederPage, NoiseHasItsSigmaAndLevelsStay) {
  FeederPageSpec s;
  s.dpi = 200;
  s.channels = 3;
  s.backing = 128;
  s.angleDeg = 1.5;
  s.noiseSigma = 2.5;
  const FeederPage p = MakeFeederPage(s);
  double sb = 0, sb2 = 0, sp = 0;
  long nb = 0, np = 0;
  for (int j = 0; j < p.h; ++j)
    for (int i = 0; i < p.w; ++i) {
      const double d = p.SignedDistance(i + 0.5, j + 0.5);
      int r, g, b;
      p.Get(i, j, &r, &g, &b);
      if (d < -3) {
        sb += g, sb2 += double(g) * g, ++nb;
      } else if (d > 3) {
        double u, v;
        p.ToDocument(i + 0.5, j + 0.5, &u, &v);
        if (!NearBlock(p, u, v, 3.0 / s.dpi)) sp += r, ++np;
      }
    }
  ASSERT_GT(nb, 10000);
  ASSERT_GT(np, 10000);
  const double mean = sb / nb, sd = std::sqrt(sb2 / nb - mean * mean);
  EXPECT_NEAR(mean, 128.0, 0.2);
  EXPECT_NEAR(sd, 2.5, 0.25);
  EXPECT_NEAR(sp / np, 240.0, 0.2);
  /* the same settings draw the same scan */
  EXPECT_EQ(MakeFeederPage(s).px, p.px);
  s.seed = 2;
  EXPECT_NE(MakeFeederPage(s).px, p.px);
}

TEST(FeederPage, RowPointersAreTheRows) {
  FeederPageSpec s;
  s.dpi = 100;
  const FeederPage p = MakeFeederPage(s);
  const auto rows = p.RowPointers(10, 5);
  ASSERT_EQ(rows.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i], p.Row(10 + i));
}

}  // namespace

TEST(FeederPage, RoundedCornersFollowTheirArc) {
  FeederPageSpec s;
  s.dpi = 200;
  s.docWIn = 2.0, s.docHIn = 1.5;
  s.angleDeg = 0;
  s.cornerRadiusIn = 0.25;
  const FeederPage p = MakeFeederPage(s);
  double u0x, u0y; /* the document's top-left corner in the scan */
  u0x = p.corners[0][0], u0y = p.corners[0][1];
  /* the corner point itself lies outside, 0.25 (sqrt 2 - 1) inch from the arc */
  EXPECT_NEAR(p.SignedDistance(u0x, u0y), -0.25 * (std::sqrt(2.0) - 1) * 200, 1e-6);
  /* the arc's middle lies on the outline; a point on the straight edge is
   * as far inside as without rounding */
  const double m = 0.25 * (1 - std::sqrt(0.5)) * 200;
  EXPECT_NEAR(p.SignedDistance(u0x + m, u0y + m), 0, 1e-6);
  EXPECT_NEAR(p.SignedDistance(u0x + 100, u0y + 10), 10, 1e-6);
  EXPECT_NEAR(p.SignedDistance(u0x + 10, u0y + 150), 10, 1e-6);
  /* and the scan shows the backing there */
  EXPECT_LT(p.px[static_cast<size_t>(std::lround(u0y + 2)) * p.bpl + static_cast<size_t>(std::lround(u0x + 2))], 60);
}
