// Foreground masks, document threshold, reduced copies, colour planes and
// the LCC conversions: the worked cases as tables, and 1 against 8 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <vector>

#include "background/bgpplanes.h"
#include "support/toolkit_pages.h"

namespace {

TEST(LCC, Conversions) {
  struct Case {
    int r, g, b, l, c1, c2;
  };
  // The rows fit L = (R + G + B) / 3, C1 = (R - B) / 2 + 128 and C2 = (2G - R - B) / 4 + 128,
  // rounded down. For (200, 60, 60) that is 320 / 3 = 106, 70 + 128 = 198 and -35 + 128 = 93, so
  // gray always has both chroma values at 128.
  const Case cases[] = {
      {200, 60, 60, 106, 198, 93}, {128, 128, 128, 128, 128, 128}, {0, 0, 0, 0, 128, 128},
      {255, 255, 255, 255, 128, 128}, {0, 255, 0, 85, 128, 255},   {255, 0, 255, 170, 128, 0},
      {50, 70, 190, 103, 58, 103},
  };
  for (const Case& c : cases) {
    int32_t l, c1, c2;
    bgpRGB2LCCInt(c.r, c.g, c.b, &l, &c1, &c2);
    EXPECT_EQ(l, c.l) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(c1, c.c1);
    EXPECT_EQ(c2, c.c2);
  }
  const Case back[] = {{200, 62, 58, 107, 199, 94}, {130, 130, 128, 129, 129, 129}, {128, 128, 128, 128, 128, 128}};
  // The same struct is read the other way round here: l, c1 and c2 are the input, and r, g and b
  // the expected result.
  for (const Case& c : back) {
    int32_t r, g, b;
    bgpLCC2RGBInt(c.l, c.c1, c.c2, &r, &g, &b);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  // Not clamped in 32 bits; the byte forms wrap.
  int32_t r, g, b;
  // C1 is 127 above neutral and C2 is neutral, so R = 250 + 127 = 377 and B = 250 - 127 = 123.
  // Callers of the 32-bit form must clamp if they need bytes; the byte form keeps 377 - 256 = 121.
  bgpLCC2RGBInt(250, 255, 128, &r, &g, &b);
  EXPECT_EQ(r, 377);
  EXPECT_EQ(b, 123);
  const uint8_t px[3] = {200, 60, 60};
  uint8_t lcc[3], rgb[3];
  bgpRGB2LCC(px, lcc);
  EXPECT_EQ(lcc[0], 106);
  const uint8_t wide[3] = {250, 255, 128};
  bgpLCC2RGB(wide, rgb);
  EXPECT_EQ(rgb[0], uint8_t(377));
}

TEST(FixedThreshold, GrayColourAndOneBit) {
  // Gray 127 / 128 against threshold 128; colour (100, 150, 200) against 150.
  Page gray(2, 1, 1);
  gray.at(0, 0) = 127;
  gray.at(1, 0) = 128;
  uint8_t mask[2] = {9, 9};
  // A value equal to the threshold gets the first mask value, 255, and one below it gets the
  // second, 0. The 9s in the mask would show an unwritten pixel.
  ASSERT_EQ(bgpThreshold(gray.data(), mask, 8, 1, 0, 2, 1, 2, 100, 100, 2, 1, 2, 100, 255, 0, 128), 1);
  EXPECT_EQ(mask[0], 0);
  EXPECT_EQ(mask[1], 255);

  Page colour(1, 1, 3);
  colour.at(0, 0, 0) = 100, colour.at(0, 0, 1) = 150, colour.at(0, 0, 2) = 200;
  // The channels come to 150, so threshold 150 still passes and 151 in the next call does not,
  // which pins the gray value to one level.
  ASSERT_EQ(bgpThreshold(colour.data(), mask, 8, 3, 0, 1, 1, 3, 100, 100, 1, 1, 1, 100, 255, 0, 150), 1);
  EXPECT_EQ(mask[0], 255);
  ASSERT_EQ(bgpThreshold(colour.data(), mask, 8, 3, 0, 1, 1, 3, 100, 100, 1, 1, 1, 100, 255, 0, 151), 1);
  EXPECT_EQ(mask[0], 0);

  // One bit a pixel, read column for column; past the line's bits the last
  // pixel repeats.
  const uint8_t bits[2] = {0xA5, 0x01};
  uint8_t m[20];
  ASSERT_EQ(bgpThreshold(bits, m, 1, 1, 0, 12, 1, 2, 200, 200, 20, 1, 20, 200, 7, 3, 127), 1);
  // 0xA5 is 10100101 with the highest bit first, and a set bit gives 7, a clear one 3. Columns 8
  // to 15 come from 0x01, so only column 15 is 7. The line's 16 bits set the limit, not the width
  // of 12, and columns 16 to 19 repeat column 15.
  const uint8_t expect[20] = {7, 3, 7, 3, 3, 7, 3, 7, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7};
  for (int j = 0; j < 20; ++j) EXPECT_EQ(m[j], expect[j]) << j;

  // Refusals: short lines, low resolutions, bad layouts.
  EXPECT_EQ(bgpThreshold(colour.data(), mask, 8, 3, 0, 1, 1, 2, 100, 100, 1, 1, 1, 100, 255, 0, 150), -2);
  // Each refused call changes one argument of the accepted colour call: here the X resolution
  // drops to 49, then come channel sequence 6, 4 bits a channel and a null source.
  EXPECT_EQ(bgpThreshold(colour.data(), mask, 8, 3, 0, 1, 1, 3, 49, 100, 1, 1, 1, 100, 255, 0, 150), -2);
  EXPECT_EQ(bgpThreshold(colour.data(), mask, 8, 3, 6, 1, 1, 3, 100, 100, 1, 1, 1, 100, 255, 0, 150), -2);
  EXPECT_EQ(bgpThreshold(colour.data(), mask, 4, 3, 0, 1, 1, 3, 100, 100, 1, 1, 1, 100, 255, 0, 150), -2);
  EXPECT_EQ(bgpThreshold(nullptr, mask, 8, 3, 0, 1, 1, 3, 100, 100, 1, 1, 1, 100, 255, 0, 150), -2);
}

TEST(FixedThreshold, MapsAcrossResolutions) {
  // A 300 dpi page onto a 100 dpi mask: mask column j reads column 3j.
  Page p(30, 9, 1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 30; ++x) p.at(x, y) = uint8_t(x * 8);
  std::vector<uint8_t> m(10 * 3);
  ASSERT_EQ(bgpThreshold(p.data(), m.data(), 8, 1, 0, 30, 9, 30, 300, 300, 10, 3, 10, 100, 1, 0, 100), 1);
  // Column 4 reads source column 12 with value 96, below 100, and gives 0; column 5 reads column
  // 15 with value 120 and gives 1.
  for (int j = 0; j < 10; ++j) EXPECT_EQ(m[j], 3 * j * 8 < 100 ? 0 : 1) << j;
}

// The bar spans the last seven columns on rows 40 to 119, and the block columns 30 to 59 on rows
// 60 to 89. Pages must be at least 60 wide and 120 high, since nothing here clips.
Page BarPage(int w, int h, int ch) {
  // Paper 232 with a dark bar over the last columns and a dark block.
  Page p = MakeConstantPage(w, h, ch, 232);
  for (int y = 40; y < 120; ++y)
    for (int x = w - 7; x < w; ++x)
      for (int c = 0; c < ch; ++c) p.at(x, y, c) = 20;
  for (int y = 60; y < 90; ++y)
    for (int x = 30; x < 60; ++x)
      for (int c = 0; c < ch; ++c) p.at(x, y, c) = 25;
  return p;
}

TEST(DynamicForeground, DecidesEveryColumn) {
  // 200 is a multiple of 8 and 203 leaves three columns over, so both a full and a partial end of
  // line are covered.
  for (int w : {203, 200}) {
    SCOPED_TRACE(w);
    const int h = 160;
    Page p = BarPage(w, h, 1);
    // 77 is neither of the two mask values, so the last loop catches a pixel that was never
    // written.
    std::vector<uint8_t> mask(size_t(w) * h, 77);
    ASSERT_EQ(bgpExtractForegroundDT(p.data(), mask.data(), 8, 1, 0, w, h, w, 200, 200, w, h, w, 200, 255, 0, 23,
                                     127),
              1);
    // Paper is A, ink is B, and the last column follows the bar.
    EXPECT_EQ(mask[10 * w + 5], 255);
    EXPECT_EQ(mask[10 * w + w - 1], 255);
    EXPECT_EQ(mask[80 * w + w - 1], 0);
    EXPECT_EQ(mask[80 * w + w - 3], 0);
    EXPECT_EQ(mask[75 * w + 45], 0);
    for (uint8_t v : mask) EXPECT_TRUE(v == 0 || v == 255);
  }
}

TEST(DynamicForeground, Refusals) {
  Page p = BarPage(120, 120, 3);
  std::vector<uint8_t> mask(120 * 120);
  struct Case {
    const char* name;
    int seq, bpl, xRes, yRes, expect;
  };
  Page wide(120, 120, 3, 361);
  const Case cases[] = {
      {"bytes per line past the pixels", 1, 361, 200, 200, -4},
      {"channel sequence 0 on colour", 0, 360, 200, 200, -4},
      {"X and Y resolutions differ", 1, 360, 300, 200, -4},
      {"resolution below 50", 1, 360, 40, 40, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line length of 361 needs a page that really has the extra byte. This function returns -4
    // for line padding and for sequence 0 on colour, although bgpThreshold accepts that sequence,
    // while a low resolution gives -2.
    const uint8_t* src = c.bpl == 361 ? wide.data() : p.data();
    EXPECT_EQ(bgpExtractForegroundDT(src, mask.data(), 8, 3, c.seq, 120, 120, c.bpl, c.xRes, c.yRes, 120, 120, 120,
                                     200, 255, 0, 23, 127),
              c.expect);
  }
  EXPECT_EQ(bgpExtractForegroundDT(p.data(), nullptr, 8, 3, 1, 120, 120, 360, 200, 200, 120, 120, 120, 200, 255, 0,
                                   23, 127),
            -2);
}

TEST(DocThreshold, WorkedPages) {
  struct Case {
    const char* name;
    std::function<void(Page&)> paint;
    // When found is 0 the expected threshold is 127, the start value passed in the call, so the
    // threshold is written in both outcomes.
    int found, threshold;
  };
  const Case cases[] = {
      {"flat 230", [](Page&) {}, 1, 221},
      {"left fifth 128",
       [](Page& p) {
         for (int y = 0; y < 200; ++y)
           for (int x = 0; x < 40; ++x) p.at(x, y) = 128;
       },
       1, 221},
      {"flat 40",
       [](Page& p) {
         for (auto& v : p.px) v = 40;
       },
       0, 127},
      {"dark block of 5 %",
       [](Page& p) {
         // 40 * 50 pixels are 2000 of 40000, or 5 %. That is enough for found to be 0, while a
         // fifth of the page at the milder 128 leaves 221 in place.
         for (int y = 0; y < 40; ++y)
           for (int x = 0; x < 50; ++x) p.at(x, y) = 20;
       },
       0, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p = MakeConstantPage(200, 200, 1, 230);
    c.paint(p);
    int32_t found = -1;
    uint8_t thr = 0;
    ASSERT_EQ(bgpDetectDocThreshold(0, 0, p.data(), 8, 1, 0, 200, 200, 0.2, 200, 100, 100, 100, 127, 256, 64, 56, 16,
                                    &found, &thr),
              1);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(thr, c.threshold);
  }
  // Colour reads (R + 2G + B) >> 2; dark exclusion leaves the dark out.
  Page col = MakeConstantPage(200, 200, 3, 230);
  int32_t found = -1;
  uint8_t thr = 0;
  // With all channels at 230 the weighted sum is 920 >> 2 = 230, so the colour page must reach the
  // gray page's threshold of 221.
  ASSERT_EQ(bgpDetectDocThreshold(1, 40, col.data(), 8, 3, 0, 200, 200, 0.2, 600, 100, 100, 100, 127, 256, 64, 56,
                                  16, &found, &thr),
            1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(thr, 221);
  // Outs are written only on success.
  found = 5;
  EXPECT_EQ(bgpDetectDocThreshold(0, 0, col.data(), 8, 3, 0, 200, 200, 0.2, 600, 100, 100, 40, 127, 256, 64, 56, 16,
                                  &found, &thr),
            -2);
  EXPECT_EQ(found, 5);
}

TEST(DocThreshold, EndsOnAClusterThatTakesNothing) {
  // A page too small for its sampling grid: no cluster, start threshold.
  Page p = MakeConstantPage(60, 60, 1, 230);
  int32_t found = -1;
  uint8_t thr = 0;
  // At 6000 dpi, 60 pixels are a hundredth of an inch, which is only half a sample at 50 dpi. The
  // call still succeeds and hands back its start threshold, 99.
  ASSERT_EQ(bgpDetectDocThreshold(0, 0, p.data(), 8, 1, 0, 60, 60, 0.2, 60, 6000, 6000, 50, 99, 256, 64, 56, 16,
                                  &found, &thr),
            1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(thr, 99);
}

TEST(ScaleRGB, RadiusAndTables) {
  for (int from : {300, 600}) {
    SCOPED_TRACE(from);
    const int w = from / 10, h = from / 15;
    Page src = MakeNoisePage(w, h, 3, 11);
    const int dw = w * 150 / from, dh = h * 150 / from;
    // The reduction factor is 2 from 300 dpi and 4 from 600 dpi, and v, half of it, is the
    // distance from the centre to the outer samples.
    const int f = from / 150, v = f >> 1;
    Page mean(dw, dh, 3), near(dw, dh, 3);
    ASSERT_EQ(bgpScaleRGB(src.data(), mean.data(), 8, 3, 3, w, h, w * 3, from, from, 3, 1, dw, dh, dw * 3, 150, 0),
              1);
    ASSERT_EQ(bgpScaleRGB(src.data(), near.data(), 8, 3, 3, w, h, w * 3, from, from, 3, 1, dw, dh, dw * 3, 150, 1),
              1);
    for (int i = 0; i < dh; ++i)
      for (int j = 0; j < dw; ++j) {
        // Positions are 12-bit fixed point with half a unit added. For whole factors the half
        // drops out again, so at factor 2 output column 7 reads source column 14.
        const int y = std::min((2048 + i * f * 4096) >> 12, h - 1), x = std::min((2048 + j * f * 4096) >> 12, w - 1);
        for (int c = 0; c < 3; ++c) {
          // Source is BGR (sequence 3): channel c of the output is byte 2 - c.
          EXPECT_EQ(near.at(j, i, c), src.at(x, y, 2 - c));
          int sum = 0;
          for (int dy : {-v, 0, v})
            for (int dx : {-v, 0, v})
              sum += src.at(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1), 2 - c);
          // 7282 / 65536 stands in for 1/9, the mean of the nine samples. It is slightly high, so
          // nine samples of 255 still give 255 and not 254. At the page edge the clamped samples
          // count more than once.
          ASSERT_EQ(mean.at(j, i, c), (sum * 7282) >> 16) << i << "," << j;
        }
      }
  }
  Page g(4, 4, 1), d(2, 2, 1);
  EXPECT_EQ(bgpScaleRGB(g.data(), d.data(), 8, 1, 0, 4, 4, 4, 300, 300, 1, 2, 2, 2, 2, 150, 0), -2);
  EXPECT_EQ(bgpScaleRGB(g.data(), d.data(), 8, 1, 0, 4, 4, 4, 300, 300, 1, 0, 2, 2, 2, 49, 0), -2);
  EXPECT_EQ(bgpScaleRGB(g.data(), d.data(), 8, 1, 0, 4, 4, 3, 300, 300, 1, 0, 2, 2, 2, 150, 0), -2);
}

// Seven planes with a border of 8 pixels on each side: 0 to 2 are RGB, 3 to 5 LCC and 6 the ROI.
// The p pointers address pixel (0, 0) inside this object's own buffers, so a copied Planes would
// still point into the original.
struct Planes {
  int w, h, bpl;
  std::vector<uint8_t> buf[7];
  uint8_t* p[7];
  Planes(int width, int height) : w(width), h(height), bpl(width + 16) {
    for (int k = 0; k < 7; ++k) {
      buf[k].assign(size_t(bpl) * (h + 16), 0);
      p[k] = buf[k].data() + 8 * bpl + 8;
    }
  }
  uint8_t* const* rgb() { return p; }
  uint8_t* const* lcc() { return p + 3; }
  uint8_t* roi() { return p[6]; }
  uint8_t at(int k, int x, int y) const { return p[k][y * bpl + x]; }
};

TEST(ScaleToRGBLCC, GrayPageAndCount) {
  Page src = MakeNoisePage(200, 100, 1, 3);
  std::vector<uint8_t> mask(200 * 100, 255);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x) mask[y * 200 + x] = 0;
  Planes pl(100, 50);
  int32_t count = -1;
  ASSERT_EQ(bgpScaleToRGBLCC(src.data(), mask.data(), pl.rgb(), pl.lcc(), pl.roi(), &count, 8, 1, 0, 200, 100, 200,
                             200, 200, 200, 100, 200, 200, 100, 50, pl.bpl, pl.bpl, 100, 0, 1, 1, 2, 80),
            1);
  // Only background is counted: the 50 foreground columns of the mask shrink to 25, which leaves
  // 75 on each of 50 lines.
  EXPECT_EQ(count, 75 * 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(pl.at(4, x, y), 128);
      ASSERT_EQ(pl.at(5, x, y), 128);
      ASSERT_EQ(pl.at(0, x, y), pl.at(1, x, y));
      ASSERT_EQ(pl.at(0, x, y), pl.at(2, x, y));
      ASSERT_EQ(pl.at(6, x, y), x < 25 ? 0 : 255);
    }
}

TEST(ScaleToRGBLCC, FillTakesAnAnalysedNeighbour) {
  // Colour page; a 1-pixel foreground column next to background and a wide
  // foreground block. Without blur the planes show the fill exactly.
  const int w = 40, h = 10;
  Page src(w, h, 3);
  std::vector<uint8_t> mask(w * h, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red is five times the column, so a filled pixel tells which column its colour came from.
      src.at(x, y, 0) = uint8_t(x * 5);
      src.at(x, y, 1) = 100;
      src.at(x, y, 2) = 50;
      if (x == 5 || (x >= 20 && x < 36)) mask[y * w + x] = 0;
    }
  Planes pl(w, h);
  int32_t count = 0;
  ASSERT_EQ(bgpScaleToRGBLCC(src.data(), mask.data(), pl.rgb(), pl.lcc(), pl.roi(), &count, 8, 3, 0, w, h, 3 * w,
                             100, 100, w, h, w, 100, w, h, pl.bpl, pl.bpl, 100, 1, 1, 1, 2, 0),
            1);
  EXPECT_EQ(count, (w - 17) * h);
  // Columns 4 and 6 are both background, and the left one wins. The right neighbour is used at
  // column 35, where the left one is foreground as well.
  EXPECT_EQ(pl.at(0, 5, 3), 4 * 5);    // left neighbour's colour
  EXPECT_EQ(pl.at(0, 20, 3), 19 * 5);  // left neighbour is background
  EXPECT_EQ(pl.at(0, 28, 3), 28 * 5);  // deep inside: its own colour
  EXPECT_EQ(pl.at(0, 35, 3), 36 * 5);  // right neighbour
  EXPECT_EQ(pl.at(6, 5, 3), 0);        // the ROI is not filled
  int32_t l, c1, c2;
  bgpRGB2LCCInt(28 * 5, 100, 50, &l, &c1, &c2);
  EXPECT_EQ(pl.at(3, 28, 3), l);
  EXPECT_EQ(pl.at(4, 28, 3), c1);
  EXPECT_EQ(pl.at(5, 28, 3), c2);
}

TEST(Threads, OneAndEightAgree) {
  const int w = 1200, h = 900;
  Page src = MakeTextPage(w, h, 3, 5);
  std::vector<uint8_t> mask(size_t(w) * h);
  // Joins the output of all three functions into one vector, so a single comparison covers them;
  // the mask made first feeds the last call. ASSERT_EQ leaves only the lambda, which therefore has
  // to return void.
  auto run = [&](int threads, std::vector<uint8_t>& out) {
    omp_set_num_threads(threads);
    std::vector<uint8_t> m(size_t(w) * h);
    ASSERT_EQ(bgpThreshold(src.data(), m.data(), 8, 3, 0, w, h, 3 * w, 300, 300, w, h, w, 300, 255, 0, 128), 1);
    Page red(w / 2, h / 2, 3);
    ASSERT_EQ(bgpScaleRGB(src.data(), red.data(), 8, 3, 0, w, h, 3 * w, 300, 300, 3, 1, w / 2, h / 2, 3 * (w / 2),
                          150, 0),
              1);
    Planes pl(w / 3, h / 3);
    int32_t count = 0;
    ASSERT_EQ(bgpScaleToRGBLCC(src.data(), m.data(), pl.rgb(), pl.lcc(), pl.roi(), &count, 8, 3, 0, w, h, 3 * w,
                               300, 300, w, h, w, 300, w / 3, h / 3, pl.bpl, pl.bpl, 100, 1, 1, 1, 2, 80),
              1);
    out = m;
    out.insert(out.end(), red.px.begin(), red.px.end());
    for (int k = 0; k < 7; ++k) out.insert(out.end(), pl.buf[k].begin(), pl.buf[k].end());
    out.push_back(uint8_t(count));
  };
  std::vector<uint8_t> one, eight;
  run(1, one);
  run(8, eight);
  // The thread count is a setting that outlives the test, so it is put back to the processor count
  // for whatever runs next.
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_TRUE(one == eight);
}

}  // namespace
