/*
 * driver_usb.cpp - a 600-dpi colour feeder job over the emulated USB path
 * against the same job through the in-process emulator
 *
 *   BM_UsbFeederJob          libscandrv.so, libusb, usbdevfs (umockdev), device model;
 *                            the application is a child process (usb_client)
 *   BM_InProcessFeederJob    the same driver code over the emulator port, in process;
 *                            argument: the pause before each bulk read in us
 *                            (0 as the tests run, 15000 as libscandrv.so ships)
 *
 * A4 pages (4960 x 7016, about 100 MB each) are read whole with ReadScan.
 * Pages per second are reported as items. The USB job's time is the child's
 * own measure of its scan loop; "client_cpu" is the share of that time the
 * application process (driver, libusb, umockdev's client side) spent on a CPU.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "driver/qt5820.h"
#include "driver/usbiofile.h"
#include "scanner_model.h"
#include "usb_testbed.h"

namespace {

constexpr int kPages = 2;
constexpr WORD kPixels = 4960, kLines = 7016;

void BM_UsbFeederJob(benchmark::State& state) {
  scanemu::ScannerModel model;
  scanemu::UsbTestbed bed(&model);
  if (!bed.ok()) {
    state.SkipWithError(bed.error().c_str());
    return;
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    model.SetPaper(kPages);
    std::string out = bed.root() + "/bench.out";
    pid_t pid = bed.Spawn({SCANDRV_USB_CLIENT, "pages", std::to_string(kPages)}, {}, out);
    if (pid <= 0 || bed.Wait(pid, 600000) != 0) {
      state.SkipWithError("client failed");
      break;
    }
    std::map<std::string, double> v;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) v[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
    }
    state.SetIterationTime(v["seconds"]);
    wall += v["seconds"];
    cpu += v["cpu"];
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.SetBytesProcessed(state.iterations() * kPages * int64_t{3} * kPixels * kLines);
  if (wall > 0) state.counters["client_cpu"] = cpu / wall;
}

void BM_InProcessFeederJob(benchmark::State& state) {
  scanemu::ScannerModel model;
  scanemu::Attach(&model);
  USBIOFile::SetReadPace(static_cast<unsigned>(state.range(0)));
  CQT5820 device;
  device.InitializeDriver();
  device.InitializeScanner();
  std::vector<BYTE> page(size_t{3} * kPixels * kLines);
  for (auto _ : state) {
    model.SetPaper(kPages);
    SCANPARAMETER p;
    memset(&p, 0, sizeof(p));
    p.PixelNum = kPixels;
    p.LineNum = kLines;
    p.ScanMode = 4;
    p.BitsPerPixel = 24;
    p.ScanMethod = 1;
    p.XRes = p.YRes = 600;
    auto t0 = std::chrono::steady_clock::now();
    if (!device.SetScanParameter(&p)) state.SkipWithError("SetScanParameter");
    for (int i = 0; i < kPages; ++i) {
      if (!device.StartScan() || !device.ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())))
        state.SkipWithError("scan");
      device.StopScan();
      benchmark::DoNotOptimize(page.data());
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.SetBytesProcessed(state.iterations() * kPages * int64_t{3} * kPixels * kLines);
  device.TerminateDriver();
  USBIOFile::SetReadPace(0);
  scanemu::Attach(nullptr);
}

}  // namespace

BENCHMARK(BM_UsbFeederJob)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InProcessFeederJob)->Arg(0)->Arg(15000)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
