// Colour dropout and keep rules: the HSV helpers against their worked
// values and a double-precision reference over every colour, the tolerance
// window, each rule's edge cases, neutral pixels outside every hue window,
// and the plain conversions of 24- and 32-bit pages.
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "color/alloc_fail.h"
#include "color/colorrules.h"

namespace {

/* A record for a colour page of w x h pixels, packed rows. */
NIDATA ColourNi(uint32_t w, uint32_t h, int bits = 24, int mode = 4) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = static_cast<uint8_t>(mode);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = w;
  ni.InImage.Line = h;
  ni.InImage.BytesPerLine = w * bits / 8;
  ni.OutImage.ImageHeight = h;
  ni.OutImage.Gray.BackgroundLevel = 255;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((w + 7) / 8);
  ni.OutImage.BW.Threshold = 128;
  return ni;
}

std::vector<uint8_t> Pixels(const std::vector<std::array<int, 3>>& px) {
  std::vector<uint8_t> v;
  for (const auto& p : px)
    for (int c : p) v.push_back(static_cast<uint8_t>(c));
  return v;
}

int Bit(const std::vector<uint8_t>& bw, int bytesPerLine, int x, int y) {
  return (bw[static_cast<size_t>(y) * bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
}

TEST(BuildHsvRange, WorkedValues) {
  struct {
    uint8_t r, g, b, tol;
    int hs, he, ss, se, vs, ve;
  } cases[] = {
      {200, 30, 30, 50, 1420, 115, 25, 255, 136, 255},
      {128, 128, 128, 50, 772, 763, 0, 255, 85, 170},
      {255, 0, 0, 0, 0, 0, 25, 255, 255, 255},
      {255, 0, 0, 1, 1533, 2, 25, 255, 253, 255},
  };
  for (const auto& c : cases) {
    hsvRange r;
    BuildHsvRange(c.r, c.g, c.b, c.tol, &r);
    EXPECT_EQ(r.wHueStart, c.hs) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " tol " << int(c.tol);
    EXPECT_EQ(r.wHueEnd, c.he);
    EXPECT_EQ(r.bySatStart, c.ss);
    EXPECT_EQ(r.bySatEnd, c.se);
    EXPECT_EQ(r.byValueStart, c.vs);
    EXPECT_EQ(r.byValueEnd, c.ve);
  }
  // Pure red: nothing with tolerance 0, itself with tolerance 1.
  int h, s, v;
  RGBToHSV(255, 0, 0, &h, &s, &v);
  hsvRange r0, r1;
  BuildHsvRange(255, 0, 0, 0, &r0);
  BuildHsvRange(255, 0, 0, 1, &r1);
  EXPECT_FALSE(CRMatchesRange(r0, h, s, v));
  EXPECT_TRUE(CRMatchesRange(r1, h, s, v));
  EXPECT_TRUE(CRMatchesRange(r1, 1534, s, v));
  EXPECT_FALSE(CRMatchesRange(r1, 1533, s, v));
  EXPECT_FALSE(CRMatchesRange(r1, 2, s, v));
}

TEST(RGBToHSV, EveryColourWithinOneStepOfADoubleReference) {
  long worst = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        int h, s, v;
        RGBToHSV(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), &h, &s, &v);
        const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const double d = mx - mn;
        double hue = 0;
        if (d > 0) {
          if (r == mx)
            hue = 60.0 * (g - b) / d;
          else if (g == mx)
            hue = 120.0 + 60.0 * (b - r) / d;
          else
            hue = 240.0 + 60.0 * (r - g) / d;
          if (hue < 0) hue += 360.0;
        }
        const double href = hue * 1536.0 / 360.0, sref = mx ? d * 255.0 / mx : 0.0;
        double dh = std::fabs(h - std::floor(href));
        dh = std::min(dh, 1536 - dh);
        if (dh > 1 || std::fabs(s - std::floor(sref)) > 1 || std::abs(v - mx) > 1) {
          ++worst;
          if (worst < 5) ADD_FAILURE() << r << "," << g << "," << b << ": " << h << "/" << s << "/" << v;
        }
        ASSERT_GE(h, 0);
        ASSERT_LE(h, 1535);
      }
  EXPECT_EQ(worst, 0);
}

TEST(PercentHSV, WindowsAndHues) {
  int h, s, v;
  CRPercentHSV(255, 255, 0, &h, &s, &v);
  EXPECT_EQ(h, 60);
  EXPECT_EQ(s, 100);
  EXPECT_EQ(v, 100);
  // Window 40 .. 80 around hue 60 with tolerance 20.
  EXPECT_TRUE(CRInHueWindow(40, 50, 60, 20));
  EXPECT_TRUE(CRInHueWindow(80, 50, 60, 20));
  EXPECT_FALSE(CRInHueWindow(81, 50, 60, 20));
  // Hue 350 with tolerance 20: 330 .. 370; hue 5 is raised to 365.
  EXPECT_TRUE(CRInHueWindow(5, 50, 350, 20));
  EXPECT_FALSE(CRInHueWindow(25, 50, 350, 20));
  EXPECT_TRUE(CRInHueWindow(330, 50, 350, 20));
  // Red 0 with tolerance 10: 350 .. 370.
  EXPECT_TRUE(CRInHueWindow(355, 50, 0, 10));
  EXPECT_TRUE(CRInHueWindow(3, 50, 0, 10));
  // A neutral pixel has no hue: it lies in no window, red included.
  CRPercentHSV(255, 255, 255, &h, &s, &v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(CRInHueWindow(h, s, 0, 10));
  EXPECT_FALSE(CRInHueWindow(h, s, 0, 0));
}

TEST(DropOutGray, LevelsFiltersAndPrimaries) {
  const auto src = Pixels({{200, 200, 200}, {100, 100, 100}, {250, 100, 100}, {250, 210, 100}, {30, 40, 240}});
  NIDATA ni = ColourNi(5, 1);
  std::vector<uint8_t> out(5);
  // BackgroundLevel 0: everything white.
  ni.OutImage.Gray.BackgroundLevel = 0;
  DropOutGray(src.data(), out.data(), &ni);
  EXPECT_EQ(out, std::vector<uint8_t>(5, 255));
  // BackgroundLevel 200: 200 and above white, 100 becomes 127.
  ni.OutImage.Gray.BackgroundLevel = 200;
  DropOutGray(src.data(), out.data(), &ni);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 127);
  // Red filter, Td 50.
  ni.OutImage.Gray.BackgroundLevel = 255;
  ni.OutImage.Gray.ColorFilter = 1;
  ni.OutImage.Gray.DropThreshold = 50;
  DropOutGray(src.data(), out.data(), &ni);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], (3 * 250 + 6 * 210 + 100) / 10);
  EXPECT_EQ(out[4], (3 * 30 + 6 * 40 + 240) / 10);
  // Filter 7 is blue, as 3.
  std::vector<uint8_t> blue(5), seven(5);
  ni.OutImage.Gray.ColorFilter = 3;
  DropOutGray(src.data(), blue.data(), &ni);
  ni.OutImage.Gray.ColorFilter = 7;
  DropOutGray(src.data(), seven.data(), &ni);
  EXPECT_EQ(blue, seven);
  EXPECT_EQ(blue[4], 255);
  // Exact primary: red with tolerance 0 delivers the red channel.
  ni.OutImage.Gray.ColorFilter = 4;
  ni.OutImage.Gray.RDropValue = 255;
  ni.OutImage.Gray.GDropValue = 0;
  ni.OutImage.Gray.BDropValue = 0;
  ni.OutImage.Gray.DropTolerance = 0;
  DropOutGray(src.data(), out.data(), &ni);
  EXPECT_EQ(out, (std::vector<uint8_t>{200, 100, 250, 250, 30}));
}

TEST(DropOutGray, GrayReferenceDropsOnlyColouredLightPixels) {
  // Reference without saturation (hue 0): red pixels in the window are
  // dropped only from value 60 on; neutral pixels lie in no window.
  const auto src = Pixels({{200, 20, 20}, {100, 10, 10}, {180, 180, 180}, {255, 255, 255}, {20, 200, 20}});
  NIDATA ni = ColourNi(5, 1);
  ni.OutImage.Gray.ColorFilter = 4;
  ni.OutImage.Gray.RDropValue = ni.OutImage.Gray.GDropValue = ni.OutImage.Gray.BDropValue = 128;
  ni.OutImage.Gray.DropTolerance = 10;
  ni.OutImage.Gray.BackgroundOut = 254;
  std::vector<uint8_t> out(5);
  DropOutGray(src.data(), out.data(), &ni);
  EXPECT_EQ(out[0], 254);
  EXPECT_EQ(out[1], (3 * 100 + 6 * 10 + 10) / 10);
  EXPECT_EQ(out[2], 180);  // neutral: kept although its nominal hue is 0
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[4], (3 * 20 + 6 * 200 + 20) / 10);
}

TEST(KeepOnRules, RedStampKeptPaperStaysWhite) {
  // Paper, black text, red stamp, blue rule, dark red.
  const auto src = Pixels({{250, 250, 250}, {10, 10, 10}, {220, 30, 40}, {40, 60, 220}, {120, 20, 20}, {245, 245, 240}});
  NIDATA ni = ColourNi(6, 1);
  ni.OutImage.Gray.ColorFilter = 4;
  ni.OutImage.Gray.RDropValue = 220;
  ni.OutImage.Gray.GDropValue = 30;
  ni.OutImage.Gray.BDropValue = 30;
  ni.OutImage.Gray.DropTolerance = 20;
  ni.OutImage.Gray.BackgroundOut = 255;
  std::vector<uint8_t> gray(6);
  KeepOnGray(src.data(), gray.data(), &ni);
  EXPECT_EQ(gray[0], 255);  // paper: not kept, background out
  EXPECT_EQ(gray[1], 10);   // black text kept
  EXPECT_EQ(gray[2], (3 * 220 + 6 * 30 + 40) / 10);
  EXPECT_EQ(gray[3], 255);  // blue rule whitened
  // Fixed black and white: the same on the bit level.
  ni.OutImage.BW.ColorFilter = 4;
  ni.OutImage.BW.RDropValue = 220;
  ni.OutImage.BW.GDropValue = 30;
  ni.OutImage.BW.BDropValue = 30;
  ni.OutImage.BW.DropTolerance = 20;
  std::vector<uint8_t> bw(1, 0x5A);
  ASSERT_EQ(KeepOnBW(src.data(), bw.data(), &ni), 0);
  EXPECT_EQ(Bit(bw, 1, 0, 0), 1);  // paper white (no hue, no red window)
  EXPECT_EQ(Bit(bw, 1, 1, 0), 0);  // text black
  EXPECT_EQ(Bit(bw, 1, 2, 0), 0);  // stamp black
  EXPECT_EQ(Bit(bw, 1, 3, 0), 1);  // blue white
  EXPECT_EQ(Bit(bw, 1, 4, 0), 0);  // dark red kept
  EXPECT_EQ(Bit(bw, 1, 5, 0), 1);  // off-white paper white
  EXPECT_EQ(Bit(bw, 1, 6, 0), 1);  // beyond the pixels: white
  EXPECT_EQ(Bit(bw, 1, 7, 0), 1);
}

TEST(DropOutBW, FiltersPaddingAndExactPrimary) {
  const auto src = Pixels({{250, 100, 100}, {100, 100, 100}, {200, 200, 200}, {150, 10, 10}});
  NIDATA ni = ColourNi(4, 1);
  ni.OutImage.BW.BytesPerLine = 2;  // 16 pixels: the rest pads white
  std::vector<uint8_t> bw(2);
  // Luminance at 128.
  ASSERT_EQ(DropOutBW(src.data(), bw.data(), &ni), 0);
  EXPECT_EQ(bw[0], 0b10101111);
  EXPECT_EQ(bw[1], 0xFF);
  // Red filter, Td 50: the red pixels white, gray 100 black.
  ni.OutImage.BW.ColorFilter = 1;
  ni.OutImage.BW.DropThreshold = 50;
  DropOutBW(src.data(), bw.data(), &ni);
  EXPECT_EQ(bw[0] >> 4, 0b1011);
  // Exact primary red: R binarised at T% = 128 * 100 / 255 = 50.
  ni.OutImage.BW.ColorFilter = 4;
  ni.OutImage.BW.RDropValue = 255;
  DropOutBW(src.data(), bw.data(), &ni);
  EXPECT_EQ(bw[0] >> 4, 0b1111);
  // Rows shorter than the output width end white.
  NIDATA narrow = ColourNi(4, 1);
  narrow.InImage.BytesPerLine = 6;  // 2 pixels per source row
  std::vector<uint8_t> g(4);
  DropOutGray(src.data(), g.data(), &narrow);
  EXPECT_EQ(g[2], 255);
  EXPECT_EQ(g[3], 255);
  // No work image: -4001, output untouched.
  std::vector<uint8_t> keep(2, 0x33);
  CgFailAllocation(1);
  EXPECT_EQ(DropOutBW(src.data(), keep.data(), &ni), ERR_LOWMEMORY);
  CgFailAllocation(0);
  EXPECT_EQ(keep, std::vector<uint8_t>(2, 0x33));
}

TEST(MultiDropOut, RangesAndTheLevelByte) {
  const auto src = Pixels({{255, 0, 0}, {250, 5, 5}, {0, 0, 255}, {128, 128, 128}});
  NIDATA ni = ColourNi(4, 1);
  ni.OutImage.Gray.ColorFilter = 4;
  ni.OutImage.Gray.BackgroundLevel = 77;
  DropColorEntry e;
  std::memset(&e, 0, sizeof e);
  e.Drop_R = 255;
  e.BackgroundLevel = 240;
  std::vector<uint8_t> out(4);
  // Tolerance 0: nothing dropped.
  MultiDropOutGray(src.data(), out.data(), &ni, &e);
  EXPECT_EQ(out[0], (3 * 255) / 10 * 255 / 240);
  EXPECT_EQ(ni.OutImage.Gray.BackgroundLevel, 77);
  // Tolerance 1: pure red dropped to the entry's level.
  e.Tolerance = 1;
  MultiDropOutGray(src.data(), out.data(), &ni, &e);
  EXPECT_EQ(out[0], 240);
  EXPECT_NE(out[2], 240);
  // Black and white: matching or light pixels white.
  ni.OutImage.BW.ColorFilter = 4;
  e.Tolerance = 30;
  std::vector<uint8_t> bw(1);
  ASSERT_EQ(MultiDropOutBW(src.data(), bw.data(), &ni, &e), 0);
  EXPECT_EQ(bw[0] >> 4, 0b1110);  // blue is white by its value
}

/* Rows padded past their last pixel (24-bit rows of an odd width padded to
 * four bytes, as many applications keep them) give every rule the result of
 * the packed rows; stepped by whole pixels only, the rows slid by the
 * padding and the page came out sheared. */
TEST(DropAndKeepRules, PaddedRowsGiveThePackedResult) {
  const uint32_t w = 5, h = 3, padded = 16;
  std::vector<uint8_t> packed(w * 3 * h), wide(padded * h, 0x5A);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t px[3] = {static_cast<uint8_t>(40 * x + 60 * y), static_cast<uint8_t>(250 - 45 * x),
                             static_cast<uint8_t>(x == y ? 230 : 20 * y)};
      for (int c = 0; c < 3; ++c) {
        packed[(y * w + x) * 3 + c] = px[c];
        wide[y * padded + x * 3 + c] = px[c];
      }
    }
  DropColorEntry e;
  std::memset(&e, 0, sizeof e);
  e.Drop_R = 200;
  e.Drop_G = 60;
  e.Tolerance = 40;
  e.BackgroundLevel = 240;
  using Rule = std::function<int(const uint8_t*, uint8_t*, NIDATA*)>;
  const std::pair<const char*, Rule> rules[] = {
      {"DropOutGray", [](const uint8_t* s, uint8_t* d, NIDATA* n) { return DropOutGray(s, d, n); }},
      {"KeepOnGray", [](const uint8_t* s, uint8_t* d, NIDATA* n) { return KeepOnGray(s, d, n); }},
      {"DropOutBW", [](const uint8_t* s, uint8_t* d, NIDATA* n) { return DropOutBW(s, d, n); }},
      {"KeepOnBW", [](const uint8_t* s, uint8_t* d, NIDATA* n) { return KeepOnBW(s, d, n); }},
      {"MultiDropOutGray", [&](const uint8_t* s, uint8_t* d, NIDATA* n) { return MultiDropOutGray(s, d, n, &e); }},
      {"MultiDropOutBW", [&](const uint8_t* s, uint8_t* d, NIDATA* n) { return MultiDropOutBW(s, d, n, &e); }}};
  for (const auto& [name, rule] : rules)
    for (int filter : {0, 1, 4}) {
      NIDATA a = ColourNi(w, h), b = ColourNi(w, h);
      b.InImage.BytesPerLine = padded;
      for (NIDATA* n : {&a, &b}) {
        n->OutImage.Gray.ColorFilter = n->OutImage.BW.ColorFilter = static_cast<uint8_t>(filter);
        n->OutImage.Gray.RDropValue = n->OutImage.BW.RDropValue = 200;
        n->OutImage.Gray.GDropValue = n->OutImage.BW.GDropValue = 60;
        n->OutImage.Gray.DropTolerance = n->OutImage.BW.DropTolerance = 30;
        n->OutImage.Gray.DropThreshold = n->OutImage.BW.DropThreshold = 40;
      }
      std::vector<uint8_t> want(w * h, 0x11), got(w * h, 0x11);
      ASSERT_EQ(rule(packed.data(), want.data(), &a), 0) << name;
      ASSERT_EQ(rule(wide.data(), got.data(), &b), 0) << name;
      EXPECT_EQ(got, want) << name << ", filter " << filter;
    }
}

TEST(PlainConversions, ThirtyTwoBitPagesAndPaddedRows) {
  // Four pixels in RGBX and XRGB with padded rows give the 24-bit result.
  const auto rgb = Pixels({{10, 200, 30}, {250, 250, 250}, {90, 20, 160}, {0, 0, 0}});
  for (int mode : {8, 16}) {
    const int row = 4 * 4 + 5;
    std::vector<uint8_t> src(2 * row, 0xEE);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) src[y * row + 4 * x + (mode == 16 ? 1 : 0) + c] = rgb[3 * x + c];
    for (int filter : {0, 1, 2, 3, 5}) {
      NIDATA ni = ColourNi(4, 2, 32, mode);
      ni.InImage.BytesPerLine = row;
      ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(filter);
      std::vector<uint8_t> gray(8);
      ASSERT_EQ(CRColorToGray(gray.data(), src.data(), row, &ni), 0);
      for (int x = 0; x < 4; ++x) {
        const uint8_t* p = &rgb[3 * x];
        const int want = filter == 0 ? (3 * p[0] + 6 * p[1] + p[2]) / 10 : filter == 2 ? p[1] : filter == 3 ? p[2] : p[0];
        EXPECT_EQ(gray[x], want) << mode << "/" << filter;
        EXPECT_EQ(gray[4 + x], want);
      }
      std::vector<uint8_t> bw(2);
      ASSERT_EQ(CRColorToBW(bw.data(), src.data(), row, &ni, 2, 1, 100, 0xFF, filter == 5 ? 0 : filter), 0);
      EXPECT_EQ(bw[0] & 0x0F, 0x0F);  // fill bits
    }
  }
  NIDATA ni = ColourNi(4, 1);
  std::vector<uint8_t> gray(4);
  EXPECT_EQ(CRColorToGray(gray.data(), rgb.data(), 11, &ni), ERR_BADVALUE);
  EXPECT_EQ(CRColorToGray(nullptr, rgb.data(), 12, &ni), ERR_BADVALUE);
}

}  // namespace
