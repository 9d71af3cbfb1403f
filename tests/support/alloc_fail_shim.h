/*
 * alloc_fail_shim.h - counted failures of the system allocator and of new
 *
 *   ov_test::FailAllocation     the n-th request from now on fails
 *   ov_test::AllocationsFailed  how many requests failed since then
 *   ov_test::LiveBlocks         blocks made through the shim and not freed
 *
 * A program that links alloc_fail_shim.cpp (tests/support/alloc_fail.cmake:
 * ov_wrap_system_allocator) sees every request of the library's objects
 * linked into it: malloc, calloc, realloc, posix_memalign and aligned_alloc
 * through linker wraps (the library's own allocator and any direct call),
 * and every operator new of the process (replaced here: std::vector,
 * std::string and new, on any thread), the nothrow forms included. The
 * library's allocator seam (AllocateMemoryInternal, SetAllocFunctions)
 * sits above these, so a refused malloc reaches it as a null block, and a
 * refused new as std::bad_alloc or a null pointer.
 *
 * Requests are counted from the last FailAllocation on, from every thread;
 * requests smaller than minSize are neither counted nor failed.
 */
#ifndef OV_TESTS_SUPPORT_ALLOC_FAIL_SHIM_H
#define OV_TESTS_SUPPORT_ALLOC_FAIL_SHIM_H

#include <cstddef>

namespace ov_test {

/* The n-th counted request from now on fails (1 = the next one); n = 0
 * fails none. Returns the number of requests counted since the last call. */
long FailAllocation(long n, size_t minSize = 0);
/* Requests failed since the last FailAllocation (0 or 1). */
long AllocationsFailed();
/* The calling thread's requests pass uncounted while paused (the test's
 * own work between two calls of the library). */
void PauseFailures(bool paused);
/* Blocks that the wrapped functions and operator new made and free has not
 * released yet (paused requests included), so that a block of a standard
 * container or of malloc left behind shows beside the library's own count;
 * -1 once more blocks were out at one time than the shim can follow. */
long LiveBlocks();

}  // namespace ov_test

#endif
