// pinned_bench - pages after InitializeLib on a thread pinned to one processor.
//
// An application may initialise the library on a thread it has pinned to one
// processor (a USB or interface thread), or pin its main thread. The engine's
// workers must still run on every processor the process may use, so a page
// takes as long as without the pin. This program runs the strip road of
// strip_bench (the A4 feeder page at 3 degrees on dark backing, detection and
// output call, the output freed) in a fresh child process (fork) per case and
// round:
//   unpinned      InitializeLib and the pages on the main thread
//   init-pinned   InitializeLib on a thread pinned to the last processor, the
//                 pages on the main thread
//   main-pinned   the main thread pinned to the last processor, InitializeLib
//                 and the pages on it
// Each child takes 2 pages to warm up, then times 10 and reports their median;
// the program prints, per case, the median over the rounds (cases alternate
// within a round) and its ratio to the unpinned one.
//
//   pinned_bench [--rounds N] [--dpi D] [--channels C] [--smoke]
// Run it with OMP_WAIT_POLICY=passive, as strip_bench.
#include <omp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/memory.h"
#include "a4_page.h"
#include "engine_page.h"
#include "orvane.h"
#include "support/feeder_page.h"

namespace {

constexpr int kWarm = 2, kTimed = 10;
const char* const kCase[] = {"unpinned", "init-pinned", "main-pinned"};

double Page(const FeederPage& p, unsigned char** rows) {
  long w = 0, h = 0;
  const auto t0 = std::chrono::steady_clock::now();
  unsigned char* out = EnginePage(p, rows, 0, &w, &h);
  if (out) FreeMemoryInternal(out);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void PinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

/* One child: the case's initialisation, then the pages; the median time. */
double Child(const FeederPage& p, int which, int cpu) {
  std::vector<unsigned char*> rows(static_cast<size_t>(p.h));
  for (int y = 0; y < p.h; ++y) rows[static_cast<size_t>(y)] = const_cast<unsigned char*>(p.Row(y));
  if (which == 1) {
    std::thread init([cpu] {
      PinTo(cpu);
      InitializeLib(nullptr);
    });
    init.join();
  } else {
    if (which == 2) PinTo(cpu);
    InitializeLib(nullptr);
  }
  std::vector<double> ms;
  for (int k = 0; k < kWarm + kTimed; ++k) {
    const double t = Page(p, rows.data());
    if (k >= kWarm) ms.push_back(t);
  }
  TerminateLib();
  std::sort(ms.begin(), ms.end());
  return (ms[kTimed / 2 - 1] + ms[kTimed / 2]) / 2;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, dpi = 300, channels = 3;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--dpi") && i + 1 < argc) dpi = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--channels") && i + 1 < argc) channels = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--smoke")) rounds = 1, dpi = 200, channels = 1;
  }
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpu = c;
  const FeederPage p = MakeFeederPage(A4FeederSpec(dpi, channels));
  std::vector<double> times[3];
  for (int r = 0; r < rounds; ++r)
    for (int which = 0; which < 3; ++which) {
      int fds[2];
      if (pipe(fds) != 0) return 2;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const double t = Child(p, which, cpu);
        if (write(fds[1], &t, sizeof t) != sizeof t) _exit(3);
        _exit(0);
      }
      close(fds[1]);
      double t = 0;
      const bool got = read(fds[0], &t, sizeof t) == sizeof t;
      close(fds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "pinned_bench: the %s child failed\n", kCase[which]);
        return 1;
      }
      times[which].push_back(t);
    }
  printf("A4 %d dpi, %s, %d processors, pin to processor %d, %d rounds of %d pages\n", dpi,
         channels == 1 ? "gray" : "colour", CPU_COUNT(&all), cpu, rounds, kTimed);
  const double base = Median(times[0]);
  for (int which = 0; which < 3; ++which)
    printf("  %-12s median page %8.2f ms  (%.3f of unpinned)\n", kCase[which], Median(times[which]),
           Median(times[which]) / base);
  return 0;
}
