/*
 * team.cpp - the library's own team of worker threads
 *
 * A job is posted in a slot: the job's address, then a new sequence
 * number, on which sleeping workers wait (a futex). A worker that wakes
 * reads the slot's job under the slot's count of readers, joins it when
 * it has not served that job yet and the team is not full, and runs its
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
 * Several callers post their jobs side by side, each in a slot of its own
 * (four slots; a caller that finds all taken runs its job on its thread
 * alone), and a worker that wakes joins the first job it finds with a
 * place free and that it has not served yet, so that no caller waits for
 * another's job and none is held up behind a lock. The workers' thread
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
  uint32_t id; /* unique among the jobs posted */
  std::atomic<int> joined;
  std::atomic<bool> failed{false}; /* a worker's role threw: error holds the first */
  std::exception_ptr error;
};

/* Where one caller's job is posted. */
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<Job*> job{nullptr};
  std::atomic<uint32_t> readers{0};    /* workers that may hold the job */
  std::atomic<bool> callerWaits{false}; /* its caller sleeps until readers is 0 */
};

constexpr unsigned kSlots = 4;

/* The team: process-wide, released by OvReleaseTeam. */
struct Team {
  std::mutex run; /* guards the thread list and the processors */
  Slot slots[kSlots];
  std::atomic<uint32_t> seq{0}; /* changes at every post: sleepers wait on it */
  std::atomic<uint32_t> ids{0};
  std::atomic<int> sleepers{0};
  std::atomic<bool> stop{false};
  std::vector<pthread_t> threads;
  cpu_set_t processors;  /* where workers run */
  bool processorsKnown = false;
};

Team g_team;
thread_local bool t_inTeam = false;
thread_local bool t_pinKept = false; /* OvKeepCallerPin has run on this thread */

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the counters are futex words");
uint32_t* SeqWord() { return reinterpret_cast<uint32_t*>(&g_team.seq); }
uint32_t* ReadersWord(Slot& slot) { return reinterpret_cast<uint32_t*>(&slot.readers); }

/* A worker leaves the slot; the last one out wakes a caller that sleeps. */
void LeaveJob(Slot& slot) {
  if (slot.readers.fetch_sub(1, std::memory_order_seq_cst) == 1 && slot.callerWaits.load(std::memory_order_seq_cst))
    syscall(SYS_futex, ReadersWord(slot), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

/* The caller waits until no worker reads the job: a short spin (the roles
 * in progress end with their chunk), then sleep, so that a worker that lost
 * its core costs the caller no processor time. */
void AwaitReaders(Slot& slot) {
  for (int spins = 0; spins < 2048; ++spins) {
    if (slot.readers.load(std::memory_order_seq_cst) == 0) return;
    CpuRelax();
  }
  slot.callerWaits.store(true, std::memory_order_seq_cst);
  for (uint32_t v; (v = slot.readers.load(std::memory_order_seq_cst)) != 0;)
    syscall(SYS_futex, ReadersWord(slot), FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
  slot.callerWaits.store(false, std::memory_order_relaxed);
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

void* WorkerMain(void* arg) {
  t_inTeam = true;
  omp_set_num_threads(1); /* an OpenMP region inside a role runs on its thread */
  /* workers look at the slots from different ends, so that jobs posted
   * side by side each find some */
  const unsigned first = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg) % kSlots);
  uint32_t served[kSlots] = {};
  for (;;) {
    /* The number first, then the stop: a release sets the stop before it
     * changes the number, so a worker that reads the changed number sees
     * the stop, and one that read the number before sleeps on no number
     * the release has left. (Read the other way round, a worker that
     * checked the stop just before it was set read the release's own
     * number and slept on it through the release's wake-up, and the
     * release waited for it for ever.) */
    const uint32_t s = g_team.seq.load(std::memory_order_seq_cst);
    if (g_team.stop.load(std::memory_order_seq_cst)) return nullptr;
    bool worked = false;
    for (unsigned n = 0; n < kSlots && !worked; ++n) {
      const unsigned i = (first + n) % kSlots;
      Slot& slot = g_team.slots[i];
      slot.readers.fetch_add(1, std::memory_order_seq_cst);
      Job* j = slot.job.load(std::memory_order_seq_cst);
      if (j != nullptr && j->id != served[i]) {
        served[i] = j->id;
        const int k = j->joined.fetch_add(1, std::memory_order_relaxed) + 1;
        if (k < j->team) {
          if (k + 1 < j->team) Wake(2);
          worked = true;
          try {
            j->role(j->ctx, k);
          } catch (...) {
            if (!j->failed.exchange(true, std::memory_order_acq_rel)) j->error = std::current_exception();
          }
        }
      }
      LeaveJob(slot);
    }
    /* after a role, the slots are looked at again: a job may have come */
    if (!worked) SleepWhile(s);
  }
}

/* A child of fork has none of the parent's threads: it starts its own. */
void ForgetAfterFork() {
  /* the child's OpenMP runtime starts afresh, and so does its first call */
  t_pinKept = false;
  new (&g_team.run) std::mutex;
  for (Slot& slot : g_team.slots) {
    slot.taken.store(false);
    slot.job.store(nullptr);
    slot.readers.store(0);
    slot.callerWaits.store(false);
  }
  g_team.threads.clear();
  g_team.sleepers.store(0);
  g_team.stop.store(false);
}

void AddProcessors(cpu_set_t* set, pid_t who) {
  cpu_set_t more;
  CPU_ZERO(&more);
  if (sched_getaffinity(who, sizeof more, &more) == 0) CPU_OR(set, set, &more);
}

/* The processors of the loading thread, taken as the library is loaded
 * (before an application has usually pinned anything), and the child's
 * handler for fork, in place before any thread can take a slot or the
 * list's lock (a handler set at the first job missed a fork made while
 * another thread was starting its first job, and the child kept that
 * thread's slot taken). */
struct AtLoad {
  cpu_set_t set;
  AtLoad() {
    CPU_ZERO(&set);
    AddProcessors(&set, 0);
    pthread_atfork(nullptr, nullptr, ForgetAfterFork);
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
  if (g_team.threads.size() >= n) return;
  WidenLocked();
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
    void* index = reinterpret_cast<void*>(static_cast<uintptr_t>(g_team.threads.size()));
    if (pthread_create(&t, placed ? &attr : nullptr, WorkerMain, index) != 0) break;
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

/* Takes every slot, waiting for the jobs in them to end (start and
 * release of the workers only), and gives them back. */
void TakeSlots() {
  for (Slot& slot : g_team.slots) {
    bool expected = false;
    while (!slot.taken.compare_exchange_weak(expected, true, std::memory_order_acq_rel)) {
      expected = false;
      usleep(50);
    }
  }
}
void GiveSlots() {
  for (Slot& slot : g_team.slots) slot.taken.store(false, std::memory_order_release);
}

/* Workers still running when the library is unloaded (or the process
 * ends) stop first: their code goes with the library. */
struct TeamAtUnload {
  ~TeamAtUnload() { OvReleaseTeam(); }
} g_teamAtUnload;

}  // namespace

bool OvInTeam() { return t_inTeam; }

void OvKeepCallerPin() {
  if (t_pinKept) return;
  t_pinKept = true;
  cpu_set_t before;
  const bool known = sched_getaffinity(0, sizeof before, &before) == 0;
  (void)omp_get_max_threads();
  cpu_set_t after;
  if (known && sched_getaffinity(0, sizeof after, &after) == 0 && !CPU_EQUAL(&before, &after))
    sched_setaffinity(0, sizeof before, &before);
}

void OvRunTeam(int team, void (*role)(void*, int), void* ctx) {
  OvKeepCallerPin();
  if (team <= 1 || t_inTeam) {
    role(ctx, 0);
    return;
  }
  /* A free slot, or the caller's thread alone when other jobs have all. */
  Slot* slot = nullptr;
  for (Slot& s : g_team.slots) {
    bool expected = false;
    if (s.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) {
    role(ctx, 0);
    return;
  }
  struct Give {
    Slot* slot;
    ~Give() { slot->taken.store(false, std::memory_order_release); }
  } give{slot};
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
  Job job{role, ctx, team, g_team.ids.fetch_add(1, std::memory_order_relaxed) + 1, {0}, {false}, nullptr};
  if (job.id == 0) job.id = g_team.ids.fetch_add(1, std::memory_order_relaxed) + 1; /* 0 is "none served" */
  /* posted, then the number changes: a worker that looked before the post
   * does not sleep through it */
  slot->job.store(&job, std::memory_order_seq_cst);
  g_team.seq.fetch_add(1, std::memory_order_seq_cst);
  Wake(2);
  /* The job comes down however the caller's role ends (an exception too)
   * before the slot is let go, and before a worker's exception is thrown
   * on. An OpenMP region inside the caller's role runs on its thread, as
   * one inside an OpenMP region would. */
  struct Down {
    Slot* slot;
    int threads;
    ~Down() {
      t_inTeam = false;
      omp_set_num_threads(threads);
      slot->job.store(nullptr, std::memory_order_seq_cst);
      AwaitReaders(*slot);
    }
  };
  {
    Down down{slot, omp_get_max_threads()};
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
  TakeSlots();
  struct Give {
    ~Give() { GiveSlots(); }
  } give;
  std::lock_guard<std::mutex> lock(g_team.run);
  WidenLocked();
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
  TakeSlots();
  {
    std::lock_guard<std::mutex> lock(g_team.run);
    StopLocked();
  }
  GiveSlots();
}

int OvTeamProcessors(cpu_set_t* pSet) {
  std::lock_guard<std::mutex> lock(g_team.run);
  WidenLocked();
  if (pSet != nullptr) *pSet = g_team.processors;
  return CPU_COUNT(&g_team.processors);
}
