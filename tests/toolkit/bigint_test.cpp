/*
 * Checks signed 225-bit integer arithmetic, first on small values worked out by hand, then on
 * random operands whose results a Python script judges. A number is a sign word w[0], 0 or 0x7FFF,
 * and a magnitude in w[1] to w[15], 15 bits a word with the lowest in w[15]. Int and Text carry
 * values into and out of that layout. The random test gathers its results as text lines and hands
 * them over in one batch, so Python starts once.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "support/toolkit_pages.h"
#include "toolkit/bigint.h"
#include "support/run_paths.h"

namespace {

const std::string kRef = std::string(OvRunPath("OV_TOOLKIT_TEST_DIR")) + "/ref_toolkit2.py";

// The longest text is a minus sign and 68 digits, 70 bytes with the terminator, so 80 are enough.
std::string Text(const imgBigInt& v) {
  char t[80];
  imgBigIntToText(&v, t);
  return t;
}

imgBigInt Int(int32_t n) {
  imgBigInt v;
  imgBigIntFromInt(n, &v);
  return v;
}

TEST(imgBigInt, ConversionsAndText) {
  // The sign is kept apart from the magnitude: -1 is the digit 1 with the sign word set, not a
  // two's complement pattern.
  const imgBigInt m1 = Int(-1);
  EXPECT_EQ(m1.w[0], 0x7FFF);
  EXPECT_EQ(m1.w[15], 1);
  for (int k = 1; k < 15; ++k) EXPECT_EQ(m1.w[k], 0);
  // The magnitude 2^31 does not fit an int32_t. It is 2 * 2^30, and w[13] counts units of 2^30,
  // hence the 2 there.
  const imgBigInt mn = Int(INT_MIN);
  EXPECT_EQ(mn.w[13], 2);
  EXPECT_EQ(mn.w[14], 0);
  EXPECT_EQ(mn.w[15], 0);
  EXPECT_EQ(Text(mn), "-2147483648");
  EXPECT_EQ(imgBigIntToInt(&mn), INT_MIN);
  EXPECT_EQ(Text(Int(0)), "0");
  EXPECT_EQ(Text(Int(7)), "7");
  EXPECT_EQ(Text(Int(-45)), "-45");
  imgBigInt p = Int(-5), z = Int(0), r;
  imgBigIntMul(&p, &z, &r);
  EXPECT_EQ(Text(r), "0");
  // The largest magnitude, 2^225 - 1, with the sign set.
  imgBigInt max{};
  for (int k = 1; k <= 15; ++k) max.w[k] = 0x7FFF;
  max.w[0] = 0x7FFF;
  const std::string t = Text(max);
  EXPECT_EQ(t.size(), 69u);  /* 68 digits and the sign */
  EXPECT_EQ(t.substr(0, 6), "-53919");
}

TEST(imgBigInt, SmallArithmetic) {
  // Division truncates toward zero and the remainder takes the sign of the dividend: -7 / 2 gives
  // -3 and -1, 7 / -2 gives -3 and 1.
  imgBigInt a = Int(-7), b = Int(2), q, r;
  imgBigIntDivMod(&a, &b, &q, &r);
  EXPECT_EQ(imgBigIntToInt(&q), -3);
  EXPECT_EQ(imgBigIntToInt(&r), -1);
  a = Int(7);
  b = Int(-2);
  imgBigIntDivMod(&a, &b, &q, &r);
  EXPECT_EQ(imgBigIntToInt(&q), -3);
  EXPECT_EQ(imgBigIntToInt(&r), 1);
  EXPECT_EQ(imgBigIntModInt(&a, 4), 3);
  imgBigInt c = Int(0x7FFF), one = Int(1);
  // With a null result pointer the first operand receives the result. 0x7FFF + 1 carries out of
  // w[15] into w[14], and c stays 32768 for the calls below.
  imgBigIntAdd(&c, &one, nullptr);
  EXPECT_EQ(c.w[15], 0);
  EXPECT_EQ(c.w[14], 1);
  imgBigInt d;
  imgBigIntIntSub(5, &c, &d);
  EXPECT_EQ(imgBigIntToInt(&d), 5 - 0x8000);
  imgBigIntIntDiv(100000, &c, &d);
  EXPECT_EQ(imgBigIntToInt(&d), 100000 / 0x8000);
  imgBigInt e = Int(12);
  imgBigIntDivInt(&e, 5, nullptr);
  EXPECT_EQ(imgBigIntToInt(&e), 2);
  imgBigIntMulInt(&e, -21, nullptr);
  EXPECT_EQ(imgBigIntToInt(&e), -42);
  imgBigIntSubInt(&e, -50, nullptr);
  EXPECT_EQ(imgBigIntToInt(&e), 8);
  imgBigIntAddInt(&e, -10, nullptr);
  EXPECT_EQ(imgBigIntToInt(&e), -2);
  EXPECT_EQ(imgBigIntCompareInt(&e, -3), 1);
  EXPECT_EQ(imgBigIntCompareInt(&e, -2), 0);
  EXPECT_EQ(imgBigIntCompareMagnitudeInt(&e, 3), -1);
  // A zero with the sign word set compares below plain zero, yet prints without a sign.
  imgBigInt negZero = Int(0);
  negZero.w[0] = 0x7FFF;
  imgBigInt zero = Int(0);
  EXPECT_EQ(imgBigIntCompare(&negZero, &zero), -1);
  EXPECT_EQ(Text(negZero), "0");
  // 3 has bits 0 and 1. Shifted by 224 they land on 224, the top bit of w[1], and on 225, which
  // does not exist.
  imgBigInt s = Int(3);
  imgBigIntShiftLeft(&s, 224, nullptr);
  EXPECT_EQ(s.w[1], 0x4000);  /* bit 225 dropped */
  imgBigIntShiftLeft(&s, 225, nullptr);
  EXPECT_EQ(Text(s), "0");
  imgBigInt f = Int(12);
  imgBigInt g = Int(5);
  imgBigIntMod(&f, &g, nullptr);
  EXPECT_EQ(imgBigIntToInt(&f), 2);
  imgBigInt h = Int(-12);
  imgBigIntDiv(&h, &g, nullptr);
  EXPECT_EQ(imgBigIntToInt(&h), -2);
  imgBigIntDivInPlace(&h, &g);
  EXPECT_EQ(imgBigIntToInt(&h), 0);
}

// Division by zero is defined here: the quotient is 0 and the remainder is the dividend.
TEST(imgBigInt, ZeroDivisorEnds) {
  imgBigInt a = Int(1234), zero = Int(0), q, r;
  imgBigIntDivMod(&a, &zero, &q, &r);
  EXPECT_EQ(Text(q), "0");
  EXPECT_EQ(imgBigIntToInt(&r), 1234);
  EXPECT_EQ(imgBigIntModInt(&a, 0), 1234);
  imgBigInt b = Int(-9);
  imgBigIntDivInPlace(&b, &zero);
  EXPECT_EQ(Text(b), "0");
  imgBigInt c;
  imgBigIntIntDiv(5, &zero, &c);
  EXPECT_EQ(Text(c), "0");
}

TEST(imgBigInt, Determinants) {
  imgBigInt id[9];
  for (int i = 0; i < 9; ++i) id[i] = Int(i % 4 == 0 ? 1 : 0);
  imgBigInt d;
  imgBigIntDet3(id, &d);
  EXPECT_EQ(Text(d), "1");
  // Rows 0 and 2 are equal, so the determinant must vanish.
  const int v[16] = {2, -1, 3, 5, 7, 0, -2, 4, 2, -1, 3, 5, 1, 8, 6, -3};
  imgBigInt m[16];
  for (int i = 0; i < 16; ++i) m[i] = Int(v[i]);
  imgBigIntDet4(m, &d);
  EXPECT_EQ(Text(d), "0");
  const int u[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  for (int i = 0; i < 16; ++i) m[i] = Int(u[i]);
  imgBigIntDet4(m, &d);
  EXPECT_EQ(Text(d), "98");  /* numpy.linalg.det */
  const int t[9] = {2, 0, 1, 1, 3, 2, 1, 1, 1};
  imgBigInt n[9];
  for (int i = 0; i < 9; ++i) n[i] = Int(t[i]);
  imgBigIntDet3(n, &d);
  EXPECT_EQ(Text(d), "0");
  // Expanding along the first row gives -3 * (3 - 2) + 1 * (1 - 3) = -5; with 2 in the corner it
  // was 2 - 2 = 0.
  n[0] = Int(-3);
  imgBigIntDet3(n, &d);
  EXPECT_EQ(Text(d), "-5");
}

// Needs bits <= 225, since bit 225 would fall into the sign word w[0].
imgBigInt RandomBig(std::mt19937_64& rng, int bits, bool allowNegative) {
  imgBigInt v{};
  for (int b = 0; b < bits; ++b)
    if (rng() & 1) v.w[15 - b / 15] |= 1 << (b % 15);
  // Forces the top bit, so the magnitude has exactly the asked length and is not zero for bits >
  // 0. The divisors below rely on this.
  if (bits > 0) v.w[15 - (bits - 1) / 15] |= 1 << ((bits - 1) % 15);
  if (allowNegative && (rng() & 1)) v.w[0] = 0x7FFF;
  return v;
}

TEST(imgBigInt, AgreesWithPythonIntegers) {
  std::mt19937_64 rng(2024);
  std::string lines;
  auto line = [&](const char* op, const std::string& a, const std::string& b, const std::string& r) {
    lines += std::string(op) + " " + a + " " + b + " " + r + "\n";
  };
  for (int i = 0; i < 400; ++i) {
    const int la = 1 + static_cast<int>(rng() % 225), lb = 1 + static_cast<int>(rng() % 225);
    // Every fifth pair has equal bit lengths, which makes close magnitudes and short quotients
    // more likely.
    imgBigInt a = RandomBig(rng, la, true), b = RandomBig(rng, i % 5 == 0 ? la : lb, true);
    if (i % 7 == 0) {
      /* all-ones magnitudes exercise every carry and borrow */
      for (int k = 1; k <= 15; ++k) a.w[k] = 0x7FFF;
    }
    imgBigInt r;
    imgBigIntAdd(&a, &b, &r);
    line("add", Text(a), Text(b), Text(r));
    imgBigIntSub(&a, &b, &r);
    line("sub", Text(a), Text(b), Text(r));
    imgBigIntMul(&a, &b, &r);
    line("mul", Text(a), Text(b), Text(r));
    imgBigInt q, m;
    imgBigIntDivMod(&a, &b, &q, &m);
    line("div", Text(a), Text(b), Text(q));
    line("mod", Text(a), Text(b), Text(m));
    // Shifts run from 0 to 239, past the 225 bits of the number.
    const int s = static_cast<int>(rng() % 240);
    imgBigIntShiftLeft(&a, s, &r);
    line("shl", Text(a), std::to_string(s), Text(r));
    imgBigIntShiftRight(&a, s, &r);
    line("shr", Text(a), std::to_string(s), Text(r));
    line("cmp", Text(a), Text(b), std::to_string(imgBigIntCompare(&a, &b)));
  }
  PyBatch batch;
  batch.Add("bigint", std::vector<uint8_t>(lines.begin(), lines.end()), "");
  const int rc = batch.Run(kRef);
  if (rc == 77) GTEST_SKIP() << "python3 with numpy, scipy and OpenCV not available";
  ASSERT_EQ(rc, 0);
  const auto out = batch.Output(0);
  // The script is expected to print nothing when it agrees with all lines, so any output shows up
  // in the failure message.
  EXPECT_EQ(std::string(out.begin(), out.end()), "");
}

}  // namespace
