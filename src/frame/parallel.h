/*
 * parallel.h - the library's parallel loops, on oneTBB
 *
 *   OvParallelFor      body(i) over a range, a few indices at a time
 *   OvParallelRoles    role(0) on the caller, role(1) ... beside it
 *   OvParallelInvoke   two calls side by side
 *   OvLoopThreads      threads a loop of the caller may take
 *   OvLoopProcessors   the processors the loops' workers run on
 *   OvStartLoops       the runtime's workers up before the first page
 *   OvReleaseLoops     the library's arenas let go (last termination, unload)
 *
 * The loops run in oneTBB task arenas, one for each width a caller asks
 * for (omp_get_max_threads of the caller, so that omp_set_num_threads and
 * OMP_NUM_THREADS hold for these loops as for the library's OpenMP
 * regions); all of them draw on oneTBB's one pool of workers. The caller
 * starts on its loop at once and a worker that comes late holds nobody
 * up; several callers run their loops side by side, with no lock held
 * over a loop.
 *
 * A loop returns once every part of it begun has ended; an exception
 * thrown by any part comes back to the caller then (the first one; the
 * parts not yet begun are dropped). An OpenMP region inside a part runs
 * on its thread, and a loop inside a part shares the outer loop's arena.
 *
 * The workers run on every processor the process may use: the processors
 * of the thread that loaded the library, of the process's main thread and
 * of the caller, together. A caller pinned to one processor (a device or
 * interface thread) neither pins them nor shrinks the pool.
 *
 * A child of fork runs every loop on its own thread when the parent had
 * started the runtime: the parent's workers are not in the child, and a
 * lock one of them held at the fork would stay held there.
 */
#ifndef OV_FRAME_PARALLEL_H
#define OV_FRAME_PARALLEL_H

#include <sched.h>

#include <cstdint>
#include <type_traits>

/* omp_get_max_threads of the caller, at most the processors the loops
 * run on; inside a loop the outer loop's width; 1 in an OpenMP region or
 * in a child of fork. */
int OvLoopThreads();

/* The processors the workers are kept on; returns how many. */
int OvLoopProcessors(cpu_set_t* pSet);

/* Runs body(ctx, i0, i1) over [begin, end) in pieces of chunk or more
 * indices, on up to threads threads (the caller's alone for 1). */
void OvParallelRange(int threads, int begin, int end, int chunk, void (*body)(void*, int, int), void* ctx);

/* Runs role(ctx, 0) on the calling thread and role(ctx, k), k = 1 ...
 * threads - 1, on the workers that come while it runs; returns once every
 * role begun has returned. A role begun after the caller's has returned
 * must find the work done and return: the caller's role alone must do all
 * of it when nobody comes. */
void OvParallelRun(int threads, void (*role)(void*, int), void* ctx);

/* first() and second() side by side (one after the other for threads 1). */
void OvParallelPair(int threads, void (*first)(void*), void (*second)(void*), void* ctx);

template <class F>
void OvParallelFor(int threads, int begin, int end, int chunk, F&& body) {
  if (chunk < 1) chunk = 1;
  if (threads <= 1 || int64_t{end} - begin <= chunk) {
    for (int i = begin; i < end; ++i) body(i);
    return;
  }
  using Body = std::remove_reference_t<F>;
  OvParallelRange(
      threads, begin, end, chunk,
      [](void* p, int i0, int i1) {
        for (int i = i0; i < i1; ++i) (*static_cast<Body*>(p))(i);
      },
      const_cast<void*>(static_cast<const void*>(&body)));
}

template <class F>
void OvParallelRoles(int threads, F&& role) {
  using Role = std::remove_reference_t<F>;
  OvParallelRun(
      threads, [](void* p, int k) { (*static_cast<Role*>(p))(k); },
      const_cast<void*>(static_cast<const void*>(&role)));
}

template <class F, class G>
void OvParallelInvoke(int threads, F&& first, G&& second) {
  struct Pair {
    std::remove_reference_t<F>* f;
    std::remove_reference_t<G>* g;
  } pair{&first, &second};
  OvParallelPair(
      threads, [](void* p) { (*static_cast<Pair*>(p)->f)(); }, [](void* p) { (*static_cast<Pair*>(p)->g)(); },
      &pair);
}

/* Starts the runtime's workers for loops of threads threads, so that the
 * first page finds them up. */
void OvStartLoops(int threads);

/* Lets go of the library's arenas and its say in the runtime's width;
 * not while another thread runs a loop. */
void OvReleaseLoops();

#endif
