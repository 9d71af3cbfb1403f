#include <gtest/gtest.h>

#include "toolkit/com.h"

namespace {

TEST(ComChannelSequence, TableOfCodes) {
  const int expected[6][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                              {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
  for (int channels : {3, 4}) {
    for (unsigned code = 0; code < 6; ++code) {
      int pos[4] = {-1, -1, -1, -1};
      ASSERT_EQ(comGetRGBChannelSequence(channels, code, pos), 1);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(pos[i], expected[code][i]) << channels << " " << code;
    }
  }
}

TEST(ComChannelSequence, OneChannelWritesOnlyFirstEntry) {
  int pos[4] = {-1, -1, -1, -1};
  ASSERT_EQ(comGetRGBChannelSequence(1, 4, pos), 1);
  EXPECT_EQ(pos[0], 0);
  EXPECT_EQ(pos[1], -1);
  EXPECT_EQ(pos[3], -1);
}

TEST(ComChannelSequence, Refusals) {
  int pos[4];
  EXPECT_EQ(comGetRGBChannelSequence(3, 6, pos), -2);
  EXPECT_EQ(comGetRGBChannelSequence(2, 0, pos), -2);
  EXPECT_EQ(comGetRGBChannelSequence(0, 0, pos), -2);
  EXPECT_EQ(comGetRGBChannelSequence(3, 0, nullptr), -2);
}

}  // namespace
