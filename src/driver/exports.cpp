/*
 * exports.cpp - the driver's exported functions
 *
 *   Life cycle      InitializeDriver, TerminateDriver
 *   Status          GetScannerStatus, GetScannerStatusEx, GetLastStatusCode
 *   Operations      one export per operation of the device object (the
 *                   common frame EXPORT_COMMON), StartScanJob, DoCancel,
 *                   SetMemberOfStructure
 *
 * Every export acts on the one process-wide device object pKRAPI_Driver and
 * writes an entry and an exit line into the driver log. The exports take no
 * lock and catch nothing: the device object locks and turns every error into
 * its status codes. Without a device object an export answers FALSE (the
 * status read-outs answer 250, "no device").
 *
 * Only the names of this file leave the library (see scandrv.map).
 */
#include <new>

#include "driver/debug.h"
#include "driver/krapi_interface.h"
#include "driver/qt5820.h"

// Passes C calls on to a single device object and narrows its answers to one byte.
// InitializeDriver creates the object and stores it in this pointer, the other exports reach it
// from there, and TerminateDriver ends it, deletes it and clears the pointer. Outside that span an
// export answers by itself without touching a device. Because the pointer is read and replaced
// without a lock, callers must not let InitializeDriver or TerminateDriver overlap another export.
// Two macros generate the plain forwarding functions; those that need extra steps are written out
// after them.
KRAPI_Driver_Interface* pKRAPI_Driver = nullptr;

namespace {
/* Status reported when there is no device object. */
constexpr BYTE kNoDeviceStatus = 250;

/* An application may unload the library: the log's lock goes with it. */
__attribute__((destructor)) void ReleaseLogOnUnload() { Debug::TerminateDbg(); }
}  // namespace

// Params is the typed parameter list and Args the same names as a call list, both with their
// parentheses, which also shield their commas from the preprocessor. LampOn with (void) and ()
// therefore ends up calling pKRAPI_Driver->LampOn(). EntryText must be a string literal, since it
// is joined to the literal before it, and the result is used as a format, so it may not contain a
// percent sign that has no argument. The cast to BYTE keeps only the low eight bits of the
// object's answer: 0x100 would come out as 0.
#define EXPORT_COMMON(Name, Params, Args, EntryText)                      \
  extern "C" SCANDRV_API BOOL WINAPI Name Params {                        \
    Debug::LogToFile("=> BOOL WINAPI " EntryText);                        \
    if (!pKRAPI_Driver) {                                                 \
      Debug::LogToFile("<= BOOL WINAPI " #Name ", ret=%d", 0);            \
      return FALSE;                                                       \
    }                                                                     \
    BOOL ret = static_cast<BYTE>(pKRAPI_Driver->Name Args);               \
    Debug::LogToFile("<= BOOL WINAPI " #Name ", ret=%d", ret);            \
    return ret;                                                           \
  }

// Follows the same path as EXPORT_COMMON and differs only in its log texts, so a change to the
// control flow of one belongs in the other too. EntryLog is a whole statement placed inside the
// function body, which lets it print parameters, as SendLockStatus does with bLockStatus. ExitText
// is the format on both ways out and is given exactly one int, so it needs exactly one %d.
#define EXPORT_SPECIAL(Name, Params, Args, EntryLog, ExitText) \
  extern "C" SCANDRV_API BOOL WINAPI Name Params {             \
    EntryLog;                                                  \
    if (!pKRAPI_Driver) {                                      \
      Debug::LogToFile(ExitText, 0);                           \
      return FALSE;                                            \
    }                                                          \
    BOOL ret = static_cast<BYTE>(pKRAPI_Driver->Name Args);    \
    Debug::LogToFile(ExitText, ret);                           \
    return ret;                                                \
  }

// In these rows the argument list must repeat the parameters in the order the device object's
// method expects; two neighbours of the same type, such as LeadingEdge and SideEdge, could be
// swapped without the compiler noticing. Pointers are not tested here, so the device object
// receives a null just as the caller passed it. The entry texts are typed by hand and have to be
// kept in step with the parameter lists.
EXPORT_COMMON(ResetScanner, (LPSCANPARAMETER pParam), (pParam), "ResetScanner(LPSCANPARAMETER pParam)")
EXPORT_COMMON(GetScannerAbility, (LPSCANNERABILITY pAbility), (pAbility), "GetScannerAbility(LPSCANNERABILITY pAbility)")
EXPORT_COMMON(GetScannerAbilityEx, (LPSCANNERABILITYEX pAbilityEx), (pAbilityEx), "GetScannerAbilityEx(LPSCANNERABILITYEX pAbilityEx)")
EXPORT_COMMON(SetScanParameter, (LPSCANPARAMETER pParameter), (pParameter), "SetScanParameter(LPSCANPARAMETER pParameter)")
EXPORT_COMMON(GetADFStatus, (BYTE* pStatus), (pStatus), "GetADFStatus(BYTE* pStatus)")
EXPORT_COMMON(SetGammaTable, (BYTE* GammaTable, BYTE Color, WORD Size), (GammaTable, Color, Size), "SetGammaTable(BYTE* GammaTable ,BYTE Color ,WORD Size)")
EXPORT_COMMON(StartScan, (void), (), "StartScan(void)")
EXPORT_COMMON(ReadScan, (BYTE* pStatus, BYTE* pBuffer, DWORD Count), (pStatus, pBuffer, Count), "ReadScan(BYTE* pStatus ,BYTE* pBuffer ,DWORD Count)")
EXPORT_COMMON(ReadScanEx, (IO_STATUS* IO_Status), (IO_Status), "ReadScanEx(IO_STATUS* IO_Status)")
EXPORT_COMMON(EndScanJob, (void), (), "EndScanJob(void)")
EXPORT_COMMON(StopScan, (void), (), "StopScan(void)")
EXPORT_COMMON(CheckPushButton, (WORD* model), (model), "CheckPushButton(WORD* model)")
EXPORT_COMMON(ReadPushButton, (LPREADBUTTONINDEX pBtnIndex), (pBtnIndex), "ReadPushButton(LPREADBUTTONINDEX pBtnIndex)")
EXPORT_COMMON(FlatbedTransLightSwitch, (BYTE Mode), (Mode), "FlatbedTransLightSwitch(BYTE Mode)")
EXPORT_COMMON(LampOn, (void), (), "LampOn(void)")
EXPORT_COMMON(LampOff, (void), (), "LampOff(void)")
EXPORT_COMMON(SetPowerSaveTime, (WORD Delay), (Delay), "SetPowerSaveTime(WORD Delay)")
EXPORT_COMMON(DetectOtherAccessories, (BYTE* result, WORD size), (result, size), "DetectOtherAccessories(BYTE* result ,WORD size)")
EXPORT_COMMON(SetLCD_String, (BYTE* String, BYTE Length), (String, Length), "SetLCD_String(BYTE* String ,BYTE Length)")
EXPORT_COMMON(GetLCD_String, (BYTE* String, BYTE* Length), (String, Length), "GetLCD_String(BYTE* String ,BYTE* Length)")
EXPORT_COMMON(SetColorMatrix, (LPCOLORMATRIX pMatrix), (pMatrix), "SetColorMatrix(LPCOLORMATRIX pMatrix)")
EXPORT_COMMON(GetColorMatrix, (LPCOLORMATRIX pMatrix), (pMatrix), "GetColorMatrix(LPCOLORMATRIX pMatrix)")
EXPORT_COMMON(WriteNVMData, (LPNVMDATA pNvmData), (pNvmData), "WriteNVMData(LPNVMDATA pNvmData)")
EXPORT_COMMON(ReadNVMData, (LPNVMDATA pNvmData), (pNvmData), "ReadNVMData(LPNVMDATA pNvmData)")
EXPORT_COMMON(ReadFlashRAMInfo, (LPFLASHRAMINFO pFlashRAMInfo), (pFlashRAMInfo), "ReadFlashRAMInfo(LPFLASHRAMINFO pFlashRAMInfo)")
EXPORT_COMMON(ReadFlashRAMData, (LPBYTE pBuffer, DWORD dwSize, BYTE bFRType), (pBuffer, dwSize, bFRType), "ReadFlashRAMData(LPBYTE pBuffer ,DWORD dwSize ,BYTE bFRType)")
EXPORT_COMMON(WriteFlashRAMData, (BYTE* pBuffer, DWORD dwSize, BYTE bFRType), (pBuffer, dwSize, bFRType), "WriteFlashRAMData(BYTE* pBuffer ,DWORD dwSize ,BYTE bFRType)")
EXPORT_COMMON(DoCalibration, (BYTE Type, BYTE Mode, BYTE Bits), (Type, Mode, Bits), "DoCalibration(BYTE Type ,BYTE Mode ,BYTE Bits)")
EXPORT_COMMON(SendAsicRegister, (WORD Address, BYTE data), (Address, data), "SendAsicRegister(WORD Address ,BYTE data)")
EXPORT_COMMON(SetSpeedMode, (BYTE Mode), (Mode), "SetSpeedMode(BYTE Mode)")
EXPORT_COMMON(SendFinishCmd, (void), (), "SendFinishCmd(void)")
EXPORT_COMMON(SetPrintPortMode, (BYTE Mode), (Mode), "SetPrintPortMode(BYTE Mode)")
EXPORT_COMMON(InitializeNVM, (LPInitNVMData pNvmData), (pNvmData), "InitializeNVM(LPInitNVMData pNvmData)")
EXPORT_COMMON(CheckNVMData, (LPInitNVMData pNvmData), (pNvmData), "CheckNVMData(LPInitNVMData pNvmData)")
EXPORT_COMMON(MotorSpeedTest, (DWORD startSpeed, DWORD targetSpeed, WORD accSteps, DWORD travelSteps, BYTE stepType, WORD runs, float gammaCurve), (startSpeed, targetSpeed, accSteps, travelSteps, stepType, runs, gammaCurve), "MotorSpeedTest(DWORD startSpeed ,DWORD targetSpeed ,WORD accSteps ,DWORD travelSteps ,BYTE stepType ,WORD runs ,float gammaCurve)")
EXPORT_COMMON(SetRepairValueToNVRam, (LPInitNVMData pNvmData), (pNvmData), "SetRepairValueToNVRam(LPInitNVMData pNvmData)")
EXPORT_COMMON(TestNVM, (void), (), "TestNVM(void)")
EXPORT_COMMON(GetLightStatus, (BYTE* pstatus), (pstatus), "GetLightStatus(BYTE* pstatus)")
EXPORT_COMMON(TruncateScanLength, (WORD scanLines), (scanLines), "TruncateScanLength(WORD scanLines)")
EXPORT_COMMON(SlowDownScanSpeed, (void), (), "SlowDownScanSpeed(void)")
EXPORT_COMMON(SpeedUpScanSpeed, (void), (), "SpeedUpScanSpeed(void)")
EXPORT_COMMON(SetGamma16BitTable, (LPWORD GammaTable, BYTE Color, WORD Size), (GammaTable, Color, Size), "SetGamma16BitTable(LPWORD GammaTable ,BYTE Color ,WORD Size)")
EXPORT_COMMON(DoHousekeeping, (PHousekeepingData pHouseData), (pHouseData), "DoHousekeeping(PHousekeepingData pHouseData)")
EXPORT_COMMON(SendEdgeData, (LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod), (pEdgeData, ScanMethod), "SendEdgeData(LPLeadingSizeEdgeData pEdgeData ,BYTE ScanMethod)")
EXPORT_COMMON(ReadEdgeData, (LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod), (pEdgeData, ScanMethod), "ReadEdgeData(LPLeadingSizeEdgeData pEdgeData ,BYTE ScanMethod)")
EXPORT_COMMON(ReadLcdInformation, (LPpannel_info pPannelInfo), (pPannelInfo), "ReadLcdInformation(LPpannel_info pPannelInfo)")
EXPORT_COMMON(ReadAppList, (LPDWORD checksum), (checksum), "ReadAppList(LPDWORD checksum)")
EXPORT_COMMON(SendAppList, (DWORD checksum), (checksum), "SendAppList(DWORD checksum)")
EXPORT_COMMON(SendApplistAndCheckSum, (WORD totalsizes, LPVOID pApplistData), (totalsizes, pApplistData), "SendApplistAndCheckSum(WORD totalsizes ,LPVOID pApplistData)")
EXPORT_COMMON(SendApplistKey, (void), (), "SendApplistKey(void)")
EXPORT_COMMON(DownLoadFirmware, (LPBYTE filename), (filename), "DownLoadFirmware(LPBYTE filename)")
EXPORT_COMMON(GetRawDataInfo, (LPRAWDATAINFO pRawInfo), (pRawInfo), "GetRawDataInfo(LPRAWDATAINFO pRawInfo)")
EXPORT_COMMON(SendRawDataControl, (LPSetRawDataControl lpRawDataControl), (lpRawDataControl), "SendRawDataControl(LPSetRawDataControl lpRawDataControl)")
EXPORT_COMMON(ShadingCalibration, (BYTE status), (status), "ShadingCalibration(BYTE status)")
EXPORT_COMMON(DetectFirmwareStatus, (FirmwareStatus* firmwareStatus), (firmwareStatus), "DetectFirmwareStatus(FirmwareStatus* firmwareStatus)")
EXPORT_COMMON(SetControlPanelParm, (BYTE Index, BYTE Value), (Index, Value), "SetControlPanelParm(BYTE Index ,BYTE Value)")
EXPORT_COMMON(GetControlPanelParm, (BYTE Index, BYTE* Value), (Index, Value), "GetControlPanelParm(BYTE Index ,BYTE* Value)")
EXPORT_COMMON(InitialButton, (LPBUTTONINFO pBtnInfo), (pBtnInfo), "InitialButton(LPBUTTONINFO pBtnInfo)")
EXPORT_COMMON(WriteAsicRegister, (WORD Address, BYTE data), (Address, data), "WriteAsicRegister(WORD Address ,BYTE data)")
EXPORT_COMMON(ReadAsicRegister, (WORD Address, BYTE* data), (Address, data), "ReadAsicRegister(WORD Address ,BYTE* data)")
EXPORT_COMMON(GetEOPStatus, (void), (), "GetEOPStatus(void)")
EXPORT_COMMON(GetEOPStatusEx, (LPBYTE pStatusEx), (pStatusEx), "GetEOPStatusEx(LPBYTE pStatusEx)")
EXPORT_COMMON(DoPaperFeed, (void), (), "DoPaperFeed(void)")
EXPORT_COMMON(SetConvolution, (BYTE a, BYTE b, BYTE c, BYTE d, BYTE e, BYTE Scale), (a, b, c, d, e, Scale), "SetConvolution(BYTE a ,BYTE b ,BYTE c ,BYTE d ,BYTE e ,BYTE Scale)")
EXPORT_COMMON(ReadCaliFormat, (CALI_FORMAT* caliFormat), (caliFormat), "ReadCaliFormat(CALI_FORMAT* caliFormat)")
EXPORT_COMMON(ReadPRNURaw, (BYTE* prnuRaw, DWORD* dataSize), (prnuRaw, dataSize), "ReadPRNURaw(BYTE* prnuRaw ,DWORD* dataSize)")
EXPORT_COMMON(SaveFirmDebug, (void), (), "SaveFirmDebug(void)")
EXPORT_COMMON(GetBackgroundRaster, (BYTE* pBuffer, DWORD dwLength), (pBuffer, dwLength), "GetBackgroundRaster(BYTE* pBuffer ,DWORD dwLength)")
EXPORT_COMMON(SendRegisterInfoStatus, (LPRegisterInfo pRegInfo), (pRegInfo), "SendRegisterInfoStatus(LPRegisterInfo pRegInfo)")
EXPORT_COMMON(SendPrintableArea, (LPPrintableArea pPrintableArea), (pPrintableArea), "SendPrintableArea(LPPrintableArea pPrintableArea)")
EXPORT_COMMON(ReadPrintableArea, (LPPrintableArea pPrintableArea), (pPrintableArea), "ReadPrintableArea(LPPrintableArea pPrintableArea)")
EXPORT_COMMON(SetSimulatePushButton, (LPSimulatePushButton pPushButton), (pPushButton), "SetSimulatePushButton(LPSimulatePushButton pPushButton)")
EXPORT_COMMON(SendButtonID, (WORD ButtonID), (ButtonID), "SendButtonID(WORD ButtonID)")
EXPORT_COMMON(GetLCDText, (char* szBuf), (szBuf), "GetLCDText(char* szBuf)")
EXPORT_COMMON(SetImageVerticalMag, (float fVerticalMag), (fVerticalMag), "SetImageVerticalMag(float fVerticalMag)")
EXPORT_COMMON(GetImageVerticalMag, (float* pVerticalMag), (pVerticalMag), "GetImageVerticalMag(float* pVerticalMag)")
EXPORT_COMMON(SetImgSkewDegree, (float pVertical, float pHorizontal), (pVertical, pHorizontal), "SetImgSkewDegree(float pVertical ,float pHorizontal)")
EXPORT_COMMON(GetImgSkewDegree, (float* pVertical, float* pHorizontal), (pVertical, pHorizontal), "GetImgSkewDegree(float* pVertical ,float* pHorizontal)")
EXPORT_COMMON(SetAdjEdgeData, (short LeadingEdge, short SideEdge), (LeadingEdge, SideEdge), "SetAdjEdgeData(short LeadingEdge ,short SideEdge)")
EXPORT_COMMON(GetAdjEdgeData, (short* LeadingEdge, short* SideEdge), (LeadingEdge, SideEdge), "GetAdjEdgeData(short* LeadingEdge ,short* SideEdge)")
EXPORT_COMMON(ReadNVRAMData, (WORD addr, WORD len, BYTE* buf), (addr, len, buf), "ReadNVRAMData(WORD addr ,WORD len ,BYTE* buf)")
EXPORT_COMMON(ReadNVRAM, (BYTE* lpbuf, DWORD size), (lpbuf, size), "ReadNVRAM(BYTE* lpbuf ,DWORD size)")
EXPORT_COMMON(ReadMFPSetting, (BYTE* lpbuf, DWORD size, BYTE type), (lpbuf, size, type), "ReadMFPSetting(BYTE* lpbuf ,DWORD size ,BYTE type)")
EXPORT_COMMON(MFPReadFlashRAMInfo, (KRMFP_FlashRAMInformation* pInfo), (pInfo), "MFPReadFlashRAMInfo(KRMFP_FlashRAMInformation* pInfo)")
EXPORT_COMMON(MFPReadFlashRAMData, (DWORD dwAddress, BYTE* pBuffer, DWORD dwSize), (dwAddress, pBuffer, dwSize), "MFPReadFlashRAMData(DWORD dwAddress ,BYTE* pBuffer ,DWORD dwSize)")
EXPORT_COMMON(MFPWriteFlashRAMData, (DWORD dwAddress, BYTE* pBuffer, DWORD dwSize), (dwAddress, pBuffer, dwSize), "MFPWriteFlashRAMData(DWORD dwAddress ,BYTE* pBuffer ,DWORD dwSize)")
EXPORT_COMMON(ReadBackupData, (BYTE* pBuffer, DWORD dwSize), (pBuffer, dwSize), "ReadBackupData(BYTE* pBuffer ,DWORD dwSize)")
EXPORT_COMMON(ReadBackupInfo, (KRMFP_BackupInfo* pInfo), (pInfo), "ReadBackupInfo(KRMFP_BackupInfo* pInfo)")
EXPORT_COMMON(SendBackupDataFinishedEvent, (DWORD dwData), (dwData), "SendBackupDataFinishedEvent(DWORD dwData)")
EXPORT_COMMON(SendControlRawData, (LPControlRawData pControlRawData, KR_RawDataFormat* pRawDataFormat), (pControlRawData, pRawDataFormat), "SendControlRawData(LPControlRawData pControlRawData ,KR_RawDataFormat* pRawDataFormat)")
EXPORT_COMMON(SendFaxBoardData, (WORD Type, DWORD Length, void* pData), (Type, Length, pData), "SendFaxBoardData(WORD Type ,DWORD Length ,void* pData)")
EXPORT_SPECIAL(InitializeScanner, (void), (), Debug::LogToFile("=> BOOL WINAPI InitializeScanner( void )"), "<= BOOL WINAPI InitializeScanner( void ), ret=%d")
EXPORT_SPECIAL(ResetPushButton, (void), (), Debug::LogToFile("=> BOOL WINAPI ResetPushButton( void )"), "<= BOOL WINAPI ResetPushButton( void ), ret=%d")
EXPORT_SPECIAL(TuneScanLength, (WORD wDirection, WORD wLines, BYTE byPortion), (wDirection, wLines, byPortion), Debug::LogToFile("DWORD  WINAPI  TuneScanLength(WORD wDirection, WORD wLines, BYTE byPortion)"), "<= DWORD  WINAPI  TuneScanLength, ret=%d")
EXPORT_SPECIAL(SwitchStrip, (WORD wStripColor), (wStripColor), Debug::LogToFile("DWORD WINAPI  SwitchStrip(WORD wStripColor)"), "<= DWORD WINAPI  SwitchStrip, ret=%d")
EXPORT_SPECIAL(SendLockStatus, (BYTE bLockStatus), (bLockStatus), Debug::LogToFile("=> BOOL WINAPI SendLockStatus( BYTE bLockStatus ) %d", bLockStatus), "<= BOOL WINAPI SendLockStatus, ret=%d")
EXPORT_SPECIAL(SendCopyControl, (BYTE bCopyControl), (bCopyControl), Debug::LogToFile("=> BOOL WINAPI SendCopyControl( BYTE bCopyControl ) %d", bCopyControl), "<= BOOL WINAPI SendCopyControl, ret=%d")
EXPORT_SPECIAL(CopyModeChange, (BYTE bCopyMode), (bCopyMode), Debug::LogToFile("=> BOOL WINAPI CopyModeChange( BYTE bCopyMode ) %d", bCopyMode), "<= BOOL WINAPI CopyModeChange, ret=%d")
EXPORT_SPECIAL(SendMFPBinding, (BYTE bBindingCommand), (bBindingCommand), Debug::LogToFile("=> BOOL WINAPI SendMFPBinding( BYTE bBindingCommand ) %d", bBindingCommand), "<= BOOL WINAPI SendMFPBinding, ret=%d")
EXPORT_SPECIAL(SetNVRAMValue, (void* pBuffer, DWORD dwBufferSize, WORD wTag), (pBuffer, dwBufferSize, wTag), Debug::LogToFile("=> BOOL WINAPI SetNVRAMValue( void* pBuffer, DWORD dwBufferSize, WORD wTag ) wTag = 0x%X", wTag), "<= BOOL WINAPI SetNVRAMValue, ret=%d")
EXPORT_SPECIAL(GeneralOperation, (BYTE type, WORD Tag, DWORD dataType, WORD size, void* pData), (type, Tag, dataType, size, pData), Debug::LogToFile("=> BOOL WINAPI GeneralOperation Tag=%d, dataType=%d", Tag, static_cast<int>(dataType)), "<= BOOL WINAPI GeneralOperation, ret=%d")
EXPORT_SPECIAL(SendMFPPowerOFF, (BYTE Type), (Type), Debug::LogToFile("=> BOOL WINAPI SendMFPPowerOFF Type=%d", Type), "<= BOOL WINAPI SendMFPPowerOFF, ret=%d")

extern "C" SCANDRV_API BOOL WINAPI SetMemberOfStructure(KRDS_TAG enuStructureTag, KRDSM_TAG enuMemberTag, void* pData,
                                                        DWORD size, DWORD* used) {
  // This export is written out because its last argument needs a step the macros lack: a pointer
  // that may be null has to be turned into a reference. The rest follows EXPORT_COMMON.
  Debug::LogToFile("BOOL  WINAPI  SetMemberOfStructure(...)");
  if (!pKRAPI_Driver) {
    // The early way out writes its own exit line, so that entry and exit lines still pair up in
    // the log.
    Debug::LogToFile("<= BOOL WINAPI SetMemberOfStructure, ret=%d", 0);
    return FALSE;
  }
  /* The operation takes a reference it does not use; a null pointer from a C
   * caller must not become one. */
  DWORD unused = 0;
  // Both branches of the conditional are DWORD variables, so the result is itself a variable and
  // not a temporary copy. The method therefore works directly on the caller's *used when there is
  // one; with a null pointer it gets the local, whose value is lost on return.
  BOOL ret = static_cast<BYTE>(
      pKRAPI_Driver->SetMemberOfStructure(enuStructureTag, enuMemberTag, pData, size, used ? *used : unused));
  Debug::LogToFile("<= BOOL WINAPI SetMemberOfStructure, ret=%d", ret);
  return ret;
}

/* The job really starts in the first StartScan; this only tells the device
 * object that the application announced it. */
extern "C" SCANDRV_API BOOL WINAPI StartScanJob(void) {
  Debug::LogToFile("=> BOOL WINAPI StartScanJob(void)");
  if (!pKRAPI_Driver) {
    Debug::LogToFile("<= BOOL WINAPI StartScanJob, ret=%d", 0);
    return FALSE;
  }
  // The argument is fixed to true, as the exported function has no parameter through which a
  // caller could choose it. The answer is cut to one byte like those of the macro exports.
  BOOL ret = static_cast<BYTE>(pKRAPI_Driver->StartScanJob(true));
  Debug::LogToFile("<= BOOL WINAPI StartScanJob, ret=%d", ret);
  return ret;
}

extern "C" SCANDRV_API void WINAPI DoCancel(void) {
  Debug::LogToFile("=> void WINAPI DoCancel( void )");
  // Without a device object the call does nothing beyond its two log lines. As there is no return
  // value, the caller cannot tell the two cases apart.
  if (pKRAPI_Driver) pKRAPI_Driver->DoCancel();
  Debug::LogToFile("<= void WINAPI DoCancel");
}

// The order is: set up the log, end an old object, build the new one, publish it, then initialize
// it. FALSE has three causes: the allocation failed, m_bFound is false, or the object's own
// InitializeDriver answered 0. In the first case pKRAPI_Driver is null afterwards. In the other
// two it stays set, so a caller can still read the status from the object and should call
// TerminateDriver to free it.
extern "C" SCANDRV_API BOOL WINAPI InitializeDriver(void) {
  // This has to come before the first log line: until it has run, the debug level is 0 and
  // LogToFile writes nothing. It runs on each call, so Debug.conf is read again and the log's lock
  // is replaced by a new one. The base name given here leads to the log file QT94000Log.txt.
  Debug::InitializeDbg("QT94000Log");
  Debug::LogToFile("=> BOOL WINAPI InitializeDriver( void )");
  /* A device object left from an earlier InitializeDriver is ended first, so
   * that it neither leaks nor keeps the scanner open beside the new one. */
  if (pKRAPI_Driver) {
    KRAPI_Driver_Interface* old = pKRAPI_Driver;
    // The pointer is cleared before the old object is ended, so an export that looks at it from
    // here on finds no device instead of an object being torn down.
    pKRAPI_Driver = nullptr;
    // The result is ignored: the new start goes ahead even if the old object reports a failure.
    // The call must precede the delete, since it needs the object whole.
    old->TerminateDriver();
    delete old;
  }
  CQT5820* device = new (std::nothrow) CQT5820();
  // The pointer is already null at this point, so after a failed allocation the other exports
  // answer as if InitializeDriver had never been called, and the status read-outs give 250.
  if (!device) return FALSE;
  // Publishing comes before the tests that follow. If they fail, GetScannerStatus asks this object
  // for its status and does not fall back to 250.
  pKRAPI_Driver = device;
  // The flag is read straight after construction, so the constructor must already have settled it.
  // When it is false, the object's InitializeDriver is not called.
  if (!device->m_bFound) return FALSE;
  // This is the object's method of the same name, not a call back into this function.
  BOOL ret = static_cast<BYTE>(device->InitializeDriver());
  Debug::LogToFile("<= BOOL WINAPI InitializeDriver( void ), ret=%d", ret);
  return ret;
}

extern "C" SCANDRV_API BOOL WINAPI TerminateDriver(void) {
  Debug::LogToFile("=> BOOL WINAPI TerminateDriver(void)");
  // A second TerminateDriver in a row ends here with FALSE, because the first one cleared the
  // pointer.
  if (!pKRAPI_Driver) {
    Debug::LogToFile("<= BOOL WINAPI TerminateDriver, ret=%d", 0);
    return FALSE;
  }
  // Unlike in InitializeDriver, the pointer stays set while the object shuts down, so an export
  // called meanwhile would still reach it. The answer is saved now because the object is gone by
  // the time it is logged and returned.
  BOOL ret = static_cast<BYTE>(pKRAPI_Driver->TerminateDriver());
  // The object is deleted whatever the shutdown answered. A failed shutdown therefore cannot be
  // repeated: the next call finds no object.
  if (pKRAPI_Driver) delete pKRAPI_Driver;
  // Without this, the next InitializeDriver would take the deleted object for a leftover and end
  // and delete it a second time.
  pKRAPI_Driver = nullptr;
  // The log outlives the device object. Its lock is closed only when the library is unloaded, so
  // this line is still written in the normal way, and so are the lines of a later
  // InitializeDriver.
  Debug::LogToFile("<= BOOL WINAPI TerminateDriver, ret=%d", ret);
  return ret;
}

extern "C" SCANDRV_API BOOL WINAPI GetScannerStatus(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode,
                                                    LPBYTE ErrorCode) {
  Debug::LogToFile("=> BOOL WINAPI GetScannerStatus(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, LPBYTE ErrorCode)");
  /* Nowhere to report to: the status stays for the next read-out. */
  if (!ErrorCode) return FALSE;
  // This test comes after the null check on ErrorCode because its branch writes through that
  // pointer.
  if (!pKRAPI_Driver) {
    *ErrorCode = kNoDeviceStatus;
    // TRUE here means that a status was delivered, not that a device is present. A caller has to
    // look at *ErrorCode: 250 with TRUE is the answer before InitializeDriver and after
    // TerminateDriver. PPAddress, PPType and ScanMode are left unwritten in this case.
    return TRUE;
  }
  // Only ErrorCode has been tested. The other three pointers go on as they came, null or not, so
  // the device object has to deal with nulls itself.
  BOOL ret = static_cast<BYTE>(pKRAPI_Driver->GetScannerStatus(PPAddress, PPType, ScanMode, ErrorCode));
  Debug::LogToFile("<= BOOL WINAPI GetScannerStatus, ret=%d", ret);
  return ret;
}

extern "C" SCANDRV_API BOOL WINAPI GetScannerStatusEx(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode,
                                                      long* ErrorCode) {
  Debug::LogToFile(
      "=> BOOL WINAPI GetScannerStatusEx(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, long *ErrorCode)");
  // The function leaves before the device object is asked, as GetScannerStatus does, so a call
  // without a place for the result does not use up a status.
  if (!ErrorCode) return FALSE;
  if (!pKRAPI_Driver) {
    *ErrorCode = kNoDeviceStatus;
    // The code is widened from BYTE to long and keeps its value, so both read-outs report 250 when
    // there is no device object.
    return TRUE;
  }
  // The method receives the caller's long directly, so a code above 255 can be reported here,
  // which the BYTE of GetScannerStatus cannot hold. Only the return value is cut to one byte.
  BOOL ret = static_cast<BYTE>(pKRAPI_Driver->GetScannerStatusEx(PPAddress, PPType, ScanMode, ErrorCode));
  Debug::LogToFile("<= BOOL WINAPI GetScannerStatusEx, ret=%d", ret);
  return ret;
}

// The first parameter has no name and is ignored. The status comes through the exported
// GetScannerStatusEx, so this function shares its answer of 250 without a device object. It writes
// no log lines of its own; the ones that appear come from the inner call.
extern "C" SCANDRV_API BOOL WINAPI GetLastStatusCode(void*, long* pStatus) {
  if (!pStatus) return FALSE;
  // The start value counts: if the device object answers without writing a code, the caller
  // receives 0 and not an undefined value.
  long status = 0;
  // The three nulls are the reason the device object's GetScannerStatusEx must accept null for
  // everything but the code. The return value is dropped, so a FALSE from the object does not
  // reach the caller.
  GetScannerStatusEx(nullptr, nullptr, nullptr, &status);
  *pStatus = status;
  // TRUE says only that *pStatus has been written. It is the same with or without a device object,
  // so success has to be judged by the code.
  return TRUE;
}
