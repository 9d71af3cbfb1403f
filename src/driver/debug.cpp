/*
 * debug.cpp - the driver's diagnostic log, raw dumps and trace guard
 *
 *   Configuration   Debug::InitializeDbg, Debug::TerminateDbg
 *   Log lines       Debug::LogToFile, Debug::FormatTimePrefix
 *   Raw dumps       Debug::SaveRawDataFile
 *   Folders         Debug::SetRootFolder, Debug::PreparePrivateFolder
 *   Helpers         Debug::ToBinaryString, InFunction
 *
 * Each log line is composed in memory and appended with one write() to a file
 * opened O_APPEND|O_NOFOLLOW for that line only, so the file may be moved or
 * deleted between lines. Raw dump files are created O_EXCL the first time a
 * process writes a given name (an old file of that name is removed first) and
 * appended to afterwards, so the dumps of one job accumulate.
 */
#include "driver/debug.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

DWORD Debug::dwDebugLevel = 0;
Event* Debug::m_pDebugLogEvent = nullptr;
char Debug::m_pszDebugLogFileName[1024] = "";
char szSavePath[1024] = "";

namespace {

char g_szRoot[1024] = "/tmp/RodAza/";
bool g_bLogFolderOk = false;
std::mutex g_DumpMutex;
std::set<std::string>* g_pDumpFiles = nullptr; /* dump files this process created */

/* Log lock waits are short: the lock only keeps lines whole, and a line is
 * still written when the wait runs out. */
constexpr unsigned kLogLockWaitMs = 500;

void AppendSlash(char* path, size_t size) {
  size_t n = strlen(path);
  if (n == 0 || path[n - 1] != '/') {
    if (n + 1 < size) {
      path[n] = '/';
      path[n + 1] = '\0';
    }
  }
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = write(fd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

/* A settings file is trusted when it is a plain file owned by root or the
 * effective user that nobody else may write. */
FILE* OpenTrustedConfig(const char* path) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "r");
  if (!f) close(fd);
  return f;
}

/* The folder part of a file path, with its trailing slash. */
std::string FolderOf(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return std::string("./");
  return std::string(path, static_cast<size_t>(slash - path + 1));
}

}  // namespace

void Debug::SetRootFolder(const char* folder) {
  if (!folder || !*folder) folder = "/tmp/RodAza/";
  snprintf(g_szRoot, sizeof(g_szRoot), "%s", folder);
  AppendSlash(g_szRoot, sizeof(g_szRoot));
}

const char* Debug::RootFolder() { return g_szRoot; }

bool Debug::PreparePrivateFolder(const char* folder) {
  if (!folder || !*folder) return false;
  std::string dir(folder);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return false; /* a symlink or a file */
  if (st.st_uid != geteuid()) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return true;
}

void Debug::InitializeDbg(const char* base) {
  if (!base) base = "";
  char lockName[300];
  snprintf(lockName, sizeof(lockName), "Global\\%sEvent", base);
  Event* previous = m_pDebugLogEvent;
  m_pDebugLogEvent = new Event(lockName, kLogLockWaitMs);
  delete previous;

  snprintf(szSavePath, sizeof(szSavePath), "%s", g_szRoot);
  std::string conf = std::string(g_szRoot) + "Debug.conf";
  if (FILE* f = OpenTrustedConfig(conf.c_str())) {
    char line[1024];
    while (fgets(line, sizeof(line), f)) {
      char key[256] = "", value[256] = "";
      if (sscanf(line, "%255s %255s", key, value) < 2) continue;
      if (strcmp(key, "DebugLevel") == 0) {
        dwDebugLevel = static_cast<DWORD>(strtoul(value, nullptr, 10));
      } else if (strcmp(key, "SavePath") == 0) {
        snprintf(szSavePath, sizeof(szSavePath), "%s", value);
      }
    }
    fclose(f);
  }
  AppendSlash(szSavePath, sizeof(szSavePath));
  g_bLogFolderOk = dwDebugLevel != 0 && PreparePrivateFolder(szSavePath);
  snprintf(m_pszDebugLogFileName, sizeof(m_pszDebugLogFileName), "%s.txt", base);
  size_t used = strlen(szSavePath);
  snprintf(szSavePath + used, sizeof(szSavePath) - used, "%s", m_pszDebugLogFileName);

  LogToFile("*************************************************************************\n");
  LogToFile("************  Start debug  **************\n");
}

void Debug::TerminateDbg() {
  delete m_pDebugLogEvent;
  m_pDebugLogEvent = nullptr;
}

void Debug::FormatTimePrefix(char* out, size_t size, time_t seconds, long microseconds) {
  if (!out || size == 0) return;
  struct tm tmv;
  localtime_r(&seconds, &tmv);
  char stamp[64];
  strftime(stamp, sizeof(stamp), "%m-%d %H:%M:%S", &tmv);
  snprintf(out, size, "%s.%d\t", stamp, static_cast<int>(microseconds / 1000));
}

void Debug::LogToFile(const char* format, ...) {
  if (dwDebugLevel == 0 || !format) return;
  /* The folder was checked when the log was set up; a log path that never
   * went through InitializeDbg is not written. */
  if (!g_bLogFolderOk || szSavePath[0] == '\0') return;

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  char prefix[96];
  FormatTimePrefix(prefix, sizeof(prefix), tv.tv_sec, tv.tv_usec);

  std::string line(prefix);
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    size_t at = line.size();
    line.resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(&line[at], static_cast<size_t>(n) + 1, format, args);
    line.resize(at + static_cast<size_t>(n));
  }
  va_end(args);
  line += "\r\n";

  Event* lock = m_pDebugLogEvent;
  bool locked = lock && lock->SeizeControl();
  int fd = open(szSavePath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    WriteAll(fd, line.data(), line.size());
    close(fd);
  }
  if (locked) lock->ReleaseControl();
}

void Debug::SaveRawDataFile(const void* data, QWORD length, const char* name, DWORD number) {
  if (dwDebugLevel < 2 || !name || (!data && length != 0)) return;
  char path[256];
  int n = snprintf(path, sizeof(path), "%s%s_%02d.raw", g_szRoot, name, static_cast<int>(number));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(path)) return;
  /* A dump name must stay inside the folder. */
  if (strchr(name, '/')) return;
  if (!PreparePrivateFolder(FolderOf(path).c_str())) return;

  std::lock_guard<std::mutex> hold(g_DumpMutex);
  if (!g_pDumpFiles) g_pDumpFiles = new std::set<std::string>;
  int fd;
  if (g_pDumpFiles->count(path)) {
    fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  } else {
    /* First dump of this name in this process: start a fresh file. */
    unlink(path);
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) g_pDumpFiles->insert(path);
  }
  if (fd < 0) return;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    size_t piece = length > (1u << 30) ? (1u << 30) : static_cast<size_t>(length);
    if (!WriteAll(fd, p, piece)) break;
    p += piece;
    length -= piece;
  }
  close(fd);
}

char* Debug::ToBinaryString(DWORD value, DWORD bits) {
  static char text[33];
  if (bits > 32) bits = 32;
  for (DWORD k = 0; k < bits; ++k) text[k] = (value >> (bits - 1 - k)) & 1u ? '1' : '0';
  text[bits] = '\0';
  return text;
}

InFunction::InFunction(const char* name, ...) {
  m_szName[0] = '\0';
  if (Debug::dwDebugLevel != 0 && name) snprintf(m_szName, sizeof(m_szName), "%s", name);
}
