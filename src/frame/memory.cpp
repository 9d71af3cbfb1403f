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
 * Every block the allocator made and has not released is listed with its
 * maker: the system, or the application's allocation functions (installed
 * with SetAllocFunctions) that made it. Whichever release a block reaches
 * (FreeMemory, the internal release, an owner), it goes back to the
 * allocator that made it, and it grows through that allocator: the
 * application's free function sees exactly the blocks its allocation
 * function gave, and the system never gets one of them. Without the
 * application's functions a call looks each block up once (with them, the
 * release or growth of a system block is looked up again by the system's
 * side, which a program may wrap); the list takes no lock on its common
 * path, so the allocations of parallel workers never wait on each other. A
 * block the library did not make (the caller's own output buffer) is not
 * listed, nor is what the library grows it into: it stays the caller's,
 * from malloc or from the installed functions.
 *
 * So the functions may be installed, replaced or cleared while blocks are
 * out: a block made before goes on to the system, and one the functions
 * made goes back to them after they were cleared.
 */
#include "frame/memory.h"
#include "frame/memory_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include <pthread.h>

#include "frame/log.h"
#include "orvane.h"

using namespace ovmemlist;

std::atomic<int64_t> ovmemlist::g_overflowCount{0};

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

/* set while any of the four is: the common call tests one flag */
bool g_anyHook = false;

bool HooksComplete() { return g_hookAlloc && g_hookFree && g_hookRealloc && g_hookUsable; }
bool AnyHook() { return g_anyHook; }

/* Makers other than the system, by index 1..7: entered once, never
 * changed, so a reader needs no lock once it saw the count. */
std::mutex g_makersMutex;
MemoryMaker g_makers[kLastMaker + 1];
std::atomic<int> g_makerCount{1};

bool SameMaker(const MemoryMaker& a, const MemoryMaker& b) {
  return a.pFree == b.pFree && a.pRealloc == b.pRealloc && a.pUsable == b.pUsable;
}

/* The maker's index, entered when new; -1 when the table of makers is full. */
int MakerIndex(const MemoryMaker& maker) {
  if (maker.pFree == nullptr) return 0;
  for (int i = 1, n = g_makerCount.load(std::memory_order_acquire); i < n; ++i)
    if (SameMaker(g_makers[i], maker)) return i;
  std::lock_guard<std::mutex> lock(g_makersMutex);
  const int n = g_makerCount.load(std::memory_order_relaxed);
  for (int i = 1; i < n; ++i)
    if (SameMaker(g_makers[i], maker)) return i;
  if (n > static_cast<int>(kLastMaker)) return -1;
  g_makers[n] = maker;
  g_makerCount.store(n + 1, std::memory_order_release);
  return n;
}


std::mutex g_overflowMutex;
std::unordered_map<void*, MemoryMaker>* g_overflow = nullptr; /* made on first use, never destroyed */

bool OverflowFind(void* pBlock, MemoryMaker* pMaker, bool take) {
  if (g_overflowCount.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(g_overflowMutex);
  if (g_overflow == nullptr) return false;
  auto it = g_overflow->find(pBlock);
  if (it == g_overflow->end()) return false;
  if (pMaker) *pMaker = it->second;
  if (take) {
    g_overflow->erase(it);
    g_overflowCount.fetch_sub(1, std::memory_order_release);
  }
  return true;
}

/* Locks of the list and of the usage list held across a fork, so that the
 * child finds them free and their data whole. */
void ForkPrepare() {
  g_usageMutex.lock();
  g_makersMutex.lock();
  g_overflowMutex.lock();
}
void ForkDone() {
  g_overflowMutex.unlock();
  g_makersMutex.unlock();
  g_usageMutex.unlock();
}
const int g_forkHandlers = pthread_atfork(ForkPrepare, ForkDone, ForkDone);

}  // namespace

Window ovmemlist::g_windows[size_t{1} << kWindowBits];
MemoryMaker ovmemlist::MakerAt(uintptr_t tag) { return tag == 0 || tag > kLastMaker ? MemoryMaker{} : g_makers[tag]; }

/* The part of a look-up past the home slot: the window's other slots
 * while it has entries away from home, then the overflow list. */
bool ovmemlist::FindAway(void* pBlock, MemoryMaker* pMaker, bool take) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(pBlock);
  if ((address & kMakerBits) == 0) {
    const Place place = PlaceOf(pBlock);
    Window& w = *place.window;
    if (w.away.load(std::memory_order_acquire) != 0) {
      for (int i = 0; i < kWindowSlots; ++i) {
        if (i == place.home) continue;
        const uintptr_t e = w.slot[i].load(std::memory_order_acquire);
        if ((e & ~kMakerBits) != address) continue;
        if (take) {
          w.slot[i].store(0, std::memory_order_release);
          w.away.fetch_sub(1, std::memory_order_release);
        }
        if (pMaker) *pMaker = MakerAt(e & kMakerBits);
        return true;
      }
    }
  }
  return OverflowFind(pBlock, pMaker, take);
}

bool MemoryLookUp(void* pBlock, MemoryMaker* pMaker) { return FindListed(pBlock, pMaker, false); }

bool MemoryTake(void* pBlock, MemoryMaker* pMaker) { return FindListed(pBlock, pMaker, true); }

/* MemoryEnter past its common case: another maker, an address away from
 * its home or an old entry of it away from home, the overflow list. */
void ovmemlist::EnterSlow(void* pBlock, const MemoryMaker& maker) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(pBlock);
  /* an address listed still was released behind the library's back: its
   * old entry goes */
  if (g_overflowCount.load(std::memory_order_acquire) != 0) OverflowFind(pBlock, nullptr, true);
  const int index = (address & kMakerBits) == 0 ? MakerIndex(maker) : -1;
  if (index >= 0) {
    const uintptr_t entry = address | static_cast<uintptr_t>(index);
    const Place place = PlaceOf(pBlock);
    Window& w = *place.window;
    for (int tries = 0; tries < 4; ++tries) {
      int free = -1;
      bool listed = false;
      for (int i = 0; i < kWindowSlots; ++i) {
        const uintptr_t v = w.slot[i].load(std::memory_order_relaxed);
        if ((v & ~kMakerBits) == address) {
          w.slot[i].store(entry, std::memory_order_release);
          listed = true;
          break;
        }
        if (v == 0 && (free < 0 || i == place.home)) free = i;
      }
      if (listed) return;
      if (free < 0) break;
      const bool away = free != place.home;
      if (away) w.away.fetch_add(1, std::memory_order_acq_rel);
      uintptr_t expected = 0;
      if (w.slot[free].compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) return;
      if (away) w.away.fetch_sub(1, std::memory_order_release);
    }
  }
  std::lock_guard<std::mutex> lock(g_overflowMutex);
  try {
    if (g_overflow == nullptr) g_overflow = new std::unordered_map<void*, MemoryMaker>();
    if (g_overflow->insert_or_assign(pBlock, maker).second) g_overflowCount.fetch_add(1, std::memory_order_release);
  } catch (...) {
    /* no memory for the entry: the block goes unlisted, as the caller's own */
  }
}

void MemoryEnter(void* pBlock, const MemoryMaker& maker) { EnterListed(pBlock, maker); }

int64_t MemoryBlocksOut() {
  int64_t n = 0;
  for (const Window& w : g_windows)
    for (const auto& slot : w.slot) n += slot.load(std::memory_order_relaxed) != 0 ? 1 : 0;
  return n + g_overflowCount.load(std::memory_order_acquire);
}

void* MemoryGrowThrough(void* pPrev, const MemoryMaker& maker, uint32_t ulSize, uint16_t wFlags) {
  void* result = pPrev;
  if (maker.pUsable(pPrev) < ulSize) {
    OV_LOG(0x80000005, "Re-allocate buffer with external user provided functions.\n");
    /* out of the list before the realloc may free the address, as the
     * system's growth does */
    const bool listed = MemoryTake(pPrev, nullptr);
    result = maker.pRealloc(pPrev, ulSize);
    if (!result) {
      if (listed) MemoryEnter(pPrev, maker);
      return MemoryAccount(pPrev, nullptr, ulSize);
    }
    MemoryEnter(result, maker);
  }
  if (wFlags & OV_ALLOC_ZEROFILL) memset(result, 0, ulSize);
  return MemoryAccount(pPrev, result, ulSize);
}

void MemoryReleaseThrough(void* pBlock, const MemoryMaker& maker) {
  if (nDebugLevel & OV_DEBUG_MEMORY) MemoryUsage_Remove(pBlock);
  if (maker.pFree) {
    OV_LOG(0x80000005, "Free buffer with external user provided functions.\n");
    maker.pFree(pBlock);
  } else {
    free(pBlock);
  }
}

void* MemoryAccount(void* pPrev, void* pResult, uint32_t ulSize) {
  if (pResult && (nDebugLevel & OV_DEBUG_MEMORY)) MemoryUsage_Add(pPrev, pResult, ulSize);
  OV_LOG(0x80000009, "Output pointer=%p\n", pResult);
  return pResult;
}

/* AllocateMemory with the application's functions installed; apart, so
 * that the common call without them is a check and a jump. */
[[gnu::noinline]] static void* AllocateThroughHooks(void* pPrev, uint32_t size, uint16_t wFlags) {
  MemoryMaker maker{};
  if (pPrev && MemoryLookUp(pPrev, &maker)) {
    /* a block grows through the allocator that made it */
    if (maker.pFree) return MemoryGrowThrough(pPrev, maker, size, wFlags);
    return AllocateMemoryInternal(pPrev, size, wFlags);
  }
  if (!HooksComplete()) return nullptr;
  const MemoryMaker hooks{g_hookFree, g_hookRealloc, g_hookUsable};
  if (pPrev) return MemoryGrowThrough(pPrev, hooks, size, wFlags); /* the caller's own, from these functions */
  OV_LOG(0x80000005, "Allocate buffer with external user provided functions.\n");
  void* result = g_hookAlloc(size);
  if (!result) return MemoryAccount(pPrev, nullptr, size);
  MemoryEnter(result, hooks);
  if (wFlags & OV_ALLOC_ZEROFILL) memset(result, 0, size);
  return MemoryAccount(pPrev, result, size);
}

[[gnu::noinline, gnu::cold]] static void* RefuseTooLarge(uint64_t ulSize) {
  OV_LOG(0x80000001, "Error!!Requested size too large: %llu\n", (unsigned long long)ulSize);
  return nullptr;
}

void* AllocateMemory(void* pPrev, uint64_t ulSize, uint16_t wFlags) {
  if (ulSize > UINT64_C(0xFFFFFFFF)) return RefuseTooLarge(ulSize);
  const uint32_t size = static_cast<uint32_t>(ulSize);
  /* Without the application's functions the system's side does it all
   * (and looks the block up once). */
  if (!AnyHook()) return AllocateMemoryInternal(pPrev, size, wFlags);
  return AllocateThroughHooks(pPrev, size, wFlags);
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
  g_anyHook = pAlloc || pFree || pRealloc || pUsable;
  return HooksComplete() ? 1 : 0;
}

/* FreeMemoryBlock with the application's functions installed. */
[[gnu::noinline]] static void* FreeThroughHooks(void* pBlock) {
  if (MemoryLookUp(pBlock, nullptr)) return FreeMemoryInternal(pBlock);
  /* Not the library's own: the application's block, for its functions. */
  if (HooksComplete()) MemoryReleaseThrough(pBlock, MemoryMaker{g_hookFree, g_hookRealloc, g_hookUsable});
  return nullptr;
}

/* Releases any block the library returned (the FreeMemory export's body):
 * through the allocator that made it; a block the library never made (the
 * application's own, given as an output buffer) goes to the application's
 * functions when they are installed, to the system when none is, and with
 * incomplete functions nothing of that kind is freed. */
void* FreeMemoryBlock(void* pBlock) {
  if (pBlock == nullptr) return nullptr;
  /* The internal release looks the block up and sends it to its maker (a
   * block it does not know, to the system). */
  if (!AnyHook()) return FreeMemoryInternal(pBlock);
  return FreeThroughHooks(pBlock);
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
