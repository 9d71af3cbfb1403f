// Scan-area detection: bands of uniform backing around a page.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/cdcscanarea.h"

namespace {

// Checks a detector that looks for uniform backing at the top, bottom or a side of an image and
// reports where it ends. Img builds small synthetic images with interleaved channels and supplies
// the row-pointer table that the detector takes; the last test instead stacks padding rows around
// a generated feeder page. The tests preset an output integer, call the detector and compare both
// the return code and that integer. For vertical scans "no band" is 0 from the top but the image
// height from the bottom.
struct Img {
  int w, h, ch;
  std::vector<uint8_t> px;
  std::vector<unsigned char*> rows;
  Img(int w_, int h_, int ch_, uint8_t v) : w(w_), h(h_), ch(ch_), px(static_cast<size_t>(w_) * h_ * ch_, v) {
    // The pointers refer to px's buffer, so px must not be resized afterwards, and a copied Img
    // would still point into its source.
    for (int y = 0; y < h; ++y) rows.push_back(px.data() + static_cast<size_t>(y) * w * ch);
  }
  uint8_t& at(int x, int y, int c = 0) { return px[(static_cast<size_t>(y) * w + x) * ch + c]; }
  // Blocks are 7 columns by 5 rows, one in three holding 40 and the rest 235. A row of 15 or more
  // columns therefore contains both values, so it cannot pass as uniform backing.
  void Text(int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < ch; ++c) at(x, y, c) = static_cast<uint8_t>(((x / 7 + y / 5) % 3) ? 235 : 40);
  }
};

TEST(ScanAreaVertical, TopAndBottomBands) {
  // With a minimum of 2800, the same 300-row band leaves 3000 - 300 = 2700 rows, so the result
  // falls back to 0 from the top or 3000 from the bottom.
  struct Case {
    int ch, seq, bgFrom, bgTo, fromTop, minH, want;
  } cases[] = {
      {1, 0, 0, 300, 1, 600, 301},       // document from row 300: first document row plus one
      {1, 0, 2700, 3000, 0, 600, 2699},  // padding rows 2700-2999: last document row
      {3, 0, 0, 300, 1, 600, 301},       {3, 3, 2700, 3000, 0, 600, 2699}, {4, 5, 0, 300, 1, 600, 301},
      {1, 0, 0, 300, 1, 2800, 0},        // a band leaving less than the minimum is not reported
      {1, 0, 2700, 3000, 0, 2800, 3000}, {1, 0, 0, 0, 1, 600, 0},  // no band at all
      {1, 0, 0, 0, 0, 600, 3000},
  };
  for (const Case& c : cases) {
    Img im(64, 3000, c.ch, 128);
    if (c.bgFrom == 0)
      im.Text(c.bgTo, 3000);
    else
      im.Text(0, c.bgFrom);
    if (c.bgFrom == 0 && c.bgTo == 0) im.Text(0, 3000);
    // No case expects -7, so a call that returns 1 without writing the output still fails.
    int out = -7;
    EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, c.ch, c.seq, im.w, im.h, im.w * c.ch, c.fromTop, 0, c.minH,
                                        &out),
              1);
    EXPECT_EQ(out, c.want) << c.ch << " " << c.bgFrom << " " << c.fromTop << " " << c.minH;
  }
}

TEST(ScanAreaVertical, NonUniformReferenceRowMeansNoBand) {
  Img im(64, 400, 1, 128);
  im.Text(100, 400);
  im.at(3, 0) = 140;  // the first row itself is not uniform
  int out = -1;
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 1, 0, 64, 400, 64, 1, 0, 10, &out), 1);
  EXPECT_EQ(out, 0);
  Img b(64, 400, 1, 128);
  b.Text(0, 300);
  // From the bottom, the last row is the reference. One differing pixel in its last column is
  // enough to give 400, although rows 300-398 are uniform.
  b.at(63, 399) = 100;
  EXPECT_EQ(cdcDetectScanAreaVertical(b.rows.data(), 8, 1, 0, 64, 400, 64, 0, 0, 10, &out), 1);
  EXPECT_EQ(out, 400);
}

// The argument after the direction flag decides here: with 1, the uniform rows 380-399 at the
// opposite end cancel the top band; with 0, its 100 rows give 101.
TEST(ScanAreaVertical, UniformFarEndStopsWithoutBand) {
  Img im(64, 400, 1, 128);
  im.Text(100, 380);  // the far end (last rows) is uniform backing too
  int out = -1;
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 1, 0, 64, 400, 64, 1, 1, 10, &out), 1);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 1, 0, 64, 400, 64, 1, 0, 10, &out), 1);
  EXPECT_EQ(out, 101);
}

TEST(ScanAreaVertical, ToleranceGrowsWithTheReference) {
  // A deviation of tol-1 still matches, tol does not: 95/96/159/160 give 3/5/5/6.
  struct Case {
    int ref, tol;
  } cases[] = {{95, 3}, {96, 5}, {159, 5}, {160, 6}, {40, 3}, {220, 6}};
  for (const Case& c : cases)
    for (int d = c.tol - 1; d <= c.tol; ++d) {
      Img im(32, 200, 1, static_cast<uint8_t>(c.ref));
      im.Text(50, 200);
      // The deviation sits in all 50 backing rows, including the first. At the tolerance the
      // reference row itself stops being uniform, so the result drops to 0 instead of a shorter
      // band.
      for (int y = 0; y < 50; ++y) im.at(5, y) = static_cast<uint8_t>(c.ref + d);
      int out = -1;
      EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 1, 0, 32, 200, 32, 1, 0, 10, &out), 1);
      EXPECT_EQ(out, d < c.tol ? 51 : 0) << c.ref << " +" << d;
    }
}

// Unsupported layouts return -4, null rows or a zero dimension 2, and a null output pointer -2.
// Where the output is checked after a refusal, it holds the no-band value for that direction: 0
// from the top, 100 from the bottom.
TEST(ScanAreaVertical, RefusedInputs) {
  Img im(16, 100, 3, 128);
  int out = -1;
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 16, 3, 0, 16, 100, 48, 1, 0, 1, &out), -4);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 2, 0, 16, 100, 48, 0, 0, 1, &out), -4);
  EXPECT_EQ(out, 100);
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 3, 6, 16, 100, 48, 0, 0, 1, &out), -4);
  // the fourth-byte order on three-byte pixels would read past the pixel
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 3, 5, 16, 100, 48, 0, 0, 1, &out), -4);
  EXPECT_EQ(out, 100);
  EXPECT_EQ(cdcDetectScanAreaVertical(nullptr, 8, 3, 0, 16, 100, 48, 1, 0, 1, &out), 2);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 3, 0, 0, 100, 48, 0, 0, 1, &out), 2);
  EXPECT_EQ(out, 100);
  EXPECT_EQ(cdcDetectScanAreaVertical(im.rows.data(), 8, 3, 0, 16, 100, 48, 1, 0, 1, nullptr), -2);
  EXPECT_EQ(cdcDetectScanAreaHorizontal(im.rows.data(), 8, 3, 5, 16, 100, 48, 0, 1, &out), -4);
  EXPECT_EQ(cdcDetectScanAreaHorizontal(im.rows.data(), 8, 3, 0, 16, 0, 48, 0, 1, &out), 2);
  EXPECT_EQ(cdcDetectScanAreaHorizontal(im.rows.data(), 8, 3, 0, 16, 100, 48, 0, 1, nullptr), -2);
}

TEST(ScanAreaHorizontal, SmallestCountOverTheRows) {
  for (int ch : {1, 3}) {
    Img im(200, 300, ch, 128);
    // Row 200 starts its page area at column 25 instead of 30; a band taken from the other rows
    // would cut into it.
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 200; ++x)
        if (x >= 30 + (y == 200 ? -5 : 0) && x < 170)
          for (int c = 0; c < ch; ++c) im.at(x, y, c) = 240;
    int out = -1;
    EXPECT_EQ(cdcDetectScanAreaHorizontal(im.rows.data(), 8, ch, 0, 200, 300, 200 * ch, 0, 10, &out), 1);
    EXPECT_EQ(out, 26);  // row 200 holds only 25 backing pixels: D = 25 + 1
    // The right side also yields a count, not a column position: columns 170-199 are 30 backing
    // pixels, plus one.
    EXPECT_EQ(cdcDetectScanAreaHorizontal(im.rows.data(), 8, ch, 0, 200, 300, 200 * ch, 1, 10, &out), 1);
    EXPECT_EQ(out, 31);
    // Taking off the reported 31 would leave 200 - 31 = 169, which only equals the minimum and is
    // not accepted.
    EXPECT_EQ(cdcDetectScanAreaHorizontal(im.rows.data(), 8, ch, 0, 200, 300, 200 * ch, 1, 169, &out), 1);
    EXPECT_EQ(out, 0);  // the minimum width is not left
  }
  // An image that is backing throughout has no page edge to find, so the result is 0 even with a
  // minimum of 0.
  Img flat(50, 50, 1, 90);
  int out = -1;
  EXPECT_EQ(cdcDetectScanAreaHorizontal(flat.rows.data(), 8, 1, 0, 50, 50, 50, 0, 0, &out), 1);
  EXPECT_EQ(out, 0);
}

}  // namespace

#include "support/feeder_page.h"

namespace {

TEST(ScanAreaVertical, PageModePagesWithPadding) {
  struct Case {
    int dpi, channels, seq, top, bottom, pad;
  } cases[] = {{200, 1, 0, 37, 52, 128}, {200, 3, 0, 80, 0, 255}, {300, 3, 3, 0, 45, 0},
               {150, 4, 5, 12, 12, 200}, {200, 4, 2, 1, 1, 128}};
  for (const Case& c : cases) {
    FeederPageSpec spec;
    spec.dpi = c.dpi;
    spec.scanWIn = 2.5;
    spec.scanHIn = 3.0;
    spec.docWIn = 2.0;
    spec.docHIn = 2.4;
    spec.angleDeg = 1.5;
    spec.channels = c.channels;
    spec.seq = c.seq;
    spec.backing = 128;  // the same level as some paddings: the noise sets them apart
    FeederPage p = MakeFeederPage(spec);
    const int H = c.top + p.h + c.bottom;
    // All padding rows share this one buffer, which works because the image is passed as row
    // pointers and need not be contiguous.
    std::vector<uint8_t> pad(static_cast<size_t>(p.bpl), static_cast<uint8_t>(c.pad));
    std::vector<unsigned char*> rows;
    for (int y = 0; y < H; ++y)
      rows.push_back(y < c.top || y >= c.top + p.h ? pad.data() : p.Row(y - c.top));
    // Two inches of rows must remain, for example 400 at 200 dpi.
    const int minH = static_cast<int>(c.dpi * 2 + 0.5);
    int top = -1, bottom = -1;
    EXPECT_EQ(cdcDetectScanAreaVertical(rows.data(), 8, c.channels, c.seq, p.w, H, p.bpl, 1, 0, minH, &top), 1);
    EXPECT_EQ(cdcDetectScanAreaVertical(rows.data(), 8, c.channels, c.seq, p.w, H, p.bpl, 0, 0, minH, &bottom), 1);
    // A single padding row already counts as a band: the last case expects 2 from the top and p.h
    // from the bottom. With no padding, the page's own backing must not be reported.
    EXPECT_EQ(top, c.top == 0 ? 0 : c.top + 1) << c.dpi << " " << c.channels;
    EXPECT_EQ(bottom, c.bottom == 0 ? H : c.top + p.h - 1) << c.dpi << " " << c.channels;
  }
}

}  // namespace
