/*
 * mcdinternal.h - helpers shared by the driver and the output stage
 *
 *   MCDBytes, MCDAlloc        64-bit byte counts, zero-filled blocks
 *   MCDFail, MCDEnd           exits: message, exit and time lines, releases
 *   MCDFixedSizeStep          documents put on canvases of the fixed size
 *   MCDSuccessTail            the common end of the image-producing options
 *   MCDCopyInput              the whole input as image 0
 */
#ifndef OV_MULTICROP_MCDINTERNAL_H
#define OV_MULTICROP_MCDINTERNAL_H

#include <cstddef>

#include "frame/log.h"
#include "frame/tiff.h"
#include "multicrop/multicrop.h"

#define MCD_FILE "MultiCropDeskew.c"
#define MCD_LOG(level, fmt, ...)                                         \
  do {                                                                   \
    if (nDebugLevel != 0) DebugLogPrintf((level), "", "", fmt, __VA_ARGS__); \
  } while (0)

/* a × b × c, or UINT64_MAX when negative or beyond 64 bits */
uint64_t MCDBytes(int64_t a, int64_t b, int64_t c);
void* MCDAlloc(uint64_t bytes);
void MCDLogMessage(const MCDCall* call, const char* message);
void MCDLogExit(const MCDCall* call, bool timeLine);
void MCDEnd(const MCDCall* call, const char* message);
void MCDLabel(int i, char* label, size_t size);
void MCDDumpDocument(const MCDCall* call, int i, const unsigned char* img, uint64_t w, uint64_t h);
void MCDReleaseWork(MCDCall* call);
void MCDReleaseStaging(MCDCall* call);
void MCDReleaseFixed(MCDCall* call);
void MCDReleasePositions(MCDCall* call);
void MCDReleaseEverything(MCDCall* call);
/* logs the message (none when null) with the exit lines, releases everything */
int MCDFail(MCDCall* call, const char* message, int result);
void MCDPublish(MCDCall* call);
int MCDFixedSizeStep(MCDCall* call, bool tail);
int MCDSuccessTail(MCDCall* call, bool staged);
int MCDCopyInput(MCDCall* call, const char* failMessage);

#endif
