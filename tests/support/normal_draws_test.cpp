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

/* A seed's stream is the start of a fresh engine's draws, the same however
 * it was lengthened, and kept apart from the other seeds' and spreads'. */
TEST(NormalDraws, TheStartOfASeedsStream) {
  const size_t asks[] = {5, 3000, 1000, 20001, 7};
  for (uint32_t seed : {11u, 12u}) {
    for (double stddev : {6.0, 3.0}) {
      std::mt19937 rng(seed);
      std::normal_distribution<double> want(0, stddev);
      std::vector<double> values(20001);
      for (double& v : values) v = want(rng);
      for (size_t count : asks) {
        const double* got = NormalDrawsFromSeed(seed, 0, stddev, count);
        ASSERT_EQ(std::memcmp(got, values.data(), count * sizeof(double)), 0) << seed << " " << stddev << " " << count;
      }
    }
  }
}

}  // namespace
