/*
 * usb_testbed.h - the scanner emulator as a USB device behind usbdevfs
 *
 *   UsbTestbed               umockdev testbed holding one emulated scanner
 *     Spawn, Wait            run a program against it (preloaded, posix_spawn)
 *     UnplugAfterInBytes     the device vanishes after so many bytes read
 *     StallIn, StallAfterInBytes  the IN endpoint halts (until CLEAR_HALT)
 *     SilentAfterInBytes     the device stops answering
 *     Counters               URBs submitted, discarded, bytes moved
 *
 * The testbed describes the scanner as the kernel's sysfs does (bus and device
 * numbers, identifiers, the raw descriptors) and answers the usbdevfs requests
 * libusb sends to the device node: capabilities, interface and configuration
 * requests, and bulk URBs, which go to the device model of scanner_model.h
 * exactly as the in-process emulator port feeds it.
 *
 * The requests are answered on umockdev's worker thread; the program under
 * test runs in a child process started with posix_spawn (fork would copy
 * locks that thread may hold) with libumockdev-preload in LD_PRELOAD.
 *
 * libusb sleeps in poll() for POLLOUT on the device node until a URB may be
 * reaped. The node is a FIFO kept full while no finished URB waits, and
 * emptied while one does, so the driver really sleeps instead of spinning.
 */
#ifndef SCANEMU_USB_TESTBED_H
#define SCANEMU_USB_TESTBED_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner_model.h"

namespace scanemu {

class UsbTestbed {
 public:
  /* `model` answers the bulk transfers; it must outlive the testbed. */
  explicit UsbTestbed(ScannerModel* model);
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  /* False (with the reason in error()) when the testbed could not be set up. */
  bool ok() const;
  const std::string& error() const;
  /* The testbed's root, the value of UMOCKDEV_DIR for a client. */
  std::string root() const;

  /* Starts `argv` (argv[0] a path) with the testbed's environment added to
   * ours, plus `extraEnv` ("NAME=value"); its standard output goes to
   * `stdoutPath` when one is given. Returns the child's pid or -1. */
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
              const std::string& stdoutPath = "");
  /* Waits for `pid` at most `timeoutMs`; returns its exit status (wait
   * status form), or -1 after killing it when the time ran out. */
  int Wait(pid_t pid, unsigned timeoutMs);

  /* Faults of the bus itself. Bytes count the IN data delivered from now. */
  void UnplugAfterInBytes(uint64_t bytes);
  void StallIn(bool on);
  void StallAfterInBytes(uint64_t bytes);
  /* IN transfers go unanswered (they wait for the client's time-out). */
  void SilentAfterInBytes(uint64_t bytes);

  struct Counters {
    uint64_t submitted = 0, discarded = 0, bytesIn = 0, bytesOut = 0, claims = 0, clearHalts = 0;
  };
  Counters counters() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scanemu

#endif /* SCANEMU_USB_TESTBED_H */
