// The library's parallel loops: every index runs once whatever the width,
// roles are numbered within the width and all have ended when a loop
// returns, an exception from any part comes back to the caller once the
// loop is down and leaves the runtime working, the workers run on every
// processor the process may use whoever starts them, several callers share
// the runtime, and a child of fork from a busy parent never hangs.
#include <omp.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/parallel.h"

namespace {

using Clock = std::chrono::steady_clock;

/* Counts body calls per index of [begin, end): every one must be 1. */
void ExpectEachOnce(int threads, int begin, int end, int chunk) {
  std::vector<std::atomic<int>> hits(static_cast<size_t>(std::max<int64_t>(0, int64_t{end} - begin)));
  for (auto& h : hits) h.store(0);
  OvParallelFor(threads, begin, end, chunk, [&](int i) {
    ASSERT_GE(i, begin);
    ASSERT_LT(i, end);
    hits[static_cast<size_t>(int64_t{i} - begin)].fetch_add(1);
  });
  for (size_t i = 0; i < hits.size(); ++i)
    ASSERT_EQ(hits[i].load(), 1) << "width " << threads << " [" << begin << ", " << end << ") chunk " << chunk
                                 << " index " << begin + static_cast<int64_t>(i);
}

TEST(ParallelLoops, EveryIndexRunsOnceWhateverTheWidth) {
  struct Case {
    int begin, end, chunk;
  } cases[] = {{0, 0, 4},     {5, 3, 4},     {0, 1, 4},     {0, 4, 4},     {0, 5, 4},
               {-7, 1000, 1}, {0, 10007, 8}, {0, 999, 0},   {1, 3000, 64}, {INT_MAX - 50, INT_MAX, 8},
               {INT_MIN, INT_MIN + 40, 3}};
  for (int threads : {1, 2, 4, 16, 64})
    for (const Case& c : cases) ExpectEachOnce(threads, c.begin, c.end, c.chunk);
}

TEST(ParallelLoops, RolesAreNumberedWithinTheWidthAndAllEndBeforeTheLoopReturns) {
  for (int threads : {2, 3, 8}) {
    for (int round = 0; round < 20; ++round) {
      std::mutex m;
      std::multiset<int> begun;
      std::atomic<int> ended{0};
      const std::thread::id caller = std::this_thread::get_id();
      OvParallelRoles(threads, [&](int k) {
        {
          std::lock_guard<std::mutex> lock(m);
          begun.insert(k);
        }
        if (k == 0) {
          EXPECT_EQ(std::this_thread::get_id(), caller) << "the caller's role runs on the caller";
        }
        /* the workers' roles outlast the caller's: the loop must wait for them */
        if (k != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended.fetch_add(1);
      });
      std::lock_guard<std::mutex> lock(m);
      EXPECT_EQ(ended.load(), static_cast<int>(begun.size())) << "width " << threads;
      ASSERT_EQ(begun.count(0), 1u);
      for (int k : begun) {
        EXPECT_GE(k, 0);
        EXPECT_LT(k, threads);
        EXPECT_EQ(begun.count(k), 1u) << "role " << k << " ran twice";
      }
    }
  }
}

/* Inside a part: a loop takes the outer loop's width and every index once,
 * and an OpenMP region runs on the part's thread; the caller's OpenMP
 * width is back after the loop. */
TEST(ParallelLoops, InsideAPartLoopsShareTheWidthAndOpenMPStaysOnItsThread) {
  const int threads = std::min(4, OvLoopThreads());
  const int ompBefore = omp_get_max_threads();
  std::atomic<int> inner{0}, wrongWidth{0}, wideOpenMP{0};
  OvParallelFor(threads, 0, 64, 1, [&](int) {
    if (OvLoopThreads() != threads) wrongWidth.fetch_add(1);
    if (omp_get_max_threads() != 1) wideOpenMP.fetch_add(1);
    OvParallelFor(OvLoopThreads(), 0, 16, 1, [&](int) { inner.fetch_add(1); });
  });
  EXPECT_EQ(inner.load(), 64 * 16);
  EXPECT_EQ(wrongWidth.load(), 0);
  EXPECT_EQ(wideOpenMP.load(), 0);
  EXPECT_EQ(omp_get_max_threads(), ompBefore);
}

/* An exception from a part on a worker, from the caller's part, from a
 * helper role or from either call of a pair comes back to the caller, of
 * its own type, once no part is running any more; the next loop covers
 * every index. */
TEST(ParallelLoops, AnExceptionFromAnyPartComesBackOnceTheLoopIsDown) {
  if (OvLoopThreads() < 2) GTEST_SKIP() << "one processor: no workers";
  const int threads = OvLoopThreads();
  enum Where { kWorkerPart, kCallerPart, kHelperRole, kCallerRole, kFirstOfPair, kSecondOfPair };
  for (Where where : {kWorkerPart, kCallerPart, kHelperRole, kCallerRole, kFirstOfPair, kSecondOfPair}) {
    for (bool outOfMemory : {false, true}) {
      std::atomic<int> running{0}, runningAtThrow{-1}, thrown{0};
      const std::thread::id caller = std::this_thread::get_id();
      auto fail = [&] {
        thrown.fetch_add(1);
        if (outOfMemory) throw std::bad_alloc();
        throw std::runtime_error("part fails");
      };
      /* a part that throws waits a little first, so that others are
       * running when it does */
      auto part = [&](bool throwsHere) {
        running.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        running.fetch_sub(1);
        if (throwsHere && thrown.load() == 0) fail();
      };
      auto run = [&] {
        switch (where) {
          case kWorkerPart:
          case kCallerPart:
            OvParallelFor(threads, 0, 4000, 1, [&](int) {
              const bool onCaller = std::this_thread::get_id() == caller;
              part(where == kWorkerPart ? !onCaller : onCaller);
            });
            break;
          case kHelperRole:
          case kCallerRole:
            OvParallelRoles(threads, [&](int k) {
              for (int i = 0; i < 50; ++i) part(where == kHelperRole ? k != 0 : k == 0);
            });
            break;
          case kFirstOfPair:
          case kSecondOfPair:
            OvParallelInvoke(
                threads, [&] { for (int i = 0; i < 50; ++i) part(where == kFirstOfPair); },
                [&] { for (int i = 0; i < 50; ++i) part(where == kSecondOfPair); });
            break;
        }
      };
      bool caught = false;
      try {
        run();
      } catch (const std::bad_alloc&) {
        caught = outOfMemory;
        runningAtThrow = running.load();
      } catch (const std::runtime_error&) {
        caught = !outOfMemory;
        runningAtThrow = running.load();
      }
      if (thrown.load() == 0) continue; /* no worker came to the loop (a very busy machine) */
      EXPECT_TRUE(caught) << "case " << where << ": the exception, of its own type, comes back";
      EXPECT_EQ(runningAtThrow.load(), 0) << "case " << where << ": parts still ran when it came back";
      ExpectEachOnce(threads, 0, 5000, 1);
    }
  }
}

TEST(ParallelLoops, SeveralCallersShareTheRuntime) {
  auto caller = [](int seed) {
    for (int j = 0; j < 40; ++j) ExpectEachOnce(6, seed, seed + 500 + j * 37, 3);
  };
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) callers.emplace_back(caller, c << 20);
  for (auto& t : callers) t.join();
}

bool SameSet(const cpu_set_t& a, const cpu_set_t& b) { return CPU_EQUAL(&a, &b); }

/* The threads that run parts of a loop started from a thread pinned to
 * one processor, and the masks they run with: at least two threads (as
 * long as the machine gives them within a few seconds). */
struct Seen {
  std::mutex m;
  std::set<long> threads;
  std::vector<cpu_set_t> masks;
};

void RunPinnedLoop(int threads, Seen* seen) {
  const auto until = Clock::now() + std::chrono::seconds(5);
  for (int round = 0; round < 200 && Clock::now() < until; ++round) {
    OvParallelFor(threads, 0, 4 * threads, 1, [&](int) {
      cpu_set_t mine;
      CPU_ZERO(&mine);
      sched_getaffinity(0, sizeof mine, &mine);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      std::lock_guard<std::mutex> lock(seen->m);
      if (seen->threads.insert(static_cast<long>(syscall(SYS_gettid))).second) seen->masks.push_back(mine);
    });
    std::lock_guard<std::mutex> lock(seen->m);
    if (seen->threads.size() >= 2) break;
  }
}

/* The loops' processors are every processor of the process, from a pinned
 * thread as from the main thread; a loop started there has that width, and
 * every worker that runs a part of it runs on all of them, while the
 * caller stays pinned. Both the caller thread and the process's main
 * thread are pinned in turn. */
TEST(ParallelLoops, WorkersRunOnEveryProcessorWhateverThreadStartsThem) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor";
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  for (bool mainThread : {false, true}) {
    Seen seen;
    cpu_set_t loops;
    int count = 0, width = 0;
    cpu_set_t callerAfter;
    auto pinnedCaller = [&] {
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
      count = OvLoopProcessors(&loops);
      width = OvLoopThreads();
      OvStartLoops(width);
      RunPinnedLoop(width, &seen);
      sched_getaffinity(0, sizeof callerAfter, &callerAfter);
    };
    if (mainThread) {
      ASSERT_EQ(getpid(), static_cast<pid_t>(syscall(SYS_gettid))) << "the test runs on the main thread";
      pinnedCaller();
      sched_setaffinity(0, sizeof all, &all);
    } else {
      std::thread t(pinnedCaller);
      t.join();
    }
    EXPECT_EQ(count, CPU_COUNT(&all)) << "main thread pinned: " << mainThread;
    EXPECT_TRUE(SameSet(loops, all));
    EXPECT_EQ(width, std::min(omp_get_max_threads(), CPU_COUNT(&all)));
    EXPECT_TRUE(SameSet(callerAfter, one)) << "the caller keeps its own pin";
    ASSERT_GE(seen.threads.size(), 2u) << "no worker came in five seconds";
    int pinnedWorkers = 0;
    for (const cpu_set_t& m : seen.masks) {
      if (SameSet(m, one)) {
        ++pinnedWorkers;
      } else if (!SameSet(m, all)) {
        ADD_FAILURE() << "a thread on a set of " << CPU_COUNT(&m);
      }
    }
    /* the caller's own parts run pinned: only it */
    EXPECT_LE(pinnedWorkers, 1) << "main thread pinned: " << mainThread;
  }
}

/* 100 forks from a process whose other threads run loops all the time:
 * each child runs a loop (on its own thread: the parent's workers are not
 * there), checks it, and exits; none may hang. */
TEST(ParallelLoops, ChildOfForkFromABusyParentRunsItsLoopsAndNeverHangs) {
  const int threads = std::max(2, OvLoopThreads());
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 3; ++t)
    busy.emplace_back([&] {
      std::vector<std::vector<char>> rows(64);
      while (!stop.load())
        OvParallelFor(threads, 0, 64, 1, [&](int i) { rows[static_cast<size_t>(i)].assign(256 + 64 * i, 1); });
    });
  int hung = 0, wrong = 0;
  for (int n = 0; n < 100; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<std::atomic<int>> hits(4000);
      for (auto& h : hits) h.store(0);
      const long self = static_cast<long>(syscall(SYS_gettid));
      std::atomic<int> elsewhere{0};
      OvParallelFor(OvLoopThreads(), 0, 4000, 1, [&](int i) {
        hits[static_cast<size_t>(i)].fetch_add(1);
        if (static_cast<long>(syscall(SYS_gettid)) != self) elsewhere.fetch_add(1);
      });
      int bad = elsewhere.load() != 0 || OvLoopThreads() != 1;
      for (auto& h : hits) bad += h.load() != 1;
      _exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    const auto until = Clock::now() + std::chrono::seconds(20);
    pid_t got = 0;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < until) usleep(1000);
    if (got == 0) {
      ++hung;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++wrong;
    }
  }
  stop.store(true);
  for (auto& t : busy) t.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(wrong, 0) << "children whose loop ran an index other than once or off their thread";
}

TEST(ParallelLoops, AfterReleaseTheNextLoopStartsAgain) {
  ExpectEachOnce(8, 0, 4000, 1);
  OvReleaseLoops();
  ExpectEachOnce(8, 0, 4000, 1);
  ExpectEachOnce(4, 0, 4000, 1);
  OvReleaseLoops();
  OvStartLoops(OvLoopThreads());
  ExpectEachOnce(OvLoopThreads(), 0, 4000, 1);
}

}  // namespace
