// The library's team of worker threads: every index of a loop runs once
// whatever the team, roles are numbered within the team and all have ended
// when a job returns, inner jobs stay on their thread, and the workers end
// on release, start again on the next job or ahead of it, and are started
// afresh in a child of fork.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/team.h"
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

}  // namespace
