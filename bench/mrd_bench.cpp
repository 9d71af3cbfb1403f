/*
 * mrd_bench.cpp - the zone reader's character networks
 *
 *   BM_MRDLoad          reading the fifteen networks of the committed file
 *   BM_MRDClassify/m    one rendered OCR-B box through mode m (3: the five
 *                       networks of digits and letters; 1: one network)
 */
#include <benchmark/benchmark.h>

#include "mrztrain.h"
#include "recognition/mrdnetwork.h"

namespace {

void BM_MRDLoad(benchmark::State& state) {
  for (auto _ : state) {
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
  if (!font.ok() || MRDInitialize(OV_MRD_DATABASE) != 0) {
    state.SkipWithError("no font or network file");
    return;
  }
  MRZRandom rng(7);
  MRZSample s;
  MRZMakeSample(font, 0, 17, kMRZInkBox, &rng, &s);
  const uint8_t mode = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) {
    int32_t cls = 0, cc[5], cv[5], n = 0;
    double score = 0, cs[5];
    MRDClassifyCharacter(s.image.pixels.data(), s.image.width, s.image.height, s.left, s.top, s.right, s.bottom,
                         &cls, &score, cc, cs, cv, &n, &MRDSingleNetworks[0], MRDNetworkSlots, mode);
    benchmark::DoNotOptimize(cls);
  }
  MRDTerminal();
}
BENCHMARK(BM_MRDClassify)->Arg(3)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
