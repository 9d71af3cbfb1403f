/*
 * bitstream.h - the scanner's capability bits
 *
 *   KRMFP_BitStream(bytes, size)   owned copy of the device's capability bytes
 *   CheckBit(n)                    bit n mod 8 of byte n / 8
 *   Bit numbers                    SUPPORT_XY_DIFFERENCE_BIT and the others the driver tests
 *
 * A bit beyond the bytes the device sent reads as clear: a device that sends a
 * shorter capability stream simply lacks the capabilities it does not list.
 */
#ifndef SCANDRV_BITSTREAM_H
#define SCANDRV_BITSTREAM_H

#include "driver/krtypes.h"

/* Capability bits the driver tests. */
enum : DWORD {
  SUPPORT_WITHDRAW_PAPER_BIT = 0,     /* feeder ejects by itself after the first sheet */
  SUPPORT_XY_DIFFERENCE_BIT = 1,      /* X and Y resolution lists are independent */
  SUPPORT_CAPABILITY2_BIT = 2,
  SUPPORT_FEEDER_BLACK_PAD_BIT = 3,   /* feeder pages are padded black, not white */
  SUPPORT_FLATBED_BLACK_PAD_BIT = 4,  /* flatbed pages are padded black, not white */
  SUPPORT_CAPABILITY5_BIT = 5,
  SUPPORT_CAPABILITY6_BIT = 6,
  SUPPORT_BATCH_SCAN_BIT = 7,
  SUPPORT_RAW_FORMAT_BIT = 8,         /* raw format read at job start */
  SUPPORT_FAX_BOARD_BIT = 10,
  SUPPORT_CAPABILITY11_BIT = 11,
};

class KRMFP_BitStream {
 public:
  KRMFP_BitStream(BYTE* pbyBitStream, QWORD qwBitStreamSize);
  ~KRMFP_BitStream();
  KRMFP_BitStream(const KRMFP_BitStream&) = delete;
  KRMFP_BitStream& operator=(const KRMFP_BitStream&) = delete;

  bool CheckBit(DWORD n) const;
  QWORD getBitStreamSize() const { return m_qwBitStreamSize; }

 private:
  BYTE* m_pbyBitStream = nullptr;
  QWORD m_qwBitStreamSize = 0;
};

#endif /* SCANDRV_BITSTREAM_H */
