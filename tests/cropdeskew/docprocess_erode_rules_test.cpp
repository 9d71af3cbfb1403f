// Dark-rim erosion: the driver's colour analysis (mixed content, the
// threshold of the dominant colour, the automatic threshold) and the
// clean-up of a side's depth profile, each on lists and rims built to hit
// one rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "background/bgpcluster.h"
#include "cropdeskew/cdcerode.h"

namespace {

// ---- colour analysis ----

// A colour of the list: gray levels have their own value as luminance.
struct Colour {
  int r, g, b, c1c2, area;
};

std::vector<BGPCOIInfo> List(std::initializer_list<Colour> colours) {
  std::vector<BGPCOIInfo> list;
  for (const Colour& c : colours) {
    BGPCOIInfo e;
    memset(&e, 0, sizeof e);
    e.lInUse = 1;
    e.lRGB[0] = c.r, e.lRGB[1] = c.g, e.lRGB[2] = c.b;
    e.lC1C2Ratio = c.c1c2;
    e.lRegionSizeRatio = c.area;
    list.push_back(e);
  }
  return list;
}

Colour Gray(int v, int area, int c1c2 = 100) { return Colour{v, v, v, c1c2, area}; }

TEST(CdcErodeColours, MixedDocumentRules) {
  struct Case {
    const char* what;
    int small;
    std::vector<BGPCOIInfo> list;
    int mixed;
  } cases[] = {
      // Rule 1: four dark colours over 59 %: neutral black above 29 % decides.
      {"rule 1, neutral black 30 %", 0, List({Gray(40, 15), Gray(40, 15), Gray(80, 15), Gray(80, 15)}), 1},
      {"rule 1, neutral black 29 %", 0, List({Gray(40, 15), Gray(40, 14), Gray(80, 16), Gray(80, 15)}), 0},
      // Rule 2: fewer dark colours, neutral black above 59 %.
      {"rule 2, 60 %", 0, List({Gray(40, 60), Gray(250, 40)}), 1},
      {"rule 2, 59 %", 0, List({Gray(40, 59), Gray(250, 41)}), 0},
      {"rule 2, level 64 is not black", 0, List({Gray(64, 90), Gray(250, 10)}), 0},
      {"rule 2, a chromatic black is not neutral", 0, List({Gray(40, 60, 88), Gray(250, 40)}), 0},
      // Rule 3, normal page: more than five colours over 24 %.
      {"normal, six colours 30 %", 0,
       List({Gray(150, 5, 88), Gray(150, 5, 112), Gray(150, 5, 60), Gray(150, 5, 150), Gray(150, 5, 70),
             Gray(150, 5, 130), Gray(250, 70)}),
       1},
      // Six colours at 24 %: decided here (not mixed), rule 4 would say mixed.
      {"normal, six colours 24 %", 0,
       List({Gray(150, 4, 88), Gray(150, 4, 112), Gray(150, 4, 60), Gray(150, 4, 150), Gray(150, 4, 70),
             Gray(150, 4, 130), Gray(150, 76)}),
       0},
      {"normal, four colours and dark 60 %", 0,
       List({Gray(150, 10, 60), Gray(150, 10, 150), Gray(150, 10, 70), Gray(150, 10, 130), Gray(80, 20),
             Gray(250, 40)}),
       1},
      {"normal, four colours and dark 59 %", 0,
       List({Gray(150, 10, 60), Gray(150, 10, 150), Gray(150, 10, 70), Gray(150, 10, 130), Gray(80, 19),
             Gray(250, 41)}),
       0},
      // Rule 3, small page: more than two colours over 14 %; two with dark 25 %.
      {"small, three colours 15 %", 1, List({Gray(150, 5, 60), Gray(150, 5, 150), Gray(150, 5, 70), Gray(250, 85)}),
       1},
      {"small, three colours 14 %", 1, List({Gray(150, 5, 60), Gray(150, 5, 150), Gray(150, 4, 70), Gray(250, 86)}),
       0},
      {"normal, the same three colours", 0,
       List({Gray(150, 5, 60), Gray(150, 5, 150), Gray(150, 5, 70), Gray(250, 85)}), 0},
      {"small, two colours and dark 25 %", 1, List({Gray(150, 10, 60), Gray(150, 10, 150), Gray(80, 5), Gray(250, 75)}),
       1},
      {"small, two colours and dark 24 %", 1, List({Gray(150, 10, 60), Gray(150, 10, 150), Gray(80, 4), Gray(250, 76)}),
       0},
      // Rule 4: five colours that are neither paper nor black, over 34 %.
      {"rule 4, 35 %", 0,
       List({Gray(150, 7), Gray(140, 7), Gray(130, 7), Gray(120, 7), Gray(110, 7), Gray(250, 65)}), 1},
      {"rule 4, 34 %", 0,
       List({Gray(150, 7), Gray(140, 7), Gray(130, 7), Gray(120, 6), Gray(110, 7), Gray(250, 66)}), 0},
      {"rule 4, four others", 0, List({Gray(150, 20), Gray(140, 20), Gray(130, 20), Gray(120, 20), Gray(250, 20)}),
       0},
      {"rule 4, level 192 is paper", 0,
       List({Gray(150, 7), Gray(140, 7), Gray(130, 7), Gray(120, 7), Gray(192, 72)}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cdcErodeIsMixedDoc(c.list.data(), int(c.list.size()), c.small), c.mixed) << c.what;
  }
}

TEST(CdcErodeColours, ThresholdOfTheDominantColour) {
  struct Case {
    int r, g, b;     // colour 0
    int L, c1, c2;   // lower ends of its LCC range
    int threshold;   // -1: none set here
  } cases[] = {
      {200, 200, 200, 200, 128, 128, 130},  // Y1 200: x0.65 = 130; Y2 200 gives 190
      {200, 200, 200, 60, 128, 128, 130},   // Y2 60 <= 64: Y1 alone
      {200, 200, 200, 65, 128, 128, 62},    // Y2 65: x0.95 = 62 is lower
      {200, 200, 200, 64, 128, 128, 130},   // Y2 64 is not used
      {97, 97, 97, 0, 128, 128, 63},        // Y1 97 is above 96
      {96, 96, 96, 100, 128, 128, 95},      // Y1 96: Y2 100 alone
      {96, 96, 96, 64, 128, 128, -1},       // neither: no threshold here
      {245, 245, 245, 0, 128, 128, 159},    // 159.75 truncates to 159
      {246, 246, 246, 0, 128, 128, 160},
      {255, 255, 255, 255, 128, 128, 160},  // 166 is capped at 160
      {50, 50, 50, 100, 158, 98, 86},       // R' 150, G' 60, B' 90: Y2 90
      {50, 50, 50, 120, 255, 128, 137},     // R' 247, B' -7 taken as 0: Y2 144 (143 unclamped)
  };
  for (const auto& c : cases) {
    BGPCOIInfo e;
    memset(&e, 0, sizeof e);
    e.lRGB[0] = c.r, e.lRGB[1] = c.g, e.lRGB[2] = c.b;
    e.lLCCRangeL[0] = c.L, e.lLCCRangeL[1] = c.c1, e.lLCCRangeL[2] = c.c2;
    EXPECT_EQ(cdcErodeListThreshold(&e), c.threshold) << c.r << " " << c.L << " " << c.c1 << " " << c.c2;
  }
}

TEST(CdcErodeColours, AutomaticThresholdMapping) {
  struct Case {
    int found, t, threshold;  // -1: try the next attempt
  } cases[] = {
      {0, 120, -1}, {1, -5, -1}, {1, 91, -1}, {1, 92, 73},   // (92 + 20) x 0.65 = 72.8
      {1, 100, 78}, {1, 139, 103}, {1, 140, 104}, {1, 159, 104}, {1, 160, 104}, {1, 255, 104}, {1, 300, 104},
  };
  for (const auto& c : cases) EXPECT_EQ(cdcErodeAutoThresholdValue(c.found, c.t), c.threshold) << c.found << " " << c.t;
}

// ---- the depth profile of one side ----

// The top side of a gray page at 100 dpi with fill width 0.2 inch: F = Dp =
// 20, N1 = 1, C12x = C12a = 12, R14 = 14, S = 1, J = 4, W3 = 3, M2 = 2,
// L6 = 60, L1 = 100, K4 = 4. A column whose rim is p rows deep (1 <= p < 32)
// is detected at depth p + 1; the side is painted with the fill value, so a
// column's painted rows are its final depth + 1.
const int kRes = 100, kH = 80;

struct TopRun {
  int W;
  std::vector<uint8_t> img;
  explicit TopRun(const std::vector<int>& rim) : W(int(rim.size())), img(size_t(W) * kH, 240) {
    for (int x = 0; x < W; ++x)
      for (int y = 0; y < rim[size_t(x)]; ++y) img[size_t(y) * W + x] = 30;
  }
  int Run(int strong = 0, int mixed = 0) {
    static int TR[256], TG[256], TB[256], TCb[512], TCr[512];
    const int pos[4] = {0, 1, 2, 3}, fill[4] = {7, 7, 7, 0};
    return cdcErodeDarkBorderIndep(strong, 1, fill, 1, 0, nullptr, mixed, 0, img.data(), 1, pos, W, 1, 1, W, kH, 20,
                                   20, 1, 12, 12, TR, TG, TB, TCb, TCr, 11, 104, 8, 14, 1, 4, 3, 2, 60, 100, 1, 4, 4,
                                   20, 48, 2, 6);
  }
  int Painted(int x) const {
    int y = 0;
    while (y < kH && img[size_t(y) * W + x] == 7) ++y;
    return y;
  }
};

// A rim 10 rows deep (detected 11) with 8-row ends, so that the continuation
// profile stops at once on both ends.
std::vector<int> BaseRim(int W) {
  std::vector<int> rim(size_t(W), 10);
  rim.front() = rim.back() = 8;
  return rim;
}

TEST(CdcErodeProfile, CleanUpSteps) {
  struct Case {
    const char* what;
    int W;
    void (*shape)(std::vector<int>&);
    // expected painted rows: {first column, last column, rows}
    std::vector<std::vector<int>> want;
  } cases[] = {
      {"steady rim", 400, [](std::vector<int>&) {}, {{1, 398, 12}}},
      // A sawtooth rising by 3 (no bump opens) over 56 columns: the unsteady
      // stretch 99..158 takes the lowest depth around it and is set aside.
      {"wide unsteady stretch", 400,
       [](std::vector<int>& r) {
         for (int x = 100; x < 156; ++x) r[size_t(x)] = 10 + 3 * ((x - 100) % 7);
       },
       {{1, 398, 12}}},
      // A two-column spike between depths 11 and 15: interpolated to 12 and
      // 13, then the mean of five neighbours makes 199 12.
      {"bump between two levels", 400,
       [](std::vector<int>& r) {
         r[200] = r[201] = 30;
         for (int x = 202; x < 399; ++x) r[size_t(x)] = 14;
       },
       {{150, 198, 12}, {199, 200, 13}, {201, 201, 14}, {202, 202, 16}, {203, 398, 16}}},
      // A one-column dip to 7: the median of its neighbours fills it.
      {"one-column dip", 400, [](std::vector<int>& r) { r[250] = 6; }, {{1, 398, 12}}},
      // 30 columns deeper than the default depth (detected 33, capped at 32):
      // narrower than 0.6 inch, so brought to the level the mean of five
      // neighbours leaves on either side (19).
      {"narrow run above the default depth", 400,
       [](std::vector<int>& r) {
         for (int x = 150; x < 180; ++x) r[size_t(x)] = 40;
       },
       {{140, 147, 12}, {148, 148, 16}, {149, 180, 20}, {181, 181, 16}, {182, 398, 12}}},
      // 80 columns: wider than 0.6 inch, kept at the cap.
      {"wide run above the default depth", 400,
       [](std::vector<int>& r) {
         for (int x = 150; x < 230; ++x) r[size_t(x)] = 40;
       },
       {{140, 146, 12}, {151, 228, 33}, {233, 398, 12}}},
      // Pieces between rimless gaps: shorter than an inch they are dropped,
      // longer ones and those at the ends stay.
      {"short pieces", 500,
       [](std::vector<int>& r) {
         for (int x = 50; x < 80; ++x) r[size_t(x)] = 0;
         for (int x = 130; x < 160; ++x) r[size_t(x)] = 0;
         for (int x = 280; x < 320; ++x) r[size_t(x)] = 0;
       },
       {{1, 49, 12}, {50, 79, 0}, {80, 129, 0}, {130, 159, 0}, {160, 279, 12}, {280, 319, 0}, {320, 498, 12}}},
  };
  for (const auto& c : cases) {
    std::vector<int> rim = BaseRim(c.W);
    c.shape(rim);
    TopRun run(rim);
    ASSERT_EQ(run.Run(), 1) << c.what;
    for (const auto& w : c.want)
      for (int x = w[0]; x <= w[1]; ++x) ASSERT_EQ(run.Painted(x), w[2]) << c.what << ", column " << x;
  }
}

TEST(CdcErodeProfile, MixedDocumentSkipsDetectionUnlessStrong) {
  struct Case {
    int strong, mixed, painted;
  } cases[] = {{0, 0, 12}, {0, 1, 0}, {1, 1, 12}, {1, 0, 12}};
  for (const auto& c : cases) {
    TopRun run(BaseRim(400));
    ASSERT_EQ(run.Run(c.strong, c.mixed), 1);
    for (int x = 1; x < 399; ++x) ASSERT_EQ(run.Painted(x), c.painted) << c.strong << c.mixed << " column " << x;
  }
}

}  // namespace
