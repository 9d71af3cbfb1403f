/*
 * scandemo.cpp - a scan from the emulated USB scanner through both libraries
 *
 *   scandemo <output folder> [pages]
 *       Presents the scanner emulator (synthetic documents on a dark backing
 *       in its feeder, each turned by an angle of its own) as a USB device, then scans the pages through
 *       libscandrv.so, libusb and usbdevfs as an application would, and
 *       passes each page through liborvane.so:
 *         DeskewCropCont,       the page strip: skew, further lines and size;
 *         GetDeskewCropContImage  the page deskewed and cropped, which the
 *                               steps below take
 *         JpegEncoder           colour page -> page-N.jpg
 *         lThreshold            dynamic threshold, G4 TIFF -> page-N-bw.tif
 *         BlankPageDetection    blank or not
 *       One summary line per page on stdout and in summary.txt, with the
 *       angle the emulator turned the sheet by beside the one found.
 *
 * The device side runs in this process (umockdev's testbed and its worker
 * thread); the application side runs in a child started with umockdev's
 * preload library, which is this same program with "--scan".
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"
#include "scandrv.h"
#include "usb_testbed.h"

namespace {

/* A4 at 200 dpi, colour. */
constexpr WORD kDpi = 200;
constexpr WORD kWidth = 1654;
constexpr WORD kHeight = 2339;

bool WriteFile(const std::string& path, const void* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) {
      close(fd);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

/* A colour page in memory: the scan, or the page cut out of it. */
struct Page {
  std::vector<BYTE> px;
  uint32_t w = 0, h = 0;
};

void Describe(NIDATA* ni, const Page& page) {
  memset(ni, 0, sizeof *ni);
  ni->InImage.ScanType = 1;
  ni->InImage.ScanMode = OV_MODE_COLOR;
  ni->InImage.BitsPerPixel = 24;
  ni->InImage.SamplesPerPixel = 3;
  ni->InImage.Pixel = page.w;
  ni->InImage.Line = page.h;
  ni->InImage.XRes = ni->InImage.YRes = kDpi;
  ni->InImage.BytesPerLine = page.w * 3u;
  ni->InImage.BackgroundColor = 255;
}

/* The scan-time road: the page's strip to DeskewCropCont, then the page
 * itself from GetDeskewCropContImage. The whole scan is the strip here, so
 * the further lines the detection may ask for are the scan's remaining
 * ones (none). False, with the codes in `note`, when either call fails. */
bool CropDeskew(const Page& scan, int side, Page* out, float* angle, std::string* note) {
  NIDATA ni;
  Describe(&ni, scan);
  ni.InImage.CurPages = static_cast<uint16_t>(side);
  ni.InImage.BackgroundColor = 128; /* backing not known: measured on the first page */
  ni.OutImage.AutoCrop = 0x11;      /* crop, on the engine road */
  ni.OutImage.Rotate = 1;           /* deskew */
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  DOCINFO doc;
  memset(&doc, 0, sizeof doc);
  char* src = reinterpret_cast<char*>(const_cast<BYTE*>(scan.px.data()));
  char* image = nullptr;
  long status = 0, more = 0;
  long msg = DeskewCropCont(src, &image, &ni, &doc, &status, &more);
  if (msg != 0) {
    *note += " DeskewCropCont " + std::to_string(msg) + "/" + std::to_string(status);
    return false;
  }
  msg = GetDeskewCropContImage(src, &image, &ni, nullptr, &status, 0);
  if (msg != 0 || image == nullptr) {
    *note += " GetDeskewCropContImage " + std::to_string(msg) + "/" + std::to_string(status);
    return false;
  }
  out->w = ni.OutImage.ImageWidth;
  out->h = ni.OutImage.ImageHeight;
  out->px.assign(image, image + static_cast<size_t>(out->w) * 3 * out->h);
  FreeMemory(image);
  *angle = doc.SkewedAngle;
  return true;
}

std::string Kb(size_t bytes) {
  char b[32];
  snprintf(b, sizeof b, "%.1f KB", bytes / 1024.0);
  return b;
}

/* The JPEG of the colour page; "" on failure, with the codes in `note`. */
std::string Jpeg(const Page& page, const std::string& path, std::string* note) {
  NIDATA ni;
  Describe(&ni, page);
  ni.OutImage.Color.Compression = 2;
  ni.OutImage.Color.JPEGQuality = 0x1B;
  char* out = nullptr;
  unsigned long size = 0;
  long status = 0;
  long msg = JpegEncoder(reinterpret_cast<const char*>(page.px.data()), &out, &ni, &size, &status);
  std::string result;
  if (msg == 0 && out && WriteFile(path, out, size))
    result = Kb(size);
  else
    *note += " JpegEncoder " + std::to_string(msg) + "/" + std::to_string(status);
  FreeMemory(out);
  return result;
}

/* Black and white by the dynamic threshold, as a G4 TIFF. */
std::string G4Tiff(const Page& page, const std::string& path, double* black, std::string* note) {
  NIDATA ni;
  Describe(&ni, page);
  ni.OutImage.OutMode = OV_MODE_BW;
  ni.OutImage.BW.Mode = 1;
  ni.OutImage.BW.Threshold = 128;
  ni.OutImage.BW.BackgroundOut = 255;
  ni.OutImage.BW.Compression = 1;
  const uint32_t bpl = (page.w + 7u) / 8u;
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(bpl);
  const size_t size = static_cast<size_t>(bpl) * page.h + 64;
  /* The library may replace the buffer while it compresses: malloc'd, freed with FreeMemory. */
  char* buffer = static_cast<char*>(malloc(size));
  if (!buffer) return "";
  char* des = buffer;
  long status = 0;
  long msg = lThreshold(reinterpret_cast<const char*>(page.px.data()), &des, &ni, nullptr, &status);
  std::string result;
  const size_t g4 = (size_t(ni.OutImage.BW.G4SizeHighByte) << 16) | (size_t(ni.OutImage.BW.G4SizeMedianByte) << 8) |
                    ni.OutImage.BW.G4SizeLowByte;
  if (msg == 0 && des && g4 > 0 && g4 <= size && WriteFile(path, des, g4))
    result = Kb(g4);
  else
    *note += " lThreshold " + std::to_string(msg) + "/" + std::to_string(status);
  FreeMemory(des);
  /* Dark share of the page, from the same gray the threshold sees, for the summary. */
  uint64_t dark = 0;
  const std::vector<BYTE>& px = page.px;
  for (size_t i = 0; i + 2 < px.size(); i += 3)
    if ((px[i] * 299u + px[i + 1] * 587u + px[i + 2] * 114u) / 1000u < 128u) ++dark;
  *black = 100.0 * static_cast<double>(dark) / (static_cast<double>(page.w) * page.h);
  return result;
}

std::string Blank(Page& page, std::string* note) {
  NIDATA ni;
  Describe(&ni, page);
  ni.OutImage.BlankPageTH = 30;
  long status = 0;
  long msg = BlankPageDetection(reinterpret_cast<char*>(page.px.data()), nullptr, &ni, nullptr, &status);
  if (msg != 0) {
    *note += " BlankPageDetection " + std::to_string(msg) + "/" + std::to_string(status);
    return "?";
  }
  return status == SS_BLANKPAGE ? "yes" : "no";
}

/* The application side: scan `pages` feeder pages and process them. */
int Scan(const std::string& outdir, int pages) {
  if (InitializeDriver() != TRUE || InitializeScanner() != TRUE) {
    long status = 0;
    GetLastStatusCode(nullptr, &status);
    fprintf(stderr, "scandemo: no scanner found (status %ld)\n", status);
    return 1;
  }
  SCANNERABILITY ability;
  memset(&ability, 0, sizeof ability);
  GetScannerAbility(&ability);
  SCANPARAMETER p;
  memset(&p, 0, sizeof p);
  p.PixelNum = kWidth;
  p.LineNum = kHeight;
  p.ScanMode = 4;
  p.BitsPerPixel = 24;
  p.ScanMethod = 1; /* feeder */
  p.XRes = p.YRes = kDpi;
  if (SetScanParameter(&p) != TRUE) {
    fprintf(stderr, "scandemo: scan parameters refused\n");
    TerminateDriver();
    return 1;
  }
  InitializeLib("scandemo");
  std::string summary;
  char line[512];
  snprintf(line, sizeof line, "scanner:  found over USB, optical resolution %u dpi; scanning %d pages of %ux%u at %u dpi, colour\n",
           ability.OpticalRes, pages, kWidth, kHeight, kDpi);
  fputs(line, stdout);
  int scanned = 0;
  Page scan;
  scan.w = kWidth;
  scan.h = kHeight;
  scan.px.resize(static_cast<size_t>(kWidth) * 3 * kHeight);
  std::vector<BYTE>& page = scan.px;
  StartScanJob();
  for (int n = 1; n <= pages; ++n) {
    auto t0 = std::chrono::steady_clock::now();
    if (StartScan() != TRUE || ReadScan(nullptr, page.data(), static_cast<DWORD>(page.size())) != TRUE) {
      long status = 0;
      GetLastStatusCode(nullptr, &status);
      snprintf(line, sizeof line, "page %d: scan failed, status %ld\n", n, status);
      fputs(line, stdout);
      summary += line;
      break;
    }
    StopScan();
    double scanMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++scanned;
    const std::string base = outdir + "/page-" + std::to_string(n);
    std::string note;
    double black = 0;
    Page cropped;
    float angle = 0;
    const bool isCropped = CropDeskew(scan, n, &cropped, &angle, &note);
    Page& doc = isCropped ? cropped : scan;
    /* The emulator turns the n-th sheet (from 0) by its own angle. */
    const double drawn = scanemu::ScannerModel::DocumentAngle(static_cast<uint32_t>(n - 1));
    char crop[128];
    if (isCropped)
      snprintf(crop, sizeof crop, "sheet turned %+.2f deg, found and deskewed %+.2f deg, cropped to %ux%u", drawn,
               angle, doc.w, doc.h);
    else
      snprintf(crop, sizeof crop, "sheet turned %+.2f deg, not cropped", drawn);
    std::string jpeg = Jpeg(doc, base + ".jpg", &note);
    std::string tiff = G4Tiff(doc, base + "-bw.tif", &black, &note);
    std::string blank = Blank(doc, &note);
    snprintf(line, sizeof line,
             "page %d: %ux%u colour %u dpi, %.1f MB in %.0f ms; %s; JPEG %s -> page-%d.jpg; G4 TIFF %s "
             "(%.1f%% dark) -> page-%d-bw.tif; blank: %s%s\n",
             n, kWidth, kHeight, kDpi, page.size() / 1048576.0, scanMs, crop, jpeg.empty() ? "failed" : jpeg.c_str(),
             n, tiff.empty() ? "failed" : tiff.c_str(), black, n, blank.c_str(), note.c_str());
    fputs(line, stdout);
    summary += line;
  }
  EndScanJob();
  TerminateDriver();
  TerminateLib();
  WriteFile(outdir + "/summary.txt", summary.data(), summary.size());
  return scanned == pages ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "--scan") == 0) return Scan(argv[2], atoi(argv[3]));
  if (argc < 2) {
    fprintf(stderr, "usage: %s <output folder> [pages]\n", argv[0]);
    return 2;
  }
  const std::string outdir = argv[1];
  const int pages = argc > 2 ? atoi(argv[2]) : 4;
  if (pages < 1 || pages > 50) {
    fprintf(stderr, "scandemo: 1 to 50 pages\n");
    return 2;
  }
  if (mkdir(outdir.c_str(), 0700) != 0 && errno != EEXIST) {
    perror(outdir.c_str());
    return 1;
  }
  scanemu::ScannerModel model;
  model.SetContent(scanemu::ScannerModel::Content::Document);
  model.SetPaper(pages);
  scanemu::UsbTestbed bed(&model);
  if (!bed.ok()) {
    fprintf(stderr, "scandemo: the emulated USB scanner could not be set up: %s\n", bed.error().c_str());
    return 1;
  }
  printf("scandemo: emulated scanner %04x:%04x on USB bus 001, device 002 (testbed %s)\n", model.vid(),
         model.pid(), bed.root().c_str());
  fflush(stdout);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  pid_t pid = bed.Spawn({self, "--scan", outdir, std::to_string(pages)});
  if (pid <= 0) {
    fprintf(stderr, "scandemo: could not start the scanning side\n");
    return 1;
  }
  int status = bed.Wait(pid, 600000);
  scanemu::UsbTestbed::Counters c = bed.counters();
  printf("scandemo: %llu URBs, %.1f MB from the scanner; results in %s (summary.txt)\n",
         static_cast<unsigned long long>(c.submitted), c.bytesIn / 1048576.0, outdir.c_str());
  return status == 0 ? 0 : 1;
}
