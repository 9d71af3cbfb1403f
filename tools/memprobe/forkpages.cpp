/*
 * forkpages.cpp - fork from an application whose other threads work
 *
 * Two threads take pages through the strip road and release them, over and
 * over (with usage accounting on, so the usage list's lock is taken too),
 * while the main thread forks again and again. Each child releases a page
 * the parent made before the fork (the block list, the kept slot) and
 * exits; a child still running after five seconds counts as hung and is
 * killed.
 *
 *   forkpages [forks [dpi]]     default 300 forks, 200 dpi
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane.h"
#include "support/feeder_page.h"
#include "support/feeder_record.h"

namespace {

char* RunPage(FeederPage& p) {
  NIDATA ni = FeederRecord(p, p.h);
  char* out = nullptr;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  long status = 0, request = 0;
  char* src = reinterpret_cast<char*>(p.px.data());
  if (DeskewCropCont(src, &out, &ni, &doc, &status, &request) != 0) return nullptr;
  if (GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0) != 0) return nullptr;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int forks = argc > 1 ? atoi(argv[1]) : 300;
  const int dpi = argc > 2 ? atoi(argv[2]) : 200;
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.scanWIn = 6.5;
  spec.scanHIn = 9.0;
  spec.docWIn = 5.8;
  spec.docHIn = 8.3;
  spec.angleDeg = 1.5;
  spec.channels = 3;
  FeederPage page = MakeFeederPage(spec);
  char folder[] = "/tmp/forkpagesXXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  SetDebugMode(0x20000000u, folder); /* usage accounting, no log lines */
  if (InitializeLib("forkpages") != 0) return 1;
  std::atomic<bool> stop{false};
  std::atomic<long> pages{0};
  std::mutex loop; /* the library serves one scan loop at a time */
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      while (!stop.load()) {
        char* out = nullptr;
        {
          std::lock_guard<std::mutex> lock(loop);
          out = RunPage(page);
        }
        FreeMemory(out);
        ++pages;
        /* the lock is not fair: a pause lets the forking thread have its turn */
        usleep(200);
      }
    });
  int hung = 0, failed = 0;
  for (int k = 0; k < forks; ++k) {
    char* mine = nullptr;
    {
      std::lock_guard<std::mutex> lock(loop);
      mine = RunPage(page);
    }
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      FreeMemory(mine);
      _exit(mine != nullptr ? 0 : 3);
    }
    FreeMemory(mine);
    int status = 0;
    pid_t got = 0;
    for (int waited = 0; waited < 5000 && (got = waitpid(pid, &status, WNOHANG)) == 0; ++waited) usleep(1000);
    if (got == 0) {
      ++hung;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (auto& th : threads) th.join();
  TerminateLib();
  SetDebugMode(0, nullptr);
  printf("forks %d hung %d failed %d pages_meanwhile %ld\n", forks, hung, failed, pages.load());
  return hung != 0 || failed != 0;
}
