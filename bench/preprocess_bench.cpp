/*
 * preprocess_bench.cpp - the detection work of one strip: the settings join
 * of the carried rows, the kept tail, the sample image with its edge maps
 * and first box, and the skew angle; on A4 pages at 300 and 600 dpi, gray
 * and colour, in strips of 512 rows and as whole pages. Beside the skew
 * step, Leptonica's pixFindSkew on the same page (when it is installed).
 *
 * Threads: run with OMP_NUM_THREADS=1 and with all cores.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcpreprocess.h"
#include "cropdeskew/cdcskew.h"
#include "frame/memory.h"
#include "support/feeder_page.h"

#ifdef OV_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

const FeederPage& Page(int dpi, int channels) {
  static std::map<int, std::unique_ptr<FeederPage>> pages;
  const int key = dpi * 10 + channels;
  auto it = pages.find(key);
  if (it == pages.end()) {
    FeederPageSpec s;
    s.dpi = dpi;
    s.docWIn = 8.27;
    s.docHIn = 11.69;
    s.scanWIn = 8.5 + 0.7;
    s.scanHIn = 11.69 + 0.7;
    s.angleDeg = 1.3;
    s.backing = 20;
    s.channels = channels;
    s.seed = 3;
    it = pages.emplace(key, std::make_unique<FeederPage>(MakeFeederPage(s))).first;
  }
  return *it->second;
}

struct Records {
  CDCBgInfo* bg;
  CDCInputInfo* in;
  CDCInfo* info;
  CDCDocInfo* doc;
  CDCOutputInfo* out;
  Records() {
    cdcSetContext(0);
    bg = cdcGetBgInfo();
    in = cdcGetInputInfo();
    info = cdcGetCDCInfo();
    doc = cdcGetDocInfo();
    out = cdcGetOutputInfo();
    cdcResetInfo(1, bg, in, info, doc, out);
    cdcResetInfo(0, bg, in, info, doc, out);
    bg->DoUseBackgroundLum = 1;
    bg->DoUseBackgroundChr = 1;
  }
  ~Records() {
    cdcResetInfo(1, bg, in, info, doc, out);
    cdcResetInfo(0, bg, in, info, doc, out);
  }
  /* clearing, side and the join of the kept tail into the top strip */
  void BeginCall(int dpi, int pageMode) {
    cdcDeleteInputInfo(in);
    cdcDeleteCDCInfo(info);
    cdcDeleteDocInfo(doc);
    cdcDeleteOutputInfo(out);
    in->nIsRearSide = 0;
    in->IsPageMode = pageMode;
    in->XResolution = dpi;
    in->YResolution = dpi;
    in->nMeasureBackingNow = in->nMeasureBackingA;
    in->nMeasureBackingA = 0;
    FreeMemoryInternal(in->pTopExImageA);
    in->pTopExImageA = in->pTopExImageANext;
    in->nTopExImageALines = in->nTopExImageANextLines;
    in->pTopExImageANext = nullptr;
    in->nTopExImageANextLines = 0;
  }
};

/* args: dpi, channels, strip rows (0 = the whole page in page mode) */
void BM_DetectStrip(benchmark::State& state) {
  const int dpi = (int)state.range(0), ch = (int)state.range(1), strip = (int)state.range(2);
  const FeederPage& p = Page(dpi, ch);
  Records r;
  const int n = strip > 0 ? strip : p.h;
  int y0 = 0;
  int64_t rowsDone = 0;
  for (auto _ : state) {
    if (y0 + n > p.h) {
      state.PauseTiming();
      y0 = 0;
      cdcResetInfo(0, r.bg, r.in, r.info, r.doc, r.out);
      state.ResumeTiming();
    }
    r.BeginCall(dpi, strip > 0 ? 0 : 1);
    const auto rows = p.RowPointers(y0, n);
    cdcSetTopExImageNext(r.in, rows.data(), p.w, n, p.bpl, p.w * ch, nullptr, 0);
    int rc = cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, rows.data(), 0.06, 8, ch, 0, p.w, 0, 0, 0, n, n,
                              p.bpl, nullptr, 0);
    double a = 0;
    if (rc == 1) rc += cdcGetSkewedAngle(0xF0, r.info, 5, &a, 2, 3, 72, 0.1f);
    if (rc < 1) {
      state.SkipWithError("preprocessing failed");
      break;
    }
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(a);
    rowsDone += n;
    y0 = strip > 0 ? y0 + n : 0;
  }
  state.counters["rows/s"] = benchmark::Counter((double)rowsDone, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectStrip)
    ->ArgNames({"dpi", "ch", "strip"})
    ->Args({300, 1, 512})
    ->Args({300, 3, 512})
    ->Args({600, 1, 512})
    ->Args({600, 3, 512})
    ->Args({300, 1, 0})
    ->Args({300, 3, 0})
    ->Args({600, 1, 0})
    ->Args({600, 3, 0})
    ->Unit(benchmark::kMillisecond);

/* The skew step alone on a page's edge map. */
void BM_SkewAngle(benchmark::State& state) {
  const int dpi = (int)state.range(0);
  const FeederPage& p = Page(dpi, 1);
  Records r;
  r.BeginCall(dpi, 1);
  const auto rows = p.RowPointers(0, p.h);
  if (cdcPreprocessing(nullptr, r.bg, r.in, r.info, 0, 0, 0, rows.data(), 0.06, 8, 1, 0, p.w, 0, 0, 0, p.h, p.h,
                       p.bpl, nullptr, 0) != 1) {
    state.SkipWithError("preprocessing failed");
    return;
  }
  double a = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cdcGetSkewedAngle(0xF0, r.info, 5, &a, 2, 3, 72, 0.1f));
  }
  state.counters["angle"] = a;
}
BENCHMARK(BM_SkewAngle)->ArgName("dpi")->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);

#ifdef OV_WITH_LEPTONICA
/* Leptonica's skew search on the same gray page, binarised first as it
 * needs (the binarisation is outside the timing). */
void BM_LeptonicaFindSkew(benchmark::State& state) {
  const int dpi = (int)state.range(0);
  const FeederPage& p = Page(dpi, 1);
  PIX* gray = pixCreate(p.w, p.h, 8);
  for (int y = 0; y < p.h; ++y) {
    l_uint32* line = pixGetData(gray) + (size_t)y * pixGetWpl(gray);
    for (int x = 0; x < p.w; ++x) SET_DATA_BYTE(line, x, p.Row(y)[x]);
  }
  PIX* bin = pixThresholdToBinary(gray, 128);
  l_float32 angle = 0, conf = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pixFindSkew(bin, &angle, &conf));
  state.counters["angle"] = angle;
  pixDestroy(&bin);
  pixDestroy(&gray);
}
BENCHMARK(BM_LeptonicaFindSkew)->ArgName("dpi")->Arg(300)->Arg(600)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
