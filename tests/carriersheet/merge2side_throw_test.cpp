/*
 * merge2side_throw_test.cpp - the two-side merge when its work throws
 *
 * The merge module is wrapped at link time so that one call can throw as a
 * standard container does when memory runs out. The export answers low
 * memory and lets the engine go: the next merge is served, not left waiting
 * on the engine's busy flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "api/merge2side.h"
#include "carriersheet/cdcsmergetwosides.h"
#include "cropdeskew/cdcengine.h"
#include "frame/memory.h"
#include "orvane.h"
#include "support/feeder_page.h"

namespace {
std::atomic<bool> g_throw{false};
}

extern "C" long __real__Z16m2sMergeTwoSidesPK12M2SMergeArgsPhS2_(const M2SMergeArgs* a, unsigned char* pSrcA,
                                                                 unsigned char* pSrcB);
extern "C" long __wrap__Z16m2sMergeTwoSidesPK12M2SMergeArgsPhS2_(const M2SMergeArgs* a, unsigned char* pSrcA,
                                                                 unsigned char* pSrcB) {
  if (g_throw.exchange(false)) throw std::bad_alloc();
  return __real__Z16m2sMergeTwoSidesPK12M2SMergeArgsPhS2_(a, pSrcA, pSrcB);
}

namespace {

/* True when the engine can be taken within a few seconds (a thread that
 * waits longer is left to the end of the process). */
bool EngineFree() {
  auto taken = std::make_shared<std::atomic<bool>>(false);
  std::thread([taken] {
    cdcRun();
    cdcStop();
    taken->store(true);
  }).detach();
  for (int i = 0; i < 500 && !taken->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return taken->load();
}

TEST(Merge2SideExport, WorkThatThrowsAnswersLowMemoryAndLetsTheEngineGo) {
  FeederPageSpec spec;
  spec.dpi = 100;
  spec.scanWIn = spec.docWIn = 3.0;
  spec.scanHIn = spec.docHIn = 4.0;
  spec.channels = 3;
  spec.seq = 1;
  spec.backing = 240;
  const FeederPage A = MakeFeederPage(spec);
  spec.seed = 2;
  const FeederPage B = MakeFeederPage(spec);
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = 2;
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = static_cast<uint32_t>(A.w);
  ni.InImage.Line = static_cast<uint32_t>(A.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(A.bpl);
  ni.InImage.XRes = ni.InImage.YRes = 100;
  ni.InImage.CurPages = 1;
  ni.OutImage.Merge2Side = 0x01;
  ni.OutImage.AutoCrop = 0x10;
  std::vector<uint8_t> a = A.px, b = B.px;

  NIDATA first = ni;
  char* des = nullptr;
  long status = 0;
  g_throw = true;
  EXPECT_EQ(Merge2Side(reinterpret_cast<char*>(a.data()), &des, &first, reinterpret_cast<char*>(b.data()), &status),
            -4001);
  EXPECT_EQ(status, -1012);
  FreeMemoryBlock(des);
  ASSERT_TRUE(EngineFree()) << "the engine is still held after the call";

  des = nullptr;
  status = 1;
  EXPECT_EQ(Merge2Side(reinterpret_cast<char*>(a.data()), &des, &ni, reinterpret_cast<char*>(b.data()), &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_NE(des, nullptr);
  FreeMemoryBlock(des);
}

}  // namespace
