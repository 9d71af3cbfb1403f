/*
 * cdcparallel.h - how many threads a loop of the engine is worth
 *
 *   CdcTeam         threads for a loop of about so many nanoseconds of work
 *   CdcRowChunk     rows a thread takes at a time from a shared loop
 *   CdcParallelFor  a loop on the team that its work is worth
 *
 * A loop under 160 us of work stays on the calling thread; a larger one
 * takes the whole team (omp_get_max_threads of the caller), the library's
 * own workers (frame/team.h), whose caller never waits for one to wake.
 * Callers pass their work as cells times the nanoseconds a cell takes on
 * one core. Shared loops hand out a few rows at a time to whichever thread
 * is free, so that a thread woken late or sharing its core holds up no
 * fixed share. Every loop so split writes disjoint rows or columns (or adds
 * integer counts), so results never depend on how many threads came.
 */
#ifndef OV_CROPDESKEW_CDCPARALLEL_H
#define OV_CROPDESKEW_CDCPARALLEL_H

#include <cstdint>

#include "frame/team.h"

constexpr int CdcRowChunk = 4;

inline int CdcTeam(int64_t nanoseconds) {
  return nanoseconds < 160000 ? 1 : OvWholeTeam();
}

template <class F>
void CdcParallelFor(int64_t nanoseconds, int begin, int end, int chunk, F&& body) {
  OvParallelForTeam(CdcTeam(nanoseconds), begin, end, chunk, static_cast<F&&>(body));
}

#endif
