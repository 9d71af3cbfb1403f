/*
 * zrpool.cpp - tracked memory pools and small resources of the ZR toolkit
 *
 *   Pools          ZRGroupAlloc, ZRGroupAllocGrow, ZRGroupFree, ZRGroupRelease,
 *                  ZRGroupFreeBlock, ZRGroupFreeAll, ZRUsableSize
 *   Records        ZRBufferInit, ZRSequenceInit, ZRBufferSetOwner,
 *                  ZRImageBufferSetOwner, ZRBufferReserve
 *   Resources      ZRDuplicateBytes, ZRImageCopy, ZRMathInit
 *   Span lists     ZRSpanListInit, ZRSpanListClear, ZRSpanListAppend(Node),
 *                  ZRSpanListFreeChunks, ZRSpanListReinit
 *
 * Layout: pool head -> thread records (one per calling thread) -> tag nodes
 * (one per owner tag) -> blocks. New records, nodes and blocks go to the
 * head of their list. A block is [link word][caller's bytes].
 *
 * Locking: the list of thread records is shared by every thread, so finding,
 * inserting and unlinking a thread record happen under the pool's lock. What
 * hangs below a thread record belongs to that thread alone and is walked
 * without the lock. The whole-pool releases (tag 0, ZRGroupFreeAll) detach
 * the head under the lock too, then free what they detached; they still may
 * run only while no other thread works in the pool (between requests).
 */
#include "contour/zrpool.h"

#include <malloc.h>
#include <pthread.h>

#include <cstring>
#include <mutex>

#include "frame/memory.h"

namespace {

// Groups one thread's blocks of one owner, so that ZRGroupFree can drop them together. A node can
// outlast its blocks: ZRGroupFreeBlock may empty the list, and the node then stays for the next
// allocation under the tag.
struct TagNode {
  int64_t tag;
  uint64_t* blocks; /* header of the first block */
  TagNode* next;
};

// Keyed by pool and thread: a thread that allocates in two pools has one record in each.
struct ThreadRecord {
  uint64_t thread; /* pthread_self */
  TagNode* tags;
  ThreadRecord* next;
};

// g_poolLock[i] guards g_poolHead[i] and the next links of the records behind it, so work in one
// pool does not hold up another.
ThreadRecord* g_poolHead[ZR_POOL_COUNT] = {nullptr, nullptr, nullptr};
std::mutex g_poolLock[ZR_POOL_COUNT];

// The pointer handed to callers lies one 8-byte word behind the start of the allocation. Tracked
// blocks must therefore be released through the ZRGroup functions, which step back to the header,
// and not by FreeMemoryBlock on the caller's pointer.
inline uint64_t* HeaderOf(void* p) { return static_cast<uint64_t*>(p) - 1; }
inline void* BodyOf(uint64_t* h) { return h + 1; }
inline uint64_t* NextOf(uint64_t* h) { return reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(*h)); }
inline void SetNext(uint64_t* h, uint64_t* next) { *h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(next)); }

uint64_t Self() { return static_cast<uint64_t>(pthread_self()); }

// Both global arrays are indexed by the pool number, so this check has to come before any lock is
// taken.
bool PoolOk(int pool) { return pool >= 0 && pool < ZR_POOL_COUNT; }

/* The calling thread's record, or null; the caller holds the lock. */
ThreadRecord* FindThread(int pool, uint64_t self) {
  for (ThreadRecord* t = g_poolHead[pool]; t; t = t->next)
    if (t->thread == self) return t;
  return nullptr;
}

ThreadRecord* LookupThread(int pool) {
  std::lock_guard<std::mutex> lock(g_poolLock[pool]);
  return FindThread(pool, Self());
}

// Frees a list linked through the header words. The link is read before its block goes, because it
// is stored inside that block.
void FreeBlocks(uint64_t* h) {
  while (h) {
    uint64_t* next = NextOf(h);
    FreeMemoryBlock(h);
    h = next;
  }
}

// Blocks go back through FreeMemoryBlock, while the nodes and thread records that track them use
// FreeMemoryInternal, matching how ZRGroupAlloc obtained each kind.
void FreeTags(TagNode* n) {
  while (n) {
    TagNode* next = n->next;
    FreeBlocks(n->blocks);
    FreeMemoryInternal(n);
    n = next;
  }
}

// Frees the whole list from t on. To drop a single record, the caller must cut its next link
// first, as the ZR_TAG_THREAD case of ZRGroupFree does.
void FreeThreads(ThreadRecord* t) {
  while (t) {
    ThreadRecord* next = t->next;
    FreeTags(t->tags);
    FreeMemoryInternal(t);
    t = next;
  }
}

/* After a reallocation moved a block: whichever pointed at the old header
 * (a tag's list head or the preceding block) now points at the new one.
 * Only addresses are compared; the old header is gone. */
bool Relink(ThreadRecord* t, const uint64_t* oldHeader, uint64_t* newHeader) {
  for (TagNode* n = t->tags; n; n = n->next) {
    if (n->blocks == oldHeader) {
      n->blocks = newHeader;
      return true;
    }
    // Each link is compared before it is followed, and the list head was compared above, so the
    // walk stops at the stale address without ever reading through it.
    for (uint64_t* h = n->blocks; h; h = NextOf(h))
      if (NextOf(h) == oldHeader) {
        SetNext(h, newHeader);
        return true;
      }
  }
  return false;
}

}  // namespace

// Allocates a block, or resizes pOld, and files it under pool, calling thread and tag. A resized
// block that the thread already tracks keeps its place and the tag it was first filed under; lTag
// matters only for a block not found there. Returns null on failure.
void* ZRGroupAlloc(int iPool, void* pOld, uint32_t uSize, uint16_t wFlags, int64_t lTag, int iLine,
                   const char* pFile) {
  (void)iLine;
  (void)pFile;
  // Plain blocks get no header and are not tracked: no group release finds them, and the pool
  // number is not even checked.
  if (lTag == ZR_TAG_PLAIN) return AllocateMemory(pOld, uSize, wFlags);
  /* Tag 1 files blocks that only the whole thread's release frees (the
   * node pools use it); tag 0 names no owner. */
  if (!PoolOk(iPool) || lTag == ZR_TAG_POOL) return nullptr;

  // Computed in 64 bits, so that a size close to the 32-bit limit does not wrap when the 8 header
  // bytes are added.
  const uint64_t total = uint64_t{uSize} + sizeof(uint64_t);
  uint64_t* oldHeader = pOld ? HeaderOf(pOld) : nullptr;
  // Saved before the reallocation, since afterwards the old header may no longer be readable.
  const uint64_t oldLink = oldHeader ? *oldHeader : 0;
  uint64_t* header = static_cast<uint64_t*>(AllocateMemory(oldHeader, total, wFlags));
  if (!header) return nullptr; /* an old block stays where it was, still tracked */

  if (oldHeader) {
    /* A zero-filling reallocation clears the header too: the link is put
     * back in every case, or the rest of the tag's list would be lost. */
    *header = oldLink;
    // The block did not move, so whatever links to it is still right and no list needs a change.
    if (header == oldHeader) return pOld;
  }

  // The lock covers finding the thread's record and, if there is none, adding it, so the list head
  // cannot change between the two steps.
  std::unique_lock<std::mutex> lock(g_poolLock[iPool]);
  const uint64_t self = Self();
  ThreadRecord* t = FindThread(iPool, self);
  // A moved block is already on a list. Going on to the filing code below would enter it a second
  // time, and a later release would free it twice.
  if (oldHeader && t && Relink(t, oldHeader, header)) return BodyOf(header);
  if (!t) {
    t = static_cast<ThreadRecord*>(AllocateMemoryInternal(nullptr, sizeof(ThreadRecord), OV_ALLOC_ZEROFILL));
    if (!t) {
      // The lock is needed for the list of records only, so it is given up before the new block is
      // freed.
      lock.unlock();
      FreeMemoryBlock(header);
      return nullptr;
    }
    t->thread = self;
    t->next = g_poolHead[iPool];
    g_poolHead[iPool] = t;
  }
  lock.unlock();

  // The tag search and filing touch only this thread's own lists, so they run after the unlock.
  TagNode* node = t->tags;
  while (node && node->tag != lTag) node = node->next;
  if (!node) {
    node = static_cast<TagNode*>(AllocateMemoryInternal(nullptr, sizeof(TagNode), OV_ALLOC_ZEROFILL));
    if (!node) {
      // Without a tag node the block could not be tracked, so it is given back. A thread record
      // created just above stays listed with no tags, and the next call finds it.
      FreeMemoryBlock(header);
      return nullptr;
    }
    node->tag = lTag;
    node->next = t->tags;
    t->tags = node;
  }
  // The link is set before the list head moves; the other way round, the block would link to
  // itself and the rest of the list would be lost.
  SetNext(header, node->blocks);
  node->blocks = header;
  return BodyOf(header);
}

// Asks for half as much again, so that a buffer growing in small steps is reallocated less often:
// 1000 bytes become 1500, 7 become 10. The caller does not learn the raised size from the return
// value.
void* ZRGroupAllocGrow(int iPool, void* pOld, uint32_t uSize, uint16_t wFlags, int64_t lTag, int iLine,
                       const char* pFile) {
  const uint32_t raised = uSize + uSize / 2; /* unsigned 32-bit, as documented */
  return ZRGroupAlloc(iPool, pOld, raised, wFlags, lTag, iLine, pFile);
}

// ZR_TAG_POOL empties the pool for all threads, ZR_TAG_THREAD drops everything the calling thread
// holds in it, and any other tag drops that owner's blocks of the calling thread. The result is 0
// even when nothing was found.
int ZRGroupFree(int iPool, int64_t lTag) {
  if (!PoolOk(iPool)) return 0;
  if (lTag == ZR_TAG_POOL) {
    ThreadRecord* head;
    {
      std::lock_guard<std::mutex> lock(g_poolLock[iPool]);
      head = g_poolHead[iPool];
      g_poolHead[iPool] = nullptr;
    }
    FreeThreads(head);
    return 0;
  }
  if (lTag == ZR_TAG_THREAD) {
    ThreadRecord* mine = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_poolLock[iPool]);
      const uint64_t self = Self();
      // Walks the address of each link rather than the records, so removing the first record needs
      // no special case.
      for (ThreadRecord **link = &g_poolHead[iPool]; *link; link = &(*link)->next)
        if ((*link)->thread == self) {
          mine = *link;
          *link = mine->next;
          break;
        }
    }
    if (mine) {
      // FreeThreads follows next, so without this cut it would also free the records of the other
      // threads behind this one.
      mine->next = nullptr;
      FreeThreads(mine);
    }
    return 0;
  }
  // Blocks of the same tag allocated by another thread are not reached from here. ZR_TAG_PLAIN
  // finds no node either, since plain blocks are never filed.
  ThreadRecord* t = LookupThread(iPool);
  if (!t) return 0;
  for (TagNode** link = &t->tags; *link; link = &(*link)->next)
    if ((*link)->tag == lTag) {
      TagNode* node = *link;
      *link = node->next;
      FreeBlocks(node->blocks);
      FreeMemoryInternal(node);
      break;
    }
  return 0;
}

// Passes iCode through unchanged, so that a function can release its temporaries and return its
// status in one statement.
int ZRGroupRelease(int iPool, int iCode, int64_t lTag) {
  ZRGroupFree(iPool, lTag);
  return iCode;
}

// Frees one tracked block of the calling thread, whatever its tag. A pointer that is not on that
// thread's lists in this pool is left alone and the result is still 0; ReleaseChunk relies on this
// when it tries every pool.
int ZRGroupFreeBlock(int iPool, void* pBlock) {
  if (!PoolOk(iPool) || !pBlock) return 0;
  ThreadRecord* t = LookupThread(iPool);
  if (!t) return 0;
  // Only compared with list entries, never read through, so an address from elsewhere is not
  // touched.
  const uint64_t* target = HeaderOf(pBlock);
  for (TagNode* n = t->tags; n; n = n->next) {
    uint64_t* prev = nullptr;
    for (uint64_t* h = n->blocks; h; prev = h, h = NextOf(h)) {
      if (h != target) continue;
      if (prev)
        SetNext(prev, NextOf(h));
      else
        n->blocks = NextOf(h);
      FreeMemoryBlock(h);
      return 0;
    }
  }
  return 0;
}

int ZRGroupFreeAll() {
  for (int pool = 0; pool < ZR_POOL_COUNT; ++pool) ZRGroupFree(pool, ZR_TAG_POOL);
  return 0;
}

int ZRUsableSize(void* pBlock) {
  if (!pBlock) return 0;
  // Requires the start of a heap allocation, which the body of a tracked block is not, as it lies
  // behind the header word.
  const size_t n = malloc_usable_size(pBlock);
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

/* ---- records ---- */

ZRBuffer* ZRBufferInit(ZRBuffer* pBuf, void* pData, int32_t iBufSize, int32_t iDataNumber, int64_t lOwner,
                       int32_t iAllocType) {
  if (!pBuf) return nullptr;
  pBuf->cpBuf = static_cast<char*>(pData);
  pBuf->iBufSize = iBufSize;
  pBuf->iDataNumber = iDataNumber;
  pBuf->lOwner = lOwner;
  pBuf->iAllocType = iAllocType;
  return pBuf;
}

// Range and scale come as pointers so that null can select a default: scale 1.0, minimum 0.0,
// maximum 128.0.
ZRSequence* ZRSequenceInit(ZRSequence* pSeq, void* pData, int32_t iBufSize, int32_t iDataNumber,
                           const double* pdScale, const double* pdRangeMin, const double* pdRangeMax,
                           int32_t iNormFlags, int64_t lOwner, int32_t iAllocType) {
  if (!pSeq) return nullptr;
  ZRBufferInit(pSeq, pData, iBufSize, iDataNumber, lOwner, iAllocType);
  pSeq->dScale = pdScale ? *pdScale : 1.0;
  pSeq->dRangeMin = pdRangeMin ? *pdRangeMin : 0.0;
  pSeq->dRangeMax = pdRangeMax ? *pdRangeMax : 128.0;
  pSeq->iNormFlags = iNormFlags;
  return pSeq;
}

// Changes only the record. The block is not refiled, so owner and type must describe how cpBuf
// really was or will be allocated; ZRBufferReserve chooses its allocator by them.
void ZRBufferSetOwner(ZRBuffer* pBuf, int64_t lOwner, int32_t iAllocType) {
  if (!pBuf) return;
  pBuf->lOwner = lOwner;
  pBuf->iAllocType = iAllocType;
}

void ZRImageBufferSetOwner(ZRImageBuffer* pRec, int64_t lOwner, int32_t iAllocType) {
  if (!pRec) return;
  pRec->image.lOwner = lOwner;
  pRec->image.iAllocType = iAllocType;
  pRec->buffer.lOwner = lOwner;
  pRec->buffer.iAllocType = iAllocType;
}

// Makes sure the buffer holds at least ullBytes and never shrinks it. iDataNumber stays as it is.
// A buffer that is already large enough is returned untouched, so bZeroFill does not clear it.
int ZRBufferReserve(int iPool, ZRBuffer* pBuf, uint64_t ullBytes, bool bZeroFill, bool bRefuseForeign) {
  if (!pBuf) return ZR_PARAERROR;
  // A negative iBufSize counts as too small; without the sign test the cast would turn it into a
  // huge size. A request for 0 bytes succeeds with no block at all.
  if (pBuf->iBufSize >= 0 && uint64_t(pBuf->iBufSize) >= ullBytes && (pBuf->cpBuf || ullBytes == 0))
    return ZR_SUCCESS;
  // iBufSize is a signed 32-bit field, so a larger size could not be recorded.
  if (ullBytes > uint64_t{INT32_MAX}) return ZR_LOWMEMORY;
  const uint16_t flags = bZeroFill ? OV_ALLOC_ZEROFILL : 0;
  void* block;
  if (pBuf->iAllocType == ZR_ALLOC_TRACKED) {
    block = ZRGroupAlloc(iPool, pBuf->cpBuf, static_cast<uint32_t>(ullBytes), flags, pBuf->lOwner, __LINE__,
                         __FILE_NAME__);
  } else if (pBuf->iAllocType == ZR_ALLOC_PLAIN) {
    block = AllocateMemory(pBuf->cpBuf, ullBytes, flags);
  } else {
    // Memory of any other type cannot be resized here. Either the call is refused, or a separate
    // block is allocated from null, without the old contents being copied over.
    if (bRefuseForeign) return ZR_UNSUPPORT;
    block = AllocateMemory(nullptr, ullBytes, flags);
  }
  // The record is changed only after this test, so on failure it still describes the old block.
  if (!block) return ZR_LOWMEMORY;
  pBuf->cpBuf = static_cast<char*>(block);
  pBuf->iBufSize = static_cast<int32_t>(ullBytes);
  return ZR_SUCCESS;
}

/* ---- resources ---- */

int ZRDuplicateBytes(int iPool, const void* pSource, int32_t iLength, void** ppTarget, int iMode, int64_t lTag) {
  // Mode 1 ignores what *ppTarget held and allocates afresh; mode 2 hands the old block to the
  // allocator for resizing, so *ppTarget must then be null or a block of the same kind as lTag
  // says.
  if (iMode != 1 && iMode != 2) return ZR_PARAERROR;
  if (!ppTarget || iLength < 0 || (!pSource && iLength > 0)) return ZR_PARAERROR;
  void* old = iMode == 2 ? *ppTarget : nullptr;
  void* block = lTag == ZR_TAG_PLAIN
                    ? AllocateMemory(old, static_cast<uint64_t>(iLength), OV_ALLOC_ZEROFILL)
                    : ZRGroupAlloc(iPool, old, static_cast<uint32_t>(iLength), OV_ALLOC_ZEROFILL, lTag, __LINE__,
                                   __FILE_NAME__);
  *ppTarget = block;
  if (!block) return ZR_LOWMEMORY;
  // A null source is accepted for length 0, and memcpy must not be given a null pointer even for
  // no bytes.
  if (iLength > 0) std::memcpy(block, pSource, static_cast<size_t>(iLength));
  return ZR_SUCCESS;
}

// Copies pixels and geometry, resizing the target's own block to fit. lOwner and iAllocType remain
// the target's, since they describe its memory and not the picture.
int ZRImageCopy(int iPool, const ZRImage* pSource, ZRImage* pTarget) {
  if (!pSource || !pTarget || pSource->iHeight < 0 || pSource->iBytesPerLine < 0) return ZR_PARAERROR;
  // Negative values were refused above, so the casts keep the value, and the 64-bit product cannot
  // overflow. 3 lines of 40 bytes give 120.
  const uint64_t bytes = uint64_t(uint32_t(pSource->iHeight)) * uint32_t(pSource->iBytesPerLine);
  if (bytes > 0 && !pSource->cpData) return ZR_PARAERROR;
  if (bytes > UINT32_MAX) return ZR_LOWMEMORY;
  void* block = pTarget->iAllocType == ZR_ALLOC_TRACKED
                    ? ZRGroupAlloc(iPool, pTarget->cpData, static_cast<uint32_t>(bytes), 0, pTarget->lOwner,
                                   __LINE__, __FILE_NAME__)
                    : AllocateMemory(pTarget->cpData, bytes, 0);
  if (!block) return ZR_LOWMEMORY;
  pTarget->cpData = static_cast<uint8_t*>(block);
  pTarget->iWidth = pSource->iWidth;
  pTarget->iHeight = pSource->iHeight;
  pTarget->wXResolution = pSource->wXResolution;
  pTarget->wYResolution = pSource->wYResolution;
  pTarget->byBitsPerPixel = pSource->byBitsPerPixel;
  pTarget->iBytesPerLine = pSource->iBytesPerLine;
  // pSource and pTarget may be the same record, in which case both pointers are the new block;
  // memmove allows that overlap.
  if (bytes > 0) std::memmove(pTarget->cpData, pSource->cpData, bytes);
  return ZR_SUCCESS;
}

// These three read as 0.0 until ZRMathInit has run, so it must come before any angle conversion.
// 180 times ZRDegToRad then gives ZRPi.
double ZRDegToRad = 0.0;
double ZRRadToDeg = 0.0;
double ZRPi = 0.0;

void ZRMathInit() {
  static bool set = false;
  if (set) return;
  ZRDegToRad = 0.017453292519943295;
  ZRRadToDeg = 57.29577951308232;
  ZRPi = 3.141592653589793;
  set = true;
}

/* ---- span lists ---- */

int ZRSpanListInit(ZRSpanList* pList, int64_t lOwner, int32_t iAllocType) {
  if (!pList) return ZR_PARAERROR;
  std::memset(pList, 0, sizeof *pList);
  // Points into the record, so an initialised list must not be copied or moved bytewise: the copy
  // would keep using the nodes of the original.
  pList->first.pNodes = pList->aNodes;
  pList->first.iCapacity = ZR_SPAN_INLINE;
  pList->first.iUsed = 0;
  pList->pCurrent = &pList->first;
  pList->iValid = 1;
  pList->lOwner = lOwner;
  pList->iAllocType = iAllocType;
  return ZR_SUCCESS;
}

// Empties the list but keeps its chunks, which later appends fill again in the same order without
// allocating.
int ZRSpanListClear(ZRSpanList* pList) {
  if (!pList) return ZR_PARAERROR;
  if (pList->iValid != 1) return ZR_NOTINIT;
  pList->pHead = pList->pTail = nullptr;
  pList->iCount = 0;
  pList->iValid = 1;
  for (ZRSpanChunk* c = &pList->first; c; c = c->pNext) {
    // Wipes the old span values and links, so that a reused node starts as zeroed as one from a
    // new chunk.
    if (c->pNodes && c->iCapacity > 0) std::memset(c->pNodes, 0, sizeof(ZRSpan) * size_t(c->iCapacity));
    c->iUsed = 0;
  }
  pList->pCurrent = &pList->first;
  return ZR_SUCCESS;
}

namespace {

// Hands out the next unused node, linked at the tail. Every failure is reported before the list is
// changed, so a failed append leaves its contents and current chunk as they were.
ZRSpan* AppendSpan(int pool, ZRSpanList* list, int mode, int chunkSize, int* status) {
  auto fail = [status](int code) -> ZRSpan* {
    if (status) *status = code;
    return nullptr;
  };
  if (!list) return fail(ZR_PARAERROR);
  if (list->iValid != 1) return fail(ZR_NOTINIT);
  // Full chunks are skipped. After ZRSpanListClear the later chunks are empty again, so the search
  // moves on to them before a new one is made.
  ZRSpanChunk* chunk = list->pCurrent ? list->pCurrent : &list->first;
  while (chunk && chunk->iUsed >= chunk->iCapacity) chunk = chunk->pNext;
  if (!chunk) {
    // Mode 2 ignores chunkSize. In other modes chunkSize is tested only here, so a value of 0
    // passes as long as an existing chunk has room.
    const int size = mode == 2 ? ZR_SPAN_INLINE : chunkSize;
    if (size <= 0) return fail(ZR_PARAERROR);
    // Only these two types can be released again by ReleaseChunk, so a list of another type is
    // limited to the chunks it has.
    if (list->iAllocType != ZR_ALLOC_TRACKED && list->iAllocType != ZR_ALLOC_PLAIN) return fail(ZR_UNSUPPORT);
    const uint64_t bytes = uint64_t(size) * sizeof(ZRSpan);
    if (bytes > UINT32_MAX) return fail(ZR_LOWMEMORY);
    ZRSpanChunk* added;
    ZRSpan* nodes;
    if (list->iAllocType == ZR_ALLOC_TRACKED) {
      added = static_cast<ZRSpanChunk*>(
          ZRGroupAlloc(pool, nullptr, sizeof(ZRSpanChunk), OV_ALLOC_ZEROFILL, list->lOwner, __LINE__, __FILE_NAME__));
      nodes = added ? static_cast<ZRSpan*>(ZRGroupAlloc(pool, nullptr, static_cast<uint32_t>(bytes),
                                                        OV_ALLOC_ZEROFILL, list->lOwner, __LINE__, __FILE_NAME__))
                    : nullptr;
      // Chunk record and node array are two allocations; if the second fails, the first is given
      // back so that nothing half-built gets linked.
      if (!nodes) {
        if (added) ZRGroupFreeBlock(pool, added);
        return fail(ZR_LOWMEMORY);
      }
    } else {
      added = static_cast<ZRSpanChunk*>(AllocateMemory(nullptr, sizeof(ZRSpanChunk), OV_ALLOC_ZEROFILL));
      nodes = added ? static_cast<ZRSpan*>(AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL)) : nullptr;
      if (!nodes) {
        FreeMemoryBlock(added);
        return fail(ZR_LOWMEMORY);
      }
    }
    for (int k = 0; k + 1 < size; ++k) nodes[k].pNext = &nodes[k + 1];
    added->pNodes = nodes;
    added->iCapacity = size;
    added->iUsed = 0;
    ZRSpanChunk* last = &list->first;
    while (last->pNext) last = last->pNext;
    last->pNext = added;
    chunk = added;
  }
  list->pCurrent = chunk;
  ZRSpan* node = &chunk->pNodes[chunk->iUsed++];
  // Cuts the link preset when the chunk was built, which would otherwise make the tail appear to
  // run on into unused nodes.
  node->pNext = nullptr;
  if (list->pTail)
    list->pTail->pNext = node;
  else
    list->pHead = node;
  list->pTail = node;
  ++list->iCount;
  if (status) *status = ZR_SUCCESS;
  return node;
}

}  // namespace

ZRSpan* ZRSpanListAppend(int iPool, ZRSpanList* pList, int iMode, int iChunkSize, int* piStatus) {
  return AppendSpan(iPool, pList, iMode, iChunkSize, piStatus);
}

// Behaves exactly like ZRSpanListAppend; both go through AppendSpan.
ZRSpan* ZRSpanListAppendNode(int iPool, ZRSpanList* pList, int iMode, int iChunkSize, int* piStatus) {
  return AppendSpan(iPool, pList, iMode, iChunkSize, piStatus);
}

namespace {

/* Further chunks were allocated in the pool the list grew in; the list
 * does not remember it, so tracked chunks are looked up in every pool. */
void ReleaseChunk(const ZRSpanList* list, ZRSpanChunk* chunk) {
  // Read first, because the chunk record that holds the pointer is freed as well.
  ZRSpan* nodes = chunk->pNodes;
  if (list->iAllocType == ZR_ALLOC_TRACKED) {
    for (int pool = 0; pool < ZR_POOL_COUNT; ++pool) { /* addresses are only compared */
      // Only the pool that holds the block on the calling thread's lists frees it, so a tracked
      // list must be released by the thread that grew it.
      ZRGroupFreeBlock(pool, nodes);
      ZRGroupFreeBlock(pool, chunk);
    }
  } else {
    FreeMemoryBlock(nodes);
    FreeMemoryBlock(chunk);
  }
}

}  // namespace

// Releases all chunks but the built-in one, and with them the spans stored there; pointers to
// those spans are no longer valid. Spans in the record itself keep their values.
int ZRSpanListFreeChunks(ZRSpanList* pList) {
  if (!pList) return ZR_PARAERROR;
  ZRSpanChunk* c = pList->first.pNext;
  pList->first.pNext = nullptr;
  while (c) {
    ZRSpanChunk* next = c->pNext;
    ReleaseChunk(pList, c);
    c = next;
  }
  /* Nodes of the released chunks may have been linked: keep only the
   * record's own, in order of use. */
  pList->pCurrent = &pList->first;
  pList->pHead = pList->pTail = nullptr;
  pList->iCount = 0;
  // iUsed is left as it is, so the next append continues behind the kept nodes. With 3 used, nodes
  // 0, 1 and 2 are relinked and iCount becomes 3.
  for (int k = 0; k < pList->first.iUsed; ++k) {
    ZRSpan* node = &pList->aNodes[k];
    node->pNext = nullptr;
    if (pList->pTail)
      pList->pTail->pNext = node;
    else
      pList->pHead = node;
    pList->pTail = node;
    ++pList->iCount;
  }
  return ZR_SUCCESS;
}

int ZRSpanListReinit(ZRSpanList* pList, int64_t lOwner, int32_t iAllocType) {
  if (!pList) return ZR_PARAERROR;
  // Must come before the init, which zeroes the chunk links and replaces the allocation type
  // needed to free them. The record must have been initialised or zero-filled, as its chunk links
  // are followed.
  ZRSpanListFreeChunks(pList);
  return ZRSpanListInit(pList, lOwner, iAllocType);
}

/* ---- node pools ----
 * A node is {previous, next, element}; the pool block holds the header and
 * the first nodes, extension blocks {count, next extension} hold more. The
 * list runs in-use nodes first, then free ones from pNextFree on. */

namespace {

// Stands directly in front of each element. The list links are kept here, apart from the optional
// link that the element carries at iLinkOffset.
struct PoolNode {
  PoolNode* prev;
  PoolNode* next;
};

struct Extension {
  uint32_t count;
  Extension* next;
};

// Rounds up to a multiple of 8 so that the next node's pointers stay aligned: 13 becomes 16, and
// 16 stays 16. With 8-byte pointers, a 13-byte element thus takes a 32-byte node and node 2 starts
// at byte 64.
size_t ElementBytes(uint32_t size) { return (size_t(size) + 7) & ~size_t{7}; }
size_t NodeBytes(uint32_t size) { return sizeof(PoolNode) + ElementBytes(size); }
PoolNode* NodeAt(void* base, size_t i, uint32_t size) {
  return reinterpret_cast<PoolNode*>(static_cast<char*>(base) + i * NodeBytes(size));
}
void* ElementOf(PoolNode* n) { return n + 1; }
// Inverse of ElementOf, valid only for a pointer to the start of an element from a node pool.
PoolNode* NodeOf(void* element) { return static_cast<PoolNode*>(element) - 1; }

/* Links count nodes at base behind `last` (or as the whole list). */
void Chain(ZRNodePool* np, void* base, uint32_t count) {
  PoolNode* last = static_cast<PoolNode*>(np->pLast);
  for (uint32_t i = 0; i < count; ++i) {
    PoolNode* n = NodeAt(base, i, np->uElementSize);
    n->prev = last;
    n->next = nullptr;
    if (last)
      last->next = n;
    else
      np->pFirst = n;
    // Set only when no free node was left. Otherwise the new nodes queue up behind the older free
    // ones, which keeps all free nodes in one run at the end of the list.
    if (!np->pNextFree) np->pNextFree = n;
    last = n;
  }
  np->pLast = last;
}

}  // namespace

// An iLinkOffset of -1 means elements carry no link. Otherwise a whole pointer must fit inside the
// element: with 8-byte pointers and 16-byte elements, offset 8 is accepted and 9 refused. A
// capacity of 0 is allowed, and the first take then extends the pool.
ZRNodePool* ZRNodePoolCreate(int iPool, uint32_t uCapacity, uint32_t uElementSize, int32_t iLinkOffset) {
  if (iLinkOffset < -1 || (iLinkOffset >= 0 && uint64_t(iLinkOffset) + sizeof(void*) > uElementSize)) return nullptr;
  const uint64_t bytes = sizeof(ZRNodePool) + uint64_t(uCapacity) * NodeBytes(uElementSize);
  if (bytes > UINT32_MAX) return nullptr;
  ZRNodePool* np = static_cast<ZRNodePool*>(ZRGroupAlloc(iPool, nullptr, static_cast<uint32_t>(bytes),
                                                         OV_ALLOC_ZEROFILL, ZR_TAG_THREAD, __LINE__, __FILE_NAME__));
  if (!np) return nullptr;
  np->uCapacity = uCapacity;
  np->uInUse = 0;
  np->uElementSize = uElementSize;
  np->iLinkOffset = iLinkOffset;
  Chain(np, np + 1, uCapacity);
  return np;
}

// Adds nodes in a separate block, so elements already handed out keep their addresses.
int ZRNodePoolExtend(int iPool, ZRNodePool* pNodePool, uint32_t uCount) {
  if (!pNodePool) return ZR_PARAERROR;
  const uint64_t bytes = sizeof(Extension) + uint64_t(uCount) * NodeBytes(pNodePool->uElementSize);
  // uCapacity is a 32-bit count; the sum is tested in 64 bits before anything is allocated.
  if (bytes > UINT32_MAX || uint64_t(pNodePool->uCapacity) + uCount > UINT32_MAX) return ZR_LOWMEMORY;
  Extension* ext = static_cast<Extension*>(ZRGroupAlloc(iPool, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL,
                                                        ZR_TAG_THREAD, __LINE__, __FILE_NAME__));
  if (!ext) return ZR_LOWMEMORY;
  ext->count = uCount;
  ext->next = static_cast<Extension*>(pNodePool->pExtensions);
  pNodePool->pExtensions = ext;
  Chain(pNodePool, ext + 1, uCount);
  pNodePool->uCapacity += uCount;
  return ZR_SUCCESS;
}

// Hands out uCount elements, chained through the link field with null at the end, and returns the
// first. It gives all of them or, if extending fails, none.
void* ZRNodePoolTake(int iPool, ZRNodePool* pNodePool, uint32_t uCount, uint32_t uGrowBy, uint32_t* puTaken) {
  if (puTaken) *puTaken = 0;
  if (!pNodePool || uCount == 0) return nullptr;
  // Without a link field the caller could not reach a second element, so one is given whatever was
  // asked; *puTaken tells the real number.
  if (pNodePool->iLinkOffset < 0) uCount = 1;
  const uint32_t free = pNodePool->uCapacity - pNodePool->uInUse;
  if (free < uCount) {
    const uint32_t shortfall = uCount - free;
    // Extends by the larger of uGrowBy and what is missing. With 2 free and 5 wanted, uGrowBy 10
    // adds 10 nodes and uGrowBy 1 adds 3.
    if (ZRNodePoolExtend(iPool, pNodePool, uGrowBy > shortfall ? uGrowBy : shortfall) != ZR_SUCCESS) return nullptr;
  }
  PoolNode* n = static_cast<PoolNode*>(pNodePool->pNextFree);
  void* first = ElementOf(n);
  for (uint32_t k = 0; k < uCount; ++k) {
    PoolNode* next = n->next;
    if (pNodePool->iLinkOffset >= 0) {
      void* link = k + 1 < uCount ? ElementOf(next) : nullptr;
      // Copied bytewise because iLinkOffset need not be a multiple of the pointer size.
      std::memcpy(static_cast<char*>(ElementOf(n)) + pNodePool->iLinkOffset, &link, sizeof link);
    }
    n = next;
  }
  // Taking moves no node: the free ones lie together, so advancing this boundary turns the first
  // uCount into used ones. It becomes null when the last node is taken.
  pNodePool->pNextFree = n;
  pNodePool->uInUse += uCount;
  if (puTaken) *puTaken = uCount;
  return first;
}

// Returns elements to the free part. A negative iCount gives back the whole chain; with a chain of
// 3, iCount 2 returns the first two, and 5 is refused with nothing changed. Elements without a
// link go back one at a time.
int ZRNodePoolGive(ZRNodePool* pNodePool, void* pFirst, int32_t iCount, int32_t* piGiven) {
  if (piGiven) *piGiven = 0;
  if (!pNodePool || !pFirst) return ZR_PARAERROR;
  if (pNodePool->iLinkOffset < 0 && iCount != 1) return ZR_PARAERROR;
  /* Count the chain first: a shorter chain than asked changes nothing. */
  int64_t length = 0;
  if (pNodePool->iLinkOffset < 0) {
    length = 1;
  } else {
    // The count stops once it exceeds uInUse, so a chain that loops back on itself cannot keep
    // this running for ever.
    for (void* e = pFirst; e && length <= int64_t{pNodePool->uInUse}; ++length)
      std::memcpy(&e, static_cast<char*>(e) + pNodePool->iLinkOffset, sizeof e);
  }
  if (iCount >= 0 && length < iCount) return ZR_PARAERROR;
  const int32_t n = iCount < 0 ? static_cast<int32_t>(length) : iCount;
  void* e = pFirst;
  for (int32_t k = 0; k < n; ++k) {
    void* next = nullptr;
    if (pNodePool->iLinkOffset >= 0) std::memcpy(&next, static_cast<char*>(e) + pNodePool->iLinkOffset, sizeof next);
    PoolNode* node = NodeOf(e);
    PoolNode* before = static_cast<PoolNode*>(pNodePool->pNextFree);
    // The node must move to the border between used and free nodes; left in place, it would be a
    // free node among used ones, and Take could not reach it.
    if (node != before) {
      /* unlink */
      if (node->prev)
        node->prev->next = node->next;
      else
        pNodePool->pFirst = node->next;
      if (node->next)
        node->next->prev = node->prev;
      else
        pNodePool->pLast = node->prev;
      /* insert before the next free node (or at the end) */
      if (before) {
        node->next = before;
        // Read after the unlinking, which changes before->prev if the node stood right in front of
        // it.
        node->prev = before->prev;
        if (before->prev)
          before->prev->next = node;
        else
          pNodePool->pFirst = node;
        before->prev = node;
      } else {
        node->prev = static_cast<PoolNode*>(pNodePool->pLast);
        node->next = nullptr;
        if (node->prev)
          node->prev->next = node;
        else
          pNodePool->pFirst = node;
        pNodePool->pLast = node;
      }
    }
    // The node given last is taken first: after A, B and C come back, the free part starts C, B,
    // A.
    pNodePool->pNextFree = node;
    --pNodePool->uInUse;
    e = next;
  }
  if (piGiven) *piGiven = n;
  return ZR_SUCCESS;
}

// Frees the extensions and then the main block, so every element of the pool becomes invalid. It
// has to run with the same iPool and on the thread that created and extended the pool, since
// ZRGroupFreeBlock looks nowhere else.
int ZRNodePoolDestroy(int iPool, ZRNodePool* pNodePool) {
  if (!pNodePool) return ZR_PARAERROR;
  for (Extension* x = static_cast<Extension*>(pNodePool->pExtensions); x;) {
    Extension* next = x->next;
    ZRGroupFreeBlock(iPool, x);
    x = next;
  }
  ZRGroupFreeBlock(iPool, pNodePool);
  return ZR_SUCCESS;
}
