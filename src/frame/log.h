/*
 * log.h - logger and debug settings of the imaging library
 *
 *   nDebugLevel, DebugPath          process-wide debug state
 *   DebugLogPrintf                  one message into a log file of the debug folder
 *   DebugGetTickMs                  monotonic milliseconds (only while debugging)
 *   SetDebugPath, SetDebugSettings, GetHomeDirectory
 *   OvOpenForWrite                  safe open of log and dump files
 *   FormatVersionString, CompareVersion, PrintOrvaneVersion
 *   ReportUnsupportedOS
 *   OV_LOG                          "[file:line] function " prefixed message
 *
 * Bits of nDebugLevel: 0-27 verbosity, 28 diagnostic upload, 29 memory
 * accounting, 30 image dumps, 31 timestamped messages pass.
 */
#ifndef OV_FRAME_LOG_H
#define OV_FRAME_LOG_H

#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#define OV_DEBUG_UPLOAD   0x10000000u
#define OV_DEBUG_MEMORY   0x20000000u
#define OV_DEBUG_IMAGES   0x40000000u
#define OV_DEBUG_TIMESTAMP 0x80000000u

extern uint32_t nDebugLevel;
extern char DebugPath[512];
extern int nOVInitializeCount;  /* nested initialisations of the library (life cycle) */

void DebugLogPrintf(uint32_t level, const char* logName, const char* prefix, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void DebugGetTickMs(uint64_t* pMs);
void SetDebugPath(const char* folder);
void SetDebugSettings(int level, const char* folder);
void GetHomeDirectory(char* out);
int FormatVersionString(int length, char* out);
int CompareVersion(int a, int b, int c, int d);
/* Opens a file of the debug folder for writing (appending unless truncate):
 * never through a symbolic link, only regular files, created 0600. */
FILE* OvOpenForWrite(const char* path, bool truncate);
/* Opens a file for reading: never through a final symbolic link, only
 * regular files (a FIFO under the name is refused, never waited on); `st`
 * receives its status. */
FILE* OvOpenForRead(const char* path, struct stat* st);
/* Frame entries kept for other platforms; nothing calls them here. */
long ReportUnsupportedOS(char* pMessage, void* pUnused, long* pStatus);
int PrintOrvaneVersion();

/* OV_LOG(level, "In: x=%d\n", x) writes "[file:line] function In: x=..." to
 * "DebugLog.Log". Arguments are evaluated only when the level passes. */
#define OV_LOG(level, fmt, ...)                                                        \
  do {                                                                                 \
    if (nDebugLevel != 0)                                                              \
      DebugLogPrintf((level), "", "", "[%s:%d] %s " fmt, __FILE_NAME__, __LINE__, \
                     __func__ __VA_OPT__(, ) __VA_ARGS__);                              \
  } while (0)

#endif
