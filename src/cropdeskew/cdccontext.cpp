/*
 * cdccontext.cpp - the engine's two state contexts and its small services
 *
 *   cdcAllocInternal, cdcAlloc, cdcGetRGBChannelSequence
 *   cdcTakeWorkBlock, cdcFreeWorkBlock, cdcReleaseWorkBlocks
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

/* A kept work block: owned by the context while not out, by its holder
 * (a record's field or a call's own owner) while out. */
struct CDCWorkBlock {
  void* p = nullptr;
  uint64_t capacity = 0;
  int kind = 0;
  bool out = false;
};

/* How many blocks of each kind a page holds at once: the backing sample;
 * the carried rows of both sides, old and new; the sample planes of a call
 * (original, luminance, chroma, IR) and the previous page's two planes
 * still held by the records. */
constexpr int kWorkBlockLimit[3] = {1, 4, 6};
constexpr int kWorkBlocks = 11;

struct CDCContext {
  CDCBgInfo bg;
  CDCInputInfo in;
  CDCInfo info;
  CDCDocInfo doc;
  CDCOutputInfo out;
  CDCRunOffPass runOff; /* a second look waiting for the context's output call */
  CDCWorkBlock blocks[kWorkBlocks]; /* work blocks kept from page to page */
};

CDCContext g_cdcContexts[2];
int g_cdcContextIndex = 0;

}  // namespace

void* cdcAllocInternal(void* pOld, uint64_t size) {
  if (size > UINT64_C(0xFFFFFFFF)) return nullptr;
  return AllocateMemoryInternal(pOld, static_cast<uint32_t>(size), 0);
}

void* cdcAlloc(void* pOld, uint64_t size) { return AllocateMemory(pOld, size, 0); }

void* cdcTakeWorkBlock(int kind, uint64_t size) {
  if (kind < 0 || kind > CDC_WORK_PLANE || size > UINT64_C(0xFFFFFFFF)) return nullptr;
  CDCWorkBlock* blocks = g_cdcContexts[g_cdcContextIndex].blocks;
  CDCWorkBlock* fit = nullptr;   /* the smallest free kept block that holds size */
  CDCWorkBlock* small = nullptr; /* a free kept block too small for it */
  CDCWorkBlock* empty = nullptr;
  int count = 0;
  for (int i = 0; i < kWorkBlocks; ++i) {
    CDCWorkBlock& b = blocks[i];
    if (b.p == nullptr) {
      if (empty == nullptr) empty = &b;
      continue;
    }
    if (b.kind != kind) continue;
    ++count;
    if (b.out) continue;
    if (b.capacity >= size) {
      if (fit == nullptr || b.capacity < fit->capacity) fit = &b;
    } else if (small == nullptr) {
      small = &b;
    }
  }
  /* A kept block more than twice the need is given back for one of the
   * need's size: a large page held it, and the smaller pages after it
   * would otherwise hold that memory from then on. */
  if (fit != nullptr && fit->capacity > 2 * size) {
    void* p = cdcAllocInternal(nullptr, size);
    if (p != nullptr) {
      MemoryGiveBack(fit->p); /* not into the allocator's slot either */
      MemoryPrefault(p, size);
      fit->p = p;
      fit->capacity = size;
    }
    /* without memory for the smaller one the large one serves */
    fit->out = true;
    return fit->p;
  }
  if (fit != nullptr) {
    fit->out = true;
    return fit->p;
  }
  CDCWorkBlock* slot = small;
  if (slot != nullptr) {
    FreeMemoryInternal(slot->p);
    *slot = CDCWorkBlock();
  } else if (count < kWorkBlockLimit[kind]) {
    slot = empty;
  }
  void* p = cdcAllocInternal(nullptr, size);
  /* every holder writes its block whole before reading it */
  MemoryPrefault(p, size);
  if (p != nullptr && slot != nullptr) {
    slot->p = p;
    slot->capacity = size;
    slot->kind = kind;
    slot->out = true;
  }
  return p;
}

void cdcFreeWorkBlock(void* p) {
  if (p == nullptr) return;
  for (CDCContext& c : g_cdcContexts)
    for (CDCWorkBlock& b : c.blocks)
      if (b.p == p && b.out) {
        b.out = false;
        return;
      }
  FreeMemoryInternal(p);
}

void cdcReleaseWorkBlocks() {
  for (CDCContext& c : g_cdcContexts)
    for (CDCWorkBlock& b : c.blocks) {
      if (b.p != nullptr && !b.out) FreeMemoryInternal(b.p);
      b = CDCWorkBlock();
    }
}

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
