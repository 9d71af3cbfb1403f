// Extreme of three used by the edge fit: the worked table, every order of
// three values, and the carried length that never matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "multicrop/mcdmaxmin.h"

namespace {

// Compares the three-value extreme function with a hand-made table and with std::max and std::min.
// Mode 1 asks for the largest value, and the other modes tried, negative ones included, give the
// smallest.
struct Case {
  int a, b, c, mode, want;
};

TEST(MCDMaxMinOfThree, WorkedTable) {
  const Case cases[] = {
      {3, 7, 5, 1, 7},       {3, 7, 5, 0, 3},       {3, 7, 5, 2, 3},      {-4, -4, -9, 1, -4},
      {-4, -4, -9, 0, -9},   {5, 5, 5, 1, 5},       {5, 5, 5, 0, 5},      {INT_MIN, INT_MAX, 0, 1, INT_MAX},
      {INT_MIN, INT_MAX, 0, 0, INT_MIN}, {9, 2, 9, 1, 9}, {9, 2, 9, -1, 2}, {1, 2, 3, 1, 3},
  };
  for (const Case& t : cases)
    for (int d : {0, -1, 1, 4000, INT_MIN, INT_MAX})
      EXPECT_EQ(MCDMaxMinOfThree(t.a, t.b, t.c, d, t.mode), t.want)
          << t.a << "," << t.b << "," << t.c << " mode " << t.mode << " d " << d;
}

TEST(MCDMaxMinOfThree, EveryOrderOfThreeValues) {
  // Must start in ascending order: next_permutation stops after the descending one, so an unsorted
  // start would skip orders.
  int v[3] = {-2, 0, 11};
  do {
    // Pass 0 keeps three distinct values; the others make one pair equal, so ties are met in each
    // position.
    for (int dup = 0; dup < 4; ++dup) {
      int a = v[0], b = v[1], c = v[2];
      if (dup == 1) b = a;
      if (dup == 2) c = a;
      if (dup == 3) c = b;
      EXPECT_EQ(MCDMaxMinOfThree(a, b, c, 7, 1), std::max({a, b, c}));
      for (int mode : {0, 2, -5, 100}) EXPECT_EQ(MCDMaxMinOfThree(a, b, c, 7, mode), std::min({a, b, c}));
    }
  } while (std::next_permutation(v, v + 3));
}

}  // namespace
