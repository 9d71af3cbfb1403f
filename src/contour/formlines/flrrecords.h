/*
 * flrrecords.h - parameters, initialisers and pool lists of form-lines removal
 *
 *   Parameters     FLRParamsInit, FLRRequestInit
 *   Initialisers   FLRObjectInit, FLRObjectReset, FLRWorkBuffersInit,
 *                  FLRCandidateTableInit, FLRListHeadInit,
 *                  FLRObjectListInit, FLRSpanListInit
 *   Appends        FLRObjectListAppend, FLRSpanListAppend,
 *                  FLRBarcodeLineListAppend
 *   Barcode lists  FLRBarcodeLineListInit, FLRBarcodeLineListAdd,
 *                  FLRBarcodeLineListUnlink, FLRBarcodeLineListReset,
 *                  FLRBarcodeLineListCopy, FLRBarEntriesResize,
 *                  FLRBarcodeGroupAdd
 *   Two-level pool FLRBarcodePoolInit, FLRBarcodePoolElementInit,
 *                  FLRBarcodePoolAppend
 *
 * A list appends into its current chunk; a full chunk hands over to the next
 * one in the chain, and only when the chain is used up is a new chunk
 * allocated (zero-filled, its descriptor and nodes in one block). Resets keep
 * every chunk, so a list refilled to the same length allocates nothing.
 * Only the object list, the span lists and the group add have callers; the
 * barcode-list chain operations and the two-level pool complete the family.
 */
#ifndef OV_CONTOUR_FORMLINES_FLRRECORDS_H
#define OV_CONTOUR_FORMLINES_FLRRECORDS_H

#include <cstdint>

#include "contour/formlines/flrtypes.h"

/* All thresholds from the resolution in dots per inch. */
void FLRParamsInit(FLRParams* pParams, int32_t iResolution);
/* iMinLength300: pixels at 300 dpi, -1 for the default. */
void FLRRequestInit(FLRRequest* pRequest, uint8_t byLineType, int32_t iMinLength300, int32_t iResolution);

void FLRObjectInit(FLRObject* pObject, int64_t lOwner, int32_t iAllocType);
void FLRObjectReset(FLRObject* pObject);
/* Clears the record, then stores owner and type into its nine buffers. */
void FLRWorkBuffersInit(FLRWorkBuffers* pBuffers, int64_t lOwner, int32_t iAllocType);
/* Clears the table, links the records of its first block and stores the
 * owner; the table is then ready for its first pass. */
void FLRCandidateTableInit(FLRCandidateTable* pTable, int64_t lOwner, int32_t iAllocType);
void FLRListHeadInit(FLRListHead* pHead, int64_t lOwner, int32_t iAllocType);
void FLRObjectListInit(FLRObjectList* pList, int64_t lOwner, int32_t iAllocType);
void FLRSpanListInit(FLRSpanList* pList, int64_t lOwner, int32_t iAllocType);
void FLRBarcodeLineListInit(FLRBarcodeLineList* pList, int64_t lOwner, int32_t iAllocType);

/* Mode 2: chunks of the list's own size (100 or 5 nodes); else iChunkSize.
 * Status 0, -2 memory, -3 not valid, -4 no chunk size, -11 allocation type. */
FLRObjectEntry* FLRObjectListAppend(int iPool, FLRObjectList* pList, int iMode, int iChunkSize, int* piStatus);
ZRSpan* FLRSpanListAppend(FLRSpanList* pList, int iMode, int iChunkSize, int* piStatus);
FLRBarcodeLine* FLRBarcodeLineListAppend(FLRBarcodeLineList* pList, int iMode, int iChunkSize, int* piStatus);
/* Empties a span list, keeping its chunks. */
void FLRSpanListClear(FLRSpanList* pList);
void FLRObjectListClear(FLRObjectList* pList);

/* Barcode line lists chained under a head. */
FLRBarcodeLineList* FLRBarcodeLineListAdd(FLRListHead* pHead, int* piStatus);
int FLRBarcodeLineListUnlink(FLRListHead* pHead, FLRBarcodeLineList* pList);
int FLRBarcodeLineListReset(FLRBarcodeLineList* pList);
int FLRBarcodeLineListCopy(FLRBarcodeLineList* pTarget, const FLRBarcodeLineList* pSource);
/* Grows or shrinks an array of bar entries; on failure the old array is
 * freed and the count set to 0. */
int FLRBarEntriesResize(FLRBarEntry** ppBars, int32_t* piCount, int32_t iNewCount, int64_t lOwner,
                        int32_t iAllocType);
FLRBarcodeGroup* FLRBarcodeGroupAdd(FLRListHead* pHead);

void FLRBarcodePoolInit(FLRListHead* pHead, int64_t lOwner, int32_t iAllocType);
void FLRBarcodePoolElementInit(FLRBarcodePoolElement* pElement, int64_t lOwner, int32_t iAllocType);
FLRBarcodePoolElement* FLRBarcodePoolAppend(FLRListHead* pHead);

#endif
