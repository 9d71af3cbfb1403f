/*
 * bplog.h - log and dump shorthands of the blank-page units
 *
 *   BP_LOG        "[source:line] ..." message with the unit's source name
 *   BP_TIMING     the "Time= %ld ms" line of an exit
 *
 * Each unit defines kBPSource (its source name in the log) before use.
 */
#ifndef OV_BLANKPAGE_BPLOG_H
#define OV_BLANKPAGE_BPLOG_H

#include "frame/log.h"

/* The format starts "[%s:%d]"; the source name and line are filled in. */
#define BP_LOG(level, prefix, fmt, ...)                                                           \
  do {                                                                                            \
    if (nDebugLevel != 0)                                                                         \
      DebugLogPrintf((level), "", (prefix), fmt, kBPSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

#define BP_TIMING(prefix, start)                                                                      \
  do {                                                                                                \
    if (nDebugLevel != 0) {                                                                           \
      uint64_t bpNow_ = 0;                                                                            \
      DebugGetTickMs(&bpNow_);                                                                        \
      DebugLogPrintf(0x80000000u, "", (prefix), "[%s:%d] Time= %ld ms \n", kBPSource, __LINE__,       \
                     static_cast<long>(bpNow_ - (start)));                                            \
    }                                                                                                 \
  } while (0)

#endif
