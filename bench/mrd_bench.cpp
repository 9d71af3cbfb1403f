/*
 * mrd_bench.cpp - the zone reader's character networks
 *
 *   BM_MRDLoad          reading the fifteen networks of the committed file
 *   BM_MRDClassify/m    one rendered OCR-B box through mode m (3: the five
 *                       networks of digits and letters; 1: one network)
 *   BM_MRDPrepare/f/dpi scaling to 200 dpi and preparation (strips, lines,
 *                       cells) of a generated page: form f (0 passport, 3
 *                       card; 9 an A4 page with a passport zone at its foot)
 *   BM_MRDDetect/f/dpi/colour  MachineReadableDetection on a generated page
 *
 * Peak memory is the allocator's maximum over the run (bytes, counter).
 */
#include <benchmark/benchmark.h>

#include "mrztrain.h"
#include <cstring>

#include "frame/log.h"
#include "frame/memory.h"
#include "mrzpage.h"
#include "orvane.h"
#include "recognition/mrdnetwork.h"
#include "recognition/mrdprepare.h"

namespace {

// Measures the character networks in stages: loading the file, classifying one box, preparing a
// page, and the complete detection. The networks are state shared by the whole process, so each
// benchmark starts with MRDTerminal and a load of its own, and ends with MRDTerminal after a
// normal run. Samples and pages come from fixed seeds and are made before the timed loops. The two
// page benchmarks also clear the memory accounting after loading and report the maximum
// afterwards.
void BM_MRDLoad(benchmark::State& state) {
  for (auto _ : state) {
    // Drops what the previous round loaded, so that each round times a fresh load.
    MRDTerminal();
    if (MRDInitialize(OV_MRD_DATABASE) != 0) {
      state.SkipWithError("no network file");
      break;
    }
  }
  MRDTerminal();
}
BENCHMARK(BM_MRDLoad)->Unit(benchmark::kMillisecond);

void BM_MRDClassify(benchmark::State& state) {
  MRDTerminal();
  MRZFont font;
  // The font is tested first; if it fails, the networks are not loaded and the early return has
  // nothing to release.
  if (!font.ok() || MRDInitialize(OV_MRD_DATABASE) != 0) {
    state.SkipWithError("no font or network file");
    return;
  }
  MRZRandom rng(7);
  MRZSample s;
  MRZMakeSample(font, 0, 17, kMRZInkBox, &rng, &s);
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) {
    // The arrays have five places because mode 3 consults five networks; a mode with more would
    // need longer ones.
    int32_t cls = 0, cc[5], cv[5], n = 0;
    double score = 0, cs[5];
    MRDClassifyCharacter(s.image.pixels.data(), s.image.width, s.image.height, s.left, s.top, s.right, s.bottom,
                         &cls, &score, cc, cs, cv, &n, &MRDSingleNetworks[0], MRDNetworkSlots, mode);
    benchmark::DoNotOptimize(cls);
  }
  MRDTerminal();
}
BENCHMARK(BM_MRDClassify)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);

MRZPage BenchPage(int form, int dpi, bool colour) {
  MRZFont font;
  MRZRandom rng(3);
  MRZPageSpec spec;
  // Form 9 is a layout of this benchmark, not of the page generator: it draws an ordinary passport
  // and places it on A4 below.
  spec.form = form == 9 ? kMRZTD3 : form;
  spec.dpi = dpi;
  spec.colour = colour;
  spec.skewDeg = 1.0;
  MRZPage page = MRZMakePage(font, spec, MRZRandomZone(spec.form, &rng));
  if (form != 9) return page;
  /* The passport at the foot of an A4 page. */
  MRZPage a4;
  a4.width = static_cast<int>(8.27 * dpi);
  a4.height = static_cast<int>(11.69 * dpi);
  a4.bpp = page.bpp;
  a4.pixels.assign(static_cast<size_t>(a4.width) * a4.height * a4.bpp, 245);
  // Centres the passport and leaves half an inch under it, 150 rows at 300 dpi. Both offsets must
  // not be negative, since the row copy below does no clipping.
  const int x0 = (a4.width - page.width) / 2, y0 = a4.height - page.height - dpi / 2;
  // Copies row by row because the two images differ in row length; bpp counts bytes here, so grey
  // and colour take the same path.
  for (int y = 0; y < page.height; ++y)
    memcpy(&a4.pixels[(static_cast<size_t>(y0 + y) * a4.width + x0) * a4.bpp],
           &page.pixels[static_cast<size_t>(y) * page.width * page.bpp], static_cast<size_t>(page.width) * page.bpp);
  return a4;
}

void BM_MRDPrepare(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0)), dpi = static_cast<int>(state.range(1));
  const MRZPage page = BenchPage(form, dpi, false);
  MRDTerminal();
  if (MRDInitialize(OV_MRD_DATABASE) != 0) {
    state.SkipWithError("no network file");
    return;
  }
  nDebugLevel = OV_DEBUG_MEMORY;
  // Cleared after the networks are loaded and before the first round, so the peak is taken over
  // the loop.
  MemoryUsage_Clear();
  for (auto _ : state) {
    uint8_t* scaled = nullptr;
    int w = 0, h = 0;
    MRDScaleImage(page.pixels.data(), page.width, page.height, dpi, 2, &scaled, &w, &h);
    // Zero fill matters for the release below: it walks through all the lines, and one that the
    // preparation left untouched must hold a null pointer, not garbage.
    MRDWorkData* work = static_cast<MRDWorkData*>(AllocateMemory(nullptr, sizeof(MRDWorkData), OV_ALLOC_ZEROFILL));
    MRDPrepared prep;
    int32_t pos[12];
    const uint8_t third = form == kMRZTD1;
    MRDPreprocessImage(scaled, w, h, 2, &prep, work, pos, &third);
    MRDPreparedRelease(&prep);
    // The object lists hang on the work block, so they are released before the block that holds
    // their pointers.
    for (MRDLine& l : work->lines) FreeMemoryInternal(l.pObjects);
    FreeMemoryInternal(work);
    FreeMemoryInternal(scaled);
  }
  state.counters["peak_bytes"] = MemoryUsage_GetMaximum();
  nDebugLevel = 0;
  MRDTerminal();
}
BENCHMARK(BM_MRDPrepare)->Args({0, 300})->Args({0, 600})->Args({9, 300})->Unit(benchmark::kMillisecond);

void BM_MRDDetect(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0)), dpi = static_cast<int>(state.range(1));
  const bool colour = state.range(2) != 0;
  const MRZPage page = BenchPage(form, dpi, colour);
  MRDTerminal();
  if (MRDInitialize(OV_MRD_DATABASE) != 0) {
    state.SkipWithError("no network file");
    return;
  }
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  // Mode, bits per pixel and row length must describe the same buffer. Rows have no padding: a
  // colour row takes width * 3 bytes, a grey row width * 1.
  ni.InImage.ScanMode = colour ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = colour ? 24 : 8;
  ni.InImage.Pixel = static_cast<uint32_t>(page.width);
  ni.InImage.Line = static_cast<uint32_t>(page.height);
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * page.bpp);
  nDebugLevel = OV_DEBUG_MEMORY;
  MemoryUsage_Clear();
  for (auto _ : state) {
    MRDResult r;
    memset(&r, 0, sizeof r);
    long status = 0;
    const long msg = MachineReadableDetection(reinterpret_cast<const char*>(page.pixels.data()), &r, &ni, nullptr,
                                              &status);
    if (msg != 0) state.SkipWithError("no reading");
    // The result owns memory after a reading, so it is released in each round; otherwise the
    // memset of a new round would lose the pointers and the peak would grow with the iteration
    // count.
    MachineReadableDetectionFreeMemory(&r);
  }
  state.counters["peak_bytes"] = MemoryUsage_GetMaximum();
  nDebugLevel = 0;
  MRDTerminal();
}
// Resolution and colour vary on form 0, so their effects can be told apart; form 3 is run once, at
// 600 dpi in grey.
BENCHMARK(BM_MRDDetect)
    ->Args({0, 300, 0})
    ->Args({0, 300, 1})
    ->Args({0, 600, 0})
    ->Args({0, 600, 1})
    ->Args({3, 600, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
