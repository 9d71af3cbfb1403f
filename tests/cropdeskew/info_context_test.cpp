// The two contexts, their accessors and the channel-order service.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "frame/memory.h"

namespace {

// Exercises the state that the crop and deskew code shares through two contexts, and a few
// services around it. cdcSetContext chooses which set of records the cdcGet accessors hand out, so
// the context tests select one first, then compare or read its records, and end back on context 0
// for whatever runs next. The channel-order lookup is run against a table with sentinel values.
// The allocation tests cover refused sizes and, with counting hooks installed, which allocator
// serves a block for the caller.
TEST(CdcContext, AccessorsFollowTheSelectedContext) {
  ASSERT_EQ(cdcSetContext(0), 0);
  CDCBgInfo* bg0 = cdcGetBgInfo();
  CDCInputInfo* in0 = cdcGetInputInfo();
  CDCInfo* info0 = cdcGetCDCInfo();
  CDCDocInfo* doc0 = cdcGetDocInfo();
  CDCOutputInfo* out0 = cdcGetOutputInfo();
  ASSERT_EQ(cdcSetContext(1), 1);
  EXPECT_EQ(cdcGetContext(), 1);
  EXPECT_NE(cdcGetBgInfo(), bg0);
  EXPECT_NE(cdcGetInputInfo(), in0);
  EXPECT_NE(cdcGetCDCInfo(), info0);
  EXPECT_NE(cdcGetDocInfo(), doc0);
  EXPECT_NE(cdcGetOutputInfo(), out0);
  // Any non-zero value selects the carrier context; the answer is the selection.
  EXPECT_EQ(cdcSetContext(0), 0);
  EXPECT_EQ(cdcSetContext(2), 1);
  EXPECT_EQ(cdcGetContext(), 1);
  EXPECT_EQ(cdcSetContext(-1), 1);
  ASSERT_EQ(cdcSetContext(0), 0);
  EXPECT_EQ(cdcGetBgInfo(), bg0);
  EXPECT_EQ(cdcGetOutputInfo(), out0);
}

// Reads the records as it finds them, without a reset, so a test in the same process that leaves
// one of these fields set in either context makes this one fail.
TEST(CdcContext, RecordsAreZeroAtLoad) {
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(cdcSetContext(c), c);
    EXPECT_EQ(cdcGetBgInfo()->pBgPixelCompA, nullptr);
    EXPECT_EQ(cdcGetInputInfo()->pTopExImageA, nullptr);
    EXPECT_EQ(cdcGetCDCInfo()->pEdge, nullptr);
    EXPECT_EQ(cdcGetOutputInfo()->pbyOutMaskROI, nullptr);
    EXPECT_EQ(cdcGetDocInfo()->nDocWidth, 0);
  }
  cdcSetContext(0);
}

// The last macro argument picks the A member for 0 and the B member for 1, and the result can be
// assigned to as well as read.
TEST(CdcContext, SideAccessPicksThePairMember) {
  CDCInfo info{};
  CDC_SIDE(&info, nNoEdge, 0) = 3;
  CDC_SIDE(&info, nNoEdge, 1) = 5;
  EXPECT_EQ(info.nNoEdgeA, 3);
  EXPECT_EQ(info.nNoEdgeB, 5);
}

struct SeqCase {
  int channels, code, result;
  int pos[4];
};

TEST(CdcContext, ChannelSequenceTable) {
  const SeqCase cases[] = {
      {1, 0, 1, {0, -7, -7, -7}}, {1, 5, 1, {0, -7, -7, -7}},
      {3, 0, 1, {0, 1, 2, 0}},    {3, 1, 1, {0, 1, 2, 0}},    {3, 2, 1, {0, 1, 2, 3}},
      {3, 3, 1, {2, 1, 0, 0}},    {3, 4, 1, {2, 1, 0, 3}},    {4, 0, 1, {0, 1, 2, 0}},
      {4, 2, 1, {0, 1, 2, 3}},    {4, 3, 1, {2, 1, 0, 0}},    {4, 4, 1, {2, 1, 0, 3}},
      {4, 5, 1, {1, 2, 3, 0}},
      // Refused: the blue byte of code 5 would lie past a 3-byte pixel.
      {3, 5, -2, {-7, -7, -7, -7}},
      {2, 0, -2, {-7, -7, -7, -7}}, {3, 6, -2, {-7, -7, -7, -7}}, {3, -1, -2, {-7, -7, -7, -7}},
      {0, 0, -2, {-7, -7, -7, -7}},
  };
  for (const SeqCase& c : cases) {
    // The -7 filling exposes partial writes: a one-channel call sets just pos[0], and a refused
    // call leaves all four as they were.
    int pos[4] = {-7, -7, -7, -7};
    EXPECT_EQ(cdcGetRGBChannelSequence(c.channels, c.code, pos), c.result)
        << c.channels << "," << c.code;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pos[i], c.pos[i]) << c.channels << "," << c.code << " " << i;
  }
  EXPECT_EQ(cdcGetRGBChannelSequence(3, 0, nullptr), -2);
}

TEST(CdcContext, AllocRefusesSizesPastTheAllocator) {
  // Cut to 32 bits this size would be 0, so a truncating size check would let it pass.
  EXPECT_EQ(cdcAllocInternal(nullptr, UINT64_C(1) << 32), nullptr);
  void* p = cdcAllocInternal(nullptr, 64);
  ASSERT_NE(p, nullptr);
  FreeMemoryInternal(p);
}

/* Buffers for the caller come from the library allocator: with allocation
 * hooks installed they are the hooks' blocks, grown through them, and go
 * back through FreeMemory's body to the free hook. */
int g_hookAllocs = 0, g_hookFrees = 0, g_hookReallocs = 0;
TEST(CdcContext, AllocForTheCallerGoesThroughTheLibraryAllocator) {
  EXPECT_EQ(cdcAlloc(nullptr, UINT64_C(1) << 32), nullptr);
  ASSERT_EQ(SetAllocFunctions([](size_t n) -> void* { ++g_hookAllocs; return malloc(n); },
                              [](void* q) { ++g_hookFrees; free(q); },
                              [](void* q, size_t n) -> void* { ++g_hookReallocs; return realloc(q, n); },
                              [](void* q) -> size_t { return malloc_usable_size(q); }),
            1);
  void* p = cdcAlloc(nullptr, 64);
  // 16 bytes fit in the 64-byte block, so the realloc hook should first run for the 1 MiB request.
  void* same = p != nullptr ? cdcAlloc(p, 16) : nullptr;
  void* grown = same != nullptr ? cdcAlloc(same, 1 << 20) : nullptr;
  FreeMemoryBlock(grown);
  // The hooks come off before the first check on the blocks, since a failing ASSERT returns at
  // once and would leave them installed for later tests.
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(same, p); /* large enough: kept */
  EXPECT_NE(grown, nullptr);
  EXPECT_EQ(g_hookAllocs, 1);
  EXPECT_EQ(g_hookReallocs, 1);
  EXPECT_EQ(g_hookFrees, 1);
}

}  // namespace
