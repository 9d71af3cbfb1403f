/*
 * parallel.h - when a toolkit loop is worth OpenMP threads
 *
 *   OvWorthThreads     true when a loop touches enough pixels
 *
 * Parallel regions cost a few microseconds each, and far more when the
 * machine is busy and worker threads spin; small images run on the
 * caller's thread. Results never depend on the choice.
 */
#ifndef OV_TOOLKIT_PARALLEL_H
#define OV_TOOLKIT_PARALLEL_H

#include <cstdint>

inline bool OvWorthThreads(int64_t pixels) { return pixels >= (int64_t{1} << 16); }

#endif
