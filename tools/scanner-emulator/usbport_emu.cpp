/*
 * usbport_emu.cpp - the driver's bulk-transfer port over the scanner emulator
 *
 *   UsbPort_FindScanner, UsbPort_Close, UsbPort_BulkTransfer,
 *   UsbPort_DefaultReadPace
 *
 * Linked into the test builds of the driver in place of the libusb port. A
 * transfer the emulated device does not answer waits out its time-out, as on
 * the bus; one asked without a time-out is flagged (it would hang) and fails.
 */
#include <chrono>
#include <thread>

#include "driver/usbport.h"
#include "scanner_model.h"

namespace {
bool g_bOpen = false;
}

bool UsbPort_FindScanner(uint16_t wVID, uint16_t wPID) {
  scanemu::ScannerModel* model = scanemu::Attached();
  g_bOpen = model && !model->faults().unplugged && model->vid() == wVID && model->pid() == wPID;
  return g_bOpen;
}

void UsbPort_Close() { g_bOpen = false; }

int UsbPort_BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred,
                         unsigned timeoutMs) {
  if (transferred) *transferred = 0;
  scanemu::ScannerModel* model = scanemu::Attached();
  if (!g_bOpen || !model) return USBPORT_ERROR_NO_DEVICE;
  size_t moved = 0;
  scanemu::Xfer r = (endpoint & 0x80) ? model->BulkIn(data, length, &moved) : model->BulkOut(data, length, &moved);
  if (transferred) *transferred = static_cast<uint32_t>(moved);
  switch (r) {
    case scanemu::Xfer::Ok:
      return USBPORT_OK;
    case scanemu::Xfer::Stall:
      return USBPORT_ERROR_PIPE;
    case scanemu::Xfer::NoDevice:
      return USBPORT_ERROR_NO_DEVICE;
    case scanemu::Xfer::Timeout:
      if (timeoutMs == 0) {
        scanemu::NoteHang();
        return USBPORT_ERROR_IO;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      return USBPORT_ERROR_TIMEOUT;
  }
  return USBPORT_ERROR_OTHER;
}

unsigned UsbPort_DefaultReadPace() { return 0; }
