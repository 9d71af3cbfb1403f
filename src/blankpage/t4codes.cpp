/*
 * t4codes.cpp - run-length code tables of ITU-T T.4
 *
 *   T4TerminatingCode, T4MakeUpCode, T4RunCodes
 *
 * The tables are kept as the bit strings of the recommendation, so that
 * they can be read against it line by line; they are turned into numbers
 * at compile time.
 */
#include "blankpage/t4codes.h"

#include <array>

namespace {

// Each character is shifted in at the low end, so the first character of the string ends up as the
// highest used bit. Leading zeros vanish from the number and survive only in len: "00110101" gives
// code 0x35 with len 8, and "000111" gives 7 with len 6. An empty string would give no code at
// all.
constexpr T4Code Bits(const char* s) {
  T4Code c{0, 0};
  for (; *s; ++s) {
    c.code = (c.code << 1) | static_cast<uint32_t>(*s - '0');
    ++c.len;
  }
  return c;
}

/* Terminating codes, run lengths 0..63. */
constexpr const char* kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

// The index is the run length itself, so an entry must not be moved or dropped; black run 2 is
// "11" and run 3 is "10".
constexpr const char* kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

/* Make-up codes for 64, 128, ..., 1728 (index run / 64 - 1). */
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

// The longest entries have 13 bits. Followed by a black terminating code of at most 12 bits they
// make 25, which is why a whole run fits one uint32_t.
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

/* Extended make-up codes for 1792, 1856, ..., 2560, shared by both colours. */
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// Ties the numeric constant in the header to the bit string, so changing one without the other
// stops the build.
static_assert(Bits("000000011111").code == T4_EXTENDED_2560.code &&
              Bits("000000011111").len == T4_EXTENDED_2560.len);

using RunTable = std::array<T4Code, T4_RUN_TABLE_SIZE>;

// No range check here: run must be below 64, which both callers ensure.
constexpr T4Code Term(int color, uint32_t run) {
  return Bits(color ? kBlackTerm[run] : kWhiteTerm[run]);
}

// Expects a multiple of 64 from 64 to 2560. Run 1728 gives k = 26, the last per-colour entry; 1792
// gives 27 and so extended entry 0; 2560 gives 39 and entry 12. Run 0 would wrap k around, so
// callers must keep it out.
constexpr T4Code MakeUp(int color, uint32_t run) {
  const uint32_t k = run / 64 - 1;
  if (k < 27) return Bits(color ? kBlackMakeUp[k] : kWhiteMakeUp[k]);
  return Bits(kExtendedMakeUp[k - 27]);
}

// Joins make-up and terminating code by shifting the make-up code left over the terminating one.
// White run 100 is 11011 for 64 and 00010101 for 36, stored as 6933 with 13 bits.
constexpr RunTable BuildRunTable(int color) {
  RunTable t{};
  for (uint32_t r = 0; r < T4_RUN_TABLE_SIZE; ++r) {
    T4Code c = Term(color, r % 64);
    // Exact multiples of 64 still get the terminating code for 0, since a make-up code alone does
    // not end a run.
    if (r >= 64) {
      const T4Code m = MakeUp(color, r - r % 64);
      c = T4Code{(m.code << c.len) | c.code, m.len + c.len};
    }
    t[r] = c;
  }
  return t;
}

// Both tables are constant expressions, so they need no start-up code and can be read from several
// threads at once.
constexpr RunTable kRunWhite = BuildRunTable(0);
constexpr RunTable kRunBlack = BuildRunTable(1);

}  // namespace

T4Code T4TerminatingCode(int color, uint32_t run) { return run < 64 ? Term(color, run) : T4Code{0, 0}; }

// A run that has no make-up code yields len 0 instead of an index outside the tables.
T4Code T4MakeUpCode(int color, uint32_t run) {
  if (run < 64 || run > 2560 || run % 64 != 0) return T4Code{0, 0};
  return MakeUp(color, run);
}

// Points at static storage that the caller must not free; indexes have to stay below
// T4_RUN_TABLE_SIZE. Any non-zero colour selects black.
const T4Code* T4RunCodes(int color) { return color ? kRunBlack.data() : kRunWhite.data(); }
