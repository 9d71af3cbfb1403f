/*
 * mixedpages.cpp - memory of a scan run of mixed gray and colour pages
 *
 * An application's run as the library sees it: InitializeLib, then A4
 * pages at 300 dpi (the size, resolution and modes on the command line),
 * alternating gray and colour, each through the strip road (detection,
 * then the image of the whole page as one strip) with the output released
 * before the next page, then TerminateLib. Prints the peak resident size
 * of the process, what the heap holds resident but unused at the end, and
 * how much more is allocated after the last TerminateLib than before the
 * first InitializeLib (what the library still holds for itself).
 *
 *   mixedpages [pages [dpi]]     default 200 pages at 300 dpi
 *
 * Built over the public header alone, so the same program measures any
 * build of the library: compile it against another build's include/ and
 * liborvane.so (with tests/support/feeder_page.cpp) and run the two in
 * turn. Each run is one process: the peak is the process's own.
 */
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/feeder_page.h"
#include "support/feeder_record.h"

namespace {

size_t InUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? atoi(argv[1]) : 200;
  const int dpi = argc > 2 ? atoi(argv[2]) : 300;
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.scanWIn = 8.5;
  spec.scanHIn = 12.2;
  spec.docWIn = 8.27;
  spec.docHIn = 11.69;
  spec.angleDeg = 1.5;
  spec.channels = 1;
  FeederPage gray = MakeFeederPage(spec);
  spec.channels = 3;
  spec.seed = 2;
  FeederPage colour = MakeFeederPage(spec);
  const size_t before = InUse();
  if (InitializeLib("mixedpages") != 0) return 1;
  int failed = 0;
  for (int i = 0; i < pages; ++i) {
    FeederPage& p = (i % 2) ? colour : gray;
    NIDATA ni = FeederRecord(p, p.h);
    char* out = nullptr;
    DOCINFO doc;
    memset(&doc, 0, sizeof doc);
    long status = 0, request = 0;
    long msg = DeskewCropCont(reinterpret_cast<char*>(p.px.data()), &out, &ni, &doc, &status, &request);
    if (msg == 0) msg = GetDeskewCropContImage(reinterpret_cast<char*>(p.px.data()), &out, &ni, nullptr, &status, 0);
    if (msg != 0) ++failed;
    FreeMemory(out);
  }
  TerminateLib();
  const size_t after = InUse();
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  const struct mallinfo2 m = mallinfo2();
  printf("pages %d failed %d peak_rss_mb %.1f heap_free_resident_mb %.1f held_after_terminate_mb %.2f\n", pages,
         failed, ru.ru_maxrss / 1024.0, m.fordblks / 1048576.0,
         (static_cast<double>(after) - static_cast<double>(before)) / 1048576.0);
  return failed != 0;
}
