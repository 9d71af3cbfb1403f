/*
 * usb_testbed.cpp - the scanner emulator as a USB device behind usbdevfs
 *
 *   UsbTestbed::UsbTestbed, ~UsbTestbed, Spawn, Wait, UnplugAfterInBytes,
 *   StallIn, StallAfterInBytes, SilentAfterInBytes, counters
 *
 * A bulk URB is handed to the device model when it is submitted: its buffer is
 * resolved from the client's memory, filled (IN) or consumed (OUT), and the
 * URB is kept until the client reaps it. An IN transfer the model does not
 * answer (a silent device) stays pending until the client discards it on its
 * time-out; the discarded URB is then reaped with -ENOENT, as the kernel does.
 * On reap the client's URB pointer is pointed back at its own URB, whose
 * status and actual length are written back with it.
 */
#include "usb_testbed.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/ioctl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// Registers a mock USB device with umockdev and plays the kernel's part for a client program. The
// constructor adds the device record, connects the ioctl handler and then swaps the node for a
// FIFO; a step that fails leaves a text in Impl::error, after which Spawn refuses to start
// anything. Requests enter through OnIoctl and Handle, which passes URB work to Submit, Discard
// and Reap; a URB goes to done directly or by way of pending. One mutex guards the queues, fault
// settings and counters, and the helpers called from Handle rely on it being held.
extern char** environ;

namespace scanemu {

namespace {

// These numbers are also spelled out in kNode and in the N:, BUSNUM and DEVNUM parts of the
// record, so all of them must change together.
constexpr int kBus = 1;
constexpr int kDevnum = 2;
constexpr const char* kSysPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
constexpr const char* kNode = "/dev/bus/usb/001/002";
// Serves as both the requested pipe capacity and the size of one read or write in Signal, so a
// single write normally fills the pipe.
constexpr size_t kFifoChunk = 4096;

/* Device, configuration, interface and the two bulk endpoint descriptors, as
 * the sysfs "descriptors" file holds them (high speed, 512-byte packets). */
std::vector<uint8_t> Descriptors(uint16_t vid, uint16_t pid) {
  // Multi-byte descriptor fields are little-endian: a vid of 0x1234 is stored as 0x34, 0x12.
  std::vector<uint8_t> d = {18, 1, 0x00, 0x02, 0, 0, 0, 64, static_cast<uint8_t>(vid), static_cast<uint8_t>(vid >> 8),
                            static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8), 0x00, 0x01, 1, 2, 3, 1};
  // The third byte is the total length of this block and must follow any added descriptor: 9 + 9 +
  // 7 + 7 = 32.
  const uint8_t config[] = {9, 2, 32, 0, 1, 1, 0, 0xC0, 50,                 /* configuration 1 */
                            9, 4, 0, 0, 2, 0xFF, 0, 0, 0,                   /* interface 0, vendor class */
                            7, 5, 0x82, 2, 0x00, 0x02, 0,                   /* bulk IN */
                            7, 5, 0x02, 2, 0x00, 0x02, 0};                  /* bulk OUT */
  d.insert(d.end(), config, config + sizeof(config));
  return d;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  // Two hex digits and the terminating NUL; 0x0A becomes "0a", so each byte keeps a fixed width.
  char b[3];
  for (uint8_t v : bytes) {
    snprintf(b, sizeof(b), "%02x", v);
    s += b;
  }
  return s;
}

}  // namespace

struct UsbTestbed::Impl {
  // Without its direction bit this is 2, the number shared by the IN (0x82) and OUT (0x02)
  // endpoints in Descriptors.
  static constexpr uint8_t kIn = 0x82;

  // Copied by value between the queues without taking new references, so exactly one copy may be
  // passed to Release. A releasing destructor here would drop the references too early.
  struct Urb {
    UMockdevIoctlData* urb = nullptr; /* the client's usbdevfs_urb (owned ref) */
    // Stays null for a zero-length transfer.
    UMockdevIoctlData* buffer = nullptr;
    int status = 0;
    int actual = 0;
  };

  ScannerModel* model = nullptr;
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  std::string rootDir, error;
  int fifo = -1; /* both ends of the device node, held by the testbed */

  std::mutex mutex; /* the worker thread answers, the test thread arms faults */
  std::deque<Urb> pending, done;
  bool gone = false;
  bool stall = false;
  // The three thresholds are absolute totals compared with counts.bytesIn; UINT64_MAX means not
  // armed.
  uint64_t unplugAt = UINT64_MAX;
  uint64_t stallAt = UINT64_MAX;
  uint64_t silentAt = UINT64_MAX;
  // Runs on over all clients of the testbed; Reset leaves it alone, since the thresholds are
  // measured against it.
  Counters counts;

  ~Impl() {
    Reset();
    if (handler) g_object_unref(handler);
    if (testbed) g_object_unref(testbed);
    if (fifo >= 0) close(fifo);
  }

  static void Release(Urb& u) {
    if (u.buffer) g_object_unref(u.buffer);
    if (u.urb) g_object_unref(u.urb);
    u.buffer = u.urb = nullptr;
  }

  /* Drops the URBs a finished client left behind; armed faults stay. */
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    for (Urb& u : pending) Release(u);
    for (Urb& u : done) Release(u);
    pending.clear();
    done.clear();
    // The next client finds the device plugged in again, but unplugAt is kept: if bytesIn has
    // already reached it, the first IN transfer unplugs the device once more.
    gone = false;
    // Must follow the clearing of done, because Signal derives the pipe's state from that queue.
    Signal();
  }

  /* POLLOUT on the node exactly while a finished URB waits to be reaped: an
   * empty pipe is writable, a full one is not. */
  void Signal() {
    // No FIFO in use, either because it is not made yet or because SCANEMU_USB_NO_FIFO is set.
    if (fifo < 0) return;
    char chunk[kFifoChunk];
    if (done.empty()) {
      memset(chunk, 0, sizeof(chunk));
      // The descriptor is non-blocking, so the loop ends when the pipe has no room left; it also
      // copes with a pipe larger than one chunk.
      while (write(fifo, chunk, sizeof(chunk)) > 0) {
      }
    } else {
      while (read(fifo, chunk, sizeof(chunk)) > 0) {
      }
    }
  }

  bool MakeNodeFifo() {
    std::string node = rootDir + kNode;
    // unlink fails when the node does not exist, so this can only run after the device record has
    // been added.
    if (unlink(node.c_str()) != 0 || mkfifo(node.c_str(), 0600) != 0) return false;
    // On Linux, opening a FIFO with O_RDWR succeeds without a peer and keeps both ends open, so
    // draining an empty pipe gives EAGAIN instead of end of file.
    fifo = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) return false;
    fcntl(fifo, F_SETPIPE_SZ, static_cast<int>(kFifoChunk));
    Signal();
    return true;
  }

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<Impl*>(self)->Handle(client);
  }

  gboolean Handle(UMockdevIoctlClient* client) {
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* err = nullptr;
    long result = 0;
    int errnum = 0;

    // Cases leave by break, not return, because each request has to reach the single completion
    // call below. A failed resolve only sets err, which is turned into EFAULT after the switch.
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &err);
        if (!d) break;
        /* Whole transfers in one URB, as a current kernel offers. */
        uint32_t caps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        memcpy(d->data, &caps, sizeof(caps));
        g_object_unref(d);
        break;
      }
      case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), &err);
        if (!d) break;
        usbdevfs_connectinfo ci{};
        ci.devnum = kDevnum;
        ci.slow = 0;
        memcpy(d->data, &ci, sizeof(ci));
        g_object_unref(d);
        break;
      }
      case USBDEVFS_GETDRIVER:
        result = -1;
        errnum = ENODATA; /* no kernel driver bound */
        break;
      case USBDEVFS_GET_SPEED:
        // The speed is the ioctl's return value, not data written through arg; it agrees with
        // speed=480 in the record.
        result = USB_SPEED_HIGH;
        break;
      case USBDEVFS_CLAIMINTERFACE:
        if (gone) {
          result = -1;
          errnum = ENODEV;
        } else {
          ++counts.claims;
        }
        break;
      case USBDEVFS_RELEASEINTERFACE:
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_SETCONFIGURATION:
      case USBDEVFS_RESET:
        if (gone) {
          result = -1;
          errnum = ENODEV;
        }
        break;
      case USBDEVFS_CLEAR_HALT:
        ++counts.clearHalts;
        // Ends only the halt raised by the testbed; a stall reported by the model itself is not
        // touched here.
        stall = false;
        if (gone) {
          result = -1;
          errnum = ENODEV;
        }
        break;
      case USBDEVFS_SUBMITURB:
        Submit(arg, &result, &errnum, &err);
        break;
      case USBDEVFS_DISCARDURB:
        Discard(arg, &result, &errnum);
        break;
      case USBDEVFS_REAPURBNDELAY:
      case USBDEVFS_REAPURB: /* libusb never blocks in a reap; answered like the other */
        Reap(arg, &result, &errnum, &err);
        break;
      default:
        result = -1;
        errnum = ENOTTY;
        break;
    }
    if (err) {
      g_error_free(err);
      result = -1;
      errnum = EFAULT;
    }
    umockdev_ioctl_client_complete(client, result, errnum);
    return TRUE;
  }

  void Submit(UMockdevIoctlData* arg, long* result, int* errnum, GError** err) {
    if (gone) {
      *result = -1;
      *errnum = ENODEV;
      return;
    }
    Urb u;
    u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), err);
    if (!u.urb) return;
    usbdevfs_urb urb;
    memcpy(&urb, u.urb->data, sizeof(urb));
    // Masking the direction bit lets both 0x82 and 0x02 through; other endpoints and non-bulk
    // types get EINVAL.
    if (urb.type != USBDEVFS_URB_TYPE_BULK || urb.buffer_length < 0 ||
        ((urb.endpoint & 0x7F) != (kIn & 0x7F))) {
      Release(u);
      *result = -1;
      *errnum = EINVAL;
      return;
    }
    if (urb.buffer_length > 0) {
      u.buffer = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer),
                                             static_cast<size_t>(urb.buffer_length), err);
      if (!u.buffer) {
        Release(u);
        return;
      }
    }
    // Counts accepted URBs, including one that meets the unplug threshold just below and is
    // refused with ENODEV.
    ++counts.submitted;
    size_t moved = 0;
    Xfer x;
    if (urb.endpoint & 0x80) {
      // Thresholds are checked before the transfer, so the one that crosses a limit still
      // completes whole. With 1000 bytes armed and none read, a 4096-byte read succeeds and the
      // next IN transfer fails. Unplugging takes precedence over silence, and silence over a
      // stall; OUT transfers skip these checks.
      if (counts.bytesIn >= unplugAt) {
        gone = true;
        Release(u);
        *result = -1;
        *errnum = ENODEV;
        return;
      }
      if (counts.bytesIn >= stallAt) {
        stall = true;
        // Disarmed as it fires; otherwise the next IN transfer after CLEAR_HALT would halt the
        // endpoint again.
        stallAt = UINT64_MAX;
      }
      if (counts.bytesIn >= silentAt) {
        pending.push_back(u);
        return;
      }
      x = stall ? Xfer::Stall
                : model->BulkIn(u.buffer ? u.buffer->data : nullptr, static_cast<size_t>(urb.buffer_length), &moved);
      counts.bytesIn += moved;
    } else {
      x = model->BulkOut(u.buffer ? u.buffer->data : nullptr, static_cast<size_t>(urb.buffer_length), &moved);
      counts.bytesOut += moved;
    }
    u.actual = static_cast<int>(moved);
    switch (x) {
      case Xfer::Ok:
        u.status = 0;
        break;
      case Xfer::Stall:
        u.status = -EPIPE;
        break;
      case Xfer::NoDevice:
        // The submit itself succeeds and the client learns of the loss on reaping; gone is not
        // set, unlike for an unplug by threshold.
        u.status = -ESHUTDOWN;
        break;
      case Xfer::Timeout: /* the device says nothing: the URB waits for its discard */
        pending.push_back(u);
        return;
    }
    done.push_back(u);
    Signal();
  }

  void Discard(UMockdevIoctlData* arg, long* result, int* errnum) {
    // The argument is the client's URB address itself, so it is compared as a number with
    // client_addr and not resolved.
    unsigned long address = 0;
    memcpy(&address, arg->data, std::min(sizeof(address), static_cast<size_t>(arg->data_len)));
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->urb->client_addr != address) continue;
      // Copied first, because erase invalidates the iterator.
      Urb u = *it;
      pending.erase(it);
      u.status = -ENOENT;
      u.actual = 0;
      ++counts.discarded;
      done.push_back(u);
      Signal();
      return;
    }
    *result = -1;
    *errnum = EINVAL; /* finished already or never submitted */
  }

  void Reap(UMockdevIoctlData* arg, long* result, int* errnum, GError** err) {
    // URBs finished before an unplug can still be reaped; ENODEV appears only once done is empty.
    if (done.empty()) {
      *result = -1;
      *errnum = gone ? ENODEV : EAGAIN;
      return;
    }
    // Resolved before the queue is popped, so a bad pointer yields EFAULT without losing the
    // finished URB.
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), err);
    if (!slot) return;
    Urb u = done.front();
    done.pop_front();
    usbdevfs_urb* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    urb->status = u.status;
    urb->actual_length = u.actual;
    umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
    g_object_unref(slot);
    Release(u);
    Signal();
  }
};

UsbTestbed::UsbTestbed(ScannerModel* model) : impl_(std::make_unique<Impl>()) {
  impl_->model = model;
  /* The ioctl socket path lives under $TMPDIR and must fit a sockaddr_un. */
  setenv("TMPDIR", "/tmp", 1);
  impl_->testbed = umockdev_testbed_new();
  if (!impl_->testbed) {
    impl_->error = "umockdev_testbed_new failed";
    return;
  }
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  impl_->rootDir = root ? root : "";
  g_free(root);

  char vid[8], pid[8];
  snprintf(vid, sizeof(vid), "%04x", model->vid());
  snprintf(pid, sizeof(pid), "%04x", model->pid());
  // The 100 in PRODUCT matches the device release 0x0100 in Descriptors, and the H: line carries
  // the binary descriptors as hex text.
  std::string record = std::string("P: ") + kSysPath + "\nN: bus/usb/001/002\n" +
                       "E: DEVNAME=" + kNode + "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n" +
                       "E: BUSNUM=001\nE: DEVNUM=002\n" + "E: PRODUCT=" + vid + "/" + pid + "/100\n" +
                       "A: busnum=" + std::to_string(kBus) + "\nA: devnum=" + std::to_string(kDevnum) +
                       "\nA: idVendor=" + vid + "\nA: idProduct=" + pid +
                       "\nA: speed=480\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n" +
                       "A: bNumInterfaces= 1\nA: devpath=1\nH: descriptors=" +
                       Hex(Descriptors(model->vid(), model->pid())) + "\n";
  GError* err = nullptr;
  if (!umockdev_testbed_add_from_string(impl_->testbed, record.c_str(), &err)) {
    impl_->error = std::string("add_from_string: ") + (err ? err->message : "?");
    if (err) g_error_free(err);
    return;
  }
  impl_->handler = umockdev_ioctl_base_new();
  // The handler receives the raw Impl pointer, which stays valid because Impl is heap-allocated
  // and never replaced.
  g_signal_connect(impl_->handler, "handle-ioctl", G_CALLBACK(Impl::OnIoctl), impl_.get());
  if (!umockdev_testbed_attach_ioctl(impl_->testbed, kNode, impl_->handler, &err)) {
    impl_->error = std::string("attach_ioctl: ") + (err ? err->message : "?");
    if (err) g_error_free(err);
    return;
  }
  if (!getenv("SCANEMU_USB_NO_FIFO") && !impl_->MakeNodeFifo()) {
    impl_->error = "device node as FIFO failed";
    return;
  }
}

// Defaulted here, where Impl is complete, as unique_ptr needs the full type to delete it.
UsbTestbed::~UsbTestbed() = default;

bool UsbTestbed::ok() const { return impl_->error.empty(); }
const std::string& UsbTestbed::error() const { return impl_->error; }
std::string UsbTestbed::root() const { return impl_->rootDir; }

pid_t UsbTestbed::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                        const std::string& stdoutPath) {
  if (!ok() || argv.empty()) return -1;
  // Drops whatever is queued, so the previous client should have ended before the next one is
  // started.
  impl_->Reset();
  std::vector<std::string> env;
  // AddressSanitizer normally insists on being loaded first, which the preloaded library prevents.
  // An inherited "ASAN_OPTIONS=detect_leaks=0" gives "verify_asan_link_order=0:detect_leaks=0".
  std::string asan = "verify_asan_link_order=0";
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    // Left out because they are set anew below; a second entry of the same name would make the
    // lookup ambiguous.
    if (s.rfind("LD_PRELOAD=", 0) == 0 || s.rfind("UMOCKDEV_DIR=", 0) == 0 || s.rfind("TMPDIR=", 0) == 0)
      continue;
    if (s.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan += ":" + s.substr(13);
      continue;
    }
    env.push_back(s);
  }
  env.push_back("LD_PRELOAD=libumockdev-preload.so.0");
  env.push_back("UMOCKDEV_DIR=" + impl_->rootDir);
  env.push_back("TMPDIR=/tmp");
  env.push_back("ASAN_OPTIONS=" + asan);
  for (const std::string& s : extraEnv) env.push_back(s);
  // These arrays point into the strings of argv and env, so neither may change until posix_spawn
  // has returned.
  std::vector<char*> cargv, cenv;
  for (const std::string& s : argv) cargv.push_back(const_cast<char*>(s.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& s : env) cenv.push_back(const_cast<char*>(s.c_str()));
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
                                     0600);
  pid_t pid = -1;
  int r = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number directly, and pid is meaningful only when that is 0.
  return r == 0 ? pid : -1;
}

int UsbTestbed::Wait(pid_t pid, unsigned timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // The raw wait status: an exit code of 3 comes back as 768, so callers need WIFEXITED and
    // WEXITSTATUS.
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    // Tested after waitpid, so a child that has already ended is reported even with a time-out of
    // 0.
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      // Blocks until the killed child is collected, which keeps it from remaining a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void UsbTestbed::UnplugAfterInBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Relative to what has been read so far: with 3000 bytes counted, arming 1000 sets the limit to
  // 4000. Arming again replaces the old limit.
  impl_->unplugAt = impl_->counts.bytesIn + bytes;
}

void UsbTestbed::StallAfterInBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stallAt = impl_->counts.bytesIn + bytes;
}

void UsbTestbed::SilentAfterInBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->silentAt = impl_->counts.bytesIn + bytes;
}

void UsbTestbed::StallIn(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Acts from the next IN transfer on; switching it off leaves a limit set by StallAfterInBytes
  // armed.
  impl_->stall = on;
}

UsbTestbed::Counters UsbTestbed::counters() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Returns a copy made under the lock, so the values belong to one moment even while the worker
  // thread is answering.
  return impl_->counts;
}

}  // namespace scanemu
