/*
 * tagstream.cpp - the scanner's tag streams, parsed and editable
 *
 *   Parsing          KRMFP_TagStream::KRMFP_TagStream, EvaluateTagNumber
 *   Headers          getTagIndex, getDataSize, getDataType, searchbyTagIndex
 *   Numbers          LoadQWORD, SaveQWORD, LoadQWORD_Max, LoadQWORDs, SaveQWORDs, SavenQWORDs
 *   Texts            Loadchars, Loadnchars, Savechars, Savenchars
 *   Clearing         ZeroData, ZeroAllData
 *   Whole stream     getTagStream
 *
 * The walk that counts the tags checks, before it reads a header, that the
 * whole 12-byte header lies inside the stream, and before it steps over the
 * data, that the data does too; so a stream that ends inside a header or whose
 * last DataSize points beyond the end is refused without a byte read outside
 * it. Positions are 64-bit, so no DataSize can wrap the walk around.
 */
#include "driver/tagstream.h"

#include <cstring>
#include <new>

#include "driver/debug.h"
#include "driver/krmfp_error.h"

namespace {

// Three little-endian 32-bit fields fill the header: TagIndex at offset 0, DataSize at 4, DataType
// at 8. DataSize counts only the bytes after the header, so each step of a walk is 12 + DataSize.
constexpr QWORD kHeaderBytes = 12;

// Builds the value byte by byte because a tag may start at any offset (DataSize need not be a
// multiple of 4) and the stream is little-endian whatever the host is. Each byte is widened before
// its shift, so a top byte of 0x80 or more does not shift into a sign bit.
DWORD LoadU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

}  // namespace

// Walks from header to header without storing anything. Example: 30 bytes with DataSize 2 and then
// 4 give positions 0, 14, 30 and the count 2. If the second DataSize were 5, only 4 bytes would
// remain after its header, the walk would stop at 14, and the stream would be refused.
DWORD KRMFP_TagStream::EvaluateTagNumber(BYTE* pbyKRMFP_TagStream, QWORD qwBytes) {
  if (pbyKRMFP_TagStream == nullptr)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "DWORD KRMFP_TagStream::EvaluateTagNumber(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "pbyKRMFP_TagStream==NULL");
  if (qwBytes == 0)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "DWORD KRMFP_TagStream::EvaluateTagNumber(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "qwBytes==0");
  QWORD pos = 0;
  QWORD count = 0;
  while (pos < qwBytes) {
    // Compares what is left instead of adding to pos. The loop condition keeps pos below qwBytes,
    // so the subtraction cannot go below zero.
    if (qwBytes - pos < kHeaderBytes) break;
    QWORD size = LoadU32(pbyKRMFP_TagStream + pos + 4);
    // Relies on the check above: at least 12 bytes remain, so taking off the header cannot wrap.
    // DataSize 0 passes, and the walk still advances by 12.
    if (qwBytes - pos - kHeaderBytes < size) break;
    pos += kHeaderBytes + size;
    count++;
  }
  // Both breaks leave pos short of qwBytes, so this one test catches a cut header as well as
  // oversized data. The count limit protects the narrowing cast below.
  if (pos != qwBytes || count > UINT32_MAX)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "DWORD KRMFP_TagStream::EvaluateTagNumber(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "(BYTE *)pHeader!=(pbyKRMFP_TagStream+qwBytes)");
  return static_cast<DWORD>(count);
}

// Validates, copies, then records where each tag starts inside the copy. The later methods trust
// these pointers and check only n, so nothing may be indexed before EvaluateTagNumber has accepted
// the stream.
KRMFP_TagStream::KRMFP_TagStream(BYTE* pbyKRMFP_TagStream, QWORD qwBytes) {
  if (pbyKRMFP_TagStream == nullptr)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "DWORD KRMFP_TagStream::EvaluateTagNumber(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "pbyKRMFP_TagStream==NULL");
  if (qwBytes == 0)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "DWORD KRMFP_TagStream::EvaluateTagNumber(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "qwBytes==0");
  if (qwBytes > KRMFP_MAX_STREAM_SIZE)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "KRMFP_TagStream::KRMFP_TagStream(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "qwBytes>KRMFP_MAX_STREAM_SIZE");
  /* Count first on the caller's bytes, so a malformed stream costs no copy. */
  DWORD count = EvaluateTagNumber(pbyKRMFP_TagStream, qwBytes);

  // The nothrow form returns null instead of throwing, which lets the failure be raised as the
  // driver's own memory error.
  m_pbyTagStream = new (std::nothrow) BYTE[qwBytes];
  if (!m_pbyTagStream)
    KRMFP_RAISE(QUOX_OUT_OF_MEMORY,
                "KRMFP_TagStream::KRMFP_TagStream(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "(m_pbyTagStream=new BYTE[qwBytes])==NULL");
  memcpy(m_pbyTagStream, pbyKRMFP_TagStream, qwBytes);
  m_qwTagStreamSize = qwBytes;
  try {
    m_TagHeader.resize(count);
    m_TagData.resize(count);
  } catch (const std::bad_alloc&) {
    // The destructor does not run for an object whose constructor fails, so the copy has to be
    // released here before raising.
    delete[] m_pbyTagStream;
    m_pbyTagStream = nullptr;
    KRMFP_RAISE(QUOX_OUT_OF_MEMORY,
                "KRMFP_TagStream::KRMFP_TagStream(BYTE *pbyKRMFP_TagStream,QWORD qwBytes)\n"
                "(m_TagData=new BYTE*[m_dwTagNumber])==NULL");
  }
  // Second walk, now over the copy. It needs no bounds checks because the same bytes were already
  // counted. The stored pointers stay valid since the buffer is never reallocated.
  BYTE* header = m_pbyTagStream;
  for (DWORD n = 0; n < count; n++) {
    m_TagHeader[n] = header;
    // For a tag with DataSize 0 this is already the next header, or one past the end for the last
    // tag, so it must not be dereferenced without looking at DataSize.
    m_TagData[n] = header + kHeaderBytes;
    header = m_TagData[n] + LoadU32(header + 4);
  }
  m_dwTagNumber = count;
}

// Only the copy is owned; the entries of m_TagHeader and m_TagData point into it and are not freed
// separately.
KRMFP_TagStream::~KRMFP_TagStream() { delete[] m_pbyTagStream; }

DWORD KRMFP_TagStream::getTagIndex(DWORD n) const {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at DWORD KRMFP_TagStream::getTagIndex(DWORD n)\nn>=m_dwTagNumber");
  return LoadU32(m_TagHeader[n]);
}

DWORD KRMFP_TagStream::getDataSize(DWORD n) const {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at DWORD KRMFP_TagStream::getDataSize(DWORD n)\nn>=m_dwTagNumber");
  return LoadU32(m_TagHeader[n] + 4);
}

DWORD KRMFP_TagStream::getDataType(DWORD n) const {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at DWORD KRMFP_TagStream::getDataType(DWORD n)\nn>=m_dwTagNumber");
  return LoadU32(m_TagHeader[n] + 8);
}

// Linear search in stream order, so with duplicate tag numbers the first wins. pn may be null when
// only the presence of the tag matters.
bool KRMFP_TagStream::searchbyTagIndex(DWORD dwTag, DWORD* pn) const {
  for (DWORD n = 0; n < m_dwTagNumber; n++) {
    if (LoadU32(m_TagHeader[n]) == dwTag) {
      if (pn) *pn = n;
      return true;
    }
  }
  return false;
}

/* E(n); raises the size error for types 0, 1 and unknown codes. */
DWORD KRMFP_TagStream::ElementCount(DWORD n) const {
  // Does not check n; callers do so first. The division rounds down: 10 data bytes with 4-byte
  // elements give 2 elements, and the last 2 bytes belong to none.
  return LoadU32(m_TagHeader[n] + 4) / KRMFP_DataType::SizeOfDataType(LoadU32(m_TagHeader[n] + 8));
}

void KRMFP_TagStream::LoadQWORD(QWORD* pqwValue, DWORD n, DWORD m) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::LoadQWORD(QWORD *pqwValue,DWORD n,DWORD m)\nn>=m_dwTagNumber");
  // Keeps the whole element inside the tag's data, since only complete elements are counted. A tag
  // without elements refuses every m.
  if (m >= ElementCount(n))
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::LoadQWORD(QWORD *pqwValue,DWORD n,DWORD m)\n"
                "m>=(m_TagHeader[n]->DataSize/KRMFP_DataType::SizeOfDataType(m_TagHeader[n]->DataType))");
  DWORD type = getDataType(n);
  // m is widened first so that the byte offset is computed in 64 bits.
  KRMFP_DataType::LoadQWORD(pqwValue, m_TagData[n] + static_cast<QWORD>(m) * KRMFP_DataType::SizeOfDataType(type),
                            type);
}

// Mirror of LoadQWORD with the same bounds. It overwrites data bytes in the object's copy and
// leaves the header alone, so the tag's size and type stay as they were.
void KRMFP_TagStream::SaveQWORD(QWORD* pqwValue, DWORD n, DWORD m) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::SaveQWORD(QWORD *pqwValue,DWORD n,DWORD m)\nn>=m_dwTagNumber");
  if (m >= ElementCount(n))
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::SaveQWORD(QWORD *pqwValue,DWORD n,DWORD m)\n"
                "m>=(m_TagHeader[n]->DataSize/KRMFP_DataType::SizeOfDataType(m_TagHeader[n]->DataType))");
  DWORD type = getDataType(n);
  KRMFP_DataType::SaveQWORD(pqwValue, m_TagData[n] + static_cast<QWORD>(m) * KRMFP_DataType::SizeOfDataType(type),
                            type);
}

void KRMFP_TagStream::LoadQWORD_Max(QWORD* pqwValue, DWORD n) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::LoadQWORD(QWORD *pqwValue,DWORD n,DWORD m)\nn>=m_dwTagNumber");
  if (!pqwValue)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::LoadQWORD_Max(QWORD *pqwValue,DWORD n)\npqwValue==NULL");
  if (KRMFP_DataType::IsRangeDataType(getDataType(n))) {
    // Goes through the bounds check of LoadQWORD, so a range tag with fewer than two elements
    // raises an error.
    LoadQWORD(pqwValue, n, 1);
    return;
  }
  DWORD count = ElementCount(n);
  QWORD best = 0;
  for (DWORD m = 0; m < count; m++) {
    QWORD v = 0;
    LoadQWORD(&v, n, m);
    if (v > best) best = v;
  }
  *pqwValue = best;
}

void KRMFP_TagStream::LoadQWORDs(QWORD* pqwValues, DWORD n) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::LoadQWORDs(QWORD *pqwValues,DWORD n)\nn>=m_dwTagNumber");
  if (!pqwValues)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::LoadQWORDs(QWORD *pqwValues,DWORD n)\npqwValue==NULL");
  DWORD count = ElementCount(n);
  // No array size is passed, so pqwValues must have room for every element: DataSize divided by
  // the element size.
  for (DWORD m = 0; m < count; m++) LoadQWORD(&pqwValues[m], n, m);
}

void KRMFP_TagStream::SaveQWORDs(QWORD* pqwValues, DWORD n) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::SaveQWORDs(QWORD *pqwValues,DWORD n)\nn>=m_dwTagNumber");
  if (!pqwValues)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::SaveQWORDs(QWORD *pqwValues,DWORD n)\npqwValue==NULL");
  DWORD count = ElementCount(n);
  for (DWORD m = 0; m < count; m++) SaveQWORD(&pqwValues[m], n, m);
}

// Unlike SaveQWORDs, the caller states how many values it has, so a shorter array is not read past
// its end.
void KRMFP_TagStream::SavenQWORDs(QWORD* pqwValues, DWORD n, DWORD dwCount) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::SaveQWORDs(QWORD *pqwValues,DWORD n)\nn>=m_dwTagNumber");
  if (!pqwValues)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::SaveQWORDs(QWORD *pqwValues,DWORD n)\npqwValue==NULL");
  DWORD count = ElementCount(n);
  if (count > dwCount) {
    QWORD zero = 0;
    // Clears all elements before storing: with 4 elements and 2 values the tag ends as v0, v1, 0,
    // 0.
    for (DWORD m = 0; m < count; m++) SaveQWORD(&zero, n, m);
    for (DWORD m = 0; m < dwCount; m++) SaveQWORD(&pqwValues[m], n, m);
  } else {
    for (DWORD m = 0; m < count; m++) SaveQWORD(&pqwValues[m], n, m);
  }
}

void KRMFP_TagStream::Loadchars(char* pcString, DWORD n, DWORD dwBufferSize) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::Loadchars(char *pcString,DWORD n)\nn>=m_dwTagNumber");
  if (!pcString)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::Loadchars(char *pcString,DWORD n)\npcString==NULL");
  DWORD size = getDataSize(n);
  // Adds no terminator and leaves the rest of a larger buffer as it was; a caller needing a C
  // string must provide the zero itself.
  memcpy(pcString, m_TagData[n], size < dwBufferSize ? size : dwBufferSize);
}

void KRMFP_TagStream::Loadnchars(char* pcString, DWORD n, DWORD dwStringLength) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at KRMFP_TagStream::Loadnchars(char *pcString,DWORD dwTagN,DWORD dwStringLength)\n"
                "n>=m_dwTagNumber");
  if (!pcString)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at KRMFP_TagStream::Loadnchars(char *pcString,DWORD dwTagN,DWORD dwStringLength)\n"
                "pcString==NULL");
  DWORD size = getDataSize(n);
  // Pads with zeros, unlike Loadchars: 5 data bytes into a length of 8 leave three zeros. When the
  // data is as long or longer, the text is cut and no terminator is added.
  if (size < dwStringLength) {
    memset(pcString, 0, dwStringLength);
    memcpy(pcString, m_TagData[n], size);
  } else {
    memcpy(pcString, m_TagData[n], dwStringLength);
  }
}

void KRMFP_TagStream::Savechars(const char* pcString, DWORD n, DWORD dwBufferSize) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::Savechars(char *pcString,DWORD n)\nn>=m_dwTagNumber");
  if (!pcString)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::Savechars(char *pcString,DWORD n)\npcString==NULL");
  DWORD size = getDataSize(n);
  // Clearing first removes the tail of a longer old text. The copy goes by length and does not
  // stop at a zero byte, so pcString must really hold the bytes counted.
  if (dwBufferSize < size) {
    memset(m_TagData[n], 0, size);
    memcpy(m_TagData[n], pcString, dwBufferSize);
  } else {
    memcpy(m_TagData[n], pcString, size);
  }
}

void KRMFP_TagStream::Savenchars(const char* pcString, DWORD n, DWORD dwStringLength) {
  if (n >= m_dwTagNumber) {
    Debug::LogToFile("n>=m_dwTagNumber\n");
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::Savenchars(char *pcString,DWORD n,DWORD dwStringLength)\n"
                "n>=m_dwTagNumber");
  }
  // A null text of length 0 is accepted and just clears the tag.
  if (!pcString && dwStringLength != 0)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE,
                "at void KRMFP_TagStream::Savenchars(char *pcString,DWORD n,DWORD dwStringLength)\n"
                "pcString==NULL");
  DWORD size = getDataSize(n);
  BYTE* data = m_TagData[n];
  if (size > dwStringLength) {
    memset(data, 0, size);
    if (dwStringLength) memcpy(data, pcString, dwStringLength);
  } else {
    // Must come before the terminator is written, because size - 1 would wrap for an empty tag. It
    // also keeps a null pcString out of the copy below.
    if (size == 0) return;
    memcpy(data, pcString, size);
    // A type 1 text that fills its tag gives up its last byte to a terminator: "ABCDEF" into 4
    // bytes is stored as "ABC" and a zero. Other types keep all the bytes.
    if (getDataType(n) == 1) data[size - 1] = 0;
  }
}

void KRMFP_TagStream::ZeroData(DWORD n) {
  if (n >= m_dwTagNumber)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at void KRMFP_TagStream::ZeroData(DWORD n)\nn>=m_dwTagNumber");
  // Works on raw bytes rather than elements, so it serves any data type and also clears bytes left
  // over after the last whole element.
  memset(m_TagData[n], 0, getDataSize(n));
}

void KRMFP_TagStream::ZeroAllData() {
  for (DWORD n = 0; n < m_dwTagNumber; n++) ZeroData(n);
}

// The copy includes the headers. Since edits never change a DataSize, the length is still the one
// given to the constructor.
void KRMFP_TagStream::getTagStream(BYTE* d) const {
  if (!d)
    KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at void KRMFP_TagStream::getTagStream(BYTE *pbyTagStream)\npbyTagStream==NULL");
  memcpy(d, m_pbyTagStream, m_qwTagStreamSize);
}
