/*
 * memory_system.cpp - the system allocator's side of the one allocator
 *
 * AllocateMemoryInternal and FreeMemoryInternal sit in an object file of their
 * own (with MemoryPrefault, the other piece that knows the system's pages): AllocateMemory and FreeMemoryBlock (memory.cpp) reach them by a real
 * call, never an inlined copy, so a program that wraps these two at link time
 * (the refused-allocation tests) sees every request and release of the
 * library, at every optimisation level and with any linker.
 */
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define OV_KEPT_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OV_KEPT_POISON 1
#endif
#endif
#ifdef OV_KEPT_POISON
#include <sanitizer/asan_interface.h>
#endif

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/memory_list.h"
#include "frame/team.h"

namespace {

constexpr uintptr_t kHugeSpan = uintptr_t{2} << 20; /* a huge page */

/* The whole huge pages of a block that LargePages advises: false (and an
 * empty range) for a block it leaves alone. A block on a huge-page bound
 * (NewBlock's) is advised whole; another from two huge pages on. */
bool AdvisedRange(uintptr_t block, uint64_t size, uintptr_t* pBegin, uintptr_t* pEnd) {
  *pBegin = *pEnd = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const bool onBound = (block & (kHugeSpan - 1)) == 0;
  if (size < (onBound ? kHugeSpan : 2 * kHugeSpan)) return false;
  *pBegin = (block + kHugeSpan - 1) & ~(kHugeSpan - 1);
  *pEnd = std::max(*pBegin, (block + size) & ~(kHugeSpan - 1));
  return *pEnd > *pBegin;
#else
  (void)block;
  (void)size;
  return false;
#endif
}

/* Pages are large blocks (a 600 dpi colour page is 100 MiB): where the
 * system backs memory with huge pages on request, such a block asks for
 * them, so that its first touch takes one fault per 2 MiB instead of one
 * per 4 KiB. The contents are the same either way. The advice covers the
 * block's usable bytes (a NewBlock block reaches its last huge page's end). */
void LargePages(void* block, uint64_t ulSize) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (ulSize < kHugeSpan) return; /* the advice starts at two huge pages (one on a bound) */
  uintptr_t begin = 0, end = 0;
  if (AdvisedRange(reinterpret_cast<uintptr_t>(block), malloc_usable_size(block), &begin, &end))
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)ulSize;
#endif
}

/* Whether the system gives huge pages on request (transparent huge pages
 * "always" or "madvise"), read at the first large block. No guarded static:
 * a fork while another thread held its guard left the child waiting for
 * that thread for ever. Two threads that read it at once find the same. */
bool HugePagesOnRequest() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  static std::atomic<int> known{0}; /* 0 not read yet, 1 on, 2 off */
  int on = known.load(std::memory_order_relaxed);
  if (on == 0) {
    on = 2;
    const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      char text[128] = {};
      const ssize_t n = read(fd, text, sizeof text - 1);
      close(fd);
      if (n > 0 && (std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr)) on = 1;
    }
    known.store(on, std::memory_order_relaxed);
  }
  return on == 1;
#else
  return false;
#endif
}

/* A new block of the system's for a request without zero fill. From 1 MiB
 * on, where huge pages come on request, it is asked for in whole huge
 * pages: the sizes of a run of pages then repeat exactly, so a block
 * freed by one page serves the next page's request as it is, and the
 * advice (LargePages) covers all but the block's first and last part
 * page. It comes from plain malloc, not on a huge-page bound: blocks that
 * glibc had to align sat in its heap among smaller ones and kept it from
 * giving freed memory back (a run of mixed gray and colour pages held
 * twice its memory resident in one run of five); a malloc block of this
 * size is a mapping of its own, unmapped when it is freed. The bytes past
 * the request are never touched by the library. */
constexpr uint64_t kOnBoundMin = uint64_t{1} << 20;
void* NewBlock(uint32_t ulSize) {
  if (ulSize >= kOnBoundMin && HugePagesOnRequest()) {
    const uint64_t whole = (uint64_t{ulSize} + kHugeSpan - 1) & ~uint64_t{kHugeSpan - 1};
    if (whole <= UINT32_MAX)
      if (void* p = malloc(static_cast<size_t>(whole))) return p;
  }
  return malloc(ulSize);
}

/* Blocks below this are brought in by a single call, as one thread would
 * fault them; from it on, each thread of the team takes a share. */
constexpr uint64_t kPrefaultMin = uint64_t{1} << 20;
constexpr uint64_t kPrefaultShared = uint64_t{8} << 20;

void Populate(uintptr_t begin, uintptr_t end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/* A huge page the system fills in more than this came from memory its
 * host had taken back: a virtual machine gives free 2 MiB blocks back to
 * its host, and the host then faults each 4 KiB of them in again, some
 * fifty times slower than a huge page from memory in use (about 7 ms
 * against 0.15 ms measured), and five times slower than the same 2 MiB in
 * small pages. A fresh process meets such memory for its first large
 * blocks; the blocks of later pages reuse what the earlier ones freed. */
constexpr int64_t kSlowHugeNs = 1000000;

/* Brings in [begin, end) of a block whose huge-page advice covers
 * [hugeBegin, hugeEnd): small pages before and after it, the advised part
 * one huge page at a time. A slow huge page costs as much as five in small
 * pages, so the advice is withdrawn from the rest (which comes in as small
 * pages) once slow ones are more than a quarter of those so far, counted
 * as if two fast ones had come first: the first one slow, two of the first
 * three, and so on. A slow one now and then among fast ones keeps the
 * advice (memory freed by the page before is fast). The contents are zero
 * either way; only the time differs. */
void PopulateAdvised(uintptr_t begin, uintptr_t end, uintptr_t hugeBegin, uintptr_t hugeEnd) {
  const uintptr_t a = std::clamp(hugeBegin, begin, end);
  const uintptr_t b = std::clamp(hugeEnd, a, end);
  Populate(begin, a);
  int done = 0, slow = 0;
  for (uintptr_t p = a; p < b; p += kHugeSpan) {
    const uintptr_t q = std::min(b, p + kHugeSpan);
    const int64_t t0 = NowNs();
    Populate(p, q);
    ++done;
    if (NowNs() - t0 > kSlowHugeNs) ++slow;
    if (q < b && 4 * slow > done + 2) {
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
      madvise(reinterpret_cast<void*>(q), b - q, MADV_NOHUGEPAGE);
#endif
      Populate(q, b);
      break;
    }
  }
  Populate(b, end);
}

/* The last large block released, kept for the next request it fits: an
 * application that scans page after page frees each page's block and asks
 * for one of about the same size for the next. Given back, such a block
 * goes back to the system as a mapping of its own (above the allocator's
 * mapping limit, or on the first pages) and the next page's block is
 * faulted in afresh; kept, the next page reuses pages already in memory.
 * One block at most, only one the system allocator made for the library
 * (listed, no application functions), freed at every termination
 * (MemoryReleaseKept) or when a large request it does not fit comes.
 * While kept, an address-sanitized build marks it unaddressable, so a use
 * after release is still caught. */
constexpr uint64_t kKeepMin = uint64_t{4} << 20;
std::atomic<void*> g_kept{nullptr};
std::atomic<size_t> g_keptSize{0};
/* Off from the last termination to the next initialisation: what the
 * application releases after it is not held for a page that will not come. */
std::atomic<bool> g_keepOn{true};
/* Pages ended (MemoryPageDone), and how many had when the kept block came. */
std::atomic<uint64_t> g_pagesDone{0};
std::atomic<uint64_t> g_keptAtPage{0};

void KeptPoison(void* p, size_t n, bool poison) {
#ifdef OV_KEPT_POISON
  if (poison) {
    ASAN_POISON_MEMORY_REGION(p, n);
  } else {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
  }
#else
  (void)p;
  (void)n;
  (void)poison;
#endif
}

/* Puts p (n usable bytes; null, 0 for none) in the slot and returns what
 * it held, made addressable again. */
void* ExchangeKept(void* p, size_t n, size_t* pOldSize) {
  if (p != nullptr) KeptPoison(p, n, true);
  /* one exchange, no lock: a fork never finds the slot held */
  void* old = g_kept.exchange(p, std::memory_order_acq_rel);
  g_keptSize.store(p != nullptr ? n : 0, std::memory_order_relaxed);
  *pOldSize = old != nullptr ? malloc_usable_size(old) : 0;
  if (old != nullptr) KeptPoison(old, *pOldSize, false);
  return old;
}

/* The kept block when it holds ulSize and is at most twice as large; a
 * kept block too small or too large is freed (null returned). */
void* TakeKept(uint32_t ulSize) {
  size_t n = 0;
  void* p = ExchangeKept(nullptr, 0, &n);
  if (p == nullptr) return nullptr;
  if (n >= ulSize && n / 2 <= ulSize) return p;
  free(p);
  return nullptr;
}

/* A block kept when the library is unloaded (or the process ends) goes
 * back then: one released after the last termination is not lost. */
struct KeptAtUnload {
  ~KeptAtUnload() { MemoryReleaseKept(); }
} g_keptAtUnload;

/* Keeps a released block of the system's; false when it is not kept. */
bool Keep(void* pBlock) {
  if (!g_keepOn.load(std::memory_order_relaxed)) return false;
  const size_t n = malloc_usable_size(pBlock);
  if (n < kKeepMin) return false;
  size_t oldSize = 0;
  g_keptAtPage.store(g_pagesDone.load(std::memory_order_relaxed), std::memory_order_relaxed);
  free(ExchangeKept(pBlock, n, &oldSize));
  return true;
}

}  // namespace

void MemoryPrefault(void* pBlock, uint64_t ulSize) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (pBlock == nullptr || ulSize < kPrefaultMin) return;
  MemoryMaker maker{};
  if (!MemoryLookUp(pBlock, &maker) || maker.pFree != nullptr) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(pBlock) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(pBlock) + ulSize) & ~(page - 1);
  if (end <= begin) return;
  /* A block taken again from the heap is in memory already: its last page
   * tells (a new mapping has only the allocator's header page in). */
  unsigned char resident = 0;
  if (mincore(reinterpret_cast<void*>(end - page), page, &resident) != 0 || (resident & 1) != 0) return;
  const int threads = OvWholeTeam();
  if (threads < 2 || ulSize < kPrefaultShared) {
    /* the part AllocateMemoryInternal advised for huge pages (LargePages) */
    uintptr_t hugeBegin = 0, hugeEnd = 0;
    AdvisedRange(reinterpret_cast<uintptr_t>(pBlock), malloc_usable_size(pBlock), &hugeBegin, &hugeEnd);
    PopulateAdvised(begin, end, hugeBegin, hugeEnd);
    return;
  }
  /* The block goes in 2 MiB pieces, on huge-page bounds so that no huge
   * page is split, to whichever thread of the team is free. The team keeps
   * the advice throughout: slow huge pages come in side by side, while
   * small pages on many threads wait on each other in the kernel. */
  const uintptr_t base = begin & ~(kHugeSpan - 1);
  const int pieces = static_cast<int>((end - base + kHugeSpan - 1) / kHugeSpan);
  OvParallelForTeam(threads, 0, pieces, 1, [&](int i) {
    const uintptr_t a = std::max(begin, base + static_cast<uintptr_t>(i) * kHugeSpan);
    const uintptr_t b = std::min(end, base + static_cast<uintptr_t>(i + 1) * kHugeSpan);
    Populate(a, b);
  });
#else
  (void)pBlock;
  (void)ulSize;
#endif
}

/* The system's own maker, for the list. */
constexpr MemoryMaker kSystem{};

/* MemoryAccount does nothing while no debug bit is set: the common call
 * goes without it. */
inline void* Accounted(void* pPrev, void* pResult, uint32_t ulSize) {
  return nDebugLevel != 0 ? MemoryAccount(pPrev, pResult, ulSize) : pResult;
}

/* A new block of less than this is a plain malloc or calloc, well below the
 * kept size: it is listed as such, and its release needs no size. */
constexpr uint64_t kSmallMax = kOnBoundMin;
static_assert(kSmallMax + (uint64_t{1} << 16) < kKeepMin, "a small block is never kept");

/* AllocateMemoryInternal past its common case, a new small block. */
[[gnu::noinline]] static void* AllocateRest(void* pPrev, uint32_t ulSize, uint16_t wFlags) {
  if (pPrev == nullptr) {
    /* A zero-filled request takes a new block: the system's are zero
     * already, and untouched pages cost nothing. */
    void* result = ulSize >= kKeepMin && !(wFlags & OV_ALLOC_ZEROFILL) ? TakeKept(ulSize) : nullptr;
    if (result) {
      ovmemlist::EnterListed(result, kSystem);
      return Accounted(pPrev, result, ulSize);
    }
    result = (wFlags & OV_ALLOC_ZEROFILL) ? calloc(1, ulSize) : NewBlock(ulSize);
    if (!result) {
      OV_LOG(0x80000009, "Output pointer=%p\n", result);
      return nullptr;
    }
    LargePages(result, ulSize);
    ovmemlist::EnterListed(result, kSystem, ulSize < kSmallMax ? ovmemlist::kSmallSystem : 0);
    return Accounted(pPrev, result, ulSize);
  }
  MemoryMaker maker{};
  const bool listed = ovmemlist::FindListed(pPrev, &maker, false);
  /* A block the application's functions made grows through those. */
  if (listed && maker.pFree) return MemoryGrowThrough(pPrev, maker, ulSize, wFlags);
  void* result;
  if (malloc_usable_size(pPrev) >= ulSize) {
    result = pPrev;
  } else {
    /* Out of the list before realloc may free the address (another thread
     * could be given it and list it at once); back in at the block's
     * address afterwards. The caller's own block stays unlisted. */
    if (listed) ovmemlist::FindListed(pPrev, nullptr, true);
    result = realloc(pPrev, ulSize);
    if (!result) {
      if (listed) ovmemlist::EnterListed(pPrev, kSystem);
      OV_LOG(0x80000009, "Output pointer=%p\n", result);
      return nullptr;
    }
    LargePages(result, ulSize);
    if (listed) ovmemlist::EnterListed(result, kSystem);
  }
  if (wFlags & OV_ALLOC_ZEROFILL) memset(result, 0, ulSize);
  return Accounted(pPrev, result, ulSize);
}

void* AllocateMemoryInternal(void* pPrev, uint32_t ulSize, uint16_t wFlags) {
  if (pPrev == nullptr && ulSize < kSmallMax && !(wFlags & OV_ALLOC_ZEROFILL)) {
    void* result = malloc(ulSize);
    if (!result) {
      OV_LOG(0x80000009, "Output pointer=%p\n", result);
      return nullptr;
    }
    ovmemlist::EnterListed(result, kSystem, ovmemlist::kSmallSystem);
    return Accounted(pPrev, result, ulSize);
  }
  return AllocateRest(pPrev, ulSize, wFlags);
}

/* FreeMemoryInternal past its common case: a block of the application's
 * functions, one to keep, one not listed, usage accounting. */
[[gnu::noinline]] static void FreeRest(void* pBlock, bool listed, const MemoryMaker& maker) {
  if (!listed && pBlock == g_kept.load(std::memory_order_acquire)) {
    /* released before and kept since: a second release of one block,
     * refused here rather than freed under the slot */
    OV_LOG(0x80000001, "Error!!The block was released before: pBlock=%p\n", pBlock);
    return;
  }
  if (maker.pFree != nullptr) {
    MemoryReleaseThrough(pBlock, maker);
  } else if (listed && Keep(pBlock)) {
    if (nDebugLevel & OV_DEBUG_MEMORY) MemoryUsage_Remove(pBlock);
  } else {
    /* the system's block (or one the library did not make): as
     * MemoryReleaseThrough does it, without the call */
    if (nDebugLevel & OV_DEBUG_MEMORY) MemoryUsage_Remove(pBlock);
    free(pBlock);
  }
}

void* FreeMemoryInternal(void* pBlock) {
  if (pBlock == nullptr) return nullptr;
  MemoryMaker maker{};
  uintptr_t tag = 0;
  const bool listed = ovmemlist::FindListed(pBlock, &maker, true, &tag);
  /* the common case: a listed system block below the kept size, no usage
   * accounting */
  if (listed && tag == ovmemlist::kSmallSystem && !(nDebugLevel & OV_DEBUG_MEMORY)) {
    free(pBlock);
    return nullptr;
  }
  FreeRest(pBlock, listed, maker);
  return nullptr;
}

void MemoryGiveBack(void* pBlock) {
  if (pBlock == nullptr) return;
  MemoryMaker maker{};
  if (!MemoryTake(pBlock, &maker)) {
    FreeMemoryInternal(pBlock);
    return;
  }
  MemoryReleaseThrough(pBlock, maker);
}

size_t MemoryKeptSize() { return g_kept.load(std::memory_order_acquire) != nullptr ? g_keptSize.load() : 0; }

void MemoryReleaseKept() {
  size_t n = 0;
  free(ExchangeKept(nullptr, 0, &n));
}

void MemoryPageDone() {
  const uint64_t done = g_pagesDone.fetch_add(1, std::memory_order_relaxed) + 1;
  if (g_kept.load(std::memory_order_acquire) != nullptr && done - g_keptAtPage.load(std::memory_order_relaxed) >= 2)
    MemoryReleaseKept();
}

void MemoryKeepLarge(bool on) {
  g_keepOn.store(on, std::memory_order_relaxed);
  if (!on) MemoryReleaseKept();
}
