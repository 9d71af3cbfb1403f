/*
 * blankpage_method_test.cpp - the blank-page methods on labelled pages and
 * their worked cases
 *
 *   Verdict table     main, IR and legacy method on eight kinds of page at
 *                     150, 300 and 600 dpi, 1, 8, 24 and 32 bits, TH 0, 1,
 *                     30, 60 and 100
 *   Layouts           padded rows and both 32-bit layouts read as the page
 *   G4-size           statistics2's estimate against the G4 coder, the
 *                     all-white formula, the 186/187 references, TH_Bin
 *   Parameters        TH and resolution tables of the main and legacy method
 *   Edges             tiny and thin pages, margins of 0, short bands, IR
 *                     planes of another size (clean under ASan)
 *   Legacy pieces     statistics decision, block side, reduction, state
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/blank_pages.h"
#include "blankpage/bpg4size.h"
#include "blankpage/bpimage.h"
#include "blankpage/bplegacy.h"
#include "blankpage/bpmain.h"
#include "blankpage/bpstate.h"
#include "blankpage/bptransition.h"
#include "blankpage/g4encode.h"
#include "frame/memory.h"
#include "toolkit/histogram.h"

namespace {

// The order is part of the table's format: character t of a verdict string belongs to kThs[t], so
// changing this list means rewriting every string.
constexpr int kThs[5] = {0, 1, 30, 60, 100};
// The position of a depth here is the first index of TableRow::expect.
constexpr int kBits[4] = {1, 8, 24, 32};

// Turns one return value into one character so that the results for five thresholds can be
// compared as a single string. Errors get their own letters, so a mismatch such as 1110M shows at
// once which threshold failed and how.
char Code(int r) {
  switch (r) {
    case 1: return '1';
    case 0: return '0';
    case 2: return '2';
    case 3: return '3';
    case -4000: return 'F';
    case -4001: return 'M';
    case -4007: return 'E';
    default: return '?';
  }
}

int RunMain(const BlankTestPage& p, int th, NIDATA* ni) {
  return blank_page_main(p.data.data(), static_cast<int32_t>(p.bytesPerLine), static_cast<int32_t>(p.width),
                         static_cast<int32_t>(p.height), p.dpi, static_cast<uint8_t>(p.bits), ni, th);
}

// The infrared plane is passed with the page's own width and height and with unpadded rows, so its
// pixels can be paired with those of the page.
int RunIR(const BlankTestPage& p, const std::vector<uint8_t>& ir, int th, NIDATA* ni) {
  return blank_page_main_IR(p.data.data(), static_cast<int32_t>(p.bytesPerLine), static_cast<int32_t>(p.width),
                            static_cast<int32_t>(p.height), ir.data(), static_cast<int32_t>(p.width),
                            static_cast<int32_t>(p.width), static_cast<int32_t>(p.height), th, p.dpi,
                            static_cast<uint8_t>(p.bits), ni);
}

int RunLegacy(const BlankTestPage& p, int th, NIDATA* ni) {
  // The legacy method takes the background from a global, so it is set before each call and no
  // value left by another test can influence the verdict.
  BackgroundColor(255);
  // The legacy method takes a fraction instead of a TH, and a higher TH gives a smaller one: TH 0
  // becomes 0.5, TH 30 becomes 0.35, TH 60 becomes 0.2 and TH 100 becomes 0.
  return blank_page(p.data.data(), p.bytesPerLine, p.width, p.height, static_cast<uint16_t>(p.dpi), p.bits, ni,
                    0.5 - th / 200.0, 1);
}

/* Verdicts (one character per TH of kThs: 1 blank, 0 not blank) of the
 * main, IR and legacy method for 1, 8, 24 and 32 bits. */
struct TableRow {
  BlankKind kind;
  int dpi;
  // First index is the depth in the order of kBits, second the method: 0 main, 1 infrared, 2
  // legacy.
  const char* expect[4][3];
};

// Reading example: in the White row for 150 dpi the second group is 8 bits, and its first string
// 11110 says that the main method finds the page blank at TH 0, 1, 30 and 60 but not at TH 100.
const TableRow kTable[] = {
    {BlankKind::White, 150, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::White, 300, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::White, 600, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::NoiseDust, 150, {{"11100", "11100", "11111"}, {"11110", "11100", "11111"}, {"11110", "11100", "11111"}, {"11110", "11100", "11111"}}},
    {BlankKind::NoiseDust, 300, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::NoiseDust, 600, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::Tinted, 150, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::Tinted, 300, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::Tinted, 600, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::ShowThrough, 150, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::ShowThrough, 300, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::ShowThrough, 600, {{"11111", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}, {"11110", "11111", "11111"}}},
    {BlankKind::ShortLine, 150, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::ShortLine, 300, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::ShortLine, 600, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Signature, 150, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Signature, 300, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Signature, 600, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Text, 150, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Text, 300, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Text, 600, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Photo, 150, {{"00000", "00000", "00000"}, {"00000", "11110", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Photo, 300, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "00000", "00000"}}},
    {BlankKind::Photo, 600, {{"00000", "00000", "00000"}, {"00000", "00000", "00000"}, {"00000", "11110", "00000"}, {"00000", "11110", "00000"}}},
};

class VerdictTable : public ::testing::TestWithParam<TableRow> {};

TEST_P(VerdictTable, MethodsGiveTheRuleVerdicts) {
  const TableRow& row = GetParam();
  // The sheet is drawn once per row and then converted to each depth, so differences between the
  // depths come from the conversion and the methods, not from another drawing.
  const blankpages::Canvas canvas = DrawBlankCanvas(row.kind, row.dpi);
  for (int b = 0; b < 4; ++b) {
    /* Gray and colour rows carry 8 bytes of padding, filled with 0xA5. */
    const BlankTestPage p = PageFromCanvas(canvas, row.dpi, kBits[b], false, kBits[b] == 1 ? 0 : 8);
    const std::vector<uint8_t> ir = MakeBlankIRPlane(p);
    std::string got[3] = {"", "", ""};
    for (int t = 0; t < 5; ++t) {
      NIDATA ni;
      // The main method changes the record's background, so each of the three methods gets a
      // freshly filled record. Sharing one would make a verdict depend on the method that ran
      // before.
      SetBlankRecord(&ni, p, kThs[t]);
      got[0] += Code(RunMain(p, kThs[t], &ni));
      SetBlankRecord(&ni, p, kThs[t]);
      got[1] += Code(RunIR(p, ir, kThs[t], &ni));
      if (row.expect[b][2][t] == '-') {
        got[2] += '-';
      } else {
        SetBlankRecord(&ni, p, kThs[t]);
        got[2] += Code(RunLegacy(p, kThs[t], &ni));
      }
    }
    for (int m = 0; m < 3; ++m)
      EXPECT_EQ(got[m], row.expect[b][m]) << BlankKindName(row.kind) << " " << row.dpi << " dpi " << kBits[b]
                                          << " bits, method " << (m == 0 ? "main" : m == 1 ? "IR" : "legacy");
  }
}

// Builds names such as White_150. The test framework needs them to be unique, which holds while
// the table has one row for each pair of kind and resolution.
std::string RowName(const ::testing::TestParamInfo<TableRow>& info) {
  return std::string(BlankKindName(info.param.kind)) + "_" + std::to_string(info.param.dpi);
}

INSTANTIATE_TEST_SUITE_P(Pages, VerdictTable, ::testing::ValuesIn(kTable), RowName);

/* Every clearly blank or clearly written kind gets the label's verdict at
 * the ordinary thresholds, whatever the depth: the table above is not a
 * record of accidents. */
TEST(VerdictTable, LabelsHoldAtOrdinaryThresholds) {
  // No method is run here. The loop reads the expected strings themselves, so a table edited
  // merely to match a changed method is caught when it contradicts the page's label.
  for (const TableRow& row : kTable)
    for (int b = 0; b < 4; ++b)
      for (int t = 0; t < 4; ++t) {
        // These pages have no clear label: the photo's verdict varies with method and depth, and
        // the dust at 150 dpi is already rejected by the main method at TH 60 in 1 bit.
        if (row.kind == BlankKind::Photo || (row.kind == BlankKind::NoiseDust && row.dpi == 150)) continue;
        // The inner loop stops at t = 3, so TH 100 is left out. There the main method calls even a
        // white gray page not blank.
        const char want = BlankKindIsBlank(row.kind) ? '1' : '0';
        EXPECT_EQ(row.expect[b][0][t], want) << BlankKindName(row.kind) << " " << row.dpi << " " << kBits[b];
        if (row.expect[b][2][t] != '-') {
          EXPECT_EQ(row.expect[b][2][t], want) << BlankKindName(row.kind) << " " << row.dpi << " " << kBits[b];
        }
      }
}

/* ---- Layouts: the page is read with its own stride and byte layout ---- */

TEST(Layouts, PaddingAndThirtyTwoBitLayoutsDoNotChangeTheVerdict) {
  for (BlankKind kind : {BlankKind::White, BlankKind::ShortLine, BlankKind::Tinted, BlankKind::Text}) {
    const blankpages::Canvas canvas = DrawBlankCanvas(kind, 300);
    for (int bits : {8, 24}) {
      const BlankTestPage packed = PageFromCanvas(canvas, 300, bits, false, 0);
      // The 40 extra bytes are turned black below, so code that took the width for the stride
      // would drift into them and meet ink on the white page.
      BlankTestPage padded = PageFromCanvas(canvas, 300, bits, false, 40);
      /* Black padding would read as ink if the rows were taken packed. */
      for (uint32_t y = 0; y < padded.height; ++y)
        memset(&padded.data[static_cast<size_t>(y) * padded.bytesPerLine + padded.bytesPerLine - 40], 0, 40);
      for (int th : {0, 30, 60}) {
        // Each page has its own record because a call may write to it, and because the two pages
        // differ in their bytes per row.
        NIDATA a, b;
        SetBlankRecord(&a, packed, th);
        SetBlankRecord(&b, padded, th);
        EXPECT_EQ(RunMain(packed, th, &a), RunMain(padded, th, &b)) << BlankKindName(kind) << " " << bits;
        SetBlankRecord(&a, packed, th);
        SetBlankRecord(&b, padded, th);
        EXPECT_EQ(RunLegacy(packed, th, &a), RunLegacy(padded, th, &b)) << BlankKindName(kind) << " " << bits;
      }
    }
    const BlankTestPage c24 = PageFromCanvas(canvas, 300, 24);
    const BlankTestPage after = PageFromCanvas(canvas, 300, 32, false);
    const BlankTestPage before = PageFromCanvas(canvas, 300, 32, true);
    for (int th : {0, 30, 60}) {
      NIDATA n24, na, nb;
      SetBlankRecord(&n24, c24, th);
      SetBlankRecord(&na, after, th);
      SetBlankRecord(&nb, before, th);
      // Both 32-bit layouts are measured against the 24-bit page with the same colours. If the
      // wrong three of the four bytes were read, the filler byte would enter the gray value.
      const int want = RunMain(c24, th, &n24);
      EXPECT_EQ(RunMain(after, th, &na), want) << BlankKindName(kind);
      EXPECT_EQ(RunMain(before, th, &nb), want) << BlankKindName(kind);
      SetBlankRecord(&n24, c24, th);
      SetBlankRecord(&nb, before, th);
      EXPECT_EQ(RunLegacy(before, th, &nb), RunLegacy(c24, th, &n24)) << BlankKindName(kind);
    }
  }
}

TEST(Layouts, ThirtyTwoBitsWithoutAColourLayoutIsAModeError) {
  // The buffer covers the full 1600 bytes per row for 300 rows, so the calls below are refused for
  // their mode and not for a size that does not fit.
  std::vector<uint8_t> page(400 * 300 * 4, 200);
  NIDATA ni{};
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.XRes = 300;
  // The record says gray while the depth says 32 bits. The depth alone does not tell where the
  // colour bytes lie, so the method answers 3, the mode error, and gives no verdict.
  EXPECT_EQ(blank_page_main(page.data(), 1600, 400, 300, 300, 32, &ni, 0), 3);
  EXPECT_EQ(blank_page(page.data(), 1600, 400, 300, 300, 32, &ni, 0.5, 1), 3);
  // A depth of 16 bits is refused with the same code.
  EXPECT_EQ(blank_page(page.data(), 1600, 400, 300, 300, 16, &ni, 0.5, 1), 3);
}

/* ---- G4-size criterion ---- */

BPPage GrayPage(const std::vector<uint8_t>& v, uint64_t w, uint64_t h) {
  // The result points into the caller's vector and owns nothing, so the vector must outlive it and
  // must not be resized meanwhile.
  BPPage p;
  p.data = v.data();
  p.width = w;
  p.height = h;
  p.stride = w;
  // One byte per pixel marks a gray page; the tests below use 0 for pages packed at one bit per
  // pixel.
  p.pixelBytes = 1;
  return p;
}

TEST(G4Size, AllWhitePageCostsOneBitPerRow) {
  std::vector<uint8_t> white(300 * 1000, 255);
  const BPPage p = GrayPage(white, 300, 1000);
  // A white row that follows white costs a single bit, so 1000 rows give (1000 + 24) >> 3 = 128
  // bytes, and the fixed 187 brings the sum to 315.
  EXPECT_EQ(BPG4SizeEstimate(p, 100000, nullptr), ((1000u + 24) >> 3) + 187);  /* 315 */
  NIDATA ni{};
  ni.InImage.BytesPerLine = 300;
  ni.OutImage.RefBlankSize = 316;
  // The comparison is strict: 315 is below a reference of 316 and the page is blank, while a
  // reference of 315 is not undercut.
  EXPECT_EQ(BPStatistics2(p, 300, 8, &ni), 1u);
  ni.OutImage.RefBlankSize = 315;
  EXPECT_EQ(BPStatistics2(p, 300, 8, &ni), 0u);
  const uint64_t w = 300, h = 1000;
  ni.OutImage.RefBlankSize = 316;
  // The pointer-based entry must give the same answer as the call on the page view above.
  EXPECT_EQ(statistics2(white.data(), &w, &h, 300, 8, &ni), 1u);
}

TEST(G4Size, ReferencesBelow187AreNeverReached) {
  std::vector<uint8_t> white(300 * 16, 255);
  const BPPage p = GrayPage(white, 300, 16);
  // 190 is (0 + 24) >> 3 = 3 plus 187, the sum with no row in it. The result is already above the
  // reference, so counting could not change the answer.
  EXPECT_EQ(BPG4SizeEstimate(p, 186, nullptr), 190u);                    /* not counted */
  /* 187 counts, and stops once 8 rows (one byte) pass the reference. */
  EXPECT_EQ(BPG4SizeEstimate(p, 187, nullptr), ((8u + 24) >> 3) + 187);
  NIDATA ni{};
  ni.OutImage.RefBlankSize = 186;
  EXPECT_EQ(BPStatistics2(p, 300, 8, &ni), 0u);
}

TEST(G4Size, EstimateMatchesTheG4Coder) {
  // A fixed seed makes the noise the same on every run, so a failing trial can be repeated.
  uint32_t seed = 7;
  for (int trial = 0; trial < 12; ++trial) {
    // Widths run from 200 to 1267 and mostly do not end on a byte, and up to two spare bytes
    // follow each row, so both the partial last byte and the stride are exercised.
    const uint32_t w = 200 + 97 * trial, h = 100 + 31 * trial, bpl = (w + 7) / 8 + (trial % 3);
    std::vector<uint8_t> bits(static_cast<size_t>(bpl) * h, 0xFF);
    /* Text-like runs of black (clear bits: set is white here). */
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        seed = seed * 1103515245u + 12345u;
        // A grid of blocks 7 wide and 5 high gives long, repeating edges, and roughly one pixel in
        // 97 is turned black at random to force short runs and irregular changes.
        const bool ink = ((x / 7 + y / 5 + trial) % 9 == 0) || ((seed >> 16) % 97 == 0);
        if (ink) bits[static_cast<size_t>(y) * bpl + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      }
    BPPage p;
    p.data = bits.data();
    p.width = w;
    p.height = h;
    p.stride = bpl;
    p.pixelBytes = 0;
    // With the largest possible reference the count never stops early, which it must not do if it
    // is to be compared with a complete encoding.
    const uint32_t estimate = BPG4SizeEstimate(p, 0xFFFFFFFFu, nullptr);

    NIDATA ni{};
    // Only the bare code may be compared: a file header would add bytes that the estimate does not
    // model in the same way.
    ni.OutImage.BW.Compression = 2; /* bare code, ends with the end-of-block code */
    char* out = nullptr;
    ASSERT_EQ(SaveBWToG4Tiff(reinterpret_cast<const char*>(bits.data()), &w, &h, bpl, 300, 300, &ni, &out), 0);
    // The coder reports its size in three separate bytes, highest first. For example 1, 2 and 3
    // stand for 65536 + 512 + 3 = 66051.
    const uint32_t coded = (static_cast<uint32_t>(ni.OutImage.BW.G4SizeHighByte) << 16) |
                           (static_cast<uint32_t>(ni.OutImage.BW.G4SizeMedianByte) << 8) | ni.OutImage.BW.G4SizeLowByte;
    // The encoder allocates the output and the caller has to release it. Only the size is needed,
    // so it goes before the comparison.
    FreeMemoryInternal(out);
    /* The coder rounds the bits up to whole bytes, the estimate down. */
    EXPECT_LE(estimate - 187, coded) << trial;
    // Together the two checks allow a difference of zero or one byte. A code of 1001 bits is 125
    // bytes rounded down and 126 rounded up.
    EXPECT_GE(estimate - 187 + 1, coded) << trial;
  }
}

TEST(G4Size, OneBitAndGrayGiveTheSameCount) {
  const uint32_t w = 320, h = 120, bpl = 40;
  // Both pages start white, with set bits in the packed one and 255 in the gray one. Every black
  // pixel is then written to both, so they show the same picture.
  std::vector<uint8_t> bits(bpl * h, 0xFF), gray(w * h, 255);
  for (uint32_t y = 20; y < 100; y += 9)
    for (uint32_t x = 30; x < 290; ++x)
      if ((x / 3) % 4 != 0) {
        bits[y * bpl + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
        gray[y * w + x] = 0;
      }
  BPPage pb;
  pb.data = bits.data();
  pb.width = w;
  pb.height = h;
  pb.stride = bpl;
  pb.pixelBytes = 0;
  // Equal counts show that the gray page's own binarisation threshold separates 0 from 255 and
  // that both pixel readers see the same run lengths.
  EXPECT_EQ(BPG4SizeEstimate(pb, 0xFFFFFFFFu, nullptr), BPG4SizeEstimate(GrayPage(gray, w, h), 0xFFFFFFFFu, nullptr));
}

TEST(G4Size, BinarisationThresholdOfADarkPeak) {
  /* Peak at 45 with populated levels down to 20: no sparse, flat bin above
   * 30, so P - 10. */
  std::vector<uint8_t> g;
  // The counts form a slope around the peak: 2000 pixels at level 45, 750 at level 20 and 1750 at
  // level 50, so no level in between is empty.
  for (int level = 20; level <= 50; ++level) g.insert(g.end(), 2000 - 50 * std::abs(level - 45), static_cast<uint8_t>(level));
  g.insert(g.end(), 500, 255);
  int th = 0;
  // The vector is passed as a page of one row, since only the distribution of the levels matters
  // for the threshold returned through the last argument.
  BPG4SizeEstimate(GrayPage(g, g.size(), 1), 0xFFFFFFFFu, &th);
  EXPECT_EQ(th, 35);
  /* Light paper: the walk stops where the paper's peak has fallen away. */
  std::vector<uint8_t> paper(20000, 230);
  for (int i = 0; i < 300; ++i) paper[i] = 20;
  BPG4SizeEstimate(GrayPage(paper, paper.size(), 1), 0xFFFFFFFFu, &th);
  EXPECT_EQ(th, 128); /* the walk stops at 229 (empty, flat): above 127, so 128 */
}

TEST(G4Size, SmallImageRule) {
  // The first argument is a fraction and the result a number of pixels. For an area of 5000, 1.0
  // allows the whole page and 0.5 only a hundredth of it, so the relation is not linear. Zero and
  // negative fractions allow none.
  EXPECT_EQ(BPSmallThreshold(1.0, 100, 50), 5000u);
  EXPECT_EQ(BPSmallThreshold(0.5, 100, 50), 50u);
  EXPECT_EQ(BPSmallThreshold(0.0, 100, 50), 0u);
  EXPECT_EQ(BPSmallThreshold(-0.25, 100, 50), 0u);
  /* A 199-wide page is small, a 200 x 100 page goes to statistics2. */
  std::vector<uint8_t> page(199 * 5000, 255);
  // One dark pixel in each of the first 100 rows, far below the 9950 that the small-image rule
  // allows at TH 0.
  for (int i = 0; i < 100; ++i) page[static_cast<size_t>(i) * 199 + 5] = 0;
  NIDATA ni{};
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.XRes = 300;
  // This reference makes the route visible: statistics2 would answer not blank, so a verdict of 1
  // proves that the 199-wide page was decided by the small-image rule.
  ni.OutImage.RefBlankSize = 187; /* statistics2 would answer not blank */
  ni.OutImage.BlankPageTH = 0;
  EXPECT_EQ(blank_page_main(page.data(), 199, 199, 5000, 300, 8, &ni, 0), 1); /* 100 <= 199 x 5000 / 100 */
  EXPECT_EQ(blank_page_main(page.data(), 199, 199, 5000, 300, 8, &ni, 100), 0); /* x = 0: one class must be empty */
  std::vector<uint8_t> big(200 * 100, 255);
  // The white page is estimated at ((100 + 24) >> 3) + 187 = 202 when fully counted, which is not
  // below 187. With the reference at 1000 the same page turns blank.
  EXPECT_EQ(blank_page_main(big.data(), 200, 200, 100, 300, 8, &ni, 0), 0);
  ni.OutImage.RefBlankSize = 1000;
  EXPECT_EQ(blank_page_main(big.data(), 200, 200, 100, 300, 8, &ni, 0), 1);
  /* A small 32-bit page is judged by its colour bytes. */
  std::vector<uint8_t> c32(50 * 50 * 4, 0);
  // The fourth byte of each pixel stays 0. If it were counted as image data, every pixel of this
  // light page would contribute a dark value.
  for (size_t i = 0; i < c32.size(); i += 4) c32[i] = c32[i + 1] = c32[i + 2] = 250;
  ni.InImage.ScanMode = OV_MODE_COLOR32;
  EXPECT_EQ(blank_page_main(c32.data(), 200, 50, 50, 300, 32, &ni, 0), 1);
}

/* ---- Parameters ---- */

TEST(Parameters, ThresholdTable) {
  // The area of 6000000 pixels keeps the expected limits well apart: 6666 at TH 0, 5011 at TH 10
  // and 1333 at TH 30.
  const int w = 2000, h = 3000;
  // The cases sit on both sides of each change of rule, such as 30 and 31, 60 and 61, or 99 and
  // 100, so a limit moved by one shows up.
  struct Case {
    double th;
    int transition, infoEdge, area, gradation;
  } cases[] = {
      {0, 30, 35, static_cast<int>(w * h / 900.0), 70},
      {1, 30, 35, static_cast<int>(w * h / 900.0), 70},
      {10, 30, 35, static_cast<int>(w * h * (0.001111111 - 9 * 3.065134e-05)), 70},
      {30, 30, 35, static_cast<int>(w * h * (0.001111111 - 29 * 3.065134e-05)), 100},
      {31, 30, 35, 0, 130},
      {60, 30 - 10, 30, 0, 170},
      {61, 29 - 10, 29, 0, 180},
      {99, 8, 10, 0, 180},
      {100, 8, 1, 0, 180},
  };
  for (const Case& c : cases) {
    const BPMainParams p = BPMainParameters(c.th, w, h, 300, 300);
    EXPECT_EQ(p.TransitionTH, c.transition) << c.th;
    EXPECT_EQ(p.InfoEdgeTH, c.infoEdge) << c.th;
    EXPECT_EQ(p.AreaTH, c.area) << c.th;
    EXPECT_EQ(p.ThresholdOfGradation, c.gradation) << c.th;
  }
  // Two ways of writing the limit at TH 30 must agree after truncation: both products come to
  // about 1333.3 and give 1333.
  EXPECT_EQ(BPMainParameters(30, w, h, 300, 300).AreaTH, static_cast<int>(w * h * 0.000222222)); /* about 0.000222 */
}

TEST(Parameters, ResolutionTable) {
  EXPECT_EQ(BPMainParameters(0, 10, 10, 300, 300).DensityScale, 1000);
  // Only the first resolution is raised here, and it alone moves the scale to the next step. The
  // other values lie one above 450, 600 and 900.
  EXPECT_EQ(BPMainParameters(0, 10, 10, 301, 300).DensityScale, 2500);
  EXPECT_EQ(BPMainParameters(0, 10, 10, 451, 300).DensityScale, 4000);
  EXPECT_EQ(BPMainParameters(0, 10, 10, 601, 300).DensityScale, 9800);
  EXPECT_EQ(BPMainParameters(0, 10, 10, 901, 300).DensityScale, 17000);
  EXPECT_EQ(BPMainParameters(0, 10, 10, 600, 600).MaxInfoPoints, 5000);
  // The limit on points drops as soon as the resolution passes 600, and 600 itself still belongs
  // to the lower range.
  EXPECT_EQ(BPMainParameters(0, 10, 10, 601, 601).MaxInfoPoints, 3000);
  const BPMainParams p = BPMainParameters(0, 10, 10, 300, 300);
  EXPECT_EQ(p.MinWidth, 11);
  // 20 mm at 300 dpi are 20 / 25.4 x 300 = 236.2 pixels, cut to 236.
  EXPECT_EQ(p.TwentyMM, 236);
}

TEST(Parameters, IRThresholdExamples) {
  std::vector<uint8_t> ri(5000, 240);
  // Nine pixels are the most that a level may hold and still count as sparse, so the search can
  // end at its starting level.
  for (int i = 0; i < 9; ++i) ri[i] = 128;
  EXPECT_EQ(BPIRThreshold(ri.data(), ri.size()), 128); /* at most 9 pixels at 128 */
  for (int i = 0; i < 30; ++i) ri[i] = 128;
  /* 129..138 hold at most 9 pixels each: the run of ten ends at 138. */
  EXPECT_EQ(BPIRThreshold(ri.data(), ri.size()), 138);
  /* No ten sparse levels in a row above 128: the first level with at most
   * 19 pixels from 128 up. */
  std::vector<uint8_t> dense;
  // Levels 128 and 129 hold 40 pixels, and level 130, a multiple of five, is the first with 15.
  // Such levels never come ten in a row, so the second rule has to find it.
  for (int level = 128; level <= 255; ++level) dense.insert(dense.end(), level % 5 == 0 ? 15 : 40, static_cast<uint8_t>(level));
  dense.push_back(0);
  EXPECT_EQ(BPIRThreshold(dense.data(), dense.size()), 130);
  std::vector<uint8_t> none;
  // With 40 pixels on every level from 128 up, neither rule finds a threshold and the result is 0.
  for (int level = 128; level <= 255; ++level) none.insert(none.end(), 40, static_cast<uint8_t>(level));
  none.push_back(0);
  EXPECT_EQ(BPIRThreshold(none.data(), none.size()), 0);
}

/* ---- Entry of the main method ---- */

TEST(MainEntry, BackgroundIsNormalisedAndWrittenBack) {
  std::vector<uint8_t> page(16, 255);
  const int in[] = {0, 60, 61, 179, 180, 255};
  const int out[] = {0, 0, 61, 179, 255, 255};
  for (int i = 0; i < 6; ++i) {
    NIDATA ni{};
    ni.InImage.BackgroundColor = static_cast<uint8_t>(in[i]);
    // A width of 0 makes the call fail, yet the background has been written back by then. The
    // normalisation therefore comes before the size check, and a caller sees the changed record
    // even on failure.
    EXPECT_EQ(blank_page_main(page.data(), 4, 0, 4, 300, 8, &ni, 0), -4007);
    EXPECT_EQ(ni.InImage.BackgroundColor, out[i]) << in[i];
  }
}

TEST(MainEntry, EmptyPagesAndLowResolutions) {
  std::vector<uint8_t> page(100 * 100, 255);
  NIDATA ni{};
  ni.InImage.ScanMode = OV_MODE_GRAY;
  EXPECT_EQ(blank_page_main(page.data(), 100, 100, 100, 49, 8, &ni, 0), -4007);
  EXPECT_EQ(blank_page_main(page.data(), 100, 0, 100, 300, 8, &ni, 0), -4007);
  EXPECT_EQ(blank_page_main(page.data(), 100, 100, 0, 300, 8, &ni, 0), -4007);
  EXPECT_EQ(blank_page_main(nullptr, 100, 100, 100, 300, 8, &ni, 0), -4007);
  // A negative stride is refused with the same code as an empty page, as are a null page and a
  // resolution of 49 dpi.
  EXPECT_EQ(blank_page_main(page.data(), -1, 100, 100, 300, 8, &ni, 0), -4007);
  const int32_t before = main_page_count;
  blank_page_main(page.data(), 100, 100, 100, 300, 8, &ni, 0);
  // The counter is read after the refused calls, and the one accepted page must raise it by
  // exactly one.
  EXPECT_EQ(main_page_count, before + 1);
  EXPECT_EQ(blank_page_main_IR(page.data(), 100, 100, 100, page.data(), 100, 100, 100, 0, 49, 8, &ni), -4007);
}

TEST(MainEntry, UniformGrayPageHasNoHistogram) {
  /* One spike of more than 20000 pixels at a middle level: no peak, and
   * the extreme levels hold nothing. */
  std::vector<uint8_t> page(1200 * 1200, 128);
  NIDATA ni{};
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.XRes = 150;
  ni.InImage.BackgroundColor = 255;
  EXPECT_EQ(blank_page_main(page.data(), 1200, 1200, 1200, 150, 8, &ni, 0), -4000);
  // The page is just as uniform as before, but its level is now extreme. The same shape of
  // histogram that was an error is then answered as blank.
  std::fill(page.begin(), page.end(), 250); /* extreme: the shortcut */
  EXPECT_EQ(blank_page_main(page.data(), 1200, 1200, 1200, 150, 8, &ni, 0), 1);
}

/* ---- Edges: tiny, thin and odd pages never read outside ---- */

TEST(Edges, SmallAndThinPagesStayInside) {
  uint32_t seed = 3;
  // The sizes range from a single pixel over extremely thin strips to pages a little wider than
  // 600, to reach the borders of blocks, margins and reduced copies.
  const int sizes[][2] = {{1, 1},   {2, 3},    {9, 9},    {10, 10},  {24, 24},  {40, 30},   {58, 70},
                          {59, 59}, {70, 120}, {600, 8},  {8, 600},  {610, 30}, {601, 601}, {1300, 70}};
  for (const auto& s : sizes)
    for (int bits : {1, 8, 24, 32}) {
      const int w = s[0], h = s[1];
      const uint32_t bpl = bits == 1 ? (w + 7) / 8 : static_cast<uint32_t>(w * bits / 8);
      // The buffer holds exactly the page and nothing more, so with the address sanitizer a read
      // past the last row is reported instead of hitting spare bytes.
      std::vector<uint8_t> page(static_cast<size_t>(bpl) * h);
      for (auto& b : page) {
        seed = seed * 1103515245u + 12345u;
        // About a third of the bytes are 30 and the rest 230. In 1-bit pages the same bytes act as
        // the patterns 0x1E and 0xE6, so these also contain many short runs.
        b = static_cast<uint8_t>((seed >> 16) % 3 == 0 ? 30 : 230);
      }
      std::vector<uint8_t> ir(static_cast<size_t>(w) * h, 200);
      for (int th : {0, 30, 100})
        for (int bg : {0, 128, 255}) {
          NIDATA ni{};
          ni.InImage.ScanMode = bits == 1 ? 1 : bits == 8 ? 2 : bits == 24 ? 4 : 8;
          ni.InImage.BytesPerLine = bpl;
          ni.InImage.XRes = 300;
          ni.InImage.BackgroundColor = static_cast<uint8_t>(bg);
          const int r = blank_page_main(page.data(), static_cast<int32_t>(bpl), w, h, 300, static_cast<uint8_t>(bits), &ni, th);
          // The verdict on random dots does not matter. A page may also end with -4000 when the
          // analysis cannot work with it, but no other error is accepted for sizes above zero.
          EXPECT_TRUE(r == 0 || r == 1 || r == -4000) << w << "x" << h << " " << bits << " -> " << r;
          ni.InImage.BackgroundColor = static_cast<uint8_t>(bg);
          // The flag is set for one of the three thresholds, so the infrared method runs both with
          // and without it on every size.
          ni.OutImage.BlankPageFlags = th == 30 ? IsIRNoneCropped : 0;
          const int ri = blank_page_main_IR(page.data(), static_cast<int32_t>(bpl), w, h, ir.data(), w, w, h, th, 300,
                                            static_cast<uint8_t>(bits), &ni);
          EXPECT_TRUE(ri == 0 || ri == 1 || ri == -4000) << w << "x" << h << " " << bits << " IR -> " << ri;
          // The legacy method does not take the background from the call, so it is handed over
          // through the global first.
          BackgroundColor(static_cast<uint32_t>(bg));
          const int rl = blank_page(page.data(), bpl, w, h, 300, bits, &ni, 0.5 - th / 200.0, 1);
          // Unlike the other two methods, the legacy one must reach a verdict on all of these
          // pages.
          EXPECT_TRUE(rl == 0 || rl == 1) << w << "x" << h << " " << bits << " legacy -> " << rl;
        }
    }
}

TEST(Edges, ThinReducedCopyIsNotBlank) {
  /* 1200 x 40 at 300 dpi: reduced by 6 to 200 x 6 rows, too few to analyse. */
  std::vector<uint8_t> page(1200 * 40, 240);
  NIDATA ni{};
  ni.InImage.ScanMode = OV_MODE_GRAY;
  ni.InImage.XRes = 300;
  // The page is evenly light, so this answer comes from the lack of rows. A page that is too thin
  // to analyse is kept, not dropped as blank.
  EXPECT_EQ(blank_page_main(page.data(), 1200, 1200, 40, 300, 8, &ni, 0), 0);
}

TEST(Edges, InfraredPlaneOfAnotherSizeIsNotUsedForWhitening) {
  const BlankTestPage p = MakeBlankTestPage(BlankKind::Text, 150, 8);
  /* A plane of half the size: every reduced pixel would be whitened if it
   * were paired by index, and the page would come out blank. */
  std::vector<uint8_t> ir(static_cast<size_t>(p.width / 2) * (p.height / 2), 250);
  NIDATA ni;
  SetBlankRecord(&ni, p, 30);
  // The text must still be found. Since the sizes differ, the bright plane may not erase any of
  // the page's pixels.
  EXPECT_EQ(blank_page_main_IR(p.data.data(), p.bytesPerLine, p.width, p.height, ir.data(), p.width / 2,
                               p.width / 2, p.height / 2, 30, p.dpi, 8, &ni),
            0);
  /* The same plane at the page's size whitens everything: blank. */
  std::vector<uint8_t> full(static_cast<size_t>(p.width) * p.height, 250);
  SetBlankRecord(&ni, p, 30);
  // This counterpart shows that whitening does work when the sizes match, so the check above
  // passes because of the size and not because the plane is ignored altogether.
  EXPECT_EQ(blank_page_main_IR(p.data.data(), p.bytesPerLine, p.width, p.height, full.data(), p.width, p.width,
                               p.height, 30, p.dpi, 8, &ni),
            1);
}

/* ---- Memory ---- */

int g_allowed = 0;
void* FailingAlloc(size_t n) { return g_allowed-- > 0 ? malloc(n) : nullptr; }
void* FailingRealloc(void* p, size_t n) { return g_allowed-- > 0 ? realloc(p, n) : nullptr; }
size_t Usable(void* p) { return malloc_usable_size(p); }

TEST(Memory, FailuresAreReportedNotCrashed) {
  const BlankTestPage p = MakeBlankTestPage(BlankKind::Text, 150, 24);
  // Raising the allowance one by one makes each of the first allocations fail in its turn, which
  // exercises the clean-up after every partly finished set of buffers.
  for (int allowed = 0; allowed < 12; ++allowed) {
    NIDATA ni;
    SetBlankRecord(&ni, p, 30);
    g_allowed = allowed;
    ASSERT_EQ(SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable), 1);
    const int r = RunMain(p, 30, &ni);
    SetBlankRecord(&ni, p, 30, 255, 100000);
    // The previous run has used up the allowance, so it is set again to make each method fail at
    // the same point.
    g_allowed = allowed;
    const int rg = RunMain(p, 30, &ni); /* G4 path: the gray copy */
    SetBlankRecord(&ni, p, 30);
    g_allowed = allowed;
    const int rl = RunLegacy(p, 30, &ni);
    // The hooks go before the results are checked, so they are out again whatever the checks find.
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    // Once enough allocations are granted the method finishes, and the text page gets its ordinary
    // verdict 0. Any value other than that or the memory error means that a failure was turned
    // into a wrong answer.
    EXPECT_TRUE(r == -4001 || r == 0) << allowed << " " << r;
    // Here 1 is allowed as well, because a reference of 100000 can exceed the size estimated for
    // this text page.
    EXPECT_TRUE(rg == 2 || rg == 0 || rg == 1) << allowed << " " << rg;
    EXPECT_TRUE(rl == 2 || rl == 0) << allowed << " " << rl;
    // Every route needs at least one allocation, so with none granted the memory code is certain.
    // It is -4001 for the main analysis and 2 for the G4 and legacy routes.
    if (allowed == 0) {
      EXPECT_EQ(r, -4001);
      EXPECT_EQ(rg, 2);
      EXPECT_EQ(rl, 2);
    }
  }
}

/* ---- Histogram and morphology helpers ---- */

TEST(Helpers, PeakSymmetryExample) {
  int32_t h[256] = {0};
  // A flat block of eleven levels: the widths measured on its two sides are 11 and 2, too unequal
  // to pass as symmetric.
  for (int l = 100; l <= 110; ++l) h[l] = 1000;
  unsigned sym = 7, rw = 0;
  int lw = 0;
  // The result is preset to 7, so a function that did not write it would fail the check for 0.
  OVCheckPeakSymmetry(h, 11000, &sym, &rw, &lw);
  EXPECT_EQ(rw, 11u);
  EXPECT_EQ(lw, 2);
  EXPECT_EQ(sym, 0u);
  /* A symmetric mound. */
  int32_t m[256] = {0};
  // The mound falls by 40 per level on both sides, from 1000 at level 100 to 200 at levels 80 and
  // 120.
  for (int l = 80; l <= 120; ++l) m[l] = 1000 - 40 * std::abs(l - 100);
  OVCheckPeakSymmetry(m, 20000, &sym, &rw, &lw);
  EXPECT_EQ(sym, 1u);
}

TEST(Helpers, DilateAndErodeExamples) {
  // The target is preset to 9, a value that cannot result, so a border pixel that is skipped would
  // be noticed.
  std::vector<uint8_t> src(25, 0), dst(25, 9);
  src[12] = 255;
  EXPECT_EQ(OVDilate3x3(src.data(), 5, 5, dst.data(), 5, 5, 255), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(dst[y * 5 + x], (std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1) ? 255 : 0);
  std::vector<uint8_t> back(25);
  // Eroding the 3 x 3 block leaves only its centre, so the two steps together give back the single
  // pixel of the source.
  EXPECT_EQ(OVErode3x3(dst.data(), 5, 5, back.data(), 5, 5, 255), 0);
  EXPECT_EQ(back, src);
  // A foreground value of 128 is refused, but the target has been written by then, so its old
  // contents are lost in spite of the error.
  EXPECT_EQ(OVDilate3x3(src.data(), 5, 5, dst.data(), 5, 5, 128), -4002);
  EXPECT_EQ(dst[0], 128);
}

/* ---- Quadrant counters ---- */

TEST(Quadrants, ViewLivesFromQuadrantOneToFour) {
  std::vector<uint8_t> page(600 * 800, 230);
  /* A later quadrant without the view of quadrant 1 cannot search. */
  EXPECT_EQ(GrayCountTransitionNumber(page.data(), 600, 800, 230, 190, 57, 2, 1, 0.01, 30, 135, 85, 85, 7225, 1, 0, 799,
                                      0, 599, 0),
            2);
  // The quadrants must run in this order: the first one builds the view that the later ones
  // search, and the fourth gives it up.
  for (int q = 1; q <= 4; ++q)
    EXPECT_EQ(GrayCountTransitionNumber(page.data(), 600, 800, 230, 190, 57, q, 1, 0.01, 30, 135, 85, 85, 7225, 1, 0,
                                        799, 0, 599, 0),
              1)
        << q;
  /* Quadrant 4 released it. */
  EXPECT_EQ(GrayCountTransitionNumber(page.data(), 600, 800, 230, 190, 57, 3, 1, 0.01, 30, 135, 85, 85, 7225, 1, 0, 799,
                                      0, 599, 0),
            2);
  /* Dense stripes right of the middle of the lower half: quadrant 1 rejects,
   * and the release call answers 1. */
  for (int y = 400; y < 800; ++y)
    for (int x = 300; x < 600; ++x) page[y * 600 + x] = (x / 3) % 2 ? 240 : 20;
  EXPECT_EQ(GrayCountTransitionNumber(page.data(), 600, 800, 230, 190, 57, 1, 1, 0.01, 30, 135, 85, 85, 7225, 1, 0, 799,
                                      0, 599, 0),
            0);
  // A rejection in quadrant 1 ends the run before quadrant 4 can release the view, so a separate
  // call with the last argument set to 1 does it.
  EXPECT_EQ(GrayCountTransitionNumber(page.data(), 600, 800, 230, 190, 57, 1, 1, 0.01, 30, 135, 85, 85, 7225, 1, 0, 799,
                                      0, 599, 1),
            1);
  std::vector<uint8_t> colourPage(600 * 800 * 3, 230);
  for (int q = 1; q <= 4; ++q)
    EXPECT_EQ(ColorCountTransitionNumber(colourPage.data(), 600, 800, 230, 137, 70, q, 1, 0.01, 30, 135, 85, 85, 7225, 1,
                                         0, 799, 0, 599, 0),
              1);
  // Bits are counted from 0 at the low end: 0x04 has bit 2 set and bit 1 clear.
  EXPECT_EQ(BPBitTest(0x04, 2), 1);
  EXPECT_EQ(BPBitTest2(0x04, 1), 0);
}

/* ---- Legacy pieces ---- */

TEST(Legacy, StatisticsDecisionCases) {
  EXPECT_EQ(BPStatisticsDecision(1100, 700, 20000), 1);
  EXPECT_EQ(BPStatisticsDecision(900, 700, 20000), 0);  /* above 16383 */
  // The limit of 20250 is 450 x 450 / 10. A count of 24576 exceeds it, while the 20000 on the
  // following line stays below.
  EXPECT_EQ(BPStatisticsDecision(450, 450, 24576), 0);  /* limit 20250 */
  EXPECT_EQ(BPStatisticsDecision(450, 450, 20000), 1);
  EXPECT_EQ(BPStatisticsDecision(600, 300, 30000), 0);
  // 16383 itself is still accepted for this size, so the limit is inclusive.
  EXPECT_EQ(BPStatisticsDecision(900, 700, 16383), 1);
}

TEST(Legacy, BlockSideParametersAndReduction) {
  EXPECT_EQ(BPStatisticsBlockSide(1200, 800), 10u);
  EXPECT_EQ(BPStatisticsBlockSide(1800, 1500), 10u);
  EXPECT_EQ(BPStatisticsBlockSide(3000, 2000), 13u);
  // The reference sizes jump between 199 and 200 instead of growing evenly, so both sides of that
  // step are checked.
  const BPLegacyParams p199 = BPLegacyParameters(199), p200 = BPLegacyParameters(200), p600 = BPLegacyParameters(600);
  EXPECT_EQ(p199.h_ref, 20);
  EXPECT_EQ(p199.w_ref, 40);
  EXPECT_EQ(p199.no_check, 10);
  EXPECT_EQ(p200.h_ref, 85);
  EXPECT_EQ(p200.w_ref, 85);
  EXPECT_EQ(p200.no_check, 30);
  EXPECT_EQ(p600.h_ref, 256);
  EXPECT_EQ(p600.no_check, 90);
  EXPECT_EQ(BPLegacyReduction(200), 0);
  // From 201 to 1200 the tested values equal the argument divided by 200 and rounded up: 201 and
  // 400 give 2, 1200 gives 6. Beyond 1200 the result falls back to 1.
  EXPECT_EQ(BPLegacyReduction(201), 2);
  EXPECT_EQ(BPLegacyReduction(400), 2);
  EXPECT_EQ(BPLegacyReduction(1200), 6);
  EXPECT_EQ(BPLegacyReduction(1201), 1);
}

TEST(Legacy, StatisticsOfWhiteAndWrittenCopies) {
  std::vector<uint8_t> white(600 * 800, 235);
  // The count is one less than the number of rows, 799 for 800 here and 803 for 804 below.
  EXPECT_EQ(BPStatisticsCount(white.data(), 600, 800), 799); /* one bit per coded row */
  const uint64_t w = 600, h = 800;
  EXPECT_EQ(statistics(white.data(), &w, &h, 300, 8), 1);
  /* A partial bottom band (h = 10 k + 4) repeats its last row: no ink
   * appears from outside the copy. */
  std::vector<uint8_t> partial(600 * 804, 235);
  EXPECT_EQ(BPStatisticsCount(partial.data(), 600, 804), 803);
  const BlankTestPage text = MakeBlankTestPage(BlankKind::Text, 200, 8);
  const uint64_t tw = text.width, th = text.height;
  // Written pages must stand far above the white count, or the decision could not separate the
  // two.
  EXPECT_GT(BPStatisticsCount(text.data.data(), tw, th), 5000);
}

TEST(Legacy, SmallPagesAndModes) {
  std::vector<uint8_t> page(150 * 300, 255);
  for (int i = 0; i < 450; ++i) page[i] = 0; /* 450 = 150 x 300 / 100 */
  NIDATA ni{};
  ni.InImage.ScanMode = OV_MODE_GRAY;
  EXPECT_EQ(blank_page(page.data(), 150, 150, 300, 600, 8, &ni, 0.5, 1), 1);
  // The 451st dark pixel exceeds the limit of 450 and tips the verdict.
  page[450] = 0;
  EXPECT_EQ(blank_page(page.data(), 150, 150, 300, 600, 8, &ni, 0.5, 1), 0);
  // A fraction of 0 allows no dark pixels at all; RunLegacy passes this value for TH 100.
  EXPECT_EQ(blank_page(page.data(), 150, 150, 300, 600, 8, &ni, 0.0, 1), 0);
  EXPECT_EQ(blank_page(page.data(), 150, 150, 300, 600, 16, &ni, 0.5, 1), 3);
  EXPECT_EQ(blank_page(page.data(), 150, 0, 300, 600, 8, &ni, 0.5, 1), -4007);
  EXPECT_EQ(blank_page(nullptr, 150, 150, 300, 600, 8, &ni, 0.5, 1), -4007);
}

TEST(State, SettersCropAndGround) {
  BackgroundColor(77);
  EXPECT_EQ(background_value, 77);
  DoG4Processing(1234);
  EXPECT_EQ(G4Size, 1234u);
  // The threshold is a global, so its value is kept and put back for the tests that follow.
  const double before = DefThreshold;
  ChangeThreshold(0.02);
  EXPECT_DOUBLE_EQ(DefThreshold, 0.02);
  ChangeThreshold(before);
  BackgroundColor(255);
  EXPECT_EQ(BPRoundHalfUp(1.0), 1);
  EXPECT_EQ(BPRoundHalfUp(2.5), 3);
  EXPECT_EQ(BPRoundHalfUp(18.49), 18);
  // In binary floating point this quotient may come out a hair below 19, and plain truncation
  // would then give 18.
  EXPECT_EQ(BPRoundHalfUp((1 - 0.05) / 0.05), 19);

  /* A bright block inside a dark page: the box closes on it. */
  std::vector<uint8_t> img(300 * 300, 10);
  for (int y = 100; y < 200; ++y)
    for (int x = 50; x < 250; ++x) img[y * 300 + x] = 200;
  // These globals are both input and output of crop: they hold the box to search and receive the
  // narrowed one, so they must be set before each new case.
  istr = 0, iend = 299, jstr = 0, jend = 299;
  EXPECT_EQ(crop(img.data(), 300, 300, 300, 8, 30), 1);
  EXPECT_EQ(istr, 100);
  // The block reaches down to row 199, but only some rows are sampled, and 190 is the last bright
  // one among them.
  EXPECT_EQ(iend, 190);
  EXPECT_GE(jstr, 50);
  EXPECT_LE(jend, 249);
  /* All rows dark: the caller's box stays. */
  std::vector<uint8_t> dark(300 * 300, 10);
  istr = 5, iend = 250, jstr = 7, jend = 280;
  crop(dark.data(), 300, 300, 300, 8, 30);
  EXPECT_EQ(istr, 5);
  EXPECT_EQ(iend, 250);
  EXPECT_EQ(jstr, 7);
  /* One bright sampled row: the rows come back whole. */
  for (int x = 0; x < 300; ++x) dark[150 * 300 + x] = 200;
  crop(dark.data(), 300, 300, 300, 8, 30);
  EXPECT_EQ(istr, 0);
  EXPECT_EQ(iend, 299);
  uint64_t trimmed = 0;
  uint8_t gw = 99;
  std::vector<uint8_t> g(200 * 200, 180);
  g.back() = 200;
  EXPECT_EQ(find_ground(g.data(), 200, 200, 8, &trimmed, &gw), 200);
  // A light last pixel is returned at once as the ground, and the preset 99 shows that the last
  // output is left untouched on this route.
  EXPECT_EQ(gw, 99);
  g.back() = 20; /* dark last pixel: the histogram decides */
  EXPECT_EQ(find_ground(g.data(), 200, 200, 8, &trimmed, &gw), 180);
  EXPECT_EQ(gw, 0);
  /* Rows of 200 white pixels: white make-up 192 (010111) and terminating
   * 8 (10011), 11 bits a row. */
  std::vector<uint8_t> zeros(200 * 4, 0);
  // The coder works on the box held in the globals, so it is set to the four rows of 200 pixels.
  // Without this the box from the crop cases would still apply.
  istr = 0, iend = 3, jstr = 0, jend = 199;
  EXPECT_EQ(DoG4Coding(zeros.data(), 200, 4), 4u * 11);
  std::vector<const uint8_t*> rows;
  for (int y = 0; y < 300; ++y) rows.push_back(&img[static_cast<size_t>(y) * 300]);
  istr = 0, iend = 299, jstr = 0, jend = 299;
  // The same picture is passed as a list of row pointers and must give the same rows as the flat
  // version above.
  EXPECT_EQ(crop2D(rows.data(), 300, 300, 300, 30), 1);
  EXPECT_EQ(istr, 100);
  EXPECT_EQ(iend, 190);
}

}  // namespace
