/*
 * log.cpp - logger, debug folder, tick counter and version text
 *
 * Every message opens the log file for appending and closes it again, so
 * nothing is lost when the process dies. The first message of a process to a
 * file restarts a file larger than 32 MiB and writes a "Start time" header.
 * One mutex guards the name table and the file, since modules log from
 * OpenMP worker threads. Log files are opened with O_NOFOLLOW and must be
 * regular files; the debug folder is created private (0700).
 */
#include "frame/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

uint32_t nDebugLevel = 0;
char DebugPath[512] = "";
int nOVInitializeCount = 0;

namespace {

constexpr const char kVersionText[] = "1, 2, 202, 0";
constexpr int kMaxLogNames = 50;
constexpr size_t kLogNameSlot = 50;
constexpr long kLogRestartSize = 33554432L;

std::mutex g_logMutex;
char g_logNames[kMaxLogNames][kLogNameSlot];
int g_logNameCount = 0;
int g_logCurrent = -1;

std::mutex g_homeMutex;
char g_homeDir[260] = "";

}  // namespace

/* Opens a log or dump file without following links; only regular files. */
FILE* OvOpenForWrite(const char* path, bool truncate) {
  if (path == nullptr) return nullptr;
  // Non-blocking open, so a FIFO planted under the name cannot stall the
  // caller; it is then refused as not a regular file.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = open(path, flags, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Truncate only once the file is known to be regular.
  fcntl(fd, F_SETFL, truncate ? 0 : O_APPEND);
  if (truncate && ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, truncate ? "w" : "a");
  if (!f) close(fd);
  return f;
}

FILE* OvOpenForRead(const char* path, struct stat* st) {
  if (path == nullptr || st == nullptr) return nullptr;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "r");
  if (!f) close(fd);
  return f;
}

void DebugLogPrintf(uint32_t level, const char* logName, const char* prefix, const char* format, ...) {
  if (nDebugLevel == 0 || format == nullptr) return;
  if (logName == nullptr) logName = "";
  if (strlen(logName) > 49) return;
  const bool bothStamped = (level & OV_DEBUG_TIMESTAMP) && (nDebugLevel & OV_DEBUG_TIMESTAMP);
  if ((nDebugLevel & 0x0FFFFFFF) < (level & 0x0FFFFFFF) && !bothStamped) return;

  std::lock_guard<std::mutex> lock(g_logMutex);
  const char* name = logName[0] ? logName : "DebugLog.Log";
  bool first = false;
  if (!(g_logCurrent >= 0 && strcmp(g_logNames[g_logCurrent], name) == 0)) {
    int found = -1;
    for (int i = 0; i < g_logNameCount; ++i)
      if (strcmp(g_logNames[i], name) == 0) {
        found = i;
        break;
      }
    if (found < 0) {
      if (g_logNameCount >= kMaxLogNames) return;
      snprintf(g_logNames[g_logNameCount], kLogNameSlot, "%s", name);
      found = g_logNameCount++;
      first = true;
    }
    g_logCurrent = found;
  }

  char path[600];
  if (DebugPath[0])
    snprintf(path, sizeof path, "%s/%s", DebugPath, name);
  else
    snprintf(path, sizeof path, "%s", name);

  FILE* f = OvOpenForWrite(path, false);
  if (!f) return;
  if (first) {
    fseek(f, 0, SEEK_END);
    if (ftell(f) > kLogRestartSize) {
      fclose(f);
      f = OvOpenForWrite(path, true);
      if (!f) return;
      fputs("Delete the previous log data.\n", f);
    }
    time_t now = time(nullptr);
    struct tm tmNow;
    char text[64] = "";
    localtime_r(&now, &tmNow);
    asctime_r(&tmNow, text);
    fputs("\n", f);
    fprintf(f, "Start time:\t%s\n", text);
  }
  if (level & OV_DEBUG_TIMESTAMP) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long ms = (unsigned long)ts.tv_sec * 1000UL + (unsigned long)ts.tv_nsec / 1000000UL;
    fprintf(f, "%11lu => ", ms);
  }
  if (prefix) fputs(prefix, f);
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fclose(f);
}

void DebugGetTickMs(uint64_t* pMs) {
  if (nDebugLevel == 0 || pMs == nullptr) return;
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    *pMs = 0;
    return;
  }
  *pMs = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void SetDebugPath(const char* folder) {
  if (folder && folder != DebugPath) snprintf(DebugPath, sizeof DebugPath, "%s", folder);
  if (DebugPath[0] && nDebugLevel != 0) {
    struct stat st;
    if (stat(DebugPath, &st) != 0) mkdir(DebugPath, 0700);
  }
}

void SetDebugSettings(int level, const char* folder) {
  nDebugLevel = static_cast<uint32_t>(level);
  SetDebugPath(folder);
}

void GetHomeDirectory(char* out) {
  if (!out) return;
  out[0] = 0;
  std::lock_guard<std::mutex> lock(g_homeMutex);
  if (!g_homeDir[0]) {
    uid_t uid = getuid();
    if (uid == 0) return;
    struct passwd pw, *result = nullptr;
    char buf[4096];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &result) != 0 || !result || !result->pw_dir) return;
    snprintf(g_homeDir, sizeof g_homeDir, "%s", result->pw_dir);
  }
  snprintf(out, 260, "%s", g_homeDir);
}

int FormatVersionString(int length, char* out) {
  if (!out || length < 1) return 0;
  memset(out, 0, static_cast<size_t>(length));
  int n = 0;
  for (const char* p = kVersionText; *p && n < length; ++p) {
    if (*p == ' ') continue;
    out[n++] = (*p == ',') ? '.' : *p;
  }
  return n;
}

int CompareVersion(int a, int b, int c, int d) {
  int numbers[4];
  int count = 0;
  for (const char* p = kVersionText; *p && count < 4;) {
    if (isdigit(static_cast<unsigned char>(*p))) {
      int v = 0;
      while (isdigit(static_cast<unsigned char>(*p))) v = v * 10 + (*p++ - '0');
      numbers[count++] = v;
    } else {
      ++p;
    }
  }
  if (count == 0) return -1;
  const int given[4] = {a, b, c, d};
  for (int i = 0; i < count; ++i) {
    if (given[i] < numbers[i]) return 1;
    if (given[i] > numbers[i]) return 0;
  }
  return 1;
}

long ReportUnsupportedOS(char* pMessage, void* pUnused, long* pStatus) {
  static const char kText[] = "This code does not support this not Windows OS.";
  if (pMessage) memcpy(pMessage, kText, sizeof kText);
  if (pStatus) *pStatus = -1014;
  return 0;
}

/* What the library printed when run as a program. */
int PrintOrvaneVersion() {
  char version[16];
  FormatVersionString(static_cast<int>(sizeof version) - 1, version);
  printf("Orvane version: %s, OpenMP=%d\n", version, 1);
  return 0;
}
