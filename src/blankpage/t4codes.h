/*
 * t4codes.h - run-length code tables of ITU-T T.4 (used by T.6 coding)
 *
 *   T4Code                        one code: value in the low `len` bits
 *   T4TerminatingCode             white/black runs 0..63
 *   T4MakeUpCode                  white/black runs 64..2560 (multiples of 64;
 *                                 1792 and up are the shared extended codes)
 *   T4RunCodes                    whole run 0..2623 as one code (make-up +
 *                                 terminating), for the coder's inner loop
 *   T4_EXTENDED_2560              the extended make-up code for 2560
 *
 * Colour 0 is white, 1 black.
 */
#ifndef OV_BLANKPAGE_T4CODES_H
#define OV_BLANKPAGE_T4CODES_H

#include <cstdint>

struct T4Code {
  uint32_t code; /* right-aligned, first bit in the highest used position */
  uint32_t len;  /* bits, 0 for none */
};

constexpr T4Code T4_EXTENDED_2560 = {0x1F, 12}; /* 000000011111 */
constexpr uint32_t T4_RUN_TABLE_SIZE = 2624; /* runs below 2624 take one make-up code at most */

T4Code T4TerminatingCode(int color, uint32_t run);   /* run < 64 */
T4Code T4MakeUpCode(int color, uint32_t run);        /* run in 64..2560, multiple of 64 */

/* Table of T4_RUN_TABLE_SIZE codes per colour; entry r is the make-up code for
 * 64 * (r / 64) (when r >= 64) followed by the terminating code for r % 64.
 * At most 13 + 12 bits. */
const T4Code* T4RunCodes(int color);

#endif
