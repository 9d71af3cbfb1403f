/*
 * cfplog.h - log lines of the continuous-form unit
 *
 *   CFP_LOG   "[<file>:<line>] <function> ..." with the timestamp bit
 */
#ifndef OV_FEATURES_CFPLOG_H
#define OV_FEATURES_CFPLOG_H

#include "frame/log.h"

#define CFP_LOG(level, fmt, ...)                                                                      \
  do {                                                                                                \
    if (nDebugLevel != 0)                                                                             \
      DebugLogPrintf(0x80000000u + (level), "", "", "[%s:%d] %s " fmt, __FILE_NAME__, __LINE__, \
                     __func__ __VA_OPT__(, ) __VA_ARGS__);                                            \
  } while (0)

#endif
