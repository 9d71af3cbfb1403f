/*
 * memory.h - the one allocator of the imaging library
 *
 *   AllocateMemory / AllocateMemoryInternal   grow-or-reuse allocation
 *   FreeMemoryInternal                        release
 *   MemoryAccount                             usage entry of a request's result
 *   FreeMemoryBlock                           release of a block handed out (the
 *                                             FreeMemory export's body)
 *   MemoryLookUp, MemoryTake, MemoryEnter, MemoryBlocksOut,
 *   MemoryGrowThrough, MemoryReleaseThrough  the list of blocks out, with
 *                                             their makers
 *   MemoryPrefault                            pages of a new block brought in
 *                                             at once
 *   MemoryReleaseKept                         the last large block released,
 *                                             kept for the next request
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

typedef void* (*OvAllocFn)(size_t);
typedef void (*OvFreeFn)(void*);
typedef void* (*OvReallocFn)(void*, size_t);
typedef size_t (*OvUsableSizeFn)(void*);

/* The list of blocks out: every block the allocator made and has not
 * released, with its maker (pFree null: the system; else the application's
 * functions that made it). Looking a block up, taking it out of the list,
 * entering it; the number of blocks out. A block that moves is taken out
 * before the move and entered at its new address after it. Every release and growth of the library goes through the list
 * first, so no block reaches an allocator that did not make it. */
struct MemoryMaker {
  OvFreeFn pFree;
  OvReallocFn pRealloc;
  OvUsableSizeFn pUsable;
};
bool MemoryLookUp(void* pBlock, MemoryMaker* pMaker);
bool MemoryTake(void* pBlock, MemoryMaker* pMaker);
void MemoryEnter(void* pBlock, const MemoryMaker& maker);
int64_t MemoryBlocksOut();
/* Growth and release of a block through the application's functions that
 * made it (release: the system's free for a system block). */
void* MemoryGrowThrough(void* pPrev, const MemoryMaker& maker, uint32_t ulSize, uint16_t wFlags);
void MemoryReleaseThrough(void* pBlock, const MemoryMaker& maker);

/* For a block its caller is about to write whole: when the system
 * allocator made it and its pages are not in memory yet (a new block, not
 * one reused from the heap), they are brought in now, a share of them by
 * each OpenMP thread when the block is large and no parallel region runs.
 * A first page otherwise takes one fault per 4 KiB as it writes, and the
 * kernel fills pages faster in one call than fault by fault. Contents stay
 * as they are; blocks of the application's functions, small blocks and
 * systems without the call are left alone. */
void MemoryPrefault(void* pBlock, uint64_t ulSize);

/* The release keeps the last large block of the system's that it was given
 * (4 MiB or more), for the next request without zero fill that it holds and
 * is at most twice as large; this frees it (every termination does). A
 * second release of the kept block is refused (logged), not freed. */
void MemoryReleaseKept();
/* Keeping on (the first initialisation) or off (the last termination: the
 * kept block goes, and nothing is kept until the next initialisation). */
void MemoryKeepLarge(bool on);
/* The end of a page: a block kept before this page began and not taken by
 * it is released (a large page's block is not held for smaller ones). */
void MemoryPageDone();
/* Releases a block of the library's as FreeMemoryInternal does, but never
 * into the slot: for a block let go because it is larger than the work
 * needs, which the slot would only hold on to. */
void MemoryGiveBack(void* pBlock);
size_t MemoryKeptSize(); /* the kept block's usable size, 0 when none is kept */

/* Enters a request's result in the usage list (debug bit 29) and logs it;
 * returns pResult. */
void* MemoryAccount(void* pPrev, void* pResult, uint32_t ulSize);
void MemoryUsage_Add(void* pPrev, void* pNew, uint32_t ulSize);
void MemoryUsage_Remove(void* pBlock);
void MemoryUsage_Clear();
uint32_t MemoryUsage_GetCurrent();
uint32_t MemoryUsage_GetMaximum();

/* Installs the application's allocation functions: 1 when all four are
 * given, 0 when some are not (AllocateMemory then refuses). Blocks out keep
 * going back to the allocator that made them. */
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
