/*
 * krtypes.h - integer types and status codes shared by every layer of the driver
 *
 *   Types           BYTE, WORD, DWORD (from scandrv.h), QWORD
 *   Status codes    QUOX_* (device and driver codes in one number space)
 *
 * Codes 1..1999 are device warnings (type A), 2000 and above are errors
 * (type B); the driver's own failures share the same space.
 */
#ifndef SCANDRV_KRTYPES_H
#define SCANDRV_KRTYPES_H

#include <cstdint>

#include "scandrv.h"

typedef uint64_t QWORD;

enum : DWORD {
  QUOX_SUCCESS = 0,
  QUOX_MULTI_FEED = 2,
  QUOX_END_OF_PAGE = 3,
  QUOX_LAMP_NOT_READY = 4,
  QUOX_DRIVER_BUSY = 2000,
  QUOX_LINEART_DEPTH = 2005,
  QUOX_OUT_OF_MEMORY = 2006,
  QUOX_NO_SCANNER = 2019,
  QUOX_TRANSFER_FAILURE = 2023,
  QUOX_INVALID_ARGUMENT = 2027,
  QUOX_GENERAL_FAILURE = 2999,
};

/* Statuses of 2000 and above are errors (type B). */
#define STATUSCODE_TYPEA 0
#define STATUSCODE_TYPEB 1

#endif /* SCANDRV_KRTYPES_H */
