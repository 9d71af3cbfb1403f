// Patch codes: the code tables, the run-length check on hand-written run
// arrays, the probe layout, the votes with one thread, the threshold rule,
// the creator's geometry pixel by pixel, and sheets drawn and read back.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "features/pcrpatchcode.h"
#include "frame/memory.h"

namespace {

// Patterns are four-bit numbers whose high bit is the first bar, 1 meaning wide, and they pass
// through several layers here. One function turns a column of pixels into signed run lengths,
// another turns runs into a pattern, and the reader gathers votes from columns 80 pixels apart at
// 200 dpi. The creator works the other way, from a type code to a sheet with bars along its four
// sides. Tests build input by hand for each layer before the round trips join them. The thread
// count and the threshold service are process-wide settings, so tests that depend on them set them
// first.
const uint32_t kTypes[10] = {12, 9, 10, 6, 5, 3, 14, 13, 11, 7};  // captions 1 .. 10

TEST(PcrTables, CodesPatternsCaptions) {
  for (int n = 1; n <= 10; ++n) {
    const uint32_t p = kTypes[n - 1];
    EXPECT_EQ(pcrCaptionOfPattern(p), n);
    EXPECT_EQ(pcrCodeOfPattern(p), -1024 - n);
    EXPECT_EQ(pcrPatternOfCode(-1024 - n), p);
  }
  // With the ten types these six make up all sixteen patterns. The types have two or three wide
  // bars, and these have none, one or four.
  for (uint32_t p : {0u, 1u, 2u, 4u, 8u, 15u}) {
    EXPECT_EQ(pcrCaptionOfPattern(p), 0);
    EXPECT_EQ(pcrCodeOfPattern(p), 0);
  }
  // -1024 and -1035 lie just outside the range of captions 1 to 10, and both give pattern 0.
  EXPECT_EQ(pcrPatternOfCode(-1024), 0u);
  EXPECT_EQ(pcrPatternOfCode(-1035), 0u);
}

// Runs: a quiet zone, four bar/space pairs, a quiet zone, zeros.
std::vector<int32_t> Runs(uint32_t pattern, int narrow = 12, int wide = 25, int quiet = 20, int pitchShift = 0) {
  // Positive entries are black runs and negative ones white. The array is longer than the ten
  // entries used, so a zero follows the last run.
  std::vector<int32_t> r(920, 0);
  int i = 0;
  r[i++] = -quiet;
  for (int k = 0; k < 4; ++k) {
    const bool w = (pattern >> (3 - k)) & 1;
    r[i++] = w ? wide : narrow;
    // The space complements its bar, so a pair is 12 + 25 = 37 whichever comes first. pitchShift
    // lengthens the second space alone. The fourth bar gets no space here, since the closing quiet
    // zone follows it.
    if (k < 3) r[i++] = -((w ? narrow : wide) + (k == 1 ? pitchShift : 0));
  }
  r[i++] = -quiet;
  return r;
}

TEST(PcrCheck, TenPatternsAndNonTypes) {
  for (uint32_t p = 0; p < 16; ++p) {
    auto r = Runs(p);
    // Starting from -1, a value the check does not give for these runs, shows that the result was
    // really written.
    int32_t got = -1;
    ASSERT_EQ(pcrCheckPatchCode(&got, r.data(), 920, 200, 10, 15, 6, 12), 1);
    // Only patterns whose first pair has a wide element pass pair 1 (its
    // larger element must reach 2a); all sixteen are narrow/wide pairs.
    EXPECT_EQ(uint32_t(got), p) << p;
  }
}

TEST(PcrCheck, Rejections) {
  struct Case {
    const char* what;
    std::vector<int32_t> runs;
    int32_t want;
  } cases[] = {
      {"quiet zone 9", Runs(12, 12, 25, 9), 0},
      {"quiet zone 10", Runs(12, 12, 25, 10), 12},
      {"narrow 9", Runs(12, 9, 20), 0},
      {"narrow 16", Runs(12, 16, 32), 0},
      {"narrow 15", Runs(12, 15, 30), 12},
      {"pitch off by 7", Runs(10, 12, 25, 20, 10), 0},
      {"pitch off by 6", Runs(10, 12, 25, 20, 8), 10},
  };
  // A rejected layout is not an error: the status stays 1 and the pattern becomes 0. In the pitch
  // cases pattern 10 has a narrow second bar, so a shift of 10 makes that pair 12 + 35 = 47, which
  // is rejected, while a shift of 8 makes it 45, which passes.
  for (auto& c : cases) {
    int32_t got = -1;
    EXPECT_EQ(pcrCheckPatchCode(&got, c.runs.data(), 920, 200, 10, 15, 6, 12), 1) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
  }
  int32_t got = -1;
  std::vector<int32_t> r = Runs(12);
  // Missing runs, an empty array or a zero resolution give 2, unlike a layout that fails the
  // check. A null result pointer has its own code, -10.
  EXPECT_EQ(pcrCheckPatchCode(&got, r.data(), 0, 200, 10, 15, 6, 12), 2);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(pcrCheckPatchCode(nullptr, r.data(), 920, 200, 10, 15, 6, 12), -10);
  EXPECT_EQ(pcrCheckPatchCode(&got, nullptr, 920, 200, 10, 15, 6, 12), 2);
  EXPECT_EQ(pcrCheckPatchCode(&got, r.data(), 920, 0, 10, 15, 6, 12), 2);
}

TEST(PcrProfile, RunLengthsAndBounds) {
  // 1-bit column of 300 rows at 200 dpi: rows 50..62 black.
  const int w = 16, h = 300, bpl = 2;
  std::vector<uint8_t> img(size_t(h) * bpl, 0xFF);
  // With start column 0 the sampled pixel is 7, the lowest bit of the first byte. Clearing a bit
  // makes the pixel black.
  for (int y = 50; y < 63; ++y) img[size_t(y) * bpl] &= 0xFE;  // pixel 7
  std::vector<int32_t> prof(920, 0);
  ASSERT_EQ(pcrGetLineProjectData(0, prof.data(), 920, 120, img.data(), 1, 1, 0, w, h, bpl, 200, 200, 24, 80), 1);
  EXPECT_EQ(prof[0], -50);
  EXPECT_EQ(prof[1], 13);
  // Rows 63 to 299 are white. The three runs add up to the page height, 50 + 13 + 237 = 300, and a
  // zero entry ends the list.
  EXPECT_EQ(prof[2], -(300 - 63));
  EXPECT_EQ(prof[3], 0);
  // At 100 dpi every sample row stays inside the page.
  std::vector<uint8_t> small(size_t(101) * bpl, 0xFF);
  // The profile still holds the runs of the first call, so -201 also shows that it is rewritten
  // from its first entry.
  ASSERT_EQ(pcrGetLineProjectData(0, prof.data(), 920, 120, small.data(), 1, 1, 0, w, 101, bpl, 100, 200, 24, 80), 1);
  EXPECT_EQ(prof[0], -201);  // samples 0 .. 200: rows 0 .. 100
  // Gray: a white column has no edge; bad arguments.
  std::vector<uint8_t> gray(size_t(w) * h, 255);
  EXPECT_EQ(pcrGetLineProjectData(3, prof.data(), 920, 120, gray.data(), 8, 1, 0, w, h, w, 200, 200, 24, 80), 601);
  // The first argument now equals the page width of 16 and is refused, whereas 3 was accepted just
  // before.
  EXPECT_EQ(pcrGetLineProjectData(16, prof.data(), 920, 120, gray.data(), 8, 1, 0, w, h, w, 200, 200, 24, 80), -2);
  EXPECT_EQ(pcrGetLineProjectData(3, nullptr, 920, 120, gray.data(), 8, 1, 0, w, h, w, 200, 200, 24, 80), -2);
  EXPECT_EQ(pcrGetLineProjectData(3, prof.data(), 920, 120, gray.data(), 8, 2, 0, w, h, w, 200, 200, 24, 80), -4);
  // Gray at 150 dpi: an edge on the last sample row is not compared past it.
  std::vector<uint8_t> g150(size_t(w) * 151, 255);
  // The black bottom row is the one edge on this page, so a return of 1 and not 601 means it was
  // noticed.
  for (int x = 0; x < w; ++x) g150[size_t(150) * w + x] = 0;
  EXPECT_EQ(pcrGetLineProjectData(0, prof.data(), 920, 120, g150.data(), 8, 1, 0, w, 151, w, 150, 200, 24, 80), 1);
}

// A 1-bit page at 200 dpi whose probe column x (pixel x + 7) carries the
// bars of a pattern from row `top`.
struct BwPage {
  int w, h, bpl;
  std::vector<uint8_t> px;
  // Rows are rounded up to whole bytes, so a width of 441 takes 56. Filling with 0xFF makes the
  // paper white, as set bits are white.
  BwPage(int w_, int h_) : w(w_), h(h_), bpl((w_ + 7) / 8), px(size_t(h_) * ((w_ + 7) / 8), 0xFF) {}
  // The leftmost pixel is the high bit. For x = 7 the mask is ~(0x80 >> 7), or 0xFE, which clears
  // the last bit of the byte.
  void Black(int x, int y) { px[size_t(y) * bpl + x / 8] &= uint8_t(~(0x80 >> (x % 8))); }
  void Bars(int x0, int x1, uint32_t pattern, int top = 150) {
    int y = top;
    for (int k = 0; k < 4; ++k) {
      const bool wide = (pattern >> (3 - k)) & 1;
      // Bars start 38 rows apart, so from row 150 they begin at 150, 188, 226 and 264. A wide last
      // bar ends at row 288, well inside the 400-row pages used.
      const int t = wide ? 25 : 13;
      for (int r = y; r < y + t; ++r)
        for (int x = x0; x < x1; ++x) Black(x, r);
      y += 38;
    }
  }
  void Line(int k, uint32_t pattern) { Bars(160 + 80 * k, 160 + 80 * k + 8, pattern); }
};

int Read(const BwPage& p, uint32_t* type) {
  return OVPCRPatchCodeReader(type, p.px.data(), 1, 1, 0, p.w, p.h, p.bpl, 200, 200);
}

TEST(PcrReader, ProbeGeometry) {
  omp_set_num_threads(1);
  uint32_t type = 99;
  // 440 and 441 straddle the smallest width that is probed at 200 dpi. The refusal returns 2 and
  // still sets the type to 0.
  BwPage narrow(440, 400);
  EXPECT_EQ(Read(narrow, &type), 2);
  EXPECT_EQ(type, 0u);
  BwPage justWide(441, 400);
  // Two agreeing columns, at 160 and 240, are enough to settle the type on the narrowest page.
  justWide.Bars(160, 168, 12);
  justWide.Bars(240, 248, 12);
  EXPECT_EQ(Read(justWide, &type), 1);
  EXPECT_EQ(type, 12u);
  // Here the width is ample and the height, 199 rows at 200 dpi, is what makes the page too small.
  BwPage small(1700, 199);
  EXPECT_EQ(Read(small, &type), 2);
  // 1700 wide: lines at 160, 240, ..., 1360 (sixteen). Bars only between
  // the lines give nothing; bars on lines 12 and 15 (1120, 1360) decide.
  BwPage between(1700, 400);
  // Columns 168 to 239 fill the gap between the first two lines without touching 160 to 167 or 240
  // to 247, so no sampled pixel is black.
  between.Bars(168, 240, 12);
  between.Bars(1368, 1700, 12);
  EXPECT_EQ(Read(between, &type), 1);
  EXPECT_EQ(type, 0u);
  BwPage last(1700, 400);
  last.Line(12, 9);  // votes; 13 and 14 are blank but the group has a vote
  last.Line(15, 9);
  EXPECT_EQ(Read(last, &type), 1);
  EXPECT_EQ(type, 9u);
}

TEST(PcrReader, VotesWithOneThread) {
  omp_set_num_threads(1);
  struct Case {
    const char* what;
    std::vector<uint32_t> lines;  // pattern per line, 0 = nothing drawn
    uint32_t want;
  } cases[] = {
      {"two in a row", {12, 12}, 12},
      {"alternating, four votes", {12, 9, 12, 9, 12, 9, 12, 9}, 12},
      {"alternating the other way", {9, 12, 9, 12, 9, 12, 9, 12}, 9},
      {"non-types never vote", {4, 8, 15, 4, 8, 15, 4, 8}, 0},
      {"group given up after line 2", {0, 4, 12, 12, 0, 0, 0, 0}, 0},
      {"first line voted: group goes on", {9, 4, 12, 12}, 12},
      {"second group decides", {0, 0, 0, 0, 3, 3}, 3},
  };
  for (auto& c : cases) {
    BwPage p(1700, 400);
    for (size_t k = 0; k < c.lines.size(); ++k)
      if (c.lines[k]) p.Line(int(k), c.lines[k]);
    uint32_t type = 99;
    EXPECT_EQ(Read(p, &type), 1) << c.what;
    EXPECT_EQ(type, c.want) << c.what;
  }
}

int gCalls = 0;
int gThr = 0;
// Reports success with whatever level the test put in gThr, and counts calls so that the test can
// see how often the reader asks.
int FakeThreshold(const uint8_t*, int, int, int, int, int, int, int, int, int, int, int32_t* found, int32_t* thr) {
  ++gCalls;
  *found = 1;
  *thr = gThr;
  return 1;
}
// Leaves both outputs unset and fails with a code the reader has to pass on.
int FailingThreshold(const uint8_t*, int, int, int, int, int, int, int, int, int, int, int32_t*, int32_t*) {
  ++gCalls;
  return -4;
}

// Gray page with bars of the given gray on the probe columns.
std::vector<uint8_t> GrayPage(int w, int h, const std::vector<uint32_t>& lines, uint8_t bar) {
  // White paper with the same bar rows and columns as BwPage, so a gray page and a 1-bit page with
  // equal line lists put their bars on the same probe lines.
  std::vector<uint8_t> img(size_t(w) * h, 255);
  for (size_t k = 0; k < lines.size(); ++k) {
    if (!lines[k]) continue;
    int y = 150;
    for (int b = 0; b < 4; ++b) {
      const int t = ((lines[k] >> (3 - b)) & 1) ? 25 : 13;
      for (int r = y; r < y + t; ++r)
        for (int x = 160 + 80 * int(k); x < 168 + 80 * int(k); ++x) img[size_t(r) * w + x] = bar;
      y += 38;
    }
  }
  return img;
}

TEST(PcrReader, ThresholdRuleAndEdges) {
  omp_set_num_threads(1);
  // The service is a global setting that outlasts the test, which is why the last statement
  // replaces it. Otherwise later gray reads would run into the failing one.
  pcrSetThresholdService(FakeThreshold);
  struct Case {
    int thr;
    uint8_t bar;
    uint32_t want;
  } cases[] = {
      {0, 70, 12},     {0, 100, 0},    {120, 100, 12}, {136, 100, 12}, {137, 100, 0},
      {64, 70, 12},    {65, 70, 0},    {300, 100, 0},  {-5, 70, 12},
  };
  for (auto& c : cases) {
    // The wanted values fit a rule: a level from 65 to 136 is used as it is, and any other gives
    // way to a fixed level above 70 and at most 100. Gray 100 is thus black at 136 but white at
    // 137, and gray 70 is black at 64, through the fixed level, but white at 65.
    gThr = c.thr;
    gCalls = 0;
    auto img = GrayPage(1700, 500, {12, 12}, c.bar);
    uint32_t type = 99;
    EXPECT_EQ(OVPCRPatchCodeReader(&type, img.data(), 8, 1, 0, 1700, 500, 1700, 200, 200), 1) << c.thr;
    EXPECT_EQ(type, c.want) << c.thr << " " << int(c.bar);
    // The level is asked for once per page, not once per probe line.
    EXPECT_EQ(gCalls, 1);
  }
  // Lines without an edge (601) do not end a group.
  gThr = 0;
  auto img = GrayPage(1700, 500, {0, 0, 6, 6}, 0);
  uint32_t type = 99;
  EXPECT_EQ(OVPCRPatchCodeReader(&type, img.data(), 8, 1, 0, 1700, 500, 1700, 200, 200), 1);
  EXPECT_EQ(type, 6u);
  // 1-bit pages never ask for a threshold.
  gCalls = 0;
  BwPage p(1700, 400);
  p.Line(0, 5), p.Line(1, 5);
  EXPECT_EQ(Read(p, &type), 1);
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(gCalls, 0);
  // A failing service is returned as it is.
  pcrSetThresholdService(FailingThreshold);
  // The odd starting value shows that a failing service leaves the type untouched, unlike a page
  // that is too small, which sets it to 0.
  type = 77;
  EXPECT_EQ(OVPCRPatchCodeReader(&type, img.data(), 8, 1, 0, 1700, 500, 1700, 200, 200), -4);
  EXPECT_EQ(type, 77u);
  pcrSetThresholdService(nullptr);
}

TEST(PcrReader, EntryCodes) {
  std::vector<uint8_t> img(size_t(1700) * 400, 255);
  long st = 1;
  // Without a status pointer there is nowhere to put a detail code, so the return value alone
  // reports the refusal.
  EXPECT_EQ(pcrPatchCodeReader(img.data(), 8, 0, 1700, 400, 1700, 200, 200, nullptr), -4003);
  EXPECT_EQ(pcrPatchCodeReader(nullptr, 8, 0, 1700, 400, 1700, 200, 200, &st), -4003);
  EXPECT_EQ(st, -1013);
  EXPECT_EQ(pcrPatchCodeReader(img.data(), 16, 0, 1700, 400, 1700, 200, 200, &st), -4002);
  EXPECT_EQ(st, -1006);
  // An 8-bit row of 1700 pixels needs 1700 bytes, so 1699 is one short.
  EXPECT_EQ(pcrPatchCodeReader(img.data(), 8, 0, 1700, 400, 1699, 200, 200, &st), -4003);
  EXPECT_EQ(st, -1007);
  EXPECT_EQ(pcrPatchCodeReader(img.data(), 8, 6, 1700, 400, 1700, 200, 200, &st), -4002);
  EXPECT_EQ(st, -1006);
  EXPECT_EQ(pcrPatchCodeReader(img.data(), 8, 0, 1700, 400, 1700, 40, 200, &st), -4002);
  EXPECT_EQ(st, -1014);
  // Too small a page is a normal outcome, with return value 0 and status -1024. The blank page two
  // calls below leaves status 0 instead, although the export gives -1024 for both.
  EXPECT_EQ(pcrPatchCodeReader(img.data(), 8, 0, 1700, 150, 1700, 200, 200, &st), 0);
  EXPECT_EQ(st, -1024);
  EXPECT_EQ(pcrPatchCodeReader(img.data(), 8, 0, 1700, 400, 1700, 0, 0, &st), 0);  // 200 dpi, blank
  EXPECT_EQ(st, 0);
  uint32_t t;
  EXPECT_EQ(OVPCRPatchCodeReader(nullptr, img.data(), 8, 1, 0, 1700, 400, 1700, 200, 200), -10);
  EXPECT_EQ(OVPCRPatchCodeReader(&t, img.data(), 8, 1, 0, 0, 400, 1700, 200, 200), -2);
}

// ---- Creator ----

struct Sheet {
  long msg = 1, status = 1, bpl = 0;
  uint8_t* buf = nullptr;
  // Draw passes a null buf, so the creator allocates and the Sheet owns the block. Pass a Sheet by
  // reference, since a copy would release the same block again.
  ~Sheet() { FreeMemoryBlock(buf); }
};

void Draw(Sheet& s, long type, long bits, long seq, long w, long h, long res) {
  s.msg = pcrPatchCodeCreator(type, &s.buf, &s.bpl, bits, seq, w, h, res, res, &s.status);
}

// Valid for one byte per pixel, because x is used directly as a byte offset.
bool IsBlackGray(const Sheet& s, int x, int y) { return s.buf[size_t(y) * s.bpl + x] == 0; }

TEST(PcrCreator, SheetAt200Dpi) {
  Sheet s;
  Draw(s, -1025, 8, 0, 1700, 2200, 200);  // pattern 12: W W N N
  ASSERT_EQ(s.msg, 0);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.bpl, 1700);
  auto rowBlack = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
      if (!IsBlackGray(s, x, y)) return false;
    return true;
  };
  auto rowWhite = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
      if (IsBlackGray(s, x, y)) return false;
    return true;
  };
  // Bars: first rows 145, 183, 221, 259; wide 25, narrow 13; columns 145 .. 1561.
  struct Bar {
    // Starts are 145 + 38 * k, which gives 145, 183, 221 and 259.
    int first, thick;
  } bars[4] = {{145, 25}, {183, 25}, {221, 13}, {259, 13}};
  for (auto& b : bars) {
    EXPECT_TRUE(rowWhite(b.first - 1, 300, 1400));
    for (int y = b.first; y < b.first + b.thick; ++y) {
      EXPECT_TRUE(rowBlack(y, 145, 1561)) << y;
      EXPECT_FALSE(IsBlackGray(s, 144, y));
      EXPECT_FALSE(IsBlackGray(s, 1562, y));
      // The bottom bars mirror the top ones, so the first bar is outermost at both ends and a
      // sheet turned half round shows the same order.
      EXPECT_TRUE(rowBlack(2199 - y, 145, 1561)) << 2199 - y;
    }
    EXPECT_TRUE(rowWhite(b.first + b.thick, 300, 1400));
  }
  EXPECT_TRUE(rowBlack(2030, 145, 1561));
  EXPECT_TRUE(rowBlack(2054, 145, 1561));
  EXPECT_TRUE(rowWhite(2029, 0, 1699));
  EXPECT_TRUE(rowWhite(2055, 0, 1699));
  // Side bars in rows 345 .. 1854: left columns 145.., 183.., 221.., 259..
  for (int y : {345, 1000, 1854}) {
    EXPECT_TRUE(rowBlack(y, 145, 169));
    EXPECT_TRUE(rowWhite(y, 170, 182));
    EXPECT_TRUE(rowBlack(y, 183, 207));
    EXPECT_TRUE(rowBlack(y, 221, 233));
    EXPECT_TRUE(rowWhite(y, 234, 258));
    EXPECT_TRUE(rowBlack(y, 259, 271));
    // The innermost right bar starts at 1700 - 1 - 145 - 114 - 13 = 1427, so the white middle ends
    // at 1426.
    EXPECT_TRUE(rowWhite(y, 272, 1426));
    // Right side: width-1-x0-k*pX-s .. width-2-x0-k*pX.
    EXPECT_TRUE(rowBlack(y, 1700 - 1 - 145 - 25, 1700 - 2 - 145));
    EXPECT_TRUE(rowBlack(y, 1700 - 1 - 145 - 38 - 25, 1700 - 2 - 145 - 38));
    EXPECT_TRUE(rowBlack(y, 1700 - 1 - 145 - 76 - 13, 1700 - 2 - 145 - 76));
    // Column 1478 lies just right of the third bar, which fills 1465 to 1477.
    EXPECT_TRUE(rowWhite(y, 1700 - 1 - 145 - 76, 1700 - 1 - 145 - 76));
    EXPECT_TRUE(rowWhite(y, 1555, 1699 - 145));
  }
  EXPECT_TRUE(rowWhite(344, 0, 1699));
  EXPECT_TRUE(rowWhite(1855, 0, 1699));
  // Caption: rows 38 .. 117 from column 145; nothing above, left or below.
  int black = 0;
  for (int y = 0; y < 145; ++y)
    for (int x = 0; x < 1700; ++x)
      if (IsBlackGray(s, x, y)) {
        EXPECT_GE(y, 38);
        EXPECT_LE(y, 117);
        EXPECT_GE(x, 145);
        ++black;
      }
  // The position checks above run on black pixels alone and would pass on a page with no caption,
  // so a minimum amount of ink is required.
  EXPECT_GT(black, 500);
  // The P of "Patch": cell column 3 (pixels 151, 152) is black in cell rows 3..12.
  EXPECT_TRUE(IsBlackGray(s, 151, 38 + 8));
  EXPECT_TRUE(IsBlackGray(s, 151, 38 + 24));
}

TEST(PcrCreator, GeometryAt300Dpi) {
  Sheet s;
  Draw(s, -1026, 8, 0, 2550, 3300, 300);  // pattern 9: W N N W
  ASSERT_EQ(s.status, 0);
  // x0 = y0 = 214, wY 38, nY 19, pY 56, R 514.
  const int firsts[4] = {214, 270, 326, 382}, thick[4] = {38, 19, 19, 38};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FALSE(IsBlackGray(s, 1000, firsts[k] - 1));
    EXPECT_TRUE(IsBlackGray(s, 214, firsts[k]));
    EXPECT_TRUE(IsBlackGray(s, 1000, firsts[k] + thick[k] - 1));
    EXPECT_FALSE(IsBlackGray(s, 1000, firsts[k] + thick[k]));
    EXPECT_FALSE(IsBlackGray(s, 213, firsts[k]));
  }
  // 514 is 214 + 300, again one inch below the first bar. The lower end is its mirror, 3299 - 514
  // = 2785.
  EXPECT_TRUE(IsBlackGray(s, 214, 514));
  EXPECT_FALSE(IsBlackGray(s, 214, 513));
  EXPECT_TRUE(IsBlackGray(s, 214, 3299 - 514));
  EXPECT_FALSE(IsBlackGray(s, 214, 3299 - 513));
  // Caption from row 56 (line 1) and 116 (line 2).
  bool any1 = false, any2 = false;
  for (int y = 56; y < 116; ++y)
    for (int x = 214; x < 600; ++x) any1 |= IsBlackGray(s, x, y);
  for (int y = 116; y < 176; ++y)
    for (int x = 214; x < 600; ++x) any2 |= IsBlackGray(s, x, y);
  EXPECT_TRUE(any1);
  EXPECT_TRUE(any2);
}

TEST(PcrCreator, MinimumSizeAndRefusals) {
  {
    Sheet s;
    // 690 is twice 345, the row where side bars begin at 200 dpi, so the outer left bar shrinks to
    // that single row. One pixel less either way is refused.
    Draw(s, -1027, 8, 0, 690, 690, 200);
    ASSERT_EQ(s.status, 0);
    EXPECT_TRUE(IsBlackGray(s, 145, 345));
    EXPECT_FALSE(IsBlackGray(s, 145, 344));
    EXPECT_FALSE(IsBlackGray(s, 145, 346));
  }
  for (auto wh : {std::pair<long, long>{689, 690}, {690, 689}}) {
    Sheet s;
    Draw(s, -1027, 8, 0, wh.first, wh.second, 200);
    EXPECT_EQ(s.msg, 0);
    EXPECT_EQ(s.status, -1024);
    EXPECT_EQ(s.buf, nullptr);  // the entry's own buffer is not handed back
  }
  // Refusals.
  Sheet s;
  long st = 1, bpl = 5;
  uint8_t* p = nullptr;
  EXPECT_EQ(pcrPatchCodeCreator(-1025, &p, &bpl, 8, 0, 690, 690, 200, 200, nullptr), -4003);
  EXPECT_EQ(pcrPatchCodeCreator(-1025, nullptr, &bpl, 8, 0, 690, 690, 200, 200, &st), -4003);
  EXPECT_EQ(st, -1013);
  // The row size started at 5, so 0 shows that it is reset even when the call is refused.
  EXPECT_EQ(bpl, 0);
  EXPECT_EQ(pcrPatchCodeCreator(-1025, &p, &bpl, 16, 0, 690, 690, 200, 200, &st), -4002);
  EXPECT_EQ(st, -1006);
  EXPECT_EQ(pcrPatchCodeCreator(-1024, &p, &bpl, 8, 0, 690, 690, 200, 200, &st), -4003);
  EXPECT_EQ(st, -1007);
  EXPECT_EQ(pcrPatchCodeCreator(-1025, &p, &bpl, 8, 6, 690, 690, 200, 200, &st), -4002);
  EXPECT_EQ(st, -1006);
  EXPECT_EQ(pcrPatchCodeCreator(-1025, &p, &bpl, 8, 0, 690, 690, 40, 200, &st), -4002);
  EXPECT_EQ(st, -1014);
  EXPECT_EQ(p, nullptr);  // released on failure
  // A size the allocator refuses.
  EXPECT_EQ(pcrPatchCodeCreator(-1025, &p, &bpl, 32, 0, 2000000000L, 2000000000L, 200, 200, &st), -4001);
  EXPECT_EQ(st, -1012);
  EXPECT_EQ(p, nullptr);
  // A caller's buffer is kept, and left as it was, on failure.
  std::vector<uint8_t> mine(690 * 690, 7);
  uint8_t* q = mine.data();
  EXPECT_EQ(pcrPatchCodeCreator(-1025, &q, &bpl, 8, 0, 690, 690, 40, 200, &st), -4002);
  EXPECT_EQ(q, mine.data());
  EXPECT_EQ(mine[0], 7);
  EXPECT_EQ(pcrPatchCodeCreator(-1025, &q, &bpl, 8, 0, 690, 690, 200, 200, &st), 0);
  EXPECT_EQ(q, mine.data());
  EXPECT_EQ(mine[0], 255);
  // Core checks.
  EXPECT_EQ(OVPCRPatchCodeCreator(12, nullptr, 8, 1, 0, 690, 690, 690, 200, 200), -10);
  EXPECT_EQ(OVPCRPatchCodeCreator(12, mine.data(), 8, 1, 0, 690, 690, 689, 200, 200), -2);
  EXPECT_EQ(OVPCRPatchCodeCreator(4, mine.data(), 8, 1, 0, 690, 690, 690, 200, 200), -4);
  // The buffer still held the bars of the sheet drawn above, so 255 throughout means the page was
  // whitened before pattern 4 was refused.
  for (uint8_t v : mine) ASSERT_EQ(v, 255);  // white page, no bars
}

TEST(PcrCreator, CaptionTenHasTwoDigits) {
  // Cell columns 64 .. 71 (pixels 145 + 128 .. 145 + 143) hold the 0 of 10 only.
  auto inkIn = [](long type) {
    Sheet s;
    Draw(s, type, 8, 0, 700, 700, 200);
    int n = 0;
    // Rows 38 to 77 are the first caption line, 20 cells of two pixels. Nine types must leave the
    // area blank, so the ink found for caption 10 can only be its second digit.
    for (int y = 38; y < 78; ++y)
      for (int x = 145 + 128; x < 145 + 144; ++x) n += IsBlackGray(s, x, y);
    return n;
  };
  EXPECT_GT(inkIn(-1034), 20);
  for (long t = -1033; t <= -1025; ++t) EXPECT_EQ(inkIn(t), 0) << t;
}

TEST(PcrCreator, FourChannelsAndPartialBytes) {
  for (long seq : {0L, 2L, 5L}) {
    Sheet s;
    Draw(s, -1028, 32, seq, 700, 700, 200);
    ASSERT_EQ(s.status, 0);
    // The fourth byte comes first in sequence 5 and last in 0 and 2. It is 255 in sequence 0 and 0
    // in the others, on paper and bars alike.
    const int a = seq == 5 ? 0 : 3;
    const uint8_t want = seq == 0 ? 255 : 0;
    int black = 0;
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 700; ++x) {
        const uint8_t* p = s.buf + size_t(y) * s.bpl + x * 4;
        ASSERT_EQ(p[a], want) << seq;
        const int c0 = a == 0 ? 1 : 0;
        black += p[c0] == 0 && p[c0 + 1] == 0 && p[c0 + 2] == 0;
      }
    EXPECT_GT(black, 10000);
  }
  // 1-bit, width 701: the 3 low bits of the last byte are the caller's.
  const int w = 701, bpl = (w + 7) / 8;
  // 701 pixels take 88 bytes, or 704 bits, leaving three spare. The low bits of 0x55 are 101, so
  // forcing them to either 0 or 1 would be noticed.
  std::vector<uint8_t> mine(size_t(bpl) * 700, 0x55);
  uint8_t* q = mine.data();
  long st = 1, outBpl = 0;
  ASSERT_EQ(pcrPatchCodeCreator(-1029, &q, &outBpl, 1, 0, w, 700, 200, 200, &st), 0);
  EXPECT_EQ(outBpl, bpl);
  for (int y = 0; y < 700; ++y) {
    const uint8_t last = mine[size_t(y) * bpl + bpl - 1];
    ASSERT_EQ(last & 0x07, 0x55 & 0x07) << y;
  }
  EXPECT_EQ(mine[size_t(10) * bpl + bpl - 1] & 0xF8, 0xF8);  // pixels 696 .. 700 of a blank row: white
}

// ---- Round trip ----

/* The sheet turned half round into out, whose memory is kept from call to
   call (fresh pages for every sheet cost more than the turn). */
void Turn180(const uint8_t* src, int w, int h, int bpl, int bits, std::vector<uint8_t>& out) {
  // assign resets old contents too, so a smaller sheet after a larger one carries nothing over,
  // and in 1-bit pages black pixels alone need work.
  out.assign(size_t(bpl) * h, 0xFF);
  if (bits == 1) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool white = (src[size_t(y) * bpl + x / 8] >> (7 - x % 8)) & 1;
        const int X = w - 1 - x, Y = h - 1 - y;
        if (!white) out[size_t(Y) * bpl + X / 8] &= uint8_t(~(0x80 >> (X % 8)));
      }
    return;
  }
  const int n = bits / 8;
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = &src[size_t(y) * bpl];
    // Starts at the last pixel of the opposite row and steps back by whole pixels. Bytes inside a
    // pixel keep their order, or the colour sequence would be reversed too.
    uint8_t* to = &out[size_t(h - 1 - y) * bpl + size_t(w - 1) * n];
    for (int x = 0; x < w; ++x, from += n, to -= n)
      for (int k = 0; k < n; ++k) to[k] = from[k];
  }
}

TEST(PcrRoundTrip, EveryTypeFormatAndTurn) {
  std::vector<uint8_t> turned;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    for (int res : {200, 300, 400, 600}) {
      if (threads == 8 && res > 200) continue;
      const int w = int(3.6 * res), h = int(3.5 * res);
      for (long bits : {1L, 8L, 24L, 32L}) {
        for (long seq : {0L, 1L, 2L, 5L}) {
          // These skips leave six formats: 1 and 8 bits with sequence 0, 24 bits with 0 and 1, and
          // 32 bits with 2 and 5.
          if (bits <= 8 && seq != 0) continue;
          if (bits == 24 && seq != 1 && seq != 0) continue;
          if (bits == 32 && seq < 2) continue;
          for (int n = 1; n <= 10; ++n) {
            if (res >= 400 && n != (res == 400 ? 7 : 10)) continue;  // one type at the larger sizes
            Sheet s;
            Draw(s, -1024 - n, bits, seq, w, h, res);
            ASSERT_EQ(s.status, 0);
            long st = 1;
            EXPECT_EQ(pcrPatchCodeReader(s.buf, bits, seq, w, h, s.bpl, res, res, &st), 0);
            EXPECT_EQ(st, -1024 - n) << res << " " << bits << " " << seq << " t" << threads;
            Turn180(s.buf, w, h, int(s.bpl), int(bits), turned);
            // The turned sheet must give the same type and not the pattern read backwards, for
            // example 3 for 12, which is also a valid type.
            EXPECT_EQ(pcrPatchCodeReader(turned.data(), bits, seq, w, h, s.bpl, res, res, &st), 0);
            EXPECT_EQ(st, -1024 - n) << "turned " << res << " " << bits << " " << seq;
          }
        }
      }
    }
  }
}

TEST(PcrCreator, SameForOneAndEightThreads) {
  std::vector<uint8_t> ref;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    Sheet s;
    Draw(s, -1034, 24, 1, 1000, 1100, 250);
    ASSERT_EQ(s.status, 0);
    // The bytes are copied because the Sheet frees its buffer at the end of each pass, before the
    // second drawing can be compared.
    std::vector<uint8_t> v(s.buf, s.buf + size_t(s.bpl) * 1100);
    if (ref.empty()) ref = v;
    else EXPECT_EQ(v, ref);
  }
}

}  // namespace
