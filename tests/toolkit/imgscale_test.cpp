/*
 * Checks nearest and bilinear scaling and the quarter and half turns, including conversion between
 * pixel modes on the way. Scaling needs an output separate from its source, while the turns also
 * work in place if both modes are equal. Small cases use literal bytes; the turns are compared
 * with a numpy batch, and long bilinear rows with a fixed-point formula written out in the test.
 * RunScale hides the allocation and release of the result for the scaling cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "toolkit/imgscale.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_toolkit2.py";

using Scale = int (*)(const uint8_t*, int, int, int, int, int, int, uint8_t**);
using Turn = int (*)(uint8_t*, int, int, int, int, uint8_t**);

// Bytes per pixel: one for mode 2 (gray), three for mode 4 (RGB), and four for modes 8 (RGBX) and
// 16 (XRGB).
int Bytes(int mode) { return mode == 2 ? 1 : mode == 4 ? 3 : 4; }

std::vector<uint8_t> RunScale(Scale f, const std::vector<uint8_t>& src, int w, int h, int sm, int dw, int dh, int dm) {
  uint8_t* out = nullptr;
  EXPECT_EQ(f(src.data(), w, h, sm, dw, dh, dm, &out), 0);
  // EXPECT_EQ does not stop the function, so a failed call arrives here with a null block that
  // must not be copied.
  if (!out) return {};
  std::vector<uint8_t> v(out, out + dw * dh * Bytes(dm));
  FreeMemoryInternal(out);
  return v;
}

TEST(imgScale, SameSizeIsACopy) {
  const Page p = MakeNoisePage(13, 7, 3, 4);
  for (Scale f : {imgScaleNearest, imgScaleBilinear}) EXPECT_EQ(RunScale(f, p.px, 13, 7, 4, 13, 7, 4), p.px);
}

TEST(imgScale, BilinearVectors) {
  // Positions are not centred: output k reads from k * 2 / 4. Output 1 lies at 0.5 and gives 127,
  // output 2 at 1, and output 3 at 1.5 has no right neighbour, so the last pixel is repeated.
  EXPECT_EQ(RunScale(imgScaleBilinear, {0, 255}, 2, 1, 2, 4, 1, 2), (std::vector<uint8_t>{0, 127, 255, 255}));
  // Output 1 reads at 3 / 2 = 1.5, halfway between 100 and 200.
  EXPECT_EQ(RunScale(imgScaleBilinear, {0, 100, 200}, 3, 1, 2, 2, 1, 2), (std::vector<uint8_t>{0, 150}));
  const auto g = RunScale(imgScaleBilinear, {255, 0, 0, 0, 0, 255}, 2, 1, 4, 4, 1, 2);
  ASSERT_EQ(g.size(), 4u);
  // Halfway between red and blue, whose gray values are 79 and 23: (79 + 23) / 2 = 51.
  EXPECT_EQ(g[1], 51);
  const auto c = RunScale(imgScaleBilinear, {255, 0, 0, 0, 0, 255}, 2, 1, 4, 4, 1, 4);
  EXPECT_EQ(c[3], 127);
  EXPECT_EQ(c[4], 0);
  EXPECT_EQ(c[5], 127);
  /* two rows: vertical weights too */
  EXPECT_EQ(RunScale(imgScaleBilinear, {0, 0, 200, 200}, 2, 2, 2, 1, 4, 2), (std::vector<uint8_t>{0, 100, 200, 200}));
}

TEST(imgScale, NearestVectors) {
  std::vector<uint8_t> s(16);
  for (int i = 0; i < 16; ++i) s[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(RunScale(imgScaleNearest, s, 4, 4, 2, 1, 1, 2), (std::vector<uint8_t>{1}));
  EXPECT_EQ(RunScale(imgScaleNearest, {7, 9}, 2, 1, 2, 4, 1, 2), (std::vector<uint8_t>{7, 7, 9, 9}));
  // Columns and rows 0 and 2 are taken, the rounded-down positions k * 4 / 2.
  EXPECT_EQ(RunScale(imgScaleNearest, s, 4, 4, 2, 2, 2, 2), (std::vector<uint8_t>{1, 3, 9, 11}));
}

TEST(imgScale, ModeConversionsAndPad) {
  const std::vector<uint8_t> xrgb = {9, 10, 20, 30};
  const std::vector<uint8_t> rgbx = {10, 20, 30, 9};
  for (Scale f : {imgScaleNearest, imgScaleBilinear}) {
    EXPECT_EQ(RunScale(f, xrgb, 1, 1, 16, 1, 1, 4), (std::vector<uint8_t>{10, 20, 30}));
    // The source pad 9 is not carried over, even from one four-byte mode to the other; a new block
    // gets 0.
    EXPECT_EQ(RunScale(f, rgbx, 1, 1, 8, 1, 1, 16), (std::vector<uint8_t>{0, 10, 20, 30}));
    EXPECT_EQ(RunScale(f, xrgb, 1, 1, 16, 1, 1, 8), (std::vector<uint8_t>{10, 20, 30, 0}));
    EXPECT_EQ(RunScale(f, {10, 20, 30}, 1, 1, 4, 1, 1, 8), (std::vector<uint8_t>{10, 20, 30, 0}));
    EXPECT_EQ(RunScale(f, rgbx, 1, 1, 8, 1, 1, 2), RunScale(f, xrgb, 1, 1, 16, 1, 1, 2));
    /* the pad byte of a caller's buffer keeps its value */
    std::vector<uint8_t> given(4, 0xAA);
    uint8_t* g = given.data();
    ASSERT_EQ(f(rgbx.data(), 1, 1, 8, 1, 1, 8, &g), 0);
    EXPECT_EQ(given, (std::vector<uint8_t>{10, 20, 30, 0xAA}));
  }
}

TEST(imgScale, RefusalsAndBadInput) {
  const uint8_t px[12] = {};
  uint8_t* out = nullptr;
  for (Scale f : {imgScaleNearest, imgScaleBilinear}) {
    // Scaling has no in-place form, so a null output argument is refused.
    EXPECT_EQ(f(px, 2, 2, 2, 2, 2, 2, nullptr), -4003);
    EXPECT_EQ(f(px, 2, 2, 1, 2, 2, 2, &out), -4003);
    EXPECT_EQ(f(px, 2, 2, 2, 2, 2, 32, &out), -4003);
    EXPECT_EQ(f(px, 2, 2, 24, 2, 2, 2, &out), -4003);
    /* a gray source has no colour form */
    EXPECT_EQ(f(px, 2, 2, 2, 2, 2, 4, &out), -4003);
    EXPECT_EQ(f(px, 2, 2, 2, 2, 2, 8, &out), -4003);
    EXPECT_EQ(f(nullptr, 2, 2, 2, 2, 2, 2, &out), -4003);
    EXPECT_EQ(f(px, 0, 2, 2, 2, 2, 2, &out), -4003);
    EXPECT_EQ(f(px, 2, 2, 2, 2, -1, 2, &out), -4003);
    // The output would need 3 * 10^10 bytes, so the size must be refused before allocation.
    EXPECT_EQ(f(px, 2, 2, 2, 100000, 100000, 4, &out), -4003);
    EXPECT_EQ(out, nullptr);
    /* an output that shares bytes with the source */
    std::vector<uint8_t> buf(64, 1);
    uint8_t* inside = buf.data() + 2;
    EXPECT_EQ(f(buf.data(), 4, 2, 2, 4, 2, 2, &inside), -4003);
    uint8_t* same = buf.data();
    EXPECT_EQ(f(buf.data(), 4, 2, 2, 4, 2, 2, &same), -4003);
    // The source takes 4 * 2 = 8 bytes, so a block that starts at byte 8 touches it without
    // sharing any byte and is accepted.
    uint8_t* apart = buf.data() + 8;
    EXPECT_EQ(f(buf.data(), 4, 2, 2, 4, 2, 2, &apart), 0);
    /* one pixel up to a page row */
    const auto one = RunScale(f, {42}, 1, 1, 2, 9, 3, 2);
    EXPECT_EQ(one, std::vector<uint8_t>(27, 42));
  }
  uint8_t t[4] = {1, 2, 3, 4};
  for (Turn f : {imgRotate90, imgRotate180, imgRotate270}) {
    EXPECT_EQ(f(t, 2, 2, 3, 2, &out), -4003);
    // As with scaling, gray cannot be turned into a colour mode.
    EXPECT_EQ(f(t, 2, 2, 2, 4, &out), -4003);
    EXPECT_EQ(f(nullptr, 2, 2, 2, 2, &out), -4003);
    EXPECT_EQ(f(t, 0, 2, 2, 2, &out), -4003);
    EXPECT_EQ(out, nullptr);
    uint8_t* partly = t + 1;
    EXPECT_EQ(f(t, 2, 2, 2, 2, &partly), -4003);
  }
}

TEST(imgTurn, SmallVectors) {
  const std::vector<uint8_t> s = {1, 2, 3, 4, 5, 6};
  // Turns a 3x2 gray picture into a new block and in place, and requires the same bytes from both.
  // For the quarter turns the result is 2 wide and 3 high, so the in-place form cannot simply swap
  // pixels across a square.
  auto turn = [&](Turn f) {
    std::vector<uint8_t> v = s;
    uint8_t* out = nullptr;
    EXPECT_EQ(f(v.data(), 3, 2, 2, 2, &out), 0);
    std::vector<uint8_t> r(out, out + 6);
    FreeMemoryInternal(out);
    std::vector<uint8_t> inPlace = s;
    EXPECT_EQ(f(inPlace.data(), 3, 2, 2, 2, nullptr), 0);
    EXPECT_EQ(inPlace, r);
    return r;
  };
  // Clockwise: the left column, read upwards as 4, 1, becomes the first row.
  EXPECT_EQ(turn(imgRotate90), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(turn(imgRotate270), (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(turn(imgRotate180), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
}

TEST(imgTurn, InPlaceNeedsEqualModesAndPadHandling) {
  std::vector<uint8_t> v = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto before = v;
  EXPECT_EQ(imgRotate180(v.data(), 2, 1, 8, 16, nullptr), -4003);
  // The refusal must come before any pixel is moved.
  EXPECT_EQ(v, before);
  uint8_t* same = v.data();
  EXPECT_EQ(imgRotate180(v.data(), 2, 1, 8, 16, &same), -4003);
  EXPECT_EQ(imgRotate180(v.data(), 2, 1, 8, 8, nullptr), 0);
  // Between equal modes whole pixels move, pad included.
  EXPECT_EQ(v, (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
  std::vector<uint8_t> o(8, 0xCC);
  uint8_t* op = o.data();
  // A 2x1 row turned clockwise becomes a column in the same order, so the bytes show the mode
  // change alone. The pads 4 and 8 move to the front, whereas scaling drops them.
  ASSERT_EQ(imgRotate90(before.data() == nullptr ? nullptr : const_cast<uint8_t*>(before.data()), 2, 1, 8, 16, &op), 0);
  EXPECT_EQ(o, (std::vector<uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(imgRotate90(rgb.data(), 2, 1, 4, 8, &op), 0);
  // An RGB source has no pad to carry, so 0 is written even into a caller's block, where scaling
  // leaves the old value.
  EXPECT_EQ(o, (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
  ASSERT_EQ(imgRotate270(rgb.data(), 2, 1, 4, 16, &op), 0);
  EXPECT_EQ(o, (std::vector<uint8_t>{0, 4, 5, 6, 0, 1, 2, 3}));
  std::vector<uint8_t> g(2);
  uint8_t* gp = g.data();
  const std::vector<uint8_t> xr = {0, 255, 0, 0, 0, 0, 255, 0};
  ASSERT_EQ(imgRotate180(const_cast<uint8_t*>(xr.data()), 2, 1, 16, 2, &gp), 0);
  // Red, gray 79, comes first in the source and last after the half turn.
  EXPECT_EQ(g, (std::vector<uint8_t>{151, 79}));
}

TEST(imgTurn, AgreesWithNumpyRot90) {
  PyBatch batch;
  const int w = 23, h = 17;
  std::vector<Page> pages;
  for (int ch : {1, 3, 4}) pages.push_back(MakeNoisePage(w, h, ch, 40 + ch));
  for (auto& p : pages)
    for (int k : {-1, 2, 1})
      batch.Add("rot90", p.px, std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(p.ch) + " " +
                                   std::to_string(k));
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy, scipy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  int job = 0;
  for (auto& p : pages) {
    const int mode = p.ch == 1 ? 2 : p.ch == 3 ? 4 : 8;
    for (Turn f : {imgRotate90, imgRotate180, imgRotate270}) {
      uint8_t* out = nullptr;
      ASSERT_EQ(f(p.data(), w, h, mode, mode, &out), 0);
      std::vector<uint8_t> mine(out, out + p.px.size());
      FreeMemoryInternal(out);
      EXPECT_EQ(mine, batch.Output(job)) << "job " << job;
      ++job;
    }
  }
}

TEST(imgScale, BilinearMatchesClosedFormOnLongRows) {
  /* k * width * 128 passes 2^31 for long rows: positions must stay exact */
  const int w = 20000, dw = 17000;
  std::vector<uint8_t> src(w);
  for (int i = 0; i < w; ++i) src[i] = static_cast<uint8_t>(i * 13);
  const auto out = RunScale(imgScaleBilinear, src, w, 1, 2, dw, 1, 2);
  ASSERT_EQ(out.size(), static_cast<size_t>(dw));
  // The step of 97 samples the row over its whole length without checking each pixel.
  for (int k = 0; k < dw; k += 97) {
    // The position has 7 fractional bits. For k = 97 it is 14607, which gives x0 = 114 and f = 15.
    const int64_t p = static_cast<int64_t>(k) * w * 128 / dw;
    const int64_t x0 = p >> 7, x1 = std::min<int64_t>(x0 + 1, w - 1), f = p & 127;
    // The horizontal weights add up to 128, and the extra 128 is the vertical weight, which a
    // single row receives in full. The shift by 14 removes both factors.
    const int v = static_cast<int>((src[x0] * (128 - f) * 128 + src[x1] * f * 128) >> 14);
    ASSERT_EQ(out[k], v) << k;
  }
}

}  // namespace
