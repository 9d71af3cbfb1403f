/*
 * zrdebug.cpp - dumps, file names, timers and message formatting (ZR)
 *
 *   Timer          ZRIntervalElapsed, ZRSetIntervalClock
 *   File names     ZRDebugFileName
 *   Dumps          ZRSaveImageTiff, ZRDumpScaledGray, ZRDumpZRImage,
 *                  ZRSaveChartTiff, ZRSetChartDumpCallback,
 *                  ZRSetImageDumpCallback
 *   Formatting     ZRFormatEscapePercent, ZRFormatEscapePercentW
 *   Text logs      ZRLogLine, ZRLog, ZRClockStamp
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
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "contour/zrpool.h"
#include "frame/log.h"
#include "frame/tiff.h"

namespace {

int64_t MonotonicMicros() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

ZRClockFn g_clock = MonotonicMicros;
int64_t g_intervalSlots[2] = {0, 0};
ZRImageDumpFn g_imageDump = ZRSaveImageTiff;
ZRChartDumpFn g_chartDump = ZRSaveChartTiff;

/* "<folder>[/]" then the formatted rest; false when it does not fit. */
bool JoinFolder(char* out, size_t size, const char* rest) {
  const size_t n = strlen(DebugPath);
  const char* slash = (n > 0 && DebugPath[n - 1] != '/') ? "/" : "";
  const int w = snprintf(out, size, "%s%s%s", DebugPath, slash, rest);
  return w >= 0 && static_cast<size_t>(w) < size;
}

bool BareName(const char* name) {
  return name && name[0] && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
         !strstr(name, "..");
}

/* Appends text to a bare file name of the debug folder. */
int AppendToLog(const char* file, const char* text) {
  if (!BareName(file)) return ZR_PARAERROR;
  char path[768];
  if (!JoinFolder(path, sizeof path, file)) return ZR_PARAERROR;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ZR_FILEERROR;
  const size_t len = strlen(text);
  size_t done = 0;
  while (done < len) {
    const ssize_t w = write(fd, text + done, len - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
  return ZR_SUCCESS;
}

int LogV(const char* file, const char* tag, int withTag, bool newline, const char* format, va_list args) {
  char line[256];
  size_t used = 0;
  if (withTag) {
    const int w = snprintf(line, sizeof line, "[%s_y] ", tag ? tag : "");
    if (w < 0) return ZR_PARAERROR;
    used = static_cast<size_t>(w) < sizeof line ? static_cast<size_t>(w) : sizeof line - 1;
  }
  const int w = vsnprintf(line + used, sizeof line - used, format ? format : "", args);
  if (w < 0) return ZR_PARAERROR;
  /* Cut lines end inside the 256 bytes; the newline keeps its place. */
  if (newline) {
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
  const int64_t now = g_clock();
  const int64_t before = g_intervalSlots[iSlot];
  g_intervalSlots[iSlot] = now;
  return now - before > int64_t{n} * 1000 ? 1 : 0;
}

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
      w = snprintf(rest, sizeof rest, "%04d_%s", iNumber, name);
      break;
    default:
      return pBuffer;
  }
  if (w < 0 || static_cast<size_t>(w) >= sizeof rest || !JoinFolder(pBuffer, size, rest)) pBuffer[0] = 0;
  return pBuffer;
}

int ZRSaveImageTiff(const uint8_t* pPixels, int32_t iWidth, int32_t iHeight, int32_t iResolution, int32_t iBits,
                    int iKind, int iNumber, const char* pName) {
  int64_t bpl;
  int samples = 1;
  if (iBits == 8)
    bpl = iWidth;
  else if (iBits == 24)
    bpl = int64_t{iWidth} * 3, samples = 3;
  else if (iBits == 1)
    bpl = (int64_t{iWidth} + 7) / 8;
  else
    return ZR_SUCCESS;
  if (bpl > INT32_MAX) return ZR_SUCCESS;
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

ZRImageDumpFn ZRSetImageDumpCallback(ZRImageDumpFn pFn) {
  g_imageDump = pFn ? pFn : ZRSaveImageTiff;
  return g_imageDump;
}

ZRChartDumpFn ZRSetChartDumpCallback(ZRChartDumpFn pFn) {
  g_chartDump = pFn ? pFn : ZRSaveChartTiff;
  return g_chartDump;
}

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
  const int64_t n = int64_t{iWidth} * iHeight;
  if (n > INT32_MAX) return ZR_LOWMEMORY;
  void* copy = *ppCopy;
  const int code = ZRDuplicateBytes(iPool, pGray, static_cast<int32_t>(n), &copy, iCopyMode, lTag);
  *ppCopy = static_cast<uint8_t*>(copy);
  if (code != ZR_SUCCESS) return code;
  uint8_t* p = *ppCopy;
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
  for (const char* s = text; *s; ++s) {
    const size_t need = *s == '%' ? 2 : 1;
    if (out + need > size - 1) break;
    pDest[out++] = *s;
    if (*s == '%') pDest[out++] = '%';
  }
  pDest[out] = 0;
  return pDest;
}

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

int ZRLog(const char* pFile, const char* pTag, int iWithTag, const char* pFormat, ...) {
  va_list args;
  va_start(args, pFormat);
  const int code = LogV(pFile, pTag, iWithTag, false, pFormat, args);
  va_end(args);
  return code;
}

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

int ZRNoOp() { return ZR_SUCCESS; }

int ZRStubNotInit() { return ZR_NOTINIT; }
