/*
 * analysis_test.cpp - gray and label-map analysis primitives
 *
 * Label growth, the histogram searches (with the totals that could never be
 * reached), the compactness and tone tests on their documented cases, the
 * tone-region driver on generated regions, the window projections with their
 * sheared copies (sized exactly, so ASan sees any write past them) and the
 * image dump.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orientation/aoanalysis.h"
#include "support/frame_files.h"

namespace {

using Image = std::vector<uint8_t>;

/* Frees a plain (tag 2) output of the routines. */
struct Plain {
  uint8_t* p = nullptr;
  ~Plain() { FreeMemoryInternal(p); }
};

std::vector<int32_t> HistogramOf(const Image& img) {
  std::vector<int32_t> h(256, 0);
  for (uint8_t v : img) ++h[v];
  return h;
}

/* A histogram whose levels 0, 8, ..., 248 listed are occupied (count 10). */
std::vector<int32_t> Levels(std::initializer_list<int> levels) {
  std::vector<int32_t> h(256, 0);
  for (int l : levels) h[l] = 10;
  return h;
}

std::vector<int32_t> Range(int from, int to) {
  std::vector<int32_t> h(256, 0);
  for (int l = from; l <= to; l += 8) h[l] = 10;
  return h;
}

TEST(ARGrowLabels, AbsentLabelChangesNothing) {
  const int w = 9, h = 7;
  Image map(w * h);
  for (int i = 0; i < w * h; ++i) map[i] = uint8_t(100 + i % 13);
  Plain out;
  ASSERT_EQ(ARGrowLabels(map.data(), w, h, &out.p, 2, 30, 200, ZR_TAG_PLAIN), 0);
  EXPECT_EQ(0, memcmp(out.p, map.data(), map.size()));
  EXPECT_EQ(ARGrowLabels(map.data(), w, h, &out.p, 0, 30, 200, ZR_TAG_PLAIN), -5);
  EXPECT_EQ(ARGrowLabels(map.data(), w, h, &out.p, 3, 30, 200, ZR_TAG_PLAIN), -4);
}

TEST(ARGrowLabels, GrowsOneStepPerPassForTenPasses) {
  /* Row 1: label 100 in column 1, then 12 cells of 110: pass k reaches
   * column k + 1, so ten passes stop before columns 12 and 13. */
  const int w = 15, h = 3;
  Image map(w * h, 0);
  map[w + 1] = 100;
  for (int x = 2; x <= 13; ++x) map[w + x] = 110;
  Plain out;
  ASSERT_EQ(ARGrowLabels(map.data(), w, h, &out.p, 1, 100, 0, ZR_TAG_PLAIN), 0);
  for (int x = 1; x <= 11; ++x) EXPECT_EQ(out.p[w + x], 100) << x;
  EXPECT_EQ(out.p[w + 12], 110);
  EXPECT_EQ(out.p[w + 13], 110);
  /* Mode 2: a value beyond 16 from label 1 grows into label 2. */
  Image two(w * h, 0);
  two[w + 1] = 100;
  two[w + 2] = 140;
  two[w + 3] = 150;
  two[w + 4] = 150; /* label 2 = 150 reaches column 2 */
  Plain out2;
  ASSERT_EQ(ARGrowLabels(two.data(), w, h, &out2.p, 2, 100, 150, ZR_TAG_PLAIN), 0);
  EXPECT_EQ(out2.p[w + 2], 150);
}

TEST(ARCompactHistogram, Runs) {
  struct Case {
    const char* name;
    std::vector<int32_t> hist;
    int expected;
  } cases[] = {
      {"empty", std::vector<int32_t>(256, 0), 1},
      {"four narrow runs", Levels({0, 64, 128, 192}), 0},
      {"three narrow runs", Levels({0, 64, 128}), 1},
      {"one run 0..40", Range(0, 40), 1},
      {"one run 0..48", Range(0, 48), 0},
      {"single gap bridged", Levels({0, 16, 32, 40}), 1},
      {"double gap splits", Levels({0, 24, 48, 72}), 0},
      {"last level ends at 256 (216..248 is 40)", Range(216, 248), 1},
      {"last level ends at 256 (208..248 is 48)", Range(208, 248), 0},
      {"lone 248 ends at 256", Levels({0, 248}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ARCompactHistogram(c.hist.data()), c.expected) << c.name;
  /* Entries of 2 or less are not occupied; levels between multiples of 8 are
   * not read. */
  auto h = Levels({0, 64, 128});
  h[192] = 2;
  h[200 + 3] = 1000;
  EXPECT_EQ(ARCompactHistogram(h.data()), 1);
}

TEST(ARTwoLevels, CountsLevelsAboveAQuarter) {
  std::vector<int32_t> h(256, 0);
  h[64] = 300;
  h[96] = 400;
  uint8_t l1 = 0, l2 = 0;
  int32_t found = -1;
  ASSERT_EQ(ARTwoLevels(h.data(), 1000, 0, &l1, &l2, 0, 0, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(l1, 64); /* the smaller entry first */
  EXPECT_EQ(l2, 96);
  h[160] = 300;
  ASSERT_EQ(ARTwoLevels(h.data(), 1000, 0, &l1, &l2, 0, 0, &found), 0);
  EXPECT_EQ(found, 0);
  h[160] = 0;
  h[96] = 0;
  ASSERT_EQ(ARTwoLevels(h.data(), 1000, 0, &l1, &l2, 0, 0, &found), 0);
  EXPECT_EQ(found, 0);
}

TEST(ARToneBlock, DocumentedBlocks) {
  /* Bins 2 and 28 with 18 pixels each: not tone. */
  Image twoBins(36);
  for (int i = 0; i < 36; ++i) twoBins[i] = i < 18 ? 16 : 224;
  EXPECT_EQ(ARHasToneBlock(twoBins.data(), 6, 6), 0);
  /* One bin with 12 pixels and six bins with 4 each: tone. */
  Image spread(36);
  const int bins[6] = {5, 8, 11, 14, 17, 20};
  for (int i = 0; i < 12; ++i) spread[i] = 0;
  for (int b = 0; b < 6; ++b)
    for (int k = 0; k < 4; ++k) spread[12 + 4 * b + k] = uint8_t(8 * bins[b] + 3);
  EXPECT_EQ(ARHasToneBlock(spread.data(), 6, 6), 1);
  /* The spread block in the second block row of a 12 x 12 image. */
  Image big(144, 128);
  for (int i = 0; i < 36; ++i) big[(6 + i / 6) * 12 + 6 + i % 6] = spread[i];
  EXPECT_EQ(ARHasToneBlock(big.data(), 12, 12), 1);
  EXPECT_EQ(ARHasToneBlock(big.data(), 11, 11), 0); /* no whole second block */
  /* Masked: 255-pixels are not counted (they would form a bin of 12). */
  Image masked = spread;
  for (int i = 0; i < 12; ++i) masked[i] = 255;
  EXPECT_EQ(ARHasToneBlock(masked.data(), 6, 6), 1);
  EXPECT_EQ(ARHasToneBlockMasked(masked.data(), 6, 6), 0);
}

/* The level search of ARHistogramClipRange as its definition reads. */
int NaiveClipLevel(const std::vector<int32_t>& h, int64_t n) {
  if (n <= 0) return -1;
  int64_t sum = 0;
  for (int level = 0;; ++level) {
    for (int32_t v : h) sum += v >= level;
    if (sum >= n) return level;
  }
}

TEST(ARHistogram, ClipRangeMatchesItsDefinition) {
  std::vector<int32_t> h(64, 0);
  for (int i = 0; i < 64; ++i) h[i] = (i * 37) % 23 + (i > 20 && i < 40 ? 50 : 0);
  int64_t sum = 0;
  for (int32_t v : h) sum += v;
  for (int percent : {0, 5, 30, 90, 100}) {
    int32_t total = 0, first = -7, last = -7;
    ASSERT_EQ(ARHistogramClipRange(&total, h.data(), 64, &first, &last, percent), 0);
    EXPECT_EQ(total, sum);
    const int c = NaiveClipLevel(h, (100 - percent) * sum / 100);
    int f = -7, l = -7;
    for (int i = 0; i < 64; ++i)
      if (h[i] >= c) { f = i; break; }
    for (int i = 63; i >= 1; --i)
      if (h[i] >= c) { l = i; break; }
    EXPECT_EQ(first, f) << percent;
    EXPECT_EQ(last, l) << percent;
  }
}

TEST(ARHistogram, UnreachableSharesReturn) {
  std::vector<int32_t> h(32, 0);
  h[3] = 10;
  h[20] = 5;
  int32_t first = 0, last = 0;
  struct Case {
    int32_t total;
    int32_t percent;
  } bad[] = {{16, 10}, {1000000, 0}, {15, -1}, {15, 101}, {-3, 10}};
  for (const Case& c : bad) {
    int32_t total = c.total;
    EXPECT_EQ(ARHistogramClipRange(&total, h.data(), 32, &first, &last, c.percent), -4) << c.total;
    total = c.total;
    EXPECT_EQ(ARHistogramWidenWindow(&total, h.data(), 32, 3, 3, &first, &last, c.percent), -4) << c.total;
  }
  auto neg = h;
  neg[7] = -1;
  int32_t total = 0;
  EXPECT_EQ(ARHistogramClipRange(&total, neg.data(), 32, &first, &last, 10), -4);
}

TEST(ARHistogram, WidenWindow) {
  std::vector<int32_t> h(16, 0);
  for (int i = 0; i < 16; ++i) h[i] = 10;
  int32_t total = 0, first = -1, last = -1;
  /* 90% of 160 = 144: 15 bins (150) are needed from 7..7; the window grows to
   * 0..14 and then holds the ends. */
  ASSERT_EQ(ARHistogramWidenWindow(&total, h.data(), 16, 7, 7, &first, &last, 10), 0);
  EXPECT_EQ(total, 160);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 14);
  /* From the left end: held at 0 while the right side grows. */
  total = 0;
  ASSERT_EQ(ARHistogramWidenWindow(&total, h.data(), 16, 0, 0, &first, &last, 50), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 7);
  /* The window already holds more than percent of the total. */
  total = 0;
  EXPECT_EQ(ARHistogramWidenWindow(&total, h.data(), 16, 0, 7, &first, &last, 10), -5);
  EXPECT_EQ(ARHistogramWidenWindow(&total, h.data(), 16, 9, 3, &first, &last, 10), -4);
}

TEST(ARHistogram, PeaksAndStrongBins) {
  std::vector<int32_t> h(256, 0);
  h[64] = 1000;
  h[80] = 900; /* too near the first peak */
  h[200] = 60;
  uint8_t found = 0;
  int16_t p1 = -1, p2 = -1;
  ASSERT_EQ(ARHistogramPeaks(h.data(), &found, &p1, &p2), 0);
  EXPECT_EQ(found, 2);
  EXPECT_EQ(p1, 64);
  EXPECT_EQ(p2, 200);
  h[200] = 50; /* 1000 is not less than 20 x 50 */
  ASSERT_EQ(ARHistogramPeaks(h.data(), &found, &p1, &p2), 0);
  EXPECT_EQ(found, 1);
  std::vector<int32_t> zero(256, 0);
  ASSERT_EQ(ARHistogramPeaks(zero.data(), &found, &p1, &p2), 0);
  EXPECT_EQ(found, 0);

  int32_t bins[32] = {};
  bins[0] = 5000;
  bins[1] = 51;
  bins[2] = 50;
  bins[3] = 11;
  int32_t strong = 1, nonzero = 1;
  ASSERT_EQ(ARCountStrongBins(bins, 20000, &strong, &nonzero), 0);
  EXPECT_EQ(strong, 1 + 2); /* threshold max(10, 50, 20) = 50 */
  EXPECT_EQ(nonzero, 1 + 4);
}

TEST(ARBlocks, FlatBlocksAndDominantLevel) {
  const int w = 17, h = 9; /* two whole 8 x 8 blocks */
  Image img(w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * w + x] = x < 8 ? uint8_t(100 + (x + y) % 33) : uint8_t(x * 14);
  std::vector<int32_t> hist(300, 7);
  EXPECT_EQ(ARBlankFlatBlocks(img.data(), w, h, hist.data(), 255), -4);
  Image before = img;
  ASSERT_EQ(ARBlankFlatBlocks(img.data(), w, h, hist.data(), 300), 0);
  int64_t counted = 0;
  for (int32_t v : hist) counted += v;
  EXPECT_EQ(counted, 64); /* the first block only; every entry cleared first */
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(img[y * w + x], x < 8 ? 255 : before[y * w + x]);

  /* Dominant level: 32 pixels in bin 0 and 32 in bin 1 keep bin 0; bins 1
   * and 5 equally full pick the later one. */
  Image blocks(16 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool first = (y * 8 + x % 8) < 32;
      blocks[y * 16 + x] = x < 8 ? (first ? 3 : 9) : (first ? 12 : 44);
    }
  Plain out;
  int32_t ow = 0, oh = 0;
  ASSERT_EQ(ARBlockDominantLevel(blocks.data(), 16, 8, &out.p, &ow, &oh, ZR_TAG_PLAIN), 0);
  ASSERT_EQ(ow, 2);
  ASSERT_EQ(oh, 1);
  EXPECT_EQ(out.p[0], 0);
  EXPECT_EQ(out.p[1], 40);
  Plain none;
  EXPECT_EQ(ARBlockDominantLevel(blocks.data(), 7, 8, &none.p, &ow, &oh, ZR_TAG_PLAIN), -5);
}

TEST(ARMaps, SmallRoutines) {
  const int w = 5, h = 4;
  Image a(w * h, 0), b(w * h, 0), c(w * h, 0);
  a[1] = 3;
  b[7] = 1;
  c[19] = 200;
  Plain merged;
  ASSERT_EQ(ARMergeMasks(a.data(), b.data(), c.data(), &merged.p, w, h, ZR_TAG_PLAIN), 0);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(merged.p[i], (i == 1 || i == 7 || i == 19) ? 255 : 0);

  Image data(w * h), mask(w * h, 0);
  for (int i = 0; i < w * h; ++i) data[i] = uint8_t(i * 11);
  mask[4] = 255;
  mask[5] = 254;
  Plain copied;
  ASSERT_EQ(ARCopyMasked(data.data(), mask.data(), &copied.p, w, h, ZR_TAG_PLAIN), 0);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(copied.p[i], i == 4 ? data[4] : 255);

  Plain q;
  ASSERT_EQ(ARQuantize(data.data(), w, h, &q.p, 3, ZR_TAG_PLAIN), 0);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(q.p[i], data[i] & 0xF8);
  EXPECT_EQ(ARQuantize(data.data(), w, h, &q.p, 9, ZR_TAG_PLAIN), -4);

  Image d2 = {10, 250, 0}, o2 = {5, 0, 255};
  ASSERT_EQ(ARAddInverted(d2.data(), o2.data(), 3, 1), 0);
  EXPECT_EQ(d2, (Image{255, 255, 0}));
  EXPECT_EQ(o2, (Image{250, 255, 0}));

  Image r = {1, 2, 1, 3};
  EXPECT_EQ(ARReplaceValue(r.data(), 4, 2, 1, 9), -4);
  ASSERT_EQ(ARReplaceValue(r.data(), 4, 1, 1, 9), 0);
  EXPECT_EQ(r, (Image{9, 2, 9, 3}));

  Image near = {100, 120, 90}, ref = {100, 100, 100};
  std::vector<int32_t> hist(256, 0);
  ASSERT_EQ(ARBlankNearReference(near.data(), 3, 1, ref.data(), 10, hist.data()), 0);
  EXPECT_EQ(near, (Image{255, 120, 255}));
  EXPECT_EQ(hist[120], 1);

  /* Uniform and edge pixels on a 5 x 5 plane with a bright corner. */
  Image plane(25, 50);
  plane[24] = 90;
  std::vector<int32_t> uh(256, 0), eh(256, 0);
  Plain uniform, edges;
  ASSERT_EQ(ARUniformPixels(plane.data(), 5, 5, &uniform.p, uh.data(), ZR_TAG_PLAIN), 0);
  ASSERT_EQ(AREdgePixels(plane.data(), 5, 5, &edges.p, eh.data(), ZR_TAG_PLAIN), 0);
  EXPECT_EQ(uh[50], 8); /* every interior pixel but (3, 3) */
  EXPECT_EQ(uniform.p[18], 255);
  EXPECT_EQ(eh[50], 1);
  EXPECT_EQ(edges.p[18], 50);
  EXPECT_EQ(edges.p[0], 255);
}

TEST(ARWindowProjections, CountsAndShearsInsideTheBuffer) {
  const int stride = 40, rows = 260;
  Image img(stride * rows, 0);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < stride; ++x) img[y * stride + x] = ((x * 7 + y * 3) % 5 == 0) ? 255 : uint8_t(x);
  struct Case {
    int left, top, ww, wh;
  } cases[] = {{3, 2, 20, 10}, {1, 1, 4, 250}, {0, 0, 40, 1}, {39, 0, 1, 260}};
  for (const Case& c : cases) {
    std::vector<uint16_t> cols(c.ww + 1, 0xBEEF), rowsOut(c.wh + 1, 0xBEEF);
    Plain work; /* allocated exactly ARWindowWorkSize bytes */
    ASSERT_EQ(ARWindowProjections(img.data(), stride, 0, c.left, c.top, c.ww, c.wh, cols.data(), 2 * c.ww,
                                  rowsOut.data(), 2 * c.wh, &work.p, ZR_TAG_PLAIN),
              0);
    for (int x = 0; x < c.ww; ++x) {
      int n = 0;
      for (int y = 0; y < c.wh; ++y) n += img[(c.top + y) * stride + c.left + x] == 255;
      EXPECT_EQ(cols[x], n);
    }
    EXPECT_EQ(cols[c.ww], 0xBEEF);
    EXPECT_EQ(rowsOut[c.wh], 0xBEEF);
    /* Slope 0 (block 16) holds each window row in the middle of its row. */
    const uint8_t* zero = work.p + 16ull * c.wh * 2 * c.ww;
    for (int y = 0; y < c.wh; ++y)
      EXPECT_EQ(0, memcmp(zero + y * 2 * c.ww + c.ww / 2, &img[(c.top + y) * stride + c.left], c.ww));
  }
  std::vector<uint16_t> small(4);
  uint8_t* work = nullptr;
  EXPECT_EQ(ARWindowProjections(img.data(), stride, 0, 0, 0, 4, 4, small.data(), 7, small.data(), 8, &work,
                                ZR_TAG_PLAIN),
            -4);
  EXPECT_EQ(ARWindowProjections(img.data(), stride, 0, 38, 0, 4, 4, small.data(), 8, small.data(), 8, &work,
                                ZR_TAG_PLAIN),
            -4);
  EXPECT_EQ(work, nullptr);
}

/* ---- the tone-region driver ---- */

Image PhotoGradient(int w, int h) {
  Image img(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * w + x] = uint8_t(((x * 255 / (w - 1) + y) / 2) & 0xF8);
  return img;
}

/* Paper at level 240 with black letters drawn as strokes 3 pixels thick. */
Image TextOnPaper(int w, int h) {
  Image img(w * h, 240);
  for (int line = 0; line < 3; ++line)
    for (int letter = 0; letter < 6; ++letter) {
      const int x0 = 6 + letter * 16, y0 = 6 + line * 20;
      for (int k = 0; k < 12; ++k)
        for (int t = 0; t < 3; ++t) {
          img[(y0 + k) * w + x0 + t] = 0;         /* stem */
          img[(y0 + t) * w + x0 + k % 10] = 0;    /* bar */
          img[(y0 + 11 - t) * w + x0 + k % 8] = 0; /* foot */
        }
    }
  return img;
}

TEST(ARIsToneRegion, GeneratedRegions) {
  const int w = 104, h = 70;
  const Image photo = PhotoGradient(w, h);
  auto hp = HistogramOf(photo);
  EXPECT_EQ(ARIsToneRegion(photo.data(), w, h, hp.data()), 1);
  const Image text = TextOnPaper(w, h);
  auto ht = HistogramOf(text);
  EXPECT_EQ(ARIsToneRegion(text.data(), w, h, ht.data()), 0);
  EXPECT_EQ(ARIsToneRegion(nullptr, w, h, ht.data()), -4);
}

TEST(ARIsToneRegion, LevelCountsAbove32767) {
  /* 280 x 200: 40,000 pixels of background level 96 around four bars of
   * levels 0, 64, 160 and 224. With the background counted as it is, its
   * neighbourhood is blanked, each bar is compact on its own and no 6 x 6
   * block spreads: not tone. A count that wrapped in 16 bits would leave the
   * background in and see five levels in one component: tone. */
  const int w = 280, h = 200;
  Image img(w * h, 96);
  const int levels[4] = {0, 64, 160, 224};
  int bar = 0;
  for (int k = 0; k < 4; ++k)
    for (int y = 20; y < 180; ++y)
      for (int x = 20 + 55 * k; x < 45 + 55 * k; ++x) {
        img[y * w + x] = uint8_t(levels[k]);
        ++bar;
      }
  const int background = w * h - bar;
  ASSERT_EQ(background, 40000);
  auto hist = HistogramOf(img);
  ASSERT_EQ(hist[96], background);
  EXPECT_EQ(ARIsToneRegion(img.data(), w, h, hist.data()), 0);
}

TEST(ARCheckComponentHistograms, Components) {
  int32_t result = -1;
  Image blank(30 * 20, 255);
  ASSERT_EQ(ARCheckComponentHistograms(blank.data(), 30, 20, &result), 0);
  EXPECT_EQ(result, 0); /* no component at all */
  Image one = blank;
  for (int y = 2; y < 12; ++y)
    for (int x = 2; x < 20; ++x) one[y * 30 + x] = uint8_t(8 * (x - 2)); /* 0..136: one wide run */
  ASSERT_EQ(ARCheckComponentHistograms(one.data(), 30, 20, &result), 0);
  EXPECT_EQ(result, 1);
  /* Two components: a wide one only 4 high is passed over. */
  Image two = blank;
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 20; ++x) two[y * 30 + x] = uint8_t(8 * (x - 2));
  for (int y = 10; y < 18; ++y)
    for (int x = 2; x < 10; ++x) two[y * 30 + x] = 40;
  ASSERT_EQ(ARCheckComponentHistograms(two.data(), 30, 20, &result), 0);
  EXPECT_EQ(result, 0);
}

/* ---- the dump ---- */

TEST(ARDumpImage, WritesOnlyWithImageDumps) {
  ov_test::TempDebugFolder folder;
  const std::string base = folder.path + "/a%d";
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  snprintf(DebugPath, sizeof DebugPath, "%s", base.c_str());
  Image gray(12 * 5, 77);
  Image colour(12 * 5 * 3, 150);
  ARResetDumpCounter();
  nDebugLevel = 0;
  ASSERT_EQ(ARDumpImage(gray.data(), 12, 5, 7, 8), 0);
  EXPECT_FALSE(std::filesystem::exists(base + "/7"));
  nDebugLevel = OV_DEBUG_IMAGES | 1;
  ASSERT_EQ(ARDumpImage(gray.data(), 12, 5, 7, 8), 0);
  ASSERT_EQ(ARDumpImage(colour.data(), 12, 5, 7, 24), 0);
  struct stat st;
  ASSERT_EQ(stat((base + "/7").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(base + "/7/0.tif")); /* the first call counted too */
  for (const char* name : {"/7/1.tif", "/7/2.tif"}) {
    const std::string path = base + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    FILE* p = popen(("tiffinfo '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("Image Width: 12 Image Length: 5"), std::string::npos) << out;
    EXPECT_NE(out.find("Resolution: 7, 7"), std::string::npos) << out;
  }
  EXPECT_EQ(ARDumpImage(gray.data(), 12, 5, 7, 16), -4);
}

}  // namespace
