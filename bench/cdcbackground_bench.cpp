// First-strip backing measurement and bad sensor columns on A4-wide strips.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/cdcbackground.h"
#include "cropdeskew/cdcbadpixel.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "support/feeder_page.h"
#include "held_heap.h"

namespace {

/* An A4-wide first strip: 0.3 inch of gray backing over a text page. */
const FeederPage& Strip(int dpi, int channels) {
  // One slot for each pair of resolution and channel count; a width of 0 means the strip has not
  // been made. Values other than 600 and 3 fall into the 300 dpi and gray slots.
  static FeederPage cache[2][2];
  FeederPage& p = cache[dpi == 600][channels == 3];
  if (p.w == 0) {
    FeederPageSpec spec;
    spec.dpi = dpi;
    spec.scanWIn = 8.27;
    spec.scanHIn = 1.3;
    spec.docWIn = 8.0;
    spec.docHIn = 11.0;
    // The page centre lies at 5.8 inches and half its height is 5.5, so its top edge falls at 0.3
    // inch. The 1.3 inch strip then holds one inch of the page.
    spec.docCyIn = 0.3 + 5.5;
    spec.backing = 128;
    spec.channels = channels;
    spec.seed = 5;
    p = MakeFeederPage(spec);
  }
  return p;
}

void Threads(benchmark::State& state) { omp_set_num_threads(state.range(2) ? omp_get_num_procs() : 1); }

// Times three steps as one chain: the line-pair test gives lp, cdcGetBackground fills band and
// sets h, and cdcFindBackgroundColor measures the band using both results.
void BM_FirstStripMeasurement(benchmark::State& state) {
  const FeederPage& p = Strip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state);
  std::vector<const uint8_t*> rows = p.RowPointers(0, p.h);
  auto** pp = const_cast<unsigned char**>(rows.data());
  // The height of the backing in rows, rounded: 90 at 300 dpi and 180 at 600. It must follow the
  // 0.3 inch used in Strip, or the band would take in part of the page.
  const int wanted = static_cast<int>(0.3 * p.dpiY + 0.5);
  // The band keeps the stride of the strip, which is why p.bpl is passed for both below.
  std::vector<uint8_t> band(static_cast<size_t>(p.bpl) * wanted);
  cdcSetContext(0);
  const unsigned char pad[3] = {0, 0, 0};
  for (auto _ : state) {
    int lp = 0, h = 0, black = 0;
    cdcIsLinePairsBGImage(pp, 8, p.channels, p.seq, p.w, std::min(wanted, p.h), p.bpl, p.dpiX, p.dpiY, &lp);
    cdcGetBackground(p.px.data(), band.data(), p.w, p.h, 8, p.channels, p.seq, p.bpl, p.dpiX, p.dpiY, wanted, p.bpl,
                     18, 12, &h, &black);
    const int msg = cdcFindBackgroundColor(cdcGetBgInfo(), cdcGetInputInfo(), 0, 1, 1, 1, lp, band.data(), band.data(),
                                           8, p.channels, p.seq, p.w, p.bpl, p.w, p.bpl, h, p.dpiX, p.dpiY, 0, pad);
    benchmark::DoNotOptimize(msg);
  }
  // The OpenMP thread count outlives this function, so it is put back for whatever runs next.
  omp_set_num_threads(omp_get_num_procs());
}

void BM_BadColumns(benchmark::State& state) {
  const FeederPage& p = Strip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Threads(state);
  std::vector<const uint8_t*> rows = p.RowPointers(0, p.h);
  auto** pp = const_cast<unsigned char**>(rows.data());
  std::vector<uint8_t> poi(static_cast<size_t>(p.w));
  std::vector<int16_t> pos(static_cast<size_t>(p.w));
  for (auto _ : state) {
    // The call gets both tables as writable memory, so they are refilled before each pass with 255
    // and the column's own index. The refill is kept out of the timing.
    state.PauseTiming();
    for (int i = 0; i < p.w; ++i) {
      poi[i] = 255;
      // Column numbers fit in 16 bits here: the widest strip, at 600 dpi, has about 4960 columns.
      pos[i] = static_cast<int16_t>(i);
    }
    state.ResumeTiming();
    int count = 0;
    cdcGetBadPixels_8u(0, 0, &count, 1, 1, 0, pp, poi.data(), pos.data(), 8, p.channels, p.seq, p.w, 0, 0, p.h, p.bpl,
                       p.dpiX, p.dpiY, 12, p.dpiX);
    benchmark::DoNotOptimize(count);
  }
  omp_set_num_threads(omp_get_num_procs());
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dpi", "ch", "allcores"});
  for (int dpi : {300, 600})
    for (int ch : {1, 3})
      for (int all : {0, 1}) b->Args({dpi, ch, all});
  // Wall-clock time is reported because the main thread's CPU time would leave out work done by
  // the other OpenMP threads.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_FirstStripMeasurement)->Apply(Args);
BENCHMARK(BM_BadColumns)->Apply(Args);
BENCHMARK_MAIN();
