// AutoColorDropout when DoDropColor answers 1 (every listed colour is the
// paper): the page goes by the no-colour road (stretched gray, or its
// threshold) with result 0, never a success without a page. DoDropColor is
// wrapped at link time so that the answer can be forced.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "autodrop_pages.h"
#include "color/autodrop.h"
#include "frame/memory.h"

namespace {
int gForceOne = 0;
int gCalls = 0;
}  // namespace

extern "C++" int __real__Z11DoDropColorPKhiitiS0_iP14DropColorEntryiiiiiiiiPPhPjS5_P6NIDATAPl(
    const uint8_t*, int, int, uint16_t, int, const uint8_t*, int, DropColorEntry*, int, int, int, int, int, int, int,
    int, uint8_t**, uint32_t*, uint32_t*, NIDATA*, long*) asm("__real__Z11DoDropColorPKhiitiS0_iP14DropColorEntryiiiiiiiiPPhPjS5_P6NIDATAPl");

extern "C" int __wrap__Z11DoDropColorPKhiitiS0_iP14DropColorEntryiiiiiiiiPPhPjS5_P6NIDATAPl(
    const uint8_t* a, int b, int c, uint16_t d, int e, const uint8_t* f, int g, DropColorEntry* h, int i, int j, int k,
    int l, int m, int n, int o, int p, uint8_t** q, uint32_t* r, uint32_t* s, NIDATA* t, long* u) {
  ++gCalls;
  if (gForceOne == gCalls) return 1;
  return __real__Z11DoDropColorPKhiitiS0_iP14DropColorEntryiiiiiiiiPPhPjS5_P6NIDATAPl(a, b, c, d, e, f, g, h, i, j, k,
                                                                                         l, m, n, o, p, q, r, s, t, u);
}

namespace {

TEST(AutoColorDropoutNothingToDrop, NoColourRoad) {
  const acd::Form f = acd::DrawForm(240, 160, 100, acd::kWhite, {acd::kRed}, 7);
  const int w = f.w, h = f.h;
  // Fast (one drop) and quality (the first or the second of two drops).
  const struct {
    int speed, forced;
  } cases[] = {{2, 1}, {0, 1}, {0, 2}};
  for (const auto& c : cases)
    for (uint16_t outMode : {2, 1}) {
      NIDATA ni;
      std::memset(&ni, 0, sizeof ni);
      ni.InImage.ScanMode = 4;
      ni.InImage.BitsPerPixel = 24;
      ni.InImage.SamplesPerPixel = 3;
      ni.InImage.Pixel = uint32_t(w);
      ni.InImage.Line = uint32_t(h);
      ni.InImage.BytesPerLine = uint32_t(3 * w);
      ni.InImage.XRes = ni.InImage.YRes = 100;
      ni.OutImage.OutMode = outMode;
      ni.OutImage.Gray.ColorFilter = ni.OutImage.BW.ColorFilter = 1;
      gCalls = 0;
      gForceOne = c.forced;
      uint8_t* des = nullptr;
      uint32_t ow = 0, oh = 0;
      long status = 0;
      const int r = AutoColorDropout(f.rgb.data(), w, h, nullptr, 3 * w, w, h, 100, 1, c.speed, nullptr, &des, &ow,
                                     &oh, &ni, &status);
      gForceOne = 0;
      ASSERT_GE(gCalls, c.forced);  // the wrap is in place
      ASSERT_EQ(r, 0) << c.speed << "/" << c.forced << "/" << outMode;
      ASSERT_NE(des, nullptr);
      EXPECT_EQ(ow, uint32_t(w));
      EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), uint32_t(w));
      const uint32_t bpl = (uint32_t(w) + 7) / 8;
      int text = 0, textDark = 0, paper = 0, paperLight = 0, form = 0, formLight = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t i = size_t(y) * w + x;
          const bool light = outMode == 2 ? des[i] >= 200 : (des[y * bpl + x / 8] >> (7 - x % 8)) & 1;
          if (f.text[i]) ++text, textDark += !light;
          if (f.paper[i]) ++paper, paperLight += light;
          if (f.form[i]) ++form, formLight += light;
        }
      EXPECT_GE(textDark, text * 98 / 100);
      EXPECT_GE(paperLight, paper * 98 / 100);
      if (c.forced == 1) {
        // The no-colour road drops nothing: the red stays dark, and the
        // stretch alone has set the filter to luminance.
        EXPECT_LT(formLight, form / 2) << c.speed << "/" << outMode;
        EXPECT_EQ(ni.OutImage.Gray.ColorFilter, 0);
      } else {
        // The second drop answering 1 leaves the first one.
        EXPECT_GE(formLight, form * 95 / 100) << outMode;
      }
      FreeMemoryInternal(des);
    }
}

/* The colour detection refusing (resolution below 50 dpi) ends the call
 * with its code and *pDes released. */
TEST(AutoColorDropoutNothingToDrop, DetectionRefuses) {
  const acd::Form f = acd::DrawForm(240, 160, 100, acd::kWhite, {acd::kRed}, 7);
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = uint32_t(f.w);
  ni.InImage.Line = uint32_t(f.h);
  ni.InImage.XRes = ni.InImage.YRes = 40;
  ni.OutImage.OutMode = 2;
  ni.OutImage.Gray.ColorFilter = 1;
  uint8_t* des = nullptr;
  uint32_t ow = 0, oh = 0;
  long status = 0;
  EXPECT_EQ(AutoColorDropout(f.rgb.data(), f.w, f.h, nullptr, 3 * f.w, f.w, f.h, 40, 1, 0, nullptr, &des, &ow, &oh, &ni,
                             &status),
            ERR_NOTSUPPORT);
  EXPECT_EQ(des, nullptr);
  EXPECT_EQ(ni.OutImage.BW.Threshold, 128);
}

}  // namespace
