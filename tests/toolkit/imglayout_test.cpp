/*
 * Checks the pixel layout converters, the range masks and the dilation and erosion of single mask
 * bits. Their output argument selects the form: null works in place, a pointer to null receives a
 * new block that the test frees, and a pointer to a block fills that block. Layout results are
 * compared with literal bytes, often through ConvertThreeWays. The morphology is checked on single
 * pixels first and then against a Python reference, for which the jobs are queued, run in one
 * batch and compared by index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "support/toolkit2_shapes.h"
#include "support/toolkit_pages.h"
#include "toolkit/imglayout.h"
#include "toolkit/imgmorph.h"
#include "support/run_paths.h"

namespace {

// Built during static initialisation, so OvRunPath has to work before main starts.
const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_toolkit2.py";

using Conv = int (*)(uint8_t*, int, int, uint8_t**);

/* Runs a converter into a new block, into a caller's block and in place;
 * all three must agree. */
std::vector<uint8_t> ConvertThreeWays(Conv f, const std::vector<uint8_t>& src, int w, int h, int outBytes,
                                      int placeBytes) {
  std::vector<uint8_t> a = src;
  uint8_t* fresh = nullptr;
  EXPECT_EQ(f(a.data(), w, h, &fresh), 0);
  // With a separate output the source must stay as it was, since the next two forms start from the
  // same bytes.
  EXPECT_EQ(a, src);
  std::vector<uint8_t> viaNew(fresh, fresh + outBytes);
  FreeMemoryInternal(fresh);
  std::vector<uint8_t> given(outBytes, 0);
  uint8_t* g = given.data();
  EXPECT_EQ(f(a.data(), w, h, &g), 0);
  std::vector<uint8_t> place = src;
  // The in-place buffer must hold the larger of input and output, because a conversion may grow
  // the picture. It is cut to the output size before the comparison.
  place.resize(std::max<size_t>(placeBytes, src.size()), 0);
  EXPECT_EQ(f(place.data(), w, h, nullptr), 0);
  place.resize(outBytes);
  EXPECT_EQ(viaNew, place);
  return viaNew;
}

TEST(imgLayout, PadByteMoves) {
  const std::vector<uint8_t> rgbx = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(ConvertThreeWays(imgRGBXToXRGB, rgbx, 2, 1, 8, 8), (std::vector<uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  const std::vector<uint8_t> xrgb = {4, 1, 2, 3};
  EXPECT_EQ(ConvertThreeWays(imgXRGBToRGBX, xrgb, 1, 1, 4, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Dropping the pad packs 8 bytes into 6. The same bytes read as XRGB start their colours one
  // byte later, hence 2, 3, 4 on the next line.
  EXPECT_EQ(ConvertThreeWays(imgRGBXToRGB, rgbx, 2, 1, 6, 8), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(ConvertThreeWays(imgXRGBToRGB, rgbx, 2, 1, 6, 8), (std::vector<uint8_t>{2, 3, 4, 6, 7, 8}));
}

TEST(imgLayout, GrayWeights) {
  const std::vector<uint8_t> rgb = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
  // Pure red, green and blue give 79, 151 and 23, which add up to 253, while white gives 255. The
  // fraction is therefore dropped once from the weighted sum and not per colour.
  EXPECT_EQ(ConvertThreeWays(imgRGBToGray, rgb, 5, 1, 5, 15), (std::vector<uint8_t>{255, 79, 151, 23, 128}));
  const std::vector<uint8_t> rgbx = {255, 0, 0, 9, 0, 255, 0, 9};
  const std::vector<uint8_t> xrgb = {9, 255, 0, 0, 9, 0, 255, 0};
  EXPECT_EQ(ConvertThreeWays(imgRGBXToGray, rgbx, 2, 1, 2, 8), (std::vector<uint8_t>{79, 151}));
  EXPECT_EQ(ConvertThreeWays(imgXRGBToGray, xrgb, 2, 1, 2, 8), (std::vector<uint8_t>{79, 151}));
}

TEST(imgLayout, GrowingKeepsOrLeavesPad) {
  const int w = 3, h = 2;
  std::vector<uint8_t> rgb(w * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(10 + i);
  /* in place: buffer of w*h*4 whose first three quarters hold RGB */
  std::vector<uint8_t> place(w * h * 4, 0xEE);
  std::memcpy(place.data(), rgb.data(), rgb.size());
  // Growing in place overlaps itself: pixel 0 written as four bytes covers byte 3, the first
  // source byte of pixel 1. A plain front-to-back loop would read colours it has already
  // overwritten.
  ASSERT_EQ(imgRGBToRGBX(place.data(), w, h, nullptr), 0);
  std::vector<uint8_t> given(w * h * 4, 0xAA);
  uint8_t* g = given.data();
  ASSERT_EQ(imgRGBToRGBX(rgb.data(), w, h, &g), 0);
  uint8_t* fresh = nullptr;
  ASSERT_EQ(imgRGBToRGBX(rgb.data(), w, h, &fresh), 0);
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(place[i * 4 + c], rgb[i * 3 + c]);
      EXPECT_EQ(given[i * 4 + c], rgb[i * 3 + c]);
      EXPECT_EQ(fresh[i * 4 + c], rgb[i * 3 + c]);
    }
    // The pad is cleared in place and in a new block, but a caller's block keeps its own pad
    // value. Code that fills such a block has to set the pad itself if it needs one.
    EXPECT_EQ(place[i * 4 + 3], 0);
    EXPECT_EQ(given[i * 4 + 3], 0xAA);
    EXPECT_EQ(fresh[i * 4 + 3], 0);
  }
  FreeMemoryInternal(fresh);
  // The 0xEE filling makes sure that a pad of 0 was really written and not just left over.
  std::vector<uint8_t> x(w * h * 4, 0xEE);
  std::memcpy(x.data(), rgb.data(), rgb.size());
  ASSERT_EQ(imgRGBToXRGB(x.data(), w, h, nullptr), 0);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(x[i * 4], 0);
    EXPECT_EQ(x[i * 4 + 1], rgb[i * 3]);
    EXPECT_EQ(x[i * 4 + 3], rgb[i * 3 + 2]);
  }
}

TEST(imgLayout, PackAndUnpack) {
  // Nine pixels need two bytes, with the first pixel in the highest bit, so the ninth alone gives
  // 0x80.
  std::vector<uint8_t> row(9, 255);
  uint8_t* o = nullptr;
  ASSERT_EQ(imgGrayToBW(row.data(), 9, 1, 1, &o), 0);
  EXPECT_EQ(o[0], 0xFF);
  EXPECT_EQ(o[1], 0x80);
  FreeMemoryInternal(o);
  o = nullptr;
  // The other polarity inverts whole bytes, including the seven spare bits at the end of the row:
  // 0x80 becomes 0x7F.
  ASSERT_EQ(imgGrayToBW(row.data(), 9, 1, 0, &o), 0);
  EXPECT_EQ(o[0], 0x00);
  EXPECT_EQ(o[1], 0x7F);
  FreeMemoryInternal(o);
  /* rows of exactly eight pixels: one byte per row, nothing beyond */
  std::vector<uint8_t> two(16, 0);
  two[0] = two[15] = 255;
  // The third byte is a guard: two rows of one byte each must leave 0x55 alone.
  std::vector<uint8_t> packed(3, 0x55);
  uint8_t* p = packed.data();
  ASSERT_EQ(imgGrayToBW(two.data(), 8, 2, 1, &p), 0);
  EXPECT_EQ(packed, (std::vector<uint8_t>{0x80, 0x01, 0x55}));
  /* in place over the source */
  std::vector<uint8_t> in = two;
  ASSERT_EQ(imgGrayToBW(in.data(), 8, 2, 1, nullptr), 0);
  EXPECT_EQ(in[0], 0x80);
  EXPECT_EQ(in[1], 0x01);

  // 0xA0 is 1010 0000, so the first three pixels are set, clear, set.
  uint8_t bits[1] = {0xA0};
  std::vector<uint8_t> g(3, 7);
  uint8_t* gp = g.data();
  ASSERT_EQ(imgBWToGray(bits, 3, 1, 1, 1, &gp), 0);
  EXPECT_EQ(g, (std::vector<uint8_t>{255, 0, 255}));
  ASSERT_EQ(imgBWToGray(bits, 3, 1, 1, 0, &gp), 0);
  EXPECT_EQ(g, (std::vector<uint8_t>{0, 255, 0}));
  /* in place equals the separate expansion, also with padded rows */
  std::mt19937 rng(5);
  // Thirteen pixels need at least 2 bytes per row. With 13 bytes per row, packed and expanded rows
  // start at the same place; with 2 or 3 the expanded rows run over packed rows that are still to
  // be read.
  for (int bpl : {2, 3, 13}) {
    const int w = 13, h = 6;
    std::vector<uint8_t> buf(std::max(w * h, bpl * h), 0);
    // The random bytes also fill the spare bits and row padding, which must not show in the
    // pixels.
    for (int i = 0; i < bpl * h; ++i) buf[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> sep(w * h);
    uint8_t* sp = sep.data();
    ASSERT_EQ(imgBWToGray(buf.data(), w, h, bpl, 1, &sp), 0);
    std::vector<uint8_t> inplace = buf;
    ASSERT_EQ(imgBWToGray(inplace.data(), w, h, bpl, 1, nullptr), 0);
    inplace.resize(w * h);
    EXPECT_EQ(inplace, sep) << bpl;
  }
  EXPECT_EQ(imgBWToGray(bits, 17, 1, 1, 1, &gp), -4003);  /* rows shorter than the pixels */
}

TEST(imgLayout, RangeMasksAccumulate) {
  const std::vector<uint8_t> gray = {0, 50, 100, 150, 200, 250};
  std::vector<uint8_t> mask(6, 0);
  uint8_t* m = mask.data();
  // Both limits belong to the range: 50 and 150 are marked. The const_cast is needed because the
  // functions take a writable source.
  ASSERT_EQ(imgGrayRangeMask(const_cast<uint8_t*>(gray.data()), 6, 1, 50, 150, 1, &m), 0);
  // The limit keeps its low 8 bits, 300 - 256 = 44, so the range 140 to 44 is empty and bit 2
  // appears nowhere. A limit held at 255 would have marked 150, 200 and 250.
  ASSERT_EQ(imgGrayRangeMask(const_cast<uint8_t*>(gray.data()), 6, 1, 140, 300 /* cut to 44 */, 2, &m), 0);
  ASSERT_EQ(imgGrayRangeMask(const_cast<uint8_t*>(gray.data()), 6, 1, 200, 255, 4, &m), 0);
  EXPECT_EQ(mask, (std::vector<uint8_t>{0, 1, 1, 1, 4, 4}));
  uint8_t* all = nullptr;
  ASSERT_EQ(imgGrayRangeMask(const_cast<uint8_t*>(gray.data()), 6, 1, 0, 255, 8, &all), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(all[i], 8);
  FreeMemoryInternal(all);
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 10, 20, 30};
  // The preset 0x80 shows that masks are ORed into a caller's block.
  std::vector<uint8_t> cm(3, 0x80);
  uint8_t* c = cm.data();
  ASSERT_EQ(imgRGBRangeMask(const_cast<uint8_t*>(rgb.data()), 3, 1, 0, 20, 0, 255, 0, 40, 1, &c), 0);
  // Red has the gray value 79 and falls into 70 to 80; green with 151 does not.
  ASSERT_EQ(imgRGBGrayRangeMask(const_cast<uint8_t*>(rgb.data()), 3, 1, 70, 80, 2, &c), 0);
  EXPECT_EQ(cm, (std::vector<uint8_t>{0x82, 0x81, 0x81}));
}

TEST(imgLayout, BadArguments) {
  uint8_t px[16] = {};
  uint8_t* o = nullptr;
  EXPECT_EQ(imgRGBToGray(nullptr, 2, 2, &o), -4003);
  EXPECT_EQ(imgRGBToGray(px, 0, 2, &o), -4003);
  // The product of two negative sides is positive, so each side has to be checked by itself.
  EXPECT_EQ(imgRGBToGray(px, -2, -2, &o), -4003);
  // The pixel count 2^32 does not fit in an int. The buffer has 16 bytes, so the refusal must come
  // before any pixel is read.
  EXPECT_EQ(imgRGBToRGBX(px, 1 << 16, 1 << 16, &o), -4003);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(imgGrayToBW(px, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(imgDilateMaskBit(nullptr, 2, 2, 1, 1, 1, nullptr), -4003);
  EXPECT_EQ(imgDilateMaskBit(px, 0, 2, 1, 1, 1, nullptr), -4003);
}

TEST(imgMorph, CornersAndSingleHoles) {
  const int w = 6, h = 5;
  std::vector<uint8_t> m(w * h, 0);
  m[0] = 1;
  // The arguments after the size are the horizontal and vertical radius and the bit. At a corner
  // the 3x3 neighbourhood is cut to 2x2.
  ASSERT_EQ(imgDilateMaskBit(m.data(), w, h, 1, 1, 1, nullptr), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(m[y * w + x], (x <= 1 && y <= 1) ? 1 : 0);
  std::vector<uint8_t> c(w * h, 0);
  c[w * h - 1] = 1;
  uint8_t* out = nullptr;
  ASSERT_EQ(imgDilateMaskBit(c.data(), w, h, 1, 1, 1, &out), 0);
  EXPECT_EQ(c[w * h - 2], 0);  /* source untouched */
  int set = 0;
  for (int i = 0; i < w * h; ++i) set += out[i];
  EXPECT_EQ(set, 4);
  EXPECT_EQ(out[(h - 2) * w + w - 2], 1);
  FreeMemoryInternal(out);

  std::vector<uint8_t> full(w * h, 1);
  ASSERT_EQ(imgErodeMaskBit(full.data(), w, h, 1, 1, 1, nullptr), 0);
  for (auto v : full) EXPECT_EQ(v, 1);  /* the edge does not erode */
  // One cleared pixel clears its whole 3x3 neighbourhood, columns and rows 1 to 3.
  full[2 * w + 2] = 0;
  ASSERT_EQ(imgErodeMaskBit(full.data(), w, h, 1, 1, 1, nullptr), 0);
  int cleared = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inBlock = x >= 1 && x <= 3 && y >= 1 && y <= 3;
      EXPECT_EQ(full[y * w + x], inBlock ? 0 : 1);
      cleared += full[y * w + x] == 0;
    }
  EXPECT_EQ(cleared, 9);
}

TEST(imgMorph, OtherBitsAndAllBits) {
  const int w = 5, h = 5;
  std::vector<uint8_t> m(w * h, 0x35);
  m[12] = 0x80 | 0x35;
  // Dilation acts on the chosen bit alone: 0x35 with 0x80 added is 0xB5, and the low seven bits
  // stay 0x35 everywhere.
  ASSERT_EQ(imgDilateMaskBit(m.data(), w, h, 1, 1, 0x80, nullptr), 0);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(m[i] & 0x7F, 0x35);
  EXPECT_EQ(m[6], 0xB5);
  EXPECT_EQ(m[0], 0x35);
  std::vector<uint8_t> a(w * h, 0);
  a[12] = 0x04;
  // With 255 a nonzero pixel counts as set whatever its bits, and set results are written as 255.
  // The centre itself therefore changes from 0x04 to 255.
  ASSERT_EQ(imgDilateMaskBit(a.data(), w, h, 1, 1, 255, nullptr), 0);
  EXPECT_EQ(a[6], 255);
  EXPECT_EQ(a[12], 255);
  EXPECT_EQ(a[0], 0);
  /* closing fills a one-pixel hole, opening removes a lone pixel */
  std::vector<uint8_t> hole(49, 1);
  hole[24] = 0;
  imgDilateMaskBit(hole.data(), 7, 7, 1, 1, 1, nullptr);
  imgErodeMaskBit(hole.data(), 7, 7, 1, 1, 1, nullptr);
  for (auto v : hole) EXPECT_EQ(v, 1);
  std::vector<uint8_t> lone(49, 0);
  lone[24] = 1;
  imgErodeMaskBit(lone.data(), 7, 7, 1, 1, 1, nullptr);
  imgDilateMaskBit(lone.data(), 7, 7, 1, 1, 1, nullptr);
  for (auto v : lone) EXPECT_EQ(v, 0);
}

TEST(imgMorph, BorderBands) {
  const int w = 9, h = 8;
  // Sets one pixel, dilates in the border bands and returns the number of set pixels together with
  // the mask. The limits 2, h - 3, 2, w - 3 make rows 2 to 5 and columns 2 to 6 the interior,
  // where a set pixel does not spread.
  auto run = [&](int x, int y) {
    std::vector<uint8_t> m(w * h, 0);
    m[y * w + x] = 1;
    EXPECT_EQ(imgDilateMaskBitBorder(m.data(), w, h, 1, 1, 1, nullptr, 2, h - 3, 2, w - 3), 0);
    int n = 0;
    for (auto v : m) n += v;
    return std::make_pair(n, m);
  };
  EXPECT_EQ(run(w / 2, h / 2).first, 1);
  // The limits are inclusive: (2, 2) already belongs to the interior.
  EXPECT_EQ(run(2, 2).first, 1);
  auto corner = run(0, h - 1);
  EXPECT_EQ(corner.first, 4);
  EXPECT_EQ(corner.second[(h - 1) * w + 1], 1);
  EXPECT_EQ(corner.second[(h - 2) * w + 0], 1);
  /* a band pixel reaches one pixel into the interior */
  auto edge = run(1, 4);
  EXPECT_EQ(edge.first, 9);
  EXPECT_EQ(edge.second[4 * w + 2], 1);
  /* erosion in the bands, the *out form */
  std::vector<uint8_t> full(w * h, 1);
  full[0] = 0;
  full[4 * w + 4] = 0;  /* interior: does not act */
  uint8_t* out = nullptr;
  ASSERT_EQ(imgErodeMaskBitBorder(full.data(), w, h, 1, 1, 1, &out, 2, h - 3, 2, w - 3), 0);
  int zeros = 0;
  for (int i = 0; i < w * h; ++i) zeros += out[i] == 0;
  EXPECT_EQ(zeros, 5);  /* 2x2 corner block plus the interior pixel itself */
  FreeMemoryInternal(out);
}

TEST(imgMorph, AgreesWithScipy) {
  PyBatch batch;
  struct Job {
    int w, h, rx, ry, bit, dilate;
    Bitmap m;
  };
  std::vector<Job> jobs;
  uint32_t seed = 3;
  for (int dilate : {1, 0})
    for (auto [rx, ry] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{0, 3}, std::pair{3, 2}}) {
      Bitmap m = MakeSpeckle(37, 29, dilate ? 0.05 : 0.9, seed++, 0);
      std::mt19937 rng(seed);
      // 0x6E does not contain 0x10, so the noise never sets the tested bit by accident. Dilation
      // starts with about 6 percent set and erosion with about 92, which keeps the results from
      // becoming uniform.
      for (auto& p : m.px) p = static_cast<uint8_t>((rng() & 0x6E) | ((rng() % 100) < (dilate ? 6u : 92u) ? 0x10 : 0));
      jobs.push_back({37, 29, rx, ry, 0x10, dilate, m});
      // The reference receives the bit in decimal, 16 for 0x10. Jobs and batch entries are added
      // together, so index i means the same case in both.
      batch.Add("morph", m.px,
                "37 29 " + std::to_string(rx) + " " + std::to_string(ry) + " 16 " + std::to_string(dilate));
    }
  const int rc = batch.Run(kRef);
  // Exit code 77 means that the Python packages are absent, which skips the test and does not fail
  // it.
  if (rc == 77) GTEST_SKIP() << "python3 with numpy, scipy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < jobs.size(); ++i) {
    Job& j = jobs[i];
    std::vector<uint8_t> m = j.m.px;
    if (j.dilate)
      ASSERT_EQ(imgDilateMaskBit(m.data(), j.w, j.h, j.rx, j.ry, 0x10, nullptr), 0);
    else
      ASSERT_EQ(imgErodeMaskBit(m.data(), j.w, j.h, j.rx, j.ry, 0x10, nullptr), 0);
    // Whole bytes are compared, so a change to a bit other than 0x10 fails here too.
    EXPECT_EQ(m, batch.Output(static_cast<int>(i))) << "job " << i;
  }
}

}  // namespace
