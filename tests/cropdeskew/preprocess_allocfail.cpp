/*
 * preprocess_allocfail.cpp - the wrapped allocator behind CountAllocations
 * and FailAllocation
 */
#include "cropdeskew/preprocess_allocfail.h"

#include <cstdint>

extern "C" void* __real__Z22AllocateMemoryInternalPvjt(void* pPrev, uint32_t ulSize, uint16_t wFlags);

namespace {
int g_count = 0;
int g_failAt = -1;
}  // namespace

extern "C" void* __wrap__Z22AllocateMemoryInternalPvjt(void* pPrev, uint32_t ulSize, uint16_t wFlags) {
  // The post-increment numbers requests from 0 and counts the refused one too. With g_failAt at -1
  // no number counted up from 0 matches, so requests pass to the real allocator; FailAllocation(2,
  // fn) refuses the third.
  if (g_count++ == g_failAt) return nullptr;
  return __real__Z22AllocateMemoryInternalPvjt(pPrev, ulSize, wFlags);
}

int CountAllocations(const std::function<void()>& fn) {
  g_count = 0;
  g_failAt = -1;
  fn();
  return g_count;
}

void FailAllocation(int n, const std::function<void()>& fn) {
  g_count = 0;
  g_failAt = n;
  fn();
  g_failAt = -1;
}
