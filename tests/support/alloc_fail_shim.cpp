/*
 * alloc_fail_shim.cpp - the counter behind alloc_fail_shim.h
 *
 * The wrapped functions pass every request on to the real one unless it is
 * the one to fail. The replaced operator new and delete are malloc and free
 * (aligned forms: aligned_alloc), so every block of the process has one
 * maker, whatever the sanitizer's allocator is.
 *
 * The blocks out are followed in a table of addresses in static storage
 * (nothing here may allocate): 64 shards, each an open-addressed table
 * under its own lock, deletion by backward shift so that no tombstones pile
 * up over a sweep of thousands of pages. A free of a block the shim did not
 * make (the C library's own, from strdup say) finds nothing and changes
 * nothing.
 */
#include "support/alloc_fail_shim.h"

#include <execinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t m);
void* __real_realloc(void* p, size_t n);
int __real_posix_memalign(void** pp, size_t align, size_t n);
void* __real_aligned_alloc(size_t align, size_t n);
void __real_free(void* p);
}

namespace {

std::atomic<long> g_seen{0};
std::atomic<long> g_target{0};
std::atomic<long> g_failed{0};
std::atomic<size_t> g_minSize{0};
thread_local bool t_paused = false;

/* The table of blocks out. */
constexpr int kShards = 64;
constexpr size_t kSlots = size_t(1) << 14; /* per shard */
struct Shard {
  std::mutex lock;
  uintptr_t slot[kSlots];
};
Shard g_shards[kShards];
std::atomic<long> g_live{0};
std::atomic<bool> g_overflow{false};

size_t Hash(uintptr_t p) { return static_cast<size_t>((p >> 4) * UINT64_C(0x9E3779B97F4A7C15) >> 20); }

void Track(void* block) {
  if (block == nullptr) return;
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  const size_t h = Hash(p);
  Shard& s = g_shards[h % kShards];
  std::lock_guard<std::mutex> hold(s.lock);
  size_t i = (h / kShards) % kSlots;
  for (size_t probes = 0; probes < kSlots / 2; ++probes, i = (i + 1) % kSlots) {
    if (s.slot[i] == 0) {
      s.slot[i] = p;
      g_live.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  g_overflow.store(true);
}

void Untrack(void* block) {
  if (block == nullptr) return;
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  const size_t h = Hash(p);
  Shard& s = g_shards[h % kShards];
  std::lock_guard<std::mutex> hold(s.lock);
  size_t i = (h / kShards) % kSlots;
  while (s.slot[i] != p) {
    if (s.slot[i] == 0) return;
    i = (i + 1) % kSlots;
  }
  /* backward shift: a later entry whose home lies at or before the hole moves into it */
  size_t hole = i;
  for (size_t j = (i + 1) % kSlots; s.slot[j] != 0; j = (j + 1) % kSlots) {
    const size_t home = (Hash(s.slot[j]) / kShards) % kSlots;
    const size_t fromHome = (j + kSlots - home) % kSlots, fromHole = (j + kSlots - hole) % kSlots;
    if (fromHome >= fromHole) {
      s.slot[hole] = s.slot[j];
      hole = j;
    }
  }
  s.slot[hole] = 0;
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

void* Made(void* block) {
  Track(block);
  return block;
}

/* Whether this request is the one to fail. */
bool Refuse(size_t n) {
  if (t_paused) return false;
  if (n < g_minSize.load(std::memory_order_relaxed)) return false;
  const long k = g_seen.fetch_add(1, std::memory_order_relaxed) + 1;
  if (k != g_target.load(std::memory_order_relaxed)) return false;
  g_failed.fetch_add(1, std::memory_order_relaxed);
  if (getenv("OV_OOM_BACKTRACE")) {
    void* frames[24];
    const int n = backtrace(frames, 24);
    backtrace_symbols_fd(frames, n, 2);
  }
  return true;
}

void* NewBlock(size_t n) {
  if (Refuse(n)) return nullptr;
  return Made(__real_malloc(n == 0 ? 1 : n));
}

void* NewAligned(size_t n, std::align_val_t a) {
  if (Refuse(n)) return nullptr;
  const size_t align = static_cast<size_t>(a);
  const size_t size = ((n == 0 ? 1 : n) + align - 1) / align * align;
  return Made(__real_aligned_alloc(align, size));
}

}  // namespace

namespace ov_test {

long FailAllocation(long n, size_t minSize) {
  g_target.store(0);
  g_minSize.store(minSize);
  g_failed.store(0);
  const long seen = g_seen.exchange(0);
  g_target.store(n);
  return seen;
}

long AllocationsFailed() { return g_failed.load(); }

void PauseFailures(bool paused) { t_paused = paused; }

long LiveBlocks() { return g_overflow.load() ? -1 : g_live.load(); }

}  // namespace ov_test

extern "C" {
void* __wrap_malloc(size_t n) { return Refuse(n) ? nullptr : Made(__real_malloc(n)); }
void* __wrap_calloc(size_t n, size_t m) {
  const size_t bytes = m != 0 && n > SIZE_MAX / m ? SIZE_MAX : n * m;
  return Refuse(bytes) ? nullptr : Made(__real_calloc(n, m));
}
void* __wrap_realloc(void* p, size_t n) {
  if (n != 0 && Refuse(n)) return nullptr;
  void* moved = __real_realloc(p, n);
  /* a null result of a non-zero size leaves the block where it was */
  if (moved != nullptr || n == 0) {
    Untrack(p);
    Track(moved);
  }
  return moved;
}
int __wrap_posix_memalign(void** pp, size_t align, size_t n) {
  if (Refuse(n)) return ENOMEM;
  const int e = __real_posix_memalign(pp, align, n);
  if (e == 0) Track(*pp);
  return e;
}
void* __wrap_aligned_alloc(size_t align, size_t n) {
  return Refuse(n) ? nullptr : Made(__real_aligned_alloc(align, n));
}
void __wrap_free(void* p) {
  Untrack(p);
  __real_free(p);
}
}

void* operator new(size_t n) {
  if (void* p = NewBlock(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = NewBlock(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return NewBlock(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return NewBlock(n); }
void* operator new(size_t n, std::align_val_t a) {
  if (void* p = NewAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) {
  if (void* p = NewAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return NewAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return NewAligned(n, a); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
