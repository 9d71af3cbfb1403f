/*
 * qt5820_scanjob.cpp - the scan job and image reading
 *
 *   Job            CQT5820::StartScanJob, StartScan, StopScan, EndScanJob
 *   Reading        ReadScan, ReadScanEx, _ReadScanEx, RefillDriverBuffer, ConvertIntoApp
 *   Helpers        GetImageFromScanner, PackInterlace, DiscardRightPixel, EOPPadding,
 *                  PackBYTE, PackWORD, FreeJobBuffers
 *
 * The device is read in chunks of DRIVER_BUFFER_SIZE (whole line pairs, just
 * under 1 MiB) whatever the application asks for. An interlaced duplex sheet
 * arrives as alternating front and rear lines: the front goes out at once, the
 * rear is kept and handed out as the next page without device traffic. Only
 * bytes the device really sent count as image data; when a page ends early
 * the application's buffer is padded, never filled with stale bytes. A device
 * read that fails ends the page for the application: every later request of
 * that page fails with the same code until StopScan. Sizes of a page are
 * computed in 64 bits and refused when they do not fit.
 */
#include <cstring>
#include <new>
#include <vector>

#include "driver/bitstream.h"
#include "driver/debug.h"
#include "driver/qt5820.h"
#include "driver/swconvert.h"

namespace {
// Being [[noreturn]], this lets a switch default end in Raise while variables such as black or v
// stay unset on that path.
[[noreturn]] void Raise(DWORD code, const char* text) { KRMFP_RAISE(code, text); }
}  // namespace

// Each pointer is nulled after its delete, so a second call does no harm. StartScanJob calls this
// before it allocates, and EndScanJob on each way out of a job, including after a start that
// failed half way. The recorded rear size goes back to 0 together with the buffer it describes.
void CQT5820::FreeJobBuffers() {
  delete[] m_pDriverBuffer;
  m_pDriverBuffer = nullptr;
  delete[] m_pConvertBuffer;
  m_pConvertBuffer = nullptr;
  delete[] m_pReadBuffer;
  m_pReadBuffer = nullptr;
  delete[] m_pRearBuffer;
  m_pRearBuffer = nullptr;
  m_qwRearBufferSize = 0;
}

// Copies the codes SetCodes has just stored, so it has to come after SetCodes. StopScan looks at
// the copy to decide that a page error also ends the job.
void CQT5820::StoreJobError() {
  m_dwErrorCodeDuringScanJob = m_dwErrorCode;
  m_byErrorCodeDuringScanJob = m_byErrorCode;
}

// Works out the line sizes, allocates the buffers, picks the padding colour and only then takes
// hold of the device, so a bad window is refused before any device traffic. Every step that must
// be undone sets its own flag once it has succeeded. A failure anywhere goes through EndScanJob,
// which undoes just what the flags show. With bSkip nothing is touched.
BOOL CQT5820::StartScanJob(bool bSkip) {
  if (bSkip) return TRUE;
  blEndJob = false;
  if (!Lock()) return FALSE;
  m_bAppDoCancel = false;
  m_bNeedWithdrawAllPaperInADF = false;
  // Set before the first step that can fail; the EndScanJob call in the catch block clears it
  // again.
  m_bJobStarted = true;
  m_dwScanningPageNo = 0;
  m_dwErrorCodeDuringScanJob = 0;
  m_byErrorCodeDuringScanJob = 0;
  DWORD code = QUOX_SUCCESS;
  try {
    if (!m_pKRMFP_Driver) Raise(QUOX_GENERAL_FAILURE, "at CQT5820::StartScanJob( void )\nm_pKRMFP_Driver==NULL");
    // Depth of what the device sends, not of what the application gets: 1 bit for mode 0, 24 for
    // mode 5 and 8 for the single channel modes.
    switch (m_KRMFP_ScanWindow.ImageMode) {
      case 0:
        m_dwDriverBitsPerPixel = 1;
        break;
      case 5:
        m_dwDriverBitsPerPixel = 24;
        break;
      case 1:
      case 2:
      case 3:
      case 4:
        m_dwDriverBitsPerPixel = 8;
        break;
      default:
        Raise(QUOX_INVALID_ARGUMENT, "at CQT5820::StartScanJob( void )\nswitch(m_KRMFP_ScanWindow.ImageMode){default:}");
    }
    // The product is formed in 64 bits before the division. A colour window of 2552 pixels gives
    // 24 * 2552 / 8 = 7656 bytes, and the same width in line art gives 319.
    QWORD driverLine = static_cast<QWORD>(m_dwDriverBitsPerPixel) * m_KRMFP_ScanWindow.Width / 8;
    QWORD appLine = static_cast<QWORD>(m_ScanParameter.PixelNum) * m_ScanParameter.BitsPerPixel / 8;
    /* Lines of no byte, or so long that a page cannot be counted, are refused. */
    if (driverLine == 0 || appLine == 0 || driverLine > 0x7FFFFFFFull / 2 || appLine > 0xFFFFFFFFull)
      Raise(QUOX_INVALID_ARGUMENT, "at CQT5820::StartScanJob( void )\nm_dwDriverBytesPerLine or m_dwAppBytesPerLine out of range");
    m_dwDriverBytesPerLine = static_cast<DWORD>(driverLine);
    m_dwAppBytesPerLine = static_cast<DWORD>(appLine);
    Debug::LogToFile("  m_dwAppBytesPerLine=%d,m_dwDriverBytesPerLine=%d", m_dwAppBytesPerLine, m_dwDriverBytesPerLine);
    Debug::LogToFile("  m_ScanParameter.PixelNum=%d,m_ScanParameter.BitsPerPixel=%d", m_ScanParameter.PixelNum,
                     m_ScanParameter.BitsPerPixel);
    Debug::LogToFile("  m_KRMFP_ScanWindow.Width=%d,m_dwDriverBitsPerPixel=%d", m_KRMFP_ScanWindow.Width,
                     m_dwDriverBitsPerPixel);
    // Cannot overflow, because a line was limited above to half of 0x7FFFFFFF. The buffer size is
    // rounded down to whole pairs so that a duplex read does not split a front line from its rear
    // line. With 7656 byte lines a pair is 15312 bytes, and a rough size of 1048576 would give 68
    // pairs, or 1041216 bytes.
    DWORD dw2line = 2 * m_dwDriverBytesPerLine;
    /* At least one line pair, also when a pair is longer than the rough size. */
    DRIVER_BUFFER_SIZE = dw2line > ROUGH_BUFFER_SIZE ? dw2line : ROUGH_BUFFER_SIZE / dw2line * dw2line;
    Debug::LogToFile("  dw2line(%d)=m_dwDriverBytesPerLine(%d)*2", dw2line, m_dwDriverBytesPerLine);
    Debug::LogToFile("  DRIVER_BUFFER_SIZE(%d)=ROUGH_BUFFER_SIZE(%d)/dw2line(%d)*dw2line(%d)", DRIVER_BUFFER_SIZE,
                     ROUGH_BUFFER_SIZE, dw2line, dw2line);
    // Must come before the allocations, which overwrite the pointers and would leak buffers still
    // held from before.
    FreeJobBuffers();
    // The nothrow form returns null, so the single check below can raise it as a KRMFP_Error, the
    // only type the catch block handles.
    m_pDriverBuffer = new (std::nothrow) BYTE[DRIVER_BUFFER_SIZE];
    // Twice the size, because one refill fetches up to DRIVER_BUFFER_SIZE bytes for the front and
    // as many for the rear.
    if (m_bInterlaceDuplex) m_pReadBuffer = new (std::nothrow) BYTE[2ull * DRIVER_BUFFER_SIZE];
    // Two halves: the lower holds the previous chunk and the upper the current one. The trailing
    // parentheses zero the memory, so the lower half is defined when the first chunk of the job is
    // converted.
    if (m_bSoftwareConvert) m_pConvertBuffer = new (std::nothrow) BYTE[2ull * DRIVER_BUFFER_SIZE]();
    if (!m_pDriverBuffer || (m_bInterlaceDuplex && !m_pReadBuffer) || (m_bSoftwareConvert && !m_pConvertBuffer))
      Raise(QUOX_OUT_OF_MEMORY, "at CQT5820::StartScanJob( void )\nnew BYTE[DRIVER_BUFFER_SIZE]==NULL");

    // Whether missing lines are padded dark or light. The flatbed and the feeder have separate
    // capability bits, and without a bit stream the answer is light.
    bool black;
    switch (m_KRMFP_ScanWindow.ImageSource) {
      case 0:
        black = m_pKRMFP_BitStream && m_pKRMFP_BitStream->CheckBit(SUPPORT_FLATBED_BLACK_PAD_BIT);
        break;
      case 1:
      case 2:
      case 3:
        black = m_pKRMFP_BitStream && m_pKRMFP_BitStream->CheckBit(SUPPORT_FEEDER_BLACK_PAD_BIT);
        break;
      default:
        Raise(QUOX_GENERAL_FAILURE, "at CQT5820::StartScanJob( void )\nswitch(m_KRMFP_ScanWindow.ImageSource){default:}");
    }
    // The pad level is looked up in the same gamma tables that are used for the scan, so a changed
    // tone curve also changes the padding. Tables 1, 2 and 3 give the red, green and blue pad
    // values.
    const int entry = black ? 0 : 220;
    m_byPaddingR = static_cast<BYTE>(m_GammaTable[1][entry] & 0xFF);
    m_byPaddingG = static_cast<BYTE>(m_GammaTable[2][entry] & 0xFF);
    m_byPaddingB = static_cast<BYTE>(m_GammaTable[3][entry] & 0xFF);

    // For the whole job the exchange lock is held here instead of being taken automatically. The
    // flag set after SeizeControl tells EndScanJob that there is something to release; automatic
    // locking is switched back on there.
    m_pKRMFP_Driver->SwitchAutoLockUnLock(false, nullptr);
    m_pUSBIOFile->SeizeControl();
    m_bJobHoldsExchangeLock = true;

    m_pKRMFP_Driver->SwitchToPCScanningMode();
    // Set only after the switch has succeeded, so EndScanJob does not release a mode that was
    // never entered.
    m_bPCScanningMode = true;
    if (m_pKRMFP_BitStream && m_pKRMFP_BitStream->CheckBit(SUPPORT_RAW_FORMAT_BIT)) {
      KRMFP_RawFormat format;
      memset(&format, 0, sizeof(format));
      m_pKRMFP_Driver->ReadRawFormat(&format);
    }
    m_pKRMFP_Driver->SendScanWindow(&m_KRMFP_ScanWindow);
    // Sent only when at least one of the four lengths is not zero.
    if (m_TuneScanSet.HeadLength || m_TuneScanSet.TailLength || m_TuneScanSet.LeftLength || m_TuneScanSet.RightLength) {
      Debug::LogToFile(
          "  m_TuneScanSet.HeadLength = %d,m_TuneScanSet.LeftLength = %d,m_TuneScanSet.RightLength = "
          "%d,m_TuneScanSet.TailLength = %d",
          m_TuneScanSet.HeadLength, m_TuneScanSet.LeftLength, m_TuneScanSet.RightLength, m_TuneScanSet.TailLength);
      m_pKRMFP_Driver->SendTuneScanLength(&m_TuneScanSet);
    }
    // Colour needs the three channel tables 1 to 3. Any other mode sends one table, chosen by the
    // colour filter.
    if (m_KRMFP_ScanWindow.ImageMode == 5) {
      for (WORD c = 1; c <= 3; ++c) m_pKRMFP_Driver->SendGammaTable(c, m_GammaTable[c]);
    } else {
      BYTE c = m_ScanParameter.ColorFilter;
      // Has to precede the use of c as an index into m_GammaTable, where this function uses tables
      // 0 to 3.
      if (c > 3) Raise(QUOX_INVALID_ARGUMENT, "at CQT5820::StartScanJob( void )\nColorFilter>3");
      // Without a filter, table 0 is built as the mean of the three channels. The sum is made in a
      // DWORD because three WORD values can add up to 196605, more than 16 bits hold.
      if (c == 0)
        for (int i = 0; i < 256; ++i)
          m_GammaTable[0][i] = static_cast<WORD>(
              (static_cast<DWORD>(m_GammaTable[1][i]) + m_GammaTable[2][i] + m_GammaTable[3][i]) / 3);
      m_pKRMFP_Driver->SendGammaTable(c, m_GammaTable[c]);
    }
  } catch (const KRMFP_Error& e) {
    // Kept in a local because EndScanJob sets the codes to its own result. They are set again from
    // here afterwards, so the caller sees why the start failed and not how the cleanup went.
    code = e.getErrorStatusCode();
    EndScanJob();
    ClearWarning();
    SetCodes(code);
    StoreJobError();
    Unlock();
    return FALSE;
  }
  ClearWarning();
  SetCodes(code);
  Unlock();
  return TRUE;
}

// Starts the job if none is open, then resets everything counted per page and tells the device to
// scan. m_dwScanningPageNo goes up before the reset, since its parity separates front pages (odd)
// from rear pages (even) in an interlaced duplex job.
BOOL CQT5820::StartScan() {
  if (!m_bJobStarted && !StartScanJob(false)) return FALSE;
  ++m_dwScanningPageNo;
  m_bDeviceEOP = false;
  m_bAppMeetEOP = false;
  m_bReadScanMeetEOP = false;
  m_dwPageReadFailure = 0;
  m_dwApp_TotalReadSize = 0;
  m_dwDriver_TotalReadSize = 0;
  m_dwDriverBufferBytes = 0;
  m_dwDriverBufferOffset = 0;
  // Only the read position of the rear buffer is reset for every page. Its fill level must survive
  // into the rear page and is cleared further down, when the next front page starts.
  m_qwRearRead = 0;
  snprintf(m_szPageDumpName, sizeof(m_szPageDumpName), "AP%dx%d", m_ScanParameter.PixelNum, m_ScanParameter.LineNum);
  // The rear lines were already collected while the front page was read, so no new scan command
  // may be sent. The region sizes of the front page stay in force.
  if (m_bInterlaceDuplex && (m_dwScanningPageNo % 2) == 0) {
    Debug::LogToFile("  duplex just return");
    return TRUE;
  }
  DWORD code = QUOX_SUCCESS;
  try {
    // When right pixels are discarded, _ReadScanEx is asked for device lines and ReadScanEx trims
    // them later. The region must then be counted in device bytes, or the last requests of the
    // page would be refused as too large.
    QWORD app = static_cast<QWORD>(m_ScanParameter.LineNum) * (m_bDiscardPixel ? m_dwDriverBytesPerLine : m_dwAppBytesPerLine);
    QWORD driver = static_cast<QWORD>(m_dwDriverBytesPerLine) * m_KRMFP_ScanWindow.Length;
    if (app > 0xFFFFFFFFull || driver > 0xFFFFFFFFull)
      Raise(QUOX_INVALID_ARGUMENT, "at CQT5820::StartScan( void )\nscan region larger than 4 GiB");
    m_dwAppScanRegionSize = static_cast<DWORD>(app);
    m_dwDriverScanRegionSize = static_cast<DWORD>(driver);
    Debug::LogToFile("m_dwAppScanRegionSize = %lu, m_dwDriverScanRegionSize = %lu",
                     static_cast<unsigned long>(m_dwAppScanRegionSize),
                     static_cast<unsigned long>(m_dwDriverScanRegionSize));
    // Allocated for the first page and reused for later sheets. The size stays right because
    // SetScanParameter changes nothing while a job is started. One whole device page is the most
    // the rear can need.
    if (m_bInterlaceDuplex && m_dwScanningPageNo == 1) {
      delete[] m_pRearBuffer;
      m_pRearBuffer = new (std::nothrow) BYTE[m_dwDriverScanRegionSize ? m_dwDriverScanRegionSize : 1];
      m_qwRearBufferSize = m_dwDriverScanRegionSize;
      if (!m_pRearBuffer) Raise(QUOX_OUT_OF_MEMORY, "at CQT5820::StartScan( void )\nnew BYTE[m_dwDriverScanRegionSize]==NULL");
    }
    m_qwRearFill = 0;
    m_pKRMFP_Driver->ReserveUint();
    // Set after the reservation has succeeded, so StopScan releases the unit only when it is held.
    m_bReserveUint_Started = true;
    // Both bits 0x8000 and 0x4000 must be set to pass 1; one of them alone passes 0.
    m_pKRMFP_Driver->Scan((m_ScanParameter.ExtScanParam & 0xC000) == 0xC000 ? 1 : 0);
  } catch (const KRMFP_Error& e) {
    // Read before StopScan, which stores codes of its own. The original failure is put back below.
    code = e.getErrorStatusCode();
    StopScan();
  }
  ClearWarning();
  SetCodes(code);
  if (code != QUOX_SUCCESS) {
    StoreJobError();
    return FALSE;
  }
  return TRUE;
}

// Reads up to size bytes in pieces of at most DRIVER_BUFFER_SIZE; a duplex refill asks for twice
// that and so needs up to two pieces. It stops when size is reached, on the end of page warning or
// on a short piece. *read is written at the end, so when ReadImage throws it is still 0.
void CQT5820::GetImageFromScanner(BYTE* buffer, QWORD size, QWORD* read, bool* endOfPage) {
  *read = 0;
  *endOfPage = false;
  QWORD done = 0;
  while (done < size) {
    QWORD piece = size - done;
    if (piece > DRIVER_BUFFER_SIZE) piece = DRIVER_BUFFER_SIZE;
    m_pKRMFP_Driver->ReadImage(buffer + done, piece);
    /* Only what the device really sent is image data. */
    QWORD got = m_pKRMFP_Driver->GetLastDataBytes();
    done += got;
    // Tested after the bytes were added, so data that arrives together with the end of page is
    // kept. The warning is turned into the flag and then reset, so it is not met again later.
    if (m_pKRMFP_Driver->getLastWarningStatus().StatusCode == QUOX_END_OF_PAGE) {
      *endOfPage = true;
      m_pKRMFP_Driver->resetLastWarningStatus();
      Debug::LogToFile("  _ReadScanEx.qwRealReadSize = %d", static_cast<int>(got));
      break;
    }
    if (got < piece) { /* the device has nothing more for this page */
      *endOfPage = true;
      break;
    }
  }
  *read = done;
}

// Splits alternating lines into two separate runs and returns the number of bytes at the end that
// made no whole pair. With 100 byte lines and 450 bytes it copies two lines to each side and
// returns 50. The buffers must not overlap, since memcpy is used.
QWORD CQT5820::PackInterlace(BYTE* source, BYTE* front, BYTE* rear, QWORD size, DWORD bytesPerBlock) {
  Debug::LogToFile("dwBytesPerBlock=%d,qwSize=%d,pFront=%d,pRear=%d", bytesPerBlock, static_cast<int>(size),
                   static_cast<int>(reinterpret_cast<uintptr_t>(front)),
                   static_cast<int>(reinterpret_cast<uintptr_t>(rear)));
  // Less than one pair: nothing is copied and the whole size is reported as left over.
  if (size <= 1 || bytesPerBlock == 0 || size < 2ull * bytesPerBlock) return size;
  QWORD pairs = size / (2ull * bytesPerBlock);
  for (QWORD i = 0; i < pairs; ++i) {
    memcpy(front, source, bytesPerBlock);
    memcpy(rear, source + bytesPerBlock, bytesPerBlock);
    source += 2ull * bytesPerBlock;
    front += bytesPerBlock;
    rear += bytesPerBlock;
  }
  return size - pairs * 2ull * bytesPerBlock;
}

// Keeps the first lineBytes of every line and skips the rest of sourceStep, so the output is
// packed without gaps. With a step of 1280 and lines of 1275 the last 5 bytes of each line are
// dropped. lineBytes must not exceed sourceStep.
void CQT5820::DiscardRightPixel(BYTE* source, BYTE* destination, DWORD lines, DWORD sourceStep, DWORD lineBytes) {
  for (DWORD i = 0; i < lines; ++i) {
    memcpy(destination, source, lineBytes);
    source += sourceStep;
    destination += lineBytes;
  }
}

// Fills the missing part of a page in the application's own pixel format with the colour chosen in
// StartScanJob. Other depths are left untouched, but SetScanParameter accepts only 1, 8 and 24
// bits.
void CQT5820::EOPPadding(void* start, DWORD size) {
  BYTE* p = static_cast<BYTE*>(start);
  switch (m_ScanParameter.BitsPerPixel) {
    case 1:
      // In line art a clear bit stands for light, so a pad value of 128 or more gives 0x00 and a
      // darker one 0xFF.
      memset(p, m_byPaddingG >= 128 ? 0x00 : 0xFF, size);
      break;
    case 8: {
      Debug::LogToFile("  m_KRMFP_ScanWindow.ImageMode=%u", m_KRMFP_ScanWindow.ImageMode);
      BYTE v;
      // A gray page takes the pad value of the channel that was scanned. Modes 2 and 4 share the
      // green value.
      switch (m_KRMFP_ScanWindow.ImageMode) {
        case 1:
          v = m_byPaddingR;
          break;
        case 2:
        case 4:
          v = m_byPaddingG;
          break;
        case 3:
          v = m_byPaddingB;
          break;
        default:
          Raise(QUOX_GENERAL_FAILURE,
                "at CQT5820::EOPPadding(void *pStart,DWORD dwPaddingSize)\n switch(m_KRMFP_ScanWindow.ImageMode){default}");
      }
      memset(p, v, size);
      break;
    }
    case 24:
      for (DWORD i = 0; i < size / 3; ++i) {
        p[3 * i] = m_byPaddingR;
        p[3 * i + 1] = m_byPaddingG;
        p[3 * i + 2] = m_byPaddingB;
      }
      break;
    default:
      break;
  }
}

// Turns each line from three colour planes into pixels, in place. With 2 pixels per line the
// samples 0 1 2 3 4 5 become 0 2 4 1 3 5. The copy is needed because writing would overwrite
// samples not yet read. An incomplete last line stays as it is.
void CQT5820::PackBYTE(BYTE* data, DWORD size, DWORD pixelsPerLine) {
  if (!data || pixelsPerLine == 0) return;
  const QWORD line = 3ull * pixelsPerLine;
  std::vector<BYTE> copy(data, data + size);
  for (QWORD at = 0; at + line <= size; at += line)
    for (DWORD i = 0; i < pixelsPerLine; ++i)
      for (int c = 0; c < 3; ++c) data[at + 3 * i + c] = copy[at + static_cast<QWORD>(c) * pixelsPerLine + i];
}

// The same reordering for 16 bit samples. size is in bytes while the indexes count samples, hence
// 6 bytes but 3 samples per pixel: 24 bytes at 2 pixels per line are 2 lines of 6 samples each.
void CQT5820::PackWORD(WORD* data, DWORD size, DWORD pixelsPerLine) {
  if (!data || pixelsPerLine == 0) return;
  const QWORD lines = size / (6ull * pixelsPerLine);
  const QWORD line = 3ull * pixelsPerLine; /* samples */
  std::vector<WORD> copy(data, data + lines * line);
  for (QWORD l = 0; l < lines; ++l)
    for (DWORD i = 0; i < pixelsPerLine; ++i)
      for (int c = 0; c < 3; ++c) data[l * line + 3 * i + c] = copy[l * line + static_cast<QWORD>(c) * pixelsPerLine + i];
}

// Brings the next chunk of the page into m_pDriverBuffer, from the device or, on a rear page, from
// memory. _ReadScanEx calls it only when the buffer is empty, which is why the offset can go back
// to 0 and the new bytes can be added to a count of 0.
void CQT5820::RefillDriverBuffer() {
  if (m_bDeviceEOP) {
    m_bAppMeetEOP = true;
    return;
  }
  QWORD size = DRIVER_BUFFER_SIZE;
  // What the page still lacks. A page of 300 lines with 136 lines to a buffer is fetched as 136,
  // 136 and 28 lines.
  QWORD left = m_dwDriverScanRegionSize - m_dwDriver_TotalReadSize;
  Debug::LogToFile("_ReadScanEx.m_dwDriverScanRegionSize(%d) - m_dwDriver_TotalReadSize(%d)=%d",
                   m_dwDriverScanRegionSize, m_dwDriver_TotalReadSize, static_cast<int>(left));
  if (size >= left) {
    size = left;
    // Set before the read takes place. It means that no further refill is due, not that the page
    // has been delivered: the bytes of this chunk are still handed out.
    m_bDeviceEOP = true;
  }
  Debug::LogToFile("  DRIVER_BUFFER_SIZE=%d", DRIVER_BUFFER_SIZE);
  Debug::LogToFile("  _ReadScanEx.qwReadSize=%d", static_cast<int>(size));
  QWORD bytesRead = 0;
  if (m_bInterlaceDuplex && (m_dwScanningPageNo % 2) == 0) {
    // The comparison keeps the unsigned difference from wrapping round.
    QWORD available = m_qwRearFill > m_qwRearRead ? m_qwRearFill - m_qwRearRead : 0;
    bytesRead = size < available ? size : available;
    if (bytesRead) memcpy(m_pDriverBuffer, m_pRearBuffer + m_qwRearRead, bytesRead);
    // The front page may have ended early, and then the rear has fewer lines than the window asks
    // for. Running dry here ends the rear page in the same way.
    if (available < size) m_bDeviceEOP = true;
    m_qwRearRead += bytesRead;
  } else if (size > 0) {
    bool endOfPage = false;
    if (m_bInterlaceDuplex) {
      QWORD got = 0;
      // size counts the bytes of one side, so twice as much is read to get the front and rear
      // lines of this chunk.
      GetImageFromScanner(m_pReadBuffer, 2 * size, &got, &endOfPage);
      /* The rear lines can never run past the rear buffer. */
      QWORD room = m_qwRearBufferSize - m_qwRearFill;
      // got covers both sides, so half of it is compared. With room for 1000 bytes and 2400
      // received, got is cut to 2000.
      if (got / 2 > room) got = 2 * room;
      PackInterlace(m_pReadBuffer, m_pDriverBuffer, m_pRearBuffer + m_qwRearFill, got, m_dwDriverBytesPerLine);
      // Bytes per side that PackInterlace really split; an unpaired rest is not counted. With 7656
      // byte lines and 40000 bytes received there are two pairs, so each side gets 15312 bytes.
      QWORD whole = got / (2ull * m_dwDriverBytesPerLine) * m_dwDriverBytesPerLine;
      bytesRead = whole;
      m_qwRearFill += whole;
    } else {
      GetImageFromScanner(m_pDriverBuffer, size, &bytesRead, &endOfPage);
    }
    if (endOfPage) m_bDeviceEOP = true;
  }
  if (bytesRead == 0) m_bDeviceEOP = true; /* nothing came: the page is over */
  if (m_bSoftwareConvert) {
    // The current chunk moves to the lower half and the new one takes the upper half, so the
    // converter has the lines before the chunk boundary as well. Both copies use the full buffer
    // size; how much of the new chunk counts is passed on separately as S_dwBufferBytes.
    memmove(m_pConvertBuffer, m_pConvertBuffer + DRIVER_BUFFER_SIZE, DRIVER_BUFFER_SIZE);
    memcpy(m_pConvertBuffer + DRIVER_BUFFER_SIZE, m_pDriverBuffer, DRIVER_BUFFER_SIZE);
  }
  Debug::SaveRawDataFile(m_pDriverBuffer, bytesRead, m_szPageDumpName, m_dwScanningPageNo);
  m_dwDriverBufferOffset = 0;
  m_dwDriver_TotalReadSize += static_cast<DWORD>(bytesRead);
  m_dwDriverBufferBytes += static_cast<DWORD>(bytesRead);
  Debug::LogToFile("  _ReadScanEx.m_dwDriver_TotalReadSize = %d, Driver_Buffer_Bytes = %d", m_dwDriver_TotalReadSize,
                   m_dwDriverBufferBytes);
}

// Describes the buffered device lines (S_ fields) and the application's buffer (T_ fields) to the
// converter, then books what it produced. It may be called several times for one request, each
// time continuing after *delivered bytes.
void CQT5820::ConvertIntoApp(IO_STATUS* s, DWORD* delivered) {
  SCALE_GRAYTOLINEART_PARAMETER p;
  memset(&p, 0, sizeof(p));
  p.S_dwPixelNum = m_KRMFP_ScanWindow.Width;
  p.S_dwLineNum = m_KRMFP_ScanWindow.Length;
  switch (m_KRMFP_ScanWindow.ImageMode) {
    case 1:
    case 2:
    case 3:
    case 4:
      p.S_wImageMode = 1;
      break;
    case 5:
      p.S_wImageMode = 2;
      break;
    default:
      Raise(QUOX_GENERAL_FAILURE, "at CQT5820::_ReadScanEx( IO_STATUS *pIO_Status )\n switch(m_KRMFP_ScanWindow.ImageMode)==>default:)");
  }
  p.S_pbyBuffer = m_pConvertBuffer;
  p.S_dwBufferSize = DRIVER_BUFFER_SIZE;
  p.S_dwBufferBytes = m_dwDriverBufferBytes;
  p.S_iBaseLine = static_cast<int32_t>((m_dwDriver_TotalReadSize - m_dwDriverBufferBytes) / m_dwDriverBytesPerLine);
  p.T_dwPixelNum = m_ScanParameter.PixelNum;
  p.T_dwLineNum = m_ScanParameter.LineNum;
  switch (m_ScanParameter.ScanMode) {
    case 0:
      p.T_wImageMode = 0;
      break;
    case 2:
      p.T_wImageMode = 1;
      break;
    case 4:
      p.T_wImageMode = 2;
      break;
    case 1:
      // Pattern numbers from 1 to HalftoneNum select mode 3 and higher ones mode 4. With
      // HalftoneNum 4, pattern 4 gives 3 and pattern 5 gives 4. SetScanParameter has already
      // turned 0 into 1.
      p.T_wImageMode = (m_ScanParameter.HTPatternNo >= 1 && m_ScanParameter.HTPatternNo <= m_ScannerAbilityEx.HalftoneNum) ? 3 : 4;
      break;
    default:
      Raise(QUOX_GENERAL_FAILURE, "at CQT5820::_ReadScanEx (IO_STATUS *pIO_Status)switch(m_ScanParameter.ScanMode)==>default:)");
  }
  p.T_pbyBuffer = s->pBuffer;
  p.T_dwBufferSize = s->dwRequestedBytes;
  p.T_dwBufferBytes = *delivered;
  // Next line to produce, counted over the whole page. The division is exact as long as only whole
  // lines are delivered, which the check in _ReadScanEx asks for.
  p.T_iBaseLine = static_cast<int32_t>(m_dwApp_TotalReadSize / m_dwAppBytesPerLine);
  p.lXRate = m_lXRate;
  p.lYRate = m_lYRate;
  if (Debug::dwDebugLevel) {
    Debug::LogToFile("  ============AAAAAAAAA============");
    Debug::LogToFile("  p.lXRate = %d", static_cast<int>(p.lXRate));
    Debug::LogToFile("  p.lYRate = %d", static_cast<int>(p.lYRate));
    Debug::LogToFile("  p.S_dwPixelNum = %d", p.S_dwPixelNum);
    Debug::LogToFile("  p.S_dwLineNum = %d", p.S_dwLineNum);
    Debug::LogToFile("  p.S_wImageMode = %d", p.S_wImageMode);
    Debug::LogToFile("  p.S_dwBufferSize = %d", p.S_dwBufferSize);
    Debug::LogToFile("  p.S_dwBufferBytes = %d", p.S_dwBufferBytes);
    Debug::LogToFile("  p.S_iBaseLine = %d", p.S_iBaseLine);
    Debug::LogToFile("  p.T_dwPixelNum = %d", p.T_dwPixelNum);
    Debug::LogToFile("  p.T_dwLineNum = %d", p.T_dwLineNum);
    Debug::LogToFile("  p.T_wImageMode = %d", p.T_wImageMode);
    Debug::LogToFile("  p.T_dwBufferSize = %d", p.T_dwBufferSize);
    Debug::LogToFile("  p.T_dwBufferBytes = %d", p.T_dwBufferBytes);
    Debug::LogToFile("  p.T_iBaseLine = %d", p.T_iBaseLine);
    Debug::LogToFile("  ============AAAAAAAAA============");
  }
  DWORD transferred = 0, error = 0;
  bool needMore = false;
  // A converter that fails without a code is reported as a general failure, since raising 0 would
  // look like success.
  if (!ScaleGrayToLineartCopy(&p, &transferred, &needMore, &error))
    Raise(error ? error : QUOX_GENERAL_FAILURE, "at CQT5820::_ReadScanEx call ScaleGrayToLineartCopy");
  *delivered += transferred;
  m_dwApp_TotalReadSize += transferred;
  // Emptying the count is what makes the loop in _ReadScanEx refill. If the converter neither
  // wants more nor wrote anything, the page has to be closed here, or the loop would call it again
  // with the same input for ever.
  if (needMore) {
    m_dwDriverBufferBytes = 0;
  } else if (transferred == 0) {
    /* Nothing more can come of this page. */
    m_bDeviceEOP = true;
    m_dwDriverBufferBytes = 0;
  }
  Debug::LogToFile("_ReadScanEx.dwTransferBytes = %d,m_dwApp_TotalReadSize=%d ", transferred, m_dwApp_TotalReadSize);
}

// Hands out the buffered chunk and refills it whenever it is empty, until the request is met or
// the page ends. A short count with TRUE means the end of the page. On failure the effective
// counts of the caller's structure are not written.
BOOL CQT5820::_ReadScanEx(IO_STATUS* s) {
  if (Debug::dwDebugLevel && m_dwAppBytesPerLine) {
    Debug::LogToFile("m_dwApp_TotalReadSize=%d, pIO_Status->dwRequestedBytes=%d, m_dwAppBytesPerLine=%d",
                     m_dwApp_TotalReadSize, s->dwRequestedBytes, m_dwAppBytesPerLine);
    int start = static_cast<int>(m_dwApp_TotalReadSize / m_dwAppBytesPerLine);
    int end = static_cast<int>((static_cast<QWORD>(m_dwApp_TotalReadSize) + s->dwRequestedBytes) / m_dwAppBytesPerLine);
    int total = static_cast<int>(m_dwAppScanRegionSize / m_dwAppBytesPerLine);
    Debug::LogToFile("iAppStartLine=%d, iAppEndLine=%d, iAppScanRegionLineNum=%d", start, end, total);
    Debug::LogToFile("_ReadScanEx.(%d->%d)/(%d) ----> (AppStartLine->AppEndLine)/(AppScanRegionLineNumber)", start,
                     end, total);
  }
  DWORD delivered = 0;
  // True only while RefillDriverBuffer runs, so the catch block can tell a failed refill, which
  // spoils the page, from a refused request, after which the application may ask again.
  bool refilling = false;
  try {
    if (!m_bJobStarted || !m_pDriverBuffer || m_dwAppBytesPerLine == 0)
      Raise(QUOX_GENERAL_FAILURE, "at CQT5820::ReadScanEx( IO_STATUS *pIO_Status )\n m_bJobStarted==false");
    /* After a failed device read the page's end flag and the device's place
     * in its stream no longer match what was delivered: a later request would
     * pass padding or shifted lines off as the page. */
    if (m_dwPageReadFailure != QUOX_SUCCESS)
      Raise(m_dwPageReadFailure, "at CQT5820::ReadScanEx( IO_STATUS *pIO_Status )\n m_dwPageReadFailure!=QUOX_SUCCESS");
    // A request may not reach past the page: with 290 of 300 lines delivered, at most 10 more can
    // be asked for.
    if (s->dwRequestedBytes > m_dwAppScanRegionSize - m_dwApp_TotalReadSize)
      Raise(QUOX_GENERAL_FAILURE,
            "at CQT5820::ReadScanEx( IO_STATUS *pIO_Status )\n "
            "pIO_Status->dwRequestedBytes>(m_dwAppScanRegionSize-m_dwApp_TotalReadSize)");
    // The short read that met the end still succeeds; the next request is refused. ReadScan does
    // not come this far, because it answers with padding by itself.
    if (m_bAppMeetEOP)
      Raise(QUOX_GENERAL_FAILURE, "at CQT5820::ReadScanEx( IO_STATUS *pIO_Status )\n m_bAppMeetEOP==true)");
    /* The converter makes whole lines only. */
    if (m_bSoftwareConvert && s->dwRequestedBytes % m_dwAppBytesPerLine != 0)
      Raise(QUOX_INVALID_ARGUMENT,
            "at CQT5820::ReadScanEx( IO_STATUS *pIO_Status )\n pIO_Status->dwRequestedBytes%m_dwAppBytesPerLine!=0");
    while (delivered < s->dwRequestedBytes) {
      Debug::LogToFile("  _ReadScanEx.App_Buffer_Bytes=%d, APP_BUFFER_SIZE=%d, Driver_Buffer_Bytes=%d", delivered,
                       s->dwRequestedBytes, m_dwDriverBufferBytes);
      if (m_dwDriverBufferBytes == 0) {
        // The end of the page needs both conditions: the device has finished and the last chunk
        // has been used up.
        if (m_bDeviceEOP) {
          m_bAppMeetEOP = true;
          break;
        }
        refilling = true;
        RefillDriverBuffer();
        refilling = false;
        // Goes round again instead of copying at once, because the refill may have brought no
        // bytes and only set the end flag.
        continue;
      }
      if (!m_bSoftwareConvert) {
        DWORD n = s->dwRequestedBytes - delivered;
        // One application request may span several chunks, and one chunk may serve several
        // requests, so each copy takes the smaller of the two amounts.
        if (n > m_dwDriverBufferBytes) n = m_dwDriverBufferBytes;
        memcpy(s->pBuffer + delivered, m_pDriverBuffer + m_dwDriverBufferOffset, n);
        Debug::LogToFile("  _ReadScanEx. dwTransferBytes=%d ", n);
        m_dwDriverBufferOffset += n;
        delivered += n;
        m_dwApp_TotalReadSize += n;
        m_dwDriverBufferBytes -= n;
      } else {
        ConvertIntoApp(s, &delivered);
      }
    }
  } catch (const KRMFP_Error& e) {
    Debug::LogToFile("  _ReadScanEx.catch error = %u", e.getErrorStatusCode());
    // 0 in m_dwPageReadFailure means no failure, so an error without a code is stored as a general
    // one.
    if (refilling) m_dwPageReadFailure = e.getErrorStatusCode() ? e.getErrorStatusCode() : QUOX_GENERAL_FAILURE;
    ClearWarning();
    SetCodes(e.getErrorStatusCode());
    StoreJobError();
    Debug::LogToFile("_ReadScanEx.return FALSE!! errorcode = %d (%d)", m_dwErrorCode, m_byErrorCode);
    return FALSE;
  }
  s->dwEffectiveBytes = delivered;
  s->dwEffectiveLines = delivered / m_dwAppBytesPerLine;
  Debug::LogToFile("_ReadScanEx.pIO_Status->dwEffectiveBytes = %d", delivered);
  if (m_bAppMeetEOP)
    Debug::LogToFile("  _ReadScanEx.EOP Line=%u", m_dwApp_TotalReadSize / m_dwAppBytesPerLine - 1);
  ClearWarning();
  SetCodes(QUOX_SUCCESS);
  return TRUE;
}

// Trims device lines that are wider than the application's lines because of the pixel boundary.
// For application lines of 1275 bytes and device lines of 1280, a request of 12750 bytes is 10
// lines, so 12800 bytes are read and 5 are dropped from each line. Without discarding, the request
// goes straight through.
BOOL CQT5820::ReadScanEx(IO_STATUS* s) {
  Debug::LogToFile("m_bDiscardPixel=%d", m_bDiscardPixel ? 1 : 0);
  // A null buffer is accepted only when no bytes are asked for.
  if (!s || (!s->pBuffer && s->dwRequestedBytes != 0)) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  if (!m_bDiscardPixel || m_dwAppBytesPerLine == 0 || !m_bJobStarted) return _ReadScanEx(s);
  // Rounds down, so a trailing part of a line in the request is not served.
  DWORD lines = s->dwRequestedBytes / m_dwAppBytesPerLine;
  Debug::LogToFile("lineNum=%d, pIOStatus->dwRequestedBytes=%d, m_dwAppBytesPerLine=%d", lines, s->dwRequestedBytes,
                   m_dwAppBytesPerLine);
  QWORD inner = static_cast<QWORD>(lines) * m_dwDriverBytesPerLine;
  if (inner > 0xFFFFFFFFull) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  std::vector<BYTE> temp(inner ? inner : 1);
  IO_STATUS ios;
  memset(&ios, 0, sizeof(ios));
  ios.pBuffer = temp.data();
  ios.dwRequestedBytes = static_cast<DWORD>(inner);
  Debug::LogToFile("lineNum=%d, pm_dwDriverBytesPerLine=%d, \tpIOS->dwRequestedBytes=%d", lines, m_dwDriverBytesPerLine,
                   ios.dwRequestedBytes);
  // When this fails, dwEffectiveBytes is still 0 from the memset, so no lines are copied and both
  // effective counts come out as 0.
  BOOL ret = _ReadScanEx(&ios);
  DWORD done = ios.dwEffectiveBytes / m_dwDriverBytesPerLine;
  DiscardRightPixel(temp.data(), s->pBuffer, done, m_dwDriverBytesPerLine, m_dwAppBytesPerLine);
  s->dwEffectiveLines = done;
  s->dwEffectiveBytes = done * m_dwAppBytesPerLine;
  Debug::LogToFile("pIOStatus->dwEffectiveLines(%d) = pIOS->dwEffectiveBytes(%d) / m_dwDriverBytesPerLine(%d)", done,
                   ios.dwEffectiveBytes, m_dwDriverBytesPerLine);
  Debug::LogToFile("pIOStatus->dwEffectiveBytes(%d) = pIOStatus->dwEffectiveLines(%d) * m_dwAppBytesPerLine(%d)",
                   s->dwEffectiveBytes, done, m_dwAppBytesPerLine);
  return ret;
}

// Unlike ReadScanEx, a successful call fills the buffer completely, with padding after the end of
// the page. Once the end has been met, further calls get only padding and do not reach the device.
BOOL CQT5820::ReadScan(BYTE* pStatus, BYTE* pBuffer, DWORD Count) {
  Debug::LogToFile("  m_bReadScanMeetEOP<%s>,IOStatus.dwRequestedBytes=%d", m_bReadScanMeetEOP ? "true" : "false",
                   Count);
  if (!pBuffer && Count != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  // EOPPadding raises on an image mode it has no pad colour for, and that must not leave this
  // function as an exception.
  try {
    if (m_bReadScanMeetEOP) {
      EOPPadding(pBuffer, Count);
      return TRUE;
    }
    IO_STATUS ios;
    memset(&ios, 0, sizeof(ios));
    ios.pBuffer = pBuffer;
    ios.dwRequestedBytes = Count;
    BOOL ret = ReadScanEx(&ios);
    Debug::LogToFile("  IOStatus.dwEffectiveBytes=%d,IOStatus.dwRequestedBytes=%d", ios.dwEffectiveBytes,
                     ios.dwRequestedBytes);
    // Only a successful short read is padded. Of 65536 bytes asked for and 40000 delivered, the
    // last 25536 are filled. A failed read is passed on as a failure.
    if (ret && ios.dwEffectiveBytes < Count) {
      m_bReadScanMeetEOP = true;
      EOPPadding(pBuffer + ios.dwEffectiveBytes, Count - ios.dwEffectiveBytes);
      return TRUE;
    }
    return ret;
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    return FALSE;
  }
}

// Closes the page: cancels what the device has not yet sent, releases the unit and looks at the
// feeder. Then it decides whether the job goes on with another page or ends here.
BOOL CQT5820::StopScan() {
  DWORD code = QUOX_SUCCESS;
  BYTE adfStatus = 0;
  try {
    if (!m_pKRMFP_Driver) Raise(QUOX_GENERAL_FAILURE, "at CQT5820::StopScan( void )\nm_pKRMFP_Driver==NULL");
    if (!m_bAppDoCancel && !m_bDeviceEOP && m_dwDriverBytesPerLine != 0 && m_KRMFP_ScanWindow.Length != 0) {
      DWORD lines = m_dwDriver_TotalReadSize / m_dwDriverBytesPerLine;
      // Application bytes that the device lines read so far amount to. For 600 requested lines
      // from a 300 line window, 136 device lines stand for 272 application lines; if the
      // application took fewer, it stopped early and the scan is cancelled. With the device at its
      // end there is nothing to cancel.
      QWORD needed = static_cast<QWORD>(static_cast<double>(m_ScanParameter.LineNum) / m_KRMFP_ScanWindow.Length * lines) *
                     m_dwAppBytesPerLine;
      if (needed > m_dwApp_TotalReadSize) DoCancel();
    }
    Debug::LogToFile("  m_bReserveUint_Started1=%d", m_bReserveUint_Started ? 1 : 0);
    if (m_bReserveUint_Started) {
      // Cleared before the call, so a release that throws is not tried again by a later StopScan.
      m_bReserveUint_Started = false;
      m_pKRMFP_Driver->ReleaseUnit();
      Debug::LogToFile("  m_bReserveUint_Started2=%d", m_bReserveUint_Started ? 1 : 0);
    }
    // Only the feeder sources have a paper status. For the flatbed adfStatus stays 0, but the
    // flatbed is handled before that value is tested.
    if (m_KRMFP_ScanWindow.ImageSource >= 1 && m_KRMFP_ScanWindow.ImageSource <= 3) {
      KRMFP_MediaStatus media;
      memset(&media, 0, sizeof(media));
      m_pKRMFP_Driver->ReadMediaStatus(&media);
      adfStatus = media.byADFStatus;
    }
  } catch (const KRMFP_Error& e) {
    code = e.getErrorStatusCode();
  }
  GrayToHalftone(nullptr, 0, 0, 0, 0);
  GrayToErrDiffusion(nullptr, 0, 0, 0, 0);
  ClearWarning();
  SetCodes(code);
  if (code != QUOX_SUCCESS) {
    StoreJobError();
    // EndScanJob stores its own result, so the codes of this failure are saved and put back around
    // it.
    DWORD dw = m_dwErrorCode;
    BYTE by = m_byErrorCode;
    EndScanJob();
    m_dwErrorCode = dw;
    m_byErrorCode = by;
    return FALSE;
  }
  // The first matching rule below decides, so their order matters: an earlier error outranks the
  // source, and an empty feeder outranks a cancel, which then has no paper to withdraw.
  bool endJob = false;
  if (m_dwErrorCodeDuringScanJob != QUOX_SUCCESS) {
    Debug::LogToFile("  m_dwErrorCodeDuringScanJob!=QUOX_SUCCESS");
    endJob = true;
  } else if (m_KRMFP_ScanWindow.ImageSource == 0) {
    endJob = true;
  } else if ((adfStatus & 0x1) == 0 && m_KRMFP_ScanWindow.ImageSource <= 3) {
    // The feeder is empty after the last front page, but its rear page still waits in
    // m_pRearBuffer. Ending the job here would free that buffer and lose the page.
    if (m_bInterlaceDuplex && (m_dwScanningPageNo & 1)) {
      Debug::LogToFile("  m_bInterlaceDuplex && (m_dwScanningPageNo & 1)");
      return TRUE;
    }
    Debug::LogToFile("  (byADFStatus&0x1)==0");
    endJob = true;
  } else if (m_bAppDoCancel) {
    Debug::LogToFile("  m_bAppDoCancel==true");
    // Paper is still in the feeder, so EndScanJob is told to withdraw it.
    m_bNeedWithdrawAllPaperInADF = true;
    endJob = true;
  } else if (m_dwScanningPageNo == m_KRMFP_ScanWindow.PagesPerJob) {
    Debug::LogToFile("  m_dwScanningPageNo=%d,m_KRMFP_ScanWindow.PagesPerJob=%d", m_dwScanningPageNo,
                     m_KRMFP_ScanWindow.PagesPerJob);
    // Page numbers start at 1, so a PagesPerJob of 0 sets no limit once a page has been started.
    endJob = true;
  } else if ((m_ScanParameter.ExtScanParam & 0xC000) == 0xC000 &&
             m_dwScanningPageNo == (m_KRMFP_ScanWindow.ImageSource == 3 ? 2u : 1u)) {
    // With both top bits of ExtScanParam set, the job is a single sheet: one page, or two when
    // ImageSource is 3. The paper is withdrawn from here only if the device does not report
    // SUPPORT_WITHDRAW_PAPER_BIT.
    if (!(m_pKRMFP_BitStream && m_pKRMFP_BitStream->CheckBit(SUPPORT_WITHDRAW_PAPER_BIT))) {
      m_bNeedWithdrawAllPaperInADF = true;
      Debug::LogToFile("   m_bNeedWithdrawAllPaperInADF=true");
    }
    Debug::LogToFile("  else if");
    endJob = true;
  }
  // The job stays open, so the next StartScan continues with the next page number and the same
  // buffers.
  if (!endJob) return TRUE;
  Debug::LogToFile("  bExecStopScanJob==true");
  return EndScanJob();
}

// Undoes the job step by step. Each device step has its own try block, so one failure does not
// keep the lock or the buffers from being released. The first failure is the one reported. The
// flags make it usable after a start that got only part of the way.
BOOL CQT5820::EndScanJob() {
  m_bJobStarted = false;
  char description[256];
  memset(description, 0, sizeof(description));
  DWORD failure = QUOX_SUCCESS;
  if (m_pKRMFP_Driver) {
    // Withdrawing comes first, while the device is still in PC scanning mode and the job still
    // holds the lock.
    if (m_bNeedWithdrawAllPaperInADF) {
      try {
        m_pKRMFP_Driver->WithdrawAllPaperInADF();
      } catch (const KRMFP_Error& e) {
        failure = e.getErrorStatusCode();
        e.getErrorDescription(description);
      }
      ClearWarning();
    }
    if (m_bPCScanningMode) {
      m_bPCScanningMode = false;
      try {
        m_pKRMFP_Driver->ReleasePCScanningMode();
      } catch (const KRMFP_Error& e) {
        // Keeps an earlier withdraw error instead of replacing it with this one.
        if (failure == QUOX_SUCCESS) {
          failure = e.getErrorStatusCode();
          e.getErrorDescription(description);
        }
      }
      ClearWarning();
    }
    // Reached even when both steps above failed; otherwise the device would stay seized after the
    // job.
    if (m_bJobHoldsExchangeLock) {
      m_pUSBIOFile->ReleaseControl();
      m_bJobHoldsExchangeLock = false;
    }
    m_pKRMFP_Driver->SwitchAutoLockUnLock(true, nullptr);
  }
  m_bNeedWithdrawAllPaperInADF = false;
  FreeJobBuffers();
  SetCodes(failure);
  ClearWarning();
  m_dwScanningPageNo = 0;
  blEndJob = true;
  return m_dwErrorCode == 0 ? TRUE : FALSE;
}
