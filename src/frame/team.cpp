/*
 * team.cpp - the library's own team of worker threads
 *
 * One job at a time is posted: the job's address, then a new sequence
 * number, on which sleeping workers wait (a futex). A worker that wakes
 * reads the job under a count of readers, joins it when the job is the
 * one of the number it woke for and the team is not full, and runs its
 * role. The caller runs its own role meanwhile; then it takes the job
 * down and waits until no worker reads it, which is only as long as the
 * roles in progress take: a worker still asleep holds nobody up, and one
 * that wakes later finds no job of its number.
 *
 * The caller wakes two sleepers, and every worker that joins wakes two
 * more while the team is not full: waking a thread on a virtual machine
 * goes through the host, and fourteen of them woken by the caller alone
 * took a tenth of its time.
 *
 * The one job slot is taken without waiting: a caller that finds it taken
 * runs its job on its own thread, beside the job on the team, so that no
 * caller waits for another's job (four callers at once took longer than
 * one after another when they queued for the slot). The workers' thread
 * list has a lock of its own, held only to start or end workers.
 *
 * An exception thrown by a worker's role is caught there, so the worker
 * lives on; the first one is handed to the caller, which throws it once
 * the job is down (the caller's own comes first).
 *
 * Workers are started on every processor the process may use (those of
 * the thread that loaded the library, of the main thread and of the
 * caller): a thread inherits its maker's processors, and a caller pinned
 * to one processor would have pinned every worker to it.
 */
#include "frame/team.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <exception>

#include <mutex>
#include <new>
#include <vector>

namespace {

struct Job {
  void (*role)(void*, int);
  void* ctx;
  int team;
  uint32_t seq;
  std::atomic<int> joined;
  std::atomic<bool> failed{false}; /* a worker's role threw: error holds the first */
  std::exception_ptr error;
};

/* The team: process-wide, released by OvReleaseTeam. */
struct Team {
  std::mutex run;                 /* guards the thread list and the processors */
  std::atomic<bool> posted{false}; /* the one job slot is taken */
  std::atomic<uint32_t> seq{0};
  std::atomic<Job*> job{nullptr};
  std::atomic<uint32_t> readers{0};
  std::atomic<bool> callerWaits{false}; /* a caller sleeps until readers is 0 */
  std::atomic<int> sleepers{0};
  std::atomic<bool> stop{false};
  std::vector<pthread_t> threads;
  cpu_set_t processors;  /* where workers run */
  bool processorsKnown = false;
};

Team g_team;
thread_local bool t_inTeam = false;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the counters are futex words");
uint32_t* SeqWord() { return reinterpret_cast<uint32_t*>(&g_team.seq); }
uint32_t* ReadersWord() { return reinterpret_cast<uint32_t*>(&g_team.readers); }

/* A worker leaves the job; the last one out wakes a caller that sleeps. */
void LeaveJob() {
  if (g_team.readers.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      g_team.callerWaits.load(std::memory_order_seq_cst))
    syscall(SYS_futex, ReadersWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

/* The caller waits until no worker reads the job: a short spin (the roles
 * in progress end with their chunk), then sleep, so that a worker that lost
 * its core costs the caller no processor time. */
void AwaitReaders() {
  for (int spins = 0; spins < 2048; ++spins) {
    if (g_team.readers.load(std::memory_order_seq_cst) == 0) return;
    CpuRelax();
  }
  g_team.callerWaits.store(true, std::memory_order_seq_cst);
  for (uint32_t v; (v = g_team.readers.load(std::memory_order_seq_cst)) != 0;)
    syscall(SYS_futex, ReadersWord(), FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
  g_team.callerWaits.store(false, std::memory_order_relaxed);
}

/* Sleeps while the sequence number is s. */
void SleepWhile(uint32_t s) {
  g_team.sleepers.fetch_add(1, std::memory_order_seq_cst);
  while (g_team.seq.load(std::memory_order_seq_cst) == s)
    syscall(SYS_futex, SeqWord(), FUTEX_WAIT_PRIVATE, s, nullptr, nullptr, 0);
  g_team.sleepers.fetch_sub(1, std::memory_order_relaxed);
}

/* Wakes up to n of the sleepers, when there are any. */
void Wake(int n) {
  if (g_team.sleepers.load(std::memory_order_seq_cst) > 0)
    syscall(SYS_futex, SeqWord(), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

void* WorkerMain(void*) {
  t_inTeam = true;
  omp_set_num_threads(1); /* an OpenMP region inside a role runs on its thread */
  uint32_t s = g_team.seq.load(std::memory_order_acquire);
  for (;;) {
    if (g_team.stop.load(std::memory_order_acquire)) return nullptr;
    g_team.readers.fetch_add(1, std::memory_order_seq_cst);
    Job* j = g_team.job.load(std::memory_order_seq_cst);
    if (j != nullptr && j->seq == s) {
      const int k = j->joined.fetch_add(1, std::memory_order_relaxed) + 1;
      if (k < j->team) {
        if (k + 1 < j->team) Wake(2);
        try {
          j->role(j->ctx, k);
        } catch (...) {
          if (!j->failed.exchange(true, std::memory_order_acq_rel)) j->error = std::current_exception();
        }
      }
    }
    LeaveJob();
    SleepWhile(s);
    s = g_team.seq.load(std::memory_order_acquire);
  }
}

/* A child of fork has none of the parent's threads: it starts its own. */
void ForgetAfterFork() {
  new (&g_team.run) std::mutex;
  g_team.posted.store(false);
  g_team.threads.clear();
  g_team.job.store(nullptr);
  g_team.readers.store(0);
  g_team.callerWaits.store(false);
  g_team.sleepers.store(0);
  g_team.stop.store(false);
}

void AddProcessors(cpu_set_t* set, pid_t who) {
  cpu_set_t more;
  CPU_ZERO(&more);
  if (sched_getaffinity(who, sizeof more, &more) == 0) CPU_OR(set, set, &more);
}

/* The processors of the loading thread, taken as the library is loaded
 * (before an application has usually pinned anything). */
struct LoadProcessors {
  cpu_set_t set;
  LoadProcessors() {
    CPU_ZERO(&set);
    AddProcessors(&set, 0);
  }
} g_loadProcessors;

/* Takes in the main thread's and the caller's processors; moves the
 * workers there when that adds any. Under the lock. */
void WidenLocked() {
  cpu_set_t set = g_team.processorsKnown ? g_team.processors : g_loadProcessors.set;
  AddProcessors(&set, getpid());
  AddProcessors(&set, 0);
  if (g_team.processorsKnown && CPU_EQUAL(&set, &g_team.processors)) return;
  g_team.processors = set;
  g_team.processorsKnown = true;
  for (pthread_t t : g_team.threads) pthread_setaffinity_np(t, sizeof set, &set);
}

/* Starts workers until there are n (fewer when the system refuses), on
 * the team's processors whatever the caller's. */
void Grow(size_t n) {
  static std::once_flag atFork;
  std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, ForgetAfterFork); });
  WidenLocked();
  if (g_team.threads.size() >= n) return;
  try {
    g_team.threads.reserve(n);
  } catch (const std::bad_alloc&) {
    return; /* the workers there are do the jobs */
  }
  pthread_attr_t attr;
  const bool placed = pthread_attr_init(&attr) == 0;
  if (placed) pthread_attr_setaffinity_np(&attr, sizeof g_team.processors, &g_team.processors);
  while (g_team.threads.size() < n) {
    pthread_t t;
    if (pthread_create(&t, placed ? &attr : nullptr, WorkerMain, nullptr) != 0) break;
    pthread_setname_np(t, "ov-team");
    g_team.threads.push_back(t); /* within the reserve */
  }
  if (placed) pthread_attr_destroy(&attr);
}

void StopLocked() {
  if (g_team.threads.empty()) return;
  g_team.stop.store(true, std::memory_order_release);
  g_team.seq.fetch_add(1, std::memory_order_seq_cst);
  Wake(INT_MAX);
  for (pthread_t t : g_team.threads) pthread_join(t, nullptr);
  g_team.threads.clear();
  g_team.stop.store(false, std::memory_order_release);
}

/* Takes the job slot, waiting for a job that has it to end (start and
 * release of the workers only). */
void TakeSlot() {
  bool expected = false;
  while (!g_team.posted.compare_exchange_weak(expected, true, std::memory_order_acq_rel)) {
    expected = false;
    usleep(50);
  }
}

/* Workers still running when the library is unloaded (or the process
 * ends) stop first: their code goes with the library. */
struct TeamAtUnload {
  ~TeamAtUnload() { OvReleaseTeam(); }
} g_teamAtUnload;

}  // namespace

bool OvInTeam() { return t_inTeam; }

void OvRunTeam(int team, void (*role)(void*, int), void* ctx) {
  if (team <= 1 || t_inTeam) {
    role(ctx, 0);
    return;
  }
  /* The slot, or the caller's thread alone when another job has it. */
  bool expected = false;
  if (!g_team.posted.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
    role(ctx, 0);
    return;
  }
  struct Slot {
    ~Slot() { g_team.posted.store(false, std::memory_order_release); }
  } slot;
  bool none;
  {
    std::lock_guard<std::mutex> lock(g_team.run);
    Grow(static_cast<size_t>(team - 1));
    none = g_team.threads.empty();
  }
  if (none) {
    role(ctx, 0);
    return;
  }
  Job job{role, ctx, team, g_team.seq.load(std::memory_order_relaxed) + 1, {0}, {false}, nullptr};
  g_team.job.store(&job, std::memory_order_seq_cst);
  g_team.seq.store(job.seq, std::memory_order_seq_cst);
  Wake(2);
  /* The job comes down however the caller's role ends (an exception too)
   * before the slot is let go, and before a worker's exception is thrown
   * on. An OpenMP region inside the caller's role runs on its thread, as
   * one inside an OpenMP region would. */
  struct Down {
    int threads;
    ~Down() {
      t_inTeam = false;
      omp_set_num_threads(threads);
      g_team.job.store(nullptr, std::memory_order_seq_cst);
      AwaitReaders();
    }
  };
  {
    Down down{omp_get_max_threads()};
    omp_set_num_threads(1);
    t_inTeam = true;
    role(ctx, 0);
  }
  if (job.failed.load(std::memory_order_acquire)) std::rethrow_exception(job.error);
}

void OvStartTeam(int team) {
  if (team <= 1 || t_inTeam) return;
  /* No job of the team runs while the slot is held here (taken before the
   * list's lock, as a job does). */
  TakeSlot();
  struct Slot {
    ~Slot() { g_team.posted.store(false, std::memory_order_release); }
  } slot;
  std::lock_guard<std::mutex> lock(g_team.run);
  Grow(static_cast<size_t>(team - 1));
  /* No job runs while the slot is held: every worker comes to sleep. A
   * worker that is still starting when the caller forks could leave the
   * child's allocator locked (as seen under the address sanitizer), so the
   * call returns once each one sleeps (or after two seconds, on a machine
   * so busy that they have not yet run). */
  const int n = static_cast<int>(g_team.threads.size());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (g_team.sleepers.load(std::memory_order_seq_cst) < n && std::chrono::steady_clock::now() < until)
    usleep(20);
}

void OvReleaseTeam() {
  TakeSlot();
  {
    std::lock_guard<std::mutex> lock(g_team.run);
    StopLocked();
  }
  g_team.posted.store(false, std::memory_order_release);
}

int OvTeamProcessors(cpu_set_t* pSet) {
  std::lock_guard<std::mutex> lock(g_team.run);
  WidenLocked();
  if (pSet != nullptr) *pSet = g_team.processors;
  return CPU_COUNT(&g_team.processors);
}
