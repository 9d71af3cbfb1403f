/*
 * oom_sweep_test.cpp - every allocation of a page refused in turn
 *
 * A page goes through the page exports as an application sends it: the
 * feeder page road (DeskewCrop) and the strip road (DeskewCropCont with a
 * strip that ends above the page's foot, then GetDeskewCropContImage with
 * the lines it asks for). Once unhindered, for the reference and the count
 * of its requests (malloc and its kin, and operator new, on every thread);
 * then once for each request with that one refused. Each refused run ends
 * with the crop roads' low-memory answer (Msg -4001, Status -1012) or goes
 * on to a page (a fallback); the process never aborts; the library holds
 * as many blocks after the next unhindered page as after the reference;
 * and that next page is the reference byte for byte.
 *
 * The pages here are small, so that the sweep of every request stays cheap
 * under the sanitizers and the emulator. OV_OOM_SWEEP=a4 sweeps an A4
 * colour page at 300 dpi and an A4 gray page at 600 dpi instead (seconds,
 * under a minute with the sanitizers; the test list runs it in the plain and
 * sanitized builds); OV_OOM_SWEEP_MIN=<bytes> counts only requests of
 * at least that size. To find a site: OV_OOM_ONLY=<n> refuses only the
 * n-th request, OV_OOM_BACKTRACE=1 prints the stack of each refusal
 * (addresses for addr2line), OV_OOM_TRACE=1 a line per refused run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/exportguard.h"
#include "frame/memory.h"
#include "orvane.h"
#include "support/alloc_fail_shim.h"
#include "support/feeder_page.h"
#include "support/feeder_record.h"

namespace {

struct Result {
  long msg = -1, status = -1;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> image;
};

/* The test's own copies are made with the refusals paused. */
struct Paused {
  Paused() { ov_test::PauseFailures(true); }
  ~Paused() { ov_test::PauseFailures(false); }
};

/* The image's bytes copied out, the block released. */
void TakeImage(Result* r, char* out, int channels) {
  Paused paused;
  if (r->msg == 0 && out != nullptr)
    r->image.assign(out, out + static_cast<size_t>(r->w) * channels * r->h);
  FreeMemory(out);
}

Result PageRoad(FeederPage& p) {
  Result r;
  NIDATA ni = FeederRecord(p, p.h);
  char* out = nullptr;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  r.msg = DeskewCrop(reinterpret_cast<char*>(p.px.data()), &out, &ni, &doc, &r.status);
  r.w = ni.OutImage.ImageWidth;
  r.h = ni.OutImage.ImageHeight;
  TakeImage(&r, out, p.channels);
  return r;
}

Result StripRoad(FeederPage& p) {
  Result r;
  const int rows = p.h * 7 / 8;
  NIDATA ni = FeederRecord(p, rows);
  char* strip = reinterpret_cast<char*>(p.px.data());
  char* out = nullptr;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  long request = 0;
  r.msg = DeskewCropCont(strip, &out, &ni, &doc, &r.status, &request);
  if (r.msg != 0) return r;
  const long given = std::min<long>(request, p.h - rows);
  char* below = given > 0 ? reinterpret_cast<char*>(p.Row(rows)) : nullptr;
  r.msg = GetDeskewCropContImage(strip, &out, &ni, below, &r.status, given);
  r.w = ni.OutImage.ImageWidth;
  r.h = ni.OutImage.ImageHeight;
  TakeImage(&r, out, p.channels);
  return r;
}

FeederPage Page(int dpi, double wIn, double hIn, int channels, unsigned seed) {
  FeederPageSpec spec;
  spec.dpi = dpi;
  spec.docWIn = wIn;
  spec.docHIn = hIn;
  spec.scanWIn = wIn + 0.6;
  spec.scanHIn = hIn + 0.8;
  spec.angleDeg = 2.5;
  spec.channels = channels;
  spec.seed = seed;
  return MakeFeederPage(spec);
}

struct Road {
  const char* name;
  Result (*run)(FeederPage&);
};

void Sweep(const Road& road, FeederPage& page, size_t minSize) {
  const int64_t before = MemoryBlocksOut();
  ASSERT_EQ(InitializeLib("oom_sweep_test"), 0);
  /* the first page makes what the library keeps from page to page */
  const Result first = road.run(page);
  ASSERT_EQ(first.msg, 0) << first.status;
  ov_test::FailAllocation(0, minSize);
  const Result ref = road.run(page);
  const long requests = ov_test::FailAllocation(0, minSize);
  ASSERT_EQ(ref.msg, 0) << ref.status;
  ASSERT_FALSE(ref.image.empty());
  ASSERT_GT(requests, 0);
  const int64_t blocks = MemoryBlocksOut();
  int lowMemory = 0, wentOn = 0, missed = 0;
  for (long i = 1; i <= requests; ++i) {
    if (getenv("OV_OOM_ONLY") && atol(getenv("OV_OOM_ONLY")) != i) continue;
    SCOPED_TRACE(testing::Message() << road.name << ": request " << i << " of " << requests << " refused");
    ov_test::FailAllocation(i, minSize);
    const Result r = road.run(page);
    const bool refused = ov_test::AllocationsFailed() != 0;
    ov_test::FailAllocation(0, minSize);
    if (!refused) {
      ++missed; /* this run made fewer requests (the workers' share varies) */
    } else if (r.msg == 0) {
      ++wentOn;
    } else {
      ++lowMemory;
      EXPECT_EQ(r.msg, ERR_LOWMEMORY);
      EXPECT_EQ(r.status, SS_LOWMEMORY);
    }
    const Result next = road.run(page);
    ASSERT_EQ(next.msg, 0) << next.status;
    EXPECT_EQ(next.w, ref.w);
    EXPECT_EQ(next.h, ref.h);
    EXPECT_TRUE(next.image == ref.image) << "the next page differs";
    EXPECT_EQ(MemoryBlocksOut(), blocks) << "blocks held after the next page";
    if (getenv("OV_OOM_TRACE")) printf("%ld: msg %ld blocks %lld\n", i, r.msg, (long long)MemoryBlocksOut());
  }
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(MemoryBlocksOut(), before) << "blocks held after the last termination";
  printf("%s %dx%d x%d: %ld requests (from %zu bytes): %d low memory, %d went on, %d not reached\n", road.name,
         page.w, page.h, page.channels, requests, minSize, lowMemory, wentOn, missed);
}

size_t MinSize() {
  const char* v = getenv("OV_OOM_SWEEP_MIN");
  return v ? static_cast<size_t>(strtoull(v, nullptr, 10)) : 0;
}

bool FullSweep() {
  const char* v = getenv("OV_OOM_SWEEP");
  return v && std::string(v) == "a4";
}

const Road kRoads[] = {{"page road", PageRoad}, {"strip road", StripRoad}};

TEST(OutOfMemorySweep, EveryRequestOfAColourPage) {
  FeederPage page = FullSweep() ? Page(300, 8.27, 11.69, 3, 3) : Page(150, 2.2, 3.0, 3, 3);
  for (const Road& road : kRoads) Sweep(road, page, MinSize());
}

TEST(OutOfMemorySweep, EveryRequestOfAGrayPage) {
  FeederPage page = FullSweep() ? Page(600, 8.27, 11.69, 1, 4) : Page(300, 2.0, 2.6, 1, 4);
  for (const Road& road : kRoads) Sweep(road, page, MinSize());
}

/* A refused request of a new block answers null at once: the allocator
 * does not ask the system a second time (which a sweep would see as a
 * request that went on). */
TEST(OutOfMemorySweep, ARefusedNewBlockIsNotAskedForAgain) {
  struct Case {
    uint32_t size;
    uint16_t flags;
  } cases[] = {{64, 0}, {4096, 0}, {256 << 10, 0}, {64, OV_ALLOC_ZEROFILL}, {256 << 10, OV_ALLOC_ZEROFILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, flags " << c.flags);
    ov_test::FailAllocation(1);
    void* p = AllocateMemoryInternal(nullptr, c.size, c.flags);
    EXPECT_EQ(ov_test::AllocationsFailed(), 1);
    EXPECT_EQ(ov_test::FailAllocation(0), 1) << "requests made";
    EXPECT_EQ(p, nullptr);
    FreeMemoryBlock(p);
  }
}

}  // namespace

namespace {

/* The last stop at an export: an exception of the work becomes its codes,
 * out of memory the low-memory ones. */
TEST(ExportGuard, ExceptionsBecomeCodes) {
  struct Case {
    void (*work)();
    long msg, status;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, ERR_LOWMEMORY, SS_LOWMEMORY},
      {[] {
         ov_test::FailAllocation(1);
         std::vector<uint8_t> refused(100);
       },
       ERR_LOWMEMORY, SS_LOWMEMORY},
      {[] { throw std::runtime_error("no"); }, ERR_FAILURE, SS_MODULEFAILURE},
      {[] { throw 7; }, ERR_FAILURE, SS_MODULEFAILURE},
  };
  for (const Case& c : cases) {
    long status = 0;
    EXPECT_EQ(OvGuardExport(&status, [&] {
                c.work();
                return 0L;
              }),
              c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(OvGuardExport(nullptr, [&] {
                c.work();
                return 0L;
              }),
              c.msg);
  }
  ov_test::FailAllocation(0);
  long status = 5;
  EXPECT_EQ(OvGuardExport(&status, [] { return 3L; }), 3);
  EXPECT_EQ(status, 5) << "no exception: the work's own result, the status untouched";
}

}  // namespace
