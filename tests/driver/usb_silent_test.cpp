/*
 * usb_silent_test.cpp - the emulated USB scanner stops answering in the
 * middle of a page: the shipped driver ends with the time-out status, and
 * libusb sleeps through the wait
 *
 * Runs alone: while the driver waits out its transfer time-out it holds the
 * device lock that every driver process of this user shares, and other driver
 * tests would find the device busy. The driver asks libusb for its 20 s
 * time-out; the client program caps the wait libusb sees at 300 ms
 * (SCANDRV_TEST_USB_WAIT_MS), so the test waits that instead of 20 s.
 */
#include "usb_fixture.h"

namespace {

/* The device stops answering in the middle of the page: libusb's time-out
 * ends the transfer, the driver reports the transfer failure once. */
TEST_F(UsbScanner, SilentDeviceEndsWithTheTimeOutStatus) {
  uint64_t total = BytesBeforeAndOfPage();
  ASSERT_GT(total, 600u * 400);
  bed->SilentAfterInBytes(total - 600 * 400 / 2);
  constexpr int kWaitMs = 300;
  ClientRun run = Client({"fault"}, 90000, {"SCANDRV_TEST_USB_WAIT_MS=" + std::to_string(kWaitMs)});
  ASSERT_EQ(run.exitStatus, 0) << "the driver hung or crashed";
  EXPECT_EQ(run.Int("started"), 1);
  EXPECT_EQ(run.Int("read"), 0);
  EXPECT_EQ(run.Int("status"), 2023);
  EXPECT_EQ(run.Int("status_again"), 0);
  EXPECT_GE(bed->counters().discarded, 1u); /* the waiting URB was cancelled */
  EXPECT_EQ(run.Int("asked_timeout_ms"), 20000); /* the transport's 20 s time-out */
  EXPECT_GE(run.Int("read_ms"), kWaitMs * 9 / 10); /* waited out (capped) */
  EXPECT_EQ(run.Int("asked_pause_us"), 15000);
  /* libusb slept in poll() through the wait instead of spinning on the node. */
  EXPECT_LT(run.Int("read_cpu_ms"), 3000);
}

}  // namespace
