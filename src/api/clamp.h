/*
 * clamp.h - narrowing of 64-bit results into the export records' fields
 *
 *   ClampInt    a 64-bit value into int, saturated at either end
 *   ClampSize   a signed size into an unsigned 32-bit field, negatives as 0
 */
#pragma once

#include <cstdint>

inline int ClampInt(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int>(v));
}

inline uint32_t ClampSize(long v) {
  return v < 0 ? 0u : (static_cast<uint64_t>(v) > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v));
}
