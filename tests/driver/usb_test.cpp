/*
 * usb_test.cpp - the shipped driver over real libusb against the scanner
 * emulator presented as a USB device (umockdev's usbdevfs emulation)
 *
 *   Job           initialise, abilities, three feeder pages, a flatbed page
 *   Faults        silent device, stalled IN endpoint, device gone mid-page
 *
 * The application (usb_client) runs in a child process; this process holds
 * the testbed and the device model and arms the faults.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "usb_testbed.h"

namespace {

using scanemu::ScannerModel;
using scanemu::UsbTestbed;

struct ClientRun {
  int exitStatus = -1;
  std::map<std::string, std::string> values;
  long Int(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? -999999 : std::stol(it->second);
  }
};

class UsbScanner : public ::testing::Test {
 protected:
  ScannerModel model;
  std::unique_ptr<UsbTestbed> bed;

  void SetUp() override {
    model.SetPaper(3);
    bed = std::make_unique<UsbTestbed>(&model);
    ASSERT_TRUE(bed->ok()) << bed->error();
  }

  ClientRun Client(const std::vector<std::string>& args, unsigned timeoutMs = 60000) {
    std::vector<std::string> argv = {SCANDRV_USB_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = bed->root() + "/client.out";
    ClientRun run;
    pid_t pid = bed->Spawn(argv, {}, out);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return run;
    run.exitStatus = bed->Wait(pid, timeoutMs);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) run.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
  }

  /* IN bytes of initialisation and StartScan of the fault run, measured on a
   * fault-free run of the same program. */
  uint64_t BytesBeforeAndOfPage() {
    ScannerModel probeModel;
    probeModel.SetPaper(3);
    UsbTestbed probe(&probeModel);
    std::vector<std::string> argv = {SCANDRV_USB_CLIENT, "fault"};
    pid_t pid = probe.Spawn(argv, {}, probe.root() + "/client.out");
    EXPECT_EQ(probe.Wait(pid, 60000), 0);
    return probe.counters().bytesIn;
  }
};

TEST_F(UsbScanner, FeederJobAndFlatbedPageByteExact) {
  ClientRun run = Client({"job"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.Int("optical"), 600);
  EXPECT_EQ(run.Int("opticalEx"), 600);
  EXPECT_EQ(run.Int("feeder_wrong"), 0);
  EXPECT_EQ(run.Int("flatbed_wrong"), 0);
  EXPECT_EQ(run.Int("status"), 0);
  EXPECT_EQ(run.Int("checks_failed"), 0);
  EXPECT_EQ(model.SheetsScanned(), 4);
  EXPECT_EQ(model.PaperLeft(), 0);
  UsbTestbed::Counters c = bed->counters();
  EXPECT_GE(c.claims, 1u);
  EXPECT_GE(c.bytesIn, 3u * 120 * 90 + 200 * 150);
  EXPECT_EQ(c.discarded, 0u);
}

/* The device stops answering in the middle of the page: libusb's time-out
 * ends the transfer, the driver reports the transfer failure once. */
TEST_F(UsbScanner, SilentDeviceEndsWithTheTimeOutStatus) {
  uint64_t total = BytesBeforeAndOfPage();
  ASSERT_GT(total, 600u * 400);
  bed->SilentAfterInBytes(total - 600 * 400 / 2);
  ClientRun run = Client({"fault"}, 90000);
  ASSERT_EQ(run.exitStatus, 0) << "the driver hung or crashed";
  EXPECT_EQ(run.Int("started"), 1);
  EXPECT_EQ(run.Int("read"), 0);
  EXPECT_EQ(run.Int("status"), 2023);
  EXPECT_EQ(run.Int("status_again"), 0);
  EXPECT_GE(bed->counters().discarded, 1u); /* the waiting URB was cancelled */
  EXPECT_GE(run.Int("read_ms"), 19000);      /* the transport's 20 s time-out */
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
  EXPECT_EQ(run.Int("terminate"), 1);
}

}  // namespace
