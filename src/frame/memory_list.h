/*
 * memory_list.h - the list of blocks out, for the allocator's own files
 *
 * A table of windows of seven slots and a count, one cache line each, in
 * static storage (nothing to allocate, nothing to fail); an address belongs
 * to one window by its hash and has a home slot in it. A slot holds the
 * address with a tag in the four low bits that a malloc address leaves
 * free: the index of its maker (0: the system, 1..7 the application's
 * functions), or kSmallSystem for a system block known to be below the
 * kept size, which its release sends straight back. Entering claims the home slot by
 * compare-and-swap, or another free slot of the window when the home is
 * taken; the window counts the entries away from their home, so that while
 * it counts none an address is looked for in its home slot alone. Taking out
 * swaps the entry back to zero, a look-up reads: no lock, so threads
 * allocating at once never wait on one another, and a fork never finds a
 * lock held. An address of another alignment, a maker past the seventh or
 * a full window goes to the overflow list (memory.cpp), which has a lock and
 * is looked at only while it holds something.
 *
 * The common cases (a block in its home slot, a system block entered at a
 * free home) are inline here, so that the system's side (memory_system.cpp)
 * reaches them without a call; the rest is in memory.cpp.
 */
#ifndef OV_FRAME_MEMORY_LIST_H
#define OV_FRAME_MEMORY_LIST_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/memory.h"

namespace ovmemlist {

constexpr int kWindowBits = 11;
constexpr int kWindowSlots = 7;
constexpr uintptr_t kMakerBits = 15;
constexpr uintptr_t kLastMaker = 7;
constexpr uintptr_t kSmallSystem = 8;

struct alignas(64) Window {
  std::atomic<uintptr_t> slot[kWindowSlots];
  /* entries in a slot other than their home; raised before such an entry
   * is made and lowered after it is gone, so never below their number */
  std::atomic<uintptr_t> away;
};
extern Window g_windows[size_t{1} << kWindowBits];
/* entries in the overflow list */
extern std::atomic<int64_t> g_overflowCount;

struct Place {
  Window* window;
  int home;
};

inline Place PlaceOf(const void* p) {
  const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 4) * UINT64_C(0x9E3779B97F4A7C15);
  const int home = static_cast<int>((((h >> 16) & 0xFFFF) * kWindowSlots) >> 16);
  return {&g_windows[h >> (64 - kWindowBits)], home};
}

/* the maker of a tag (kSmallSystem: the system) */
MemoryMaker MakerAt(uintptr_t tag);
bool FindAway(void* pBlock, MemoryMaker* pMaker, bool take);
void EnterSlow(void* pBlock, const MemoryMaker& maker);

/* A block's entry: its maker (and its tag), and out of the list as well
 * when take is set. */
inline bool FindListed(void* pBlock, MemoryMaker* pMaker, bool take, uintptr_t* pTag = nullptr) {
  if (pBlock == nullptr) return false;
  const uintptr_t address = reinterpret_cast<uintptr_t>(pBlock);
  if ((address & kMakerBits) == 0) {
    const Place place = PlaceOf(pBlock);
    std::atomic<uintptr_t>& home = place.window->slot[place.home];
    /* The entry is the releasing thread's alone: nobody enters this
     * address before the block is freed (two releases of one block at
     * once are the caller's fault, and reach the system either way). */
    const uintptr_t v = home.load(std::memory_order_acquire);
    if ((v & ~kMakerBits) == address) {
      if (take) home.store(0, std::memory_order_release);
      const uintptr_t tag = v & kMakerBits;
      if (pMaker) *pMaker = tag == 0 || tag == kSmallSystem ? MemoryMaker{} : MakerAt(tag);
      if (pTag) *pTag = tag;
      return true;
    }
  }
  return FindAway(pBlock, pMaker, take);
}

/* Enters a block; tag kSmallSystem marks a system block below the kept size
 * (kept only where the block goes in its home slot). */
inline void EnterListed(void* pBlock, const MemoryMaker& maker, uintptr_t tag = 0) {
  if (pBlock == nullptr) return;
  const uintptr_t address = reinterpret_cast<uintptr_t>(pBlock);
  /* The common case: a system block, nothing in the overflow list, no
   * entry of the window away from its home (so an old entry of this
   * address, left by a block released behind the library's back, can only
   * be in the home slot), and the home free or holding that old entry. */
  if (maker.pFree == nullptr && (address & kMakerBits) == 0 && g_overflowCount.load(std::memory_order_acquire) == 0) {
    const Place place = PlaceOf(pBlock);
    Window& w = *place.window;
    if (w.away.load(std::memory_order_acquire) == 0) {
      std::atomic<uintptr_t>& home = w.slot[place.home];
      uintptr_t v = home.load(std::memory_order_relaxed);
      if ((v & ~kMakerBits) == address) {
        home.store(address | tag, std::memory_order_release);
        return;
      }
      if (v == 0 && home.compare_exchange_strong(v, address | tag, std::memory_order_acq_rel)) return;
    }
  }
  EnterSlow(pBlock, maker);
}

}  // namespace ovmemlist

#endif
