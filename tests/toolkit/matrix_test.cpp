/*
 * Drives the toolkit's matrix allocators, row views, pixel converters, threshold pickers and math
 * helpers with tiny inputs whose results can be worked out by hand. The usual path is to build a
 * small image, call a function that hands back a buffer or row table through a pointer argument,
 * compare single entries, and release the result with the matching free function. The tests share
 * no state, so they can run in any order. Allocators and converters report success as 1, while the
 * line fit returns 0 and the centroids return the number of points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/toolkit_pages.h"
#include "toolkit/mathutil.h"
#include "toolkit/matrix.h"

namespace {

TEST(OVMatrix, OneBlockWithPackedRows) {
  uint8_t** m = nullptr;
  ASSERT_EQ(OVAllocByteMatrix(3, 5, &m), 1);
  // The row pointer table sits at the start of the block, so m itself is the block's address. With
  // 8-byte pointers the three entries take 24 bytes and row 2 starts at 24 + 10 = 34.
  const uint8_t* block = reinterpret_cast<const uint8_t*>(m);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(m[r], block + 3 * sizeof(void*) + 5 * r);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(m[r][c], 0);
  }
  m[2][4] = 7;
  EXPECT_EQ(OVFreeByteMatrix(&m), 1);
  int64_t** l = nullptr;
  ASSERT_EQ(OVAllocLongMatrixU(2, 3u, &l), 1);
  // Two 8-byte row pointers come first, then row 0 with three 8-byte values, so row 1 begins 40
  // bytes into the block.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(l[1]) - reinterpret_cast<uint8_t*>(l), 2 * 8 + 24);
  EXPECT_EQ(OVFreeLongMatrixU(&l), 1);
  int32_t** im = nullptr;
  ASSERT_EQ(OVAllocIntMatrix(4, 2, &im), 1);
  // Rows follow each other without padding: three rows of two 4-byte ints make 24 bytes.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(im[3]) - reinterpret_cast<uint8_t*>(im[0]), 24);
  OVFreeIntMatrix(&im);
  /* sizes that do not fit below 4 GiB fail like an allocation */
  uint8_t** huge = nullptr;
  // 70000 * 70000 is 4,900,000,000. Cut to 32 bits it would be 605,032,704, a size that could well
  // be allocated, so the check has to work on the full product.
  EXPECT_EQ(OVAllocByteMatrix(70000, 70000, &huge), 0);
  EXPECT_EQ(huge, nullptr);
  EXPECT_EQ(OVAllocByteMatrix(-1, 4, &huge), 0);
}

TEST(OVMatrix, BuffersAreZeroed) {
  int64_t* l = nullptr;
  ASSERT_EQ(OVAllocLongArray(10, &l), 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(l[i], 0);
  OVFreeLongArray(&l);
  int16_t* s = nullptr;
  ASSERT_EQ(OVAllocShortBuffer(6, &s), 1);
  OVFreeShortBuffer(&s);
  int32_t* n = nullptr;
  // 0x40000000 elements of 4 bytes are exactly 2^32 bytes, which would wrap to 0 in 32-bit
  // arithmetic.
  EXPECT_EQ(OVAllocIntBuffer(0x40000000, &n), 0); /* 4 GiB */
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(OVAllocByteBuffer(-5, reinterpret_cast<uint8_t**>(&n)), 0);
}

TEST(OVMatrix, RowViews) {
  std::vector<uint8_t> img(10 * 100);
  uint8_t** v = nullptr;
  // Ten rows are asked of a nine-row image, so the view is refused and v stays null.
  EXPECT_EQ(OVByteRowView(img.data(), 9, 100, &v, 10, 100, 1, 0, 0), 0);
  EXPECT_EQ(v, nullptr);
  ASSERT_EQ(OVByteRowView(img.data(), 10, 100, &v, 10, 100, 3, 0, 0), 1);
  OVFreeByteMatrix(&v);
  // The last two arguments are the first row and column of the view. Row 0 points at 3 * 100 + 7 =
  // 307, and row 3 at 6 * 100 + 7 = 607, because rows keep the stride of the full image.
  ASSERT_EQ(OVByteRowView(img.data(), 10, 100, &v, 4, 20, 1, 3, 7), 1);
  EXPECT_EQ(v[0], img.data() + 307);
  EXPECT_EQ(v[3], img.data() + 607);
  OVFreeByteMatrix(&v);
  std::vector<int32_t> ints(50);
  int32_t** iv = nullptr;
  ASSERT_EQ(OVIntRowView(ints.data(), 5, 10, &iv, 2, 10, 1, 1, 2), 1);
  // The offset counts ints, not bytes: row 1 of the view is image row 2, so 2 * 10 + 2 = 22.
  EXPECT_EQ(iv[1], ints.data() + 22);
  OVFreeRowView(reinterpret_cast<void**>(&iv));
}

TEST(OVConverters, GetBit) {
  // Bit 0 is the lowest bit of the byte, the reverse of the pixel order in packed 1-bit rows,
  // where the highest bit is the leftmost pixel.
  EXPECT_EQ(OVGetBit(0, 0x01), 1);
  EXPECT_EQ(OVGetBit(7, 0x80), 1);
  EXPECT_EQ(OVGetBit(6, 0x80), 0);
}

TEST(OVConverters, SubsampleGrayAnchorsBottomRight) {
  Page p(4, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) p.at(x, y) = static_cast<uint8_t>(10 * y + x);
  char* out = nullptr;
  uint64_t rows = 0, cols = 0;
  // With step 2 on 4 pixels the samples fall on rows and columns 1 and 3, so that the last sample
  // is the last pixel. Each value spells its position, 10 * y + x, so 31 is row 3, column 1.
  ASSERT_EQ(OVSubsampleGray(p.data(), 4, 4, &out, &rows, &cols, 2), 1);
  ASSERT_EQ(rows, 2u);
  ASSERT_EQ(cols, 2u);
  const int expect[4] = {13, 13, 31, 33}; /* (1,1) replaced by its neighbour (1,3) */
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t>(out[i]), expect[i]);
  FreeMemory(out);
  /* one output column: the first pixel repeats the one below it */
  ASSERT_EQ(OVSubsampleGray(p.data(), 4, 4, &out, &rows, &cols, 3), 1);
  EXPECT_EQ(rows * cols, 1u);
  // 4 / 3 leaves one row and one column, and that sample is the bottom right pixel, 10 * 3 + 3 =
  // 33.
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 33);
  FreeMemory(out);
}

TEST(OVConverters, SubsampleColourToGray) {
  Page p(5, 5, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      p.at(x, y, 0) = static_cast<uint8_t>(40 * y + x);
      p.at(x, y, 1) = static_cast<uint8_t>(200 - 10 * x);
      p.at(x, y, 2) = static_cast<uint8_t>(7 * x + y);
    }
  char* out = nullptr;
  uint64_t w = 0, h = 0;
  ASSERT_EQ(OVSubsampleRGBToGray(p.data(), &out, 5, 5, &w, &h, 2), 1);
  ASSERT_EQ(w, 2u);
  ASSERT_EQ(h, 2u);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const int sy = 2 + 2 * r, sx = 2 + 2 * c; /* rows and columns 2 and 4 */
      // The weights add up to 65536, so the shift by 16 divides by their sum and drops the
      // fraction. That is also why white keeps its 255 below.
      const int g = (19595 * p.at(sx, sy, 0) + 38470 * p.at(sx, sy, 1) + 7471 * p.at(sx, sy, 2)) >> 16;
      EXPECT_EQ(static_cast<uint8_t>(out[r * 2 + c]), g);
    }
  FreeMemory(out);
  /* the same pixels as 4-byte pixels with the pad first or last */
  for (uint8_t mode : {OV_MODE_COLOR32, OV_MODE_COLOR32R, OV_MODE_COLOR}) {
    const int B = mode == OV_MODE_COLOR ? 3 : 4, off = mode == OV_MODE_COLOR32R ? 1 : 0;
    Page q(5, 5, B, 0, 0xEE);
    // Only the three colour bytes are copied. The fourth byte of a 4-byte pixel keeps what the
    // page was built with, so a converter that mistook it for a colour would differ from the
    // 3-byte result.
    for (int i = 0; i < 25; ++i) memcpy(q.px.data() + i * B + off, p.px.data() + i * 3, 3);
    NIDATA ni;
    memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = mode;
    char* o2 = nullptr;
    ASSERT_EQ(OVSubsampleToGrayByMode(q.data(), &o2, 5, 5, &w, &h, 2, &ni), 1);
    ASSERT_EQ(OVSubsampleRGBToGray(p.data(), &out, 5, 5, &w, &h, 2), 1);
    EXPECT_EQ(0, memcmp(o2, out, 4)) << int(mode);
    FreeMemory(o2);
    FreeMemory(out);
  }
  NIDATA gray;
  memset(&gray, 0, sizeof gray);
  gray.InImage.ScanMode = OV_MODE_GRAY;
  out = nullptr;
  // Gray input is rejected with -4002 before any buffer is handed out, so there is nothing to
  // free.
  EXPECT_EQ(OVSubsampleToGrayByMode(p.data(), &out, 5, 5, &w, &h, 2, &gray), -4002);
  EXPECT_EQ(out, nullptr);
  /* white stays 255 with these weights */
  const uint8_t white[3] = {255, 255, 255};
  ASSERT_EQ(OVRGBToGray(white, &out, 1, 1), 1);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 255);
  FreeMemory(out);
  // This call passes the height's address before the width's, as the OVSubsampleGray calls do,
  // whereas the colour to gray calls above pass the width first.
  ASSERT_EQ(OVSubsampleRGB(p.data(), 5, 5, &out, &h, &w, 2), 1);
  EXPECT_EQ(0, memcmp(out, &p.at(2, 2), 3));
  FreeMemory(out);
}

TEST(OVConverters, OneBitExpansions) {
  /* width 20 with 2 bytes per line: columns 16-19 are never read */
  const uint8_t rows[2][3] = {{0xF0, 0x0F, 0xFF}, {0xAA, 0x55, 0x00}};
  // The third byte of each row is left out, so the rows lie two bytes apart and a read past column
  // 15 would run into the next row or off the buffer.
  std::vector<uint8_t> src(rows[0], rows[0] + 2);
  src.insert(src.end(), rows[1], rows[1] + 2);
  char* gray = nullptr;
  char* mask = nullptr;
  ASSERT_EQ(OV1BitToGray(src.data(), 2, &gray, 20, 2), 1);
  ASSERT_EQ(OV1BitToMask(src.data(), 2, &mask, 20, 2), 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t g = static_cast<uint8_t>(gray[y * 20 + x]), m = static_cast<uint8_t>(mask[y * 20 + x]);
      // Columns without source bits come out as background, which is 255 in the gray image but 0
      // in the mask, the same values a clear bit gives.
      if (x >= 16) {
        EXPECT_EQ(g, 255);
        EXPECT_EQ(m, 0);
      } else {
        // The leftmost pixel is the highest bit: column 4 of row 0 is bit 3 of 0xF0, which is
        // clear.
        const bool set = (src[y * 2 + x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(g, set ? 0 : 255);
        EXPECT_EQ(m, set ? 255 : 0);
      }
    }
  FreeMemory(gray);
  FreeMemory(mask);
  /* top-left subsampling by 3 */
  uint64_t w = 0, h = 0;
  // 16 / 3 gives 5 columns and 2 / 3 gives no rows. The call still succeeds and the result is
  // still released.
  ASSERT_EQ(OVSubsample1BitToGray(src.data(), 2, &gray, 16, 2, &w, &h, 3), 1);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 0u);
  FreeMemory(gray);
  ASSERT_EQ(OVSubsample1BitToMask(src.data(), &mask, 13, 2, 2, &w, &h, 1), 1);
  EXPECT_EQ(w, 8u); /* width rounded down to 8 */
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(static_cast<uint8_t>(mask[0]), 255);
  EXPECT_EQ(static_cast<uint8_t>(mask[4]), 0);
  // Rows of the result are 8 wide, so index 8 is the first pixel of row 1, the top bit of 0xAA.
  EXPECT_EQ(static_cast<uint8_t>(mask[8]), 255);
  EXPECT_EQ(static_cast<uint8_t>(mask[9]), 0);
  FreeMemory(mask);
}

TEST(OVConverters, OneBitToBinaryMatrixWalksFromTheRowEnd) {
  /* width 16 (2 bytes a row), 3 rows, steps 1: the walk starts at the first
   * pixel of the last byte (column 8) and runs into the row above; in row 0
   * it stops at the image's first byte */
  const uint8_t img[6] = {0x81, 0x80, 0x01, 0xFF, 0x00, 0x01};
  uint8_t** m = nullptr;
  ASSERT_EQ(OVSubsample1BitToBinaryMatrix(img, 0, &m, 16, 3, 1, 1), 1);
  auto bit = [&](int absolute) { return (img[absolute / 8] >> (7 - absolute % 8)) & 1; };
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 16; ++c) {
      // Filling goes backwards from column 15. Row 1 takes its last entry from pixel 24 and its
      // first from pixel 9, which lies in row 0.
      const int p = r * 16 + 8 - (15 - c);
      // In row 0 only column 15, at pixel 8, comes from the image. Testing p < 8 first also keeps
      // negative positions such as -7 away from the bit lookup.
      const int expect = (r == 0 && p < 8) ? 0 : bit(p);
      EXPECT_EQ(m[r][c], expect) << r << "," << c;
    }
  OVFreeByteMatrix(&m);
}

TEST(OVThresholds, AutomaticThresholdCases) {
  Page white = MakeConstantPage(10, 10, 1, 255), black = MakeConstantPage(10, 10, 1, 0);
  EXPECT_EQ(OVAutoThresholdGray(white.data(), 10, 10, 1, 1), 254);
  EXPECT_EQ(OVAutoThresholdGray(black.data(), 10, 10, 1, 1), 1);
  // An empty image has no histogram to judge, and the result is then the fixed value 64.
  EXPECT_EQ(OVAutoThresholdGray(white.data(), 0, 10, 1, 1), 64);
  /* level 128 belongs to the third band of the gray histogram and to the
   * second of the colour one */
  Page mid = MakeConstantPage(4, 4, 1, 128), midRgb = MakeConstantPage(4, 4, 3, 128);
  EXPECT_EQ(OVAutoThresholdGray(mid.data(), 4, 4, 1, 1), 127);
  EXPECT_EQ(OVAutoThresholdRGB(midRgb.data(), 4, 4, 1, 1), 127);
  /* a dark page with a sparse gap above its mean */
  Page two(100, 1, 1);
  for (int x = 0; x < 100; ++x) two.at(x, 0) = static_cast<uint8_t>(x < 70 ? 20 + x % 10 : 200);
  // The dark pixels fill levels 20 to 29 and the mean is 77. The threshold lands on 30, the first
  // empty level after them.
  EXPECT_EQ(OVAutoThresholdGray(two.data(), 100, 1, 1, 1), 30);
}

TEST(OVThresholds, BinaryMatrices) {
  Page p(3, 2, 1);
  p.at(0, 0) = 128, p.at(1, 0) = 129, p.at(2, 0) = 255, p.at(0, 1) = 0;
  uint8_t** m = nullptr;
  // The comparison is strict: a pixel equal to the threshold 128 gives 0, and 129 gives 1.
  ASSERT_EQ(OVGrayToBinaryMatrix(p.data(), &m, 3, 2, 128, 1, 1), 1);
  EXPECT_EQ(m[0][0], 0);
  EXPECT_EQ(m[0][1], 1);
  EXPECT_EQ(m[0][2], 1);
  EXPECT_EQ(m[1][0], 0);
  OVFreeByteMatrix(&m);
  Page c(2, 1, 3);
  c.at(0, 0, 0) = 129, c.at(0, 0, 1) = 129, c.at(0, 0, 2) = 130; /* mean 129 */
  // The sum 386 divided by 3 is 128.67 and is truncated to 128, which is not above the threshold.
  // Rounding would turn this pixel into a 1.
  c.at(1, 0, 0) = 128, c.at(1, 0, 1) = 128, c.at(1, 0, 2) = 130; /* mean 128 */
  ASSERT_EQ(OVRGBToBinaryMatrix(c.data(), &m, 2, 1, 128, 1, 1), 1);
  EXPECT_EQ(m[0][0], 1);
  EXPECT_EQ(m[0][1], 0);
  OVFreeByteMatrix(&m);
  /* threshold 0: automatic (a white page gives 254, so nothing is above) */
  Page white = MakeConstantPage(6, 6, 1, 255);
  ASSERT_EQ(OVGrayToBinaryMatrix(white.data(), &m, 6, 6, 0, 2, 3), 1);
  // The automatic threshold is 254 and the pixels are 255, so a white page yields ones.
  EXPECT_EQ(m[2][1], 1);
  OVFreeByteMatrix(&m);
}

TEST(OVMath, TrigonometryComparatorsAndExtremes) {
  EXPECT_NEAR(OVCosDeg(90.0), 0.0, 1e-15);
  EXPECT_NEAR(OVSinDeg(30.0), 0.5, 1e-15);
  // 0.7853981633974483 is pi / 4, so dividing by 45 turns degrees into radians.
  EXPECT_DOUBLE_EQ(OVTanDeg(30.0), std::tan(30.0 * 0.7853981633974483 / 45.0));
  int v[3] = {3, 1, 3};
  qsort(v, 3, sizeof(int), OVCompareIntAscending);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 3);
  int a = 5, b = 5;
  // Equal values give 1 from both comparators, so a caller cannot recognise equality by a result
  // of 0.
  EXPECT_EQ(OVCompareIntAscending(&a, &b), 1);
  EXPECT_EQ(OVCompareIntDescending(&a, &b), 1);
  double d[4] = {0.5, -2, 7, 1};
  qsort(d, 4, sizeof(double), OVCompareDoubleDescending);
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(d[3], -2);
  const double nan = std::nan("");
  // NaN compares false with everything, and this pins the result to 1 when it is the first
  // operand.
  EXPECT_EQ(OVCompareDoubleAscending(&nan, &d[0]), 1);
  uint8_t bytes[3] = {9, 2, 5};
  qsort(bytes, 3, 1, OVCompareByteAscending);
  EXPECT_EQ(bytes[0], 2);
  qsort(bytes, 3, 1, OVCompareByteDescending);
  EXPECT_EQ(bytes[0], 9);
  EXPECT_EQ(OVMax3(1, 7, 3), 7);
  EXPECT_EQ(OVMin3(1, 7, 3), 1);
}

std::vector<OVPointNode> List(std::initializer_list<std::pair<int, int>> pts) {
  std::vector<OVPointNode> nodes;
  for (auto [x, y] : pts) nodes.push_back({x, y, nullptr});
  // The links are set only after the last push_back, since growing the vector can move the nodes.
  // Returning the vector by value keeps its heap storage, so the links stay valid in the caller,
  // but a copy of it would still link into the original.
  for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
  return nodes;
}

TEST(OVMath, LineFitTable) {
  struct Case {
    std::vector<std::pair<int, int>> pts;
    unsigned mode;
    // The line is a * x + b * y + c = 0, and only the ratio of the three counts. For example 8192,
    // 0, -40960 means x = 5, as 5 * 8192 = 40960.
    int ret, a, b, c;
    int64_t quality;
  } cases[] = {
      {{{0, 0}, {1, 1}, {2, 2}}, 2, 0, -65536, 65536, 0, 100},
      {{{5, 0}, {5, 7}}, 2, 0, 8192, 0, -40960, 100},
      {{{0, 3}, {4, 3}, {9, 3}}, 3, 0, 0, 16384, -49152, 100}, /* all y equal: horizontal */
      {{{5, 0}, {5, 7}}, 3, 0, 8192, 0, -40960, 100},          /* all x equal: vertical */
      {{{0, 0}, {2, 1}, {4, 2}}, 1, 0, 32768, -65536, 0, 100}, /* x = 2 y */
      {{{0, 1}, {1, 3}, {2, 5}}, 3, 0, -65536, 32768, -32768, 100}, /* exact: y on x */
      {{{2, 2}, {2, 2}}, 3, -1, 0, 0, 0, 0},
      {{{1, 1}}, 2, -1, 0, 0, 0, 0},
      {{{0, 0}, {1, 1}}, 4, -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<OVPointNode> nodes;
    for (auto [x, y] : c.pts) nodes.push_back({x, y, nullptr});
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    // Preset values show whether a failed fit leaves its outputs alone.
    int32_t a = 111, b = 111, cc = 111;
    int64_t q = -5;
    ASSERT_EQ(OVFitLineLeastSquares(nodes.data(), &a, &b, &cc, c.mode, &q), c.ret);
    if (c.ret != 0) {
      EXPECT_EQ(a, 111);
      continue;
    }
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(cc, c.c);
    EXPECT_EQ(q, c.quality);
  }
  EXPECT_EQ(OVFitLineLeastSquares(nullptr, nullptr, nullptr, nullptr, 1, nullptr), -1);
}

TEST(OVMath, SteepScatterIsFittedXOnY) {
  /* points near x = y / 10 with horizontal jitter */
  std::vector<OVPointNode> nodes;
  // The offsets sum to zero. x stays within 0 to 7 while y runs from 0 to 70, so y is by far the
  // wider spread and mode 3 has to agree with mode 1.
  const int jitter[8] = {1, -1, 2, 0, -2, 1, -1, 0};
  for (int i = 0; i < 8; ++i) nodes.push_back({i + jitter[i], 10 * i, nullptr});
  for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
  int32_t a3, b3, c3, a1, b1, c1;
  int64_t q3, q1;
  ASSERT_EQ(OVFitLineLeastSquares(nodes.data(), &a3, &b3, &c3, 3, &q3), 0);
  ASSERT_EQ(OVFitLineLeastSquares(nodes.data(), &a1, &b1, &c1, 1, &q1), 0);
  EXPECT_EQ(a3, a1);
  EXPECT_EQ(b3, b1);
  EXPECT_EQ(c3, c1);
  EXPECT_EQ(q3, q1);
  // The scatter keeps the quality below the 100 that points exactly on a line get.
  EXPECT_GT(q3, 0);
  EXPECT_LT(q3, 100);
}

TEST(OVMath, Centroids) {
  std::vector<OVPointNode> nodes = List({{1, 1}, {2, 2}});
  int32_t ci[2];
  double cd[2] = {-1, -1};
  EXPECT_EQ(OVPointListCentroidInt(nodes.data(), ci), 2);
  // The mean 1.5 is cut to 1 here, while the double version below keeps it.
  EXPECT_EQ(ci[0], 1);
  EXPECT_EQ(ci[1], 1);
  EXPECT_EQ(OVPointListCentroid(nodes.data(), cd), 2);
  EXPECT_EQ(cd[0], 1.5);
  std::vector<OVPointNode> neg = List({{-3, 0}, {0, 0}});
  EXPECT_EQ(OVPointListCentroidInt(neg.data(), ci), 2);
  // The mean is -1.5, and rounding down would have given -2.
  EXPECT_EQ(ci[0], -1); /* truncated toward zero */
  OVPoint pts[3] = {{0, 0}, {3, 6}, {3, 0}};
  EXPECT_EQ(OVPointArrayCentroid(pts, 3, cd), 3);
  EXPECT_EQ(cd[0], 2.0);
  EXPECT_EQ(cd[1], 2.0);
  // The marker 42 shows that a count of zero returns an error before the output is written.
  cd[0] = 42;
  EXPECT_EQ(OVPointArrayCentroid(pts, 0, cd), -1007);
  EXPECT_EQ(cd[0], 42);
  EXPECT_EQ(OVPointArrayCentroid(nullptr, 3, cd), -1013);
  EXPECT_EQ(OVPointListCentroid(nullptr, cd), -1013);
  EXPECT_EQ(OVPointListCentroidInt(nodes.data(), nullptr), -1013);
}

}  // namespace
