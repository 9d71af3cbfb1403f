/*
 * fuzz_device.cpp - the driver against a device that answers anything
 *
 * The fuzz input is the device's side of the bus: a series of IN transfers,
 * each [u16 length][u8 flags][bytes]. Flag bit 0 puts the current command's
 * check code into the transfer (offset 16) and bit 1 puts "QUOX" at its start,
 * so that the fuzzer gets past the echo checks and reaches the data phases,
 * the tag-stream parser and the scan job. The driver runs a whole session:
 * initialisation, abilities, parameters, a page read in odd pieces, and the
 * end of the job. Nothing the device sends may make it read or write out of
 * bounds, hang or leak.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/qt5820.h"
#include "driver/usbiofile.h"
#include "driver/usbport.h"

namespace {
const uint8_t* g_pData = nullptr;
size_t g_nLeft = 0;
uint32_t g_dwCheck = 0;
bool g_bOpen = false;
}  // namespace

bool UsbPort_FindScanner(uint16_t, uint16_t) {
  g_bOpen = true;
  return true;
}
void UsbPort_Close() { g_bOpen = false; }
unsigned UsbPort_DefaultReadPace() { return 0; }

int UsbPort_BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred, unsigned) {
  *transferred = 0;
  if (!g_bOpen) return USBPORT_ERROR_NO_DEVICE;
  if (!(endpoint & 0x80)) {
    if (length == 64 && memcmp(data, "#QUOX123", 8) == 0) memcpy(&g_dwCheck, data + 16, 4);
    *transferred = length;
    return USBPORT_OK;
  }
  if (g_nLeft < 3) return USBPORT_ERROR_TIMEOUT; /* the device has nothing more to say */
  size_t n = g_pData[0] | (g_pData[1] << 8);
  uint8_t flags = g_pData[2];
  g_pData += 3;
  g_nLeft -= 3;
  if (n > g_nLeft) n = g_nLeft;
  size_t give = n < length ? n : length;
  memcpy(data, g_pData, give);
  if ((flags & 1) && give >= 20) memcpy(data + 16, &g_dwCheck, 4);
  if ((flags & 2) && give >= 4) memcpy(data, "QUOX", 4);
  g_pData += n;
  g_nLeft -= n;
  *transferred = static_cast<uint32_t>(give);
  return USBPORT_OK;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pData = data;
  g_nLeft = size;
  g_dwCheck = 0;
  USBIOFile::SetTransferTimeout(1);
  CQT5820 device;
  device.DeviceLock()->SetWaitMs(1000);
  if (device.InitializeDriver()) {
    device.Protocol()->SeedCheckCodes(1);
    device.InitializeScanner();
    SCANNERABILITYEX ability;
    device.GetScannerAbilityEx(&ability);
    SCANPARAMETER p;
    memset(&p, 0, sizeof(p));
    p.PixelNum = 37;
    p.LineNum = 23;
    p.ScanMode = 2;
    p.BitsPerPixel = 8;
    p.ScanMethod = 4;
    p.XRes = p.YRes = 300;
    if (device.SetScanParameter(&p) && device.StartScan()) {
      std::vector<BYTE> page(37 * 23);
      DWORD at = 0;
      for (DWORD piece : {37u * 5, 100u, 37u * 10, 300u}) {
        if (at + piece > page.size()) piece = static_cast<DWORD>(page.size() - at);
        if (!device.ReadScan(nullptr, page.data() + at, piece)) break;
        at += piece;
      }
      device.StopScan();
      if (device.JobStarted()) device.EndScanJob();
    }
    BYTE status = 0;
    device.GetADFStatus(&status);
  }
  device.TerminateDriver();
  return 0;
}
