/*
 * mrd_trained_test.cpp - the committed network file: it is what the trainer
 * makes, it evaluates like the trainer's networks, and it reads held-out
 * OCR-B boxes, clean and degraded
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "mrztrain.h"
#include "recognition/mrdnetwork.h"
#include "support/run_paths.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MRDTrained : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MRDTerminal();
    ASSERT_EQ(MRDInitialize(OvRunPath("OV_MRD_DATABASE")), 0);
  }
  static void TearDownTestSuite() { MRDTerminal(); }
};

TEST_F(MRDTrained, FileHoldsFifteenRecordsOfTheArchitecture) {
  const std::vector<uint8_t> file = ReadBytes(OvRunPath("OV_MRD_DATABASE"));
  size_t offset = 0, size = 0;
  for (int s = 0; s < MRD_NETWORK_COUNT; ++s) ASSERT_TRUE(MRZRecordRange(file, s, &offset, &size)) << s;
  EXPECT_EQ(offset + size, file.size());
  for (int s = 0; s < MRD_NETWORK_COUNT; ++s) {
    const MRDNetwork* n = MRDNetworkSlots[s];
    EXPECT_EQ(n->layerCount, 6);
    EXPECT_EQ(n->pFirst->inSize, 256);
    EXPECT_EQ(n->pLast->outSize, kMRDGroupClasses[s / 5]);
  }
}

/* Slot 5 trained again gives the same bytes, and the loaded network computes
 * exactly what the trainer's own forward pass computes. */
TEST_F(MRDTrained, RetrainingSlotFiveGivesTheSameBytes) {
  if (kSanitized) GTEST_SKIP() << "training is measured in the plain build";
  MRZFont font;
  ASSERT_TRUE(font.ok());
  const MRZNet net = MRZTrainNetwork(font, 5, MRZTrainOptions());
  const std::vector<uint8_t> record = MRZWriteRecord(net);
  const std::vector<uint8_t> file = ReadBytes(OvRunPath("OV_MRD_DATABASE"));
  size_t offset = 0, size = 0;
  ASSERT_TRUE(MRZRecordRange(file, 5, &offset, &size));
  ASSERT_EQ(record.size(), size);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + static_cast<long>(offset)));

  MRZRandom rng(99);
  MRZSample s;
  for (int i = 0; i < 50; ++i) {
    MRZMakeSample(font, 1, 1 + i % 11, i % 2, &rng, &s);
    uint8_t cells[256];
    MRZSampleCells(s, cells);
    double in[256];
    for (int j = 0; j < 256; ++j) in[j] = cells[j] / 255.0;
    std::vector<double> mine;
    MRZNetForward(net, in, &mine);
    ASSERT_EQ(MRDForward(MRDNetworkSlots[5], in), 0);
    for (int o = 0; o < 12; ++o) ASSERT_EQ(mine[o], MRDNetworkSlots[5]->pLast->pOutput[o]) << i << " " << o;
  }
}

/* A sample finished only where the reader's cells look gives the cells,
 * the box and the draws of the whole line, clean and degraded (any
 * resolution, JPEG-coded or not), for every group and kind of box. */
TEST_F(MRDTrained, CellsOnlySamplesGiveTheSameCells) {
  MRZFont font;
  ASSERT_TRUE(font.ok());
  const int count = kSanitized ? 120 : 480;
  for (int i = 0; i < count; ++i) {
    const int group = i % 3, kind = (i / 3) % 6, label = kind < 2 ? 1 + (i / 18) % (kMRDGroupClasses[group] - 1) : 0;
    const bool degraded = (i / 2) % 2 == 1;
    MRZRandom whole(500 + i), few(500 + i);
    MRZSample a, b;
    MRZMakeSample(font, group, label, kind, &whole, &a, degraded);
    MRZMakeSample(font, group, label, kind, &few, &b, degraded, true);
    SCOPED_TRACE(::testing::Message() << "sample " << i << (degraded ? " degraded" : " clean"));
    ASSERT_EQ(std::make_tuple(a.left, a.top, a.right, a.bottom), std::make_tuple(b.left, b.top, b.right, b.bottom));
    uint8_t ca[256], cb[256];
    MRZSampleCells(a, ca);
    MRZSampleCells(b, cb);
    ASSERT_EQ(std::vector<uint8_t>(ca, ca + 256), std::vector<uint8_t>(cb, cb + 256));
    ASSERT_EQ(whole.Next(), few.Next());
  }
}

/* Held-out boxes, the three groups side by side (each group's networks are
 * its own, so their evaluations do not meet). */
TEST_F(MRDTrained, HeldOutAccuracy) {
  const int glyphs = kSanitized ? 300 : 5000, fragments = kSanitized ? 200 : 2000, degraded = kSanitized ? 200 : 900;
  MRZCheckResult results[3];
  std::vector<std::thread> threads;
  for (int g = 0; g < 3; ++g)
    threads.emplace_back([g, glyphs, fragments, degraded, &results] {
      MRZFont font;
      if (font.ok()) results[g] = MRZCheck(font, g, glyphs, fragments, degraded);
    });
  for (auto& t : threads) t.join();
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    ASSERT_EQ(results[g].glyphs, glyphs);
    EXPECT_GE(results[g].voteRight, 0.998);
    for (int k = 0; k < 5; ++k) EXPECT_GE(results[g].singleRight[k], 0.99) << k;
    EXPECT_GE(results[g].fragmentsZero, 0.95);
    /* Boxes of lines as real documents give them (other resolutions, faint,
     * heavy and broken ink, security lines, light, JPEG; cells off the
     * glyph as the block method cuts them). */
    ASSERT_EQ(results[g].degraded, degraded);
    EXPECT_GE(results[g].degradedRight, 0.98);
  }
}

}  // namespace
