/*
 * scaneye2_scans_test.cpp - lThreshold mode 10 on scan-like difficult pages
 *
 * Shaded photocopies, smudged newspaper columns, unevenly lit curved
 * catalogue pages and faint newspaper pages (threshold_scans.h), through
 * the export with the record's defaults: the text of every page must come
 * out black, never a white page reported as a success; without their text
 * the pages' paper stays white.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "orvane.h"
#include "support/threshold_calls.h"
#include "support/threshold_scans.h"

namespace {

class LibEnv : public ::testing::Environment {
 public:
  void SetUp() override { InitializeLib("threshold2-scans-test"); }
  void TearDown() override { TerminateLib(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LibEnv);

struct ScanCase {
  const char* name;
  ScanKind kind;
  uint32_t w, h, dpi, seed;
  double minInkFound;
  bool worn = false;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

ThPage CasePage(const ScanCase& c, bool noText) {
  ScanSpec s;
  s.kind = c.kind;
  s.w = c.w;
  s.h = c.h;
  s.dpi = c.dpi;
  s.seed = c.seed;
  s.worn = c.worn;
  s.noText = noText;
  return MakeScanPage(s);
}

double WhiteShare(const ThPage& p, const std::vector<uint8_t>& bits, uint32_t bpl) {
  uint64_t white = 0, n = 0;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < 8 * bpl; ++x, ++n) white += (bits[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1;
  return n ? double(white) / double(n) : 0;
}

/* The shaded copies of seeds 3 and 4 and the columns of seeds 1, 2 and 4
 * have foreground histograms without any mode and many strong edges: they
 * are the pages that came out white. Faint ink is found only in part by the
 * region method, but never lost altogether. Thin, worn type in faint ink
 * lies only a few percent below its surroundings, under the local-mean
 * limits of the product's edge level: those pages came out white too. */
const ScanCase kCases[] = {
    {"ShadedCopy150Seed1", ScanKind::ShadedCopy, 640, 760, 150, 1, 0.9},
    {"ShadedCopy150Seed2", ScanKind::ShadedCopy, 640, 760, 150, 2, 0.9},
    {"ShadedCopy150Seed3", ScanKind::ShadedCopy, 640, 760, 150, 3, 0.9},
    {"ShadedCopy150Seed4", ScanKind::ShadedCopy, 640, 760, 150, 4, 0.9},
    {"SmudgedColumn300Seed1", ScanKind::SmudgedColumn, 600, 1000, 300, 1, 0.9},
    {"SmudgedColumn300Seed2", ScanKind::SmudgedColumn, 600, 1000, 300, 2, 0.9},
    {"SmudgedColumn300Seed3", ScanKind::SmudgedColumn, 600, 1000, 300, 3, 0.9},
    {"SmudgedColumn300Seed4", ScanKind::SmudgedColumn, 600, 1000, 300, 4, 0.9},
    {"CurvedCatalogue250Seed1", ScanKind::CurvedCatalogue, 800, 900, 250, 1, 0.9},
    {"CurvedCatalogue250Seed2", ScanKind::CurvedCatalogue, 800, 900, 250, 2, 0.9},
    {"FaintNews300Seed1", ScanKind::FaintNews, 800, 800, 300, 1, 0.4},
    {"FaintNews300Seed2", ScanKind::FaintNews, 800, 800, 300, 2, 0.4},
    {"WornFaintNews300Seed4", ScanKind::FaintNews, 600, 600, 300, 4, 0.6, true},
    {"WornFaintNews300Seed7", ScanKind::FaintNews, 600, 600, 300, 7, 0.6, true},
};

class ScanPages : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanPages, TextComesOutBlack) {
  const ScanCase& c = GetParam();
  const ThPage page = CasePage(c, false);
  const ThRun r = Threshold(page, ThresholdRecord(page, c.dpi, 10));
  ASSERT_EQ(r.msg, 0);
  EXPECT_EQ(r.status, SS_SUCCESS);
  const uint32_t bpl = page.w / 8;
  const ThScore score = ScoreBitmap(page, r.out.data(), bpl);
  const double white = WhiteShare(page, r.out, bpl);
  if (getenv("TH_SCORES"))
    printf("%s right %.4f ink %.4f paper %.4f white %.4f\n", c.name, score.right, score.inkFound, score.paperKept,
           white);
  EXPECT_GE(score.inkFound, c.minInkFound) << "white share " << white;
  EXPECT_GE(score.paperKept, 0.9);
  EXPECT_LT(white, 0.97);
}

INSTANTIATE_TEST_SUITE_P(ModeTen, ScanPages, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

/* The same pages without their text. A smudged column keeps its smears and
 * the fibres of its paper, and its noise is dark enough at the limits of a
 * low edge level to look like faint ink, but never four times as dark as at
 * the product's level: its paper must stay as white as it is (a page taken
 * for faint print comes out speckled, about 0.95 white). Worn faint paper
 * without ink has nothing to find. */
const ScanCase kBlankCases[] = {
    {"SmudgedColumn300Seed1", ScanKind::SmudgedColumn, 600, 1000, 300, 1, 0},
    {"SmudgedColumn300Seed4", ScanKind::SmudgedColumn, 600, 1000, 300, 4, 0},
    {"WornFaintNews300Seed4", ScanKind::FaintNews, 600, 600, 300, 4, 0, true},
};

class BlankScanPages : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BlankScanPages, PaperStaysWhite) {
  const ScanCase& c = GetParam();
  const ThPage page = CasePage(c, true);
  const ThRun r = Threshold(page, ThresholdRecord(page, c.dpi, 10));
  ASSERT_EQ(r.msg, 0);
  EXPECT_EQ(r.status, SS_SUCCESS);
  const uint32_t bpl = page.w / 8;
  const ThScore score = ScoreBitmap(page, r.out.data(), bpl);
  if (getenv("TH_SCORES")) printf("%s without text: paper %.4f\n", c.name, score.paperKept);
  EXPECT_GE(score.paperKept, 0.975);
}

INSTANTIATE_TEST_SUITE_P(ModeTen, BlankScanPages, ::testing::ValuesIn(kBlankCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
