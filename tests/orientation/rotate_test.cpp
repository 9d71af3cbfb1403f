/*
 * rotate_test.cpp - fixed-point image rotation and the edge-clearing helpers
 *
 * The rotation is compared with a bilinear reference written here on the
 * same 1/2048 grid (plain multiplications, no tables) wherever the 2 x 2
 * neighbourhood lies inside the source, and with OpenCV's rotate at a
 * quarter turn; positions outside must be `fill`.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#ifdef AO_WITH_OPENCV
#include <opencv2/core.hpp>
#endif

#include "frame/memory.h"
#include "orientation/aorotate.h"

namespace {

using Image = std::vector<uint8_t>;

// Builds a packed, channel-interleaved test image. The channel term c * 71 keeps colour bytes
// distinct, so a mixed-up channel shows, and the x * y term keeps the picture from being a plain
// ramp. For x 1, y 2, c 1 the byte is 37 + 22 + 71 + 2 = 132.
Image Pattern(int w, int h, int channels) {
  Image img(size_t(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        img[(size_t(y) * w + x) * channels + c] = uint8_t((x * 37 + y * 11 + c * 71 + (x * y) % 29) & 0xFF);
  return img;
}

// A half-open output rectangle in the source's coordinate system. Starts may be negative and ends
// may pass the source size.
struct Block {
  int rowStart, rowEnd, colStart, colEnd;
};

/* The reference: returns false where the pixel must be `fill`. */
bool Reference(const Image& src, int w, int h, int channels, double angle, int64_t x, int64_t y, uint8_t* out) {
  // The minus sign fixes the direction of turn: at 90 degrees kc is 0 and ks is -2048, so output
  // (x, y) reads source (-y, x).
  const double r = -angle * 0.017453292519943295;
  // The casts truncate towards zero: cos 30 degrees times 2048 is 1773.6 and becomes 1773.
  // Rounding here would shift positions far from the origin and break the exact comparison.
  const int64_t kc = static_cast<int64_t>(std::cos(r) * 2048), ks = static_cast<int64_t>(std::sin(r) * 2048);
  const int64_t sx = x * kc + y * ks, sy = y * kc - x * ks;
  // The shift floors, so sx = -1 gives X = -1 and is rejected; a division by 2048 would give 0 and
  // accept it.
  const int64_t X = sx >> 11, Y = sy >> 11;
  // The limits are w - 2 and h - 2 because X + 1 and Y + 1 are read too, even when their weight is
  // 0.
  if (X < 0 || Y < 0 || X > w - 2 || Y > h - 2) return false;
  const int64_t fx = sx - 2048 * X, fy = sy - 2048 * Y;
  for (int c = 0; c < channels; ++c) {
    auto at = [&](int64_t xx, int64_t yy) { return int64_t{src[(size_t(yy) * w + size_t(xx)) * channels + c]}; };
    const int64_t top = (2048 - fx) * at(X, Y) + fx * at(X + 1, Y);
    const int64_t bottom = (2048 - fx) * at(X, Y + 1) + fx * at(X + 1, Y + 1);
    // The two weight pairs each sum to 2048, so the total weight is 2^22 and the shift by 22
    // removes it. The result is truncated, not rounded.
    out[c] = uint8_t((top * (2048 - fy) + bottom * fy) >> 22);
  }
  return true;
}

// Returns void because the ASSERT macros need it; a failed one leaves only this helper, and the
// calling test goes on with its next combination.
void CheckAgainstReference(int channels, double angle, const Block& b) {
  const int w = 61, h = 47;
  const Image src = Pattern(w, h, channels);
  const int ow = b.colEnd - b.colStart, oh = b.rowEnd - b.rowStart;
  Image dst(size_t(ow) * oh * channels + 1, 0xA5); /* one guard byte */
  ASSERT_EQ(AORotateImage(src.data(), dst.data(), 8 * channels, w, h, b.rowStart, b.rowEnd, b.colStart, angle,
                          b.colEnd, 7),
            0);
  // The byte just past the block must keep its value, which catches a write that runs over the
  // end.
  EXPECT_EQ(dst.back(), 0xA5);
  int inside = 0;
  for (int y = b.rowStart; y < b.rowEnd; ++y)
    for (int x = b.colStart; x < b.colEnd; ++x) {
      // Preset to the fill value passed above. Reference leaves it untouched when it returns
      // false, so one comparison serves both inside and outside positions.
      uint8_t want[3] = {7, 7, 7};
      inside += Reference(src, w, h, channels, angle, x, y, want);
      const uint8_t* got = &dst[(size_t(y - b.rowStart) * ow + (x - b.colStart)) * channels];
      for (int c = 0; c < channels; ++c)
        ASSERT_EQ(got[c], want[c]) << "angle " << angle << " x " << x << " y " << y << " channel " << c;
    }
  // Guards against a vacuous pass: over a quarter of the block must be interpolated pixels, not
  // fill.
  EXPECT_GT(inside, ow * oh / 4) << angle;
}

TEST(AORotateImage, MatchesBilinearReference) {
  // The source's own area, a block reaching past it on all four sides, and a part within it.
  const Block blocks[] = {{0, 47, 0, 61}, {-20, 60, -15, 70}, {10, 30, 5, 50}};
  for (int channels : {1, 3})
    for (double angle : {7.5, 30.0, -12.25})
      for (const Block& b : blocks) CheckAgainstReference(channels, angle, b);
}

// At angle 0 both fractions are 0, so inside pixels must come through unchanged, while the last
// source row and column still become fill.
TEST(AORotateImage, AngleZeroCopiesTheBlock) {
  for (int channels : {1, 3}) {
    const int w = 23, h = 17;
    const Image src = Pattern(w, h, channels);
    const Block b{-2, h, -3, w};
    const int ow = b.colEnd - b.colStart, oh = b.rowEnd - b.rowStart;
    Image dst(size_t(ow) * oh * channels);
    ASSERT_EQ(AORotateImage(src.data(), dst.data(), 8 * channels, w, h, b.rowStart, b.rowEnd, b.colStart, 0.0,
                            b.colEnd, 200),
              0);
    for (int y = b.rowStart; y < b.rowEnd; ++y)
      for (int x = b.colStart; x < b.colEnd; ++x)
        for (int c = 0; c < channels; ++c) {
          const uint8_t got = dst[(size_t(y - b.rowStart) * ow + (x - b.colStart)) * channels + c];
          const bool inside = x >= 0 && y >= 0 && x <= w - 2 && y <= h - 2;
          ASSERT_EQ(got, inside ? src[(size_t(y) * w + x) * channels + c] : 200) << x << "," << y;
        }
  }
}

TEST(AORotateImage, QuarterTurnEqualsOpenCvRotate) {
#ifndef AO_WITH_OPENCV
  GTEST_SKIP() << "OpenCV not available";
#else
  for (int channels : {1, 3}) {
    const int w = 31, h = 19;
    const Image src = Pattern(w, h, channels);
    /* At 90 degrees output (x, y) reads source (-y, x): rows -(w-1)..0 and
     * columns 0..h-1 hold the whole turned image. */
    const int oh = w, ow = h;
    Image dst(size_t(ow) * oh * channels);
    // Output row r is y = r - (w - 1), which reads source column w - 1 - r; output column c reads
    // source row c. Row 0 and column h - 1 therefore need the unsampled source edge and hold the
    // fill, 0.
    ASSERT_EQ(AORotateImage(src.data(), dst.data(), 8 * channels, w, h, -(w - 1), 1, 0, 90.0, h, 0), 0);
    // The Mat wraps the packed source without copying it, so src must outlive it. The const_cast
    // only satisfies the constructor, as rotate just reads its input.
    cv::Mat in(h, w, channels == 1 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(src.data()));
    cv::Mat turned;
    cv::rotate(in, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    ASSERT_EQ(turned.rows, oh);
    ASSERT_EQ(turned.cols, ow);
    for (int r = 0; r < oh; ++r)
      for (int c = 0; c < ow; ++c) {
        /* The last source row and column are never sampled. */
        const bool sampled = r >= 1 && c <= h - 2;
        for (int k = 0; k < channels; ++k) {
          const uint8_t want = sampled ? turned.ptr<uint8_t>(r)[c * channels + k] : 0;
          ASSERT_EQ(dst[(size_t(r) * ow + c) * channels + k], want) << r << "," << c;
        }
      }
  }
#endif
}

TEST(AORotateImage, SameResultOnOneAndFourThreads) {
  const int w = 331, h = 297;
  const Image src = Pattern(w, h, 3);
  Image one(size_t(w) * h * 3), four(size_t(w) * h * 3);
  // The thread count is a setting that outlasts this test, so it is kept here and put back after
  // both runs.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  // The block has the source's size but is shifted by -10 rows and 5 columns, so w * h * 3 bytes
  // suffice.
  ASSERT_EQ(AORotateImage(src.data(), one.data(), 24, w, h, -10, h - 10, 5, 21.0, w + 5, 3), 0);
  omp_set_num_threads(4);
  ASSERT_EQ(AORotateImage(src.data(), four.data(), 24, w, h, -10, h - 10, 5, 21.0, w + 5, 3), 0);
  omp_set_num_threads(saved);
  EXPECT_EQ(one, four);
}

TEST(AORotateImage, Arguments) {
  Image src(16, 1), dst(16, 0);
  EXPECT_EQ(AORotateImage(src.data(), dst.data(), 16, 4, 4, 0, 4, 0, 3.0, 4, 0), -1);
  EXPECT_EQ(AORotateImage(nullptr, dst.data(), 8, 4, 4, 0, 4, 0, 3.0, 4, 0), -1);
  /* An empty block writes nothing. */
  EXPECT_EQ(AORotateImage(src.data(), dst.data(), 8, 4, 4, 3, 3, 0, 3.0, 4, 9), 0);
  // The fill was 9, so zeros show that not even fill was written.
  EXPECT_EQ(dst, Image(16, 0));
}

TEST(AOAllocRotateTarget, Boxes) {
  uint8_t* img = nullptr;
  int32_t w = -1, h = -1;
  // The box order is top, bottom, left, right. These three calls have zero width, negative width
  // and zero height.
  EXPECT_EQ(AOAllocRotateTarget(&img, &w, &h, 8, 0, 10, 5, 5), -1002);
  EXPECT_EQ(AOAllocRotateTarget(&img, &w, &h, 8, 0, 10, 6, 5), -1002);
  EXPECT_EQ(AOAllocRotateTarget(&img, &w, &h, 8, 4, 4, 0, 5), -1002);
  // Each side would be 4000000000, beyond int32_t, and is refused with a code different from that
  // of an empty box.
  EXPECT_EQ(AOAllocRotateTarget(&img, &w, &h, 24, -2000000000, 2000000000, -2000000000, 2000000000), -1001);
  EXPECT_EQ(img, nullptr);
  struct Case {
    int bits, top, bottom, left, right, bytesPerPixel;
  } cases[] = {{8, -3, 7, 2, 9, 1}, {24, 0, 5, -4, 4, 3}};
  for (const Case& c : cases) {
    ASSERT_EQ(AOAllocRotateTarget(&img, &w, &h, c.bits, c.top, c.bottom, c.left, c.right), 0);
    EXPECT_EQ(w, c.right - c.left);
    EXPECT_EQ(h, c.bottom - c.top);
    const size_t n = size_t(w) * h * c.bytesPerPixel;
    EXPECT_EQ(Image(img, img + n), Image(n, 0));
    // The caller owns the buffer and releases it with the library's own function; the pointer is
    // then cleared for the next case.
    FreeMemoryInternal(img);
    img = nullptr;
  }
}

TEST(AOClearRowEnds, Rows) {
  /* 8 bits, fill 9: a row starting with fill keeps its left part; a row
   * without fill becomes all fill; the right end stops at the last fill. */
  Image img = {9, 1, 2, 3, 4,   //
               1, 2, 3, 4, 5,   //
               1, 9, 2, 9, 3};
  // In the third row the left run stops at the 9 in column 1 and the right run at the 9 in column
  // 3, so only the 2 between them survives.
  ASSERT_EQ(AOClearRowEnds(img.data(), 8, 5, 3, 9), 0);
  EXPECT_EQ(img, (Image{9, 9, 9, 9, 9,  //
                        9, 9, 9, 9, 9,  //
                        9, 9, 2, 9, 9}));
  Image left = {9, 1, 9, 2};
  ASSERT_EQ(AOClearRowEnds(left.data(), 8, 4, 1, 9), 0);
  EXPECT_EQ(left, (Image{9, 1, 9, 9}));
  /* 24 bits: only the first byte of a pixel is compared, all three set. */
  Image colour = {1, 9, 9, 9, 0, 0, 5, 5, 5, 9, 1, 1};
  // Pixel 0 starts with 1 and is overwritten although its other bytes are 9. Pixels 1 and 3 start
  // with 9, which ends the left and right runs and keeps their remaining bytes.
  ASSERT_EQ(AOClearRowEnds(colour.data(), 24, 4, 1, 9), 0);
  EXPECT_EQ(colour, (Image{9, 9, 9, 9, 0, 0, 5, 5, 5, 9, 1, 1}));
  EXPECT_EQ(AOClearRowEnds(colour.data(), 16, 4, 1, 9), -1);
}

}  // namespace
