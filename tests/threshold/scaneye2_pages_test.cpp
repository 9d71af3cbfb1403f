/*
 * scaneye2_pages_test.cpp - lThreshold mode 10 from end to end
 *
 * Generated pages (white, shaded, coloured and pastel-block paper, an
 * inverse white-on-dark panel, a busy page of thousands of small glyphs, a
 * dark backing, every resolution tier, and an A4 page above the work
 * budget) go through the export and are scored against the generator's
 * truth: text black, paper white. The G4 TIFF form decodes, with libtiff, to
 * the raw form. The source page is never changed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/g4_libtiff.h"
#include "support/threshold_calls.h"
#include "support/threshold2_pages.h"

namespace {

class LibEnv : public ::testing::Environment {
 public:
  void SetUp() override { InitializeLib("threshold2-test"); }
  void TearDown() override { TerminateLib(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LibEnv);

NIDATA RecordFor(const ThPage& p, uint32_t dpi) { return ThresholdRecord(p, dpi, 10); }

using ThRun2 = ThRun;

/* Ink components of the truth (4-connected), to show a page is busy. */
long InkComponents(const ThPage& p) {
  std::vector<uint8_t> seen(p.truth.size(), 0);
  std::vector<size_t> stack;
  long n = 0;
  for (size_t i = 0; i < p.truth.size(); ++i) {
    if (p.truth[i] != 1 || seen[i]) continue;
    ++n;
    stack.push_back(i);
    seen[i] = 1;
    while (!stack.empty()) {
      const size_t k = stack.back();
      stack.pop_back();
      const long x = long(k % p.w), y = long(k / p.w);
      const long nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : nb) {
        if (q[0] < 0 || q[1] < 0 || q[0] >= long(p.w) || q[1] >= long(p.h)) continue;
        const size_t j = size_t(q[1]) * p.w + size_t(q[0]);
        if (p.truth[j] == 1 && !seen[j]) {
          seen[j] = 1;
          stack.push_back(j);
        }
      }
    }
  }
  return n;
}

struct PageCase {
  const char* name;
  RgPaper paper;
  double xHeight;
  bool inverse, backing;
  int bytes;
  uint32_t dpi, w, h;
};

const PageCase kCases[] = {
    {"WhiteGray150", RgPaper::White, 0.11, false, false, 1, 150, 601, 757},
    {"ShadedGray200", RgPaper::Shaded, 0.11, false, false, 1, 200, 803, 1001},
    {"BlueRGB300", RgPaper::Blue, 0.11, false, false, 3, 300, 805, 1003},
    {"PastelBlocksRGB300", RgPaper::Blocks, 0.11, false, false, 3, 300, 901, 1111},
    {"InverseGray300", RgPaper::White, 0.11, true, false, 1, 300, 907, 1107},
    {"BusyGray300", RgPaper::White, 0.05, false, false, 1, 300, 1203, 1501},
    {"DarkBackingRGBX400", RgPaper::Shaded, 0.11, false, true, 4, 400, 903, 1103},
    {"ShadedGray600", RgPaper::Shaded, 0.11, false, false, 1, 600, 1207, 1409},
    {"BlueRGB800", RgPaper::Blue, 0.11, false, false, 3, 800, 1211, 1413},
};

class Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pages, TextBlackPaperWhiteRawAndG4) {
  const PageCase& c = GetParam();
  RgPageSpec s;
  s.w = c.w;
  s.h = c.h;
  s.dpi = c.dpi;
  s.paper = c.paper;
  s.xHeightInch = c.xHeight;
  s.inverse = c.inverse;
  s.darkBacking = c.backing;
  s.bytes = c.bytes;
  s.seed = c.dpi + uint32_t(c.bytes);
  const ThPage page = MakeRegionPage(s);
  if (c.xHeight < 0.07) {
    EXPECT_GT(InkComponents(page), 1500) << "the busy page is not busy";
  }
  const NIDATA ni = RecordFor(page, c.dpi);

  ThRun2 raw = Threshold(page, ni);
  ASSERT_EQ(raw.msg, 0);
  EXPECT_EQ(raw.status, SS_SUCCESS);
  EXPECT_EQ(+raw.ni.OutImage.BW.BytesPerLine, page.w / 8);
  EXPECT_EQ(+raw.ni.OutImage.ImageWidth, 8u * (page.w / 8));
  EXPECT_EQ(+raw.ni.OutImage.ImageHeight, page.h);
  EXPECT_EQ(+raw.ni.InImage.Pixel, page.w);
  EXPECT_EQ(+raw.ni.InImage.Line, page.h);
  EXPECT_EQ(+raw.ni.InImage.BackgroundColor, 0);
  const ThScore score = ScoreBitmap(page, raw.out.data(), page.w / 8);
  if (getenv("TH_SCORES"))
    printf("%s right %.4f ink %.4f paper %.4f\n", c.name, score.right, score.inkFound, score.paperKept);
  EXPECT_GE(score.right, 0.98);
  EXPECT_GE(score.inkFound, 0.95);
  EXPECT_GE(score.paperKept, 0.98);

  ThRun2 tif = Threshold(page, ni, 1);
  ASSERT_EQ(tif.msg, 0);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rows;
  ASSERT_TRUE(LibtiffDecodeStrip(tif.out.data(), tif.out.size(), &w, &h, &rows));
  ASSERT_EQ(w, 8u * (page.w / 8));
  ASSERT_EQ(h, page.h);
  ASSERT_EQ(rows.size(), size_t(page.w / 8) * h);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(uint8_t(~rows[i]), raw.out[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(ModeTen, Pages, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModeTenBudget, A4AboveTheWorkBudgetInBands) {
  /* 2480 x 3508 at 300 dpi needs more than 52,428,800 bytes with a whole
   * integral image: the local means run in bands. */
  RgPageSpec s;
  s.w = 2480;
  s.h = 3508;
  s.dpi = 300;
  s.paper = RgPaper::Shaded;
  const ThPage page = MakeRegionPage(s);
  ThRun2 raw = Threshold(page, RecordFor(page, 300));
  ASSERT_EQ(raw.msg, 0);
  const ThScore score = ScoreBitmap(page, raw.out.data(), page.w / 8);
  EXPECT_GE(score.right, 0.98);
  EXPECT_GE(score.inkFound, 0.95);
  EXPECT_GE(score.paperKept, 0.98);
}

TEST(ModeTenErrors, TooSmallPage) {
  RgPageSpec s;
  s.w = 15;
  s.h = 40;
  s.dpi = 300;
  const ThPage page = MakeRegionPage(s);
  ThRun2 r = Threshold(page, RecordFor(page, 300));
  EXPECT_EQ(r.msg, ERR_NODATA);
  EXPECT_EQ(r.status, SS_ILLEGALDATA);
  EXPECT_EQ(r.out[0], 0xA5);
}

}  // namespace
