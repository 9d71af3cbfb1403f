/*
 * datatype.cpp - data type codes of the scanner's tag streams
 *
 *   Sizes and classes   SizeOfDataType, IsVaildDataType, IsRangeDataType
 *   Conversions         LoadQWORD, SaveQWORD
 *   Byte helpers        SwapHiLoBYTE, Discard_16bit_2_8bit, Pack_8bit_ChannelPerChannel_to_RGB
 *
 * Elements are read and written byte by byte in little-endian order, so a
 * value may sit at any address of a stream. Floating values become QWORDs the
 * way the scanners' own processors convert them: truncation toward zero,
 * negative values and NaN give 0 and values beyond the range saturate, so no
 * device value can make the conversion undefined.
 */
#include "driver/datatype.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "driver/krmfp_error.h"

namespace {

/* Folds the alias ranges 102..111 and 302..305 onto 2..11. */
DWORD BaseType(DWORD t) {
  // Code 105 becomes 5 and 303 becomes 3, so the switches below list only the low codes. A code
  // outside both ranges comes back unchanged, valid or not, which is why the callers test
  // IsVaildDataType first.
  if (t >= 102 && t <= 111) return t - 100;
  if (t >= 302 && t <= 305) return t - 300;
  return t;
}

QWORD LoadLE(const BYTE* p, unsigned bytes) {
  QWORD v = 0;
  // The cast has to come before the shift: a BYTE would be promoted to int, and shifting that by
  // 32 or more is undefined. The bytes 34 12 give 0x1234.
  for (unsigned i = 0; i < bytes; i++) v |= static_cast<QWORD>(p[i]) << (8 * i);
  return v;
}

void StoreLE(BYTE* p, QWORD v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; i++) p[i] = static_cast<BYTE>(v >> (8 * i));
}

QWORD DoubleToQWORD(double d) {
  // The test is negated because a comparison with NaN is false; written as d <= 0.0 it would let
  // NaN through to the cast.
  if (!(d > 0.0)) return 0;  /* negative, zero and NaN */
  // The limit is 2^64, which a double holds exactly. From there on the value does not fit and the
  // cast below would be undefined.
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<QWORD>(d);
}

}  // namespace

bool KRMFP_DataType::IsVaildDataType(DWORD t) {
  // Code 12 has no alias, so 112 is refused although 12 is accepted.
  return t <= 12 || (t >= 102 && t <= 111) || (t >= 302 && t <= 305);
}

bool KRMFP_DataType::IsRangeDataType(DWORD t) { return t >= 302 && t <= 305; }

DWORD KRMFP_DataType::SizeOfDataType(DWORD t) {
  if (IsVaildDataType(t)) {
    switch (BaseType(t)) {
      case 2: case 6: return 1;
      case 3: case 7: return 2;
      case 4: case 8: case 11: return 4;
      case 5: case 9: case 10: case 12: return 8;
      // Codes 0 and 1 pass the validity test but leave the switch here, and so end at the same
      // raise as an invalid code.
      default: break;
    }
  }
  KRMFP_RAISE(QUOX_GENERAL_FAILURE,
              "DWORD KRMFP_DataType::SizeOfDataType(DWORD dwDataType)\nSize of dwDataType undefined");
}

void KRMFP_DataType::LoadQWORD(QWORD* pqwValue, void* pValue, DWORD t) {
  const BYTE* p = static_cast<const BYTE*>(pValue);
  if (pqwValue && p && IsVaildDataType(t)) {
    switch (BaseType(t)) {
      case 2: case 6: *pqwValue = p[0]; return;
      case 3: *pqwValue = LoadLE(p, 2); return;
      // The chain of casts extends the sign: the bytes FF FF become -1 as int16_t and then a QWORD
      // with all 64 bits set.
      case 7: *pqwValue = static_cast<QWORD>(static_cast<int64_t>(static_cast<int16_t>(LoadLE(p, 2)))); return;
      case 4: *pqwValue = LoadLE(p, 4); return;
      case 8: *pqwValue = static_cast<QWORD>(static_cast<int64_t>(static_cast<int32_t>(LoadLE(p, 4)))); return;
      case 5: case 9: *pqwValue = LoadLE(p, 8); return;
      // The numerator comes first, then the denominator, both signed 32-bit. 3 / 2 gives 1.5 and
      // is stored as 1. A zero denominator needs no test, because the division is done in doubles:
      // 5 / 0 is infinity and saturates, 0 / 0 is NaN and gives 0.
      case 10: {
        double num = static_cast<int32_t>(LoadLE(p, 4));
        double den = static_cast<int32_t>(LoadLE(p + 4, 4));
        *pqwValue = DoubleToQWORD(num / den);
        return;
      }
      case 11: {
        uint32_t bits = static_cast<uint32_t>(LoadLE(p, 4));
        float f;
        // Copying the bits avoids reading the integer through a float pointer, which the aliasing
        // rules forbid.
        memcpy(&f, &bits, sizeof f);
        *pqwValue = DoubleToQWORD(f);
        return;
      }
      case 12: {
        QWORD bits = LoadLE(p, 8);
        double d;
        memcpy(&d, &bits, sizeof d);
        *pqwValue = DoubleToQWORD(d);
        return;
      }
      default: break;
    }
  }
  KRMFP_RAISE(QUOX_GENERAL_FAILURE,
              "at void KRMFP_DataType::LoadQWORD(QWORD *pqwValue,void *pValue,DWORD dwDataType)\n"
              "this dwDataType can not be converted to a DWORD");
}

void KRMFP_DataType::SaveQWORD(QWORD* pqwValue, void* pValue, DWORD t) {
  BYTE* p = static_cast<BYTE*>(pValue);
  if (pqwValue && p && IsVaildDataType(t)) {
    QWORD v = *pqwValue;
    switch (BaseType(t)) {
      case 2: case 6: p[0] = static_cast<BYTE>(v); return;
      // Bits that do not fit are dropped without an error: 0x12345 is stored as 45 23 and loads
      // back from type 3 as 0x2345.
      case 3: case 7: StoreLE(p, v, 2); return;
      case 4: case 8: StoreLE(p, v, 4); return;
      case 5: case 9: StoreLE(p, v, 8); return;
      case 10:
        // The value is stored over a denominator of 1, so 7 becomes 7 / 1. Only values up to 2^31
        // - 1 load back unchanged, since LoadQWORD reads the numerator as signed.
        StoreLE(p, v, 4);
        StoreLE(p + 4, 1, 4);
        return;
      case 11: {
        // Going through int64_t keeps negative numbers: a QWORD with all bits set is stored as
        // -1.0. A float is exact for whole numbers only up to 2^24.
        float f = static_cast<float>(static_cast<int64_t>(v));
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        StoreLE(p, bits, 4);
        return;
      }
      case 12: {
        double d = static_cast<double>(static_cast<int64_t>(v));
        QWORD bits;
        memcpy(&bits, &d, sizeof bits);
        StoreLE(p, bits, 8);
        return;
      }
      default: break;
    }
  }
  KRMFP_RAISE(QUOX_GENERAL_FAILURE,
              "at void KRMFP_DataType::SaveQWORD(QWORD *pqwValue,void *pValue,DWORD dwDataType)\n"
              "this dwDataType can not be converted from a DWORD");
}

void KRMFP_DataType::SwapHiLoBYTE(BYTE* p, QWORD qwLength, DWORD t) {
  if (!p) return;
  unsigned size = 0;
  switch (t) {
    case 3: case 7: case 103: case 107: case 303: size = 2; break;
    case 4: case 8: case 104: case 108: case 304: size = 4; break;
    case 5: case 9: case 105: case 109: case 305: size = 8; break;
    // Types not listed are left as they are. Returning here also keeps size from being 0 in the
    // division below.
    default: return;
  }
  // A partial element at the end is not touched: 10 bytes of a 4-byte type are two elements, and
  // the last 2 bytes stay.
  QWORD whole = qwLength / size;
  for (QWORD e = 0; e < whole; e++) {
    BYTE* q = p + e * size;
    for (unsigned i = 0; i < size / 2; i++) {
      BYTE b = q[i];
      q[i] = q[size - 1 - i];
      q[size - 1 - i] = b;
    }
  }
}

void KRMFP_DataType::Discard_16bit_2_8bit(BYTE* source, BYTE* destination, QWORD qwLength) {
  if (!source || !destination) return;
  /* Forward order is safe in place: destination[i] never lies after source[2i + 1]. */
  for (QWORD i = 0; i < qwLength / 2; i++) destination[i] = source[2 * i + 1];
}

void KRMFP_DataType::Pack_8bit_ChannelPerChannel_to_RGB(BYTE* p, QWORD qwSize) {
  if (!p) return;
  // Up to two bytes left over by the division keep their place: a size of 10 gives k = 3 and
  // rearranges 9 bytes.
  QWORD k = qwSize / 3;
  if (k == 0) return;
  // A copy is needed because the loop writes over plane bytes it has yet to read: p[1] receives
  // the second plane's first byte before the first plane's second byte has been used.
  std::unique_ptr<BYTE[]> planes(new (std::nothrow) BYTE[3 * k]);
  if (!planes)
    KRMFP_RAISE(QUOX_OUT_OF_MEMORY,
                "at void KRMFP_DataType::Pack_8bit_ChannelPerChannel_to_RGB(BYTE *p,QWORD qwSize)\nnew");
  memcpy(planes.get(), p, 3 * k);
  // With k = 2 the bytes a0 a1 b0 b1 c0 c1 become a0 b0 c0 a1 b1 c1.
  for (QWORD i = 0; i < k; i++) {
    p[3 * i] = planes[i];
    p[3 * i + 1] = planes[k + i];
    p[3 * i + 2] = planes[2 * k + i];
  }
}
