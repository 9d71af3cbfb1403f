/*
 * cdccontext.h - the engine's two state contexts and its small services
 *
 *   Memory           cdcAllocInternal, cdcAlloc
 *   Work blocks      cdcTakeWorkBlock, cdcFreeWorkBlock, cdcReleaseWorkBlocks
 *   Channel order    cdcGetRGBChannelSequence
 *   Contexts         cdcSetContext, cdcGetContext
 *                    cdcGetBgInfo, cdcGetInputInfo, cdcGetCDCInfo,
 *                    cdcGetDocInfo, cdcGetOutputInfo, cdcGetRunOffInfo
 *   Bad columns      CDCBadPixelInfo
 *
 * Context 0 serves ordinary crop and deskew, context 1 the carrier-sheet
 * pass. Each holds the five records of cdcinfo.h, zero at load, and its own
 * second-look record (CDCRunOffPass), so the two contexts never share a
 * look that one of them asked for; the accessors answer with the record of
 * the context selected now.
 */
#ifndef OV_CROPDESKEW_CDCCONTEXT_H
#define OV_CROPDESKEW_CDCCONTEXT_H

#include <cstdint>

#include "cropdeskew/cdcinfo.h"

/* AllocateMemoryInternal with flags 0 (contents not zeroed); null when the
 * size does not fit it (4 GiB or more) or memory is short. Released with
 * FreeMemoryInternal. */
void* cdcAllocInternal(void* pOld, uint64_t size);
/* AllocateMemory with flags 0, for buffers handed to the library's caller
 * (released with FreeMemory: through the caller's allocation hooks when
 * they are installed); null past 4 GiB or when memory is short. */
void* cdcAlloc(void* pOld, uint64_t size);

/* Page-sized work blocks that every page takes and drops (the backing
 * sample, the carried rows, the sample planes) stay with the context from
 * page to page, so that a page does not fault its blocks in afresh.
 * cdcTakeWorkBlock hands out a kept block of the kind holding at least
 * size bytes (contents left from an earlier page: not zeroed), growing the
 * kept block when a larger page comes; a kind whose kept blocks are all out
 * gets a block of its own. cdcFreeWorkBlock takes back a kept block and
 * frees any other block of the internal allocator, so every release of
 * these records' blocks goes through it. cdcReleaseWorkBlocks frees the
 * kept blocks of both contexts (the final TerminateLib); blocks out at that
 * moment are freed by their holders. */
enum CDCWorkBlockKind { CDC_WORK_BACKING = 0, CDC_WORK_CARRIED = 1, CDC_WORK_PLANE = 2 };
void* cdcTakeWorkBlock(int kind, uint64_t size);
void cdcFreeWorkBlock(void* p);
void cdcReleaseWorkBlocks();

/* Byte positions of red, green, blue and the fourth byte for 1, 3 or 4
 * channels and a code 0-5 (1 channel: position 0 only). 1, or -2 for other
 * channel counts or codes, a null output, or code 5 (fourth byte first) on
 * 3-byte pixels, whose blue byte would lie past the pixel. */
int cdcGetRGBChannelSequence(int channels, int channelSeq, int* pPositions);

/* Selects context 1 for any non-zero value, else 0; returns the selection. */
int cdcSetContext(int context);
int cdcGetContext();

CDCBgInfo* cdcGetBgInfo();
CDCInputInfo* cdcGetInputInfo();
CDCInfo* cdcGetCDCInfo();
CDCDocInfo* cdcGetDocInfo();
CDCOutputInfo* cdcGetOutputInfo();
CDCRunOffPass* cdcGetRunOffInfo();

/* Handed to the preprocessing: the first word is 1, the second receives the
 * number of bad sensor columns found (never negative). */
struct CDCBadPixelInfo {
  int64_t nEnable;
  int64_t nBadPixelCount;
};

#endif
