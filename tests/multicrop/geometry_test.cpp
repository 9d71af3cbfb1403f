// Pixel routines of the multi-crop output: the fixed-point sampling, the
// background outside, the window offsets and the in-place copy.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "multicrop/multicrop.h"

namespace {

// Checks the deskew, crop and background routines pixel by pixel against values worked out from
// the source page. Pseudo-random pages feed the calls, and many destinations start with a marker
// value, so that an untouched pixel can be told from a written one. At angle zero the expectation
// is plain index arithmetic; at other angles it comes from a separate integer model of the
// sampling. The record built here carries the scan and output modes into the deskew calls, and
// MCDDeskew may write the output mode back into it.
NIDATA Ni(uint8_t scan, uint16_t out) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = scan;
  ni.OutImage.OutMode = out;
  return ni;
}

// Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same page on each run. The
// byte is taken from bits 16 to 23 because the low bits of such a generator repeat after short
// periods.
std::vector<uint8_t> Page(int w, int h, int ps, unsigned seed = 1) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * ps);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

TEST(MCDDeskew, ZeroAngleCopiesAllButLastRowAndColumn) {
  for (int ps : {1, 3}) {
    const int w = 9, h = 7;
    auto src = Page(w, h, ps);
    NIDATA ni = Ni(ps == 1 ? 2 : 4, 0);
    std::vector<uint8_t> out(src.size(), 0xEE), only(src.size(), 0xEE);
    ASSERT_EQ(MCDDeskew(src.data(), w, h, 0, 0, w, h, 1, 0.0, out.data(), 0, ps, 1, 2, 3, 200, &ni), 0);
    // Output mode 0 went in; the call replaces it with the scan mode, 2 for gray and 4 for RGB.
    EXPECT_EQ(ni.OutImage.OutMode, ps == 1 ? 2 : 4);
    ASSERT_EQ(MCDDeskewOnly(src.data(), w, h, 0, 0, w, h, only.data(), 0.0, ps, 0, 0, &ni), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < ps; ++c) {
          const size_t k = (static_cast<size_t>(y) * w + x) * ps + c;
          // Bilinear sampling reads the right and lower neighbours, which the last column and row
          // lack. With w = 9 the last sampled column is 7, even though column 8 would need no
          // blending at angle zero.
          const bool edge = x == w - 1 || y == h - 1;
          const uint8_t bg = ps == 1 ? 200 : static_cast<uint8_t>(1 + c);
          EXPECT_EQ(out[k], edge ? bg : src[k]) << ps << " " << x << "," << y;
          // MCDDeskewOnly takes no background value, so pixels outside its reach keep the 0xEE
          // they started with.
          EXPECT_EQ(only[k], edge ? 0xEE : src[k]);
        }
  }
}

TEST(MCDDeskew, ExactPixelAndHalfwayTruncates) {
  // every row 10, 11, 12: the vertical weight cannot change a value
  const uint8_t src[] = {10, 11, 12, 10, 11, 12, 10, 11, 12};
  NIDATA ni = Ni(2, 2);
  uint8_t o = 0;
  // The window spans columns 1 to 2 and rows 0 to 1 with exclusive ends, so one byte of output is
  // enough.
  MCDDeskew(src, 3, 3, 1, 0, 2, 1, 1, 0.0, &o, 0, 1, 0, 0, 0, 99, &ni);
  EXPECT_EQ(o, 11);  // fx = fy = 0
  // a third of a turn: cs = 1024, so window point (1, 0) lies at X = 1024,
  // halfway between the columns holding 10 and 11
  const double theta = M_PI / 3;
  // Guards the premise of the next checks: a cosine a hair below one half would truncate to 1023,
  // and the point would no longer lie halfway.
  ASSERT_EQ(static_cast<int>(std::cos(theta) * 2048), 1024);
  MCDDeskew(src, 3, 3, 1, 0, 2, 1, 1, theta, &o, 0, 1, 0, 0, 0, 99, &ni);
  // The blend is 10.5 and the fraction is dropped; rounding to nearest would give 11.
  EXPECT_EQ(o, 10);
  // Cleared so that the 10 left by MCDDeskew cannot pass for a result of MCDDeskewOnly.
  o = 0;
  MCDDeskewOnly(src, 3, 3, 1, 0, 2, 1, &o, theta, 1, 0, 0, &ni);
  EXPECT_EQ(o, 10);
}

TEST(MCDDeskew, WindowBeyondSourceAndEmptyWindow) {
  const int w = 6, h = 5;
  auto src = Page(w, h, 1);
  NIDATA ni = Ni(2, 2);
  std::vector<uint8_t> out(4 * 3, 0x11);
  MCDDeskew(src.data(), w, h, -2, -1, 2, 2, 1, 0.0, out.data(), 0, 1, 0, 0, 0, 77, &ni);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // Output (0, 0) stands for page point (-2, -1), so the first two columns and the top row
      // fall outside. The largest page point is (1, 1), well short of the last column and row, so
      // their special rule plays no part here.
      const int sx = x - 2, sy = y - 1;
      const uint8_t want = (sx >= 0 && sy >= 0) ? src[sy * w + sx] : 77;
      EXPECT_EQ(out[y * 4 + x], want);
    }
  std::vector<uint8_t> only(4 * 3, 0x11);
  MCDDeskewOnly(src.data(), w, h, -2, -1, 2, 2, only.data(), 0.0, 1, 0, 0, &ni);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int sx = x - 2, sy = y - 1;
      EXPECT_EQ(only[y * 4 + x], (sx >= 0 && sy >= 0) ? src[sy * w + sx] : 0x11);
    }
  uint8_t guard = 0x5A;
  // Zero width here; in the next call both sides are reversed, giving -2 by -1. Their product is
  // positive, so a test of the area alone would not catch that window.
  EXPECT_EQ(MCDDeskew(src.data(), w, h, 3, 3, 3, 9, 1, 0.2, &guard, 0, 1, 0, 0, 0, 0, &ni), 0);
  EXPECT_EQ(MCDDeskew(src.data(), w, h, 3, 3, 1, 2, 1, 0.2, &guard, 0, 1, 0, 0, 0, 0, &ni), 0);
  EXPECT_EQ(MCDDeskewOnly(src.data(), w, h, 3, 3, 3, 9, &guard, 0.2, 1, 0, 0, &ni), 0);
  EXPECT_EQ(guard, 0x5A);
  // A null source returns an error, unlike the empty windows above, which return 0; in both cases
  // the destination stays as it was.
  EXPECT_EQ(MCDDeskew(nullptr, w, h, 0, 0, 2, 2, 1, 0.2, &guard, 0, 1, 0, 0, 0, 0, &ni), -4002);
  EXPECT_EQ(guard, 0x5A);
}

TEST(MCDDeskew, OutModeBit7WritesNothingAndFourByteSources) {
  const int w = 5, h = 4;
  auto src3 = Page(w, h, 3);
  NIDATA ni = Ni(4, 0x84);
  std::vector<uint8_t> out(w * h * 3, 0x33);
  // The window starts at column -1 so that a stray background fill would show up too, not just
  // copied pixels.
  MCDDeskew(src3.data(), w, h, -1, 0, w, h, 1, 0.0, out.data(), 0, 3, 1, 2, 3, 4, &ni);
  for (uint8_t b : out) EXPECT_EQ(b, 0x33);
  // four-byte sources: filler last (8) and first (16), out as 8 and 16
  auto src4 = Page(w, h, 4, 7);
  for (int m : {8, 16}) {
    NIDATA n4 = Ni(static_cast<uint8_t>(m), static_cast<uint16_t>(m));
    std::vector<uint8_t> o(w * h * 4, 0x44);
    // The pixel size argument stays 3 although the pixels take four bytes; the modes in the record
    // decide the real layout.
    MCDDeskew(src4.data(), w, h, 0, 0, w, h, 1, 0.0, o.data(), 0, 3, 9, 8, 7, 0, &n4);
    const int off = m == 8 ? 0 : 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &o[(y * w + x) * 4];
        const bool edge = x == w - 1 || y == h - 1;
        for (int c = 0; c < 3; ++c) {
          // The background arguments 9, 8, 7 land on the three colour bytes in that order,
          // whichever end the filler is on.
          const uint8_t want = edge ? static_cast<uint8_t>(9 - c) : src4[(y * w + x) * 4 + off + c];
          EXPECT_EQ(p[off + c], want);
        }
        // The filler must be written as 0: the source filler is random and the buffer held 0x44.
        EXPECT_EQ(p[m == 8 ? 3 : 0], 0);
      }
  }
  EXPECT_EQ(MCDOutPixelSize(4), 3);
  EXPECT_EQ(MCDOutPixelSize(8), 4);
  EXPECT_EQ(MCDOutPixelSize(16), 4);
  // Bit 7 does not affect the size: 0x84 counts as 4 and gives three bytes. The gray mode 2 and
  // the unlisted 17 give 0.
  EXPECT_EQ(MCDOutPixelSize(0x84), 3);
  EXPECT_EQ(MCDOutPixelSize(2), 0);
  EXPECT_EQ(MCDOutPixelSize(17), 0);
}

// An independent model of the fixed-point bilinear sampling.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& src, int w, int h, int ps, int l, int t, int r, int b,
                               double th, uint8_t bg) {
  // The casts truncate toward zero. For -0.2 the sine scales to about -406.9 and becomes -406,
  // where floor would give -407 and shift distant pixels.
  const long long cs = static_cast<long long>(std::cos(th) * 2048), sn = static_cast<long long>(std::sin(th) * 2048);
  std::vector<uint8_t> out(static_cast<size_t>(r - l) * (b - t) * ps);
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) {
      // Rotation is about the page origin, not the window's corner or centre, so the same page
      // point samples alike in any window that contains it.
      const long long X = x * cs - y * sn, Y = x * sn + y * cs;
      // Floor matters left of and above the page: X = -1 must give column -1 and count as outside,
      // while integer division would give 0.
      const long long sx = static_cast<long long>(std::floor(X / 2048.0)), sy = static_cast<long long>(std::floor(Y / 2048.0));
      const size_t k = (static_cast<size_t>(y - t) * (r - l) + (x - l)) * ps;
      for (int c = 0; c < ps; ++c) {
        if (sx < 0 || sy < 0 || sx > w - 2 || sy > h - 2) {
          out[k + c] = bg;
          continue;
        }
        const long long fx = X - sx * 2048, fy = Y - sy * 2048;
        auto P = [&](long long xx, long long yy) { return static_cast<long long>(src[(yy * w + xx) * ps + c]); };
        // The four weights add up to 2048 * 2048 = 2^22, hence the shift by 22 below, which drops
        // the fraction. The largest sum is 255 * 2^22, far within the 64-bit type.
        const long long v = (2048 - fx) * (2048 - fy) * P(sx, sy) + fx * (2048 - fy) * P(sx + 1, sy) +
                            (2048 - fx) * fy * P(sx, sy + 1) + fx * fy * P(sx + 1, sy + 1);
        out[k + c] = static_cast<uint8_t>(v >> 22);
      }
    }
  return out;
}

TEST(MCDDeskew, MatchesReferenceAndOneVersusEightThreads) {
  const int w = 140, h = 110;
  for (int ps : {1, 3}) {
    auto src = Page(w, h, ps, 3);
    for (double th : {0.05, -0.2, 1.3}) {
      NIDATA ni = Ni(ps == 1 ? 2 : 4, 0);
      const int l = -5, t = 10, r = 120, b = 100;
      const auto ref = Reference(src, w, h, ps, l, t, r, b, th, 60);
      // The third buffer starts at the background value 60 because MCDDeskewOnly leaves outside
      // pixels alone; otherwise it could not equal the reference.
      std::vector<uint8_t> o1(ref.size()), o8(ref.size()), only(ref.size(), 60);
      omp_set_num_threads(1);
      MCDDeskew(src.data(), w, h, l, t, r, b, 1, th, o1.data(), 0, ps, 60, 60, 60, 60, &ni);
      omp_set_num_threads(8);
      MCDDeskew(src.data(), w, h, l, t, r, b, 1, th, o8.data(), 0, ps, 60, 60, 60, 60, &ni);
      EXPECT_EQ(o1, ref) << ps << " " << th;
      EXPECT_EQ(o8, ref);
      // The window is moved by (-3, +2) and the two offsets 3 and -2 move the sampling back, so
      // the result must equal the unshifted reference.
      MCDDeskewOnly(src.data(), w, h, l - 3, t + 2, r - 3, b + 2, only.data(), th, ps, 3, -2, &ni);
      EXPECT_EQ(only, ref);
    }
  }
}

TEST(MCDCropOnly, RectangleAndUnsupportedPixelSize) {
  const int w = 8, h = 6;
  auto src = Page(w, h, 3);
  std::vector<uint8_t> out(3 * 2 * 3);
  // Right and bottom are exclusive: columns 2 to 4 and rows 1 to 2 give a crop of 3 x 2.
  EXPECT_EQ(MCDCropOnly(src.data(), w, h, 2, 1, 5, 3, 1, out.data(), 0, 3), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(out[(y * 3 + x) * 3 + c], src[((y + 1) * w + x + 2) * 3 + c]);
  std::vector<uint8_t> untouched(3 * 2 * 4, 0x12);
  // A pixel size of 4 is not reported as an error: the call returns 0 and writes nothing, so a
  // caller cannot tell from the code.
  EXPECT_EQ(MCDCropOnly(src.data(), w, h, 2, 1, 5, 3, 1, untouched.data(), 0, 4), 0);
  for (uint8_t b : untouched) EXPECT_EQ(b, 0x12);
}

TEST(MCDChangeBackground, ZeroAngleCopiesTheInsidePart) {
  const int w = 10, h = 8;
  for (int ps : {1, 3}) {
    auto src = Page(w, h, ps, 5);
    std::vector<uint8_t> canvas(src.size(), 0);
    // The output is a page-sized canvas and pixels keep their page position. The window overhangs
    // at the left and bottom, leaving columns 0 to 5 and rows 2 to 7. Row 7 is the page's last and
    // is copied too, unlike in MCDDeskew.
    EXPECT_EQ(MCDChangeBackground(src.data(), w, h, -3, 2, 6, 12, 1, 0.0, canvas.data(), 0, ps), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < ps; ++c) {
          const size_t k = (static_cast<size_t>(y) * w + x) * ps + c;
          const bool in = x >= 0 && x < 6 && y >= 2 && y < 12;
          EXPECT_EQ(canvas[k], in ? src[k] : 0) << x << "," << y;
        }
    std::vector<uint8_t> none(src.size(), 0);
    // Windows one pixel wide or one pixel high write nothing, although they are not empty.
    MCDChangeBackground(src.data(), w, h, 2, 2, 3, 7, 1, 0.0, none.data(), 0, ps);
    MCDChangeBackground(src.data(), w, h, 2, 2, 7, 3, 1, 0.0, none.data(), 0, ps);
    for (uint8_t b : none) EXPECT_EQ(b, 0);
  }
}

}  // namespace
