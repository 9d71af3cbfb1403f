/*
 * scaneye_shade_test.cpp - DoScanEye on shaded and faint pages
 *
 * A smudge or a book gutter darkens the sheet below the global cut; the
 * cells without edges there are paper, so they stay white, while the text
 * on them is still found. Faint pencil strokes survive on white and on
 * shaded paper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/product.h"
#include "support/threshold_pages.h"
#include "threshold/scaneye.h"
#include "threshold/state.h"

namespace {

struct ShadeCase {
  const char* name;
  ThShade shade;
  ThInk ink;
  uint32_t dpi;
  double minPaperKeptInShade; /* white share of the shaded paper */
  double minInkFoundInShade;
  double minInkFound; /* on the whole page */
  int noise = 5;       /* sensor noise, levels either way */
  bool mottle = false; /* a patchy smudge */
  double minPaperKept = 0.97; /* on the whole page */
};

void PrintTo(const ShadeCase& c, std::ostream* os) { *os << c.name; }

class ScanEyeShade : public ::testing::TestWithParam<ShadeCase> {
 protected:
  void SetUp() override {
    ProductSetting_Get(0, "", 0, nullptr);
    nDebugLevel = 0;
  }
};

TEST_P(ScanEyeShade, ShadedPaperStaysWhiteAndItsTextStays) {
  const ShadeCase& c = GetParam();
  ThPageSpec s;
  s.w = c.dpi * 2;
  s.h = c.dpi * 8 / 3;
  s.dpi = c.dpi;
  s.shade = c.shade;
  s.ink = c.ink;
  s.seed = 5;
  s.noise = c.noise;
  s.mottle = c.mottle;
  const ThPage p = MakeThresholdPage(s);
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 2;
  ni.InImage.BitsPerPixel = 8;
  ni.InImage.SamplesPerPixel = 1;
  ni.InImage.Pixel = p.w;
  ni.InImage.Line = p.h;
  ni.InImage.BytesPerLine = p.bpl;
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(c.dpi);
  ni.OutImage.OutMode = 1;
  ni.OutImage.BW.Mode = 1;
  const uint32_t bpl = (p.w + 7) / 8;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(bpl);
  std::vector<uint8_t> out(size_t(bpl) * p.h);
  long status = 0;
  ASSERT_EQ(DoScanEye(out.data(), p.px.data(), &ni, p.h, &status, 0), 0);
  const ThScore all = ScoreBitmap(p, out.data(), bpl);
  EXPECT_GE(all.inkFound, c.minInkFound);
  EXPECT_GE(all.paperKept, c.minPaperKept);
  if (c.shade != ThShade::None) {
    const ThScore shaded = ScoreBitmap(p, out.data(), bpl, true);
    EXPECT_GE(shaded.paperKept, c.minPaperKeptInShade);
    EXPECT_GE(shaded.inkFound, c.minInkFoundInShade);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ScanEyeShade,
    ::testing::Values(ShadeCase{"Smudge200", ThShade::Smudge, ThInk::Text, 200, 0.97, 0.85, 0.9},
                      ShadeCase{"Smudge300", ThShade::Smudge, ThInk::Text, 300, 0.97, 0.85, 0.9},
                      ShadeCase{"Gutter300", ThShade::Gutter, ThInk::Text, 300, 0.97, 0.85, 0.9},
                      ShadeCase{"PencilOnWhite300", ThShade::None, ThInk::Pencil, 300, 0, 0, 0.8},
                      ShadeCase{"PencilInSmudge300", ThShade::Smudge, ThInk::Pencil, 300, 0.97, 0.6, 0.8},
                      /* a patchy smudge under the noise of a real scan: weak
                       * marks on its slopes and near the text must not let
                       * the local threshold split the noise into specks */
                      ShadeCase{"MottledNoisy200", ThShade::Smudge, ThInk::Text, 200, 0.993, 0.95, 0.95, 12, true, 0.99},
                      ShadeCase{"MottledNoisy300", ThShade::Smudge, ThInk::Text, 300, 0.993, 0.95, 0.95, 12, true, 0.99}),
    [](const ::testing::TestParamInfo<ShadeCase>& i) { return std::string(i.param.name); });

}  // namespace
