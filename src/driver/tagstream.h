/*
 * tagstream.h - the scanner's tag streams, parsed and editable
 *
 *   Parsing          KRMFP_TagStream(stream, bytes), EvaluateTagNumber
 *   Headers          getTagNumber, getTagIndex, getDataSize, getDataType, searchbyTagIndex
 *   Numbers          LoadQWORD, SaveQWORD, LoadQWORD_Max, LoadQWORDs, SaveQWORDs, SavenQWORDs
 *   Texts            Loadchars, Loadnchars, Savechars, Savenchars
 *   Clearing         ZeroData, ZeroAllData
 *   Whole stream     getTagStreamSize, getTagStream
 *   Tag numbers      KRMFP_Device_Information_Tag
 *
 * A tag stream is a flat run of tags {u32 TagIndex, u32 DataSize, u32 DataType,
 * DataSize bytes}, little-endian, with no count and no end marker: it is well
 * formed when the walk from header to header ends exactly at its last byte.
 * The object keeps its own copy of the stream; every save and zero operation
 * edits that copy in place, and getTagStream hands the edited bytes back for
 * sending. Tags are addressed by position n (see searchbyTagIndex), elements by
 * index m. Every failure raises KRMFP_Error (2999, 2006 for memory) and leaves
 * the stream unchanged.
 */
#ifndef SCANDRV_TAGSTREAM_H
#define SCANDRV_TAGSTREAM_H

#include <vector>

#include "driver/datatype.h"
#include "driver/krtypes.h"

/* Largest stream or record block the driver accepts from a device. Loaders
 * check an announced size against it before they allocate anything. */
constexpr QWORD KRMFP_MAX_STREAM_SIZE = 1u << 20;

/* Numbers of the device-information tags the driver reads. */
namespace KRMFP_Device_Information_Tag {
enum : DWORD {
  VENDOR_NAME = 1,
  MODEL_NAME = 2,
  FIRMWARE_VERSION = 5,
  XRESOLUTION = 7,
  YRESOLUTION = 8,
  SUPPORTED_SCAN_SOURCE = 9,
  SUPPORTED_SCAN_MODE = 10,
  COLOR_PIXEL_BOUNDARY = 11,
  GRAY_PIXEL_BOUNDARY = 12,
  LINEART_PIXEL_BOUNDARY = 13,
  SUPPORTED_FLATBED_WIDTH = 16,
  SUPPORTED_FLATBED_LENGTH = 17,
  SUPPORTED_ADF_WIDTH = 18,
  SUPPORTED_ADF_LENGTH = 19,
  RAW_DATA_LINE_PLANAR = 21,
  OPTICAL_RESOLUTION = 22,
  OVER_SCAN_HEAD_ATTACH = 35,
  OVER_SCAN_TAIL_ATTACH = 37,
  OVER_SCAN_LEFT_ATTACH = 39,
  OVER_SCAN_RIGHT_ATTACH = 41,
};
}  // namespace KRMFP_Device_Information_Tag

class KRMFP_TagStream {
 public:
  /* Copies and parses qwBytes bytes; the caller keeps its own buffer. */
  KRMFP_TagStream(BYTE* pbyKRMFP_TagStream, QWORD qwBytes);
  ~KRMFP_TagStream();
  KRMFP_TagStream(const KRMFP_TagStream&) = delete;
  KRMFP_TagStream& operator=(const KRMFP_TagStream&) = delete;

  /* Tag count of a well-formed stream; raises 2999 for a malformed one. */
  static DWORD EvaluateTagNumber(BYTE* pbyKRMFP_TagStream, QWORD qwBytes);

  DWORD getTagNumber() const { return m_dwTagNumber; }
  DWORD getTagIndex(DWORD n) const;
  DWORD getDataSize(DWORD n) const;
  DWORD getDataType(DWORD n) const;
  /* Position of the first tag numbered dwTag; *pn untouched when there is none. */
  bool searchbyTagIndex(DWORD dwTag, DWORD* pn) const;

  void LoadQWORD(QWORD* pqwValue, DWORD n, DWORD m);
  void SaveQWORD(QWORD* pqwValue, DWORD n, DWORD m);
  /* Element 1 of a range, else the largest element (0 for none). */
  void LoadQWORD_Max(QWORD* pqwValue, DWORD n);
  void LoadQWORDs(QWORD* pqwValues, DWORD n);
  void SaveQWORDs(QWORD* pqwValues, DWORD n);
  /* Stores count values; elements beyond them become 0, values beyond the
   * tag's elements are ignored. */
  void SavenQWORDs(QWORD* pqwValues, DWORD n, DWORD dwCount);

  /* The text copies take the size of the caller's buffer and never touch a
   * byte beyond it: Loadchars copies min(DataSize, size) bytes out;
   * Savechars copies min(DataSize, size) bytes in and clears the rest. */
  void Loadchars(char* pcString, DWORD n, DWORD dwBufferSize);
  void Loadnchars(char* pcString, DWORD n, DWORD dwStringLength);
  void Savechars(const char* pcString, DWORD n, DWORD dwBufferSize);
  void Savenchars(const char* pcString, DWORD n, DWORD dwStringLength);

  void ZeroData(DWORD n);
  void ZeroAllData();

  QWORD getTagStreamSize() const { return m_qwTagStreamSize; }
  /* Copies the edited stream; d holds getTagStreamSize() bytes. */
  void getTagStream(BYTE* d) const;

 private:
  DWORD ElementCount(DWORD n) const;

  DWORD m_dwTagNumber = 0;
  std::vector<BYTE*> m_TagHeader;
  std::vector<BYTE*> m_TagData;
  BYTE* m_pbyTagStream = nullptr;
  QWORD m_qwTagStreamSize = 0;
};

#endif /* SCANDRV_TAGSTREAM_H */
