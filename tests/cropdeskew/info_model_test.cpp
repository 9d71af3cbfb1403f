// Default backing settings, the model table and the per-model rules.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcmodel.h"

namespace {

// Puts the defaults back to their load values after each case.
class CdcDefaults : public ::testing::Test {
 protected:
  // These defaults live outside the fixture, so a case that changed them would leak into the next.
  // Storing with enable 0 gives the disabled values, which the cases below show to be 18 for the
  // luminance difference and 255 for the colour.
  void TearDown() override {
    cdcDefaultBackgroundLumDiff(1, 8, 0, 0);
    cdcDefaultBackgroundColor(1, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  }
};

// An enabled positive value is raised to at least 8 and cut to the top level of the depth: 5
// becomes 8, 300 at depth 8 becomes 255, and 40 at depth 4 becomes 15. Zero, a negative value or a
// cleared enable flag gives 18.
TEST_F(CdcDefaults, LumDiffCases) {
  struct Case {
    int enable, value, depth, expect;
  } cases[] = {
      {1, 5, 8, 8},     {1, 8, 8, 8},     {1, 9, 8, 9},       {1, 0, 8, 18},     {1, -3, 8, 18},
      {0, 40, 8, 18},   {1, 300, 8, 255}, {1, 40, 8, 40},     {1, 40, 4, 15},    {1, 300, 16, 300},
      // A depth of 31 or more sets no ceiling.
      {1, 1000, 32, 1000}, {1, INT_MAX, 31, INT_MAX}, {1, INT_MAX, 30, (1 << 30) - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(1, c.depth, c.enable, c.value), c.expect)
        << c.enable << " " << c.value << " " << c.depth;
    // A first argument of 0 makes the call a plain read; the other zeros must not disturb what was
    // stored.
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(0, 0, 0, 0), c.expect);
  }
  // Depth 0 leaves the stored value.
  cdcDefaultBackgroundLumDiff(1, 8, 1, 40);
  EXPECT_EQ(cdcDefaultBackgroundLumDiff(1, 0, 1, 100), 40);
}

// A value outside 0 to the top level of the depth comes back as that top level: -1 and 300 at
// depth 8 both give 255, and 30 at depth 4 gives 15. There is no fallback to 18 for negative input
// as with the luminance difference.
TEST_F(CdcDefaults, ColourCases) {
  // Runs before any write of this test, so the 255 comes from load time or from the TearDown of an
  // earlier case.
  EXPECT_EQ(cdcDefaultBackgroundColor(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 255);
  struct Case {
    int enable, value, depth, expect;
  } cases[] = {
      {1, -1, 8, 255}, {1, 300, 8, 255}, {1, 30, 8, 30}, {0, 30, 8, 255},
      {1, 30, 4, 15},  {1, 70000, 32, 70000}, {1, INT_MAX, 31, INT_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cdcDefaultBackgroundColor(1, c.depth, c.enable, c.value, 0, 0, nullptr, nullptr, nullptr),
              c.expect)
        << c.enable << " " << c.value << " " << c.depth;
  cdcDefaultBackgroundColor(1, 8, 1, 40, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(cdcDefaultBackgroundColor(1, 0, 1, 100, 0, 0, nullptr, nullptr, nullptr), 40);

  // Starting from -1 shows that the call wrote all three outputs, since the stored flags are
  // expected to be 0 or 1.
  int en = -1, user = -1, nonuni = -1;
  cdcDefaultBackgroundColor(1, 8, 1, 20, 1, 1, &en, &user, &nonuni);
  EXPECT_EQ(en, 1);
  EXPECT_EQ(user, 1);
  EXPECT_EQ(nonuni, 1);
  // The user and nonuniform flags need the enable flag.
  cdcDefaultBackgroundColor(1, 8, 0, 20, 1, 1, &en, &user, &nonuni);
  EXPECT_EQ(en, 0);
  EXPECT_EQ(user, 0);
  EXPECT_EQ(nonuni, 0);
  // Reading reports the stored flags.
  cdcDefaultBackgroundColor(1, 8, 7, 20, 0, 3, nullptr, nullptr, nullptr);
  cdcDefaultBackgroundColor(0, 0, 0, 0, 0, 0, &en, &user, &nonuni);
  // The flags went in as 7, 0 and 3, so this also shows that any non-zero flag is stored as 1.
  EXPECT_EQ(en, 1);
  EXPECT_EQ(user, 0);
  EXPECT_EQ(nonuni, 1);
}

// ---------------------------------------------------------------- table

std::vector<const CDCModelEntry*> Entries(int series, uint32_t flag = 0) {
  // A flag of 0 means no filter, and the result then holds the whole series in table order. The
  // pointers refer into the global table, so nobody frees them.
  std::vector<const CDCModelEntry*> out;
  for (int i = 0; i < cdcModelTableSize; ++i)
    if (cdcModelTable[i].series == series && (flag == 0 || (cdcModelTable[i].flags & flag)))
      out.push_back(&cdcModelTable[i]);
  return out;
}
// The key packs the vendor number into its upper 16 bits and the product number into the lower 16:
// 0x12345678 would split into 0x1234 here and 0x5678 in Pid.
int Vid(const CDCModelEntry* e) { return static_cast<int>(e->key >> 16); }
int Pid(const CDCModelEntry* e) { return static_cast<int>(e->key & 0xFFFF); }
// Finds the first entry of the series that carries no flag, so a test can watch the series rules
// without a flag rule mixing in. The result is null when the series has no such entry.
const CDCModelEntry* Plain(int series) {
  for (const CDCModelEntry* e : Entries(series))
    if (e->flags == 0) return e;
  return nullptr;
}

// Pins the contents of the table by counting, so adding or removing a model, or moving a flag, has
// to be matched by new numbers here. The expected series counts add up to the table size: 25 + 24
// + 24 + 14 + 6 + 7 + 3 + 22 = 125.
TEST(CdcModelTable, ShapeOfTheTable) {
  EXPECT_EQ(cdcModelTableSize, 125);
  std::map<int, int> perSeries;
  std::map<uint32_t, int> perFlag;
  std::set<uint32_t> keys;
  for (int i = 0; i < cdcModelTableSize; ++i) {
    const CDCModelEntry& e = cdcModelTable[i];
    ++perSeries[e.series];
    // Visits one bit at a time up to the wide-side-range flag; a flag placed above that bit would
    // go uncounted until this limit is moved.
    for (uint32_t f = 1; f <= CDC_MODEL_WIDE_SIDE_RANGE; f <<= 1)
      if (e.flags & f) ++perFlag[f];
    // insert reports false for a key that is already in the set, so two entries with the same
    // vendor and product number fail here.
    EXPECT_TRUE(keys.insert(e.key).second) << std::hex << e.key;
    // The series-6 vendor is the carrier-sheet type-25 vendor, and only series 6 uses it.
    EXPECT_EQ((e.key >> 16) == cdcVendorCSType25, e.series == 6) << std::hex << e.key;
  }
  const std::map<int, int> expectSeries = {{1, 25}, {2, 24}, {4, 24}, {5, 14},
                                           {6, 6},  {7, 7},  {9, 3},  {10, 22}};
  // Whole maps are compared, so an entry with an unexpected series number fails just as a wrong
  // count does.
  EXPECT_EQ(perSeries, expectSeries);
  // These are totals over the table, and the per-series counts further down use them up
  // completely, for example 3 = 2 + 1 for the forced horizontal flag. Together they prove that no
  // other series carries one of these flags.
  EXPECT_EQ(perFlag[CDC_MODEL_FORCE_BG_CHR], 3);
  EXPECT_EQ(perFlag[CDC_MODEL_FORCE_BG_LUM], 3);
  EXPECT_EQ(perFlag[CDC_MODEL_FORCE_HORIZONTAL], 3);
  EXPECT_EQ(perFlag[CDC_MODEL_NO_TOP_CORNER], 1);
  EXPECT_EQ(perFlag[CDC_MODEL_WIDE_SIDE_RANGE], 1);
  EXPECT_EQ(Entries(6, CDC_MODEL_FORCE_BG_CHR).size(), 3u);
  EXPECT_EQ(Entries(6, CDC_MODEL_FORCE_BG_LUM).size(), 3u);
  EXPECT_EQ(Entries(2, CDC_MODEL_FORCE_HORIZONTAL).size(), 2u);
  EXPECT_EQ(Entries(1, CDC_MODEL_FORCE_HORIZONTAL).size(), 1u);
  EXPECT_EQ(Entries(7, CDC_MODEL_NO_TOP_CORNER).size(), 1u);
  EXPECT_EQ(Entries(10, CDC_MODEL_WIDE_SIDE_RANGE).size(), 1u);
}

// Looks up each table entry by its own key, then tries two keys that are not listed. The second of
// those has a known vendor with an unlisted product and still gives series 0, so the vendor alone
// does not decide the series.
TEST(CdcModelTable, EveryKeysSeriesAndUnknownKeys) {
  for (int i = 0; i < cdcModelTableSize; ++i) {
    int series = -1;
    cdcCheckSeries(static_cast<uint16_t>(Vid(&cdcModelTable[i])),
                   static_cast<uint16_t>(Pid(&cdcModelTable[i])), &series);
    EXPECT_EQ(series, cdcModelTable[i].series);
  }
  // Preset to -1 because 0 is the expected answer for an unknown key; a call that wrote nothing
  // would otherwise pass.
  int series = -1;
  cdcCheckSeries(0x1234, 0x5678, &series);
  EXPECT_EQ(series, 0);
  series = -1;
  cdcCheckSeries(static_cast<uint16_t>(cdcVendorCSType25), 0xFFFF, &series);
  EXPECT_EQ(series, 0);
  cdcCheckSeries(0x1234, 0x5678, nullptr);  // no output: nothing happens
}

// ---------------------------------------------------------------- cdcCheckModelBg

TEST(CdcModelRules, ModelBgForcesTheFlaggedPlane) {
  // Taking element 0 relies on series 6 having entries with each flag, which ShapeOfTheTable pins
  // at three apiece.
  const CDCModelEntry* chr = Entries(6, CDC_MODEL_FORCE_BG_CHR)[0];
  const CDCModelEntry* lum = Entries(6, CDC_MODEL_FORCE_BG_LUM)[0];
  int l = 0, c = 0;
  cdcCheckModelBg(1, Vid(chr), Pid(chr), 6, &l, &c);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(c, 1);
  l = c = 0;
  cdcCheckModelBg(1, Vid(lum), Pid(lum), 6, &l, &c);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(c, 0);
  l = c = 0;
  cdcCheckModelBg(0, Vid(chr), Pid(chr), 6, &l, &c);  // only with internal settings
  EXPECT_EQ(c, 0);
  cdcCheckModelBg(1, Vid(chr), Pid(chr), 6, nullptr, &c);  // refused, no crash
}

// ---------------------------------------------------------------- cdcCheckModelBgAdjust

CDCBgInfo SideBg(int side, int got, int val, int lumDiff, int lumVDiff, int h) {
  // The record starts zeroed and just the members of the given side are filled, so a write that
  // strays to the other side shows up there as a non-zero value.
  CDCBgInfo bg{};
  CDC_SIDE(&bg, DoGetBackground, side) = got;
  CDC_SIDE(&bg, BackgroundVal, side) = val;
  CDC_SIDE(&bg, BackgroundLumDiff, side) = lumDiff;
  CDC_SIDE(&bg, BackgroundLumVDiff, side) = lumVDiff;
  CDC_SIDE(&bg, DoDetectHorizontal, side) = h;
  return bg;
}

// The series 7 rows work out as steps of 3: a difference of 24 goes to 21 and on to 18, while 20
// takes one step to 17. From 50 two steps give 44, which a light backing then limits to 38 for
// LumDiff and 36 for LumVDiff; on the dark level 64 it stays 44. The rough crop works the other
// way and raises LumDiff to at least 32 and, with horizontal detection on, LumVDiff to at least
// 35.
TEST(CdcModelRules, BgAdjustCases) {
  struct Case {
    const char* name;
    int series, internal, rough, roughCS, got, val, h, lum, lumV, expectLum, expectLumV;
  } cases[] = {
      {"series 7 steps twice while at the default", 7, 1, 0, 0, 1, 200, 1, 24, 24, 18, 18},
      {"series 7 steps once below the default", 7, 1, 0, 0, 1, 200, 1, 20, 20, 17, 17},
      {"series 7 then the light-backing limits", 7, 1, 0, 0, 1, 200, 1, 50, 50, 38, 36},
      {"series 7 dark: no limits", 7, 1, 0, 0, 1, 64, 1, 50, 50, 44, 44},
      {"series 7 needs internal settings", 7, 0, 0, 0, 1, 200, 1, 24, 24, 24, 24},
      {"series 5 limits", 5, 1, 0, 0, 1, 200, 1, 50, 50, 38, 36},
      {"series 5 limits without a backing", 5, 1, 0, 0, 0, 0, 1, 50, 50, 38, 36},
      {"series 5 dark keeps", 5, 1, 0, 0, 1, 64, 1, 50, 50, 50, 50},
      {"series 5 below the limits", 5, 1, 0, 0, 1, 200, 1, 20, 20, 20, 20},
      {"rough crop raises", 1, 0, 1, 0, 1, 200, 1, 20, 34, 32, 35},
      {"rough crop V above 34 kept", 1, 0, 1, 0, 1, 200, 1, 40, 36, 40, 36},
      {"rough crop without H", 1, 0, 1, 0, 1, 200, 0, 20, 20, 32, 20},
      {"very dark carrier sheet", 1, 0, 0, 1, 1, 24, 1, 20, 20, 32, 35},
      {"25 is not very dark", 1, 0, 0, 1, 1, 25, 1, 20, 20, 20, 20},
      {"very dark needs the carrier-sheet rough crop", 1, 0, 0, 0, 1, 10, 1, 20, 20, 20, 20},
      {"other series unchanged", 4, 1, 0, 0, 1, 200, 1, 50, 50, 50, 50},
  };
  for (int side = 0; side < 2; ++side) {
    for (const Case& c : cases) {
      CDCBgInfo bg = SideBg(side, c.got, c.val, c.lum, c.lumV, c.h);
      // This vendor and product pair is not in the model table, as the lookup test shows, so the
      // outcome rests on the series argument and no model flag takes part.
      cdcCheckModelBgAdjust(side, c.internal, 0x1234, 0x5678, c.series, c.rough, c.roughCS, &bg);
      EXPECT_EQ(CDC_SIDE(&bg, BackgroundLumDiff, side), c.expectLum) << c.name << " side " << side;
      EXPECT_EQ(CDC_SIDE(&bg, BackgroundLumVDiff, side), c.expectLumV) << c.name << " side " << side;
      // The other side is left alone.
      EXPECT_EQ(CDC_SIDE(&bg, BackgroundLumDiff, 1 - side), 0) << c.name;
    }
  }
  cdcCheckModelBgAdjust(0, 1, 0, 0, 7, 0, 0, nullptr);  // refused, no crash
}

// ---------------------------------------------------------------- cdcCheckModel

struct ModelIO {
  // Holds the values that cdcCheckModel reads and changes through pointers, so a test sets just
  // the few it cares about. The Extra and Shadow margins all differ, which makes a swapped or
  // overwritten one recognisable.
  int DoCrop = 1, DoDeskew = 1, KeepShadow = 0, SwitchBg = 0, Disable = 0, Fill = 1, PageMode = 0;
  int Lum = 0, Chr = 1, CornerTop = 1, CornerBottom = 0, ScanArea = 0;
  double Range = 0.0, Extra[4] = {0.1, 0.2, 0.3, 0.4}, Shadow[4] = {0.5, 0.6, 0.7, 0.8};
};

struct Backing {
  // Describes a light backing of level 200 with horizontal detection and side agreement but no
  // line pair. The chr of 128 lies above the 48 that rule 2 accepts, so chrominance is expected to
  // go off unless a test lowers it or a later rule turns it back on. Tests also fill this struct
  // by position, so the member order matters.
  int got = 1, val = 200, h = 1, lp = 0, chr = 128, side = 1, sideDiff = 1;
};

struct RuleRun {
  // Both parts are results: the rules change the switches in io and also rewrite flags such as
  // DoDetectHorizontal and DoDetectSideDiff in the backing record itself.
  ModelIO io;
  CDCBgInfo bg{};
};

// Runs cdcCheckModel once on its own copies, so one Backing or ModelIO can serve many calls. The
// defaults stand for an unlisted model of series 0 with internal settings, 300 by 300 resolution
// and side A, which leaves just the rules driven by the backing and the resolution.
RuleRun RunRules(const Backing& b, ModelIO io, int series = 0, int vid = 0x1234, int pid = 0x5678,
            int internal = 1, int resX = 300, int resY = 300, int roughCS = 0, int side = 0) {
  RuleRun r;
  r.io = io;
  CDC_SIDE(&r.bg, DoGetBackground, side) = b.got;
  CDC_SIDE(&r.bg, BackgroundVal, side) = b.val;
  CDC_SIDE(&r.bg, DoDetectHorizontal, side) = b.h;
  CDC_SIDE(&r.bg, IsLinePair, side) = b.lp;
  CDC_SIDE(&r.bg, BackgroundChrDiff, side) = b.chr;
  CDC_SIDE(&r.bg, DoDetectSide, side) = b.side;
  CDC_SIDE(&r.bg, DoDetectSideDiff, side) = b.sideDiff;
  // m is another name for r.io, so whatever the call writes through the pointers below is what the
  // caller gets back.
  ModelIO& m = r.io;
  cdcCheckModel(internal, vid, pid, series, 1, side, &r.bg, 8, 3, resX, resY, 0, roughCS, &m.DoCrop,
                &m.DoDeskew, &m.KeepShadow, &m.SwitchBg, &m.Disable, &m.Fill, &m.PageMode, &m.Lum,
                &m.Chr, &m.CornerTop, &m.CornerBottom, &m.ScanArea, &m.Range, &m.Extra[0],
                &m.Extra[1], &m.Extra[2], &m.Extra[3], &m.Shadow[0], &m.Shadow[1], &m.Shadow[2],
                &m.Shadow[3]);
  return r;
}

// One axis above 400 is enough, whichever it is, while exactly 400 on both does not count. The
// rule can turn page mode on but leaves a page mode that is already on alone.
TEST(CdcModelRules, Rule1ResolutionForcesPageMode) {
  const Backing b;
  EXPECT_EQ(RunRules(b, {}, 0, 1, 1, 1, 401, 300).io.PageMode, 1);
  EXPECT_EQ(RunRules(b, {}, 0, 1, 1, 1, 300, 401).io.PageMode, 1);
  EXPECT_EQ(RunRules(b, {}, 0, 1, 1, 1, 400, 400).io.PageMode, 0);
  ModelIO on;
  on.PageMode = 1;
  EXPECT_EQ(RunRules(b, on, 0, 1, 1, 1, 200, 200).io.PageMode, 1);  // never cleared
}

// Each Backing row lists got, val, h, lp, chr, side and sideDiff in that order. The expected
// values are read after all rules have run. Every row with a line pair ends with filling off and
// bad-pixel detection disabled, and every row without one keeps the 1 and 0 that ModelIO starts
// with.
TEST(CdcModelRules, Rule2BackingSwitches) {
  struct Case {
    const char* name;
    Backing b;
    int lumIn, expectLum, expectChr, expectFill, expectDisable;
  } cases[] = {
      // black (V <= 24) with H: luminance on, chrominance only without LP and with Chr48
      {"black H chr48", {1, 24, 1, 0, 48, 1, 1}, 0, 1, 1, 1, 0},
      {"black H chr49", {1, 24, 1, 0, 49, 1, 1}, 0, 1, 0, 1, 0},
      {"black H LP", {1, 24, 1, 1, 40, 1, 1}, 0, 1, 0, 0, 1},
      // black without H on a line pair: chrominance off, bad pixels off, luminance = Chr48
      {"black noH LP chr48", {1, 24, 0, 1, 40, 1, 1}, 0, 1, 0, 0, 1},
      {"black noH LP chr60", {1, 24, 0, 1, 60, 1, 1}, 1, 0, 0, 0, 1},
      {"black noH no LP", {1, 10, 0, 0, 40, 1, 1}, 0, 0, 0, 1, 0},
      // 24 < V <= 96 with side agreement and H: luminance on
      {"grey SD H", {1, 90, 1, 0, 40, 1, 1}, 0, 1, 1, 1, 0},
      {"grey SD H chr60", {1, 90, 1, 0, 60, 1, 1}, 0, 1, 0, 1, 0},
      {"grey no SD", {1, 90, 1, 0, 40, 1, 0}, 0, 0, 1, 1, 0},
      // other measured cases: chrominance needs no LP, H and Chr48
      {"light H chr48", {1, 200, 1, 0, 48, 1, 1}, 0, 0, 1, 1, 0},
      {"light noH", {1, 200, 0, 0, 48, 1, 1}, 0, 0, 0, 1, 0},
      {"light LP", {1, 200, 1, 1, 48, 1, 1}, 0, 0, 0, 0, 1},
      // a dark line pair whose chrominance is switched off turns luminance on
      {"dark LP", {1, 50, 1, 1, 48, 0, 0}, 0, 1, 0, 0, 1},
      {"dark LP chr60", {1, 60, 1, 1, 60, 0, 0}, 0, 1, 0, 0, 1},
      // no backing: chrominance off
      {"none", {0, 0, 1, 0, 48, 0, 0}, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    ModelIO in;
    in.Lum = c.lumIn;
    in.Range = 0.06;  // rule 3 changes nothing then
    const RuleRun r = RunRules(c.b, in);
    EXPECT_EQ(r.io.Lum, c.expectLum) << c.name;
    EXPECT_EQ(r.io.Chr, c.expectChr) << c.name;
    EXPECT_EQ(r.io.Fill, c.expectFill) << c.name;
    EXPECT_EQ(r.io.Disable, c.expectDisable) << c.name;
  }
}

TEST(CdcModelRules, Rule3LightBackingWithoutSideAgreement) {
  Backing b;
  b.sideDiff = 0;
  RuleRun r = RunRules(b, {});
  EXPECT_DOUBLE_EQ(r.io.Range, 0.06);
  EXPECT_EQ(r.io.CornerBottom, 0);
  b.h = 0;
  r = RunRules(b, {});
  EXPECT_DOUBLE_EQ(r.io.Range, 0.06);
  EXPECT_EQ(r.io.CornerBottom, 1);
  b.val = 96;  // not light
  r = RunRules(b, {});
  EXPECT_DOUBLE_EQ(r.io.Range, 0.0);
  EXPECT_EQ(r.io.CornerBottom, 0);
  ModelIO wide;
  wide.Range = 0.1;
  b.val = 200;
  EXPECT_DOUBLE_EQ(RunRules(b, wide).io.Range, 0.1);
}

TEST(CdcModelRules, Rule4Series) {
  // Luminance starts on here because the rules for series 4 and 5 switch it off; with the ModelIO
  // default of 0 that change could not be seen.
  ModelIO lumOn;
  lumOn.Lum = 1;
  Backing light;
  Backing grey;
  grey.val = 96;
  Backing lp;
  lp.lp = 1;
  Backing dark;
  dark.val = 64;
  // series 4: luminance off unless line pair or grey
  EXPECT_EQ(RunRules(light, lumOn, 4).io.Lum, 0);
  EXPECT_EQ(RunRules(grey, lumOn, 4).io.Lum, 1);
  EXPECT_EQ(RunRules(lp, lumOn, 4).io.Lum, 1);
  EXPECT_DOUBLE_EQ(RunRules(light, lumOn, 4).io.Range, 0.0);
  // series 5: side range 0.4 unless dark, then the series-4 rule
  RuleRun r = RunRules(light, lumOn, 5);
  // A range of 0.4 is above the limit of rule 8, so the same call is also expected to clear side
  // agreement in the backing record.
  EXPECT_DOUBLE_EQ(r.io.Range, 0.4);
  EXPECT_EQ(r.io.Lum, 0);
  EXPECT_EQ(r.bg.DoDetectSideDiffA, 0);  // rule 8
  r = RunRules(dark, lumOn, 5);
  EXPECT_DOUBLE_EQ(r.io.Range, 0.0);
  EXPECT_EQ(r.io.Lum, 1);
  EXPECT_EQ(r.bg.DoDetectSideDiffA, 1);
  // series 9: black without line pair forces H and luminance
  Backing black;
  black.val = 20;
  black.h = 0;
  // Filling off together with horizontal detection off is what rule 7 reacts to. Disable staying 0
  // therefore shows that the series 9 rule has to run before rule 7; swapping them would disable
  // bad-pixel detection.
  ModelIO noFill;
  noFill.Fill = 0;
  r = RunRules(black, noFill, 9);
  EXPECT_EQ(r.bg.DoDetectHorizontalA, 1);
  EXPECT_EQ(r.io.Lum, 1);
  EXPECT_EQ(r.io.Disable, 0);  // H is now set: rule 7 does not fire
  // On a light backing series 9 turns luminance on where horizontal detection is already on, and
  // leaves it off otherwise, unlike the black backing above.
  Backing lightNoH;
  lightNoH.h = 0;
  r = RunRules(lightNoH, {}, 9);
  EXPECT_EQ(r.io.Lum, 0);
  r = RunRules(light, {}, 9);
  EXPECT_EQ(r.io.Lum, 1);
  // series 10: side range 0.4 unless dark
  EXPECT_DOUBLE_EQ(RunRules(light, {}, 10).io.Range, 0.4);
  EXPECT_DOUBLE_EQ(RunRules(dark, {}, 10).io.Range, 0.0);
}

TEST(CdcModelRules, SeriesZeroGetsOnlyTheBackingRules) {
  // A case where every series rule and flag would change something.
  Backing b;
  // Disagreeing sides without horizontal detection on a light backing set off rule 3, and with
  // filling off as well rule 7 applies.
  b.sideDiff = 0;
  b.h = 0;
  ModelIO in;
  in.Lum = 1;
  in.Fill = 0;
  const RuleRun r = RunRules(b, in, 0, 0x1234, 0x5678);
  EXPECT_EQ(r.io.PageMode, 0);
  EXPECT_EQ(r.io.Lum, 1);               // no series 4/5 demotion
  EXPECT_DOUBLE_EQ(r.io.Range, 0.06);   // rule 3 only
  EXPECT_EQ(r.io.CornerBottom, 1);      // rule 3
  EXPECT_EQ(r.io.CornerTop, 1);         // no flag
  EXPECT_EQ(r.io.Chr, 0);               // rule 2
  EXPECT_EQ(r.io.Disable, 1);           // rule 7
  EXPECT_EQ(r.bg.DoDetectHorizontalA, 0);
  EXPECT_EQ(r.io.DoCrop, 1);
  EXPECT_EQ(r.io.DoDeskew, 1);
  EXPECT_DOUBLE_EQ(r.io.Extra[2], 0.3);
  EXPECT_DOUBLE_EQ(r.io.Shadow[3], 0.8);
}

TEST(CdcModelRules, Rule5And6ModelFlags) {
  const Backing light;
  // no top corner
  const CDCModelEntry* noTop = Entries(7, CDC_MODEL_NO_TOP_CORNER)[0];
  EXPECT_EQ(RunRules(light, {}, 7, Vid(noTop), Pid(noTop)).io.CornerTop, 0);
  const CDCModelEntry* plain7 = Plain(7);
  ASSERT_NE(plain7, nullptr);
  EXPECT_EQ(RunRules(light, {}, 7, Vid(plain7), Pid(plain7)).io.CornerTop, 1);
  // chrominance-forced models drop the top corner in the carrier-sheet rough crop
  const CDCModelEntry* chr = Entries(6, CDC_MODEL_FORCE_BG_CHR)[0];
  EXPECT_EQ(RunRules(light, {}, 6, Vid(chr), Pid(chr), 1, 300, 300, 1).io.CornerTop, 0);
  EXPECT_EQ(RunRules(light, {}, 6, Vid(chr), Pid(chr), 1, 300, 300, 0).io.CornerTop, 1);
  // wide side range on a light backing with H (series passed as 0 so that the
  // series-10 range does not hide the flag's)
  const CDCModelEntry* wide = Entries(10, CDC_MODEL_WIDE_SIDE_RANGE)[0];
  RuleRun r = RunRules(light, {}, 0, Vid(wide), Pid(wide));
  EXPECT_DOUBLE_EQ(r.io.Range, 0.2);
  EXPECT_EQ(r.io.Chr, 1);  // rule 2 had switched it off (Chr 128)
  Backing noH = light;
  noH.h = 0;
  r = RunRules(noH, {}, 0, Vid(wide), Pid(wide));
  EXPECT_DOUBLE_EQ(r.io.Range, 0.0);
  EXPECT_EQ(r.io.Chr, 0);
  Backing grey = light;
  grey.val = 96;
  EXPECT_EQ(RunRules(grey, {}, 0, Vid(wide), Pid(wide)).io.Chr, 0);

  // series 1 with H turns luminance on, with internal settings only
  const CDCModelEntry* s1 = Plain(1);
  EXPECT_EQ(RunRules(light, {}, 1, Vid(s1), Pid(s1), 1).io.Lum, 1);
  EXPECT_EQ(RunRules(light, {}, 1, Vid(s1), Pid(s1), 0).io.Lum, 0);
  EXPECT_EQ(RunRules(noH, {}, 1, Vid(s1), Pid(s1), 1).io.Lum, 0);

  // forced horizontal: H raised and rule 7 skipped, unless line pair or no internal settings
  ModelIO noFill;
  noFill.Fill = 0;
  // An empty list would let this loop pass without checking anything; ShapeOfTheTable guards
  // against that by pinning one such model in series 1 and two in series 2.
  for (int series : {1, 2}) {
    for (const CDCModelEntry* fh : Entries(series, CDC_MODEL_FORCE_HORIZONTAL)) {
      r = RunRules(noH, noFill, series, Vid(fh), Pid(fh), 1);
      EXPECT_EQ(r.bg.DoDetectHorizontalA, 1);
      EXPECT_EQ(r.io.Disable, 0);
      r = RunRules(noH, noFill, series, Vid(fh), Pid(fh), 0);
      EXPECT_EQ(r.bg.DoDetectHorizontalA, 0);
      EXPECT_EQ(r.io.Disable, 1);
      Backing lpNoH = noH;
      lpNoH.lp = 1;
      r = RunRules(lpNoH, noFill, series, Vid(fh), Pid(fh), 1);
      EXPECT_EQ(r.bg.DoDetectHorizontalA, 0);
      EXPECT_EQ(r.io.Disable, 1);
    }
  }
  // A plain series-2 model is not forced.
  const CDCModelEntry* plain2 = Plain(2);
  EXPECT_EQ(RunRules(noH, noFill, 2, Vid(plain2), Pid(plain2), 1).bg.DoDetectHorizontalA, 0);
}

// Rule 7 disables bad-pixel detection when there is neither horizontal detection nor filling. Rule
// 8 clears side agreement once the side range is above 0.06, so 0.07 clears it and 0.06 keeps it.
TEST(CdcModelRules, Rule7And8) {
  Backing noH;
  noH.h = 0;
  ModelIO fill;
  fill.Fill = 1;
  EXPECT_EQ(RunRules(noH, fill).io.Disable, 0);
  ModelIO noFill;
  noFill.Fill = 0;
  EXPECT_EQ(RunRules(noH, noFill).io.Disable, 1);
  // rule 8 on the call's side only
  Backing b;
  ModelIO r7;
  r7.Range = 0.07;
  RuleRun r = RunRules(b, r7, 0, 1, 1, 1, 300, 300, 0, 1);
  EXPECT_EQ(r.bg.DoDetectSideDiffB, 0);
  r7.Range = 0.06;
  r = RunRules(b, r7, 0, 1, 1, 1, 300, 300, 0, 1);
  EXPECT_EQ(r.bg.DoDetectSideDiffB, 1);
}

TEST(CdcModelRules, NullArgumentsAreRefused) {
  int v[12] = {};
  double d[9] = {};
  CDCBgInfo bg{};
  cdcCheckModel(1, 1, 1, 0, 1, 0, nullptr, 8, 3, 300, 300, 0, 0, &v[0], &v[1], &v[2], &v[3], &v[4],
                &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &d[0], &d[1], &d[2], &d[3],
                &d[4], &d[5], &d[6], &d[7], &d[8]);
  // The null sits in the page-mode slot, and 500 is a resolution that would force page mode by
  // rule 1, so an unchecked write would go through exactly this pointer. The zeros checked below
  // show that the call was refused as a whole.
  cdcCheckModel(1, 1, 1, 0, 1, 0, &bg, 8, 3, 500, 300, 0, 0, &v[0], &v[1], &v[2], &v[3], &v[4],
                &v[5], nullptr, &v[7], &v[8], &v[9], &v[10], &v[11], &d[0], &d[1], &d[2], &d[3],
                &d[4], &d[5], &d[6], &d[7], &d[8]);
  for (int x : v) EXPECT_EQ(x, 0);
}

// ---------------------------------------------------------------- cdcCheckModelCS

TEST(CdcModelRules, CarrierSheetDefaults) {
  struct Out {
    int type;
    double gmin, gmax;
    int pass;
  };
  // The fourth argument, which is 6 for this vendor in the last call of the test, is 0 here, so
  // the results have to come from the vendor and product numbers. The 0.5 and 0.6 are recognisable
  // start values that tell an untouched gap from one set to 0.12 and 0.32.
  auto run = [](int vid, int pid, int type) {
    Out o{type, 0.5, 0.6, 1};
    cdcCheckModelCS(0, vid, pid, 0, &o.type, &o.gmin, &o.gmax, &o.pass);
    return o;
  };
  const CDCModelEntry* chr = Entries(6, CDC_MODEL_FORCE_BG_CHR)[0];
  const CDCModelEntry* lum = Entries(6, CDC_MODEL_FORCE_BG_LUM)[0];
  const CDCModelEntry* s1 = Plain(1);
  // Types 1 to 63 count as a choice by the caller and are kept. These four values lie outside that
  // range and are replaced by 25 for the carrier-sheet vendor, while a model of another vendor
  // keeps even those.
  for (int none : {0, -1, 64, 1000}) {
    Out o = run(Vid(chr), Pid(chr), none);
    EXPECT_EQ(o.type, 25);
    EXPECT_DOUBLE_EQ(o.gmin, 0.12);
    EXPECT_DOUBLE_EQ(o.gmax, 0.32);
    EXPECT_EQ(o.pass, 0);
    o = run(Vid(lum), Pid(lum), none);
    EXPECT_EQ(o.type, 25);
    EXPECT_DOUBLE_EQ(o.gmin, 0.5);
    EXPECT_EQ(o.pass, 1);
    // every product of the vendor, also one outside the table
    o = run(cdcVendorCSType25, 0xFFFE, none);
    EXPECT_EQ(o.type, 25);
    EXPECT_DOUBLE_EQ(o.gmin, 0.5);
    EXPECT_EQ(o.pass, 1);
    o = run(Vid(s1), Pid(s1), none);
    EXPECT_EQ(o.type, none);
    EXPECT_EQ(o.pass, 1);
  }
  for (int type : {1, 17, 63}) {
    Out o = run(Vid(chr), Pid(chr), type);
    EXPECT_EQ(o.type, type);
    EXPECT_DOUBLE_EQ(o.gmin, 0.5);
    EXPECT_DOUBLE_EQ(o.gmax, 0.6);
    EXPECT_EQ(o.pass, 0);  // always off for these models
    EXPECT_EQ(run(Vid(lum), Pid(lum), type).type, type);
    EXPECT_EQ(run(cdcVendorCSType25, 0xFFFE, type).type, type);
  }
  // The model would turn a type of 0 into 25, so the 0 that remains shows that one null output
  // stops the others from being written too.
  int t = 0;
  double a = 0, b = 0;
  cdcCheckModelCS(0, Vid(chr), Pid(chr), 6, &t, &a, &b, nullptr);  // refused
  EXPECT_EQ(t, 0);
}

}  // namespace
