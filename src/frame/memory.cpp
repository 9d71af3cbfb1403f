/*
 * memory.cpp - grow-or-reuse allocation and usage accounting
 *
 * The previous block is kept whenever the system allocator reports it large
 * enough (malloc_usable_size), so page-after-page callers that pass their
 * old output pointer allocate only for a larger page. With debug bit 29 every
 * block is entered in a usage list that counts its size plus the 24 bytes of
 * its record; growth adds only the difference.
 *
 * AllocateMemoryInternal and FreeMemoryInternal, the system allocator's side,
 * live in memory_system.cpp: every request and release, also those made here,
 * reaches them as a call to another object file, whatever the compiler inlines
 * (a test program that wraps them at link time sees each one).
 *
 * With the application's allocation functions installed (SetAllocFunctions)
 * the library holds blocks of two makers: AllocateMemory's come from the
 * application's functions, AllocateMemoryInternal's from the system. Every
 * block the application's functions made is listed with the functions that
 * made it, so whichever release a block reaches (FreeMemory, the internal
 * release, an owner), it goes back to the allocator that made it: the
 * application's free function sees exactly the blocks its allocation
 * function gave, and the system never gets one of them.
 */
#include "frame/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "frame/log.h"
#include "orvane.h"

namespace {

struct UsageRecord {
  void* address;
  uint32_t size;
  UsageRecord* next;
};

std::mutex g_usageMutex;
UsageRecord* g_usageHead = nullptr;
uint32_t g_usageCurrent = 0;
uint32_t g_usageMaximum = 0;

OvAllocFn g_hookAlloc = nullptr;
OvFreeFn g_hookFree = nullptr;
OvReallocFn g_hookRealloc = nullptr;
OvUsableSizeFn g_hookUsable = nullptr;

bool HooksComplete() { return g_hookAlloc && g_hookFree && g_hookRealloc && g_hookUsable; }
bool AnyHook() { return g_hookAlloc || g_hookFree || g_hookRealloc || g_hookUsable; }

/* The blocks made while application functions are installed: those the
 * application's functions made, each with the functions that made it (they
 * may be replaced while the block lives), and the system's (pFree null). */
struct HookSet {
  OvFreeFn pFree;
  OvReallocFn pRealloc;
  OvUsableSizeFn pUsable;
};
std::mutex g_hookBlocksMutex;
std::unordered_map<void*, HookSet>* g_hookBlocks = nullptr;
std::atomic<size_t> g_hookBlockCount{0};

void HookBlockAdd(void* pBlock, const HookSet& hooks) {
  std::lock_guard<std::mutex> lock(g_hookBlocksMutex);
  if (!g_hookBlocks) g_hookBlocks = new std::unordered_map<void*, HookSet>();
  (*g_hookBlocks)[pBlock] = hooks;
  g_hookBlockCount.store(g_hookBlocks->size());
}

/* Looks the block up; true and its entry when listed, taken out of the list
 * when `take` is set. */
bool HookBlockLookUp(void* pBlock, HookSet* pHooks, bool take) {
  if (g_hookBlockCount.load() == 0 || pBlock == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_hookBlocksMutex);
  if (!g_hookBlocks) return false;
  auto it = g_hookBlocks->find(pBlock);
  if (it == g_hookBlocks->end()) return false;
  if (pHooks) *pHooks = it->second;
  if (take) {
    g_hookBlocks->erase(it);
    g_hookBlockCount.store(g_hookBlocks->size());
  }
  return true;
}

bool HookBlockTake(void* pBlock, HookSet* pHooks) { return HookBlockLookUp(pBlock, pHooks, true); }
bool HookBlockFind(void* pBlock, HookSet* pHooks) { return HookBlockLookUp(pBlock, pHooks, false); }

}  // namespace

int MemoryReleaseHookBlock(void* pBlock) {
  HookSet hooks;
  if (!HookBlockTake(pBlock, &hooks) || hooks.pFree == nullptr) return 0;
  OV_LOG(0x80000005, "Free buffer with external user provided functions.\n");
  if (nDebugLevel & OV_DEBUG_MEMORY) MemoryUsage_Remove(pBlock);
  hooks.pFree(pBlock);
  return 1;
}

void MemoryNoteSystemBlock(void* pPrev, void* pResult) {
  if (pPrev != nullptr && pPrev != pResult) HookBlockTake(pPrev, nullptr);
  if (pResult == nullptr) return;
  if (AnyHook())
    HookBlockAdd(pResult, HookSet{nullptr, nullptr, nullptr});
  else if (pResult != pPrev)
    HookBlockTake(pResult, nullptr); /* an address released behind the library's back */
}

void* MemoryGrowHookBlock(void* pPrev, uint32_t ulSize, uint16_t wFlags, int* pnWasHookBlock) {
  HookSet hooks;
  *pnWasHookBlock = 0;
  if (!HookBlockFind(pPrev, &hooks) || hooks.pFree == nullptr) return nullptr;
  *pnWasHookBlock = 1;
  void* result = pPrev;
  if (hooks.pUsable(pPrev) < ulSize) {
    result = hooks.pRealloc(pPrev, ulSize);
    if (!result) return MemoryAccount(pPrev, nullptr, ulSize);
    HookBlockTake(pPrev, nullptr);
    HookBlockAdd(result, hooks);
  }
  if (wFlags & OV_ALLOC_ZEROFILL) memset(result, 0, ulSize);
  return MemoryAccount(pPrev, result, ulSize);
}

void* MemoryAccount(void* pPrev, void* pResult, uint32_t ulSize) {
  if (pResult && (nDebugLevel & OV_DEBUG_MEMORY)) MemoryUsage_Add(pPrev, pResult, ulSize);
  OV_LOG(0x80000009, "Output pointer=%p\n", pResult);
  return pResult;
}

void* AllocateMemory(void* pPrev, uint64_t ulSize, uint16_t wFlags) {
  if (ulSize > UINT64_C(0xFFFFFFFF)) {
    OV_LOG(0x80000001, "Error!!Requested size too large: %llu\n", (unsigned long long)ulSize);
    return nullptr;
  }
  const uint32_t size = static_cast<uint32_t>(ulSize);
  /* A block the application's functions made grows through those. */
  int wasHookBlock = 0;
  void* grown = MemoryGrowHookBlock(pPrev, size, wFlags, &wasHookBlock);
  if (wasHookBlock) return grown;
  /* and one the system made, through the system */
  if (!AnyHook() || HookBlockFind(pPrev, nullptr)) return AllocateMemoryInternal(pPrev, size, wFlags);
  if (!HooksComplete()) return nullptr;
  const HookSet hooks{g_hookFree, g_hookRealloc, g_hookUsable};
  void* result;
  if (!pPrev) {
    OV_LOG(0x80000005, "Allocate buffer with external user provided functions.\n");
    result = g_hookAlloc(size);
    if (!result) return MemoryAccount(pPrev, nullptr, size);
  } else if (g_hookUsable(pPrev) < size) {
    /* the caller's own block, from the application's functions */
    OV_LOG(0x80000005, "Re-allocate buffer with external user provided functions.\n");
    result = g_hookRealloc(pPrev, size);
    if (!result) return MemoryAccount(pPrev, nullptr, size);
  } else {
    result = pPrev;
  }
  HookBlockAdd(result, hooks);
  if (wFlags & OV_ALLOC_ZEROFILL) memset(result, 0, size);
  return MemoryAccount(pPrev, result, size);
}

void MemoryUsage_Add(void* pPrev, void* pNew, uint32_t ulSize) {
  std::lock_guard<std::mutex> lock(g_usageMutex);
  UsageRecord* rec = nullptr;
  UsageRecord* last = nullptr;
  for (UsageRecord* r = g_usageHead; r; r = r->next) {
    if (pPrev && r->address == pPrev) {
      rec = r;
      break;
    }
    last = r;
  }
  if (!rec) {
    rec = static_cast<UsageRecord*>(malloc(sizeof(UsageRecord)));
    if (!rec) {
      OV_LOG(0x80000001, "Warning!!Memory allocation failed on MemoryUsage.\n");
      return;
    }
    rec->address = nullptr;
    rec->size = 0;
    rec->next = nullptr;
    if (last)
      last->next = rec;
    else
      g_usageHead = rec;
  }
  // The counters are 32 bits wide: a block near 4 GiB saturates them rather
  // than wrapping to a small figure.
  const uint64_t old = rec->size;
  const uint64_t want = std::min<uint64_t>(uint64_t{ulSize} + 24, UINT32_MAX);
  const uint64_t increase = old < want ? want - old : 0;
  rec->address = pNew;
  rec->size = static_cast<uint32_t>(old + increase);
  g_usageCurrent = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{g_usageCurrent} + increase, UINT32_MAX));
  if (g_usageCurrent > g_usageMaximum) g_usageMaximum = g_usageCurrent;
}

void MemoryUsage_Remove(void* pBlock) {
  std::lock_guard<std::mutex> lock(g_usageMutex);
  UsageRecord* prev = nullptr;
  for (UsageRecord* r = g_usageHead; r; prev = r, r = r->next) {
    if (r->address != pBlock) continue;
    if (prev)
      prev->next = r->next;
    else
      g_usageHead = r->next;
    g_usageCurrent = g_usageCurrent < r->size ? 0 : g_usageCurrent - r->size;
    free(r);
    return;
  }
}

void MemoryUsage_Clear() {
  std::lock_guard<std::mutex> lock(g_usageMutex);
  for (UsageRecord* r = g_usageHead; r;) {
    UsageRecord* next = r->next;
    free(r);
    r = next;
  }
  g_usageHead = nullptr;
  g_usageCurrent = 0;
  g_usageMaximum = 0;
}

uint32_t MemoryUsage_GetCurrent() {
  std::lock_guard<std::mutex> lock(g_usageMutex);
  return g_usageCurrent;
}

uint32_t MemoryUsage_GetMaximum() {
  std::lock_guard<std::mutex> lock(g_usageMutex);
  return g_usageMaximum;
}

int SetAllocFunctions(OvAllocFn pAlloc, OvFreeFn pFree, OvReallocFn pRealloc, OvUsableSizeFn pUsable) {
  if (nOVInitializeCount > 0)
    OV_LOG(0x80000001, "Warning!!Should be called before InitializeLib() and after TerminateLib().\n");
  g_hookAlloc = pAlloc;
  g_hookFree = pFree;
  g_hookRealloc = pRealloc;
  g_hookUsable = pUsable;
  return HooksComplete() ? 1 : 0;
}

/* Releases any block the library returned (the FreeMemory export's body):
 * a block the application's functions made through them, one the system
 * made through the system; a block the library never made (the
 * application's own, given as an output buffer) goes to the application's
 * functions when they are installed, and with incomplete functions nothing
 * of that kind is freed. */
void* FreeMemoryBlock(void* pBlock) {
  if (pBlock == nullptr) return nullptr;
  HookSet entry;
  if (HookBlockFind(pBlock, &entry)) {
    if (MemoryReleaseHookBlock(pBlock)) return nullptr;
    return FreeMemoryInternal(pBlock); /* the system made it */
  }
  if (!AnyHook()) return FreeMemoryInternal(pBlock);
  /* Not the library's own: the application's block, for its functions. */
  if (HooksComplete()) {
    OV_LOG(0x80000005, "Free buffer with external user provided functions.\n");
    if (nDebugLevel & OV_DEBUG_MEMORY) MemoryUsage_Remove(pBlock);
    g_hookFree(pBlock);
  }
  return nullptr;
}

long MemoryAllocationTest(const void* pSrc, int a, int b, long* pStatus) {
  if ((nDebugLevel & 0x0FFFFFFF) <= 5) {
    if (pStatus) *pStatus = 0;
    return 0;
  }
  long msg = 0, status = 0;
  OV_LOG(0x80000001, "In\n");
  const int64_t extent = static_cast<int64_t>(a) * b;
  if (pSrc && extent > 0) {
    const uint32_t position = static_cast<uint32_t>(extent - 1);
    OV_LOG(0x80000001, "In: Testing to read from pBuffer, pBuffer=%p, at position=%u\n", pSrc, position);
    if ((nDebugLevel & 0x0FFFFFFF) > 8) {
      volatile uint8_t* p = const_cast<volatile uint8_t*>(static_cast<const volatile uint8_t*>(pSrc));
      const uint8_t v = p[extent - 1];
      OV_LOG(0x80000001, "In: Testing to write to pBuffer, pBuffer=%p, at position=%u\n", pSrc, position);
      p[extent - 1] = v;
    }
  }
  OV_LOG(0x80000001, "In: Memory allocation testing...\n");
  void* probe = AllocateMemory(nullptr, 4096, 0);
  if (!probe) {
    OV_LOG(0x80000001, ": Exception!!Critical issue!!Memory Test - Failed!!\n");
    msg = -4004;
    status = -1011;
  }
  FreeMemoryBlock(probe);
  OV_LOG(0x80000001, "Out: Memory Test - Msg=%ld, Status=%ld\n", msg, status);
  if (pStatus) *pStatus = status;
  return msg;
}
