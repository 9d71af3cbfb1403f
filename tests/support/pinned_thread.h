/*
 * pinned_thread.h - work on an application thread pinned to one processor
 *
 *   RunOnPinnedThread   runs the work on a new thread pinned to the first
 *                       processor of the process, once the OpenMP runtime
 *                       is up on the calling thread, and tells whether the
 *                       thread kept its pin
 *
 * Clang's OpenMP runtime moves a thread that makes its first OpenMP call to
 * every processor of the process; the library must leave an application's
 * pin as it found it.
 */
#ifndef OV_TESTS_SUPPORT_PINNED_THREAD_H
#define OV_TESTS_SUPPORT_PINNED_THREAD_H

#include <omp.h>
#include <sched.h>

#include <thread>

struct PinnedRun {
  bool skipped = false; /* one processor only, or the pin was refused */
  bool keptPin = false;
  int processorsAfter = 0;
};

template <class F>
PinnedRun RunOnPinnedThread(F&& work) {
  PinnedRun run;
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) {
    run.skipped = true;
    return run;
  }
  (void)omp_get_max_threads(); /* the runtime comes up on this thread */
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  std::thread pinned([&] {
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      run.skipped = true;
      return;
    }
    work();
    cpu_set_t after;
    CPU_ZERO(&after);
    sched_getaffinity(0, sizeof after, &after);
    run.keptPin = CPU_EQUAL(&after, &one);
    run.processorsAfter = CPU_COUNT(&after);
  });
  pinned.join();
  return run;
}

#endif
