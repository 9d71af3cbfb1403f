/*
 * jpeg_bench.cpp - encode and decode A4 colour pages, own codec beside libjpeg-turbo
 *
 *   Encode   own codec (quality 75, 16 x 8 MCUs) and libjpeg-turbo (quality
 *            75, 2x1 luminance) at 300 and 600 dpi
 *   Decode   a page coded by libjpeg-turbo with one restart interval per MCU
 *            row (third argument 1) and without restart intervals (0): own
 *            decoder on 1 thread and on all cores, libjpeg-turbo (fast
 *            integer DCT, no fancy upsampling) beside it
 *
 * The thread count is the benchmark's second argument (1 or every core);
 * libjpeg-turbo always runs on one thread.
 */
#include <benchmark/benchmark.h>
#include <omp.h>

#include "jpeg/jobs.h"
#include "support/jpeg_pages.h"

using namespace jpegpages;

namespace {

const Page& A4(int dpi) {
  static Page p300 = MakePage(2480, 3508, 3, 1);
  static Page p600 = MakePage(4960, 7016, 3, 2);
  return dpi == 300 ? p300 : p600;
}

const std::vector<uint8_t>& Restarted(int dpi) {
  static std::vector<uint8_t> s300 = RefEncode(A4(300), 75, 2, 1, 1);
  static std::vector<uint8_t> s600 = RefEncode(A4(600), 75, 2, 1, 1);
  return dpi == 300 ? s300 : s600;
}

const std::vector<uint8_t>& Plain(int dpi) {
  static std::vector<uint8_t> s300 = RefEncode(A4(300), 75, 2, 1, 0);
  static std::vector<uint8_t> s600 = RefEncode(A4(600), 75, 2, 1, 0);
  return dpi == 300 ? s300 : s600;
}

const std::vector<uint8_t>& Stream(int dpi, int64_t restarts) { return restarts ? Restarted(dpi) : Plain(dpi); }

int Threads(int64_t arg) { return arg == 1 ? 1 : omp_get_num_procs(); }

void BM_OwnEncode(benchmark::State& state) {
  const Page& p = A4(static_cast<int>(state.range(0)));
  omp_set_num_threads(Threads(state.range(1)));
  std::vector<uint8_t> out(p.px.size());
  for (auto _ : state) {
    int32_t id = 0;
    uint64_t size = 0;
    OVJPGJpegEncoderImage(&id, p.px.data(), 0, 0x20, 75, 24, 1, p.width, p.height, p.stride(), 300, 300, &size);
    OVJPGReadJFIF(&id, out.data(), out.size());
    state.counters["bytes"] = static_cast<double>(size);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.px.size()));
}

void BM_LibjpegEncode(benchmark::State& state) {
  const Page& p = A4(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto s = RefEncode(p, 75, 2, 1, 0);
    state.counters["bytes"] = static_cast<double>(s.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.px.size()));
}

void BM_OwnDecode(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const std::vector<uint8_t>& s = Stream(dpi, state.range(2));
  const Page& p = A4(dpi);
  omp_set_num_threads(Threads(state.range(1)));
  std::vector<uint8_t> out(p.px.size());
  for (auto _ : state) {
    int32_t id = 0;
    int64_t bits, w, h;
    OVJPGWriteJFIF(&id, s.data(), s.size(), 0, &bits, &w, &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
    OVJPGJpegDecoder(&id, out.data(), 24, 1, w * 3);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.px.size()));
}

/* libjpeg-turbo's decoder (fast integer DCT, no fancy upsampling) into a
 * buffer kept from call to call, as the own decoder's is. */
void RefDecodeInto(const std::vector<uint8_t>& jpg, std::vector<uint8_t>* out) {
  jpeg_decompress_struct di;
  ErrJump err;
  di.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&di);
    return;
  }
  jpeg_create_decompress(&di);
  jpeg_mem_src(&di, jpg.data(), jpg.size());
  jpeg_read_header(&di, TRUE);
  di.dct_method = JDCT_IFAST;
  di.do_fancy_upsampling = FALSE;
  di.out_color_space = JCS_RGB;
  jpeg_start_decompress(&di);
  const size_t stride = static_cast<size_t>(di.output_width) * di.output_components;
  if (out->size() < stride * di.output_height) out->resize(stride * di.output_height);
  while (di.output_scanline < di.output_height) {
    JSAMPROW row = out->data() + static_cast<size_t>(di.output_scanline) * stride;
    jpeg_read_scanlines(&di, &row, 1);
  }
  jpeg_finish_decompress(&di);
  jpeg_destroy_decompress(&di);
}

void BM_LibjpegDecode(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const std::vector<uint8_t>& s = Stream(dpi, state.range(1));
  std::vector<uint8_t> out(A4(dpi).px.size());
  for (auto _ : state) {
    RefDecodeInto(s, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(A4(dpi).px.size()));
}

}  // namespace

BENCHMARK(BM_OwnEncode)->ArgsProduct({{300, 600}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegEncode)->ArgsProduct({{300, 600}, {1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnDecode)->ArgsProduct({{300, 600}, {1, 0}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegDecode)->ArgsProduct({{300, 600}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
