/* The fast Gaussian draws are the standard distribution's, value for value. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/normal_draws.h"

namespace {

TEST(NormalDraws, TheStandardDistributionsValues) {
  struct Case {
    uint32_t seed;
    double mean, stddev;
  };
  const Case cases[] = {{1, 0, 1}, {5489, 0, 6}, {77, 128.5, 3.25}, {4000000007u, -2, 0.5}};
  for (const Case& c : cases) {
    std::mt19937 a(c.seed), b(c.seed);
    std::normal_distribution<double> want(c.mean, c.stddev);
    NormalDraws got(c.mean, c.stddev);
    std::vector<double> run(1001);
    for (int round = 0; round < 40; ++round) {
      // single values, runs of odd length (the kept second value carried
      // across), and the engine used by something else in between
      for (int i = 0; i < 37; ++i) {
        const double w = want(a), g = got(b);
        ASSERT_EQ(std::memcmp(&w, &g, sizeof w), 0) << c.seed << " round " << round << " value " << i;
      }
      got.Fill(b, run.data(), run.size());
      for (size_t i = 0; i < run.size(); ++i) {
        const double w = want(a);
        ASSERT_EQ(std::memcmp(&w, &run[i], sizeof w), 0) << c.seed << " round " << round << " run value " << i;
      }
      ASSERT_EQ(a(), b());
    }
    EXPECT_EQ(a, b);
  }
}

}  // namespace
