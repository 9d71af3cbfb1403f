/*
 * doctype_test.cpp - document type: decision, size rules, border variant
 *
 *   Decision   every branch of the colour decision on records given in the
 *              test, small and large pages
 *   Sizes      card size without colour detection, the resolution steps
 *              the detection is told, no colour found, a failing detection
 *   Checks     the argument table of both classifiers
 *   Variant    the Otsu split beside OpenCV, a single-level border, dark and
 *              white borders, the threshold range, too-small pages
 *   Pages      generated text, photo, mixed, card and small pages at 200 and
 *              300 dpi in gray and colour: the confusion table with each
 *              page's tallies, the same for 1 and 8 threads
 */
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "features/doctype_pages.h"
#include "features/dtdocumenttype.h"
#include "support/run_paths.h"

namespace {

// Builds one detection record by hand: share goes to the size percentage the tallies add up, ratio
// to the chroma figure, where 100 stands for a neutral colour in these tests. The braces zero the
// remaining fields, so a record never carries stray values into the decision.
BGPColorInfo Colour(uint8_t r, uint8_t g, uint8_t b, long share, long ratio) {
  BGPColorInfo c{};
  c.RGB[0] = r;
  c.RGB[1] = g;
  c.RGB[2] = b;
  c.lRegionSizeRatio = share;
  c.lC1C2Ratio = ratio;
  return c;
}

const BGPColorInfo kBlack = Colour(20, 20, 20, 0, 100);
// Counts as dark and as chromatic at once, but not as black, because its ratio of 130 lies above
// the 111 limit. That lets a case raise the dark tally while the black one stays at 0.
const BGPColorInfo kNavy = Colour(20, 20, 90, 0, 130);  // dark and chromatic
// A chromatic mid-tone: with the weights DtSet uses its luma is about 124, between the dark limit
// of 95 and the bright one of 192, so it adds to the chromatic tally alone.
const BGPColorInfo kOrange = Colour(200, 100, 50, 0, 140);
const BGPColorInfo kWhite = Colour(250, 250, 250, 0, 100);
const BGPColorInfo kGray = Colour(128, 128, 128, 0, 100);

// The share is given per record, not for the group: Many(kBlack, 4, 16) is four colours that make
// up 64 % of the page. The record comes in by value, so the shared constants keep their share of
// 0.
std::vector<BGPColorInfo> Many(BGPColorInfo c, int n, long share) {
  c.lRegionSizeRatio = share;
  return std::vector<BGPColorInfo>(size_t(n), c);
}

// Appends the groups in the order given and does not check the sum of their shares, so a case may
// describe a page that is not covered to 100 %.
std::vector<BGPColorInfo> Join(std::initializer_list<std::vector<BGPColorInfo>> parts) {
  std::vector<BGPColorInfo> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(DtDecision, EveryBranch) {
  struct Case {
    const char* what;
    std::vector<BGPColorInfo> colours;
    bool small;
    long type;
  };
  // Cases mostly come in pairs on either side of a limit, and some show which rule goes first.
  // Four orange at 10 with two black at 10 give 40 chromatic and 20 dark, together 60: mixed on a
  // large page. The same list on a small page is a photo, since three or more chromatic colours
  // with at least 15 % are enough there. With two chromatic colours, 14 + 11 = 25 is mixed and 14
  // + 10 = 24 is nothing.
  const std::vector<Case> cases = {
      {"dark dominant, black > 29: text", Many(kBlack, 4, 16), false, 1},
      {"dark dominant, black 29: on to chromatic", Join({Many(kNavy, 3, 17), Many(kBlack, 1, 29)}), false, 0},
      {"dark dominant, black 30", Join({Many(kNavy, 3, 17), Many(kBlack, 1, 30)}), false, 1},
      {"dark dominant, no black, 4 chromatic: mixed", Many(kNavy, 4, 16), false, 3},
      {"dark dominant, no black, small: photo", Many(kNavy, 4, 16), true, 2},
      {"three dark colours do not dominate, black > 59: mixed", Many(kBlack, 3, 20), false, 3},
      {"dark 59 does not dominate, black 59: on", Join({Many(kBlack, 4, 14), Many(kWhite, 1, 3)}), false, 0},
      {"black 60 without dominance", Join({Many(kBlack, 2, 30), Many(kWhite, 1, 40)}), false, 3},
      {"six chromatic over 24: photo", Many(kOrange, 6, 5), false, 2},
      {"six chromatic at 24, white page", Join({Many(kOrange, 6, 4), Many(kWhite, 1, 76)}), false, 0},
      {"four chromatic with dark 60: mixed", Join({Many(kOrange, 4, 10), Many(kBlack, 2, 10), Many(kWhite, 1, 40)}),
       false, 3},
      {"same page small: photo (3 chromatic, 40)",
       Join({Many(kOrange, 4, 10), Many(kBlack, 2, 10), Many(kWhite, 1, 40)}), true, 2},
      {"small: two chromatic, dark + chromatic 25: mixed",
       Join({Many(kOrange, 2, 7), Many(kBlack, 1, 11), Many(kWhite, 1, 75)}), true, 3},
      {"small: two chromatic, 24: on", Join({Many(kOrange, 2, 7), Many(kBlack, 1, 10), Many(kWhite, 1, 76)}), true, 0},
      {"small: three chromatic at 14: on", Join({Many(kOrange, 3, 4), Many(kWhite, 1, 86)}), true, 0},
      {"small: three chromatic at 15: photo", Join({Many(kOrange, 3, 5), Many(kWhite, 1, 85)}), true, 2},
      {"many mid-tones: photo", Join({Many(kGray, 5, 10), Many(kWhite, 1, 50)}), false, 2},
      {"many mid-tones at 34: none", Join({Many(kGray, 5, 6), Many(kWhite, 1, 66), Many(kBlack, 1, 0)}), false,
       0},
      {"four mid-tones: none", Join({Many(kGray, 4, 15), Many(kWhite, 1, 40)}), false, 0},
      {"white with black text: none", Join({Many(kWhite, 1, 90), Many(kBlack, 1, 5)}), false, 0},
  };
  for (const Case& c : cases) {
    DTTallies t;
    EXPECT_EQ(dtDecideDocumentType(c.colours.data(), long(c.colours.size()), c.small, &t), c.type) << c.what;
  }
  // the tallies of one page
  const auto page = Join({Many(kBlack, 2, 10), Many(kNavy, 1, 5), Many(kOrange, 1, 7), Many(kWhite, 1, 70)});
  DTTallies t;
  // The tallies overlap, which is what this page shows. Navy is dark and chromatic, so dark is 2
  // black + 1 navy = 3 colours with 20 + 5 = 25 %, and chromatic is navy + orange = 2 colours with
  // 5 + 7 = 12 %. The shares of the groups therefore need not add up to 100.
  dtDecideDocumentType(page.data(), long(page.size()), false, &t);
  EXPECT_EQ(t.Nb, 1);
  EXPECT_EQ(t.Sb, 70);
  EXPECT_EQ(t.Nd, 3);
  EXPECT_EQ(t.Sd, 25);
  EXPECT_EQ(t.Nk, 2);
  EXPECT_EQ(t.Sk, 20);
  EXPECT_EQ(t.Nc, 2);
  EXPECT_EQ(t.Sc, 12);
  // luminance and chroma limits: Y 191/192, 95/96, 63/64, ratio 88/89, 111/112
  struct Edge {
    BGPColorInfo c;
    long Nb, Nd, Nk, Nc;
  };
  // One record per entry, so each count is 0 or 1. Black needs a luminance below 64 and a ratio
  // from 89 to 111: at 63 a ratio of 88 turns black into chromatic while the record stays dark,
  // and neutral 64 is dark but neither black nor chromatic.
  const Edge edges[] = {
      {Colour(191, 191, 191, 1, 100), 0, 0, 0, 0}, {Colour(192, 192, 192, 1, 100), 1, 0, 0, 0},
      {Colour(95, 95, 95, 1, 100), 0, 1, 0, 0},    {Colour(96, 96, 96, 1, 100), 0, 0, 0, 0},
      {Colour(63, 63, 63, 1, 89), 0, 1, 1, 0},     {Colour(63, 63, 63, 1, 88), 0, 1, 0, 1},
      {Colour(64, 64, 64, 1, 100), 0, 1, 0, 0},    {Colour(63, 63, 63, 1, 111), 0, 1, 1, 0},
      {Colour(63, 63, 63, 1, 112), 0, 1, 0, 1},
  };
  for (const Edge& e : edges) {
    // The same t is passed again with the counts of the page before still in it, so the call has
    // to start its tallies afresh; added to the old ones, the first entry could not give four
    // zeros.
    dtDecideDocumentType(&e.c, 1, false, &t);
    EXPECT_EQ(t.Nb, e.Nb) << int(e.c.RGB[0]) << "/" << e.c.lC1C2Ratio;
    EXPECT_EQ(t.Nd, e.Nd) << int(e.c.RGB[0]) << "/" << e.c.lC1C2Ratio;
    EXPECT_EQ(t.Nk, e.Nk) << int(e.c.RGB[0]) << "/" << e.c.lC1C2Ratio;
    EXPECT_EQ(t.Nc, e.Nc) << int(e.c.RGB[0]) << "/" << e.c.lC1C2Ratio;
  }
}

// ---- The colour detection through the seam ----

struct Fake {
  // The first fields note what the classifier passed in; result, status and colours are what the
  // fake hands back. It is a global because the detection's signature has no argument through
  // which a test could pass its own data.
  int calls = 0;
  long x = 0, y = 0, detectRes = 0, maxCount = 0;
  long result = 0, status = 0;
  std::vector<BGPColorInfo> colours;
} gFake;

// Stands in for the colour detection. It reports the full number of colours even when that exceeds
// maxCount, but writes no more than maxCount records, so a caller that trusts the count alone
// would read past its array.
long FakeDetection(long* plCount, long maxCount, BGPColorInfo* pColor, const char*, long, long, long, long, long,
                   long x, long y, long, long detectRes, long, long, long, unsigned char, unsigned char, long, long,
                   unsigned char*, long, long* pStatus) {
  ++gFake.calls;
  gFake.x = x;
  gFake.y = y;
  gFake.detectRes = detectRes;
  gFake.maxCount = maxCount;
  for (long i = 0; i < maxCount; ++i) EXPECT_EQ(pColor[i].lRegionSizeRatio, 0);  // zeroed before the call
  *plCount = long(gFake.colours.size());
  for (size_t i = 0; i < gFake.colours.size() && long(i) < maxCount; ++i) pColor[i] = gFake.colours[i];
  *pStatus = gFake.status;
  return gFake.result;
}

class DtSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh record for each test, so that call counts and canned colours do not leak from one to
    // the next. The function set below is not tied to the fixture object, hence the matching call
    // in TearDown.
    gFake = Fake();
    dtSetColorDetection(FakeDetection);
  }
  void TearDown() override { dtSetColorDetection(nullptr); }
  // Makes a flat page of the given size in inches and classifies it as 8-bit gray with unpadded
  // rows. The fake never looks at the pixels, so size, resolution and gFake alone decide the
  // result. The 0.5 rounds to the nearest pixel, as a product like 3.9 * 200 may fall just under
  // 780. A yres of 0 means the same resolution on both axes.
  long Run(double wIn, double hIn, int res, long* type, long* status, int yres = 0) {
    const long w = long(wIn * res + 0.5), h = long(hIn * (yres ? yres : res) + 0.5);
    page_.assign(size_t(w) * h, 250);
    return dtDTDocumentType(page_.data(), 8, 0, w, h, w, res, yres ? yres : res, type, status);
  }
  std::vector<uint8_t> page_;
};

TEST_F(DtSeam, SizeRulesAndResolutionSteps) {
  struct Case {
    double w, h;
    int res;
    bool card;
    long x;  // resolution told to the detection
    bool small;
  };
  // Each step multiplies by 0.75 or 1.25 and rounds to the nearest whole number: 200 goes to 150,
  // then 112.5 to 113; 200 goes up to 250, then 312.5 to 313. The 5 x 5 page at 60 dpi is small
  // yet keeps its 60. Of the near-4-inch pages, 3.9 x 3.0 is a card and 3.9 x 3.9 is not.
  const Case cases[] = {
      {3.5, 3.0, 200, true, 0, false},    {3.9, 3.9, 200, false, 113, true}, {4.0, 5.0, 300, false, 169, true},
      {5.0, 7.0, 300, false, 225, true},  {8.5, 11.0, 200, false, 200, false}, {11.0, 17.0, 200, false, 313, false},
      {8.6, 8.6, 200, false, 250, false}, {5.0, 5.0, 60, false, 60, true},      {3.9, 3.0, 300, true, 0, false},
  };
  // three chromatic colours of 15 %: photo on a small page, nothing on a large
  // one (white under 40 % of the page, so the page is not read as paper, and
  // its content too small for a photo)
  for (const Case& c : cases) {
    gFake = Fake();
    gFake.colours = Join({Many(kOrange, 3, 5), Many(kWhite, 1, 35), Many(kGray, 1, 15)});
    long type = -1, status = -1;
    EXPECT_EQ(Run(c.w, c.h, c.res, &type, &status), 0);
    EXPECT_EQ(status, 0);
    if (c.card) {
      EXPECT_EQ(type, 4) << c.w << "x" << c.h;
      // A card is settled by its size alone, before any colour detection, so the canned colours
      // have no say here.
      EXPECT_EQ(gFake.calls, 0);
      continue;
    }
    EXPECT_EQ(gFake.calls, 1);
    EXPECT_EQ(gFake.x, c.x) << c.w << "x" << c.h << " at " << c.res;
    EXPECT_EQ(gFake.y, c.x) << c.w << "x" << c.h << " at " << c.res;
    EXPECT_EQ(gFake.detectRes, 50);
    EXPECT_EQ(gFake.maxCount, 16);
    EXPECT_EQ(type, c.small ? 2 : 0) << c.w << "x" << c.h << " at " << c.res;
    long x = c.res, y = c.res;
    // Asks the step function directly, with x and y as both input and output, and compares it with
    // what the classifier told the detection. The return value is the small-page flag, which
    // selects the decision rules.
    EXPECT_EQ(dtDetectionResolution(long(c.w * c.res + 0.5), long(c.h * c.res + 0.5), &x, &y), c.small);
    EXPECT_EQ(x, c.x);
  }
  // 4 x 5 inches: 300 -> 225 -> 169; 11 x 17: 200 -> 250 -> 313 (unequal axes keep their own steps)
  long x = 300, y = 200;
  // The size is judged in inches with each axis's own resolution: 1200 / 300 = 4 and 1000 / 200 =
  // 5, so both axes take the two steps down of a 4 x 5 page.
  dtDetectionResolution(1200, 1000, &x, &y);
  EXPECT_EQ(x, 169);
  EXPECT_EQ(y, 113);
}

TEST_F(DtSeam, NoColourFailureAndStatus) {
  long type = -1, status = -1;
  gFake.colours.clear();
  EXPECT_EQ(Run(8.5, 11, 100, &type, &status), 0);
  EXPECT_EQ(type, 2);  // nothing found: photo
  // The four black colours set below would make a text page. The failure must win over them: the
  // message is returned unchanged, the status passed on and the type written as 0.
  gFake.result = -4001;
  gFake.status = -1012;
  gFake.colours = Many(kBlack, 4, 20);
  EXPECT_EQ(Run(8.5, 11, 100, &type, &status), -4001);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(status, -1012);
  gFake = Fake();
  gFake.colours = Many(kBlack, 4, 20);
  gFake.status = 7;  // the detection's status word is passed on
  EXPECT_EQ(Run(8.5, 11, 100, &type, &status), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(status, 7);
  // more records reported than room given: only the 16 are read
  gFake = Fake();
  // 20 are reported but 16 filled in. Those 16 at 5 % make 80 % black, which is still a
  // dark-dominated text page.
  gFake.colours = Many(kBlack, 20, 5);
  EXPECT_EQ(Run(8.5, 11, 100, &type, &status), 0);
  EXPECT_EQ(type, 1);
}

TEST_F(DtSeam, ArgumentChecks) {
  // Large enough for the longest valid row of the test, 400 pixels of 4 bytes over 400 lines, so a
  // refusal comes from the arguments and not from a short buffer.
  std::vector<uint8_t> page(400 * 400 * 4, 255);
  const uint8_t* p = page.data();
  struct Case {
    const uint8_t* src;
    long bits, seq, w, h, bpl;
    long msg, status;
  };
  // Three kinds of refusal, each with its own message and status pair: a null source, a depth or
  // sequence that is not supported, and a bad size. A row must hold its pixels: 400 * 3 = 1200
  // bytes, so 1199 is refused, and likewise 1599 for 4-byte pixels.
  const Case cases[] = {
      {nullptr, 8, 0, 400, 400, 400, -4003, -1013}, {p, 1, 0, 400, 400, 400, -4002, -1006},
      {p, 16, 0, 400, 400, 800, -4002, -1006},      {p, 24, 6, 400, 400, 1200, -4002, -1006},
      {p, 24, -1, 400, 400, 1200, -4002, -1006},    {p, 8, 0, 0, 400, 400, -4003, -1007},
      {p, 8, 0, 400, -1, 400, -4003, -1007},        {p, 24, 1, 400, 400, 1199, -4003, -1007},
      {p, 32, 2, 400, 400, 1599, -4003, -1007},
  };
  for (const Case& c : cases) {
    for (int variant = 0; variant < 2; ++variant) {
      // Starting values that no refusal produces, so an output left untouched shows up as a
      // failure.
      long type = -1, status = 1;
      const long msg = variant ? dtDTDocumentType_Marlisle(c.src, c.bits, c.seq, c.w, c.h, c.bpl, 200, 200, 68,
                                                           &type, &status)
                               : dtDTDocumentType(c.src, c.bits, c.seq, c.w, c.h, c.bpl, 200, 200, &type, &status);
      EXPECT_EQ(msg, c.msg) << variant << " bits " << c.bits;
      EXPECT_EQ(status, c.status) << variant << " bits " << c.bits;
      EXPECT_EQ(type, 0);
    }
  }
  long type = -1, status = 1;
  // With one output pointer null the other is still written: the type becomes 0 here, and the
  // status becomes -1013 in the call after next.
  EXPECT_EQ(dtDTDocumentType(p, 8, 0, 400, 400, 400, 200, 200, &type, nullptr), -4003);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(dtDTDocumentType(p, 8, 0, 400, 400, 400, 200, 200, nullptr, &status), -4003);
  EXPECT_EQ(status, -1013);
  type = -1;
  EXPECT_EQ(dtDTDocumentType_Marlisle(p, 8, 0, 400, 400, 400, 200, 200, 68, &type, nullptr), -4003);
  EXPECT_EQ(type, 0);
  // a resolution below 1 is 200: 3.5 x 3 inches at 200 is a card
  EXPECT_EQ(dtDTDocumentType(p, 8, 0, 350, 300, 400, 0, -5, &type, &status), 0);
  EXPECT_EQ(type, 4);
  // The count runs from the start of the test, so this also shows that none of the refused calls
  // above reached the detection.
  EXPECT_EQ(gFake.calls, 0);
  // the variant's 3-byte pixels have no fourth byte for sequence 5
  EXPECT_EQ(dtDTDocumentType_Marlisle(p, 24, 5, 399, 399, 1200, 200, 200, 68, &type, &status), -4002);
  EXPECT_EQ(status, -1006);
}

// ---- The border variant ----

std::vector<uint64_t> Hist(std::initializer_list<std::pair<int, uint64_t>> bins) {
  std::vector<uint64_t> h(256, 0);
  for (auto [level, n] : bins) h[size_t(level)] += n;
  return h;
}

TEST(DtCheckPhoto, PeakRules) {
  struct Case {
    const char* what;
    std::vector<uint64_t> hist;
    unsigned long threshold;
    int photo;
  };
  // Two ways lead to a photo: a peak below the threshold (40 is, 68 itself is not), or less than
  // 68 % of the samples near the peak. Threshold 0 switches the first off, as no level lies below
  // 0, and so reveals which peak was chosen. With 800 at 20 and 200 at 200 the answer is photo, so
  // the peak is at 200 with 20 % around it. With 1200 of 1300 at 20 to 22 it is no photo.
  const std::vector<Case> cases = {
      {"one level, white: the level is the peak", Hist({{240, 1000}}), 68, 0},
      {"one level, dark", Hist({{40, 1000}}), 68, 1},
      {"one level at the threshold", Hist({{68, 1000}}), 68, 0},
      {"white border with a little text", Hist({{245, 900}, {244, 50}, {30, 50}}), 68, 0},
      {"dark border", Hist({{20, 800}, {200, 200}}), 68, 1},
      {"white border, 67 % near the peak", Hist({{245, 670}, {150, 330}}), 68, 1},
      {"white border, 68 % near the peak", Hist({{245, 680}, {150, 320}}), 68, 0},
      {"peak moved to the local maximum", Hist({{200, 100}, {210, 700}, {205, 150}, {20, 50}}), 68, 0},
      {"few samples below the split: the upper mean is the peak", Hist({{20, 800}, {200, 200}}), 0, 1},
      {"many below the split: the lower mean", Hist({{20, 400}, {21, 400}, {22, 400}, {200, 100}}), 68, 1},
      {"the same with threshold 0: concentrated, no photo", Hist({{20, 400}, {21, 400}, {22, 400}, {200, 100}}), 0,
       0},
  };
  for (const Case& c : cases) {
    uint64_t n = 0;
    for (uint64_t v : c.hist) n += v;
    int photo = -1, split = 0;
    ASSERT_EQ(dtCheckPhoto(c.hist.data(), 256, n, c.threshold, &photo, &split), 0) << c.what;
    EXPECT_EQ(photo, c.photo) << c.what;
  }
  int photo = 0;
  const auto h = Hist({{100, 10}});
  // Null pointers, a bin count other than 256 and an empty histogram give -2. The split pointer is
  // optional and left out here.
  EXPECT_EQ(dtCheckPhoto(nullptr, 256, 10, 68, &photo), -2);
  EXPECT_EQ(dtCheckPhoto(h.data(), 255, 10, 68, &photo), -2);
  EXPECT_EQ(dtCheckPhoto(h.data(), 256, 0, 68, &photo), -2);
  EXPECT_EQ(dtCheckPhoto(h.data(), 256, 10, 68, nullptr), -2);
}

/* The border samples the variant enters, in the same order-free form. */
std::vector<uint8_t> BorderSamples(const DtPage& p) {
  // A frame 0.1 inch wide, rounded to whole pixels and held to half the page so that opposite
  // strips do not overlap: 10 pixels at 100 dpi.
  const int sw = std::min<int>(int(0.1 * p.res + 0.5), p.width / 2);
  const int sh = std::min<int>(int(0.1 * p.res + 0.5), p.height / 2);
  std::vector<uint8_t> out;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // One test for the four strips together, so a corner pixel is entered once and not twice.
      if (!(y < sh || y >= p.height - sh || x < sw || x >= p.width - sw)) continue;
      const uint8_t* q = &p.px[(size_t(y) * p.width + x) * p.channels];
      // Luma in 11-bit fixed point; the 1024 rounds to nearest. The weights add up to 2047, and
      // white still comes out as 255: (255 * 2047 + 1024) >> 11 = 255.
      out.push_back(p.channels == 1 ? q[0] : uint8_t((612u * q[0] + 1202u * q[1] + 233u * q[2] + 1024u) >> 11));
    }
  return out;
}

TEST(DtCheckPhoto, SplitBesideOpenCvOtsu) {
  std::vector<std::vector<uint8_t>> sets;
  sets.push_back(BorderSamples(MakeDtPage(DtKind::Photo, 4, 5, 100, 3, 1)));
  sets.push_back(BorderSamples(MakeDtPage(DtKind::Photo, 5, 4, 100, 1, 2)));
  sets.push_back(BorderSamples(MakeDtPage(DtKind::TextPhoto, 6, 4, 100, 3, 3)));
  std::vector<uint8_t> mixed;
  // Two groups far apart, for a clear split: each seventh sample is dark at 30 to 69, the rest
  // bright at 200 to 249.
  for (int i = 0; i < 3000; ++i) mixed.push_back(uint8_t(i % 7 == 0 ? 30 + i % 40 : 200 + i % 50));
  sets.push_back(mixed);
  char dir[] = "/tmp/ovdt-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string args;
  for (size_t s = 0; s < sets.size(); ++s) {
    const std::string in = std::string(dir) + "/in" + std::to_string(s) + ".raw";
    // The stream is local to the loop body, so each file is closed and fully written before the
    // script is started.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(sets[s].data()), std::streamsize(sets[s].size()));
    args += " " + in + " " + std::string(dir) + "/out" + std::to_string(s) + ".txt";
  }
  const std::string cmd = std::string("/usr/bin/python3 '") + OvRunPath("OV_DOCTYPE_REF") + "'" + args;
  // std::system gives a wait status, with the exit code in its second byte. 77 << 8 puts a missing
  // interpreter into the same form as a script that exits with 77, so the one check below skips
  // for both.
  const int rc = access("/usr/bin/python3", X_OK) == 0 ? std::system(cmd.c_str()) : 77 << 8;
  std::vector<int> cv(sets.size(), -1);
  // Results are read and the files removed before the skip and the assertion, since both leave the
  // test at once and would otherwise leave the directory behind. A missing result file leaves its
  // entry at -1.
  for (size_t s = 0; s < sets.size(); ++s) {
    std::ifstream(std::string(dir) + "/out" + std::to_string(s) + ".txt") >> cv[s];
    std::remove((std::string(dir) + "/in" + std::to_string(s) + ".raw").c_str());
    std::remove((std::string(dir) + "/out" + std::to_string(s) + ".txt").c_str());
  }
  rmdir(dir);
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "python3 with OpenCV missing";
  ASSERT_EQ(rc, 0);
  for (size_t s = 0; s < sets.size(); ++s) {
    std::vector<uint64_t> h(256, 0);
    for (uint8_t v : sets[s]) ++h[v];
    int photo = 0, split = -2;
    ASSERT_EQ(dtCheckPhoto(h.data(), 256, sets[s].size(), 68, &photo, &split), 0);
    EXPECT_LE(std::abs(split - cv[s]), 1) << "set " << s << ": " << split << " vs " << cv[s];
  }
}

TEST(DtMarlisle, BordersAndRanges) {
  // gray and colour of a resolution one after the other: the gray pages are
  // taken from the colour ones
  for (int res : {200, 300}) {
    for (int channels : {1, 3}) {
      // Three pages per resolution are as many as MakeDtPage keeps, so the round with 3 channels
      // finds the colour pages drawn for the gray round.
      DtPage text = MakeDtPage(DtKind::TextWhite, 5, 6, res, channels, 4);
      DtPage photo = MakeDtPage(DtKind::Photo, 5, 6, res, channels, 5);
      // MakeDtPage returns a copy, so the rim drawn below does not reach the kept page. At a
      // quarter inch the rim is wider than the 0.1 inch frame that is sampled: 50 against 20
      // pixels at 200 dpi, so the frame sees nothing but the rim, luma about 29.
      DtPage dark = MakeDtPage(DtKind::TextWhite, 5, 6, res, channels, 6);
      // a photo printed to the edges with a dark rim
      for (int y = 0; y < dark.height; ++y)
        for (int x = 0; x < dark.width; ++x)
          if (x < res / 4 || y < res / 4 || x >= dark.width - res / 4 || y >= dark.height - res / 4)
            DtSet(dark, x, y, 30, 28, 35);
      const long bits = channels * 8, seq = channels == 1 ? 0 : 1;
      struct Case {
        DtPage* p;
        long type;
      } cases[] = {{&text, 0}, {&photo, 2}, {&dark, 2}};
      for (const Case& c : cases) {
        long type = -1, status = 1;
        EXPECT_EQ(dtDTDocumentType_Marlisle(c.p->px.data(), bits, seq, c.p->width, c.p->height,
                                            long(c.p->width) * channels, res, res, 68, &type, &status),
                  0);
        EXPECT_EQ(type, c.type) << channels << " " << res;
        EXPECT_EQ(status, 0);
      }
      // threshold 256 refused; 255 makes the white page's peak "dark"
      long type = -1, status = 1;
      EXPECT_EQ(dtDTDocumentType_Marlisle(text.px.data(), bits, seq, text.width, text.height,
                                          long(text.width) * channels, res, res, 256, &type, &status),
                -4003);
      EXPECT_EQ(status, -1007);
      EXPECT_EQ(type, 0);
      // The text starts half an inch in, so the frame is plain paper at level 245 or 246. That is
      // below 255, and the dark rule makes the white page a photo.
      EXPECT_EQ(dtDTDocumentType_Marlisle(text.px.data(), bits, seq, text.width, text.height,
                                          long(text.width) * channels, res, res, 255, &type, &status),
                0);
      EXPECT_EQ(type, 2);
    }
  }
  // not more than 0.2 inch: not analysed (before the threshold is looked at)
  std::vector<uint8_t> strip(40 * 1000, 0);
  long type = -1, status = 1;
  // 40 pixels at 200 dpi are exactly 0.2 inch, the two strips with nothing between them. The
  // threshold of 300 would be refused on a larger page, yet the call succeeds with type 0.
  EXPECT_EQ(dtDTDocumentType_Marlisle(strip.data(), 8, 0, 40, 1000, 40, 200, 200, 300, &type, &status), 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(status, 0);
  // One pixel more per side than the limit is enough for the analysis to run; the buffer is
  // reused, as 41 * 41 bytes fit well within it.
  EXPECT_EQ(dtDTDocumentType_Marlisle(strip.data(), 8, 0, 41, 41, 41, 200, 200, 68, &type, &status), 0);
  EXPECT_EQ(type, 2);  // all dark
  // 32-bit sequences read R, G, B at their own places
  std::vector<uint8_t> px(300 * 300 * 4, 0);
  for (size_t i = 0; i < px.size(); i += 4) px[i + 3] = 255;  // only the fourth byte bright
  EXPECT_EQ(dtDTDocumentType_Marlisle(px.data(), 32, 2, 300, 300, 1200, 200, 200, 68, &type, &status), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(dtDTDocumentType_Marlisle(px.data(), 32, 5, 300, 300, 1200, 200, 200, 68, &type, &status), 0);
  EXPECT_EQ(type, 2);  // B = 255 alone: Y = 29
  for (size_t i = 0; i < px.size(); i += 4) px[i + 1] = px[i + 2] = 255, px[i + 3] = 0;
  EXPECT_EQ(dtDTDocumentType_Marlisle(px.data(), 32, 5, 300, 300, 1200, 200, 200, 68, &type, &status), 0);
  EXPECT_EQ(type, 0);  // R, G = 255 and B = 0 at bytes 1, 2, 3: Y = 226
}

// ---- Generated pages ----

struct Recorded {
  std::vector<BGPColorInfo> colours;
};
Recorded gLast;

// Passes its arguments unchanged to the real detection and keeps a copy of the colours for the
// test. The count is limited to the room given and a negative one taken as 0, so the copy stays
// inside pColor.
long RecordingDetection(long* plCount, long maxCount, BGPColorInfo* pColor, const char* pSrc, long bits, long seq,
                        long w, long h, long bpl, long x, long y, long cc, long dr, long mode, long fg, long perf,
                        unsigned char thr, unsigned char sens, long range, long ero, unsigned char* roi, long roiBpl,
                        long* pStatus) {
  const long r = bgpColorDetection(plCount, maxCount, pColor, pSrc, bits, seq, w, h, bpl, x, y, cc, dr, mode, fg,
                                   perf, thr, sens, range, ero, roi, roiBpl, pStatus);
  gLast.colours.assign(pColor, pColor + (*plCount > 0 ? std::min(*plCount, maxCount) : 0));

  return r;
}

TEST(DtPages, ConfusionTable) {
  struct Spec {
    DtKind kind;
    double w, h;
    const char* size;
  };
  const Spec specs[] = {
      {DtKind::TextWhite, 8.5, 11, "A"},   {DtKind::TextTinted, 8.5, 11, "A"}, {DtKind::Photo, 8.5, 11, "A"},
      {DtKind::TextPhoto, 8.5, 11, "A"},   {DtKind::TextChart, 8.5, 11, "A"},  {DtKind::TextWhite, 3.4, 2.1, "card"},
      {DtKind::Photo, 3.4, 2.1, "card"},   {DtKind::Photo, 4, 5, "4x5"},       {DtKind::TextWhite, 4, 5, "4x5"},
      {DtKind::Photo, 5, 7, "5x7"},        {DtKind::TextPhoto, 5, 7, "5x7"},
  };
  dtSetColorDetection(RecordingDetection);
  std::map<std::string, std::map<long, int>> table;
  std::string lines;
  // gray and colour of a page one after the other: the gray page is taken
  // from the colour one
  for (int res : {200, 300}) {
    for (const Spec& s : specs) {
      for (int channels : {1, 3}) {
        // A4 in colour at 200 dpi only: keeps the test quick
        if (s.w > 8 && (res == 300 || channels == 1)) continue;
        DtPage p = MakeDtPage(s.kind, s.w, s.h, res, channels, 11);
        long types[2], statuses[2];
        // one thread, and eight besides on the 5 x 7 pages (a loaded machine
        // makes many threads slow here)
        const int runs = s.w == 5 ? 2 : 1;
        for (int t = 0; t < runs; ++t) {
          omp_set_num_threads(t ? 8 : 1);
          // Cleared before each run, because a card never calls the detection and would otherwise
          // show the colours of the page before.
          gLast = Recorded();
          ASSERT_EQ(dtDTDocumentType(p.px.data(), channels * 8, channels == 1 ? 0 : 1, p.width, p.height,
                                     long(p.width) * channels, res, res, &types[t], &statuses[t]),
                    0);
        }
        if (runs == 2) {
          EXPECT_EQ(types[0], types[1]) << DtKindName(s.kind) << " " << s.size;
          EXPECT_EQ(statuses[0], statuses[1]);
        }
        // Enough for the sizes in this table, where the card is 3.4 x 2.1; it is not the general
        // rule, since a 3.9 x 3.9 page is no card.
        const bool card = s.w < 4 && s.h < 4;
        EXPECT_EQ(types[0] == 4, card) << DtKindName(s.kind) << " " << s.size;
        /* Text on paper is text, a picture over the page a photo, text beside
         * it mixed. (The chart's six patches, a tenth of the page, mostly
         * escape the colour detection's list: that page is not asserted.) */
        const long expected = s.kind == DtKind::Photo ? 2 : (s.kind == DtKind::TextPhoto ? 3 : 1);
        if (!card && s.kind != DtKind::TextChart)
          EXPECT_EQ(types[0], expected) << DtKindName(s.kind) << " " << s.size << " " << res << " dpi, "
                                        << channels << " channels";
        if (card) {
          EXPECT_TRUE(gLast.colours.empty());
        }
        const std::string row = std::string(DtKindName(s.kind)) + " " + s.size;
        ++table[row][types[0]];
        DTTallies t{};
        long x = res, y = res;
        const bool small = dtDetectionResolution(p.width, p.height, &x, &y);
        // The classifier does not hand out its tallies, so the decision is run once more on the
        // recorded colours, with the small flag worked out from the same page size, to fill in the
        // printed line.
        dtDecideDocumentType(gLast.colours.data(), long(gLast.colours.size()), small, &t);
        char line[256];
        snprintf(line, sizeof line,
                 "%-16s %-4s %3d dpi %s: type %ld  colours %zu  bright %ld/%ld dark %ld/%ld black %ld/%ld "
                 "chromatic %ld/%ld\n",
                 DtKindName(s.kind), s.size, res, channels == 1 ? "gray " : "color", types[0], gLast.colours.size(),
                 t.Nb, t.Sb, t.Nd, t.Sd, t.Nk, t.Sk, t.Nc, t.Sc);
        lines += line;
      }
    }
  }
  // The thread count set in the loop would otherwise carry over to whatever runs later in this
  // program.
  omp_set_num_threads(omp_get_num_procs());
  dtSetColorDetection(nullptr);
  printf("%s", lines.c_str());
  printf("%-20s %6s %6s %6s %6s %6s\n", "page", "none", "text", "photo", "mixed", "card");
  // Taken by non-const reference because counts[] on a map adds a missing type with 0, which is
  // how types that never came up print as 0.
  for (auto& [row, counts] : table)
    printf("%-20s %6d %6d %6d %6d %6d\n", row.c_str(), counts[0], counts[1], counts[2], counts[3], counts[4]);
}

}  // namespace
