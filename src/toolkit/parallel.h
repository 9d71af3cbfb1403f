/*
 * parallel.h - when a toolkit loop is worth OpenMP threads
 *
 *   OvWorthThreads     true when a loop touches enough pixels
 *   OvRegionFault      scratch of a thread in a parallel region that could
 *                      not be made
 *
 * Parallel regions cost a few microseconds each, and far more when the
 * machine is busy and worker threads spin; small images run on the
 * caller's thread. Results never depend on the choice.
 */
#ifndef OV_TOOLKIT_PARALLEL_H
#define OV_TOOLKIT_PARALLEL_H

#include <atomic>
#include <cstdint>
#include <new>

inline bool OvWorthThreads(int64_t pixels) { return pixels >= (int64_t{1} << 16); }

/* No exception may leave an OpenMP region (the runtime ends the process),
 * and a thread that left a region's work-sharing loop early would leave the
 * others waiting at its barrier. So a thread whose scratch cannot be made
 * marks the region and passes over its share of the work, still meeting
 * every barrier; after the region the caller throws std::bad_alloc, where
 * the exception can travel to the export's answer for low memory. */
class OvRegionFault {
 public:
  /* make() on this thread; false, and the region marked, when it throws. */
  template <class F>
  bool Try(F&& make) noexcept {
    try {
      make();
      return true;
    } catch (...) {
      failed_.store(true, std::memory_order_relaxed);
      return false;
    }
  }
  bool Failed() const noexcept { return failed_.load(std::memory_order_relaxed); }
  /* After the region. */
  void Rethrow() const {
    if (Failed()) throw std::bad_alloc();
  }

 private:
  std::atomic<bool> failed_{false};
};

#endif
