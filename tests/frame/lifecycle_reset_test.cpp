/*
 * lifecycle_reset_test.cpp - the module resets of the life cycle
 *
 * The first initialisation and the final termination reset the stateful
 * modules; nested calls leave them. The state is read from the modules
 * themselves: the engine's side-processed marks, its page mode and
 * bad-pixel settings, and the JpegCrop ids (the lowest free id is handed
 * out, so a reset shows as id 1 being free again). The final termination
 * reports the memory use when debug bit 29 is on and clears the list, and
 * waits for the upload's name lookup that outran its deadline.
 */
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "corrections/zephra.h"
#include "cropdeskew/cdcengine.h"
#include "frame/lifecycle.h"
#include "frame/memory.h"
#include "jpeg/cropids.h"
#include "orvane.h"
#include "support/settings_files.h"

namespace {

/* Work state a scan leaves behind. */
void Dirty() {
  cdcSetSideResult(0);
  cdcSetSideResult(1);
  cdcSetPageMode(1);
  cdcSetBadPixelsSettings(0, 1, 77);
  cdcSetBadPixelsSettings(1, 1, 78);
  uint8_t id = 0;
  int64_t status = 0;
  ASSERT_EQ(jpgOVAssignedImageId(&id, &status), 0);
}

/* Next free JpegCrop id (taken and given back). */
int NextJpegId() {
  uint8_t id = 0;
  int64_t status = 0;
  EXPECT_EQ(jpgOVAssignedImageId(&id, &status), 0);
  const int got = id;
  jpgOVReset(&id, 0);
  return got;
}

/* 1 when every module is at its reset state, 0 when none is; a mix fails. */
int IsReset() {
  int adaptive0 = -1, adaptive1 = -1;
  uint8_t threshold0 = 0, threshold1 = 0;
  cdcGetBadPixelsSettings(0, &adaptive0, &threshold0);
  cdcGetBadPixelsSettings(1, &adaptive1, &threshold1);
  const bool clean[] = {cdcGetSideResult(0) == 0, cdcGetSideResult(1) == 0, cdcGetPageMode() == 0,
                        adaptive0 == 0 && threshold0 == 0, adaptive1 == 0 && threshold1 == 0, NextJpegId() == 1};
  int n = 0;
  for (bool c : clean) n += c;
  EXPECT_TRUE(n == 0 || n == 6) << n << " of 6 states reset";
  return n == 6 ? 1 : 0;
}

class LifeCycleResets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    SetOrvaneINIPath(dir_.path().c_str());
    while (GetInitializeCount() > 0) TerminateLib();
  }
  void TearDown() override {
    while (GetInitializeCount() > 0) TerminateLib();
    SetDebugMode(0, nullptr);
    EXPECT_EQ(chdir("/"), 0);
  }
  ScratchDir dir_;
};

TEST_F(LifeCycleResets, FirstInitialisationAndFinalTerminationOnly) {
  struct Step {
    const char* what;
    bool init;  /* else terminate */
    int reset;
  } steps[] = {
      {"first initialisation", true, 1},  {"nested initialisation", true, 0}, {"nested termination", false, 0},
      {"final termination", false, 1},    {"initialisation again", true, 1},  {"its termination", false, 1},
      {"termination without initialisation", false, 1},
  };
  for (const Step& s : steps) {
    Dirty();
    ASSERT_EQ(IsReset(), 0) << s.what;
    if (s.init)
      EXPECT_EQ(InitializeLib("app"), 0);
    else
      EXPECT_EQ(TerminateLib(), 0);
    EXPECT_EQ(IsReset(), s.reset) << s.what;
  }
}

TEST_F(LifeCycleResets, MemoryUseReportedAtTheFinalTermination) {
  for (uint32_t level : {0x20000003u, 0x3u}) {
    ScratchDir logs;
    SetDebugMode(level, logs.path().c_str());
    ASSERT_EQ(InitializeLib("app"), 0);
    ASSERT_EQ(InitializeLib("app"), 0);
    void* block = AllocateMemory(nullptr, 5000, 0);
    ASSERT_NE(block, nullptr);
    const uint32_t current = MemoryUsage_GetCurrent();
    if (level & 0x20000000u)
      EXPECT_GE(current, 5000u);
    else
      EXPECT_EQ(current, 0u);
    EXPECT_EQ(TerminateLib(), 0);  /* nested: no report */
    std::string log = ReadTextFile(logs.file("DebugLog.Log"));
    EXPECT_EQ(log.find("Current memory usage"), std::string::npos);
    EXPECT_EQ(MemoryUsage_GetCurrent(), current);
    EXPECT_EQ(TerminateLib(), 0);
    log = ReadTextFile(logs.file("DebugLog.Log"));
    if (level & 0x20000000u) {
      EXPECT_NE(log.find("Out: Current memory usage: " + std::to_string(current) + "\n"), std::string::npos);
      EXPECT_NE(log.find("Out: Maximum memory usage: "), std::string::npos);
    } else {
      EXPECT_EQ(log.find("memory usage"), std::string::npos);
    }
    /* The list is cleared: the block no longer counts. */
    EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
    SetDebugMode(0, nullptr);
    FreeMemoryBlock(block);
  }
}

/* A resolver that hangs (a third of a second, so that a fault fails rather
 * than hangs): the upload stops waiting for it at its deadline, and its
 * thread is still in the library's code until it returns. The final
 * termination waits for it; after TerminateLib nothing of the library runs
 * and the application may unload it. */
struct Hanging {
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
};
Hanging g_hanging;

bool HangingLookup(const char*, struct in_addr*) {
  std::unique_lock<std::mutex> lock(g_hanging.mutex);
  g_hanging.changed.wait_for(lock, std::chrono::milliseconds(300), [] { return false; });
  g_hanging.returned = true;
  return false;
}

TEST_F(LifeCycleResets, FinalTerminationWaitsForTheUploadsLookup) {
  ASSERT_EQ(InitializeLib("app"), 0);
  Zephra_SetLookup(HangingLookup, 10);
  struct in_addr address {};
  EXPECT_FALSE(Zephra_LookupWithin("stuck.invalid", &address));
  {
    std::lock_guard<std::mutex> lock(g_hanging.mutex);
    ASSERT_FALSE(g_hanging.returned);
  }
  EXPECT_EQ(TerminateLib(), 0);
  Zephra_SetLookup(nullptr, 0);
  std::lock_guard<std::mutex> lock(g_hanging.mutex);
  EXPECT_TRUE(g_hanging.returned) << "TerminateLib returned while the lookup's thread still ran";
}

}  // namespace
