/*
 * usb_test.cpp - the shipped driver over real libusb against the scanner
 * emulator presented as a USB device (umockdev's usbdevfs emulation)
 *
 *   Job           initialise, abilities, three feeder pages, a flatbed page
 *   Faults        stalled IN endpoint, device gone mid-page (the silent
 *                 device is usb_silent_test.cpp)
 *
 * The application (usb_client) runs in a child process; this process holds
 * the testbed and the device model and arms the faults.
 */
#include "usb_fixture.h"

namespace {

TEST_F(UsbScanner, FeederJobAndFlatbedPageByteExact) {
  ClientRun run = Client({"job"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.Int("optical"), 600);
  EXPECT_EQ(run.Int("opticalEx"), 600);
  EXPECT_EQ(run.Int("feeder_wrong"), 0);
  EXPECT_EQ(run.Int("flatbed_wrong"), 0);
  EXPECT_EQ(run.Int("status"), 0);
  EXPECT_EQ(run.Int("checks_failed"), 0);
  EXPECT_EQ(run.Int("asked_pause_us"), 15000); /* every bulk read paced by 15 ms */
  EXPECT_EQ(model.SheetsScanned(), 4);
  EXPECT_EQ(model.PaperLeft(), 0);
  UsbTestbed::Counters c = bed->counters();
  EXPECT_GE(c.claims, 1u);
  EXPECT_GE(c.bytesIn, 3u * 120 * 90 + 200 * 150);
  EXPECT_EQ(c.discarded, 0u);
}

TEST_F(UsbScanner, StalledEndpointFailsThePage) {
  uint64_t total = BytesBeforeAndOfPage();
  ASSERT_GT(total, 600u * 400);
  /* The IN endpoint halts half-way through the page. */
  bed->StallAfterInBytes(total - 600 * 400 / 2);
  ClientRun run = Client({"fault", "terminate"});
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.Int("started"), 1);
  EXPECT_EQ(run.Int("read"), 0);
  EXPECT_EQ(run.Int("status"), 2023);
  EXPECT_EQ(run.Int("status_again"), 0);
  EXPECT_LT(run.Int("read_ms"), 5000); /* a halt is reported at once, not waited out */
  EXPECT_EQ(run.Int("asked_pause_us"), 15000);
}

TEST_F(UsbScanner, DeviceGoneMidPage) {
  uint64_t total = BytesBeforeAndOfPage();
  ASSERT_GT(total, 600u * 400);
  bed->UnplugAfterInBytes(total - 600 * 400 / 2);
  ClientRun run = Client({"fault", "terminate"});
  ASSERT_EQ(run.exitStatus, 0) << "the driver hung or crashed";
  EXPECT_EQ(run.Int("started"), 1);
  EXPECT_EQ(run.Int("read"), 0);
  EXPECT_EQ(run.Int("status"), 2023);
  EXPECT_EQ(run.Int("status_again"), 0);
  EXPECT_LT(run.Int("read_ms"), 5000);
  EXPECT_EQ(run.Int("terminate"), 1);
}

}  // namespace
