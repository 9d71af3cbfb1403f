/*
 * cdcparallel.h - how many threads a loop of the engine is worth
 *
 *   CdcTeam      threads for a loop of about so many nanoseconds of work
 *   CdcRowChunk  rows a thread takes at a time from a shared loop
 *
 * A loop under 160 us of work stays on the calling thread; a larger one
 * takes the whole team. No loop takes a team of some other size: when a
 * region asks for fewer threads than the one before, libgomp ends the
 * threads it does not need, and the next full region starts them again
 * (a page then started tens of threads afresh, and the all-core road spent
 * more time in the kernel than in its work), while a region of one thread leaves the pool as it is.
 * Callers pass their work as cells times the nanoseconds a cell takes on
 * one core. Shared loops hand out a few rows at a time to whichever thread
 * is free, so that a thread woken late or sharing its core holds up no
 * fixed share. Every loop so split writes disjoint rows or columns (or adds
 * integer counts), so results never depend on the choice. For the same
 * reason the engine's sections take the whole team too.
 */
#ifndef OV_CROPDESKEW_CDCPARALLEL_H
#define OV_CROPDESKEW_CDCPARALLEL_H

#include <omp.h>

#include <algorithm>
#include <cstdint>

constexpr int CdcRowChunk = 4;

inline int CdcTeam(int64_t nanoseconds) {
  if (omp_in_parallel()) return 1; /* an inner region would run on one thread anyway */
  if (nanoseconds < 160000) return 1;
  return omp_get_max_threads();
}

#endif
