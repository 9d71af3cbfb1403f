/*
 * device_fixture.h - test fixture: the device object over a fresh scanner emulator
 *
 *   DeviceOnEmulator     emulator attached, CQT5820 made and initialised
 *   GrayRequest          a SCANPARAMETER for a gray scan
 *   StatusOf             reads (and clears) both application status codes
 */
#ifndef SCANDRV_DEVICE_FIXTURE_H
#define SCANDRV_DEVICE_FIXTURE_H

#include <cstring>
#include <memory>
#include <utility>

#include "driver/qt5820.h"
#include "driver/usbiofile.h"
#include "scanner_model.h"

struct DeviceOnEmulator {
  scanemu::ScannerModel model;
  std::unique_ptr<CQT5820> device;

  explicit DeviceOnEmulator(bool initialise = true, std::vector<uint8_t> info = {},
                            std::vector<uint8_t> capability = {0x00, 0x00}) {
    scanemu::Attach(&model);
    scanemu::ClearHangDetected();
    USBIOFile::SetTransferTimeout(40);
    if (!info.empty()) model.SetDeviceInformation(std::move(info));
    model.SetCapability(std::move(capability));
    device = std::make_unique<CQT5820>();
    if (initialise) {
      device->InitializeDriver();
      device->InitializeScanner();
    }
  }
  ~DeviceOnEmulator() {
    if (device) device->TerminateDriver();
    device.reset();
    scanemu::Attach(nullptr);
    USBIOFile::SetTransferTimeout(USBIOFile::kDefaultTimeoutMs);
  }
};

inline SCANPARAMETER GrayRequest(WORD pixels, WORD lines, WORD res = 300, BYTE method = 0) {
  SCANPARAMETER p;
  memset(&p, 0, sizeof(p));
  p.PixelNum = pixels;
  p.LineNum = lines;
  p.ScanMode = 2;
  p.BitsPerPixel = 8;
  p.ScanMethod = method;
  p.XRes = p.YRes = res;
  p.byTotalpages = 0;
  return p;
}

/* {dword code, byte code}; reading clears them. */
inline std::pair<long, int> StatusOf(CQT5820& d) {
  long dw = -1;
  BYTE by = 0xEE;
  d.GetScannerStatus(nullptr, nullptr, nullptr, &by);
  d.GetScannerStatusEx(nullptr, nullptr, nullptr, &dw);
  return {dw, by};
}

#endif /* SCANDRV_DEVICE_FIXTURE_H */
