/*
 * com.h - common image helpers shared by the processing modules
 *
 *   Channel order       comGetRGBChannelSequence
 *   Allocation          comAlloc, comAllocInternal, OVCOMFreeMemory
 *
 * Channel-sequence codes (byte positions of red, green, blue, fourth byte):
 *   0, 1 RGB   2 RGB + fourth   3 BGR   4 BGR + fourth   5 fourth + RGB
 *
 * Result codes of the helpers: 1 success, -2 wrong parameters, -9 memory
 * exhausted.
 */
#ifndef OV_TOOLKIT_COM_H
#define OV_TOOLKIT_COM_H

#include <cstdint>

#define COM_SUCCESS 1
#define COM_ERR_PARAMETER (-2)
#define COM_ERR_MEMORY (-9)

/* Positions of red, green, blue and the fourth byte for 1, 3 or 4 channels
 * and a code 0-5; one channel writes only entry 0. Returns 1 or -2. */
int comGetRGBChannelSequence(int channels, unsigned int channelSeq, int* pPositions);

/* Work buffers (released with FreeMemoryInternal) and buffers handed to a
 * caller (released with FreeMemory). */
void* comAllocInternal(void* pPrev, int size);
void* comAlloc(void* pPrev, uint64_t size);
void OVCOMFreeMemory(void* ptr);

#endif
