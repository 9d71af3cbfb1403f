/*
 * colorlog.h - trace lines of the gray-enhancement and colour units
 *
 *   CG_LOG    "0 : [file:line] ..." lines of the document enhancement
 *   PG_LOG    "[file:line] ..." lines of the photo enhancement
 *   PG_LOG_PLAIN  lines without that prefix
 *
 * Arguments are evaluated only while the debug level is non-zero; the
 * format carries its own "[%s:%d]" and gets the file and line first.
 */
#ifndef OV_COLOR_COLORLOG_H
#define OV_COLOR_COLORLOG_H

#include "frame/log.h"

#define CG_LOG(level, fmt, ...)                                                                    \
  do {                                                                                             \
    if (nDebugLevel != 0)                                                                          \
      DebugLogPrintf((level), "", "", "%d : " fmt, 0, __FILE_NAME__, __LINE__ __VA_OPT__(, ) \
                         __VA_ARGS__);                                                             \
  } while (0)

#define PG_LOG(level, fmt, ...)                                                              \
  do {                                                                                       \
    if (nDebugLevel != 0)                                                                    \
      DebugLogPrintf((level), "", "", fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) \
                         __VA_ARGS__);                                                       \
  } while (0)

/* A trace line without the file and line prefix. */
#define PG_LOG_PLAIN(level, fmt, ...)                                         \
  do {                                                                        \
    if (nDebugLevel != 0) DebugLogPrintf((level), "", "", fmt __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

#endif
