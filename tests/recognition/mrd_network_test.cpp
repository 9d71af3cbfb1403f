/*
 * mrd_network_test.cpp - the zone reader's records, network file, forward
 * pass, resampling and classifier, on hand-set networks and small files
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "frame/settings.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdresult.h"
#include "support/frame_files.h"

namespace {

using ov_test::CountOf;
using ov_test::ReadFile;
using ov_test::TempDebugFolder;

/* ---- The caller's record ---- */

TEST(MRDResultRecord, InitializeKeepsByteZeroAndClearsTheRest) {
  MRDResult r;
  // Filling the record with 0xA5 first means a byte that MRDDataInitialize skips shows up as
  // nonzero in the loop below. Option is written afterwards because byte 0 is the one byte
  // expected to survive.
  memset(&r, 0xA5, sizeof r);
  r.Option = 1;
  EXPECT_EQ(MRDDataInitialize(&r), 0);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(b[0], 1);
  for (size_t i = 1; i < sizeof r; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(MRDPostProcess(), 0);
}

TEST(MRDResultRecord, FreeMemoryReleasesAndTwiceIsHarmless) {
  MRDResult r;
  memset(&r, 0, sizeof r);
  r.Option = 7;
  memset(r.Reserved, 3, sizeof r.Reserved);
  r.FormCode = MRD_FORM_PASSPORT;
  r.pItemArray = static_cast<MRDResultItem*>(AllocateMemory(nullptr, 64, OV_ALLOC_ZEROFILL));
  r.pNameArray = static_cast<MRDNameEntry*>(AllocateMemory(nullptr, 24, OV_ALLOC_ZEROFILL));
  r.pTextBuffer = static_cast<char*>(AllocateMemory(nullptr, 16, OV_ALLOC_ZEROFILL));
  r.DocumentNumber.Count = 1;
  // The slot borrows the first block of the item array and does not own it. MRDFreeMemory must
  // null this pointer without releasing it, since the same block is already freed through
  // pItemArray.
  r.DocumentNumber.pItem = r.pItemArray;
  EXPECT_EQ(MRDFreeMemory(&r), 0);
  /* Packed members are read by value. */
  const void* items = r.pItemArray;
  const void* names = r.pNameArray;
  const void* texts = r.pTextBuffer;
  const void* slotItem = r.DocumentNumber.pItem;
  const int32_t form = r.FormCode;
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(texts, nullptr);
  EXPECT_EQ(form, 0);
  EXPECT_EQ(slotItem, nullptr);
  EXPECT_EQ(r.Option, 7);             /* bytes 0-12 stay */
  EXPECT_EQ(r.Reserved[11], 3);
  EXPECT_EQ(MRDFreeMemory(&r), 0);    /* second release frees null pointers */
  EXPECT_EQ(MRDFreeMemory(nullptr), ERR_BADVALUE);
  EXPECT_EQ(MRDDataInitialize(nullptr), ERR_BADVALUE);
}

TEST(MRDResultRecord, WorkDataClear) {
  MRDWorkData w;
  memset(static_cast<void*>(&w), 0x5A, sizeof w);
  MRDWorkDataClear(&w);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
  for (size_t i = 0; i < sizeof w; ++i) ASSERT_EQ(b[i], 0);
  // A null record must simply return; the check is that the call does not crash.
  MRDWorkDataClear(nullptr);
}

/* ---- Hand-set networks ---- */

/* One fully connected softmax layer over the 256 inputs whose biases make
 * the given class win (or, with zeros for every class, all equal). */
struct HandNet {
  // The braces zero the network, so it starts as an empty layer list with pFirst null, which is
  // the state the add functions append to.
  MRDNetwork net{};
  // Only biases are set. The exact scores expected in the tests hold because the weights
  // contribute nothing, so the image content does not matter. EXPECT is used since the ASSERT
  // macros return from the function, which a constructor does not allow.
  HandNet(int classes, const std::vector<double>& bias) {
    EXPECT_EQ(MRDAddFullLayer(&net, 256, classes, MRD_ACT_SOFTMAX), 0);
    MRDFullParams* p = static_cast<MRDFullParams*>(net.pLast->pParams);
    for (int i = 0; i < classes && i < static_cast<int>(bias.size()); ++i) p->pBiases[i] = bias[i];
  }
  // The network owns its layers and the default copy would share them, so a copied HandNet would
  // free them twice. Hold it by reference or through a unique_ptr, as HandTable does.
  ~HandNet() { MRDFreeNetwork(&net); }
};

// With 38 classes and a strength of 10, softmax gives the winner e^10 / (e^10 + 37), about 0.998,
// because each other class contributes e^0 = 1.
std::vector<double> Winner(int classes, int cls, double strength = 10) {
  std::vector<double> b(classes, 0.0);
  b[cls] = strength;
  return b;
}

struct HandTable {
  // The table stores raw addresses into these objects. Each one sits in its own heap block, so the
  // addresses stay valid while the vector grows, and they live exactly as long as this struct.
  std::vector<std::unique_ptr<HandNet>> nets;
  MRDNetwork* table[MRD_NETWORK_COUNT] = {};
  /* Winners of the five networks of a group (other slots: class 1). */
  HandTable(int group, const std::vector<int>& winners, const std::vector<double>& strengths = {}) {
    for (int s = 0; s < MRD_NETWORK_COUNT; ++s) {
      // Slots run in groups of five: slot 7 is network 2 of group 1. Each network gets its group's
      // class count, so the table has the same output sizes as a loaded file.
      const int g = s / 5, c = kMRDGroupClasses[g];
      int cls = 1;
      double strength = 10;
      if (g == group) {
        // The index runs from 0 to 4 without a check, so winners needs at least five entries, and
        // so does strengths unless it is left empty.
        cls = winners[s % 5];
        if (!strengths.empty()) strength = strengths[s % 5];
      }
      nets.push_back(std::make_unique<HandNet>(c, Winner(c, cls, strength)));
      table[s] = &nets.back()->net;
    }
  }
};

std::vector<uint8_t> Gray(int w, int h, uint8_t v = 200) { return std::vector<uint8_t>(static_cast<size_t>(w) * h, v); }

// The -7 and -1 fillers are values the classifier does not produce, so a test can tell an entry
// that was written from one that was left alone.
struct Answer {
  int32_t cls = -1;
  double score = -1;
  int32_t classes[5] = {-7, -7, -7, -7, -7};
  double scores[5] = {-7, -7, -7, -7, -7};
  int32_t votes[5] = {-7, -7, -7, -7, -7};
  int32_t count = -7;
};

// Runs one classification on a plain image with the box (5, 5) to (20, 25). Modes 0 and 1 are used
// with the single network, modes 2 to 5 with the table; the unused one is passed as null.
Answer Classify(MRDNetwork* const* table, uint8_t mode, MRDNetwork* single = nullptr) {
  const std::vector<uint8_t> img = Gray(40, 30);
  Answer a;
  EXPECT_EQ(MRDClassifyCharacter(img.data(), 40, 30, 5, 5, 20, 25, &a.cls, &a.score, a.classes, a.scores, a.votes,
                                 &a.count, single, table, mode),
            0);
  return a;
}

// Each of the five networks votes for its winning class, and class 0 counts as no vote. Winners 7,
// 7, 3, 0, 7 leave four votes, three of them for class 7, so the answer is 7 with a score of 3 / 4
// = 0.75.
TEST(MRDClassifier, GroupVotes) {
  struct Case {
    int group;
    std::vector<int> winners;
    int cls;
    double score;
    std::vector<int> candidates;
    std::vector<int> votes;
  };
  // Candidates are listed in the order in which they first win, not by class number or votes. In
  // the third row class 3 comes before class 2 and also takes the 2 to 2 tie.
  const Case cases[] = {
      {0, {7, 7, 3, 0, 7}, 7, 0.75, {7, 3}, {3, 1}},
      {0, {2, 3, 2, 3, 0}, 2, 0.5, {2, 3}, {2, 2}},
      {1, {3, 2, 2, 3, 11}, 3, 0.4, {3, 2, 11}, {2, 2, 1}}, /* tie: the first candidate */
      {2, {1, 2, 3, 4, 5}, 1, 0.2, {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}},
      {2, {0, 0, 0, 0, 27}, 27, 1.0, {27}, {1}},
  };
  for (const Case& c : cases) {
    HandTable t(c.group, c.winners);
    // Modes 3, 4 and 5 select groups 0, 1 and 2 of the table.
    const Answer a = Classify(t.table, static_cast<uint8_t>(3 + c.group));
    EXPECT_EQ(a.cls, c.cls);
    EXPECT_DOUBLE_EQ(a.score, c.score);
    ASSERT_EQ(a.count, static_cast<int>(c.candidates.size()));
    // The shares are taken over the votes cast, not over five networks, so the candidate scores
    // add up to 1 even when some networks answer class 0.
    const int total = [&] {
      int n = 0;
      for (int v : c.votes) n += v;
      return n;
    }();
    for (int k = 0; k < a.count; ++k) {
      EXPECT_EQ(a.classes[k], c.candidates[k]);
      EXPECT_EQ(a.votes[k], c.votes[k]);
      EXPECT_DOUBLE_EQ(a.scores[k], static_cast<double>(c.votes[k]) / total);
    }
  }
}

TEST(MRDClassifier, NoVoteLeavesTheArraysAlone) {
  HandTable t(0, {0, 0, 0, 0, 0});
  const Answer a = Classify(t.table, 3);
  EXPECT_EQ(a.cls, 0);
  EXPECT_EQ(a.score, 0.0);
  // The count is 1 although no array entry was written. A caller must look at the class, which is
  // 0 here, before reading the first candidate.
  EXPECT_EQ(a.count, 1);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(a.classes[k], -7);
    EXPECT_EQ(a.scores[k], -7);
    EXPECT_EQ(a.votes[k], -7);
  }
}

TEST(MRDClassifier, TiesGiveTheLowerClassAndUnderflowGivesZero) {
  // Classes 4 and 9 get the same bias, so their softmax outputs are equal and the lower index has
  // to win.
  std::vector<double> tie(38, 0.0);
  tie[9] = 5;
  tie[4] = 5;
  HandNet n(38, tie);
  Answer a = Classify(nullptr, 1, &n.net);
  EXPECT_EQ(a.cls, 4);
  // The denominator holds two classes at e^5 and the other 36 at e^0 = 1, which gives about 0.446.
  EXPECT_NEAR(a.score, std::exp(5.0) / (2 * std::exp(5.0) + 36), 1e-15);

  // e^-1000 is too small for a double and becomes 0 for every class, so the softmax sum is 0 as
  // well. The outputs must then be 0 and not the NaN that 0 / 0 would give.
  HandNet under(38, std::vector<double>(38, -1000.0));
  a = Classify(nullptr, 0, &under.net);
  EXPECT_EQ(a.cls, 0);
  EXPECT_EQ(a.score, 0.0);
  for (int i = 0; i < 38; ++i) EXPECT_EQ(under.net.pLast->pOutput[i], 0.0);

  /* A single network answering class 0 scores 0. */
  HandNet zero(12, Winner(12, 0));
  a = Classify(nullptr, 1, &zero.net);
  EXPECT_EQ(a.cls, 0);
  EXPECT_EQ(a.score, 0.0);
}

// Mode 2 compares the scores of the first three networks in the table. The first or second one is
// taken only when its score is strictly above both others; otherwise the third answers, even when
// its own score is the lowest.
TEST(MRDClassifier, ModeTwoChoiceAndMerge) {
  struct Case {
    std::vector<int> winners;
    std::vector<double> strengths;
    int cls;
    int pick; /* which network's score the answer carries */
    std::vector<int> candidates;
  };
  // In the fourth row networks 0 and 1 both say class 5 with strengths 8 and 12, so the list has
  // one entry for it and the answer carries the score of network 1. In the last row the two class
  // 0 answers drop to score 0, which leaves class 9.
  const Case cases[] = {
      {{5, 6, 7}, {12, 10, 8}, 5, 0, {5, 6, 7}},
      {{5, 6, 7}, {8, 12, 10}, 6, 1, {5, 6, 7}},
      {{5, 6, 7}, {12, 12, 8}, 7, 2, {5, 6, 7}}, /* no strict winner: the third */
      {{5, 5, 9}, {8, 12, 10}, 5, 1, {5, 9}},    /* a repeated class keeps its larger score */
      {{0, 0, 9}, {8, 12, 10}, 9, 2, {9}},       /* class 0 scores 0 */
  };
  for (const Case& c : cases) {
    std::vector<int> w = c.winners;
    // HandTable reads five winners, so the rows are padded with class 1. Since class 1 is in no
    // expected list, the test also fails if networks 3 or 4 take part.
    w.resize(5, 1);
    std::vector<double> s = c.strengths;
    s.resize(5, 10);
    HandTable t(0, w, s);
    const Answer a = Classify(t.table, 2);
    // Group 0 has 38 classes, so the 37 losers each add 1 to the denominator. Class 0 is reported
    // with score 0 whatever its softmax output was.
    auto scoreOf = [&](int i) {
      return c.winners[i] == 0 ? 0.0 : std::exp(s[i]) / (std::exp(s[i]) + 37.0);
    };
    EXPECT_EQ(a.cls, c.cls);
    EXPECT_NEAR(a.score, scoreOf(c.pick), 1e-12);
    ASSERT_EQ(a.count, static_cast<int>(c.candidates.size()));
    for (int k = 0; k < a.count; ++k) EXPECT_EQ(a.classes[k], c.candidates[k]);
    EXPECT_EQ(a.votes[0], -7); /* no votes in mode 2 */
  }
  /* Mode 5 of the letters; all three class 0 in mode 2: count 0. */
  HandTable none(0, {0, 0, 0, 1, 1});
  const Answer a = Classify(none.table, 2);
  EXPECT_EQ(a.cls, 0);
  // Unlike the voting modes, which report a count of 1 when nobody votes, mode 2 reports an empty
  // list as 0.
  EXPECT_EQ(a.count, 0);
  /* Mode 2 without a class array writes no list. */
  int32_t cls = 0, count = -3;
  double score = 0;
  const std::vector<uint8_t> img = Gray(40, 30);
  HandTable t(0, {4, 4, 4, 1, 1});
  EXPECT_EQ(MRDClassifyCharacter(img.data(), 40, 30, 1, 1, 10, 10, &cls, &score, nullptr, nullptr, nullptr, &count,
                                 nullptr, t.table, 2),
            0);
  EXPECT_EQ(cls, 4);
  EXPECT_EQ(count, -3);
}

// Each call breaks one condition and must return ERR_BADVALUE. The last call is valid: its box is
// 4000000001 rows high, more than a 32-bit int can hold, so the box arithmetic has to be done in a
// wider type.
TEST(MRDClassifier, RefusesWhatItCannotUse) {
  const std::vector<uint8_t> img = Gray(40, 30);
  int32_t cls = 5;
  double score = 1;
  HandTable t(0, {1, 1, 1, 1, 1});
  EXPECT_EQ(MRDClassifyCharacter(nullptr, 40, 30, 1, 1, 5, 5, &cls, &score, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, t.table, 3),
            ERR_BADVALUE);
  // The class started at 5, so this shows that a refused call still resets the answer.
  EXPECT_EQ(cls, 0);
  // The left edge 5 lies past the right edge 4, so the box is empty.
  EXPECT_EQ(MRDClassifyCharacter(img.data(), 40, 30, 5, 1, 4, 5, &cls, &score, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, t.table, 3),
            ERR_BADVALUE);
  EXPECT_EQ(MRDClassifyCharacter(img.data(), 40, 30, 1, 1, 5, 5, &cls, &score, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 3),
            ERR_BADVALUE);
  // Mode 5 is the highest one, so 6 has no group to choose.
  EXPECT_EQ(MRDClassifyCharacter(img.data(), 40, 30, 1, 1, 5, 5, &cls, &score, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, t.table, 6),
            ERR_BADVALUE);
  // A network without layers has no output to read and must be refused before the forward pass.
  MRDNetwork empty{};
  EXPECT_EQ(MRDClassifyCharacter(img.data(), 40, 30, 1, 1, 5, 5, &cls, &score, nullptr, nullptr, nullptr, nullptr,
                                 &empty, nullptr, 1),
            ERR_BADVALUE);
  /* A box far outside the image samples white and stays in bounds. */
  EXPECT_EQ(MRDClassifyCharacter(img.data(), 40, 30, 2000000000, -2000000000, 2100000000, 2000000000, &cls, &score,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, t.table, 3),
            0);
}

/* ---- Resampling ---- */

std::vector<uint8_t> Ramp(int w, int h) {
  // The value changes by 7 per column and by 3 per row, so sampling one pixel off is noticed: (3,
  // 5) holds 36, its right neighbour 43 and the one below 39.
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 7 + y * 3) % 251);
  return img;
}

TEST(MRDResample, IdentityAndDoublingBoxes) {
  const int w = 64, h = 64;
  const std::vector<uint8_t> img = Ramp(w, h);
  uint8_t cells[256];
  /* A 16 x 16 box at (3, 5): every cell is its own pixel, both ways. */
  MRDResample16(img.data(), w, h, 3, 5, 18, 20, cells);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(cells[r * 16 + c], img[(5 + r) * w + 3 + c]);
  MRDResample16Aspect(img.data(), w, h, 3, 5, 18, 20, cells);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(cells[r * 16 + c], img[(5 + r) * w + 3 + c]);
  /* A 32 x 32 stretched box samples every second pixel from the second. */
  MRDResample16(img.data(), w, h, 0, 0, 31, 31, cells);
  // The box is 32 wide for 16 cells, so cell 0 reads pixel 1 and cell 15 reads pixel 31.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(cells[r * 16 + c], img[(2 * r + 1) * w + 2 * c + 1]);
  uint8_t big[1024];
  // The corners are inclusive: columns 10 to 41 and rows 4 to 35 make 32 by 32 pixels, one for
  // each cell.
  MRDResample32(img.data(), w, h, 10, 4, 41, 35, big);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) ASSERT_EQ(big[r * 32 + c], img[(4 + r) * w + 10 + c]);
}

TEST(MRDResample, OnePixelWideBoxSamplesItsCentreColumn) {
  const int w = 30, h = 50;
  const std::vector<uint8_t> img = Ramp(w, h);
  uint8_t cells[256];
  MRDResample16Aspect(img.data(), w, h, 12, 4, 12, 40, cells); /* 1 x 37 */
  for (int r = 0; r < 16; ++r) {
    // 4 + 40 is twice the centre row, and the odd numbers from -15 to 15 spread the cells evenly
    // around it. For r = 0, -555 / 16 truncates to -34, and (44 - 34 + 1) >> 1 gives row 5; r = 15
    // gives row 39. Division truncates toward zero on both sides of the centre, so the order of
    // operations matters.
    const int row = (4 + 40 + (2 * r - 15) * 37 / 16 + 1) >> 1;
    for (int c = 0; c < 16; ++c) ASSERT_EQ(cells[r * 16 + c], img[row * w + 12]) << r << "," << c;
  }
}

TEST(MRDResample, RightEdgeCellsStayWhite) {
  const int w = 40, h = 30;
  const std::vector<uint8_t> img = Gray(w, h, 0);
  uint8_t cells[256];
  /* 10 wide, 20 high at the right edge: columns at or past 39 stay white. */
  MRDResample16Aspect(img.data(), w, h, 30, 5, 39, 24, cells);
  // Width 10 and height 20 give (16 + 1) >> 1 = 8, the number of cells the box width fills out of
  // 16. The remaining cells sample beside the box, which keeps the character's proportions.
  const int colDiv = (10 * 32 / 20 + 1) >> 1;
  for (int c = 0; c < 16; ++c) {
    // Cell 0 reads column 26, left of the box. Cell 10 reads column 38 and is black, while cell 11
    // reaches column 39, the last one of the image, and stays white.
    const int col = (30 + 39 + (2 * c - 15) * 10 / colDiv + 1) >> 1;
    for (int r = 0; r < 16; ++r) ASSERT_EQ(cells[r * 16 + c], col >= w - 1 ? 255 : 0) << c;
  }
  /* The last row is never sampled either. */
  MRDResample16Aspect(img.data(), w, h, 0, 14, 15, 29, cells);
  // The box is 16 rows high, so cell row 15 falls on image row 29, the last one, and stays white.
  // Cell row 14 reads row 28 and is black.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(cells[15 * 16 + c], 255);
  EXPECT_EQ(cells[14 * 16], 0);
}

/* ---- Forward pass against a direct calculation ---- */

TEST(MRDForward, LayersAgainstDirectSums) {
  MRDNetwork net{};
  ASSERT_EQ(MRDAddConvolutionLayer(&net, 16, 16, 1, 2, 3, 3, MRD_ACT_RELU), 0);
  ASSERT_EQ(MRDAddPoolingLayer(&net, 2, 2, 2), 0);
  ASSERT_EQ(MRDAddPoolingLayer(&net, 1, 2, 2), 0);
  // An input size of 0 makes the layer take its size from the layer before it. The two poolings
  // shrink 16 x 16 to 4 x 4 with two maps, hence the 32 inputs checked below.
  ASSERT_EQ(MRDAddFullLayer(&net, 0, 3, MRD_ACT_SIGMOID), 0);
  ASSERT_EQ(net.layerCount, 4);
  MRDConvParams* cp = static_cast<MRDConvParams*>(net.pFirst->pParams);
  // Two maps of 3 x 3 weights make 18. The sine gives both signs, so ReLU has negative sums to
  // clip.
  for (int i = 0; i < 18; ++i) cp->pWeights[i] = std::sin(i + 1.0);
  cp->pBiases[0] = 0.1;
  cp->pBiases[1] = -0.2;
  MRDFullParams* fp = static_cast<MRDFullParams*>(net.pLast->pParams);
  ASSERT_EQ(net.pLast->inSize, 4 * 4 * 2);
  for (int i = 0; i < 3 * 32; ++i) fp->pWeights[i] = std::cos(i * 0.3);
  for (int i = 0; i < 3; ++i) fp->pBiases[i] = 0.05 * i;

  double in[256];
  for (int i = 0; i < 256; ++i) in[i] = ((i * 37) % 101) / 100.0;
  ASSERT_EQ(MRDForward(&net, in), 0);

  // Outputs are ordered by row, column and then map, with the maps of one cell side by side. Row
  // 1, column 2, map 1 is therefore at (16 + 2) * 2 + 1 = 37.
  double conv[16][16][2];
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b)
      for (int m = 0; m < 2; ++m) {
        double s = cp->pBiases[m];
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) {
            // The kernel is centred on the cell, and taps that fall outside the image are skipped.
            // That equals a border of zeros and keeps the output at 16 x 16.
            const int y = a - 1 + i, x = b - 1 + j;
            if (y >= 0 && y < 16 && x >= 0 && x < 16) s += in[y * 16 + x] * cp->pWeights[m * 9 + i * 3 + j];
          }
        conv[a][b][m] = s > 0 ? s : 0;
        ASSERT_DOUBLE_EQ(net.pFirst->pOutput[(a * 16 + b) * 2 + m], conv[a][b][m]);
      }
  double mean[8][8][2], mx[4][4][2];
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b)
      for (int m = 0; m < 2; ++m)
        mean[a][b][m] = (conv[2 * a][2 * b][m] + conv[2 * a][2 * b + 1][m] + conv[2 * a + 1][2 * b][m] +
                         conv[2 * a + 1][2 * b + 1][m]) / 4;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int m = 0; m < 2; ++m)
        mx[a][b][m] = std::max(std::max(mean[2 * a][2 * b][m], mean[2 * a][2 * b + 1][m]),
                               std::max(mean[2 * a + 1][2 * b][m], mean[2 * a + 1][2 * b + 1][m]));
  // The array is contiguous in row, column, map order, the same order in which the fully connected
  // layer reads its inputs, so one index serves both.
  const double* flat = &mx[0][0][0];
  for (int o = 0; o < 3; ++o) {
    double s = 0;
    for (int j = 0; j < 32; ++j) s += flat[j] * fp->pWeights[o * 32 + j];
    const double expect = 1.0 / (1.0 + std::exp(-(fp->pBiases[o] + s)));
    EXPECT_NEAR(net.pLast->pOutput[o], expect, 1e-12);
  }
  int32_t cls = -1;
  double score = 0;
  ASSERT_EQ(MRDEvaluateNetworkAlias(in, &net, &cls, &score), 0);
  EXPECT_EQ(cls, MRDArgMax(&net));
  EXPECT_EQ(score, net.pLast->pOutput[cls]);
  EXPECT_EQ(MRDReturnZero(), 0);
  // Freeing must leave a network that can be used again as an empty one, since the same object is
  // passed to the next call.
  MRDFreeNetwork(&net);
  EXPECT_EQ(net.pFirst, nullptr);
  EXPECT_EQ(net.layerCount, 0);
  /* A pooling layer cannot come first. */
  EXPECT_EQ(MRDAddPoolingLayer(&net, 1, 2, 2), ERR_LOWMEMORY);
  // A pooling layer derives its input size from the layer before it. The refused call must not
  // leave a half-built layer in the list.
  EXPECT_EQ(net.pFirst, nullptr);
}

/* Convolutions of every shape the forward pass treats its own way (8 and 16
 * maps, other counts, even kernels, kernels too large to lay out by tap,
 * depths of 1 and more, neighbouring cells summed together or alone), then
 * a fully connected layer of 13 outputs (taken eight, four and one at a
 * time), bit for bit against sums taken one by one in kernel and input
 * order. */
TEST(MRDForward, ConvolutionsAndFullLayersBitForBit) {
  struct Shape {
    // ka counts kernel rows and kb kernel columns. Every shape is square in the image but not
    // always in the kernel, so swapping the two is noticed.
    int side, depth, maps, ka, kb;
  };
  const Shape shapes[] = {{16, 1, 8, 5, 5}, {8, 8, 16, 3, 3},  {7, 3, 5, 4, 2},
                          {6, 2, 8, 2, 3},  {7, 2, 16, 4, 3}, {9, 8, 16, 5, 4}, {5, 1, 1, 1, 1}};
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(::testing::Message() << sh.side << " " << sh.depth << " " << sh.maps << " " << sh.ka << "x" << sh.kb);
    MRDNetwork net{};
    ASSERT_EQ(MRDAddConvolutionLayer(&net, sh.side, sh.side, sh.depth, sh.maps, sh.ka, sh.kb, 0), 0);
    const int inSize = sh.side * sh.side * sh.maps, outs = 13;
    ASSERT_EQ(MRDAddFullLayer(&net, inSize, outs, 0), 0);
    MRDConvParams* cp = static_cast<MRDConvParams*>(net.pFirst->pParams);
    // Weights are stored map by map, and within a map by kernel row, kernel column and input
    // depth. The shape {7, 3, 5, 4, 2} has 4 * 2 * 3 = 24 weights per map and 120 in all.
    const int perMap = sh.ka * sh.kb * sh.depth;
    for (int i = 0; i < perMap * sh.maps; ++i) cp->pWeights[i] = std::sin(i * 0.77 + 0.3) / 3;
    for (int m = 0; m < sh.maps; ++m) cp->pBiases[m] = 0.01 * m - 0.03;
    MRDFullParams* fp = static_cast<MRDFullParams*>(net.pLast->pParams);
    for (int i = 0; i < outs * inSize; ++i) fp->pWeights[i] = std::cos(i * 0.41) / 7;
    for (int o = 0; o < outs; ++o) fp->pBiases[o] = 0.02 * o;
    std::vector<double> in(static_cast<size_t>(sh.side) * sh.side * sh.depth);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>((i * 53) % 97) / 96.0;
    ASSERT_EQ(MRDForward(&net, in.data()), 0);

    std::vector<double> conv(static_cast<size_t>(inSize));
    // An even kernel cannot be centred and reaches further down and right. With four rows hA is 1,
    // so the kernel covers one row above the cell and two below it.
    const int hA = (sh.ka - 1) / 2, hB = (sh.kb - 1) / 2;
    for (int a = 0; a < sh.side; ++a)
      for (int b = 0; b < sh.side; ++b)
        for (int m = 0; m < sh.maps; ++m) {
          // The convolution sum starts from the bias, whereas the fully connected sum further down
          // adds its bias last. Floating point addition depends on order, so faster code in the
          // forward pass must keep both orders or the exact comparisons fail.
          double sum = cp->pBiases[m];
          for (int i = 0; i < sh.ka; ++i)
            for (int j = 0; j < sh.kb; ++j) {
              const int y = a - hA + i, x = b - hB + j;
              if (y < 0 || y >= sh.side || x < 0 || x >= sh.side) continue;
              for (int c = 0; c < sh.depth; ++c)
                sum += in[(static_cast<size_t>(y) * sh.side + x) * sh.depth + c] *
                       cp->pWeights[m * perMap + (i * sh.kb + j) * sh.depth + c];
            }
          conv[(static_cast<size_t>(a) * sh.side + b) * sh.maps + m] = sum;
        }
    for (int i = 0; i < inSize; ++i) ASSERT_EQ(net.pFirst->pOutput[i], conv[i]) << i;
    for (int o = 0; o < outs; ++o) {
      double sum = 0;
      for (int j = 0; j < inSize; ++j) sum += conv[j] * fp->pWeights[o * inSize + j];
      EXPECT_EQ(net.pLast->pOutput[o], fp->pBiases[o] + sum) << o;
    }
    MRDFreeNetwork(&net);
  }
}

TEST(MRDForward, Classify32OnAThousandInputs) {
  MRDNetwork net{};
  ASSERT_EQ(MRDAddFullLayer(&net, 1024, 3, MRD_ACT_SOFTMAX), 0);
  MRDFullParams* fp = static_cast<MRDFullParams*>(net.pLast->pParams);
  /* Class 2 answers dark boxes: its weight falls with brightness. */
  for (int j = 0; j < 1024; ++j) fp->pWeights[2 * 1024 + j] = -0.05;
  // On a black box the inputs are 0 and class 2 keeps 40 against 0 for the other two. It loses
  // once the 1024 inputs add up to more than 800, because 40 - 0.05 * 800 = 0.
  fp->pBiases[2] = 40;
  const std::vector<uint8_t> dark = Gray(50, 50, 0);
  int32_t cls = -1;
  double score = 0;
  EXPECT_EQ(MRDClassify32(dark.data(), 50, 50, 2, 2, 40, 40, &cls, &score, &net), 0);
  EXPECT_EQ(cls, 2);
  EXPECT_GT(score, 0.99);
  const std::vector<uint8_t> white = Gray(50, 50, 255);
  EXPECT_EQ(MRDClassify32(white.data(), 50, 50, 2, 2, 40, 40, &cls, &score, &net), 0);
  // Classes 0 and 1 have equal outputs, the lower one wins, and class 0 is reported with score 0.
  EXPECT_EQ(cls, 0);
  EXPECT_EQ(score, 0.0);
  // This network takes 256 inputs, but a 32 x 32 box yields 1024, so the sizes do not match and
  // the call must be refused.
  HandNet small(38, Winner(38, 3));
  EXPECT_EQ(MRDClassify32(dark.data(), 50, 50, 2, 2, 40, 40, &cls, &score, &small.net), ERR_BADVALUE);
  MRDFreeNetwork(&net);
}

/* ---- Network files ---- */

/* A small well-formed file: per record a 1x1 convolution with two maps, 4x4
 * pooling, and a fully connected layer 32 -> group classes. Fields can be
 * spoilt one by one. */
struct FileSpec {
  // -1 matches no record, so a default FileSpec yields the well-formed file. The name in what must
  // equal one used in SmallFile; a misspelt name spoils nothing and the file would load.
  int badRecord = -1;
  std::string what;
  int32_t value = 0;
};

// The bytes are appended in the machine's own order and without padding, because the three-byte
// tag leaves the fields that follow unaligned.
void I32(std::vector<uint8_t>* f, int32_t v) {
  uint8_t b[4];
  memcpy(b, &v, 4);
  f->insert(f->end(), b, b + 4);
}
void F64(std::vector<uint8_t>* f, double v) {
  uint8_t b[8];
  memcpy(b, &v, 8);
  f->insert(f->end(), b, b + 8);
}

std::vector<uint8_t> SmallFile(const FileSpec& spec = {}) {
  std::vector<uint8_t> f;
  for (int s = 0; s < MRD_NETWORK_COUNT; ++s) {
    const bool bad = s == spec.badRecord;
    // Returns the spoilt value only for the named field of the chosen record, and the normal value
    // everywhere else.
    auto v = [&](const char* name, int32_t normal) { return bad && spec.what == name ? spec.value : normal; };
    const int classes = v("classes", kMRDGroupClasses[s / 5]);
    f.push_back(static_cast<uint8_t>(v("tag", 'c')));
    f.push_back('n');
    f.push_back('n');
    I32(&f, 0);
    I32(&f, v("layers", 3));
    // This puts an extra pooling layer in front of the three normal ones while the layer count
    // stays at 3. The value in the FileSpec is not used for it.
    if (bad && spec.what == "poolfirst") {
      for (int32_t h : {MRD_LAYER_POOL, 0, 0, 0, 0, 0, 0, 0, 0}) I32(&f, h);
      I32(&f, 1);
      I32(&f, 2);
      I32(&f, 2);
    }
    const int maps = v("maps", 2), k = v("kernel", 1);
    for (int32_t h : {MRD_LAYER_CONV, v("a", 16), v("b", 16), v("depth", 1), 0, 0, 0, 0, 0}) I32(&f, h);
    I32(&f, maps);
    I32(&f, k);
    I32(&f, k);
    I32(&f, MRD_ACT_RELU);
    // The weights and biases are written for the spoilt counts too. A kernel of 17 gets its 2 *
    // 289 weights, so such a file is not refused merely for ending early.
    for (int i = 0; i < maps * k * k; ++i) F64(&f, 0.5 + 0.25 * i);
    for (int i = 0; i < maps; ++i) F64(&f, 0.0);
    for (int32_t h : {MRD_LAYER_POOL, 0, 0, 0, 0, 0, 0, 0, 0}) I32(&f, h);
    I32(&f, 1);
    I32(&f, v("step", 4));
    I32(&f, 4);
    // Pooling by 4 turns 16 x 16 with two maps into 4 x 4 x 2 = 32 values, the only input size
    // that fits. The weights below are written for 32 even when this field is spoilt.
    const int in = v("in", 32);
    for (int32_t h : {MRD_LAYER_FULL, 0, 0, 0, in, 0, 0, 0, classes}) I32(&f, h);
    I32(&f, MRD_ACT_SOFTMAX);
    for (int i = 0; i < classes * 32; ++i) F64(&f, ((i * 13) % 7) * 0.01);
    // The large bias sits on a different class in each slot of a group, so a network loaded into
    // the wrong place gives a different answer.
    for (int i = 0; i < classes; ++i) F64(&f, i == s % classes ? 3.0 : 0.0);
    for (int i = 0; i < classes; ++i) I32(&f, i);
  }
  return f;
}

// The loaded networks are global and MRDInitialize reads nothing while they are loaded. Each test
// therefore unloads before and after itself, or it would see the previous test's file.
class MRDFile : public ::testing::Test {
 protected:
  void SetUp() override { MRDTerminal(); }
  void TearDown() override { MRDTerminal(); }
  // Each call overwrites the same file in the test's folder, so load one before writing the next.
  std::string Write(const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File("net.bin");
    FILE* f = fopen(path.c_str(), "wb");
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  // The slot pointers themselves stay valid when nothing is loaded; only the networks they point
  // to are emptied.
  void ExpectEmpty() {
    EXPECT_EQ(MRDDatabaseLoaded, 0);
    for (int i = 0; i < MRD_NETWORK_COUNT; ++i) {
      ASSERT_NE(MRDNetworkSlots[i], nullptr);
      EXPECT_EQ(MRDNetworkSlots[i]->pFirst, nullptr) << i;
      EXPECT_EQ(MRDNetworkSlots[i]->pClassTable, nullptr) << i;
    }
  }
  TempDebugFolder dir_;
};

TEST_F(MRDFile, SmallFileLoadsAndEvaluates) {
  ASSERT_EQ(MRDInitialize(Write(SmallFile()).c_str()), 0);
  EXPECT_EQ(MRDDatabaseLoaded, 1);
  for (int s = 0; s < MRD_NETWORK_COUNT; ++s) {
    const MRDNetwork* n = MRDNetworkSlots[s];
    ASSERT_EQ(n->layerCount, 3);
    EXPECT_EQ(n->pLast->outSize, kMRDGroupClasses[s / 5]);
    EXPECT_EQ(n->pClassTable[n->pLast->outSize - 1], n->pLast->outSize - 1);
  }
  // Each single network shares the layers of the fourth slot of its group instead of having its
  // own copy, so those layers must be freed through one of the two only.
  EXPECT_EQ(MRDSingleNetworks[0].pFirst, MRDNetworkSlots[3]->pFirst);
  EXPECT_EQ(MRDSingleNetworks[1].pFirst, MRDNetworkSlots[8]->pFirst);
  EXPECT_EQ(MRDSingleNetworks[2].pFirst, MRDNetworkSlots[13]->pFirst);
  double in[256];
  // With 0.5 everywhere the convolution gives 0.25 and 0.375. The weights, at most 0.06, add no
  // more than 32 * 0.06 * 0.375 = 0.72 to a class, too little to beat the bias of 3.
  for (double& v : in) v = 0.5;
  int32_t cls = -1;
  double score = 0;
  ASSERT_EQ(MRDEvaluateNetwork(in, MRDNetworkSlots[7], &cls, &score), 0);
  EXPECT_EQ(cls, 7 % 12);
  /* A second initialisation while loaded reads nothing. */
  EXPECT_EQ(MRDInitialize("/nonexistent/file"), 0);
  EXPECT_EQ(MRDDatabaseLoaded, 1);
}

TEST_F(MRDFile, SpoiltFilesAreRefusedWhole) {
  // The sizes must fit from layer to layer and match the group: slot 9 belongs to a group of 12
  // classes, so 38 is refused there. The late records matter too, since the networks already read
  // before them have to be released.
  const FileSpec specs[] = {
      {7, "tag", 'x'},        {0, "a", 17},         {0, "b", 17},       {3, "depth", 2},
      {14, "kernel", 17},     {2, "maps", 100000},  {5, "in", 31},      {9, "classes", 38},
      {10, "classes", 12},    {4, "layers", 1000},  {4, "layers", 0},   {6, "poolfirst", 0},
      {1, "step", 17},        {12, "maps", 0},      {0, "layers", 2},   {11, "layers", 4},
  };
  for (const FileSpec& spec : specs) {
    SCOPED_TRACE(spec.what + " in record " + std::to_string(spec.badRecord));
    EXPECT_EQ(MRDInitialize(Write(SmallFile(spec)).c_str()), -8);
    ExpectEmpty();
  }
}

TEST_F(MRDFile, TruncatedFilesAreRefused) {
  const std::vector<uint8_t> whole = SmallFile();
  // The cuts fall in different parts of a record: 1 in the tag, 10 in the layer count, 60 in the
  // convolution's settings and 100 in the pooling header. The last two fall in the final class
  // table, so even one missing byte must undo fifteen records.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{10}, size_t{60}, size_t{100}, whole.size() / 2,
                     whole.size() - 300, whole.size() - 5, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_EQ(MRDInitialize(Write(part).c_str()), -8);
    ExpectEmpty();
  }
  /* Bytes after the fifteenth record are not read. */
  std::vector<uint8_t> longer = whole;
  longer.insert(longer.end(), 100, 0xEE);
  EXPECT_EQ(MRDInitialize(Write(longer).c_str()), 0);
}

TEST_F(MRDFile, MissingFileLogsAndFails) {
  // The debug level is global. It is raised so that the failures are logged and set back to 0
  // before the log is read.
  nDebugLevel = 1;
  EXPECT_EQ(MRDInitialize(dir_.File("nothing").c_str()), -8);
  ExpectEmpty();
  /* The reader's own entry looks beside this program, where no file lies. */
  EXPECT_EQ(MRTDReaderInitialize(), -8);
  EXPECT_EQ(MRDDatabaseLoaded, 0);
  EXPECT_EQ(MRTDReaderTerminal(), 0);
  nDebugLevel = 0;
  const std::string log = ReadFile(dir_.File("DebugLog.Log"));
  // The second count includes the first, so equality means the name appears in the log only with
  // its bracketed prefix.
  EXPECT_EQ(CountOf(log, "[MRDRecognition:"), CountOf(log, "MRDRecognition"));
  // One line comes from the direct MRDInitialize call and one from MRTDReaderInitialize.
  EXPECT_EQ(CountOf(log, "ODR load fail."), 2);
  EXPECT_EQ(CountOf(log, "MRD IAD fail."), 2);
  EXPECT_EQ(CountOf(log, "MRD Initialize failed."), 2);
  EXPECT_EQ(CountOf(log, "MRTDReaderInitialize MRD database load in failed, error is -8"), 1);
  EXPECT_EQ(CountOf(log, "MRTDReaderTerminal MRD database free buffer Success"), 1);
  EXPECT_EQ(CountOf(log, "MRD Terminal finish."), 1);
}

TEST_F(MRDFile, DatabasePathFromTheSettings) {
  char path[600];
  ASSERT_TRUE(MRDDatabasePath(path, sizeof path));
  // A copy is kept because later calls overwrite the buffer, and the default path is needed again
  // for the relative setting.
  const std::string p = path;
  EXPECT_EQ(p.substr(p.size() - strlen(MRD_DATABASE_NAME)), MRD_DATABASE_NAME);
  EXPECT_EQ(p[0], '/');
  // A buffer that is too short must give false and not a cut-off path.
  EXPECT_FALSE(MRDDatabasePath(path, 4));
  /* An absolute "MRDDatabase" is used; a relative one is ignored. */
  ASSERT_GT(SetIniFolder(dir_.path.c_str()), 0);
  ov_test::Touch(dir_.File(OV_INI_FILENAME), "[Orvane]\nMRDDatabase=/opt/nets/MRDAll\n");
  ASSERT_TRUE(MRDDatabasePath(path, sizeof path));
  EXPECT_STREQ(path, "/opt/nets/MRDAll");
  // The file is rewritten between two calls, so this also requires the setting to be read again
  // each time. A relative value has to fall back to the default path saved in p.
  ov_test::Touch(dir_.File(OV_INI_FILENAME), "[Orvane]\nMRDDatabase=nets/MRDAll\n");
  ASSERT_TRUE(MRDDatabasePath(path, sizeof path));
  EXPECT_EQ(std::string(path), p);
  SetIniFolder("");
}

}  // namespace
