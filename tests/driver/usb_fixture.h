/*
 * usb_fixture.h - test fixture: the emulated USB scanner and the application
 * program (usb_client) run against it in a child process
 *
 *   UsbScanner             model with three sheets, testbed, Client(args)
 *   ClientRun              the child's exit status and its "key=value" lines
 */
#ifndef SCANDRV_USB_FIXTURE_H
#define SCANDRV_USB_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "usb_testbed.h"
#include "support/run_paths.h"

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
  /* The driver's 15 ms pause before every bulk read (asked for all the same,
   * and reported as "asked_pause_us") is cut short in the client. */
  static constexpr const char* kPaceCap = "SCANDRV_TEST_USB_PACE_US=500";

  ScannerModel model;
  std::unique_ptr<UsbTestbed> bed;

  void SetUp() override {
    model.SetPaper(3);
    bed = std::make_unique<UsbTestbed>(&model);
    ASSERT_TRUE(bed->ok()) << bed->error();
  }

  ClientRun Client(const std::vector<std::string>& args, unsigned timeoutMs = 60000,
                   const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {OvRunPath("SCANDRV_USB_CLIENT")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> fullEnv = {kPaceCap};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    std::string out = bed->root() + "/client.out";
    ClientRun run;
    pid_t pid = bed->Spawn(argv, fullEnv, out);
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

  /* IN bytes of a fault-free run of the fault program: the 600 x 400 page
   * is its last 240000 bytes but for a few status blocks, so this total less
   * half a page falls in the middle of the page. */
  uint64_t BytesBeforeAndOfPage() {
    ScannerModel probeModel;
    probeModel.SetPaper(3);
    UsbTestbed probe(&probeModel);
    std::vector<std::string> argv = {OvRunPath("SCANDRV_USB_CLIENT"), "fault"};
    pid_t pid = probe.Spawn(argv, {kPaceCap}, probe.root() + "/client.out");
    EXPECT_EQ(probe.Wait(pid, 60000), 0);
    return probe.counters().bytesIn;
  }
};

#endif /* SCANDRV_USB_FIXTURE_H */
