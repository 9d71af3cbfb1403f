/*
 * pinned_test.cpp - lThreshold outputs pinned byte for byte
 *
 *   LThresholdPinned.Outputs   the 1-bit pages of the dynamic threshold over
 *                              papers, inks, photos, backings, layouts and
 *                              resolutions, on 1 and 8 threads
 *   LThresholdPinned.Records   more roads through the method: rows without
 *                              padding, dark paper on the gamma path (gray,
 *                              colour and 32-bit with the extra byte first),
 *                              the 8:1 tier, no main region, wide output rows
 *                              with a pad value, pages too small for the bands
 *
 * The digests were taken from the implementation these passes started as;
 * faster passes must give the same bytes. The two pages with a photo block
 * (Outputs case 4, Records case 1) changed once, when the cut stopped
 * clearing cells of smooth shading: the photo's dark, smoothly shaded part
 * now shows its stripes instead of a solid black patch; the judged text and
 * paper around it score the same. OV_PINNED_PRINT=1 prints the
 * table instead of checking it.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/threshold_calls.h"
#include "support/threshold_pages.h"

namespace {

uint64_t Fnv(const std::vector<uint8_t>& v) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct Case {
  ThPaper paper;
  ThInk ink;
  bool photo, backing;
  int bytes;
  uint32_t w, h, dpi;
};

const Case kCases[] = {
    {ThPaper::White, ThInk::Text, false, false, 1, 520, 700, 300},
    {ThPaper::Tinted, ThInk::Text, false, false, 3, 400, 560, 200},
    {ThPaper::Uneven, ThInk::Text, false, false, 1, 640, 480, 300},
    {ThPaper::White, ThInk::Pencil, false, false, 1, 600, 820, 400},
    {ThPaper::White, ThInk::Text, true, false, 4, 480, 640, 300},
    {ThPaper::Uneven, ThInk::Text, false, true, 1, 500, 650, 600},
    {ThPaper::White, ThInk::Text, false, false, 1, 333, 251, 150},
};

std::vector<uint64_t> RunPages() {
  std::vector<uint64_t> d;
  uint32_t seed = 3;
  for (const Case& c : kCases) {
    ThPageSpec s;
    s.w = c.w;
    s.h = c.h;
    s.dpi = c.dpi;
    s.paper = c.paper;
    s.ink = c.ink;
    s.photo = c.photo;
    s.darkBacking = c.backing;
    s.bytes = c.bytes;
    s.extraBpl = 5;
    s.seed = seed++;
    const ThPage page = MakeThresholdPage(s);
    ThRun r = Threshold(page, ThresholdRecord(page, c.dpi, 1));
    EXPECT_EQ(r.msg, 0);
    d.push_back(Fnv(r.out));
  }
  return d;
}

const std::vector<uint64_t> kGolden = {
    0xc03ba98a8464ca92ull, 0x6bd483fc564f2c5dull, 0x137cbfe46fbe0367ull, 0x5a33838541c3acf3ull,
    0xd52583291fdf579aull, 0x1ab6e7c84dd4b902ull, 0xe0faece763df4c26ull,
};

class LThresholdPinned : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { omp_set_num_threads(GetParam()); }
  void TearDown() override { omp_set_num_threads(omp_get_num_procs()); }
};

TEST_P(LThresholdPinned, Outputs) {
  const std::vector<uint64_t> d = RunPages();
  if (std::getenv("OV_PINNED_PRINT")) {
    for (size_t i = 0; i < d.size(); ++i) std::printf("0x%016llxull,%s", (unsigned long long)d[i], i % 3 == 2 ? "\n" : " ");
    std::printf("\n");
    return;
  }
  ASSERT_EQ(d.size(), kGolden.size());
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i], kGolden[i]) << "case " << i;
}

/* A record case: the page, then what the record changes. dim scales the
 * page's values (dark paper takes the gamma road). */
struct RecordCase {
  ThPaper paper;
  bool photo;
  int bytes;
  uint32_t extraBpl, w, h, dpi;
  double dim;
  uint8_t scanMode, colorFilter, contrast, backgroundOut;
  uint16_t bplExtra;
};

const RecordCase kRecordCases[] = {
    {ThPaper::White, false, 1, 0, 601, 757, 300, 1.0, 0, 0, 0, 0, 0},
    {ThPaper::Uneven, true, 1, 0, 700, 905, 600, 1.0, 0, 0, 0, 0, 0},
    {ThPaper::White, false, 1, 0, 500, 643, 300, 0.6, 0, 0, 0, 0, 0},
    {ThPaper::Tinted, false, 3, 7, 403, 530, 200, 0.7, 0, 0, 0, 0, 0},
    {ThPaper::White, true, 4, 0, 450, 610, 400, 0.65, OV_MODE_COLOR32R, 2, 0, 0, 0},
    {ThPaper::White, false, 1, 3, 1300, 1010, 1000, 1.0, 0, 0, 0, 0, 0},
    {ThPaper::White, false, 1, 0, 520, 600, 300, 1.0, 0, 0, 200, 0, 0},
    {ThPaper::Uneven, false, 1, 0, 605, 701, 300, 1.0, 0, 0, 10, 0x5A, 3},
    {ThPaper::White, false, 1, 0, 50, 20, 300, 1.0, 0, 0, 0, 255, 1},
    {ThPaper::White, false, 1, 0, 9, 60, 600, 1.0, 0, 0, 0, 0, 0},
};

std::vector<uint64_t> RunRecords() {
  std::vector<uint64_t> d;
  uint32_t seed = 11;
  for (const RecordCase& c : kRecordCases) {
    ThPageSpec s;
    s.w = c.w;
    s.h = c.h;
    s.dpi = c.dpi;
    s.paper = c.paper;
    s.photo = c.photo;
    s.bytes = c.bytes;
    s.extraBpl = c.extraBpl;
    s.seed = seed++;
    ThPage page = MakeThresholdPage(s);
    if (c.dim != 1.0)
      for (uint8_t& v : page.px) v = static_cast<uint8_t>(v * c.dim);
    NIDATA ni = ThresholdRecord(page, c.dpi, 1);
    if (c.scanMode) ni.InImage.ScanMode = c.scanMode;
    ni.OutImage.BW.ColorFilter = c.colorFilter;
    ni.OutImage.BW.Contrast = c.contrast;
    ni.OutImage.BW.BackgroundOut = c.backgroundOut;
    if (c.bplExtra) ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(c.w / 8 + c.bplExtra);
    ThRun r = Threshold(page, ni);
    EXPECT_EQ(r.msg, 0);
    d.push_back(Fnv(r.out));
  }
  return d;
}

const std::vector<uint64_t> kRecordGolden = {
    0x0ed2953b7f173cc8ull, 0x1adb913ac85573f9ull, 0xcf04abdbd4dfee74ull, 0xd5537d5c64dc9584ull,
    0x9478bc7d893500eaull, 0x71aca0cca7272620ull, 0xdb58ae905a2bcb0bull, 0x772ff12d520b4b64ull,
    0xb3af0a81deebaea7ull, 0xffc6d0d777892737ull,
};

TEST_P(LThresholdPinned, Records) {
  const std::vector<uint64_t> d = RunRecords();
  if (std::getenv("OV_PINNED_PRINT")) {
    for (size_t i = 0; i < d.size(); ++i) std::printf("0x%016llxull,%s", (unsigned long long)d[i], i % 3 == 2 ? "\n" : " ");
    std::printf("\n");
    return;
  }
  ASSERT_EQ(d.size(), kRecordGolden.size());
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i], kRecordGolden[i]) << "case " << i;
}

INSTANTIATE_TEST_SUITE_P(Threads, LThresholdPinned, ::testing::Values(1, 8));

}  // namespace
