// The sample-image row kernels against their plain formulas, value by
// value, on every instruction set the build made. Colour rows: random
// scan-like rows of 3 and 4 bytes a pixel in every channel order, column
// offsets that reach the row's last pixel, compensation both ways and
// white-balance offsets. Edge and not-backing marks: blurred steps, noise
// and speckle around a backing level, thresholds from tight to beyond the
// 16-bit range, column ranges of every length and start (the vectors'
// tails and the vertical band's ends), backing levels beyond 0..255, chroma
// thresholds inside and beyond 0..255 over cells already marked or not.
// Backing band steps: blocks of 2 and 4 rows with luma, Cb and Cr steps
// near their tolerances, and blocks of sharp content whose chroma sums go
// negative.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "toolkit/samplekernels.h"

namespace {

struct Tables {
  int yr[256], yg[256], yb[256], cbr[256], cbg[256], cbb[256], crr[256], crg[256], crb[256];
  Tables() {
    for (int k = 0; k < 256; ++k) {
      yr[k] = k * 306, yg[k] = k * 601, yb[k] = k * 116;
      cbr[k] = -172 * k, cbg[k] = -338 * k, cbb[k] = 510 * k;
      crr[k] = 512 * k, crg[k] = -429 * k, crb[k] = -82 * k;
    }
  }
};

TEST(SampleKernels, ColourRowsMatchTheTableFormulaOnEveryTarget) {
  const Tables t;
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}, {3, 2, 1}};
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::mt19937 rng(91);
    for (int trial = 0; trial < 60; ++trial) {
      const int ch = trial % 2 ? 4 : 3;
      const int* pos = orders[(trial / 2) % (ch == 4 ? 4 : 2)];
      const int pr = pos[0], pg = pos[1], pb = pos[2];
      const int w = std::uniform_int_distribution<int>(1, 120)(rng);
      const int n = std::uniform_int_distribution<int>(1, 70)(rng);
      // Two rows, each its own block of exactly w pixels: a word read past
      // the last pixel would leave the block.
      std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(size_t(w) * ch));
      std::normal_distribution<double> noise(0, 3);
      for (auto& r : rows)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < ch; ++c) {
            double v = (x % 17 < 3 ? 40 : 210) + 15 * c + noise(rng);
            if (rng() % 9 == 0) v = rng() % 256;
            r[size_t(x) * ch + c] = uint8_t(std::clamp(v, 0.0, 255.0));
          }
      std::vector<int32_t> o0(n), o1(n), comp2(n);
      for (int j = 0; j < n; ++j) {
        const int x = std::min(w - 1, j * w / n);
        const int x1 = std::min(w - 1, x + 1);
        o0[j] = x * ch;
        o1[j] = x1 * ch;
        comp2[j] = 2 * std::uniform_int_distribution<int>(-40, 40)(rng);
      }
      const int crTwice = 2 * std::uniform_int_distribution<int>(-12, 12)(rng);
      const int cbTwice = 2 * std::uniform_int_distribution<int>(-12, 12)(rng);
      std::vector<uint8_t> org(n), lum(n);
      std::vector<int32_t> mag(n);
      OVSampleColourRow(rows[0].data(), rows[1].data(), o0.data(), o1.data(), comp2.data(), n, pr, pg, pb, crTwice,
                        cbTwice, 33489, int64_t(w) * ch, org.data(), lum.data(), mag.data());
      for (int j = 0; j < n; ++j) {
        auto Y = [&](const uint8_t* p) { return (t.yr[p[pr]] + t.yg[p[pg]] + t.yb[p[pb]]) >> 10; };
        auto Cr = [&](const uint8_t* p) { return (t.crr[p[pr]] + t.crg[p[pg]] + t.crb[p[pb]]) >> 10; };
        auto Cb = [&](const uint8_t* p) { return (t.cbr[p[pr]] + t.cbg[p[pg]] + t.cbb[p[pb]]) >> 10; };
        const uint8_t *a0 = rows[0].data() + o0[j], *b0 = rows[0].data() + o1[j];
        const uint8_t *a1 = rows[1].data() + o0[j], *b1 = rows[1].data() + o1[j];
        const int s = Y(a0) + Y(b0) + Y(a1) + Y(b1);
        const int64_t cr = (crTwice + Cr(a0) + Cr(a1)) >> 1, cb = (cbTwice + Cb(a0) + Cb(a1)) >> 1;
        const std::string at = std::string(hwy::TargetName(target)) + " trial " + std::to_string(trial) +
                               " sample " + std::to_string(j);
        ASSERT_EQ(org[j], s >> 2) << at;
        ASSERT_EQ(lum[j], std::clamp((s + comp2[j]) >> 2, 0, 255)) << at;
        ASSERT_EQ(mag[j], std::min<int64_t>(cr * cr + cb * cb, 33489)) << at;
      }
    }
  }
  hwy::SetSupportedTargetsForTest(0);
}

// The edge row's rules written out plainly.
void EdgeRowByRule(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* e, int x0, int x1, const int* h,
                   const int* v, int vx0, int vx1) {
  auto D = [&](int x) { return int(a[x]) - int(c[x]); };
  for (int x = x0; x <= x1; ++x) {
    const int g = std::abs(D(x - 1) + D(x) + D(x + 1)), g2 = std::abs(D(x - 2) + D(x) + D(x + 2));
    uint8_t bits = 0;
    if (g > h[0] && g > h[2]) bits = 0x40;
    else if (g > h[0] && (g > h[1] || g2 > h[1])) bits = 0x80;
    if (!bits && x >= vx0 && x <= vx1) {
      int u = 0, u2 = 0;
      for (const uint8_t* r : {a, b, c}) u += r[x + 1] - r[x - 1], u2 += r[x + 2] - r[x - 2];
      u = std::abs(u), u2 = std::abs(u2);
      if (u > v[0] && u > v[2]) bits = 0x40;
      else if (u > v[0] && (u > v[1] || u2 > v[1])) bits = 0x80;
    }
    e[x] |= bits;
  }
}

std::vector<uint8_t> ScanRow(std::mt19937& rng, int w, int level) {
  std::vector<uint8_t> r(static_cast<size_t>(w));
  std::normal_distribution<double> noise(0, 4);
  const int step = std::uniform_int_distribution<int>(0, w)(rng);
  const int rise = std::uniform_int_distribution<int>(-120, 120)(rng);
  for (int x = 0; x < w; ++x) {
    double v = level + (x >= step ? rise : 0) + (x == step - 1 ? rise / 2 : 0) + noise(rng);
    if (rng() % 23 == 0) v = rng() % 256;
    r[size_t(x)] = uint8_t(std::clamp(v, 0.0, 255.0));
  }
  return r;
}

TEST(SampleKernels, EdgeFarAndChromaRowsMatchTheirRulesOnEveryTarget) {
  // {lo, mid, hi} thresholds as the edge maps make them (l = 10 and m = 10),
  // tight ones, a flat backing's (l = 4) and ones past the 16-bit range.
  const int thresholds[][3] = {{11, 20, 29}, {16, 29, 42}, {0, 9, 18}, {0, 0, 0}, {-40000, 5, 40000}, {3, 2, 1}};
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::mt19937 rng(17);
    for (int trial = 0; trial < 240; ++trial) {
      const int w = std::uniform_int_distribution<int>(5, 150)(rng);
      const int level = std::uniform_int_distribution<int>(0, 255)(rng);
      auto a = ScanRow(rng, w, level), b = ScanRow(rng, w, level), c = ScanRow(rng, w, level);
      const int* h = thresholds[trial % 6];
      const int* v = thresholds[(trial / 6) % 6];
      const int x0 = std::uniform_int_distribution<int>(2, w - 3)(rng);
      const int x1 = std::uniform_int_distribution<int>(x0 - 1, w - 3)(rng);
      int vx0 = std::uniform_int_distribution<int>(0, w)(rng), vx1 = std::uniform_int_distribution<int>(0, w)(rng);
      if (trial % 5 == 0) vx0 = 1, vx1 = 0;  // no vertical tests
      std::vector<uint8_t> e(static_cast<size_t>(w)), want(static_cast<size_t>(w));
      for (int x = 0; x < w; ++x) e[size_t(x)] = want[size_t(x)] = uint8_t(rng() % 4 == 0 ? 0x21 : 0);
      OVSampleEdgeRow(a.data(), b.data(), c.data(), e.data(), x0, x1, h, v, vx0, vx1);
      EdgeRowByRule(a.data(), b.data(), c.data(), want.data(), x0, x1, h, v, vx0, vx1);
      ASSERT_EQ(e, want) << hwy::TargetName(target) << " edge trial " << trial;

      const int V = trial % 7 == 0 ? -500 + trial * 5 : level;
      const int tolP = std::uniform_int_distribution<int>(-3, trial % 3 ? 60 : 320)(rng);
      const int f0 = std::uniform_int_distribution<int>(1, w - 2)(rng);
      const int f1 = std::uniform_int_distribution<int>(f0 - 1, w - 2)(rng);
      std::vector<uint8_t> far(e), farWant(e);
      OVSampleFarRow(a.data(), b.data(), c.data(), far.data(), f0, f1, V, tolP);
      auto isFar = [&](uint8_t p) { return std::abs(int(p) - V) > tolP ? 1 : 0; };
      for (int x = f0; x <= f1; ++x) {
        int n = 0;
        for (const auto* r : {&a, &b, &c})
          for (int dx = -1; dx <= 1; ++dx) n += isFar((*r)[size_t(x + dx)]);
        if (isFar(b[size_t(x)]) && n >= 5) farWant[size_t(x)] |= 0x20;
      }
      ASSERT_EQ(far, farWant) << hwy::TargetName(target) << " far trial " << trial;

      const int T = trial % 11 == 0 ? (trial % 2 ? -5 : 300) : std::uniform_int_distribution<int>(0, 255)(rng);
      if (trial % 2 == 0)  // speckled chroma: every support count occurs
        for (auto* r : {&a, &b, &c})
          for (auto& v : *r) v = uint8_t(rng() % 2 ? std::min(255, T + 1 + int(rng() % 9)) : std::max(0, T - int(rng() % 9)));
      std::vector<uint8_t> col(e), colWant(e);
      for (int x = 0; x < w; ++x)
        if (rng() % 5 == 0) col[size_t(x)] |= 0x10, colWant[size_t(x)] |= 0x10;
      OVSampleChromaRow(a.data(), b.data(), c.data(), col.data(), f0, f1, T);
      auto over = [&](uint8_t p) { return int(p) > T ? 1 : 0; };
      for (int x = f0; x <= f1; ++x) {
        if ((colWant[size_t(x)] & 0x10) || !over(b[size_t(x)])) continue;
        int n = 1 + ((over(a[size_t(x)]) || over(c[size_t(x)])) ? 1 : 0);
        for (const auto* r : {&a, &b, &c}) n += over((*r)[size_t(x - 1)]) + over((*r)[size_t(x + 1)]);
        if (n >= 4) colWant[size_t(x)] |= 0x10;
      }
      ASSERT_EQ(col, colWant) << hwy::TargetName(target) << " chroma trial " << trial;
    }
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(SampleKernels, BackingBlockStepsMatchTheBlockMeansOnEveryTarget) {
  auto mean = [](int s, int k) { return (s + k / 2) / k; };
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::mt19937 rng(29);
    for (int trial = 0; trial < 200; ++trial) {
      const int K = trial % 2 ? 4 : 2;
      const bool colour = trial % 3 != 0;
      const int n = std::uniform_int_distribution<int>(1, 64)(rng);
      // 2K rows of a band: backing, then (from a random row) a step in luma
      // or in tint at the same luma; dark backings send Cb and Cr negative.
      std::vector<std::vector<int32_t>> Y(2 * K, std::vector<int32_t>(size_t(n))), R(Y), B(Y);
      const int base = std::uniform_int_distribution<int>(0, 255)(rng);
      for (int x = 0; x < n; ++x) {
        const int from = std::uniform_int_distribution<int>(0, 2 * K)(rng);
        const int dl = std::uniform_int_distribution<int>(-40, 40)(rng);
        const int dt = std::uniform_int_distribution<int>(-90, 90)(rng);
        for (int i = 0; i < 2 * K; ++i) {
          if (trial % 4 == 0) {  // sharp content within the blocks
            Y[size_t(i)][size_t(x)] = int(rng() % 256), R[size_t(i)][size_t(x)] = int(rng() % 256);
            B[size_t(i)][size_t(x)] = int(rng() % 256);
            continue;
          }
          if (trial % 4 == 1) {  // red and blue far below a bright block mean: negative chroma sums
            Y[size_t(i)][size_t(x)] = 230 + int(rng() % 26), R[size_t(i)][size_t(x)] = int(rng() % 40);
            B[size_t(i)][size_t(x)] = int(rng() % 12);
            continue;
          }
          const int l = std::clamp(base + (i >= from ? dl : 0) + int(rng() % 5) - 2, 0, 255);
          Y[size_t(i)][size_t(x)] = l;
          R[size_t(i)][size_t(x)] = std::clamp(l + (i >= from ? dt : 0) + int(rng() % 7) - 3, 0, 255);
          B[size_t(i)][size_t(x)] = std::clamp(l - (i >= from ? dt : 0) + int(rng() % 7) - 3, 0, 255);
        }
      }
      const int32_t *ya[4], *yb[4], *ra[4], *rb[4], *ba[4], *bb[4];
      for (int i = 0; i < K; ++i) {
        ya[i] = Y[size_t(i)].data(), yb[i] = Y[size_t(K + i)].data();
        ra[i] = R[size_t(i)].data(), rb[i] = R[size_t(K + i)].data();
        ba[i] = B[size_t(i)].data(), bb[i] = B[size_t(K + i)].data();
      }
      const int lumStep = std::uniform_int_distribution<int>(10, 40)(rng);
      const int chrStep = std::uniform_int_distribution<int>(6, 24)(rng);
      std::vector<uint8_t> ends(size_t(n), 7);
      OVBackingBlockStep(ya, yb, colour ? ra : nullptr, rb, ba, bb, K, n, lumStep, chrStep, ends.data());
      for (int x = 0; x < n; ++x) {
        int sa = 0, sb = 0;
        for (int i = 0; i < K; ++i) sa += ya[i][x], sb += yb[i][x];
        const int ma = mean(sa, K), mb = mean(sb, K);
        bool end = std::abs(ma - mb) > lumStep;
        if (colour) {
          int cba = 0, cbb = 0, cra = 0, crb = 0;
          for (int i = 0; i < K; ++i) {
            cba += (32768 + 144 * (ba[i][x] - ma)) >> 8, cbb += (32768 + 144 * (bb[i][x] - mb)) >> 8;
            cra += (32768 + 183 * (ra[i][x] - ma)) >> 8, crb += (32768 + 183 * (rb[i][x] - mb)) >> 8;
          }
          end = end || std::abs(mean(cba, K) - mean(cbb, K)) > chrStep ||
                std::abs(mean(cra, K) - mean(crb, K)) > chrStep;
        }
        ASSERT_EQ(ends[size_t(x)], end ? 1 : 0) << hwy::TargetName(target) << " trial " << trial << " column " << x;
      }
    }
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
