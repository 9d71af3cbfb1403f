/*
 * bgplog.h - log lines of background processing and colour detection
 *
 *   BGP_LOG      "[<source>:<line>] <function> ..." through DebugLogPrintf
 *   BGP_LOG_AS   the same for a named step inside a function
 *
 * The module names its lines after its own source units ("BGPDetection",
 * "BGPInfoSettings", ...) rather than the files of this tree, so that logs
 * read the same whatever the file layout. Levels are given as 1-9; the
 * timestamp bit is added here.
 */
#ifndef OV_BACKGROUND_BGPLOG_H
#define OV_BACKGROUND_BGPLOG_H

#include "frame/log.h"

/* BGP_LOG_AS names a step other than the enclosing function. */
#define BGP_LOG_AS(source, level, name, fmt, ...)                                               \
  do {                                                                                          \
    if (nDebugLevel != 0)                                                                       \
      DebugLogPrintf(0x80000000u + (level), "", "", "[%s:%d] %s " fmt, (source), __LINE__,      \
                     (name)__VA_OPT__(, ) __VA_ARGS__);                                         \
  } while (0)

#define BGP_LOG(source, level, fmt, ...)                                                        \
  do {                                                                                          \
    if (nDebugLevel != 0)                                                                       \
      DebugLogPrintf(0x80000000u + (level), "", "", "[%s:%d] %s " fmt, (source), __LINE__,      \
                     __func__ __VA_OPT__(, ) __VA_ARGS__);                                      \
  } while (0)

#endif
