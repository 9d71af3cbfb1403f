/*
 * qt5820.cpp - the device object: life cycle, streams, abilities and device operations
 *
 *   Life cycle     CQT5820::CQT5820, ~CQT5820, InitializeDriver, InitializeScanner,
 *                  TerminateDriver
 *   Streams        GetDeviceInformation, GetDeviceCapability, LoadStreams
 *   Abilities      GetInternalAbility, GetInternalAbilityEx, GetScannerAbility(Ex)
 *   Status         GetScannerStatus, GetScannerStatusEx
 *   Device ops     ResetScanner, LampOn, LampOff, GetLightStatus, GetADFStatus,
 *                  SendFinishCmd, DoCalibration, DoCancel, SetGammaTable, TuneScanLength
 *
 * A stream size announced by the device is checked before anything is
 * allocated: 0 and sizes above KRMFP_MAX_STREAM_SIZE are refused.
 */
#include "driver/qt5820.h"

#include <cstring>
#include <memory>
#include <new>

#include "driver/abilities.h"
#include "driver/debug.h"
#include "driver/device_config.h"
#include "driver/swconvert.h"

// Runs the scanner's life cycle and its single device operations on top of the protocol object.
// The constructor looks for a known device, InitializeDriver builds the USB transport and the
// protocol object over it, and InitializeScanner tests the unit and reads the two streams from
// which the ability records are built. Operations such as LampOn and SendFinishCmd hold the device
// event, turn a thrown KRMFP_Error into status codes and clear the last warning. The application
// collects the codes through GetScannerStatus or GetScannerStatusEx.
bool blEndJob = true;

// Opens no device: it searches for a known scanner and records its IDs. A busy event or a missing
// scanner does not throw but leaves a status code.
CQT5820::CQT5820()
    : m_pKRMFP_Driver(nullptr),
      m_pUSBIOFile(nullptr),
      m_pDeviceEvent(nullptr),
      m_pKRMFP_TagStream(nullptr),
      m_pKRMFP_BitStream(nullptr),
      m_pFlashRAMInfo(nullptr),
      m_dwFlashRAMInfoCount(0),
      m_bSoftwareConvert(false),
      m_bDiscardPixel(false),
      m_bInterlaceDuplex(false),
      m_lXRate(1024),
      m_lYRate(1024),
      m_dwAppBytesPerLine(0),
      m_dwDriverBitsPerPixel(0),
      m_dwDriverBytesPerLine(0),
      m_byPaddingR(0),
      m_byPaddingG(0),
      m_byPaddingB(0),
      DRIVER_BUFFER_SIZE(0),
      m_pDriverBuffer(nullptr),
      m_pConvertBuffer(nullptr),
      m_pReadBuffer(nullptr),
      m_dwAppScanRegionSize(0),
      m_dwDriverScanRegionSize(0),
      m_dwApp_TotalReadSize(0),
      m_dwDriver_TotalReadSize(0),
      m_dwDriverBufferBytes(0),
      m_dwDriverBufferOffset(0),
      m_bDeviceEOP(false),
      m_bAppMeetEOP(false),
      m_bReadScanMeetEOP(false),
      m_dwPageReadFailure(0),
      m_bJobStarted(false),
      m_dwScanningPageNo(0),
      m_dwErrorCodeDuringScanJob(0),
      m_byErrorCodeDuringScanJob(0),
      m_dwInterlaceBlock(1),
      m_pRearBuffer(nullptr),
      m_qwRearBufferSize(0),
      m_qwRearFill(0),
      m_qwRearRead(0),
      m_bPCScanningMode(false),
      m_bReserveUint_Started(false),
      m_bAppDoCancel(false),
      m_bNeedWithdrawAllPaperInADF(false),
      m_bJobHoldsExchangeLock(false) {
  memset(&m_ScannerAbility, 0, sizeof(m_ScannerAbility));
  memset(&m_ScannerAbilityEx, 0, sizeof(m_ScannerAbilityEx));
  memset(&m_TuneScanSet, 0, sizeof(m_TuneScanSet));
  memset(&m_ScanParameter, 0, sizeof(m_ScanParameter));
  memset(&m_KRMFP_ScanWindow, 0, sizeof(m_KRMFP_ScanWindow));
  memset(&m_RawParameter, 0, sizeof(m_RawParameter));
  memset(&m_RawFormat, 0, sizeof(m_RawFormat));
  memset(m_szPageDumpName, 0, sizeof(m_szPageDumpName));
  for (int i = 0; i < 256; ++i) m_GammaTable[0][i] = static_cast<WORD>(i);
  for (int t = 1; t < 4; ++t) memcpy(m_GammaTable[t], m_GammaTable[0], sizeof(m_GammaTable[0]));

  m_pDeviceEvent = new Event("Global\\CQT5820Event");
  if (!m_pDeviceEvent->SeizeControl()) {
    SetCodes(QUOX_DRIVER_BUSY);
    return;
  }
  bool found = false;
  WORD vid = 0, pid = 0;
  // The entry with wPID 0 ends the table and must stay last. The first match wins, so table order
  // is the priority when several scanners are attached.
  for (int i = 0; DeviceConfigurationArray[i].wPID != 0; ++i) {
    Debug::LogToFile("  DeviceConfigurationArray[%d].wVID = %X, DeviceConfigurationArray[%d].wPID = %X", i,
                     DeviceConfigurationArray[i].wVID, i, DeviceConfigurationArray[i].wPID);
    if (USBIOFile::FindScanner(DeviceConfigurationArray[i].wVID, DeviceConfigurationArray[i].wPID)) {
      found = true;
      vid = DeviceConfigurationArray[i].wVID;
      pid = DeviceConfigurationArray[i].wPID;
      break;
    }
  }
  Debug::LogToFile("  bFound<%s> = USBIOFile::FindScanner (wVID<0x%hx>, wPID<0x%hx>);", found ? "true" : "false",
                   vid, pid);
  if (found) {
    m_wVID = vid;
    m_wPID = pid;
    m_bFound = 1;
  } else {
    SetCodes(QUOX_NO_SCANNER);
  }
  m_pDeviceEvent->ReleaseControl();
}

CQT5820::~CQT5820() {
  FreeJobBuffers();
  delete m_pKRMFP_Driver;
  delete m_pUSBIOFile;
  delete m_pKRMFP_TagStream;
  delete m_pKRMFP_BitStream;
  delete[] m_pFlashRAMInfo;
  delete m_pDeviceEvent;
}

// Sets QUOX_DRIVER_BUSY itself on failure, so callers just return FALSE. A missing event counts as
// busy, which is the state after TerminateDriver. Each success needs one Unlock on every path out.
bool CQT5820::Lock() {
  if (m_pDeviceEvent && m_pDeviceEvent->SeizeControl()) return true;
  SetCodes(QUOX_DRIVER_BUSY);
  return false;
}

void CQT5820::Unlock() {
  if (m_pDeviceEvent) m_pDeviceEvent->ReleaseControl();
}

void CQT5820::ClearWarning() {
  if (m_pKRMFP_Driver) m_pKRMFP_Driver->resetLastWarningStatus();
}

BOOL CQT5820::InitializeDriver() {
  if (!Lock()) return FALSE;
  DWORD code = QUOX_SUCCESS;
  // The protocol object goes before the transport because it holds a pointer to it.
  delete m_pKRMFP_Driver;
  m_pKRMFP_Driver = nullptr;
  delete m_pUSBIOFile;
  m_pUSBIOFile = nullptr;
  m_pUSBIOFile = new (std::nothrow) USBIOFile(m_wVID, m_wPID);
  Debug::LogToFile("  m_pUSBIOFile<0x%X> = new USBIOFile(m_wVID<0x%X>,m_wPID<0x%X>)",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pUSBIOFile)), m_wVID, m_wPID);
  if (m_pUSBIOFile) {
    m_pKRMFP_Driver = new (std::nothrow) KRMFP_Driver(m_pUSBIOFile);
    Debug::LogToFile("  m_pKRMFP_Driver<0x%X> = new KRMFP_Driver(m_pUSBIOFile<0x%X>)",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pKRMFP_Driver)),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pUSBIOFile)));
  }
  // Without a transport the protocol object is never built, so one code covers both failures. The
  // resets below still run, which leaves no stream or job state from an earlier session.
  if (!m_pUSBIOFile || !m_pKRMFP_Driver) code = QUOX_OUT_OF_MEMORY;
  m_bJobStarted = false;
  m_bSoftwareConvert = false;
  m_bPCScanningMode = false;
  m_bReserveUint_Started = false;
  delete m_pKRMFP_TagStream;
  m_pKRMFP_TagStream = nullptr;
  delete m_pKRMFP_BitStream;
  m_pKRMFP_BitStream = nullptr;
  FreeJobBuffers();
  ClearWarning();
  Unlock();
  SetCodes(code);
  return code == QUOX_SUCCESS ? TRUE : FALSE;
}

KRMFP_TagStream* CQT5820::GetDeviceInformation() {
  QWORD size = 0;
  // Class 1 delivers the stream's length as eight bytes, read straight into the QWORD and so
  // relying on a little-endian host; class 0 then delivers the stream itself. Because size starts
  // at 0, a read that delivers nothing is refused below.
  m_pKRMFP_Driver->ReadDeviceInformation(reinterpret_cast<BYTE*>(&size), 1, 8);
  if (size == 0 || size > KRMFP_MAX_STREAM_SIZE)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE,
                "at CQT5820::GetDeviceInformation()\nqwStreamSize==0 || qwStreamSize>KRMFP_MAX_STREAM_SIZE");
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]());
  if (!buffer) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::GetDeviceInformation()\nnew BYTE[qwStreamSize]==NULL");
  m_pKRMFP_Driver->ReadDeviceInformation(buffer.get(), 0, size);
  // The device may end a read early, so the delivered count must match the announced size: a
  // 400-byte stream that stops at 256 is rejected, not parsed with a zeroed tail.
  if (m_pKRMFP_Driver->GetLastDataBytes() != size)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at CQT5820::GetDeviceInformation()\nqwRealSize!=qwStreamSize");
  return new KRMFP_TagStream(buffer.get(), size);
}

KRMFP_BitStream* CQT5820::GetDeviceCapability() {
  QWORD size = 0;
  // Same two-step read as in GetDeviceInformation; here too the caller owns the returned object.
  m_pKRMFP_Driver->ReadDeviceCapability(reinterpret_cast<BYTE*>(&size), 1, 8);
  if (size == 0 || size > KRMFP_MAX_STREAM_SIZE)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE,
                "at CQT5820::GetDeviceCapability()\nqwStreamSize==0 || qwStreamSize>KRMFP_MAX_STREAM_SIZE");
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]());
  if (!buffer) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::GetDeviceCapability()\nnew BYTE[qwStreamSize]==NULL");
  m_pKRMFP_Driver->ReadDeviceCapability(buffer.get(), 0, size);
  if (m_pKRMFP_Driver->GetLastDataBytes() != size)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at CQT5820::GetDeviceCapability()\nqwRealSize!=qwStreamSize");
  return new KRMFP_BitStream(buffer.get(), size);
}

// Reads only what is missing, so calls cause no device traffic once both streams are there. If the
// capability read throws, the tag stream stays and a retry fetches just the other one.
void CQT5820::LoadStreams() {
  if (!m_pKRMFP_Driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820::LoadStreams()\nm_pKRMFP_Driver==NULL");
  if (!m_pKRMFP_TagStream) m_pKRMFP_TagStream = GetDeviceInformation();
  if (!m_pKRMFP_BitStream) m_pKRMFP_BitStream = GetDeviceCapability();
}

BOOL CQT5820::InitializeScanner() {
  if (!Lock()) return FALSE;
  BOOL ret = TRUE;
  try {
    if (!m_pKRMFP_Driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820::InitializeScanner()\nm_pKRMFP_Driver==NULL");
    m_pKRMFP_Driver->TestUint();
    LoadStreams();
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    ret = FALSE;
  }
  if (ret) {
    /* A missing tag leaves its status code, but the scanner is ready. */
    GetInternalAbility();
    // Both ability calls find the streams loaded and need no further transfer; their results do
    // not change ret.
    GetInternalAbilityEx();
  }
  Unlock();
  ClearWarning();
  return ret;
}

BOOL CQT5820::GetInternalAbility() {
  if (!m_bFound) return FALSE;
  try {
    LoadStreams();
    SCANNERABILITY a;
    memset(&a, 0, sizeof(a));
    BuildScannerAbility(m_pKRMFP_TagStream, &a);
    // The record is built in a local first, so a throw midway leaves the previous m_ScannerAbility
    // whole.
    m_ScannerAbility = a;
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    return FALSE;
  }
  return TRUE;
}

BOOL CQT5820::GetInternalAbilityEx() {
  if (!m_bFound) return FALSE;
  try {
    LoadStreams();
    SCANNERABILITYEX a;
    memset(&a, 0, sizeof(a));
    BuildScannerAbilityEx(m_pKRMFP_TagStream, m_pKRMFP_BitStream, &a);
    m_ScannerAbilityEx = a;
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    return FALSE;
  }
  SetCodes(QUOX_SUCCESS);
  return TRUE;
}

BOOL CQT5820::GetScannerAbility(LPSCANNERABILITY pAbility) {
  if (!pAbility) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  if (!Lock()) return FALSE;
  memcpy(pAbility, &m_ScannerAbility, sizeof(m_ScannerAbility));
  Unlock();
  return TRUE;
}

BOOL CQT5820::GetScannerAbilityEx(LPSCANNERABILITYEX pAbilityEx) {
  if (!pAbilityEx) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  if (!Lock()) return FALSE;
  memcpy(pAbilityEx, &m_ScannerAbilityEx, sizeof(m_ScannerAbilityEx));
  Unlock();
  return TRUE;
}

// Reads and clears: a second call gives 0 unless a new error came in between. Only m_byErrorCode
// is reset, so the value for GetScannerStatusEx stays pending. The code is cleared even when
// ErrorCode is null, and the other three outputs are not written.
BOOL CQT5820::GetScannerStatus(LPBYTE, LPBYTE, LPBYTE, LPBYTE ErrorCode) {
  BYTE code = m_byErrorCode;
  if (ErrorCode) *ErrorCode = code;
  m_byErrorCode = 0;
  Debug::LogToFile("  *ErrorCode<%u>", code);
  Debug::LogToFile("  ret<%s>", "true");
  return TRUE;
}

BOOL CQT5820::GetScannerStatusEx(LPBYTE, LPBYTE, LPBYTE, long* ErrorCode) {
  DWORD code = m_dwErrorCode;
  if (ErrorCode) *ErrorCode = static_cast<long>(code);
  m_dwErrorCode = 0;
  Debug::LogToFile("  *ErrorCode<%u>", code);
  Debug::LogToFile("  ret<%s>", "true");
  return TRUE;
}

BOOL CQT5820::ResetScanner(LPSCANPARAMETER) {
  try {
    if (!m_pKRMFP_Driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820::ResetScanner()\nm_pKRMFP_Driver==NULL");
    m_pKRMFP_Driver->ResetDevice();
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    return FALSE;
  }
  Debug::LogToFile("  ret<true>");
  return TRUE;
}

namespace {
/* Runs `body` under the device lock in the operation pattern. */
template <typename Body>
BOOL RunLocked(CQT5820* self, KRMFP_Driver* driver, bool codesOnSuccess, Body body, bool (CQT5820::*lock)(),
               void (CQT5820::*unlock)(), void (CQT5820::*setCodes)(DWORD)) {
  // The lock comes first, so a busy device neither runs the body nor loses the last warning. The
  // body signals failure by throwing KRMFP_Error, the one type caught here.
  if (!(self->*lock)()) return FALSE;
  BOOL ret = TRUE;
  try {
    if (!driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820\nm_pKRMFP_Driver==NULL");
    body();
    // With codesOnSuccess false, an earlier status code survives a successful operation; with
    // true, as in SendFinishCmd, success replaces it.
    if (codesOnSuccess) (self->*setCodes)(QUOX_SUCCESS);
  } catch (const KRMFP_Error& e) {
    (self->*setCodes)(e.getErrorStatusCode());
    ret = FALSE;
  }
  if (driver) driver->resetLastWarningStatus();
  (self->*unlock)();
  return ret;
}
}  // namespace

// The member pointers are formed inside a CQT5820 method, so the free template needs no access
// rights of its own to Lock, Unlock and SetCodes. A body may have commas only inside parentheses,
// since others would split the macro argument.
#define RUN_LOCKED(codesOnSuccess, body)                                                   \
  RunLocked(this, m_pKRMFP_Driver, (codesOnSuccess), [&]() body, &CQT5820::Lock, &CQT5820::Unlock, \
            &CQT5820::SetCodes)

BOOL CQT5820::LampOn() { return RUN_LOCKED(false, { m_pKRMFP_Driver->SendLightControl(1); }); }
BOOL CQT5820::LampOff() { return RUN_LOCKED(false, { m_pKRMFP_Driver->SendLightControl(0); }); }

BOOL CQT5820::GetLightStatus(BYTE* pstatus) {
  if (!pstatus) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  // During a job the answer is fixed at 1 and no command goes out, which keeps the query out of
  // the job's exchanges.
  if (m_bJobStarted) {
    *pstatus = 1;
    Debug::LogToFile("  ret<true> -- in m_bJobStarted just return");
    return TRUE;
  }
  return RUN_LOCKED(false, { m_pKRMFP_Driver->ReadLightStatus(pstatus); });
}

BOOL CQT5820::GetADFStatus(BYTE* pStatus) {
  if (!pStatus) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  // Without the roller feeder bit the feeder counts as empty and the device is not asked. The bit
  // comes from the cached ability record, so the answer is also 0 before that is filled.
  if ((m_ScannerAbilityEx.ScanMethod & kRollerADFType) == 0) {
    *pStatus = 0;
    Debug::LogToFile(
        "  m_ScannerAbilityEx.ScanMethod=%d, ret<true> -- in m_ScannerAbility.ScanMethod & kRollerADFType) == 0",
        m_ScannerAbilityEx.ScanMethod);
    return TRUE;
  }
  if (m_bJobStarted) {
    *pStatus = 1;
    Debug::LogToFile("  ret<true> -- in m_bJobStarted just return");
    return TRUE;
  }
  // With ScanMethod 4 and an odd page number the rear side counts as paper, even if the feeder is
  // empty. Page 1 gives 1 here; page 2 goes on to the device query, as does any page once blEndJob
  // is true.
  if (m_ScanParameter.ScanMethod == 4 && (m_dwScanningPageNo & 1) && !blEndJob) {
    *pStatus = 1;
    Debug::LogToFile("  ret<true> -- duplex rear just return");
    return TRUE;
  }
  if (!Lock()) {
    Debug::LogToFile("  QUOX_DRIVER_BUSY");
    return FALSE;
  }
  BOOL ret = TRUE;
  try {
    if (!m_pKRMFP_Driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820::GetADFStatus()\nm_pKRMFP_Driver==NULL");
    KRMFP_MediaStatus media;
    memset(&media, 0, sizeof(media));
    m_pKRMFP_Driver->ReadMediaStatus(&media);
    *pStatus = media.byADFStatus;
    Debug::LogToFile("  *pStatus<0x%02x>", *pStatus);
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    ret = FALSE;
  }
  ClearWarning();
  Unlock();
  return ret;
}

BOOL CQT5820::SendFinishCmd() {
  Debug::LogToFile("  void CQT5820::SendFinishCmd ()");
  return RUN_LOCKED(true, { m_pKRMFP_Driver->SendFinish(); });
}

BOOL CQT5820::DoCalibration(BYTE, BYTE, BYTE) {
  ClearWarning();
  return TRUE;
}

void CQT5820::DoCancel() {
  Debug::LogToFile("  void CQT5820::DoCancel( void )");
  // Only sets a flag: it sends no command and takes no lock, so it can be called while an
  // operation holds the event.
  m_bAppDoCancel = true;
}

BOOL CQT5820::SetGammaTable(BYTE* GammaTable, BYTE Color, WORD Size) {
  ClearWarning();
  // Size must be 256 because the loop below reads that many entries, and Color below 4 because it
  // indexes m_GammaTable. The error object is built for its log entry and code, not thrown.
  if (!GammaTable || Size != 256 || Color >= 4) {
    KRMFP_Error e(__FILE_NAME__, __LINE__, QUOX_INVALID_ARGUMENT,
                  "at CQT5820::SetGammaTable(LPBYTE GammaTable, BYTE Color, WORD Size)\n Size!=256 || Color ==0 || "
                  "Color >=4 ");
    SetCodes(e.getErrorStatusCode());
    return FALSE;
  }
  for (int i = 0; i < 256; ++i) m_GammaTable[Color][i] = GammaTable[i];
  // Color 0 sets all four tables, so a curve for a single table must come after it: setting 2 and
  // then 0 loses the curve of 2.
  if (Color == 0)
    for (int t = 1; t < 4; ++t) memcpy(m_GammaTable[t], m_GammaTable[0], sizeof(m_GammaTable[0]));
  return TRUE;
}

BOOL CQT5820::TuneScanLength(WORD wDirection, WORD wLines, BYTE byPortion) {
  Debug::LogToFile("  wDirection=%d, wLines=%d, byPortion=%d", wDirection, wLines, byPortion);
  QWORD optical = 600;
  DWORD n = 0;
  // The 600 applies when there is no tag stream yet, when the tag is absent and when its value
  // cannot be loaded.
  if (m_pKRMFP_TagStream && m_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::OPTICAL_RESOLUTION, &n)) {
    try {
      m_pKRMFP_TagStream->LoadQWORD(&optical, n, 0);
    } catch (const KRMFP_Error&) {
      optical = 600;
    }
  }
  // Rescales lines from the optical resolution to a base of 300, multiplying first in 64 bits so
  // that only the final fraction is lost: 601 lines at 1200 give 180300 / 1200 = 150, and one line
  // at 600 gives 0. The test for 0 avoids a division by zero.
  WORD value = optical == 0 ? 0 : static_cast<WORD>(static_cast<QWORD>(wLines) * 300 / optical);
  // Portion 0 is the tail and 1 the head, the reverse of the field order in KR_TuneScanSet. Values
  // above 3 change nothing and still return TRUE. The length is only stored here, not sent.
  switch (byPortion) {
    case 0:
      m_TuneScanSet.TailLength = value;
      Debug::LogToFile("  m_TuneScanSet.TailLength=%d", value);
      break;
    case 1:
      m_TuneScanSet.HeadLength = value;
      Debug::LogToFile("  m_TuneScanSet.HeadLength=%d", value);
      break;
    case 2:
      m_TuneScanSet.LeftLength = value;
      Debug::LogToFile("  m_TuneScanSet.LeftLength=%d", value);
      break;
    case 3:
      m_TuneScanSet.RightLength = value;
      Debug::LogToFile("  m_TuneScanSet.RightLength=%d", value);
      break;
    default:
      break;
  }
  return TRUE;
}

BOOL CQT5820::TerminateDriver() {
  // A running job is ended while the transport and protocol object still exist. The cancel flag is
  // set before StopScan, and EndScanJob is the fallback if the job is still marked as started.
  if (m_bJobStarted) {
    Debug::LogToFile("In Scan Process.... call DoCancel and StopScan internally!");
    DoCancel();
    StopScan();
    if (m_bJobStarted) EndScanJob();
  }
  FreeJobBuffers();
  delete m_pUSBIOFile;
  m_pUSBIOFile = nullptr;
  delete m_pKRMFP_Driver;
  m_pKRMFP_Driver = nullptr;
  delete m_pKRMFP_TagStream;
  m_pKRMFP_TagStream = nullptr;
  delete m_pKRMFP_BitStream;
  m_pKRMFP_BitStream = nullptr;
  delete m_pDeviceEvent;
  // With the event gone, Lock fails from here on, so locked operations return FALSE with
  // QUOX_DRIVER_BUSY and a new session needs a new object. The null pointers also keep the
  // destructor from deleting twice.
  m_pDeviceEvent = nullptr;
  return TRUE;
}
