/*
 * parallel.cpp - the library's parallel loops, on oneTBB
 *
 * An arena of each width is made at its first loop and kept until the
 * last termination; the pointers are read without a lock, the making and
 * the release take one. Each loop runs isolated in its arena, so that a
 * thread waiting for its own loop's parts takes no part of another
 * caller's loop.
 *
 * Processors: oneTBB sizes its pool from the process's main thread when
 * it starts, and starts its workers with that thread's processors. A main
 * thread pinned to one processor would give no workers and pin every
 * one, so the library tells the runtime how many it may have (a global
 * control, only when the runtime would have fewer) and an observer of
 * each arena moves a worker that enters it onto the loops' processors.
 * The runtime's sizing is taken as the library is loaded, when the main
 * thread has usually not yet been pinned.
 */
#include "frame/parallel.h"

#include <omp.h>
#include <pthread.h>
#include <unistd.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {

/* A worker that enters the arena goes onto the loops' processors (once
 * for each change of them). */
class OntoProcessors : public tbb::task_scheduler_observer {
 public:
  explicit OntoProcessors(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
  void on_scheduler_entry(bool worker) override;
};

struct Arena {
  tbb::task_arena arena;
  OntoProcessors onto;
  explicit Arena(int width) : arena(width, 1), onto(arena) {}
  ~Arena() { onto.observe(false); }
};

constexpr int kMaxWidth = 1024;

/* The runtime as the library uses it: process-wide, released by
 * OvReleaseLoops. */
struct Loops {
  std::mutex lock; /* making and releasing the arenas, the processor set */
  std::atomic<Arena*> arenas[kMaxWidth + 1];
  cpu_set_t processors;
  /* the same set for the observers, which take no lock: it only grows, so
   * a word read in the middle of a change is of a set as good as the old */
  std::atomic<uint64_t> processorWords[sizeof(cpu_set_t) / sizeof(uint64_t)];
  std::atomic<int> processorCount{0};
  std::atomic<unsigned> processorsChanged{0};
  tbb::global_control* width = nullptr;
  /* the library's hold on the runtime's workers, let go at the release so
   * that they end then when nobody else in the process uses them (held by
   * pointer: a child of fork must not let go of it at its exit) */
  tbb::task_scheduler_handle* hold = nullptr;
  std::atomic<bool> begun{false};  /* the runtime has had workers asked of it */
  std::atomic<bool> forked{false}; /* a child of fork of a process where it had */
};

Loops g_loops;
thread_local int t_width = 0; /* width of the loop this thread runs a part of */
thread_local unsigned t_onto = 0;

void OntoProcessors::on_scheduler_entry(bool worker) {
  if (!worker) return;
  const unsigned changed = g_loops.processorsChanged.load(std::memory_order_acquire);
  if (t_onto == changed) return;
  uint64_t words[sizeof(cpu_set_t) / sizeof(uint64_t)];
  for (size_t i = 0; i < std::size(words); ++i) words[i] = g_loops.processorWords[i].load(std::memory_order_relaxed);
  cpu_set_t set;
  std::memcpy(&set, words, sizeof set);
  sched_setaffinity(0, sizeof set, &set);
  t_onto = changed;
}

void Add(cpu_set_t* set, pid_t who) {
  cpu_set_t more;
  CPU_ZERO(&more);
  if (sched_getaffinity(who, sizeof more, &more) == 0) CPU_OR(set, set, &more);
}

void Publish(const cpu_set_t& set) {
  uint64_t words[sizeof(cpu_set_t) / sizeof(uint64_t)];
  std::memcpy(words, &set, sizeof words);
  for (size_t i = 0; i < std::size(words); ++i) g_loops.processorWords[i].store(words[i], std::memory_order_relaxed);
}

/* Takes in the main thread's and the caller's processors; under the lock. */
void WidenLocked() {
  cpu_set_t set = g_loops.processors;
  Add(&set, getpid());
  Add(&set, 0);
  if (!CPU_EQUAL(&set, &g_loops.processors)) {
    g_loops.processors = set;
    Publish(set);
    g_loops.processorCount.store(std::min(CPU_COUNT(&set), kMaxWidth), std::memory_order_release);
    g_loops.processorsChanged.fetch_add(1, std::memory_order_acq_rel);
  }
}

void ForgetAfterFork() {
  new (&g_loops.lock) std::mutex;
  if (g_loops.begun.load(std::memory_order_relaxed)) g_loops.forked.store(true, std::memory_order_relaxed);
}

/* At load: the loading thread's processors, the runtime's sizing, and the
 * child's rule for fork. */
struct AtLoad {
  AtLoad() {
    CPU_ZERO(&g_loops.processors);
    for (auto& a : g_loops.arenas) a.store(nullptr, std::memory_order_relaxed);
    Add(&g_loops.processors, 0);
    Publish(g_loops.processors);
    g_loops.processorCount.store(std::max(1, std::min(CPU_COUNT(&g_loops.processors), kMaxWidth)));
    g_loops.processorsChanged.store(1);
    (void)tbb::info::default_concurrency();
    pthread_atfork(nullptr, nullptr, ForgetAfterFork);
  }
  /* Arenas still held when the library is unloaded (or the process ends)
   * go first: their observers' code goes with the library. A child of
   * fork leaves them: the runtime's workers are the parent's. */
  ~AtLoad() {
    if (!g_loops.forked.load()) OvReleaseLoops();
  }
} g_atLoad;

/* The arena of a width, made at its first use; nullptr when it cannot be
 * had (the loop then runs on the caller's thread). */
Arena* ArenaOf(int width) {
  Arena* a = g_loops.arenas[width].load(std::memory_order_acquire);
  if (a != nullptr) return a;
  std::lock_guard<std::mutex> guard(g_loops.lock);
  a = g_loops.arenas[width].load(std::memory_order_relaxed);
  if (a != nullptr) return a;
  try {
    WidenLocked();
    g_loops.begun.store(true, std::memory_order_release);
    const int count = g_loops.processorCount.load(std::memory_order_relaxed);
    if (g_loops.width == nullptr && tbb::info::default_concurrency() < count)
      g_loops.width = new tbb::global_control(tbb::global_control::max_allowed_parallelism, count);
    if (g_loops.hold == nullptr) g_loops.hold = new tbb::task_scheduler_handle(tbb::attach{});
    a = new Arena(width);
    a->arena.initialize();
  } catch (...) {
    delete a;
    return nullptr;
  }
  g_loops.arenas[width].store(a, std::memory_order_release);
  return a;
}

/* A part of a loop on this thread: the loop's width for loops inside it,
 * and OpenMP regions inside it on this thread, as they would be inside an
 * OpenMP region. Restored however the part ends. */
class PartScope {
 public:
  explicit PartScope(int width) : outer_(t_width) {
    if (outer_ == 0) {
      omp_ = omp_get_max_threads();
      omp_set_num_threads(1);
    }
    t_width = width;
  }
  ~PartScope() {
    t_width = outer_;
    if (outer_ == 0) omp_set_num_threads(omp_);
  }
  PartScope(const PartScope&) = delete;
  PartScope& operator=(const PartScope&) = delete;

 private:
  int outer_;
  int omp_ = 1;
};

/* f() inside the arena of width threads, isolated from other callers'
 * loops; false when no arena could be had. */
template <class F>
bool InArena(int threads, F&& f) {
  Arena* a = ArenaOf(threads);
  if (a == nullptr) return false;
  a->arena.execute([&] { tbb::this_task_arena::isolate([&] { f(); }); });
  return true;
}

int Width(int threads) {
  return std::min(threads, g_loops.processorCount.load(std::memory_order_relaxed));
}

}  // namespace

int OvLoopThreads() {
  if (t_width > 0) return t_width;
  if (omp_in_parallel() || g_loops.forked.load(std::memory_order_relaxed)) return 1;
  return std::max(1, Width(omp_get_max_threads()));
}

int OvLoopProcessors(cpu_set_t* pSet) {
  std::lock_guard<std::mutex> guard(g_loops.lock);
  WidenLocked();
  if (pSet != nullptr) *pSet = g_loops.processors;
  return g_loops.processorCount.load(std::memory_order_relaxed);
}

void OvParallelRange(int threads, int begin, int end, int chunk, void (*body)(void*, int, int), void* ctx) {
  threads = Width(threads);
  if (chunk < 1) chunk = 1;
  if (begin >= end) return;
  if (threads <= 1 || g_loops.forked.load(std::memory_order_relaxed) ||
      !InArena(threads, [&] {
        tbb::parallel_for(tbb::blocked_range<int>(begin, end, static_cast<size_t>(chunk)),
                          [&](const tbb::blocked_range<int>& r) {
                            PartScope part(threads);
                            body(ctx, r.begin(), r.end());
                          });
      }))
    body(ctx, begin, end);
}

void OvParallelRun(int threads, void (*role)(void*, int), void* ctx) {
  threads = Width(threads);
  if (threads <= 1 || g_loops.forked.load(std::memory_order_relaxed)) {
    role(ctx, 0);
    return;
  }
  std::exception_ptr failed;
  const bool ran = InArena(threads, [&] {
    tbb::task_group helpers;
    std::atomic<int> next{1};
    /* Each helper that is begun takes the next role number; those never
     * begun are dropped once the caller's role is over. */
    for (int k = 1; k < threads; ++k)
      helpers.run([&] {
        PartScope part(threads);
        role(ctx, next.fetch_add(1, std::memory_order_relaxed));
      });
    try {
      PartScope part(threads);
      role(ctx, 0);
    } catch (...) {
      failed = std::current_exception();
    }
    helpers.cancel();
    try {
      helpers.wait();
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  });
  if (!ran) {
    role(ctx, 0);
    return;
  }
  if (failed) std::rethrow_exception(failed);
}

void OvParallelPair(int threads, void (*first)(void*), void (*second)(void*), void* ctx) {
  threads = Width(std::min(threads, 2));
  if (threads <= 1 || g_loops.forked.load(std::memory_order_relaxed) ||
      !InArena(threads, [&] {
        tbb::parallel_invoke(
            [&] {
              PartScope part(threads);
              first(ctx);
            },
            [&] {
              PartScope part(threads);
              second(ctx);
            });
      })) {
    first(ctx);
    second(ctx);
  }
}

void OvStartLoops(int threads) {
  threads = Width(threads);
  if (threads <= 1 || t_width > 0 || g_loops.forked.load(std::memory_order_relaxed)) return;
  /* One part per thread, each waiting until every thread has come (half
   * a second at most, on a machine too busy to run them), brings the
   * workers up: the runtime starts them only when it is asked. */
  static std::atomic<unsigned> round{0};
  thread_local unsigned t_came = 0;
  const unsigned r = round.fetch_add(1, std::memory_order_relaxed) + 1;
  std::atomic<int> came{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  InArena(threads, [&] {
    tbb::parallel_for(
        tbb::blocked_range<int>(0, threads, 1),
        [&](const tbb::blocked_range<int>&) {
          if (t_came != r) {
            t_came = r;
            came.fetch_add(1, std::memory_order_relaxed);
          }
          while (came.load(std::memory_order_relaxed) < threads && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        },
        tbb::simple_partitioner());
  });
}

void OvReleaseLoops() {
  if (g_loops.forked.load()) return;
  /* Let go outside the lock: an arena's end waits for its observer's
   * calls in progress. */
  Arena* gone[kMaxWidth + 1];
  int n = 0;
  tbb::global_control* width;
  tbb::task_scheduler_handle* hold;
  {
    std::lock_guard<std::mutex> guard(g_loops.lock);
    for (auto& slot : g_loops.arenas)
      if (Arena* a = slot.exchange(nullptr, std::memory_order_acq_rel)) gone[n++] = a;
    width = g_loops.width;
    g_loops.width = nullptr;
    hold = g_loops.hold;
    g_loops.hold = nullptr;
  }
  for (int i = 0; i < n; ++i) delete gone[i];
  delete width;
  /* Waits for the workers to end when this was the runtime's last user;
   * otherwise lets go and returns at once. */
  if (hold != nullptr) (void)tbb::finalize(*hold, std::nothrow);
  delete hold;
}
