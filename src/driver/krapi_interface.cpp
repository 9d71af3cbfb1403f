/*
 * krapi_interface.cpp - default status read-out and the status translation
 *
 *   KRAPI_Driver_Interface::GetScannerStatus, GetScannerStatusEx
 *   KRAPI_Driver_Interface::KRMFP2KRAPI_dwErrorCode, KRMFP2KRAPI_byErrorCode
 *
 * Internal codes are the driver's own and the device's statuses; the
 * application reads a dword code and a byte code. Codes not in the table are
 * a general failure (2999, 123).
 */
#include "driver/krapi_interface.h"

#include "driver/debug.h"

namespace {
// One row maps an internal code to the pair the application reads.
struct Translation {
  DWORD internal;
  DWORD dword; /* 0xFFFFFFFF: the same as the internal code */
  BYTE byte;
};
// Marks rows whose dword code equals the internal code: 2010 stays 2010 with byte 159, while 2027
// becomes 2005 with byte 151. The marker must never be a real application code, since it would be
// replaced by the internal one.
constexpr DWORD kSame = 0xFFFFFFFFu;
const Translation kTable[] = {
    {0, 0, 0},          {1, 0, 0},          {2, 3101, 187},     {3, 2022, 184},     {4, 2009, 164},
    {2000, kSame, 150}, {2001, kSame, 162}, {2002, kSame, 123}, {2003, kSame, 123}, {2004, kSame, 155},
    {2005, kSame, 151}, {2006, kSame, 152}, {2007, kSame, 178}, {2008, kSame, 179}, {2010, kSame, 159},
    {2011, kSame, 174}, {2012, kSame, 4},   {2013, kSame, 103}, {2014, kSame, 104}, {2015, kSame, 105},
    {2016, kSame, 107}, {2017, kSame, 108}, {2018, kSame, 128}, {2019, kSame, 129}, {2020, kSame, 7},
    {2021, kSame, 176}, {2023, kSame, 250}, {2024, kSame, 123}, {2025, kSame, 123}, {2026, kSame, 123},
    {2027, 2005, 151},  {2999, kSame, 123}, {3001, kSame, 189}, {3002, kSame, 190}, {3003, kSame, 191},
    {3004, kSame, 192}, {3005, kSame, 193}, {3006, kSame, 194}, {3007, kSame, 195}, {3008, kSame, 188},
    {3009, kSame, 123}, {3010, kSame, 123}, {3011, kSame, 123},
};

// Linear scan, so row order is free, but with a duplicate internal code only the first row would
// count. The returned pointer refers to the static table and stays valid.
const Translation* Find(DWORD code) {
  for (const Translation& t : kTable)
    if (t.internal == code) return &t;
  return nullptr;
}
}  // namespace

// Translate a code once only. Internal 4 gives 2009, but 2009 has no row of its own, so a second
// pass would turn it into 2999.
DWORD KRAPI_Driver_Interface::KRMFP2KRAPI_dwErrorCode(DWORD code) {
  const Translation* t = Find(code);
  if (!t) return 2999;
  return t->dword == kSame ? code : t->dword;
}

// Internal codes 0 and 1 both give byte 0. Several different codes share 123, so the byte cannot
// be mapped back.
BYTE KRAPI_Driver_Interface::KRMFP2KRAPI_byErrorCode(DWORD code) {
  const Translation* t = Find(code);
  return t ? t->byte : 123;
}

BOOL KRAPI_Driver_Interface::GetScannerStatus(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, LPBYTE ErrorCode) {
  Debug::LogToFile(
      "bool KRAPI_Driver_Interface::GetScannerStatus(LPBYTE PPAddress<0x%x>, LPBYTE PPType<0x%x>, LPBYTE "
      "ScanMode<0x%x>, LPBYTE ErrorCode<0x%x>)",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(PPAddress)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(PPType)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(ScanMode)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(ErrorCode)));
  // Copied first because the field is cleared below and the log still needs the value.
  BYTE code = m_byErrorCode;
  if (ErrorCode) *ErrorCode = code;
  // Reading consumes the code, even when ErrorCode is null. The dword code is left pending for
  // GetScannerStatusEx.
  m_byErrorCode = 0;
  Debug::LogToFile("*ErrorCode<%u>", code);
  Debug::LogToFile("ret<%s>", "true");
  return TRUE;
}

BOOL KRAPI_Driver_Interface::GetScannerStatusEx(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, long* ErrorCode) {
  Debug::LogToFile(
      "bool KRAPI_Driver_Interface::GetScannerStatusEx(LPBYTE PPAddress<0x%x>, LPBYTE PPType<0x%x>, LPBYTE "
      "ScanMode<0x%x>, long *ErrorCode<0x%x>)",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(PPAddress)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(PPType)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(ScanMode)),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(ErrorCode)));
  DWORD code = m_dwErrorCode;
  if (ErrorCode) *ErrorCode = static_cast<long>(code);
  // Clears the dword code only; a pending byte code survives until GetScannerStatus is called.
  m_dwErrorCode = 0;
  Debug::LogToFile("*ErrorCode<%u>", code);
  Debug::LogToFile("ret<%s>", "true");
  return TRUE;
}
