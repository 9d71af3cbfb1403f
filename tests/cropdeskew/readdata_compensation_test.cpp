// Backing value compensation: the blend, the conditions that skip it, the
// region's place (carried rows, left edge), the ignored columns and a drift
// over many pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcreaddata.h"
#include "readdata_call.h"

using readdata::Img;

namespace {

struct Comp {
  CDCBgInfo bg{};
  CDCInputInfo in{};
  CDCInfo info{};
  Img strip;
  int ch;

  // A strip at 100 dpi whose rows are `level` (gray, or a neutral colour).
  Comp(int w, int h, int level, int ch_ = 1) : strip(w, h, ch_), ch(ch_) {
    strip.px.assign(strip.px.size(), uint8_t(level));
    in.XResolution = in.YResolution = 100;
    in.SzEOPGap = 0.5;
    info.SampleResolution = 100;
    info.fSmpScaleX = info.fSmpScaleY = 1.0f;
    bg.BackgroundValA = 200;
    bg.BackgroundValLA = 210;
    bg.BackgroundValRA = 180;
    bg.BackgroundLumDiffA = 10;
    info.nBorderPos_T_X = w / 2;
    info.nBorderPos_T_Y = 100;
  }
  int Run() {
    return cdcBgCompensation(&bg, &in, &info, strip.Rows(0, strip.h).data(), 8, ch, 0, strip.w, strip.h, strip.bpl,
                             nullptr, 0);
  }
  bool Unchanged() const { return bg.BackgroundValA == 200 && bg.BackgroundValLA == 210 && bg.BackgroundValRA == 180; }
};

TEST(BgCompensation, BlendsSixtyPercentTowardTheMean) {
  // 200 with a region mean of 190 becomes (int)(80 + 114 + 0.5) = 194.
  for (int ch : {1, 3, 4}) {
    Comp c(400, 200, 190, ch);
    EXPECT_EQ(c.Run(), 1);
    // A neutral colour's luminance (306 + 601 + 116) x 190 >> 10 is 189.
    const int d = ch == 1 ? 0 : 1;
    EXPECT_EQ(c.bg.BackgroundValA, 194 - d) << ch;
    EXPECT_EQ(c.bg.BackgroundValLA, 198 - d);
    EXPECT_EQ(c.bg.BackgroundValRA, 186 - d);
  }
}

TEST(BgCompensation, OnlyBackingLikePixelsCount) {
  // The band is rows 60..74 for a top point at row 100; pixels farther than
  // difference + 6 from the stored value are ignored.
  Comp c(400, 200, 100);
  for (int y = 60; y < 75; ++y)
    for (int x = 0; x < 400; ++x) c.strip.Row(y)[x] = x % 2 ? 185 : 120;  // 120: document, not counted
  EXPECT_EQ(c.Run(), 1);
  EXPECT_EQ(c.bg.BackgroundValA, (int)(0.4 * 200 + 0.6 * 185 + 0.5));
  // Rows just outside the band do not count.
  Comp d(400, 200, 100);
  for (int y = 0; y < 200; ++y)
    if (y < 60 || y >= 75) memset(d.strip.Row(y), 190, 400);
  EXPECT_EQ(d.Run(), 1);
  EXPECT_TRUE(d.Unchanged());
}

TEST(BgCompensation, ConditionsThatSkipIt) {
  const struct {
    const char* what;
    void (*set)(Comp&);
    bool changes;
  } cases[] = {
      {"gap 0.35", [](Comp& c) { c.in.SzEOPGap = 0.35; }, false},
      {"gap 0.36, top 0.3 inch", [](Comp& c) { c.in.SzEOPGap = 0.36; c.info.nBorderPos_T_Y = 30; }, false},
      {"gap 0.36, top 0.4 inch", [](Comp& c) { c.in.SzEOPGap = 0.36; c.info.nBorderPos_T_Y = 40; }, true},
      {"line pair", [](Comp& c) { c.bg.IsLinePairA = 1; }, false},
      {"measuring now", [](Comp& c) { c.in.nMeasureBackingNow = 1; }, false},
      {"page mode", [](Comp& c) { c.in.IsPageMode = 1; }, false},
      {"rear side values", [](Comp& c) { c.in.nIsRearSide = 1; c.bg.BackgroundValB = 190; c.bg.BackgroundLumDiffB = 5; }, false},
  };
  for (const auto& k : cases) {
    Comp c(400, 200, 190);
    k.set(c);
    EXPECT_EQ(c.Run(), 1) << k.what;
    EXPECT_EQ(!c.Unchanged(), k.changes) << k.what;
  }
}

TEST(BgCompensation, CentreBandAndUnusableColumnsAreIgnored) {
  // A strip 40 wide: the half-inch centre band covers every column.
  Comp narrow(40, 200, 190);
  EXPECT_EQ(narrow.Run(), 1);
  EXPECT_TRUE(narrow.Unchanged());
  // All columns unusable.
  Comp bad(400, 200, 190);
  std::vector<uint8_t> poi(400, 0);
  bad.in.pPOINow = poi.data();
  bad.in.nPOIWidth = 400;
  EXPECT_EQ(bad.Run(), 1);
  EXPECT_TRUE(bad.Unchanged());
  // Only the centre band and unusable columns hold another level.
  Comp mixed(400, 200, 190);
  std::vector<uint8_t> poi2(400, 255);
  for (int x = 130; x < 150; ++x) poi2[x] = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 175; x < 225; ++x) mixed.strip.Row(y)[x] = 205;
    for (int x = 130; x < 150; ++x) mixed.strip.Row(y)[x] = 212;
  }
  mixed.in.pPOINow = poi2.data();
  mixed.in.nPOIWidth = 400;
  EXPECT_EQ(mixed.Run(), 1);
  EXPECT_EQ(mixed.bg.BackgroundValA, 194);
}

TEST(BgCompensation, RegionInTheCarriedRowsAndAtTheLeftEdge) {
  // Carried rows 190 above a strip of 150: the band (rows 40..54 of the
  // virtual source) lies mostly in the carried rows.
  Comp c(400, 200, 150);
  Img carried(400, 50, 1);
  carried.px.assign(carried.px.size(), 190);
  c.in.pTopExImageA = carried.px.data();
  c.in.nTopExImageALines = 50;
  c.info.nBorderPos_T_Y = 30;
  EXPECT_EQ(c.Run(), 1);
  EXPECT_EQ(c.bg.BackgroundValA, 194);
  // A top point 30 pixels from the left edge: the region is columns 0..59.
  Comp e(400, 200, 150);
  e.info.nBorderPos_T_X = 30;
  for (int y = 60; y < 75; ++y) memset(e.strip.Row(y), 190, 60);
  EXPECT_EQ(e.Run(), 1);
  EXPECT_EQ(e.bg.BackgroundValA, 194);
}

TEST(BgCompensation, NoBackground) {
  const struct {
    const char* what;
    void (*set)(Comp&, int&, int&);
  } cases[] = {
      {"two channels", [](Comp&, int& ch, int&) { ch = 2; }},
      {"short stride", [](Comp&, int&, int& bpl) { bpl = 399; }},
      {"no sample resolution", [](Comp& c, int&, int&) { c.info.SampleResolution = 0; }},
      {"top right of the strip", [](Comp& c, int&, int&) { c.info.nBorderPos_T_X = 500; }},
      {"top left of the strip", [](Comp& c, int&, int&) { c.info.nBorderPos_T_X = -3; }},
      {"band below the rows", [](Comp& c, int&, int&) { c.info.nBorderPos_T_Y = 400; c.info.dBorderShift = -2.0; }},
  };
  for (const auto& k : cases) {
    Comp c(400, 200, 190);
    int ch = 1, bpl = c.strip.bpl;
    k.set(c, ch, bpl);
    EXPECT_EQ(cdcBgCompensation(&c.bg, &c.in, &c.info, c.strip.Rows(0, c.strip.h).data(), 8, ch, 0, c.strip.w,
                                c.strip.h, bpl, nullptr, 0),
              103)
        << k.what;
    EXPECT_TRUE(c.Unchanged()) << k.what;
  }
  Comp c(400, 200, 190, 3);
  EXPECT_EQ(cdcBgCompensation(&c.bg, &c.in, &c.info, c.strip.Rows(0, 200).data(), 8, 3, 7, 400, 200, 1200, nullptr, 0),
            -2);
  EXPECT_EQ(cdcBgCompensation(nullptr, &c.in, &c.info, nullptr, 8, 1, 0, 1, 1, 1, nullptr, 0), -2);
}

// Mended: a usability table narrower than the strip is not read past its end;
// the columns count as usable.
TEST(BgCompensationMends, NarrowUsabilityTableIsNotUsed) {
  Comp c(400, 200, 190);
  std::vector<uint8_t> poi(100, 0);
  c.in.pPOINow = poi.data();
  c.in.nPOIWidth = 100;
  EXPECT_EQ(c.Run(), 1);
  EXPECT_EQ(c.bg.BackgroundValA, 194);
}

TEST(BgCompensation, FollowsADriftingBacking) {
  CDCBgInfo bg{};
  bg.BackgroundValA = bg.BackgroundValLA = bg.BackgroundValRA = 200;
  bg.BackgroundLumDiffA = 10;
  for (int page = 0; page <= 10; ++page) {
    const int level = 200 - page;
    Comp c(400, 200, level);
    c.bg = bg;
    ASSERT_EQ(c.Run(), 1);
    bg = c.bg;
  }
  EXPECT_NEAR(bg.BackgroundValA, 190, 1);
  EXPECT_NEAR(bg.BackgroundValLA, 190, 1);
}

}  // namespace
