/*
 * libusb_port_test.cpp - the shipped libusb port without a scanner attached
 *
 * The search must report "not found" and leave nothing behind (LeakSanitizer
 * checks the context and device list in the ASan build); transfers without a
 * device fail with the protocol's error instead of waiting.
 */
#include <gtest/gtest.h>

#include "driver/krmfp_error.h"
#include "driver/qt5820.h"
#include "driver/usbiofile.h"
#include "driver/usbport.h"

namespace {

TEST(LibusbPort, NoScannerIsNotFound) {
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(USBIOFile::FindScanner(0x1A2B, 0x3C4D));
  uint8_t b[4];
  uint32_t n = 7;
  EXPECT_EQ(UsbPort_BulkTransfer(kScannerEndpointIn, b, 4, &n, 100), USBPORT_ERROR_NO_DEVICE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(UsbPort_DefaultReadPace(), 15000u);
}

TEST(LibusbPort, DeviceObjectReportsNoScanner) {
  CQT5820 device;
  EXPECT_EQ(device.m_bFound, 0);
  long dw = 0;
  BYTE by = 0;
  device.GetScannerStatus(nullptr, nullptr, nullptr, &by);
  device.GetScannerStatusEx(nullptr, nullptr, nullptr, &dw);
  EXPECT_EQ(dw, 2019);
  EXPECT_EQ(by, 129);
  EXPECT_TRUE(device.TerminateDriver());
}

TEST(LibusbPort, TransferWithoutDeviceFails) {
  USBIOFile io(0x1A2B, 0x3C4D);
  USBIOFile::SetReadPace(0);
  BYTE b[32];
  DWORD got = 0;
  DWORD code = 0;
  try {
    io.ReadFile(b, 32, &got);
  } catch (const KRMFP_Error& e) {
    code = e.getErrorStatusCode();
  }
  EXPECT_EQ(code, QUOX_TRANSFER_FAILURE);
  code = 0;
  try {
    io.WriteFile(b, 32);
  } catch (const KRMFP_Error& e) {
    code = e.getErrorStatusCode();
  }
  EXPECT_EQ(code, QUOX_TRANSFER_FAILURE);
}

TEST(LibusbPort, InterfaceChoice) {
  struct Case {
    std::vector<uint8_t> classes;
    int pick;
  } cases[] = {
      {{7, 0xFF}, 1},    /* printer first, scanner second */
      {{0xFF, 7}, 0},
      {{7, 7}, -1},      /* printer interfaces only */
      {{}, -1},
      {{7, 7, 0x10}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(PickScannerInterface(c.classes.data(), static_cast<int>(c.classes.size())), c.pick);
  EXPECT_EQ(PickScannerInterface(nullptr, 3), -1);
}

}  // namespace
