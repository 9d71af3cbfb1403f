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

#include <cstdlib>
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"

void* AllocateMemoryInternal(void* pPrev, uint32_t ulSize, uint16_t wFlags) {
  void* result;
  if (pPrev) {
    if (malloc_usable_size(pPrev) >= ulSize) {
      result = pPrev;
    } else {
      result = realloc(pPrev, ulSize);
      if (!result) {
        OV_LOG(0x80000009, "Output pointer=%p\n", result);
        return nullptr;
      }
    }
    if (wFlags & OV_ALLOC_ZEROFILL) memset(result, 0, ulSize);
  } else {
    result = (wFlags & OV_ALLOC_ZEROFILL) ? calloc(1, ulSize) : malloc(ulSize);
    if (!result) {
      OV_LOG(0x80000009, "Output pointer=%p\n", result);
      return nullptr;
    }
  }
  return MemoryAccount(pPrev, result, ulSize);
}

void* FreeMemoryInternal(void* pBlock) {
  if (pBlock) {
    if (nDebugLevel & OV_DEBUG_MEMORY) MemoryUsage_Remove(pBlock);
    free(pBlock);
  }
  return nullptr;
}
