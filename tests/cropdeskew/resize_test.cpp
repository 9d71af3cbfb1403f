/* Sample-image downscalers: sizes, worked cases, bad inputs, allocation
 * failures, thread counts, and agreement with a numpy transcription of the
 * integer rules and with OpenCV on generated feeder strips. */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "cropdeskew/cdcresize.h"
#include "cropdeskew/resize_alloc_hook.h"
#include "support/feeder_page.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

// Script for the numpy and OpenCV references; the last test hands it to its PyBatch, and the tests
// before it need no Python.
const std::string kRef = std::string(OvRunPath("CDC_TEST_DIR")) + "/resize_ref.py";

using Bytes = std::vector<uint8_t>;

/* ---- sizes ---- */

TEST(cdcGetResizeInfo, WorkedCases) {
  // The outputs are truncated quotients: 1000 / 1.5 gives 666 and 1700 / 1.5 gives 1133. At factor
  // 1 a size of 100 gives 99, so the last sample at column 98 still has its neighbour 99. A
  // positive carried count gives trunc(carried / fy) + 1: both 10 and 9 rows at factor 3 give 4,
  // and 3 rows at 1.5 give 3; zero stays 0.
  struct Case {
    int w, h, h2, carried;
    float fx, fy;
    int rc, n, m, m2, k;
  } cases[] = {
      {2550, 3300, 3300, 10, 3.0f, 3.0f, 1, 850, 1100, 1100, 4},
      {2550, 3300, 3300, 9, 3.0f, 3.0f, 1, 850, 1100, 1100, 4},
      {2550, 3300, 3300, 0, 3.0f, 3.0f, 1, 850, 1100, 1100, 0},
      {100, 100, 100, 0, 1.0f, 1.0f, 1, 99, 99, 99, 0},
      {1275, 1000, 1700, 0, 1.5f, 1.5f, 1, 850, 666, 1133, 0},
      {1275, 1000, 1700, 3, 1.5f, 1.5f, 1, 850, 666, 1133, 3},
      {600, 900, 900, 7, 6.0f, 6.0f, 1, 100, 150, 150, 2},
      {2, 2, 2, 0, 3.0f, 3.0f, -7, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the -7 row, where 2 / 3 truncates to no sample at all, still
    // writes zeros to all four outputs.
    int n = -1, m = -1, m2 = -1, k = -1;
    EXPECT_EQ(cdcGetResizeInfo(c.w, c.h, c.h2, c.carried, &n, &m, &m2, &k, c.fx, c.fy), c.rc) << c.w;
    EXPECT_EQ(n, c.n) << c.w;
    EXPECT_EQ(m, c.m) << c.w;
    EXPECT_EQ(m2, c.m2) << c.w;
    EXPECT_EQ(k, c.k) << c.w << " " << c.carried;
  }
  /* the optional outputs may be left out */
  int n = 0, m = 0;
  // The second height and the carried count are given here although the outputs they feed are
  // null, so neither may be written through blindly.
  EXPECT_EQ(cdcGetResizeInfo(2550, 3300, 1000, 10, &n, &m, nullptr, nullptr, 3.0f, 3.0f), 1);
  EXPECT_EQ(n, 850);
}

// Each bad factor is tried once across and once down, with 1.0 on the other axis, so a check of
// one axis alone would not pass. NAN needs a test that does not rely on a plain less-than, which
// is false for it, and 1e9 shows that there is an upper bound as well.
TEST(cdcGetResizeInfo, RefusesFactorsBelowAHundredthBeforeAnySize) {
  for (float f : {0.009f, 0.0f, -3.0f, NAN, 1e9f}) {
    int n = -5, m = -5, m2 = -5, k = -5;
    EXPECT_EQ(cdcGetResizeInfo(100, 100, 100, 5, &n, &m, &m2, &k, f, 1.0f), -2) << f;
    EXPECT_EQ(cdcGetResizeInfo(100, 100, 100, 5, &n, &m, &m2, &k, 1.0f, f), -2) << f;
    // A refused factor leaves the outputs at their old values, unlike the -7 result above, which
    // zeroes them. A caller therefore has to look at the return code before using the sizes.
    EXPECT_EQ(n, -5);
    EXPECT_EQ(m2, -5);
  }
  int n = 0;
  // The sample width and height are both required: with the height pointer null the call is
  // refused, while the last two outputs may be null.
  EXPECT_EQ(cdcGetResizeInfo(100, 100, 100, 5, &n, nullptr, nullptr, nullptr, 1.0f, 1.0f), -2);
}

/* ---- sampling positions and worked cases ---- */

/* A gray ramp whose value is the column (or row) number: a sample's 2x2
 * floor mean of x and x+1 is x, so Org reports the position read. */
Bytes Ramp(int w, int h, bool byRow) {
  // The cast comes before the product so that the size is computed in size_t. The ramp values wrap
  // after 255, so a position can be read back only from images of at most 256 columns or rows; the
  // test below uses 40.
  Bytes b(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(byRow ? y : x);
  return b;
}

TEST(cdcResize, WholeAndQ12StepsReadTheirPositions) {
  // expect holds the source column of samples 0 to 5. For a fractional factor it is (j * trunc(f *
  // 4096)) >> 12: at 2.5, sample 3 gives 30720 >> 12 = 7. At 2.999 the step falls just short of 3,
  // so sample 1 already reads column 2 instead of 3.
  struct Case {
    float f;
    int expect[6];
  } cases[] = {
      {3.0f, {0, 3, 6, 9, 12, 15}},   /* whole steps */
      {1.5f, {0, 1, 3, 4, 6, 7}},     /* Q12 6144 */
      {2.5f, {0, 2, 5, 7, 10, 12}},   /* Q12 10240 */
      {2.999f, {0, 2, 5, 8, 11, 14}}, /* trunc(299.9) = 299: Q12 12283 */
  };
  for (const Case& c : cases) {
    const int w = 40, h = 40;
    const Bytes src = Ramp(w, h, false);
    // 0xCD is 205, above the largest ramp value of 39, so a sample that was not written cannot
    // pass for a position.
    Bytes dst(6, 0xCD);
    // Argument order: source, column table, destination, depth, channels, sequence, source width
    // and height, the two factors, source stride, sample width and height, destination stride, and
    // a last int that must be positive.
    ASSERT_EQ(cdcResize(src.data(), nullptr, dst.data(), 8, 1, 0, w, h, c.f, c.f, w, 6, 1, 6, 100), 1);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(dst[j], c.expect[j]) << c.f << " " << j;
    const Bytes rows = Ramp(w, h, true);
    Bytes col(6, 0xCD);
    // One sample across and six down with a destination stride of 1 packs the column into six
    // adjacent bytes, so the vertical step is checked with the same table as the horizontal one.
    ASSERT_EQ(cdcResize(rows.data(), nullptr, col.data(), 8, 1, 0, w, h, c.f, c.f, w, 1, 6, 1, 100), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(col[i], c.expect[i]) << c.f << " row " << i;
  }
}

TEST(cdcResize, WhiteColourGives254AndGrayIsTheMean) {
  // The luma weights 306, 601 and 116 add up to 1023, not 1024, so white gives (1023 * 255) >> 10
  // = 254. White looks the same in any channel order, so both sequences must agree.
  for (int seq : {0, 3}) {
    Bytes white(4 * 4 * 3, 255);
    Bytes d(4, 0);
    ASSERT_EQ(cdcResize(white.data(), nullptr, d.data(), 8, 3, seq, 4, 4, 2.0f, 2.0f, 12, 2, 2, 2, 100), 1);
    EXPECT_EQ(d, Bytes(4, 254));
  }
  const Bytes g = {10, 21, 30, 41};
  uint8_t out = 0;
  // The sum is 102, and 102 >> 2 is 25: the half is dropped, not rounded up. Gray values take no
  // luma weights, so they lose nothing else.
  ASSERT_EQ(cdcResize(g.data(), nullptr, &out, 8, 1, 0, 2, 2, 1.0f, 1.0f, 2, 1, 1, 1, 100), 1);
  EXPECT_EQ(out, (10 + 21 + 30 + 41) >> 2);
  /* colour: each pixel's luma first, then the floor mean of the four */
  const Bytes c = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 200, 30};
  // The four pixels have lumas 76, 149, 28 and 123; their sum 376 >> 2 gives 94.
  ASSERT_EQ(cdcResize(c.data(), nullptr, &out, 8, 3, 0, 2, 2, 1.0f, 1.0f, 6, 1, 1, 1, 100), 1);
  const int y = ((306 * 255) >> 10) + ((601 * 255) >> 10) + ((116 * 255) >> 10) + ((306 * 10 + 601 * 200 + 116 * 30) >> 10);
  EXPECT_EQ(out, y >> 2);
}

TEST(cdcResizeRGB, WritesRGBWhateverTheOrder) {
  /* one BGRX pixel block: R 200, G 100, B 50 */
  const Bytes src = {50, 100, 200, 7, 50, 100, 200, 7, 50, 100, 200, 7, 50, 100, 200, 7};
  Bytes d(3, 0);
  // Three bytes come out for one sample, so the destination stride is 3 for a width of 1. The
  // fourth source byte, 7, must not show up in the result, and the channels leave in R, G, B order
  // although the source holds them as B, G, R.
  ASSERT_EQ(cdcResizeRGB(src.data(), nullptr, d.data(), 8, 4, 4, 2, 2, 1.0f, 1.0f, 8, 1, 1, 3, 100), 1);
  EXPECT_EQ(d, (Bytes{200, 100, 50}));
  // Gray input is widened: the floor mean 100 >> 2 = 25 goes into all three output bytes.
  const Bytes g = {10, 20, 30, 40};
  ASSERT_EQ(cdcResizeRGB(g.data(), nullptr, d.data(), 8, 1, 0, 2, 2, 1.0f, 1.0f, 2, 1, 1, 3, 100), 1);
  EXPECT_EQ(d, (Bytes{25, 25, 25}));
}

/* Sample sizes larger than the source would need: the last source row and
 * column are read twice, never past them (exact-size buffers). */
TEST(cdcResize, LastRowAndColumnAreReadTwice) {
  // With 20 pixels the largest value is 19 * 11 = 209, so nothing wraps and every source pixel has
  // a value of its own; reading a wrong neighbour changes the sum.
  const int w = 5, h = 4;
  Bytes src(w * h);
  for (int i = 0; i < w * h; ++i) src[i] = static_cast<uint8_t>(i * 11);
  Bytes d(w * (h + 2));
  // At factor 1 the call asks for 5 columns and 6 rows from a 5 x 4 source, one column and three
  // rows more than cdcGetResizeInfo would give. The sample size is taken from the caller, so the
  // clamping has to happen inside the resize.
  ASSERT_EQ(cdcResize(src.data(), nullptr, d.data(), 8, 1, 0, w, h, 1.0f, 1.0f, w, w, h + 2, w, 100), 1);
  for (int i = 0; i < h + 2; ++i)
    for (int j = 0; j < w; ++j) {
      // Once i + 1 reaches the height, both rows become the last one, and columns behave alike.
      // For i = 5 and j = 4 all four reads hit the last pixel, so the sample equals it exactly:
      // 209 * 4 >> 2 = 209.
      const int y0 = i + 1 >= h ? h - 1 : i, y1 = i + 1 >= h ? h - 1 : i + 1;
      const int x0 = j + 1 >= w ? w - 1 : j, x1 = j + 1 >= w ? w - 1 : j + 1;
      const int s = src[y0 * w + x0] + src[y0 * w + x1] + src[y1 * w + x0] + src[y1 * w + x1];
      EXPECT_EQ(d[i * w + j], s >> 2) << i << "," << j;
    }
  EXPECT_EQ(d[(h + 1) * w + w - 1], src[w * h - 1]);
  /* a caller's column table naming columns past the source reads the last */
  const std::vector<uint16_t> map = {0, 1, 2, 60000, 60000, 60000};
  Bytes e(w * h);
  ASSERT_EQ(cdcResize(src.data(), map.data(), e.data(), 8, 1, 0, w, h, 1.0f, 1.0f, w, w, h, w, 100), 1);
  // Sample 3 looks up entries 3 and 4, both 60000, and so reads column 4 twice in rows 0 and 1:
  // (44 * 2 + 99 * 2) >> 2 = 71.
  EXPECT_EQ(e[3], (src[4] * 2 + src[w + 4] * 2) >> 2);
}

TEST(cdcResize, ColumnTableRedirectsColumns) {
  const int w = 6, h = 2;
  const Bytes src = {0, 10, 250, 30, 40, 50, 0, 10, 250, 30, 40, 50};
  // Entry 2 points to column 1, which keeps the outlying 250 out of the result. Sample 1 looks up
  // entries 2 and 3, reads 10 and 30 and gives 20; without the table it would mix 250 and 30 into
  // 140.
  const std::vector<uint16_t> map = {0, 1, 1, 3, 4, 5, 5};
  Bytes d(3);
  ASSERT_EQ(cdcResize(src.data(), map.data(), d.data(), 8, 1, 0, w, h, 2.0f, 2.0f, w, 3, 1, 3, 100), 1);
  EXPECT_EQ(d, (Bytes{5, 20, 45}));
}

/* ---- chroma ---- */

TEST(cdcResizeChrominance, GrayPixelsGiveTheMagnitudeOfTheOffsets) {
  // For equal channels the Cb weights -172, -338 and 510 cancel, and the Cr weights 512, -429 and
  // -82 leave 1, so 120 >> 10 is 0. What remains is the length of the offset pair, cut to an
  // integer: (100, 100) gives 141.42 and so 141.
  Bytes src(4 * 4 * 3, 120);
  struct Case {
    int cb, cr, expect;
  } cases[] = {{0, 0, 0}, {3, 4, 5}, {-6, 8, 10}, {12, -5, 13}, {100, 100, 141}};
  for (const Case& c : cases) {
    Bytes d(4, 0xCD);
    // The two offsets come right after the destination, and here the factors stand before the
    // source width, height and stride, in a different order from cdcResize.
    ASSERT_EQ(cdcResizeChrominance(src.data(), nullptr, d.data(), c.cb, c.cr, 8, 3, 0, 2.0f, 2.0f, 4, 4, 12, 2, 2, 2,
                                   100),
              1);
    EXPECT_EQ(d, Bytes(4, c.expect)) << c.cb << "," << c.cr;
  }
}

TEST(cdcResizeChrominance, ReadsOnePixelPerSample) {
  /* red at (0,0) only: no mean is taken */
  Bytes src(4 * 4 * 3, 128);
  src[0] = 255, src[1] = 0, src[2] = 0;
  Bytes d(4, 0xCD);
  ASSERT_EQ(cdcResizeChrominance(src.data(), nullptr, d.data(), 0, 0, 8, 3, 0, 2.0f, 2.0f, 4, 4, 12, 2, 2, 2, 100), 1);
  // The shift rounds negative values down, so Cb is -42.8 and becomes -43; Cr is 127. Sample 0 is
  // then trunc(sqrt(127 * 127 + 43 * 43)) = 134. A mean over the 2x2 block would dilute the red
  // with three gray pixels and give far less.
  const int cb = (-172 * 255 - 338 * 0 + 510 * 0) >> 10, cr = (512 * 255) >> 10;
  // For gray 128 Cb is 0 and Cr is 128 >> 10 = 0, so sample 1 must be 0, which also shows that the
  // red pixel does not leak into its neighbour.
  const int cb128 = (-172 * 128 - 338 * 128 + 510 * 128) >> 10, cr128 = (512 * 128 - 429 * 128 - 82 * 128) >> 10;
  EXPECT_EQ(d[0], static_cast<int>(std::sqrt(double(cr * cr + cb * cb))));
  EXPECT_EQ(d[1], static_cast<int>(std::sqrt(double(cr128 * cr128 + cb128 * cb128))));
}

TEST(cdcResizeChrominance, GrayInputLeavesTheDestination) {
  Bytes src(16, 77), d(4, 0xCD);
  // Gray has no chroma, and the call counts as a success all the same. A caller that goes on to
  // use the plane must fill it beforehand.
  EXPECT_EQ(cdcResizeChrominance(src.data(), nullptr, d.data(), 5, 5, 8, 1, 0, 2.0f, 2.0f, 4, 4, 4, 2, 2, 2, 100), 1);
  EXPECT_EQ(d, Bytes(4, 0xCD));
  // A depth other than 8 also returns 1 without writing, even with a null source. cdcResize
  // answers -4 to the same depth, and at depth 8 a null source gets -2 here, so the codes of the
  // two functions do not carry over.
  EXPECT_EQ(cdcResizeChrominance(nullptr, nullptr, d.data(), 5, 5, 16, 3, 0, 2.0f, 2.0f, 4, 4, 12, 2, 2, 2, 100), 1);
  EXPECT_EQ(d, Bytes(4, 0xCD));
}

/* Mended: sample sizes past the ones of cdcGetResizeInfo stay inside the
 * source (exact-size buffer; ASan sees any read past it). */
TEST(cdcResizeChrominance, LargerSizesStayInsideTheSource) {
  const int w = 6, h = 5;
  Bytes src(w * h * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37);
  // The source has 6 columns and 5 rows, so at factor 1 the samples in columns 6 and 7 and in rows
  // 5 to 8 have no source pixel of their own and repeat the last column or row.
  const int n = 8, m = 9;
  Bytes d(n * m, 0xCD);
  ASSERT_EQ(cdcResizeChrominance(src.data(), nullptr, d.data(), 0, 0, 8, 3, 0, 1.0f, 1.0f, w, h, w * 3, n, m, n, 100),
            1);
  // Computes the expected value directly with a floating-point root for one source pixel; the cast
  // truncates, which is the rounding the engine's result has to match.
  auto chr = [&](int y, int x) {
    const uint8_t* p = &src[(y * w + x) * 3];
    const int cb = (-172 * p[0] - 338 * p[1] + 510 * p[2]) >> 10, cr = (512 * p[0] - 429 * p[1] - 82 * p[2]) >> 10;
    return static_cast<int>(std::sqrt(double(cr * cr + cb * cb)));
  };
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(d[i * n + j], chr(std::min(i, h - 1), std::min(j, w - 1))) << i << "," << j;
}

/* Mended: offsets of +-128 with saturated colours pass the square-root
 * table's end; such pixels read its last entry, 182. */
TEST(cdcResizeChrominance, FarOffsetsReadTheTablesLastEntry) {
  Bytes src = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
  Bytes d(2, 0);
  // Only the first row, both pixels red, is sampled. With the offsets Cb is -43 + 128 = 85 and Cr
  // is 127 + 128 = 255, a length of about 268, well beyond 182.
  ASSERT_EQ(cdcResizeChrominance(src.data(), nullptr, d.data(), 128, 128, 8, 3, 0, 1.0f, 1.0f, 2, 2, 6, 2, 1, 2, 100),
            1);
  EXPECT_EQ(d, (Bytes{182, 182}));
  /* the same pixels with moderate offsets stay exact */
  ASSERT_EQ(cdcResizeChrominance(src.data(), nullptr, d.data(), 10, -20, 8, 3, 0, 1.0f, 1.0f, 2, 2, 6, 2, 1, 2, 100), 1);
  // Here Cb is -33 and Cr is 107; the length 111.97 is cut to 111, which is below the limit and so
  // must be exact.
  const int cb = ((-172 * 255) >> 10) + 10, cr = ((512 * 255) >> 10) - 20;
  EXPECT_EQ(d[0], static_cast<int>(std::sqrt(double(cr * cr + cb * cb))));
  Bytes two(1, 0);
  const int none[2] = {0, 0};
  // The two-input path has to apply the same limit with a negative offset: Cb is -43 - 128 = -171
  // and Cr is 255, a length of about 307. The compensation is given as zeros although there is no
  // Lum plane to use it.
  ASSERT_EQ(cdcResizeFromTwoInputs(1, nullptr, src.data(), nullptr, two.data(), nullptr, d.data(), none, 1.0f, 1.0f, 0,
                                   nullptr, nullptr, nullptr, nullptr, -128, 128, 8, 3, 0, 2, 0, 2, 6, 1, 1, 2, 100),
            1);
  EXPECT_EQ(d[0], 182);
}

/* ---- the two-input sample image ---- */

struct Planes {
  // Destination buffers for one call. The three planes share one stride because the call takes a
  // single destination stride, and all start as 0xCD so that bytes left unwritten, padding
  // included, can be recognised.
  int n, m, stride;
  Bytes org, lum, chr;
  Planes(int n_, int m_, int stride_) : n(n_), m(m_), stride(stride_) {
    org.assign(static_cast<size_t>(stride) * m, 0xCD);
    lum = org;
    chr = org;
  }
  /* the n columns of each row, packed */
  static Bytes Packed(const Bytes& p, int n, int m, int stride) {
    // Drops the padding so that planes can be compared by their samples alone.
    Bytes b;
    for (int i = 0; i < m; ++i) b.insert(b.end(), p.begin() + i * stride, p.begin() + i * stride + n);
    return b;
  }
};

TEST(cdcResizeFromTwoInputs, WithoutCompensationLumIsOrgAndCompensationAdds) {
  FeederPageSpec s;
  s.dpi = 200, s.scanWIn = 1.0, s.scanHIn = 1.0, s.docWIn = 0.7, s.docHIn = 0.7, s.channels = 3, s.seq = 3;
  const FeederPage p = MakeFeederPage(s);
  int n, m;
  ASSERT_EQ(cdcGetResizeInfo(p.w, p.h, p.h, 0, &n, &m, nullptr, nullptr, 2.0f, 2.0f), 1);
  // Three padding bytes per row make the stride differ from the width, so a row advance by n
  // instead of the stride would show.
  Planes a(n, m, n + 3);
  // Argument order: chroma flag, first input, strip, column table, Org, Lum, Chr, compensation,
  // two factors, line-pair flag, line and its samples, a second line and its samples, Cb and Cr
  // offsets, depth, channels, sequence, width, rows of the first input, rows of the strip, source
  // stride, sample width and height, destination stride, last int.
  ASSERT_EQ(cdcResizeFromTwoInputs(1, nullptr, p.px.data(), nullptr, a.org.data(), a.lum.data(), a.chr.data(), nullptr,
                                   2.0f, 2.0f, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 8, 3, 3, p.w, 0, p.h, p.bpl,
                                   n, m, a.stride, 100),
            1);
  EXPECT_EQ(Planes::Packed(a.lum, n, m, a.stride), Planes::Packed(a.org, n, m, a.stride));
  /* columns past n in each row stay untouched */
  for (int i = 0; i < m; ++i) EXPECT_EQ(a.org[i * a.stride + n], 0xCD);
  // Compensation has one entry per source column, not per sample. Its -300 lies below any possible
  // pixel value so that the lower limit of Lum is exercised as well.
  std::vector<int> comp(p.w, 10);
  comp[0] = -300;
  Planes b(n, m, n);
  ASSERT_EQ(cdcResizeFromTwoInputs(1, nullptr, p.px.data(), nullptr, b.org.data(), b.lum.data(), b.chr.data(),
                                   comp.data(), 2.0f, 2.0f, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 8, 3, 3, p.w, 0,
                                   p.h, p.bpl, n, m, n, 100),
            1);
  // At factor 2 sample j reads columns 2j and 2j + 1 in two rows; four times 10 added before the
  // shift by 2 raises the mean by exactly 10. Column 0 is left out because its -300 enters sample
  // 0.
  for (int i = 0; i < m; ++i)
    for (int j = 1; j < n; ++j) ASSERT_EQ(b.lum[i * n + j], std::min(255, b.org[i * n + j] + 10)) << i << "," << j;
  // Sample 0 takes columns 0 and 1 twice each, a change of 2 * (10 - 300) = -580 on the sum, or
  // -145 on the mean. An Org of 200 gives 55, and an Org of 100 would go negative and is held at
  // 0. As 580 is a multiple of 4, the remainder lost in Org does not matter.
  for (int i = 0; i < m; ++i) EXPECT_EQ(b.lum[i * n], std::max(0, (b.org[i * n] * 4 + 2 * (10 - 300)) >> 2));
}

TEST(cdcResizeFromTwoInputs, LinePairKeepsColumnsApart) {
  const int w = 16, h = 8;
  // Neighbouring columns hold 0 and 255, so a sample that mixes two columns cannot give either
  // value.
  Bytes src(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * w + x] = (x % 2) ? 255 : 0;
  std::vector<int> line(w), work(w), sl(8, -1), sw(8, -1);
  // The two lines have different offsets, so the samples show which line and which column they
  // came from.
  for (int x = 0; x < w; ++x) line[x] = 100 + x, work[x] = 200 + x;
  for (float f : {2.0f, 3.0f, 1.5f}) {
    const int n = 5, m = 2;
    Bytes org(n * m, 0xCD), lum(n * m, 0xCD);
    ASSERT_EQ(cdcResizeFromTwoInputs(0, nullptr, src.data(), nullptr, org.data(), lum.data(), nullptr, nullptr, f, f, 1,
                                     line.data(), sl.data(), work.data(), sw.data(), 0, 0, 8, 1, 0, w, 0, h, w, n, m, n,
                                     100),
              1);
    for (int j = 0; j < n; ++j) {
      // Repeats the engine's choice of step: whole factors multiply directly, others use the Q12
      // step. At 1.5 the columns are 0, 1, 3, 4, 6, so Org reads 0, 255, 255, 0, 0; at 3, sample 3
      // reads column 9 and the sampled line must hold 109.
      const int x = static_cast<int>(f) == f ? j * static_cast<int>(f) : (j * static_cast<int>(f * 4096)) >> 12;
      EXPECT_EQ(org[j], (x % 2) ? 255 : 0) << f << " " << j;
      EXPECT_EQ(lum[j], org[j]);
      EXPECT_EQ(sl[j], 100 + x);
      EXPECT_EQ(sw[j], 200 + x);
    }
  }
  /* without the line pair the 2x2 mean mixes them */
  Bytes org(4), lum(4);
  // With the flag off and no line buffers, each sample averages two columns: (0 + 255 + 0 + 255)
  // >> 2 = 127. Lum may be null too.
  ASSERT_EQ(cdcResizeFromTwoInputs(0, nullptr, src.data(), nullptr, org.data(), nullptr, nullptr, nullptr, 2.0f, 2.0f,
                                   0, nullptr, nullptr, nullptr, nullptr, 0, 0, 8, 1, 0, w, 0, h, w, 4, 1, 4, 100),
            1);
  EXPECT_EQ(org, Bytes(4, 127));
}

/* Carried rows over the strip read like one image, as two blocks, as row
 * pointers, or with the carried rows missing (the strip's first row
 * repeated in their place). */
TEST(cdcResizeFromTwoInputs, TwoInputsReadLikeOneImage) {
  FeederPageSpec s;
  s.dpi = 300, s.scanWIn = 0.8, s.scanHIn = 1.0, s.docWIn = 0.5, s.docHIn = 0.6, s.channels = 4, s.seq = 5;
  s.angleDeg = 2;
  const FeederPage p = MakeFeederPage(s);
  const float f = 3.0f;
  int n, m, k;
  ASSERT_EQ(cdcGetResizeInfo(p.w, p.h, p.h, 0, &n, &m, nullptr, nullptr, f, f), 1);
  // Captures n and m by reference, so it uses the sizes of the latest cdcGetResizeInfo call. With
  // ptrs the strip comes as row pointers and the stride argument describes the first input alone;
  // without them one stride serves both blocks.
  auto run = [&](const uint8_t* first, int rows1, const uint8_t* second, const std::vector<const uint8_t*>* ptrs,
                 int rows2, int stride) {
    Planes a(n, m, n);
    int rc;
    if (ptrs)
      rc = cdcResizeFromTwoInputs_2D(1, first, ptrs->data(), nullptr, a.org.data(), a.lum.data(), a.chr.data(), nullptr,
                                     f, f, 0, nullptr, nullptr, nullptr, nullptr, 4, -3, 8, 4, 5, p.w, rows1, rows2,
                                     stride, n, m, n, 100);
    else
      rc = cdcResizeFromTwoInputs(1, first, second, nullptr, a.org.data(), a.lum.data(), a.chr.data(), nullptr, f, f, 0,
                                  nullptr, nullptr, nullptr, nullptr, 4, -3, 8, 4, 5, p.w, rows1, rows2, stride, n, m,
                                  n, 100);
    EXPECT_EQ(rc, 1);
    return a;
  };
  const Planes whole = run(nullptr, 0, p.px.data(), nullptr, p.h, p.bpl);
  // At factor 3 a sample reads rows 3i and 3i + 1. With 1, 10 or 31 carried rows one sample has
  // its upper row at the end of the first input and its lower row at the start of the strip: for
  // 10 these are rows 9 and 10. Counts that are multiples of 3 would not test this seam.
  for (int carried : {1, 10, 31}) {
    ASSERT_EQ(cdcGetResizeInfo(p.w, p.h, p.h, carried, &n, &m, nullptr, &k, f, f), 1);
    /* the carried rows in a block of their own with a wider stride */
    const int wide = p.bpl + 13;
    // The 0xEE in the 13 extra bytes per row would change the samples if padding were read or the
    // wrong stride used.
    Bytes top(static_cast<size_t>(wide) * carried, 0xEE);
    for (int y = 0; y < carried; ++y) std::memcpy(&top[y * wide], p.Row(y), p.bpl);
    // A copy that starts at the first strip row, so the rows before it are not in the buffer and
    // cannot be read by accident in the run without a first input.
    Bytes rest(p.Row(carried), p.Row(0) + p.px.size());
    const auto ptrs = p.RowPointers(carried, p.h - carried);
    const Planes twoD = run(top.data(), carried, nullptr, &ptrs, p.h - carried, wide);
    EXPECT_EQ(twoD.org, whole.org) << carried;
    EXPECT_EQ(twoD.lum, whole.lum);
    EXPECT_EQ(twoD.chr, whole.chr);
    const Planes two = run(p.px.data(), carried, p.Row(carried), nullptr, p.h - carried, p.bpl);
    EXPECT_EQ(two.org, whole.org);
    EXPECT_EQ(two.chr, whole.chr);
    /* no first input: its rows repeat the strip's first row */
    const Planes none = run(nullptr, carried, rest.data(), nullptr, p.h - carried, p.bpl);
    Bytes copy;
    for (int y = 0; y < carried; ++y) copy.insert(copy.end(), rest.begin(), rest.begin() + p.bpl);
    copy.insert(copy.end(), rest.begin(), rest.end());
    const Planes ref = run(nullptr, 0, copy.data(), nullptr, p.h, p.bpl);
    EXPECT_EQ(none.org, ref.org);
    EXPECT_EQ(none.chr, ref.chr);
  }
}

TEST(cdcResizeFromTwoInputs, GrayOrgLumChrAndWhiteIs254) {
  Bytes white(8 * 8 * 3, 255), org(16), lum(16), chr(16, 0xCD);
  // White has Cb 0 and Cr 255 >> 10 = 0, so Chr shows just the offsets (-3, 4), length 5, while
  // the short weight sum turns Org and Lum into 254.
  ASSERT_EQ(cdcResizeFromTwoInputs(1, nullptr, white.data(), nullptr, org.data(), lum.data(), chr.data(), nullptr,
                                   2.0f, 2.0f, 0, nullptr, nullptr, nullptr, nullptr, -3, 4, 8, 3, 0, 8, 0, 8, 24, 4, 4,
                                   4, 100),
            1);
  EXPECT_EQ(org, Bytes(16, 254));
  EXPECT_EQ(lum, Bytes(16, 254));
  EXPECT_EQ(chr, Bytes(16, 5));
  /* gray input never writes Chr; doChroma 0 on colour neither */
  Bytes g(64, 90);
  chr.assign(16, 0xCD);
  // The gray value 90 comes back as 90: gray skips the luma weights, which would have made it 89.
  // The chroma flag is set, yet the input has no colour to write.
  ASSERT_EQ(cdcResizeFromTwoInputs(1, nullptr, g.data(), nullptr, org.data(), lum.data(), chr.data(), nullptr, 2.0f,
                                   2.0f, 0, nullptr, nullptr, nullptr, nullptr, 3, 4, 8, 1, 0, 8, 0, 8, 8, 4, 4, 4, 100),
            1);
  EXPECT_EQ(org, Bytes(16, 90));
  EXPECT_EQ(chr, Bytes(16, 0xCD));
  ASSERT_EQ(cdcResizeFromTwoInputs(0, nullptr, white.data(), nullptr, org.data(), nullptr, nullptr, nullptr, 2.0f, 2.0f,
                                   0, nullptr, nullptr, nullptr, nullptr, 3, 4, 8, 3, 0, 8, 0, 8, 24, 4, 4, 4, 100),
            1);
}

/* ---- the IR-like plane ---- */

TEST(cdcConvertImageIntoIRImage, InvertsAllRowsAndMasksTheFirst) {
  const int w = 3, h = 2, stride = 4, total = 4;
  Bytes lum = {0, 10, 255, 9, 20, 30, 40, 9, 50, 60, 70, 9, 80, 90, 100, 9};
  // The last argument, 12, is the mask limit, and a mask value equal to it already blanks the
  // pixel: 12 and 13 give 0. The mask counts in the first h rows and no further, so the 99s in
  // rows 2 and 3 change nothing and those rows are simply 255 minus the value.
  Bytes mask = {0, 12, 11, 0, 13, 0, 12, 0, 99, 99, 99, 99, 99, 99, 99, 99};
  Bytes ir(16, 0xCD);
  ASSERT_EQ(cdcConvertImageIntoIRImage(1, lum.data(), mask.data(), ir.data(), 8, w, h, total, stride, 1, 12), 1);
  EXPECT_EQ(ir, (Bytes{255, 0, 0, 0xCD, 0, 225, 0, 0xCD, 205, 195, 185, 0xCD, 175, 165, 155, 0xCD}));
  /* total rows below the height (or negative) add nothing */
  Bytes ir2(16, 0xCD);
  // With the mask flag off the mask may be null. The total of -5 does not cut the image short:
  // both rows of the height are written, and the two rows after them stay untouched.
  ASSERT_EQ(cdcConvertImageIntoIRImage(0, lum.data(), nullptr, ir2.data(), 8, w, h, -5, stride, 1, 12), 1);
  EXPECT_EQ(ir2, (Bytes{255, 245, 0, 0xCD, 235, 225, 215, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD}));
}

/* ---- bad inputs: the codes, nothing written ---- */

TEST(cdcResizeFamily, BadInputsAreRefusedWithNothingWritten) {
  const Bytes src(64 * 3, 100);
  Bytes d(64, 0xCD);
  uint8_t* D = d.data();
  const uint8_t* S = src.data();
  // One call with a bad argument and its expected code; the label is printed on failure, since the
  // lambdas cannot be told apart otherwise.
  struct Case {
    const char* what;
    int expect;
    std::function<int()> call;
  };
  // The strides here sit just below the smallest valid one: 3 for 4 samples, 23 for 8 pixels of 3
  // bytes, 11 for 4 RGB samples. The "ir depth first" row is wrong in several ways at once and
  // expects -4, which fixes that depth is checked before the pointer and the width.
  const Case cases[] = {
      {"resize width 0", -2, [&] { return cdcResize(S, nullptr, D, 8, 1, 0, 8, 8, 2, 2, 8, 0, 4, 4, 100); }},
      {"resize height 0", -2, [&] { return cdcResize(S, nullptr, D, 8, 1, 0, 8, 8, 2, 2, 8, 4, 0, 4, 100); }},
      {"resize dst stride", -2, [&] { return cdcResize(S, nullptr, D, 8, 1, 0, 8, 8, 2, 2, 8, 4, 4, 0, 100); }},
      {"resize dst stride short", -2, [&] { return cdcResize(S, nullptr, D, 8, 1, 0, 8, 8, 2, 2, 8, 4, 4, 3, 100); }},
      {"resize last int", -2, [&] { return cdcResize(S, nullptr, D, 8, 1, 0, 8, 8, 2, 2, 8, 4, 4, 4, 0); }},
      {"resize null dst", -2, [&] { return cdcResize(S, nullptr, nullptr, 8, 1, 0, 8, 8, 2, 2, 8, 4, 4, 4, 100); }},
      {"resize null src", -2, [&] { return cdcResize(nullptr, nullptr, D, 8, 1, 0, 8, 8, 2, 2, 8, 4, 4, 4, 100); }},
      {"resize src stride", -2, [&] { return cdcResize(S, nullptr, D, 8, 3, 0, 8, 8, 2, 2, 23, 4, 4, 4, 100); }},
      {"resize src width", -2, [&] { return cdcResize(S, nullptr, D, 8, 1, 0, 0, 8, 2, 2, 8, 4, 4, 4, 100); }},
      {"resize factor", -2, [&] { return cdcResize(S, nullptr, D, 8, 1, 0, 8, 8, -2, 2, 8, 4, 4, 4, 100); }},
      {"resize depth", -4, [&] { return cdcResize(S, nullptr, D, 16, 1, 0, 8, 8, 2, 2, 8, 4, 4, 4, 100); }},
      {"resize channels 2", -2, [&] { return cdcResize(S, nullptr, D, 8, 2, 0, 8, 8, 2, 2, 16, 4, 4, 4, 100); }},
      {"resize sequence 6", -2, [&] { return cdcResize(S, nullptr, D, 8, 3, 6, 8, 8, 2, 2, 24, 4, 4, 4, 100); }},
      {"resize rgb seq 5", -2, [&] { return cdcResize(S, nullptr, D, 8, 3, 5, 8, 8, 2, 2, 24, 4, 4, 4, 100); }},
      {"rgb dst stride", -2, [&] { return cdcResizeRGB(S, nullptr, D, 8, 3, 0, 8, 8, 2, 2, 24, 4, 4, 11, 100); }},
      {"rgb null src", -2, [&] { return cdcResizeRGB(nullptr, nullptr, D, 8, 3, 0, 8, 8, 2, 2, 24, 4, 4, 12, 100); }},
      {"rgb depth", -4, [&] { return cdcResizeRGB(S, nullptr, D, 1, 3, 0, 8, 8, 2, 2, 24, 4, 4, 12, 100); }},
      {"chr null dst", -2,
       [&] { return cdcResizeChrominance(S, nullptr, nullptr, 0, 0, 8, 3, 0, 2, 2, 8, 8, 24, 4, 4, 4, 100); }},
      {"chr height 0", -2, [&] { return cdcResizeChrominance(S, nullptr, D, 0, 0, 8, 3, 0, 2, 2, 8, 8, 24, 4, 0, 4, 100); }},
      {"chr null src", -2,
       [&] { return cdcResizeChrominance(nullptr, nullptr, D, 0, 0, 8, 3, 0, 2, 2, 8, 8, 24, 4, 4, 4, 100); }},
      {"chr src height", -2, [&] { return cdcResizeChrominance(S, nullptr, D, 0, 0, 8, 3, 0, 2, 2, 8, 0, 24, 4, 4, 4, 100); }},
      {"chr seq 5 on 3", -2, [&] { return cdcResizeChrominance(S, nullptr, D, 0, 0, 8, 3, 5, 2, 2, 8, 8, 24, 4, 4, 4, 100); }},
      {"two null org", -2,
       [&] {
         // Org is the one plane the call cannot do without; Lum may be null.
         return cdcResizeFromTwoInputs(0, nullptr, S, nullptr, nullptr, D, D, nullptr, 2, 2, 0, nullptr, nullptr, nullptr,
                                       nullptr, 0, 0, 8, 1, 0, 8, 0, 8, 8, 4, 4, 4, 100);
       }},
      {"two chroma no chr", -2,
       [&] {
         // Asking for chroma on colour input makes Chr a required output.
         return cdcResizeFromTwoInputs(1, nullptr, S, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr, nullptr,
                                       nullptr, nullptr, 0, 0, 8, 3, 0, 8, 0, 8, 24, 4, 4, 4, 100);
       }},
      {"two null strip", -2,
       [&] {
         return cdcResizeFromTwoInputs(0, nullptr, nullptr, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr,
                                       nullptr, nullptr, nullptr, 0, 0, 8, 1, 0, 8, 0, 8, 8, 4, 4, 4, 100);
       }},
      {"two no rows", -2,
       [&] {
         // Eight rows in the first input do not make up for an empty strip: the strip must have at
         // least one row.
         return cdcResizeFromTwoInputs(0, S, S, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr, nullptr, nullptr,
                                       nullptr, 0, 0, 8, 1, 0, 8, 0, 0, 8, 4, 4, 4, 100);
       }},
      {"two negative rows", -2,
       [&] {
         return cdcResizeFromTwoInputs(0, S, S, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr, nullptr, nullptr,
                                       nullptr, 0, 0, 8, 1, 0, 8, -1, 8, 8, 4, 4, 4, 100);
       }},
      {"two stride", -2,
       [&] {
         // A stride of 8 would fit 8 gray pixels, but with 3 channels a row needs 24 bytes.
         return cdcResizeFromTwoInputs(0, nullptr, S, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr, nullptr,
                                       nullptr, nullptr, 0, 0, 8, 3, 0, 8, 0, 8, 8, 4, 4, 4, 100);
       }},
      {"two channels 2", -2,
       [&] {
         return cdcResizeFromTwoInputs(0, nullptr, S, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr, nullptr,
                                       nullptr, nullptr, 0, 0, 8, 2, 0, 8, 0, 8, 16, 4, 4, 4, 100);
       }},
      {"two last int", -2,
       [&] {
         return cdcResizeFromTwoInputs(0, nullptr, S, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr, nullptr,
                                       nullptr, nullptr, 0, 0, 8, 1, 0, 8, 0, 8, 8, 4, 4, 4, -1);
       }},
      {"2D null rows", -2,
       [&] {
         return cdcResizeFromTwoInputs_2D(0, nullptr, nullptr, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr,
                                          nullptr, nullptr, nullptr, 0, 0, 8, 1, 0, 8, 0, 8, 8, 4, 4, 4, 100);
       }},
      {"2D a null row", -2,
       [&] {
         // Row 3 is first needed by the second sample row, yet the destination must stay wholly
         // untouched. The pointer list therefore has to be checked in full before the first sample
         // is written.
         const uint8_t* rows[8] = {S, S, S, nullptr, S, S, S, S};
         return cdcResizeFromTwoInputs_2D(0, nullptr, rows, nullptr, D, nullptr, nullptr, nullptr, 2, 2, 0, nullptr,
                                          nullptr, nullptr, nullptr, 0, 0, 8, 1, 0, 8, 0, 8, 8, 4, 4, 4, 100);
       }},
      {"ir depth", -4, [&] { return cdcConvertImageIntoIRImage(0, S, nullptr, D, 16, 8, 8, 8, 8, 1, 0); }},
      {"ir depth first", -4, [&] { return cdcConvertImageIntoIRImage(0, nullptr, nullptr, D, 1, 0, 8, 8, 8, 1, 0); }},
      {"ir width", -2, [&] { return cdcConvertImageIntoIRImage(0, S, nullptr, D, 8, 0, 8, 8, 8, 1, 0); }},
      {"ir stride", -2, [&] { return cdcConvertImageIntoIRImage(0, S, nullptr, D, 8, 8, 8, 8, 7, 1, 0); }},
      {"ir int", -2, [&] { return cdcConvertImageIntoIRImage(0, S, nullptr, D, 8, 8, 8, 8, 8, 0, 0); }},
      {"ir null src", -2, [&] { return cdcConvertImageIntoIRImage(0, nullptr, nullptr, D, 8, 8, 8, 8, 8, 1, 0); }},
      {"ir null mask", -2, [&] { return cdcConvertImageIntoIRImage(1, S, nullptr, D, 8, 8, 8, 8, 8, 1, 0); }},
  };
  for (const Case& c : cases) {
    // Refilled before every call, so that a write in one case is not blamed on the next.
    std::fill(d.begin(), d.end(), 0xCD);
    EXPECT_EQ(c.call(), c.expect) << c.what;
    EXPECT_EQ(d, Bytes(64, 0xCD)) << c.what;
  }
}

/* ---- allocation failures, one at a time ---- */

TEST(cdcResizeFamily, EveryFailedAllocationGivesMinus9AndLeaksNothing) {
  FeederPageSpec s;
  s.dpi = 150, s.scanWIn = 0.5, s.scanHIn = 0.5, s.docWIn = 0.3, s.docHIn = 0.3, s.channels = 3;
  const FeederPage p = MakeFeederPage(s);
  const int n = 30, m = 30;
  // Large enough for one RGB image or for three planes of n * m, which the two-input calls place
  // one after the other.
  Bytes d(n * m * 3, 0xCD);
  std::vector<int> sl(n, -7), sw(n, -7);
  std::vector<int> line(p.w, 5);
  // allocations is the exact number of blocks the engine takes in a successful call. It bounds the
  // loop below, so a change in the engine's buffers needs a new number here.
  struct Case {
    const char* what;
    int allocations;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"resize", 1,
       [&] { return cdcResize(p.px.data(), nullptr, d.data(), 8, 3, 0, p.w, p.h, 2.5f, 2.5f, p.bpl, n, m, n, 100); }},
      {"rgb", 1,
       [&] { return cdcResizeRGB(p.px.data(), nullptr, d.data(), 8, 3, 0, p.w, p.h, 2.5f, 2.5f, p.bpl, n, m, 3 * n, 100); }},
      {"chroma", 2,
       [&] {
         return cdcResizeChrominance(p.px.data(), nullptr, d.data(), 1, 2, 8, 3, 0, 2.5f, 2.5f, p.w, p.h, p.bpl, n, m, n,
                                     100);
       }},
      {"two inputs", 4,
       [&] {
         return cdcResizeFromTwoInputs(1, p.px.data(), p.Row(5), nullptr, d.data(), d.data() + n * m,
                                       d.data() + 2 * n * m, nullptr, 2.5f, 2.5f, 1, line.data(), sl.data(),
                                       line.data(), sw.data(), 0, 0, 8, 3, 0, p.w, 5, p.h - 5, p.bpl, n, m, n, 100);
       }},
      {"two inputs 2D", 4,
       [&] {
         // The pointer vector uses operator new, which the hook does not wrap, so it adds nothing
         // to the count of 4.
         const auto rows = p.RowPointers(5, p.h - 5);
         return cdcResizeFromTwoInputs_2D(1, p.px.data(), rows.data(), nullptr, d.data(), d.data() + n * m,
                                          d.data() + 2 * n * m, nullptr, 2.5f, 2.5f, 1, line.data(), sl.data(),
                                          line.data(), sw.data(), 0, 0, 8, 3, 0, p.w, 5, p.h - 5, p.bpl, n, m, n, 100);
       }},
  };
  for (const Case& c : cases) {
    AllocHook::Reset();
    // A run without failures comes first: it shows that the call works and that the count is
    // right. With too small a count the loop would leave later allocations untested; with too
    // large a one it would ask for a failure that does not happen.
    ASSERT_EQ(c.call(), 1) << c.what;
    EXPECT_EQ(AllocHook::Count(), c.allocations) << c.what;
    EXPECT_EQ(AllocHook::Live(), 0) << c.what;
    for (int k = 1; k <= c.allocations; ++k) {
      std::fill(d.begin(), d.end(), 0xCD);
      std::fill(sl.begin(), sl.end(), -7);
      AllocHook::Reset();
      // Has to follow Reset, which clears the chosen number. The later allocations of the same
      // call would succeed, so a call that carried on after the null would show up by its return
      // code.
      AllocHook::FailAt(k);
      EXPECT_EQ(c.call(), -9) << c.what << " allocation " << k;
      // Blocks taken before the failing one must be given back: if the third of four fails, two
      // are already live.
      EXPECT_EQ(AllocHook::Live(), 0) << c.what << " allocation " << k;
      // An unchanged destination means that all allocations come before the first write, so a -9
      // leaves the caller's planes and line samples as they were.
      EXPECT_EQ(d, Bytes(d.size(), 0xCD)) << c.what << " allocation " << k;
      EXPECT_EQ(sl, std::vector<int>(n, -7)) << c.what << " allocation " << k;
    }
  }
  // The counters are globals of the whole program; clearing them keeps the chosen failure from
  // reaching a later test.
  AllocHook::Reset();
}

/* ---- thread counts ---- */

TEST(cdcResizeFamily, OneAndEightThreadsAgree) {
  FeederPageSpec s;
  s.dpi = 300, s.scanWIn = 1.2, s.scanHIn = 1.6, s.docWIn = 0.9, s.docHIn = 1.2, s.channels = 3, s.angleDeg = -3;
  const FeederPage p = MakeFeederPage(s);
  int n, m;
  ASSERT_EQ(cdcGetResizeInfo(p.w, p.h, p.h, 0, &n, &m, nullptr, nullptr, 3.0f, 3.0f), 1);
  // Small values from -3 to 3 that differ between neighbouring columns, so Lum depends on the
  // column as well as on the pixels.
  std::vector<int> comp(p.w);
  for (int x = 0; x < p.w; ++x) comp[x] = x % 7 - 3;
  Bytes ref;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    Planes a(n, m, n);
    Bytes rgb(3 * n * m), chr(n * m), ir(n * m);
    ASSERT_EQ(cdcResizeFromTwoInputs(1, p.px.data(), p.Row(20), nullptr, a.org.data(), a.lum.data(), a.chr.data(),
                                     comp.data(), 3.0f, 3.0f, 0, nullptr, nullptr, nullptr, nullptr, 2, 1, 8, 3, 0, p.w, 20,
                                     p.h - 20, p.bpl, n, m, n, 100),
              1);
    ASSERT_EQ(cdcResizeRGB(p.px.data(), nullptr, rgb.data(), 8, 3, 0, p.w, p.h, 3.0f, 3.0f, p.bpl, n, m, 3 * n, 100), 1);
    ASSERT_EQ(cdcResizeChrominance(p.px.data(), nullptr, chr.data(), 0, 0, 8, 3, 0, 3.0f, 3.0f, p.w, p.h, p.bpl, n, m,
                                   n, 100),
              1);
    // Feeds the Lum and Chr planes just made into the IR step, so a difference in those would
    // spread here too.
    ASSERT_EQ(cdcConvertImageIntoIRImage(1, a.lum.data(), a.chr.data(), ir.data(), 8, n, m, m, n, 1, 20), 1);
    // Joins all six results into one buffer, so one comparison covers every function.
    Bytes all = a.org;
    for (const Bytes* b : {&a.lum, &a.chr, &rgb, &chr, &ir}) all.insert(all.end(), b->begin(), b->end());
    // The pass with one thread sets the reference and the pass with eight is compared with it; the
    // order of the list matters for that.
    if (ref.empty())
      ref = all;
    else
      EXPECT_EQ(all, ref);
  }
  // The thread count outlives the test, so it is set to the number of processors for the tests
  // that follow.
  omp_set_num_threads(omp_get_num_procs());
}

/* ---- independent references on generated strips ---- */

Bytes AsBytes(const std::vector<int>& v) {
  // Four bytes per value in the machine's own byte order; this relies on a 32-bit int and on the
  // script reading the same layout.
  Bytes b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

TEST(cdcResizeFromTwoInputs, AgreesWithNumpyAndOpenCVOnFeederStrips) {
  // The resolution fixes the factor, dpi / 100: whole steps at 200, 300, 400 and 600, Q12 steps at
  // 150 and 240. Only cases without line pair and offsets are compared with OpenCV as well.
  struct Case {
    int dpi, channels, seq, backing, cb, cr;
    bool pair;
    double angle;
  } cases[] = {
      {150, 1, 0, 20, 0, 0, false, 2.0},  {200, 3, 0, 128, 0, 0, false, -1.5}, {240, 3, 3, 20, 0, 0, false, 4.0},
      {300, 4, 5, 235, 0, 0, false, 1.0}, {400, 1, 0, 128, 0, 0, false, -3.0}, {600, 4, 4, 20, 0, 0, false, 0.5},
      {200, 3, 1, 20, 9, -7, false, 3.0}, {300, 1, 0, 20, 0, 0, true, 1.0},    {240, 4, 2, 128, -20, 30, true, -2.0},
      {600, 3, 3, 128, 5, 5, false, 6.0},
  };
  PyBatch batch;
  // Keeps the engine's planes until the batch has run, because the references arrive for all cases
  // at once.
  struct Ours {
    int n, m, ch;
    Bytes org, lum, chr;
  };
  std::vector<Ours> ours;
  // Holds two entries per case, the numpy job at 2k and the OpenCV job at 2k + 1, so each case
  // must add exactly two.
  std::vector<int> jobs;
  for (const Case& c : cases) {
    FeederPageSpec s;
    s.dpi = c.dpi, s.scanWIn = 1.0, s.scanHIn = 1.1, s.docWIn = 0.7, s.docHIn = 0.8;
    s.channels = c.channels, s.seq = c.seq, s.backing = c.backing, s.angleDeg = c.angle, s.seed = c.dpi + c.seq;
    s.contentMarginIn = 0.08;
    const FeederPage p = MakeFeederPage(s);
    const float f = c.dpi / 100.0f;
    // The extra row puts the seam inside a sample at the whole factors: at 300 dpi there are 16
    // carried rows, and sample row 5 reads rows 15 and 16, one from each input.
    const int carried = c.dpi / 20 + 1;
    int n, m;
    ASSERT_EQ(cdcGetResizeInfo(p.w, p.h, p.h, 0, &n, &m, nullptr, nullptr, f, f), 1);
    std::vector<int> comp(p.w);
    // Values from -30 to 30 that jump between neighbouring columns, so using the entry of the
    // wrong column shows in Lum.
    for (int x = 0; x < p.w; ++x) comp[x] = (x * 37) % 61 - 30;
    std::vector<int> line(p.w, 0), sl(n), sw(n);
    // Chr starts at 0 because gray cases leave it unwritten; it is not compared with a reference
    // for them.
    Ours o{n, m, c.channels, Bytes(n * m, 0xCD), Bytes(n * m, 0xCD), Bytes(n * m, 0)};
    const auto rows = p.RowPointers(carried, p.h - carried);
    ASSERT_EQ(cdcResizeFromTwoInputs_2D(1, p.px.data(), rows.data(), nullptr, o.org.data(), o.lum.data(), o.chr.data(),
                                        comp.data(), f, f, c.pair, line.data(), sl.data(), line.data(), sw.data(), c.cb,
                                        c.cr, 8, c.channels, c.seq, p.w, carried, p.h - carried, p.bpl, n, m, n, 100),
              1);
    /* the same from one block must agree */
    Ours one = o;
    // The line pointers are null even for the cases with the line pair: the flag alone decides how
    // columns are read, and the line samples are an optional extra.
    ASSERT_EQ(cdcResizeFromTwoInputs(1, nullptr, p.px.data(), nullptr, one.org.data(), one.lum.data(), one.chr.data(),
                                     comp.data(), f, f, c.pair, nullptr, nullptr, nullptr, nullptr, c.cb, c.cr, 8,
                                     c.channels, c.seq, p.w, 0, p.h, p.bpl, n, m, n, 100),
              1);
    EXPECT_EQ(one.org, o.org);
    EXPECT_EQ(one.lum, o.lum);
    EXPECT_EQ(one.chr, o.chr);
    // Input layout of the sample job: first one int of compensation per column, then the pixel
    // rows.
    Bytes in = AsBytes(comp);
    in.insert(in.end(), p.px.begin(), p.px.end());
    char args[256];
    // Nine significant digits bring a float back exactly, so a factor such as 2.4 gives the script
    // the same Q12 step of 9830.
    std::snprintf(args, sizeof args, "%d %d %d %d %.9g %.9g %d %d %d 1 %d %d", p.w, p.h, c.channels, c.seq, double(f),
                  double(f), n, m, c.pair ? 1 : 0, c.cb, c.cr);
    jobs.push_back(batch.Add("sample", in, args));
    std::snprintf(args, sizeof args, "%d %d %d %d %.9g %.9g %d %d", p.w, p.h, c.channels, c.seq, double(f), double(f),
                  n, m);
    // The OpenCV job gets the pixels without the compensation, so it can check Org and Chr but not
    // Lum. The -1 keeps the two entries per case where no such job exists.
    jobs.push_back(c.pair || c.cb || c.cr ? -1 : batch.Add("sample_cv", p.px, args));
    ours.push_back(o);
  }
  // Runs all jobs in one go. A result of 77 means that Python or its modules are not there, and
  // the test is skipped, not failed; the checks of the engine against itself have been made by
  // then.
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t k = 0; k < ours.size(); ++k) {
    const Ours& o = ours[k];
    const size_t nm = static_cast<size_t>(o.n) * o.m;
    const Bytes ref = batch.Output(jobs[2 * k]);
    // The script returns three planes for gray input too; the third is then left out of the
    // comparison.
    ASSERT_EQ(ref.size(), 3 * nm) << k;
    EXPECT_EQ(Bytes(ref.begin(), ref.begin() + nm), o.org) << "case " << k;
    EXPECT_EQ(Bytes(ref.begin() + nm, ref.begin() + 2 * nm), o.lum) << "case " << k;
    if (o.ch != 1) {
      EXPECT_EQ(Bytes(ref.begin() + 2 * nm, ref.end()), o.chr) << "case " << k;
    }
    if (jobs[2 * k + 1] < 0) continue;
    const Bytes cv = batch.Output(jobs[2 * k + 1]);
    // One plane for gray and two for colour, Org followed by Chr.
    ASSERT_EQ(cv.size(), (o.ch == 1 ? 1 : 2) * nm) << k;
    int worstOrg = 0, worstChr = 0;
    for (size_t i = 0; i < nm; ++i) worstOrg = std::max(worstOrg, std::abs(cv[i] - o.org[i]));
    if (o.ch != 1)
      for (size_t i = 0; i < nm; ++i) worstChr = std::max(worstChr, std::abs(cv[nm + i] - o.chr[i]));
    // The numpy planes must match to the byte, while OpenCV's may differ by 1 level for gray, 2
    // for colour and 3 for Chr. The worst pixel counts, not the mean.
    EXPECT_LE(worstOrg, o.ch == 1 ? 1 : 2) << "case " << k;
    EXPECT_LE(worstChr, 3) << "case " << k;
  }
}

}  // namespace
