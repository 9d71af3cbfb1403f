/*
 * lifecycle_memory_test.cpp - nothing of the library's own after the last
 * TerminateLib
 *
 * A run of pages through the strip road (a large colour page, then smaller
 * gray ones, so that the engine's work blocks and the kept large block are
 * all in use and then replaced), with usage accounting on (debug bit 29).
 * The final termination reports no memory in use, no block of the
 * library's is still out, and the kept large block is gone; a block the
 * application releases after it is not kept either. A nested termination
 * keeps the engine's work blocks for the next page. What is kept shrinks:
 * after a 600-dpi colour page, gray 200-dpi pages hold (work blocks and
 * kept block) no more than twice what they hold after 200-dpi pages alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "orvane.h"
#include "support/feeder_page.h"
#include "support/feeder_record.h"
#include "support/settings_files.h"

namespace {

/* One page through the strip road; its image is released (or, with
 * keep, handed back to the caller). */
void RunPage(FeederPage& p, char** keep = nullptr) {
  NIDATA ni = FeederRecord(p, p.h);
  char* out = nullptr;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  long status = 0, request = 0;
  char* src = reinterpret_cast<char*>(p.px.data());
  ASSERT_EQ(DeskewCropCont(src, &out, &ni, &doc, &status, &request), 0) << status;
  ASSERT_EQ(GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0), 0) << status;
  ASSERT_NE(out, nullptr);
  if (keep)
    *keep = out;
  else
    FreeMemory(out);
}

FeederPage Page(int dpi, double wIn, double hIn, int channels) {
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.docWIn = wIn;
  spec.docHIn = hIn;
  spec.scanWIn = wIn + 0.5;
  spec.scanHIn = hIn + 0.7;
  spec.angleDeg = 1.5;
  spec.channels = channels;
  spec.noiseSigma = 2.0;
  return MakeFeederPage(spec);
}

class LastTermination : public ::testing::Test {
 protected:
  void SetUp() override { SetOrvaneINIPath(dir_.path().c_str()); }
  void TearDown() override { SetDebugMode(0, nullptr); }
  ScratchDir dir_;
};

TEST_F(LastTermination, HoldsNothingOfTheLibrarysOwn) {
  ScratchDir logs;
  SetDebugMode(0x20000003u, logs.path().c_str());
  MemoryReleaseKept();
  const int64_t before = MemoryBlocksOut();
  FeederPage colour = Page(300, 5.8, 8.3, 3);
  FeederPage gray = Page(200, 5.8, 8.3, 1);
  ASSERT_EQ(InitializeLib("lifecycle_memory_test"), 0);
  ASSERT_EQ(InitializeLib("lifecycle_memory_test"), 0);
  RunPage(colour);
  RunPage(gray);
  EXPECT_GT(MemoryBlocksOut(), before) << "the engine keeps work blocks from page to page";
  EXPECT_EQ(TerminateLib(), 0);
  const int64_t kept = MemoryBlocksOut();
  EXPECT_GT(kept, before) << "a nested termination keeps them";
  RunPage(colour);
  EXPECT_EQ(TerminateLib(), 0);
  const std::string log = ReadTextFile(logs.file("DebugLog.Log"));
  EXPECT_NE(log.find("Out: Current memory usage: 0\n"), std::string::npos) << "the final report";
  EXPECT_EQ(MemoryBlocksOut(), before) << "no block of the library's is out";
  EXPECT_EQ(MemoryKeptSize(), 0u) << "no large block kept";
  /* The next initialisation keeps again; the application's page is still
   * out after its last termination, and is not kept when it comes back. */
  ASSERT_EQ(InitializeLib("lifecycle_memory_test"), 0);
  char* last = nullptr;
  RunPage(colour, &last);
  RunPage(colour);
  EXPECT_NE(MemoryKeptSize(), 0u);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(MemoryKeptSize(), 0u);
  EXPECT_EQ(MemoryBlocksOut(), before + 1) << "only the application's page is out";
  FreeMemory(last);
  EXPECT_EQ(MemoryBlocksOut(), before);
  EXPECT_EQ(MemoryKeptSize(), 0u) << "a block released after the last termination is not kept";
}

/* Bytes the library holds between pages: its blocks out (usage
 * accounting) and the kept block. */
uint64_t HeldBetweenPages() { return uint64_t{MemoryUsage_GetCurrent()} + MemoryKeptSize(); }

TEST_F(LastTermination, KeptWorkBlocksShrinkAfterALargePage) {
  ScratchDir logs;
  SetDebugMode(0x20000003u, logs.path().c_str());
  FeederPage large = Page(600, 4.0, 5.5, 3);
  FeederPage small = Page(200, 4.0, 5.5, 1);
  ASSERT_EQ(InitializeLib("lifecycle_memory_test"), 0);
  RunPage(small);
  RunPage(small);
  const uint64_t alone = HeldBetweenPages();
  RunPage(large);
  const uint64_t afterLarge = HeldBetweenPages();
  RunPage(small);
  RunPage(small);
  const uint64_t after = HeldBetweenPages();
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_GT(afterLarge, 4 * alone) << "the large page needs more";
  EXPECT_LE(after, 2 * alone) << "held after the large page: " << after << " bytes against " << alone;
}

}  // namespace
