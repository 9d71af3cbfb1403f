// held_heap.h - the allocator state every crop-road benchmark runs in.
//
// An application that scans page after page takes its page-sized blocks
// back from the heap; a benchmark iteration should too. glibc's defaults
// hand every block from 128 KiB up back to the system when it is freed,
// so each iteration faults its blocks in again (9-26 MB a page, on a
// virtual machine a quarter of a peer's time in the kernel), and whichever
// side happens to keep its blocks looks faster. Including this header
// holds freed memory in the heap for the whole program, for the library
// and its peers alike, before the first block is taken: the same as
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295
// (and the test cases' own settings in cmake/OvHelpers.cmake).
#ifndef OV_BENCH_HELD_HEAP_H
#define OV_BENCH_HELD_HEAP_H

#include <malloc.h>

namespace heldheap {

inline bool Hold() {
  // No block is mapped on its own and the heap's top is never given back.
  const bool mapped = mallopt(M_MMAP_THRESHOLD, 2000000000) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, 2147483647) == 1;
  return mapped && trimmed;
}

// Every program that includes this header sets the allocator at start.
[[maybe_unused]] static const bool kHeld = Hold();

}  // namespace heldheap

#endif
