// The library's worker team (frame/team.h) beside the same loops as OpenMP
// regions (libgomp, the library's other runtime): loops of
// rows whose cells take a fixed time (a spin on the clock, so that only the
// scheduling differs), from 60 rows of 1 us (a loop hardly worth its
// threads) to 3500 rows of 20 us (a 300-dpi pass); and four callers that
// each run 10 loops of 3500 rows of 5 us, at once or one after another
// (at once must take no longer than in turn). Run with
// OMP_WAIT_POLICY=passive, as the other benchmarks.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <thread>
#include <vector>

#include "frame/team.h"

namespace {

using Clock = std::chrono::steady_clock;

void Spin(int ns) {
  const auto until = Clock::now() + std::chrono::nanoseconds(ns);
  while (Clock::now() < until) {
  }
}

void Loop(bool openmp, int rows, int ns) {
  if (openmp) {
#pragma omp parallel for schedule(dynamic, 4)
    for (int i = 0; i < rows; ++i) Spin(ns);
  } else {
    OvParallelForTeam(OvWholeTeam(), 0, rows, 4, [&](int) { Spin(ns); });
  }
}

void BM_Loop(benchmark::State& state) {
  const bool openmp = state.range(2) != 0;
  OvStartTeam(OvWholeTeam());
  for (auto _ : state) Loop(openmp, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

void BM_FourCallers(benchmark::State& state) {
  const bool together = state.range(0) != 0, openmp = state.range(1) != 0;
  OvStartTeam(OvWholeTeam());
  auto caller = [openmp] {
    for (int j = 0; j < 10; ++j) Loop(openmp, 3500, 5000);
  };
  for (auto _ : state) {
    if (together) {
      std::vector<std::thread> callers;
      for (int c = 0; c < 4; ++c) callers.emplace_back(caller);
      for (auto& t : callers) t.join();
    } else {
      for (int c = 0; c < 4; ++c) caller();
    }
  }
}

}  // namespace

BENCHMARK(BM_Loop)
    ->ArgNames({"rows", "ns", "openmp"})
    ->ArgsProduct({{60}, {1000}, {0, 1}})
    ->ArgsProduct({{3500}, {20000}, {0, 1}})
    ->ArgsProduct({{7000}, {5000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_FourCallers)
    ->ArgNames({"together", "openmp"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
