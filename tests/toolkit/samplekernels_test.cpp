// The colour sample row kernel against the plain table formula, sample by
// sample, on every instruction set the build made: random scan-like rows
// of 3 and 4 bytes a pixel in every channel order, column offsets that
// reach the row's last pixel, compensation both ways and white-balance
// offsets.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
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

}  // namespace
