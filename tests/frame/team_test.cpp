// The library's team of worker threads: every index of a loop runs once
// whatever the team, roles are numbered within the team and all have ended
// when a job returns, inner jobs stay on their thread, an exception from any
// role comes back to the caller once the job is down and the workers live
// on, a caller never waits for another's job, the workers run on every
// processor whichever thread starts them, and the workers end on release,
// start again on the next job or ahead of it, and are started afresh in a
// child of fork, also of a busy parent.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/team.h"
#include "support/pinned_thread.h"
#include "support/sanitizer.h"
#include "support/thread_count.h"

namespace {

/* Counts body calls per index of [begin, end): every one must be 1. */
void ExpectEachOnce(int team, int begin, int end, int chunk) {
  std::vector<std::atomic<int>> hits(static_cast<size_t>(std::max<int64_t>(0, int64_t{end} - begin)));
  for (auto& h : hits) h.store(0);
  OvParallelForTeam(team, begin, end, chunk, [&](int i) {
    ASSERT_GE(i, begin);
    ASSERT_LT(i, end);
    hits[static_cast<size_t>(int64_t{i} - begin)].fetch_add(1);
  });
  for (size_t i = 0; i < hits.size(); ++i)
    ASSERT_EQ(hits[i].load(), 1) << "team " << team << " [" << begin << ", " << end << ") chunk " << chunk
                                 << " index " << begin + static_cast<int64_t>(i);
}

TEST(Team, EveryIndexRunsOnceWhateverTheTeam) {
  struct Case {
    int begin, end, chunk;
  } cases[] = {{0, 0, 4},     {5, 3, 4},       {0, 1, 4},     {0, 4, 4},     {0, 5, 4},
               {-7, 1000, 1}, {0, 10007, 8},   {0, 999, 0},   {1, 3000, 64}, {INT_MAX - 50, INT_MAX, 8},
               {INT_MIN, INT_MIN + 40, 3}};
  for (int team : {1, 2, 4, 16, 64})
    for (const Case& c : cases) ExpectEachOnce(team, c.begin, c.end, c.chunk);
}

TEST(Team, RolesAreNumberedWithinTheTeamAndAllEndBeforeTheJobReturns) {
  for (int team : {2, 3, 8}) {
    for (int round = 0; round < 20; ++round) {
      std::mutex m;
      std::multiset<int> begun;
      std::atomic<int> ended{0};
      const std::thread::id caller = std::this_thread::get_id();
      OvRunTeamRoles(team, [&](int k) {
        {
          std::lock_guard<std::mutex> lock(m);
          begun.insert(k);
        }
        EXPECT_TRUE(OvInTeam());
        EXPECT_EQ(k == 0, std::this_thread::get_id() == caller) << "role " << k;
        /* the workers' roles outlast the caller's: the job must wait for them */
        if (k != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended.fetch_add(1);
      });
      EXPECT_FALSE(OvInTeam());
      std::lock_guard<std::mutex> lock(m);
      EXPECT_EQ(ended.load(), static_cast<int>(begun.size())) << "team " << team;
      ASSERT_EQ(begun.count(0), 1u);
      for (int k : begun) {
        EXPECT_GE(k, 0);
        EXPECT_LT(k, team);
        EXPECT_EQ(begun.count(k), 1u) << "role " << k << " ran twice";
      }
    }
  }
}

TEST(Team, InnerJobRunsOnItsThread) {
  std::atomic<int> inner{0}, elsewhere{0};
  OvParallelForTeam(8, 0, 64, 1, [&](int) {
    EXPECT_EQ(OvWholeTeam(), 1);
    const std::thread::id self = std::this_thread::get_id();
    OvParallelForTeam(8, 0, 16, 1, [&](int) {
      inner.fetch_add(1);
      if (std::this_thread::get_id() != self) elsewhere.fetch_add(1);
    });
  });
  EXPECT_EQ(inner.load(), 64 * 16);
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST(Team, CallerRoleThatThrowsLeavesTheTeamWorking) {
  std::atomic<int> workers{0};
  EXPECT_THROW(OvRunTeamRoles(4,
                              [&](int k) {
                                if (k != 0) {
                                  workers.fetch_add(1);
                                  return;
                                }
                                throw std::runtime_error("caller's role fails");
                              }),
               std::runtime_error);
  EXPECT_FALSE(OvInTeam());
  ExpectEachOnce(4, 0, 5000, 1);
}

TEST(Team, TwoCallersShareTheTeam) {
  auto caller = [](int seed) {
    for (int j = 0; j < 40; ++j) ExpectEachOnce(6, seed, seed + 500 + j * 37, 3);
  };
  std::thread a(caller, 0), b(caller, 1 << 20);
  a.join();
  b.join();
}

TEST(Team, StartedWorkersServeTheFirstJob) {
  OvReleaseTeam();
  const int base = StableThreadCount();
  OvStartTeam(1); /* the caller alone: no workers */
  EXPECT_EQ(SettledThreadCount(base), base);
  OvStartTeam(6);
  EXPECT_EQ(SettledThreadCount(base + 5), base + 5);
  std::mutex m;
  std::set<int> roles;
  OvRunTeamRoles(6, [&](int k) {
    std::lock_guard<std::mutex> lock(m);
    roles.insert(k);
  });
  EXPECT_EQ(SettledThreadCount(base + 5), base + 5) << "the job starts no workers";
  EXPECT_EQ(roles.count(0), 1u);
  EXPECT_LT(*roles.rbegin(), 6);
  OvStartTeam(4); /* a smaller team has its workers */
  EXPECT_EQ(SettledThreadCount(base + 5), base + 5);
  OvStartTeam(8); /* a larger one adds what it lacks */
  EXPECT_EQ(SettledThreadCount(base + 7), base + 7);
  /* the workers that are up take roles: some job of a few finds one */
  bool helped = false;
  for (int attempt = 0; attempt < 200 && !helped; ++attempt) {
    std::atomic<int> others{0};
    OvRunTeamRoles(8, [&](int k) {
      if (k == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (others.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      } else {
        others.fetch_add(1);
      }
    });
    helped = others.load() > 0;
  }
  EXPECT_TRUE(helped);
  OvReleaseTeam();
  EXPECT_EQ(SettledThreadCount(base), base);
}

TEST(Team, ReleaseEndsTheWorkersAndTheNextJobStartsThem) {
  OvReleaseTeam();
  const int base = StableThreadCount();
  ExpectEachOnce(8, 0, 4000, 1);
  EXPECT_EQ(SettledThreadCount(base + 7), base + 7);
  OvReleaseTeam();
  EXPECT_EQ(SettledThreadCount(base), base);
  ExpectEachOnce(4, 0, 4000, 1);
  EXPECT_EQ(SettledThreadCount(base + 3), base + 3);
  ExpectEachOnce(8, 0, 4000, 1); /* a larger team adds what it lacks */
  EXPECT_EQ(SettledThreadCount(base + 7), base + 7);
  OvReleaseTeam();
}

/* A release that comes while the workers are still busy after a job (not
 * yet asleep) ends every one of them: a worker that had looked for the stop
 * just before it was set must not go to sleep on the release's own wake-up
 * and be waited for for ever. A watchdog ends the program when no round
 * has ended for a minute. */
TEST(Team, ReleaseRightAfterAJobEndsEveryWorker) {
  std::atomic<int> rounds{0};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    int seen = -1;
    for (int quiet = 0; !done.load(); std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      const int now = rounds.load();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
      if (quiet > 600) {
        fprintf(stderr, "release after round %d never returned: a worker sleeps through the stop\n", now);
        fflush(stderr);
        _exit(3);
      }
    }
  });
#ifdef OV_TEST_UNDER_EMULATION
  const int total = 300; /* each start of a thread costs the emulator much more */
#else
  const int total = 1500;
#endif
  for (int r = 0; r < total; ++r) {
    std::atomic<int> hits{0};
    OvParallelForTeam(8, 0, 64, 1, [&](int) { hits.fetch_add(1); });
    EXPECT_EQ(hits.load(), 64);
    OvReleaseTeam();
    rounds.fetch_add(1);
  }
  done.store(true);
  watchdog.join();
}

/* A fork is taken with the parent's workers asleep (OvStartTeam returns
 * only then: a worker still starting at a fork can leave the child's
 * allocator locked under the address sanitizer). */
TEST(Team, ChildOfForkRunsItsJobsOnWorkersOfItsOwn) {
  ExpectEachOnce(6, 0, 4000, 1); /* the parent's workers exist */
  OvStartTeam(6);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int bad = 0;
    const int before = ThreadCount(); /* the caller alone (and an emulator's own threads) */
    std::vector<std::atomic<int>> hits(4000);
    for (auto& h : hits) h.store(0);
    OvParallelForTeam(6, 0, 4000, 1, [&](int i) { hits[static_cast<size_t>(i)].fetch_add(1); });
    for (auto& h : hits) bad += h.load() != 1;
    if (SettledThreadCount(before + 5) != before + 5) bad += 1000; /* five workers of its own */
    OvReleaseTeam();
    _exit(bad == 0 ? 0 : bad >= 1000 ? 2 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an index ran other than once; 2: the child's workers are not its own five";
  OvReleaseTeam();
}

/* An exception thrown in a worker's role, in the caller's role or in a
 * loop body on either comes back to the caller, of its own type, once no
 * role is running any more; the workers are all still there and the next
 * loop covers every index. */
TEST(Team, AnExceptionFromAnyRoleComesBackOnceTheJobIsDown) {
  const int team = 6;
  OvStartTeam(team);
  const int threads = StableThreadCount();
  enum Where { kWorkerRole, kCallerRole, kWorkerBody, kCallerBody };
  for (Where where : {kWorkerRole, kCallerRole, kWorkerBody, kCallerBody}) {
    for (bool outOfMemory : {false, true}) {
      std::atomic<int> running{0}, thrown{0};
      int runningAtCatch = -1;
      const std::thread::id caller = std::this_thread::get_id();
      /* a part that throws waits first, so that others run when it does */
      auto part = [&](bool throwsHere) {
        running.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        running.fetch_sub(1);
        if (throwsHere && thrown.fetch_add(1) == 0) {
          if (outOfMemory) throw std::bad_alloc();
          throw std::runtime_error("part fails");
        }
      };
      bool caught = false;
      try {
        if (where == kWorkerRole || where == kCallerRole) {
          OvRunTeamRoles(team, [&](int k) {
            for (int i = 0; i < 40; ++i) part(where == kWorkerRole ? k != 0 : k == 0);
          });
        } else {
          OvParallelForTeam(team, 0, 4000, 1, [&](int) {
            const bool onCaller = std::this_thread::get_id() == caller;
            part(where == kWorkerBody ? !onCaller : onCaller);
          });
        }
      } catch (const std::bad_alloc&) {
        caught = outOfMemory;
        runningAtCatch = running.load();
      } catch (const std::runtime_error&) {
        caught = !outOfMemory;
        runningAtCatch = running.load();
      }
      EXPECT_FALSE(OvInTeam());
      if (thrown.load() == 0) continue; /* no worker came (a very busy machine) */
      EXPECT_TRUE(caught) << "case " << where << ": the exception comes back, of its own type";
      EXPECT_EQ(runningAtCatch, 0) << "case " << where << ": roles still ran when it came back";
      EXPECT_EQ(SettledThreadCount(threads), threads) << "case " << where << ": a worker ended";
      ExpectEachOnce(team, 0, 5000, 1);
    }
  }
  OvReleaseTeam();
}

/* A caller that comes while another's job has the workers runs its own
 * job at once on its thread: the first job here does not end until the
 * second caller's loops have all run. */
TEST(Team, ACallerNeverWaitsForAnothersJob) {
  std::atomic<bool> secondDone{false};
  std::thread second;
  OvRunTeamRoles(4, [&](int k) {
    if (k != 0) return;
    second = std::thread([&] {
      for (int j = 0; j < 20; ++j) ExpectEachOnce(4, 0, 3000, 2);
      secondDone.store(true);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!secondDone.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  EXPECT_TRUE(secondDone.load()) << "the second caller waited for the first's job";
  second.join();
}

/* The processor sets of the team's workers (named ov-team), read from the
 * kernel. */
std::vector<cpu_set_t> WorkerMasks() {
  std::vector<cpu_set_t> masks;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name != "ov-team") continue;
      cpu_set_t m;
      CPU_ZERO(&m);
      if (sched_getaffinity(static_cast<pid_t>(atoi(e->d_name)), sizeof m, &m) == 0) masks.push_back(m);
    }
    closedir(d);
  }
  return masks;
}

/* Workers started by a thread pinned to one processor, or by the process's
 * main thread pinned so, are team - 1 and run on every processor of the
 * process; a job's roles on them do too, and the caller keeps its pin. */
TEST(Team, WorkersRunOnEveryProcessorWhateverThreadStartsThem) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor";
  int last = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) last = c;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(last, &one);
  const int team = 6;
  for (bool mainThread : {false, true}) {
    OvReleaseTeam();
    cpu_set_t processors, callerAfter;
    std::vector<cpu_set_t> roleMasks;
    std::mutex m;
    auto pinnedCaller = [&] {
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
      OvStartTeam(team);
      OvTeamProcessors(&processors);
      for (int round = 0; round < 50 && roleMasks.empty(); ++round)
        OvRunTeamRoles(team, [&](int k) {
          if (k == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return;
          }
          cpu_set_t mine;
          sched_getaffinity(0, sizeof mine, &mine);
          std::lock_guard<std::mutex> lock(m);
          roleMasks.push_back(mine);
        });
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
    SCOPED_TRACE(mainThread ? "main thread pinned" : "a pinned thread starts the workers");
    EXPECT_TRUE(CPU_EQUAL(&processors, &all)) << CPU_COUNT(&processors) << " of " << CPU_COUNT(&all);
    const std::vector<cpu_set_t> workers = WorkerMasks();
    EXPECT_EQ(static_cast<int>(workers.size()), team - 1);
    for (const cpu_set_t& w : workers) EXPECT_TRUE(CPU_EQUAL(&w, &all)) << "a worker on " << CPU_COUNT(&w);
    EXPECT_FALSE(roleMasks.empty()) << "no worker took a role";
    for (const cpu_set_t& r : roleMasks) EXPECT_TRUE(CPU_EQUAL(&r, &all)) << "a role on " << CPU_COUNT(&r);
    EXPECT_TRUE(CPU_EQUAL(&callerAfter, &one)) << "the caller keeps its own pin";
  }
  OvReleaseTeam();
}

/* A thread pinned to one processor keeps its pin through its first job,
 * also when the OpenMP runtime came up on another thread before (clang's
 * runtime moves a thread that makes its first OpenMP call to every
 * processor of the process). */
TEST(Team, APinnedCallerKeepsItsPinThroughItsFirstJob) {
  std::atomic<int> hits{0};
  const PinnedRun run = RunOnPinnedThread([&] { OvParallelForTeam(4, 0, 1000, 1, [&](int) { hits.fetch_add(1); }); });
  if (run.skipped) GTEST_SKIP() << "no second processor to pin away from";
  EXPECT_EQ(hits.load(), 1000);
  EXPECT_TRUE(run.keptPin) << "the caller runs on " << run.processorsAfter << " processors";
  OvReleaseTeam();
}

/* 100 forks from a process whose other threads run jobs all the time (one
 * of them on the workers, the others beside it): each child runs a job on
 * workers of its own, checks it and exits; none may hang. */
TEST(Team, ChildOfForkFromABusyParentNeverHangs) {
#ifdef OV_TEST_UNDER_EMULATION
  GTEST_SKIP() << "forks of a busy multi-threaded parent crash under user-mode emulation";
#endif
#ifdef OV_TEST_ASAN
  /* the sanitizer's allocator takes locks of its own that a fork can leave
   * held in the child while the parent's threads allocate */
  GTEST_SKIP() << "the address sanitizer's allocator is not safe across a fork of a multi-threaded process";
#endif
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 3; ++t)
    busy.emplace_back([&] {
      std::vector<std::vector<char>> rows(64);
      while (!stop.load())
        OvParallelForTeam(6, 0, 64, 1, [&](int i) { rows[static_cast<size_t>(i)].assign(256 + 64 * i, 1); });
    });
  int hung = 0, wrong = 0;
  for (int n = 0; n < 100; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<std::atomic<int>> hits(4000);
      for (auto& h : hits) h.store(0);
      OvParallelForTeam(6, 0, 4000, 1, [&](int i) { hits[static_cast<size_t>(i)].fetch_add(1); });
      int bad = 0;
      for (auto& h : hits) bad += h.load() != 1;
      OvReleaseTeam();
      _exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    pid_t got = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) usleep(1000);
    if (got == 0) {
      ++hung;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break; /* one is enough */
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++wrong;
  }
  stop.store(true);
  for (auto& t : busy) t.join();
  OvReleaseTeam();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(wrong, 0) << "children whose job ran an index other than once";
}

}  // namespace
