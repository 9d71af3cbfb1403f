/*
 * g4_bench.cpp - SaveBWToG4Tiff against libtiff's G4 encoder
 *
 *   BM_SaveBWToG4Tiff/dpi    the library's coder, TIFF form, output included
 *   BM_LibtiffG4/dpi         libtiff's CCITT T.6 coder writing a one-strip
 *                            TIFF into memory
 *
 * Both code the same A4 text page (1-bit, white background) at 300 and
 * 600 dpi; the counters give the code size of each.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

#include "blankpage/g4encode.h"
#include "frame/memory.h"
#include "support/g4_libtiff.h"
#include "support/g4_pages.h"

namespace {

// Times two G4 coders on the same cached text page and reports the coded size and the pixel rate
// of each. A4Text makes a page on the first request for a dpi and returns a reference into a
// static map, which stays valid when further pages are inserted. Both benchmarks fetch their page
// before the loop, so making it is not timed.
const BWPage& A4Text(uint32_t dpi) {
  static std::map<uint32_t, BWPage> pages;
  auto it = pages.find(dpi);
  if (it == pages.end()) {
    // Multiplying before dividing keeps the hundredths of an inch: 300 dpi gives 2481 x 3507.
    const uint32_t w = dpi * 827 / 100, h = dpi * 1169 / 100;  /* 8.27 x 11.69 in */
    it = pages.emplace(dpi, MakeTextPage(w, h, dpi, 17)).first;
  }
  return it->second;
}

void BM_SaveBWToG4Tiff(benchmark::State& state) {
  const BWPage& p = A4Text(static_cast<uint32_t>(state.range(0)));
  NIDATA ni{};
  ni.OutImage.BW.Compression = 1;
  uint32_t size = 0;
  for (auto _ : state) {
    char* out = nullptr;
    if (SaveBWToG4Tiff(p.data(), &p.w, &p.h, p.bpl, 300, 300, &ni, &out) != 0) state.SkipWithError("coder failed");
    benchmark::DoNotOptimize(out);
    // The coded size comes back as three separate bytes: 0x01, 0x86, 0xA0 join to 100000.
    size = uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16 | uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8 |
           ni.OutImage.BW.G4SizeLowByte;
    FreeMemoryInternal(out);
  }
  state.counters["bytes"] = size;
  // A rate counter is divided by elapsed time, so it needs the total over all iterations. Casting
  // p.w first keeps the product out of 32-bit arithmetic, which 600 dpi would overflow after about
  // 124 passes.
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(p.w) * p.h * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_LibtiffG4(benchmark::State& state) {
  const BWPage& p = A4Text(static_cast<uint32_t>(state.range(0)));
  // MINISWHITE below makes a 0 bit white, so the rows are inverted, once and outside the timing.
  std::vector<uint8_t> rows = InvertedRows(p);
  QuietLibtiff();
  size_t size = 0;
  for (auto _ : state) {
    MemTiff m;
    // Room for 1 MiB up front spares the smaller regrowths while the file is written.
    m.data.reserve(1 << 20);
    TIFF* t = m.Open("w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // One strip holds the whole page, so the single write to strip 0 covers all rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.h);
    TIFFWriteEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
    TIFFClose(t);
    // Read after TIFFClose, which writes the directory, so the size covers the complete file.
    size = m.data.size();
    benchmark::DoNotOptimize(m.data.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(p.w) * p.h * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SaveBWToG4Tiff)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffG4)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
