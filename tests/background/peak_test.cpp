// Histogram peak search: the worked histograms, the Gaussian kernels, the
// slice search and the no-peak path that must not leave stale results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "background/bgppeak.h"

namespace {

// Holds 256 bins with 32 zeroed guard bins on either side. bins() points at bin 0 inside the
// vector, so code that runs a few bins past an end stays in owned memory, and h[-3] is a legal
// index. Valid indexes run from -32 to 287.
struct Hist {
  std::vector<int32_t> c = std::vector<int32_t>(256 + 64, 0);
  int32_t* bins() { return c.data() + 32; }
  int32_t& operator[](int i) { return c[32 + i]; }
};

// The 77s are filler that no worked case expects, so an out left unwritten shows as a mismatch.
// sf, sp and sr start at 0, so a test that checks their clearing must set them first.
struct Outs {
  int32_t first = 77, last = 77, found = 77, peaks = 77, joined = 77, pos = 77, low = 77, high = 77, valley = 77,
          joins = 77, sf = 0, sp = 0, sr = 0;
};

// Fixes the bin count at 256 and the first/last flag at 1, so o.first and o.last are filled. The
// result is the status of the call, not whether a peak exists: it is 1 for an empty histogram too.
int Search(Hist& h, Outs& o, int a = 125, int b = 25, int c = 500, int targetMode = 0, int target = 0) {
  return bgpGetCOIInfo(h.bins(), 256, a, b, c, 15, targetMode, target, 1, &o.first, &o.last, &o.found, &o.peaks,
                       &o.joined, &o.pos, &o.low, &o.high, &o.valley, &o.joins, &o.sf, &o.sp, &o.sr);
}

// A negative low or valley means that value is not compared; found, peaks, pos and high are
// checked in each row.
struct PeakCase {
  const char* name;
  std::function<void(Hist&)> fill;
  int found, peaks, pos, low, high, valley;
};

TEST(PeakSearch, WorkedHistograms) {
  const PeakCase cases[] = {
      {"spike", [](Hist& h) { h[100] = 1000; }, 1, 1, 101, 101, 1, 0},
      {"spike with shoulders",
       [](Hist& h) {
         h[100] = 1000;
         h[99] = h[101] = 30;
       },
       1, 1, 101, 2, 1, 30},
      {"plateau", [](Hist& h) { h[100] = h[101] = 1000; }, 1, 1, 101, 101, 1, 0},
      {"triangle",
       [](Hist& h) {
         // Bin 100 holds 1000 and bins 90 and 110 hold 1000 - 40 * 10 = 600, which is the expected
         // valley.
         for (int i = 90; i <= 110; ++i) h[i] = 1000 - 40 * std::abs(i - 100);
       },
       1, 1, 101, 29, 10, 600},
      {"two spikes, no dip", [](Hist& h) { h[50] = 1000, h[52] = 800; }, 1, 1, 51, -1, 2, -1},
      {"two spikes, shallow dip",
       [](Hist& h) {
         // Bin 51 holds 10, below the b of 25 that Search passes, so the expected result is the
         // same as with an empty gap.
         h[50] = 1000, h[52] = 800;
         h[51] = 10;
       },
       1, 1, 51, -1, 2, -1},
      {"rising end",
       [](Hist& h) {
         // Bin 240 holds 100 and bin 255 holds 1600. With the top in the last bin the position
         // stays at 255 instead of one above the bin as for the spike, and the low width of 16
         // reaches back to 239, the first empty bin.
         for (int i = 240; i < 256; ++i) h[i] = 100 + 100 * (i - 240);
       },
       1, 1, 255, 16, 0, -1},
  };
  for (const PeakCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    Hist h;
    pc.fill(h);
    Outs o;
    ASSERT_EQ(Search(h, o), 1);
    EXPECT_EQ(o.found, pc.found);
    EXPECT_EQ(o.peaks, pc.peaks);
    EXPECT_EQ(o.pos, pc.pos);
    if (pc.low >= 0) {
      EXPECT_EQ(o.low, pc.low);
    }
    EXPECT_EQ(o.high, pc.high);
    if (pc.valley >= 0) {
      EXPECT_EQ(o.valley, pc.valley);
    }
    EXPECT_EQ(o.first, pc.pos);
    EXPECT_EQ(o.last, pc.pos);
  }
}

TEST(PeakSearch, NoPeakClearsEveryResult) {
  // An empty histogram and one below the floor: nothing found, and nothing
  // of an earlier search survives in the outs (a caller looping until no
  // cluster is left relies on it).
  for (int level : {0, 24}) {
    Hist h;
    for (int i = 0; i < 256; ++i) h[i] = level;
    Outs o;
    o.sf = 1;
    ASSERT_EQ(Search(h, o), 1);
    EXPECT_EQ(o.found, 0);
    EXPECT_EQ(o.peaks, 0);
    EXPECT_EQ(o.joined, 0);
    EXPECT_EQ(o.pos, 0);
    EXPECT_EQ(o.low, 0);
    EXPECT_EQ(o.high, 0);
    EXPECT_EQ(o.sf, 0);
    // Without a peak the pair lies just outside the histogram, at -1 and 256, so neither can be
    // used as a bin.
    EXPECT_EQ(o.first, -1);
    EXPECT_EQ(o.last, 256);
  }
}

TEST(PeakSearch, TargetModeAndSecondPeak) {
  Hist h;
  h[60] = 1000;
  h[180] = 2000;
  Outs o;
  ASSERT_EQ(Search(h, o), 1);
  EXPECT_EQ(o.peaks, 2);
  EXPECT_EQ(o.pos, 181);  // the larger cluster
  EXPECT_EQ(o.sf, 1);
  EXPECT_EQ(o.sp, 61);
  EXPECT_EQ(o.first, 61);
  EXPECT_EQ(o.last, 181);

  Outs t;
  // Target 60 selects the smaller cluster at 61, although the search without a target prefers the
  // one at 181.
  ASSERT_EQ(Search(h, t, 125, 25, 500, 1, 60), 1);
  EXPECT_EQ(t.found, 1);
  EXPECT_EQ(t.pos, 61);

  Outs miss;
  ASSERT_EQ(Search(h, miss, 125, 25, 500, 1, 250), 1);
  EXPECT_EQ(miss.found, 0);
  EXPECT_EQ(miss.pos, 0);
  EXPECT_EQ(miss.low, 0);
  EXPECT_EQ(miss.high, 0);
  EXPECT_EQ(miss.valley, 0);
  EXPECT_EQ(miss.joins, 0);
}

TEST(PeakSearch, RefusesMissingOuts) {
  Hist h;
  h[100] = 1000;
  int32_t v[12];
  EXPECT_EQ(bgpGetCOIInfo(nullptr, 256, 1, 1, 1, 15, 0, 0, 0, nullptr, nullptr, &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5], nullptr, nullptr, nullptr, nullptr, nullptr),
            -2);
  // Here found is the missing out; first and last are null too, but their flag is 0.
  EXPECT_EQ(bgpGetCOIInfo(h.bins(), 256, 1, 1, 1, 15, 0, 0, 0, nullptr, nullptr, nullptr, &v[1], &v[2], &v[3],
                          &v[4], &v[5], nullptr, nullptr, nullptr, nullptr, nullptr),
            -2);
  // The first/last flag needs both of its outs; they report a failure.
  int32_t first = 5, last = 5;
  EXPECT_EQ(bgpGetCOIInfo(h.bins(), 256, 1, 1, 1, 15, 0, 0, 1, &first, nullptr, &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5], nullptr, nullptr, nullptr, nullptr, nullptr),
            -2);
  EXPECT_EQ(bgpGetCOIInfo(h.bins(), 0, 1, 1, 1, 15, 0, 0, 1, &first, &last, &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5], nullptr, nullptr, nullptr, nullptr, nullptr),
            -2);
}

TEST(GaussianBlur, WeightsFollowTheFormula) {
  // Number of weights for sigma index 1 to 8, counting the centre and one side only because the
  // kernel is symmetric. It stops at 9, the size w must have.
  const int taps[8] = {2, 3, 6, 7, 9, 9, 9, 9};
  for (int k = 1; k <= 8; ++k) {
    int32_t w[9];
    ASSERT_EQ(bgpGaussianWeights(k, w), taps[k - 1]);
    // Index k means a sigma of k / 2, and weights are in units of 1/16384. For k = 4, sigma is 2
    // and the centre weight is 16384 / (2 * 2.5066) = 3268.
    const double s = k / 2.0;
    for (int j = 0; j < taps[k - 1]; ++j)
      EXPECT_EQ(w[j], std::lround(16384.0 * std::exp(-j * j / (2 * s * s)) / (s * std::sqrt(2 * M_PI))))
          << "k " << k << " j " << j;
  }
  int32_t w4[9];
  bgpGaussianWeights(4, w4);
  const int32_t expect[7] = {3268, 2884, 1982, 1061, 442, 144, 36};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(w4[j], expect[j]);
}

TEST(GaussianBlur, SmoothsCopiesAndRefuses) {
  Hist h;
  // 16384 is the unit of the weights, so the smoothed bins equal the weights themselves.
  h[100] = 16384;
  h[-3] = 999;  // guards are cleared before use
  Hist d;
  ASSERT_EQ(bgpGaussianBlur(h.bins(), d.bins(), 256, 8, 4, 1, 0), 1);
  const int32_t w4[7] = {3268, 2884, 1982, 1061, 442, 144, 36};
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(d[100 + j], w4[j]);
    EXPECT_EQ(d[100 - j], w4[j]);
  }
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(h[-3], 0);

  // In place gives the same as into another array.
  Hist in;
  in[100] = 16384;
  ASSERT_EQ(bgpGaussianBlur(in.bins(), in.bins(), 256, 8, 4, 1, 0), 1);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(in[i], d[i]);

  // Smooth-all off with level 0: empty bins stay 0, others are smoothed.
  Hist s;
  s[10] = 16384;
  s[11] = 16384;
  ASSERT_EQ(bgpGaussianBlur(s.bins(), s.bins(), 256, 8, 1, 0, 0), 1);
  EXPECT_EQ(s[9], 0);
  EXPECT_EQ(s[12], 0);
  // Bin 10 gets 13073 from itself and 1769 from bin 11. The share that would spread into bins 9
  // and 12 is dropped, so the total count shrinks.
  EXPECT_EQ(s[10], 13073 + 1769);

  // Sigma index 0 copies; 9 is refused; a guard too small for the taps too.
  Hist c, e;
  c[5] = 42;
  EXPECT_EQ(bgpGaussianBlur(c.bins(), e.bins(), 256, 8, 0, 1, 0), 1);
  EXPECT_EQ(e[5], 42);
  EXPECT_EQ(bgpGaussianBlur(c.bins(), e.bins(), 256, 8, 9, 1, 0), -2);
  // Index 5 has nine weights and reaches eight bins past each end, more than the guard of 5 given
  // here.
  EXPECT_EQ(bgpGaussianBlur(c.bins(), e.bins(), 256, 5, 5, 1, 0), -2);
  EXPECT_EQ(bgpGaussianBlur(nullptr, e.bins(), 256, 8, 3, 1, 0), -2);
}

TEST(GaussianBlur, LargeCountsDoNotOverflow) {
  // Millions of pixels in one bin: 16384 x count exceeds 32 bits.
  Hist h;
  h[128] = 20000000;
  ASSERT_EQ(bgpGaussianBlur(h.bins(), h.bins(), 256, 8, 4, 1, 0), 1);
  // 20000000 * 3268 is about 65 billion and needs 64 bits, while the rounded result, 3989258, fits
  // in 32 again.
  EXPECT_EQ(h[128], int32_t((int64_t(20000000) * 3268 + 8192) >> 14));
  EXPECT_GT(h[134], 0);
}

TEST(Histogram, MaskedAndSmoothedPlanes) {
  const int w = 5, h = 3, bpl = 7;
  std::vector<uint8_t> plane(bpl * h, 9), mask(bpl * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      plane[y * bpl + x] = uint8_t(x * 10);
      // The mask value is matched exactly, not as nonzero: asking for 255 takes columns 0 to 2 and
      // skips 3 and 4, whose mask is 1.
      mask[y * bpl + x] = x < 3 ? 255 : 1;
    }
  Hist hist;
  hist[0] = 1;  // not cleared
  ASSERT_EQ(bgpGetHistogram(plane.data(), mask.data(), hist.bins(), 255, w, h, bpl, bpl), 1);
  EXPECT_EQ(hist[0], 4);
  EXPECT_EQ(hist[10], 3);
  EXPECT_EQ(hist[20], 3);
  EXPECT_EQ(hist[30], 0);
  EXPECT_EQ(bgpGetHistogram(plane.data(), nullptr, hist.bins(), 255, w, h, bpl, bpl), -2);

  // Three planes at once, cleared and smoothed with sigma index 1.
  uint8_t* planes[3] = {plane.data(), plane.data(), plane.data()};
  Hist hs[3];
  int32_t* hp[3] = {hs[0].bins(), hs[1].bins(), hs[2].bins()};
  hs[1][200] = 5;
  const int sig[3] = {1, 1, 1};
  ASSERT_EQ(bgpGetImageHistogram(1, planes, nullptr, mask.data(), 1, hp, nullptr, 3, w, h, bpl, bpl, sig, nullptr,
                                 1, 0),
            1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(hs[k][200], 0);
    // Mask value 1 selects columns 3 and 4, so bin 30 counts 3 before smoothing. It becomes 47411
    // >> 14 = 2, and bin 31 gets 13499 >> 14 = 0.
    EXPECT_EQ(hs[k][30], (3 * 13073 + 8192) >> 14);
    EXPECT_EQ(hs[k][31], (3 * 1769 + 8192) >> 14);
  }
  EXPECT_EQ(bgpGetImageHistogram(1, planes, nullptr, mask.data(), 1, hp, nullptr, 2, w, h, bpl, bpl, sig, nullptr,
                                 1, 0),
            -2);
}

struct Slice {
  std::vector<int32_t> c = std::vector<int32_t>(BGP_HIST_SIZE * BGP_HIST_SIZE, 0);
  // Skips the guard rows and then the guard columns. BGP_HIST_SIZE serves as the row length here
  // and BGP_HIST2D_STRIDE in at(), so the two must agree.
  int32_t* origin() { return c.data() + BGP_HIST_GUARD * BGP_HIST_SIZE + BGP_HIST_GUARD; }
  int32_t& at(int row, int bin) { return origin()[row * BGP_HIST2D_STRIDE + bin]; }
};

TEST(SliceSearch, FindsTheTargetInABand) {
  Slice s;
  // A cluster at bin 100 on rows 127-129, another at bin 30 on row 50.
  for (int r = 127; r <= 129; ++r)
    for (int b = 96; b <= 104; ++b) s.at(r, b) = 400 - 40 * std::abs(b - 100);
  s.at(50, 30) = 5000;
  int32_t found = 9, low = 0, high = 0, joins = -1;
  ASSERT_EQ(bgpGetCOIInfo2D(s.origin(), 1, 100, 128, 1, 2, 32, 0, 125, 25, 500, &found, &low, &high, &joins), 1);
  EXPECT_EQ(found, 1);
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
  EXPECT_LE(low, 32);
  EXPECT_LE(high, 32);
  EXPECT_EQ(joins, 0);

  // Narrow limit replaces wider widths.
  ASSERT_EQ(bgpGetCOIInfo2D(s.origin(), 1, 100, 128, 1, 2, 3, 0, 125, 25, 500, &found, &low, &high, &joins), 1);
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 3);

  // Bins around 30, summed per row: the row-50 cluster, target row 50.
  ASSERT_EQ(bgpGetCOIInfo2D(s.origin(), 0, 50, 30, 2, 2, 32, 0, 125, 25, 500, &found, &low, &high, nullptr), 1);
  EXPECT_EQ(found, 1);

  // A target bin under the scaled floor: nothing found without a search.
  low = high = 1234;
  // The status is still 1 and low keeps its 1234, so a caller has to test found before it uses the
  // widths.
  ASSERT_EQ(bgpGetCOIInfo2D(s.origin(), 1, 180, 128, 1, 2, 32, 0, 125, 25, 500, &found, &low, &high, nullptr), 1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(low, 1234);

  EXPECT_EQ(bgpGetCOIInfo2D(s.origin(), 1, 100, 128, 1, 2, 32, 0, 125, 25, 500, &found, nullptr, &high, nullptr),
            -2);
  EXPECT_EQ(found, 0);
}

}  // namespace

namespace {

TEST(PeakSearch, ArbitraryHistogramsKeepTheirShape) {
  // Random mixtures of bumps, plateaus, noise and ramps: every search ends,
  // and what it reports lies inside the histogram.
  uint32_t seed = 99;
  // A small generator with a fixed seed, so a failing round comes back on a rerun. The shift drops
  // the low bits, which repeat quickly in this kind of generator. n must be above 0.
  auto rnd = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int round = 0; round < 3000; ++round) {
    Hist h;
    const int bumps = rnd(6);
    for (int b = 0; b < bumps; ++b) {
      // The bump is clipped to the histogram and added to what is there, so bumps may overlap.
      // With w = 1 and top = 1000 it adds 500, 1000, 500.
      const int c = rnd(256), w = 1 + rnd(12), top = rnd(3000);
      for (int i = std::max(0, c - w); i <= std::min(255, c + w); ++i) h[i] += top - top * std::abs(i - c) / (w + 1);
    }
    if (rnd(3) == 0)
      for (int i = 0; i < 256; ++i) h[i] += rnd(60);
    if (rnd(4) == 0)
      for (int i = 200; i < 256; ++i) h[i] += (i - 200) * 30;
    if (rnd(2)) bgpGaussianBlur(h.bins(), h.bins(), 256, 8, 1 + rnd(8), rnd(2), rnd(20));
    Outs o;
    const int target = rnd(2);
    ASSERT_EQ(Search(h, o, 1 + rnd(200), rnd(60), rnd(2000), target, rnd(256)), 1);
    // The bounds hold only when a peak was counted; otherwise first and last are -1 and 256 and
    // would fail them.
    if (o.peaks > 0) {
      EXPECT_GE(o.first, 0);
      EXPECT_LT(o.last, 256);
      EXPECT_LE(o.first, o.last);
      EXPECT_GE(o.pos, 0);
      EXPECT_LT(o.pos, 256);
      EXPECT_GE(o.joined, 0);
      EXPECT_LE(o.joined, o.peaks);
    } else {
      EXPECT_EQ(o.found, 0);
    }
  }
}

}  // namespace
