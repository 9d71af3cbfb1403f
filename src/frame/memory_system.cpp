/*
 * memory_system.cpp - the system allocator's side of the one allocator
 *
 * AllocateMemoryInternal and FreeMemoryInternal sit in an object file of their
 * own (with MemoryPrefault, the other piece that knows the system's pages): AllocateMemory and FreeMemoryBlock (memory.cpp) reach them by a real
 * call, never an inlined copy, so a program that wraps these two at link time
 * (the refused-allocation tests) sees every request and release of the
 * library, at every optimisation level and with any linker.
 */
#include <malloc.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"

namespace {

/* Pages are large blocks (a 600 dpi colour page is 100 MiB): where the
 * system backs memory with huge pages on request, such a block asks for
 * them, so that its first touch takes one fault per 2 MiB instead of one
 * per 4 KiB. The contents are the same either way. */
void LargePages(void* block, uint64_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

/* Blocks below this are brought in by a single call, as one thread would
 * fault them; from it on, each thread of the team takes a share. */
constexpr uint64_t kPrefaultMin = uint64_t{1} << 20;
constexpr uint64_t kPrefaultShared = uint64_t{8} << 20;

void Populate(uintptr_t begin, uintptr_t end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace

void MemoryPrefault(void* pBlock, uint64_t ulSize) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (pBlock == nullptr || ulSize < kPrefaultMin) return;
  MemoryMaker maker{};
  if (!MemoryLookUp(pBlock, &maker) || maker.pFree != nullptr) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(pBlock) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(pBlock) + ulSize) & ~(page - 1);
  if (end <= begin) return;
  /* A block taken again from the heap is in memory already: its last page
   * tells (a new mapping has only the allocator's header page in). */
  unsigned char resident = 0;
  if (mincore(reinterpret_cast<void*>(end - page), page, &resident) != 0 || (resident & 1) != 0) return;
  const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
  if (threads < 2 || ulSize < kPrefaultShared) {
    Populate(begin, end);
    return;
  }
  /* shares end on 2 MiB bounds, so that no huge page is split */
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t base = begin & ~(kHuge - 1);
  const uintptr_t spans = (end - base + kHuge - 1) / kHuge;
#pragma omp parallel num_threads(threads)
  {
    const uintptr_t t = static_cast<uintptr_t>(omp_get_thread_num());
    const uintptr_t n = static_cast<uintptr_t>(omp_get_num_threads());
    const uintptr_t a = std::max(begin, base + spans * t / n * kHuge);
    const uintptr_t b = std::min(end, base + spans * (t + 1) / n * kHuge);
    Populate(a, std::max(a, b));
  }
#else
  (void)pBlock;
  (void)ulSize;
#endif
}

void* AllocateMemoryInternal(void* pPrev, uint32_t ulSize, uint16_t wFlags) {
  MemoryMaker maker{};
  const bool listed = pPrev != nullptr && MemoryLookUp(pPrev, &maker);
  /* A block the application's functions made grows through those. */
  if (listed && maker.pFree) return MemoryGrowThrough(pPrev, maker, ulSize, wFlags);
  void* result;
  if (pPrev) {
    if (malloc_usable_size(pPrev) >= ulSize) {
      result = pPrev;
    } else {
      /* Out of the list before realloc may free the address (another thread
       * could be given it and list it at once); back in at the block's
       * address afterwards. The caller's own block stays unlisted. */
      if (listed) MemoryTake(pPrev, nullptr);
      result = realloc(pPrev, ulSize);
      if (!result) {
        if (listed) MemoryEnter(pPrev, MemoryMaker{});
        OV_LOG(0x80000009, "Output pointer=%p\n", result);
        return nullptr;
      }
      LargePages(result, ulSize);
      if (listed) MemoryEnter(result, MemoryMaker{});
    }
    if (wFlags & OV_ALLOC_ZEROFILL) memset(result, 0, ulSize);
  } else {
    result = (wFlags & OV_ALLOC_ZEROFILL) ? calloc(1, ulSize) : malloc(ulSize);
    if (!result) {
      OV_LOG(0x80000009, "Output pointer=%p\n", result);
      return nullptr;
    }
    LargePages(result, ulSize);
    MemoryEnter(result, MemoryMaker{});
  }
  return MemoryAccount(pPrev, result, ulSize);
}

void* FreeMemoryInternal(void* pBlock) {
  if (pBlock) {
    MemoryMaker maker{};
    MemoryTake(pBlock, &maker);
    MemoryReleaseThrough(pBlock, maker);
  }
  return nullptr;
}
