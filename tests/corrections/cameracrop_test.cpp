/*
 * cameracrop_test.cpp - camera crop: the shared rotation, gray and corner
 * routines and the geometry kit, by their worked cases
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "corrections/cameracrop.h"
#include "frame/memory.h"

namespace {

TEST(CameraCrop, MinFirst) {
  struct Case {
    int32_t in[4], out[4];
  } cases[] = {{{5, 2, 7, 2}, {2, 5, 2, 7}}, {{9, 8, 3, 3}, {3, 9, 8, 3}}, {{1, 2, 3, 4}, {1, 2, 3, 4}},
               {{4, 3, 2, 1}, {1, 4, 3, 2}}, {{2, 5, 2, 7}, {2, 2, 5, 7}}};
  for (const Case& c : cases) {
    int32_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    EXPECT_EQ(CDFCMinFirst(v), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.out[i]) << c.in[0] << c.in[1] << c.in[2] << c.in[3];
  }
}

TEST(CameraCrop, Color2Gray) {
  NIDATA ni{};
  ni.InImage.Pixel = 2, ni.InImage.Line = 1, ni.InImage.BitsPerPixel = 24;
  const uint8_t rgb[6] = {10, 20, 30, 200, 100, 0};
  uint8_t gray[2] = {0, 0};
  ni.OutImage.Gray.ColorFilter = 2; /* the filter decides whatever the weights */
  CDFCColor2Gray(gray, rgb, 1, 0, 0, &ni);
  EXPECT_EQ(gray[0], 20);
  EXPECT_EQ(gray[1], 100);
  ni.OutImage.Gray.ColorFilter = 0;
  CDFCColor2Gray(gray, rgb, 3, 6, 1, &ni);
  EXPECT_EQ(gray[0], (3 * 10 + 6 * 20 + 30) / 10);
  CDFCColor2Gray(gray, rgb, 0, 0, 0, &ni);
  EXPECT_EQ(gray[1], 0);
  EXPECT_EQ(+ni.OutImage.ImageWidth, 2u);
  ni.InImage.BitsPerPixel = 8; /* bypass: a copy */
  CDFCColor2Gray(gray, rgb, 1, 0, 0, &ni);
  EXPECT_EQ(gray[0], 10);
  EXPECT_EQ(gray[1], 20);
}

TEST(CameraCrop, DeskewOnly) {
  NIDATA ni{};
  ni.InImage.ScanMode = 4;
  ni.OutImage.OutMode = 4;
  std::vector<uint8_t> src(8 * 6 * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 5);
  /* angle 0, no offsets, the box of the source: a copy */
  std::vector<uint8_t> out(src.size(), 7);
  CDFCDeskewOnly(src.data(), 8, 6, 0, 0, 8, 6, out.data(), 0.0, 3, 0, 0, &ni);
  EXPECT_EQ(out, src);
  /* other types copy nothing */
  std::vector<uint8_t> untouched(src.size(), 7);
  ni.InImage.ScanMode = 2;
  CDFCDeskewOnly(src.data(), 8, 6, 0, 0, 8, 6, untouched.data(), 0.0, 2, 0, 0, &ni);
  EXPECT_EQ(untouched, std::vector<uint8_t>(src.size(), 7));
  /* a shift by one column through the rotation path: the last source
   * column and row are never reached */
  std::vector<uint8_t> gray(8 * 6);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i * 3);
  std::vector<uint8_t> shifted(7 * 6, 9);
  CDFCDeskewOnly(gray.data(), 8, 6, 0, 0, 7, 6, shifted.data(), 0.0, 1, 1, 0, &ni);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(shifted[y * 7 + x], gray[y * 8 + x + 1]) << x << "," << y;
  EXPECT_EQ(shifted[5 * 7 + 0], 9);
  /* a quarter turn: output (x, y) reads source (-y, x); rows from -7 */
  std::vector<uint8_t> turned(6 * 8, 9);
  CDFCDeskewOnly(gray.data(), 8, 6, 0, 0, 6, 8, turned.data(), M_PI / 2, 1, 0, -7, &ni);
  EXPECT_EQ(turned[2 * 6 + 3], gray[3 * 8 + 5]);
  EXPECT_EQ(turned[0 * 6 + 5], 9); /* source row 5 is the last: not sampled */
}

TEST(CameraCrop, FitLineAndAngle) {
  const int32_t vx[4] = {7, 7, 7, 7}, vy[4] = {1, 5, 9, 13};
  double a = 0, b = 0, c = 0;
  int64_t q = -1;
  for (int mode : {2, 3}) {
    ASSERT_EQ(CDFCFitLine(vx, vy, 4, &a, &b, &c, mode, &q), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, -7);
    EXPECT_EQ(q, 100);
  }
  ASSERT_EQ(CDFCFitLine(vx, vy, 4, &a, &b, &c, 1, &q), 0);
  EXPECT_DOUBLE_EQ(a, 1);
  EXPECT_NEAR(b, 0, 1e-12);
  EXPECT_NEAR(c, -7, 1e-12);
  /* y = 2x + 1 exactly */
  const int32_t lx[3] = {0, 1, 2}, ly[3] = {1, 3, 5};
  ASSERT_EQ(CDFCFitLine(lx, ly, 3, &a, &b, &c, 2, &q), 0);
  EXPECT_DOUBLE_EQ(a, -2);
  EXPECT_DOUBLE_EQ(c, -1);
  EXPECT_EQ(q, 100);
  /* scattered points: residual of 20 or more gives quality 0 */
  const int32_t sx[4] = {0, 10, 20, 30}, sy[4] = {0, 30, -30, 0};
  ASSERT_EQ(CDFCFitLine(sx, sy, 4, nullptr, nullptr, nullptr, 2, &q), 0);
  EXPECT_EQ(q, 0);
  const int32_t px[3] = {4, 4, 4}, py[3] = {2, 2, 2};
  EXPECT_EQ(CDFCFitLine(px, py, 3, &a, &b, &c, 3, &q), -1);
  EXPECT_EQ(CDFCFitLine(px, py, 1, &a, &b, &c, 2, &q), -1);
  EXPECT_EQ(CDFCFitLine(px, py, 3, &a, &b, &c, 4, &q), -1);

  double angle = 0;
  EXPECT_EQ(CDFCLineAngle(&angle, 1, 0), 0);
  EXPECT_EQ(angle, 90);
  CDFCLineAngle(&angle, -1, 1);
  EXPECT_NEAR(angle, 45, 1e-9);
  EXPECT_EQ(CDFCLineAngle(nullptr, 1, 1), -4003);
}

TEST(CameraCrop, FitSamples) {
  const uint8_t same[5] = {9, 9, 9, 9, 9}, ys[5] = {1, 2, 3, 4, 5};
  double slope = 0, intercept = 1;
  EXPECT_EQ(CDFCFitSamples(same, ys, 1, 5, &slope, &intercept), 90);
  EXPECT_EQ(slope, 1000.0);
  EXPECT_EQ(intercept, 0);
  /* many bright samples: the sums need 64 bits */
  std::vector<uint8_t> x(2000), y(2000);
  for (int i = 0; i < 2000; ++i) x[i] = static_cast<uint8_t>(240 + i % 16), y[i] = static_cast<uint8_t>(x[i] - 200);
  ASSERT_EQ(CDFCFitSamples(x.data(), y.data(), 1, 2000, &slope, &intercept), 0);
  EXPECT_NEAR(slope, 1.0, 1e-9);
  EXPECT_NEAR(intercept, -200.0, 1e-6);
  /* stride: every other byte */
  const uint8_t xs2[6] = {1, 0, 2, 0, 3, 0}, ys2[6] = {5, 0, 7, 0, 9, 0};
  ASSERT_EQ(CDFCFitSamples(xs2, ys2, 2, 3, &slope, &intercept), 0);
  EXPECT_DOUBLE_EQ(slope, 2);
  EXPECT_DOUBLE_EQ(intercept, 3);
}

TEST(CameraCrop, Tracers) {
  const int w = 40, h = 30;
  std::vector<uint8_t> img(w * h, 0), mark(w * h);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 25; ++x) img[y * w + x] = 255;
  int32_t count = 0, length = 0;
  CDFCTraceContour(img.data(), w, h, 10, 10, mark.data(), &count, &length);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(length, 2 * (14 + 9));
  EXPECT_EQ(mark[10 * w + 24], 1);
  EXPECT_EQ(mark[15 * w + 15], 255); /* the inside is not reached */
  /* a start whose neighbours differ but hold no 255 closes at once */
  std::vector<uint8_t> dots(w * h, 0);
  dots[5 * w + 6] = 100;
  count = 0;
  CDFCTraceContour(dots.data(), w, h, 5, 5, mark.data(), &count, &length);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(count, 1);
  /* a region touching the image border is traced without reading outside */
  std::vector<uint8_t> edge(w * h, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) edge[y * w + x] = 255;
  count = 0;
  CDFCTraceContour(edge.data(), w, h, 0, 0, mark.data(), &count, &length);
  EXPECT_EQ(count, 1);

  /* trace-all labels at most 254 boundaries */
  const int W = 200, H = 200;
  std::vector<uint8_t> many(W * H, 0), marks(W * H);
  for (int by = 0; by < 18; ++by)
    for (int bx = 0; bx < 18; ++bx)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) many[(2 + by * 11 + y) * W + 2 + bx * 11 + x] = 255;
  count = 0;
  CDFCTraceAllContours(many.data(), W, H, 0, 0, marks.data(), &count, &length);
  EXPECT_EQ(count, 254);
  EXPECT_EQ(marks[2 * W + 2], 1);  /* the first box carries label 1 */
  EXPECT_EQ(marks[2 * W + 13], 2);
}

TEST(CameraCrop, WarpQuad) {
  NIDATA ni{};
  ni.InImage.BitsPerPixel = 24;
  const int W = 1200, H = 1100;
  ni.InImage.Line = H;
  std::vector<uint8_t> src(static_cast<size_t>(W) * H * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 7) >> 2);
  uint8_t* out = nullptr;
  uint32_t ow = 0;
  int32_t oh = 0;
  ASSERT_EQ(CDFCWarpQuad(src.data(), W, 0, 300, 10, 10 + 1172, 10, 10 + 1172, 20, 20, 20 + 1046, 20 + 1046, &out, &ow,
                         &oh, &ni),
            0);
  EXPECT_EQ(ow, 1172u);
  EXPECT_EQ(oh, 1046);
  for (int i = 0; i < 1046; i += 97)
    for (int j = 0; j < 1172; j += 89)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(out[(static_cast<size_t>(i) * 1172 + j) * 3 + c], src[(static_cast<size_t>(20 + i) * W + 10 + j) * 3 + c]);
  FreeMemory(out);
  /* a quadrilateral past the source edge reads 0 there, not outside */
  out = nullptr;
  ASSERT_EQ(CDFCWarpQuad(src.data(), W, 0, 300, 500, 1700, 500, 1700, 0, 0, 1046, 1046, &out, &ow, &oh, &ni), 0);
  EXPECT_EQ(out[(100 * 1172 + 1100) * 3], 0);
  FreeMemory(out);
  ni.InImage.BitsPerPixel = 8;
  out = nullptr;
  EXPECT_EQ(CDFCWarpQuad(src.data(), W, 0, 300, 0, 1, 0, 1, 0, 0, 1, 1, &out, &ow, &oh, &ni), -4002);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
