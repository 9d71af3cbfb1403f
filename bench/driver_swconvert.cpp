// Software conversion of a whole A4 page the way the scan job feeds it: chunks
// of just under 1 MiB through the double buffer, whole-page application reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/swconvert.h"

namespace {

// Times ScaleGrayToLineartCopy on a page of repeatable noise for each Job, which gives source and
// target sizes and a target mode. BM_Convert keeps the page and both work buffers across
// iterations, while RunPage feeds the page in and adds up the bytes that come out. A feed has to
// come before the first conversion, because it sets the byte count and base line handed to each
// call.
struct Job {
  uint32_t sp, sl, channels, tp, tl;
  WORD tMode;
};

/* Runs one page; returns the bytes delivered. */
uint64_t RunPage(const Job& j, const std::vector<uint8_t>& page, std::vector<uint8_t>& dbl,
                 std::vector<uint8_t>& target) {
  const uint64_t sbpl = static_cast<uint64_t>(j.sp) * j.channels;
  // Rounded down to whole line pairs: at 2480 bytes a line, 211 pairs give 1046560 bytes or 422
  // lines, so 3508 lines take nine feeds, the last of 132 lines.
  const uint32_t half = static_cast<uint32_t>(((1u << 20) / (2 * sbpl)) * 2 * sbpl);
  const uint32_t lpc = static_cast<uint32_t>(half / sbpl);
  const bool bitonal = j.tMode == 0 || j.tMode == 3 || j.tMode == 4;
  const uint32_t tbpl = bitonal ? j.tp / 8 : j.tp * j.channels;
  dbl.resize(2 * static_cast<size_t>(half));
  target.resize(static_cast<size_t>(tbpl) * j.tl);
  uint32_t fed = 0, bytes = 0, delivered = 0;
  int32_t base = 0;
  // The previous chunk moves to the first half before new lines overwrite the second, so it stays
  // readable ahead of line base. A short last chunk leaves older bytes behind it, hence the
  // separate count in bytes.
  auto feed = [&] {
    std::copy(dbl.begin() + half, dbl.end(), dbl.begin());
    uint32_t lines = std::min(lpc, j.sl - fed);
    std::copy(page.begin() + fed * sbpl, page.begin() + (fed + lines) * sbpl, dbl.begin() + half);
    base = static_cast<int32_t>(fed);
    fed += lines;
    bytes = static_cast<uint32_t>(lines * sbpl);
  };
  feed();
  // Source step per target line or pixel in 1/256 units, fraction dropped: 2480 to 1653 pixels
  // gives 384.
  const int64_t yr = static_cast<int64_t>(256.0 * j.sl / j.tl), xr = static_cast<int64_t>(256.0 * j.sp / j.tp);
  while (true) {
    SCALE_GRAYTOLINEART_PARAMETER p = {j.sp, j.sl, static_cast<WORD>(j.channels == 3 ? 2 : 1), dbl.data(), half,
                                       bytes, base, j.tp, j.tl, j.tMode, target.data(),
                                       static_cast<DWORD>(target.size()), delivered,
                                       static_cast<int32_t>(delivered / tbpl), yr, xr};
    DWORD n = 0, err = 0;
    bool more = false;
    if (!ScaleGrayToLineartCopy(&p, &n, &more, &err)) break;
    delivered += n;
    // With the whole page fed, another feed would add zero lines, so the loop ends even if more is
    // set.
    if (!more || fed == j.sl) break;
    feed();
  }
  GrayToHalftone(nullptr, 0, 0, 0, 0);
  GrayToErrDiffusion(nullptr, 0, 0, 0, 0);
  return delivered;
}

void BM_Convert(benchmark::State& state, Job j) {
  std::vector<uint8_t> page(static_cast<size_t>(j.sp) * j.sl * j.channels);
  uint32_t s = 1;
  for (auto& b : page) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 24);
  }
  std::vector<uint8_t> dbl, target;
  uint64_t delivered = 0;
  for (auto _ : state) delivered = RunPage(j, page, dbl, target);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["delivered"] = static_cast<double>(delivered);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

}  // namespace

// A4 at 300 dpi: 2480 x 3508.
BENCHMARK_CAPTURE(BM_Convert, gray_to_lineart_same_size, Job{2480, 3508, 1, 2480, 3508, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, gray_to_error_diffusion_same_size, Job{2480, 3508, 1, 2480, 3508, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, gray_to_halftone_same_size, Job{2480, 3508, 1, 2480, 3508, 3})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, gray_600x300_to_600x600, Job{4960, 3508, 1, 4960, 7016, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, colour_300_to_200_dpi, Job{2480, 3508, 3, 1653, 2338, 2})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
