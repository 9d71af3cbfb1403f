// Corner kit, fixed margins and the two result holders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cropdeskew/cdccorner.h"
#include "cropdeskew/cdcholders.h"

namespace {

// The card holder keeps a flag and a value, and its getter returns the flag as 0 or 1: storing 5
// reads back as 1. The value is handed out only while the flag is set. The fixed-size holder has
// no flag, just two integers that clearing turns to zero.
TEST(CdcHolders, SetGetClear) {
  cdcClearIDCardResult();
  int v = 77;
  EXPECT_EQ(cdcGetIDCardResult(&v), 0);
  EXPECT_EQ(v, 77);  // not written while clear
  cdcSetIDCardResult(5, 40);
  EXPECT_EQ(cdcGetIDCardResult(nullptr), 1);
  EXPECT_EQ(cdcGetIDCardResult(&v), 1);
  EXPECT_EQ(v, 40);
  // A zero flag counts as clear, even though a value of 99 comes with it.
  cdcSetIDCardResult(0, 99);
  EXPECT_EQ(cdcGetIDCardResult(&v), 0);
  // The holder is set again first, so that the 0 read afterwards is due to the clear call.
  cdcSetIDCardResult(1, 12);
  cdcClearIDCardResult();
  EXPECT_EQ(cdcGetIDCardResult(nullptr), 0);

  // Starting from 1 proves that the getter writes the zeros, unlike the card getter, which leaves
  // its output alone while clear.
  int a = 1, b = 1;
  cdcClearFixedSizeResult();
  cdcGetFixedSizeResult(&a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  cdcSetFixedSizeResult(-3, 7);
  // Either output may be null, so the two values can be fetched separately.
  cdcGetFixedSizeResult(&a, nullptr);
  cdcGetFixedSizeResult(nullptr, &b);
  EXPECT_EQ(a, -3);
  EXPECT_EQ(b, 7);
  cdcClearFixedSizeResult();
  cdcGetFixedSizeResult(&a, &b);
  EXPECT_EQ(a + b, 0);
}

// ---- cut corners of the output mask ----

TEST(CdcCutCorners, MaskCases) {
  const int W = 400, H = 300;
  std::vector<uint8_t> mask(size_t(W) * H, 255);
  int cut = 7;
  ASSERT_EQ(cdcDetectOutOfDocumentCorners(&cut, mask.data(), W, H, W, 57, 57, 0.8), 1);
  EXPECT_EQ(cut, 0);
  // Each corner in turn: a 1 (backing-like) triangle of legs 0.7 of the page's 100 dpi.
  for (int corner = 0; corner < 4; ++corner) {
    // The mask is made whole again for each corner, otherwise the triangles of earlier corners
    // would still count.
    std::fill(mask.begin(), mask.end(), 255);
    for (int k = 0; k < 70; ++k)
      for (int x = 0; x < 70 - k; ++x) {
        // Bit 1 of corner selects the bottom and bit 0 the right. For corner 3 the triangle's
        // first pixel, k = 0 and x = 0, lands on row 299, column 399.
        const int yy = corner >= 2 ? H - 1 - k : k, xx = (corner & 1) ? W - 1 - x : x;
        // Corner 0 is painted with 0 and the others with 1, because both mask values have to count
        // as cut away.
        mask[size_t(yy) * W + xx] = corner == 0 ? 0 : 1;
      }
    ASSERT_EQ(cdcDetectOutOfDocumentCorners(&cut, mask.data(), W, H, W, 57, 57, 0.8), 1);
    EXPECT_EQ(cut, 1) << corner;
  }
  // A small nick stays below the threshold.
  std::fill(mask.begin(), mask.end(), 255);
  // The nick has 20 * 21 / 2 = 210 pixels, about 13 % of the 1653 in a triangle with legs of 57,
  // far from the 0.8 asked for.
  for (int k = 0; k < 20; ++k)
    for (int x = 0; x < 20 - k; ++x) mask[size_t(k) * W + x] = 0;
  ASSERT_EQ(cdcDetectOutOfDocumentCorners(&cut, mask.data(), W, H, W, 57, 57, 0.8), 1);
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(cdcDetectOutOfDocumentCorners(nullptr, mask.data(), W, H, W, 57, 57, 0.8), -2);
  EXPECT_EQ(cdcDetectOutOfDocumentCorners(&cut, nullptr, W, H, W, 57, 57, 0.8), -2);
  EXPECT_EQ(cdcDetectOutOfDocumentCorners(&cut, mask.data(), W, H, 0, 57, 57, 0.8), -2);
  // Legs larger than the page are limited to it.
  std::fill(mask.begin(), mask.end(), 0);
  // Only the return code matters here: legs of 5000 on a 10 x 10 area must not lead to reads
  // outside the mask.
  ASSERT_EQ(cdcDetectOutOfDocumentCorners(&cut, mask.data(), 10, 10, W, 5000, 5000, 0.8), 1);
}

// ---- border colour ----

TEST(CdcCornerKit, BorderColourClearsFlagsWhenDark) {
  // The limits passed below come to 18 lines and 85 pixels per line. So 18 dark lines clear the
  // flags, while 17 leave them as they were.
  const int lines = 20, length = 100;
  struct Case {
    int darkLines;
    int expect;
  } cases[] = {{18, 0}, {17, 1}, {20, 0}, {0, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> img(size_t(lines) * length, 200);
    // A dark line has 90 pixels of 30 and 10 of 68. The 90 alone already exceed the 85 needed.
    for (int i = 0; i < c.darkLines; ++i)
      for (int j = 0; j < length; ++j) img[size_t(i) * length + j] = (j % 10 == 0) ? 68 : 30;
    // The function clears these flags but is not asked to set them, so they must start at 1.
    int f1 = 1, f2 = 1;
    ASSERT_EQ(cdcCheckBorderColor(&f1, &f2, img.data(), 1, nullptr, lines, length, length, 0.8, 1, 0, 0,
                                  int(0.9 * lines + 0.5), int(0.85 * length + 0.5)),
              1);
    EXPECT_EQ(f1, c.expect) << c.darkLines;
    EXPECT_EQ(f2, c.expect) << c.darkLines;
  }
  int f1 = 1, f2 = 1;
  uint8_t px[3] = {0, 0, 0};
  // Three channels need the channel positions, so null is refused. With zero lines the next call
  // returns 1 in spite of the same null.
  EXPECT_EQ(cdcCheckBorderColor(&f1, &f2, px, 3, nullptr, 1, 1, 3, 0.8, 3, 0, 0, 1, 1), -2);
  EXPECT_EQ(cdcCheckBorderColor(&f1, &f2, px, 3, nullptr, 0, 1, 3, 0.8, 3, 0, 0, 1, 1), 1);
}

// ---- corner profile ----

// Gray page, paper 220, dark backing 20 in a quarter circle of radius r at the top-left.
std::vector<uint8_t> RoundCornerPage(int W, int H, int r) {
  std::vector<uint8_t> img(size_t(W) * H, 220);
  for (int y = 0; y < r; ++y)
    for (int x = 0; x < r; ++x) {
      // Distances are taken from pixel centres to the circle's centre at (r, r). With r = 40,
      // pixel (0, 0) gives 2 * 39.5^2 = 3120.5, more than 1600, and becomes backing.
      const double dx = r - x - 0.5, dy = r - y - 0.5;
      if (dx * dx + dy * dy > double(r) * r) img[size_t(y) * W + x] = 20;
    }
  return img;
}

TEST(CdcCornerKit, ProfileOfRoundCornerAndFullBorder) {
  const int W = 600, H = 400, res = 300, range = 48, halo = 120;
  // The profile has a margin of halo entries on both sides. With prof pointing past the first one,
  // indices -120 to 167 are valid.
  std::vector<int> buf(range + 2 * halo);
  int* prof = buf.data() + halo;
  auto img = RoundCornerPage(W, H, 40);
  int detected = 0;
  // The steps 1 and W make each profile line an image column, counted from the left, with its
  // depth measured downward from the top edge.
  ASSERT_EQ(cdcDetectCornerOfImage(&detected, 1, prof, img.data(), 1, nullptr, W, H, 1, W, res, res, range,
                                   halo, range, halo),
            1);
  EXPECT_EQ(detected, 1);
  // Line 0 of a radius-40 corner is about 40 - sqrt(40^2 - 39.5^2) = 33.7 deep.
  EXPECT_NEAR(prof[0], 34, 2);
  EXPECT_EQ(prof[45], 0);
  // Going away from the corner the depth should fall; one pixel of rise is allowed for rounding.
  for (int i = 1; i < range; ++i) EXPECT_LE(prof[i], prof[i - 1] + 1) << i;
  for (int i = -halo; i < range + halo; ++i) EXPECT_LE(prof[i], range);

  // A dark band along the whole top edge: every line full depth, no corner.
  std::vector<uint8_t> band(size_t(W) * H, 220);
  // The band's 200 rows go deeper than range + halo = 168, so no line meets paper within that
  // depth.
  memset(band.data(), 20, size_t(W) * 200);
  detected = 0;
  // Filling the block with 5 shows that a failed detection zeroes the whole profile, margins
  // included.
  std::fill(buf.begin(), buf.end(), 5);
  ASSERT_EQ(cdcDetectCornerOfImage(&detected, 1, prof, band.data(), 1, nullptr, W, H, 1, W, res, res, range,
                                   halo, range, halo),
            1);
  EXPECT_EQ(detected, 0);
  for (int v : buf) EXPECT_EQ(v, 0);
  // Too few lines for width + margin + 0.02 inch.
  EXPECT_EQ(cdcDetectCornerOfImage(&detected, 1, prof, img.data(), 1, nullptr, range + halo + 5, H, 1, W, res,
                                   res, range, halo, range, halo),
            -2);
  EXPECT_EQ(cdcDetectCornerOfImage(&detected, 1, prof, img.data(), 1, nullptr, W, H, 1, W, 0, res, range, halo,
                                   range, halo),
            -2);
}

// ---- filters ----

TEST(CdcCornerKit, Filters) {
  // Ten entries with a margin of 4 on each side, so f[-4] to f[13] may be written.
  std::vector<int> buf(10 + 2 * 4);
  int* f = buf.data() + 4;
  // Without a profile the shape follows from the width and depth given: a round filter starts at
  // the full depth of 10 and falls to 0.
  ASSERT_EQ(cdcCreateCornerFilter(1, f, nullptr, 10, 4, 10, 1, 1), 1);
  EXPECT_EQ(f[0], 10);
  EXPECT_EQ(f[9], 0);
  // The left margin repeats entry 0 instead of continuing the curve.
  EXPECT_EQ(f[-4], 10);
  for (int i = 1; i < 10; ++i) EXPECT_LE(f[i], f[i - 1]);
  ASSERT_EQ(cdcCreateCornerFilter(2, f, nullptr, 10, 4, 20, 1, 1), 1);
  // The straight cut drops by 20 / 10 = 2 per entry: 20, 18, 16 and so on down to 2 at the last
  // one.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f[i], 20 - int(i * 20.0 / 10 + 0.5)) << i;
  // Type 0 has no shape. Its zeros must also replace what the straight filter left in the margins.
  ASSERT_EQ(cdcCreateCornerFilter(0, f, nullptr, 10, 4, 20, 1, 1), 1);
  for (int v : buf) EXPECT_EQ(v, 0);
  EXPECT_EQ(cdcCreateCornerFilter(3, f, nullptr, 10, 4, 20, 1, 1), -2);
  EXPECT_EQ(cdcCreateCornerFilter(1, nullptr, nullptr, 10, 4, 20, 1, 1), -2);
  // From a profile: a rounded corner's area gives its radius.
  std::vector<int> pbuf(48 + 16, 0);
  int* prof = pbuf.data() + 8;
  for (int i = 0; i < 30; ++i) {
    const double dx = 30 - i - 0.5;
    prof[i] = int(30 - std::sqrt(std::max(0.0, 900 - dx * dx)) + 0.5);
  }
  std::vector<int> fb(48 + 16, -1);
  ASSERT_EQ(cdcCreateCornerFilter(1, fb.data() + 8, prof, 48, 8, 48, 12, 12), 1);
  long S = 0;
  for (int i = 0; i < 48; ++i) S += prof[i];
  // The area grows with the square of the radius, hence the root. The profile above sums to 193,
  // which gives sqrt(674.5) = 25.97 and so a radius of 26, a little under the 30 it was drawn
  // with.
  const int r = int(std::sqrt(3.49485 * S) + 0.5);  // the filter's radius from the area
  EXPECT_EQ(fb[8], r);
  EXPECT_EQ(fb[7], r);  // the left margin repeats entry 0
  for (int i = r; i < 48 + 8; ++i) EXPECT_EQ(fb[8 + i], 0) << i;
}

TEST(CdcCornerKit, CheckCorner) {
  const int W = 48;
  std::vector<int> fbuf(W + 16, 0), pbuf(W + 16, 0);
  int* f = fbuf.data() + 8;
  int* p = pbuf.data() + 8;
  ASSERT_EQ(cdcCreateCornerFilter(1, f, nullptr, 30, 8, 30, 1, 1), 1);
  // The profile is an exact copy of the filter, the best match there can be, so this corner has to
  // pass.
  for (int i = 0; i < W; ++i) p[i] = i < 30 ? f[i] : 0;
  int checked = 0;
  ASSERT_EQ(cdcCheckCorner(&checked, 1, p, W, W, f, 3, 3, 1.0, 6, 6, 3, 3, 70, 80), 1);
  // Depths that grow away from the corner, 0, 0, 1, 1 up to 23, are the reverse of a cut corner.
  EXPECT_EQ(checked, 1);
  // An increasing profile is rejected by the shape test.
  for (int i = 0; i < W; ++i) p[i] = i / 2;
  checked = 0;
  ASSERT_EQ(cdcCheckCorner(&checked, 1, p, W, W, f, 3, 3, 1.0, 6, 6, 3, 3, 70, 80), 1);
  EXPECT_EQ(checked, 0);
  // A zero filter with no depth range has no area: no match, no fault.
  std::fill(fbuf.begin(), fbuf.end(), 0);
  for (int i = 0; i < W; ++i) p[i] = 5;
  checked = 0;
  ASSERT_EQ(cdcCheckCorner(&checked, 0, p, W, W, f, 0, 0, 1.0, 0, 0, 0, 0, 70, 80), 1);
  EXPECT_EQ(checked, 0);
  // Shifts beyond the filter's margin read the margin's values, not memory.
  std::vector<int> tight(W);
  // This filter has exactly 48 entries and no margin around it, so using a shift of 100 as an
  // index would leave the vector.
  for (int i = 0; i < W; ++i) tight[i] = std::max(0, 20 - i);
  ASSERT_EQ(cdcCheckCorner(&checked, 2, p, W, W, tight.data(), 0, 0, 1.0, 100, 2, 0, 0, 70, 80), 1);
  EXPECT_EQ(cdcCheckCorner(nullptr, 2, p, W, W, f, 0, 0, 1.0, 1, 1, 0, 0, 70, 80), -2);
}

TEST(CdcCornerKit, FillCorner) {
  const int W = 20, H = 10;
  std::vector<uint8_t> img(size_t(W) * H * 3, 100);
  // The 12 goes beyond the depth limit of 8 passed below and has to be cut to it; the 0 leaves its
  // line unpainted.
  std::vector<int> prof = {5, 4, 12, 0, 2};
  const uint8_t col[3] = {1, 2, 3};
  // Bottom-right corner: lines run leftward, pixels upward.
  uint8_t* corner = img.data() + (size_t(H - 1) * W + W - 1) * 3;
  ASSERT_EQ(cdcFillCornerOfImage(prof.data(), corner, 3, W, 8, -3, -W * 3, 5, col, 0), 1);
  for (int i = 0; i < W; ++i)
    for (int j = 0; j < H; ++j) {
      // Here i counts lines leftward and j pixels upward from the bottom-right corner, matching
      // the negative steps of the call.
      const uint8_t* px = img.data() + (size_t(H - 1 - j) * W + (W - 1 - i)) * 3;
      const int want = i < 5 ? std::min(prof[i], 8) : 0;
      if (j < want)
        EXPECT_TRUE(px[0] == 1 && px[1] == 2 && px[2] == 3) << i << "," << j;
      else
        EXPECT_EQ(px[0], 100) << i << "," << j;
    }
  // Radius 1 smooths with the end values repeated.
  std::vector<uint8_t> g(size_t(W) * H, 200);
  // With the ends repeated, the averages are (6 + 6 + 0) / 3, (6 + 0 + 6) / 3 and (0 + 6 + 6) / 3,
  // all 4. They go to out, apart from the input shape.
  std::vector<int> shape = {6, 0, 6}, out(3, -1);
  const uint8_t v = 9;
  ASSERT_EQ(cdcFillFixedCornerOfImage(shape.data(), out.data(), g.data(), 1, W, H, 1, W, 3, &v, 1), 1);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(out[2], 4);
  EXPECT_EQ(cdcFillCornerOfImage(nullptr, g.data(), 1, W, H, 1, W, 3, &v, 0), -2);
}

// ---- fixed margins ----

NIDATA Record(int bits, int width, int height, int bpl, int l, int t, int r, int b) {
  NIDATA ni;
  // Zeroing the record gives each field not set below a known value; some tests rely on a
  // background of 0.
  memset(&ni, 0, sizeof ni);
  ni.InImage.BitsPerPixel = uint8_t(bits);
  ni.InImage.Pixel = uint32_t(width);
  ni.InImage.Line = uint32_t(height);
  ni.InImage.BytesPerLine = uint32_t(bpl);
  ni.OutImage.Edge.Left = uint16_t(l);
  ni.OutImage.Edge.Top = uint16_t(t);
  ni.OutImage.Edge.Right = uint16_t(r);
  ni.OutImage.Edge.Bottom = uint16_t(b);
  return ni;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // Since 37 is odd, the bytes repeat only after 256 steps, so data copied from a slightly wrong
  // place shows up.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + 11);
  return v;
}

TEST(CdcEdgeCleanup, PlainCopyAndUnsupportedDepths) {
  for (int bits : {8, 16}) {
    auto src = Pattern(50 * 10);
    std::vector<uint8_t> dst(src.size(), 0);
    // The 8-bit record has no margins, while the 16-bit one asks for 3 at left and top. Both must
    // come out as plain copies, so margins have no effect at 16 bits.
    NIDATA ni = Record(bits, bits == 8 ? 50 : 25, 10, 50, bits == 8 ? 0 : 3, bits == 8 ? 0 : 3, 0, 0);
    long st = 5;
    EXPECT_EQ(DoEdgeCleanup(src.data(), dst.data(), &ni, &st), 0);
    EXPECT_EQ(dst, src);
    EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), uint32_t(ni.InImage.Pixel));
    EXPECT_EQ(uint32_t(ni.OutImage.ImageHeight), 10u);
  }
}

TEST(CdcEdgeCleanup, GrayMarginsTooWide) {
  auto src = Pattern(1000 * 4);
  // Left and right add up to 1200 of 1000 pixels, so the margins overlap and no pixel is kept, not
  // even in the middle rows.
  NIDATA ni = Record(8, 1000, 4, 1000, 600, 1, 600, 1);
  ni.OutImage.Gray.BackgroundOut = 201;
  long st = 0;
  EXPECT_EQ(DoEdgeCleanup(src.data(), src.data(), &ni, &st), 0);  // in place
  for (uint8_t v : src) EXPECT_EQ(v, 201);
  EXPECT_EQ(int(ni.OutImage.Edge.Left), 600);  // the record keeps its margins
}

TEST(CdcEdgeCleanup, BilevelVectors) {
  // Left = 3, fill 1-bits: top three bits of byte 0 set, the rest kept.
  {
    std::vector<uint8_t> src(8 * 4, 0x00);
    std::vector<uint8_t> dst(src.size());
    NIDATA ni = Record(1, 64, 4, 8, 3, 0, 0, 0);
    // 0x80 selects 1-bits as fill, as 0xFF does further down; the 0 left by Record selects 0-bits.
    ni.OutImage.BW.BackgroundOut = 0x80;
    ASSERT_EQ(DoEdgeCleanup(src.data(), dst.data(), &ni, nullptr), 0);
    for (int y = 0; y < 4; ++y) {
      // The leftmost pixel is the highest bit, so three pixels give 11100000, or 0xE0.
      EXPECT_EQ(dst[size_t(y) * 8], 0xE0);
      for (int x = 1; x < 8; ++x) EXPECT_EQ(dst[size_t(y) * 8 + x], 0);
    }
    EXPECT_EQ(int(ni.OutImage.BW.BytesPerLine), 8);
  }
  // Right = 10, fill 0: last byte 0, two lowest bits of the one before cleared.
  {
    std::vector<uint8_t> src(8 * 3, 0xFF);
    NIDATA ni = Record(1, 64, 3, 8, 0, 0, 10, 0);
    ASSERT_EQ(DoEdgeCleanup(src.data(), src.data(), &ni, nullptr), 0);
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(src[size_t(y) * 8 + 7], 0x00);
      // Of the 10 pixels, 8 fill the last byte and 2 take the low bits here: 11111100 is 0xFC.
      EXPECT_EQ(src[size_t(y) * 8 + 6], 0xFC);
      EXPECT_EQ(src[size_t(y) * 8 + 5], 0xFF);
    }
  }
}

TEST(CdcEdgeCleanup, BilevelOddWidthGetsItsWholeRightMargin) {
  // 1001 pixels in lines of 128 bytes (1024 bits): the right margin ends at
  // pixel 1000, the padding keeps its bits.
  const int W = 1001, H = 3, bpl = 128;
  std::vector<uint8_t> src(size_t(bpl) * H, 0x00);
  NIDATA ni = Record(1, W, H, bpl, 0, 0, 5, 0);
  ni.OutImage.BW.BackgroundOut = 0xFF;
  ASSERT_EQ(DoEdgeCleanup(src.data(), src.data(), &ni, nullptr), 0);
  // Pixel 996, the first of the margin (1001 - 5), is in byte 124 at shift 7 - 4 = 3.
  auto bit = [&](int y, int x) { return (src[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1; };
  for (int y = 0; y < H; ++y) {
    for (int x = 990; x < 996; ++x) EXPECT_EQ(bit(y, x), 0) << x;
    for (int x = 996; x < 1001; ++x) EXPECT_EQ(bit(y, x), 1) << x;
    for (int x = 1001; x < 1024; ++x) EXPECT_EQ(bit(y, x), 0) << x;
  }
  // A margin ending on a byte boundary leaves the byte after it alone; the
  // buffer ends with the last row, so a stray write would be out of bounds.
  std::vector<uint8_t> tight(8 * 2, 0x00);
  // A left margin of 64 covers exactly the 8 bytes of a row and has no partial byte at its end.
  NIDATA n2 = Record(1, 64, 2, 8, 64, 0, 0, 0);
  n2.OutImage.BW.BackgroundOut = 0x80;
  ASSERT_EQ(DoEdgeCleanup(tight.data(), tight.data(), &n2, nullptr), 0);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(tight[size_t(y) * 8 + 3], 0xFF);
}

TEST(CdcEdgeCleanup, ColourMargins) {
  for (int bits : {24, 32}) {
    for (int xrgb : {0, 1}) {
      // Three-byte pixels have no spare byte in front of the colours, so this combination does not
      // exist.
      if (bits == 24 && xrgb) continue;
      // Four padding bytes per line make the stride differ from the pixel width, which exposes
      // code that mixes them up.
      const int bpp = bits / 8, W = 12, H = 9, bpl = W * bpp + 4;
      auto src = Pattern(size_t(bpl) * H);
      std::vector<uint8_t> dst(src.size());
      NIDATA ni = Record(bits, W, H, bpl, 2, 3, 4, 1);
      // With 0x14 the colours start at the second byte of a pixel, with 0x04 at the first; off
      // follows this.
      ni.InImage.ScanMode = uint8_t(xrgb ? 0x14 : 0x04);
      ni.OutImage.BackgroundR = 10;
      ni.OutImage.BackgroundG = 20;
      ni.OutImage.BackgroundB = 30;
      ASSERT_EQ(DoEdgeCleanup(src.data(), dst.data(), &ni, nullptr), 0);
      const int off = xrgb ? 1 : 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const size_t p = size_t(y) * bpl + size_t(x) * bpp + off;
          // Kept pixels are columns 2 to 7 of 12 and rows 3 to 7 of 9.
          const bool margin = y < 3 || y >= H - 1 || x < 2 || x >= W - 4;
          if (margin) {
            EXPECT_EQ(dst[p], 10);
            EXPECT_EQ(dst[p + 1], 20);
            EXPECT_EQ(dst[p + 2], 30);
          } else {
            EXPECT_EQ(dst[p], src[p]) << bits << " " << x << "," << y;
          }
        }
    }
  }
}

TEST(CdcEdgeCleanup, Refusals) {
  std::vector<uint8_t> a(100), b(100);
  NIDATA ni = Record(8, 10, 10, 10, 1, 1, 1, 1);
  long st = 0;
  EXPECT_EQ(DoEdgeCleanup(a.data(), nullptr, &ni, &st), -4001);
  EXPECT_EQ(st, -1013);
  // Resetting st makes sure that the second refusal reports its own status.
  st = 0;
  EXPECT_EQ(DoEdgeCleanup(nullptr, b.data(), &ni, &st), -4001);
  EXPECT_EQ(st, -1013);
  // Ten 24-bit pixels need 30 bytes, so a line of 29 is one short.
  NIDATA n2 = Record(24, 10, 3, 29, 1, 1, 1, 1);
  st = 0;
  EXPECT_EQ(DoEdgeCleanup(a.data(), b.data(), &n2, &st), -4003);
  EXPECT_EQ(st, -1007);
  NIDATA n3 = Record(1, 1001, 1, 125, 0, 0, 0, 0);  // needs 126 bytes
  EXPECT_EQ(DoEdgeCleanup(a.data(), b.data(), &n3, &st), -4003);
}

}  // namespace
