/*
 * pixel_test.cpp - gray, black-and-white, rotation, tone curve, band images
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/pixel.h"

namespace {

// The seed fixes the sequence, so a failing trial sees the same bytes on every run. Each draw
// gives one byte, its low eight bits.
std::vector<uint8_t> Random(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

/* A buffer of exactly n bytes on the heap, so a read past it is caught. */
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& v) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[v.size()]);
  memcpy(p.get(), v.data(), v.size());
  return p;
}

// The arguments after the source are lines, pixels per line, output bytes per line, threshold and
// background. A pixel at or above the threshold gives a 1 bit, and the first pixel goes to the
// highest bit.
TEST(Gray2BW, PartialByteAndPadding) {
  // Pixels 0-7 alternate around the threshold, pixel 8 white, pixel 9 black.
  const std::vector<uint8_t> line = {200, 10, 128, 127, 255, 0, 130, 126, 250, 3};
  struct Case {
    uint32_t outBytes, threshold, background;
    std::vector<uint8_t> expected;
  };
  // At threshold 128 the first eight pixels give 10101010 = 0xAA; at 127 the fourth pixel, 127,
  // turns to 1 and makes 10111010 = 0xBA. Pixels 8 and 9 give 10, and the background, compared
  // with the same threshold, fills the other six bits. With threshold 0 even a background of 0
  // counts as 1.
  const Case cases[] = {
      {3, 128, 255, {0xAA, 0xBF, 0xFF}},  // 10101010, 10 + six background ones, then 255
      {3, 128, 0, {0xAA, 0x80, 0x00}},    // background below the threshold: zero bits, pad 0
      {4, 128, 200, {0xAA, 0xBF, 200, 200}},  // the pad is the background value itself
      {1, 128, 255, {0xAA}},              // output full after one byte
      {2, 127, 255, {0xBA, 0xBF}},        // 127 now reaches the threshold
      {2, 0, 0, {0xFF, 0xFF}},
  };
  auto src = Exact(line);
  for (const Case& c : cases) {
    // One spare byte with a known value follows the output, so a write past outBytes shows up
    // below.
    std::vector<uint8_t> out(c.outBytes + 1, 0x5C);
    EXPECT_EQ(Gray2BW(out.data(), src.get(), 1, 10, c.outBytes, c.threshold, c.background), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.outBytes), c.expected)
        << c.outBytes << "/" << c.threshold << "/" << c.background;
    EXPECT_EQ(out[c.outBytes], 0x5C);  // never beyond outbytes
  }
}

TEST(Gray2BW, ShortLinesAndSeveralLines) {
  // Three lines of 5 pixels, output 1 byte per line: only the partial byte.
  const std::vector<uint8_t> lines = {255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255};
  auto src = Exact(lines);
  std::vector<uint8_t> out(3);
  EXPECT_EQ(Gray2BW(out.data(), src.get(), 3, 5, 1, 128, 0), 0);
  // The first line is 10101 and three background bits: 10101000 = 0xA8 here, 10101111 = 0xAF with
  // background 255 below. The second line is all black, so its 0x07 there is background alone.
  // Each line starts on a new byte.
  EXPECT_EQ(out, (std::vector<uint8_t>{0xA8, 0x00, 0xF8}));
  EXPECT_EQ(Gray2BW(out.data(), src.get(), 3, 5, 1, 128, 255), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xAF, 0x07, 0xFF}));
  // Exactly 16 pixels with room for three bytes: a third byte of background bits.
  const std::vector<uint8_t> sixteen(16, 255);
  auto s16 = Exact(sixteen);
  std::vector<uint8_t> o3(3);
  Gray2BW(o3.data(), s16.get(), 1, 16, 3, 128, 0);
  EXPECT_EQ(o3, (std::vector<uint8_t>{0xFF, 0xFF, 0x00}));
  EXPECT_EQ(Gray2BW(nullptr, s16.get(), 1, 16, 3, 128, 0), ERR_BADVALUE);
}

TEST(Gray2BW, ThresholdIsTheLowEightBits) {
  const std::vector<uint8_t> line = {0x7F, 0x80, 0x81, 0xFF, 0, 1, 2, 3};
  auto src = Exact(line);
  uint8_t a = 0, b = 0;
  // 0x180 and 0x80 share the low byte 0x80. Pixel 0x7F stays below it, while 0x80, 0x81 and 0xFF
  // reach it, which gives 01110000 = 0x70.
  Gray2BW(&a, src.get(), 1, 8, 1, 0x180, 0);
  Gray2BW(&b, src.get(), 1, 8, 1, 0x80, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, 0x70);
}

// The line length of a colour source is given in bytes: 6 for two pixels. Only the top two bits of
// the output byte stand for pixels; the background of 0 leaves the other six clear.
TEST(Color2BW, FiltersPickTheComparedValue) {
  // Two pixels: (R, G, B) = (200, 50, 100) and (20, 240, 90).
  const std::vector<uint8_t> line = {200, 50, 100, 20, 240, 90};
  auto src = Exact(line);
  struct Case {
    uint32_t filter;
    uint8_t expected;
  };
  // Luminance: (600 + 300 + 100) / 10 = 100 and (60 + 1440 + 90) / 10 = 159.
  const Case cases[] = {{0, 0x40}, {1, 0x80}, {2, 0x40}, {3, 0x00}, {9, 0x80}};
  for (const Case& c : cases) {
    uint8_t out = 0xEE;
    EXPECT_EQ(Color2BW(&out, src.get(), 1, 6, 1, 150, 0, c.filter), 0);
    EXPECT_EQ(out, c.expected) << c.filter;
  }
  uint8_t out = 0;
  Color2BW(&out, src.get(), 1, 6, 1, 100, 0, 0);  // 100 reaches the threshold
  EXPECT_EQ(out, 0xC0);
}

TEST(Color2Gray, FiltersAndBypass) {
  const std::vector<uint8_t> colour = {10, 20, 30, 255, 0, 128};
  NIDATA ni{};
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = 2;
  ni.InImage.Line = 1;
  struct Case {
    uint8_t filter;
    uint8_t a, b;
  };
  // Filter 0 weighs the channels 3, 6 and 1 and divides by 10 in integers: 180 / 10 = 18 for the
  // first pixel, 893 / 10 = 89 for the second. Filter 7 is not a known one and gives red, as
  // filter 1 does.
  const Case cases[] = {{0, (30 + 120 + 30) / 10, (765 + 0 + 128) / 10}, {1, 10, 255}, {2, 20, 0},
                        {3, 30, 128}, {7, 10, 255}};
  for (const Case& c : cases) {
    ni.OutImage.Gray.ColorFilter = c.filter;
    // Cleared for each case, so the sizes checked below must come from this call and not from the
    // one before.
    ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 0;
    uint8_t out[2] = {};
    EXPECT_EQ(Color2Gray(out, colour.data(), &ni), 0);
    EXPECT_EQ(out[0], c.a) << int(c.filter);
    EXPECT_EQ(out[1], c.b) << int(c.filter);
    // The unary plus hands the macro a promoted copy of the field's value instead of a reference
    // to the field.
    EXPECT_EQ(+ni.OutImage.ImageWidth, 2u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 1u);
    EXPECT_EQ(+ni.OutImage.RefBlankSize, 0u);
  }
  // An 8-bit source is already gray: its 3 x 2 bytes are copied unchanged and the colour filter
  // plays no part. The 77s are marks that show whether a call wrote the sizes.
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.Pixel = 3;
  ni.InImage.Line = 2;
  ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 77;
  EXPECT_EQ(Color2Gray(nullptr, colour.data(), &ni), 0);  // no destination: sizes untouched
  EXPECT_EQ(+ni.OutImage.ImageWidth, 77u);
  uint8_t copy[6] = {};
  EXPECT_EQ(Color2Gray(copy, colour.data(), &ni), 0);
  EXPECT_EQ(0, memcmp(copy, colour.data(), 6));
  EXPECT_EQ(+ni.OutImage.ImageWidth, 3u);
  EXPECT_EQ(+ni.OutImage.ImageHeight, 2u);
  EXPECT_EQ(Color2Gray(copy, colour.data(), nullptr), ERR_BADVALUE);
}

/* ---- rotation ---- */

struct Rotated {
  // The sizes start at -1, a value no successful turn reports, so a size the call did not write is
  // noticed.
  long result;
  std::vector<uint8_t> pixels;
  int64_t bpl = -1, width = -1, height = -1;
};

// Starts with a null destination, so RotateImage90 has to allocate the result. The pixels are
// copied out, bpl * height bytes with any line padding, and the block is freed here; when no block
// comes back, pixels stays empty.
Rotated Rotate(const std::vector<uint8_t>& src, int bits, long w, long h, long bpl, int angle) {
  Rotated r;
  unsigned char* out = nullptr;
  r.result = RotateImage90(src.data(), &out, bits, w, h, bpl, &r.bpl, &r.width, &r.height, angle);
  if (out) {
    r.pixels.assign(out, out + r.bpl * r.height);
    FreeMemory(out);
  }
  return r;
}

TEST(RotateImage90, GrayVectors) {
  const std::vector<uint8_t> img = {'a', 'b', 'c', 'd', 'e', 'f'};  // 3 x 2
  struct Case {
    int angle;
    int64_t w, h;
    std::string expected;
  };
  // The source lines are abc and def. At 90 the last column becomes the first line, giving cf, be,
  // ad, a turn to the left. At 270 the first column, read upwards, becomes the first line: da, eb,
  // fc. Angle 0 still delivers a copy.
  const Case cases[] = {{OV_ANGLE_90, 2, 3, "cfbead"}, {OV_ANGLE_270, 2, 3, "daebfc"}, {OV_ANGLE_180, 3, 2, "fedcba"},
                        {0, 3, 2, "abcdef"}};
  for (const Case& c : cases) {
    const Rotated r = Rotate(img, 8, 3, 2, 3, c.angle);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
    EXPECT_EQ(r.bpl, c.w);
    EXPECT_EQ(std::string(r.pixels.begin(), r.pixels.end()), c.expected) << c.angle;
  }
}

TEST(RotateImage90, ColourPixelsMoveWhole) {
  // 2 x 1 colour image: pixels (1,2,3) (4,5,6).
  const std::vector<uint8_t> img = {1, 2, 3, 4, 5, 6};
  // The two pixels end up one above the other, the right one first, and a line shrinks from 6 to 3
  // bytes. The half turn below gives the same six bytes because a single line is only reversed,
  // pixel by pixel and not byte by byte.
  const Rotated r = Rotate(img, 24, 2, 1, 6, OV_ANGLE_90);
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.bpl, 3);
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
  const Rotated h = Rotate(img, 24, 2, 1, 6, OV_ANGLE_180);
  EXPECT_EQ(h.pixels, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
}

// Reads one pixel of a 1-bit image, with the leftmost pixel in the highest bit: column 9 is in
// byte 1, shifted right by 6.
bool Bit(const std::vector<uint8_t>& img, int64_t bpl, int64_t r, int64_t c) {
  return (img[r * bpl + c / 8] >> (7 - c % 8)) & 1;
}

TEST(RotateImage90, OneBitKeepsEveryLineAndColumn) {
  // Sizes that are not multiples of 8 in either direction, lines with padding.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    const long w = 1 + rng() % 29, h = 1 + rng() % 29;
    // Up to two padding bytes follow the pixels of a line. They are filled with random bits like
    // the rest, so padding of the source that leaks into the result is caught.
    const long bpl = (w + 7) / 8 + rng() % 3;
    auto img = Random(static_cast<size_t>(bpl * h), trial);
    for (int angle : {OV_ANGLE_90, OV_ANGLE_270, OV_ANGLE_180}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " bpl " << bpl << " angle " << angle);
      const Rotated r = Rotate(img, 1, w, h, bpl, angle);
      ASSERT_EQ(r.result, 0);
      const bool quarter = angle != OV_ANGLE_180;
      EXPECT_EQ(r.width, quarter ? h : w);
      EXPECT_EQ(r.height, quarter ? w : h);
      // A quarter turn packs its lines tightly, so a height of 9 gives (9 + 7) / 8 = 2 bytes per
      // line. A half turn keeps the line length of the source, padding included.
      EXPECT_EQ(r.bpl, quarter ? (h + 7) / 8 : bpl);
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
          int64_t oy, ox;
          if (angle == OV_ANGLE_90) {
            oy = w - 1 - x;
            ox = y;
          } else if (angle == OV_ANGLE_270) {
            oy = x;
            ox = h - 1 - y;
          } else {
            oy = h - 1 - y;
            ox = w - 1 - x;
          }
          ASSERT_EQ(Bit(r.pixels, r.bpl, oy, ox), Bit(img, bpl, y, x)) << y << "," << x;
        }
      // Padding bits of the output stay clear.
      for (int64_t y = 0; y < r.height; ++y)
        for (int64_t x = r.width; x < r.bpl * 8; ++x) ASSERT_FALSE(Bit(r.pixels, r.bpl, y, x));
    }
  }
}

TEST(RotateImage90, InPlaceEqualsSeparateAndReusesTheBuffer) {
  // The source has 32 * 5 = 160 bytes and the quarter turn needs 40 lines of 4 bytes, also 160, so
  // the result just fits in place.
  const long w = 40, h = 32, bpl = 5;  // the turned page fits the source
  const auto img = Random(bpl * h, 21);
  for (int angle : {0, OV_ANGLE_90, OV_ANGLE_180, OV_ANGLE_270}) {
    const Rotated expected = Rotate(img, 1, w, h, bpl, angle);
    std::vector<uint8_t> buf = img;
    // Passing the source itself as the destination asks for a turn in place; p must still point to
    // the same buffer afterwards.
    unsigned char* p = buf.data();
    int64_t obpl = 0, ow = 0, oh = 0;
    ASSERT_EQ(RotateImage90(buf.data(), &p, 1, w, h, bpl, &obpl, &ow, &oh, angle), 0);
    EXPECT_EQ(p, buf.data());
    EXPECT_EQ(obpl, expected.bpl);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + obpl * oh), expected.pixels) << angle;
  }
  // A distinct destination that is large enough is kept.
  unsigned char* out = static_cast<unsigned char*>(AllocateMemory(nullptr, 4096, 0));
  unsigned char* before = out;
  const auto gray = Random(33 * 5, 22);
  // The three size outputs may be null. The result takes 33 lines of 5 bytes, 165 in all, well
  // within the 4096 of the block.
  ASSERT_EQ(RotateImage90(gray.data(), &out, 8, 33, 5, 33, nullptr, nullptr, nullptr, OV_ANGLE_90), 0);
  EXPECT_EQ(out, before);
  FreeMemory(out);
}

// Two kinds of refusal: an unknown angle or depth returns 0 and does nothing, so 0 alone does not
// prove that the image was turned, while bad pointers or sizes return ERR_BADVALUE.
TEST(RotateImage90, RefusalsLeaveEverythingAlone) {
  std::vector<uint8_t> img = {1, 2, 3, 4};
  const std::vector<uint8_t> orig = img;
  unsigned char* p = img.data();
  int64_t s = -7;
  // Unknown angle or depth: nothing written, not even in place.
  EXPECT_EQ(RotateImage90(img.data(), &p, 8, 2, 2, 2, &s, &s, &s, 45), 0);
  EXPECT_EQ(RotateImage90(img.data(), &p, 32, 1, 1, 4, &s, &s, &s, OV_ANGLE_90), 0);
  EXPECT_EQ(img, orig);
  EXPECT_EQ(s, -7);
  unsigned char* none = nullptr;
  EXPECT_EQ(RotateImage90(nullptr, &none, 8, 2, 2, 2, &s, &s, &s, OV_ANGLE_90), ERR_BADVALUE);
  EXPECT_EQ(RotateImage90(img.data(), nullptr, 8, 2, 2, 2, &s, &s, &s, OV_ANGLE_90), ERR_BADVALUE);
  EXPECT_EQ(RotateImage90(img.data(), &none, 8, 2, 2, 1, &s, &s, &s, OV_ANGLE_90), ERR_BADVALUE);  // short lines
  EXPECT_EQ(RotateImage90(img.data(), &none, 8, 0, 2, 2, &s, &s, &s, OV_ANGLE_90), ERR_BADVALUE);
  EXPECT_EQ(none, nullptr);
}

// When the result does not fit, the call replaces the caller's pointer with a new block and leaves
// the source intact. The caller then has two buffers to look after, and only the new one goes to
// FreeMemory.
TEST(RotateImage90, InPlaceResultLargerThanTheSourceGetsItsOwnBlock) {
  // 1-bit, 16 x 1: the turned page is 16 lines of 1 byte, the source 2 bytes.
  std::vector<uint8_t> img = {0x80, 0x01};
  unsigned char* p = img.data();
  int64_t bpl = 0, w = 0, h = 0;
  ASSERT_EQ(RotateImage90(img.data(), &p, 1, 16, 1, 2, &bpl, &w, &h, OV_ANGLE_90), 0);
  ASSERT_NE(p, img.data());
  EXPECT_EQ(img, (std::vector<uint8_t>{0x80, 0x01}));
  EXPECT_EQ(bpl, 1);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 16);
  // Source byte 0x01 is pixel 15. Each result line holds one pixel, in the highest bit of its
  // byte, so it reads 0x80 here.
  EXPECT_EQ(p[0], 0x80);   // the last column is the first line
  EXPECT_EQ(p[15], 0x80);  // the first column the last line
  for (int i = 1; i < 15; ++i) EXPECT_EQ(p[i], 0) << i;
  FreeMemory(p);
}

/* ---- tone curve ---- */

TEST(ToneCurve, Table) {
  // The arguments after the table are brightness, contrast, upper limit, lower limit, gamma and an
  // invert flag. With 100, 100, 255, 0, 100, 0 each value maps to itself; the calls below change
  // one or two of them at a time.
  unsigned char t[256];
  BuildToneCurve(t, 100, 100, 255, 0, 100, 0);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(t[v], v);
  // Gamma 0 gives an all-zero table, the entry for 255 included.
  BuildToneCurve(t, 100, 100, 255, 0, 0, 0);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(t[v], 0);
  // Values from 50 to 200 are stretched over the full range, cut to whole numbers: 125 becomes 75
  // * 255 / 150 = 127. Values outside the limits go to 0 or 255.
  BuildToneCurve(t, 100, 100, 200, 50, 100, 0);
  EXPECT_EQ(t[49], 0);
  EXPECT_EQ(t[50], 0);
  EXPECT_EQ(t[125], (125 - 50) * 255 / 150);
  EXPECT_EQ(t[199], (199 - 50) * 255 / 150);
  EXPECT_EQ(t[200], 255);
  BuildToneCurve(t, 100, 100, 255, 0, 100, 1);  // inverted identity
  for (int v = 0; v < 256; ++v) ASSERT_EQ(t[v], 255 - v);
  BuildToneCurve(t, 150, 100, 255, 0, 100, 0);  // brightness +63, clamped
  EXPECT_EQ(t[0], 63);
  EXPECT_EQ(t[192], 255);
  EXPECT_EQ(t[255], 255);
  // With equal limits the divisor hi - lo of the stretch would be 0, so this case needs its own
  // rule: below 100 gives 0, from 100 on gives 255.
  BuildToneCurve(t, 100, 100, 100, 100, 100, 0);  // lo = hi: hard step
  EXPECT_EQ(t[99], 0);
  EXPECT_EQ(t[100], 255);
  // Contrast 0: c = -127, the range is squeezed into [127, 128].
  BuildToneCurve(t, 100, 0, 255, 0, 100, 0);
  EXPECT_EQ(t[0], 127);
  EXPECT_EQ(t[255], 128);
  // Contrast 200: c = 127, o = 127; stretch from 127 to 128.
  BuildToneCurve(t, 100, 200, 255, 0, 100, 0);
  EXPECT_EQ(t[126], 0);
  EXPECT_EQ(t[127], 0);
  EXPECT_EQ(t[128], 255);
  // Gamma 200: p = 0.5.
  BuildToneCurve(t, 100, 100, 255, 0, 200, 0);
  // The exponent is 100 / gamma. For 64 the root of 64 / 255 is about 0.501, which times 255 and
  // rounded gives 128.
  EXPECT_EQ(t[64], static_cast<int>(std::pow(64 / 255.0, 0.5) * 255 + 0.5));
  // Nothing is compared after these two calls; they only have to return, the second one with no
  // table to fill.
  BuildToneCurve(t, 100, 400, 255, 0, 100, 0);  // contrast far above 200: nothing beyond the table
  BuildToneCurve(nullptr, 100, 100, 255, 0, 100, 0);
}

/* ---- band images ---- */

TEST(Bands, LinePointersOverStackedBands) {
  std::vector<uint8_t> a(10 * 3), b(10 * 2);
  MULTIBANDIMAGE bands[2] = {};
  bands[0].pBand = a.data();
  bands[0].Lines = 3;
  bands[1].pBand = b.data();
  bands[1].Lines = 2;
  // Asks for all five lines at 10 bytes each. The result is an array of pointers into the bands,
  // not a copy of pixels, so FreeMemory releases the array alone and the bands must outlive it.
  unsigned char** lines = ConvertMULTIBANDToImage2D(2, bands, 5, 10);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines[0], a.data());
  EXPECT_EQ(lines[2], a.data() + 20);
  EXPECT_EQ(lines[3], b.data());
  EXPECT_EQ(lines[4], b.data() + 10);
  FreeMemory(lines);
  EXPECT_EQ(ConvertMULTIBANDToImage2D(2, bands, 6, 10), nullptr);  // more lines than the bands hold
  EXPECT_EQ(ConvertMULTIBANDToImage2D(0, bands, 1, 10), nullptr);
  EXPECT_EQ(ConvertMULTIBANDToImage2D(2, nullptr, 1, 10), nullptr);
  EXPECT_EQ(ConvertMULTIBANDToImage2D(2, bands, 0, 10), nullptr);
  // Each band is checked, not only those the window needs: the one line asked for lies in the
  // first band, yet an empty or null second band refuses the call.
  bands[1].Lines = 0;
  EXPECT_EQ(ConvertMULTIBANDToImage2D(2, bands, 1, 10), nullptr);
  bands[1].Lines = 2;
  bands[1].pBand = nullptr;
  EXPECT_EQ(ConvertMULTIBANDToImage2D(2, bands, 1, 10), nullptr);
}

TEST(Bands, OffsetWindow) {
  std::vector<uint8_t> a(100 * 40), b(100 * 40);
  MULTIBANDIMAGE bands[2] = {};
  bands[0].pBand = a.data();
  bands[0].Lines = 100;
  bands[1].pBand = b.data();
  bands[1].Lines = 100;
  // Two bands of 100 lines, y 150 and height 60: only 50 lines remain.
  EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(2, bands, 24, 0, 150, 10, 200, 40), nullptr);
  EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(2, bands, 24, 0, 150, 10, 60, 40), nullptr);
  unsigned char** lines = ConvertMULTIBANDToImage2D_Offset(2, bands, 24, 3, 98, 10, 100, 40);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines[0], a.data() + 98 * 40 + 9);
  EXPECT_EQ(lines[2], b.data() + 9);
  EXPECT_EQ(lines[99], b.data() + 97 * 40 + 9);
  FreeMemory(lines);
  struct Bad {
    int bits;
    long x, y, w, h;
  };
  // In order: a depth of 16, an x equal to the width, a y equal to the height, no width, a
  // negative x, no height, and a y of 200, just past the last line of both bands.
  const Bad bad[] = {{16, 0, 0, 10, 10}, {8, 10, 0, 10, 10}, {8, 0, 10, 10, 10}, {8, 0, 0, 0, 10},
                     {8, -1, 0, 10, 10}, {8, 0, 0, 10, 0},   {32, 0, 200, 10, 300}};
  for (const Bad& c : bad)
    EXPECT_EQ(ConvertMULTIBANDToImage2D_Offset(2, bands, c.bits, c.x, c.y, c.w, c.h, 40), nullptr) << c.bits;
}

}  // namespace
