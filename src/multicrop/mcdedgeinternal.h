/*
 * mcdedgeinternal.h - log lines shared by the units of the edge measurement
 *
 *   EDGE_LOG       one level-3 line with the measurement's indent
 *   EdgeTimeLine   the duration since the measurement began
 */
#ifndef OV_MULTICROP_MCDEDGEINTERNAL_H
#define OV_MULTICROP_MCDEDGEINTERNAL_H

#include <cstdint>

#include "frame/log.h"

#define kEdgeFile "MCDDetectEdgePartition.c"

#define EDGE_LOG(fmt, ...)                                                  \
  do {                                                                      \
    if (nDebugLevel != 0) DebugLogPrintf(3, "", "\t\t", fmt, __VA_ARGS__);  \
  } while (0)

inline void EdgeTimeLine(uint64_t t0, int line) {
  if (nDebugLevel == 0) return;
  uint64_t t1 = t0;
  DebugGetTickMs(&t1);
  DebugLogPrintf(0x80000000u, "", "\t\t", "\n[%s:%d] Time=%ld ms\n", kEdgeFile, line, static_cast<long>(t1 - t0));
}

#endif
