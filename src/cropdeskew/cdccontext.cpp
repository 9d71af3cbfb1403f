/*
 * cdccontext.cpp - the engine's two state contexts and its small services
 *
 *   cdcAllocInternal, cdcAlloc, cdcGetRGBChannelSequence
 *   cdcSetContext, cdcGetContext and the record accessors
 *
 * The records are static storage, one set per context, zero (or their
 * defaults) at load. The
 * channel-order lookup is the toolkit's, with one refusal more: code 5 puts
 * a fourth byte before the colour bytes, which 3-byte pixels do not have.
 */
#include "cropdeskew/cdccontext.h"

#include "cropdeskew/cdclog.h"
#include "frame/memory.h"
#include "toolkit/com.h"

namespace {

constexpr const char* kUnit = "CDCInfoSettings";

struct CDCContext {
  CDCBgInfo bg;
  CDCInputInfo in;
  CDCInfo info;
  CDCDocInfo doc;
  CDCOutputInfo out;
  CDCRunOffPass runOff; /* a second look waiting for the context's output call */
};

CDCContext g_cdcContexts[2];
int g_cdcContextIndex = 0;

}  // namespace

void* cdcAllocInternal(void* pOld, uint64_t size) {
  if (size > UINT64_C(0xFFFFFFFF)) return nullptr;
  return AllocateMemoryInternal(pOld, static_cast<uint32_t>(size), 0);
}

void* cdcAlloc(void* pOld, uint64_t size) { return AllocateMemory(pOld, size, 0); }

int cdcGetRGBChannelSequence(int channels, int channelSeq, int* pPositions) {
  if ((channels != 1 && channels != 3 && channels != 4) || channelSeq < 0 || channelSeq > 5 ||
      pPositions == nullptr || (channels == 3 && channelSeq == 5)) {
    CDC_LOG(kUnit, 1, "Error!! Wrong parameters.\n");
    return -2;
  }
  for (int i = 0; i < channels && i < 4; ++i) pPositions[i] = i;
  if (channels == 1) return 1;
  int r = comGetRGBChannelSequence(channels, static_cast<unsigned int>(channelSeq), pPositions);
  return r == COM_SUCCESS ? 1 : -2;
}

int cdcSetContext(int context) {
  g_cdcContextIndex = context != 0 ? 1 : 0;
  return g_cdcContextIndex;
}

int cdcGetContext() { return g_cdcContextIndex; }

CDCBgInfo* cdcGetBgInfo() { return &g_cdcContexts[g_cdcContextIndex].bg; }
CDCInputInfo* cdcGetInputInfo() { return &g_cdcContexts[g_cdcContextIndex].in; }
CDCInfo* cdcGetCDCInfo() { return &g_cdcContexts[g_cdcContextIndex].info; }
CDCDocInfo* cdcGetDocInfo() { return &g_cdcContexts[g_cdcContextIndex].doc; }
CDCOutputInfo* cdcGetOutputInfo() { return &g_cdcContexts[g_cdcContextIndex].out; }
CDCRunOffPass* cdcGetRunOffInfo() { return &g_cdcContexts[g_cdcContextIndex].runOff; }
