/*
 * Counts each wrapped allocation, refuses the one whose number was armed, and keeps the set of
 * live blocks that the release wrappers shrink again.
 */
#include "alloc_fail.h"

#include <cstdint>
#include <set>

// The wrapped symbols are the mangled names of the C++ functions.
extern "C" void* __real__Z14AllocateMemoryPvmt(void* pPrev, uint64_t ulSize, uint16_t wFlags);
extern "C" void* __real__Z18FreeMemoryInternalPv(void* pBlock);
extern "C" void* __real__Z15FreeMemoryBlockPv(void* pBlock);
extern "C" void* __wrap__Z14AllocateMemoryPvmt(void* pPrev, uint64_t ulSize, uint16_t wFlags);
extern "C" void* __wrap__Z18FreeMemoryInternalPv(void* pBlock);
extern "C" void* __wrap__Z15FreeMemoryBlockPv(void* pBlock);

namespace {
int g_seen = 0, g_failAt = 0;
// Built on first use, so a request made during static initialisation already finds the set.
std::set<void*>& Live() {
  static std::set<void*> live;
  return live;
}
}  // namespace

// After CgFailAllocation(2) the first request passes, the second gets null and the third passes
// again, since the count moves on.
int CgFailAllocation(int n) {
  const int seen = g_seen;
  g_seen = 0;
  g_failAt = n;
  Live().clear();
  return seen;
}

int CgLiveAllocations() { return static_cast<int>(Live().size()); }

void* __wrap__Z14AllocateMemoryPvmt(void* pPrev, uint64_t ulSize, uint16_t wFlags) {
  ++g_seen;
  if (g_failAt != 0 && g_seen == g_failAt) return nullptr;
  void* p = __real__Z14AllocateMemoryPvmt(pPrev, ulSize, wFlags);
  if (p != nullptr && pPrev == nullptr) Live().insert(p);
  return p;
}

void* __wrap__Z18FreeMemoryInternalPv(void* pBlock) {
  // Erasing a pointer not in the set does nothing, so blocks from before the last reset pass
  // through uncounted.
  Live().erase(pBlock);
  return __real__Z18FreeMemoryInternalPv(pBlock);
}

void* __wrap__Z15FreeMemoryBlockPv(void* pBlock) {
  Live().erase(pBlock);
  return __real__Z15FreeMemoryBlockPv(pBlock);
}
