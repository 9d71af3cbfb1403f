/*
 * krmfp_docscanner.cpp - protocol object for document scanners with a
 *                        SCSI-style command set
 *
 *   Exchange        DoIo, SetReadCmd, SetSendCmd, TranslateSenseData
 *   Commands        TestUint ... MFPWriteFlashRAMData (the virtual slots)
 *   Synthesis       ReadDeviceInformation, ReadDeviceCapability, ReadNVRAM
 *   Shading         SendScanWindow, Calibrate
 *   Helpers         BubbleSort, PackWORD, UnpackWORD
 *
 * These scanners keep no tag streams, so the streams the device object
 * expects are built here from the inquiry answer (138 bytes, fetched in two
 * steps: 5 bytes say how long the rest is) and from the 128-byte NVRAM block,
 * whose numbers are big-endian. Streams themselves are little-endian, as the
 * tag streams of the 64-byte protocol.
 *
 * Shading: the device hands out dark and white reference lines; every column
 * is averaged by a trimmed mean (an eighth of the samples cut at each end),
 * the dark offset is taken off the dark table and the white table becomes a
 * gain of target x 16384 / white, kept within 0x4000..0xFFFF.
 */
#include "driver/krmfp_docscanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/debug.h"
#include "driver/krmfp_error.h"
#include "driver/usbiofile.h"

namespace {

// The value is put together byte by byte, so the source needs no alignment and the host byte order
// plays no part: 0x01 0x2C gives 300.
WORD BE16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
DWORD BE32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}
// Stores just the low 16 bits of v. A caller with a larger number has to place the upper bits
// itself, as BuildWindowList does with bytes 64 and 65 of its descriptor.
void PutBE16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
void PutBE32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}
// Little-endian counterpart, used for tag stream fields and for the shading tables; 300 is stored
// as 0x2C 0x01. Picking the wrong one of the two families swaps the bytes without any error being
// raised.
void PutLE16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void PutLE32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

/* Appends tag records to a fixed work area; the streams built here are far
 * smaller than their areas, the bound only guards against a slip. */
class StreamWriter {
 public:
  // The writer borrows the area and neither clears nor frees it, so the area has to outlive the
  // writer. Bytes beyond size() keep whatever the caller had there.
  StreamWriter(BYTE* area, size_t capacity) : area_(area), capacity_(capacity) {}
  /* Reserves a record and returns its zeroed data field. */
  BYTE* Tag(DWORD tag, DWORD size, DWORD type) {
    // The check comes before the first write, so a record that does not fit leaves the area
    // untouched. The 12 bytes are the record header: tag, size and type with 4 bytes each.
    if (size_ + 12 + static_cast<size_t>(size) > capacity_)
      KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at KRMFP_Driver_byDocScanner: tag stream overflow");
    BYTE* p = area_ + size_;
    PutLE32(p, tag);
    PutLE32(p + 4, size);
    PutLE32(p + 8, type);
    memset(p + 12, 0, size);
    size_ += 12 + size;
    return p + 12;
  }
  // The record length follows from the number of values: three values give a 12-byte data field
  // and 24 bytes in the stream.
  void U32s(DWORD tag, DWORD type, std::initializer_list<DWORD> values) {
    BYTE* p = Tag(tag, static_cast<DWORD>(4 * values.size()), type);
    for (DWORD v : values) {
      PutLE32(p, v);
      p += 4;
    }
  }
  void U16(DWORD tag, DWORD type, DWORD value) { PutLE16(Tag(tag, 2, type), value); }
  /* At most `count` characters of `text`, stopping at a 0 byte, in a field of
   * `field` bytes whose rest stays 0. */
  void Text(DWORD tag, DWORD field, const BYTE* text, DWORD count) {
    // The data field is already zeroed, so a field one byte longer than `count` ends in a 0 byte
    // even if the text fills it. That is why callers pass pairs such as 8 and 7 or 16 and 15.
    BYTE* p = Tag(tag, field, 1);
    for (DWORD i = 0; i < count && i < field && text[i] != 0; ++i) p[i] = text[i];
  }
  size_t size() const { return size_; }

 private:
  BYTE* area_;
  size_t capacity_;
  // Doubles as the offset of the next record, so it must grow by exactly header plus data each
  // time; Tag is the one place that moves it.
  size_t size_ = 0;
};

// Shared ending of the synthesized reads. Class 1 answers with the stream length as a 4-byte
// little-endian number, so a caller can size its buffer first; any other class gets the stream
// itself.
void CopyOut(BYTE* data, WORD cls, QWORD size, const BYTE* stream, size_t streamSize) {
  if (cls == 1) {
    if (size < 4) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner: qwDataSize < 4");
    PutLE32(data, static_cast<DWORD>(streamSize));
    return;
  }
  // A buffer smaller than the stream receives a cut-off copy without an error, possibly ending
  // inside a record; a larger one keeps its bytes past the stream unchanged.
  memcpy(data, stream, static_cast<size_t>(std::min<QWORD>(streamSize, size)));
}

/* Model designations selected by inquiry byte 92. */
const char* ModelDesignation(BYTE code) {
  static const char* const kTwo[] = {"D3", "D4", "D5", "D6", "D7", "D8"};
  // Code 3 is the first entry, so the index is code - 3: code 5 picks entry 2, "D5". Adding a
  // designation means changing the range test together with the table.
  if (code >= 3 && code <= 8) return kTwo[code - 3];
  if (code == 0x80 || code == 0x81) return "DS800";
  return "XXX";
}

// Pairs a two-byte sense condition (sense bytes 13 and 14) with the status code that the driver
// raises for it.
struct SenseEntry {
  WORD condition;
  DWORD code;
};
// Searched from the front, first match wins, so the order matters only if a condition were listed
// twice. The entry for 0x8004 must stay equal to kEndOfPageCode, because DoIo recognises the end
// of a page by the translated code.
const SenseEntry kSenseTable[] = {
    {0x0000, 0},   {0x0006, 129}, {0x1501, 10},  {0x1502, 189}, {0x1503, 190}, {0x1504, 179}, {0x1A00, 116},
    {0x2400, 116}, {0x2600, 116}, {0x2601, 116}, {0x2602, 116}, {0x2C02, 116}, {0x2500, 154}, {0x2900, 154},
    {0x2F00, 154}, {0x3D00, 154}, {0x4300, 154}, {0x4400, 154}, {0x4403, 154}, {0x4700, 154}, {0x4900, 154},
    {0x8006, 154}, {0x8007, 154}, {0x8008, 154}, {0xA001, 154}, {0x4401, 191}, {0x4402, 192}, {0x6001, 193},
    {0x6002, 194}, {0x6200, 176}, {0x8001, 103}, {0x8002, 104}, {0x8003, 105}, {0x8004, 184}, {0x8005, 187},
    {0x8009, 2025},
};

}  // namespace

// Shading starts enabled, so a scan window sent before ReadDeviceInformation still runs Calibrate.
// The zeroed inquiry copy makes SendGammaTable use its 512-byte form until a real answer is
// stored.
KRMFP_Driver_byDocScanner::KRMFP_Driver_byDocScanner(USBIOFile* transport)
    : KRMFP_Driver(transport),
      m_dwBytesPerLine(0),
      m_bShading(true),
      m_dwDumpCounter(0),
      m_dwWidth(0),
      m_dwLength(0),
      m_wImageMode(0) {
  memset(m_Inquiry, 0, sizeof(m_Inquiry));
  memset(m_SenseData, 0, sizeof(m_SenseData));
  memset(m_szDumpName, 0, sizeof(m_szDumpName));
}

/* ---------------------------------------------------------------- exchange */

BOOL KRMFP_Driver_byDocScanner::DoIo(const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD readSize,
                                     DWORD writeSize) {
  // One exchange runs in a fixed order: 10-byte command, optional data phase, one status byte. On
  // status 2 the sense block is fetched and translated; the result is FALSE for the end of a page
  // and an exception for every other sense condition.
  USBIOFile* io = GetTransport();
  if (!cdb || !io) KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at KRMFP_Driver_byDocScanner::DoIo(pCdb==NULL)");
  // The device is handed exactly 10 bytes: a shorter command is padded with zeros and a longer one
  // is cut.
  BYTE block[10] = {0};
  memcpy(block, cdb, std::min<DWORD>(cdbLength, sizeof(block)));

  // Read once and kept, so that the release below matches the seize even if the auto-lock setting
  // is changed while the exchange is running.
  const bool locked = GetAutoLock();
  BYTE status = 0;
  DWORD moved = 0;
  if (locked) io->SeizeControl();
  try {
    io->WriteFile(block, sizeof(block));
    if (readSize != 0) io->ReadFile(data, readSize, &moved);
    if (writeSize != 0) {
      io->WriteFile(data, writeSize);
      moved = writeSize;
    }
    DWORD got = 0;
    io->ReadFile(&status, 1, &got);
  } catch (...) {
    // Control is given back before the error travels on; otherwise a failed transfer would leave
    // the transport seized.
    if (locked) io->ReleaseControl();
    throw;
  }
  if (locked) io->ReleaseControl();
  // Recorded before the status is judged, so a page that ends in the middle of a read still
  // reports how many bytes arrived.
  SetLastDataBytes(moved);

  // The test for the request sense command ends the recursion: the nested call below returns here
  // whatever its status is, so the nesting is at most one level deep.
  if (status != 2 || block[0] == DOCSCAN_REQUEST_SENSE) return TRUE;

  const BYTE sense[10] = {DOCSCAN_REQUEST_SENSE, 0, 0, 0, kSenseSize};
  // Cleared first so that a short sense answer is not mixed with bytes of an earlier one. An
  // untouched block has format 0, which TranslateSenseData turns into a general failure.
  memset(m_SenseData, 0, sizeof(m_SenseData));
  DoIo(sense, sizeof(sense), m_SenseData, kSenseSize, 0);
  SetLastDataBytes(moved); /* the sense exchange is not the command's data */
  DWORD code = TranslateSenseData();
  Debug::LogToFile("      KRMFP_Driver_byDocScanner::DoIo sense<0x%02x 0x%02x 0x%02x%02x> code<%u>", m_SenseData[0],
                   m_SenseData[2], m_SenseData[13], m_SenseData[14], code);
  // The end of a page is an expected event, so it does not raise. Callers see FALSE and find the
  // details in the last warning status, with DataSize taken from sense bytes 4 to 7.
  if (code == kEndOfPageCode) {
    KRMFP_Status& warning = LastWarningStatus();
    warning.StatusCode = QUOX_END_OF_PAGE;
    warning.DataSize = BE32(m_SenseData + 4);
    return FALSE;
  }
  /* A failed command never passes for success: a condition the table maps to
   * 0 is still a failure. */
  if (code == QUOX_SUCCESS) code = QUOX_GENERAL_FAILURE;
  KRMFP_RAISE(code, "KRMFP_Driver_byDocScanner::DoIo");
}

// Works in two stages: the condition selects a code, then the sense key in byte 2 may replace it.
// Reads m_SenseData, so it is meaningful only after DoIo has fetched a sense block.
DWORD KRMFP_Driver_byDocScanner::TranslateSenseData() const {
  // The top bit is masked off, so 0xF0 counts as format 0x70.
  const BYTE format = m_SenseData[0] & 0x7F;
  /* A sense block of a format the table does not describe says nothing the
   * driver can rely on: a general failure, never "success". */
  if (format != 0x70 && format != 0x7F) return QUOX_GENERAL_FAILURE;
  const WORD condition = BE16(m_SenseData + 13);
  // Result for a condition that neither the range below nor the table knows.
  DWORD code = 123;
  if (condition >= 0x8100 && condition <= 0x8108) {
    // These nine conditions map in sequence: 0x8100 gives 200, 0x8103 gives 203 and 0x8108 gives
    // 208.
    code = 200 + (condition - 0x8100);
  } else {
    for (const SenseEntry& e : kSenseTable)
      if (e.condition == condition) {
        code = e.code;
        break;
      }
  }
  const BYTE key = m_SenseData[2] & 0x0F;
  // From here on the key outranks the condition, even one found in the table: condition 0x8004
  // with key 5 becomes 159 and is then no longer treated as the end of a page.
  if (key == 5 || key == 0x0B) code = 159;
  if (key == 2) code = 101;
  // Has to stay last: 0x45 has the low nibble 5, so the key test above has already set 159, which
  // this replaces by 158.
  if (m_SenseData[2] == 0x45) code = 158;
  return code;
}

BOOL KRMFP_Driver_byDocScanner::SetReadCmd(BYTE dataType, BYTE* data, DWORD length, BYTE byte3, WORD qualifier,
                                           BYTE flags) {
  if (length > kMaxTransfer)
    KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::SetReadCmd(dwLength > 0xFFFFFF)");
  // The length is split over bytes 6, 8 and 9 while byte 7 stays 0: a length of 0x012345 travels
  // as 01 00 23 45. This is why anything above 24 bits is refused first.
  const BYTE cdb[10] = {DOCSCAN_READ,
                        flags,
                        dataType,
                        byte3,
                        static_cast<BYTE>(qualifier >> 8),
                        static_cast<BYTE>(qualifier),
                        static_cast<BYTE>(length >> 16),
                        0,
                        static_cast<BYTE>(length >> 8),
                        static_cast<BYTE>(length)};
  return DoIo(cdb, sizeof(cdb), data, length, 0);
}

BOOL KRMFP_Driver_byDocScanner::SetSendCmd(BYTE dataType, BYTE* data, DWORD length, BYTE byte3, WORD qualifier,
                                           BYTE flags) {
  if (length > kMaxTransfer)
    KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::SetSendCmd(dwLength > 0xFFFFFF)");
  const BYTE cdb[10] = {DOCSCAN_SEND,
                        flags,
                        dataType,
                        byte3,
                        static_cast<BYTE>(qualifier >> 8),
                        static_cast<BYTE>(qualifier),
                        static_cast<BYTE>(length >> 16),
                        0,
                        static_cast<BYTE>(length >> 8),
                        static_cast<BYTE>(length)};
  // Same command layout as the read, but the length is passed as the write size, so DoIo sends
  // `data` instead of filling it.
  return DoIo(cdb, sizeof(cdb), data, 0, length);
}

/* ----------------------------------------------------------------- helpers */

DWORD KRMFP_Driver_byDocScanner::BubbleSort(BYTE* values, DWORD n) {
  // An empty column yields 0 and so avoids the division by zero below; Calibrate gets here with no
  // samples when the device reports too few lines.
  if (n == 0 || !values) return 0;
  // Sorts the caller's array in place, so the original sample order is lost. Calibrate therefore
  // passes a copy of the column.
  std::sort(values, values + n);
  // With 16 samples, 2 are dropped at each end and the middle 12 are averaged. Below 8 samples k
  // is 0 and the result is the plain mean, rounded down.
  const DWORD k = n / 8;
  DWORD sum = 0;
  for (DWORD i = k; i < n - k; ++i) sum += values[i];
  return sum / (n - 2 * k);
}

// Turns three runs of n values into n triples: with n = 2, a0 a1 b0 b1 c0 c1 becomes a0 b0 c0 a1
// b1 c1. `bytes` counts bytes, not words, and a remainder too small for a full group of 6 x n
// bytes is left as it is.
void KRMFP_Driver_byDocScanner::PackWORD(const WORD* source, WORD* destination, DWORD bytes, DWORD n) {
  if (n == 0 || !source || !destination) return;
  const QWORD group = 3ull * n;
  const QWORD groups = bytes / (6ull * n);
  // Working from a copy lets source and destination be the same array, which is how Calibrate
  // calls it.
  std::vector<WORD> copy(source, source + groups * group);
  for (QWORD g = 0; g < groups; ++g)
    for (DWORD i = 0; i < n; ++i)
      for (DWORD k = 0; k < 3; ++k) destination[g * group + 3ull * i + k] = copy[g * group + k * n + i];
}

// Exact inverse of PackWORD for the same `bytes` and `n`: triples become three separate runs. It
// also copies first, so it may work in place.
void KRMFP_Driver_byDocScanner::UnpackWORD(const WORD* source, WORD* destination, DWORD bytes, DWORD n) {
  if (n == 0 || !source || !destination) return;
  const QWORD group = 3ull * n;
  const QWORD groups = bytes / (6ull * n);
  std::vector<WORD> copy(source, source + groups * group);
  for (QWORD g = 0; g < groups; ++g)
    for (DWORD i = 0; i < n; ++i)
      for (DWORD k = 0; k < 3; ++k) destination[g * group + k * n + i] = copy[g * group + 3ull * i + k];
}

/* ---------------------------------------------------------------- commands */

void KRMFP_Driver_byDocScanner::SendGeneralCommand(WORD, WORD, QWORD, BYTE*) {}
void KRMFP_Driver_byDocScanner::ResetDevice() {}
void KRMFP_Driver_byDocScanner::ReserveMFP() {}
void KRMFP_Driver_byDocScanner::ReleaseMFP() {}
void KRMFP_Driver_byDocScanner::SendFinish() {}
void KRMFP_Driver_byDocScanner::ReleasePCScanningMode() {}
void KRMFP_Driver_byDocScanner::SendNVMData(BYTE*, QWORD) {}
void KRMFP_Driver_byDocScanner::MFPSendFlashRAMparam(KRMFP_FlashRAMOpParam*) {}
void KRMFP_Driver_byDocScanner::MFPReadFlashRAMData(BYTE*, DWORD) {}

// Nothing is sent; restarting the counter makes the raw image dumps of a new session count from 0
// again.
void KRMFP_Driver_byDocScanner::SwitchToPCScanningMode() { m_dwDumpCounter = 0; }

void KRMFP_Driver_byDocScanner::TestUint() {
  const BYTE cdb[10] = {DOCSCAN_TEST_UNIT_READY};
  DoIo(cdb, sizeof(cdb), nullptr, 0, 0);
}

void KRMFP_Driver_byDocScanner::ReserveUint() {
  const BYTE cdb[10] = {DOCSCAN_RESERVE_UNIT};
  DoIo(cdb, sizeof(cdb), nullptr, 0, 0);
}

void KRMFP_Driver_byDocScanner::ReleaseUnit() {
  // Advanced before the command goes out, so the dump number moves on even if the release fails.
  ++m_dwDumpCounter;
  const BYTE cdb[10] = {DOCSCAN_RELEASE_UNIT};
  DoIo(cdb, sizeof(cdb), nullptr, 0, 0);
}

void KRMFP_Driver_byDocScanner::WithdrawAllPaperInADF() {
  // Same command code as ReleaseUnit, told apart by the 1 in byte 5. The dump counter is not
  // touched here.
  const BYTE cdb[10] = {DOCSCAN_RELEASE_UNIT, 0, 0, 0, 0, 1};
  DoIo(cdb, sizeof(cdb), nullptr, 0, 0);
}

void KRMFP_Driver_byDocScanner::Scan(WORD w) {
  // The name is built from the size stored by SendScanWindow, so the window has to be sent first;
  // without it the dumps are called "Raw0x0".
  snprintf(m_szDumpName, sizeof(m_szDumpName), "Raw%dx%d", static_cast<int>(m_dwWidth), static_cast<int>(m_dwLength));
  const BYTE cdb[10] = {DOCSCAN_SCAN, 0, 0, 0, 0, static_cast<BYTE>(w == 1 ? 0x40 : 0x80)};
  DoIo(cdb, sizeof(cdb), nullptr, 0, 0);
}

void KRMFP_Driver_byDocScanner::SendGammaTable(WORD channel, WORD* table) {
  if (!table) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::SendGammaTable(pGammaTable==NULL)");
  BYTE wire[512];
  DWORD size;
  // Inquiry byte 92 picks the entry width: these two models take 256 single bytes, keeping the low
  // byte of each entry, the others 256 big-endian words. The byte comes from m_Inquiry, which
  // ReadDeviceInformation fills, so that call must come before this one.
  if (m_Inquiry[92] == 0x80 || m_Inquiry[92] == 0x81) {
    for (int i = 0; i < 256; ++i) wire[i] = static_cast<BYTE>(table[i]);
    size = 256;
  } else {
    for (int i = 0; i < 256; ++i) PutBE16(wire + 2 * i, table[i]);
    size = 512;
  }
  // Channels are numbered from 1 by the caller and from 0 in the qualifier.
  SetSendCmd(DOCSCAN_DT_GAMMA, wire, size, 0, static_cast<WORD>(channel - 1), 0);
}

void KRMFP_Driver_byDocScanner::SendLightControl(BYTE value) {
  BYTE v = value;
  SetSendCmd(DOCSCAN_DT_LAMP, &v, 1, 0, 0, 0);
}

void KRMFP_Driver_byDocScanner::ReadImage(BYTE* data, QWORD size) {
  if (size == 0) return;
  if (size > kMaxTransfer)
    KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::ReadImage(qwDataSize > 0xFFFFFF)");
  // At the end of a page SetReadCmd returns FALSE and no dump is written; the caller learns of it
  // through the last warning status.
  if (SetReadCmd(DOCSCAN_DT_IMAGE, data, static_cast<DWORD>(size), 0, DOCSCAN_QUALIFIER, 0))
    Debug::SaveRawDataFile(data, size, m_szDumpName, m_dwDumpCounter);
}

void KRMFP_Driver_byDocScanner::ReadLightStatus(BYTE* status) {
  if (!status) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::ReadLightStatus(pStatus==NULL)");
  SetReadCmd(DOCSCAN_DT_LAMP, status, 1, 0, DOCSCAN_QUALIFIER, 0);
}

void KRMFP_Driver_byDocScanner::ReadMediaStatus(KRMFP_MediaStatus* status) {
  if (!status) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::ReadMediaStatus(pStatus==NULL)");
  memset(status, 0, sizeof(*status));
  const BYTE cdb[10] = {DOCSCAN_MEDIA_STATUS, 0, 0, 0, 1};
  // One byte is transferred, into the start of the structure; the remaining fields keep the zeros
  // set above.
  DoIo(cdb, sizeof(cdb), reinterpret_cast<BYTE*>(status), 1, 0);
}

void KRMFP_Driver_byDocScanner::MFPReadFlashRAMCount(DWORD* count) {
  if (!count) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::MFPReadFlashRAMCount(pCount==NULL)");
  *count = 1;
}

void KRMFP_Driver_byDocScanner::MFPReadFlashRAMInfoArray(KRMFP_FlashRAMInformation* info, DWORD) {
  if (!info) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::MFPReadFlashRAMInfoArray(pInfo==NULL)");
  // Fills one element whatever array size the caller names, in step with MFPReadFlashRAMCount,
  // which reports 1. The values are fixed and no command is sent.
  memset(info, 0, sizeof(*info));
  info->TotalSize = 250000;
  info->Flag = 3;
}

void KRMFP_Driver_byDocScanner::MFPWriteFlashRAMData(BYTE*, DWORD) {
  KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at KRMFP_Driver::MFPWriteFlashRAMData()");
}

/* --------------------------------------------------------------- synthesis */

void KRMFP_Driver_byDocScanner::Inquiry(BYTE* answer) {
  // Zeroing covers a short answer: capability bytes that the device does not deliver read as 0,
  // which means "absent" in the bit tests.
  memset(answer, 0, kInquirySize);
  BYTE cdb[10] = {DOCSCAN_INQUIRY, 0, 0, 0, 5};
  DoIo(cdb, sizeof(cdb), answer, 5, 0);
  // Byte 4 counts the bytes after the first 5, so an answer of 133 asks for 138. Anything larger
  // is held to 138, the size of the caller's array. The second request starts over and fetches the
  // first 5 bytes again.
  const DWORD length = std::min<DWORD>(5u + answer[4], kInquirySize);
  cdb[4] = static_cast<BYTE>(length);
  DoIo(cdb, sizeof(cdb), answer, length, 0);
}

void KRMFP_Driver_byDocScanner::ReadDeviceInformation(BYTE* data, WORD cls, QWORD size) {
  if (!data)
    KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::ReadDeviceInformation(pData==NULL)");
  BYTE q[kInquirySize];
  Inquiry(q);
  // Keeps the answer for later calls: SendGammaTable looks at byte 92, and the shading flag
  // decides whether SendScanWindow calibrates. This happens for a class 1 size query too.
  memcpy(m_Inquiry, q, sizeof(m_Inquiry));
  m_bShading = (q[50] & 0x10) != 0;

  BYTE area[1024];
  memset(area, 0, sizeof(area));
  StreamWriter s(area, sizeof(area));
  s.Text(1, 8, q + 8, 7);
  s.Text(2, 16, q + 16, 15);
  s.Text(3, 9, reinterpret_cast<const BYTE*>("KRFamily"), 8);
  s.Text(4, 10, reinterpret_cast<const BYTE*>("KRProject"), 9);
  s.Text(5, 5, q + 32, 4);
  const char* model = ModelDesignation(q[92]);
  const DWORD modelLength = static_cast<DWORD>(strlen(model));
  s.Text(6, modelLength + 1, reinterpret_cast<const BYTE*>(model), modelLength);
  s.U32s(7, 104, {150, 300, 600});
  s.U32s(8, 104, {150, 300, 600});

  std::vector<DWORD> sources;
  // The list grows with the inquiry bits, so its length varies: a byte 62 of 0x84 yields sources
  // 0, 2 and 3. With none of the bits set the record is written with an empty data field.
  if (q[62] & 0xA0) sources.push_back(0);
  if (q[62] & 0x60) sources.push_back(1);
  if (q[62] & 0x04) {
    sources.push_back(2);
    sources.push_back(3);
  }
  BYTE* p = s.Tag(9, static_cast<DWORD>(4 * sources.size()), 104);
  for (size_t i = 0; i < sources.size(); ++i) PutLE32(p + 4 * i, sources[i]);

  // Modes 1 to 3 are listed for each device; 4 and 5 depend on their inquiry bits.
  std::vector<DWORD> modes = {1, 2, 3};
  if (q[52] & 0x80) modes.push_back(4);
  if (q[36] & 0x70) modes.push_back(5);
  p = s.Tag(10, static_cast<DWORD>(4 * modes.size()), 104);
  for (size_t i = 0; i < modes.size(); ++i) PutLE32(p + 4 * i, modes[i]);

  s.U32s(11, 4, {16});
  s.U32s(12, 4, {16});
  s.U32s(13, 4, {32});
  s.U32s(14, 4, {1});
  s.U32s(16, 304, {150, BE16(q + 82), 1});
  s.U32s(17, 304, {150, BE16(q + 84), 1});
  s.U32s(18, 304, {150, BE16(q + 86), 1});
  s.U32s(19, 304, {150, BE16(q + 88), 1});
  s.U32s(20, 4, {0});
  *s.Tag(21, 1, 2) = (q[95] >> 6) & 1;
  s.U32s(22, 4, {BE16(q + 90)});

  CopyOut(data, cls, size, area, s.size());
}

void KRMFP_Driver_byDocScanner::ReadDeviceCapability(BYTE* data, WORD cls, QWORD size) {
  if (!data)
    KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::ReadDeviceCapability(pData==NULL)");
  // The size query is answered without contacting the device, since the bit field is 2 bytes long
  // for each model.
  if (cls == 1) {
    data[0] = 2;
    return;
  }
  if (size < 2) KRMFP_RAISE(1, "at KRMFP_Driver_byDocScanner::ReadDeviceCapability(qwDataSize < 2)");
  BYTE q[kInquirySize];
  Inquiry(q);
  // Bit n lives in byte n / 8 at position n % 8, so bit 9 is value 0x02 of the second byte. Both
  // bytes are cleared below before the first use.
  auto set = [data](int bit) { data[bit / 8] = static_cast<BYTE>(data[bit / 8] | (1u << (bit % 8))); };
  data[0] = data[1] = 0;
  set(1);
  if ((q[96] & 0x20) || (q[129] & 0x01)) set(2);
  set(4);
  if (q[129] & 0x80) set(5);
  if (q[95] & 0x02) set(6);
  if (q[96] & 0x01) set(7);
  if (q[51] & 0x40) set(8);
  if (q[94] & 0x10) set(9);
}

void KRMFP_Driver_byDocScanner::ReadNVRAM(BYTE* data, WORD cls, QWORD size) {
  if (!data) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::ReadNVRAM(pData==NULL)");
  BYTE b[kNVRAMSize];
  memset(b, 0, sizeof(b));
  // The block is fetched for class 1 too, since CopyOut reports the length of the finished stream.
  SetReadCmd(DOCSCAN_DT_NVRAM, b, sizeof(b), 0, DOCSCAN_QUALIFIER, 0);

  // The area is sized exactly: 95 bytes for the three text and byte records, 7 x 16 for the 32-bit
  // values and 13 x 14 for the 16-bit values make 389. A further record needs a larger
  // kNVMStreamSize, or Tag raises.
  BYTE area[kNVMStreamSize];
  StreamWriter s(area, sizeof(area));
  s.Text(0x10001, 25, b + 46, 24);
  s.Text(0x10002, 17, b + 102, 16);
  // Copied with memcpy rather than Text because these 16 bytes may contain zeros, at which Text
  // would stop.
  memcpy(s.Tag(0x10003, 17, 102), b + 86, 16);
  s.U32s(0x10004, 4, {BE32(b + 12)});
  s.U32s(0x10005, 4, {BE32(b + 4)});
  s.U32s(0x10006, 4, {BE32(b + 8)});
  s.U32s(0x10007, 4, {BE32(b + 0)});
  s.U32s(0x10008, 4, {BE32(b + 73)});
  s.U32s(0x10009, 4, {BE32(b + 77)});
  s.U32s(0x1000A, 4, {BE32(b + 81)});
  s.U16(0x1000B, 7, BE16(b + 16));
  s.U16(0x1000C, 7, BE16(b + 18));
  s.U16(0x1000D, 7, BE16(b + 20));
  s.U16(0x1000E, 7, BE16(b + 22));
  s.U16(0x1000F, 7, BE16(b + 24));
  s.U16(0x10010, 7, BE16(b + 26));
  s.U16(0x10011, 3, BE16(b + 70));
  s.U16(0x10012, 3, BE16(b + 32));
  s.U16(0x10013, 3, BE16(b + 28));
  s.U16(0x10014, 3, BE16(b + 30));
  s.U16(0x10015, 3, BE16(b + 38));
  s.U16(0x10016, 3, BE16(b + 34));
  s.U16(0x10017, 3, BE16(b + 36));
  CopyOut(data, cls, size, area, s.size());
}

/* ------------------------------------------------------ window and shading */

void KRMFP_Driver_byDocScanner::BuildWindowList(const KRMFP_ScanWindow* w, BYTE* list) {
  memset(list, 0, kWindowListSize);
  // The 8-byte header holds the length of the descriptor that follows it, 84 - 8 = 76.
  PutBE16(list + 6, kWindowListSize - 8);
  BYTE* d = list + 8;
  PutBE16(d + 2, w->XRes);
  PutBE16(d + 4, w->YRes);
  // Positions and sizes are converted from pixels to 1/1200 inch: 2550 pixels at 300 dpi become
  // 8.5 x 1200 = 10200. The division relies on SendScanWindow having refused a resolution of 0.
  PutBE32(d + 8, static_cast<DWORD>(static_cast<double>(w->XStart) / w->XRes * 1200));
  PutBE32(d + 12, static_cast<DWORD>(static_cast<double>(w->YStart) / w->YRes * 1200));
  PutBE32(d + 16, static_cast<DWORD>(static_cast<double>(w->Width) / w->XRes * 1200));
  PutBE32(d + 20, static_cast<DWORD>(static_cast<double>(w->Length) / w->YRes * 1200));
  d[24] = d[25] = d[26] = 128;
  const WORD mode = w->ImageMode;
  d[27] = mode == 0 ? 0 : mode <= 4 ? 2 : mode == 5 ? 5 : 0;
  d[28] = mode == 0 ? 1 : mode <= 5 ? 8 : 0;
  d[32] = 3;
  PutBE16(d + 38, w->MaxPaperLength & 0xFFFF);
  d[44] = 0xFF;
  d[45] = 0x22;
  static const BYTE kModeBits[6] = {0x00, 0x08, 0x10, 0x18, 0x30, 0x20};
  d[46] = static_cast<BYTE>((w->ImageSource >= 1 && w->ImageSource <= 3 ? 0xC0 : 0x40) |
                            (mode <= 5 ? kModeBits[mode] : 0));
  d[47] = 0xFF;

  if (mode == 0)
    m_dwBytesPerLine = w->Width / 8;
  else if (mode <= 4)
    m_dwBytesPerLine = w->Width;
  else if (mode == 5)
    m_dwBytesPerLine = 3 * w->Width;
  // Source 3 announces twice the window length in lines, so a length of 3300 is sent as 6600.
  const DWORD lines = w->ImageSource == 3 ? 2 * w->Length : w->Length;
  PutBE16(d + 50, m_dwBytesPerLine & 0xFFFF);
  PutBE16(d + 52, lines & 0xFFFF);
  PutBE16(d + 56, 100);
  PutBE16(d + 58, 100);
  PutBE16(d + 60, 100);
  BYTE feeder = w->ImageSource == 2 ? 0x08 : 0;
  if (w->MaxPaperLength != 0 && !(w->ADFCapability & 0x2)) feeder |= 0x40;
  if (w->ADFCapability & 0x4) feeder |= 0x04;
  d[62] = feeder;
  // Upper parts of the two counts whose low 16 bits went to bytes 50 and 52: 70000 lines (0x11170)
  // are sent as 0x1170 there and 1 here.
  d[64] = static_cast<BYTE>(m_dwBytesPerLine >> 16);
  d[65] = static_cast<BYTE>(lines >> 16);
  d[67] = w->PagesPerJob;
}

void KRMFP_Driver_byDocScanner::SendScanWindow(KRMFP_ScanWindow* window) {
  if (!window) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::SendScanWindow(pScanWindow==NULL)");
  /* The window travels in 1/1200 inch: a resolution of 0 has no such size. */
  if (window->XRes == 0 || window->YRes == 0)
    KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at KRMFP_Driver_byDocScanner::SendScanWindow(XRes==0 || YRes==0)");
  // Kept for later steps: width and length name the dumps in Scan, and the image mode steers
  // Calibrate, so it must be set before the calibration below.
  m_dwWidth = window->Width;
  m_dwLength = window->Length;
  m_wImageMode = window->ImageMode;
  BYTE list[kWindowListSize];
  BuildWindowList(window, list);
  const BYTE cdb[10] = {DOCSCAN_SET_WINDOW, 0, 0, 0, 0, 0, 0, 0, 0, kWindowListSize};
  DoIo(cdb, sizeof(cdb), list, 0, kWindowListSize);
  if (m_bShading) Calibrate();
}

// Asks the device for its shading parameters, reads the reference lines, computes one table entry
// per column and sends the tables back in the layout the device wants. Any value other than 1 in
// byte 4 ends it with no table sent.
void KRMFP_Driver_byDocScanner::Calibrate() {
  BYTE block[kShadingBlockSize];
  memset(block, 0, sizeof(block));
  SetReadCmd(DOCSCAN_DT_SHADING_PARAMETER, block, sizeof(block), 0, DOCSCAN_QUALIFIER, 0);
  if (block[4] != 1) return;

  const DWORD P = BE16(block);
  const DWORD B = block[2];
  const DWORD lines = block[3];
  const BYTE F = block[5];
  const WORD mode = m_wImageMode;
  const bool colour = mode == 5 || (F & 0x08);
  // In colour each reference line holds three values per pixel, so there are 3 x P columns and the
  // line count is divided by three: P = 1000 and 24 lines give 3000 columns of 8 samples.
  const DWORD N = colour ? 3 * P : P;
  const DWORD L = colour ? lines / 3 : lines;
  const BYTE whiteType = colour ? DOCSCAN_DT_WHITE_COLOR : DOCSCAN_DT_WHITE_GRAY;
  if (P == 0) return;
  /* Reference size in 64 bits; it must fit the command's 24-bit length. */
  const QWORD S = static_cast<QWORD>(P) * B * lines;
  if (S > kMaxTransfer)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at KRMFP_Driver_byDocScanner::Calibrate(reference size > 0xFFFFFF)");
  /* The averages visit N x L samples; the work area holds them whatever the
   * block claims about the sample width. */
  std::vector<BYTE> reference(std::max<QWORD>(S, static_cast<QWORD>(N) * L), 0);
  std::vector<BYTE> column(L);
  auto average = [&](DWORD c) {
    // Samples of one column lie N bytes apart. They are gathered into `column`, which BubbleSort
    // may reorder without disturbing `reference`.
    for (DWORD k = 0; k < L; ++k) column[k] = reference[c + static_cast<size_t>(k) * N];
    return static_cast<BYTE>(BubbleSort(column.data(), L));
  };
  // Channel number 1 to 3 of a column. With bit 0x40 the channels lie one after another, P columns
  // each; without it they alternate from column to column.
  auto channel = [&](DWORD c) { return (F & 0x40) ? c / P + 1 : c % 3 + 1; };
  const DWORD grayIndex = (mode >= 1 && mode <= 3) ? mode - 1 : 0;

  const bool dark = (F & 0x04) != 0;
  std::vector<WORD> darkTable(N, 0), whiteTable(N, 0);
  if (dark) {
    SetReadCmd(DOCSCAN_DT_DARK, reference.data(), static_cast<DWORD>(S), 0, DOCSCAN_QUALIFIER, 0);
    for (DWORD c = 0; c < N; ++c) {
      DWORD value = average(c);
      DWORD offset;
      if (colour) {
        offset = BE16(block + 16 + 2 * (channel(c) - 1));
      } else {
        offset = (mode >= 1 && mode <= 3) ? BE16(block + 16 + 2 * grayIndex) : BE16(block + 26);
        // In gray the dark offset is held to 5, whatever the block says; colour uses the block's
        // value unchanged.
        offset = std::min<DWORD>(offset, 5);
      }
      // Stops at 0, as the table is unsigned: a mean of 12 with offset 5 gives 7, a mean of 3
      // gives 0.
      darkTable[c] = static_cast<WORD>(value > offset ? value - offset : 0);
    }
  }
  // The buffer still holds the dark lines; clearing it keeps a short white read from mixing them
  // into the averages.
  std::fill(reference.begin(), reference.end(), 0);
  SetReadCmd(whiteType, reference.data(), static_cast<DWORD>(S), 0, DOCSCAN_QUALIFIER, 0);
  // Adding 1 keeps the value from being 0 when no dark table is subtracted: means of 0 to 255
  // become 1 to 256.
  for (DWORD c = 0; c < N; ++c) whiteTable[c] = static_cast<WORD>(average(c) + 1);
  if (dark)
    for (DWORD c = 0; c < N; ++c) whiteTable[c] = static_cast<WORD>(whiteTable[c] - darkTable[c]);

  for (DWORD c = 0; c < N; ++c) {
    QWORD target;
    if (colour) {
      target = BE16(block + 10 + 2 * (channel(c) - 1));
    } else if (mode >= 1 && mode <= 3) {
      target = BE16(block + 10 + 2 * grayIndex);
    } else {
      target = BE16(block + 24);
      if (target >= 256) target = 240;
    }
    // 16384 stands for a gain of 1. Target 240 with white 200 gives 19660, about 1.2; with white
    // 50 it would be 78643 and is limited to 0xFFFF so that it fits a WORD. The product is formed
    // in 64 bits, and a white of 0 ends up at the lower limit.
    QWORD gain = whiteTable[c] ? target * 16384 / whiteTable[c] : 0;
    gain = std::clamp<QWORD>(gain, 0x4000, 0xFFFF);
    whiteTable[c] = static_cast<WORD>(gain);
  }

  if (colour) {
    const DWORD bytes = 2 * N;
    // The tables follow the layout of the reference lines (bit 0x40 set: channel after channel)
    // and are rearranged if the output layout (bit 0x10 set: interleaved) differs. If both agree
    // they stay as they are.
    if ((F & 0x40) && (F & 0x10)) {
      PackWORD(darkTable.data(), darkTable.data(), bytes, P);
      PackWORD(whiteTable.data(), whiteTable.data(), bytes, P);
    } else if (!(F & 0x40) && !(F & 0x10)) {
      UnpackWORD(darkTable.data(), darkTable.data(), bytes, P);
      UnpackWORD(whiteTable.data(), whiteTable.data(), bytes, P);
    }
  }

  // Sends `count` words from position `from`. The words are little-endian here, unlike the gamma
  // table, which SendGammaTable sends big-endian.
  auto send = [this](const std::vector<WORD>& table, DWORD from, DWORD count, WORD qualifier) {
    std::vector<BYTE> wire(2 * static_cast<size_t>(count));
    for (DWORD i = 0; i < count; ++i) PutLE16(wire.data() + 2 * i, table[from + i]);
    SetSendCmd(DOCSCAN_DT_SHADING_TABLE, wire.data(), 2 * count, 0, qualifier, 0);
  };
  const bool interleavedOut = (F & 0x11) == 0x10;
  if (colour) {
    if (dark) {
      if (interleavedOut) {
        send(darkTable, 0, 3 * P, 5);
      } else {
        // Separate channel tables each carry a qualifier of their own, 3 to 5 for dark and 0 to 2
        // for white. The interleaved form sends all three channels in one transfer under a single
        // qualifier.
        send(darkTable, 0, P, 3);
        send(darkTable, P, P, 4);
        send(darkTable, 2 * P, P, 5);
      }
    }
    if (interleavedOut) {
      send(whiteTable, 0, 3 * P, 18);
    } else {
      send(whiteTable, 0, P, 0);
      send(whiteTable, P, P, 1);
      send(whiteTable, 2 * P, P, 2);
    }
  } else {
    if (dark) send(darkTable, 0, P, 5);
    send(whiteTable, 0, P, interleavedOut ? 17 : 2);
  }
}
