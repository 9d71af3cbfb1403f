/*
 * usb_client.cpp - an application of the shipped driver, run by the USB tests
 * in a child process against the emulated USB scanner
 *
 *   job      initialise, abilities, a three-page feeder job and a flatbed
 *            page (every byte checked against the emulator's pattern),
 *            terminate
 *   fault    initialise and read one feeder page while the test's fault
 *            strikes; prints the result and the status codes it reads
 *   pages N  a feeder job of N colour pages at 600 dpi, A4 (benchmark)
 *
 * It links libscandrv.so and calls nothing but its exported functions. It
 * prints "key=value" lines on stdout for the test and exits 0 when its own
 * checks pass.
 *
 * It also defines libusb_bulk_transfer, ahead of libusb's own for the driver
 * (the program exports its symbols): every transfer is passed on unchanged,
 * the time-out the driver asked for is remembered ("asked_timeout_ms"), and
 * with SCANDRV_TEST_USB_WAIT_MS set the wait is capped at that many
 * milliseconds, so a test of the silent device waits the cap instead of the
 * transport's whole time-out. Its usleep likewise stands in front of the C
 * library's: the driver's pause before each bulk read is remembered
 * ("asked_pause_us") and capped by SCANDRV_TEST_USB_PACE_US.
 */
#include <dlfcn.h>
#include <libusb.h>
#include <sys/resource.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scandrv.h"
#include "scanner_model.h"

std::atomic<unsigned> g_askedTimeoutMs{0};

extern "C" __attribute__((visibility("default"))) int libusb_bulk_transfer(
    libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length, int* transferred,
    unsigned int timeout) {
  using BulkTransfer = int (*)(libusb_device_handle*, unsigned char, unsigned char*, int, int*, unsigned int);
  static const BulkTransfer real = reinterpret_cast<BulkTransfer>(dlsym(RTLD_NEXT, "libusb_bulk_transfer"));
  static const unsigned cap = [] {
    const char* v = getenv("SCANDRV_TEST_USB_WAIT_MS");
    return v ? static_cast<unsigned>(strtoul(v, nullptr, 10)) : 0u;
  }();
  if (!real) return LIBUSB_ERROR_OTHER;
  g_askedTimeoutMs = timeout;
  if (cap > 0 && (timeout == 0 || timeout > cap)) timeout = cap;
  return real(handle, endpoint, data, length, transferred, timeout);
}

/* The driver paces its bulk reads with usleep; the largest pause asked for is
 * remembered ("asked_pause_us"), and with SCANDRV_TEST_USB_PACE_US set every
 * pause is capped at that many microseconds, so the tests do not sleep
 * through the pacing of every piece of every page. */
std::atomic<unsigned> g_askedPauseUs{0};

extern "C" __attribute__((visibility("default"))) int usleep(useconds_t us) {
  static const unsigned cap = [] {
    const char* v = getenv("SCANDRV_TEST_USB_PACE_US");
    return v ? static_cast<unsigned>(strtoul(v, nullptr, 10)) : ~0u;
  }();
  unsigned seen = g_askedPauseUs.load();
  while (us > seen && !g_askedPauseUs.compare_exchange_weak(seen, us)) {
  }
  if (us > cap) us = cap;
  struct timespec t = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

namespace {

int g_failures = 0;

#define CHECK(cond)                                                             \
  do {                                                                          \
    if (!(cond)) {                                                              \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++g_failures;                                                             \
    }                                                                           \
  } while (0)

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long LastStatus() {
  long status = -1;
  CHECK(GetLastStatusCode(nullptr, &status) == TRUE);
  return status;
}

SCANPARAMETER Request(WORD pixels, WORD lines, BYTE method, WORD res = 300, bool colour = false) {
  SCANPARAMETER p;
  memset(&p, 0, sizeof(p));
  p.PixelNum = pixels;
  p.LineNum = lines;
  p.ScanMode = colour ? 4 : 2;
  p.BitsPerPixel = colour ? 24 : 8;
  p.ScanMethod = method;
  p.XRes = p.YRes = res;
  return p;
}

/* Reads one page and counts the bytes that differ from the emulator's pattern. */
uint64_t ReadAndCheck(uint32_t sheet, uint32_t lineBytes, uint32_t lines) {
  std::vector<BYTE> page(static_cast<size_t>(lineBytes) * lines, 0xEE);
  CHECK(StartScan() == TRUE);
  CHECK(ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())) == TRUE);
  uint64_t wrong = 0;
  for (uint32_t y = 0; y < lines; ++y)
    for (uint32_t x = 0; x < lineBytes; ++x)
      if (page[static_cast<size_t>(y) * lineBytes + x] != scanemu::ScannerModel::PatternByte(sheet, 0, y, x)) ++wrong;
  CHECK(StopScan() == TRUE);
  return wrong;
}

int Job() {
  CHECK(InitializeDriver() == TRUE);
  CHECK(InitializeScanner() == TRUE);
  SCANNERABILITY ability;
  SCANNERABILITYEX abilityEx;
  memset(&ability, 0, sizeof(ability));
  memset(&abilityEx, 0, sizeof(abilityEx));
  CHECK(GetScannerAbility(&ability) == TRUE);
  CHECK(GetScannerAbilityEx(&abilityEx) == TRUE);
  printf("optical=%u\n", ability.OpticalRes);
  printf("opticalEx=%u\n", abilityEx.OpticalRes);

  SCANPARAMETER feeder = Request(120, 90, 1);
  CHECK(SetScanParameter(&feeder) == TRUE);
  CHECK(StartScanJob() == TRUE);
  uint64_t wrong = 0;
  for (uint32_t sheet = 0; sheet < 3; ++sheet) wrong += ReadAndCheck(sheet, 120, 90);
  CHECK(EndScanJob() == TRUE);
  printf("feeder_wrong=%llu\n", static_cast<unsigned long long>(wrong));

  SCANPARAMETER flatbed = Request(200, 150, 0);
  CHECK(SetScanParameter(&flatbed) == TRUE);
  uint64_t flatWrong = ReadAndCheck(3, 200, 150);
  printf("flatbed_wrong=%llu\n", static_cast<unsigned long long>(flatWrong));
  printf("status=%ld\n", LastStatus());
  printf("asked_pause_us=%u\n", g_askedPauseUs.load());
  CHECK(TerminateDriver() == TRUE);
  printf("checks_failed=%d\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}

/* One 600 x 400 gray feeder page while a fault strikes; `terminate` says
 * whether the device can still be spoken to afterwards. */
int Fault(bool terminate) {
  CHECK(InitializeDriver() == TRUE);
  CHECK(InitializeScanner() == TRUE);
  SCANPARAMETER p = Request(600, 400, 1);
  CHECK(SetScanParameter(&p) == TRUE);
  std::vector<BYTE> page(600 * 400);
  BOOL started = StartScan();
  const double cpu0 = CpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  BOOL read = started ? ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())) : FALSE;
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  printf("started=%d\nread=%d\nread_ms=%.0f\nread_cpu_ms=%.0f\n", started, read, ms, 1000 * (CpuSeconds() - cpu0));
  printf("asked_timeout_ms=%u\n", g_askedTimeoutMs.load());
  printf("asked_pause_us=%u\n", g_askedPauseUs.load());
  printf("status=%ld\n", LastStatus());
  printf("status_again=%ld\n", LastStatus());
  if (terminate) {
    StopScan();
    EndScanJob();
    printf("terminate=%d\n", TerminateDriver());
  }
  fflush(stdout);
  return 0;
}

int Pages(int count) {
  if (InitializeDriver() != TRUE || InitializeScanner() != TRUE) return 1;
  /* A4 at 600 dpi in colour: 4960 x 7016 pixels. */
  SCANPARAMETER p = Request(4960, 7016, 1, 600, true);
  if (SetScanParameter(&p) != TRUE) return 1;
  std::vector<BYTE> page(static_cast<size_t>(4960) * 3 * 7016);
  const double cpu0 = CpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  int done = 0;
  for (int i = 0; i < count; ++i) {
    if (StartScan() != TRUE) break;
    if (ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())) != TRUE) break;
    StopScan();
    ++done;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("pages=%d\nseconds=%.3f\ncpu=%.3f\n", done, s, CpuSeconds() - cpu0);
  TerminateDriver();
  return done == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "job") return Job();
  if (what == "fault") return Fault(argc > 2 && std::string(argv[2]) == "terminate");
  if (what == "pages" && argc > 2) return Pages(atoi(argv[2]));
  fprintf(stderr, "usage: %s job | fault [terminate] | pages N\n", argv[0]);
  return 2;
}
