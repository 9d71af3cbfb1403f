/*
 * stats_test.cpp - histograms, range projections, thresholds, weighted gray
 * and HSI
 */
#include <gtest/gtest.h>

#include <vector>

#include "contour/zrpool.h"
#include "contour/zrstats.h"
#include "frame/memory.h"

namespace {

// Checks thresholds, weighted gray, histograms, range projections and HSI conversion against
// values small enough to work out by hand. Several calls take a storage mode that decides whether
// the caller's buffer is used or one is provided under the tag T; provided blocks are released by
// ZRGroupFree at the end of the test. The histogram cases build on one another, so their order
// matters.
const char kTag = 0;
const int64_t T = reinterpret_cast<intptr_t>(&kTag);

TEST(Isodata, WorkedCases) {
  std::vector<int32_t> h(256, 0);
  h[50] = 100;
  h[200] = 100;
  // The two peaks have means 50 and 200, whose midpoint is 125; a histogram without counts gives
  // 0.
  EXPECT_EQ(ZRIterativeThreshold(h.data(), 256), 125);
  std::vector<int32_t> empty(256, 0);
  EXPECT_EQ(ZRIterativeThreshold(empty.data(), 256), 0);
}

TEST(Thresholds, TwoValuesAndWeightedGray) {
  const uint8_t img[4] = {0, 1, 128, 255};
  uint8_t* out = nullptr;
  // Values up to and including the threshold become 7 and higher ones 9, so -1 sends everything to
  // 9 and 255 everything to 7.
  ASSERT_EQ(ZRThresholdTwoValues(1, img, &out, 4, 1, -1, 7, 9, T), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 9));
  ASSERT_EQ(ZRThresholdTwoValues(1, img, &out, 4, 1, 255, 7, 9, T), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 7));
  ASSERT_EQ(ZRThresholdTwoValues(1, img, &out, 4, 1, 1, 7, 9, T), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{7, 7, 9, 9}));
  EXPECT_EQ(ZRThresholdTwoValues(1, img, nullptr, 4, 1, 1, 7, 9, T), ZR_PARAERROR);

  const uint8_t rgb[6] = {10, 20, 31, 255, 0, 1};
  uint8_t gray[2] = {5, 5};
  int32_t size = 2;
  // Weights that sum to zero must give black, not a division by zero.
  ASSERT_EQ(ZRWeightedGray(1, rgb, gray, &size, 2, 2, 1, 0, 0, 0, T), 0);
  EXPECT_EQ(gray[0], 0);
  EXPECT_EQ(gray[1], 0);
  ASSERT_EQ(ZRWeightedGray(1, rgb, gray, &size, 2, 2, 1, 1, 1, 1, T), 0);
  // Half the weight sum is added for rounding: (61 + 1) / 3 = 20.
  EXPECT_EQ(gray[0], (10 + 20 + 31 + 1) / 3);
  ASSERT_EQ(ZRWeightedGray(1, rgb, gray, &size, 4, 2, 1, 3, 6, 1, T), 0);
  // The weights sum to 10, so 5 is added: 771 / 10 = 77.
  EXPECT_EQ(gray[1], (3 * 255 + 0 + 1 + 5) / 10);
  // The size counts gray pixels, and two are needed.
  size = 1;
  EXPECT_EQ(ZRWeightedGray(1, rgb, gray, &size, 2, 2, 1, 1, 1, 1, T), ZR_BUFSMALL);
  EXPECT_EQ(ZRWeightedGray(1, rgb, gray, &size, 2, 2, 1, -1, 1, 1, T), ZR_PARAERROR);
  uint8_t* held = nullptr;
  ASSERT_EQ(ZRWeightedGray(1, rgb, &held, &size, 1, 2, 1, 1, 1, 1, T), 0);
  EXPECT_EQ(size, 2);
  ZRGroupFree(1, T);
}

TEST(Histograms, AllForms) {
  const uint8_t img[6] = {1, 1, 2, 200, 200, 200};
  const uint8_t mask[6] = {1, 0, 1, 1, 0, 0};
  int32_t* held = nullptr;
  ASSERT_EQ(ZRHistogram256(1, img, 3, 2, &held, 0, 1, T), 0);
  EXPECT_EQ(held[200], 3);
  std::vector<int32_t> h(256, 0);
  // The capacity is in bytes: 256 counters of 4 bytes need 1024, so 1023 is refused.
  EXPECT_EQ(ZRHistogram256(1, img, 3, 2, h.data(), 1023, 2, T), ZR_BUFSMALL);
  ASSERT_EQ(ZRHistogram256(1, img, 3, 2, h.data(), 1024, 4, T), 0);
  EXPECT_EQ(h[1], 2);
  EXPECT_EQ(ZRHistogram256(1, img, 3, 2, h.data(), 1024, 3, T), ZR_PARAERROR);
  int32_t count = 0;
  ASSERT_EQ(ZRAddHistogram(img, 3, 2, h.data(), &count), 0);
  // h still holds the previous result, and adding the same image doubles 2 to 4.
  EXPECT_EQ(h[1], 4);
  EXPECT_EQ(count, 6);
  ASSERT_EQ(ZRRangeHistogram(img, 3, 2, h.data(), 2, 199), 0);
  // Both range ends count, but only the value 2 lies within 2 to 199, so h[200] stays at 6.
  EXPECT_EQ(h[2], 3);
  EXPECT_EQ(h[200], 6);
  count = 0;
  ASSERT_EQ(ZRMaskedHistogram(img, mask, 1, 3, 2, h.data(), &count), 0);
  // The mask admits the pixels 1, 2 and 200, one of each.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(h[200], 7);
  ZRGroupFree(1, T);
}

TEST(RangeProjections, BoundsAndRefusals) {
  const uint8_t img[6] = {0, 50, 101, 100, 255, 5};
  int32_t *cols = nullptr, *lines = nullptr;
  EXPECT_EQ(ZRRangeProjections(1, img, 3, 2, &cols, &lines, 10, 5, 3, T), ZR_PARAERROR);
  EXPECT_EQ(ZRRangeProjections(1, img, 3, 2, nullptr, &lines, 0, 5, 1, T), ZR_PARAERROR);
  // Bounds may lie outside the 0 to 255 range. Here 0, 50, 100 and 5 qualify, while 101 and 255 do
  // not.
  ASSERT_EQ(ZRRangeProjections(1, img, 3, 2, &cols, &lines, INT32_MIN, 100, 3, T), 0);
  EXPECT_EQ((std::vector<int32_t>(cols, cols + 3)), (std::vector<int32_t>{2, 1, 1}));
  EXPECT_EQ((std::vector<int32_t>(lines, lines + 2)), (std::vector<int32_t>{2, 2}));
  ASSERT_EQ(ZRRangeProjections(1, img, 3, 2, &cols, &lines, 100, 300, 1, T), 0);
  EXPECT_EQ((std::vector<int32_t>(cols, cols + 3)), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(ZRRangeProjections(1, img, 3, 2, &cols, &lines, 0, 5, 0, T), ZR_PARAERROR);
  ZRGroupFree(1, T);
}

TEST(HSI, RedBlueAndGray) {
  double h, s, i;
  ASSERT_EQ(ZRRGBToHSI(255, 0, 0, &h, &s, &i), 0);
  EXPECT_EQ(h, 0.0);
  EXPECT_EQ(s, 1.0);
  // Intensity is the mean of the channels, 255 / 3 = 85; hue is in degrees.
  EXPECT_EQ(i, 85.0);
  ASSERT_EQ(ZRRGBToHSI(0, 0, 255, &h, &s, &i), 0);
  EXPECT_NEAR(h, 240.0, 1e-9);
  ASSERT_EQ(ZRRGBToHSI(90, 90, 90, &h, &s, &i), 0);
  EXPECT_EQ(h, 0.0); /* no hue for gray */
  EXPECT_EQ(s, 0.0);
  ASSERT_EQ(ZRRGBToHSI(0, 0, 0, &h, &s, &i), 0);
  // Black has a channel sum of zero, so saturation must be set without dividing by it.
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(ZRRGBToHSI(1, 2, 3, nullptr, &s, &i), ZR_PARAERROR);
}

}  // namespace
