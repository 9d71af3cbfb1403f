// Mask operations, colour list and ROI marking: erosion and dilation shapes
// (and the two dilation halves against a plain reference, 1 and 8 threads),
// the colour-mode checks, the padding choice with its relabelling of the
// ROI, the largest-first colour list and the marking of a full-size mask.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "background/bgpmask.h"

namespace {

// These tests build small masks, colour records and label maps by hand, run one bgp operation on
// them and compare single pixels, counts or record slots with worked-out results. The operations
// return 1 on success and -2 for arguments they refuse. Colour records are handed over from slot 1
// on, with slot 0 left empty, while the list made by bgpSetColor starts at 0. Record and
// PaddingRun supply the inputs of the padding tests. Larger random masks check dilation against a
// plain reference under two thread counts.
struct Mask {
  int w, h, bpl;
  std::vector<uint8_t> v;
  // The default of 3 spare bytes per line makes bpl differ from the width, so code that confuses
  // the two hits wrong pixels.
  Mask(int width, int height, uint8_t fill, int pad = 3) : w(width), h(height), bpl(width + pad) {
    v.assign(size_t(bpl) * h, fill);
  }
  uint8_t& at(int x, int y) { return v[size_t(y) * bpl + x]; }
  uint8_t* p() { return v.data(); }
};

// Looks at the columns below w only, so fill values in the line padding are not counted.
int Count(Mask& m, uint8_t value) {
  int n = 0;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) n += m.at(x, y) == value;
  return n;
}

TEST(PatternErosion, BlockShrinksByOnePixelPerIteration) {
  // A 5 x 5 block loses one pixel on each side per pass: 25, 9, 1, then 0 pixels. One and two
  // passes also run with source and destination being the same mask.
  struct Case {
    int iterations, inPlace, expected;
  } cases[] = {{1, 0, 9}, {1, 1, 9}, {2, 0, 1}, {2, 1, 1}, {3, 0, 0}};
  for (const Case& c : cases) {
    // dst starts at 7, which is neither 0 nor 255, so a pixel that erosion fails to write cannot
    // pass for a set one.
    Mask src(15, 15, 0), dst(15, 15, 7);
    for (int y = 5; y < 10; ++y)
      for (int x = 5; x < 10; ++x) src.at(x, y) = 255;
    Mask& out = c.inPlace ? src : dst;
    ASSERT_EQ(bgpPatternErosion(src.p(), out.p(), 15, 15, src.bpl, out.bpl, 0, 255, c.iterations), 1);
    EXPECT_EQ(Count(out, 255), c.expected) << c.iterations << " " << c.inPlace;
    if (c.expected == 9) {
      // The block covers 5 to 9, so one pass leaves 6 to 8 and (6, 6) is its corner; after two
      // passes only the centre (7, 7) is left.
      EXPECT_EQ(out.at(6, 6), 255);
    }
    if (c.expected == 1) {
      EXPECT_EQ(out.at(7, 7), 255);
    }
  }
}

TEST(PatternErosion, FullMaskLosesOnlyItsFrameAndZeroIterationsCopy) {
  Mask all(12, 9, 255), out(12, 9, 1);
  ASSERT_EQ(bgpPatternErosion(all.p(), out.p(), 12, 9, all.bpl, out.bpl, 0, 255, 1), 1);
  // Pixels beyond the edge count as not set, so a full 12 x 9 mask loses its outermost rows and
  // columns.
  EXPECT_EQ(Count(out, 255), 10 * 7);
  EXPECT_EQ(out.at(0, 4), 0);
  EXPECT_EQ(out.at(11, 4), 0);
  Mask same(12, 9, 255);
  same.at(3, 3) = 0;
  const std::vector<uint8_t> before = same.v;
  ASSERT_EQ(bgpPatternErosion(same.p(), same.p(), 12, 9, same.bpl, same.bpl, 0, 255, 0), 1);
  // Compares the whole buffer, so the line padding must be unchanged as well.
  EXPECT_EQ(same.v, before);
  EXPECT_EQ(bgpPatternErosion(nullptr, out.p(), 12, 9, 15, 15, 0, 255, 1), -2);
  EXPECT_EQ(bgpPatternErosion(all.p(), out.p(), 0, 9, 15, 15, 0, 255, 1), -2);
}

TEST(CheckImageCOI, ModeCodesClearWhatDoesNotFit) {
  // The pairs sit on both sides of the range. Code 8 at 40 clears 40 but keeps 41, and keeps a
  // pixel with one channel at 200. Code 7 at 10 clears a channel spread of 9 and keeps 11. Code 4
  // at 20 keeps red leading by 140 and clears a lead of 10; codes 5 and 6 do the same for green
  // and blue.
  struct Case {
    int channels, code, range;
    uint8_t r, g, b;
    bool cleared;
  } cases[] = {
      {1, 8, 40, 40, 40, 40, true},      {1, 8, 40, 41, 41, 41, false},   {3, 8, 40, 40, 200, 40, false},
      {3, 8, 40, 40, 40, 40, true},      {3, 7, 10, 100, 105, 109, true}, {3, 7, 10, 100, 105, 111, false},
      {3, 4, 20, 200, 60, 60, false},    {3, 4, 20, 200, 190, 60, true},  {3, 5, 20, 60, 200, 60, false},
      {3, 6, 20, 60, 60, 200, false},    {3, 6, 20, 60, 190, 200, true},  {3, 3, 255, 0, 0, 0, false},
      {1, 4, 0, 90, 90, 90, true},  // a gray page has no channel that differs
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> px(size_t(c.channels) * 4);
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = &px[size_t(x) * c.channels];
      if (c.channels == 1) {
        p[0] = c.r;
      } else {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    }
    // No line padding here, because the call below passes a mask line length of 4.
    Mask m(4, 1, 255, 0);
    m.at(1, 0) = 0;  // already cleared: stays
    ASSERT_EQ(bgpCheckImageCOI(px.data(), m.p(), 8, c.channels, c.channels == 1 ? 0 : 1, 4, 1,
                               4 * c.channels, 4, 1, 4, c.code, 0, 255, c.range),
              1);
    EXPECT_EQ(m.at(0, 0), c.cleared ? 0 : 255) << c.code << " " << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(m.at(1, 0), 0);
  }
  uint8_t px[3] = {1, 2, 3};
  uint8_t m = 255;
  EXPECT_EQ(bgpCheckImageCOI(px, &m, 8, 3, 1, 1, 1, 3, 1, 1, 1, 9, 0, 255, 10), -2);
  EXPECT_EQ(bgpCheckImageCOI(px, &m, 8, 3, 1, 1, 1, 3, 1, 1, 1, 4, 0, 255, 256), -2);
  EXPECT_EQ(bgpCheckImageCOI(px, &m, 8, 3, 6, 1, 1, 3, 1, 1, 1, 4, 0, 255, 10), -2);
  // A null mask is accepted when its size is 0 x 0: there is nothing to do, and that is a success.
  EXPECT_EQ(bgpCheckImageCOI(px, nullptr, 8, 3, 1, 1, 1, 3, 0, 0, 0, 4, 0, 255, 10), 1);
}

TEST(MaskDilation, CrossOfOnePixelAndTheSeamOfTheTwoHalves) {
  Mask m(9, 9, 255);
  m.at(4, 4) = 0;
  ASSERT_EQ(bgpMaskDilation(m.p(), 9, 9, m.bpl, 0), 1);
  // The value that spreads is 0: the pixel and its four direct neighbours make 5, and the diagonal
  // ones stay 255.
  EXPECT_EQ(Count(m, 0), 5);
  EXPECT_EQ(m.at(4, 3), 0);
  EXPECT_EQ(m.at(3, 4), 0);
  EXPECT_EQ(m.at(3, 3), 255);

  // Random masks large enough for threads: against a plain dilation of a copy.
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    // 3 is the smallest height accepted, as the refusal of 2 below shows; 4 and 301 put the seam
    // between the halves at other rows, with even and odd heights.
    for (int h : {3, 4, 301}) {
      Mask r(400, h, 255);
      uint32_t seed = 99u + uint32_t(h);
      // Fills the line padding too, so zeros lie right behind the last column and a dilation that
      // reads past the width differs from the reference. The seed depends on the height only, so
      // both thread counts get the same mask.
      for (auto& b : r.v) {
        seed = seed * 1103515245u + 12345u;
        b = (seed >> 16) % 13 == 0 ? 0 : 255;
      }
      Mask ref = r;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < r.w; ++x) {
          // Neighbours are read from r and results written to ref; in a single buffer, new zeros
          // would spread again within the same pass.
          if (r.at(x, y) == 0) continue;
          const bool n = (x > 0 && r.at(x - 1, y) == 0) || (x + 1 < r.w && r.at(x + 1, y) == 0) ||
                         (y > 0 && r.at(x, y - 1) == 0) || (y + 1 < h && r.at(x, y + 1) == 0);
          if (n) ref.at(x, y) = 0;
        }
      ASSERT_EQ(bgpMaskDilation(r.p(), r.w, h, r.bpl, 0), 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < r.w; ++x) ASSERT_EQ(r.at(x, y), ref.at(x, y)) << x << "," << y << " h=" << h;
    }
  }
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(bgpMaskDilation(m.p(), 9, 2, m.bpl, 0), -2);
  // A line length of 8 is shorter than the width of 9 and is refused.
  EXPECT_EQ(bgpMaskDilation(m.p(), 9, 9, 8, 0), -2);
}

// Fields not set here stay zero, the colour ranges among them. The default RGB differs from the
// fill colour in PaddingRun, so a test can tell which of the two a record ended up with.
BGPCOIInfo Record(int index, int group, int ratio, int L, int r = 10, int g = 20, int b = 30) {
  BGPCOIInfo c;
  memset(&c, 0, sizeof c);
  c.lInUse = 1;
  c.lIndex = index;
  c.lColorIndex = group;
  c.lRegionSizeRatio = ratio;
  c.lLCC[0] = L;
  c.lLCC[1] = 128;
  c.lLCC[2] = 128;
  c.lRGB[0] = r, c.lRGB[1] = g, c.lRGB[2] = b;
  return c;
}

// Holds the state that bgpSetPaddingColor changes in place: records, count, strength and label
// map. A test has to set count itself after filling slots from 1 on.
struct PaddingRun {
  BGPCOIInfo coi[BGP_COI_SLOTS];
  int32_t count = 0, strength = 10;
  Mask roi{8, 2, 255, 0};
  int Run(int mode, int removeAll, int darkDrop, int padWithBG, int tone = 0) {
    // lim and steps work in pairs on the strength of 10: an area of 95 % passes 90 and gives 10 -
    // 4 = 6, 85 % passes only 80 and gives 8, and 60 % leaves 10.
    const int32_t fill[3] = {255, 250, 245}, triple[3] = {16, 4, 4}, lim[3] = {90, 80, 0}, steps[3] = {-4, -2, 0};
    return bgpSetPaddingColor(mode, removeAll, darkDrop, tone, padWithBG, fill, &count, coi, &strength, roi.p(),
                              roi.w, roi.h, roi.bpl, triple, 1, lim, steps);
  }
  PaddingRun() { memset(coi, 0, sizeof coi); }
};

TEST(SetPaddingColor, SnapStrengthFollowsTheAreaOfOneGroup) {
  // In the third case 60 and 30 belong to different groups; added up they would pass the limit of
  // 80, but no step is taken.
  struct Case {
    int ratios[2];
    int expected;
  } cases[] = {{{95, 0}, 6}, {{85, 0}, 8}, {{60, 30}, 10}, {{50, 0}, 10}};
  for (const Case& c : cases) {
    PaddingRun run;
    run.coi[1] = Record(1, 1, c.ratios[0], 200);
    run.count = 1;
    if (c.ratios[1]) run.coi[2] = Record(2, 2, c.ratios[1], 150), run.count = 2;
    ASSERT_EQ(run.Run(0, 0, 1, 0), 1);
    EXPECT_EQ(run.strength, c.expected) << c.ratios[0] << "/" << c.ratios[1];
  }
}

TEST(SetPaddingColor, ModeOneKeepsTheBestGroupRenumberedAndRelabelsOnce) {
  PaddingRun run;
  // Slot 1 holds number 2 (group 2, 30 %), slot 2 number 1 (group 1, 60 %):
  // renumbering the kept colour onto 1 must not take the other colour's pixels.
  run.coi[1] = Record(2, 2, 30, 150);
  run.coi[2] = Record(1, 1, 60, 200);
  run.count = 2;
  const uint8_t labels[8] = {1, 2, 1, 2, 0, 255, 1, 2};
  for (int y = 0; y < 2; ++y) memcpy(&run.roi.at(0, y), labels, 8);
  ASSERT_EQ(run.Run(1, 0, 1, 0), 1);
  ASSERT_EQ(run.count, 1);
  EXPECT_EQ(run.coi[1].lIndex, 1);
  EXPECT_EQ(run.coi[1].lColorIndex, 1);
  EXPECT_EQ(run.coi[1].lLCC[0], 200);
  // The kept record gives up its own colour (10, 20, 30) for the fill colour (255, 250, 245).
  EXPECT_EQ(run.coi[1].lRGB[0], 255);
  EXPECT_EQ(run.coi[1].lRGB[2], 245);
  // Pixels of the dropped colour 2 become 255, those of the kept colour 1 stay, and the values 0
  // and 255 are not touched.
  const uint8_t expected[8] = {1, 255, 1, 255, 0, 255, 1, 255};
  EXPECT_EQ(memcmp(&run.roi.at(0, 1), expected, 8), 0);
  EXPECT_EQ(run.coi[2].lInUse, 0);
}

TEST(SetPaddingColor, DarkDropRemoveAllAndTone) {
  {  // A dark colour with no bright companion leaves; its pixels become 255.
    PaddingRun run;
    run.coi[1] = Record(1, 1, 70, 220);
    run.coi[2] = Record(2, 2, 20, 40);
    run.coi[3] = Record(3, 1, 5, 50);  // dark, but its group has a bright record
    run.count = 3;
    run.roi.at(0, 0) = 2;
    run.roi.at(1, 0) = 3;
    ASSERT_EQ(run.Run(1, 1, 1, 1), 1);
    EXPECT_EQ(run.count, 2);
    EXPECT_EQ(run.roi.at(0, 0), 255);
    EXPECT_EQ(run.roi.at(1, 0), 3);
    // Remove-all with padding: every record takes the best group's colour.
    EXPECT_EQ(run.coi[1].lRGB[1], 20);
    EXPECT_EQ(run.coi[2].lRGB[1], 20);
    // The record from slot 3 moves up into the gap but keeps its number 3, so the ROI pixels
    // labelled 3 still refer to it.
    EXPECT_EQ(run.coi[2].lIndex, 3);
  }
  {
    PaddingRun run;
    run.coi[1] = Record(1, 1, 70, 200, 250, 100, 100);
    run.coi[2] = Record(2, 2, 20, 60, 100, 100, 100);
    run.count = 2;
    // With tone on, the record of lightness 200 is raised by 5 % (100 to 105) and the one of
    // lightness 60 lowered by 5 % (100 to 95).
    ASSERT_EQ(run.Run(0, 0, 1, 0, 1), 1);
    EXPECT_EQ(run.coi[1].lRGB[0], 255);  // 262 capped
    EXPECT_EQ(run.coi[1].lRGB[1], 105);
    EXPECT_EQ(run.coi[2].lRGB[0], 95);
  }
  PaddingRun none;
  // With no records the call succeeds and leaves the strength alone.
  EXPECT_EQ(none.Run(1, 0, 1, 0), 1);
  EXPECT_EQ(none.strength, 10);
  const int32_t fill[3] = {0, 0, 0}, lim[3] = {90, 80, 0}, steps[3] = {-4, -2, 0};
  // A count of 1 keeps this call apart from the empty case above, which succeeds.
  int32_t count = 1;
  EXPECT_EQ(bgpSetPaddingColor(0, 0, 0, 0, 0, fill, &count, none.coi, nullptr, nullptr, 8, 2, 8, nullptr, 1, lim,
                               steps),
            -2);
}

TEST(SetColor, LargestAreaFirstAndColourFromItsCentre) {
  BGPCOIInfo coi[BGP_COI_SLOTS];
  memset(coi, 0, sizeof coi);
  coi[1] = Record(1, 1, 30, 100);
  coi[2] = Record(2, 2, 50, 120);
  coi[3] = Record(3, 3, 50, 140);
  coi[3].lLCC[1] = 199, coi[3].lLCC[2] = 94, coi[3].lLCC[0] = 107;
  // Records 2 and 3 tie at 50 % and keep their slot order. A maximum of 2 cuts off the smallest,
  // and a maximum of 0 gives an empty list.
  struct Case {
    int max, count;
    int order[3];
  } cases[] = {{16, 3, {2, 3, 1}}, {2, 2, {2, 3, 0}}, {0, 0, {0, 0, 0}}};
  for (const Case& c : cases) {
    BGPCOIInfo list[16];
    memset(list, 0, sizeof list);
    // Starts at an impossible count, so the call has to write it even when the list is empty.
    int32_t n = -1;
    ASSERT_EQ(bgpSetColor(3, &n, c.max, coi, list), 1);
    ASSERT_EQ(n, c.count);
    for (int k = 0; k < c.count; ++k) EXPECT_EQ(list[k].lIndex, c.order[k]);
  }
  BGPCOIInfo list[3];
  int32_t n = 0;
  ASSERT_EQ(bgpSetColor(3, &n, 3, coi, list), 1);
  // Record 3 comes second in the list. Its RGB is recomputed from the centre (107, 199, 94) and
  // replaces the 10, 20, 30 that Record stored.
  EXPECT_EQ(list[1].lRGB[0], 200);
  EXPECT_EQ(list[1].lRGB[1], 62);
  EXPECT_EQ(list[1].lRGB[2], 58);
  n = 7;
  EXPECT_EQ(bgpSetColor(3, &n, 3, nullptr, list), -2);
  // The count is reset even though the call is refused, so a caller does not go on with the old 7.
  EXPECT_EQ(n, 0);
}

TEST(MarkROIColor, ForegroundTakesTheColourNumberOrUnassigned) {
  // A 4 x 2 ROI at 50 dpi over an 8 x 4 mask at 100 dpi.
  Mask roi(4, 2, 0, 0);
  const uint8_t r0[4] = {1, 2, 255, 0}, r1[4] = {3, 3, 255, 1};
  memcpy(&roi.at(0, 0), r0, 4);
  memcpy(&roi.at(0, 1), r1, 4);
  Mask mask(8, 4, 255, 2);
  // The only background pixel: the ROI holds colour 1 there, yet the mask must stay 0.
  mask.at(0, 0) = 0;
  ASSERT_EQ(bgpMarkROIColor(3, roi.p(), 4, 2, roi.bpl, 50, mask.p(), 8, 4, mask.bpl, 100), 1);
  // Mask column j reads ROI column (j + 1) / 2 (nearest, rounded).
  EXPECT_EQ(mask.at(0, 0), 0);
  EXPECT_EQ(mask.at(1, 0), 2);
  EXPECT_EQ(mask.at(2, 0), 2);
  EXPECT_EQ(mask.at(4, 1), 255);
  EXPECT_EQ(mask.at(6, 0), 255);  // ROI 0: the mask keeps its value
  EXPECT_EQ(mask.at(6, 1), 1);
  // Row 3 would read ROI row (3 + 1) / 2 = 2, which does not exist, so the last row is used.
  // Column 7 below is held to ROI column 3 in the same way.
  EXPECT_EQ(mask.at(0, 3), 3);
  EXPECT_EQ(mask.at(7, 3), 1);
  // With no colours the call succeeds at once, even with null pointers and zero sizes.
  EXPECT_EQ(bgpMarkROIColor(0, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0), 1);
  EXPECT_EQ(bgpMarkROIColor(1, roi.p(), 4, 2, roi.bpl, 0, mask.p(), 8, 4, mask.bpl, 100), -2);
}

TEST(MaskFillValue, RelabelsOnlyItsValue) {
  Mask src(5, 2, 3), dst(5, 2, 9);
  src.at(2, 1) = 4;
  ASSERT_EQ(bgpMaskFillValue(src.p(), dst.p(), 5, 2, src.bpl, dst.bpl, 3, 7), 1);
  // Nine of the ten source pixels are 3 and become 7. The tenth is 4, and there the destination
  // keeps its own 9 instead of taking the source value.
  EXPECT_EQ(Count(dst, 7), 9);
  EXPECT_EQ(dst.at(2, 1), 9);
  EXPECT_EQ(bgpMaskFillValue(src.p(), dst.p(), 5, 2, 4, dst.bpl, 3, 7), -2);
}

}  // namespace
