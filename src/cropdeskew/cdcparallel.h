/*
 * cdcparallel.h - how many threads a loop of the engine is worth
 *
 *   CdcTeam      threads for a loop over a number of cells
 *   CdcRowChunk  rows a thread takes at a time from a shared loop
 *
 * Waking a team costs tens of microseconds on a quiet machine and whole
 * scheduler slices on a busy one, and a region ends only when its last
 * thread has come: a loop gets one thread per kCdcGrain cells of work, so
 * that small sample-image passes stay on the calling thread and large ones
 * take every core. Shared loops hand out a few rows at a time to whichever
 * thread is free, so that a thread woken late or sharing its core holds up
 * no fixed share. Every loop so split writes disjoint rows or columns (or
 * adds integer counts), so results never depend on the choice.
 */
#ifndef OV_CROPDESKEW_CDCPARALLEL_H
#define OV_CROPDESKEW_CDCPARALLEL_H

#include <omp.h>

#include <algorithm>
#include <cstdint>

constexpr int64_t kCdcGrain = int64_t{1} << 16;
constexpr int CdcRowChunk = 4;

inline int CdcTeam(int64_t cells) {
  if (omp_in_parallel()) return 1; /* an inner region would run on one thread anyway */
  const int64_t n = cells / kCdcGrain;
  return n <= 1 ? 1 : static_cast<int>(std::min<int64_t>(n, omp_get_max_threads()));
}

#endif
