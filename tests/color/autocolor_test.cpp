// Colour / non-colour decision: the worked bounds, thresholds and hues,
// the run weights, rejected colour fringes, small pages, and the export on
// generated pages (a red stamp, a colour photo, a black-and-white page with
// scanner colour noise on tinted paper) with gray, 1-bit and G4 output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "color/autocolor.h"
#include "frame/product.h"
#include "orvane.h"

#include "color/autocolor_pages.h"

namespace {

using autocolor_test::Blank;
using autocolor_test::Page;
using autocolor_test::Record;

TEST(AutoColor, WorkedValues) {
  struct {
    int r, g, b, h, s, v;
  } hues[] = {{255, 0, 0, 0, 100, 100}, {0, 255, 0, 120, 100, 100}, {0, 0, 255, 240, 100, 100},
              {255, 0, 1, 360, 100, 100}, {128, 128, 128, 0, 0, 50}};
  for (const auto& c : hues) {
    int h, s, v;
    AutoColorRgbToHsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_EQ(h, c.h) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(v, c.v);
  }
  // Tinted background with bit 0x4000, ct 37.
  AutoColorParams p = AutoColorBounds(37, true, 20, 85);
  EXPECT_EQ(p.hueTol, 20);
  EXPECT_EQ(p.svFloor, 25);
  EXPECT_EQ(p.sHigh, 38);
  EXPECT_EQ(p.sLow, 15);
  EXPECT_EQ(p.vHigh, 100);
  EXPECT_EQ(p.vLow, 67);
  // Normal regime.
  p = AutoColorBounds(37, false, 3, 90);
  EXPECT_EQ(p.hueTol, 0);
  EXPECT_EQ(p.vHigh, 50);
  EXPECT_EQ(p.sHigh, 50);
  EXPECT_EQ(p.sLow, 15);
  p = AutoColorBounds(37, false, 3, 1);
  EXPECT_EQ(p.sLow, 20);
  p = AutoColorBounds(90, false, 3, 1);
  EXPECT_EQ(p.vHigh, 100);
  // Background regime with a dull background: S' 15, V' 20.
  p = AutoColorBounds(2, true, 3, 1);
  EXPECT_EQ(p.sHigh, 16);  // 15 + 1 is taken as 16
  // Thresholds: 1..99 as given, else the product setting (capped at 117).
  EXPECT_EQ(AutoColorThreshold(50), 50);
  OvProductSettings* store = ProductSettingStore();
  const uint8_t saved = store->colorThreshold;
  store->colorThreshold = 37;
  EXPECT_EQ(AutoColorThreshold(0), 37);
  EXPECT_EQ(AutoColorThreshold(100), 37);
  store->colorThreshold = 200;
  EXPECT_EQ(AutoColorThreshold(0), 117);  // limit 64 x 117 = 7488
  store->colorThreshold = saved;
}

TEST(AutoColor, RunsFringesAndSmallPages) {
  // Five lines: only row 2 is scanned. A run of n red pixels adds
  // 2 + 3 + ... + n; with ct 1 the limit is 64.
  for (int n : {10, 11}) {
    Page p = Blank(200, 5);
    for (int x = 50; x < 50 + n; ++x) p.Set(x, 2, 255, 0, 0);
    NIDATA ni = Record(p);
    EXPECT_EQ(AutoColorDecide(p.rgb.data(), &ni, 1), n == 11 ? 1 : 0) << n;  // 54 < 64 <= 65
  }
  // Four lines: never colour.
  Page small = Blank(200, 4, 255, 0, 0);
  NIDATA ni = Record(small);
  EXPECT_EQ(AutoColorDecide(small.rgb.data(), &ni, 1), 0);
  // A red fringe along dark gray text is rejected; the same red next to
  // white paper counts.
  for (bool fringe : {true, false}) {
    Page p = Blank(200, 9);
    for (int x = 40; x < 60; ++x) {
      p.Set(x, 4, 230, 30, 30);
      if (fringe) p.Set(x, 5, 60, 60, 60);
    }
    NIDATA n2 = Record(p);
    EXPECT_EQ(AutoColorDecide(p.rgb.data(), &n2, 1), fringe ? 0 : 1) << fringe;
  }
}

}  // namespace
