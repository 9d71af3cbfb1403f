// Automatic colour dropout on the module: the worked values of the listed-
// colour dropout, its helpers and the automatic driver as tables, the
// fixed-point lines, distances and levels against a numpy model, the
// 1-bit pad columns, and the failure table with refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "autodrop_pages.h"
#include "color/autodrop.h"
#include "frame/memory.h"
#include "support/toolkit_pages.h"
#include "support/run_paths.h"

namespace {

// Calls the dropout module's internal functions, from single decisions up to DoDropColor and the
// AutoColorDropout driver, and compares the results with tables or with the Python script this
// path names. Small helpers build the records, colour entries and pages; buffers from Alloc or
// from the driver go back through FreeMemoryInternal. In the model comparison a job passes through
// line count, normals, distances and levels in that order, as each stage takes the result of the
// one before. The allocation tests arm CgFailAllocation before a call and disarm it with 0 before
// they count live allocations.
const std::string kRef = std::string(OvRunPath("OV_COLOR_TEST_DIR")) + "/dropcolor_ref.py";

// The record starts as zeros, so a test sets only the fields it is about and the others have a
// known value. Mode 4 means 3 bytes per pixel; the other modes used here have 4.
NIDATA Record(int w, int h, uint16_t outMode, int mode = 4) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = static_cast<uint8_t>(mode);
  ni.InImage.BitsPerPixel = mode == 4 ? 24 : 32;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = static_cast<uint32_t>(w);
  ni.InImage.Line = static_cast<uint32_t>(h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(w * (mode == 4 ? 3 : 4));
  ni.InImage.XRes = ni.InImage.YRes = 200;
  ni.OutImage.OutMode = outMode;
  // The output size is filled in beforehand, so a test that wants to see the module write it must
  // first set it to 0, as Color2Gray does.
  ni.OutImage.ImageWidth = static_cast<uint32_t>(w);
  ni.OutImage.ImageHeight = static_cast<uint32_t>(h);
  return ni;
}

DropColorEntry Entry(int r, int g, int b) {
  DropColorEntry e;
  std::memset(&e, 0, sizeof e);
  e.Drop_R = uint8_t(r);
  e.Drop_G = uint8_t(g);
  e.Drop_B = uint8_t(b);
  return e;
}

// Takes the buffer from the module's own allocator, because the tests hand it to
// FreeMemoryInternal, which must not be given memory from new or a vector.
uint8_t* Alloc(uint64_t n) { return static_cast<uint8_t*>(AllocateMemory(nullptr, n, OV_ALLOC_ZEROFILL)); }

/* ---- Small decisions ---- */

TEST(AutoColorDropoutTable, ReductionFactor) {
  // w50 and h50 are whole-number quotients: 6000 x 8000 with factor 20 gives 300 x 400. The rows
  // whose shorter side is 300 or less keep factor 1, so small pages are not reduced at all.
  const struct {
    int w, h, k, w50, h50;
  } cases[] = {{3000, 9000, 10, 300, 900}, {6000, 8000, 20, 300, 400}, {9000, 6300, 10, 900, 630},
               {299, 500, 1, 299, 500},    {600, 300, 1, 600, 300},    {1, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    const int k = ACDReduceFactor(c.w, c.h);
    EXPECT_EQ(k, c.k) << c.w << "x" << c.h;
    EXPECT_EQ(c.w / k, c.w50);
    EXPECT_EQ(c.h / k, c.h50);
  }
}

TEST(AutoColorDropoutTable, DropLevel) {
  // In these rows t is capped at 20, and speed 1 gives 10 whatever was asked. Up to 11 the
  // contrast is 30 - t and L is t itself. The rows from 13 on follow 41 - 2t and t / 2 + 5, so 16
  // gives contrast 9 and L 13, and 20 gives 1 and 15.
  const struct {
    int speed, t, tOut, contrast, L;
  } cases[] = {{0, 25, 20, 1, 15}, {0, 0, 0, 30, 0},   {1, 3, 10, 20, 10},  {1, 25, 10, 20, 10}, {0, 10, 10, 20, 10},
               {0, 9, 9, 21, 9},   {0, 11, 11, 19, 11}, {0, 20, 20, 1, 15}, {2, 13, 13, 15, 11}, {0, 16, 16, 9, 13}};
  for (const auto& c : cases) {
    // No row expects -1, so an output the function leaves unset fails the comparison.
    int t = -1, contrast = -1, L = -1;
    ACDDropLevel(c.speed, c.t, &t, &contrast, &L);
    EXPECT_EQ(t, c.tOut) << c.speed << "/" << c.t;
    EXPECT_EQ(contrast, c.contrast) << c.speed << "/" << c.t;
    EXPECT_EQ(L, c.L) << c.speed << "/" << c.t;
  }
}

TEST(AutoColorDropoutTable, InfraredCut) {
  int32_t h[256];
  std::memset(h, 0, sizeof h);
  h[128] = 9;
  // A count of 9 is still quiet. With bin 128 itself quiet the cut is 128, not the end of a
  // ten-bin run.
  EXPECT_EQ(ACDInfraredCut(h), 128);
  h[128] = 50;
  for (int b = 129; b < 256; ++b) h[b] = 5;
  // Bin 128 is loud now, and bins 129 to 138 form the first run of ten quiet ones. The cut is the
  // last bin of that run, not its first.
  EXPECT_EQ(ACDInfraredCut(h), 138);
  // No run of ten quiet bins: the first bin of 19 or fewer.
  for (int b = 128; b < 256; ++b) h[b] = b % 5 == 0 ? 25 : 40;
  h[150] = 19;
  EXPECT_EQ(ACDInfraredCut(h), 150);
  // No quiet bin at all.
  for (int b = 128; b < 256; ++b) h[b] = 40;
  EXPECT_EQ(ACDInfraredCut(h), 0);
  // A run broken by a bin of 10 starts again.
  for (int b = 128; b < 256; ++b) h[b] = 3;
  h[128] = 50;
  // Bins 129 to 134 are only six quiet bins before this one. The count starts again at 136 and
  // reaches ten at 145. Together with the 9 above, this pins the limit between quiet and loud at
  // 10.
  h[135] = 10;
  EXPECT_EQ(ACDInfraredCut(h), 145);
}

TEST(AutoColorDropoutTable, PaperClassAndLineTest) {
  const struct {
    int r, g, b, cls;
  } papers[] = {{250, 250, 250, 0}, {230, 200, 200, 1}, {240, 230, 205, 0}, {200, 240, 200, 2},
                {200, 200, 240, 3}, {200, 230, 215, 0}, {210, 210, 231, 3}, {210, 210, 230, 0}};
  // A channel must lead both others clearly to give the paper its class. The last two rows pin the
  // limit for blue: a lead of 21 gives class 3, a lead of 20 leaves class 0. Cream stays 0 because
  // its red leads green by only 10.
  for (const auto& p : papers) EXPECT_EQ(ACDPaperClass(p.r, p.g, p.b), p.cls) << p.r << "," << p.g << "," << p.b;
  const int P[3] = {240, 230, 205};
  const int half[3] = {120, 115, 102}, blue[3] = {40, 60, 200}, black[3] = {0, 0, 0};
  // Half of P is (120, 115, 102.5). With the .5 cut off the colour lies just beside the line from
  // the paper to black, so the result is close to 0 but not 0.
  EXPECT_EQ(ACDLineTest(P, half), -1);
  EXPECT_EQ(ACDLineTest(P, blue), -200);
  EXPECT_EQ(ACDLineTest(P, black), 0);  // a line through black
}

// Builds a colour record whose luminance, chroma, ratio and ranges agree with its RGB value, so
// that tests need to give only the RGB. The two chroma values are centred on 128, which stands for
// neutral. The spread sets how far the ranges reach to either side.
BGPColorInfo Colour(int index, int share, int r, int g, int b, int spread = 4) {
  BGPColorInfo c;
  std::memset(&c, 0, sizeof c);
  c.lIndex = index;
  c.lRegionSizeRatio = share;
  c.RGB[0] = uint8_t(r);
  c.RGB[1] = uint8_t(g);
  c.RGB[2] = uint8_t(b);
  c.LCC[0] = (r + g + b) / 3;
  // For (200, 40, 40) the two chroma values are 80 + 128 = 208 and -40 + 128 = 88. A negative
  // difference is shifted, which rounds down and not towards zero.
  c.LCC[1] = ((r - b) >> 1) + 128;
  c.LCC[2] = ((2 * g - r - b) >> 2) + 128;
  // The offset of 1000 keeps both terms positive, so the division cannot meet a zero. For (200,
  // 40, 40) it gives 100 * 1080 / 960 = 112. A second chroma of 128 gives 100 whatever the first
  // one is.
  c.lC1C2Ratio = c.LCC[2] == 128 ? 100 : 100 * (c.LCC[1] - 128 + 1000) / (c.LCC[2] - 128 + 1000);
  for (int k = 0; k < 3; ++k) {
    c.lLCCRangeL[k] = c.LCC[k] - spread;
    c.lLCCRangeH[k] = c.LCC[k] + spread;
  }
  return c;
}

TEST(AutoColorDropoutTable, Neutralisation) {
  // Cream paper: light, class 0; a paper-black mixture turns gray, a blue
  // keeps its colour.
  const int cream[3] = {240, 230, 205};
  // The first colour is about half the cream paper, a shade on the way to black; the second has a
  // hue of its own. Only the first may lose its colour.
  BGPColorInfo recs[2] = {Colour(1, 10, 120, 115, 102), Colour(2, 5, 40, 60, 200)};
  EXPECT_EQ(ACDNeutralisePaperShades(recs, 2, cream), 0);
  EXPECT_EQ(recs[0].lFeatureType, 2);
  EXPECT_EQ(recs[0].lC1C2Ratio, 100);
  EXPECT_EQ(recs[0].LCC[1], 128);
  EXPECT_EQ(recs[0].LCC[2], 128);
  EXPECT_EQ(recs[0].RGB[0], 112);  // trunc(337 / 3.0)
  EXPECT_EQ(recs[0].RGB[2], 112);
  EXPECT_NE(recs[1].lFeatureType, 2);
  // The blue record must come back with its RGB value untouched, as the later selection copies
  // drop colours from there.
  EXPECT_EQ(recs[1].RGB[2], 200);
  // ... unless the paper's chroma lies within its ranges widened by 2.
  BGPColorInfo wide = Colour(3, 5, 40, 60, 200, 100);
  // A spread of 100 stretches the blue's chroma ranges to -52..148 and -2..198. By the formulas in
  // Colour the cream has 145 and 131, which is inside both. With the default spread of 4 the same
  // blue kept its colour above.
  EXPECT_EQ(ACDNeutralisePaperShades(&wide, 1, cream), 0);
  EXPECT_EQ(wide.lFeatureType, 2);
  // A neutral paper neutralises nothing.
  const int white[3] = {250, 250, 250};
  // This gray is exactly half of the white paper, the same relation that neutralised the first
  // cream record, yet its type stays 0 because the paper has no tint.
  BGPColorInfo grey = Colour(1, 10, 125, 125, 125);
  EXPECT_EQ(ACDNeutralisePaperShades(&grey, 1, white), 0);
  EXPECT_EQ(grey.lFeatureType, 0);
  // A dark paper is class 4 (variant B).
  const int dark[3] = {120, 100, 60};
  BGPColorInfo same = Colour(1, 10, 120, 100, 60);
  EXPECT_EQ(ACDNeutralisePaperShades(&same, 1, dark), 4);
  EXPECT_EQ(same.lFeatureType, 2);
}

TEST(AutoColorDropoutTable, ClassesAndSelection) {
  // Reddish paper (class 1): red colours turn gray and no red is selected
  // in the first pass.
  const int pink[3] = {230, 200, 200};
  // The two reds differ only in their share, 20 against 1. That difference decides which of them
  // the later steps still see as red.
  BGPColorInfo recs[4] = {Colour(1, 20, 200, 40, 40), Colour(2, 10, 40, 60, 200), Colour(3, 5, 40, 150, 50),
                          Colour(4, 1, 200, 40, 40)};
  const int cls = ACDNeutralisePaperShades(recs, 4, pink);
  EXPECT_EQ(cls, 1);
  ACDClasses c;
  ACDClassify(recs, 4, pink, cls, &c);
  EXPECT_EQ(recs[0].lFeatureType, 2);
  EXPECT_EQ(recs[1].lFeatureType, 5);
  EXPECT_EQ(recs[2].lFeatureType, 4);
  EXPECT_EQ(recs[3].lFeatureType, 0);  // share below 2: not visited
  // No red of class 3: the second pass takes a colour whose red leads
  // (there the share is not asked for).
  DropColorEntry list[6];
  // The one colour taken is recs[3]. recs[0] had the same red but is gray by now, while recs[3]
  // was never classified and kept its RGB value.
  EXPECT_EQ(ACDSelectFamily(recs, 4, 0, list), 1);
  EXPECT_EQ(list[0].Drop_R, 200);
  // With only three records passed, recs[3] is out of reach and no red is left, so the list stays
  // empty.
  EXPECT_EQ(ACDSelectFamily(recs, 3, 0, list), 0);
  // Families count from 0 for red to 2 for blue, while the types count from 3 to 5: family 2 finds
  // the record of type 5.
  EXPECT_EQ(ACDSelectFamily(recs, 4, 2, list), 1);
  EXPECT_EQ(list[0].Drop_B, 200);
  // White paper: the red leads the dominant-colour sums and the first class.
  const int white[3] = {248, 248, 248};
  BGPColorInfo recs2[4] = {Colour(1, 20, 200, 40, 40), Colour(2, 10, 40, 60, 200), Colour(3, 30, 180, 180, 182),
                           Colour(4, 8, 210, 60, 50)};
  ACDClasses c2;
  ACDClassify(recs2, 4, white, ACDNeutralisePaperShades(recs2, 4, white), &c2);
  EXPECT_EQ(c2.first, 3);
  // The shares of the two reds, 20 + 8. The gray has the largest single share, 30, but enters
  // neither this sum nor the choice of the first class.
  EXPECT_EQ(c2.sum[0], 28);
  EXPECT_EQ(c2.sum[2], 10);
  EXPECT_EQ(c2.label, 3);  // the light gray colour
  // Both reds are of class 3 and have a share of at least 2, so the first pass finds them and the
  // second is not needed.
  EXPECT_EQ(ACDSelectFamily(recs2, 4, 0, list), 2);
  // Only gray colours: no first class.
  BGPColorInfo grays[2] = {Colour(1, 20, 100, 100, 100), Colour(2, 10, 60, 62, 61)};
  ACDClasses c3;
  ACDClassify(grays, 2, white, 0, &c3);
  EXPECT_EQ(c3.first, 0);
}

/* ---- Listed-colour dropout ---- */

TEST(DoDropColorTable, LineCount) {
  // Slots a row does not list are zero and look the same as black, so rows one and three are the
  // same array and both give 2. A colour after a black slot makes all six slots count. An array of
  // zeros still gives one line, not none.
  const struct {
    int slots[6][3];
    int n;
  } cases[] = {
      {{{255, 0, 0}, {0, 0, 255}}, 2},                                  // red, blue (paper cleaned away)
      {{{255, 0, 0}, {0, 0, 0}, {0, 0, 255}}, 6},                       // red, black, blue
      {{{255, 0, 0}, {0, 0, 255}, {0, 0, 0}}, 2},                       // red, blue, black
      {{{0, 0, 0}}, 1},                                                 // black alone
      {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, 6},
      {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {0, 0, 0}, {3, 3, 3}}, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(DDCLineCount(c.slots), c.n);
}

TEST(DoDropColorTable, GrayRules) {
  // The stretch, the two-result mapping, the 0x20 rule and the darkening.
  const int scale = static_cast<int>(255.0 / (150 - 11) * 1024.0);
  EXPECT_EQ(DDCGrayValue(150, 150, 11, scale), 0);
  EXPECT_EQ(DDCGrayValue(11, 150, 11, scale), 255);
  EXPECT_EQ(DDCGrayValue(12, 150, 11, scale), 254);
  EXPECT_EQ(DDCGrayValue(149, 150, 11, scale), 2);
  // With the high level below the low one there is no span to stretch, so the factor is 0 and the
  // results are only 255 and 0. Below the high level is white, at it black; with a high level of
  // -4 even distance 0 is black.
  EXPECT_EQ(DDCGrayValue(4, 5, 11, 0), 255);
  EXPECT_EQ(DDCGrayValue(5, 5, 11, 0), 0);
  EXPECT_EQ(DDCGrayValue(0, -4, 11, 0), 0);
  // 150 + 11 - 0 = 161. The next two leave the byte range, -39 and 311, and are held at 0 and 255.
  EXPECT_EQ(DDCAdvDropValue(0, 150, 11), 161);
  EXPECT_EQ(DDCAdvDropValue(200, 150, 11), 0);
  EXPECT_EQ(DDCAdvDropValue(0, 300, 11), 255);
  EXPECT_EQ(DDCDarken(200, 7), 193);
  // A value equal to the amount stays as it is instead of going to 0, so 7 stays 7 while 8 becomes
  // 1. Full white stays white too, which keeps clean paper from turning gray.
  EXPECT_EQ(DDCDarken(7, 7), 7);
  EXPECT_EQ(DDCDarken(8, 7), 1);
  EXPECT_EQ(DDCDarken(255, 7), 255);
}

TEST(DoDropColorTable, Levels) {
  int32_t h[500];
  // Nearly all paper: high 0, low 11.
  std::memset(h, 0, sizeof h);
  h[0] = 1000;
  // No expected level is -9, so a result left unset shows up.
  int hi = -9, lo = -9, raw = -9;
  DDCLevels(h, 1000, 300, &hi, &lo, &raw);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(lo, 11);
  // Everything at the cap: the high level is the cap less 4.
  std::memset(h, 0, sizeof h);
  h[40] = 1000;
  DDCLevels(h, 1000, 40, &hi, &lo, &raw);
  EXPECT_EQ(raw, 40);
  EXPECT_EQ(hi, 36);
  // A falling paper hill with a low point at 8, ink far out at 150.
  std::memset(h, 0, sizeof h);
  // From bin to bin the counts fall by 3000, 3000, 1500, 700, 300 and so on. The fall from bin 3
  // to bin 4 is the first one below 1000, which puts the low level at 3.
  const int hill[] = {9000, 6000, 3000, 1500, 800, 500, 300, 200, 100, 60, 40, 30};
  for (int i = 0; i < 12; ++i) h[i] = hill[i];
  h[150] = 5000;
  // The pixel count passed in is kept equal to the sum of the bins: 21530 on the hill and 5000 of
  // ink, 26530 in all.
  int total = 5000;
  for (int v : hill) total += v;
  DDCLevels(h, uint64_t(total), 499, &hi, &lo, &raw);
  EXPECT_EQ(hi, 150);
  EXPECT_EQ(lo, 3);  // bins 3..6 fall by at most 999
}

/* Random pixels (paper, inks, their mixtures, black, anything), random
 * paper, keep and lists: lines, distances, levels and the gray stretch
 * equal the numpy model's. */
TEST(DoDropColorModel, AgreesWithSecondModel) {
  // The fixed seed gives the same 24 jobs on every run, so a job number in a failure message can
  // be looked up again.
  std::mt19937 rng(77);
  const int w = 37, h = 29, count = w * h;
  struct Job {
    std::vector<uint8_t> px;
    int P[3], keep[3];
    std::vector<std::array<int, 3>> list;
  };
  std::vector<Job> jobs;
  for (int j = 0; j < 24; ++j) {
    Job job;
    for (int c = 0; c < 3; ++c) job.P[c] = 180 + int(rng() % 76);
    // Every third job keeps pure black; the others take a dark keep colour with channels up to 59.
    for (int c = 0; c < 3; ++c) job.keep[c] = j % 3 == 0 ? 0 : int(rng() % 60);
    const int m = 1 + int(rng() % 6);
    for (int i = 0; i < m; ++i) {
      std::array<int, 3> c = {int(rng() % 256), int(rng() % 256), int(rng() % 256)};
      // Black and paper entries are mixed in on purpose. Black looks like an empty slot to the
      // line count, and paper entries are cleaned away, which can leave a job with no colour at
      // all.
      if (rng() % 7 == 0) c = {0, 0, 0};
      if (rng() % 9 == 0) c = {job.P[0], job.P[1], job.P[2]};
      job.list.push_back(c);
    }
    job.px.resize(3 * count);
    for (int i = 0; i < count; ++i) {
      const unsigned kind = rng() % 5;
      const double t = (rng() % 1000) / 1000.0;
      const auto& ink = job.list[rng() % job.list.size()];
      for (int c = 0; c < 3; ++c) {
        int v;
        // Kind 0 is paper with noise of up to 2 either way, kind 1 a paper and ink mixture, kind 2
        // paper fading to black. Kinds 3 and 4 are both random. Paper may reach 255, so the noise
        // can give 257 and the value is clamped before it becomes a byte.
        if (kind == 0) v = job.P[c] + int(rng() % 5) - 2;
        else if (kind == 1) v = int(job.P[c] + t * (ink[size_t(c)] - job.P[c]));
        else if (kind == 2) v = int(job.P[c] * t);
        else v = int(rng() % 256);
        job.px[size_t(3 * i + c)] = uint8_t(std::clamp(v, 0, 255));
      }
    }
    jobs.push_back(job);
  }
  PyBatch batch;
  for (const Job& j : jobs) {
    // The arguments are the pixel count, the paper, the keep colour, the number of drop colours
    // and then their channels. The pixels travel separately as the job's input.
    std::string args = std::to_string(count);
    for (int c = 0; c < 3; ++c) args += " " + std::to_string(j.P[c]);
    for (int c = 0; c < 3; ++c) args += " " + std::to_string(j.keep[c]);
    args += " " + std::to_string(j.list.size());
    for (const auto& c : j.list)
      for (int v : c) args += " " + std::to_string(v);
    batch.Add("drop", j.px, args);
  }
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy missing";
  ASSERT_EQ(rc, 0);
  int stretched = 0;
  for (size_t k = 0; k < jobs.size(); ++k) {
    const Job& j = jobs[k];
    const auto raw = batch.Output(int(k));
    ASSERT_GE(raw.size(), 4u);
    int32_t head[28];
    // Only the first number is read here, because a job without lines may have no more output than
    // that. The whole head is copied once the size has been checked.
    std::memcpy(head, raw.data(), 4);
    std::vector<DropColorEntry> list;
    for (const auto& c : j.list) list.push_back(Entry(c[0], c[1], c[2]));
    NIDATA ni = Record(w, h, 2);
    // At 10 the output is not darkened, while 12 subtracts 7 as DarkeningAndAdvDrop shows. The
    // model's gray values can therefore be compared directly.
    ni.OutImage.Gray.DropThreshold = 10;
    uint8_t* des = Alloc(count);
    long status = 0;
    const int r = DoDropColor(j.px.data(), w, h, 200, 1, nullptr, 254, list.data(), int(list.size()), j.P[0], j.P[1],
                              j.P[2], j.keep[0], j.keep[1], j.keep[2], 3, &des, nullptr, nullptr, &ni, &status);
    // No lines in the model means that every drop colour equalled the paper. DoDropColor then
    // returns 1, and the buffer is still the test's to release.
    if (head[0] == 0) {
      EXPECT_EQ(r, 1) << "job " << k;
      FreeMemoryInternal(des);
      continue;
    }
    ASSERT_EQ(r, 0) << "job " << k;
    // The head holds 28 integers: the line count, 6 x 3 normals from index 1, 6 offsets from 19,
    // then the cap, the high and the low level. The distances follow as integers and the gray
    // values as bytes, for 1073 pixels 112 + 4292 + 1073 = 5477 bytes.
    ASSERT_EQ(raw.size(), 28u * 4 + 4u * count + count);
    std::memcpy(head, raw.data(), sizeof head);
    int slots[6][3] = {};
    int m = 0;
    for (const auto& c : j.list)
      if (!(c[0] == j.P[0] && c[1] == j.P[1] && c[2] == j.P[2])) {
        for (int v = 0; v < 3; ++v) slots[m][v] = c[size_t(v)];
        ++m;
      }
    const int n = DDCLineCount(slots);
    EXPECT_EQ(n, head[0]) << "job " << k;
    int N[6][3] = {}, off[6] = {};
    DDCLineNormals(slots, n, j.P, j.keep, N, off);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(N[i][c], head[1 + 3 * i + c]) << "job " << k << " line " << i;
      EXPECT_EQ(off[i], head[19 + i]) << "job " << k << " line " << i;
    }
    const int cap = head[25];
    std::vector<int32_t> dist(count), want(count);
    int32_t hist[500] = {};
    // The cap comes from the model, so both sides limit their distances at the same value and fill
    // the histogram alike.
    DDCDistances(j.px.data(), count, 3, 0, N, off, n, cap, dist.data(), hist);
    std::memcpy(want.data(), raw.data() + 28 * 4, 4u * count);
    EXPECT_EQ(dist, want) << "job " << k;
    int hi = 0, lo = 0;
    DDCLevels(hist, count, cap, &hi, &lo, nullptr);
    EXPECT_EQ(hi, head[26]) << "job " << k;
    EXPECT_EQ(lo, head[27]) << "job " << k;
    EXPECT_EQ(0, std::memcmp(des, raw.data() + 28 * 4 + 4 * count, count)) << "job " << k;
    // Counts the jobs with a real span between the levels. The check after the loop wants at least
    // 8 of them, so the stretch is compared too and not just the two-result mapping.
    stretched += hi > lo;
    FreeMemoryInternal(des);
  }
  EXPECT_GE(stretched, 8);
}

/* A page of paper, a red and a blue ink, their mixtures, black and gray. */
std::vector<uint8_t> SmallPage(int w, int h, const int P[3]) {
  std::vector<uint8_t> px(size_t(3) * w * h);
  const int inks[4][3] = {{200, 40, 40}, {40, 60, 190}, {20, 20, 20}, {0, 0, 0}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // Groups of four pixels share a kind, and each line shifts the pattern by one group. Kind 4
      // is plain paper, the others are the four inks.
      const int kind = (x / 4 + y) % 5;
      for (int c = 0; c < 3; ++c) {
        int v = P[c];
        // The strength rises in quarters along the group. It multiplies before the division, since
        // (1 + x % 4) / 4 alone would be 0 for three pixels of four. Red channel, paper 240, ink
        // 40, x = 5: 240 - 200 * 2 / 4 = 140.
        if (kind < 4) v = P[c] + (inks[kind][c] - P[c]) * (1 + x % 4) / 4;
        px[3 * i + c] = uint8_t(v);
      }
    }
  return px;
}

TEST(DoDropColorTable, ListCleaningAndBlackLines) {
  const int w = 40, h = 20, P[3] = {240, 235, 230};
  const auto px = SmallPage(w, h, P);
  long status = 0;
  // Every entry the paper (two in a row): 1, the output untouched.
  DropColorEntry paper2[2] = {Entry(240, 235, 230), Entry(240, 235, 230)};
  NIDATA ni = Record(w, h, 2);
  // 77 marks the buffer, so a write to its first or last byte by a call that returns 1 would show.
  std::vector<uint8_t> keepOut(size_t(w) * h, 77);
  uint8_t* des = keepOut.data();
  EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, paper2, 2, P[0], P[1], P[2], 0, 0, 0, 3, &des, nullptr,
                        nullptr, &ni, &status),
            1);
  EXPECT_EQ(keepOut[0], 77);
  EXPECT_EQ(keepOut.back(), 77);
  // (red, paper, blue) is cleaned in place to (red, blue).
  DropColorEntry rpb[3] = {Entry(200, 40, 40), Entry(240, 235, 230), Entry(40, 60, 190)};
  ni.OutImage.Gray.DropThreshold = 10;
  ASSERT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, rpb, 3, P[0], P[1], P[2], 0, 0, 0, 3, &des, nullptr,
                        nullptr, &ni, &status),
            0);
  // The list itself is changed by the call: blue has moved to index 1, where the paper was.
  // Callers cannot count on their entries staying in place.
  EXPECT_EQ(rpb[1].Drop_R, 40);
  EXPECT_EQ(rpb[1].Drop_B, 190);
  // With (red, blue, black) black is no line: black stays dark, paper
  // white. With (red, black, blue) the empty slots are lines through
  // black, so the smallest black distance, the cap, is 0: every distance
  // is 0 and the whole page black.
  // Pixel (x = 7, y = 2): kind (1 + 2) % 5 = 3 (black), full strength.
  auto blackAt = [&](DropColorEntry* list) {
    std::vector<uint8_t> out(size_t(w) * h);
    uint8_t* o = out.data();
    NIDATA n2 = Record(w, h, 2);
    n2.OutImage.Gray.DropThreshold = 10;
    EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, list, 3, P[0], P[1], P[2], 0, 0, 0, 3, &o, nullptr,
                          nullptr, &n2, &status),
              0);
    // The second pixel, x = 3 and y = 4, has kind (0 + 4) % 5 = 4 and is plain paper, so the pair
    // gives one dark and one light reading from each run.
    return std::make_pair(out[size_t(2) * w + 7], out[size_t(4) * w + 3]);
  };
  DropColorEntry rbk[3] = {Entry(200, 40, 40), Entry(40, 60, 190), Entry(0, 0, 0)};
  DropColorEntry rkb[3] = {Entry(200, 40, 40), Entry(0, 0, 0), Entry(40, 60, 190)};
  EXPECT_LT(blackAt(rbk).first, 64);
  EXPECT_EQ(blackAt(rbk).second, 255);
  EXPECT_EQ(blackAt(rkb).first, 0);
  EXPECT_EQ(blackAt(rkb).second, 0);
}

TEST(DoDropColorTable, UndefinedLineGivesBlack) {
  // The drop colour on the line from the paper to the keep colour.
  const int w = 16, h = 8, P[3] = {200, 200, 200};
  const auto px = SmallPage(w, h, P);
  // Paper (200, 200, 200), this gray and the keep colour (0, 0, 0) lie on one line and so fix no
  // plane to measure from. The expected page is black throughout.
  DropColorEntry grey[1] = {Entry(100, 100, 100)};
  NIDATA ni = Record(w, h, 2);
  ni.OutImage.Gray.DropThreshold = 10;
  // The fill of 99 is neither black nor white, so a pixel the call skips fails the check for 0.
  std::vector<uint8_t> out(size_t(w) * h, 99);
  uint8_t* o = out.data();
  long status = 0;
  ASSERT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, grey, 1, 200, 200, 200, 0, 0, 0, 3, &o, nullptr,
                        nullptr, &ni, &status),
            0);
  for (uint8_t v : out) ASSERT_EQ(v, 0);
}

TEST(DoDropColorTable, DarkeningAndAdvDrop) {
  const int w = 40, h = 25, P[3] = {240, 235, 230};
  const auto px = SmallPage(w, h, P);
  long status = 0;
  // The entry list and the record are built anew on each run, because DoDropColor may change both.
  auto run = [&](int dropThreshold, uint8_t advDrop, int L) {
    DropColorEntry list[1] = {Entry(200, 40, 40)};
    NIDATA ni = Record(w, h, 2);
    ni.OutImage.Gray.DropThreshold = uint8_t(dropThreshold);
    ni.OutImage.Gray.AdvDrop = advDrop;
    std::vector<uint8_t> out(size_t(w) * h);
    uint8_t* o = out.data();
    EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, list, 1, P[0], P[1], P[2], 0, 0, 0, L, &o, nullptr,
                          nullptr, &ni, &status),
              0);
    // A successful call leaves 2 in Mode, which starts at 0 from the zeroed record. Refusals
    // checks that it is still 0 after a rejected list.
    EXPECT_EQ(ni.OutImage.Gray.Mode, 2);
    return out;
  };
  const auto plain = run(10, 0, 3), dark = run(12, 0, 3);
  int changed = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    // The same page and colour differ only in the threshold, 10 against 12, so each pixel must
    // differ by exactly the darkening rule.
    ASSERT_EQ(dark[i], DDCDarken(plain[i], 7));
    changed += dark[i] != plain[i];
  }
  EXPECT_GT(changed, 0);
  // 0x20: high + low - d, checked against the distances.
  const auto adv = run(12, 0x20, 3);
  int slots[6][3] = {{200, 40, 40}};
  int N[6][3], off[6];
  DDCLineNormals(slots, 1, P, std::array<int, 3>{0, 0, 0}.data(), N, off);
  // For a black pixel the normal adds nothing and only the offset is left, so the shifted offset
  // is the distance of black. It is limited to 499 because the histogram has 500 bins.
  const int cap = std::min(499, std::abs(off[0] >> 10));
  std::vector<int32_t> d(size_t(w) * h);
  int32_t hist[500] = {};
  DDCDistances(px.data(), uint64_t(w) * h, 3, 0, N, off, 1, cap, d.data(), hist);
  int hi = 0, lo = 0;
  DDCLevels(hist, uint64_t(w) * h, cap, &hi, &lo, nullptr);
  // The threshold is 12 here as well, yet the values match without a darkening step, so under 0x20
  // the reversed mapping stands alone.
  for (size_t i = 0; i < adv.size(); ++i) ASSERT_EQ(adv[i], DDCAdvDropValue(d[i], hi, lo));
}

TEST(DoDropColorTable, OneBitKeepsLastColumns) {
  // Width 45: 6 bytes a line, the last 5 columns kept, the pad bits white.
  const int w = 45, h = 60, P[3] = {240, 235, 230};
  std::vector<uint8_t> px(size_t(3) * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) px[3 * (size_t(y) * w + x) + c] = uint8_t(x >= 40 && y >= 20 && y < 40 ? 10 : P[c]);
  for (int filter : {5, 1}) {
    // Filter 5 needs this map; without one it is refused, as the next test shows. Filter 1 gets
    // the same map here.
    std::vector<uint8_t> map(size_t(w) * h, 0);
    DropColorEntry list[1] = {Entry(200, 40, 40)};
    NIDATA ni = Record(w, h, 1);
    uint8_t* des = Alloc(6 * h);
    long status = 0;
    ASSERT_EQ(DoDropColor(px.data(), w, h, 200, filter, map.data(), 254, list, 1, P[0], P[1], P[2], 0, 0, 0, 3, &des,
                          nullptr, nullptr, &ni, &status),
              0);
    EXPECT_EQ(uint32_t(ni.OutImage.BW.BytesPerLine), 6u);
    // The call rewrites the input side of the record to describe a plane of one byte per pixel.
    // The record can therefore not be used again for the colour page and is built inside the loop.
    EXPECT_EQ(ni.InImage.ScanMode, 2);
    EXPECT_EQ(uint32_t(ni.InImage.BytesPerLine), uint32_t(w));
    for (int y = 0; y < h; ++y) {
      const uint8_t last = des[size_t(y) * 6 + 5];
      // 45 columns leave 5 in the last byte. Their mask is 0xF8, and the 3 pad bits are 0x07. A
      // set bit is white.
      EXPECT_EQ(last & 0x07, 0x07) << "pad bits, line " << y;
      if (y >= 24 && y < 36) {
        EXPECT_EQ(last & 0xF8, 0) << "dark last columns, line " << y << " filter " << filter;
      }
      if (y < 4 || y >= 56) {
        EXPECT_EQ(last & 0xF8, 0xF8) << "paper, line " << y << " filter " << filter;
      }
    }
    FreeMemoryInternal(des);
  }
}

TEST(DoDropColorTable, Refusals) {
  const int w = 8, h = 4, P[3] = {240, 235, 230};
  const auto px = SmallPage(w, h, P);
  // One entry more than the six slots, so that a count of 7 can be passed without reading past the
  // array.
  DropColorEntry list[7];
  for (auto& e : list) e = Entry(1, 2, 3);
  NIDATA ni = Record(w, h, 2);
  std::vector<uint8_t> out(size_t(w) * h);
  uint8_t* o = out.data();
  long status = 0;
  EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, list, 0, 240, 235, 230, 0, 0, 0, 3, &o, nullptr,
                        nullptr, &ni, &status),
            ERR_NOTSUPPORT);
  EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, list, 7, 240, 235, 230, 0, 0, 0, 3, &o, nullptr,
                        nullptr, &ni, &status),
            ERR_NOTSUPPORT);
  EXPECT_EQ(ni.OutImage.Gray.Mode, 0);
  EXPECT_EQ(DoDropColor(nullptr, w, h, 200, 1, nullptr, 254, list, 1, 240, 235, 230, 0, 0, 0, 3, &o, nullptr, nullptr,
                        &ni, &status),
            ERR_ILLEGALINPUTBUFFER);
  // Filter 5 with no map is a bad value, while filter 1 above accepts a null map.
  EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 5, nullptr, 254, list, 1, 240, 235, 230, 0, 0, 0, 3, &o, nullptr,
                        nullptr, &ni, &status),
            ERR_BADVALUE);
  EXPECT_EQ(DoDropColor(px.data(), 0, h, 200, 1, nullptr, 254, list, 1, 240, 235, 230, 0, 0, 0, 3, &o, nullptr,
                        nullptr, &ni, &status),
            ERR_BADVALUE);
  EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, list, 1, 240, 235, 230, 0, 0, 0, 3, &o, nullptr,
                        nullptr, nullptr, &status),
            ERR_BADVALUE);
  // The distance image refused: -4001.
  CgFailAllocation(1);
  EXPECT_EQ(DoDropColor(px.data(), w, h, 200, 1, nullptr, 254, list, 1, 240, 235, 230, 0, 0, 0, 3, &o, nullptr,
                        nullptr, &ni, &status),
            ERR_LOWMEMORY);
  // Disarms the refusal before anything else runs, so that later allocations are not hit by it.
  CgFailAllocation(0);
  EXPECT_EQ(CgLiveAllocations(), 0);
}

/* ---- Helpers ---- */

TEST(AutoColorDropoutHelpers, Color2Gray) {
  NIDATA ni = Record(2, 1, 2);
  const uint8_t px[6] = {100, 50, 0, 30, 60, 90};
  uint8_t out[2];
  const struct {
    int filter, wr, wg, wb;
    uint8_t a, b;
  } cases[] = {{0, 2, 1, 1, 62, 52},  {2, 2, 1, 1, 50, 60},  {3, 1, 0, 0, 0, 90},    {7, 0, 0, 1, 100, 30},
               {0, 3, 6, 1, 60, 54},  {0, 1, 0, 0, 100, 30}, {0, 0, 1, 0, 50, 60},   {0, 0, 0, 1, 0, 90},
               {0, 0, 0, 0, 0, 0},    {0, -1, 2, 0, 0, 90}};
  // A non-zero filter overrides the weights: 2 gives green, 3 blue and 7 red even with all the
  // weight on blue. With filter 0 the value is the weighted mean, cut off: (2 * 100 + 50 + 0) / 4
  // = 62. Weights that add up to 0 give 0, and a negative one is allowed: (-30 + 2 * 60) / 1 = 90.
  for (const auto& c : cases) {
    ni.OutImage.Gray.ColorFilter = uint8_t(c.filter);
    ni.OutImage.ImageWidth = 0;
    EXPECT_EQ(AutoColorDropout_Color2Gray(out, px, c.wr, c.wg, c.wb, &ni), 0);
    EXPECT_EQ(out[0], c.a) << c.filter << ":" << c.wr << c.wg << c.wb;
    EXPECT_EQ(out[1], c.b) << c.filter << ":" << c.wr << c.wg << c.wb;
    EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), 2u);
  }
  // An 8-bit page is copied; with a null output nothing is set.
  ni.InImage.BitsPerPixel = 8;
  ni.OutImage.ImageWidth = 0;
  EXPECT_EQ(AutoColorDropout_Color2Gray(nullptr, px, 1, 0, 0, &ni), 0);
  EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), 0u);
  EXPECT_EQ(AutoColorDropout_Color2Gray(out, px, 1, 0, 0, &ni), 0);
  // The second byte of the input, 50, arrives unchanged although the weights ask for red alone: on
  // an 8-bit page they play no part.
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), 2u);
}

TEST(AutoColorDropoutHelpers, Crops) {
  const int W = 300, H = 4;
  NIDATA ni = Record(W, H, 2);
  ni.InImage.BackgroundColor = 250;
  int L = -1, R = -1;
  // Pure white is content against a background of 250: the whole width.
  std::vector<uint8_t> white(size_t(3) * W * H, 255);
  AutoColorDropout_SimpleCrop(white.data(), W, H, 0, &L, &R, &ni);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, W - 1);
  // Background 240 with content from 40 to 260.
  std::vector<uint8_t> page(size_t(3) * W * H, 240);
  for (int y = 0; y < H; ++y) {
    page[3 * (size_t(y) * W + 40)] = 20;
    // Only the blue channel differs from the background here and only the red one on the left, so
    // a difference in a single channel must count as content.
    page[3 * (size_t(y) * W + 260) + 2] = 20;
  }
  ni.InImage.BackgroundColor = 240;
  AutoColorDropout_SimpleCrop(page.data(), W, H, 0, &L, &R, &ni);
  EXPECT_EQ(L, 40);
  EXPECT_EQ(R, 260);
  // A span narrower than a quarter (R - L < 75): the whole width.
  std::vector<uint8_t> plane(size_t(W) * H, 255);
  // Marks in the first line alone are enough to set the span. 170 - 100 = 70 is below a quarter of
  // 300 and falls back to the whole width; 176 - 100 = 76 is kept.
  plane[100] = 0;
  plane[170] = 0;
  AutoColorDropout_SimpleCropBinary(plane.data(), W, H, 0, &L, &R);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, W - 1);
  plane[176] = 0;
  AutoColorDropout_SimpleCropBinary(plane.data(), W, H, 0, &L, &R);
  EXPECT_EQ(L, 100);
  EXPECT_EQ(R, 176);
  // All 255: L 150 and R 149, so the whole width.
  std::vector<uint8_t> empty(size_t(W) * H, 255);
  AutoColorDropout_SimpleCropBinary(empty.data(), W, H, 0, &L, &R);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, 299);
}

TEST(AutoColorDropoutHelpers, MaxCombine) {
  uint8_t a[4] = {245, 200, 10, 0}, b[4] = {10, 244, 20, 0};
  uint8_t out[4];
  uint8_t* o = out;
  AutoColorDropout_MaxCombine(a, 2, 2, b, &o, 0);
  // The larger value of each pair is taken, and 245 is lifted to full white while 244 below stays
  // as it is.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 244);
  EXPECT_EQ(out[2], 20);
  EXPECT_EQ(out[3], 0);
  uint8_t* inPlace = a;  // the output may be an input
  // The same four pixels are now passed as one line of four, where the first call had two lines of
  // two.
  AutoColorDropout_MaxCombine(a, 4, 1, b, &inPlace, 0);
  EXPECT_EQ(a[0], 255);
  EXPECT_EQ(a[1], 244);
}

/* ---- AutoColorDropout ---- */

struct Call {
  int result;
  uint8_t* des;
  uint32_t w, h;
};

Call Acd(const uint8_t* page, int w, int h, NIDATA* ni, int mode, int speed, const uint8_t* ir = nullptr,
         uint8_t* des = nullptr, int bytesPerLine = 0) {
  // The size starts at 0xFFFF, so a test can tell a 0 written by the driver from one it never
  // wrote. With a null des the driver supplies the buffer, and the test must release it.
  Call c{0, des, 0xFFFF, 0xFFFF};
  long status = 0;
  // A line length of 0 stands for a packed page of 3 bytes per pixel.
  c.result = AutoColorDropout(page, w, h, ir, bytesPerLine ? bytesPerLine : w * 3, w, h, ni->InImage.XRes, mode, speed,
                              nullptr, &c.des, &c.w, &c.h, ni, &status);
  return c;
}

TEST(AutoColorDropoutDriver, SingleChannel) {
  const int w = 21, h = 7;
  std::vector<uint8_t> px(size_t(3) * w * h);
  // Neighbouring bytes differ by 37 modulo 256, so reading the wrong channel or slipping by a byte
  // cannot give the expected values.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + 11);
  // In these rows bit 0x04 selects red, 0x08 green and 0x10 blue, and the lowest one set wins:
  // 0x4D has red and green and gives red, 0x19 has green and blue and gives green. Filter 3 takes
  // blue even though 0x45 asks for red.
  const struct {
    uint8_t adv, filter;
    int channel;
  } cases[] = {{0x45, 0, 0}, {0x4D, 0, 0}, {0x49, 0, 1}, {0x51, 0, 2}, {0x45, 3, 2}, {0x19, 0, 1}};
  for (const auto& c : cases) {
    NIDATA ni = Record(w, h, 2);
    ni.OutImage.Gray.AdvDrop = c.adv;
    ni.OutImage.Gray.ColorFilter = c.filter;
    const Call r = Acd(px.data(), w, h, &ni, 1, 0);
    ASSERT_EQ(r.result, 0);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(r.des[i], px[size_t(3 * i + c.channel)]) << int(c.adv);
    EXPECT_EQ(uint32_t(ni.OutImage.OutMode), 2u);
    EXPECT_EQ(ni.OutImage.BW.Threshold, 128);
    EXPECT_EQ(r.w, uint32_t(w));
    FreeMemoryInternal(r.des);
  }
  // A 32-bit page (pad first) and a padded 24-bit page read by their layout.
  NIDATA ni = Record(w, h, 2, 16);
  ni.OutImage.Gray.AdvDrop = 0x51;
  const auto px32 = acd::To32(px, 16);
  long status = 0;
  uint8_t* des = nullptr;
  uint32_t ow = 0, oh = 0;
  ASSERT_EQ(AutoColorDropout(px32.data(), w, h, nullptr, 4 * w, w, h, 200, 1, 0, nullptr, &des, &ow, &oh, &ni, &status),
            0);
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(des[i], px[size_t(3 * i + 2)]);
  FreeMemoryInternal(des);
  // Five bytes of 0xEE follow each line. If the driver stepped by 3 * w instead of the given
  // length, the second line would already be shifted.
  std::vector<uint8_t> padded(size_t(3 * w + 5) * h, 0xEE);
  for (int y = 0; y < h; ++y) std::memcpy(&padded[size_t(y) * (3 * w + 5)], &px[size_t(y) * 3 * w], size_t(3 * w));
  NIDATA np = Record(w, h, 2);
  np.OutImage.Gray.AdvDrop = 0x49;
  const Call r = Acd(padded.data(), w, h, &np, 1, 0, nullptr, nullptr, 3 * w + 5);
  ASSERT_EQ(r.result, 0);
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(r.des[i], px[size_t(3 * i + 1)]);
  FreeMemoryInternal(r.des);
}

TEST(AutoColorDropoutDriver, FailureTable) {
  const int w = 120, h = 90;
  const acd::Form f = acd::DrawForm(w, h, 100, acd::kWhite, {acd::kRed}, 3);
  // Refused at once: only BW.Threshold changes.
  for (int mode : {0, 4, 6}) {
    NIDATA ni = Record(w, h, 2);
    ni.OutImage.Gray.ColorFilter = 1;
    // A copy taken before the call. With the threshold set to 128 in it by hand, the two records
    // must match byte for byte.
    NIDATA before = ni;
    const Call r = Acd(f.rgb.data(), w, h, &ni, mode, 0);
    EXPECT_EQ(r.result, ERR_NOTSUPPORT) << mode;
    EXPECT_EQ(ni.OutImage.BW.Threshold, 128);
    before.OutImage.BW.Threshold = 128;
    EXPECT_EQ(0, std::memcmp(&ni, &before, sizeof ni));
    EXPECT_EQ(r.des, nullptr);
  }
  {
    NIDATA ni = Record(w, h, 3);
    EXPECT_EQ(Acd(f.rgb.data(), w, h, &ni, 1, 0).result, ERR_NOTSUPPORT);
    EXPECT_EQ(ni.OutImage.BW.Threshold, 128);
    NIDATA n4 = Record(w, h, 2);
    n4.OutImage.Gray.ColorFilter = 4;  // custom colours are another driver's
    EXPECT_EQ(Acd(f.rgb.data(), w, h, &n4, 1, 0).result, ERR_NOTSUPPORT);
  }
  {
    NIDATA ni = Record(w, h, 2);
    ni.OutImage.Gray.ColorFilter = 1;
    const Call r = Acd(f.rgb.data(), 0, h, &ni, 1, 0);
    EXPECT_EQ(r.result, ERR_ILLEGALINPUTBUFFER);
    // The size is reported even though the call fails, as Acd started both fields at 0xFFFF.
    EXPECT_EQ(r.w, 0u);
    EXPECT_EQ(r.h, uint32_t(h));
  }
  // Each allocation refused in turn, gray and 1-bit, fast and quality, with
  // and without infrared: -4001 (or the scaler's own code), *pDes released
  // and null, nothing left allocated.
  std::vector<uint8_t> ir(size_t(w) * h, 60);
  for (int outMode : {1, 2})
    for (int speed : {0, 2})
      for (int withIr = 0; withIr < 2; ++withIr)
        for (int n = 1; n < 40; ++n) {
          NIDATA ni = Record(w, h, uint16_t(outMode));
          ni.OutImage.Gray.ColorFilter = ni.OutImage.BW.ColorFilter = 1;
          // 25 lies above the limit of 20, so the clamped value can be told from the input further
          // down.
          ni.OutImage.BW.DropThreshold = ni.OutImage.Gray.DropThreshold = 25;
          CgFailAllocation(n);
          const Call r = Acd(f.rgb.data(), w, h, &ni, 1, speed, withIr ? ir.data() : nullptr);
          // Ends the refusal and returns how many allocations were asked for. Both are needed
          // before the checks, which free memory and judge the count.
          const int seen = CgFailAllocation(0);
          EXPECT_EQ(ni.OutImage.BW.Threshold, 128);
          if (r.result == 0) {
            // Done when no refusal was reached; a refusal inside the
            // dynamic threshold falls back to the fixed one.
            FreeMemoryInternal(r.des);
            EXPECT_EQ(CgLiveAllocations(), 0) << n;
            // Fewer allocations than n means that the refusal was never reached. The run was
            // complete, and larger values of n would only repeat it.
            if (seen < n) break;
            continue;
          }
          EXPECT_TRUE(r.result == ERR_LOWMEMORY || r.result == SS_LOWMEMORY) << n << ": " << r.result;
          EXPECT_EQ(r.des, nullptr) << n;
          EXPECT_EQ(CgLiveAllocations(), 0) << n;
          // The first allocation is the output itself, so with n = 1 the call ends before the
          // levels are set. After that, 25 has become 20 with contrast 1, the same values as in
          // the DropLevel table.
          if (n > 1) {  // after the output: the drop threshold clamped, contrast set
            EXPECT_EQ(outMode == 1 ? ni.OutImage.BW.DropThreshold : ni.OutImage.Gray.DropThreshold, 20);
            EXPECT_EQ(ni.OutImage.BW.Contrast, 1);
          }
        }
}

TEST(AutoColorDropoutDriver, NoColourRoad) {
  // Dominant colour on a page of gray only: the stretched gray, result 0.
  const int w = 160, h = 120;
  // With an empty ink list the form has only dark text on paper, so there is no dominant colour to
  // find.
  acd::Form f = acd::DrawForm(w, h, 100, acd::kWhite, {}, 5);
  for (int outMode : {2, 1}) {
    NIDATA ni = Record(w, h, uint16_t(outMode));
    ni.OutImage.Gray.ColorFilter = ni.OutImage.BW.ColorFilter = 5;
    const Call r = Acd(f.rgb.data(), w, h, &ni, 5, 0);
    ASSERT_EQ(r.result, 0);
    ASSERT_NE(r.des, nullptr);
    // The request for the dominant colour, 5, is cleared to 0 in the record when the page has
    // none.
    EXPECT_EQ(ni.OutImage.Gray.ColorFilter, 0);
    EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), uint32_t(w));
    int paperWhite = 0, papers = 0, textDark = 0, texts = 0;
    for (int i = 0; i < w * h; ++i) {
      // For 1-bit output the leftmost pixel is the highest bit: x = 10 is byte 1, shifted by 7 - 2
      // = 5. For gray output white starts at 250, so the text check below accepts any lower value
      // as dark.
      const bool white = outMode == 2 ? r.des[i] >= 250
                                      : (r.des[size_t(i / w) * ((w + 7) / 8) + (i % w) / 8] >> (7 - i % w % 8)) & 1;
      if (f.paper[size_t(i)]) {
        ++papers;
        paperWhite += white;
      }
      if (f.text[size_t(i)]) {
        ++texts;
        textDark += !white;
      }
    }
    EXPECT_GE(paperWhite, papers * 98 / 100);
    EXPECT_GE(textDark, texts * 98 / 100);
    FreeMemoryInternal(r.des);
  }
}

}  // namespace
