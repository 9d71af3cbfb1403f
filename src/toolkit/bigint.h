/*
 * bigint.h - signed 225-bit integers in sign-magnitude form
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
 * Word 0 is the sign (0, or 0x7FFF for negative values); words 1..15 are
 * 15-bit limbs, most significant first. Sums, products and left shifts
 * keep the low 225 bits of the magnitude. Where an output may be null, the
 * result replaces the first operand. Division truncates towards zero; a
 * zero divisor gives the quotient 0 and the dividend as remainder.
 */
#ifndef OV_TOOLKIT_BIGINT_H
#define OV_TOOLKIT_BIGINT_H

#include <cstdint>

#define IMG_BIGINT_NEGATIVE 0x7FFF

struct imgBigInt {
  int32_t w[16];
};

void imgBigIntFromInt(int32_t n, imgBigInt* out);
int32_t imgBigIntToInt(const imgBigInt* a);
void imgBigIntCopy(const imgBigInt* src, imgBigInt* dst);
int imgBigIntCompareMagnitude(const imgBigInt* a, const imgBigInt* b);
int imgBigIntCompareMagnitudeInt(const imgBigInt* a, int32_t n);
int imgBigIntCompare(const imgBigInt* a, const imgBigInt* b);
int imgBigIntCompareInt(const imgBigInt* a, int32_t n);
void imgBigIntShiftLeft(imgBigInt* a, int32_t bits, imgBigInt* out);
void imgBigIntShiftRight(imgBigInt* a, int32_t bits, imgBigInt* out);
void imgBigIntAdd(imgBigInt* a, const imgBigInt* b, imgBigInt* out);
void imgBigIntAddInt(imgBigInt* a, int32_t n, imgBigInt* out);
void imgBigIntSub(imgBigInt* a, const imgBigInt* b, imgBigInt* out);
void imgBigIntSubInt(imgBigInt* a, int32_t n, imgBigInt* out);
void imgBigIntIntSub(int32_t n, const imgBigInt* a, imgBigInt* out);
void imgBigIntMul(imgBigInt* a, const imgBigInt* b, imgBigInt* out);
void imgBigIntMulInt(imgBigInt* a, int32_t n, imgBigInt* out);
/* A null quotient replaces a; a null remainder is not stored. */
void imgBigIntDivMod(imgBigInt* a, const imgBigInt* b, imgBigInt* quotient, imgBigInt* remainder);
void imgBigIntDiv(imgBigInt* a, const imgBigInt* b, imgBigInt* out);
void imgBigIntDivInPlace(imgBigInt* a, const imgBigInt* b);
void imgBigIntDivInt(imgBigInt* a, int32_t n, imgBigInt* out);
void imgBigIntIntDiv(int32_t n, const imgBigInt* a, imgBigInt* out);
void imgBigIntMod(imgBigInt* a, const imgBigInt* b, imgBigInt* out);
int32_t imgBigIntModInt(const imgBigInt* a, int32_t n);
/* text needs room for 70 bytes. */
void imgBigIntToText(const imgBigInt* a, char* text);
/* Entries row by row. */
void imgBigIntDet3(const imgBigInt m[9], imgBigInt* out);
void imgBigIntDet4(const imgBigInt m[16], imgBigInt* out);

#endif
