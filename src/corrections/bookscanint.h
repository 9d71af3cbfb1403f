/*
 * bookscanint.h - what the book-scan units share: their log line, levels
 *                 and integer helpers
 */
#ifndef OV_CORRECTIONS_BOOKSCANINT_H
#define OV_CORRECTIONS_BOOKSCANINT_H

#include <cstdint>

#include "frame/log.h"

/* "[unit:line] ..." lines of the book-scan unit; errors at level 1, the
 * progress lines at 3, both with the timestamp bit. */
#define BSC_LOG(level, fmt, ...)                                                                       \
  do {                                                                                                 \
    if (nDebugLevel != 0)                                                                              \
      DebugLogPrintf((level), "", "", "[%s:%d] " fmt, "BSCBookScanCorrection", __LINE__ __VA_OPT__(, ) \
                     __VA_ARGS__);                                                                     \
  } while (0)

namespace bsc {
constexpr uint32_t kLogError = 0x80000001u;
constexpr uint32_t kLogWarning = 0x80000002u;
constexpr uint32_t kLogStep = 0x80000003u;

/* Integer division that gives 0 for a zero divisor (degenerate lines). */
inline int64_t Div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }
inline int BytesPerPixel(int mode) { return mode == 2 ? 1 : mode == 4 ? 3 : 4; }
}  // namespace bsc

#endif
