/*
 * alloc_test.cpp - grow-or-reuse allocation, accounting, hooks, self-test
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/memory_list.h"
#include "orvane.h"
#include "support/booked_alloc.h"
#include "support/frame_files.h"
#include "support/sanitizer.h"

namespace {

/* A debug level for a scope; the lines it lets through go to a folder of
 * the scope's own, never the working directory. */
struct DebugLevel {
  ov_test::TempDebugFolder folder;
  uint32_t saved = nDebugLevel;
  explicit DebugLevel(uint32_t level) { nDebugLevel = level; }
  ~DebugLevel() {
    MemoryUsage_Clear();
    nDebugLevel = saved;
  }
};

TEST(Alloc, GrowKeepsContentsAndZeroFillsOnlyTheRequest) {
  auto* p = static_cast<uint8_t*>(AllocateMemory(nullptr, 16, 0));
  ASSERT_NE(p, nullptr);
  memset(p, 0x5A, 16);
  auto* q = static_cast<uint8_t*>(AllocateMemory(p, 1 << 20, 0));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], 0x5A);
  const size_t usable = malloc_usable_size(q);
  memset(q, 0x77, usable);
  EXPECT_EQ(AllocateMemory(q, 100, OV_ALLOC_ZEROFILL), q);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], 0);
  EXPECT_EQ(q[100], 0x77);
  auto* z = static_cast<uint8_t*>(AllocateMemory(nullptr, 4096, OV_ALLOC_ZEROFILL));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(z[i], 0);
  FreeMemoryInternal(z);
  EXPECT_EQ(FreeMemory(q), nullptr);
  EXPECT_EQ(FreeMemory(nullptr), nullptr);
  EXPECT_EQ(FreeMemoryInternal(nullptr), nullptr);
}

TEST(Alloc, ZeroBytesAndRefusedSizesLeaveThePreviousBlock) {
  void* zero = AllocateMemory(nullptr, 0, 0);  // whatever the system gives
  FreeMemoryInternal(zero);
  auto* p = static_cast<uint8_t*>(AllocateMemory(nullptr, 64, 0));
  ASSERT_NE(p, nullptr);
  p[63] = 9;
  // 4 GiB + 10 must not become a 10-byte request that "fits" the old block.
  EXPECT_EQ(AllocateMemory(p, UINT64_C(0x10000000A), 0), nullptr);
  EXPECT_EQ(AllocateMemory(p, UINT64_MAX, 0), nullptr);
  EXPECT_EQ(p[63], 9);  // still the caller's, untouched
  FreeMemoryInternal(p);
}

TEST(Alloc, AccountingCountsGrowthOnly) {
  DebugLevel on(OV_DEBUG_MEMORY);
  void* early = nullptr;
  {
    DebugLevel off(0);
    early = AllocateMemory(nullptr, 500, 0);
  }
  nDebugLevel = OV_DEBUG_MEMORY;
  void* a = AllocateMemory(nullptr, 100, 0);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 124u);
  a = AllocateMemory(a, 50, 0);  // reuse: no change
  EXPECT_EQ(MemoryUsage_GetCurrent(), 124u);
  void* b = AllocateMemory(nullptr, 1000, 0);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 124u + 1024u);
  FreeMemoryInternal(early);  // never tracked: no change
  EXPECT_EQ(MemoryUsage_GetCurrent(), 1148u);
  FreeMemory(b);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 124u);
  EXPECT_EQ(MemoryUsage_GetMaximum(), 1148u);
  FreeMemoryInternal(a);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  MemoryUsage_Clear();
  EXPECT_EQ(MemoryUsage_GetMaximum(), 0u);
}

TEST(Alloc, AccountingFromManyThreads) {
  DebugLevel on(OV_DEBUG_MEMORY);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 300; ++i) {
        void* p = AllocateMemory(nullptr, 40 + i, 0);
        p = AllocateMemory(p, 4000 + i, 0);
        FreeMemoryInternal(p);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  EXPECT_GE(MemoryUsage_GetMaximum(), 4024u);
}

/* Hooks that count their calls. */
int g_allocs = 0, g_frees = 0, g_reallocs = 0;
bool g_failRealloc = false;
void* HookAlloc(size_t n) { ++g_allocs; return malloc(n); }
void HookFree(void* p) { ++g_frees; free(p); }
void* HookRealloc(void* p, size_t n) { ++g_reallocs; return g_failRealloc ? nullptr : realloc(p, n); }
size_t HookUsable(void* p) { return malloc_usable_size(p); }

struct Hooks {
  Hooks() { g_allocs = g_frees = g_reallocs = 0; g_failRealloc = false; }
  ~Hooks() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
};

TEST(Alloc, HooksServeTheWholeCycle) {
  Hooks hooks;
  EXPECT_EQ(SetAllocFunctions(HookAlloc, HookFree, HookRealloc, HookUsable), 1);
  auto* p = static_cast<uint8_t*>(AllocateMemory(nullptr, 32, OV_ALLOC_ZEROFILL));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[31], 0);
  EXPECT_EQ(AllocateMemory(p, 8, 0), p);
  p = static_cast<uint8_t*>(AllocateMemory(p, 100000, 0));
  ASSERT_NE(p, nullptr);
  g_failRealloc = true;
  p[5] = 42;
  EXPECT_EQ(AllocateMemory(p, 10000000, 0), nullptr);  // failed growth: the old block stays
  EXPECT_EQ(p[5], 42);
  EXPECT_EQ(FreeMemory(p), nullptr);
  EXPECT_EQ(g_allocs, 1);
  EXPECT_EQ(g_reallocs, 2);
  EXPECT_EQ(g_frees, 1);
}

/* A block the system made before the application's functions were
 * installed grows through the system and goes back to it; a block the
 * functions made goes back to them, and grows through them, after they were
 * cleared. */
TEST(Alloc, BlocksGoBackToTheAllocatorThatMadeThem) {
  Hooks hooks;
  const int64_t out = MemoryBlocksOut();
  auto* before = static_cast<uint8_t*>(AllocateMemory(nullptr, 64, 0));
  void* internal = AllocateMemoryInternal(nullptr, 64, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(MemoryBlocksOut(), out + 2);
  ASSERT_EQ(SetAllocFunctions(HookAlloc, HookFree, HookRealloc, HookUsable), 1);
  before = static_cast<uint8_t*>(AllocateMemory(before, 200000, 0));
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(FreeMemory(before), nullptr);
  FreeMemoryInternal(internal);
  EXPECT_EQ(g_allocs + g_reallocs + g_frees, 0) << "a system block reached the application's functions";

  void* theirs = AllocateMemory(nullptr, 32, 0);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(g_allocs, 1);
  EXPECT_EQ(SetAllocFunctions(nullptr, nullptr, nullptr, nullptr), 0);
  theirs = AllocateMemory(theirs, 300000, 0);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(g_reallocs, 1);
  EXPECT_EQ(FreeMemory(theirs), nullptr);
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(MemoryBlocksOut(), out);
}

/* Pages of [p, p + n) in memory: all of them, or the last one. */
bool AllResident(const void* p, size_t n) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  std::vector<unsigned char> in((e - b) / page);
  if (e <= b || mincore(reinterpret_cast<void*>(b), e - b, in.data()) != 0) return false;
  return std::all_of(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; });
}
bool LastResident(const void* p, size_t n) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  unsigned char in = 0;
  return mincore(reinterpret_cast<void*>(e - page), page, &in) == 0 && (in & 1) != 0;
}

/* Whether this system (or the emulator running the test) brings pages in on request. */
bool SystemPopulates() {
#ifdef MADV_POPULATE_WRITE
  const size_t n = 4 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  const bool ok = madvise(m, n, MADV_POPULATE_WRITE) == 0 && AllResident(m, n);
  munmap(m, n);
  return ok;
#else
  return false;
#endif
}

/* A new block the system made is brought in whole, its contents kept; the
 * application's blocks and blocks the library never made are left as they
 * are; nothing is allocated, listed or counted. The blocks stay out until
 * the end, so that each case's block is a new one. */
TEST(Alloc, PrefaultBringsInNewSystemBlocksOnly) {
  if (!SystemPopulates()) GTEST_SKIP() << "the system does not bring pages in on request";
  MemoryReleaseKept(); /* a large block an earlier test released is no new one */
  DebugLevel accounting(OV_DEBUG_MEMORY);
  Hooks hooks;
  enum class Source { Internal, Export, Hooks, Caller };
  struct Case {
    const char* name;
    Source source;
    size_t size; /* 2 MiB: brought in by one call; 12 MiB: shared by the threads */
    bool broughtIn;
  };
  const Case cases[] = {
      {"a work block the system made", Source::Internal, size_t{2} << 20, true},
      {"an output block the system made", Source::Export, size_t{12} << 20, true},
      {"a block of the application's functions", Source::Hooks, size_t{12} << 20, false},
      {"the caller's own block", Source::Caller, size_t{12} << 20, false},
  };
  std::vector<std::pair<void*, Source>> out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t kSize = c.size;
    void* p = nullptr;
    switch (c.source) {
      case Source::Internal: p = AllocateMemoryInternal(nullptr, kSize, 0); break;
      case Source::Export: p = AllocateMemory(nullptr, kSize, 0); break;
      case Source::Hooks:
        ASSERT_EQ(SetAllocFunctions(HookAlloc, HookFree, HookRealloc, HookUsable), 1);
        p = AllocateMemory(nullptr, kSize, 0);
        SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
        break;
      case Source::Caller: p = malloc(kSize); break;
    }
    ASSERT_NE(p, nullptr);
    out.emplace_back(p, c.source);
    ASSERT_FALSE(LastResident(p, kSize)) << "the block is not a new one";
    for (int i = 0; i < 64; ++i) static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(i * 7 + 1);
    const int64_t blocks = MemoryBlocksOut();
    const uint32_t current = MemoryUsage_GetCurrent(), maximum = MemoryUsage_GetMaximum();
    const int allocs = g_allocs;
    MemoryPrefault(p, kSize);
    EXPECT_EQ(AllResident(p, kSize), c.broughtIn);
    EXPECT_EQ(LastResident(p, kSize), c.broughtIn);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<uint8_t*>(p)[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    EXPECT_EQ(MemoryBlocksOut(), blocks);
    EXPECT_EQ(MemoryUsage_GetCurrent(), current);
    EXPECT_EQ(MemoryUsage_GetMaximum(), maximum);
    EXPECT_EQ(g_allocs, allocs);
  }
  MemoryPrefault(nullptr, size_t{12} << 20);  // nothing to do
  for (auto& [p, source] : out) {
    if (source == Source::Caller)
      free(p);
    else
      FreeMemory(p);  // the application's block back to its free function
  }
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
}

/* Whether the system gives huge pages on request. */
bool HugePagesOnRequest() {
  FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (f == nullptr) return false;
  char text[128] = {};
  const bool got = fgets(text, sizeof text, f) != nullptr;
  fclose(f);
  return got && (strstr(text, "[always]") != nullptr || strstr(text, "[madvise]") != nullptr);
}

/* Whether the mapping that holds p is advised for huge pages ("hg" in its
 * VmFlags); false too when no mapping is found. */
bool AdvisedHuge(const void* p) {
  FILE* f = fopen("/proc/self/smaps", "r");
  if (f == nullptr) return false;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  char line[512];
  bool inside = false, advised = false;
  while (fgets(line, sizeof line, f)) {
    unsigned long lo = 0, hi = 0;
    if (!isupper(static_cast<unsigned char>(line[0])) && sscanf(line, "%lx-%lx ", &lo, &hi) == 2) {
      inside = a >= lo && a < hi;
    } else if (inside && strncmp(line, "VmFlags:", 8) == 0) {
      advised = strstr(line, " hg") != nullptr;
      break;
    }
  }
  fclose(f);
  return advised;
}

/* Where the system gives huge pages on request, a new block of the
 * library's from 1 MiB on is asked for in whole huge pages (its usable size
 * reaches a multiple of 2 MiB), and the whole huge pages inside it are
 * advised, so that its first touch takes huge pages there. It is plain
 * malloc's, on no particular bound: blocks aligned to 2 MiB kept glibc's
 * heap from giving memory back. Smaller blocks and zero-filled ones are
 * malloc's and calloc's. */
TEST(Alloc, LargeNewBlocksAreWholeHugePages) {
  if (!HugePagesOnRequest()) GTEST_SKIP() << "the system gives no huge pages on request";
  MemoryReleaseKept();
  constexpr size_t kHuge = size_t{2} << 20;
  /* the advice is seen only where the kernel shows it (an emulator may not) */
  bool adviceShows = false;
  if (void* m = mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      m != MAP_FAILED) {
    adviceShows = madvise(m, 2 * kHuge, MADV_HUGEPAGE) == 0 && AdvisedHuge(m);
    munmap(m, 2 * kHuge);
  }
  struct Case {
    size_t size;
    uint16_t flags;
    bool whole;
  };
  const Case cases[] = {
      {(size_t{1} << 20) - 1, 0, false}, {size_t{1} << 20, 0, true},           {(size_t{3} << 19) + 5, 0, true},
      {kHuge, 0, true},                 {(size_t{10} << 20) + 1, 0, true},     {size_t{10} << 20, OV_ALLOC_ZEROFILL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, flags " << c.flags);
    auto* p = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(c.size), c.flags));
    ASSERT_NE(p, nullptr);
    if (c.whole) {
      EXPECT_GE(malloc_usable_size(p), (c.size + kHuge - 1) / kHuge * kHuge);
      /* the first whole huge page inside the block, when it holds one
       * with another after it */
      const uintptr_t bound = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
      if (adviceShows && bound + 2 * kHuge <= reinterpret_cast<uintptr_t>(p) + c.size) {
        EXPECT_TRUE(AdvisedHuge(reinterpret_cast<void*>(bound)));
      }
    }
    if (c.flags & OV_ALLOC_ZEROFILL) {
      for (size_t i = 0; i < c.size; i += 4093) ASSERT_EQ(p[i], 0) << i;
    }
    memset(p, 0x33, c.size);
    MemoryPrefault(p, c.size);
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[c.size - 1], 0x33);
    FreeMemoryInternal(p);
    MemoryReleaseKept();
  }
}

TEST(Alloc, IncompleteHooksRefuseAndFreeNothing) {
  Hooks hooks;
  void* own = malloc(16);
  EXPECT_EQ(SetAllocFunctions(HookAlloc, HookFree, nullptr, HookUsable), 0);
  EXPECT_EQ(AllocateMemory(nullptr, 16, 0), nullptr);
  EXPECT_EQ(FreeMemory(own), nullptr);
  EXPECT_EQ(g_frees, 0);
  SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
  free(own);
}

TEST(Alloc, MemoryAllocationTestByLevel) {
  uint8_t buffer[10];
  memset(buffer, 7, sizeof buffer);
  for (uint32_t level : {0u, 5u, 0x80000005u, 6u, 9u, 0x40000009u}) {
    DebugLevel set(level);
    long status = 99;
    EXPECT_EQ(MemoryAllocationTest(buffer, 1, 10, &status), 0) << level;
    EXPECT_EQ(status, 0) << level;
    EXPECT_EQ(MemoryAllocationTest(nullptr, 1, 10, nullptr), 0);
    EXPECT_EQ(MemoryAllocationTest(buffer, 0, 10, nullptr), 0);
    EXPECT_EQ(MemoryAllocationTest(buffer, -1, 10, nullptr), 0);
  }
  for (uint8_t v : buffer) EXPECT_EQ(v, 7);  // the probe writes back what it read
}

TEST(Alloc, MemoryAllocationTestReportsAFailedProbe) {
  Hooks hooks;
  DebugLevel set(6);
  SetAllocFunctions(+[](size_t) -> void* { return nullptr; }, HookFree, HookRealloc, HookUsable);
  long status = 0;
  EXPECT_EQ(MemoryAllocationTest(nullptr, 0, 0, &status), -4004);
  EXPECT_EQ(status, -1011);
}

TEST(Alloc, OwnerFreesOnEveryPath) {
  DebugLevel on(OV_DEBUG_MEMORY);
  {
    OvBuffer<uint32_t> words = OvAlloc<uint32_t>(256);
    ASSERT_TRUE(words);
    EXPECT_EQ(words.get()[255], 0u);
    EXPECT_EQ(MemoryUsage_GetCurrent(), 1024u + 24u);
  }
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
  EXPECT_FALSE(OvAlloc<uint64_t>(UINT64_C(1) << 31));
}

// Every block goes back to the allocator that made it, whichever release or
// growth it reaches: the application's functions see their own blocks only,
// each released once, and the system never gets one of them.
TEST(Alloc, EveryBlockGoesBackToItsMaker) {
  DebugLevel on(OV_DEBUG_MEMORY | 6);
  {
    BookedHooks hooks;
    {
      OvBuffer<uint32_t> owned = OvAlloc<uint32_t>(100);
      ASSERT_TRUE(owned);
    }
    void* a = AllocateMemory(nullptr, 40, 0);
    FreeMemoryInternal(a);  // the internal release of an AllocateMemory block
    void* b = AllocateMemory(nullptr, 40, 0);
    b = AllocateMemoryInternal(b, 4000, 0);  // internal growth of it
    ASSERT_NE(b, nullptr);
    FreeMemoryInternal(b);
    void* sys = AllocateMemoryInternal(nullptr, 64, 0);  // a system block handed out
    FreeMemory(sys);
    sys = AllocateMemoryInternal(nullptr, 64, 0);
    sys = AllocateMemory(sys, 100000, 0);  // grown as an output, still the system's
    ASSERT_NE(sys, nullptr);
    FreeMemory(sys);
    {
      OvBuffer<uint8_t> internal(static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, 32, 0)));
    }
    void* own = BooksAlloc(48);  // the application's own output buffer
    own = AllocateMemory(own, 16, 0);
    FreeMemory(own);
    void* given = BooksAlloc(48);  // given and never grown by the library
    FreeMemory(given);
    long status = 1;
    EXPECT_EQ(MemoryAllocationTest(nullptr, 0, 0, &status), 0);  // its probe
    EXPECT_EQ(g_books.strangers, 0);
    EXPECT_TRUE(g_books.live.empty());
    EXPECT_EQ(g_books.allocs, g_books.frees);
    EXPECT_GE(g_books.allocs, 7);
  }
  EXPECT_EQ(MemoryUsage_GetCurrent(), 0u);
}

/* The last large block released serves the next request it holds (at most
 * twice as large, without zero fill): the same address comes back, with
 * what the block held. Smaller requests, zero-filled ones and requests it
 * is too small or too large for get a block of their own; the application's
 * blocks and blocks the library never made are never kept. */
TEST(Alloc, LastLargeBlockReleasedServesTheNextRequest) {
  MemoryReleaseKept();
  constexpr size_t kMiB = size_t{1} << 20;
  enum class Kept { Taken, Stays, Freed };
  /* The next request, against the usable size of the kept block (a large
   * block reaches to the end of its last huge page, or of its mapping). */
  struct Case {
    const char* name;
    size_t (*next)(size_t kept);
    uint16_t flags;
    Kept kept;
  };
  const Case cases[] = {
      {"the same size", [](size_t) { return 10 * kMiB; }, 0, Kept::Taken},
      {"a little smaller", [](size_t) { return 10 * kMiB - 4096; }, 0, Kept::Taken},
      {"the whole block", [](size_t k) { return k; }, 0, Kept::Taken},
      {"half the size", [](size_t k) { return k / 2 + 4096; }, 0, Kept::Taken},
      {"under half the size", [](size_t k) { return k / 2 - 4096; }, 0, Kept::Freed},
      {"larger", [](size_t k) { return k + 1; }, 0, Kept::Freed},
      {"zero-filled", [](size_t) { return 10 * kMiB; }, OV_ALLOC_ZEROFILL, Kept::Stays},
      {"a small block", [](size_t) { return size_t{64 * 1024}; }, 0, Kept::Stays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* a = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, 10 * kMiB, 0));
    ASSERT_NE(a, nullptr);
    memset(a, 0x5a, 10 * kMiB);
    const int64_t out = MemoryBlocksOut();
    FreeMemoryInternal(a);
    EXPECT_EQ(MemoryBlocksOut(), out - 1) << "a kept block is not out";
    const size_t kept = MemoryKeptSize();
    EXPECT_GE(kept, 10 * kMiB);
    const size_t next = c.next(kept);
    auto* b = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(next), c.flags));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(MemoryLookUp(b, nullptr)) << "a block handed out is listed";
    EXPECT_EQ(MemoryKeptSize() != 0, c.kept == Kept::Stays);
    if (c.kept == Kept::Taken) {
      EXPECT_EQ(b, a);
      EXPECT_EQ(b[std::min(next, 10 * kMiB) - 1], 0x5a) << "the kept block comes back as it was";
    }
    if (c.kept == Kept::Stays) {
      EXPECT_NE(b, a);
    }
    if (c.kept == Kept::Freed) {
      EXPECT_FALSE(b == a && malloc_usable_size(b) == kept) << "the kept block was handed out";
    }
    if (c.flags & OV_ALLOC_ZEROFILL) {
      for (size_t i = 0; i < next; i += 4093) ASSERT_EQ(b[i], 0) << i;
    }
    memset(b, 1, next);
    FreeMemoryInternal(b);
    MemoryReleaseKept();
    EXPECT_EQ(MemoryKeptSize(), 0u);
  }
  /* Not kept: the application's functions' block, the caller's own. A
   * block of the library's is kept first; either one kept instead would
   * have freed it and come back in its place. */
  Hooks hooks;
  for (const bool functions : {true, false}) {
    SCOPED_TRACE(functions ? "the application's functions' block" : "the caller's own block");
    void* other = nullptr;
    if (functions) {
      ASSERT_EQ(SetAllocFunctions(HookAlloc, HookFree, HookRealloc, HookUsable), 1);
      other = AllocateMemory(nullptr, 8 * kMiB, 0);
      SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
    } else {
      other = malloc(8 * kMiB);
    }
    ASSERT_NE(other, nullptr);
    void* kept = AllocateMemoryInternal(nullptr, 8 * kMiB, 0);
    ASSERT_NE(kept, nullptr);
    FreeMemoryInternal(kept);
    const size_t keptSize = MemoryKeptSize();
    const int frees = g_frees;
    FreeMemory(other);
    EXPECT_EQ(g_frees, frees + (functions ? 1 : 0)) << "the block went back to the functions that made it";
    EXPECT_EQ(MemoryKeptSize(), keptSize);
    void* next = AllocateMemoryInternal(nullptr, 8 * kMiB, 0);
    EXPECT_EQ(next, kept);
    FreeMemoryInternal(next);
    MemoryReleaseKept();
  }
}

/* Threads that take and release large blocks at once never share one: each
 * finds its own pattern whole before it lets its block go. */
TEST(Alloc, KeptBlockGoesToOneTakerAtATime) {
  MemoryReleaseKept();
  constexpr uint32_t kSize = uint32_t{5} << 20;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 40; ++i) {
        auto* p = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, kSize, 0));
        if (p == nullptr) {
          ++bad;
          return;
        }
        const uint8_t mark = static_cast<uint8_t>(t * 50 + i);
        for (uint32_t k = 0; k < kSize; k += 512) p[k] = mark;
        std::this_thread::yield();
        for (uint32_t k = 0; k < kSize; k += 512)
          if (p[k] != mark) {
            ++bad;
            break;
          }
        FreeMemoryInternal(p);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  MemoryReleaseKept();
}

/* A second release of a block that the first release kept is refused at
 * that call (and logged): the slot still holds the block, and the next
 * request gets it whole. A block of the caller's own that was never the
 * library's is still released, and so is a second block released twice
 * apart from the slot's (the system's allocator then sees it, as before). */
TEST(Alloc, SecondReleaseOfTheKeptBlockIsRefused) {
  DebugLevel level(0x3u);
  MemoryReleaseKept();
  constexpr uint32_t kSize = uint32_t{8} << 20;
  auto* p = static_cast<uint8_t*>(AllocateMemory(nullptr, kSize, 0));
  ASSERT_NE(p, nullptr);
  memset(p, 0x6b, kSize);
  EXPECT_EQ(FreeMemory(p), nullptr);
  const size_t kept = MemoryKeptSize();
  ASSERT_NE(kept, 0u);
  const int64_t out = MemoryBlocksOut();
  EXPECT_EQ(FreeMemory(p), nullptr) << "refused, not freed";
  EXPECT_EQ(MemoryKeptSize(), kept);
  EXPECT_EQ(MemoryBlocksOut(), out);
  EXPECT_NE(ov_test::ReadFile(level.folder.File("DebugLog.Log")).find("The block was released before"),
            std::string::npos);
  auto* again = static_cast<uint8_t*>(AllocateMemory(nullptr, kSize, 0));
  EXPECT_EQ(again, p);
  EXPECT_EQ(again[kSize - 1], 0x6b);
  FreeMemory(again);
  MemoryReleaseKept();
  /* the caller's own blocks, small and large, go to the system */
  for (size_t n : {size_t{64}, size_t{8} << 20}) {
    void* own = malloc(n);
    ASSERT_NE(own, nullptr);
    memset(own, 1, n);
    EXPECT_EQ(FreeMemory(own), nullptr);
  }
  EXPECT_EQ(MemoryKeptSize(), 0u) << "the caller's block is not kept";
}


/* Addresses that share one window of the list of blocks out, and the
 * home slot of each. The list never touches what an address points at, so
 * these need not be blocks. */
struct Crowd {
  std::vector<void*> addresses;
  std::vector<int> homes;
};
Crowd CrowdOfOneWindow(uintptr_t base, size_t n) {
  Crowd crowd;
  const ovmemlist::Window* window = ovmemlist::PlaceOf(reinterpret_cast<void*>(base)).window;
  for (uintptr_t a = base; crowd.addresses.size() < n; a += 16) {
    const ovmemlist::Place place = ovmemlist::PlaceOf(reinterpret_cast<void*>(a));
    if (place.window != window) continue;
    crowd.addresses.push_back(reinterpret_cast<void*>(a));
    crowd.homes.push_back(place.home);
  }
  return crowd;
}

void NeverCalledFree(void*) { ADD_FAILURE() << "a listed address was released"; }
void* NeverCalledRealloc(void*, size_t) { return nullptr; }
size_t NeverCalledUsable(void*) { return 0; }
const MemoryMaker kFakeMaker{NeverCalledFree, NeverCalledRealloc, NeverCalledUsable};

/* A crowded window: more addresses than slots (the rest in the overflow
 * list), addresses away from their home, and an address entered again
 * while its old entry is away from home (a block released behind the
 * library's back, made again by the system): every address keeps one entry
 * with its last maker, and all leave the list. */
TEST(Alloc, ListKeepsOneEntryPerAddressInACrowdedWindow) {
  const int64_t before = MemoryBlocksOut();
  const Crowd crowd = CrowdOfOneWindow(UINT64_C(0x6f0000000000), 12);
  /* b and a share a home: b in it, a away from it */
  size_t ia = 0, ib = 1;
  for (bool found = false; !found && ib < crowd.addresses.size(); ++ib)
    for (ia = 0; ia < ib && !found; ++ia) found = crowd.homes[ia] == crowd.homes[ib];
  --ib, --ia;
  ASSERT_EQ(crowd.homes[ia], crowd.homes[ib]) << "twelve addresses of seven homes share one";
  void* const a = crowd.addresses[ia];
  void* const b = crowd.addresses[ib];
  MemoryEnter(b, MemoryMaker{});
  MemoryEnter(a, kFakeMaker);
  MemoryMaker maker{};
  ASSERT_TRUE(MemoryLookUp(a, &maker));
  EXPECT_EQ(maker.pFree, &NeverCalledFree);
  /* b goes, its home is free; a comes again as the system's */
  ASSERT_TRUE(MemoryTake(b, nullptr));
  MemoryEnter(a, MemoryMaker{});
  EXPECT_EQ(MemoryBlocksOut(), before + 1) << "one entry for a";
  ASSERT_TRUE(MemoryTake(a, &maker));
  EXPECT_EQ(maker.pFree, nullptr) << "the last maker of a";
  EXPECT_FALSE(MemoryLookUp(a, nullptr)) << "no old entry of a is left";
  EXPECT_EQ(MemoryBlocksOut(), before);

  /* every address, makers alternating, the window full and the overflow in use */
  for (size_t i = 0; i < crowd.addresses.size(); ++i) MemoryEnter(crowd.addresses[i], i & 1 ? kFakeMaker : MemoryMaker{});
  EXPECT_EQ(MemoryBlocksOut(), before + static_cast<int64_t>(crowd.addresses.size()));
  for (size_t i = 0; i < crowd.addresses.size(); ++i) MemoryEnter(crowd.addresses[i], i & 1 ? MemoryMaker{} : kFakeMaker);
  EXPECT_EQ(MemoryBlocksOut(), before + static_cast<int64_t>(crowd.addresses.size())) << "entered again, not twice";
  for (size_t i = 0; i < crowd.addresses.size(); ++i) {
    ASSERT_TRUE(MemoryTake(crowd.addresses[i], &maker)) << i;
    EXPECT_EQ(maker.pFree, i & 1 ? nullptr : &NeverCalledFree) << i;
    EXPECT_FALSE(MemoryLookUp(crowd.addresses[i], nullptr)) << i;
  }
  EXPECT_EQ(MemoryBlocksOut(), before);
}

/* Threads entering, looking up and taking out addresses of a few crowded
 * windows at once: no entry is lost or taken by another, and the list is
 * empty of them at the end. */
TEST(Alloc, ListServesThreadsInCrowdedWindowsAtOnce) {
  const int64_t before = MemoryBlocksOut();
  constexpr int kThreads = 8;
  std::vector<Crowd> crowds;
  for (int w = 0; w < 3; ++w) crowds.push_back(CrowdOfOneWindow(UINT64_C(0x6e0000000000) + (uint64_t(w) << 32), 4 * kThreads));
  std::atomic<int> lost{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20000; ++round) {
        const Crowd& crowd = crowds[round % 3];
        void* mine[4];
        for (int k = 0; k < 4; ++k) {
          mine[k] = crowd.addresses[4 * t + k];
          MemoryEnter(mine[k], (round + k) & 1 ? kFakeMaker : MemoryMaker{});
        }
        for (int k = 0; k < 4; ++k) {
          MemoryMaker maker{};
          if (!MemoryTake(mine[k], &maker) || maker.pFree != ((round + k) & 1 ? &NeverCalledFree : nullptr)) ++lost;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(MemoryBlocksOut(), before);
}

/* Children forked while other threads allocate and release (small blocks,
 * large ones through the slot, the usage list with debug bit 29) find the
 * allocator's locks free: each allocates, releases and exits at once. A
 * child that does not exit within ten seconds is a hang. Left to the builds
 * without the address sanitizer: its own allocator of large blocks takes a
 * spin lock that a fork can leave held in the child (seen there, in
 * malloc under the sanitizer's LargeMmapAllocator). */
TEST(Alloc, ForkWhileOtherThreadsAllocate) {
#ifdef OV_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer's allocator is not safe across a fork of a multi-threaded process";
#endif
  const uint32_t saved = nDebugLevel;
  nDebugLevel = OV_DEBUG_MEMORY;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &stop] {
      for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        const uint32_t size = (t & 1) ? (uint32_t{5} << 20) + (i & 7) * 4096 : 64 + (i & 255);
        void* p = AllocateMemoryInternal(nullptr, size, 0);
        if (p) static_cast<volatile uint8_t*>(p)[0] = 1;
        p = AllocateMemory(p, size + 100, 0);
        FreeMemoryBlock(p);
      }
    });
  int hung = 0, failed = 0;
  constexpr int kForks = 150;
  for (int k = 0; k < kForks; ++k) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      void* a = AllocateMemory(nullptr, 100, 0);
      void* b = AllocateMemoryInternal(nullptr, uint32_t{6} << 20, 0);
      FreeMemoryBlock(a);
      FreeMemoryBlock(b);
      MemoryReleaseKept();
      _exit(a != nullptr && b != nullptr && MemoryUsage_GetCurrent() < (uint32_t{1} << 30) ? 0 : 3);
    }
    int status = 0;
    pid_t got = 0;
    for (int waited = 0; waited < 10000 && (got = waitpid(pid, &status, WNOHANG)) == 0; ++waited) usleep(1000);
    if (got == 0) {
      ++hung;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break; /* one is enough */
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (auto& th : threads) th.join();
  nDebugLevel = saved;
  MemoryUsage_Clear();
  MemoryReleaseKept();
  EXPECT_EQ(hung, 0) << "children hung of " << kForks;
  EXPECT_EQ(failed, 0);
}

#ifdef OV_TEST_ASAN
/* A kept block is unaddressable: a use after its release is still caught. */
TEST(AllocDeathTest, UseOfAKeptBlockIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        MemoryReleaseKept();
        auto* p = static_cast<volatile uint8_t*>(AllocateMemoryInternal(nullptr, uint32_t{8} << 20, 0));
        FreeMemoryInternal(const_cast<uint8_t*>(p));
        p[100] = 1;
      },
      "use-after-poison");
}
#endif

}  // namespace
