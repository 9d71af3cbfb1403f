/*
 * zrpool.h - tracked memory pools and small resources of the ZR toolkit
 *
 *   Pools          ZRGroupAlloc, ZRGroupAllocGrow, ZRGroupFree, ZRGroupRelease,
 *                  ZRGroupFreeBlock, ZRGroupFreeAll, ZRUsableSize
 *   Records        ZRBufferInit, ZRSequenceInit, ZRBufferSetOwner,
 *                  ZRImageBufferSetOwner, ZRBufferReserve
 *   Resources      ZRDuplicateBytes, ZRImageCopy, ZRMathInit (ZRDegToRad,
 *                  ZRRadToDeg, ZRPi)
 *   Span lists     ZRSpanListInit, ZRSpanListClear, ZRSpanListAppend,
 *                  ZRSpanListAppendNode, ZRSpanListFreeChunks, ZRSpanListReinit
 *   Node pools     ZRNodePoolCreate, ZRNodePoolExtend, ZRNodePoolTake,
 *                  ZRNodePoolGive, ZRNodePoolDestroy
 *
 * A routine allocates its work blocks under its own owner tag in one of the
 * three pools and leaves through ZRGroupRelease, which frees them all.
 * Blocks are filed per pool, per calling thread and per tag; each carries
 * one header word (the link to the next block of its list) in front of the
 * caller's bytes. Tag 2 asks for a plain, untracked frame block.
 */
#ifndef OV_CONTOUR_ZRPOOL_H
#define OV_CONTOUR_ZRPOOL_H

#include <cstdint>

#include "contour/zrlifecycle.h"
#include "contour/zrtypes.h"

void* ZRGroupAlloc(int iPool, void* pOld, uint32_t uSize, uint16_t wFlags, int64_t lTag, int iLine,
                   const char* pFile);
void* ZRGroupAllocGrow(int iPool, void* pOld, uint32_t uSize, uint16_t wFlags, int64_t lTag, int iLine,
                       const char* pFile);
int ZRGroupFree(int iPool, int64_t lTag);
int ZRGroupRelease(int iPool, int iCode, int64_t lTag);
int ZRGroupFreeBlock(int iPool, void* pBlock);
int ZRUsableSize(void* pBlock);

/* Tracked allocation naming the caller's position. */
#define ZR_ALLOC(pool, old, size, flags, tag) \
  ZRGroupAlloc((pool), (old), (size), (flags), (tag), __LINE__, __FILE_NAME__)

ZRBuffer* ZRBufferInit(ZRBuffer* pBuf, void* pData, int32_t iBufSize, int32_t iDataNumber, int64_t lOwner,
                       int32_t iAllocType);
ZRSequence* ZRSequenceInit(ZRSequence* pSeq, void* pData, int32_t iBufSize, int32_t iDataNumber,
                           const double* pdScale, const double* pdRangeMin, const double* pdRangeMax,
                           int32_t iNormFlags, int64_t lOwner, int32_t iAllocType);
void ZRBufferSetOwner(ZRBuffer* pBuf, int64_t lOwner, int32_t iAllocType);
void ZRImageBufferSetOwner(ZRImageBuffer* pRec, int64_t lOwner, int32_t iAllocType);

/* Makes the record hold at least ullBytes: tracked storage (type 1) grows in
 * iPool under lOwner, other storage through the frame allocator (the old
 * block is reused or reallocated only for type 2; a caller's storage is
 * left alone and replaced). The former contents are not relied on. A failed
 * growth keeps cpBuf and iBufSize as they were and answers -2; so does a
 * size beyond 2 GiB. bRefuseForeign answers -11 for a type other than 1 or 2
 * that must grow. */
int ZRBufferReserve(int iPool, ZRBuffer* pBuf, uint64_t ullBytes, bool bZeroFill, bool bRefuseForeign);

int ZRDuplicateBytes(int iPool, const void* pSource, int32_t iLength, void** ppTarget, int iMode, int64_t lTag);
int ZRImageCopy(int iPool, const ZRImage* pSource, ZRImage* pTarget);

void ZRMathInit();
extern double ZRDegToRad; /* pi / 180 */
extern double ZRRadToDeg; /* 180 / pi */
extern double ZRPi;

int ZRSpanListInit(ZRSpanList* pList, int64_t lOwner, int32_t iAllocType);
int ZRSpanListClear(ZRSpanList* pList);
ZRSpan* ZRSpanListAppend(int iPool, ZRSpanList* pList, int iMode, int iChunkSize, int* piStatus);
ZRSpan* ZRSpanListAppendNode(int iPool, ZRSpanList* pList, int iMode, int iChunkSize, int* piStatus);
int ZRSpanListFreeChunks(ZRSpanList* pList);
int ZRSpanListReinit(ZRSpanList* pList, int64_t lOwner, int32_t iAllocType);

/* Node pools: nodes handed out in order from the next free one; elements
 * handed out together are chained through a pointer at the link offset
 * (-1: one node at a time, no chain). Blocks are tracked under tag 1 of the
 * pool, so they also go with the thread's release. */
ZRNodePool* ZRNodePoolCreate(int iPool, uint32_t uCapacity, uint32_t uElementSize, int32_t iLinkOffset);
int ZRNodePoolExtend(int iPool, ZRNodePool* pNodePool, uint32_t uCount);
void* ZRNodePoolTake(int iPool, ZRNodePool* pNodePool, uint32_t uCount, uint32_t uGrowBy, uint32_t* puTaken);
int ZRNodePoolGive(ZRNodePool* pNodePool, void* pFirst, int32_t iCount, int32_t* piGiven);
int ZRNodePoolDestroy(int iPool, ZRNodePool* pNodePool);

#endif
