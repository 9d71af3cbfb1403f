/*
 * pool_test.cpp - tracked pools, records, span lists and geometry helpers
 *
 * The frame's usage accounting (debug bit 29) is the witness of what the
 * pools allocate and free: every case starts and ends with its figure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "contour/zrgeom.h"
#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"

namespace {

/* Switches usage accounting on for one case and checks that the pools give
 * back what they took. */
class Accounting : public ::testing::Test {
 protected:
  // The debug level is replaced as a whole, so no other debug bit is on during a case. Clearing
  // the usage last makes the figure start at zero, which lets the cases compare absolute numbers.
  void SetUp() override {
    saved_ = nDebugLevel;
    nDebugLevel = OV_DEBUG_MEMORY;
    MemoryUsage_Clear();
  }
  // Tracked blocks that a case leaves behind go here. A block taken with ZR_TAG_PLAIN lies outside
  // the pools, so the case must free it itself or the zero check fails. The level is restored
  // last, after the accounting has been read and cleared.
  void TearDown() override {
    ZRGroupFreeAll();
    EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
    MemoryUsage_Clear();
    nDebugLevel = saved_;
  }
  uint32_t saved_ = 0;
};

// The tags are the addresses of two separate objects, so A and B differ and are not null; the
// values of the chars play no part.
const char kTagA = 0, kTagB = 0;
const int64_t A = reinterpret_cast<intptr_t>(&kTagA);
const int64_t B = reinterpret_cast<intptr_t>(&kTagB);

using PoolTest = Accounting;

TEST_F(PoolTest, PlainTagIsUntracked) {
  void* p = ZR_ALLOC(0, nullptr, 100, 0, ZR_TAG_PLAIN);
  ASSERT_NE(p, nullptr);
  const uint32_t used = MemoryUsage_GetCurrent();
  // 124 in all: the 100 bytes asked for and 24 for the accounting's own record. A tracked block
  // would show 8 more, as GrowRaisesByHalf counts.
  EXPECT_EQ(used, 100u + 24u); /* no header word in front */
  ZRGroupRelease(0, 0, ZR_TAG_PLAIN);
  ZRGroupFree(0, ZR_TAG_THREAD);
  EXPECT_EQ(MemoryUsage_GetCurrent(), used); /* the pools do not know it */
  FreeMemoryBlock(p);
}

TEST_F(PoolTest, ReallocationKeepsItsPlaceAndIsFreedOnce) {
  char* first = static_cast<char*>(ZR_ALLOC(0, nullptr, 16, 0, A));
  char* middle = static_cast<char*>(ZR_ALLOC(0, nullptr, 16, 0, A));
  char* last = static_cast<char*>(ZR_ALLOC(0, nullptr, 16, 0, A));
  ASSERT_TRUE(first && middle && last);
  std::memcpy(middle, "keep", 5);
  /* Grow the block in the middle of the list far enough to move it, and
   * once more with zero-fill in place: the list must survive both. */
  char* moved = static_cast<char*>(ZR_ALLOC(0, middle, 1 << 20, 0, A));
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(moved, "keep");
  // Shrinks the block from 1 MiB to 64 bytes. Zero-fill on a resize also clears the old content:
  // byte 0 held 'k' a moment ago and must now read 0.
  char* again = static_cast<char*>(ZR_ALLOC(0, moved, 64, OV_ALLOC_ZEROFILL, A));
  EXPECT_EQ(again, moved);
  EXPECT_EQ(again[0], 0);
  /* Freeing the first and last by address proves they are still listed. */
  ZRGroupFreeBlock(0, first);
  ZRGroupFreeBlock(0, last);
  // With both neighbours gone, the resized block is the one left for the release by tag to find.
  ZRGroupFree(0, A);
  ZRGroupFree(0, ZR_TAG_THREAD);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
}

TEST_F(PoolTest, TagsAreIndependent) {
  void* a = ZR_ALLOC(1, nullptr, 1000, 0, A);
  void* b = ZR_ALLOC(1, nullptr, 2000, 0, B);
  ASSERT_TRUE(a && b);
  const uint32_t both = MemoryUsage_GetCurrent();
  ZRGroupRelease(1, ZR_LOWMEMORY, A);
  const uint32_t onlyB = MemoryUsage_GetCurrent();
  EXPECT_LT(onlyB, both);
  EXPECT_GE(onlyB, 2000u);
  std::memset(b, 7, 2000); /* still valid */
  // The release hands its code argument back, so an error path can free a tag and return the error
  // in one statement.
  EXPECT_EQ(ZRGroupRelease(1, -123, B), -123);
}

// Round 0 releases by thread, round 1 by pool. Both must drop the blocks of both tags and the
// bookkeeping records with them, since the figure has to be exactly 0 and not just lower.
TEST_F(PoolTest, WholeThreadAndWholePoolReleases) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_NE(ZR_ALLOC(2, nullptr, 10, 0, A), nullptr);
    ASSERT_NE(ZR_ALLOC(2, nullptr, 10, 0, B), nullptr);
    EXPECT_EQ(ZRGroupFree(2, round == 0 ? ZR_TAG_THREAD : ZR_TAG_POOL), 0);
    EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  }
  /* The pool works again after both. */
  void* p = ZR_ALLOC(2, nullptr, 10, OV_ALLOC_ZEROFILL, A);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<char*>(p)[9], 0);
}

TEST_F(PoolTest, FreeBlockOfAnUnknownPointerDoesNothing) {
  void* p = ZR_ALLOC(0, nullptr, 32, 0, A);
  ASSERT_NE(p, nullptr);
  const uint32_t used = MemoryUsage_GetCurrent();
  int local[4] = {};
  // Two zeroed ints, 8 bytes, lie in front of this address, as much as the header word of a
  // tracked block. The address is not listed in the pool, so nothing may be freed.
  EXPECT_EQ(ZRGroupFreeBlock(0, &local[2]), 0);
  EXPECT_EQ(ZRGroupFreeBlock(1, p), 0); /* another pool */
  EXPECT_EQ(ZRGroupFreeBlock(0, nullptr), 0);
  EXPECT_EQ(MemoryUsage_GetCurrent(), used);
}

TEST_F(PoolTest, BadPoolsAndReservedTags) {
  EXPECT_EQ(ZR_ALLOC(3, nullptr, 8, 0, A), nullptr);
  EXPECT_EQ(ZR_ALLOC(-1, nullptr, 8, 0, A), nullptr);
  EXPECT_EQ(ZR_ALLOC(0, nullptr, 8, 0, ZR_TAG_POOL), nullptr);
  void* threadOnly = ZR_ALLOC(0, nullptr, 8, 0, ZR_TAG_THREAD); /* freed with the thread's blocks */
  EXPECT_NE(threadOnly, nullptr);
  EXPECT_EQ(ZRGroupFree(7, A), 0);
  /* A request that cannot be had leaves the old block tracked. */
  void* p = ZR_ALLOC(0, nullptr, 8, 0, A);
  ASSERT_NE(p, nullptr);
  // On null the old block stays valid and listed, so a caller must keep its old pointer until the
  // result is checked. The release by tag below then frees it.
  EXPECT_EQ(ZR_ALLOC(0, p, 0xFFFFFFFFu, 0, A), nullptr);
  ZRGroupFree(0, A);
}

TEST_F(PoolTest, GrowRaisesByHalf) {
  ASSERT_NE(ZR_ALLOC(0, nullptr, 100, 0, A), nullptr); /* files the thread and tag records */
  // Read after a first block under A, so that records made once for the thread and the tag stay
  // out of the difference, which is 150 + 8 + 24 = 182.
  const uint32_t before = MemoryUsage_GetCurrent();
  ASSERT_NE(ZRGroupAllocGrow(0, nullptr, 100, 0, A, __LINE__, __FILE__), nullptr);
  EXPECT_EQ(MemoryUsage_GetCurrent() - before, 150u + 8u + 24u); /* header word, usage record */
}

TEST(PoolThreads, TwoThreadsAllocateAndReleaseInOnePool) {
  std::atomic<int> failures{0};
  auto work = [&failures](int64_t tag) {
    for (int round = 0; round < 200; ++round) {
      std::vector<void*> blocks;
      for (int k = 0; k < 20; ++k) {
        // When k is a multiple of 3 the newest block is resized, otherwise a new one is taken; k =
        // 0 has nothing to resize and takes a new one too. Of the 20 steps six resize and 14 add a
        // block, with sizes from 64 to 216 bytes.
        void* p = ZR_ALLOC(1, k % 3 ? nullptr : (blocks.empty() ? nullptr : blocks.back()), 64 + k * 8, 0, tag);
        if (!p) ++failures;
        // A resize may have moved the block, so the returned address replaces the old one.
        if (k % 3 == 0 && !blocks.empty())
          blocks.back() = p;
        else
          blocks.push_back(p);
        // 64 is the smallest size asked for, at k = 0, so the write fits whichever block was
        // returned.
        std::memset(p, k, 64);
      }
      ZRGroupFreeBlock(1, blocks.front());
      // Odd rounds release by tag, even rounds by thread. A thread release that reached the other
      // thread's blocks would pull memory from under its writes.
      if (round % 2)
        ZRGroupRelease(1, 0, tag);
      else
        ZRGroupFree(1, ZR_TAG_THREAD);
    }
  };
  std::thread t1(work, A), t2(work, B);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  ZRGroupFree(1, ZR_TAG_POOL);
}

using RecordTest = Accounting;

TEST_F(RecordTest, InitialisersAndOwners) {
  ZRBuffer b;
  int data[3];
  EXPECT_EQ(ZRBufferInit(&b, data, 12, 3, A, 7), &b);
  EXPECT_EQ(b.cpBuf, reinterpret_cast<char*>(data));
  EXPECT_EQ(b.iBufSize, 12);
  EXPECT_EQ(b.iDataNumber, 3);
  EXPECT_EQ(b.lOwner, A);
  EXPECT_EQ(b.iAllocType, 7);
  ZRBufferSetOwner(&b, B, 1);
  EXPECT_EQ(b.lOwner, B);
  EXPECT_EQ(b.iAllocType, 1);
  ZRSequence s;
  const double one = 1.0, lo = 0.0, hi = 128.0;
  // A count of 128 without a block is a usable state: the count is the length wanted, and the
  // block comes with the call that fills the record. Scale and range are passed by address.
  ZRSequenceInit(&s, nullptr, 0, 128, &one, &lo, &hi, 5, A, 1);
  EXPECT_EQ(s.iDataNumber, 128);
  EXPECT_EQ(s.dScale, 1.0);
  EXPECT_EQ(s.dRangeMax, 128.0);
  EXPECT_EQ(s.iNormFlags, 5);
  ZRImageBuffer ib{};
  // The record holds an image and a buffer with an owner each. One call has to set both, or the
  // two halves would be released under different tags.
  ZRImageBufferSetOwner(&ib, A, 2);
  EXPECT_EQ(ib.image.lOwner, A);
  EXPECT_EQ(ib.buffer.lOwner, A);
  EXPECT_EQ(ib.image.iAllocType, 2);
  EXPECT_EQ(ib.buffer.iAllocType, 2);
  EXPECT_EQ(ZRBufferInit(nullptr, data, 1, 1, A, 1), nullptr);
}

TEST_F(RecordTest, DuplicateBytes) {
  const char text[] = "duplicate me";
  void* target = nullptr;
  EXPECT_EQ(ZRDuplicateBytes(0, text, sizeof text, &target, 3, A), ZR_PARAERROR);
  EXPECT_EQ(target, nullptr);
  ASSERT_EQ(ZRDuplicateBytes(0, text, sizeof text, &target, 1, A), 0);
  EXPECT_STREQ(static_cast<char*>(target), text);
  ASSERT_EQ(ZRDuplicateBytes(0, "xy", 3, &target, 2, A), 0);
  EXPECT_STREQ(static_cast<char*>(target), "xy");
  void* plain = nullptr;
  ASSERT_EQ(ZRDuplicateBytes(0, text, sizeof text, &plain, 1, ZR_TAG_PLAIN), 0);
  ZRGroupFree(0, ZR_TAG_THREAD);
  // The text has 12 characters and a terminator, so 13 + 24 = 37 bytes remain: the plain copy,
  // which the thread release does not reach.
  EXPECT_EQ(MemoryUsage_GetCurrent(), sizeof text + 24u);
  FreeMemoryBlock(plain);
}

TEST_F(RecordTest, ReserveKeepsTheOldBlockWhenGrowthFails) {
  ZRBuffer b{};
  b.lOwner = A;
  b.iAllocType = ZR_ALLOC_TRACKED;
  ASSERT_EQ(ZRBufferReserve(0, &b, 64, true, false), 0);
  char* old = b.cpBuf;
  // 1 << 33 cut to 32 bits would be 0 and seem to fit the 64 bytes at hand. After the refusal,
  // block and size must still belong together, so that the record can be used and freed as before.
  EXPECT_EQ(ZRBufferReserve(0, &b, uint64_t{1} << 33, true, false), ZR_LOWMEMORY);
  EXPECT_EQ(b.cpBuf, old);
  EXPECT_EQ(b.iBufSize, 64);
  int local[2];
  // Type 0 marks memory the record does not own, here an array on the stack. It cannot be resized,
  // so 64 bytes over its 8 are refused.
  ZRBuffer mine{reinterpret_cast<char*>(local), 8, 2, A, 0};
  EXPECT_EQ(ZRBufferReserve(0, &mine, 64, false, true), ZR_UNSUPPORT);
  EXPECT_EQ(mine.cpBuf, reinterpret_cast<char*>(local));
}

TEST_F(RecordTest, ImageCopy) {
  uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  ZRImage src{px, 3, 2, 300, 200, 8, 3, 0, 0};
  ZRImage dst{};
  dst.lOwner = A;
  dst.iAllocType = ZR_ALLOC_TRACKED;
  // Size, resolution and pixels come from the source, but the owner stays the target's: the source
  // has owner 0, while the new block must be freed under A.
  ASSERT_EQ(ZRImageCopy(0, &src, &dst), 0);
  EXPECT_EQ(dst.iWidth, 3);
  EXPECT_EQ(dst.wYResolution, 200);
  EXPECT_EQ(dst.lOwner, A);
  EXPECT_EQ(std::memcmp(dst.cpData, px, 6), 0);
  EXPECT_EQ(ZRImageCopy(0, nullptr, &dst), ZR_PARAERROR);
}

TEST(ZRMath, ConstantsAreSetOnce) {
  ZRMathInit();
  EXPECT_EQ(ZRDegToRad, 0.017453292519943295);
  EXPECT_EQ(ZRRadToDeg, 57.29577951308232);
  EXPECT_EQ(ZRPi, 3.141592653589793);
  ZRMathInit();
  EXPECT_EQ(ZRPi, 3.141592653589793);
}

using SpanTest = Accounting;

TEST_F(SpanTest, TwentyFiveSpansUseTwoChunksThatAClearKeeps) {
  /* The thread's and the tag's records stay while the tag is in use. */
  ZRGroupFreeBlock(1, ZR_ALLOC(1, nullptr, 1, 0, A));
  const uint32_t base = MemoryUsage_GetCurrent();
  ZRSpanList list;
  ASSERT_EQ(ZRSpanListInit(&list, A, ZR_ALLOC_TRACKED), 0);
  for (int i = 0; i < 25; ++i) {
    // Starts at 99 so that a status of 0 proves the call wrote it.
    int status = 99;
    ZRSpan* s = ZRSpanListAppend(1, &list, 2, 0, &status);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(status, 0);
    s->iStart = i;
    s->iEnd = i + 1;
    // The first ten nodes live inside the list record itself and take nothing from the pool; the
    // eleventh brings the first chunk.
    if (i < 10) {
      EXPECT_EQ(MemoryUsage_GetCurrent(), base) << "inline node " << i;
    }
  }
  EXPECT_EQ(list.iCount, 25);
  int chunks = 0;
  // Counting starts behind the embedded chunk, so it finds just the two allocated ones, which hold
  // nodes 10 to 24.
  for (ZRSpanChunk* c = list.first.pNext; c; c = c->pNext) ++chunks;
  EXPECT_EQ(chunks, 2);
  int expect = 0;
  // The links must follow the order of appending across both chunk borders: the starts run from 0
  // to 24.
  for (ZRSpan* s = list.pHead; s; s = s->pNext) EXPECT_EQ(s->iStart, expect++);
  EXPECT_EQ(expect, 25);
  const uint32_t used = MemoryUsage_GetCurrent();
  EXPECT_GT(used, base);

  ASSERT_EQ(ZRSpanListClear(&list), 0);
  EXPECT_EQ(list.iCount, 0);
  EXPECT_EQ(list.pHead, nullptr);
  for (int i = 0; i < 25; ++i) ASSERT_NE(ZRSpanListAppendNode(1, &list, 2, 0, nullptr), nullptr);
  EXPECT_EQ(MemoryUsage_GetCurrent(), used); /* nothing allocated */
  EXPECT_EQ(list.iCount, 25);

  // Unlike the clear, this gives the chunks back and drops the nodes in them. The ten embedded
  // nodes stay in the list, hence a count of 10 and not 0.
  ASSERT_EQ(ZRSpanListFreeChunks(&list), 0);
  EXPECT_EQ(MemoryUsage_GetCurrent(), base);
  EXPECT_EQ(list.iCount, 10);
  ASSERT_EQ(ZRSpanListReinit(&list, A, ZR_ALLOC_PLAIN), 0);
  EXPECT_EQ(list.iCount, 0);
}

TEST_F(SpanTest, RefusalsLeaveTheListUnchanged) {
  ZRSpanList list;
  std::memset(&list, 0, sizeof list);
  int status = 0;
  EXPECT_EQ(ZRSpanListAppend(1, &list, 2, 0, &status), nullptr);
  EXPECT_EQ(status, ZR_NOTINIT);
  ASSERT_EQ(ZRSpanListInit(&list, A, ZR_ALLOC_TRACKED), 0);
  for (int i = 0; i < 10; ++i) ASSERT_NE(ZRSpanListAppend(1, &list, 1, 0, &status), nullptr);
  // The embedded nodes are used up and a chunk is needed, but mode 1 takes the chunk size from the
  // next argument, which is 0 here. With 4, the last append of this case gets a chunk of capacity
  // 4.
  EXPECT_EQ(ZRSpanListAppend(1, &list, 1, 0, &status), nullptr);
  EXPECT_EQ(status, ZR_PARAERROR);
  list.iAllocType = 5;
  EXPECT_EQ(ZRSpanListAppend(1, &list, 1, 4, &status), nullptr);
  EXPECT_EQ(status, ZR_UNSUPPORT);
  EXPECT_EQ(list.iCount, 10);
  list.iAllocType = ZR_ALLOC_PLAIN;
  ASSERT_NE(ZRSpanListAppend(1, &list, 1, 4, &status), nullptr);
  EXPECT_EQ(list.first.pNext->iCapacity, 4);
  // The chunk was allocated as plain memory, so the release in TearDown would not find it.
  ZRSpanListFreeChunks(&list);
}

using NodePoolTest = Accounting;

TEST_F(NodePoolTest, TakeGiveExtendAndDestroy) {
  struct Item {
    int value;
    Item* link;
  };
  ZRNodePool* np = ZRNodePoolCreate(0, 4, sizeof(Item), offsetof(Item, link));
  ASSERT_NE(np, nullptr);
  EXPECT_EQ(np->uCapacity, 4u);
  uint32_t taken = 0;
  // The nodes come back as a chain through the link offset given at creation, with a null link
  // after the third.
  Item* a = static_cast<Item*>(ZRNodePoolTake(0, np, 3, 0, &taken));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(taken, 3u);
  ASSERT_NE(a->link, nullptr);
  ASSERT_NE(a->link->link, nullptr);
  EXPECT_EQ(a->link->link->link, nullptr);
  /* Three more than the one left: the pool grows by the larger of 5 and 2. */
  Item* b = static_cast<Item*>(ZRNodePoolTake(0, np, 3, 5, &taken));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(np->uCapacity, 9u);
  EXPECT_EQ(np->uInUse, 6u);
  int32_t given = 0;
  EXPECT_EQ(ZRNodePoolGive(np, a, 5, &given), ZR_PARAERROR); /* the chain holds 3 */
  // A count of -1 gives back the whole chain, however long. The use count then falls from 6 to 3,
  // which also shows that the refused call before it took nothing.
  ASSERT_EQ(ZRNodePoolGive(np, a, -1, &given), 0);
  EXPECT_EQ(given, 3);
  EXPECT_EQ(np->uInUse, 3u);
  Item* c = static_cast<Item*>(ZRNodePoolTake(0, np, 2, 0, &taken));
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(np->uCapacity, 9u); /* given-back nodes served again */
  ZRNodePool* single = ZRNodePoolCreate(0, 1, 16, -1);
  ASSERT_NE(single, nullptr);
  // A link offset of -1 means the nodes cannot be chained, so a request for four yields one, and
  // giving back two is refused.
  void* one = ZRNodePoolTake(0, single, 4, 0, &taken);
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(ZRNodePoolGive(single, one, 2, &given), ZR_PARAERROR);
  EXPECT_EQ(ZRNodePoolGive(single, one, 1, &given), 0);
  EXPECT_EQ(ZRNodePoolDestroy(0, single), 0);
  // Five nodes are still out, three from b and two from c; destroying the pool takes their memory
  // as well.
  EXPECT_EQ(ZRNodePoolDestroy(0, np), 0);
  ZRGroupFree(0, ZR_TAG_THREAD);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  EXPECT_EQ(ZRNodePoolCreate(0, 1, 8, 4), nullptr); /* link beyond the element */
}

TEST(FitLine, WorkedCases) {
  const ZRPoint diag[] = {{0, 0}, {1, 1}, {2, 2}};
  double a = 9, b = 9, c = 9;
  int64_t score = -1;
  // The result is the line a*x + b*y + c = 0. Here -x + y = 0, and a perfect fit scores 100.
  ASSERT_EQ(ZRFitLine(diag, 3, &a, &b, &c, 3, &score), 0);
  EXPECT_EQ(a, -1.0);
  EXPECT_EQ(b, 1.0);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(score, 100);

  const ZRPoint vert[] = {{5, 0}, {5, 7}};
  // A vertical line has no slope, but this form can hold it: x - 5 = 0.
  ASSERT_EQ(ZRFitLine(vert, 2, &a, &b, &c, 2, nullptr), 0);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(c, -5.0);

  const ZRPoint same[] = {{3, 4}, {3, 4}};
  a = 42;
  EXPECT_EQ(ZRFitLine(same, 2, &a, nullptr, nullptr, 3, nullptr), ZR_FAILURE);
  EXPECT_EQ(a, 42); /* nothing written */
  EXPECT_EQ(ZRFitLine(diag, 1, &a, &b, &c, 3, nullptr), ZR_FAILURE);
  EXPECT_EQ(ZRFitLine(diag, 3, &a, &b, &c, 4, nullptr), ZR_FAILURE);

  /* Residuals of +-2 about y = 0: mean square 4 gives 80; +-5 gives 0. */
  const ZRPoint wobble[] = {{0, 2}, {0, -2}, {1, 2}, {1, -2}, {2, 2}, {2, -2}};
  ASSERT_EQ(ZRFitLine(wobble, 6, &a, &b, &c, 2, &score), 0);
  EXPECT_EQ(score, 80);
  const ZRPoint wide[] = {{0, 5}, {0, -5}, {1, 5}, {1, -5}};
  ASSERT_EQ(ZRFitLine(wide, 4, &a, &b, &c, 2, &score), 0);
  EXPECT_EQ(score, 0);
  /* Horizontal points in type 3: the x-on-y fit is degenerate. */
  const ZRPoint flat[] = {{0, 3}, {4, 3}, {9, 3}};
  ASSERT_EQ(ZRFitLine(flat, 3, &a, &b, &c, 3, &score), 0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 1.0);
  EXPECT_EQ(c, -3.0);
}

TEST(FitLine, LineAngle) {
  double deg = 0;
  // The angle follows from the coefficients of a*x + b*y + c = 0: b = 0 is a vertical line at 90
  // degrees, while a = -1, b = 1 has slope 1 and gives 45.
  ASSERT_EQ(ZRLineAngle(&deg, 1.0, 0.0), 0);
  EXPECT_EQ(deg, 90.0);
  ASSERT_EQ(ZRLineAngle(&deg, -1.0, 1.0), 0);
  EXPECT_NEAR(deg, 45.0, 1e-12);
  EXPECT_EQ(ZRLineAngle(nullptr, 1.0, 1.0), ZR_PARAERROR);
}

TEST(FitLine, BufferMaxAndMaxOfInts) {
  int32_t v[] = {3, -7, 12, 12, 5};
  ZRBuffer b{reinterpret_cast<char*>(v), sizeof v, 5, 0, 0};
  int status = 1;
  EXPECT_EQ(ZRBufferMaxInt(&b, &status), 12);
  EXPECT_EQ(status, 0);
  b.iDataNumber = 0;
  // The error code is returned in place of a maximum. As the data may be negative too, the status
  // is what tells the two apart.
  EXPECT_EQ(ZRBufferMaxInt(&b, &status), ZR_UNSUPPORT);
  EXPECT_EQ(status, ZR_UNSUPPORT);
  EXPECT_EQ(ZRBufferMaxInt(nullptr, &status), ZR_PARAERROR);
  EXPECT_EQ(status, ZR_PARAERROR);
  EXPECT_EQ(ZRMaxOfInts(v, 2, nullptr), 3);
  EXPECT_EQ(ZRMaxOfInts(v, 0, &status), ZR_PARAERROR);
  EXPECT_EQ(ZRMaxOfInts(nullptr, 3, &status), ZR_PARAERROR);
}

TEST(Geometry, EigenAndIntersection) {
  const double m[4] = {2, 1, 1, 2};
  double l1, l2, v1[2], v2[2];
  // Trace 4 and determinant 3 give the values 3 and 1, the larger first. The vectors have unit
  // length, hence the components of sqrt(0.5).
  ASSERT_EQ(ZREigenValues2x2(m, &l1, &l2), 0);
  EXPECT_DOUBLE_EQ(l1, 3.0);
  EXPECT_DOUBLE_EQ(l2, 1.0);
  ASSERT_EQ(ZREigenVectors2x2(m, v1, v2, l1, l2), 0);
  EXPECT_NEAR(v1[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(v1[1], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(v2[1], -std::sqrt(0.5), 1e-15);
  const double skew[4] = {1, 2, 3, 4};
  // The off-diagonal elements 2 and 3 differ, and an unsymmetric matrix is refused.
  EXPECT_EQ(ZREigenValues2x2(skew, &l1, &l2), ZR_PARAERROR);
  const double diag[4] = {1, 0, 0, 5};
  // With zeros off the diagonal the vectors are the axes. The value 5 is passed first and belongs
  // to y, so v1 is (0, 1).
  ASSERT_EQ(ZREigenVectors2x2(diag, v1, v2, 5, 1), 0);
  EXPECT_EQ(v1[0], 0.0);
  EXPECT_EQ(v1[1], 1.0);

  const ZRPoint p{0, 0}, d{1, 1}, q{4, 0}, r{0, 4};
  double at[2];
  // The lines y = x and x + y = 4 meet at (2, 2). With d2 the first line becomes y = -x, parallel
  // to the second, and there is no point to return.
  ASSERT_EQ(ZRIntersectLines(&p, &d, &q, &r, at), 0);
  EXPECT_DOUBLE_EQ(at[0], 2.0);
  EXPECT_DOUBLE_EQ(at[1], 2.0);
  const ZRPoint d2{1, -1};
  EXPECT_EQ(ZRIntersectLines(&p, &d2, &q, &r, at), ZR_UNSUPPORT);
}

}  // namespace
