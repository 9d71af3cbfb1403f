/*
 * com.cpp - common image helpers shared by the processing modules
 *
 *   Channel order       comGetRGBChannelSequence
 *   Allocation          comAlloc, comAllocInternal, OVCOMFreeMemory
 */
#include "toolkit/com.h"

#include "frame/log.h"
#include "frame/memory.h"

namespace {

/* Red, green, blue, fourth byte; in 3-byte codes the fourth column names
 * no byte and holds 0. */
constexpr int kChannelPositions[6][4] = {
    {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}, {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0},
};

}  // namespace

int comGetRGBChannelSequence(int channels, unsigned int channelSeq, int* pPositions) {
  OV_LOG(0x80000006, "In\n");
  if ((channels != 1 && channels != 3 && channels != 4) || channelSeq > 5 || pPositions == nullptr) {
    OV_LOG(0x80000001, "Error!! Wrong parameters.\n");
    OV_LOG(0x80000006, "MSGOut: %d\n", COM_ERR_PARAMETER);
    return COM_ERR_PARAMETER;
  }
  if (channels == 1) {
    pPositions[0] = 0;
  } else {
    for (int i = 0; i < 4; ++i) pPositions[i] = kChannelPositions[channelSeq][i];
  }
  OV_LOG(0x80000006, "MSGOut: %d\n", COM_SUCCESS);
  return COM_SUCCESS;
}

void* comAllocInternal(void* pPrev, int size) {
  if (size < 0) return nullptr;
  return AllocateMemoryInternal(pPrev, static_cast<uint32_t>(size), 0);
}

void* comAlloc(void* pPrev, uint64_t size) { return AllocateMemory(pPrev, size, 0); }

void OVCOMFreeMemory(void* ptr) {
  OV_LOG(0x80000003, "In: ptr=%p\n", ptr);
  if (ptr != nullptr) FreeMemoryInternal(ptr);
  OV_LOG(0x80000003, "MSGOut\n");
}
