/*
 * thlog.h - log lines of the dynamic threshold
 *
 *   TH_LOG    "0:[lThreshold:<line>] ..." at level 1 to the default log
 *
 * The module names its lines after the source position in its own style:
 * a leading 0, the module name and the line, then the text.
 */
#ifndef OV_THRESHOLD_THLOG_H
#define OV_THRESHOLD_THLOG_H

#include "frame/log.h"

#define TH_LOG(fmt, ...)                                                                   \
  do {                                                                                     \
    if (nDebugLevel != 0)                                                                  \
      DebugLogPrintf(1, "", "", "%d:[%s:%d] " fmt, 0, "lThreshold", __LINE__ __VA_OPT__(, ) \
                     __VA_ARGS__);                                                         \
  } while (0)

#endif
