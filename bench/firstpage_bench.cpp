// firstpage_bench - the first page of a process against the pages after it.
//
// An application starts, calls InitializeLib, and scans. Its first page pays
// for what the process has not done yet: the first touch of the engine's
// work blocks and of the output block, the workers' first job, tables built
// on first use, the choice of the SIMD target (InitializeLib starts the
// worker threads, before the first page). This program runs the
// strip road of strip_bench (the A4 feeder page at 3 degrees on dark
// backing, detection call and output call, the output freed again) three
// times in a FRESH process, for 300 and 600 dpi, gray and colour, one thread
// and all cores, over several processes, and prints the median of page 1,
// the median of pages 2 and 3, and their ratio.
//
// Each process is this program again (fork and exec), with the allocator in
// glibc's default state: GLIBC_TUNABLES is removed from its environment and
// nothing here calls mallopt. The pages are drawn once by the parent and
// handed over in memory files that the child maps read-only and populated,
// so that the child's heap has seen nothing before its first page (drawing
// a page frees large temporaries, and glibc raises its mapping threshold on
// such frees). What a page's time counts: from the start of the detection
// call to the return of the free of its output block (the line-pointer array
// is built before; the hash of the output, taken before the free, is left
// out); InitializeLib and omp_set_num_threads come before the first page and
// are not counted. Besides the times, each page reports its minor page
// faults (getrusage) and a hash of its output: every page of a case must give
// the same output, or the program fails.
//
//   firstpage_bench [--runs N] [--cpu C] [--case DPI:CH:THREADS ...] [--pause S]
//                   [--verbose] [--smoke]
//     --runs N   processes per case (default 7)
//     --cpu C    pin the one-thread processes to processor C
//     --case     only these cases (THREADS 0 = all processors)
//     --pause S  wait S seconds before each process: memory that a process
//                before gave back has gone cold again (a virtual machine
//                hands free memory back to its host after a while, and
//                touching it again costs more), as for an application
//                started on an idle machine
//     --verbose  every page of every process as well, with its process and its
//                window on the monotonic clock (to pick a page's samples out
//                of `perf record -k CLOCK_MONOTONIC`)
//     --smoke    one process of the smallest case (the CTest entry)
// Run it on a quiet machine with OMP_WAIT_POLICY=passive, as strip_bench.
#include <omp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/memory.h"
#include "a4_page.h"
#include "orvane.h"
#include "support/feeder_page.h"

namespace {

constexpr int kPages = 3;

struct Case {
  int dpi, channels, threads;
};

/* What one page of a child reports. */
struct PageResult {
  double detectMs = 0, outputMs = 0, freeMs = 0, totalMs = 0;
  long faults = 0;
  uint64_t hash = 0;
  long w = 0, h = 0;
  long long startNs = 0, endNs = 0; /* the page's window on the steady clock */
  int pid = 0;
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * UINT64_C(0x100000001b3);
  return h;
}

/* The A4 page of strip_bench (crop_peers.h). */
FeederPage A4(int dpi, int channels) { return MakeFeederPage(A4FeederSpec(dpi, channels)); }

/* ---- child: one process, three pages ---- */

struct ChildArgs {
  int fd = -1, w = 0, h = 0, bpl = 0, channels = 1, seq = 0, dpiX = 0, dpiY = 0, threads = 1, cpu = -1;
};

PageResult RunPage(unsigned char** rows, const ChildArgs& a) {
  PageResult r;
  float angle = 0;
  long req = 0, w = 0, h = 0, st = 0, type = 0;
  unsigned char* out = nullptr;
  const long bits = 8L * a.channels;
  const long faults0 = MinorFaults();
  const auto t0 = std::chrono::steady_clock::now();
  cdcCropDeskewCont_2D(0, 0, rows, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0,
                       bits, a.seq, a.w, a.h, a.bpl, a.dpiX, a.dpiY, nullptr, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 255, 255, 255, nullptr, &angle, &req, &w, &h, &st);
  const auto t1 = std::chrono::steady_clock::now();
  cdcReadImage_2D(rows, nullptr, &out, bits, a.seq, a.channels == 1 ? 0 : 1, a.w, a.h, 0, a.bpl, a.dpiX, a.dpiY,
                  nullptr, nullptr, nullptr, 0, 0, &type, &w, &h, &st);
  const auto t2 = std::chrono::steady_clock::now();
  /* the hash is taken before the free and left out of the timing (it
   * reads the output in place: a copy would be a large block freed, which
   * moves glibc's mapping threshold before the next page) */
  const auto c0 = std::chrono::steady_clock::now();
  if (out && w > 0 && h > 0)
    r.hash = Fnv(out, static_cast<size_t>(w) * h * (a.channels == 1 ? 1 : 3), UINT64_C(0xcbf29ce484222325));
  const auto c1 = std::chrono::steady_clock::now();
  if (out) FreeMemoryInternal(out);
  const auto t3 = std::chrono::steady_clock::now();
  r.detectMs = Ms(t1 - t0);
  r.outputMs = Ms(t2 - t1);
  r.freeMs = Ms(t3 - c1);
  r.totalMs = Ms((t3 - t0) - (c1 - c0));
  r.faults = MinorFaults() - faults0;
  r.startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
  r.endNs = std::chrono::duration_cast<std::chrono::nanoseconds>(t3.time_since_epoch()).count();
  r.w = w;
  r.h = h;
  return r;
}

int Child(const ChildArgs& a) {
  if (a.cpu >= 0 && a.threads == 1) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(a.cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  const size_t bytes = static_cast<size_t>(a.bpl) * a.h;
  void* map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, a.fd, 0);
  if (map == MAP_FAILED) {
    perror("firstpage_bench: mmap");
    return 2;
  }
  close(a.fd);
  std::vector<unsigned char*> rows(a.h);
  for (int y = 0; y < a.h; ++y) rows[y] = static_cast<unsigned char*>(map) + static_cast<size_t>(y) * a.bpl;
  omp_set_num_threads(a.threads > 0 ? a.threads : omp_get_num_procs());
  InitializeLib(nullptr);
  PageResult r[kPages];
  for (int k = 0; k < kPages; ++k) r[k] = RunPage(rows.data(), a);
  TerminateLib();
  for (int k = 0; k < kPages; ++k)
    printf("page %d %.4f %.4f %.4f %.4f %ld %ld %ld %016" PRIx64 " %lld %lld %d\n", k + 1, r[k].detectMs,
           r[k].outputMs, r[k].freeMs, r[k].totalMs, r[k].faults, r[k].w, r[k].h, r[k].hash, r[k].startNs,
           r[k].endNs, static_cast<int>(getpid()));
  munmap(map, bytes);
  return 0;
}

/* ---- parent ---- */

struct PageFile {
  int fd = -1;
  int w = 0, h = 0, bpl = 0, channels = 1, seq = 0, dpiX = 0, dpiY = 0;
};

PageFile MakePageFile(int dpi, int channels) {
  const FeederPage p = A4(dpi, channels);
  PageFile f;
  f.fd = memfd_create("firstpage", 0);
  if (f.fd < 0) {
    perror("firstpage_bench: memfd_create");
    exit(2);
  }
  size_t done = 0;
  while (done < p.px.size()) {
    const ssize_t n = write(f.fd, p.px.data() + done, p.px.size() - done);
    if (n <= 0) {
      perror("firstpage_bench: write");
      exit(2);
    }
    done += static_cast<size_t>(n);
  }
  f.w = p.w;
  f.h = p.h;
  f.bpl = p.bpl;
  f.channels = p.channels;
  f.seq = p.seq;
  f.dpiX = p.dpiX;
  f.dpiY = p.dpiY;
  return f;
}

/* One fresh process on the page; false when it failed. */
bool RunChild(const PageFile& f, int threads, int cpu, PageResult (&r)[kPages]) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  std::vector<std::string> args = {"firstpage_bench", "--child", std::to_string(f.fd), std::to_string(f.w),
                                   std::to_string(f.h), std::to_string(f.bpl), std::to_string(f.channels),
                                   std::to_string(f.seq), std::to_string(f.dpiX), std::to_string(f.dpiY),
                                   std::to_string(threads), std::to_string(cpu)};
  fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    unsetenv("GLIBC_TUNABLES");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    /* by its own name, so that perf and top name the child as the parent */
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len > 0) {
      self[len] = 0;
      execv(self, argv.data());
    }
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  int got = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    int k = 0;
    PageResult p;
    if (sscanf(line.c_str(), "page %d %lf %lf %lf %lf %ld %ld %ld %" SCNx64 " %lld %lld %d", &k, &p.detectMs,
               &p.outputMs, &p.freeMs, &p.totalMs, &p.faults, &p.w, &p.h, &p.hash, &p.startNs, &p.endNs,
               &p.pid) == 12 &&
        k >= 1 && k <= kPages) {
      r[k - 1] = p;
      ++got;
    }
  }
  return got == kPages;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

int Parent(std::vector<Case> cases, int runs, int cpu, bool verbose, double pause) {
  const int procs = omp_get_num_procs();
  std::vector<PageFile> files;
  std::vector<std::pair<int, int>> made;
  std::vector<int> fileOf(cases.size());
  for (size_t c = 0; c < cases.size(); ++c) {
    const std::pair<int, int> key{cases[c].dpi, cases[c].channels};
    auto it = std::find(made.begin(), made.end(), key);
    if (it == made.end()) {
      made.push_back(key);
      files.push_back(MakePageFile(key.first, key.second));
      it = made.end() - 1;
    }
    fileOf[c] = static_cast<int>(it - made.begin());
  }
  std::vector<std::vector<std::array<PageResult, kPages>>> results(cases.size());
  bool ok = true;
  /* the cases take turns, so that a noisy moment spreads over all of them */
  for (int run = 0; run < runs; ++run)
    for (size_t c = 0; c < cases.size(); ++c) {
      if (pause > 0) usleep(static_cast<useconds_t>(pause * 1e6));
      PageResult r[kPages];
      if (!RunChild(files[fileOf[c]], cases[c].threads, cpu, r)) {
        fprintf(stderr, "firstpage_bench: the process of case %d dpi %d ch %d threads failed\n", cases[c].dpi,
                cases[c].channels, cases[c].threads);
        ok = false;
        continue;
      }
      std::array<PageResult, kPages> pages;
      std::copy(r, r + kPages, pages.begin());
      results[c].push_back(pages);
      if (verbose)
        for (int k = 0; k < kPages; ++k)
          printf("# %d %d %d run %d page %d: %.2f ms (detection %.2f, output %.2f, free %.2f), %ld faults, "
                 "process %d, window %lld-%lld ns\n",
                 cases[c].dpi, cases[c].channels, cases[c].threads, run + 1, k + 1, r[k].totalMs, r[k].detectMs,
                 r[k].outputMs, r[k].freeMs, r[k].faults, r[k].pid, r[k].startNs, r[k].endNs);
    }
  printf("%4s %2s %7s | %9s %9s %6s | %8s %8s | %8s %8s | %8s %8s | %s\n", "dpi", "ch", "threads", "page1 ms",
         "next ms", "ratio", "det1", "detN", "out1", "outN", "flt1", "fltN", "output");
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<double> first, next, det1, detN, out1, outN, flt1, fltN;
    uint64_t hash = 0;
    long w = 0, h = 0;
    bool same = true;
    for (const auto& r : results[c]) {
      first.push_back(r[0].totalMs);
      det1.push_back(r[0].detectMs);
      out1.push_back(r[0].outputMs);
      flt1.push_back(static_cast<double>(r[0].faults));
      for (int k = 1; k < kPages; ++k) {
        next.push_back(r[k].totalMs);
        detN.push_back(r[k].detectMs);
        outN.push_back(r[k].outputMs);
        fltN.push_back(static_cast<double>(r[k].faults));
      }
      for (int k = 0; k < kPages; ++k) {
        if (hash == 0 && w == 0) {
          hash = r[k].hash;
          w = r[k].w;
          h = r[k].h;
        }
        same = same && r[k].hash == hash && r[k].w == w && r[k].h == h;
      }
    }
    if (!same) ok = false;
    if (results[c].empty() || w <= 0 || h <= 0) ok = false;
    const double p1 = Median(first), pn = Median(next);
    printf("%4d %2d %7d | %9.2f %9.2f %6.3f | %8.2f %8.2f | %8.2f %8.2f | %8.0f %8.0f | %ldx%ld %016" PRIx64 "%s\n",
           cases[c].dpi, cases[c].channels, cases[c].threads > 0 ? cases[c].threads : procs, p1, pn,
           pn > 0 ? p1 / pn : 0.0, Median(det1), Median(detN), Median(out1), Median(outN), Median(flt1),
           Median(fltN), w, h, hash, same ? "" : " PAGES DIFFER");
  }
  printf("(medians over %d processes; page 1 against pages 2-3; det/out: detection and output call; flt: minor "
         "faults of the page)\n",
         runs);
  for (const PageFile& f : files) close(f.fd);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 12 && strcmp(argv[1], "--child") == 0) {
    ChildArgs a;
    int* fields[] = {&a.fd, &a.w, &a.h, &a.bpl, &a.channels, &a.seq, &a.dpiX, &a.dpiY, &a.threads, &a.cpu};
    for (int i = 0; i < 10; ++i) *fields[i] = atoi(argv[i + 2]);
    if (a.fd < 0 || a.w < 1 || a.h < 1 || a.bpl < a.w) return 2;
    return Child(a);
  }
  int runs = 7, cpu = -1;
  bool verbose = false;
  double pause = 0;
  std::vector<Case> cases;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, atoi(argv[++i]));
    } else if (arg == "--cpu" && i + 1 < argc) {
      cpu = atoi(argv[++i]);
    } else if (arg == "--case" && i + 1 < argc) {
      Case c{};
      if (sscanf(argv[++i], "%d:%d:%d", &c.dpi, &c.channels, &c.threads) != 3 || c.dpi < 50 ||
          (c.channels != 1 && c.channels != 3) || c.threads < 0) {
        fprintf(stderr, "firstpage_bench: --case DPI:CH:THREADS (CH 1 or 3, THREADS 0 = all)\n");
        return 2;
      }
      cases.push_back(c);
    } else if (arg == "--pause" && i + 1 < argc) {
      pause = std::clamp(atof(argv[++i]), 0.0, 60.0);
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--smoke") {
      runs = 1;
      cases = {{300, 1, 1}};
    } else {
      fprintf(stderr, "usage: %s [--runs N] [--cpu C] [--case DPI:CH:THREADS ...] [--pause S] [--verbose] [--smoke]\n", argv[0]);
      return 2;
    }
  }
  if (cases.empty())
    for (int dpi : {300, 600})
      for (int ch : {1, 3})
        for (int threads : {1, 0}) cases.push_back({dpi, ch, threads});
  return Parent(cases, runs, cpu, verbose, pause);
}
