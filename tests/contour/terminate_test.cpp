/*
 * terminate_test.cpp - TerminateLib empties the contour toolkit's pools
 */
#include <gtest/gtest.h>

#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

// Leaves blocks under two tags unfreed, then expects TerminateLib alone to bring the tracked
// memory to zero; the debug level is changed before the first allocation and restored at the end.
TEST(TerminateLib, FreesWhatThePoolsStillHold) {
  ASSERT_EQ(InitializeLib("contour"), 0);
  const uint32_t saved = nDebugLevel;
  nDebugLevel = OV_DEBUG_MEMORY;
  MemoryUsage_Clear();
  static const char a = 0, b = 0;
  ASSERT_NE(ZR_ALLOC(0, nullptr, 4000, 0, reinterpret_cast<intptr_t>(&a)), nullptr);
  ASSERT_NE(ZR_ALLOC(1, nullptr, 100, 0, reinterpret_cast<intptr_t>(&b)), nullptr);
  ASSERT_NE(ZR_ALLOC(1, nullptr, 300, 0, reinterpret_cast<intptr_t>(&a)), nullptr);
  // The three requests add up to 4400 bytes, and the tracked amount must exceed that.
  EXPECT_GT(MemoryUsage_GetCurrent(), 4400u);
  TerminateLib();
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  MemoryUsage_Clear();
  nDebugLevel = saved;
}

}  // namespace
