/*
 * zrdebug.cpp - dumps, file names, timers and message formatting (ZR)
 *
 *   Timer          ZRIntervalElapsed, ZRSetIntervalClock
 *   File names     ZRDebugFileName
 *   Dumps          ZRSaveImageTiff, ZRDumpScaledGray, ZRDumpZRImage,
 *                  ZRSaveChartTiff, ZRSetChartDumpCallback,
 *                  ZRSetImageDumpCallback
 *   Formatting     ZRFormatEscapePercent, ZRFormatEscapePercentW
 *   Charts         ZRDrawChart, ZRDrawChartBig5
 *   Text logs      ZRLogLine, ZRLog, ZRLogLineW, ZRLogW, ZRClockStamp
 *   Stubs          ZRNoOp, ZRStubNotInit
 *
 * The interval timer reads wall time (the monotonic clock, in microseconds):
 * its one caller wants to notice a pause between pages, during which the
 * process uses no processor time at all.
 *
 * Every name and message is formatted with its buffer's size; a file name
 * that would not fit is not used, and text logs take only a bare file name
 * inside the debug folder, opened without following links.
 */
#include "contour/zrdebug.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"

namespace {

// Seconds and nanoseconds are joined into whole microseconds, dropping the remainder: 12 s and
// 345678900 ns give 12345678. A failed clock read gives 0.
int64_t MonotonicMicros() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// Never null: ZRSetIntervalClock puts MonotonicMicros in place of a null argument, so
// ZRIntervalElapsed calls through it unchecked.
ZRClockFn g_clock = MonotonicMicros;
// Previous reading per slot, in microseconds. Both start at 0, so a slot's first call measures
// against the clock's own zero point, not against an earlier call.
int64_t g_intervalSlots[2] = {0, 0};
ZRImageDumpFn g_imageDump = ZRSaveImageTiff;
// Called by DrawChart without a null check; ZRSetChartDumpCallback keeps it non-null.
ZRChartDumpFn g_chartDump = ZRSaveChartTiff;

/* "<folder>[/]" then the formatted rest; false when it does not fit. */
bool JoinFolder(char* out, size_t size, const char* rest) {
  // An empty folder adds no slash, and the n > 0 test keeps DebugPath[n - 1] inside the string.
  const size_t n = strlen(DebugPath);
  const char* slash = (n > 0 && DebugPath[n - 1] != '/') ? "/" : "";
  const int w = snprintf(out, size, "%s%s%s", DebugPath, slash, rest);
  // snprintf returns the length it wanted to write, so the test must be strict to leave room for
  // the zero: "/tmp/d" with "a.txt" makes 12 characters and needs a size of 13. On false, out
  // holds a cut path that callers must not open.
  return w >= 0 && static_cast<size_t>(w) < size;
}

// The null and empty tests come first because the string calls after them need a real string. Two
// dots anywhere refuse the name, so "a..b" is turned down as well.
bool BareName(const char* name) {
  return name && name[0] && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
         !strstr(name, "..");
}

/* Appends text to a bare file name of the debug folder. */
int AppendToLog(const char* file, const char* text) {
  if (!BareName(file)) return ZR_PARAERROR;
  char path[768];
  if (!JoinFolder(path, sizeof path, file)) return ZR_PARAERROR;
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link, which gives
  // ZR_FILEERROR. O_APPEND puts each write at the current end of the file, even when another
  // process has added to it.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ZR_FILEERROR;
  const size_t len = strlen(text);
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from where the last call stopped.
  // ZR_SUCCESS below tells that the file was opened; it does not report how much was written.
  while (done < len) {
    const ssize_t w = write(fd, text + done, len - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  return ZR_SUCCESS;
}

// Builds the optional tag and the message in one 256-byte buffer, then passes the line to
// AppendToLog. It uses up args but leaves va_end to the caller.
int LogV(const char* file, const char* tag, int withTag, bool newline, const char* format, va_list args) {
  char line[256];
  size_t used = 0;
  if (withTag) {
    const int w = snprintf(line, sizeof line, "[%s_y] ", tag ? tag : "");
    if (w < 0) return ZR_PARAERROR;
    // snprintf reports the uncut length, so it is clamped to keep the next write inside the
    // buffer. A tag of 300 characters reports 305; used becomes 255, and the message gets one
    // byte, enough for its terminator only.
    used = static_cast<size_t>(w) < sizeof line ? static_cast<size_t>(w) : sizeof line - 1;
  }
  const int w = vsnprintf(line + used, sizeof line - used, format ? format : "", args);
  if (w < 0) return ZR_PARAERROR;
  /* Cut lines end inside the 256 bytes; the newline keeps its place. */
  if (newline) {
    // With a full line len is 255 and is set back to 254: the newline replaces the last character
    // and the zero takes byte 255.
    size_t len = strlen(line);
    if (len >= sizeof line - 1) len = sizeof line - 2;
    line[len] = '\n';
    line[len + 1] = 0;
  }
  return AppendToLog(file, line);
}

}  // namespace

int ZRIntervalElapsed(int iSlot, int32_t n) {
  if (iSlot < 0 || iSlot > 1) return ZR_PARAERROR;
  // The reading is stored whatever the result, so the interval runs between consecutive calls on a
  // slot, not from the last call that gave 1. The limit is strict: with n = 500, 500000
  // microseconds give 0 and 500001 give 1. The product is 64-bit because n * 1000 leaves 32 bits
  // above 2147483.
  const int64_t now = g_clock();
  const int64_t before = g_intervalSlots[iSlot];
  g_intervalSlots[iSlot] = now;
  return now - before > int64_t{n} * 1000 ? 1 : 0;
}

// The slots keep their readings, so the first call on each slot after a switch compares values of
// two different clocks.
void ZRSetIntervalClock(ZRClockFn pClock) { g_clock = pClock ? pClock : MonotonicMicros; }

char* ZRDebugFileName(char* pBuffer, size_t size, int iKind, int iNumber, const char* pName) {
  if (!pBuffer || size == 0) return pBuffer;
  const char* name = pName ? pName : "";
  char rest[512];
  int w;
  switch (iKind) {
    case 1:
      w = snprintf(rest, sizeof rest, "%s", name);
      break;
    case 2:
      w = snprintf(rest, sizeof rest, "%s_%s", "", name);
      break;
    case 4:
    case 8:
      // Four digits are a minimum width: 7 gives "0007_" and 12345 gives "12345_".
      w = snprintf(rest, sizeof rest, "%04d_%s", iNumber, name);
      break;
    default:
      return pBuffer;
  }
  // Both limits end in an empty string: the 512 bytes of rest and the caller's buffer once the
  // folder is joined on. Callers test the first character instead of a return code.
  if (w < 0 || static_cast<size_t>(w) >= sizeof rest || !JoinFolder(pBuffer, size, rest)) pBuffer[0] = 0;
  return pBuffer;
}

int ZRSaveImageTiff(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iResolution, int32_t iBits,
                    int iKind, int iNumber, const char* pName) {
  int64_t bpl;
  int samples = 1;
  // Bytes per line without padding: 10 pixels take 10 bytes at 8 bits, 30 at 24 bits and 2 at 1
  // bit. Other depths are skipped and still return ZR_SUCCESS, so success does not prove that a
  // file exists.
  if (iBits == 8)
    bpl = iWidth;
  else if (iBits == 24)
    bpl = int64_t{iWidth} * 3, samples = 3;
  else if (iBits == 1)
    bpl = (int64_t{iWidth} + 7) / 8;
  else
    return ZR_SUCCESS;
  // The line length is computed in 64 bits and checked before the cast to int; at 24 bits this
  // turns away widths above 715827882.
  if (bpl > INT32_MAX) return ZR_SUCCESS;
  // Must start empty: ZRDebugFileName leaves the buffer alone for an unknown kind, and the test
  // below would otherwise read garbage.
  char path[256] = {0};
  ZRDebugFileName(path, sizeof path, iKind, iNumber, pName);
  if (!path[0]) return ZR_SUCCESS;
  SaveTiff(pPixels, iWidth, iHeight, static_cast<int>(bpl), iBits, samples, iResolution, iResolution, path);
  return ZR_SUCCESS;
}

int ZRSaveChartTiff(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iResolution, int32_t iBits,
                    const void*, const void*, const void*) {
  const int64_t bpl = (int64_t{iWidth} * iBits + 7) / 8;
  if (bpl > INT32_MAX) return ZR_SUCCESS;
  /* The writer is given no file name, as the default chart dump always was:
   * it writes nothing and says so in the log. */
  SaveTiff2(pPixels, iWidth, iHeight, static_cast<int>(bpl), iBits, iBits == 24 ? 3 : 1, iResolution, iResolution,
            nullptr);
  return ZR_SUCCESS;
}

// Returns the callback now in force, not the one replaced, so a caller cannot use the result to
// put the earlier one back.
ZRImageDumpFn ZRSetImageDumpCallback(ZRImageDumpFn pFn) {
  g_imageDump = pFn ? pFn : ZRSaveImageTiff;
  return g_imageDump;
}

// As with the image callback, the result is the new setting; null selects ZRSaveChartTiff.
ZRChartDumpFn ZRSetChartDumpCallback(ZRChartDumpFn pFn) {
  g_chartDump = pFn ? pFn : ZRSaveChartTiff;
  return g_chartDump;
}

// Follows the same depth and naming rules as ZRSaveImageTiff, but passes the record's separate
// horizontal and vertical resolutions to the writer.
int ZRDumpZRImage(const ZRImage* pImage, int iKind, int iNumber, const char* pName) {
  if (!pImage) return ZR_PARAERROR;
  const int bits = pImage->byBitsPerPixel;
  int64_t bpl;
  if (bits == 8)
    bpl = pImage->iWidth;
  else if (bits == 24)
    bpl = int64_t{pImage->iWidth} * 3;
  else if (bits == 1)
    bpl = (int64_t{pImage->iWidth} + 7) / 8;
  else
    return ZR_SUCCESS;
  char path[256] = {0};
  ZRDebugFileName(path, sizeof path, iKind, iNumber, pName);
  if (!path[0] || bpl > INT32_MAX) return ZR_SUCCESS;
  SaveTiff(pImage->cpData, pImage->iWidth, pImage->iHeight, static_cast<int>(bpl), bits, bits == 24 ? 3 : 1,
           pImage->wXResolution, pImage->wYResolution, path);
  return ZR_SUCCESS;
}

int ZRDumpScaledGray(int iOn, int iPool, const uint8_t* pGray, uint8_t** ppCopy, int32_t iWidth, int32_t iHeight,
                     int32_t iResolution, uint8_t bySpecial, uint8_t bySpecialOut, int32_t iScale, int iCopyMode,
                     const char* pName, int64_t lTag) {
  if (iOn != 1) return ZR_NODATA;
  if (!pGray || !ppCopy || iWidth < 0 || iHeight < 0) return ZR_PARAERROR;
  // The product is taken in 64 bits because ZRDuplicateBytes is given a 32-bit length; a larger
  // image is reported as ZR_LOWMEMORY before any copying.
  const int64_t n = int64_t{iWidth} * iHeight;
  if (n > INT32_MAX) return ZR_LOWMEMORY;
  // *ppCopy is input as well as output: its present value goes into ZRDuplicateBytes, and whatever
  // comes back is stored even when the call fails. The caller must therefore set it beforehand.
  void* copy = *ppCopy;
  const int code = ZRDuplicateBytes(iPool, pGray, static_cast<int32_t>(n), &copy, iCopyMode, lTag);
  *ppCopy = static_cast<uint8_t*>(copy);
  if (code != ZR_SUCCESS) return code;
  uint8_t* p = *ppCopy;
  // The scale is in thousandths: 500 turns 200 into 100. Pixels equal to bySpecial skip the
  // scaling and become bySpecialOut. The cast keeps the low eight bits and does not clamp.
  for (int64_t i = 0; i < n; ++i)
    p[i] = p[i] == bySpecial ? bySpecialOut : static_cast<uint8_t>(int64_t{iScale} * p[i] / 1000);
  ZRSaveImageTiff(p, iWidth, iHeight, iResolution, 8, 4, 0, pName);
  return ZR_SUCCESS;
}

char* ZRFormatEscapePercent(char* pDest, size_t size, const char* pFormat, ...) {
  if (!pDest || size == 0) return nullptr;
  char text[256];
  va_list args;
  va_start(args, pFormat);
  const int w = vsnprintf(text, sizeof text, pFormat ? pFormat : "", args);
  va_end(args);
  if (w < 0) text[0] = 0; /* a longer text is cut at 255 characters */
  size_t out = 0;
  // A doubled '%' is written whole or not at all, so the result never ends in half a pair. With
  // size 5, "100%" gives "100": three characters are out and the pair would need five where four
  // fit.
  for (const char* s = text; *s; ++s) {
    const size_t need = *s == '%' ? 2 : 1;
    if (out + need > size - 1) break;
    pDest[out++] = *s;
    if (*s == '%') pDest[out++] = '%';
  }
  pDest[out] = 0;
  return pDest;
}

// Unlike vsnprintf, vswprintf returns a negative value when the text does not fit, not the length
// needed, so a cut shows up as w < 0 here.
wchar_t* ZRFormatEscapePercentW(wchar_t* pDest, size_t size, const wchar_t* pFormat, ...) {
  if (!pDest || size == 0) return nullptr;
  wchar_t text[256];
  va_list args;
  va_start(args, pFormat);
  const int w = vswprintf(text, 256, pFormat ? pFormat : L"", args);
  va_end(args);
  if (w < 0) text[255] = 0; /* cut: keep what was written, terminated */
  size_t out = 0;
  for (const wchar_t* s = text; *s; ++s) {
    const size_t need = *s == L'%' ? 2 : 1;
    if (out + need > size - 1) break;
    pDest[out++] = *s;
    if (*s == L'%') pDest[out++] = L'%';
  }
  pDest[out] = 0;
  return pDest;
}

int ZRLogLine(const char* pFile, const char* pTag, int iWithTag, const char* pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  const int code = LogV(pFile, pTag, iWithTag, true, pFormat, args);
  va_end(args);
  return code;
}

// Adds no newline, so several calls can build up one line of the log.
int ZRLog(const char* pFile, const char* pTag, int iWithTag, const char* pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  const int code = LogV(pFile, pTag, iWithTag, false, pFormat, args);
  va_end(args);
  return code;
}

// Measures processor time through clock(), so time spent sleeping or waiting does not count. The
// state lives in the caller's array of two: entry 0 the start, entry 1 the end. Kind 1 must come
// first, then 2 and 4, or 8 alone.
int ZRClockStamp(int iOn, int64_t* plStamps, int iKind, const char* pFile, const char* pLabel) {
  if (iOn == 0) return ZR_NODATA;
  if (!plStamps) return ZR_PARAERROR;
  switch (iKind) {
    case 1:
      plStamps[0] = static_cast<int64_t>(clock());
      return ZR_SUCCESS;
    case 2:
      plStamps[1] = static_cast<int64_t>(clock());
      return ZR_SUCCESS;
    case 8:
      plStamps[1] = static_cast<int64_t>(clock());
      [[fallthrough]];
    case 4: {
      char line[256];
      // POSIX fixes clock() at a million ticks per second: stamps 250000 and 1750000 print as
      // 1.500.
      const double seconds = static_cast<double>(plStamps[1] - plStamps[0]) / 1e6;
      if (pLabel)
        snprintf(line, sizeof line, "%s %.3f\n", pLabel, seconds);
      else
        snprintf(line, sizeof line, "%.3f\n", seconds);
      AppendToLog(pFile, line); /* a file that cannot be opened is ignored */
      return ZR_SUCCESS;
    }
    default:
      return ZR_PARAERROR;
  }
}

namespace {

/* Big5 text to wide characters in out (wide units); -17 or -18. */
int Big5ToWide(const char* text, wchar_t* out, size_t outUnits) {
  iconv_t cd = iconv_open("WCHAR_T", "BIG5");
  if (cd == reinterpret_cast<iconv_t>(-1)) return ZR_ICONVOPEN;
  // iconv takes a non-const pointer but only moves it along; the text itself is not changed.
  char* in = const_cast<char*>(text);
  size_t inLeft = strlen(text);
  char* dst = reinterpret_cast<char*>(out);
  // One unit is held back for the terminator, so 260 units hold at most 259 characters; outUnits
  // must be at least 1.
  size_t dstLeft = (outUnits - 1) * sizeof(wchar_t);
  // iconv advances dst past the last character written, which is where the terminator goes.
  // Invalid bytes, a character cut off at the end and a full output buffer all return -1 and end
  // as ZR_ICONVERROR.
  const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0) return ZR_ICONVERROR;
  *reinterpret_cast<wchar_t*>(dst) = 0;
  return ZR_SUCCESS;
}

int LogWV(const char* file, const char* tag, int withTag, bool newline, const wchar_t* format, va_list args) {
  wchar_t folder[260];
  // The wide folder name serves only as a check: a failed conversion returns before the file name
  // is looked at, while the path itself is built from the narrow DebugPath.
  const int code = Big5ToWide(DebugPath, folder, 260);
  if (code != ZR_SUCCESS) return code;
  if (!BareName(file)) return ZR_PARAERROR;
  char path[768];
  if (!JoinFolder(path, sizeof path, file)) return ZR_PARAERROR;
  wchar_t line[256];
  size_t used = 0;
  if (withTag) {
    // In a wide format, %s takes a narrow multibyte string, which fits the char tag; wide text
    // would need %ls.
    ZRFormatEscapePercentW(line, 256, L"[%s_y] ", tag ? tag : "");
    used = wcslen(line);
  }
  if (vswprintf(line + used, 256 - used, format ? format : L"", args) < 0) line[255] = 0;
  // Opened by descriptor and then wrapped in a stream, because standard fopen has no way to ask
  // for O_NOFOLLOW or mode 0600.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ZR_FILEERROR;
  FILE* f = fdopen(fd, "a");
  if (!f) {
    // A failed fdopen leaves the descriptor open, so it is closed by hand; after success fclose
    // closes both.
    close(fd);
    return ZR_FILEERROR;
  }
  // The finished line is passed as an argument, so any '%' in it is not read as a format again.
  fwprintf(f, newline ? L"%ls\n" : L"%ls", line);
  fclose(f);
  return ZR_SUCCESS;
}

// Settles size, steps and range from the option bits, paints a white 8-bit canvas, draws the grid
// and then the black bars over it, and hands the result to the chart callback before freeing it.
int DrawChart(int pool, int32_t width, int32_t height, int sizeOpts, int32_t xStep, int32_t yStep, int gridOpts,
              uint8_t gridGray, const int32_t* values, int32_t count, int32_t first, int32_t last, int colOpts,
              int32_t low, int32_t high, int rangeOpts, const void* name) {
  ZR_ROUTINE_TAG(lTag);
  // Option bits override the sizes passed in. Bit 1 wins over bit 4, which gives each value its
  // own column.
  if (sizeOpts & 1) width = 1001;
  else if (sizeOpts & 4) width = count;
  if (sizeOpts & 8) {
    height = 1001;
  } else if (sizeOpts & 0x20) {
    // The height becomes the largest value. With no positive value it stays 0, and the size test
    // below returns ZR_UNSUPPORT.
    height = 0;
    for (int32_t i = 0; values && i < count; ++i)
      if (values[i] > height) height = values[i];
  }
  if (width <= 0 || height <= 0) return ZR_UNSUPPORT;
  // Later lines win when several bits are set. Bits 4 and 0x20 aim at ten divisions with a step of
  // at least 10: a width of 1001 gives 100, a width of 80 gives 10.
  if (gridOpts & 1) xStep = 100;
  if (gridOpts & 8) yStep = 100;
  if (gridOpts & 4) xStep = width > 109 ? width / 10 : 10;
  if (gridOpts & 0x20) yStep = height >= 110 ? height / 10 : 10;
  // Makes the range equal to the height, so one unit of value is one pixel of bar.
  if (rangeOpts & 0x28) {
    low = 0;
    high = height - 1;
  }
  const uint64_t bytes = uint64_t(width) * uint64_t(height);
  if (bytes > UINT32_MAX) return ZR_LOWMEMORY;
  uint8_t* img = static_cast<uint8_t*>(
      ZRGroupAlloc(pool, nullptr, static_cast<uint32_t>(bytes), OV_ALLOC_ZEROFILL, lTag, __LINE__, __FILE_NAME__));
  if (!img) return ZR_LOWMEMORY;
  std::memset(img, 255, bytes);
  const int64_t W = width, H = height;
  if (xStep > 0)
    for (int64_t x = 0; x < W; x += xStep)
      for (int64_t y = 0; y < H; ++y) img[y * W + x] = gridGray;
  // Horizontal lines are counted up from the bottom row, where the bars stand, so a line marks the
  // same bar height whatever the remainder at the top.
  if (yStep > 0)
    for (int64_t y = H - 1; y >= 0; y -= yStep) std::memset(img + y * W, gridGray, size_t(W));
  const int64_t span = (colOpts & 5) ? W : int64_t{last} - first + 1;
  const int64_t range = int64_t{high} - low + 1;
  // The range test guards the division below: with high under low no bars are drawn, but the grid
  // is still dumped.
  for (int64_t i = 0; values && range > 0 && i < W; ++i) {
    // Column i shows value i * span / W, and adding W / 2 first rounds to the nearest: with W = 10
    // and span = 5, column 3 gives (5 + 15) / 10 = 2. When span equals W the index is simply i.
    const int64_t j = (W / 2 + i * span) / W;
    if (j < 0 || j >= count) continue;
    // With low 0, high 99 and H 200, a value of 25 gives 25 * 200 / 100 = 50 pixels. Taller bars
    // are cut at H; a value below low gives no bar, as the loop does not run.
    int64_t bar = (int64_t{values[j]} - low) * H / range;
    if (bar > H) bar = H;
    for (int64_t k = 0; k < bar; ++k) img[(H - 1 - k) * W + i] = 0;
  }
  // The image is freed right after this call, so a callback must copy what it wants to keep. The
  // name is char text from ZRDrawChart but wchar_t text from ZRDrawChartBig5, and nothing in the
  // arguments tells which.
  g_chartDump(img, width, height, 100, 8, name, nullptr, nullptr);
  ZRGroupFreeBlock(pool, img);
  return ZRGroupRelease(pool, ZR_SUCCESS, lTag);
}

}  // namespace

int ZRLogLineW(const char* pFile, const char* pTag, int iWithTag, const wchar_t* pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  const int code = LogWV(pFile, pTag, iWithTag, true, pFormat, args);
  va_end(args);
  return code;
}

int ZRLogW(const char* pFile, const char* pTag, int iWithTag, const wchar_t* pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  const int code = LogWV(pFile, pTag, iWithTag, false, pFormat, args);
  va_end(args);
  return code;
}

int ZRDrawChart(int iOn, int iPool, int32_t iWidth, int32_t iHeight, int iSizeOptions, int32_t iXStep,
                int32_t iYStep, int iGridOptions, uint8_t byGridGray, const int32_t* piValues, int32_t iValueCount,
                int32_t iFirst, int32_t iLast, int iColumnOptions, int32_t iLow, int32_t iHigh, int iRangeOptions,
                const char* pName) {
  // Tested before anything else, so a switched-off chart allocates nothing and looks at no other
  // argument.
  if (iOn == 0) return ZR_DISABLED;
  return DrawChart(iPool, iWidth, iHeight, iSizeOptions, iXStep, iYStep, iGridOptions, byGridGray, piValues,
                   iValueCount, iFirst, iLast, iColumnOptions, iLow, iHigh, iRangeOptions, pName);
}

int ZRDrawChartBig5(int iOn, int iPool, int32_t iWidth, int32_t iHeight, int iSizeOptions, int32_t iXStep,
                    int32_t iYStep, int iGridOptions, uint8_t byGridGray, const int32_t* piValues,
                    int32_t iValueCount, int32_t iFirst, int32_t iLast, int iColumnOptions, int32_t iLow,
                    int32_t iHigh, int iRangeOptions, const char* pName) {
  if (iOn == 0) return ZR_DISABLED;
  wchar_t name[1040 / sizeof(wchar_t)];
  // The name is converted before drawing, so one that fails gives its error code and no chart. The
  // buffer is local, and the callback may use it only during its call.
  const int code = Big5ToWide(pName ? pName : "", name, sizeof name / sizeof name[0]);
  if (code != ZR_SUCCESS) return code;
  return DrawChart(iPool, iWidth, iHeight, iSizeOptions, iXStep, iYStep, iGridOptions, byGridGray, piValues,
                   iValueCount, iFirst, iLast, iColumnOptions, iLow, iHigh, iRangeOptions, name);
}

int ZRNoOp() { return ZR_SUCCESS; }

int ZRStubNotInit() { return ZR_NOTINIT; }
