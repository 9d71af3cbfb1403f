// Colour clustering: the flat pictures with their records, the marking,
// the merge-area counts, pruning, and the helpers nothing calls yet.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <vector>

#include "background/bgpcluster.h"
#include "background/bgpplanes.h"
#include "support/bgp_pages.h"

namespace {

/* Planes of a flat picture at 50 dpi, scaled one to one without blur,
 * every pixel analysed. */
struct Picture {
  BgpPlanes pl;
  int32_t total = 0;
  // Paints the picture by calling colour once for each pixel with a pointer to its three bytes,
  // then fills the planes and total through bgpScaleToRGBLCC. Source and target share one size and
  // both resolutions are 50, so coordinates in a test map directly to plane coordinates.
  Picture(int w, int h, const std::function<void(int, int, uint8_t*)>& colour) : pl(w, h) {
    std::vector<uint8_t> src(size_t(w) * h * 3), mask(size_t(w) * h, 255);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) colour(x, y, &src[(size_t(y) * w + x) * 3]);
    // A constructor cannot use the ASSERT macros, because they return from the function. A failed
    // scaling is therefore recorded here and the test carries on, which is why FlatRedPatch
    // asserts total first.
    EXPECT_EQ(bgpScaleToRGBLCC(src.data(), mask.data(), pl.rgb(), pl.lcc(), pl.roi(), &total, 8, 3, 0, w, h, 3 * w,
                               50, 50, w, h, w, 50, w, h, pl.bpl, pl.bpl, 50, 0, 1, 1, 2, 0),
              1);
  }
};

// Outcome of one bgpColorDetect call. Records start at slot 1, which lets bgpFindCOIByIndex return
// 0 for a number it does not find.
struct Detected {
  int result = 0;
  int32_t count = 0, remaining = 0;
  BGPCOIInfo coi[BGP_COI_SLOTS];
};

// Runs bgpColorDetect with one fixed tuning and leaves only the values the tests vary as
// parameters. The labels are written into the ROI of pl itself, so a second call on the same
// planes starts from whatever the first one left there.
Detected Detect(BgpPlanes& pl, int32_t total, int minCount = 10, int colourLimit = 6, int minRatio = 5,
                int planes = 3) {
  Detected d;
  // Clears the slots so that those past count read as not in use; FlatRedPatch checks slot 2 for
  // this.
  memset(d.coi, 0, sizeof(d.coi));
  // In and out value: it enters as the number of analysed pixels and returns as the number no
  // colour has claimed, 256 to 0 for the flat red patch.
  d.remaining = total;
  const int lccLimit[3] = {32, 16, 16}, minHalf[3] = {8, 6, 6};
  d.result = bgpColorDetect(pl.rgb(), pl.lcc(), pl.roi(), planes, pl.w, pl.h, pl.bpl, pl.bpl, 0.01, 0.002, 1.0f, 50,
                            minRatio, minCount, 100, 4, colourLimit, 8, 4, 16, lccLimit, minHalf, 20, 4, 6, 2,
                            &d.count, d.coi, &d.remaining);
  return d;
}

void Fill(uint8_t* p, int r, int g, int b) { p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b); }

TEST(ColorDetect, FlatRedPatch) {
  Picture pic(16, 16, [](int, int, uint8_t* p) { Fill(p, 200, 60, 60); });
  ASSERT_EQ(pic.total, 256);
  Detected d = Detect(pic.pl, pic.total);
  ASSERT_EQ(d.result, 1);
  ASSERT_EQ(d.count, 1);
  const BGPCOIInfo& c = d.coi[1];
  EXPECT_EQ(c.lInUse, 1);
  EXPECT_EQ(c.lIndex, 1);
  EXPECT_EQ(c.lColorIndex, 1);
  EXPECT_EQ(c.lRegionSizeRatio, 100);
  EXPECT_EQ(c.lFeatureType, 1);
  // Exact values for a patch painted 200, 60, 60. The colour reported in lRGB is close to the
  // painted one but not equal to it (200, 62, 58), so these numbers pin the results of the
  // conversion and the range search.
  const int32_t centre[3] = {107, 199, 94}, low[3] = {99, 193, 88}, high[3] = {116, 206, 101}, rgb[3] = {200, 62, 58};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(c.lLCC[k], centre[k]) << k;
    EXPECT_EQ(c.lLCCRangeL[k], low[k]) << k;
    EXPECT_EQ(c.lLCCRangeH[k], high[k]) << k;
    EXPECT_EQ(c.lRGB[k], rgb[k]) << k;
  }
  // C1 over C2 in percent with integer division: 19900 / 94 gives 211.
  EXPECT_EQ(c.lC1C2Ratio, 199 * 100 / 94);
  EXPECT_EQ(d.remaining, 0);
  // Every pixel has changed from 255, analysed but without a colour, to 1, the lIndex of the only
  // record.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pic.pl.roi()[y * pic.pl.bpl + x], 1);
  EXPECT_EQ(d.coi[2].lInUse, 0);
}

// Splits a 24 x 16 picture into two flat halves of 192 pixels and checks whether they become one
// record or two, and whether two records share a group.
TEST(ColorDetect, TwoHalves) {
  struct Case {
    const char* name;
    int left[3], right[3];
    int count;
    // Runs only after the record count has been asserted, so a check may read slot 2 when its case
    // expects two colours.
    std::function<void(const Detected&)> check;
  };
  const Case cases[] = {
      {"red and blue",
       {200, 60, 60},
       {50, 70, 190},
       2,
       [](const Detected& d) {
         EXPECT_EQ(d.coi[1].lRegionSizeRatio, 50);
         EXPECT_EQ(d.coi[2].lRegionSizeRatio, 50);
         EXPECT_EQ(d.coi[1].lFeatureType, 1);
         EXPECT_EQ(d.coi[2].lFeatureType, 1);
         // Record 1 is the blue right half and record 2 the red left half: record numbers do not
         // follow the position in the picture.
         EXPECT_EQ(d.coi[1].lLCC[0], 104);
         EXPECT_EQ(d.coi[1].lLCC[1], 59);
         EXPECT_EQ(d.coi[1].lLCC[2], 104);
         // The same centre and ranges as in FlatRedPatch, so the blue neighbour must not shift the
         // statistics of the red.
         const int32_t centre[3] = {107, 199, 94}, low[3] = {99, 193, 88}, high[3] = {116, 206, 101};
         for (int k = 0; k < 3; ++k) {
           EXPECT_EQ(d.coi[2].lLCC[k], centre[k]);
           EXPECT_EQ(d.coi[2].lLCCRangeL[k], low[k]);
           EXPECT_EQ(d.coi[2].lLCCRangeH[k], high[k]);
         }
         // A record whose lColorIndex equals its own lIndex heads its group, so red and blue stay
         // separate groups.
         EXPECT_EQ(d.coi[2].lColorIndex, 2);
       }},
      {"two close reds", {200, 60, 60}, {205, 64, 62}, 1,
       [](const Detected& d) { EXPECT_EQ(d.coi[1].lRegionSizeRatio, 100); }},
      {"two grays",
       {128, 128, 128},
       {60, 60, 60},
       2,
       [](const Detected& d) {
         EXPECT_EQ(d.coi[1].lRegionSizeRatio, 50);
         EXPECT_EQ(d.coi[2].lRegionSizeRatio, 50);
         // The L centres stay apart, 129 and 61, although the two records form one group: joining
         // changes lColorIndex and lRGB but not lLCC.
         EXPECT_EQ(d.coi[1].lLCC[0], 129);
         EXPECT_EQ(d.coi[2].lLCC[0], 61);
         // One group: colour 2 joined colour 1 and took its colour, so only
         // one head of class 2 remains and both keep class 2.
         EXPECT_EQ(d.coi[2].lColorIndex, 1);
         EXPECT_EQ(d.coi[1].lFeatureType, 2);
         EXPECT_EQ(d.coi[2].lFeatureType, 2);
         // The colour of the lighter gray, expected in both records. Record 2 was painted 60, so
         // it can only show 130 by taking over the colour of its head.
         const int32_t rgb[3] = {130, 130, 128};
         for (int k = 0; k < 3; ++k) {
           EXPECT_EQ(d.coi[1].lRGB[k], rgb[k]);
           EXPECT_EQ(d.coi[2].lRGB[k], rgb[k]);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic(24, 16, [&](int x, int, uint8_t* p) {
      const int* v = x < 12 ? c.left : c.right;
      Fill(p, v[0], v[1], v[2]);
    });
    Detected d = Detect(pic.pl, pic.total);
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.count, c.count);
    c.check(d);
    // Every label in the ROI names a record by its number.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        const uint8_t v = pic.pl.roi()[y * pic.pl.bpl + x];
        // 255 marks a pixel that no colour claimed; it is no record number and is left out of the
        // lookup.
        if (v != 255) {
          ASSERT_NE(bgpFindCOIByIndex(d.coi, d.count, v), 0) << int(v);
        }
      }
  }
}

TEST(ColorDetect, NoColourAndRefusals) {
  Picture pic(16, 16, [](int, int, uint8_t* p) { Fill(p, 200, 60, 60); });
  // A minimum count of 0: no colour, analysed count unchanged.
  Detected d = Detect(pic.pl, pic.total, 0);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.remaining, 256);
  // A marking below the minimum count leaves the ROI unchanged.
  Detected big = Detect(pic.pl, pic.total, 300);
  // The picture has 256 pixels, so even a marking that covers it completely stays below the
  // minimum of 300.
  EXPECT_EQ(big.result, 1);
  EXPECT_EQ(big.count, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pic.pl.roi()[y * pic.pl.bpl + x], 255);

  // Starts at 7 so that the check for 0 below proves that a refused call resets the count.
  int32_t count = 7, total = 256;
  BGPCOIInfo coi[BGP_COI_SLOTS];
  const int lim[3] = {32, 16, 16}, half[3] = {8, 6, 6};
  // Refused because of the plane count of 2; the calls that succeed in these tests pass 3 for
  // colour or 1 for gray.
  EXPECT_EQ(bgpColorDetect(pic.pl.rgb(), pic.pl.lcc(), pic.pl.roi(), 2, 16, 16, pic.pl.bpl, pic.pl.bpl, 0.01, 0.002,
                           1.0f, 50, 5, 10, 100, 4, 6, 8, 4, 16, lim, half, 20, 4, 6, 2, &count, coi, &total),
            -2);
  EXPECT_EQ(count, 0);
  // One missing plane among three, here the middle one, is enough for a refusal.
  uint8_t* holes[3] = {pic.pl.rgb()[0], nullptr, pic.pl.rgb()[2]};
  EXPECT_EQ(bgpColorDetect(holes, pic.pl.lcc(), pic.pl.roi(), 3, 16, 16, pic.pl.bpl, pic.pl.bpl, 0.01, 0.002, 1.0f,
                           50, 5, 10, 100, 4, 6, 8, 4, 16, lim, half, 20, 4, 6, 2, &count, coi, &total),
            -2);
}

TEST(ColorDetect, ColourLimitAndGrayPage) {
  // Eight stripes of distinct colours: never more records than the limit.
  const int colours[8][3] = {{200, 40, 40},  {40, 200, 40},  {40, 40, 200},  {200, 200, 40},
                             {200, 40, 200}, {40, 200, 200}, {120, 120, 120}, {240, 240, 240}};
  // Each stripe is 8 x 32 = 256 pixels, 12.5 % of the picture. That is well above the minimum
  // count of 10 and the minimum ratio of 1, so the limit of 6 is what bounds the number of
  // records.
  Picture pic(64, 32, [&](int x, int, uint8_t* p) {
    const int* c = colours[x / 8];
    Fill(p, c[0], c[1], c[2]);
  });
  Detected d = Detect(pic.pl, pic.total, 10, 6, 1);
  ASSERT_EQ(d.result, 1);
  EXPECT_GE(d.count, 1);
  EXPECT_LE(d.count, 6);

  // Gray: C1 = C2 = 128, so every colour is neutral; two groups turn to 0.
  BgpPlanes g(40, 20);
  std::vector<uint8_t> src(40 * 20), mask(40 * 20, 255);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) src[y * 40 + x] = x < 20 ? 230 : 90;
  int32_t total = 0;
  ASSERT_EQ(bgpScaleToRGBLCC(src.data(), mask.data(), g.rgb(), g.lcc(), g.roi(), &total, 8, 1, 0, 40, 20, 40, 50, 50,
                             40, 20, 40, 50, 40, 20, g.bpl, g.bpl, 50, 0, 1, 1, 2, 80),
            1);
  Detected gd = Detect(g, total, 10, 6, 5, 1);
  ASSERT_EQ(gd.result, 1);
  ASSERT_GE(gd.count, 1);
  for (int k = 1; k <= gd.count; ++k) {
    EXPECT_EQ(gd.coi[k].lLCC[1], 128);
    EXPECT_EQ(gd.coi[k].lLCC[2], 128);
    // Equal C1 and C2 give 128 * 100 / 128 = 100.
    EXPECT_EQ(gd.coi[k].lC1C2Ratio, 100);
  }
  // Counts the groups by their heads. The expected class depends on this count, so the test holds
  // whether or not the two grays are joined: with two or more heads every record drops from class
  // 2 to 0, with one head the class stays 2, as in the two grays case of TwoHalves.
  int heads = 0;
  for (int k = 1; k <= gd.count; ++k) heads += gd.coi[k].lColorIndex == gd.coi[k].lIndex;
  for (int k = 1; k <= gd.count; ++k) EXPECT_EQ(gd.coi[k].lFeatureType, heads >= 2 ? 0 : 2);
}

TEST(ColorDetect, PruningMovesRecordsAndKeepsTheirNumbers) {
  // A large background, a small group and a third colour: the small group
  // leaves the list, the later colour moves down one slot and keeps its
  // number, and its ROI label still finds it.
  Picture pic(80, 40, [](int x, int y, uint8_t* p) {
    // 10 x 4 = 40 of 3200 pixels. That passes the minimum count of 10, so the patch can become a
    // colour at first, but 1.25 % is below the minimum ratio of 5. The red band has 30 % and the
    // background 68.75 %.
    if (x >= 70 && y < 4)
      Fill(p, 40, 40, 200);  // 1.25 %
    else if (x < 24)
      Fill(p, 200, 60, 60);
    else
      Fill(p, 235, 235, 225);
  });
  Detected d = Detect(pic.pl, pic.total, 10, 6, 5);
  ASSERT_EQ(d.result, 1);
  // The minimum ratio applies to a group's total, so the shares of the records with the same
  // lColorIndex are added before comparing. A single record may lie below 5.
  for (int k = 1; k <= d.count; ++k) {
    int area = 0;
    for (int j = 1; j <= d.count; ++j)
      if (d.coi[j].lColorIndex == d.coi[k].lColorIndex) area += d.coi[j].lRegionSizeRatio;
    EXPECT_GE(area, 5);
    EXPECT_EQ(bgpFindCOIByIndex(d.coi, d.count, d.coi[k].lIndex), k);
  }
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint8_t v = pic.pl.roi()[y * pic.pl.bpl + x];
      if (v == 255 || v == 0) continue;
      // A label is a record number and not a slot. Once pruning has moved records down the two
      // differ, so coi[v] could be the wrong record.
      const int slot = bgpFindCOIByIndex(d.coi, d.count, v);
      if (slot == 0) continue;  // a pruned colour
      const uint8_t l = pic.pl.lcc()[0][y * pic.pl.bpl + x];
      // The range includes its low end and excludes its high end, and one step of slack is allowed
      // on both sides: a range of 99 to 116 accepts 98 to 116. Only L is compared.
      EXPECT_GE(l, d.coi[slot].lLCCRangeL[0] - 1);
      EXPECT_LT(l, d.coi[slot].lLCCRangeH[0] + 1);
    }
}

// Checks bgpMarkTargetColor on one line of eight pixels: channel 0 rises from 100 to 107, and
// pixel 0 is excluded because its ROI value is 0.
TEST(MarkTargetColor, BoxRatioAndRestore) {
  BgpPlanes pl(8, 2);
  for (int x = 0; x < 8; ++x) {
    pl.rgb()[0][x] = uint8_t(100 + x);
    pl.rgb()[1][x] = 50;
    pl.rgb()[2][x] = uint8_t(x == 7 ? 0 : 100);
    pl.roi()[x] = x == 0 ? 0 : 255;
  }
  // 18 lines are the 2 of the picture plus a border of 8 above and below, and dst points past the
  // border as the planes do. The fill value 9 occurs nowhere in the ROI, so a pixel the call
  // failed to write would show.
  std::vector<uint8_t> dstBuf(size_t(pl.bpl) * 18, 9);
  uint8_t* dst = dstBuf.data() + 8 * pl.bpl + 8;
  // Selects channel 0 with centre 103, 2 below and 1 above, which gives 101 to 104 with both ends
  // included: pixels 1 to 4.
  BGPChannelBox box{0, {103, 0, 0}, {2, 0, 0}, {1, 0, 0}};
  int32_t count = -1;
  // Channel 0 within 101 .. 104, first line only (height 1).
  ASSERT_EQ(bgpMarkTargetColor(1, pl.rgb(), pl.roi(), dst, 255, &box, 0, 0, 0, 7, 8, 1, pl.bpl, pl.bpl, pl.bpl, 1,
                               &count),
            1);
  EXPECT_EQ(count, 4);
  // Pixels that do not match take their ROI value, 0 or 255, in place of the 9 that was in dst.
  const uint8_t expect[8] = {0, 7, 7, 7, 7, 255, 255, 255};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[x], expect[x]) << x;
  // Ratio: P1 x 100 / P2 = 50 for x < 7, 9999 at x = 7.
  box = BGPChannelBox{3, {100, 50, 50}, {10, 0, 100}, {10, 0, 100}};
  // The box accepts all eight pixels, so the ratio alone decides. 50 lies just on the lower edge
  // of 52 - 2 and passes; pixel 7 has P2 = 0 and fails with 9999. Without pixel 0, which the ROI
  // excludes, 6 remain.
  ASSERT_EQ(bgpMarkTargetColor(1, pl.rgb(), pl.roi(), dst, 255, &box, 1, 52, 2, 7, 8, 1, pl.bpl, pl.bpl, pl.bpl, 1,
                               &count),
            1);
  EXPECT_EQ(count, 6);
  // Too few: the destination comes back as it was, count 0.
  std::vector<uint8_t> before(dst, dst + 8);
  box = BGPChannelBox{0, {103, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  // Only pixel 3 has the value 103, one match against a minimum of 2. Its place in dst holds 7
  // from the call before and must still hold 7 afterwards, neither the new label 3 nor the ROI's
  // 255.
  ASSERT_EQ(bgpMarkTargetColor(0, pl.rgb(), pl.roi(), dst, 255, &box, 0, 0, 0, 3, 8, 1, pl.bpl, pl.bpl, pl.bpl, 2,
                               &count),
            1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), dst));
  // A selector of 4 is out of range and is refused, while 0 and 3 were accepted above.
  box.lSelect = 4;
  EXPECT_EQ(bgpMarkTargetColor(0, pl.rgb(), pl.roi(), dst, 255, &box, 0, 0, 0, 3, 8, 1, pl.bpl, pl.bpl, pl.bpl, 2,
                               &count),
            -2);
}

TEST(ColorMergeAreaRatio, ContactsAndBoundary) {
  // 1 1 2 / 1 1 2 / 0 3 3 inside a bordered mask.
  BgpPlanes pl(3, 3);
  const uint8_t v[9] = {1, 1, 2, 1, 1, 2, 0, 3, 3};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) pl.roi()[y * pl.bpl + x] = v[y * 3 + x];
  const int32_t list[1] = {2};
  int32_t contacts = -1, boundary = -1;
  ASSERT_EQ(bgpColorMergeAreaRatio(1, 1, list, pl.roi(), 3, 3, pl.bpl, &contacts, &boundary), 1);
  EXPECT_EQ(contacts, 2);  // (1, 0) and (1, 1) touch colour 2
  EXPECT_EQ(boundary, 2);  // 0 below (0, 1) is no boundary
  const int32_t both[2] = {2, 3};
  // Pixel (1, 1) has colour 2 on its right and colour 3 below and still counts once. Pixel (0, 1)
  // meets colour 3 only diagonally, and the result of 2 shows that diagonals are no contact.
  ASSERT_EQ(bgpColorMergeAreaRatio(1, 2, both, pl.roi(), 3, 3, pl.bpl, &contacts, &boundary), 1);
  EXPECT_EQ(contacts, 2);  // a pixel counts once
  EXPECT_EQ(boundary, 2);
  // With an empty list the boundary is 0 too, although the mask is the same one that gave 2
  // before.
  ASSERT_EQ(bgpColorMergeAreaRatio(1, 0, both, pl.roi(), 3, 3, pl.bpl, &contacts, &boundary), 1);
  EXPECT_EQ(contacts, 0);
  EXPECT_EQ(boundary, 0);
  EXPECT_EQ(bgpColorMergeAreaRatio(1, 2, both, nullptr, 3, 3, pl.bpl, &contacts, &boundary), -2);
}

TEST(SpareHelpers, TextureDilateAndMerge) {
  // A checkerboard of value 5 is textured; a solid block is not.
  BgpPlanes pl(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pl.roi()[y * pl.bpl + x] = ((x + y) & 1) ? 5 : 6;
  std::vector<uint8_t> out(64);
  int32_t textured = -1, count = -1;
  // 32 of the 64 pixels have the value 5. When the pattern is found textured they are written as
  // 9, and the others are copied unchanged: out[1] was 5, out[0] was 6.
  ASSERT_EQ(bgpCheckTexture(pl.roi(), out.data(), 5, 9, 8, 8, pl.bpl, 8, 0.5f, &textured, &count), 1);
  EXPECT_EQ(textured, 1);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[0], 6);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pl.roi()[y * pl.bpl + x] = 5;
  // The same value as one solid block is not textured, so the pixels keep their 5 in the output.
  ASSERT_EQ(bgpCheckTexture(pl.roi(), out.data(), 5, 9, 8, 8, pl.bpl, 8, 0.5f, &textured, &count), 1);
  EXPECT_EQ(textured, 0);
  EXPECT_EQ(out[9], 5);
  EXPECT_EQ(bgpCheckTexture(nullptr, out.data(), 5, 9, 8, 8, pl.bpl, 8, 0.5f, &textured, &count), -2);

  // Dilation of a target pixel into its 3 x 3 neighbours of the source value.
  pl.roi()[3 * pl.bpl + 3] = 7;
  std::vector<uint8_t> dil(64, 0);
  // Relies on the ROI still being solid 5 from the step before, with a single 7 at (3, 3). All 8
  // neighbours of that pixel therefore have the source value and are counted.
  ASSERT_EQ(bgpDilateTargetColor(pl.roi(), dil.data(), 5, 7, 8, 8, pl.bpl, 8, &count), 1);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(dil[2 * 8 + 2], 7);
  EXPECT_EQ(dil[4 * 8 + 4], 7);
  EXPECT_EQ(dil[3 * 8 + 3], 0);  // the target itself is not of the source value
  // Two pixels away from the target, so one call grows it by a single pixel only.
  EXPECT_EQ(dil[5 * 8 + 5], 0);

  BGPCOIInfo coi[BGP_COI_SLOTS];
  memset(coi, 0, sizeof(coi));
  // Records 1 and 2 have overlapping ranges, 90 to 111 and 100 to 117, and centres 8 apart; the
  // range of record 3 starts at 140, clear of record 1.
  for (int k = 0; k < 3; ++k) {
    coi[1].lLCC[k] = 100, coi[1].lLCCRangeL[k] = 90, coi[1].lLCCRangeH[k] = 111;
    coi[2].lLCC[k] = 108, coi[2].lLCCRangeL[k] = 100, coi[2].lLCCRangeH[k] = 117;
    coi[3].lLCC[k] = 150, coi[3].lLCCRangeL[k] = 140, coi[3].lLCCRangeH[k] = 161;
  }
  int32_t merge = -1, dist = -1;
  ASSERT_EQ(bgpColorMerge(1, 2, coi, 3, &merge, &dist, 0), 1);
  EXPECT_EQ(merge, 1);
  // Sum of the squared centre differences over the three channels: 8 * 8 = 64 for each.
  EXPECT_EQ(dist, 3 * 64);
  ASSERT_EQ(bgpColorMerge(1, 3, coi, 3, &merge, &dist, 0), 1);
  EXPECT_EQ(merge, 0);
  // Slot numbers run from 1 to the count, so 0 is refused here and 3 with a count of 2 below.
  EXPECT_EQ(bgpColorMerge(0, 3, coi, 3, &merge, &dist, 0), -2);
  EXPECT_EQ(bgpColorMerge(1, 3, coi, 2, &merge, &dist, 0), -2);
}

}  // namespace

namespace {

// Builds a record by hand for the pruning cases. lLCC[0] is set to ten times the number as a tag,
// which shows later whether the whole record was moved or only its number.
BGPCOIInfo Record(int index, int group, int ratio, int featureType) {
  BGPCOIInfo r;
  memset(&r, 0, sizeof(r));
  r.lInUse = 1;
  r.lIndex = index;
  r.lColorIndex = group;
  r.lRegionSizeRatio = ratio;
  r.lFeatureType = featureType;
  r.lLCC[0] = 10 * index;
  return r;
}

// Feeds hand-made lists to bgpPruneCOI, without any picture, and compares the list that remains
// slot by slot.
TEST(Pruning, SmallGroupsLeaveAndLaterRecordsMoveDown) {
  struct Case {
    const char* name;
    std::vector<BGPCOIInfo> records;  // slots 1 ..
    int minRatio;
    std::vector<int> keptIndex;      // lIndex per slot after pruning
    std::vector<int> keptType;
  };
  // In the first case group 2 totals 2 + 2 = 4, below 5. Its records are neighbours, so after the
  // first is removed the second sits in the slot just handled and must be examined as well; record
  // 4 ends in slot 2. In the second case 3 + 3 = 6 is enough. In the third, record 3 is no head
  // but loses its class with the two heads.
  const Case cases[] = {
      {"adjacent group members removed together",
       {Record(1, 1, 60, 1), Record(2, 2, 2, 1), Record(3, 2, 2, 1), Record(4, 4, 30, 1)},
       5,
       {1, 4},
       {1, 1}},
      {"a group large in total stays",
       {Record(1, 1, 60, 1), Record(2, 2, 3, 1), Record(3, 2, 3, 1)},
       5,
       {1, 2, 3},
       {1, 1, 1}},
      {"two neutral heads lose their class",
       {Record(1, 1, 60, 2), Record(2, 2, 30, 2), Record(3, 1, 10, 2)},
       5,
       {1, 2, 3},
       {0, 0, 0}},
      {"one neutral head keeps its class",
       {Record(1, 1, 60, 2), Record(2, 1, 30, 2), Record(3, 3, 1, 1)},
       5,
       {1, 2},
       {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BGPCOIInfo coi[BGP_COI_SLOTS];
    memset(coi, 0, sizeof(coi));
    // Shifted by one because slot 0 holds no record.
    for (size_t k = 0; k < c.records.size(); ++k) coi[k + 1] = c.records[k];
    const int count = bgpPruneCOI(coi, int(c.records.size()), c.minRatio);
    // Must stop the test on a mismatch, since the loop below indexes keptIndex and keptType up to
    // count.
    ASSERT_EQ(count, int(c.keptIndex.size()));
    for (int k = 1; k <= count; ++k) {
      EXPECT_EQ(coi[k].lIndex, c.keptIndex[k - 1]);
      EXPECT_EQ(coi[k].lLCC[0], 10 * c.keptIndex[k - 1]);  // fields travel with the record
      EXPECT_EQ(coi[k].lFeatureType, c.keptType[k - 1]);
      EXPECT_EQ(bgpFindCOIByIndex(coi, count, coi[k].lIndex), k);
    }
    // The slot after the last record must read as free, or a removed or moved record would leave a
    // stale copy behind: slot 3 in the first case.
    EXPECT_EQ(coi[count + 1].lInUse, 0);
  }
}

}  // namespace
