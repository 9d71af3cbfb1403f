/*
 * resize_alloc_hook.h - failing the engine's allocations one by one
 *
 *   AllocHook::FailAt(n)   the n-th allocation from now returns null (0: none)
 *   AllocHook::Live()      blocks allocated and not yet freed since Reset
 *   AllocHook::Count()     allocations asked for since Reset
 *
 * The test program links with --wrap on the (mangled) AllocateMemoryInternal
 * and FreeMemoryInternal, so every block the engine takes through
 * cdcAllocInternal passes here (see CDC_ALLOC_HOOK_OPTIONS in resize.cmake).
 * Include this header in exactly one source of the program.
 */
#ifndef OV_TESTS_CDC_RESIZE_ALLOC_HOOK_H
#define OV_TESTS_CDC_RESIZE_ALLOC_HOOK_H

#include <atomic>
#include <cstdint>

extern "C" void* __real__Z22AllocateMemoryInternalPvjt(void* pPrev, uint32_t ulSize, uint16_t wFlags);
extern "C" void* __real__Z18FreeMemoryInternalPv(void* pBlock);

namespace AllocHook {
inline std::atomic<long> g_count{0}, g_live{0}, g_failAt{0};
inline void Reset() { g_count = 0, g_live = 0, g_failAt = 0; }
inline void FailAt(long n) { g_count = 0, g_failAt = n; }
inline long Live() { return g_live; }
inline long Count() { return g_count; }
}  // namespace AllocHook

extern "C" void* __wrap__Z22AllocateMemoryInternalPvjt(void* pPrev, uint32_t ulSize, uint16_t wFlags) {
  const long n = ++AllocHook::g_count;
  if (AllocHook::g_failAt != 0 && n == AllocHook::g_failAt) return nullptr;
  void* p = __real__Z22AllocateMemoryInternalPvjt(pPrev, ulSize, wFlags);
  if (p != nullptr && pPrev == nullptr) ++AllocHook::g_live;
  return p;
}

extern "C" void* __wrap__Z18FreeMemoryInternalPv(void* pBlock) {
  if (pBlock != nullptr) --AllocHook::g_live;
  return __real__Z18FreeMemoryInternalPv(pBlock);
}

#endif
