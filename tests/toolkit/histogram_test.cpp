/*
 * Checks histogram smoothing and peak analysis, 3x3 dilation and erosion on 0/255 images, the
 * choice of a page's main colour levels, and a row of small image helpers. Inputs are built so
 * that the right answer follows from simple counting, and pages for the level tests are generated
 * from a wanted histogram. Morphology is also compared with a Python reference, which is skipped
 * when its packages are absent. Several tests reuse result variables between calls, so the order
 * of calls inside them matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"
#include "support/toolkit_pages.h"
#include "toolkit/histogram.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_image.py";

// The weights are 1, 4, 6, 4, 1 over 16. At the ends the taps that fall outside are dropped
// without rescaling the rest, so 16 in bin 0 becomes 6, 4, 1 and five counts are lost.
TEST(OVHistogram, SmoothLeavesOutsideTapsOut) {
  int32_t h[256] = {};
  h[100] = 16;
  ASSERT_EQ(OVSmoothHistogram(h), 0);
  const int expect[5] = {1, 4, 6, 4, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h[98 + i], expect[i]);
  EXPECT_EQ(h[97], 0);
  int32_t e[256] = {};
  e[0] = 16;
  OVSmoothHistogram(e);
  EXPECT_EQ(e[0], 6);
  EXPECT_EQ(e[1], 4);
  EXPECT_EQ(e[2], 1);
  int32_t top[256] = {};
  top[255] = 16;
  OVSmoothHistogram(top);
  EXPECT_EQ(top[255], 6);
  EXPECT_EQ(top[253], 1);
}

TEST(OVHistogram, PeakSymmetry) {
  int32_t h[256] = {};
  for (int i = 100; i <= 110; ++i) h[i] = 1000;
  // Starts at 9, a value that is neither answer, so a flag that was not written would be noticed.
  unsigned sym = 9, right = 0;
  int left = 0;
  ASSERT_EQ(OVCheckPeakSymmetry(h, 11000, &sym, &right, &left), 0);
  EXPECT_EQ(right, 11u);
  // The drop to the left of bin 100 is sheer, yet the width is 2, not 0. Against 11 on the right
  // the difference is 9, which is not symmetric.
  EXPECT_EQ(left, 2);
  EXPECT_EQ(sym, 0u);
  /* right 10 and left 4 differ by 6: symmetric; right 11: not */
  int32_t g[256] = {};
  g[98] = g[99] = 500;
  for (int i = 100; i <= 109; ++i) g[i] = 1000;
  ASSERT_EQ(OVCheckPeakSymmetry(g, 10000, &sym, &right, &left), 0);
  EXPECT_EQ(right, 10u);
  EXPECT_EQ(left, 4);
  EXPECT_EQ(sym, 1u);
  // One more full bin moves the right width from 10 to 11 and the difference from 6 to 7, just
  // over the limit.
  g[110] = 1000;
  OVCheckPeakSymmetry(g, 10000, &sym, &right, &left);
  EXPECT_EQ(right, 11u);
  EXPECT_EQ(sym, 0u);
  /* a peak at level 0 leaves the left width as the caller had it */
  int32_t z[256] = {};
  z[0] = 500;
  left = 3;
  OVCheckPeakSymmetry(z, 1000, &sym, &right, &left);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(right, 1u);
}

TEST(OVMorphology255, PartCases) {
  std::vector<uint8_t> img(7 * 7, 0), out(49);
  img[3 * 7 + 3] = 255;
  ASSERT_EQ(OVDilate3x3(img.data(), 7, 7, out.data(), 7, 7, 255), 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(out[y * 7 + x], (std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1) ? 255 : 0);
  std::vector<uint8_t> back(49);
  // Eroding the 3x3 block must shrink it back to the single pixel it grew from.
  ASSERT_EQ(OVErode3x3(out.data(), 7, 7, back.data(), 7, 7, 255), 0);
  EXPECT_EQ(back, img);
  /* a white pixel in the right-hand column */
  std::vector<uint8_t> edge(6 * 10, 0), grown(60);
  // The next byte in memory is column 0 of row 6. The expected pattern has only columns 4 and 5
  // white, so growth must not run over the row end.
  edge[5 * 6 + 5] = 255;
  OVDilate3x3(edge.data(), 6, 10, grown.data(), 6, 10, 255);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(grown[y * 6 + x], (x >= 4 && y >= 4 && y <= 6) ? 255 : 0) << x << "," << y;
  /* dilating 255 is eroding 0; other values are never touched */
  std::vector<uint8_t> mixed = {0, 255, 128, 0, 0, 0, 128, 0, 0}, a(9), b(9);
  OVDilate3x3(mixed.data(), 3, 3, a.data(), 3, 3, 255);
  OVErode3x3(mixed.data(), 3, 3, b.data(), 3, 3, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[2], 128);
  EXPECT_EQ(a[6], 128);
  std::vector<uint8_t> fill(9, 1);
  // Only 0 and 255 can be processed. For 128 the call reports -4002, but the output is still
  // overwritten with 128 throughout.
  EXPECT_EQ(OVDilate3x3(mixed.data(), 3, 3, fill.data(), 3, 3, 128), -4002);
  for (uint8_t v : fill) EXPECT_EQ(v, 128);
}

TEST(OVMorphology255, AgreesWithScipy) {
  const int w = 45, h = 31;
  Page noise = MakeNoisePage(w, h, 1, 6);
  std::vector<uint8_t> img(w * h);
  // Two cuts of the same noise: below 40 gives the sparser white image for dilation, below 200 the
  // fuller one for erosion.
  for (int i = 0; i < w * h; ++i) img[i] = noise.px[i] < 40 ? 255 : 0;
  std::vector<uint8_t> dil(w * h), ero(w * h), inv(w * h);
  ASSERT_EQ(OVDilate3x3(img.data(), w, h, dil.data(), w, h, 255), 0);
  for (int i = 0; i < w * h; ++i) inv[i] = noise.px[i] < 200 ? 255 : 0;
  ASSERT_EQ(OVErode3x3(inv.data(), w, h, ero.data(), w, h, 255), 0);
  PyBatch batch;
  // The text argument is width, then height. Outputs are read back by position, dilation as 0 and
  // erosion as 1.
  batch.Add("dilate255", img, std::to_string(w) + " " + std::to_string(h));
  batch.Add("erode255", inv, std::to_string(w) + " " + std::to_string(h));
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy/scipy missing";
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(batch.Output(0), dil);
  EXPECT_EQ(batch.Output(1), ero);
}

/* A 24-bit page whose three channels all follow the given level counts. */
std::vector<uint8_t> PageFromCounts(const std::vector<int>& counts, int width, int* pHeight) {
  std::vector<uint8_t> levels;
  for (int l = 0; l < 256; ++l) levels.insert(levels.end(), counts[l], static_cast<uint8_t>(l));
  const int height = static_cast<int>((levels.size() + width - 1) / width);
  levels.resize(static_cast<size_t>(width) * height, levels.back());
  std::vector<uint8_t> rgb;
  for (uint8_t v : levels) rgb.insert(rgb.end(), {v, v, v});
  *pHeight = height;
  return rgb;
}

// Builds a histogram of two triangular peaks that fall from their height to 200 at the outer bins.
// With height 5000 and half width 20, the bin 10 away holds 5000 - 4800 * 10 / 20 = 2600. Half
// widths must be above 0, and both peaks must stay within 0-255. Overlapping parts add up.
std::vector<int> Triangles(int p1, int h1, int half1, int p2, int h2, int half2) {
  std::vector<int> c(256, 0);
  for (int d = -half1; d <= half1; ++d) c[p1 + d] += h1 - (h1 - 200) * std::abs(d) / half1;
  for (int d = -half2; d <= half2; ++d) c[p2 + d] += h2 - (h2 - 200) * std::abs(d) / half2;
  return c;
}

TEST(OVGetRGBMaxLevel, ChoiceBetweenTwoPeaks) {
  // The peak at 100 is the taller one in each case, so the answer depends on the distance and the
  // widths. The second and third cases have the same distance of 40 and differ only in the half
  // widths.
  struct Case {
    int p1, h1, half1, p2, h2, half2, level;
  } cases[] = {
      {100, 5000, 20, 200, 4000, 10, 200}, /* far apart across mid-gray: the bright one */
      {100, 5000, 20, 140, 4000, 10, 100}, /* the wider best stays */
      {100, 5000, 12, 140, 4000, 12, 140}, /* similar widths: the higher level */
      {100, 5000, 5, 115, 4000, 5, 100},   /* close levels: the best */
  };
  for (const Case& c : cases) {
    int height = 0;
    std::vector<uint8_t> page = PageFromCounts(Triangles(c.p1, c.h1, c.half1, c.p2, c.h2, c.half2), 400, &height);
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(OVGetRGBMaxLevel(page.data(), 400, height, &r, &g, &b, 0, 400, nullptr, 0), 0);
    EXPECT_EQ(r, c.level) << c.p2;
    EXPECT_EQ(g, c.level);
    EXPECT_EQ(b, c.level);
  }
}

TEST(OVGetRGBMaxLevel, MaskGivesTheMostFrequentLevels) {
  std::vector<uint8_t> page(20 * 10 * 3);
  std::vector<uint8_t> mask(200, 0);
  for (int i = 0; i < 200; ++i) {
    page[3 * i] = i < 120 ? 50 : 90;
    page[3 * i + 1] = i < 150 ? 10 : 250; /* 10 lies below 21 */
    page[3 * i + 2] = 255;                /* nothing in 21-254 */
    if (i < 100) mask[i] = 255;           /* masked out */
  }
  int r = 0, g = 0, b = 0;
  ASSERT_EQ(OVGetRGBMaxLevel(page.data(), 20, 10, &r, &g, &b, 0, 20, mask.data(), 1), 0);
  // Without the mask, level 50 would win with 120 pixels against 80.
  EXPECT_EQ(r, 90); /* 80 counted at 90 against 20 at 50 */
  EXPECT_EQ(g, 250);
  // A channel with no counted level in range reports -10000 rather than a level.
  EXPECT_EQ(b, -10000);
}

TEST(OVGetRGBMaxLevel, VeryDarkResults) {
  /* a dark page: the first guesses are dark too, so the answer is 180 */
  int height = 0;
  std::vector<int> counts(256, 0);
  // A single peak of 3000 at level 25, falling to 1000 at levels 20 and 30.
  for (int d = -5; d <= 5; ++d) counts[25 + d] = 3000 - 400 * std::abs(d);
  std::vector<uint8_t> page = PageFromCounts(counts, 200, &height);
  int r = 0, g = 0, b = 0;
  OVGetRGBMaxLevel(page.data(), 200, height, &r, &g, &b, 0, 200, nullptr, 0);
  EXPECT_EQ(r, 180);
  EXPECT_EQ(g, 180);
  EXPECT_EQ(b, 180);
  /* columns outside the image are not read */
  OVGetRGBMaxLevel(page.data(), 200, height, &r, &g, &b, -50, 5000, nullptr, 0);
  EXPECT_EQ(r, 180);
}

TEST(OVHistogramHelpers, LightChecks) {
  int32_t a[256] = {}, acc[256] = {};
  a[3] = 5;
  unsigned total = 10;
  OVAccumulateHistogram(a, 7, acc, &total);
  OVAccumulateHistogram(a, 7, acc, &total);
  EXPECT_EQ(acc[3], 10);
  // The total grows by the count passed in, not by the sum of the bins: 10 + 7 + 7 = 24, although
  // the bins add only 5 each time.
  EXPECT_EQ(total, 24u);

  const uint8_t src[6] = {0, 100, 128, 129, 255, 127};
  uint8_t dst[6];
  double ratio = 0;
  OVThresholdWithRatio(src, 3, 2, dst, 0, 0, 128, 0, &ratio);
  // A pixel equal to the threshold becomes 255.
  EXPECT_EQ(dst[2], 255);
  EXPECT_EQ(dst[5], 0);
  EXPECT_DOUBLE_EQ(ratio, 1.0); /* three 0 and three 255 */
  OVThresholdWithRatio(src, 3, 2, dst, 0, 0, 256, 0, &ratio);
  EXPECT_DOUBLE_EQ(ratio, 1.0); /* no 255 pixel */

  uint8_t region[4];
  const uint8_t img[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Takes the 2x2 block at column 1, row 1 of an image 4 wide, which holds 6, 7, 10, 11.
  OVCopyRegion(img, 4, 0, region, 2, 2, 1, 1);
  EXPECT_EQ(region[0], 6);
  EXPECT_EQ(region[3], 11);

  std::vector<uint8_t> page(10 * 10, 255);
  page[0] = 0;
  int result = -1, mode = 0;
  // The mode is both input and output. Starting from 0 the call makes the choice itself; one dark
  // pixel in a hundred counts as noise and the region is filled with 255.
  OVRegionFillDecision(page.data(), 10, 0, 0, 0, 10, 10, &result, &mode);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(mode, 1); /* one zero in a hundred */
  EXPECT_EQ(page[0], 255);
  page[0] = page[1] = page[2] = page[3] = 0;
  // The call before left 1 here, so the mode must be reset for a fresh decision. Four dark pixels
  // in a hundred are enough to fill the region with 0.
  mode = 0;
  OVRegionFillDecision(page.data(), 10, 0, 0, 0, 10, 10, &result, &mode);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(page[50], 0);
  // Mode 8 given by the caller fills the region with 128; index 22 is column 2, row 2, its first
  // pixel.
  mode = 8;
  OVRegionFillDecision(page.data(), 10, 0, 2, 2, 4, 4, &result, &mode);
  EXPECT_EQ(page[22], 128);

  int32_t two[256] = {};
  for (int i = 40; i <= 60; ++i) two[i] = 1000;
  for (int i = 150; i <= 160; ++i) two[i] = 800;
  int w1 = -1, w2 = -1;
  OVTwoPeakWidths(two, 10000, 50, 900, 155, 900, &w1, &w2);
  // Each width comes out two above the flat stretch itself: 21 bins give 23 and 11 bins give 13.
  EXPECT_EQ(w1, 12 + 11);
  EXPECT_EQ(w2, 7 + 6);

  int num = 0, den = 0;
  int32_t *ix = nullptr, *fx = nullptr, *iy = nullptr, *fy = nullptr;
  // 300 to 900 reduces to 1/3. Position 2 then maps to 2/3, kept as whole part 0 and a fraction of
  // 40 sixtieths. The four tables are separate allocations that the caller frees.
  ASSERT_EQ(OVReductionRatioTables(300, 900, &ix, &fx, &iy, &fy, &num, &den), 0);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(den, 3);
  EXPECT_EQ(ix[2], 0);  /* 2/3 */
  EXPECT_EQ(fx[2], 40); /* 0.666 x 60 */
  EXPECT_EQ(iy[2 * 3], 0);
  FreeMemory(ix), FreeMemory(fx), FreeMemory(iy), FreeMemory(fy);
  EXPECT_EQ(OVReductionRatioTables(150, 900, &ix, &fx, &iy, &fy, &num, &den), -4002);
  ix = fx = iy = fy = nullptr;
  // A ratio of 300 to 700 is reported through a denominator of 0.
  OVReductionRatioTables(300, 700, &ix, &fx, &iy, &fy, &num, &den);
  EXPECT_EQ(den, 0);

  int32_t **tx = nullptr, **ty = nullptr, **txy = nullptr;
  const int32_t wx[4] = {1, 2, 3, 4}, wy[4] = {5, 6, 7, 8};
  // Each table is indexed by weight, then by pixel value, and saves multiplying per pixel. The
  // single-axis tables carry a factor of 60 and the product table does not: txy[2][3] is 3 * 7 * 3
  // = 63.
  ASSERT_EQ(OVWeightProductTables(wx, wy, 2, &tx, &ty, &txy), 0);
  EXPECT_EQ(tx[1][10], 2 * 10 * 60);
  EXPECT_EQ(ty[3][255], 8 * 255 * 60);
  EXPECT_EQ(txy[2][3], 3 * 7 * 3);
  // One call on the outer pointer releases a whole table; its rows are not freed one by one.
  FreeMemory(tx), FreeMemory(ty), FreeMemory(txy);
  EXPECT_EQ(OVWeightProductTables(wx, wy, 0, &tx, &ty, &txy), -4001);

  std::vector<uint8_t> gray(16 * 8), out(8 * 4, 0);
  for (int i = 0; i < 128; ++i) gray[i] = static_cast<uint8_t>(i);
  char* po = reinterpret_cast<char*>(out.data());
  // Halving maps output pixel (1,1) to source (2,2), which is 2 * 16 + 2 = 34. The last column and
  // row instead take the source's outermost pixels: 15 rather than 14, and 112 rather than 96.
  ASSERT_EQ(OVResizeGrayQ10(gray.data(), 16, 8, &po, 8, 4, 1), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[8 + 1], 2 * 16 + 2);
  EXPECT_EQ(out[7], 15);        /* last columns from the source's last column */
  EXPECT_EQ(out[3 * 8], 7 * 16); /* last rows from the source's last row */

  int32_t hist[256] = {};
  for (int d = -8; d <= 8; ++d) hist[120 + d] = 1000 - 100 * std::abs(d);
  int flag = -1;
  OVSinglePeakTestB(hist, 10000, &flag);
  EXPECT_EQ(flag, 1);
  // Adds a second peak of 900 at level 200, close in height to the first, so the single-peak
  // answer must turn to 0.
  hist[200] = 900;
  for (int d = 1; d <= 12; ++d) hist[200 + d] = 800 - 60 * d;
  OVSinglePeakTestB(hist, 10000, &flag);
  EXPECT_EQ(flag, 0);
  // No particular answer is fixed for this variant on the two-peak histogram, only that it is 0 or
  // 1.
  OVSinglePeakTestA(hist, 10000, &flag);
  EXPECT_TRUE(flag == 0 || flag == 1);

  std::vector<uint8_t> rimg(10 * 10, 200);
  rimg[0] = 20;
  int32_t rh[256] = {};
  int count = 0, dl = 0, dc = 0, ll = 0, lc = 0;
  // The corners are inclusive: 0 to 9 both ways covers all 100 pixels. The lone pixel of 20 must
  // be found as the dark peak with a count of 1, beside 99 at level 200.
  OVRegionHistogramPeaks(rimg.data(), 10, 0, 0, 0, 9, 9, rh, &count, &dl, &dc, &ll, &lc);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(ll, 200);
  EXPECT_EQ(lc, 99);
  EXPECT_EQ(dl, 20);
  EXPECT_EQ(dc, 1);
}

}  // namespace
