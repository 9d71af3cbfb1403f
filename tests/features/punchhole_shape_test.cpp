// Punch-hole shape tests, classification rules and the second remover on
// edge planes, rows and pages drawn by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "features/punchhole.h"
#include "frame/memory.h"
#include "orvane.h"
#include "support/punchhole_pages.h"

namespace {

struct Plane {
  int w, h;
  std::vector<uint8_t> m;
  Plane(int w_, int h_) : w(w_), h(h_), m(size_t(w_) * h_, 0) {}
  void Set(int x, int y, uint8_t v = 1) {
    if (x >= 0 && y >= 0 && x < w && y < h) m[size_t(y) * w + x] = v;
  }
  /* A 3-pixel rectangular band inside the box. */
  void Band(int l, int t, int r, int b) {
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= r; ++x)
        if (y <= t + 2 || y >= b - 2 || x <= l + 2 || x >= r - 2) Set(x, y);
  }
  /* The 3-pixel ring of a circle of diameter n with its box at (x, y). */
  void Ring(int x0, int y0, int n) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const int d = (2 * x - (n - 1)) * (2 * x - (n - 1)) + (2 * y - (n - 1)) * (2 * y - (n - 1));
        if (d <= n * n && d > (n - 6) * (n - 6)) Set(x0 + x, y0 + y);
      }
  }
};

struct Table {
  PHRCircleTable t;
  explicit Table(int w) { EXPECT_EQ(PHRBuildCircleTable(&t, w), 0); }
  ~Table() { PHRFreeCircleTable(&t); }
};

TEST(PunchHoleShapes, SquareScoreAtExactlyHalf) {
  // 20 x 20: band L = 400 - 196 = 204; 102 edge pixels pass, 101 give 0.
  for (int edges : {102, 101}) {
    Plane p(40, 40);
    int placed = 0;
    for (int y = 5; y <= 24 && placed < edges; ++y)
      for (int x = 5; x <= 24 && placed < edges; ++x)
        if (y <= 7 || y >= 22 || x <= 7 || x >= 22) {
          p.Set(x, y);
          ++placed;
        }
    const int32_t s = PHRSquareScore(PHRBox4{5, 5, 24, 24}, p.m.data(), 40, 1024, 1024);
    EXPECT_EQ(s, edges == 102 ? 1024 * 102 / 204 : 0) << edges;
  }
}

TEST(PunchHoleShapes, FindSquareSizes) {
  struct Case {
    int w, h;
    bool sameSize;  // whether a fit of exactly that size may come back
  } cases[] = {{20, 60, true}, {17, 40, false}, {40, 81, false}, {52, 52, false}, {20, 25, false}, {45, 45, true}};
  for (const Case& c : cases) {
    Plane p(200, 200);
    p.Band(50, 50, 50 + c.w - 1, 50 + c.h - 1);
    PHRBox4 f{};
    const int32_t s = PHRFindSquare(PHRBox4{50, 50, 50 + c.w - 1, 50 + c.h - 1}, p.m.data(), 200, 200, 1382, 1638, &f);
    const bool exact = s != 0 && f.right - f.left + 1 == c.w && f.bottom - f.top + 1 == c.h;
    EXPECT_EQ(exact, c.sameSize) << c.w << "x" << c.h << " score " << s;
    if (s != 0) {
      const int fw = f.right - f.left + 1, fh = f.bottom - f.top + 1;
      EXPECT_TRUE(fw >= 18 && fw <= 80 && fh >= 18 && fh <= 80) << fw << "x" << fh;
      EXPECT_TRUE((fw >= 30 || fh >= 30) && (fw <= 50 || fh <= 50)) << fw << "x" << fh;
    }
  }
}

TEST(PunchHoleShapes, DenseOuterRowsKeepTheTop) {
  for (bool dense : {false, true}) {
    Plane p(200, 200);
    p.Band(60, 65, 99, 99);  // the square's top at 65
    if (dense)
      for (int y = 50; y <= 52; ++y)
        for (int x = 0; x < 200; ++x) p.Set(x, y);  // rows y0..y0+2 of the window
    PHRBox4 f{};
    const int32_t s = PHRFindSquare(PHRBox4{60, 60, 99, 99}, p.m.data(), 200, 200, 1024, 1024, &f);
    ASSERT_NE(s, 0) << dense;
    if (dense)
      EXPECT_LE(std::abs(f.top - 60), 1);  // the candidate's top
    else
      EXPECT_LE(std::abs(f.top - 65), 1);  // the band found
  }
}

TEST(PunchHoleShapes, FindCircleDiameters) {
  Table t(200);
  // A 40 x 40 candidate with nMin 40 tries 45 down to 40.
  for (int n : {40, 45, 47}) {
    Plane p(200, 200);
    p.Ring(80 - (n - 40) / 2, 80 - (n - 40) / 2, n);
    PHRBox4 f{};
    const int32_t s = PHRFindCircle(PHRBox4{80, 80, 119, 119}, &t.t, 40, 80, p.m.data(), 200, 200, 1024, 1024, &f);
    ASSERT_GT(s, 0) << n;
    const int fw = f.right - f.left + 1;
    EXPECT_EQ(fw, std::min(n, 45)) << n;
    EXPECT_EQ(f.bottom - f.top + 1, fw);
  }
  // A full ring, but an inside fuller still: 0.
  Plane p(200, 200);
  for (int y = 80; y < 120; ++y)
    for (int x = 80; x < 120; ++x) p.Set(x, y);
  EXPECT_EQ(PHRCircleScore(80, 80, 40, &t.t, p.m.data(), 200, 512, 1024, 1024, 1024), 0);
  // Ring alone: the outline weight times a full ring.
  Plane q(200, 200);
  q.Ring(80, 80, 40);
  EXPECT_EQ(PHRCircleScore(80, 80, 40, &t.t, q.m.data(), 200, 512, 1024, 1536, 5120), 1536);
}

/* The circle score against its rule counted in full: the ring's edge
 * pixels em of L, the inner disc's t of I; 0 when em x 1024 < d x L or
 * em x 1024 < e x t, else A x em / L - B x t / I. Rings are filled to
 * exactly the counts around each threshold, so a count that stops one
 * pixel early or late shows. */
TEST(PunchHoleShapes, CircleScoreAgreesWithFullCounts) {
  const int W = 96;
  Table t(W);
  uint32_t seed = 2024;
  int checked = 0, nonzero = 0;
  for (int n : {20, 27, 40, 61}) {
    const PHRPointSet& ring = t.t.entry[n].set[PHR_RING_FULL];
    const PHRPointSet* disc = n - 6 >= PHR_TABLE_MIN ? &t.t.entry[n - 6].set[PHR_DISC_FULL] : nullptr;
    const int L = ring.count, I = disc ? disc->count : 0;
    ASSERT_GT(L, 0);
    const int x = 5, y = 7;
    const int64_t base = int64_t(y) * W + x, inner = int64_t(y + 3) * W + x + 3;
    for (int d : {-5, 0, 256, 512, 777, 1024, 2000})
      for (int e : {-3, 0, 512, 1024, 3000})
        for (int delta : {-1, 0, 1, 9}) {
          // em at the ring's threshold plus delta; t at the disc's.
          const int needEm = d <= 0 ? 0 : (d * L + 1023) / 1024;
          const int em = std::clamp(needEm + delta, 0, L);
          const int tMax = e > 0 ? std::min<int64_t>(int64_t(em) * 1024 / e, I) : I / 2;
          const int te = std::clamp(tMax + (delta == 9 ? -2 : delta), 0, I);
          Plane p(W, W);
          // em ring pixels and te disc pixels, spread by a fixed shuffle.
          std::vector<int> order(L);
          for (int i = 0; i < L; ++i) order[i] = i;
          for (int i = L - 1; i > 0; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(order[i], order[(seed >> 8) % (i + 1)]);
          }
          for (int i = 0; i < em; ++i) p.m[base + ring.offsets[order[i]]] = 1;
          for (int i = 0; i < te && disc; ++i) p.m[inner + disc->offsets[i * 7919 % I]] |= 1;
          for (int A : {1024, 1536})
            for (int B : {1024, 5120}) {
              int emC = 0, tC = 0;
              for (int i = 0; i < L; ++i) emC += p.m[base + ring.offsets[i]] & 1;
              for (int i = 0; i < I; ++i) tC += p.m[inner + disc->offsets[i]] & 1;
              int32_t want = 0;
              if (!(emC * 1024 < d * L) && !(emC * 1024 < e * tC)) want = A * emC / L - (I > 0 ? B * tC / I : 0);
              ASSERT_EQ(PHRCircleScore(x, y, n, &t.t, p.m.data(), W, d, e, A, B), want)
                  << "n " << n << " d " << d << " e " << e << " em " << emC << " t " << tC;
              ++checked;
              nonzero += want != 0;
            }
        }
  }
  EXPECT_GT(nonzero, checked / 4);
}

/* The circle searches against their rule spelt out with the score of one
 * place: sizes from the largest down, rows then columns, the first strictly
 * greatest score kept. Rings sit among speckle of several densities, so
 * many places score and ties and near-ties are common. */
struct NoisyRings {
  Plane p;
  NoisyRings(int w, int h, uint32_t seed, int permille, std::initializer_list<std::array<int, 3>> rings) : p(w, h) {
    for (const auto& r : rings) p.Ring(r[0], r[1], r[2]);
    for (uint8_t& v : p.m) {
      seed = seed * 1664525u + 1013904223u;
      if (int((seed >> 8) % 1000) < permille) v ^= 1;
    }
  }
};

TEST(PunchHoleShapes, FindCircleKeepsTheFirstGreatestScore) {
  const int W = 140, H = 130;
  Table t(W);
  int scored = 0;
  for (int permille : {0, 60, 200, 330, 370, 450})
    for (int n : {24, 41}) {
      NoisyRings r(W, H, 77u + permille + n, permille, {{30, 25, n}, {30 + n + 12, 40, n + 3}});
      for (const PHRBox4 box : {PHRBox4{30, 25, 30 + n - 1, 25 + n - 1}, PHRBox4{20, 20, 100, 90},
                                PHRBox4{2, 3, 30, 31}, PHRBox4{100, 90, 135, 126}}) {
        const int x0 = std::max(box.left - 10, 0), y0 = std::max(box.top - 10, 0);
        const int x1 = std::min(box.right + 10, W - 1), y1 = std::min(box.bottom + 10, H - 1);
        const int dx = box.right - box.left, dy = box.bottom - box.top;
        const int lo = std::max(std::min(dx, dy) - 4, 20), hi = std::min(std::max(dx, dy) + 6, 60);
        int32_t best = 0, bx = 0, by = 0, bn = 0;
        for (int k = hi; k >= lo; --k) {
          if (x1 - x0 + 1 < k || y1 - y0 + 1 < k) continue;
          for (int y = y0; y <= y1 - k + 1; ++y)
            for (int x = x0; x <= x1 - k + 1; ++x) {
              const int32_t s = PHRCircleScore(x, y, k, &t.t, r.p.m.data(), W, 512, 1024, 1024, 1024);
              scored += s > 0;
              if (s > best) best = s, bx = x, by = y, bn = k;
            }
        }
        PHRBox4 f{-1, -1, -1, -1};
        const int32_t got = PHRFindCircle(box, &t.t, 20, 60, r.p.m.data(), W, H, 1536, 5120, &f);
        if (bn == 0) {
          EXPECT_EQ(got, 0) << permille << " " << n;
          continue;
        }
        EXPECT_EQ(got, PHRCircleScore(bx, by, bn, &t.t, r.p.m.data(), W, 512, 1024, 1536, 5120));
        EXPECT_EQ(f.left, bx) << permille << " " << n;
        EXPECT_EQ(f.top, by) << permille << " " << n;
        EXPECT_EQ(f.right, bx + bn - 1) << permille << " " << n;
      }
    }
  EXPECT_GT(scored, 1000);
  // Two like rings side by side with the same speckle inside but for one
  // pixel more on one side: the inside's count alone decides.
  int right = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    // The second ring level with the first or lower; light speckle around.
    const int n = 30 + int(seed % 3), y0 = 8 + int(seed), xa = 5, xb = 5 + n + 4, yb = y0 + int(seed % 3) * 2;
    Plane p(W, H);
    uint32_t s = seed;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        s = s * 1664525u + 1013904223u;
        const bool inA = x >= xa && x < xa + n && y >= y0 && y < y0 + n;
        const bool inB = x >= xb && x < xb + n && y >= yb && y < yb + n;
        if (!inA && !inB && (s >> 8) % 1000 < 50) p.Set(x, y);
      }
    p.Ring(xa, y0, n);
    p.Ring(xb, yb, n);
    const PHRPointSet& disc = t.t.entry[n - 6].set[PHR_DISC_FULL];
    for (int i = 0; i < disc.count; ++i) {
      s = s * 1664525u + 1013904223u;
      if ((s >> 8) % 1000 < 150 + seed * 11) {
        p.Set(xa + 3 + disc.points[i].x, y0 + 3 + disc.points[i].y);
        p.Set(xb + 3 + disc.points[i].x, yb + 3 + disc.points[i].y);
      }
    }
    const PHRPoint q = disc.points[(seed * 101) % disc.count];
    const int ex = (seed % 2 ? xa : xb) + 3 + q.x, ey = (seed % 2 ? y0 : yb) + 3 + q.y;
    p.Set(ex, ey, p.m[size_t(ey) * W + ex] ^ 1);
    const PHRBox4 box{xa, y0, xb + n - 1, yb + n - 1};
    const int x0 = std::max(box.left - 10, 0), wy0 = std::max(box.top - 10, 0);
    const int x1 = std::min(box.right + 10, W - 1), y1 = std::min(box.bottom + 10, H - 1);
    const int lo = std::max(yb + n - 1 - y0 - 4, 20), hi = std::min(2 * n + 3 + 6, 60);
    int32_t best = 0, bx = 0, by = 0, bn = 0;
    for (int k = hi; k >= lo; --k)
      for (int y = wy0; y <= y1 - k + 1; ++y)
        for (int x = x0; x <= x1 - k + 1; ++x) {
          const int32_t sc = PHRCircleScore(x, y, k, &t.t, p.m.data(), W, 512, 1024, 1024, 1024);
          if (sc > best) best = sc, bx = x, by = y, bn = k;
        }
    ASSERT_GT(bn, 0) << seed;
    right += bx == xb;
    PHRBox4 f{-1, -1, -1, -1};
    EXPECT_GT(PHRFindCircle(box, &t.t, 20, 60, p.m.data(), W, H, 1024, 1024, &f), 0);
    EXPECT_EQ(f.left, bx) << seed;
    EXPECT_EQ(f.top, by) << seed;
    EXPECT_EQ(f.right, bx + bn - 1) << seed;
  }
  EXPECT_GT(right, 0);
  EXPECT_LT(right, 12);
  // Two large clean rings level, the first short of one more pixel than
  // the second, with as many pixels gone as make the second's score just
  // one above: the second wins.
  for (const int n : {59, 60}) {
    const int y0 = 20, xa = 5, xb = 5 + n + 4;
    const PHRPointSet& ring = t.t.entry[n].set[PHR_RING_FULL];
    Plane p(W, H);
    int a = 0, b = 0;
    for (int gone = 0; gone < 150 && b - a != 1; ++gone) {
      p = Plane(W, H);
      p.Ring(xa, y0, n);
      p.Ring(xb, y0, n);
      for (int i = 0; i < gone; ++i) {
        const PHRPoint q = ring.points[2 + i * 3];
        p.Set(xa + q.x, y0 + q.y, 0);
        p.Set(xb + q.x, y0 + q.y, 0);
      }
      p.Set(xa + ring.points[1].x, y0 + ring.points[1].y, 0);
      a = PHRCircleScore(xa, y0, n, &t.t, p.m.data(), W, 512, 1024, 1024, 1024);
      b = PHRCircleScore(xb, y0, n, &t.t, p.m.data(), W, 512, 1024, 1024, 1024);
    }
    ASSERT_EQ(b - a, 1) << n;
    PHRBox4 f{-1, -1, -1, -1};
    const int32_t got = PHRFindCircle(PHRBox4{xa, y0, xb + n - 1, y0 + n - 1}, &t.t, 20, 60, p.m.data(), W, H, 1024,
                                      1024, &f);
    EXPECT_EQ(got, b) << n;
    EXPECT_EQ(f.left, xb) << n;
    EXPECT_EQ(f.top, y0) << n;
    EXPECT_EQ(f.right, xb + n - 1) << n;
  }
}

TEST(PunchHoleShapes, FindDoubleCircleKeepsTheFirstGreatestScores) {
  const int W = 130, H = 150;
  Table t(W);
  int pairs = 0;
  for (int permille : {0, 80, 250, 330, 370})
    for (const bool standing : {true, false}) {
      const int n = 44;
      NoisyRings r(W, H, 991u + permille, permille,
                   {{10, 12, n}, standing ? std::array<int, 3>{10, 12 + 36, n} : std::array<int, 3>{10 + 36, 12, n}});
      const PHRBox4 box = standing ? PHRBox4{10, 12, 10 + n - 1, 12 + 36 + n - 1}
                                   : PHRBox4{10, 12, 10 + 36 + n - 1, 12 + n - 1};
      // The reference: the function's search with one place's score.
      Plane ref = r.p;
      const int x0 = std::max(box.left - 5, 0), y0 = std::max(box.top - 5, 0);
      const int x1 = std::min(box.right + 5, W - 1), y1 = std::min(box.bottom + 5, H - 1);
      const int ww = x1 - x0 + 1, wh = y1 - y0 + 1;
      const bool up = ww < wh;
      int hi = up ? ww + 5 : wh + 5, lo = std::max(up ? (wh >> 1) - 5 : (ww >> 1) - 5, 40);
      ASSERT_FALSE(lo > ww || lo > wh || lo > std::min(hi, 60));
      hi = std::min(hi, 60);
      int32_t best = 0;
      PHRBox4 w1{}, w2{};
      for (int k = hi; k >= lo; --k) {
        if ((up ? ww : wh) < k) continue;
        const int fxEnd = up ? x1 - k + 1 : std::min(box.left + 5 + k, W - 1) - k + 1;
        const int fyEnd = up ? std::min(box.top + 5 + k, H - 1) - k + 1 : y1 - k + 1;
        if (fyEnd < y0 || fxEnd < x0) continue;
        int32_t s1 = 0, xf = 0, yf = 0, s2 = 0, xs = 0, ys = 0;
        for (int y = y0; y <= fyEnd; ++y)
          for (int x = x0; x <= fxEnd; ++x) {
            const int32_t s = PHRCircleScore(x, y, k, &t.t, ref.m.data(), W, 256, 512, 1024, 1024);
            if (s > s1) s1 = s, xf = x, yf = y;
          }
        if (s1 < 256) continue;
        for (int y = y0; y <= y1 - k + 1; ++y)
          for (int x = x0; x <= x1 - k + 1; ++x) {
            const int64_t d2 = int64_t(x - xf) * (x - xf) + int64_t(y - yf) * (y - yf);
            if (std::abs(y - yf) > k || d2 < 100 || d2 >= int64_t(k - 1) * (k - 1)) continue;
            const int32_t s = PHRCircleScore(x, y, k, &t.t, ref.m.data(), W, 256, 512, 1024, 1024);
            if (s > s2) s2 = s, xs = x, ys = y;
          }
        if (s2 < 256) continue;
        const int32_t q = PHRDoubleCircleScore(xf, yf, xs, ys, k, &t.t, ref.m.data(), W, 1536, 5120);
        if (q > best) {
          best = q;
          w1 = PHRBox4{xf, yf, xf + k - 1, yf + k - 1};
          w2 = PHRBox4{xs, ys, xs + k - 1, ys + k - 1};
        }
      }
      PHRBox4 f1{}, f2{};
      const int32_t got = PHRFindDoubleCircle(box, &t.t, r.p.m.data(), W, H, 1536, 5120, &f1, &f2);
      EXPECT_EQ(got, best) << permille << " " << standing;
      if (best > 0) {
        ++pairs;
        using Corners = std::array<int, 4>;
        EXPECT_EQ((Corners{f1.left, f1.top, f1.right, f1.bottom}), (Corners{w1.left, w1.top, w1.right, w1.bottom}));
        EXPECT_EQ((Corners{f2.left, f2.top, f2.right, f2.bottom}), (Corners{w2.left, w2.top, w2.right, w2.bottom}));
      }
    }
  EXPECT_GE(pairs, 3);
}

TEST(PunchHoleShapes, DoubleCircles) {
  Table t(300);
  // A pair standing 38 pixels apart in a 50 x 90 candidate: found at 46.
  {
    Plane p(300, 300);
    p.Ring(100, 100, 46);
    p.Ring(100, 138, 46);
    PHRBox4 f1{}, f2{};
    const int32_t s =
        PHRFindDoubleCircle(PHRBox4{98, 98, 147, 187}, &t.t, p.m.data(), 300, 300, 1536, 5120, &f1, &f2);
    EXPECT_GT(s, 0);
    EXPECT_EQ(f1.right - f1.left + 1, 46);
    EXPECT_EQ(f2.right - f2.left + 1, 46);
    EXPECT_EQ(std::abs(f2.top - f1.top), 38);
    // Marks 8 and 16 are temporary.
    for (uint8_t v : p.m) EXPECT_EQ(v & (8 | 16), 0);
  }
  // Two circles whose corners lie fewer than 10 pixels apart are never a pair.
  {
    Plane p(300, 300);
    p.Ring(100, 100, 46);
    p.Ring(100, 108, 46);
    PHRBox4 f1{}, f2{};
    const int32_t s =
        PHRFindDoubleCircle(PHRBox4{98, 98, 147, 157}, &t.t, p.m.data(), 300, 300, 1536, 5120, &f1, &f2);
    if (s > 0) {
      EXPECT_GE(std::pow(f2.left - f1.left, 2) + std::pow(f2.top - f1.top, 2), 100.0);
    }
  }
}

TEST(PunchHoleShapes, HalfCirclesAndEllipse) {
  Table t(300);
  Plane p(300, 300);
  EXPECT_EQ(PHRHalfCircleScore(50, 50, 40, &t.t, 0, p.m.data(), 300, 1024, 1024), 0);
  EXPECT_EQ(PHRHalfCircleScore(50, 50, 40, &t.t, 5, p.m.data(), 300, 1024, 1024), 0);
  // A standing slot 44 wide, 100 high: two caps and straight sides.
  Plane s(300, 300);
  s.Ring(100, 100, 44);
  s.Ring(100, 156, 44);
  for (int y = 122; y <= 178; ++y)
    for (int k = 0; k < 3; ++k) {
      s.Set(100 + k, y);
      s.Set(143 - k, y);
    }
  for (int y = 122; y <= 178; ++y)
    for (int x = 103; x <= 140; ++x) s.m[size_t(y) * 300 + x] = 0;
  EXPECT_EQ(PHRHalfCircleScore(100, 100, 44, &t.t, 1, s.m.data(), 300, 1024, 1024), 1024);
  PHRBox4 f{};
  const int32_t e = PHRFindEllipse(PHRBox4{100, 100, 143, 199}, &t.t, s.m.data(), 300, 300, 1382, 1638, &f);
  EXPECT_GT(e, 1000);
  EXPECT_EQ(f.left, 100);
  EXPECT_EQ(f.right, 143);
  EXPECT_NEAR(f.top, 100, 1);
  EXPECT_NEAR(f.bottom, 199, 1);
}

/* The slot search spelt out with the score of one cap place and of one
 * slot: sizes from the largest down, each cap's first strictly greatest
 * score over its square, then the free end from the window's edge in. */
int32_t EllipseByPlaces(PHRBox4 box, const PHRCircleTable* t, const uint8_t* m, int W, int H, PHRBox4* fitted) {
  const int x0 = std::max(box.left - 5, 0), y0 = std::max(box.top - 5, 0);
  const int x1 = std::min(box.right + 5, W - 1), y1 = std::min(box.bottom + 5, H - 1);
  const int ww = x1 - x0 + 1, wh = y1 - y0 + 1;
  const bool up = ww < wh;
  const int lo = std::max(up ? box.right - box.left - 4 : box.bottom - box.top - 4, 40);
  if (lo > (up ? ww : wh)) return 0;
  const int hi = std::min({up ? box.right - box.left + 6 : box.bottom - box.top + 6, 60, up ? ww : wh});
  if (lo > hi) return 0;
  const int side = up ? ww : wh, sx = up ? x0 : x1 - wh + 1, sy = up ? y1 - ww + 1 : y0;
  int32_t b1 = 0, b2 = 0;
  PHRBox4 c1{}, c2{};
  for (int n = hi; n >= lo; --n) {
    for (int y = y0; y <= y0 + side - n; ++y)
      for (int x = x0; x <= x0 + side - n; ++x) {
        const int32_t s = PHRHalfCircleScore(x, y, n, t, up ? 1 : 3, m, W, 1024, 1024);
        if (s > b1) b1 = s, c1 = PHRBox4{x, y, x + n - 1, y + n - 1};
      }
    for (int y = sy; y <= sy + side - n; ++y)
      for (int x = sx; x <= sx + side - n; ++x) {
        const int32_t s = PHRHalfCircleScore(x + n - 1, y + n - 1, n, t, up ? 2 : 4, m, W, 1024, 1024);
        if (s > b2) b2 = s, c2 = PHRBox4{x, y, x + n - 1, y + n - 1};
      }
  }
  int32_t best = 0;
  auto tryBox = [&](PHRBox4 c) {
    const int32_t s = PHREllipseScore(c, t, m, W, H, 1382, 1638);
    if (s > best) best = s, *fitted = c;
  };
  if (b1 > 0 && b1 >= b2) {
    const int end = up ? std::max(box.bottom - 5, c1.bottom + 10) : std::max(box.right - 5, c1.right + 10);
    for (int e = up ? y1 : x1; e >= end; --e)
      tryBox(up ? PHRBox4{c1.left, c1.top, c1.right, e} : PHRBox4{c1.left, c1.top, e, c1.bottom});
  } else if (b2 > 0) {
    const int end = up ? std::min(box.top + 5, c2.top - 10) : std::min(box.left + 5, c2.left - 10);
    for (int e = up ? y0 : x0; e <= end; ++e)
      tryBox(up ? PHRBox4{c2.left, e, c2.right, c2.bottom} : PHRBox4{e, c2.top, c2.right, c2.bottom});
  }
  return best;
}

/* The searches of a page share their patterns: with them, without them,
 * or with patterns made for another table, every search finds what the
 * search spelt out place by place finds. Slots and pairs among speckle of
 * several densities; a table laid out for other rows than the plane's
 * takes the place-by-place counts. */
TEST(PunchHoleShapes, SearchesSharingPatternsFindTheSame) {
  const int W = 150, H = 170;
  Table t(W), other(W + 7);
  const PHRSearchPatternsPtr shared = PHRMakeSearchPatterns(&t.t, W);
  const PHRSearchPatternsPtr foreign = PHRMakeSearchPatterns(&other.t, W + 7);
  ASSERT_TRUE(shared && foreign);
  using Corners = std::array<int, 4>;
  auto corners = [](PHRBox4 b) { return Corners{b.left, b.top, b.right, b.bottom}; };
  int slots = 0, pairs = 0, circles = 0;
  for (int permille : {0, 150, 380})
    for (const bool up : {true, false}) {
      const int n = 44 + permille % 7, len = 96;
      // A slot: two rings joined by straight 3-pixel sides; a pair of rings beside it.
      NoisyRings r(W, H, 4242u + permille + up, permille,
                   {{8, 10, n}, up ? std::array<int, 3>{8, 10 + len - n, n} : std::array<int, 3>{8 + len - n, 10, n},
                    {up ? 70 : 20, up ? 20 : 70, n}, {up ? 70 : 20 + 30, up ? 20 + 30 : 70, n}});
      const PHRBox4 slot = up ? PHRBox4{8, 10, 8 + n - 1, 10 + len - 1} : PHRBox4{8, 10, 8 + len - 1, 10 + n - 1};
      const PHRBox4 pair = up ? PHRBox4{70, 20, 70 + n - 1, 50 + n - 1} : PHRBox4{20, 70, 50 + n - 1, 70 + n - 1};
      for (const PHRBox4 box : {slot, pair}) {
        for (const Table* tab : {&t, &other}) {
          PHRBox4 want{-1, -1, -1, -1};
          const int32_t e = EllipseByPlaces(box, &tab->t, r.p.m.data(), W, H, &want);
          slots += e > 0;
          // The table's own patterns, or patterns of another table or width (not used).
          for (PHRSearchPatterns* p : {tab == &t ? shared.get() : foreign.get(), tab == &t ? nullptr : shared.get()}) {
            PHRBox4 f{-1, -1, -1, -1}, g1{}, g2{}, h1{}, h2{}, c{}, d{};
            EXPECT_EQ(PHRFindEllipse(box, &tab->t, r.p.m.data(), W, H, 1382, 1638, &f, p), e) << permille << up;
            if (e > 0) EXPECT_EQ(corners(f), corners(want)) << permille << up;
            const int32_t q = PHRFindDoubleCircle(box, &tab->t, r.p.m.data(), W, H, 1536, 5120, &g1, &g2);
            EXPECT_EQ(PHRFindDoubleCircle(box, &tab->t, r.p.m.data(), W, H, 1536, 5120, &h1, &h2, p), q);
            if (q > 0) EXPECT_EQ(corners(h1), corners(g1)) << permille << up;
            if (q > 0) EXPECT_EQ(corners(h2), corners(g2)) << permille << up;
            pairs += q > 0;
            if (tab != &t) continue;  // the counts place by place are slow; the slot and pair suffice
            const int32_t k = PHRFindCircle(box, &tab->t, 30, 80, r.p.m.data(), W, H, 1536, 5120, &c);
            EXPECT_EQ(PHRFindCircle(box, &tab->t, 30, 80, r.p.m.data(), W, H, 1536, 5120, &d, p), k);
            if (k > 0) EXPECT_EQ(corners(d), corners(c)) << permille << up;
            circles += k > 0;
          }
        }
      }
    }
  EXPECT_GT(slots, 4);
  EXPECT_GT(pairs, 4);
  EXPECT_GT(circles, 4);
}

/* A ring whose every other pixel is an edge, on a clean plane: half its
 * pixels pass the circle search's rule, and the search fits it in place
 * with the score of the place; one pixel fewer and nothing passes. */
TEST(PunchHoleShapes, FindCircleTakesARingAtExactlyHalf) {
  const int W = 120, H = 120;
  Table t(W);
  const PHRSearchPatternsPtr shared = PHRMakeSearchPatterns(&t.t, W);
  for (const int n : {44, 52}) {
    const PHRPointSet& ring = t.t.entry[n].set[PHR_RING_FULL];
    ASSERT_EQ(ring.count % 2, 0) << n;
    for (const int fewer : {0, 1}) {
      Plane p(W, H);
      int set = 0;
      for (int i = 0; i < ring.count; i += 2)
        if (set < ring.count / 2 - fewer) p.Set(30 + ring.points[i].x, 25 + ring.points[i].y), ++set;
      const PHRBox4 box{30, 25, 30 + n - 1, 25 + n - 1};
      for (PHRSearchPatterns* given : {static_cast<PHRSearchPatterns*>(nullptr), shared.get()}) {
        PHRBox4 f{-1, -1, -1, -1};
        const int32_t got = PHRFindCircle(box, &t.t, 30, 80, p.m.data(), W, H, 1024, 1024, &f, given);
        if (fewer) {
          EXPECT_EQ(got, 0) << n;
          continue;
        }
        EXPECT_EQ(got, 512) << n;
        EXPECT_EQ(f.left, 30) << n;
        EXPECT_EQ(f.top, 25) << n;
        EXPECT_EQ(f.right, 30 + n - 1) << n;
      }
    }
  }
}

TEST(PunchHoleShapes, InteriorRule) {
  // Square box 28 x 28: N = 16 x 16 = 256; 7 strong pixels (7 x 1024 =
  // 28 x 256) fail, 6 pass.
  const int W = 60;
  for (int strong : {6, 7}) {
    std::vector<uint8_t> g(W * W, 40), colour(W * W, 0), bg(W * W, 255);
    for (int k = 0; k < strong; ++k) g[(10 + 27 - 5) * W + 16 + k] = 200;  // below the last row of P
    PHRParam prm{};
    prm.colorMap = colour.data();
    prm.bgMap = bg.data();
    prm.notWhiteBG = 1;
    EXPECT_EQ(PHRCheckSquareInterior(PHRBox4{10, 10, 37, 37}, g.data(), W, prm), strong == 6 ? 1 : 0);
  }
  // With notWhiteBG 0 the coloured and background counts do not matter.
  std::vector<uint8_t> g(W * W, 40), colour(W * W, 255), bg(W * W, 0);
  PHRParam prm{};
  prm.colorMap = colour.data();
  prm.bgMap = bg.data();
  prm.notWhiteBG = 0;
  EXPECT_EQ(PHRCheckSquareInterior(PHRBox4{10, 10, 37, 37}, g.data(), W, prm), 1);
  prm.notWhiteBG = 1;
  EXPECT_EQ(PHRCheckSquareInterior(PHRBox4{10, 10, 37, 37}, g.data(), W, prm), 0);
  // A circle shorter than 32 pixels has an empty inner disc: it fails.
  Table t(W);
  std::fill(colour.begin(), colour.end(), 0);
  std::fill(bg.begin(), bg.end(), 255);
  EXPECT_EQ(PHRCheckCircleInterior(PHRBox4{10, 10, 40, 40}, &t.t, g.data(), W, prm), 0);
  EXPECT_EQ(PHRCheckCircleInterior(PHRBox4{10, 10, 41, 41}, &t.t, g.data(), W, prm), 1);
}

// ---- rows ----

std::vector<PHRHoleBox> Column(int n, int top, int pitch, int size, int left = 20) {
  std::vector<PHRHoleBox> r(PHR_MAX_HOLES);
  for (int i = 0; i < n; ++i) r[i] = {left, top + i * pitch, left + size - 1, top + i * pitch + size - 1, 0};
  return r;
}

TEST(PunchHoleRows, Regularize) {
  const int W = 1700, H = 2200;
  // Four holes are never a row.
  {
    auto r = Column(4, 100, 400, 40);
    int32_t n = 4;
    EXPECT_EQ(PHRRegularizeHoleRow(W, H, 1, r.data(), &n), 0);
    EXPECT_EQ(PHRRegularizeHoleRowIfFive(W, H, 1, r.data(), &n), 0);
  }
  // Spanning less than 716/1024 of the height: no row.
  {
    auto r = Column(6, 100, 250, 40);  // spans 100 .. 1389: 1289 x 1024 < 2200 x 716
    int32_t n = 6;
    EXPECT_EQ(PHRRegularizeHoleRow(W, H, 1, r.data(), &n), 0);
  }
  // A regular row with a missing member: the gap is filled, the ends extended.
  {
    auto r = Column(12, 300, 140, 40);
    r.erase(r.begin() + 5);  // gap of 2 pitches
    r.resize(PHR_MAX_HOLES);
    int32_t n = 11;
    ASSERT_EQ(PHRRegularizeHoleRow(W, H, 1, r.data(), &n), 1);
    // pitch p = 100 (gap between boxes); upward boxes while top >= 0, downward while bottom < H.
    EXPECT_EQ(r[0].top, 300 - 2 * 140);
    for (int i = 1; i < n; ++i) EXPECT_EQ(r[i].top - r[i - 1].bottom, 101) << i;
    EXPECT_LT(r[n - 1].bottom, H);
    EXPECT_GE(r[n - 1].bottom + 100 + 40, H);
    EXPECT_EQ(n, 16);  // 11 + 1 in the gap + 2 above + 2 below
  }
  // The same row laid along the top edge.
  {
    auto c = Column(12, 300, 140, 40);
    std::vector<PHRHoleBox> r(PHR_MAX_HOLES);
    for (int i = 0; i < 12; ++i) r[i] = {c[i].top, c[i].left, c[i].bottom, c[i].right, 0};
    int32_t n = 12;
    ASSERT_EQ(PHRRegularizeHoleRow(H, 1700, 0, r.data(), &n), 1);
    for (int i = 1; i < n; ++i) EXPECT_EQ(r[i].left - r[i - 1].right, 101) << i;
    EXPECT_EQ(r[0].top, 20);
  }
  // Duplicates: the smaller of two boxes holding each other's centre goes.
  {
    auto r = Column(8, 200, 240, 40);
    r[8] = {18, 198, 61, 241, 0};  // around box 0
    int32_t n = 9;
    ASSERT_EQ(PHRRegularizeHoleRow(W, H, 1, r.data(), &n), 1);
    bool big = false;
    for (int i = 0; i < n; ++i) big |= r[i].right == 61;
    EXPECT_TRUE(big);
  }
}


// ---- classification rules ----

TEST(PunchHoleClassify, ParametersByBackingAndSensitivity) {
  struct Case {
    uint8_t bg;
    int s;
    PHRDetectParams want;
  } cases[] = {
      {255, 50, {1382, 1638, 1382, 1638, 614, 512, 128, 1024}},
      {71, 50, {1382, 1638, 1382, 1638, 614, 512, 128, 1024}},
      {70, 50, {1536, 5120, 1689, 3276, 819, 716, 64, 1024}},
      {20, 150, {1536, 5120, 1689, 3276, 1638, 1432, 64, 2048}},  // 150 counts as 100
      {200, -5, {1382, 1638, 1382, 1638, 0, 0, 128, 0}},          // -5 counts as 0
      {200, 33, {1382, 1638, 1382, 1638, 33 * 614 / 50, 33 * 512 / 50, 128, 33 * 1024 / 50}},
  };
  for (const Case& c : cases) {
    const PHRDetectParams p = PHRChooseDetectParams(c.bg, c.s);
    EXPECT_EQ(memcmp(&p, &c.want, sizeof p), 0) << int(c.bg) << " " << c.s << ": " << p.T << " " << p.R << " " << p.F;
  }
}

TEST(PunchHoleClassify, RowDecision) {
  struct Case {
    int n, k, q;
    int64_t ci, sq;
    int want;
  } cases[] = {
      {5, 1, 4, 900, 4000, 1},   // 4 strong squares of 5 take the row
      {5, 1, 3, 900, 3000, 0},   // 3 do not
      {5, 4, 4, 4001, 4000, 2},  // equal counts: circles only for a strictly greater sum
      {5, 4, 4, 4000, 4000, 1},
      {5, 3, 3, 9000, 10, 0},    // equal but too few
      {5, 4, 1, 10, 10, 2},
      {20, 14, 0, 1, 0, 2},      // 14 x 1024 >= 20 x 716
      {20, 13, 0, 1, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PHRDecideRow(c.n, c.k, c.q, c.ci, c.sq), c.want) << c.n << " " << c.k << " " << c.q;
}

TEST(PunchHoleClassify, SingleShapeOrder) {
  struct Case {
    int e, d, c, T;
    std::vector<int> want;
  } cases[] = {
      {900, 900, 0, 819, {PHR_SHAPE_ELLIPSE, PHR_SHAPE_DOUBLE}},  // the ellipse first, then the double
      {1000, 900, 0, 819, {PHR_SHAPE_ELLIPSE}},
      {800, 900, 950, 819, {PHR_SHAPE_CIRCLE}},
      {0, 0, 700, 819, {}},
      {0, 0, 0, 0, {}},                                          // only scores above 0
      {0, 0, 5, 0, {PHR_SHAPE_CIRCLE}},                          // SensitiveLevel 0
      {900, 900, 900, 819, {PHR_SHAPE_ELLIPSE, PHR_SHAPE_DOUBLE, PHR_SHAPE_CIRCLE}},
  };
  for (const Case& c : cases) {
    int order[3];
    const int n = PHRSingleShapeOrder(c.e, c.d, c.c, c.T, order);
    EXPECT_EQ(std::vector<int>(order, order + n), c.want) << c.e << " " << c.d << " " << c.c;
  }
}

struct Lists {
  std::vector<PHRHoleBox> c = std::vector<PHRHoleBox>(PHR_MAX_HOLES), s = std::vector<PHRHoleBox>(PHR_MAX_HOLES),
                          e = std::vector<PHRHoleBox>(PHR_MAX_HOLES);
  std::vector<PHRDoubleHoleBox> d = std::vector<PHRDoubleHoleBox>(PHR_MAX_HOLES);
  int32_t nc = 0, ns = 0, ne = 0, nd = 0;
  void Prune(int F, int b) {
    PHRPruneHoles(c.data(), &nc, s.data(), &ns, d.data(), &nd, e.data(), &ne, F, b, 150, 2050, 150, 1550);
  }
};

TEST(PunchHoleClassify, Pruning) {
  {  // an isolated circle of 1000 goes; with an aligned one it reaches 1128
    Lists l;
    l.c[l.nc++] = {40, 500, 86, 546, 1000};
    l.Prune(1024, 128);
    EXPECT_EQ(l.nc, 0);
    Lists m;
    m.c[m.nc++] = {40, 500, 86, 546, 1000};
    m.c[m.nc++] = {45, 900, 90, 946, 1000};
    m.Prune(1024, 128);
    ASSERT_EQ(m.nc, 2);
    EXPECT_EQ(m.c[0].score, 1128);
    EXPECT_EQ(m.c[1].score, 1128);
  }
  {  // shifted by 5 pixels: overlap in both orders, 4 x 128 each
    Lists l;
    l.c[l.nc++] = {40, 500, 86, 546, 2000};
    l.c[l.nc++] = {40, 505, 86, 551, 2000};
    l.c[l.nc++] = {40, 900, 86, 946, 2000};  // identical sizes far apart: no overlap
    l.c[l.nc++] = {40, 900, 86, 946, 2000};  // identical boxes do not overlap
    l.Prune(1024, 128);
    ASSERT_EQ(l.nc, 4);
    EXPECT_EQ(l.c[0].score, 2000 - 4 * 128);
    EXPECT_EQ(l.c[1].score, 2000 - 4 * 128);
    EXPECT_EQ(l.c[2].score, 2000);
  }
  {  // ellipses lose 2b once per overlapping pair; squares never
    Lists l;
    l.e[l.ne++] = {40, 500, 80, 600, 1200};
    l.e[l.ne++] = {40, 505, 80, 605, 1200};
    l.s[l.ns++] = {40, 500, 86, 546, 1100};
    l.s[l.ns++] = {40, 505, 86, 551, 1100};
    l.Prune(1024, 64);
    EXPECT_EQ(l.ne, 2);
    EXPECT_EQ(l.e[0].score, 1200 - 128);
    EXPECT_EQ(l.e[1].score, 1200 - 128);
    EXPECT_EQ(l.ns, 2);
    EXPECT_EQ(l.s[0].score, 1100);
  }
  {  // a double takes part with its merged box and lends a bonus to an ellipse
    Lists l;
    l.e[l.ne++] = {1600, 300, 1640, 400, 1000};
    l.d[l.nd++] = {1600, 700, 1646, 746, 1600, 740, 1646, 786, 1000};
    l.Prune(1024, 64);
    EXPECT_EQ(l.ne, 1);
    EXPECT_EQ(l.e[0].score, 1064);
    ASSERT_EQ(l.nd, 1);
    EXPECT_EQ(l.d[0].score, 1064);
  }
  {  // sensitivity 0: only what a penalty pushed below 0 goes
    Lists l;
    l.c[l.nc++] = {40, 500, 86, 546, 100};
    l.c[l.nc++] = {40, 505, 86, 551, 600};
    l.c[l.nc++] = {1600, 900, 1646, 946, 1};
    l.Prune(0, 128);
    ASSERT_EQ(l.nc, 2);
    EXPECT_EQ(l.c[0].score, 1);
    EXPECT_EQ(l.c[1].score, 600 - 512);
  }
}

TEST(PunchHoleClassify, CrowdedPageStopsAtTheLists) {
  // Four rows of ring-drawn circles along the edges of a large proxy: the
  // rows alone fill the circle list; the single-shape pass then stops with
  // a warning and the holes are kept (it used to end in -4001 and drop them).
  const int W = 7000, H = 7000, n = 40, step = 65;
  Plane p(W, H);
  std::vector<uint8_t> gray(size_t(W) * H, 200);
  SCContourSet set;
  memset(&set, 0, sizeof set);
  ASSERT_EQ(SCCreateContourSet(&set, 4096, 8, 1024), 0);
  OVPoint pt[4];
  auto add = [&](int x, int y) {
    p.Ring(x, y, n);
    pt[0] = {x, y};
    pt[1] = {x + n - 1, y};
    pt[2] = {x + n - 1, y + n - 1};
    pt[3] = {x, y + n - 1};
    SCAddContour(pt, 4, x, x + n - 1, y, y + n - 1, SC_KIND_INNER, 0, &set);
  };
  for (int a = 200; a + n < W - 200; a += step) {
    add(40, a);
    add(W - 40 - n, a);
    add(a, 40);
    add(a, H - 40 - n);
  }
  ASSERT_GT(set.innerCount, PHR_MAX_HOLES);
  Table t(W);
  PHRParam prm{};  // no colour or background planes: a white backing ignores them
  std::vector<PHRHoleBox> c(PHR_MAX_HOLES), s(PHR_MAX_HOLES), e(PHR_MAX_HOLES);
  std::vector<PHRDoubleHoleBox> d(PHR_MAX_HOLES);
  int32_t nc = 0, ns = 0, nd = 0, ne = 0;
  EXPECT_EQ(PHRDetectHoles(gray.data(), p.m.data(), W, H, 200, 50, 150, H - 150, 150, W - 150, &set, &t.t, c.data(),
                           &nc, s.data(), &ns, d.data(), &nd, e.data(), &ne, prm),
            0);
  EXPECT_EQ(nc, PHR_MAX_HOLES);
  EXPECT_EQ(ns + nd + ne, 0);
  SCFreeContourSet(&set);
}

// ---- the second remover ----

TEST(PunchHoleSecond, RectangleAndCircleRecords) {
  const int pw = 200, ph = 200;
  std::vector<int32_t> large(627), small(291);
  // Tables are built by FPHRMain; here through a page run is simpler for
  // the rectangle; records are checked on a dark plane of our own.
  std::vector<uint8_t> dark(pw * ph, 0);
  auto disc = [&](int cx, int cy, int r2) {
    for (int y = -15; y <= 15; ++y)
      for (int x = -15; x <= 15; ++x)
        if (x * x + y * y <= r2) dark[(cy + y) * pw + cx + x] = 255;
  };
  // Offsets as FPHRMain lays them out.
  auto fill = [&](std::vector<int32_t>& t, int r, int r2) {
    t[0] = pw - (r + 1);
    t[1] = ph - (r + 1);
    int k = 2;
    for (int pass = 0; pass < 2; ++pass)
      for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
          if ((x * x + y * y <= r2) == (pass == 0)) t[k++] = y * pw + x;
    EXPECT_EQ(k, int(t.size()));
  };
  fill(large, 12, 144);
  fill(small, 8, 64);
  disc(40, 40, 64);
  disc(40, 120, 144);
  FPHRHoleRecord rects[FPHR_MAX_HOLES], sm[FPHR_MAX_HOLES], lg[FPHR_MAX_HOLES];
  int32_t nr = 0, ns = 0, nl = 0;
  FPHRDetectAtPixel(40, 40, dark.data(), pw, ph, large.data(), small.data(), rects, &nr, sm, &ns, lg, &nl);
  ASSERT_EQ(ns, 1);
  EXPECT_EQ(sm[0].left, 32);
  EXPECT_EQ(sm[0].bottom, 48);
  EXPECT_EQ(sm[0].width, 17);
  FPHRDetectAtPixel(40, 120, dark.data(), pw, ph, large.data(), small.data(), rects, &nr, sm, &ns, lg, &nl);
  ASSERT_EQ(nl, 1);
  EXPECT_EQ(lg[0].left, 28);
  EXPECT_EQ(lg[0].top, 108);
  EXPECT_EQ(lg[0].width, 25);
  // A region reaching the plane's border gives nothing; so does one deeper than 40.
  std::vector<uint8_t> edge(pw * ph, 0);
  for (int y = 80; y < 100; ++y)
    for (int x = 1; x < 20; ++x) edge[y * pw + x] = 255;
  for (int y = 20; y < 90; ++y)
    for (int x = 150; x < 170; ++x) edge[y * pw + x] = 255;
  nr = ns = nl = 0;
  FPHRDetectAtPixel(8, 90, edge.data(), pw, ph, large.data(), small.data(), rects, &nr, sm, &ns, lg, &nl);
  FPHRDetectAtPixel(160, 30, edge.data(), pw, ph, large.data(), small.data(), rects, &nr, sm, &ns, lg, &nl);
  EXPECT_EQ(nr + ns + nl, 0);
}

TEST(PunchHoleSecond, MainOnDarkSquaresAndHoles) {
  // 100 dpi: the proxy is the page. A dark 20 x 20 square 30 pixels from
  // the left edge is one rectangle, repainted with the paper; a square in
  // the middle (more than 70 from every edge) is never examined.
  const int W = 300, H = 300;
  std::vector<uint8_t> page(W * H, 230);
  for (int y = 100; y < 120; ++y)
    for (int x = 30; x < 50; ++x) page[y * W + x] = 10;
  for (int y = 140; y < 160; ++y)
    for (int x = 140; x < 160; ++x) page[y * W + x] = 10;
  srand(77);
  const int r1 = rand();
  srand(77);
  uint8_t* out = nullptr;
  ASSERT_EQ(FPHRMain(page.data(), W, H, 100, 100, 2, 0, &out), 0);
  EXPECT_EQ(rand(), r1);  // the application's sequence is not re-seeded
  for (int y = 100; y < 120; ++y)
    for (int x = 30; x < 50; ++x) EXPECT_NEAR(out[y * W + x], 230, 5);
  EXPECT_EQ(out[150 * W + 150], 10);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (x < 28 || x > 51 || y < 98 || y > 121) {
        EXPECT_EQ(out[y * W + x], page[y * W + x]) << x << "," << y;
      }
  FreeMemory(out);
  // Three 6 mm holes on a dark backing, colour, 200 dpi.
  punch::PunchSpec s;
  s.widthMm = 120;
  s.heightMm = 160;
  s.dpi = 200;
  s.mode = 4;
  s.text = false;
  s.backing = 15;
  s.holes = punch::PunchRow(s, 'L', 3, 45, 10, 6);
  punch::PunchPage p = punch::MakePunchPage(s);
  out = nullptr;
  ASSERT_EQ(FPHRMain(p.pixels.data(), p.width, p.height, 200, 200, 4, 15, &out), 0);
  for (size_t i = 0; i < p.hole.size(); ++i)
    if (p.hole[i]) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i * 3 + c], 235, 8) << i;
    }
  FreeMemory(out);
  // A 1-bit page is refused; a frame wholly outside the page is not painted.
  out = nullptr;
  EXPECT_EQ(FPHRMain(page.data(), W, H, 100, 100, 1, 0, &out), -1);
  EXPECT_EQ(out, nullptr);
  std::vector<uint8_t> small(100, 50);
  EXPECT_EQ(FPHRHoleRepair(20, 20, 30, 30, 11, 11, small.data(), 10, 10, 8), -1);
  EXPECT_EQ(FPHRHoleRepair(2, 2, 4, 4, 3, 3, small.data(), 10, 10, 16), -1);
  for (uint8_t v : small) EXPECT_EQ(v, 50);
  // Tiny pages and pages without room for the search.
  for (int w : {1, 5, 12, 13, 30}) {
    std::vector<uint8_t> tiny(size_t(w) * w * 3, 0);
    out = nullptr;
    ASSERT_EQ(FPHRMain(tiny.data(), w, w, 100, 100, 4, 0, &out), 0);
    FreeMemory(out);
  }
}

}  // namespace
