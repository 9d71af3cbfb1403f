/*
 * memory_system.cpp - the system allocator's side of the one allocator
 *
 * AllocateMemoryInternal and FreeMemoryInternal sit in an object file of their
 * own: AllocateMemory and FreeMemoryBlock (memory.cpp) reach them by a real
 * call, never an inlined copy, so a program that wraps these two at link time
 * (the refused-allocation tests) sees every request and release of the
 * library, at every optimisation level and with any linker.
 */
#include <malloc.h>
#include <sys/mman.h>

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

}  // namespace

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
