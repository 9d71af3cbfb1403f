/*
 * team.h - the library's own team of worker threads
 *
 *   OvRunTeam, OvRunTeamRoles   one job on the caller and the workers that come
 *   OvParallelForTeam           a loop split in chunks among them
 *   OvInTeam                    true inside a job
 *   OvWholeTeam                 the team a job takes: all the caller's threads
 *   OvStartTeam                 the workers started ahead of the first job
 *   OvReleaseTeam               the workers ended (termination, unload)
 *
 * The workers are kept from call to call and sleep between jobs. The
 * calling thread never waits for a worker to arrive: it starts on the job
 * at once, and the workers that wake while it runs take their part. An
 * OpenMP region ends only when every thread of its team has come, and a
 * sleeping thread may come late (on a virtual machine its processor is
 * woken through the host: a region of fifteen threads took about 1 ms
 * there even when it held no work, so a page of eight such regions took
 * longer on all cores than on one). Here a job that nobody helps costs
 * what it costs on one thread, and never more.
 *
 * The team's size is the caller's choice (omp_get_max_threads for the
 * library's loops, so that omp_set_num_threads and OMP_NUM_THREADS hold for
 * them as for its OpenMP regions). A job inside a job runs on its thread.
 *
 * The workers run on every processor the process may use (those of the
 * thread that loaded the library, of the main thread and of the caller),
 * whichever thread starts them. An exception from any role comes back to
 * the caller once the job is down; the workers live on. A child of fork
 * starts workers of its own.
 */
#ifndef OV_FRAME_TEAM_H
#define OV_FRAME_TEAM_H

#include <omp.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

bool OvInTeam();

/* omp_get_max_threads of the caller; 1 inside a job or an OpenMP region. */
inline int OvWholeTeam() { return OvInTeam() || omp_in_parallel() ? 1 : omp_get_max_threads(); }

/* Runs role(ctx, 0) on the calling thread and role(ctx, k) on up to
 * team - 1 workers (k = 1, 2, ... in the order they come), and returns
 * once the caller's role and every role begun have returned. Workers that
 * come only after the caller's role has returned may still run theirs, so
 * a role must find the work done and return; the caller's role alone must
 * do all of it when nobody comes. A team of 1 (or a call from inside a
 * role) runs the caller's role alone. Jobs of several callers run side by
 * side, the workers shared among them (a caller that comes while four
 * others' jobs run runs its own on its thread alone); nobody waits for
 * another's job. An exception from the caller's
 * role, or else the first from a worker's, is thrown on once every role
 * begun has returned. */
void OvRunTeam(int team, void (*role)(void*, int), void* ctx);

/* OvRunTeam with a callable role(k). */
template <class F>
void OvRunTeamRoles(int team, F&& role) {
  using Role = std::remove_reference_t<F>;
  OvRunTeam(
      team, [](void* p, int k) { (*static_cast<Role*>(p))(k); },
      const_cast<void*>(static_cast<const void*>(&role)));
}

/* body(i) for every i in [begin, end), chunk indices at a time to whichever
 * thread is free; on the calling thread alone for a team of 1. A body that
 * throws stops the handing out: the loop comes down with its exception. */
template <class F>
void OvParallelForTeam(int team, int begin, int end, int chunk, F&& body) {
  if (chunk < 1) chunk = 1;
  if (team <= 1 || int64_t{end} - begin <= chunk) {
    for (int i = begin; i < end; ++i) body(i);
    return;
  }
  std::atomic<int64_t> next{begin};
  const int64_t last = end, step = chunk;
  OvRunTeamRoles(team, [&](int) {
    for (;;) {
      const int64_t i0 = next.fetch_add(step, std::memory_order_relaxed);
      if (i0 >= last) return;
      const int64_t i1 = std::min(last, i0 + step);
      try {
        for (int64_t i = i0; i < i1; ++i) body(static_cast<int>(i));
      } catch (...) {
        next.store(last, std::memory_order_relaxed);
        throw;
      }
    }
  });
}

/* Starts the workers of a team of team threads (the caller's and team - 1
 * workers) ahead of its first job, so that the first job finds them up:
 * fourteen started by the first job took its caller 1.3 ms, and their
 * first job some more. Returns once each waits for a job. */
void OvStartTeam(int team);

void OvReleaseTeam();

/* The processors the workers run on; returns how many. */
int OvTeamProcessors(cpu_set_t* pSet);
/* Makes the calling thread's first OpenMP call and keeps the processors
 * the thread had. Clang's OpenMP runtime sets the processors of a thread
 * that makes its first OpenMP call to those of the whole process, so an
 * application thread pinned to one processor lost its pin at its first
 * call into the library (GCC's runtime leaves them). Once per thread; the
 * exports call it before their work, and so does a job of the team. */
void OvKeepCallerPin();

#endif
