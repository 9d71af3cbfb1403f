/*
 * driver_job.cpp - a 50-page feeder job at 300 dpi colour through the device object
 *
 *   BM_FeederJob                the whole job: parameters, 50 x (StartScan, reads, StopScan)
 *   BM_FeederJobDeviceOnly      the emulator producing the same pages, no driver
 *   BM_FeederPageWithReadPacing one page with the shipped 15 ms pause before each read
 *
 * Pages are read as an application does, in strips of 64 lines. Pages per
 * second are reported as items; the driver's share is the difference between
 * the first two.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "driver/qt5820.h"
#include "driver/usbiofile.h"
#include "scanner_model.h"

namespace {

constexpr WORD kPixels = 2480, kLines = 3508; /* A4 at 300 dpi */
constexpr uint32_t kLineBytes = 3u * kPixels;

SCANPARAMETER ColourFeeder() {
  SCANPARAMETER p;
  memset(&p, 0, sizeof(p));
  p.PixelNum = kPixels;
  p.LineNum = kLines;
  p.ScanMode = 4;
  p.BitsPerPixel = 24;
  p.ScanMethod = 1;
  p.XRes = p.YRes = 300;
  return p;
}

void RunJob(benchmark::State& state, int pages, unsigned pace) {
  scanemu::ScannerModel model;
  scanemu::Attach(&model);
  USBIOFile::SetReadPace(pace);
  CQT5820 device;
  device.InitializeDriver();
  device.InitializeScanner();
  std::vector<BYTE> strip(64ull * kLineBytes);
  for (auto _ : state) {
    model.SetPaper(pages);
    SCANPARAMETER p = ColourFeeder();
    device.SetScanParameter(&p);
    for (int page = 0; page < pages; ++page) {
      if (!device.StartScan()) state.SkipWithError("StartScan");
      for (uint32_t line = 0; line < kLines; line += 64) {
        IO_STATUS s;
        memset(&s, 0, sizeof(s));
        s.pBuffer = strip.data();
        s.dwRequestedBytes = (kLines - line < 64 ? kLines - line : 64) * kLineBytes;
        if (!device.ReadScanEx(&s)) state.SkipWithError("ReadScanEx");
      }
      benchmark::DoNotOptimize(strip.data());
      device.StopScan();
    }
    if (device.JobStarted()) state.SkipWithError("job still running");
  }
  state.SetItemsProcessed(state.iterations() * pages);
  state.SetBytesProcessed(state.iterations() * pages * static_cast<int64_t>(kLineBytes) * kLines);
  device.TerminateDriver();
  USBIOFile::SetReadPace(0);
  scanemu::Attach(nullptr);
}

void BM_FeederJob(benchmark::State& state) { RunJob(state, 50, 0); }
void BM_FeederPageWithReadPacing(benchmark::State& state) { RunJob(state, 1, 15000); }

/* The emulator alone: the same 50 pages, generated in the same chunk size. */
void BM_FeederJobDeviceOnly(benchmark::State& state) {
  scanemu::ScannerModel model;
  uint8_t window[64] = {0};
  uint16_t res = 300, source = 1, mode = 5;
  uint32_t width = kPixels, length = kLines;
  memcpy(window, &res, 2);
  memcpy(window + 2, &res, 2);
  memcpy(window + 12, &width, 4);
  memcpy(window + 16, &length, 4);
  memcpy(window + 24, &source, 2);
  memcpy(window + 26, &mode, 2);
  uint32_t check = 1;
  auto command = [&](uint16_t op, uint64_t size) {
    uint8_t b[64] = {0};
    memcpy(b, "#QUOX123", 8);
    memcpy(b + 8, &size, 8);
    uint32_t c = check++;
    memcpy(b + 16, &c, 4);
    memcpy(b + 20, &op, 2);
    size_t n;
    model.BulkOut(b, 64, &n);
  };
  size_t n;
  uint8_t status[32];
  command(0x24, 64);
  model.BulkIn(status, 32, &n);
  model.BulkOut(window, 64, &n);
  model.BulkIn(status, 32, &n);
  const uint64_t chunk = (1048576 / (2 * kLineBytes)) * (2 * kLineBytes);
  std::vector<uint8_t> buffer(chunk);
  for (auto _ : state) {
    model.SetPaper(50);
    for (int page = 0; page < 50; ++page) {
      command(0x1B, 0);
      model.BulkIn(status, 32, &n);
      uint64_t total = 0;
      while (total < static_cast<uint64_t>(kLineBytes) * kLines) {
        command(0x1000, chunk);
        model.BulkIn(status, 32, &n);
        model.BulkIn(buffer.data(), chunk, &n);
        total += n;
        model.BulkIn(status, 32, &n);
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 50);
}

BENCHMARK(BM_FeederJobDeviceOnly)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FeederJob)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FeederPageWithReadPacing)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
