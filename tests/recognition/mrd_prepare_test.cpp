/*
 * mrd_prepare_test.cpp - the zone reader's flood fill (beside OpenCV's
 * connected components), scaling, binarisation and rotation (beside direct
 * calculations at the same positions), row profiles and line templates
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frame/memory.h"
#include "recognition/mrdblock.h"
#include "recognition/mrdfloodfill.h"
#include "recognition/mrdprepare.h"
#include "recognition/mrdtemplate.h"

namespace {

/* ---- Flood fill ---- */

struct Box {
  // Right and bottom are inclusive, and count is the number of ink pixels, not the area of the
  // box.
  int left, top, right, bottom, count;
  bool operator==(const Box& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom && count == o.count;
  }
};

/* OpenCV's components, numbered by their first pixel in raster order. */
std::vector<Box> OpenCVComponents(const std::vector<uint8_t>& img, int w, int h) {
  // The matrix wraps the caller's pixels without a copy, hence the const_cast; OpenCV just reads
  // them.
  cv::Mat m(h, w, CV_8U, const_cast<uint8_t*>(img.data())), labels, stats, centroids;
  // 8 makes diagonal neighbours connect, as the flood fill must; n includes the background, which
  // is label 0.
  const int n = cv::connectedComponentsWithStats(m, labels, stats, centroids, 8, CV_32S);
  std::vector<int> order;
  std::vector<char> seen(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // OpenCV's own numbering is not relied on: a label enters the order when its first pixel is
      // met, row by row.
      const int l = labels.at<int>(y, x);
      if (l != 0 && !seen[l]) {
        seen[l] = 1;
        order.push_back(l);
      }
    }
  std::vector<Box> out;
  // Left plus width less one turns OpenCV's extent into an inclusive edge: left 4 and width 17
  // give right 20.
  for (int l : order)
    out.push_back(Box{stats.at<int>(l, cv::CC_STAT_LEFT), stats.at<int>(l, cv::CC_STAT_TOP),
                      stats.at<int>(l, cv::CC_STAT_LEFT) + stats.at<int>(l, cv::CC_STAT_WIDTH) - 1,
                      stats.at<int>(l, cv::CC_STAT_TOP) + stats.at<int>(l, cv::CC_STAT_HEIGHT) - 1,
                      stats.at<int>(l, cv::CC_STAT_AREA)});
  return out;
}

// Labels the image both ways and compares the count, the order, the boxes and the pixel counts,
// then checks that the label map and the component records agree with each other.
void ExpectLikeOpenCV(const std::vector<uint8_t>& img, int w, int h) {
  MRDFloodFillContext ctx;
  ASSERT_EQ(MRDFloodFillCreate(&ctx, w, h), 0);
  ASSERT_EQ(MRDFloodFillLabel(&ctx, img.data(), w, h, 255), 0);
  const std::vector<Box> ref = OpenCVComponents(img, w, h);
  ASSERT_EQ(ctx.count, static_cast<int>(ref.size()));
  /* Raster order of first pixels, and the map holds each record's label. */
  std::vector<int> firstSeen;
  std::vector<char> seen(static_cast<size_t>(ctx.capacity), 0);
  std::vector<int> byLabel(static_cast<size_t>(ctx.capacity), 0);
  // Records are numbered from 1, so a 0 in byLabel means that no record carries the label. The
  // scan below uses this to catch map labels that were merged away but not rewritten.
  for (int i = 1; i <= ctx.count; ++i) byLabel[ctx.pComponents[i].label] = i;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int32_t l = ctx.pLabels[static_cast<size_t>(y) * w + x];
      // Ink and label must coincide at each pixel: no ink left unlabelled, no paper labelled.
      ASSERT_EQ(l != 0, img[static_cast<size_t>(y) * w + x] != 0);
      if (l == 0) continue;
      ASSERT_GT(byLabel[l], 0);
      if (!seen[l]) {
        seen[l] = 1;
        firstSeen.push_back(byLabel[l]);
      }
    }
  for (int i = 0; i < ctx.count; ++i) {
    // The i-th component met in raster order must be record i + 1, which is what lets the boxes be
    // compared with the reference by index.
    ASSERT_EQ(firstSeen[i], i + 1);
    const MRDComponent& c = ctx.pComponents[i + 1];
    const Box mine{c.left, c.top, c.right, c.bottom, c.pixelCount};
    ASSERT_TRUE(mine == ref[i]) << "component " << i + 1;
    ASSERT_EQ(c.width, c.right - c.left + 1);
    ASSERT_EQ(c.height, c.bottom - c.top + 1);
    /* The representative is the group's smallest label: no smaller label
     * is used by a later component's first pixel. */
    if (i > 0) {
      ASSERT_GT(c.label, ctx.pComponents[i].label);
    }
  }
  MRDFloodFillRelease(&ctx);
}

// The sizes run from a few pixels to about 160 a side, with size 1 giving widths of 1 to 13 and
// heights of 1 to 11, so images with hardly any neighbours are covered too.
TEST(MRDFloodFill, RandomImagesLikeOpenCV) {
  std::mt19937 rng(12345);
  for (double density : {0.1, 0.25, 0.4, 0.5, 0.6}) {
    for (int size : {1, 7, 64, 150}) {
      const int w = size + static_cast<int>(rng() % 13), h = size + static_cast<int>(rng() % 11);
      std::vector<uint8_t> img(static_cast<size_t>(w) * h);
      std::bernoulli_distribution ink(density);
      for (uint8_t& v : img) v = ink(rng) ? 255 : 0;
      SCOPED_TRACE(testing::Message() << w << "x" << h << " density " << density);
      ExpectLikeOpenCV(img, w, h);
    }
  }
}

// The teeth touch nothing but the bottom row, so each one looks like a separate component until
// the last row joins them all.
std::vector<uint8_t> Comb(int w, int h) {
  /* A spine along the bottom and one-pixel teeth every other column. */
  std::vector<uint8_t> img(static_cast<size_t>(w) * h, 0);
  for (int x = 0; x < w; ++x) img[static_cast<size_t>(h - 1) * w + x] = 255;
  for (int x = 0; x < w; x += 2)
    for (int y = 0; y < h; ++y) img[static_cast<size_t>(y) * w + x] = 255;
  return img;
}

TEST(MRDFloodFill, StructuredShapesLikeOpenCV) {
  const int w = 60, h = 50;
  auto blank = [&] { return std::vector<uint8_t>(static_cast<size_t>(w) * h, 0); };
  auto set = [&](std::vector<uint8_t>& img, int x, int y) {
    // Points off the image are dropped, so the shapes below need no clipping of their own.
    if (x >= 0 && y >= 0 && x < w && y < h) img[static_cast<size_t>(y) * w + x] = 255;
  };
  std::vector<std::vector<uint8_t>> shapes;
  shapes.push_back(blank());                       /* no ink */
  {
    auto img = blank();                            /* one-pixel diagonals both ways */
    // The two diagonals cross at (27, 25), from i = 22 on the first and i = 23 on the second, so
    // with 8-connectivity they form a single component.
    for (int i = 0; i < 40; ++i) set(img, 5 + i, 3 + i), set(img, 50 - i, 2 + i);
    shapes.push_back(img);
  }
  {
    auto img = blank();                            /* U shapes, arms meet at the bottom */
    // The third line steps between columns 30 and 31 and holds together through diagonal
    // neighbours where it steps; it stays apart from both U shapes.
    for (int y = 2; y < 40; ++y) set(img, 4, y), set(img, 20, y), set(img, 30 + (y % 3 == 0), y);
    for (int x = 4; x <= 20; ++x) set(img, x, 40);
    for (int y = 10; y < 45; ++y) set(img, 40, y), set(img, 58, y);
    for (int x = 40; x <= 58; ++x) set(img, x, 45);
    shapes.push_back(img);
  }
  {
    auto img = blank();                            /* a square spiral */
    int x0 = 1, y0 = 1, x1 = w - 2, y1 = h - 2;
    // Each ring leaves its left side open one row below the start, and one extra pixel leads into
    // the next ring. In the first ring the left side ends at (1, 3), and (2, 3) joins it to the
    // next ring's start at (3, 3).
    while (x0 < x1 && y0 < y1) {
      for (int x = x0; x <= x1; ++x) set(img, x, y0);
      for (int y = y0; y <= y1; ++y) set(img, x1, y);
      for (int x = x1; x >= x0; --x) set(img, x, y1);
      for (int y = y1; y >= y0 + 2; --y) set(img, x0, y);
      set(img, x0 + 1, y0 + 2);
      x0 += 2;
      y0 += 2;
      x1 -= 2;
      y1 -= 2;
    }
    shapes.push_back(img);
  }
  {
    auto img = blank();                            /* objects on all four edges */
    // 7 and 50 share no factor, so (y * 7) % h visits every row and the right column ends up
    // solid, just like the left one.
    for (int y = 0; y < h; ++y) set(img, 0, y), set(img, w - 1, (y * 7) % h);
    // Dots three columns apart do not touch, so each is a component of one pixel on the top or
    // bottom edge.
    for (int x = 3; x < w - 3; x += 3) set(img, x, 0), set(img, x + 1, h - 1);
    shapes.push_back(img);
  }
  shapes.push_back(Comb(w, h));
  for (size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectLikeOpenCV(shapes[i], w, h);
  }
}

TEST(MRDFloodFill, CombNeedsNoMoreThanItsRuns) {
  /* The 200 x 20 comb: pixel-level equivalences far outnumber the labels. */
  const int w = 200, h = 20;
  const std::vector<uint8_t> img = Comb(w, h);
  ExpectLikeOpenCV(img, w, h);
  MRDFloodFillContext ctx;
  ASSERT_EQ(MRDFloodFillCreate(&ctx, w, h), 0);
  ASSERT_EQ(MRDFloodFillLabel(&ctx, img.data(), w, h, 255), 0);
  EXPECT_EQ(ctx.count, 1);
  // The leftmost tooth is met first and gets label 1, and a merged group keeps its smallest label.
  EXPECT_EQ(ctx.pComponents[1].label, 1);
  // 100 teeth of 20 rows make 2000 pixels, and the 100 odd columns add one spine pixel each: 2100.
  EXPECT_EQ(ctx.pComponents[1].pixelCount, 100 * 20 + 100);
  /* Mask bits, the unused helpers and a context for another size. */
  int32_t col = -1, row = -1;
  MRDComponentFirstPixel(&col, &row, &ctx.pComponents[1], &ctx);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(ctx.used.head, 1);
  // Record 1 leaves the used list for the front of the free list. It was the single used record,
  // so that list's head goes back to 0, which stands for empty.
  MRDComponentMoveToFront(&ctx, 1, &ctx.used, &ctx.freeList);
  EXPECT_EQ(ctx.used.head, 0);
  EXPECT_EQ(ctx.freeList.head, 1);
  // The image size has to match the size the context was created for; one column more is refused.
  EXPECT_EQ(MRDFloodFillLabel(&ctx, img.data(), w + 1, h, 255), ERR_BADVALUE);
  std::vector<uint8_t> high(img);
  // Ink becomes 0x80, a bit that mask 0x7F drops and mask 0x80 keeps, so the same image has no
  // component under one and one under the other.
  for (uint8_t& v : high) v &= 0x80;
  EXPECT_EQ(MRDFloodFillLabel(&ctx, high.data(), w, h, 0x7F), 0); /* the mask keeps none of the bits */
  EXPECT_EQ(ctx.count, 0);
  EXPECT_EQ(MRDFloodFillLabel(&ctx, high.data(), w, h, 0x80), 0);
  EXPECT_EQ(ctx.count, 1);
  MRDFloodFillRelease(&ctx);
  // The second call checks that release can be repeated on a context already released.
  MRDFloodFillRelease(&ctx);
  EXPECT_EQ(MRDFloodFillCreate(&ctx, 0, 5), ERR_BADVALUE);
  std::vector<uint8_t> gray(64 * 64, 255);
  for (int y = 20; y < 40; ++y)
    for (int x = 20; x < 30; ++x) gray[y * 64 + x] = 0;
  EXPECT_EQ(MRDFloodFillTest(gray.data(), 64, 64), 0);
}

/* ---- Scaling, binarisation, rotation ---- */

std::vector<uint8_t> Noise(int w, int h, int bpp, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> img(static_cast<size_t>(w) * h * bpp);
  // The ramp reaches 199 and the random part 55, so the sum is at most 254 and the cast never
  // wraps.
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>((i * 31 / bpp) % 200 + rng() % 56);
  return img;
}

TEST(MRDScale, SizesAndRefusals) {
  struct Case {
    int w, h, dpi, ow, oh, rc;
  };
  // Output sizes are the input times 200 / dpi, cut to whole pixels: 2480 at 300 dpi gives 1653,
  // and 10 gives 6. Results below 2 pixels are refused, as for 10 pixels at 2000 dpi, which would
  // leave 1; 15 x 20 at 1500 dpi gives 2 x 2 and passes.
  const Case cases[] = {{2480, 10, 300, 1653, 6, 0}, {300, 200, 200, 300, 200, 0}, {100, 80, 600, 33, 26, 0},
                        {10, 10, 0, 0, 0, ERR_BADVALUE}, {10, 10, 2000, 0, 0, ERR_BADVALUE},
                        {1, 10, 200, 0, 0, ERR_BADVALUE}, {15, 20, 1500, 2, 2, 0}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> img = Noise(c.w, c.h, 1, 1);
    uint8_t* out = nullptr;
    int ow = 0, oh = 0;
    EXPECT_EQ(MRDScaleImage(img.data(), c.w, c.h, c.dpi, 2, &out, &ow, &oh), c.rc) << c.w << " " << c.dpi;
    if (c.rc == 0) {
      EXPECT_EQ(ow, c.ow);
      EXPECT_EQ(oh, c.oh);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    FreeMemoryInternal(out);
  }
  const std::vector<uint8_t> img = Noise(20, 20, 1, 1);
  uint8_t* out = nullptr;
  int ow = 0, oh = 0;
  EXPECT_EQ(MRDScaleImage(img.data(), 20, 20, 300, 0x82, &out, &ow, &oh), ERR_NOTSUPPORT);
  EXPECT_EQ(MRDScaleImage(img.data(), 20, 20, 300, 1, &out, &ow, &oh), ERR_NOTSUPPORT);
}

/* Bilinear value at (x, y) with the last row and column taken from the one
 * before, computed on its own. */
double Bilinear(const std::vector<uint8_t>& img, int w, int h, int bpp, int k, double x, double y) {
  int c = static_cast<int>(std::floor(x)), r = static_cast<int>(std::floor(y));
  // Clamping to w - 2 keeps the right neighbour inside the image. At w = 157 and x = 156 the
  // column becomes 155 with fx = 1, so the whole weight falls on the last column.
  c = std::min(c, w - 2);
  r = std::min(r, h - 2);
  const double fx = x - c, fy = y - r;
  auto P = [&](int rr, int cc) { return static_cast<double>(img[(static_cast<size_t>(rr) * w + cc) * bpp + k]); };
  return P(r, c) * (1 - fx) * (1 - fy) + P(r, c + 1) * fx * (1 - fy) + P(r + 1, c) * (1 - fx) * fy +
         P(r + 1, c + 1) * fx * fy;
}

TEST(MRDScale, BilinearAtThePositions) {
  for (int bpp : {1, 3}) {
    const int w = 157, h = 91;
    const std::vector<uint8_t> img = Noise(w, h, bpp, 7);
    // The same positions are checked with one thread and with eight, so rows divided among threads
    // must come out like rows done in sequence.
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      uint8_t* out = nullptr;
      int ow = 0, oh = 0;
      ASSERT_EQ(MRDScaleImage(img.data(), w, h, 300, bpp == 3 ? 4 : 2, &out, &ow, &oh), 0);
      ASSERT_EQ(ow, 104);
      ASSERT_EQ(oh, 60);
      for (int j = 0; j < oh; ++j)
        for (int i = 0; i < ow; ++i)
          for (int k = 0; k < bpp; ++k) {
            // The scale runs from corner to corner: output column 103 of 104 maps to source column
            // 156 of 157. A plain ratio of the sizes would miss the last column.
            const double x = static_cast<double>(i) * (w - 1) / (ow - 1), y = static_cast<double>(j) * (h - 1) / (oh - 1);
            const double ref = Bilinear(img, w, h, bpp, k, x, y);
            ASSERT_NEAR(out[(static_cast<size_t>(j) * ow + i) * bpp + k], ref, 1.0) << i << "," << j;
          }
      /* The last column and row interpolate from the page, no black border. */
      EXPECT_EQ(out[(static_cast<size_t>(oh) * ow - 1) * bpp], img[(static_cast<size_t>(h) * w - 1) * bpp]);
      FreeMemoryInternal(out);
    }
  }
  // The thread count outlives this test, so it is set back to the number of processors for the
  // tests that follow.
  omp_set_num_threads(omp_get_num_procs());
}

TEST(MRDBinarize, MeanOfTheWindowLessTwentyFive) {
  const int w = 230, h = 170;
  std::vector<uint8_t> img = Noise(w, h, 1, 3);
  // Every seventh column of this band is set to 20, well under its surroundings, so the threshold
  // has something to find.
  for (int y = 40; y < 60; ++y)
    for (int x = 10; x < 200; ++x) img[y * w + x] = static_cast<uint8_t>(x % 7 == 0 ? 20 : img[y * w + x]);
  // 7 is neither ink nor paper, so a pixel that the binarisation leaves unwritten fails the
  // comparison.
  std::vector<uint8_t> bw(img.size(), 7);
  ASSERT_EQ(MRDBinarize(img.data(), bw.data(), w, h), 0);
  /* An independent integral image in 64 bits. */
  std::vector<int64_t> S(static_cast<size_t>(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      S[(y + 1) * (w + 1) + x + 1] = img[y * w + x] + S[y * (w + 1) + x + 1] + S[(y + 1) * (w + 1) + x] -
                                     S[y * (w + 1) + x];
  int ink = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // The window is half open, from r - 50 up to but not including r + 50, and is clipped at the
      // borders. The mean divides by the clipped area: at the top left corner that is 50 x 50, not
      // 100 x 100.
      const int y0 = std::max(r - 50, 0), y1 = std::min(r + 50, h), x0 = std::max(c - 50, 0),
                x1 = std::min(c + 50, w);
      const int64_t sum = S[y1 * (w + 1) + x1] - S[y0 * (w + 1) + x1] - S[y1 * (w + 1) + x0] + S[y0 * (w + 1) + x0];
      const double mean = static_cast<double>(sum) / ((y1 - y0) * (x1 - x0));
      const uint8_t expect = img[r * w + c] < mean - 25 ? 255 : 0;
      ASSERT_EQ(bw[r * w + c], expect) << r << "," << c;
      ink += expect != 0;
    }
  // Guards against a comparison that passes because the whole page came out as paper.
  EXPECT_GT(ink, 100);
}

/* The strip's own ink. A strip of 30 glyphs ('H': two stems and a bar, 12 x
 * 18, strokes 3 wide) of ink 40 on paper 235 with noise of 6 levels, under a
 * laminate glare that lifts the middle of the line most of the way to white.
 * The page's threshold (25 under the mean of 101 x 101) loses the glyphs
 * under the glare; with the strip's ink every glyph keeps the middle of its
 * strokes and its ink spans its box again, and nothing is added to the
 * paper two pixels or more from a glyph. */
TEST(MRDStripInk, GlyphsUnderAGlareAndNothingOnThePaper) {
  const int W = 640, H = 200, top = 90;
  std::vector<uint8_t> gray(static_cast<size_t>(W) * H), bw(gray.size());
  std::vector<uint8_t> stroke(gray.size(), 0), near(gray.size(), 0);
  for (int k = 0; k < 30; ++k) {
    // Glyph k starts at column 10 + 20k, leaving 8 paper columns before the next. stroke marks the
    // true ink, and near the box widened by 2 pixels on each side.
    const int left = 10 + 20 * k;
    for (int y = top; y < top + 18; ++y)
      for (int x = left; x < left + 12; ++x)
        if (x < left + 3 || x >= left + 9 || (y >= top + 8 && y < top + 11)) stroke[static_cast<size_t>(y) * W + x] = 1;
    for (int y = top - 2; y < top + 20; ++y)
      for (int x = left - 2; x < left + 14; ++x) near[static_cast<size_t>(y) * W + x] = 1;
  }
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t at = static_cast<size_t>(y) * W + x;
      double v = stroke[at] ? 40 : 235;
      const double ex = (x - 320) / 260.0, ey = (y - top - 9) / 80.0;
      // Moves each value up to 88% of the way to white. At the centre, ink 40 becomes 229.2 and
      // paper 235 becomes 252.6: 23.4 levels apart, less than the 25 that the page's threshold
      // asks for.
      v += (255 - v) * 0.88 * std::exp(-(ex * ex + ey * ey));
      v += noise(rng);
      // Paper under the glare lies close to 255, so the noise can carry it past the range;
      // clamping keeps it from wrapping to black.
      gray[at] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  ASSERT_EQ(MRDBinarize(gray.data(), bw.data(), W, H), 0);
  /* Does the ink of glyph k span its box (within a pixel)? */
  auto spans = [&](int k) {
    // The start values are impossible bounds, so a glyph without any ink fails the checks below.
    // The search goes 2 pixels beyond the glyph and stops short of its neighbours.
    int l = W, r = -1, t = H, b = -1;
    for (int y = top - 2; y < top + 20; ++y)
      for (int x = 8 + 20 * k; x < 24 + 20 * k; ++x)
        if (bw[static_cast<size_t>(y) * W + x] != 0)
          l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    const int left = 10 + 20 * k;
    return std::abs(l - left) <= 1 && std::abs(r - (left + 11)) <= 1 && std::abs(t - top) <= 1 &&
           std::abs(b - (top + 17)) <= 1;
  };
  // Share of the glyph's true stroke pixels that came out as ink. The two stems hold 108 pixels
  // and the bar between them 18, so n is 126.
  auto kept = [&](int k) {
    int n = 0, ink = 0;
    for (int y = top; y < top + 18; ++y)
      for (int x = 10 + 20 * k; x < 22 + 20 * k; ++x) {
        const size_t at = static_cast<size_t>(y) * W + x;
        n += stroke[at];
        ink += stroke[at] && bw[at] != 0;
      }
    return static_cast<double>(ink) / n;
  };
  int lost = 0;
  // Precondition of the test: unless several glyphs are lost here, the second pass would have
  // nothing to restore and the checks after it would prove little.
  for (int k = 0; k < 30; ++k) lost += kept(k) < 0.3;
  EXPECT_GE(lost, 3) << "the glare should defeat the page's threshold";
  // MRDStripInk changes bw in place, so the earlier state is kept to tell added ink from ink that
  // was already there.
  const std::vector<uint8_t> before = bw;
  ASSERT_EQ(MRDStripInk(gray.data(), bw.data(), W, H), 0);
  for (int k = 0; k < 30; ++k) {
    EXPECT_TRUE(spans(k)) << k;
    EXPECT_GE(kept(k), 0.35) << k; /* the middle of every stroke */
  }
  int stray = 0;
  // Counts just the pixels that turned to ink in the second pass and lie outside every widened
  // box; specks left by the first pass are not held against it.
  for (size_t i = 0; i < bw.size(); ++i) stray += bw[i] != 0 && before[i] == 0 && !near[i];
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(MRDStripInk(nullptr, bw.data(), W, H), ERR_BADVALUE);
}

TEST(MRDRotate, BilinearAtTheSourcePositions) {
  const int w = 120, h = 77;
  const std::vector<uint8_t> img = Noise(w, h, 1, 5);
  struct Case {
    double angle;
    int ow, oh;
  };
  for (double angle : {0.0, 1.5, -2.0, 90.0, 33.0}) {
    uint8_t* out = nullptr;
    int ow = 0, oh = 0;
    ASSERT_EQ(MRDRotateImage(img.data(), &out, w, h, &ow, &oh, angle), 0);
    // The reference uses this shortened factor for degrees to radians because the corners are cut
    // to integers and tiny differences show. At 0 degrees the sine is slightly above zero, so
    // corner 120 becomes 119 and corner 1 becomes 0, and the width is still 120.
    const double t = (360 - angle) * 0.01745329252, s = std::sin(t), c = std::cos(t);
    int minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    // The corners are counted from 1, and the output spans the smallest to the largest turned
    // corner, both included.
    for (auto [x, y] : {std::pair{1, 1}, {w, 1}, {1, h}, {w, h}}) {
      minX = std::min(minX, static_cast<int>(x * c - y * s));
      maxX = std::max(maxX, static_cast<int>(x * c - y * s));
      minY = std::min(minY, static_cast<int>(x * s + y * c));
      maxY = std::max(maxY, static_cast<int>(x * s + y * c));
    }
    ASSERT_EQ(ow, maxX - minX + 1);
    ASSERT_EQ(oh, maxY - minY + 1);
    const int cw = (ow - 1) / 2, ch = (oh - 1) / 2;
    // The offset places the centre of the output on the centre of the source. Halving and the
    // final cast cut to whole pixels, so the shift is whole while the turned part of each position
    // stays fractional.
    const int X0 = static_cast<int>((w - 1) / 2 - cw * c - ch * s), Y0 = static_cast<int>((h - 1) / 2 + cw * s - ch * c);
    int inside = 0;
    for (int i = 0; i < oh; ++i)
      for (int j = 0; j < ow; ++j) {
        // The mapping goes backwards, from output pixel to source position, so that each output
        // pixel gets exactly one value and the turn leaves no holes.
        const double x = j * c + i * s + X0, y = i * c - j * s + Y0;
        const uint8_t v = out[static_cast<size_t>(i) * ow + j];
        // Here the 2 x 2 neighbourhood is not complete. Such pixels must be black, unlike in
        // scaling, where the last row and column are interpolated.
        if (x < 0 || y < 0 || x >= w - 1 || y >= h - 1) {
          if (x < 0 || y < 0 || x >= w || y >= h || static_cast<int>(x) == w - 1 || static_cast<int>(y) == h - 1) {
            ASSERT_EQ(v, 0);
          }
          continue;
        }
        ++inside;
        ASSERT_NEAR(v, Bilinear(img, w, h, 1, 0, x, y), 1.0) << angle << " " << i << "," << j;
      }
    // Makes sure that a good part of the output was compared and not skipped as border.
    EXPECT_GT(inside, w * h / 2);
    FreeMemoryInternal(out);
  }
}

/* ---- Profiles ---- */

TEST(MRDProfile, GapClosingAndSmoothing) {
  struct Case {
    const char* row;
    int modal;
    const char* closed;
  };
  const Case cases[] = {
      {"#.#.....#", 1, "###.....#"},  /* one paper pixel between ink closes */
      {"#..#", 1, "#..#"},            /* two need a modal width of 2 */
      {"#..#", 2, "####"},
      {"..##..##..", 5, "..######.."}, /* gaps at the first or last column stay */
      {"#...", 9, "#..."},
  };
  for (const Case& c : cases) {
    const int w = static_cast<int>(strlen(c.row));
    std::vector<uint8_t> bw(w), work(w);
    for (int x = 0; x < w; ++x) bw[x] = c.row[x] == '#' ? 255 : 0;
    uint32_t profile = 0;
    // One row is handed in as an image of height 1, so the profile is a single number.
    MRDGapClosedProfile(bw.data(), w, 1, c.modal, work.data(), &profile);
    std::string got;
    for (int x = 0; x < w; ++x) got += work[x] ? '#' : '.';
    EXPECT_EQ(got, c.closed) << c.row;
    // The profile counts ink after closing: the first case has 3 ink pixels and a profile of 4.
    EXPECT_EQ(profile, static_cast<uint32_t>(std::count(got.begin(), got.end(), '#')));
  }
  /* Zero rows stay zero through smoothing. */
  std::vector<uint32_t> p = {0, 0, 100, 200, 100, 0, 0, 50, 80, 0}, scratch(p.size());
  MRDSmoothProfile(p.data(), scratch.data(), 20, static_cast<int>(p.size()));
  for (int i : {0, 1, 5, 6, 9}) EXPECT_EQ(p[i], 0u) << i;
  EXPECT_GT(p[3], 0u);
  std::vector<uint32_t> q = {4, 8, 0, 12};
  MRDSmoothProfile(q.data(), scratch.data(), 1, 4);
  // One pass with weights 1-2-1. An end has a single neighbour and divides by 3: (2 * 4 + 8) / 3
  // gives 5, cut from 5.33.
  EXPECT_EQ(q[0], (2 * 4 + 8) / 3u);
  EXPECT_EQ(q[1], (4 + 16 + 0) >> 2);
  // With its neighbours 8 and 12 the weighted mean would be 5, but an empty row has to stay empty
  // so that the lines remain apart.
  EXPECT_EQ(q[2], 0u);
  EXPECT_EQ(q[3], (0 + 24) / 3u);
}

TEST(MRDProfile, Peaks) {
  struct Case {
    std::vector<uint32_t> p;
    std::vector<int32_t> peaks;
  };
  // A flat top is reported at its middle row, rounded down: rows 2 to 4 give 3, and rows 3 to 4
  // give 3. The first row counts as a peak when the profile falls after it, and an empty profile
  // has none.
  const Case cases[] = {
      {{0, 1, 5, 5, 5, 2, 0}, {3}},
      {{0, 3, 1, 4, 4, 0}, {1, 3}},
      {{1, 2, 3}, {2}},
      {{3, 3, 3}, {2}},  /* still rising at the end: the last row */
      {{0, 0, 0}, {}},
      {{5, 1, 5, 5, 2}, {0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> peaks(c.p.size() + 1);
    // Starts at -1, so a count that is never written cannot pass for "no peaks".
    int32_t n = -1;
    MRDFindProfilePeaks(c.p.data(), static_cast<int>(c.p.size()), peaks.data(), &n);
    peaks.resize(n);
    EXPECT_EQ(peaks, c.peaks);
  }
}

/* ---- Templates ---- */

TEST(MRDTemplates, FamiliesAndPositions) {
  auto set = std::make_unique<MRDLineTemplateSet>();
  // Zeroing first means that the pointers in the set are null before the templates are created.
  memset(set.get(), 0, sizeof *set);
  ASSERT_EQ(MRDTemplateCreate(set.get()), 0);
  EXPECT_EQ(set->count44, 88);
  EXPECT_EQ(set->count36, 72);
  EXPECT_EQ(set->count30, 60);
  struct Case {
    const MRDLineTemplate* t;
    int length, pitch, noChars, chars;
  };
  // First and last template of each family. Lengths grow by 4 per entry: 724 + 87 * 4 = 1072. The
  // pitch is the length less two margins of 10, divided by the characters and cut: 1052 / 44 gives
  // 23. The points number chars + 21: ten in each margin and chars + 1 cell boundaries.
  const Case cases[] = {{&set->family44[0], 724, 16, 65, 44},  {&set->family44[87], 1072, 23, 65, 44},
                        {&set->family36[0], 596, 16, 57, 36},  {&set->family36[71], 880, 23, 57, 36},
                        {&set->family30[0], 500, 16, 51, 30},  {&set->family30[59], 736, 23, 51, 30}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.t->TemplateLength, c.length);
    EXPECT_EQ(c.t->CharPitch, c.pitch);
    EXPECT_EQ(c.t->NoCharRoundSize, c.noChars);
    EXPECT_EQ(c.t->CharRoundSize, c.chars);
    // The boundaries are placed with the fractional pitch, 23.9 for the longest template; the
    // whole-number CharPitch would drift by almost a cell over 44 characters.
    const double p = static_cast<double>(c.length - 20) / c.chars;
    EXPECT_EQ(c.t->NoCharRoundPoint[9].x, 9);
    EXPECT_EQ(c.t->NoCharRoundPoint[10].x, 10);
    EXPECT_EQ(c.t->NoCharRoundPoint[10 + c.chars].x, static_cast<int>(c.chars * p) + 10);
    EXPECT_EQ(c.t->NoCharRoundPoint[c.noChars - 1].x, c.length - 1);
    // A character's point lies halfway between the two boundaries of its cell, here those of the
    // second cell since index 1 is used.
    EXPECT_EQ(c.t->CharRoundPoint[1].x, (c.t->NoCharRoundPoint[11].x + c.t->NoCharRoundPoint[12].x) >> 1);
    EXPECT_EQ(c.t->CharRoundAddress[1], c.t->CharRoundPoint[1].x);
  }
  EXPECT_EQ(MRDTemplateFree(set.get()), 0);
  // Freeing clears the pointers, which is what lets the second call below return 0 as well.
  EXPECT_EQ(set->family30[59].CharRoundPoint, nullptr);
  EXPECT_EQ(MRDTemplateFree(set.get()), 0);
}

TEST(MRDTemplates, PitchFromTheGapRuns) {
  const int w = 400, h = 3;
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
  /* Characters 14 wide every 20 columns: centres two runs apart are 20
   * columns apart (bin 21); the window of bins 19-21 comes first. */
  for (int x = 0; x < w; ++x)
    if (x % 20 >= 14) mask[w + x] = MRD_GAP;
  int32_t pitch = -1;
  // The three numbers after the size are line rows. Just row 1 lies in the mask; the negative ones
  // stand for missing lines and must not be read.
  ASSERT_EQ(MRDEstimateCharPitch(mask.data(), w, h, 1, -1, -5, &pitch), 0);
  EXPECT_EQ(pitch, 20);
  // Rows 0 and 2 hold no gap and row 7 lies below the three-row mask. The call still succeeds, and
  // the old pitch of 20 has to be replaced by 0.
  ASSERT_EQ(MRDEstimateCharPitch(mask.data(), w, h, 0, 2, 7, &pitch), 0);
  EXPECT_EQ(pitch, 0); /* no runs: no pitch */
}

/* A strip with one line of blocks: a single profile peak, -4002. */
TEST(MRDBlock, ProfileCases) {
  const int w = 300, h = 200;
  std::vector<MRDObject> objs(3 * w);
  MRDLine lines[3] = {};
  // Each line gets its own stretch of w objects in the shared array and starts with -1 in first
  // and last, the mark for a line not found.
  for (int l = 0; l < 3; ++l) {
    lines[l].pObjects = objs.data() + l * w;
    lines[l].first = lines[l].last = -1;
  }
  int32_t out[12];
  // A recognisable value in all twelve outputs shows at the end that none of these runs wrote a
  // result.
  for (int32_t& v : out) v = 12345;
  auto run = [&](const std::vector<int>& rows, uint8_t third, int t) {
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h, 0), gray(bw.size(), 255);
    for (int r0 : rows)
      for (int y = r0; y < r0 + 18; ++y)
        for (int x = 10; x < 290; ++x)
          if (x % 20 < 14) bw[static_cast<size_t>(y) * w + x] = 255, gray[static_cast<size_t>(y) * w + x] = 0;
    return MRDBlockImagePreprocess(bw.data(), gray.data(), w, h, 14, t, lines, &out[0], &out[1], &out[2], &out[3],
                                   &out[4], &out[5], &out[6], &out[7], &out[8], &out[9], &out[10], &out[11], &third);
  };
  EXPECT_EQ(run({100}, 0, 18), ERR_NOTSUPPORT);
  /* Two lines 20 rows apart with t = 25: no pair, 0 and nothing written. */
  EXPECT_EQ(run({80, 100}, 0, 25), 0);
  /* Three lines 36 apart with t = 12: p3 - p1 + 1 = 73 is not below 4t = 48. */
  EXPECT_EQ(run({40, 76, 112}, 1, 12), 0);
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(lines[l].first, -1);
    EXPECT_EQ(lines[l].last, -1);
  }
  for (int32_t v : out) EXPECT_EQ(v, 12345);
}

/* ---- The zone's edge ---- */

struct Blocks {
  int w = 600, h = 500;
  std::vector<uint8_t> bw = std::vector<uint8_t>(600 * 500, 0);
  // Blocks are not clipped, so callers have to keep them inside the 600 x 500 page.
  void Add(int x, int y, int bw_, int bh) {
    for (int yy = y; yy < y + bh; ++yy)
      for (int xx = x; xx < x + bw_; ++xx) bw[static_cast<size_t>(yy) * w + xx] = 255;
  }
  // Labels the page and chooses the band. The labels must exist before the choice, and the choice
  // also erases specks in bw, so the page is changed afterwards.
  MRDZoneBand Choose() {
    MRDFloodFillContext ff;
    EXPECT_EQ(MRDFloodFillCreate(&ff, w, h), 0);
    MRDFloodFillLabel(&ff, bw.data(), w, h, 255);
    MRDZoneBand zone{};
    EXPECT_EQ(MRDChooseZoneBand(&ff, bw.data(), w, h, &zone), 0);
    MRDFloodFillRelease(&ff);
    return zone;
  }
};

TEST(MRDZoneBandChoice, Cases) {
  struct Case {
    const char* what;
    int pitch;        /* bottom row of 20 blocks 10 x 16 at this pitch (0: none) */
    bool topRow;      /* the same row along the top edge */
    int band, score2;
    double angle;
  };
  // Blocks are 10 wide, so pitch 12 puts the next left column 62 against the right column 59, a
  // difference of 3, and pitch 11 gives 2. Every pair in a row of 20 counts: 20 * 19 / 2 = 190.
  const Case cases[] = {
      /* "apart": left column of one less right column of the other. */
      {"3 px apart stay", 12, false, 2, 190, 0.0},
      {"2 px apart leave the pair analysis", 11, false, 0, 0, 0.0},
      {"equal scores: the lower band", 14, true, 0, 190, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks b;
    for (int i = 0; i < 20; ++i) {
      b.Add(50 + i * c.pitch, 450, 10, 16);
      if (c.topRow) b.Add(50 + i * c.pitch, 30, 10, 16);
    }
    const MRDZoneBand z = b.Choose();
    // Band 0 is the top edge and band 2 the bottom. With both rows present the scores tie at 190,
    // and the smaller band number wins, not the row lower on the page.
    EXPECT_EQ(z.band, c.band);
    EXPECT_EQ(z.scores[2], c.score2);
    EXPECT_DOUBLE_EQ(z.angle, c.angle);
    if (c.score2 > 0) {
      /* The window of three bins centred one below the size comes first. */
      EXPECT_EQ(z.charWidth, 9);
      EXPECT_EQ(z.charHeight, 15);
    }
  }
  {
    /* A slanted row: the mean of the fullest angle bin. */
    Blocks b;
    // Each block sits one row lower per 30 columns, so every pair has the same slope and the
    // expected mean is simply atan(1 / 30), about 1.91 degrees.
    for (int i = 0; i < 12; ++i) b.Add(40 + i * 30, 400 + i, 10, 16);
    const MRDZoneBand z = b.Choose();
    EXPECT_EQ(z.band, 2);
    EXPECT_NEAR(z.angle, std::atan(1.0 / 30) * 180 / 3.141592653589793, 1e-3);
  }
  {
    /* Only stacked pairs: no angle, 0 degrees at the bottom. */
    Blocks b;
    // The pair scores 1, so the band is chosen even though it yields no angle to average.
    b.Add(100, 340, 10, 16);
    b.Add(100, 380, 10, 16);
    const MRDZoneBand z = b.Choose();
    EXPECT_EQ(z.band, 2);
    EXPECT_EQ(z.scores[2], 1);
    EXPECT_EQ(z.angle, 0.0);
  }
  {
    /* Left edge, wide blocks side by side: stacked in that band, 90 degrees. */
    Blocks b;
    // Wider than high, like characters lying on their side: a step of 40 columns across the page
    // counts as stacked for this band.
    b.Add(20, 250, 16, 10);
    b.Add(60, 252, 16, 10);
    const MRDZoneBand z = b.Choose();
    EXPECT_EQ(z.band, 1);
    EXPECT_EQ(z.angle, 90.0);
  }
  {
    /* A speck of at most 24 pixels is erased; 25 pixels stay. */
    Blocks b;
    b.Add(300, 250, 4, 6);
    b.Add(400, 250, 5, 5);
    // The band itself is of no interest here; the call is made for its effect on bw.
    b.Choose();
    EXPECT_EQ(b.bw[250 * 600 + 300], 0);
    EXPECT_EQ(b.bw[250 * 600 + 400], 255);
  }
}

TEST(MRDZoneBandChoice, PassportInteriorIsCleared) {
  for (auto [w, h, cleared] : {std::tuple{500, 450, true}, std::tuple{500, 400, false}, std::tuple{400, 450, false}}) {
    // The page starts as solid ink, so each zero afterwards is a cleared pixel.
    std::vector<uint8_t> bw(static_cast<size_t>(w) * h, 255);
    MRDClearPageInterior(bw.data(), w, h);
    int zeros = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The border kept is 200 pixels on each side. At 500 x 450 that leaves 100 columns by 50
        // rows to clear, 5000 pixels; with a side of 400 the range runs from 200 to 199 and is
        // empty.
        const bool inner = y >= 200 && y <= h - 201 && x >= 200 && x <= w - 201;
        zeros += bw[static_cast<size_t>(y) * w + x] == 0;
        if (!inner) {
          ASSERT_EQ(bw[static_cast<size_t>(y) * w + x], 255);
        }
      }
    EXPECT_EQ(zeros, cleared ? (h - 400) * (w - 400) : 0);
  }
}

}  // namespace
