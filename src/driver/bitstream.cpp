/*
 * bitstream.cpp - the scanner's capability bits
 *
 *   KRMFP_BitStream::KRMFP_BitStream, ~KRMFP_BitStream, CheckBit
 */
#include "driver/bitstream.h"

#include <cstring>
#include <new>

#include "driver/krmfp_error.h"
#include "driver/tagstream.h"

// Copies the caller's bytes into an array the object owns, so the caller may free its buffer once
// the constructor returns; later bit tests read that copy.
KRMFP_BitStream::KRMFP_BitStream(BYTE* pbyBitStream, QWORD qwBitStreamSize) {
  if (pbyBitStream == nullptr)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at KRMFP_BitStream::KRMFP_BitStream(BYTE *pbyBitStream,QWORD qwBitStreamSize)\n"
                "pbyBitStream==NULL");
  if (qwBitStreamSize == 0)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "KRMFP_BitStream::KRMFP_BitStream(BYTE *pbyBitStream,QWORD qwBitStreamSize)\n"
                "qwBitStremSize==0");
  if (qwBitStreamSize > KRMFP_MAX_STREAM_SIZE)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "KRMFP_BitStream::KRMFP_BitStream(BYTE *pbyBitStream,QWORD qwBitStreamSize)\n"
                "qwBitStremSize>KRMFP_MAX_STREAM_SIZE");
  m_pbyBitStream = new (std::nothrow) BYTE[qwBitStreamSize];
  if (!m_pbyBitStream)
    KRMFP_RAISE(QUOX_OUT_OF_MEMORY,
                "KRMFP_BitStream::KRMFP_BitStream(BYTE *pbyBitStream,QWORD qwBitStreamSize)\n"
                "(m_pbyBitStream=new BYTE[qwBitStreamSize])==NULL");
  memcpy(m_pbyBitStream, pbyBitStream, qwBitStreamSize);
  m_qwBitStreamSize = qwBitStreamSize;
}

KRMFP_BitStream::~KRMFP_BitStream() { delete[] m_pbyBitStream; }

bool KRMFP_BitStream::CheckBit(DWORD n) const {
  // This check must come before the read. With a 2-byte stream, bit 16 gives 16 / 8 = 2, which is
  // not below 2, so the answer is false and the array is not touched.
  if (n / 8 >= m_qwBitStreamSize) return false;
  // Bits count from the low end of a byte: bit 10 is byte 1 shifted right by 2.
  return (m_pbyBitStream[n / 8] >> (n % 8)) & 1;
}
