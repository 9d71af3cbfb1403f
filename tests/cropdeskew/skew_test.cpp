/*
 * skew_test.cpp - skew angle by tangent voting
 *
 * Edge maps are drawn here: the border band of a rectangle turned by a known
 * angle (counter-clockwise as displayed is positive), with text-like clutter
 * inside, on the engine's edge-plane geometry (16 zero rows and columns
 * around the sample image).
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcskew.h"
#include "cropdeskew/preprocess_allocfail.h"

namespace {

struct EdgeMap {
  int w = 0, h = 0, stride = 0;
  std::vector<unsigned char> plane;
  CDCInfo info{};
  unsigned char* At(int x, int y) { return plane.data() + 16 * (stride + 1) + (size_t)y * stride + x; }
  EdgeMap(int width, int height) : w(width), h(height), stride(width + 32) {
    plane.assign((size_t)(height + 32) * stride, 0);
    info.pEdgeOrigin = At(0, 0);
    info.nEdgeStride = stride;
    info.SampleWidth = w;
    info.SampleHeight = h;
    info.SampleResolution = 100;
    info.nDocPos_Top = 1;
    info.nDocPos_Left = 1;
    info.nDocPos_Right = w - 1;
    info.nDocPos_Bottom = h - 1;
  }
  void Box(int t, int l, int r, int b) {
    info.nDocPos_Top = t;
    info.nDocPos_Left = l;
    info.nDocPos_Right = r;
    info.nDocPos_Bottom = b;
  }
};

/* A dw x dh rectangle centred at (cx, cy), turned by deg: its border band
 * (2 pixels) and a few interior blocks as strong edges. */
void DrawDocument(EdgeMap& m, double cx, double cy, double dw, double dh, double deg, bool clutter = true) {
  const double t = deg * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double u = dx * c - dy * s, v = dx * s + dy * c; /* document frame */
      const double au = std::fabs(u), av = std::fabs(v);
      if (au > dw / 2 || av > dh / 2) continue;
      bool edge = dw / 2 - au < 2.0 || dh / 2 - av < 2.0;
      if (clutter && !edge) {
        /* text lines: blocks 3 rows tall every 12 rows, with gaps */
        const double iu = u + dw / 2, iv = v + dh / 2;
        if (iu > 60 && iu < dw - 60 && iv > 70 && iv < dh - 70) {
          const int row = (int)iv % 12, col = (int)iu % 40;
          edge = row < 3 && col < 30;
        }
      }
      if (edge) *m.At(x, y) = 0xC0;
    }
  }
}

int Angle(EdgeMap& m, double* a, int minVotes = 72, float step = 0.1f, unsigned char mask = 0xF0) {
  return cdcGetSkewedAngle(mask, &m.info, 5, a, 2, 3, minVotes, step);
}

/* Tangent table with entries -N-1..N+1. */
struct TanTable {
  std::vector<int> v;
  int n;
  explicit TanTable(int N, float step) : v(2 * N + 3), n(N) { cdcMakeTanMtx(&v[N + 1], N, step); }
  int* Zero() { return &v[n + 1]; }
};

struct Hist {
  std::vector<int> v;
  int n;
  explicit Hist(int N) : v(2 * N + 3, 0), n(N) {}
  int* Zero() { return &v[n + 1]; }
  int& operator[](int i) { return v[n + 1 + i]; }
};

}  // namespace

/* --- the voting step ---------------------------------------------------- */

TEST(cdcMakeTanMtx, EntriesMatchSinglePrecisionAngles) {
  for (int N : {450, 900, 225}) {
    const float step = 45.0f / N;
    TanTable t(N, step);
    EXPECT_EQ(t.Zero()[0], 0);
    const float k = 0.01745329f;
    for (int i = 1; i <= N; ++i) {
      const float rad = (float)i * ((1.0f / (float)N) * 45.0f * k);
      const int e = (int)(std::tan((double)rad) * 16384.0 + 0.5);
      ASSERT_EQ(t.Zero()[i], e) << N << " " << i;
      ASSERT_EQ(t.Zero()[-i], -e);
    }
    EXPECT_EQ(t.Zero()[N], 16384); /* tan 45 degrees, just below 1 in single precision */
    EXPECT_GT(t.Zero()[N + 1], t.Zero()[N]);
    EXPECT_EQ(t.Zero()[-N - 1], -t.Zero()[N + 1]);
  }
  /* known values at 0.1-degree bins */
  TanTable t(450, 0.1f);
  EXPECT_EQ(t.Zero()[1], 29);
  EXPECT_EQ(t.Zero()[47], 1347);
  EXPECT_EQ(t.Zero()[48], 1376);
}

TEST(cdcMakeTanMtx, AgreesWithNumpyFloat32) {
  FILE* f = popen(
      "/usr/bin/python3 -c \"import numpy as np\n"
      "N=np.float32(450); k=np.float32(0.01745329)\n"
      "b=(np.float32(1)/N)*np.float32(45)*k\n"
      "print(' '.join(str(int(np.tan(np.float64(np.float32(i)*b))*16384+0.5)) for i in range(1,451)))\n"
      "print(int(np.tan(np.float64((np.float32(45)+np.float32(0.1))*k))*16384+0.5))\" 2>/dev/null",
      "r");
  ASSERT_NE(f, nullptr);
  std::vector<int> ref;
  int x;
  while (fscanf(f, "%d", &x) == 1) ref.push_back(x);
  if (pclose(f) != 0 || ref.size() != 451) GTEST_SKIP() << "python3 with numpy missing";
  TanTable t(450, 0.1f);
  for (int i = 1; i <= 451; ++i) ASSERT_EQ(t.Zero()[i], ref[i - 1]) << i;
}

TEST(cdcGetTanMtx, PairsVoteIntoTheirBins) {
  TanTable t(450, 0.1f);
  struct Case {
    std::vector<int> first, second;
    int minDist, lo, hi;
    int bin, votes; /* expected count in bin */
  } cases[] = {
      /* 12 columns apart, the right one a row lower: q = -1365, bin -47 */
      {{0, 12}, {0, -1}, 12, -6, 6, -47, 1},
      {{100, 112}, {-50, -51}, 12, -6, 6, -47, 1},
      /* the same pair the other way round votes the same */
      {{12, 0}, {-1, 0}, 12, -6, 6, -47, 1},
      /* one row higher: +47 */
      {{0, 12}, {-10, -9}, 12, -6, 6, 47, 1},
      /* closer than the minimum distance: no vote */
      {{0, 11}, {0, -1}, 12, -6, 6, -47, 0},
      /* level pair away from the image edge: a whole vote in bin 0 */
      {{0, 20}, {-10, -10}, 12, -6, 6, 0, 1},
      /* one point only */
      {{0}, {0}, 12, -6, 6, 0, 0},
      /* exactly entry 1 (29): bin 1; 28: bin 0 */
      {{0, 16384}, {0, 29}, 1, -6, 6, 1, 1},
      {{0, 16384}, {0, 28}, 1, -6, 6, 0, 1},
      /* 45 degrees votes in the last bin; steeper votes nowhere */
      {{0, 16}, {0, 16}, 1, -6, 6, 450, 1},
      {{0, 16}, {0, 17}, 1, -6, 6, 450, 0},
  };
  for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
    Hist h(450);
    const Case& k = cases[c];
    cdcGetTanMtx(k.first.data(), k.second.data(), (int)k.first.size(), h.Zero(), t.Zero(), 450, k.minDist, k.lo,
                 k.hi);
    EXPECT_EQ(h[k.bin], k.votes) << "case " << c;
    int total = 0;
    for (int v : h.v) total += v;
    EXPECT_LE(total, 1) << "case " << c;
  }
}

/* A long border (hundreds of sampled points: the pairs are split over
 * the cores) votes exactly as the plain count of its pairs, on any number
 * of threads: a skewed edge with scanner noise, dust specks and a torn
 * stretch, a range at the image's edge. */
TEST(cdcGetTanMtx, LongBordersVoteAsThePlainPairCountOnAnyThreadCount) {
  TanTable t(450, 0.1f);
  std::mt19937 rng(91);
  std::normal_distribution<double> noise(0.0, 1.2);
  std::vector<int> first, second;
  for (int i = 0; i < 800; ++i) {
    const int x = i * 2 + (int)(rng() % 2);
    double y = -0.052 * x + noise(rng);
    if (i % 97 == 0) y += 40; /* dust */
    if (i > 500 && i < 560) y = -3; /* torn stretch along the edge */
    first.push_back(x);
    second.push_back((int)std::floor(y));
  }
  /* the plain count */
  Hist ref(450);
  int border = 0;
  const int* tan = t.Zero();
  for (size_t i = 0; i < first.size(); ++i)
    for (size_t j = i + 1; j < first.size(); ++j) {
      const int64_t d = int64_t{first[j]} - first[i];
      if (std::llabs(d) < 12 || d == 0) continue;
      const int64_t q = ((int64_t{second[j]} - second[i]) * 16384) / d;
      int bin = 0;
      if (q > 0) {
        if (q >= tan[451]) continue;
        while (bin < 450 && tan[bin + 1] <= q) ++bin;
      } else if (q < 0) {
        if (q <= -tan[451]) continue;
        while (bin > -450 && -tan[-bin + 1] >= q) --bin;
      }
      ++ref[bin];
      if (bin == 0 && second[i] >= -6 && second[i] <= 6 && second[j] >= -6 && second[j] <= 6) ++border;
    }
  if (border > 0) ref[0] = ref[0] - border + (int)(0.15 * border + 0.5);
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, 4}) {
    omp_set_num_threads(threads);
    Hist h(450);
    cdcGetTanMtx(first.data(), second.data(), (int)first.size(), h.Zero(), t.Zero(), 450, 12, -6, 6);
    for (int b = -451; b <= 451; ++b) ASSERT_EQ(h[b], ref[b]) << "bin " << b << ", " << threads << " threads";
  }
  omp_set_num_threads(saved);
}

/* Pairs at every angle, both signs, beyond 45 degrees and exactly on bin
 * edges, vote as the plain outward search of the bins defines them, for the
 * steps the engine and its callers use (the bins then have other widths). */
TEST(cdcGetTanMtx, EveryAngleVotesInItsBinForEveryStep) {
  struct Step {
    float step;
    int N;
  } steps[] = {{0.1f, 450}, {0.05f, 900}, {0.3f, 150}, {1.0f, 45}, {7.5f, 6}};
  for (const Step& st : steps) {
    TanTable t(st.N, st.step);
    const int* tan = t.Zero();
    std::mt19937 rng(static_cast<unsigned>(st.N));
    std::vector<int> first, second;
    for (int i = 0; i < 300; ++i) {
      first.push_back(static_cast<int>(rng() % 3000) - 1000);
      second.push_back(static_cast<int>(rng() % 5000) - 2500);
    }
    /* pairs exactly on bin edges: 16384 apart, a table entry (or one less) up */
    for (int b = 1; b <= st.N + 1; b += std::max(1, st.N / 40)) {
      for (int dy : {0, -1}) {
        first.push_back(5000), second.push_back(0);
        first.push_back(5000 + 16384), second.push_back(tan[b] + dy);
        first.push_back(-5000), second.push_back(0);
        first.push_back(-5000 + 16384), second.push_back(-tan[b] - dy);
      }
    }
    Hist ref(st.N);
    const int N = st.N;
    for (size_t i = 0; i < first.size(); ++i)
      for (size_t j = i + 1; j < first.size(); ++j) {
        const int64_t d = int64_t{first[j]} - first[i];
        if (std::llabs(d) < 3 || d == 0) continue;
        const int64_t q = ((int64_t{second[j]} - second[i]) * 16384) / d;
        int bin = 0;
        if (q > 0) {
          if (q >= tan[N + 1]) continue;
          while (bin < N && tan[bin + 1] <= q) ++bin;
        } else if (q < 0) {
          if (q <= -tan[N + 1]) continue;
          while (bin > -N && -tan[-bin + 1] >= q) --bin;
        }
        ++ref[bin];
      }
    Hist h(N);
    cdcGetTanMtx(first.data(), second.data(), static_cast<int>(first.size()), h.Zero(), t.Zero(), N, 3, 1 << 30,
                 1 << 30);
    for (int b = -N - 1; b <= N + 1; ++b) ASSERT_EQ(h[b], ref[b]) << "step " << st.step << " bin " << b;
  }
}

TEST(cdcGetTanMtx, PairsAlongTheImageEdgeCountFifteenPercent) {
  TanTable t(450, 0.1f);
  /* Two groups of 5 points, 200 columns apart within a group, give 20 level
   * pairs; pairs across the groups are steep enough to leave bin 0. */
  struct Case {
    int row0, row1, expectBin0;
  } cases[] = {
      {0, 6, 3},    /* 20 border pairs: 3.5 truncated to 3 */
      {0, 7, 10 + 2}, /* row 7 is outside: 10 whole votes, 10 at 15 % = 2 */
      {-8, 20, 20},   /* neither row in range */
  };
  for (const Case& k : cases) {
    std::vector<int> first, second;
    for (int r : {k.row0, k.row1})
      for (int i = 0; i < 5; ++i) {
        first.push_back(i * 200 + (r == k.row0 ? 0 : 1000));
        second.push_back(-r);
      }
    Hist h(450);
    cdcGetTanMtx(first.data(), second.data(), (int)first.size(), h.Zero(), t.Zero(), 450, 12, -6, 6);
    EXPECT_EQ(h[0], k.expectBin0) << k.row0 << " " << k.row1;
  }
  /* the right border uses [W - P, W + P] */
  std::vector<int> y = {0, 100, 200, 300, 400, 500, 600}, x(7, 498);
  Hist h(450);
  cdcGetTanMtx(y.data(), x.data(), 7, h.Zero(), t.Zero(), 450, 16, 494, 506);
  EXPECT_EQ(h[0], (int)(0.15 * 21 + 0.5));
}

TEST(cdcGetTanPeak, WindowChoiceAndRounding) {
  struct Case {
    std::vector<std::pair<int, int>> bins; /* (bin, votes) */
    int minVotes;
    int found;
    double angle;
  } cases[] = {
      /* symmetric mass: the window at 0 holds it all */
      {{{-3, 10}, {3, 10}}, 5, 1, 0.0},
      /* equal windows at -3 and +3, both above 0's: -3 is taken first;
       * the votes stand at the bins' middles: centre (-6.5*4 - 3.5*3) / 7
       * = -5.21 steps, -0.5 degrees */
      {{{-6, 4}, {-3, 3}, {3, 3}, {6, 4}}, 5, 1, (double)(0.1f * -5.0f)},
      /* equal windows at -10 and +10: -10 */
      {{{-10, 10}, {10, 10}}, 5, 1, (double)(0.1f * -10.0f)},
      /* centre (-5.5*13 - 4.5*7) / 20 = -5.15 steps: -0.5 */
      {{{-5, 13}, {-4, 7}}, 5, 1, (double)(0.1f * -5.0f)},
      /* a page at 0.47 degree votes mostly in bin 4, [0.4, 0.5): centre
       * (4.5*12 + 3.5*2 + 5.5*2) / 16 = 4.5 steps, rounded away from 0
       * (weighed at the bins' indices it would be cut to 0.4) */
      {{{4, 12}, {3, 2}, {5, 2}}, 5, 1, (double)(0.1f * 5.0f)},
      /* no window above the minimum: nothing */
      {{{30, 5}}, 5, 0, 0},
      /* votes of [3.0, 3.1) and one of [3.1, 3.2): 3.07 degrees, 3.1 */
      {{{30, 5}, {31, 1}}, 5, 1, (double)(0.1f * 31.0f)},
  };
  for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
    Hist h(450);
    for (auto [b, v] : cases[c].bins) h[b] = v;
    double a = 77.0;
    ASSERT_EQ(cdcGetTanPeak(h.Zero(), 450, 3, cases[c].minVotes, 0.1f, &a), cases[c].found) << "case " << c;
    EXPECT_EQ(a, cases[c].found ? cases[c].angle : 77.0) << "case " << c;
  }
}

/* --- the whole angle ---------------------------------------------------- */

TEST(cdcGetSkewedAngle, DrawnAnglesComeBack) {
  struct Case {
    double deg;
    double dw, dh; /* document at 100 dpi */
  } cases[] = {
      {0, 850, 1100},    {0.05, 850, 1100}, {-0.05, 827, 1169}, {0.3, 827, 1169}, {-1.7, 850, 1100},
      {3.0, 827, 1169},  {-5.25, 850, 1100}, {7.8, 827, 1169},  {-12, 850, 1100}, {12, 827, 1169},
      {2.0, 500, 350},   {-4.4, 400, 600},
  };
  for (const Case& k : cases) {
    const int W = (int)(k.dw + 300), H = (int)(k.dh + 300);
    EdgeMap m(W, H);
    DrawDocument(m, W / 2.0, H / 2.0, k.dw, k.dh, k.deg);
    /* a box like the initial positions give: a little outside the document */
    const double ext = 0.5 * (k.dw * std::fabs(std::sin(k.deg * M_PI / 180)) + k.dh * std::cos(k.deg * M_PI / 180));
    const double exw = 0.5 * (k.dw * std::cos(k.deg * M_PI / 180) + k.dh * std::fabs(std::sin(k.deg * M_PI / 180)));
    m.Box((int)(H / 2.0 - ext) - 20, (int)(W / 2.0 - exw) - 10, (int)(W / 2.0 + exw) + 10, (int)(H / 2.0 + ext) + 20);
    double a = 1234;
    ASSERT_EQ(Angle(m, &a), 1) << k.deg;
    const bool onGrid = std::fabs(k.deg * 10 - std::round(k.deg * 10)) < 1e-9;
    EXPECT_NEAR(a, k.deg, onGrid ? 0.1 + 1e-6 : 0.15 + 1e-6) << k.deg;
    /* always a multiple of the step */
    EXPECT_NEAR(a * 10, std::round(a * 10), 1e-4);
  }
}

TEST(cdcGetSkewedAngle, SameMapAndBoxSameAngleWhateverRandDid) {
  EdgeMap m(900, 1200);
  DrawDocument(m, 450, 600, 700, 1000, 2.37);
  m.Box(60, 40, 860, 1140);
  double a1 = 0, a2 = 0, a3 = 0;
  ASSERT_EQ(Angle(m, &a1), 1);
  for (int i = 0; i < 1000; ++i) (void)rand();
  ASSERT_EQ(Angle(m, &a2), 1);
  srand(12345);
  (void)rand();
  ASSERT_EQ(Angle(m, &a3), 1);
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(a1, a3);
  /* the jitter is drawn from rand() seeded with the top: another generator
   * state before the call changes nothing, the same seed given by hand
   * before a rand() consumer reproduces the draws */
  srand(60);
  const int first = rand();
  (void)Angle(m, &a1);
  srand(60);
  EXPECT_EQ(rand(), first);
}

TEST(cdcGetSkewedAngle, StepChoices) {
  EdgeMap m(900, 1200);
  DrawDocument(m, 450, 600, 700, 1000, 1.23);
  m.Box(60, 40, 860, 1140);
  double a = 0;
  /* 0.1: N 450, 0.1-degree results */
  ASSERT_EQ(Angle(m, &a, 72, 0.1f), 1);
  EXPECT_NEAR(a * 10, std::round(a * 10), 1e-4);
  EXPECT_NEAR(a, 1.23, 0.15);
  /* 0.02 becomes 0.05 with N 900: 0.05-degree results */
  ASSERT_EQ(Angle(m, &a, 72, 0.02f), 1);
  EXPECT_NEAR(a * 20, std::round(a * 20), 1e-4);
  EXPECT_NEAR(a, 1.23, 0.1);
  /* 45 and more: nothing, at once */
  a = 5.5;
  EXPECT_EQ(Angle(m, &a, 72, 45.0f), 0);
  EXPECT_EQ(Angle(m, &a, 72, 90.0f), 0);
  EXPECT_EQ(a, 5.5);
  /* a window wider than the bins */
  EXPECT_EQ(cdcGetSkewedAngle(0xF0, &m.info, 5, &a, 2, 10, 72, 5.0f), 0); /* N 9 */
  EXPECT_EQ(cdcGetSkewedAngle(0xF0, &m.info, 5, &a, 2, 9, 72, 5.0f), 1);
}

TEST(cdcGetSkewedAngle, MaskSelectsTheEdgeBits) {
  EdgeMap m(900, 1200);
  DrawDocument(m, 450, 600, 700, 1000, -3.0);
  for (auto& b : m.plane)
    if (b) b = 0x20; /* only "not backing" */
  m.Box(60, 40, 860, 1140);
  double a = 8;
  EXPECT_EQ(Angle(m, &a, 72, 0.1f, 0xC0), 0);
  EXPECT_EQ(a, 8);
  ASSERT_EQ(Angle(m, &a, 72, 0.1f, 0xF0), 1);
  EXPECT_NEAR(a, -3.0, 0.1 + 1e-6);
}

TEST(cdcGetSkewedAngle, MinimumVotesAgainstPointCapacity) {
  /* Letter at 100 dpi: bX 12, bY 16, spacing 12; capacity
   * (2 * 1100) / 12 + 8 = 191 */
  EdgeMap m(870, 1120);
  DrawDocument(m, 435, 560, 850, 1100, 0.0);
  m.Box(5, 5, 855, 1105);
  double a = 3;
  EXPECT_EQ(Angle(m, &a, 12 * 192), 0);
  EXPECT_EQ(a, 3);
  /* 191 minimum votes per line is still within the capacity */
  EXPECT_EQ(Angle(m, &a, 12 * 191 + 11), 1);
  a = 3;
  ASSERT_EQ(Angle(m, &a, 12 * 6), 1);
  EXPECT_EQ(a, 0.0);
  /* a small document (5 x 5 inches): bX 8, bY 4, spacing 4; capacity
   * (2 * 500) / 4 + 8 = 258 */
  EdgeMap s(600, 600);
  DrawDocument(s, 300, 300, 500, 500, 0.0, false);
  s.Box(40, 40, 560, 540);
  /* capacity from max(520, 500) = 520: 2 * 520 / 4 + 8 = 268 */
  EXPECT_EQ(Angle(s, &a, 4 * 269), 0);
  ASSERT_EQ(Angle(s, &a, 4 * 10), 1);
}

TEST(cdcGetSkewedAngle, EmptyOrOutsideBoxGivesNothing) {
  EdgeMap m(600, 700);
  DrawDocument(m, 300, 350, 500, 600, 1.0);
  struct Box {
    int t, l, r, b;
  } boxes[] = {
      {100, 300, 300, 600}, /* R == L */
      {100, 400, 300, 600}, /* R < L: a negative capacity before */
      {400, 50, 550, 400},  /* Bm == T */
      {500, 50, 550, 100},  /* Bm < T */
      {-5, 50, 550, 650},   /* above the map */
      {10, -1, 550, 650},   /* left of it */
      {10, 50, 601, 650},   /* right of it */
      {10, 50, 550, 701},   /* below it */
  };
  for (const Box& b : boxes) {
    m.Box(b.t, b.l, b.r, b.b);
    double a = -2.5;
    EXPECT_EQ(Angle(m, &a, 8), 0) << b.t << " " << b.l << " " << b.r << " " << b.b;
    EXPECT_EQ(a, -2.5);
  }
  m.Box(10, 20, 580, 690);
  double a = 0;
  EXPECT_EQ(Angle(m, &a), 1);
  EXPECT_EQ(cdcGetSkewedAngle(0xF0, nullptr, 5, &a, 2, 3, 72, 0.1f), 0);
  EXPECT_EQ(cdcGetSkewedAngle(0xF0, &m.info, 5, nullptr, 2, 3, 72, 0.1f), 0);
  m.info.pEdgeOrigin = nullptr;
  EXPECT_EQ(Angle(m, &a), 0);
}

TEST(cdcGetSkewedAngle, NoEdgesNoAngle) {
  EdgeMap m(600, 700);
  double a = 1.5;
  EXPECT_EQ(Angle(m, &a), 0);
  EXPECT_EQ(a, 1.5);
}

TEST(cdcGetSkewedAngle, SeamRowsAreLeftOut) {
  /* A false level line across the seam row outweighs a 4-degree border
   * unless the seam is skipped. */
  EdgeMap m(900, 1200);
  DrawDocument(m, 450, 620, 700, 1000, 4.0, false);
  for (int y = 60; y < 62; ++y)
    for (int x = 0; x < 900; ++x) *m.At(x, y) = 0xC0;
  m.Box(40, 40, 860, 1160);
  double a = 0;
  m.info.nIsNotFirstDoc = 0;
  ASSERT_EQ(Angle(m, &a), 1);
  const double withLine = a;
  m.info.nIsNotFirstDoc = 1;
  m.info.nTopExSmpLines = 61;
  ASSERT_EQ(Angle(m, &a), 1);
  EXPECT_NEAR(a, 4.0, 0.1 + 1e-6);
  EXPECT_NE(withLine, a);
}

TEST(cdcGetSkewedAngle, EveryAllocationFailureGivesNothing) {
  EdgeMap m(900, 1200);
  DrawDocument(m, 450, 600, 700, 1000, -2.0);
  m.Box(60, 40, 860, 1140);
  for (float step : {0.1f, 0.02f}) {
    /* count the blocks */
    double a = 0;
    const int blocks = CountAllocations([&] { ASSERT_EQ(Angle(m, &a, 72, step), 1); });
    EXPECT_EQ(blocks, step < 0.1f ? 3 : 2);
    for (int f = 0; f < blocks; ++f) {
      a = 9.0;
      FailAllocation(f, [&] { EXPECT_EQ(Angle(m, &a, 72, step), 0) << f; });
      EXPECT_EQ(a, 9.0);
    }
  }
}
