/*
 * cdclog.h - log lines of the crop-and-deskew engine
 *
 *   CDC_LOG      "[<unit>:<line>] <function> ..." through DebugLogPrintf
 *   CDC_LOG_AS   the same for a named step inside a function
 *
 * The engine names its lines after its own source units ("CDCInfoSettings",
 * "CDCFindBoundary", "CDCResizeImage", "CDCEdgeProcessing", "CDCGetBackground",
 * "CDCGetSkewedAngle", "CDCCropping", "CDCDocProcess", "CDCReadData") rather
 * than the files of this tree, so that logs read the same whatever the file
 * layout. Levels are given as 1-9; the timestamp bit is added here. Nothing
 * is logged from inside a parallel loop.
 */
#ifndef OV_CROPDESKEW_CDCLOG_H
#define OV_CROPDESKEW_CDCLOG_H

#include "frame/log.h"

#define CDC_LOG_AS(unit, level, name, fmt, ...)                                                 \
  do {                                                                                          \
    if (nDebugLevel != 0)                                                                       \
      DebugLogPrintf(0x80000000u + (level), "", "", "[%s:%d] %s " fmt, (unit), __LINE__,        \
                     (name)__VA_OPT__(, ) __VA_ARGS__);                                         \
  } while (0)

#define CDC_LOG(unit, level, fmt, ...)                                                          \
  do {                                                                                          \
    if (nDebugLevel != 0)                                                                       \
      DebugLogPrintf(0x80000000u + (level), "", "", "[%s:%d] %s " fmt, (unit), __LINE__,        \
                     __func__ __VA_OPT__(, ) __VA_ARGS__);                                      \
  } while (0)

#endif
