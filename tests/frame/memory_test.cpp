/*
 * Checks that AllocateMemory reuses a block that is large enough, counts its bytes and refuses
 * sizes from 4 GiB up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"

namespace {

// Scopes the debug level to one test; the counters are cleared before the old level returns.
struct AccountingOn {
  uint32_t saved = nDebugLevel;
  AccountingOn() { nDebugLevel = OV_DEBUG_MEMORY; }
  ~AccountingOn() {
    MemoryUsage_Clear();
    nDebugLevel = saved;
  }
};

TEST(Memory, ReusesLargeEnoughBlockAndZeroFills) {
  void* a = AllocateMemory(nullptr, 1000, 0);
  ASSERT_NE(a, nullptr);
  memset(a, 0xAB, 1000);
  void* b = AllocateMemory(a, 800, OV_ALLOC_ZEROFILL);
  EXPECT_EQ(a, b);
  for (int i = 0; i < 800; ++i) ASSERT_EQ(static_cast<uint8_t*>(b)[i], 0) << i;
  EXPECT_EQ(FreeMemoryInternal(b), nullptr);
}

TEST(Memory, AccountingFigures) {
  AccountingOn on;
  void* p = AllocateMemory(nullptr, 100, 0);
  // 24 bytes are counted on top of the 100 asked for.
  EXPECT_EQ(MemoryUsage_GetCurrent(), 124u);
  EXPECT_EQ(MemoryUsage_GetMaximum(), 124u);
  p = AllocateMemory(p, 200, 0);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 224u);
  EXPECT_EQ(MemoryUsage_GetMaximum(), 224u);
  FreeMemoryInternal(p);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  EXPECT_EQ(MemoryUsage_GetMaximum(), 224u);
}

TEST(Memory, RefusesFourGiBAndMore) {
  EXPECT_EQ(AllocateMemory(nullptr, UINT64_C(0x100000000), 0), nullptr);
  // The low 32 bits are 100, so a size cut to 32 bits would wrongly succeed.
  EXPECT_EQ(AllocateMemory(nullptr, UINT64_C(0x100000064), 0), nullptr);
  EXPECT_FALSE(OvAlloc<uint32_t>(UINT64_C(0x40000000)));
}

}  // namespace
