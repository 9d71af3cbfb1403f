/*
 * datatype.h - data type codes of the scanner's tag streams
 *
 *   Sizes and classes   KRMFP_DataType::SizeOfDataType, IsVaildDataType, IsRangeDataType
 *   Conversions         KRMFP_DataType::LoadQWORD, SaveQWORD (one element <-> QWORD)
 *   Byte helpers        KRMFP_DataType::SwapHiLoBYTE, Discard_16bit_2_8bit,
 *                       Pack_8bit_ChannelPerChannel_to_RGB
 *
 * Every value in a tag stream carries a type code: unsigned and signed integers
 * of 1 to 8 bytes, rationals, floats and texts. The codes 102..111 behave like
 * 2..11 and 302..305 like 2..5 (302..305 are ranges whose element 1 is the
 * maximum). Codes 0 and 1 are valid but have no element size, so they cannot
 * be converted. Failures raise KRMFP_Error 2999.
 */
#ifndef SCANDRV_DATATYPE_H
#define SCANDRV_DATATYPE_H

#include "driver/krtypes.h"

class KRMFP_DataType {
 public:
  static DWORD SizeOfDataType(DWORD dwDataType);
  static bool IsRangeDataType(DWORD dwDataType);
  static bool IsVaildDataType(DWORD dwDataType);

  /* One element at pValue, stored in the type's little-endian encoding. */
  static void SaveQWORD(QWORD* pqwValue, void* pValue, DWORD dwDataType);
  static void LoadQWORD(QWORD* pqwValue, void* pValue, DWORD dwDataType);

  /* Reverses the bytes of every whole element of the first qwLength bytes. */
  static void SwapHiLoBYTE(BYTE* p, QWORD qwLength, DWORD dwDataType);
  /* destination[i] = source[2i + 1]: the high byte of each 16-bit sample;
   * destination may equal source. */
  static void Discard_16bit_2_8bit(BYTE* source, BYTE* destination, QWORD qwLength);
  /* Three planes of size/3 bytes become interleaved triplets, in place. */
  static void Pack_8bit_ChannelPerChannel_to_RGB(BYTE* p, QWORD qwSize);
};

#endif /* SCANDRV_DATATYPE_H */
