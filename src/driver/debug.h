/*
 * debug.h - the driver's diagnostic log, raw dumps and trace guard
 *
 *   Configuration   Debug::InitializeDbg, Debug::TerminateDbg, dwDebugLevel
 *   Log lines       Debug::LogToFile
 *   Raw dumps       Debug::SaveRawDataFile
 *   Helpers         Debug::ToBinaryString, Debug::FormatTimePrefix
 *   Trace guard     InFunction
 *
 * Settings come from "Debug.conf" in the driver's folder "/tmp/RodAza/"
 * (keys DebugLevel and SavePath). The file is trusted only when it is a plain
 * file (not a symlink) owned by root or the effective user and writable by
 * nobody else. Log and dump folders must be private: created 0700, owned by
 * the effective user, not writable by group or others; otherwise nothing is
 * written. Files inside are opened without following symlinks.
 */
#ifndef SCANDRV_DEBUG_H
#define SCANDRV_DEBUG_H

#include <cstddef>
#include <ctime>

#include "driver/event.h"
#include "driver/krtypes.h"

class Debug {
 public:
  /* 0 nothing; 1 text lines; 2 also raw dumps; 3 also protocol block traces. */
  static DWORD dwDebugLevel;
  static Event* m_pDebugLogEvent;
  static char m_pszDebugLogFileName[1024];

  static void InitializeDbg(const char* base);
  static void TerminateDbg();
  static void LogToFile(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void SaveRawDataFile(const void* data, QWORD length, const char* name, DWORD number);
  /* Static text of '0'/'1', most significant requested bit first; the next
   * call overwrites it. */
  static char* ToBinaryString(DWORD value, DWORD bits);

  /* "%m-%d %H:%M:%S.<ms>\t" of a time in local time. */
  static void FormatTimePrefix(char* out, size_t size, time_t seconds, long microseconds);

  /* The driver's own folder, "/tmp/RodAza/" unless replaced (tests use their
   * own). Always ends in "/". */
  static void SetRootFolder(const char* folder);
  static const char* RootFolder();
  /* Makes `folder` (without creating parents) mode 0700 when missing and
   * checks that it is private; true when files may be written into it. */
  static bool PreparePrivateFolder(const char* folder);
};

/* Full path of the log file: the folder, then m_pszDebugLogFileName. */
extern char szSavePath[1024];

class InFunction {
 public:
  explicit InFunction(const char* name, ...);
  ~InFunction() {}

 private:
  char m_szName[256];
};

#endif /* SCANDRV_DEBUG_H */
