// fork_bench - children of fork from a process whose other threads process pages.
//
// An application that forks (to run a helper program, or a worker process)
// while its other threads scan must get children that run: the library's
// workers are not in the child, and a lock that one of them (or another
// thread of the parent) held at the fork stays held there. The parent here
// runs one scan loop on a thread of its own (the strip road of strip_bench
// on an A4 page, page after page, one loop at a time as the library serves
// it) and a second thread that allocates and frees the library's blocks;
// the main thread forks. Each child processes one page, checks its output
// against the page processed before the threads started, and exits
// (exit(), so the child's exit handlers run too). A child that has not
// ended after 20 seconds counts as hung and is killed.
//
//   fork_bench [--forks N] [--dpi D] [--channels C] [--smoke]
// Prints the children that hung, that failed, and the time a child took
// (median). Exits with 1 when any hung or failed (not with --smoke, whose
// run is a check that the program works).
#include <omp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

uint64_t Fnv(const uint8_t* p, size_t n) {
  uint64_t h = UINT64_C(0xcbf29ce484222325);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * UINT64_C(0x100000001b3);
  return h;
}

/* One page through the strip road; the hash of its output (0 for none). */
uint64_t Page(const FeederPage& p, unsigned char** rows) {
  long w = 0, h = 0;
  unsigned char* out = EnginePage(p, rows, 0, &w, &h);
  uint64_t hash = 0;
  if (out != nullptr && w > 0 && h > 0) hash = Fnv(out, static_cast<size_t>(w) * h * (p.channels == 1 ? 1 : 3));
  if (out) FreeMemoryInternal(out);
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  int forks = 300, dpi = 200, channels = 3;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--forks") && i + 1 < argc) forks = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--dpi") && i + 1 < argc) dpi = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--channels") && i + 1 < argc) channels = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--smoke")) smoke = true, forks = 5, channels = 1;
  }
  const FeederPage p = MakeFeederPage(A4FeederSpec(dpi, channels));
  std::vector<unsigned char*> rows(static_cast<size_t>(p.h));
  for (int y = 0; y < p.h; ++y) rows[static_cast<size_t>(y)] = const_cast<unsigned char*>(p.Row(y));
  InitializeLib(nullptr);
  const uint64_t want = Page(p, rows.data());
  std::atomic<bool> stop{false};
  std::atomic<long> pages{0};
  std::thread scan([&] {
    std::vector<unsigned char*> mine(rows);
    while (!stop.load()) {
      Page(p, mine.data());
      pages.fetch_add(1);
    }
  });
  std::thread blocks([&] {
    while (!stop.load())
      for (uint32_t size : {64u, 4096u, 70000u, 1u << 20}) FreeMemoryInternal(AllocateMemoryInternal(nullptr, size, 0));
  });
  int hung = 0, failed = 0;
  std::vector<double> ms;
  for (int n = 0; n < forks; ++n) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) exit(Page(p, rows.data()) == want ? 0 : 1);
    int status = 0;
    pid_t got = 0;
    const auto until = t0 + std::chrono::seconds(20);
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) usleep(500);
    if (got == 0) {
      ++hung;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      continue;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  stop.store(true);
  scan.join();
  blocks.join();
  TerminateLib();
  std::sort(ms.begin(), ms.end());
  printf("A4 %d dpi %s: %d forks while the parent processed %ld pages: %d hung, %d failed, child median %.1f ms\n",
         dpi, channels == 1 ? "gray" : "colour", forks, pages.load(), hung, failed, ms.empty() ? 0.0 : ms[ms.size() / 2]);
  return smoke || (hung == 0 && failed == 0) ? 0 : 1;
}
