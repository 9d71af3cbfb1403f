/*
 * identify_usb_test.cpp - scanner identification over libusb, with the USB
 * devices of a umockdev test bed (the program runs under umockdev-wrapper).
 */
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/identify.h"
#include "frame/settings.h"
#include "support/alloc_fail_shim.h"
#include "support/settings_files.h"

namespace {

/* One USB device in sysfs: its attributes and device, configuration and interface descriptors. */
void AddUsbDevice(UMockdevTestbed* bed, const char* name, unsigned vid, unsigned pid, int devnum) {
  char v[8], p[8], num[8], node[64];
  snprintf(v, sizeof v, "%04x", vid);
  snprintf(p, sizeof p, "%04x", pid);
  snprintf(num, sizeof num, "%d", devnum);
  snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum);
  // Two null-terminated lists follow each other here, sysfs attributes first and udev properties
  // second. The node must agree with busnum and devnum: device 2 on bus 1 is /dev/bus/usb/001/002.
  gchar* path = umockdev_testbed_add_device(bed, "usb", name, nullptr, "idVendor", v, "idProduct", p, "busnum", "1",
                                            "devnum", num, "speed", "480", "bConfigurationValue", "1", nullptr,
                                            "DEVNAME", node, "DEVTYPE", "usb_device", nullptr);
  ASSERT_NE(path, nullptr);
  // 18 bytes of device descriptor, then 9 of configuration and 9 of interface, 36 in all. The
  // configuration's total length of 18 covers itself and the interface. Ids are stored low byte
  // first, so 0x0638 becomes 0x38, 0x06.
  unsigned char descriptors[36] = {
      18, 1, 0, 2, 0, 0, 0, 64, static_cast<unsigned char>(vid & 255), static_cast<unsigned char>(vid >> 8),
      static_cast<unsigned char>(pid & 255), static_cast<unsigned char>(pid >> 8), 0, 1, 0, 0, 0, 1,
      9, 2, 18, 0, 1, 1, 0, 0x80, 50,
      9, 4, 0, 0, 0, 0xFF, 0, 0, 0};
  umockdev_testbed_set_attribute_binary(bed, path, "descriptors", descriptors, sizeof descriptors);
  g_free(path);
}

// Without the preloaded wrapper the enumeration would not see the test bed, so SetUp stops before
// creating one. TearDown still runs after such a failure, which is why it tests bed_ for null.
class UsbIdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && strstr(preload, "umockdev")) << "run under umockdev-wrapper";
    bed_ = umockdev_testbed_new();
    AddUsbDevice(bed_, "1-2", 0x1111, 0x2222, 2);
    AddUsbDevice(bed_, "1-3", 0x0638, 0x1234, 3);
    // Section names put the product id before the vendor id: 12340638 is product 0x1234 of vendor
    // 0x0638. Only the second device has a section.
    WriteTextFile(dir_.file(OV_INI_FILENAME), "[Orvane]\nShared=1\n[12340638]\nShared=2\n");
    SetIniFolder(dir_.path().c_str());
    // The matched device is kept outside the fixture, so a result left by an earlier test could
    // otherwise satisfy a later one.
    SetMatchedDevice(nullptr, 0, 0);
    SetLastMatchedDevice(nullptr);
  }
  void TearDown() override {
    SetIniFolder(nullptr);
    if (bed_) g_object_unref(bed_);
  }
  UMockdevTestbed* bed_ = nullptr;
  ScratchDir dir_;
};

TEST_F(UsbIdentifyTest, EnumeratesTheTestBed) {
  std::vector<OvUsbId> devices;
  ASSERT_TRUE(EnumerateUsbDevices(&devices));
  ASSERT_EQ(devices.size(), 2u);
  // The pairs are searched rather than compared by index, as the order of enumeration is not part
  // of the contract.
  std::vector<std::pair<unsigned, unsigned>> ids;
  for (const OvUsbId& d : devices) ids.emplace_back(d.idVendor, d.idProduct);
  EXPECT_NE(std::find(ids.begin(), ids.end(), std::make_pair(0x1111u, 0x2222u)), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), std::make_pair(0x0638u, 0x1234u)), ids.end());
}

TEST_F(UsbIdentifyTest, TheDeviceWithASectionIsMatched) {
  IdentifyConnectedDevice(nullptr, OV_IDENTIFY_PRIORITY);
  char device[OV_MATCHED_DEVICE_SIZE + 1] = {0};
  EXPECT_EQ(GetMatchedDevice(device, OV_MATCHED_DEVICE_SIZE), 8);
  EXPECT_STREQ(device, "12340638");
}

TEST_F(UsbIdentifyTest, AVendorPatternFindsItsDevice) {
  EXPECT_EQ(DeviceMatch(0, "vid_1111", 8, nullptr), 1);
  char last[OV_MATCHED_DEVICE_SIZE];
  GetLastMatchedDevice(last);
  EXPECT_STREQ(last, "22221111");
  // The vendor is present but no device has product 9999, so both parts of a pattern must fit.
  EXPECT_EQ(DeviceMatch(0, "vid_0638&pid_9999", 17, nullptr), 0);
}

/* Out of memory while the devices are listed leaves the scanner
 * unidentified, never an exception out of the initialisation; the next
 * identification finds it again. */
TEST_F(UsbIdentifyTest, OutOfMemoryLeavesTheScannerUnidentified) {
  long refused = 0;
  // Each round refuses the n-th request; the first round in which nothing was refused ends the
  // loop. With three requests, rounds 1 to 3 fail, round 4 stops and refused is 3.
  for (long n = 1; n < 200; ++n) {
    SetLastMatchedDevice(nullptr);
    ov_test::FailAllocation(n);
    std::vector<OvUsbId> devices;
    const bool listed = EnumerateUsbDevices(&devices);
    const bool failed = ov_test::AllocationsFailed() != 0;
    // Switched off before the expectations, which may allocate memory themselves.
    ov_test::FailAllocation(0);
    if (!failed) break;
    ++refused;
    EXPECT_FALSE(listed) << "request " << n;
    EXPECT_TRUE(devices.empty());
  }
  EXPECT_GT(refused, 0) << "listing two devices makes requests";
  for (long n = 1; n <= refused; ++n) {
    ov_test::FailAllocation(n);
    IdentifyConnectedDevice(nullptr, OV_IDENTIFY_PRIORITY);
    ov_test::FailAllocation(0);
  }
  IdentifyConnectedDevice(nullptr, OV_IDENTIFY_PRIORITY);
  char device[OV_MATCHED_DEVICE_SIZE + 1] = {0};
  EXPECT_EQ(GetMatchedDevice(device, OV_MATCHED_DEVICE_SIZE), 8);
  EXPECT_STREQ(device, "12340638");
}

}  // namespace
