// Analysis preparation: the worked cases as tables, the scalers beside a
// plain reference of the 2 x 2 sampling, the test-area margins, background
// marking on drawn pages, the closing beside a scatter-form reference, and
// 1 vs 8 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "multicrop/mcdprepare.h"

namespace {

using Img = std::vector<unsigned char>;

// The whole struct is cleared first, so every field other than the two set here is zero.
NIDATA Ni(int mode, int background) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = static_cast<uint8_t>(mode);
  ni.InImage.BackgroundColor = static_cast<uint8_t>(background);
  return ni;
}

// The state is shared by all tests in this file and runs on from one to the next, so the pixels a
// test draws depend on which tests ran before it. Expected values must therefore be computed from
// the drawn data, not written as constants.
uint32_t g_seed = 12345;
unsigned Next() {
  // The product is meant to wrap at 32 bits. The result takes bits 16 to 30, a value from 0 to
  // 32767, since the low bits of such a generator repeat after short periods.
  g_seed = g_seed * 1103515245u + 12345u;
  return (g_seed >> 16) & 0x7FFF;
}

Img Random(size_t n) {
  Img v(n);
  for (auto& b : v) b = static_cast<unsigned char>(Next() & 0xFF);
  return v;
}

// The pointer is taken by reference and cleared, so a test can hand the same variable to the next
// call and check later that a refused call left it null.
void FreeImg(unsigned char*& p) {
  FreeMemoryInternal(p);
  p = nullptr;
}

// ---- gray conversion ----

struct GrayCase {
  unsigned char a, b, c;
  int option, background, want;
};

TEST(MCDRGBToGray, WorkedTableInEveryLayout) {
  // The gray value is the largest channel, plus 20 when that is at most 39 and the spread exceeds
  // 25: 10, 38, 5 has a spread of 33 and gives 58. With option 20 and a bright enough background
  // the smallest channel is taken instead.
  const GrayCase cases[] = {
      {30, 60, 35, 0, 0, 60},    // maximum above 39
      {10, 38, 5, 0, 0, 58},     // dark and saturated: lifted by 20
      {20, 20, 20, 0, 0, 20},    // dark but gray
      {30, 60, 35, 20, 220, 30}, // white backing: the darkest channel
      {30, 60, 35, 20, 199, 60}, // 199 is not a white backing
      {30, 60, 35, 0, 220, 60},  // nor without option 20
      {39, 13, 13, 0, 0, 59},    // 39 is still lifted
      {40, 10, 10, 0, 0, 40},    // 40 is not
      {39, 14, 14, 0, 0, 39},    // a spread of 25 is not
  };
  for (const GrayCase& t : cases) {
    for (int mode : {4, 8, 16}) {
      // Mode 4 has three bytes per pixel. Modes 8 and 16 have four, with the filler byte last in
      // mode 8 and first in mode 16, so a wrong offset would pick up 250 as the maximum.
      const int step = mode == 4 ? 3 : 4, first = mode == 16 ? 1 : 0;
      Img px(2 * step, 250);  // two pixels; filler bytes at 250 must not count
      for (int p = 0; p < 2; ++p) {
        px[p * step + first] = t.a;
        px[p * step + first + 1] = t.b;
        px[p * step + first + 2] = t.c;
      }
      NIDATA ni = Ni(mode, t.background);
      Img out(2, 0);
      ASSERT_EQ(MCDRGBToGray(px.data(), 2, 1, out.data(), &ni, t.option, nullptr, 0), 0);
      EXPECT_EQ(out[0], t.want) << int(t.a) << "," << int(t.b) << "," << int(t.c) << " mode " << mode;
      // The second pixel has the same colour, so a wrong step from pixel to pixel shows here.
      EXPECT_EQ(out[1], t.want);
    }
  }
}

TEST(MCDRGBToGray, BandsGiveTheWholePageAndAreBounded) {
  const uint64_t w = 37, h = 29;
  const Img page = Random(w * h * 3);
  NIDATA ni = Ni(4, 0);
  Img whole(w * h), banded(w * h, 7);
  ASSERT_EQ(MCDRGBToGray(page.data(), w, h, whole.data(), &ni, 0, nullptr, 0), 0);
  MULTIBANDIMAGE bands[3];
  memset(bands, 0, sizeof bands);
  // The bands add up to the 29 lines of the page, and one of them is a single line. They start at
  // rows 0, 10 and 11.
  const uint32_t lines[3] = {10, 1, 18};
  uint64_t row = 0;
  for (int k = 0; k < 3; ++k) {
    bands[k].pBand = const_cast<unsigned char*>(page.data()) + row * w * 3;
    bands[k].Lines = lines[k];
    row += lines[k];
  }
  // With bands given, the page pointer may be null.
  ASSERT_EQ(MCDRGBToGray(nullptr, w, h, banded.data(), &ni, 0, bands, 3), 0);
  EXPECT_EQ(banded, whole);
  // 10 + 1 + 19 makes 30 lines for a destination of 29.
  bands[2].Lines = 19;  // one line beyond the destination
  EXPECT_EQ(MCDRGBToGray(nullptr, w, h, banded.data(), &ni, 0, bands, 3), 3);
  // The line count is put back, so the null band is the only reason left for the refusal.
  bands[2].Lines = 18;
  bands[1].pBand = nullptr;
  EXPECT_EQ(MCDRGBToGray(nullptr, w, h, banded.data(), &ni, 0, bands, 3), 3);
  // Each of these three calls has one thing wrong: a gray scan mode, no source at all, or no
  // NIDATA.
  NIDATA gray = Ni(2, 0);
  EXPECT_EQ(MCDRGBToGray(page.data(), w, h, whole.data(), &gray, 0, nullptr, 0), 3);
  EXPECT_EQ(MCDRGBToGray(nullptr, w, h, whole.data(), &ni, 0, nullptr, 0), 3);
  EXPECT_EQ(MCDRGBToGray(page.data(), w, h, whole.data(), nullptr, 0, nullptr, 0), 3);
}

// ---- scaling ----

// The 2 x 2 sample written out from its rules, 64-bit positions.
Img RefScale(const Img& s, int64_t w, int64_t h, int64_t ow, int64_t oh, double rX, double rY) {
  // The ratios become 16.16 fixed point and are truncated: 1.5 is 98304, and 4/3 is 87381.
  // Truncating matters, because a rounded ratio could move a sample to the next source pixel.
  const int64_t rx = static_cast<int64_t>(rX * 65536), ry = static_cast<int64_t>(rY * 65536);
  Img out(static_cast<size_t>(ow * oh));
  for (int64_t i = 0; i < oh; ++i)
    for (int64_t j = 0; j < ow; ++j) {
      const int64_t sx = (j * rx) >> 16, sy = (i * ry) >> 16;
      auto p = [&](int64_t x, int64_t y) { return static_cast<int>(s[static_cast<size_t>(y * w + x)]); };
      int v;
      // The sizes are signed, so a width of 1 gives w - 2 = -1 and column 0 counts as the last
      // column.
      const bool lx = sx > w - 2, ly = sy > h - 2;
      if (lx && ly) {
        v = p(sx, sy);
      } else {
        const int64_t x2 = lx ? (w > 1 ? sx - 1 : sx) : sx + 1, y2 = ly ? (h > 1 ? sy - 1 : sy) : sy + 1;
        // Each halving drops its fraction, so this is not the sum divided by 4: the pairs 3, 0 and
        // 1, 0 give 1 and 0, then 0, while 4 / 4 would be 1.
        v = (((p(sx, sy) + p(x2, sy)) >> 1) + ((p(sx, y2) + p(x2, y2)) >> 1)) >> 1;
      }
      out[static_cast<size_t>(i * ow + j)] = static_cast<unsigned char>(v);
    }
  return out;
}

// rx and ry are the resolutions of the source; ow and oh are the expected sizes, each side divided
// by its ratio and rounded up. For example 101 columns at 600 dpi give 101 / 6 = 16.8, so 17.
struct ScaleCase {
  uint64_t w, h;
  uint16_t rx, ry;
  uint64_t ow, oh;
};

TEST(MCDScaleImage, SizesAndSamplesTable) {
  const ScaleCase cases[] = {
      {31, 20, 100, 100, 31, 20},  // 100 dpi: a copy
      {31, 20, 75, 90, 31, 20},    // below 100 dpi: a copy
      {31, 20, 150, 150, 21, 14},  // ceil(w / 1.5)
      {30, 21, 150, 100, 20, 21},  // one direction only
      {64, 33, 200, 300, 32, 11},
      {1, 9, 150, 150, 1, 6},      // one column: the pixel pairs with itself
      {9, 1, 300, 150, 3, 1},      // one row
      {101, 77, 600, 400, 17, 20},
  };
  for (const ScaleCase& t : cases) {
    const Img src = Random(t.w * t.h);
    unsigned char* dst = nullptr;
    // The memory counter starts at 5 to show that the call adds the size of its output and does
    // not overwrite the count.
    uint64_t ow = 0, oh = 0, mem = 5;
    double rX = 0, rY = 0;
    ASSERT_EQ(MCDScaleImage(src.data(), t.w, t.h, t.rx, t.ry, &dst, &ow, &oh, &rX, &rY, &mem), 0);
    ASSERT_EQ(ow, t.ow) << t.w << " at " << t.rx;
    ASSERT_EQ(oh, t.oh);
    EXPECT_EQ(mem, 5 + ow * oh);
    // The ratio never falls below 1: a source at 75 dpi reports 1.0, not 0.75, and is not
    // enlarged.
    EXPECT_DOUBLE_EQ(rX, t.rx > 100 ? t.rx / 100.0 : 1.0);
    const Img got(dst, dst + ow * oh);
    if (rX == 1.0 && rY == 1.0)
      EXPECT_EQ(got, src);
    else
      EXPECT_EQ(got, RefScale(src, t.w, t.h, ow, oh, rX, rY)) << t.w << "x" << t.h;
    // The scaler allocates the output and the caller has to release it, once per case.
    FreeImg(dst);
  }
}

TEST(MCDScaleImage, LastColumnAndRowPairBackwards) {
  // 4 x 4 at 150 dpi: out 3 x 3; out column 2 reads column 3 (the last) with 2.
  Img src(16);
  for (int i = 0; i < 16; ++i) src[i] = static_cast<unsigned char>(i * 16);
  unsigned char* dst = nullptr;
  uint64_t ow, oh;
  double rX, rY;
  ASSERT_EQ(MCDScaleImage(src.data(), 4, 4, 150, 150, &dst, &ow, &oh, &rX, &rY, nullptr), 0);
  ASSERT_EQ(ow, 3u);
  // Output columns 0, 1 and 2 read from source columns 0, 1 and 3, as 2 x 1.5 is 3. The first
  // sample takes 0, 16 and 64, 80, which average to 8 and 72 and then to 40.
  EXPECT_EQ(dst[0], ((0 + 16) / 2 + (64 + 80) / 2) / 2);
  EXPECT_EQ(dst[2], ((48 + 32) / 2 + (112 + 96) / 2) / 2);  // sx 3 with 2
  EXPECT_EQ(dst[8], 240);                                   // last pixel alone
  FreeImg(dst);
}

TEST(MCDScaleImage, PositionsBeyond32768PixelsDoNotWrap) {
  // 200 dpi halves: out column j reads source columns 2j and 2j + 1, also
  // where j * 131072 passes 2^31.
  const uint64_t w = 70000, h = 2;
  // The two rows follow different multipliers, so a sample from the wrong row or column is very
  // likely to change the average.
  Img src(w * h);
  for (uint64_t x = 0; x < w; ++x) {
    src[x] = static_cast<unsigned char>((x * 7) & 0xFF);
    src[w + x] = static_cast<unsigned char>((x * 13 + 5) & 0xFF);
  }
  unsigned char* dst = nullptr;
  uint64_t ow, oh;
  double rX, rY;
  // Only the width is halved; at 100 dpi both rows stay, and output row 0 averages source rows 0
  // and 1. The product reaches 2^31 at output column 16384, which is source column 32768.
  ASSERT_EQ(MCDScaleImage(src.data(), w, h, 200, 100, &dst, &ow, &oh, &rX, &rY, nullptr), 0);
  ASSERT_EQ(ow, 35000u);
  ASSERT_EQ(oh, 2u);
  int bad = 0;
  for (uint64_t j = 0; j < ow; ++j) {
    const int a = (src[2 * j] + src[2 * j + 1]) >> 1, b = (src[w + 2 * j] + src[w + 2 * j + 1]) >> 1;
    bad += dst[j] != ((a + b) >> 1);
  }
  EXPECT_EQ(bad, 0);
  FreeImg(dst);
  // the 300-dpi scaler: the same positions
  dst = nullptr;
  // This scaler takes the output size and the ratios from the caller and does not work them out.
  // One output row is enough to compare with the same averages.
  ASSERT_EQ(MCDScaleImage_300dpi(src.data(), w, h, 600, 600, &dst, 35000, 1, 2.0, 2.0, nullptr), 0);
  bad = 0;
  for (uint64_t j = 0; j < 35000; ++j) {
    const int a = (src[2 * j] + src[2 * j + 1]) >> 1, b = (src[w + 2 * j] + src[w + 2 * j + 1]) >> 1;
    bad += dst[j] != ((a + b) >> 1);
  }
  EXPECT_EQ(bad, 0);
  FreeImg(dst);
}

TEST(MCDScaleImage300, CallersSizeCopyAndRefusals) {
  const uint64_t w = 90, h = 61;
  const Img src = Random(w * h);
  unsigned char* dst = nullptr;
  uint64_t mem = 0;
  // The sizes are again rounded up: 90 / (4/3) is 67.5, so 68, and 61 / (4/3) is 45.75, so 46.
  ASSERT_EQ(MCDScaleImage_300dpi(src.data(), w, h, 400, 400, &dst, 68, 46, 400 / 300.0, 400 / 300.0, &mem), 0);
  EXPECT_EQ(mem, 68u * 46u);
  EXPECT_EQ(Img(dst, dst + 68 * 46), RefScale(src, w, h, 68, 46, 400 / 300.0, 400 / 300.0));
  FreeImg(dst);
  ASSERT_EQ(MCDScaleImage_300dpi(src.data(), w, h, 300, 300, &dst, w, h, 1.0, 1.0, nullptr), 0);
  EXPECT_EQ(Img(dst, dst + w * h), src);
  FreeImg(dst);
  // At ratio 1 the call is a plain copy, and a width one beyond the source is refused. The next
  // calls are refused for a zero ratio, a NaN ratio and a null source.
  EXPECT_EQ(MCDScaleImage_300dpi(src.data(), w, h, 300, 300, &dst, w + 1, h, 1.0, 1.0, nullptr), 3);
  EXPECT_EQ(MCDScaleImage_300dpi(src.data(), w, h, 300, 300, &dst, 10, 10, 0.0, 1.5, nullptr), 3);
  EXPECT_EQ(MCDScaleImage_300dpi(src.data(), w, h, 300, 300, &dst, 10, 10, NAN, 1.5, nullptr), 3);
  EXPECT_EQ(MCDScaleImage_300dpi(nullptr, w, h, 300, 300, &dst, 10, 10, 1.5, 1.5, nullptr), 3);
  // FreeImg had cleared the pointer, so null here means that none of the refused calls stored an
  // allocation in it.
  EXPECT_EQ(dst, nullptr);
  // a size beyond the source reads its last pixels, never past them
  ASSERT_EQ(MCDScaleImage_300dpi(src.data(), w, h, 600, 600, &dst, 200, 200, 2.0, 2.0, nullptr), 0);
  EXPECT_EQ(dst[200 * 200 - 1], src[w * h - 1]);
  FreeImg(dst);
  uint64_t ow, oh;
  double rX, rY;
  EXPECT_EQ(MCDScaleImage(src.data(), 0, h, 150, 150, &dst, &ow, &oh, &rX, &rY, nullptr), 3);
  EXPECT_EQ(MCDScaleImage(src.data(), w, h, 150, 150, nullptr, &ow, &oh, &rX, &rY, nullptr), 3);
}

// ---- test area ----

struct AreaCase {
  // Here l, t, r and b are the widths of the strips cut from each side, not coordinates: the
  // remaining width is w - l - r.
  uint64_t w, h;
  int res;
  double top, bottom, left, right;  // mm
  int rc;
  double l, t, r, b;  // pixels
};

TEST(MCDReduceTestArea, MarginsTable) {
  // A margin in pixels is mm x dpi / 25.4, rounded to the nearest, and at least 13 pixels must be
  // left in each direction. With 50 rows, 6.35 mm cuts 25; 3.048 mm cuts 12 and leaves 13, which
  // passes, while 3.175 mm is 12.5, cuts 13 and leaves 12, which is refused.
  const AreaCase cases[] = {
      {60, 50, 100, 2, 2, 2, 2, 0, 8, 8, 8, 8},          // 7.874 rounds to 8
      {60, 50, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {60, 50, 300, 1, 0, 0.5, 0, 0, 6, 12, 0, 0},       // 11.81 -> 12, 5.91 -> 6
      {60, 50, 100, 6.35, 6.35, 0, 0, -1, 0, 0, 0, 0},   // 25 + 25 = the height
      {60, 50, 100, 6.35, 3.048, 0, 0, 0, 0, 25, 0, 12}, // 13 rows left
      {60, 50, 100, 6.35, 3.175, 0, 0, -1, 0, 0, 0, 0},  // 12.5 rounds to 13: 12 rows (trunc: 13)
      {60, 20, 100, 1.7, 0.2, 0, 0, -1, 0, 0, 0, 0},     // 6.69 + 0.79: trunc 6 + 0 fits, 7 + 1 leaves 12
      {13, 13, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0},          // the least area
      {12, 40, 100, 0, 0, 0, 0, -1, 0, 0, 0, 0},
      {60, 50, 100, -2, 0, 0, 0, -1, 0, 0, 0, 0},        // a negative margin
      {60, 50, 100, NAN, 0, 0, 0, -1, 0, 0, 0, 0},
  };
  for (const AreaCase& t : cases) {
    const Img src = Random(t.w * t.h);
    unsigned char* area = nullptr;
    // The start values 99 and -9 are ones no successful row expects, so they show that a refused
    // call leaves its outputs alone.
    uint64_t ow = 99, oh = 99;
    double l = -9, tp = -9, r = -9, b = -9;
    const int rc = MCDReduceTestArea(src.data(), t.w, t.h, &area, &ow, &oh, t.res, t.res, t.top, t.bottom, t.left,
                                     t.right, 1.0, 1.0, &l, &tp, &r, &b, nullptr);
    ASSERT_EQ(rc, t.rc) << t.w << "x" << t.h << " " << t.top << "/" << t.bottom;
    if (rc != 0) {
      EXPECT_EQ(area, nullptr);
      EXPECT_EQ(ow, 99u);
      EXPECT_EQ(l, -9);
      continue;
    }
    EXPECT_EQ(l, t.l);
    EXPECT_EQ(tp, t.t);
    EXPECT_EQ(r, t.r);
    EXPECT_EQ(b, t.b);
    ASSERT_EQ(ow, t.w - uint64_t(t.l) - uint64_t(t.r));
    ASSERT_EQ(oh, t.h - uint64_t(t.t) - uint64_t(t.b));
    // Mismatches are counted and checked once, so one wrong offset does not print a failure for
    // each pixel.
    int bad = 0;
    for (uint64_t y = 0; y < oh; ++y)
      for (uint64_t x = 0; x < ow; ++x) bad += area[y * ow + x] != src[(y + uint64_t(t.t)) * t.w + x + uint64_t(t.l)];
    EXPECT_EQ(bad, 0);
    FreeImg(area);
  }
}

TEST(MCDReduceTestArea, TwoMillimetresAt100DpiCutEightPixels) {
  const uint64_t w = 80, h = 64;
  const Img src = Random(w * h);
  unsigned char* area = nullptr;
  uint64_t ow, oh;
  double l, t, r, b;
  ASSERT_EQ(MCDReduceTestArea(src.data(), w, h, &area, &ow, &oh, 100, 100, 2, 2, 2, 2, 1, 1, &l, &t, &r, &b, nullptr),
            0);
  EXPECT_EQ(ow, w - 16);
  EXPECT_EQ(oh, h - 16);
  EXPECT_EQ(area[0], src[8 * w + 8]);
  // The last pixel kept is at row h - 9 and column w - 9: eight are cut, and counting starts at 0.
  EXPECT_EQ(area[ow * oh - 1], src[(h - 9) * w + w - 9]);
  FreeImg(area);
}

// ---- background marking ----

// A dark backing with one bright document.
Img Page(int w, int h, int back, int doc, int x0, int y0, int x1, int y1) {
  // The document covers x0 to x1 - 1 and y0 to y1 - 1; the end coordinates are left out.
  Img p(size_t(w) * h, static_cast<unsigned char>(back));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) p[size_t(y) * w + x] = static_cast<unsigned char>(doc);
  return p;
}

TEST(MCDMarkBackground, BlackBackingMarksTheDocument) {
  const int w = 60, h = 50;
  const Img p = Page(w, h, 10, 200, 15, 12, 45, 40);
  NIDATA ni = Ni(4, 0);
  // The result has a frame of one pixel on every side, hence w + 2 and h + 2. Starting from 77
  // shows that the frame is really written as 0.
  Img framed((w + 2) * (h + 2), 77);
  int bg = -1;
  unsigned up = 7, lo = 7;
  ASSERT_EQ(MCDMarkBackground(p.data(), w, h, framed.data(), 0, 0, &bg, &ni, &up, &lo, 0), 0);
  EXPECT_EQ(bg, 10);  // 21 samples of 10 over 20
  EXPECT_EQ(up, 7u);  // not written on a black backing
  int bad = 0;
  for (int y = 0; y < h + 2; ++y)
    for (int x = 0; x < w + 2; ++x) {
      // Shifts from framed to page coordinates; frame pixels become -1, w or h and so fall outside
      // the document.
      const int cx = x - 1, cy = y - 1;
      bool in = cx >= 15 && cx < 45 && cy >= 12 && cy < 40;
      // the clean-up clears the four corners (five zero neighbours each)
      if ((cx == 15 || cx == 44) && (cy == 12 || cy == 39)) in = false;
      bad += framed[size_t(y) * (w + 2) + x] != (in ? 255 : 0);
    }
  EXPECT_EQ(bad, 0);
}

TEST(MCDMarkBackground, GrayBackingSetsUpperAndLowerLevels) {
  const int w = 80, h = 70;
  Img p = Page(w, h, 100, 220, 20, 20, 60, 50);
  for (int y = 59; y < 62; ++y)
    for (int x = 30; x < 40; ++x) p[size_t(y) * w + x] = 40;  // a dark bar on the backing
  NIDATA ni = Ni(4, 100);
  Img framed((w + 2) * (h + 2), 0);
  int bg = -1;
  unsigned up = 0, lo = 0;
  ASSERT_EQ(MCDMarkBackground(p.data(), w, h, framed.data(), 0, 0, &bg, &ni, &up, &lo, 0), 0);
  EXPECT_EQ(bg, 100);
  EXPECT_EQ(up, 120u);  // the valley 5 above is nearer than 8: t + 20
  EXPECT_EQ(lo, 80u);
  // Framed coordinates are one more than page coordinates: 31, 31 is page pixel 30, 30 in the
  // document, and column 35, row 61 is page pixel 34, 60 in the bar. Pixels brighter and darker
  // than the backing are both marked.
  EXPECT_EQ(framed[size_t(31) * (w + 2) + 31], 255);  // document
  EXPECT_EQ(framed[size_t(61) * (w + 2) + 35], 255);  // dark bar
  EXPECT_EQ(framed[size_t(5) * (w + 2) + 5], 0);      // backing
}

TEST(MCDMarkBackground, IdCardFlagRaisesTheThresholdOnFilledPages) {
  // more than 30000 pixels at or above (V + 128) / 2: a gray 50 patch on the
  // backing is document without the flag and backing with it
  const int w = 250, h = 220;
  // The document has 205 x 180 = 36900 pixels, above the 30000 needed. On the black backing the
  // raised threshold is (10 + 128) / 2 = 69, so the patch at 50 falls below it.
  Img p = Page(w, h, 10, 200, 20, 20, 225, 200);
  for (int y = 205; y < 215; ++y)
    for (int x = 100; x < 140; ++x) p[size_t(y) * w + x] = 50;
  for (int backing : {0, 100}) {
    // The page is changed in place, so the black backing has to come first in the loop. Just the
    // pixels at 10 become 100; the patch stays at 50 and the document at 200.
    if (backing != 0)
      for (auto& v : p) v = v == 10 ? 100 : v;
    NIDATA ni = Ni(4, backing);
    for (int id : {0, 1}) {
      Img framed((w + 2) * (h + 2), 0);
      int bg = -1;
      unsigned up = 0, lo = 0;
      ASSERT_EQ(MCDMarkBackground(p.data(), w, h, framed.data(), 0, id, &bg, &ni, &up, &lo, 0), 0);
      EXPECT_EQ(bg, backing == 0 ? 10 : 100) << id;
      EXPECT_EQ(framed[size_t(101) * (w + 2) + 101], 255);
      // Framed row 211 and column 121 are page row 210 and column 120, in the middle of the patch.
      const int patch = framed[size_t(211) * (w + 2) + 121];
      if (backing == 0) {
        EXPECT_EQ(patch, id ? 0 : 255) << id;
      }
      if (backing != 0) {
        // gray backing: the flag adds 10 to the level the bands start from
        EXPECT_EQ(up, id ? 130u : 120u) << id;
        // the lower valley at 95 lies 15 below 110: kept; 5 below 100 is not
        EXPECT_EQ(lo, id ? 95u : 80u) << id;
      }
    }
  }
}

TEST(MCDMarkBackground, NoBackgroundFound) {
  NIDATA ni = Ni(4, 0);
  int bg = -1;
  unsigned up = 0, lo = 0;
  {
    // no edge of 31 levels, no dark level with more than 2000 pixels
    const int w = 60, h = 60;
    // The page is one flat level, so neither the edge search nor the search for a dark level finds
    // anything. The 9 in the frame and the -1 in bg must survive the return of 1.
    const Img p(w * h, 200);
    Img framed((w + 2) * (h + 2), 9);
    EXPECT_EQ(MCDMarkBackground(p.data(), w, h, framed.data(), 0, 0, &bg, &ni, &up, &lo, 0), 1);
    EXPECT_EQ(framed[0], 9);  // nothing marked
    EXPECT_EQ(bg, -1);
  }
  // the fallback histogram leaves out the last pixel: 2001 pixels of level 3,
  // the last one among them, are 2000 to it; 2002 are enough
  for (int dark : {2001, 2002}) {
    const int w = 50, h = 50;
    Img p(w * h, 30);  // 27 levels apart: no edge
    // The dark pixels fill the end of the buffer, so the last pixel of the page is always one of
    // them.
    for (int i = w * h - dark; i < w * h; ++i) p[i] = 3;
    Img framed((w + 2) * (h + 2), 0);
    const int rc = MCDMarkBackground(p.data(), w, h, framed.data(), 0, 0, &bg, &ni, &up, &lo, 0);
    EXPECT_EQ(rc, dark == 2001 ? 1 : 0) << dark;
    if (rc == 0) {
      EXPECT_EQ(bg, 18);  // average 3 + 5; the peak at 3 gives 3 + 15
    }
  }
}

TEST(MCDMarkBackground, AreaBelow13PixelsReturnsAtOnce) {
  NIDATA ni = Ni(4, 0);
  for (int w : {12, 13}) {
    // no complete scan; the fallback finds level 10 in either size
    const int h = 250;
    // The backing has 12 x 210 = 2520 or 13 x 210 = 2730 pixels at level 10, more than 2000 either
    // way, so the size alone decides the result.
    const Img p = Page(w, h, 10, 200, 0, 100, w, 140);
    Img framed((w + 2) * (h + 2), 0);
    int bg = -1;
    unsigned up = 0, lo = 0;
    EXPECT_EQ(MCDMarkBackground(p.data(), w, h, framed.data(), 0, 0, &bg, &ni, &up, &lo, 0), w < 13 ? 1 : 0) << w;
    // The same buffer is read with width and height swapped, which keeps the number of pixels per
    // level and the framed size. The limit of 13 thus holds for the height as well.
    EXPECT_EQ(MCDMarkBackground(p.data(), h, w, framed.data(), 0, 0, &bg, &ni, &up, &lo, 0), w < 13 ? 1 : 0) << w;
  }
  Img framed(4);
  int bg;
  unsigned up, lo;
  EXPECT_EQ(MCDMarkBackground(nullptr, 20, 20, framed.data(), 0, 0, &bg, &ni, &up, &lo, 0), 3);
}

// ---- closing ----

Img RefDilate(const Img& s, int w, int h) {
  Img d(s.size());
  auto inside = [&](int x, int y) { return x >= 2 && y >= 2 && x < w - 2 && y < h - 2; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d[size_t(y) * w + x] = inside(x, y) ? 0 : s[size_t(y) * w + x];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (inside(x, y) && s[size_t(y) * w + x] == 255) {
        d[size_t(y) * w + x] = 255;
        d[size_t(y) * w + x - 1] = d[size_t(y) * w + x + 1] = 255;
        d[size_t(y - 1) * w + x] = d[size_t(y + 1) * w + x] = 255;
      }
  return d;
}

// Besides 255 and 0, about 3 percent of the pixels are 128: for percent 20 the draws 0 to 19 give
// 255 and 20 to 22 give 128. They show whether a value that is set but not 255 is wrongly spread.
Img Marking(int w, int h, int percent) {
  Img m(size_t(w) * h);
  for (auto& v : m) {
    const unsigned r = Next() % 100;
    v = r < unsigned(percent) ? 255 : (r < unsigned(percent) + 3 ? 128 : 0);
  }
  return m;
}

TEST(MCDClosing, SinglePixelAndRunOfThree) {
  const int w = 9, h = 9;
  Img s(w * h, 0), d(w * h, 7);
  s[4 * w + 4] = 255;
  ASSERT_EQ(MCDDilation(s.data(), w, h, d.data()), 0);
  int on = 0;
  for (auto v : d) on += v == 255;
  // The five are the pixel and its four direct neighbours; diagonal neighbours stay 0.
  EXPECT_EQ(on, 5);
  for (int k : {4 * w + 3, 4 * w + 4, 4 * w + 5, 3 * w + 4, 5 * w + 4}) EXPECT_EQ(d[k], 255);
  // an interior pixel at the edge of the interior reaches the border
  Img s2(w * h, 0), d2(w * h);
  s2[2 * w + 2] = 255;
  s2[0] = 255;  // a border 255 stays but spreads nothing
  MCDDilation(s2.data(), w, h, d2.data());
  EXPECT_EQ(d2[1 * w + 2], 255);
  EXPECT_EQ(d2[2 * w + 1], 255);
  EXPECT_EQ(d2[0], 255);
  EXPECT_EQ(d2[1], 0);

  struct Run {
    int x0, len, left;  // left: pixels kept
  };
  // A run clear of the edges loses both ends: columns 3 to 5 keep one pixel, and runs of one or
  // two vanish. The runs that begin at column 2 or 0, or end at column 8, lose one pixel, so 0 to
  // 3 keeps three and 4 to 8 keeps four.
  for (const Run& r : {Run{3, 3, 1}, Run{3, 2, 0}, Run{3, 1, 0}, Run{2, 3, 2}, Run{0, 4, 3}, Run{4, 5, 4}}) {
    Img e(w * h, 0), o(w * h);
    for (int x = r.x0; x < r.x0 + r.len; ++x) e[4 * w + x] = 255;
    ASSERT_EQ(MCDErosion(e.data(), w, h, o.data()), 0);
    int kept = 0;
    for (auto v : o) kept += v == 255;
    EXPECT_EQ(kept, r.left) << r.x0 << "+" << r.len;
  }
  // vertical runs are not eroded
  Img e(w * h, 0), o(w * h);
  // The block is three columns wide, so the middle column has set pixels on both sides. It must
  // survive in rows 2 and 6 too, where nothing is set above or below.
  for (int y = 2; y < 7; ++y) e[y * w + 4] = e[y * w + 5] = e[y * w + 6] = 255;
  MCDErosion(e.data(), w, h, o.data());
  for (int y = 2; y < 7; ++y) EXPECT_EQ(o[y * w + 5], 255);
}

TEST(MCDClosing, SmallImagesAreCopied) {
  // One side of 4 is enough for a plain copy, whatever the other side is. The outputs start at 1,
  // a value Marking does not produce, so a pixel that was not written shows.
  for (auto [w, h] : {std::pair{4, 9}, std::pair{9, 4}, std::pair{1, 1}, std::pair{4, 4}}) {
    const Img s = Marking(w, h, 50);
    Img d(s.size(), 1), e(s.size(), 1);
    ASSERT_EQ(MCDDilation(s.data(), w, h, d.data()), 0);
    ASSERT_EQ(MCDErosion(s.data(), w, h, e.data()), 0);
    EXPECT_EQ(d, s) << w << "x" << h;
    EXPECT_EQ(e, s);
  }
  EXPECT_EQ(MCDDilation(nullptr, 5, 5, nullptr), 3);
  EXPECT_EQ(MCDErosion(nullptr, 5, 5, nullptr), 3);
}

TEST(MCDClosing, DilationMatchesScatterForm) {
  // The densities go from isolated pixels to crowded ones, where the spread of neighbouring pixels
  // overlaps.
  for (int pct : {2, 20, 60}) {
    const int w = 83, h = 57;
    const Img s = Marking(w, h, pct);
    Img d(s.size());
    MCDDilation(s.data(), w, h, d.data());
    EXPECT_EQ(d, RefDilate(s, w, h)) << pct;
  }
}

// ---- threads ----

TEST(MCDPrepare, OneVersusEightThreads) {
  const int w = 301, h = 217;
  Img page(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The page is drawn once, before the loop, so both runs read the same noise: 190 to 209 on
        // the document and 12 to 31 around it.
        const bool doc = x > 40 && x < 250 && y > 30 && y < 180;
        page[(size_t(y) * w + x) * 3 + c] = static_cast<unsigned char>((doc ? 190 : 12) + Next() % 20);
      }
  NIDATA ni = Ni(4, 0);
  Img results[2];
  int n = 0;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    Img gray(size_t(w) * h);
    ASSERT_EQ(MCDRGBToGray(page.data(), w, h, gray.data(), &ni, 0, nullptr, 0), 0);
    unsigned char* scaled = nullptr;
    uint64_t sw, sh;
    double rX, rY;
    // The two resolutions differ, so each direction has its own ratio, 1.5 and 1.3.
    ASSERT_EQ(MCDScaleImage(gray.data(), w, h, 150, 130, &scaled, &sw, &sh, &rX, &rY, nullptr), 0);
    unsigned char* area = nullptr;
    uint64_t aw, ah;
    double l, t, r, b;
    ASSERT_EQ(MCDReduceTestArea(scaled, sw, sh, &area, &aw, &ah, 100, 100, 2, 2, 2, 2, 1, 1, &l, &t, &r, &b, nullptr),
              0);
    // From here on the images include the frame, so dilation and erosion get aw + 2 and ah + 2.
    Img marked((aw + 2) * (ah + 2)), dil(marked.size()), ero(marked.size());
    int bg;
    unsigned up, lo;
    ASSERT_EQ(MCDMarkBackground(area, aw, ah, marked.data(), 0, 0, &bg, &ni, &up, &lo, 0), 0);
    ASSERT_EQ(MCDDilation(marked.data(), aw + 2, ah + 2, dil.data()), 0);
    ASSERT_EQ(MCDErosion(dil.data(), aw + 2, ah + 2, ero.data()), 0);
    // The results of the stages are joined into one buffer, so a difference in any of them fails
    // the single comparison at the end. The reduced area and the dilation are not stored; they
    // count through the stages that read them.
    Img all = gray;
    all.insert(all.end(), scaled, scaled + sw * sh);
    all.insert(all.end(), marked.begin(), marked.end());
    all.insert(all.end(), ero.begin(), ero.end());
    results[n++] = all;
    FreeImg(scaled);
    FreeImg(area);
  }
  // The thread count outlives the test, so it is set to the number of processors for the tests
  // that run afterwards.
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
