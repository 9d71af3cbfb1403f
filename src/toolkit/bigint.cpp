/*
 * bigint.cpp - signed 225-bit integers in sign-magnitude form
 *
 *   Conversion      imgBigIntFromInt, imgBigIntToInt, imgBigIntCopy,
 *                   imgBigIntToText
 *   Comparison      imgBigIntCompareMagnitude, imgBigIntCompareMagnitudeInt,
 *                   imgBigIntCompare, imgBigIntCompareInt
 *   Shifts          imgBigIntShiftLeft, imgBigIntShiftRight
 *   Arithmetic      imgBigIntAdd, imgBigIntAddInt, imgBigIntSub,
 *                   imgBigIntSubInt, imgBigIntIntSub, imgBigIntMul,
 *                   imgBigIntMulInt
 *   Division        imgBigIntDivMod, imgBigIntDiv, imgBigIntDivInPlace,
 *                   imgBigIntDivInt, imgBigIntIntDiv, imgBigIntMod,
 *                   imgBigIntModInt
 *   Determinants    imgBigIntDet3, imgBigIntDet4
 *
 * Every operation works on local copies and writes its result last, so an
 * output may be one of its operands.
 *
 * Division is long division bit by bit: the divisor is aligned with the
 * remainder's top bit (never shifted past bit 224, so dividends close to
 * 2^225 divide correctly) and walked back down, subtracting where it fits.
 */
#include "toolkit/bigint.h"

#include <cstring>

namespace {

// 15 limbs of 15 bits make the 225 bits. The spare bits of each int32_t word take the carry or
// borrow of a limb step without overflow.
const int kLimbs = 15;
const int32_t kLimbMask = 0x7FFF;
const int kBits = 225;

bool Negative(const imgBigInt& a) { return a.w[0] != 0; }
int32_t SignWord(bool negative) { return negative ? IMG_BIGINT_NEGATIVE : 0; }

// The sign word is not looked at, so a zero magnitude counts as zero under either sign.
bool IsZero(const imgBigInt& a) {
  for (int k = 1; k <= kLimbs; ++k)
    if (a.w[k] != 0) return false;
  return true;
}

// Limbs run from the most significant down, so the first difference decides. This needs every limb
// within 0..0x7FFF.
int CompareMag(const imgBigInt& a, const imgBigInt& b) {
  for (int k = 1; k <= kLimbs; ++k)
    if (a.w[k] != b.w[k]) return a.w[k] < b.w[k] ? -1 : 1;
  return 0;
}

/* Magnitude sum (carry out of limb 1 dropped) and difference (|a| >= |b|). */
void AddMag(const imgBigInt& a, const imgBigInt& b, imgBigInt& r) {
  // Each limb is read before it is written, so r may be a or b. Limbs 0x7FFF and 1 add to 0x8000,
  // which stores 0 and carries 1.
  int32_t carry = 0;
  for (int k = kLimbs; k >= 1; --k) {
    const int32_t s = a.w[k] + b.w[k] + carry;
    r.w[k] = s & kLimbMask;
    carry = s >> 15;
  }
}

void SubMag(const imgBigInt& larger, const imgBigInt& smaller, imgBigInt& r) {
  int32_t borrow = 0;
  for (int k = kLimbs; k >= 1; --k) {
    // The added 0x8000 keeps s from going negative; if bit 15 survives, nothing was borrowed. For
    // 3 - 5 the sum is 0x7FFE, which is the stored limb, and the next limb pays a borrow of 1.
    const int32_t s = larger.w[k] - smaller.w[k] - borrow + 0x8000;
    r.w[k] = s & kLimbMask;
    borrow = (s & 0x8000) ? 0 : 1;
  }
}

// Subtraction flips the sign of b. Equal signs then add magnitudes; different signs take the
// smaller from the larger and keep the larger's sign. 5 - 8 compares 5 with 8, subtracts to 3 and
// gives -3.
imgBigInt SignedSum(const imgBigInt& a, const imgBigInt& b, bool subtract) {
  imgBigInt r{};
  const bool bNeg = Negative(b) != subtract;
  if (Negative(a) == bNeg) {
    AddMag(a, b, r);
    r.w[0] = a.w[0] != 0 ? IMG_BIGINT_NEGATIVE : 0;
    return r;
  }
  const int c = CompareMag(a, b);
  if (c == 0) return r;
  if (c > 0) {
    SubMag(a, b, r);
    r.w[0] = SignWord(Negative(a));
  } else {
    SubMag(b, a, r);
    // The signs differ on this path, so the sign of the larger operand b is the opposite of a's.
    r.w[0] = SignWord(!Negative(a));
  }
  return r;
}

void ShiftLeftMag(imgBigInt& a, int64_t s) {
  if (s <= 0) return;
  if (s >= kBits) {
    for (int k = 1; k <= kLimbs; ++k) a.w[k] = 0;
    return;
  }
  const int whole = static_cast<int>(s / 15), bits = static_cast<int>(s % 15);
  // Ascending order matters in both loops: each limb takes its bits from a higher index that has
  // not been overwritten yet. A shift by 17 moves one whole limb, then 2 bits.
  for (int k = 1; k <= kLimbs; ++k) a.w[k] = k + whole <= kLimbs ? a.w[k + whole] : 0;
  if (bits) {
    for (int k = 1; k <= kLimbs; ++k) {
      const int32_t low = k < kLimbs ? a.w[k + 1] >> (15 - bits) : 0;
      a.w[k] = ((a.w[k] << bits) | low) & kLimbMask;
    }
  }
}

void ShiftRightMag(imgBigInt& a, int64_t s) {
  if (s <= 0) return;
  if (s >= kBits) {
    for (int k = 1; k <= kLimbs; ++k) a.w[k] = 0;
    return;
  }
  const int whole = static_cast<int>(s / 15), bits = static_cast<int>(s % 15);
  // The mirror image of the left shift: data moves to higher indices, so both loops run downwards
  // to read limbs that are still unchanged.
  for (int k = kLimbs; k >= 1; --k) a.w[k] = k - whole >= 1 ? a.w[k - whole] : 0;
  if (bits) {
    for (int k = kLimbs; k >= 1; --k) {
      const int32_t high = k > 1 ? (a.w[k - 1] << (15 - bits)) & kLimbMask : 0;
      a.w[k] = (a.w[k] >> bits) | high;
    }
  }
}

/* Number of significant bits of the magnitude. */
int BitLength(const imgBigInt& a) {
  // Only the topmost non-zero limb needs its bits counted, as the limbs below add 15 each: w[14] =
  // 1 gives 15 + 1 = 16.
  for (int k = 1; k <= kLimbs; ++k)
    if (a.w[k] != 0) {
      int b = 0;
      while ((a.w[k] >> b) != 0) ++b;
      return (kLimbs - k) * 15 + b;
    }
  return 0;
}

void SetBit(imgBigInt& a, int bit) {
  // Bit 0 is the lowest bit of w[15]; bit 16 lands in w[14] as the value 2.
  const int k = kLimbs - bit / 15;
  a.w[k] |= 1 << (bit % 15);
}

/* Truncated division; a zero divisor gives quotient 0 and remainder a. */
void DivideCore(const imgBigInt& a, const imgBigInt& b, imgBigInt& q, imgBigInt& r) {
  // q and r are written while a and b are still needed, so they must be separate objects. The
  // callers pass locals and copy the results out afterwards.
  q = imgBigInt{};
  r = a;
  if (IsZero(b)) return;
  r.w[0] = 0;
  imgBigInt d = b;
  d.w[0] = 0;
  const int lr = BitLength(r), ld = BitLength(d);
  if (lr >= ld) {
    int j = lr - ld;
    // Shifting by the difference of the bit lengths puts both top bits level, so d never grows
    // past the dividend's length and loses no bits.
    ShiftLeftMag(d, j);
    for (; j >= 0; --j) {
      // 13 / 3 starts with j = 2 and d = 12: it fits, leaving r = 1 and setting bit 2. Then 6 and
      // 3 do not fit, so q = 4 and r = 1.
      if (CompareMag(d, r) <= 0) {
        SubMag(r, d, r);
        SetBit(q, j);
      }
      ShiftRightMag(d, 1);
    }
  }
  // Sign words of 0 or 0x7FFF make this an exclusive or: two negatives add to 0xFFFE, which wraps
  // to 0, while a single one stays 0x7FFF. The remainder takes the dividend's sign, so -13 / 3
  // gives -4 and -1.
  q.w[0] = (a.w[0] + b.w[0]) % 0xFFFE;
  r.w[0] = a.w[0];
}

imgBigInt MulCore(const imgBigInt& a, const imgBigInt& b) {
  /* Limb positions counted from the least significant (position 0 = w[15]). */
  uint64_t acc[kLimbs] = {};
  // Column products are gathered first and carried afterwards. A column holds at most 15 products
  // below 2^30, so 64 bits cannot overflow. Columns past position 14 are skipped, which drops
  // everything from bit 225 up.
  for (int pa = 0; pa < kLimbs; ++pa) {
    const uint64_t la = static_cast<uint64_t>(a.w[kLimbs - pa]);
    if (la == 0) continue;
    for (int pb = 0; pa + pb < kLimbs; ++pb) acc[pa + pb] += la * static_cast<uint64_t>(b.w[kLimbs - pb]);
  }
  imgBigInt r{};
  uint64_t carry = 0;
  for (int p = 0; p < kLimbs; ++p) {
    const uint64_t s = acc[p] + carry;
    r.w[kLimbs - p] = static_cast<int32_t>(s & kLimbMask);
    carry = s >> 15;
  }
  r.w[0] = (a.w[0] + b.w[0]) % 0xFFFE;
  return r;
}

imgBigInt FromInt(int32_t n) {
  imgBigInt r;
  imgBigIntFromInt(n, &r);
  return r;
}

/* Normalises the sign word to 0 or 0x7FFF on input. */
imgBigInt Norm(const imgBigInt* a) {
  // The sign formula of MulCore and DivideCore works only with exactly 0 or 0x7FFF, whereas a
  // caller's sign word may be any non-zero value.
  imgBigInt r = *a;
  r.w[0] = SignWord(a->w[0] != 0);
  return r;
}

}  // namespace

void imgBigIntFromInt(int32_t n, imgBigInt* out) {
  if (out == nullptr) return;
  memset(out, 0, sizeof *out);
  uint32_t m = static_cast<uint32_t>(n);
  if (n < 0) {
    out->w[0] = IMG_BIGINT_NEGATIVE;
    // Negating in unsigned arithmetic also covers the smallest int32_t, whose magnitude 2^31 has
    // no positive int32_t. It is stored as w[13] = 2.
    m = 0u - m;
  }
  for (int k = kLimbs; k >= 1 && m != 0; --k) {
    out->w[k] = static_cast<int32_t>(m & kLimbMask);
    m >>= 15;
  }
}

int32_t imgBigIntToInt(const imgBigInt* a) {
  if (a == nullptr) return 0;
  uint32_t v = 0;
  // Unsigned arithmetic wraps, so larger values keep only their low 32 bits: 2^32 + 5 gives 5.
  for (int k = 1; k <= kLimbs; ++k) v = v * 32768u + static_cast<uint32_t>(a->w[k]);
  return static_cast<int32_t>(a->w[0] != 0 ? 0u - v : v);
}

void imgBigIntCopy(const imgBigInt* src, imgBigInt* dst) {
  if (src != nullptr && dst != nullptr) *dst = *src;
}

// A null operand gives 0, the same answer as equal magnitudes.
int imgBigIntCompareMagnitude(const imgBigInt* a, const imgBigInt* b) {
  if (a == nullptr || b == nullptr) return 0;
  return CompareMag(*a, *b);
}

int imgBigIntCompareMagnitudeInt(const imgBigInt* a, int32_t n) {
  if (a == nullptr) return 0;
  // The sign of n is dropped along with that of a, so -7 and 7 compare as equal.
  return CompareMag(*a, FromInt(n));
}

int imgBigIntCompare(const imgBigInt* a, const imgBigInt* b) {
  if (a == nullptr || b == nullptr) return 0;
  const bool na = Negative(*a), nb = Negative(*b);
  if (na && !nb) return -1;
  if (!na && nb) return 1;
  const int c = CompareMag(*a, *b);
  // Among negatives the larger magnitude is the smaller value, so the result is reversed: -8
  // against -5 gives -1.
  return na ? -c : c;
}

int imgBigIntCompareInt(const imgBigInt* a, int32_t n) {
  const imgBigInt b = FromInt(n);
  return imgBigIntCompare(a, &b);
}

void imgBigIntShiftLeft(imgBigInt* a, int32_t bits, imgBigInt* out) {
  if (a == nullptr) return;
  imgBigInt r = *a;
  ShiftLeftMag(r, bits);
  *(out ? out : a) = r;
}

void imgBigIntShiftRight(imgBigInt* a, int32_t bits, imgBigInt* out) {
  if (a == nullptr) return;
  imgBigInt r = *a;
  // Only the magnitude moves and the sign stays, so -5 shifted by 1 gives -2, not the -3 of an
  // arithmetic shift. A count of zero or less changes nothing.
  ShiftRightMag(r, bits);
  *(out ? out : a) = r;
}

void imgBigIntAdd(imgBigInt* a, const imgBigInt* b, imgBigInt* out) {
  if (a == nullptr || b == nullptr) return;
  *(out ? out : a) = SignedSum(Norm(a), Norm(b), false);
}

void imgBigIntAddInt(imgBigInt* a, int32_t n, imgBigInt* out) {
  const imgBigInt b = FromInt(n);
  imgBigIntAdd(a, &b, out);
}

void imgBigIntSub(imgBigInt* a, const imgBigInt* b, imgBigInt* out) {
  if (a == nullptr || b == nullptr) return;
  *(out ? out : a) = SignedSum(Norm(a), Norm(b), true);
}

void imgBigIntSubInt(imgBigInt* a, int32_t n, imgBigInt* out) {
  const imgBigInt b = FromInt(n);
  imgBigIntSub(a, &b, out);
}

void imgBigIntIntSub(int32_t n, const imgBigInt* a, imgBigInt* out) {
  // The first operand is a plain int and cannot take the result, so out is required here.
  if (a == nullptr || out == nullptr) return;
  *out = SignedSum(FromInt(n), Norm(a), true);
}

void imgBigIntMul(imgBigInt* a, const imgBigInt* b, imgBigInt* out) {
  if (a == nullptr || b == nullptr) return;
  *(out ? out : a) = MulCore(Norm(a), Norm(b));
}

void imgBigIntMulInt(imgBigInt* a, int32_t n, imgBigInt* out) {
  const imgBigInt b = FromInt(n);
  imgBigIntMul(a, &b, out);
}

void imgBigIntDivMod(imgBigInt* a, const imgBigInt* b, imgBigInt* quotient, imgBigInt* remainder) {
  if (a == nullptr || b == nullptr) return;
  imgBigInt q, r;
  DivideCore(Norm(a), Norm(b), q, r);
  // The remainder is stored first; if both results go to the same object, the quotient is what
  // remains.
  if (remainder != nullptr) *remainder = r;
  *(quotient ? quotient : a) = q;
}

void imgBigIntDiv(imgBigInt* a, const imgBigInt* b, imgBigInt* out) { imgBigIntDivMod(a, b, out, nullptr); }

void imgBigIntDivInPlace(imgBigInt* a, const imgBigInt* b) { imgBigIntDivMod(a, b, nullptr, nullptr); }

void imgBigIntDivInt(imgBigInt* a, int32_t n, imgBigInt* out) {
  const imgBigInt b = FromInt(n);
  imgBigIntDivMod(a, &b, out, nullptr);
}

void imgBigIntIntDiv(int32_t n, const imgBigInt* a, imgBigInt* out) {
  if (a == nullptr || out == nullptr) return;
  imgBigInt q, r;
  DivideCore(FromInt(n), Norm(a), q, r);
  *out = q;
}

void imgBigIntMod(imgBigInt* a, const imgBigInt* b, imgBigInt* out) {
  if (a == nullptr || b == nullptr) return;
  imgBigInt q, r;
  // The result follows the sign of a, so -7 mod 3 gives -1.
  DivideCore(Norm(a), Norm(b), q, r);
  *(out ? out : a) = r;
}

int32_t imgBigIntModInt(const imgBigInt* a, int32_t n) {
  if (a == nullptr) return 0;
  imgBigInt q, r;
  DivideCore(Norm(a), FromInt(n), q, r);
  // A remainder is smaller in magnitude than n and fits an int32_t. With n = 0 it is a itself,
  // reduced to its low 32 bits.
  return imgBigIntToInt(&r);
}

void imgBigIntToText(const imgBigInt* a, char* text) {
  if (a == nullptr || text == nullptr) return;
  imgBigInt v = *a;
  v.w[0] = 0;
  int n = 0;
  // Each pass divides v by 10 and yields one digit, lowest first. A 225-bit magnitude has at most
  // 68 digits, which with sign and terminator makes the 70 bytes.
  while (!IsZero(v)) {
    int32_t rest = 0; /* short division by 10, most significant limb first */
    for (int k = 1; k <= kLimbs; ++k) {
      // rest is at most 9, so cur stays below 327680 and its tenth fits a limb again.
      const int32_t cur = (rest << 15) | v.w[k];
      v.w[k] = cur / 10;
      rest = cur % 10;
    }
    text[n++] = static_cast<char>('0' + rest);
  }
  if (n == 0) {
    text[0] = '0';
    text[1] = 0;
    return;
  }
  const bool negative = a->w[0] != 0;
  // The sign is appended last because the reversal below brings it to the front: 0 2 1 - becomes
  // -120.
  if (negative) text[n++] = '-';
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    const char t = text[i];
    text[i] = text[j];
    text[j] = t;
  }
  text[n] = 0;
}

void imgBigIntDet3(const imgBigInt m[9], imgBigInt* out) {
  if (m == nullptr || out == nullptr) return;
  // Indices count entries row by row, so 0, 4, 8 is the main diagonal. The three falling diagonals
  // are added and the three rising ones subtracted; for the identity matrix only the first product
  // is non-zero, giving 1.
  auto prod = [&](int i, int j, int k) { return MulCore(MulCore(Norm(&m[i]), Norm(&m[j])), Norm(&m[k])); };
  imgBigInt acc{};
  acc = SignedSum(acc, prod(0, 4, 8), false);
  acc = SignedSum(acc, prod(3, 7, 2), false);
  acc = SignedSum(acc, prod(6, 1, 5), false);
  acc = SignedSum(acc, prod(6, 4, 2), true);
  acc = SignedSum(acc, prod(0, 7, 5), true);
  acc = SignedSum(acc, prod(3, 1, 8), true);
  *out = acc;
}

void imgBigIntDet4(const imgBigInt m[16], imgBigInt* out) {
  if (m == nullptr || out == nullptr) return;
  // The 3 x 3 matrix left after removing skipRow and column 0, in row order as imgBigIntDet3
  // expects.
  auto minor = [&](int skipRow) {
    imgBigInt sub[9];
    int n = 0;
    for (int r = 0; r < 4; ++r) {
      if (r == skipRow) continue;
      for (int c = 1; c < 4; ++c) sub[n++] = m[r * 4 + c];
    }
    imgBigInt d;
    imgBigIntDet3(sub, &d);
    return d;
  };
  imgBigInt acc{};
  // Expansion along the first column, with odd rows subtracted. The minor needs no Norm, since
  // SignedSum leaves its sign word at 0 or 0x7FFF.
  for (int r = 0; r < 4; ++r) acc = SignedSum(acc, MulCore(Norm(&m[r * 4]), minor(r)), (r & 1) != 0);
  *out = acc;
}
