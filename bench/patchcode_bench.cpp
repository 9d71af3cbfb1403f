/*
 * patchcode_bench.cpp - PatchCode and DocumentType on A4 pages
 *
 *   BM_PatchCodeRead/dpi/bits/threads   a type-7 sheet read back; threads 0
 *                                       means all cores
 *   BM_PatchCodeCreate                  a 24-bit sheet drawn at 600 dpi
 *   BM_DocumentType/dpi/kind            colour pages: 0 text, 1 photo,
 *                                       2 text with a photo
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "features/doctype_pages.h"
#include "orvane.h"

namespace {

// A4 in inches, from millimetres: about 8.27 by 11.69.
constexpr double kA4W = 210 / 25.4, kA4H = 297 / 25.4;

// Clears the whole record first, so fields not set here are zero. Bit depths other than 1 and 8
// get ScanMode 4.
void Describe(NIDATA& ni, int bits, int w, int h, int bpl, int res) {
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = uint8_t(bits == 1 ? 1 : (bits == 8 ? 2 : 4));
  ni.InImage.BitsPerPixel = uint8_t(bits);
  ni.InImage.Pixel = uint32_t(w);
  ni.InImage.Line = uint32_t(h);
  ni.InImage.BytesPerLine = uint32_t(bpl);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(res);
}

struct Sheet {
  std::vector<char> px;
  int w = 0, h = 0, bpl = 0;
};

// Draws a sheet through the library's creator and caches it. A failure is cached as well, as a
// sheet with empty px, so callers must test for that.
const Sheet& A4Sheet(int dpi, int bits) {
  static std::map<std::pair<int, int>, Sheet> sheets;
  auto it = sheets.find({dpi, bits});
  if (it != sheets.end()) return it->second;
  Sheet s;
  s.w = int(kA4W * dpi);
  s.h = int(kA4H * dpi);
  // Rounds up to whole bytes: 1653 pixels at 1 bit take 207. The copy below reads bpl * h bytes,
  // so the creator's rows must have this pitch.
  s.bpl = (bits * s.w + 7) / 8;
  NIDATA ni;
  Describe(ni, bits, s.w, s.h, 0, dpi);
  char* des = nullptr;
  long st = 0, type = -1031;
  if (PatchCode(nullptr, &des, &ni, &type, &st) == 0 && des) {
    s.px.assign(des, des + size_t(s.bpl) * s.h);
    FreeMemory(des);
  }
  return sheets.emplace(std::make_pair(dpi, bits), std::move(s)).first->second;
}

void BM_PatchCodeRead(benchmark::State& state) {
  const int dpi = int(state.range(0)), bits = int(state.range(1)), threads = int(state.range(2));
  const Sheet& s = A4Sheet(dpi, bits);
  if (s.px.empty()) {
    state.SkipWithError("no sheet");
    return;
  }
  // The sheet is fetched before this point, so drawing it is not affected by the thread count
  // chosen here.
  omp_set_num_threads(threads ? threads : omp_get_num_procs());
  // The reader works on a private copy, which keeps the cached sheet unchanged for later runs.
  std::vector<char> page = s.px;
  long status = 0;
  for (auto _ : state) {
    NIDATA ni;
    Describe(ni, bits, s.w, s.h, s.bpl, dpi);
    PatchCode(page.data(), nullptr, &ni, nullptr, &status);
  }
  state.counters["type"] = double(status);
  // The thread count outlives this function, so it is put back; otherwise the benchmarks that
  // follow a one-thread run would inherit the 1.
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_PatchCodeRead)
    ->ArgsProduct({{200, 300, 600}, {1, 24}, {1, 0}})
    ->ArgNames({"dpi", "bits", "threads"})
    ->Unit(benchmark::kMillisecond);

void BM_PatchCodeCreate(benchmark::State& state) {
  const int dpi = 600, w = int(kA4W * dpi), h = int(kA4H * dpi);
  char* des = nullptr;
  for (auto _ : state) {
    NIDATA ni;
    Describe(ni, 24, w, h, 0, dpi);
    long st = 0, type = -1034;
    if (PatchCode(nullptr, &des, &ni, &type, &st) != 0) state.SkipWithError("creator failed");
  }
  FreeMemory(des);
  // The cast comes first so the whole product is 64-bit: a sheet is 4960 * 7015 * 3 = 104383200
  // bytes, and 21 iterations would already overflow a 32-bit int.
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 3);
}
BENCHMARK(BM_PatchCodeCreate)->Unit(benchmark::kMillisecond);

// Pages are built on first use and kept, so making them is not timed. Rows are packed at width * 3
// bytes, and the call gets the cached pixels directly.
void BM_DocumentType(benchmark::State& state) {
  const int dpi = int(state.range(0)), kind = int(state.range(1));
  static std::map<std::pair<int, int>, DtPage> pages;
  auto it = pages.find({dpi, kind});
  if (it == pages.end()) {
    const DtKind k = kind == 0 ? DtKind::TextWhite : (kind == 1 ? DtKind::Photo : DtKind::TextPhoto);
    it = pages.emplace(std::make_pair(dpi, kind), MakeDtPage(k, kA4W, kA4H, dpi, 3, 7)).first;
  }
  DtPage& p = it->second;
  long status = 0;
  for (auto _ : state) {
    NIDATA ni;
    Describe(ni, 24, p.width, p.height, p.width * 3, dpi);
    DocumentType(reinterpret_cast<char*>(p.px.data()), nullptr, &ni, nullptr, &status);
  }
  state.counters["status"] = double(status);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.px.size()));
}
BENCHMARK(BM_DocumentType)
    ->ArgsProduct({{300, 600}, {0, 1, 2}})
    ->ArgNames({"dpi", "kind"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
