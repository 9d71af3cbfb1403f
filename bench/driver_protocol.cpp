/*
 * driver_protocol.cpp - reading a 600-dpi A4 colour page through the protocol
 *
 *   BM_PageThroughProtocol   the driver's transport and protocol over the emulator
 *   BM_PageDeviceOnly        the emulator producing the same bytes, no driver
 *   BM_PageWithReadPacing    as the first, with the shipped 15 ms pause per read
 *
 * The difference between the first two is the driver's own cost; chunks are
 * the job's driver-buffer size (just under 1 MiB, whole line pairs).
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "driver/krmfp_driver.h"
#include "driver/usbiofile.h"
#include "scanner_model.h"

namespace {

constexpr uint32_t kWidth = 4960, kLength = 7016; /* A4 at 600 dpi */
constexpr uint64_t kLineBytes = 3ull * kWidth;
constexpr uint64_t kChunk = (1048576 / (2 * kLineBytes)) * (2 * kLineBytes);
constexpr uint64_t kPage = kLineBytes * kLength;

KRMFP_ScanWindow ColourWindow() {
  KRMFP_ScanWindow w;
  memset(&w, 0, sizeof(w));
  w.XRes = w.YRes = 600;
  w.Width = kWidth;
  w.Length = kLength;
  w.ImageMode = 5;
  w.PagesPerJob = 1;
  return w;
}

void ReadPage(benchmark::State& state, unsigned pace) {
  scanemu::ScannerModel model;
  scanemu::Attach(&model);
  USBIOFile::FindScanner(scanemu::kEmulatorVID, scanemu::kEmulatorPID);
  USBIOFile io(scanemu::kEmulatorVID, scanemu::kEmulatorPID);
  USBIOFile::SetReadPace(pace);
  KRMFP_Driver driver(&io);
  KRMFP_ScanWindow w = ColourWindow();
  driver.SendScanWindow(&w);
  std::vector<BYTE> chunk(kChunk);
  for (auto _ : state) {
    driver.Scan(0);
    uint64_t total = 0;
    for (;;) {
      driver.resetLastWarningStatus();
      driver.ReadImage(chunk.data(), kChunk);
      total += driver.GetLastDataBytes();
      if (driver.getLastWarningStatus().StatusCode == 3) break;
    }
    driver.ReleaseUnit();
    if (total != kPage) state.SkipWithError("page size");
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
  USBIOFile::SetReadPace(0);
  scanemu::Attach(nullptr);
}

void BM_PageThroughProtocol(benchmark::State& state) { ReadPage(state, 0); }
void BM_PageWithReadPacing(benchmark::State& state) { ReadPage(state, 15000); }

/* The device side alone: commands straight into the model, bytes straight out. */
void BM_PageDeviceOnly(benchmark::State& state) {
  scanemu::ScannerModel model;
  KRMFP_ScanWindow w = ColourWindow();
  auto command = [&](uint16_t op, uint64_t size, uint32_t check) {
    uint8_t b[64] = {0};
    memcpy(b, "#QUOX123", 8);
    memcpy(b + 8, &size, 8);
    memcpy(b + 16, &check, 4);
    memcpy(b + 20, &op, 2);
    size_t n;
    model.BulkOut(b, 64, &n);
  };
  size_t n;
  uint8_t status[32];
  command(0x24, 64, 1);
  model.BulkIn(status, 32, &n);
  model.BulkOut(reinterpret_cast<uint8_t*>(&w), 64, &n);
  model.BulkIn(status, 32, &n);
  std::vector<uint8_t> chunk(kChunk);
  uint32_t check = 2;
  for (auto _ : state) {
    command(0x1B, 0, check++);
    model.BulkIn(status, 32, &n);
    uint64_t total = 0;
    while (total < kPage) {
      command(0x1000, kChunk, check++);
      model.BulkIn(status, 32, &n);
      model.BulkIn(chunk.data(), kChunk, &n);
      total += n;
      model.BulkIn(status, 32, &n);
    }
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}

BENCHMARK(BM_PageDeviceOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThroughProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageWithReadPacing)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
