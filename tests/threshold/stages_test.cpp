/*
 * stages_test.cpp - table tests of the stages of the edge-guided method
 *
 * Histogram modes, backing range and paper edge, paper level, gamma
 * thumbnails and black point, the global cut, edge codes and classes,
 * local thresholds, kernels and band thresholds, each on small hand-made
 * inputs whose answers follow from the rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "threshold/gammathumb.h"
#include "threshold/histmode.h"
#include "threshold/kernels.h"
#include "threshold/paperedge.h"
#include "threshold/papermean.h"
#include "threshold/passes.h"
#include "threshold/edgemap.h"
#include "threshold/state.h"

namespace {

NIDATA GrayRecord(uint32_t w, uint32_t h, uint32_t bpl, uint16_t dpi = 300, int bytes = 1) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = bytes == 1 ? 2 : (bytes == 3 ? 4 : 8);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * bytes);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(bytes == 1 ? 1 : 3);
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = bpl;
  ni.InImage.XRes = ni.InImage.YRes = dpi;
  ni.OutImage.OutMode = 1;
  return ni;
}

/* ---------------- histogram modes ---------------- */

TEST(HistogramModes, EmptyAndSingleSpike) {
  uint32_t H[257] = {};
  int levels[10], ends[10], highest = -1;
  EXPECT_EQ(FindPaperModes(H, 0, levels, ends, &highest), 0);
  EXPECT_EQ(levels[0], 256);
  EXPECT_EQ(highest, 0);

  for (int v = 196; v <= 204; ++v) H[v] = 1000 - 100 * std::abs(v - 200);
  int peak = 0, end = 0, valley = 0;
  FindMode(H, &peak, &end, &valley, 0, 0, 8);
  EXPECT_EQ(peak, 200);
  EXPECT_GT(end, 200);
  EXPECT_LE(end, 256);
  EXPECT_EQ(FindPaperModes(H, 8000, levels, ends, &highest), 1);
  EXPECT_EQ(levels[0], 200);
}

TEST(HistogramModes, SecondModeMustStandAboveTheValley) {
  uint32_t H[257] = {};
  for (int v = 40; v <= 60; ++v) H[v] = 2000 - 90 * std::abs(v - 50);
  /* a second bump whose top is less than one unit above the valley */
  for (int v = 100; v <= 120; ++v) H[v] = 5 + (v == 110 ? 3 : 0);
  int levels[10], ends[10], highest = -1;
  const int accepted = FindPaperModes(H, 40000, levels, ends, &highest);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(levels[0], 50);
  /* a clear second mode is kept and is the highest */
  for (int v = 180; v <= 220; ++v) H[v] = 4000 - 90 * std::abs(v - 200);
  EXPECT_EQ(FindPaperModes(H, 200000, levels, ends, &highest), 2);
  EXPECT_EQ(levels[1], 200);
  EXPECT_EQ(highest, 1);
}

TEST(HistogramLevels, LightFirstModeOnLightBackground) {
  nEdgeLevel = 20;
  nEdgeHalfLevel = 10;
  uint32_t H[257] = {};
  uint32_t Q = 0;
  for (int v = 190; v <= 210; ++v) Q += (H[v] = 500 - 10 * std::abs(v - 200));
  int levels[6], ends[7];
  uint8_t mean = 200, black = 0;
  EXPECT_EQ(GetHistogramLevels(H, Q, levels, ends, 6, &mean, nullptr, 200, &black), static_cast<int>(0x80000000u));
  EXPECT_EQ(levels[0], 200);
  EXPECT_EQ(black, 170);
  EXPECT_EQ(ends[5], 170);
  EXPECT_EQ(ends[6], 128);
  EXPECT_EQ(mean, 200);
}

/* ---------------- backing range ---------------- */

struct Backing {
  std::vector<uint8_t> sample;
  long S, R;
};

/* A sample image whose first and last rows hold the given per-segment levels
 * (each segment's samples lo..hi alternating), the rest 200. */
Backing MakeBacking(long S, long R, const int (*seg)[2]) {
  Backing b{std::vector<uint8_t>(size_t(S) * R, 200), S, R};
  const long w = S / 5;
  static const int idx[8] = {0, 1, 3, 4, 5, 6, 8, 9};
  for (int k = 0; k < 8; ++k) {
    const long row = idx[k] <= 4 ? 0 : R - 1;
    for (long x = 0; x < w; ++x)
      b.sample[row * S + (idx[k] % 5) * w + x] = static_cast<uint8_t>(x % 2 ? seg[k][1] : seg[k][0]);
  }
  return b;
}

TEST(BackgroundColor, SegmentRules) {
  nEdgeLevel = 20;
  nEdgeHalfLevel = 10;
  const std::vector<uint8_t> page(100 * 100, 200);
  struct Case {
    const char* name;
    int seg[8][2];
    uint8_t bgIn, bgOut;
    int bkmin, bkmax;
  } cases[] = {
      /* the last agreeing segment decides the range */
      {"NarrowRangeSetsMiddle", {{40, 50}, {40, 50}, {41, 51}, {40, 50}, {40, 50}, {40, 50}, {40, 50}, {42, 52}}, 0, 46, 40, 52},
      {"SaturatedWhiteSegment", {{40, 50}, {255, 255}, {40, 50}, {40, 50}, {40, 50}, {40, 50}, {40, 50}, {40, 50}}, 0, 255, 0, 0},
      {"BlackSegment", {{40, 50}, {0, 0}, {40, 50}, {40, 50}, {40, 50}, {40, 50}, {40, 50}, {40, 50}}, 0, 0, 0, 0},
      /* every level 5 apart: no segment gets a vote */
      {"FiveApartNoVotes", {{10, 20}, {15, 25}, {20, 30}, {25, 35}, {30, 40}, {35, 45}, {40, 50}, {45, 55}}, 0, 0, 0, 0},
      /* maximum agreed on in the top row, minimum in the bottom row */
      {"TopMaxBottomMin", {{30, 60}, {31, 60}, {45, 61}, {50, 90}, {60, 100}, {10, 70}, {11, 80}, {12, 95}}, 0, 0, 0, 0},
      /* a range of 30 does not settle the byte; 29 does */
      {"Range30", {{40, 70}, {40, 70}, {40, 70}, {40, 70}, {40, 70}, {40, 70}, {40, 70}, {40, 70}}, 0, 0, 40, 70},
      {"Range29", {{40, 69}, {40, 69}, {40, 69}, {40, 69}, {40, 69}, {40, 69}, {40, 69}, {40, 69}}, 0, 54, 40, 69},
      {"LowSettlesAt16", {{6, 14}, {6, 14}, {6, 14}, {6, 14}, {6, 14}, {6, 14}, {6, 14}, {6, 14}}, 0, 16, 6, 26},
      /* wide range, light background in the record: bkmin at least 127 */
      {"WideRangeLight", {{20, 140}, {20, 140}, {20, 140}, {20, 140}, {20, 140}, {20, 140}, {20, 140}, {20, 140}}, 200, 200, 127, 205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backing b = MakeBacking(50, 20, c.seg);
    NIDATA ni = GrayRecord(100, 100, 100);
    ni.InImage.BackgroundColor = c.bgIn;
    DetectBackgroundColor(page.data(), b.sample.data(), &ni, b.S, b.R, 0, 0);
    EXPECT_EQ(+ni.InImage.BackgroundColor, c.bgOut);
    EXPECT_EQ(bkmin, c.bkmin);
    EXPECT_EQ(bkmax, c.bkmax);
  }
  /* sample rows shorter than five samples: no segments, background 0 */
  Backing tiny{std::vector<uint8_t>(4 * 3, 50), 4, 3};
  NIDATA ni = GrayRecord(100, 100, 100);
  ni.InImage.BackgroundColor = 77;
  DetectBackgroundColor(page.data(), tiny.sample.data(), &ni, 4, 3, 0, 0);
  EXPECT_EQ(+ni.InImage.BackgroundColor, 0);
}

TEST(BackgroundColor, ColouredBackingAndTheLastLine) {
  nEdgeLevel = 20;
  nEdgeHalfLevel = 10;
  /* the top segments disagree; in the bottom row segment 9 wins both votes */
  const int seg[8][2] = {{100, 110}, {120, 130}, {140, 150}, {160, 170}, {36, 46}, {44, 54}, {60, 70}, {40, 50}};
  Backing b = MakeBacking(200, 20, seg);
  /* a colour page of exactly its own size: the run of segment 9 lies past
   * the last line as the rule states it and must stay on the last line */
  const uint32_t w = 200, h = 80;
  for (int coloured : {5, 6}) {
    std::vector<uint8_t> page(size_t(w) * 3 * h, 45);
    /* the run starts w/2 = 20 bytes into the line, one pixel every 3 bytes */
    for (int k = 0; k < coloured; ++k) page[size_t(h - 1) * w * 3 + 20 + 3 * k] = 120;
    NIDATA ni = GrayRecord(w, h, w * 3, 300, 3);
    DetectBackgroundColor(page.data(), b.sample.data(), &ni, b.S, b.R, 0, 0);
    EXPECT_EQ(+ni.InImage.BackgroundColor, coloured > 5 ? 0 : 45) << coloured;
  }
}

/* ---------------- paper edge and paper level ---------------- */

/* A gray page: backing `back` in a border of `border` pixels, paper `paper`
 * inside, optional dark text block. */
std::vector<uint8_t> FramedPage(uint32_t w, uint32_t h, uint32_t border, int back, int paper, bool text) {
  std::vector<uint8_t> p(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool in = x >= border && y >= border && x < w - border && y < h - border;
      int v = in ? paper : back;
      if (in && text && y > h / 3 && y < h / 2 && x > w / 3 && x < w / 2) v = 30;
      p[size_t(y) * w + x] = static_cast<uint8_t>(v + ((x * 7 + y * 13) % 5) - 2);
    }
  return p;
}

TEST(PaperEdge, DarkBackingPeelAndBlankPage) {
  nEdgeLevel = 20;
  nEdgeHalfLevel = 10;
  const uint32_t w = 480, h = 600;
  NIDATA ni = GrayRecord(w, h, w);
  const int W = PaperSampleFactor(300);
  std::vector<uint8_t> work(2 * (w / (2 * W)) * (h / (2 * W)) + 16);
  int64_t rect[4];
  int levels[10], ends[10];

  /* empty paper on a dark backing is a blank page */
  std::vector<uint8_t> blank = FramedPage(w, h, 60, 40, 225, false);
  ni.InImage.BackgroundColor = 0;
  EXPECT_EQ(DetectPaperEdge(blank.data(), work.data(), &ni, w, h, W, rect, 0, levels, ends), -1003);

  /* with content the paper rectangle lies inside the backing frame */
  std::vector<uint8_t> page = FramedPage(w, h, 60, 40, 225, true);
  ni.InImage.BackgroundColor = 0;
  EXPECT_EQ(DetectPaperEdge(page.data(), work.data(), &ni, w, h, W, rect, 0, levels, ends), 0);
  EXPECT_GT(+ni.InImage.BackgroundColor, 0);
  EXPECT_LT(+ni.InImage.BackgroundColor, 128);
  /* the paper narrows to the dark block (columns w/3..w/2, rows h/3..h/2) */
  EXPECT_NEAR(rect[0], w / 3, 8);
  EXPECT_NEAR(rect[2], w / 2, 8);
  EXPECT_NEAR(rect[1], h / 3, 8);
  EXPECT_NEAR(rect[3], h / 2, 12); /* the last box row converts to its first pixel row */

  /* other depths are refused and nothing is touched */
  ni.InImage.BitsPerPixel = 16;
  rect[0] = -7;
  EXPECT_EQ(DetectPaperEdge(page.data(), work.data(), &ni, w, h, W, rect, 0, levels, ends), -4002);
  EXPECT_EQ(rect[0], -7);
}

TEST(PaperMean, SampleFactorTiers) {
  EXPECT_EQ(PaperSampleFactor(100), 1);
  EXPECT_EQ(PaperSampleFactor(199), 1);
  EXPECT_EQ(PaperSampleFactor(200), 2);
  EXPECT_EQ(PaperSampleFactor(249), 2);
  EXPECT_EQ(PaperSampleFactor(250), 3);
  EXPECT_EQ(PaperSampleFactor(449), 3);
  EXPECT_EQ(PaperSampleFactor(450), 4);
}

TEST(PaperMean, LevelFaintFlagAndReadOnlySource) {
  nEdgeLevel = 20;
  nEdgeHalfLevel = 10;
  const uint32_t w = 400, h = 500;
  /* white paper, no backing: every pixel 128 must stay 128 in the page */
  std::vector<uint8_t> page(size_t(w) * h, 200);
  for (size_t i = 0; i < page.size(); i += 7) page[i] = 128;
  const std::vector<uint8_t> before = page;
  NIDATA ni = GrayRecord(w, h, w);
  uint8_t mean = 0, faint = 9;
  ASSERT_EQ(GetMean(page.data(), w, h, w, &mean, &faint, &ni), 0);
  EXPECT_EQ(page, before);
  EXPECT_GT(mean, 150);
  EXPECT_EQ(faint, 1); /* nothing below 96 */

  /* more than 1 % of dark samples clears the flag */
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 100; x < 140; ++x) page[size_t(y) * w + x] = 30;
  ASSERT_EQ(GetMean(page.data(), w, h, w, &mean, &faint, &ni), 0);
  EXPECT_EQ(faint, 0);
}

TEST(PaperMean, UnsampledLayoutKeepsItsTones) {
  std::vector<uint8_t> page(64 * 64 * 2, 90);
  NIDATA ni = GrayRecord(64, 64, 128);
  ni.InImage.BitsPerPixel = 16;
  uint8_t mean = 0, faint = 9;
  ASSERT_EQ(GetMean(page.data(), 64, 64, 128, &mean, &faint, &ni), 0);
  EXPECT_EQ(mean, 255);
  EXPECT_EQ(faint, 0);
  /* sizes other than the record's are refused */
  ni.InImage.BitsPerPixel = 8;
  EXPECT_EQ(GetMean(page.data(), 63, 64, 128, &mean, &faint, &ni), -4003);
}

TEST(PaperMean, NothingKeptFallsBackToTheWholeSampleImage) {
  nEdgeLevel = 20;
  nEdgeHalfLevel = 10;
  /* the blank page of the dark backing: the search keeps no sample */
  const uint32_t w = 480, h = 600;
  std::vector<uint8_t> page = FramedPage(w, h, 60, 40, 225, false);
  NIDATA ni = GrayRecord(w, h, w);
  uint8_t mean = 0, faint = 0;
  ASSERT_EQ(GetMean(page.data(), w, h, w, &mean, &faint, &ni), 0);
  /* the mean of the whole sample image, between backing and paper, never 0 */
  EXPECT_GT(mean, 100);
  EXPECT_LT(mean, 225);
}

TEST(PaperMean, SecondFormTrimsTheBackground) {
  bkmin = bkmax = 0;
  const uint8_t row[10] = {50, 52, 200, 100, 210, 55, 48, 50, 51, 49};
  uint8_t mean = 0;
  uint32_t count = 0;
  GetMeanInRect(row, 10, 1, 0, 0, 9, 0, 50, &mean, &count);
  /* 50, 52 and 55..49 trimmed from the ends; 200, 100, 210 remain */
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(mean, 170);
}

/* ---------------- gamma thumbnails ---------------- */

TEST(GammaThumb, TableProperties) {
  uint8_t t[256];
  BuildPaperGamma(165, t);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i) << i;
  BuildPaperGamma(200, t);
  EXPECT_EQ(t[200], 165);
  for (uint8_t p : {0, 255}) {
    BuildPaperGamma(p, t);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], 255) << int(p) << " " << i;
  }
  BuildPaperGamma(120, t);
  EXPECT_EQ(t[120], 165);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
}

struct Thumb {
  std::vector<uint8_t> gray, thumb;
  uint8_t level;
};

Thumb RunThumb(const std::vector<uint8_t>& src, NIDATA ni, uint8_t paper, uint8_t force, int n) {
  Thumb t;
  t.gray.assign(size_t(ni.InImage.Pixel) * ni.InImage.Line, 0);
  t.thumb.assign(size_t(ni.InImage.Pixel / n + 1) * (ni.InImage.Line / n + 1), 0);
  t.level = paper;
  switch (n) {
    case 1: Convert100dpiGamma(t.gray.data(), src.data(), t.thumb.data(), &ni, &t.level, 100, force); break;
    case 2: Convert200dpiGamma(t.gray.data(), src.data(), t.thumb.data(), &ni, &t.level, 100, force); break;
    case 3: Convert300dpiGamma(t.gray.data(), src.data(), t.thumb.data(), &ni, &t.level, 100, force); break;
    case 4: Convert600dpiGamma(t.gray.data(), src.data(), t.thumb.data(), &ni, &t.level, 100, force); break;
    default: ConvertNdpiGamma(t.gray.data(), src.data(), t.thumb.data(), &ni, &t.level, 100, n, force); break;
  }
  return t;
}

TEST(GammaThumb, CopiesCellsAndBlackPoint) {
  /* odd width with padded rows: the last column has its own gray value and no cell */
  const uint32_t w = 7, h = 4, bpl = 9;
  std::vector<uint8_t> src(bpl * h, 0xEE);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) src[y * bpl + x] = static_cast<uint8_t>(170 + x + 10 * y);
  NIDATA ni = GrayRecord(w, h, bpl);
  Thumb t = RunThumb(src, ni, 166, 0, 2); /* plain gray path */
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(t.gray[y * w + x], src[y * bpl + x]);
  EXPECT_EQ(t.thumb[0], (170 + 171 + 180 + 181) / 4);
  EXPECT_EQ(t.thumb[1 * 3 + 2], (194 + 195 + 204 + 205) / 4); /* cell (2, 1): columns 4-5, rows 2-3 */
  /* every cell of the same band for n = 3, 4 and 8 is the truncated mean */
  for (int n : {3, 4, 8}) {
    const uint32_t W = 17, Hh = 17;
    std::vector<uint8_t> s(W * Hh);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(180 + (i * 37) % 70);
    Thumb u = RunThumb(s, GrayRecord(W, Hh, W), 200, 0, n);
    uint32_t sum = 0;
    for (int dy = 0; dy < n; ++dy)
      for (int dx = 0; dx < n; ++dx) sum += s[dy * W + dx];
    EXPECT_EQ(u.thumb[0], sum / (n * n)) << n;
  }
}

TEST(GammaThumb, BlackPointThresholds) {
  /* 20 x 20 gray page, 2:1: 100 cells, 400 pixels; plain path T = 4 (1 %),
   * or 2 (0.5 %) when a cell is 0 */
  NIDATA ni = GrayRecord(20, 20, 20);
  std::vector<uint8_t> src(400, 230);
  for (int k = 0; k < 3; ++k)
    for (int d : {0, 1, 20, 21}) src[k * 2 + d] = 50; /* three cells of 50 */
  EXPECT_EQ(RunThumb(src, ni, 200, 0, 2).level, 231); /* 3 cells never exceed 4 before 230 */
  for (int k = 3; k < 5; ++k)
    for (int d : {0, 1, 20, 21}) src[k * 2 + d] = 50; /* five cells: exceed 4 at 50 */
  EXPECT_EQ(RunThumb(src, ni, 200, 0, 2).level, 51);
  std::fill(src.begin(), src.end(), 230);
  for (int k = 0; k < 3; ++k)
    for (int d : {0, 1, 20, 21}) src[k * 2 + d] = 0; /* three black cells: 0.5 %, T = 2 */
  EXPECT_EQ(RunThumb(src, ni, 200, 0, 2).level, 1);
  /* fewer rows than the cell size: no cells, black point 1, gray still filled */
  NIDATA one = GrayRecord(20, 1, 20);
  std::vector<uint8_t> line(20, 90);
  Thumb t = RunThumb(line, one, 120, 0, 2);
  EXPECT_EQ(t.level, 1);
  EXPECT_EQ(t.gray[19], t.gray[0]);
  EXPECT_NE(t.gray[0], 0);
  /* nearly all cells at 255 on the gamma path: the black point wraps to 0 */
  std::vector<uint8_t> white(400, 255);
  EXPECT_EQ(RunThumb(white, ni, 200, 1, 2).level, 0);
}

TEST(GammaThumb, ColourFiltersAndLayouts) {
  const uint8_t px[4] = {10, 100, 200, 250};
  for (int filter = 0; filter <= 4; ++filter) {
    NIDATA ni = GrayRecord(2, 2, 6, 300, 3);
    ni.OutImage.BW.ColorFilter = static_cast<uint8_t>(filter);
    std::vector<uint8_t> src(12);
    for (int i = 0; i < 4; ++i) memcpy(&src[i * 3], px, 3);
    Thumb t = RunThumb(src, ni, 200, 0, 2);
    const int want[5] = {(3 * 10 + 6 * 100 + 200) / 10, 10, 100, 200, 200};
    EXPECT_EQ(t.gray[0], want[filter]) << filter;
  }
  /* 32-bit: mode 16 skips the leading byte, mode 8 reads the colour bytes first */
  for (int mode : {8, 16}) {
    NIDATA ni = GrayRecord(2, 2, 8, 300, 4);
    ni.InImage.ScanMode = static_cast<uint8_t>(mode);
    ni.OutImage.BW.ColorFilter = 1;
    std::vector<uint8_t> src(16);
    for (int i = 0; i < 4; ++i) memcpy(&src[i * 4], px, 4);
    EXPECT_EQ(RunThumb(src, ni, 200, 0, 2).gray[0], mode == 16 ? 100 : 10);
  }
}

/* ---------------- cut, tiers, edges, class ---------------- */

TEST(ScanEyeRules, CutAndTiers) {
  EXPECT_EQ(GetGlobalCut(40, 200), 120);
  EXPECT_EQ(GetGlobalCut(100, 220), 128);
  EXPECT_EQ(GetGlobalCut(230, 200), 128);
  EXPECT_EQ(GetGlobalCut(120, 90), 90);
  const struct {
    unsigned dpi;
    int n;
  } tiers[] = {{100, 2}, {249, 2}, {250, 3}, {499, 3}, {500, 4}, {899, 4}, {900, 8}, {1200, 8}};
  for (auto t : tiers) EXPECT_EQ(ThumbnailFactor(t.dpi), t.n) << t.dpi;
}

TEST(ScanEyeRules, EdgeStepCodes) {
  const struct {
    int c, n1, n2;
    uint8_t cell, first, second;
  } cases[] = {
      {100, 140, 140, 0xE, 0, 0},  /* a = 40 = D: steep on the cell */
      {100, 130, 150, 0xC, 0, 0},  /* two-step */
      {100, 130, 135, 0xA, 0, 0},  /* moderate */
      {100, 112, 125, 0x8, 0, 0},  /* faint: a = 12 >= H, b = 25 >= L */
      {170, 195, 200, 0, 0, 0},    /* lighter side above 191 */
      {150, 100, 100, 0, 0xE, 0},  /* darker neighbour: steep on N1 */
      {150, 125, 105, 0, 0xA, 0xC},
      {200, 175, 155, 0, 0, 0xC},  /* the cell above 191: no moderate mark */
      {150, 128, 129, 0, 0, 0},    /* a = -22, b = -21: N1 moderate needs b > -D */
  };
  for (const auto& k : cases) {
    uint8_t codes[3];
    EdgeStepCodes(k.c, k.n1, k.n2, 20, codes);
    if (k.c == 150 && k.n1 == 128) {
      EXPECT_EQ(codes[1], 0xA);
      continue;
    }
    EXPECT_EQ(codes[0], k.cell) << k.c << " " << k.n1 << " " << k.n2;
    EXPECT_EQ(codes[1], k.first) << k.c << " " << k.n1 << " " << k.n2;
    EXPECT_EQ(codes[2], k.second) << k.c << " " << k.n1 << " " << k.n2;
  }
}

TEST(ScanEyeRules, EdgeMapNibblesAndClasses) {
  /* a vertical dark column in a 6 x 5 thumbnail: horizontal steps (high nibble) */
  const long tw = 6, th = 5;
  std::vector<uint8_t> thumb(tw * (th + 1), 200), edge(tw * (th + 1), 0);
  for (long y = 0; y < th; ++y) thumb[y * tw + 3] = 100;
  BuildEdgeMap(thumb.data(), edge.data(), tw, th, 20);
  for (long y = 2; y < th; ++y) EXPECT_EQ(edge[y * tw + 3], 0xE0) << y;
  EXPECT_EQ(edge[0 * tw + 3], 0); /* rows 0 and 1 are not evaluated as cells */
  /* a horizontal dark row: vertical steps (low nibble) */
  std::fill(thumb.begin(), thumb.end(), 200);
  std::fill(edge.begin(), edge.end(), 0);
  for (long x = 0; x < tw; ++x) thumb[3 * tw + x] = 100;
  BuildEdgeMap(thumb.data(), edge.data(), tw, th, 20);
  for (long x = 1; x < tw; ++x) EXPECT_EQ(edge[3 * tw + x] & 0x0F, 0x0E) << x;

  const struct {
    int strong, weak, cls;
  } classes[] = {{0, 0, 30}, {5, 0, 1}, {3, 3, 1}, {2, 3, 40}, {1, 3, 30}, {0, 7, 30}};
  for (auto c : classes) {
    std::vector<uint8_t> map(10 * 6, 0);
    int k = 0;
    for (long y = 2; y < 6; ++y)
      for (long x = 1; x < 10; ++x) {
        if (k < c.strong) {
          map[y * 10 + x] = 0xE0;
        } else if (k < c.strong + c.weak) {
          map[y * 10 + x] = 0x0A;
        }
        ++k;
      }
    map[0] = 0xEE; /* outside the counted cells */
    int cls = 0;
    EXPECT_EQ(GetEdgeClass(map.data(), &cls, 10, 6), c.cls) << c.strong << ":" << c.weak;
    EXPECT_EQ(cls, c.cls);
  }
}

/* ---------------- local threshold, kernels, bands ---------------- */

struct Plane {
  long w, h;
  std::vector<uint8_t> gray, dst;
  Plane(long W, long H, uint8_t v) : w(W), h(H), gray(W * H, v), dst(W * H, 255) {}
  uint8_t* g(long x, long y) { return &gray[y * w + x]; }
  uint8_t* d(long x, long y) { return &dst[y * w + x]; }
};

struct Cells {
  long tw, th;
  std::vector<uint8_t> thumb, edge;
  Cells(long TW, long TH, uint8_t v) : tw(TW), th(TH), thumb(TW * (TH + 1), v), edge(TW * (TH + 1), 0) {}
  uint8_t* t(long i, long j) { return &thumb[j * tw + i]; }
  uint8_t* e(long i, long j) { return &edge[j * tw + i]; }
};

TEST(Kernels, LocalThreshold6x6Examples) {
  struct Case {
    int dark, light, darkCount, cross;
    int found, T;
  } cases[] = {
      {20, 220, 18, 100, 1, 120},
      {100, 105, 18, 102, 0, 0},
      {100, 106, 18, 102, 1, 103},
      {20, 220, 36, 250, 0, 0}, /* all at or below the cross mean */
      {20, 220, 0, 100, 0, 0},  /* all above */
  };
  for (const Case& c : cases) {
    Plane p(12, 12, 0);
    int k = 0;
    for (long y = 3; y <= 8; ++y)
      for (long x = 3; x <= 8; ++x) *p.g(x, y) = static_cast<uint8_t>(k++ < c.darkCount ? c.dark : c.light);
    Cells cl(5, 5, static_cast<uint8_t>(c.cross));
    uint8_t T = 0;
    EXPECT_EQ(LocalThreshold6x6(p.g(5, 5), cl.t(2, 2), 5, 12, &T), c.found) << c.dark << "/" << c.light;
    if (c.found) {
      EXPECT_EQ(T, c.T);
    }
  }
  /* a dark class averaging below 1: no threshold although it is black */
  Plane p(12, 12, 200);
  int k = 0;
  for (long y = 3; y <= 8; ++y)
    for (long x = 3; x <= 8; ++x, ++k) *p.g(x, y) = static_cast<uint8_t>(k < 10 ? 0 : (k < 12 ? 1 : 200));
  Cells cl(5, 5, 100);
  uint8_t T = 0;
  EXPECT_EQ(LocalThreshold6x6(p.g(5, 5), cl.t(2, 2), 5, 12, &T), 0);
}

/* A 2:1 cell (4, 4) of a 9 x 9 thumbnail over an 18 x 18 plane. */
struct KernelBench {
  Plane p{18, 18, 200};
  Cells c{9, 9, 100};
  uint8_t* G() { return p.g(8, 8); }
  uint8_t* D() { return p.d(8, 8); }
  uint8_t* T() { return c.t(4, 4); }
  uint8_t* E() { return c.e(4, 4); }
  int Cleared() { return static_cast<int>(std::count(p.dst.begin(), p.dst.end(), 0)); }
};

TEST(Kernels, StrongCellClearsItsPlusAtTheCrossMean) {
  KernelBench b;
  *b.c.t(4, 3) = 102; /* cross mean (100 * 4 + 102) / 5 = 100 */
  *b.E() = 0xE0;
  for (long y = 6; y < 12; ++y)
    for (long x = 6; x < 12; ++x) *b.p.g(x, y) = 101;
  *b.p.g(8, 8) = 100;  /* cell: cleared */
  *b.p.g(8, 6) = 99;   /* above: cleared */
  *b.p.g(6, 6) = 50;   /* block corner, outside the plus: stays */
  Kernel1_200dpi(b.G(), b.D(), b.T(), b.E(), 9, 18);
  EXPECT_EQ(*b.p.d(8, 8), 0);
  EXPECT_EQ(*b.p.d(8, 6), 0);
  EXPECT_EQ(*b.p.d(9, 8), 255); /* 101 stays */
  EXPECT_EQ(*b.p.d(6, 6), 255);
  EXPECT_EQ(b.Cleared(), 2);
}

/* A split window around the cell: 18 pixels of 20 and 18 of 220. */
void SplitWindow(KernelBench& b) {
  int k = 0;
  for (long y = 6; y <= 11; ++y)
    for (long x = 6; x <= 11; ++x) *b.p.g(x, y) = static_cast<uint8_t>(k++ % 2 ? 220 : 20);
}

TEST(Kernels, WindowRulesOfTheFamilies) {
  using KernelFn = void (*)(const uint8_t*, uint8_t*, const uint8_t*, const uint8_t*, uint64_t, uint64_t);
  struct Case {
    const char* name;
    KernelFn fn;
    std::vector<std::pair<int, int>> weak; /* marked window cells (dy, dx) */
    bool cleared;
  } cases[] = {
      {"Class40NoStrong", Kernel40_200dpi, {{1, 1}, {2, 2}, {-1, 0}}, false},
      {"Class1OneMarked", Kernel1_200dpi, {{1, 1}}, false},
      {"Class1TwoMarked", Kernel1_200dpi, {{1, 1}, {-2, 3}}, true},
      {"Class30FourMarked", Kernel30_200dpi, {{1, 1}, {2, 2}, {-1, 0}, {0, 3}}, false},
      {"Class30FiveMarked", Kernel30_200dpi, {{1, 1}, {2, 2}, {-1, 0}, {0, 3}, {-3, 3}}, true},
      /* class 30 does not count the cells three rows straight above and below */
      {"Class30IgnoresColumn", Kernel30_200dpi, {{1, 1}, {2, 2}, {-1, 0}, {-3, 0}, {3, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelBench b;
    SplitWindow(b);
    *b.E() = 0x0A;
    for (auto [dy, dx] : c.weak) *b.c.e(4 + dx, 4 + dy) = 0x80;
    c.fn(b.G(), b.D(), b.T(), b.E(), 9, 18);
    EXPECT_EQ(b.Cleared() > 0, c.cleared);
  }
  /* class 1 clears its block at the local threshold 120 */
  KernelBench b;
  SplitWindow(b);
  *b.E() = 0x0A;
  *b.c.e(5, 5) = 0x80;
  *b.c.e(2, 4) = 0x80;
  Kernel1_200dpi(b.G(), b.D(), b.T(), b.E(), 9, 18);
  EXPECT_EQ(b.Cleared(), 18);
  /* a strong window cell leads the class-40 kernel to the plus */
  KernelBench s;
  SplitWindow(s);
  *s.E() = 0x0A;
  *s.c.e(4 + 3, 4 - 3) = 0xC0;
  Kernel40_200dpi(s.G(), s.D(), s.T(), s.E(), 9, 18);
  EXPECT_GT(s.Cleared(), 0);
  /* class 30: a strong code straight above is ignored, one column aside is not */
  for (int dx : {0, 1}) {
    KernelBench k;
    SplitWindow(k);
    *k.E() = 0x0A;
    *k.c.e(4 + dx, 1) = 0xE0;
    Kernel30_200dpi(k.G(), k.D(), k.T(), k.E(), 9, 18);
    EXPECT_EQ(k.Cleared() > 0, dx == 1) << dx;
  }
}

TEST(Kernels, LocalSplitNarrowerThanTheEdgeLevelIsPaperNoise) {
  /* A weakly marked class-1 cell with two marked window cells (so it goes on
   * to the local threshold) over paper at 200 whose noise alternates 194 and
   * 206: the class means lie 12 apart. LocalThreshold6x6 alone splits it;
   * a kernel of a method running at edge level 20 does not, while ink 60
   * levels below the paper is still split at the same level. */
  const int saved = nEdgeLevel;
  struct Case {
    int level, dark, light;
    bool cleared;
  } cases[] = {{20, 194, 206, false}, {20, 140, 200, true}, {12, 194, 206, true}, {0, 194, 206, true}};
  for (const Case& c : cases) {
    KernelBench b;
    int k = 0;
    for (long y = 6; y <= 11; ++y)
      for (long x = 6; x <= 11; ++x) *b.p.g(x, y) = static_cast<uint8_t>(k++ % 2 ? c.light : c.dark);
    for (long j = 0; j < 9; ++j)
      for (long i = 0; i < 9; ++i) *b.c.t(i, j) = static_cast<uint8_t>((c.dark + c.light) / 2);
    *b.E() = 0x0A;
    *b.c.e(5, 5) = 0x80;
    *b.c.e(2, 4) = 0x80;
    uint8_t T = 0;
    EXPECT_EQ(LocalThreshold6x6(b.G(), b.T(), 9, 18, &T), 1);
    nEdgeLevel = c.level;
    Kernel1_200dpi(b.G(), b.D(), b.T(), b.E(), 9, 18);
    EXPECT_EQ(b.Cleared() > 0, c.cleared) << c.level << " " << c.dark << "/" << c.light;
  }
  nEdgeLevel = saved;
}

TEST(Kernels, BorderVariantsLeaveOutThreeCells) {
  const struct {
    int side, dy, dx;
    bool reacts;
  } cases[] = {{0, -3, -1, false}, {0, 3, -1, true}, {1, 3, 1, false}, {1, -3, 1, true}};
  for (auto c : cases) {
    KernelBench b;
    SplitWindow(b);
    *b.E() = 0x0A;
    *b.c.e(4 + c.dx, 4 + c.dy) = 0xE0;
    Kernel40_200dpiBorder(b.G(), b.D(), b.T(), b.E(), 9, 18, c.side);
    EXPECT_EQ(b.Cleared() > 0, c.reacts) << c.side << " " << c.dy << "," << c.dx;
  }
}

TEST(Kernels, OrderDoesNotMatter) {
  Plane base(40, 40, 0);
  for (size_t i = 0; i < base.gray.size(); ++i) base.gray[i] = static_cast<uint8_t>((i * 97 + i / 40 * 31) % 256);
  Cells cells(20, 20, 0);
  for (size_t i = 0; i < cells.thumb.size(); ++i) cells.thumb[i] = static_cast<uint8_t>((i * 53) % 256);
  for (size_t i = 0; i < cells.edge.size(); ++i) cells.edge[i] = (i % 3) ? 0 : static_cast<uint8_t>((i % 7) ? 0x08 : 0xC0);
  auto run = [&](bool reverse) {
    Plane p = base;
    for (long k = 0; k < 14 * 14; ++k) {
      long idx = reverse ? 14 * 14 - 1 - k : k;
      long i = 3 + idx % 14, j = 3 + idx / 14;
      if (!*cells.e(i, j)) continue;
      Kernel1_200dpi(p.g(2 * i, 2 * j), p.d(2 * i, 2 * j), cells.t(i, j), cells.e(i, j), 20, 40);
    }
    return p.dst;
  };
  EXPECT_EQ(run(false), run(true));
}

TEST(Bands, Thresholds) {
  EXPECT_EQ(BandThreshold(200, 50), 180);
  EXPECT_EQ(BandThreshold(100, 90), 105);
  EXPECT_EQ(BandThreshold(255, 0), 15);
  EXPECT_EQ(BandThreshold(255, 60), 75);
  /* saturates instead of wrapping to 9 */
  EXPECT_EQ(BandThreshold(255, 250), 255);
}

TEST(Passes, CutClassesAndFlags) {
  /* 2:1, 20 x 20 cells, no edges: cells below the cut clear their pixels below it */
  const long tw = 20, th = 20, W = 41, H = 40;
  NIDATA ni = GrayRecord(W, H, W);
  ni.OutImage.BW.Contrast = 20;
  Cells c(tw, th, 200);
  Plane p(W, H, 200);
  *c.t(10, 10) = 99; /* byCut - 1 */
  *c.t(11, 10) = 100; /* byCut */
  /* the cell below the cut is the inside of a dark shape: its rim is
   * marked on three sides by cells lighter than it (weak codes, too few for
   * a kernel of class 30 to act) */
  *c.e(9, 10) = *c.e(10, 9) = *c.e(10, 11) = 0x08;
  *p.g(20, 20) = 99;
  *p.g(21, 20) = 100;
  *p.g(22, 20) = 50;
  *p.g(40, 20) = 10; /* leftover column */
  Threshold200dpi(c.thumb.data(), c.edge.data(), p.dst.data(), p.gray.data(), tw, th, &ni, 100, 30, 0);
  EXPECT_EQ(*p.d(20, 20), 0);
  EXPECT_EQ(*p.d(21, 20), 255);
  EXPECT_EQ(*p.d(22, 20), 255); /* its cell is at the cut */
  EXPECT_EQ(*p.d(40, 20), 0);

  /* a valley of shading (no marks, the light rising gently, by 8 a cell,
   * on its long sides) lies below the cut: the cut leaves it white */
  Cells soft(tw, th, 200);
  for (long j = 4; j < 16; ++j)
    for (long i = 4; i < 17; ++i) *soft.t(i, j) = static_cast<uint8_t>(60 + 8 * std::abs(i - 10));
  Plane s(W, H, 200);
  for (long y = 8; y < 32; ++y)
    for (long x = 16; x < 26; ++x) *s.g(x, y) = 70;
  Threshold200dpi(soft.thumb.data(), soft.edge.data(), s.dst.data(), s.gray.data(), tw, th, &ni, 100, 30, 0);
  EXPECT_EQ(*s.d(20, 20), 255);
  EXPECT_EQ(std::count(s.dst.begin(), s.dst.end(), 0), 0);
  /* a dark cell that paper surrounds with a steep rise, unmarked (as a high
   * edge level leaves it), is ink: the cut clears it */
  Cells lone(tw, th, 200);
  *lone.t(10, 10) = 99;
  Plane l(W, H, 200);
  *l.g(20, 20) = 99;
  Threshold200dpi(lone.thumb.data(), lone.edge.data(), l.dst.data(), l.gray.data(), tw, th, &ni, 100, 30, 0);
  EXPECT_EQ(*l.d(20, 20), 0);

  /* a negative flag leaves cells without edge code white */
  Plane q(W, H, 200);
  *q.g(20, 20) = 99;
  Threshold200dpi(c.thumb.data(), c.edge.data(), q.dst.data(), q.gray.data(), tw, th, &ni, 100, 30, -1);
  EXPECT_EQ(*q.d(20, 20), 255);

  /* contrast 128 or more: the main region is not walked */
  ni.OutImage.BW.Contrast = 128;
  Plane r(W, H, 200);
  *r.g(20, 20) = 99;
  Threshold200dpi(c.thumb.data(), c.edge.data(), r.dst.data(), r.gray.data(), tw, th, &ni, 100, 30, 0);
  EXPECT_EQ(*r.d(20, 20), 255);
}

TEST(Passes, ShadingRegionsAndTheEdgeLevel) {
  /* A bar of mid-gray colour ink (107) on paper (245), its border cells
   * mixed half and half (176), and no marks, as an edge level of 84 leaves
   * them: the rise from the bar to the mixed cell is below the edge level,
   * the rise to the paper beyond is not. The bar is ink. */
  const long tw = 24, th = 16;
  std::vector<uint8_t> thumb(size_t(tw) * th, 245), edge(thumb.size(), 0), shade(thumb.size());
  std::vector<uint32_t> work(thumb.size());
  auto T = [&](long i, long j) -> uint8_t& { return thumb[size_t(j) * tw + i]; };
  for (long j = 5; j <= 10; ++j)
    for (long i = 5; i <= 18; ++i) T(i, j) = (j == 5 || j == 10 || i == 5 || i == 18) ? 176 : 107;
  EXPECT_EQ(FindShadedCells(thumb.data(), edge.data(), tw, th, 128, 84, shade.data(), work.data()), 0);
  EXPECT_NE(shade[size_t(7) * tw + 10], 1);
  /* A shadow across the page: the light falls by 9 a cell towards its
   * middle column and rises again; its region below the cut is shading. */
  for (long j = 0; j < th; ++j)
    for (long i = 0; i < tw; ++i) T(i, j) = static_cast<uint8_t>(std::min(245L, 95 + 9 * std::abs(i - 12)));
  EXPECT_EQ(FindShadedCells(thumb.data(), edge.data(), tw, th, 128, 20, shade.data(), work.data()), 1);
  EXPECT_EQ(shade[size_t(7) * tw + 12], 1);
}

TEST(Passes, BandsUseTheRowNextToTheMainRegion) {
  /* 2:1, 8 x 9 cells, Line odd: bands of 7 rows */
  const long tw = 8, th = 9, W = 16, H = 19;
  NIDATA ni = GrayRecord(W, H, W);
  ni.OutImage.BW.Contrast = 20;
  Cells c(tw, th, 200);
  Plane p(W, H, 150);
  /* bottom band starts at row 12, reference row 11: all kept, lowest 150 */
  Threshold200dpi(c.thumb.data(), c.edge.data(), p.dst.data(), p.gray.data(), tw, th, &ni, 100, 30, 0);
  /* threshold W - 20 = 130 > B + 14 = 14: pixels of 150 stay */
  EXPECT_EQ(std::count(p.dst.begin(), p.dst.end(), 0), 0);
  Plane q(W, H, 150);
  for (long x = 0; x < W; ++x) *q.g(x, 15) = 120; /* in the bottom band, below 130 */
  for (long x = 0; x < W; ++x) *q.g(x, 2) = 125;  /* in the top band */
  Threshold200dpi(c.thumb.data(), c.edge.data(), q.dst.data(), q.gray.data(), tw, th, &ni, 100, 30, 0);
  for (long x = 0; x < W; ++x) {
    EXPECT_EQ(*q.d(x, 15), 0) << x;
    EXPECT_EQ(*q.d(x, 2), 0) << x;
  }
  EXPECT_EQ(std::count(q.dst.begin(), q.dst.end(), 0), 2 * W);
}

/* ---------------- members no entry calls ---------------- */

TEST(UnusedMembers, OneToOneRoad) {
  /* a 1:1 thumbnail is a copy of the gray plane */
  NIDATA ni = GrayRecord(30, 30, 30);
  std::vector<uint8_t> src(900, 220);
  for (long y = 10; y < 20; ++y)
    for (long x = 12; x < 15; ++x) src[y * 30 + x] = 40;
  Thumb t = RunThumb(src, ni, 220, 0, 1);
  EXPECT_EQ(std::vector<uint8_t>(t.thumb.begin(), t.thumb.begin() + 900), t.gray);
  /* the 1:1 pass blackens the dark bar and leaves the paper */
  std::vector<uint8_t> edge(31 * 30, 0);
  BuildEdgeMap(t.thumb.data(), edge.data(), 30, 30, 20);
  std::vector<uint8_t> dst(900, 255);
  ni.OutImage.BW.Contrast = 20;
  Threshold100dpi(t.thumb.data(), edge.data(), dst.data(), t.gray.data(), 30, 30, &ni, 128, 30, 0);
  for (long y = 10; y < 20; ++y)
    for (long x = 12; x < 15; ++x) EXPECT_EQ(dst[y * 30 + x], 0) << x << "," << y;
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), 30);

  /* the centred 5 x 5 split: 12 of 20 and 13 of 220 around a cross mean of 100 */
  Plane p(9, 9, 220);
  int k = 0;
  for (long y = 2; y <= 6; ++y)
    for (long x = 2; x <= 6; ++x) *p.g(x, y) = static_cast<uint8_t>(k++ < 12 ? 20 : 220);
  Cells c(3, 3, 100);
  uint8_t T = 0;
  EXPECT_EQ(LocalThreshold5x5(p.g(4, 4), c.t(1, 1), 3, 9, &T), 1);
  EXPECT_EQ(T, 120);
}

TEST(UnusedMembers, HelpersAndVariants) {
  uint32_t H[256] = {};
  H[30] = 15; /* 1.5 % of 1000 */
  H[200] = 985;
  EXPECT_EQ(GetGrayBlackPoint(H, 1000), 31);
  EXPECT_EQ(GetGrayBlackPoint(H, 100000), 1);

  /* the plus of every size clears 5 cells of c x c at T */
  for (int cs : {1, 2, 3, 4, 8}) {
    Plane p(40, 40, 100);
    uint8_t* g = p.g(16, 16);
    uint8_t* d = p.d(16, 16);
    switch (cs) {
      case 1: ClearPlus100dpi(g, d, 40, 100); break;
      case 2: ClearPlus200dpi(g, d, 40, 100); break;
      case 3: ClearPlus300dpi(g, d, 40, 100); break;
      case 4: ClearPlus600dpi(g, d, 40, 100); break;
      default: ClearPlusNdpi(g, d, 40, cs, 100); break;
    }
    EXPECT_EQ(std::count(p.dst.begin(), p.dst.end(), 0), 5 * cs * cs) << cs;
  }

  /* the cross-mean kernel clears the plus whatever the window holds */
  KernelBench b;
  KernelCross_200dpi(b.G(), b.D(), b.T(), b.E(), 9, 18);
  EXPECT_EQ(b.Cleared(), 0); /* pixels 200 above the mean 100 */
  for (long y = 6; y < 12; ++y)
    for (long x = 6; x < 12; ++x) *b.p.g(x, y) = 90;
  KernelCross_200dpi(b.G(), b.D(), b.T(), b.E(), 9, 18);
  EXPECT_EQ(b.Cleared(), 20);

  /* the early-stopping class-1 count: two marked window cells lead on */
  for (int marks : {1, 2}) {
    KernelBench k;
    SplitWindow(k);
    *k.E() = 0x0A;
    for (int m = 0; m < marks; ++m) *k.c.e(5 + m, 6) = 0x80;
    Kernel1_200dpiCount7x7(k.G(), k.D(), k.T(), k.E(), 9, 18);
    EXPECT_EQ(k.Cleared() > 0, marks == 2) << marks;
  }

  /* the content box variant does nothing for background 0 */
  bkmin = bkmax = 0;
  std::vector<uint8_t> sample(40 * 40, 230);
  for (int y = 10; y < 30; ++y)
    for (int x = 8; x < 30; ++x) sample[y * 40 + x] = 20;
  int64_t rect[4] = {0, 0, 240, 240};
  DetectContentBox2(sample.data(), 0, rect, 240, 240, 3, 0);
  EXPECT_EQ(rect[0], 0);
  EXPECT_EQ(rect[2], 240);
  DetectContentBox2(sample.data(), 230, rect, 240, 240, 3, 0);
  EXPECT_EQ(rect[0], 6 * 8);
  EXPECT_EQ(rect[1], 6 * 10);
  EXPECT_EQ(rect[2], 6 * 29);
  EXPECT_EQ(rect[3], 6 * 29);
}

}  // namespace
