/*
 * flrrecords.cpp - parameters, initialisers and pool lists of form-lines removal
 *
 *   Parameters     FLRParamsInit, FLRRequestInit
 *   Initialisers   FLRObjectInit, FLRObjectReset, FLRWorkBuffersInit,
 *                  FLRCandidateTableInit, FLRListHeadInit, FLRObjectListInit,
 *                  FLRSpanListInit, FLRBarcodeLineListInit
 *   Appends        FLRObjectListAppend, FLRSpanListAppend,
 *                  FLRBarcodeLineListAppend, FLRSpanListClear,
 *                  FLRObjectListClear
 *   Barcode lists  FLRBarcodeLineListAdd, FLRBarcodeLineListUnlink,
 *                  FLRBarcodeLineListReset, FLRBarcodeLineListCopy,
 *                  FLRBarEntriesResize, FLRBarcodeGroupAdd
 *   Two-level pool FLRBarcodePoolInit, FLRBarcodePoolElementInit,
 *                  FLRBarcodePoolAppend
 *
 * The three pool lists share one append (a template over the node type): a
 * further chunk is one zero-filled block, its descriptor first and its nodes
 * behind it, so one release frees both.
 */
#include "contour/formlines/flrrecords.h"

#include <cstring>

#include "contour/zrpool.h"
#include "frame/memory.h"

namespace {

// Converts k tenths of a millimetre to pixels at d dots per inch, an inch being 254 tenths. The
// product is taken in 64 bits so that a large resolution cannot overflow, and the division
// truncates: 2.0 mm at 300 dpi is 6000 / 254 = 23.
int32_t MmTenths(int32_t d, int32_t k) { return static_cast<int32_t>(int64_t{d} * k / 254); }
// Adds half of the divisor before dividing, so it rounds to the nearest pixel: 2.0 mm at 300 dpi
// is 6127 / 254 = 24, where the truncating form gives 23.
int32_t MmTenthsRounded(int32_t d, int32_t k) { return static_cast<int32_t>((int64_t{d} * k + 127) / 254); }

void SetStatus(int* p, int v) {
  if (p) *p = v;
}

// Brings a list to the empty state with its inline nodes as the first chunk. first.pNodes and
// pCurrent point into the list itself, so an initialised list must not be moved or copied byte by
// byte. The memset forgets chunks added earlier without releasing them; to reuse a list, clear it
// instead.
template <typename Node, int N>
void ListInit(FLRPoolList<Node, N>* list, int64_t owner, int32_t type) {
  std::memset(static_cast<void*>(list), 0, sizeof *list);
  list->first.pNodes = list->aNodes;
  list->first.iCapacity = N;
  list->pCurrent = &list->first;
  list->iValid = 1;
  list->lOwner = owner;
  list->iAllocType = type;
}

// Empties the list in place. The nodes keep their old contents, so after a clear an appended node
// is not zero-filled, and whoever appends has to write each field it relies on.
template <typename Node, int N>
void ListClear(FLRPoolList<Node, N>* list) {
  list->pHead = list->pTail = nullptr;
  list->iCount = 0;
  // Each chunk is set back, not just the first, because ListAppend tests iUsed on every chunk it
  // moves into.
  for (FLRChunk<Node>* c = &list->first; c; c = c->pNext) c->iUsed = 0;
  list->pCurrent = &list->first;
}

/* bTrackedByPool: the object list allocates from the pool it is given with
 * ZRGroupAlloc; the other lists grow in pool 1 with ZRGroupAllocGrow. */
template <typename Node, int N>
Node* ListAppend(FLRPoolList<Node, N>* list, int pool, bool trackedByPool, int mode, int chunkSize, int* status) {
  if (!list) {
    SetStatus(status, ZR_PARAERROR);
    return nullptr;
  }
  // Only ListInit stores 1 here, so a list that never went through it is refused before its
  // pointers are followed.
  if (list->iValid != 1) {
    SetStatus(status, ZR_NOTINIT);
    return nullptr;
  }
  // The search goes forward from pCurrent and skips full chunks that still have a successor. It
  // ends on a chunk with room or on the last one of the chain, so growth starts only when nothing
  // further on is free.
  FLRChunk<Node>* chunk = list->pCurrent ? list->pCurrent : &list->first;
  while (chunk->iUsed >= chunk->iCapacity && chunk->pNext) chunk = chunk->pNext;
  list->pCurrent = chunk;
  if (chunk->iUsed >= chunk->iCapacity) {
    const int64_t n = mode == 2 ? N : chunkSize;
    // A chunk size of 0 or less is noticed only when the list has to grow; while a chunk has room
    // the argument is not looked at.
    if (n <= 0) {
      SetStatus(status, ZR_PARAERROR);
      return nullptr;
    }
    const uint64_t bytes = sizeof(FLRChunk<Node>) + static_cast<uint64_t>(n) * sizeof(Node);
    // The size is computed in 64 bits and limited before it is narrowed to 32 bits for the pool
    // call; a wrapped size would give a block smaller than iCapacity claims.
    if (bytes > UINT32_MAX / 2) {
      SetStatus(status, ZR_LOWMEMORY);
      return nullptr;
    }
    void* block;
    if (list->iAllocType == ZR_ALLOC_TRACKED) {
      block = trackedByPool
                  ? ZRGroupAlloc(pool, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL, list->lOwner,
                                 __LINE__, __FILE_NAME__)
                  : ZRGroupAllocGrow(ZR_POOL_FORMLINES, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL,
                                     list->lOwner, __LINE__, __FILE_NAME__);
    } else if (list->iAllocType == ZR_ALLOC_PLAIN) {
      block = AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL);
    } else {
      SetStatus(status, ZR_UNSUPPORT);
      return nullptr;
    }
    if (!block) {
      SetStatus(status, ZR_LOWMEMORY);
      return nullptr;
    }
    auto* fresh = static_cast<FLRChunk<Node>*>(block);
    // The nodes start directly behind the descriptor. This holds as long as Node needs no stricter
    // alignment than FLRChunk.
    fresh->pNodes = reinterpret_cast<Node*>(fresh + 1);
    fresh->iCapacity = static_cast<int32_t>(n);
    fresh->iUsed = 0;
    fresh->pNext = nullptr;
    for (int64_t i = 0; i + 1 < n; ++i) fresh->pNodes[i].pNext = &fresh->pNodes[i + 1];
    FLRChunk<Node>* last = &list->first;
    while (last->pNext) last = last->pNext;
    last->pNext = fresh;
    list->pCurrent = chunk = fresh;
  }
  Node* node = &chunk->pNodes[chunk->iUsed];
  // pHead, pTail and pNext form one chain across all chunks, so a reader walks the nodes in the
  // order of appending and need not know about chunks.
  if (list->pTail)
    list->pTail->pNext = node;
  else
    list->pHead = node;
  list->pTail = node;
  // The link may still point to the neighbouring slot of a fresh chunk or to the successor from
  // before a clear. Without the null a walk would run on into nodes that are not in use.
  node->pNext = nullptr;
  ++chunk->iUsed;
  ++list->iCount;
  SetStatus(status, ZR_SUCCESS);
  return node;
}

// Zero-filled memory for an element chained under a head. Unlike ListAppend it does not refuse an
// unknown allocation type: whatever is not ZR_ALLOC_PLAIN goes to the pool. An oversized request
// returns null, just as a failed one does.
void* HeadAlloc(const FLRListHead* head, uint64_t bytes, bool grow) {
  if (bytes > UINT32_MAX / 2) return nullptr;
  if (head->iAllocType == ZR_ALLOC_PLAIN) return AllocateMemory(nullptr, bytes, OV_ALLOC_ZEROFILL);
  if (grow)
    return ZRGroupAllocGrow(ZR_POOL_FORMLINES, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL,
                            head->lOwner, __LINE__, __FILE_NAME__);
  return ZRGroupAlloc(ZR_POOL_FORMLINES, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL, head->lOwner,
                      __LINE__, __FILE_NAME__);
}

}  // namespace

// Fields not named below stay 0. Among them are the width ranges FLRClassifyRuns reads; they must
// be filled in before it runs, with -1 in either end of the second range when there is none.
void FLRParamsInit(FLRParams* p, int32_t d) {
  if (!p) return;
  std::memset(p, 0, sizeof *p);
  p->iMaxSmallObjWidth = MmTenths(d, 140);
  p->iMaxSmallObjHeight = MmTenths(d, 140);
  p->iThicknessMargin = MmTenths(d, 15);
  p->iMinLineSpacing = MmTenths(d, 20);
  p->iMinThickLineWidth = MmTenthsRounded(d, 10);
  // One and a half times the rounded width of 1 mm, halves going up. At 300 dpi 1 mm is 12 pixels,
  // which gives (36 + 1) / 2 = 18; 13 pixels give 20.
  p->iMaxLineThickness = (3 * MmTenthsRounded(d, 10) + 1) / 2;
  p->iMinLengthToWidthTenths = 80;
  p->iMaxPieceWidth = MmTenthsRounded(d, 20);
  p->iMinCandidateLength = MmTenths(d, 40);
  p->iMinLineLength = MmTenths(d, 80);
  p->iWidthTolerance = MmTenthsRounded(d, 10);
  p->iMaxWidthRatioTenths = 20;
  p->iMaxJoinGap = MmTenthsRounded(d, 32);
  p->iMaxNeighbourAngleDiff = 3200;
  p->iMaxEdgeAngleDiff = 3600;
  p->iMinFitScore = 86;
  p->iGoodFitScore = 90;
  p->iMaxOverlapGap = 0;
  p->iNearInkRadiusMm = 2;
  p->iMaxParts = 3000;
  p->iMinBarWidth = MmTenths(d, 30);
  p->iMaxShortLineLength = MmTenths(d, 320);
  p->iMaxShortLineWidth = MmTenths(d, 36);
}

// A length of 150 becomes 100 at 200 dpi. The -1 is passed on unscaled; FLRScanFreeBands takes the
// larger of this value and the parameter's minimum, so there the parameter decides.
void FLRRequestInit(FLRRequest* r, uint8_t byLineType, int32_t iMinLength300, int32_t iResolution) {
  if (!r) return;
  r->byLineType = byLineType;
  r->iMinLineLength =
      iMinLength300 == -1 ? -1 : static_cast<int32_t>(int64_t{iMinLength300} * iResolution / 300);
}

// For a record that holds no buffers yet: the memset drops the buffer pointers without releasing
// them. It has to come before the owners are stored, which it would wipe out. To reuse a record,
// call FLRObjectReset.
void FLRObjectInit(FLRObject* o, int64_t lOwner, int32_t iAllocType) {
  if (!o) return;
  std::memset(o, 0, sizeof *o);
  // The array must name exactly FLR_OBJECT_BUFFERS buffers; a shorter list would leave null
  // pointers at its end, and the loop below hands those on as well.
  ZRBuffer* bufs[FLR_OBJECT_BUFFERS] = {&o->zr_s_ProjectToHorAxis,
                                        &o->zr_s_ProjectToVerAxis,
                                        &o->zr_s_FilteredProjectToHorAxis,
                                        &o->zr_s_FilteredProjectToVerAxis,
                                        &o->zr_s_RowShift,
                                        &o->zr_s_ColumnShift,
                                        &o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis,
                                        &o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis,
                                        &o->zr_s_Work[0],
                                        &o->zr_s_Work[1],
                                        &o->zr_s_Work[2],
                                        &o->zr_s_Work[3]};
  for (ZRBuffer* b : bufs) ZRBufferSetOwner(b, lOwner, iAllocType);
  o->lOwner = lOwner;
  o->iAllocType = iAllocType;
  FLRObjectReset(o);
}

// Makes the record ready for another component. Measurements go back to their start values, while
// the buffers only lose their data count and keep memory, owner and allocation type.
void FLRObjectReset(FLRObject* o) {
  if (!o) return;
  o->iMinX = o->iMaxX = o->iMinY = o->iMaxY = 0;
  o->iPixelCount = o->iBoxWidth = o->iBoxHeight = 0;
  o->iLineDirection = 0;
  o->iMinSide = 65536;
  o->iLinePixelNumber = 0;
  o->byBorderFlags = 0;
  o->wFlags = 0;
  std::memset(o->iAngle, 0, sizeof o->iAngle);
  o->iNumOfAngles = 0;
  o->iNumOfCandidateLines_ProjectToHorAxis = o->iNumOfCandidateLines_ProjectToVerAxis = 0;
  o->iMaxGap_HorAxis = o->iMaxGap_VerAxis = o->iMinGap_HorAxis = o->iMinGap_VerAxis = 0;
  o->iExtent_Hor = o->iExtent_Ver = 0;
  // Has to start from zero, since FLRFillCandidateTable adds the counts of each pass to it.
  std::memset(o->wRunLengthHistogram, 0, sizeof o->wRunLengthHistogram);
  o->zr_s_ProjectToHorAxis.iDataNumber = 0;
  o->zr_s_ProjectToVerAxis.iDataNumber = 0;
  o->zr_s_FilteredProjectToHorAxis.iDataNumber = 0;
  o->zr_s_FilteredProjectToVerAxis.iDataNumber = 0;
  o->zr_s_RowShift.iDataNumber = 0;
  o->zr_s_ColumnShift.iDataNumber = 0;
  o->zr_s_BitmapOfCandidateLinePixLocation_HorAxis.iDataNumber = 0;
  o->zr_s_BitmapOfCandidateLinePixLocation_VerAxis.iDataNumber = 0;
  for (ZRBuffer& b : o->zr_s_Work) b.iDataNumber = 0;
}

// As with FLRObjectInit, buffers already held are forgotten, not released, so this belongs before
// the first use.
void FLRWorkBuffersInit(FLRWorkBuffers* w, int64_t lOwner, int32_t iAllocType) {
  if (!w) return;
  std::memset(w, 0, sizeof *w);
  for (ZRBuffer& b : w->aBuf) ZRBufferSetOwner(&b, lOwner, iAllocType);
  w->lOwner = lOwner;
}

// The table keeps pointers into itself (pCurrent and the record links) and so must stay where it
// is. The null run arrays and zero capacity make the first fill allocate them, and wMode is 0
// until the caller sets a mode.
void FLRCandidateTableInit(FLRCandidateTable* t, int64_t lOwner, int32_t iAllocType) {
  if (!t) return;
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  FLRCandidateLine* r = t->first.aRecords;
  for (int k = 0; k < FLR_BLOCK_RECORDS; ++k) {
    r[k].pPrev = k > 0 ? &r[k - 1] : nullptr;
    r[k].pNext = k + 1 < FLR_BLOCK_RECORDS ? &r[k + 1] : nullptr;
  }
  t->pCurrent = &t->first;
  t->lOwner = lOwner;
  t->iAllocType = iAllocType;
}

// Elements already chained under the head are dropped from it, not freed.
void FLRListHeadInit(FLRListHead* h, int64_t lOwner, int32_t iAllocType) {
  if (!h) return;
  h->pFirst = h->pLast = nullptr;
  h->lOwner = lOwner;
  h->iAllocType = iAllocType;
}

void FLRObjectListInit(FLRObjectList* l, int64_t lOwner, int32_t iAllocType) {
  if (l) ListInit(l, lOwner, iAllocType);
}

void FLRSpanListInit(FLRSpanList* l, int64_t lOwner, int32_t iAllocType) {
  if (l) ListInit(l, lOwner, iAllocType);
}

void FLRBarcodeLineListInit(FLRBarcodeLineList* l, int64_t lOwner, int32_t iAllocType) {
  if (!l) return;
  ListInit<FLRBarcodeLine, FLR_BARCODE_LIST_INLINE>(l, lOwner, iAllocType);
  // The link to the next list is not part of what ListInit sets up. It has to be null, because
  // FLRBarcodeLineListAdd makes the list the tail of a chain.
  l->pNextList = nullptr;
}

FLRObjectEntry* FLRObjectListAppend(int iPool, FLRObjectList* l, int iMode, int iChunkSize, int* piStatus) {
  // The pool index is checked on every call, even when the list has room or allocates plain memory
  // and would not use it.
  if (iPool < 0 || iPool >= ZR_POOL_COUNT) {
    SetStatus(piStatus, ZR_PARAERROR);
    return nullptr;
  }
  return ListAppend(l, iPool, true, iMode, iChunkSize, piStatus);
}

ZRSpan* FLRSpanListAppend(FLRSpanList* l, int iMode, int iChunkSize, int* piStatus) {
  return ListAppend(l, ZR_POOL_FORMLINES, false, iMode, iChunkSize, piStatus);
}

FLRBarcodeLine* FLRBarcodeLineListAppend(FLRBarcodeLineList* l, int iMode, int iChunkSize, int* piStatus) {
  return ListAppend<FLRBarcodeLine, FLR_BARCODE_LIST_INLINE>(l, ZR_POOL_FORMLINES, false, iMode, iChunkSize,
                                                             piStatus);
}

void FLRSpanListClear(FLRSpanList* l) {
  if (l) ListClear(l);
}

void FLRObjectListClear(FLRObjectList* l) {
  if (l) ListClear(l);
}

// Creates an empty list with the owner and allocation type of the head and chains it at the end.
// It is linked only after its initialisation, so the chain never contains a half-built list.
FLRBarcodeLineList* FLRBarcodeLineListAdd(FLRListHead* h, int* piStatus) {
  if (!h) {
    SetStatus(piStatus, ZR_PARAERROR);
    return nullptr;
  }
  auto* l = static_cast<FLRBarcodeLineList*>(HeadAlloc(h, sizeof(FLRBarcodeLineList), false));
  if (!l) {
    SetStatus(piStatus, ZR_LOWMEMORY);
    return nullptr;
  }
  FLRBarcodeLineListInit(l, h->lOwner, h->iAllocType);
  if (h->pLast)
    static_cast<FLRBarcodeLineList*>(h->pLast)->pNextList = l;
  else
    h->pFirst = l;
  h->pLast = l;
  SetStatus(piStatus, ZR_SUCCESS);
  return l;
}

// Takes the list out of the chain without freeing it; the caller then has to look after it. A list
// that is not under this head gives ZR_UNSUPPORT and changes nothing.
int FLRBarcodeLineListUnlink(FLRListHead* h, FLRBarcodeLineList* target) {
  if (!h || !target) return ZR_PARAERROR;
  FLRBarcodeLineList* prev = nullptr;
  for (auto* l = static_cast<FLRBarcodeLineList*>(h->pFirst); l; prev = l, l = l->pNextList) {
    if (l != target) continue;
    if (prev)
      prev->pNextList = l->pNextList;
    else
      h->pFirst = l->pNextList;
    // When the tail goes, its predecessor becomes the tail; for a single list prev is null, so
    // both ends of the head are null again.
    if (h->pLast == l) h->pLast = prev;
    l->pNextList = nullptr;
    return ZR_SUCCESS;
  }
  return ZR_UNSUPPORT;
}

int FLRBarcodeLineListReset(FLRBarcodeLineList* l) {
  if (!l) return ZR_PARAERROR;
  ListClear<FLRBarcodeLine, FLR_BARCODE_LIST_INLINE>(l);
  return ZR_SUCCESS;
}

// Appends behind whatever the target holds, so reset it first for an exact copy. The two must be
// different lists, or the walk would keep meeting the nodes it adds. After a failure the nodes
// copied so far remain.
int FLRBarcodeLineListCopy(FLRBarcodeLineList* target, const FLRBarcodeLineList* source) {
  if (!target || !source) return ZR_PARAERROR;
  if (target->iValid != 1) return ZR_NOTINIT;
  int status = ZR_SUCCESS;
  for (const FLRBarcodeLine* n = source->pHead; n; n = n->pNext) {
    FLRBarcodeLine* copy = FLRBarcodeLineListAppend(target, 2, FLR_BARCODE_LIST_INLINE, &status);
    if (!copy) return status;
    // Only the payload is copied; the link of the new node belongs to the target's chain.
    std::memcpy(copy->aPayload, n->aPayload, sizeof copy->aPayload);
  }
  return ZR_SUCCESS;
}

int FLRBarEntriesResize(FLRBarEntry** ppBars, int32_t* piCount, int32_t iNewCount, int64_t lOwner,
                        int32_t iAllocType) {
  if (!ppBars || !piCount || iNewCount < 0) return ZR_PARAERROR;
  const uint64_t bytes = uint64_t(iNewCount) * sizeof(FLRBarEntry);
  void* block = nullptr;
  // A size over the limit leaves block null and takes the same path as a failed allocation, which
  // releases the old array. An unknown allocation type returns earlier and leaves array and count
  // as they were.
  if (bytes <= UINT32_MAX / 2) {
    if (iAllocType == ZR_ALLOC_TRACKED)
      block = ZRGroupAllocGrow(ZR_POOL_FORMLINES, *ppBars, static_cast<uint32_t>(bytes), 0, lOwner, __LINE__,
                               __FILE_NAME__);
    else if (iAllocType == ZR_ALLOC_PLAIN)
      block = AllocateMemory(*ppBars, bytes, 0);
    else
      return ZR_UNSUPPORT;
  }
  if (!block) {
    if (*ppBars) {
      if (iAllocType == ZR_ALLOC_TRACKED)
        ZRGroupFreeBlock(ZR_POOL_FORMLINES, *ppBars);
      else
        FreeMemoryInternal(*ppBars);
    }
    *ppBars = nullptr;
    *piCount = 0;
    return ZR_LOWMEMORY;
  }
  *ppBars = static_cast<FLRBarEntry*>(block);
  *piCount = iNewCount;
  return ZR_SUCCESS;
}

FLRBarcodeGroup* FLRBarcodeGroupAdd(FLRListHead* h) {
  if (!h) return nullptr;
  auto* g = static_cast<FLRBarcodeGroup*>(HeadAlloc(h, sizeof(FLRBarcodeGroup), false));
  if (!g) return nullptr;
  // The span list always grows in the pool, whatever the head's allocation type is, while the
  // shift buffer below follows the head. Code that releases a group must treat the two separately.
  FLRSpanListInit(&g->spans, h->lOwner, ZR_ALLOC_TRACKED);
  ZRBufferInit(&g->zr_s_Shift, nullptr, 0, 0, h->lOwner, h->iAllocType);
  g->pNext = nullptr;
  if (h->pLast)
    static_cast<FLRBarcodeGroup*>(h->pLast)->pNext = g;
  else
    h->pFirst = g;
  h->pLast = g;
  return g;
}

void FLRBarcodePoolInit(FLRListHead* h, int64_t lOwner, int32_t iAllocType) { FLRListHeadInit(h, lOwner, iAllocType); }

void FLRBarcodePoolElementInit(FLRBarcodePoolElement* e, int64_t lOwner, int32_t iAllocType) {
  if (!e) return;
  for (FLRBarcodeLineList& l : e->aLists) FLRBarcodeLineListInit(&l, lOwner, iAllocType);
  FLRSpanListInit(&e->spans, lOwner, iAllocType);
  e->pNext = nullptr;
}

// Unlike the other adds it asks HeadAlloc for the growing pool call. The element gets its own
// lists ready and its link nulled before it becomes the tail.
FLRBarcodePoolElement* FLRBarcodePoolAppend(FLRListHead* h) {
  if (!h) return nullptr;
  auto* e = static_cast<FLRBarcodePoolElement*>(HeadAlloc(h, sizeof(FLRBarcodePoolElement), true));
  if (!e) return nullptr;
  FLRBarcodePoolElementInit(e, h->lOwner, h->iAllocType);
  if (h->pLast)
    static_cast<FLRBarcodePoolElement*>(h->pLast)->pNext = e;
  else
    h->pFirst = e;
  h->pLast = e;
  return e;
}
