/*
 * memory.h - the one allocator of the imaging library
 *
 *   AllocateMemory / AllocateMemoryInternal   grow-or-reuse allocation
 *   FreeMemoryInternal                        release
 *   MemoryAccount                             usage entry of a request's result
 *   FreeMemoryBlock                           release of a block handed out (the
 *                                             FreeMemory export's body)
 *   MemoryReleaseHookBlock, MemoryGrowHookBlock, MemoryNoteSystemBlock
 *                                             blocks of the application's
 *                                             allocation functions
 *   MemoryUsage_*                             usage accounting (debug bit 29)
 *   SetAllocFunctions, MemoryAllocationTest
 *   OvFreeDeleter, OvBuffer                   owners that free on every path
 *
 * Every block handed to the application, and every accounted work buffer,
 * comes from AllocateMemory. Given a previous block that is already large
 * enough, the previous block itself is returned.
 */
#ifndef OV_FRAME_MEMORY_H
#define OV_FRAME_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <memory>

#define OV_ALLOC_ZEROFILL 0x40

/* Requests of 4 GiB or more are refused (null result), never truncated. */
void* AllocateMemory(void* pPrev, uint64_t ulSize, uint16_t wFlags);
void* AllocateMemoryInternal(void* pPrev, uint32_t ulSize, uint16_t wFlags);
void* FreeMemoryInternal(void* pBlock);
void* FreeMemoryBlock(void* pBlock);

/* Blocks made while application allocation functions are installed
 * (SetAllocFunctions) are listed with their maker: the release of a block
 * the application's functions made, through them (1; 0 for any other
 * block, which leaves the list); noting a block the system made (pResult,
 * grown from pPrev); the growth of a block the application's functions
 * made, through them (*pnWasHookBlock 1; the grown block or null). Every
 * release and growth of the library goes through these first, so no block
 * reaches an allocator that did not make it. */
int MemoryReleaseHookBlock(void* pBlock);
void MemoryNoteSystemBlock(void* pPrev, void* pResult);
void* MemoryGrowHookBlock(void* pPrev, uint32_t ulSize, uint16_t wFlags, int* pnWasHookBlock);

/* Enters a request's result in the usage list (debug bit 29) and logs it;
 * returns pResult. */
void* MemoryAccount(void* pPrev, void* pResult, uint32_t ulSize);
void MemoryUsage_Add(void* pPrev, void* pNew, uint32_t ulSize);
void MemoryUsage_Remove(void* pBlock);
void MemoryUsage_Clear();
uint32_t MemoryUsage_GetCurrent();
uint32_t MemoryUsage_GetMaximum();

typedef void* (*OvAllocFn)(size_t);
typedef void (*OvFreeFn)(void*);
typedef void* (*OvReallocFn)(void*, size_t);
typedef size_t (*OvUsableSizeFn)(void*);
int SetAllocFunctions(OvAllocFn pAlloc, OvFreeFn pFree, OvReallocFn pRealloc, OvUsableSizeFn pUsable);

long MemoryAllocationTest(const void* pSrc, int a, int b, long* pStatus);

/* Owner of a block from AllocateMemory: released by its pair (blocks of
 * the application's functions go back to them, any other to the system). */
struct OvFreeDeleter {
  void operator()(void* p) const { FreeMemoryBlock(p); }
};
template <class T = uint8_t>
using OvBuffer = std::unique_ptr<T, OvFreeDeleter>;

/* Allocates count elements of T (zero-filled when asked); null on failure or
 * when count * sizeof(T) does not fit below 4 GiB. */
template <class T = uint8_t>
inline OvBuffer<T> OvAlloc(uint64_t count, bool zeroFill = true) {
  if (count != 0 && count > (UINT64_C(0xFFFFFFFF) / sizeof(T))) return OvBuffer<T>();
  return OvBuffer<T>(static_cast<T*>(AllocateMemory(nullptr, count * sizeof(T), zeroFill ? OV_ALLOC_ZEROFILL : 0)));
}

#endif
