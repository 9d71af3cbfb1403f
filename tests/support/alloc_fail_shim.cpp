/*
 * alloc_fail_shim.cpp - the counter behind alloc_fail_shim.h
 *
 * The wrapped functions pass every request on to the real one unless it is
 * the one to fail. The replaced operator new and delete are malloc and free
 * (aligned forms: aligned_alloc), so every block of the process has one
 * maker, whatever the sanitizer's allocator is.
 */
#include "support/alloc_fail_shim.h"

#include <execinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t m);
void* __real_realloc(void* p, size_t n);
int __real_posix_memalign(void** pp, size_t align, size_t n);
void* __real_aligned_alloc(size_t align, size_t n);
}

namespace {

std::atomic<long> g_seen{0};
std::atomic<long> g_target{0};
std::atomic<long> g_failed{0};
std::atomic<size_t> g_minSize{0};
thread_local bool t_paused = false;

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
  return __real_malloc(n == 0 ? 1 : n);
}

void* NewAligned(size_t n, std::align_val_t a) {
  if (Refuse(n)) return nullptr;
  const size_t align = static_cast<size_t>(a);
  const size_t size = ((n == 0 ? 1 : n) + align - 1) / align * align;
  return __real_aligned_alloc(align, size);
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

}  // namespace ov_test

extern "C" {
void* __wrap_malloc(size_t n) { return Refuse(n) ? nullptr : __real_malloc(n); }
void* __wrap_calloc(size_t n, size_t m) {
  const size_t bytes = m != 0 && n > SIZE_MAX / m ? SIZE_MAX : n * m;
  return Refuse(bytes) ? nullptr : __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) { return n != 0 && Refuse(n) ? nullptr : __real_realloc(p, n); }
int __wrap_posix_memalign(void** pp, size_t align, size_t n) {
  return Refuse(n) ? ENOMEM : __real_posix_memalign(pp, align, n);
}
void* __wrap_aligned_alloc(size_t align, size_t n) { return Refuse(n) ? nullptr : __real_aligned_alloc(align, n); }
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
