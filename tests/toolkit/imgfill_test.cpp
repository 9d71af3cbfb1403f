/*
 * Pins down, with pictures small enough to work out by hand, how masked pixels are filled from
 * unmarked neighbours and how the 1-2-1 smoother weights, rounds and returns its planes. The fill
 * cases edit a vector in place and compare the result with exact bytes. The smoothing cases mostly
 * go through Smooth, which takes its plane by value, so a case can reuse its source afterwards.
 * The cases for output blocks and refusals call the smoother directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "toolkit/imgfill.h"

namespace {

TEST(imgFill, InterpolatesAlongARow) {
  std::vector<uint8_t> img = {10, 0, 0, 40};
  const std::vector<uint8_t> mask = {0, 1, 1, 0};
  // Mode 4 runs on one byte per pixel here. The first marked pixel is 1 away from 10 and 2 away
  // from 40, so it becomes (10 * 2 + 40 * 1) / 3 = 20.
  ASSERT_EQ(imgFillMaskedPixels(img.data(), mask.data(), 4, 1, 4), 0);
  EXPECT_EQ(img, (std::vector<uint8_t>{10, 20, 30, 40}));
  // With an unmarked pixel on one side only, the marked run becomes 0 and does not copy that
  // neighbour.
  std::vector<uint8_t> open = {10, 7, 7, 7};
  const std::vector<uint8_t> m2 = {0, 1, 1, 1};
  ASSERT_EQ(imgFillMaskedPixels(open.data(), m2.data(), 4, 1, 4), 0);
  EXPECT_EQ(open, (std::vector<uint8_t>{10, 0, 0, 0}));
}

TEST(imgFill, WeightsByTheOtherDistances) {
  /* marked (3, 1): unmarked above at distance 1 (100), to the left at
   * distance 3 (20); marked to the right and below up to the edges */
  const int w = 6, h = 4;
  std::vector<uint8_t> img(w * h, 0), mask(w * h, 1);
  for (int x = 0; x < w; ++x) mask[x] = 0;  /* top row unmarked */
  mask[1 * w + 0] = 0;
  img[3] = 100;
  img[1 * w + 0] = 20;
  // Each neighbour is weighted by the distance of the other, so the nearer one counts more: (100 *
  // 3 + 20 * 1) / 4 = 80.
  ASSERT_EQ(imgFillMaskedPixels(img.data(), mask.data(), w, h, 4), 0);
  EXPECT_EQ(img[1 * w + 3], 80);
}

TEST(imgFill, FourByteModesKeepTheirFourthByte) {
  for (int mode : {8, 16}) {
    std::vector<uint8_t> img = {10, 20, 30, 40, 0, 0, 0, 0, 50, 60, 70, 80};
    // The value 99 shows which byte is left alone: the last in mode 8, the first in mode 16. The
    // colour bytes become the mean of both sides, such as (10 + 50) / 2 = 30.
    img[4] = img[5] = img[6] = img[7] = 99;
    const std::vector<uint8_t> mask = {0, 1, 0};
    ASSERT_EQ(imgFillMaskedPixels(img.data(), mask.data(), 3, 1, mode), 0);
    if (mode == 8)
      EXPECT_EQ(std::vector<uint8_t>(img.begin() + 4, img.begin() + 8), (std::vector<uint8_t>{30, 40, 50, 99}));
    else
      EXPECT_EQ(std::vector<uint8_t>(img.begin() + 4, img.begin() + 8), (std::vector<uint8_t>{99, 40, 50, 60}));
  }
}

TEST(imgFill, RefusesUnknownModesAndBadInput) {
  std::vector<uint8_t> img(4, 5), mask(4, 1);
  EXPECT_EQ(imgFillMaskedPixels(img.data(), mask.data(), 2, 2, 1), -4003);
  EXPECT_EQ(imgFillMaskedPixels(img.data(), mask.data(), 2, 2, 6), -4003);
  EXPECT_EQ(imgFillMaskedPixels(nullptr, mask.data(), 2, 2, 4), -4003);
  EXPECT_EQ(imgFillMaskedPixels(img.data(), mask.data(), 0, 2, 4), -4003);
  // A refused call must not have touched the pixels.
  EXPECT_EQ(img, std::vector<uint8_t>(4, 5));
  /* all marked: no boundary anywhere, everything becomes 0 */
  EXPECT_EQ(imgFillMaskedPixels(img.data(), mask.data(), 2, 2, 2), 0);
  EXPECT_EQ(img, std::vector<uint8_t>(4, 0));
  uint8_t one = 9, m = 1;
  EXPECT_EQ(imgFillMaskedPixels(&one, &m, 1, 1, 4), 0);
  EXPECT_EQ(one, 0);
}

template <class T>
std::vector<T> Smooth(std::vector<T> plane, int w, int h, int passes, int32_t type) {
  // A null output pointer asks for smoothing in place, here on the by-value copy.
  EXPECT_EQ(imgSmoothPlane121(plane.data(), w, h, passes, type, nullptr), 0);
  return plane;
}

TEST(imgSmooth, SpikeAndCornerVectors) {
  std::vector<uint8_t> p(7 * 7, 0);
  p[3 * 7 + 3] = 255;
  const auto r = Smooth(p, 7, 7, 1, IMG_ELEMENT_U8);
  // The weights are 1, 2 and 4 of 16 and the fraction is dropped: 255 / 16 gives 15, 510 / 16
  // gives 31, 1020 / 16 gives 63.
  const int want[3][3] = {{15, 31, 15}, {31, 63, 31}, {15, 31, 15}};
  for (int dy = 0; dy < 3; ++dy)
    for (int dx = 0; dx < 3; ++dx) EXPECT_EQ(r[(2 + dy) * 7 + 2 + dx], want[dy][dx]);
  std::vector<uint8_t> c(4 * 3, 0);
  c[0] = 255;
  const auto rc = Smooth(c, 4, 3, 1, IMG_ELEMENT_U8);
  // Weights that fall outside the plane are left out of the divisor too. The corner has 4 of 9, so
  // 1020 / 9 gives 113; its neighbour has 2 of 12, so 510 / 12 gives 42.
  EXPECT_EQ(rc[0], 113);
  EXPECT_EQ(rc[1], 42);
  EXPECT_EQ(rc[4], 42);
  EXPECT_EQ(rc[5], 15);
}

TEST(imgSmooth, ConstantPlanesOfEveryType) {
  EXPECT_EQ(Smooth(std::vector<uint8_t>(12, 200), 4, 3, 3, IMG_ELEMENT_U8_ALT), std::vector<uint8_t>(12, 200));
  EXPECT_EQ(Smooth(std::vector<int16_t>(12, -300), 4, 3, 2, IMG_ELEMENT_S16), std::vector<int16_t>(12, -300));
  EXPECT_EQ(Smooth(std::vector<uint16_t>(12, 60000), 4, 3, 2, IMG_ELEMENT_U16), std::vector<uint16_t>(12, 60000));
  EXPECT_EQ(Smooth(std::vector<int32_t>(12, -100000), 3, 4, 5, IMG_ELEMENT_S32_ALT),
            std::vector<int32_t>(12, -100000));
  // A 64-bit sample is reduced to its low 32 bits, so 2^32 + 5 comes out as 5.
  EXPECT_EQ(Smooth(std::vector<int64_t>(12, (INT64_C(1) << 32) + 5), 4, 3, 1, IMG_ELEMENT_S64),
            std::vector<int64_t>(12, 5));
  // Floating samples lose their fraction towards zero, even on a constant plane.
  EXPECT_EQ(Smooth(std::vector<float>(12, 2.7f), 4, 3, 1, IMG_ELEMENT_F32), std::vector<float>(12, 2.0f));
  EXPECT_EQ(Smooth(std::vector<double>(12, -2.7), 4, 3, 1, IMG_ELEMENT_F64), std::vector<double>(12, -2.0));
}

TEST(imgSmooth, FloorInsideTruncationAtTheEdge) {
  /* interior sum -1 -> -1; an edge sum of -1 -> 0 */
  std::vector<int16_t> p(5 * 5, 0);
  p[2 * 5 + 2] = -1;
  auto r = Smooth(p, 5, 5, 1, IMG_ELEMENT_S16);
  EXPECT_EQ(r[2 * 5 + 2], -1);
  EXPECT_EQ(r[1 * 5 + 1], -1);
  std::vector<int16_t> e(5 * 5, 0);
  // Pixel (1, 0) sees this value with weight 2 of 12, and -2 / 12 truncates to 0.
  e[0 * 5 + 2] = -1;
  r = Smooth(e, 5, 5, 1, IMG_ELEMENT_S16);
  EXPECT_EQ(r[0 * 5 + 1], 0);
}

TEST(imgSmooth, OutputForms) {
  std::vector<uint8_t> src(6 * 5);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37);
  for (int passes : {0, 1, 2, 3}) {
    const auto inPlace = Smooth(src, 6, 5, passes, IMG_ELEMENT_U8);
    std::vector<uint8_t> plane = src, given(src.size(), 0);
    void* g = given.data();
    ASSERT_EQ(imgSmoothPlane121(plane.data(), 6, 5, passes, IMG_ELEMENT_U8, &g), 0);
    EXPECT_EQ(plane, src);
    EXPECT_EQ(given, inPlace) << passes;
    // A pointer to null asks for a new block, which the caller releases with FreeMemoryInternal.
    void* fresh = nullptr;
    ASSERT_EQ(imgSmoothPlane121(plane.data(), 6, 5, passes, IMG_ELEMENT_U8, &fresh), 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(fresh), static_cast<uint8_t*>(fresh) + src.size()), inPlace);
    // After two passes the source holds the smoothed plane as well, so this form, unlike the one
    // with a caller's block, does not preserve its input.
    if (passes % 2 == 0) {
      EXPECT_EQ(plane, inPlace);
    }
    FreeMemoryInternal(fresh);
    std::vector<uint8_t> same = src;
    // Passing the source itself as the output block must equal the in-place form.
    void* s = same.data();
    ASSERT_EQ(imgSmoothPlane121(same.data(), 6, 5, passes, IMG_ELEMENT_U8, &s), 0);
    EXPECT_EQ(same, inPlace);
  }
}

TEST(imgSmooth, Refusals) {
  std::vector<uint8_t> p(4, 1);
  void* out = nullptr;
  EXPECT_EQ(imgSmoothPlane121(p.data(), 2, 2, 1, 7, &out), -4003);
  // Both sides must be at least 2; the 2x2 plane at the end is the smallest size accepted here.
  EXPECT_EQ(imgSmoothPlane121(p.data(), 1, 4, 1, IMG_ELEMENT_U8, &out), -4003);
  EXPECT_EQ(imgSmoothPlane121(p.data(), 2, 2, -1, IMG_ELEMENT_U8, &out), -4003);
  EXPECT_EQ(imgSmoothPlane121(nullptr, 2, 2, 1, IMG_ELEMENT_U8, &out), -4003);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Smooth(p, 2, 2, 4, IMG_ELEMENT_U8), p);
}

}  // namespace
