/*
 * cdcparallel.h - how many threads a loop of the engine is worth
 *
 *   CdcTeam      threads for a loop of about so many nanoseconds of work
 *   CdcRowChunk  rows a thread takes at a time from a shared loop
 *
 * A team is woken one thread after another, and a region ends only when
 * its last thread has come: on a shared machine under way an empty region
 * of n threads took about n x 40 us, so that a region over work w lasts
 * about w / n + n x 40 us. The team is the square root of w / 40 us, and a
 * loop under 160 us stays on the calling thread; small sample-image passes
 * so keep off cores that a busy machine has given to others, and large
 * ones take every core. Callers pass their work
 * as cells times the nanoseconds a cell takes on one core. Shared loops
 * hand out a few rows at a time to whichever thread is free, so that a
 * thread woken late or sharing its core holds up no fixed share. Every
 * loop so split writes disjoint rows or columns (or adds integer counts),
 * so results never depend on the choice.
 */
#ifndef OV_CROPDESKEW_CDCPARALLEL_H
#define OV_CROPDESKEW_CDCPARALLEL_H

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

constexpr int CdcRowChunk = 4;

inline int CdcTeam(int64_t nanoseconds) {
  if (omp_in_parallel()) return 1; /* an inner region would run on one thread anyway */
  if (nanoseconds < 160000) return 1;
  const double n = std::sqrt(static_cast<double>(nanoseconds) / 40000.0);
  return static_cast<int>(std::min<double>(n, omp_get_max_threads()));
}

#endif
