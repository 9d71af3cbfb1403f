/*
 * krapi_interface.h - the abstract device interface behind the exported functions
 *
 *   Fields             m_byErrorCode, m_dwErrorCode, m_bFound, m_wVID, m_wPID
 *   Operations         one virtual operation per exported function, in slot order,
 *                      with default bodies (FALSE, or TRUE for the few listed)
 *   Status codes       KRMFP2KRAPI_dwErrorCode, KRMFP2KRAPI_byErrorCode,
 *                      SetStatusFromInternal
 *
 * The device object CQT5820 is the only implementation. The records that only
 * default bodies and stubs receive are never touched by the driver; they are
 * declared here as incomplete types.
 */
#ifndef SCANDRV_KRAPI_INTERFACE_H
#define SCANDRV_KRAPI_INTERFACE_H

#include "driver/krtypes.h"

/* Incomplete types can be passed by pointer, as the operations below do, but code that needs their
   size or members must first see a full definition. */
struct READBUTTONINDEX;
struct BUTTONINFO;
struct COLORMATRIX;
struct HousekeepingData;
struct CALI_FORMAT;
struct FirmwareStatus;
struct RegisterInfo;
struct PrintableArea;
struct SimulatePushButton;
struct ControlRawData;
struct KR_RawDataFormat;
/* A const placed before one of these pointer names makes the pointer constant, not the record it
   points to. */
typedef READBUTTONINDEX* LPREADBUTTONINDEX;
typedef BUTTONINFO* LPBUTTONINFO;
typedef COLORMATRIX* LPCOLORMATRIX;
typedef HousekeepingData* PHousekeepingData;
typedef RegisterInfo* LPRegisterInfo;
typedef PrintableArea* LPPrintableArea;
typedef SimulatePushButton* LPSimulatePushButton;
typedef ControlRawData* LPControlRawData;

/* Callers work through the virtual operations, and a derived class overrides those it supports;
   the rest fall back to bodies that do no work. Failures travel separately from the BOOL result:
   SetStatusFromInternal stores a pair of application codes, and the two status read-outs each hand
   over one of them and clear it. Declaration order normally fixes the virtual table layout, so
   inserting, removing or moving an operation means rebuilding everything that calls through this
   class. */
class KRAPI_Driver_Interface {
 public:
  /* Both codes start at 0, the value that internal codes 0 and 1 translate to, so a read-out
     before any failure reports no error. */
  KRAPI_Driver_Interface() : m_byErrorCode(0), m_dwErrorCode(0), m_bFound(0), m_wVID(0), m_wPID(0) {}

  /* The default returns FALSE without storing a status code. A caller that then asks for the
     status gets 0 or whatever an earlier operation left pending, so an override that fails should
     call SetStatusFromInternal itself. */
  virtual BOOL InitializeDriver() { return FALSE; }
  virtual BOOL InitializeScanner() { return FALSE; }
  virtual BOOL SetGammaTable(BYTE* GammaTable, BYTE Color, WORD Size) { return FALSE; }
  /* Defaults leave output records and buffers unwritten. Check the result before reading them,
     here and in the other read operations. */
  virtual BOOL GetScannerAbility(LPSCANNERABILITY pAbility) { return FALSE; }
  virtual BOOL GetScannerAbilityEx(LPSCANNERABILITYEX pAbilityEx) { return FALSE; }
  virtual BOOL ReadNVMData(LPNVMDATA pNvmData) { return FALSE; }
  virtual BOOL WriteNVMData(LPNVMDATA pNvmData) { return FALSE; }
  virtual BOOL SetScanParameter(LPSCANPARAMETER pParameter) { return FALSE; }
  virtual BOOL ReadScan(BYTE* pStatus, BYTE* pBuffer, DWORD Count) { return FALSE; }
  virtual BOOL ReadScanEx(IO_STATUS* IO_Status) { return FALSE; }
  virtual BOOL StartScanJob(bool bSkip) { return FALSE; }
  virtual BOOL StartScan() { return FALSE; }
  virtual BOOL StopScan() { return FALSE; }
  virtual BOOL EndScanJob() { return FALSE; }
  virtual BOOL TerminateDriver() { return FALSE; }
  /* The default is a working read-out, not a stub: it returns TRUE and resets the byte code. An
     override must keep that read-and-clear step if callers rely on a code being reported once. */
  virtual BOOL GetScannerStatus(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, LPBYTE ErrorCode);
  virtual BOOL GetScannerStatusEx(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, long* ErrorCode);
  virtual BOOL GetEOPStatus() { return FALSE; }
  virtual BOOL SetPrintPortMode(BYTE Mode) { return FALSE; }
  virtual BOOL SendRawDataControl(LPSetRawDataControl lpRawDataControl) { return FALSE; }
  virtual BOOL SetRepairValueToNVRam(LPInitNVMData pNvmData) { return FALSE; }
  virtual BOOL InitializeNVM(LPInitNVMData pNvmData) { return FALSE; }
  virtual BOOL CheckNVMData(LPInitNVMData pNvmData) { return FALSE; }
  /* An override has to repeat this parameter list exactly. With one type changed it becomes a
     separate function, and calls through the base still reach this FALSE. */
  virtual BOOL MotorSpeedTest(DWORD startSpeed, DWORD targetSpeed, WORD accSteps, DWORD travelSteps, BYTE stepType,
                              WORD runs, float gammaCurve) {
    return FALSE;
  }
  virtual BOOL TestNVM() { return FALSE; }
  virtual BOOL ShadingCalibration(BYTE status) { return FALSE; }
  virtual BOOL GetLightStatus(BYTE* pstatus) { return FALSE; }
  virtual BOOL TruncateScanLength(WORD scanLines) { return FALSE; }
  virtual BOOL GetEOPStatusEx(LPBYTE pStatusEx) { return FALSE; }
  virtual BOOL SlowDownScanSpeed() { return FALSE; }
  virtual BOOL SpeedUpScanSpeed() { return FALSE; }
  virtual BOOL SetGamma16BitTable(LPWORD GammaTable, BYTE Color, WORD Size) { return FALSE; }
  virtual BOOL GetRawDataInfo(LPRAWDATAINFO pRawInfo) { return FALSE; }
  virtual BOOL DoHousekeeping(PHousekeepingData pHouseData) { return FALSE; }
  virtual BOOL SetSpeedMode(BYTE Mode) { return FALSE; }
  virtual BOOL DoCalibration(BYTE Type, BYTE Mode, BYTE Bits) { return FALSE; }
  virtual BOOL GetColorMatrix(LPCOLORMATRIX pMatrix) { return FALSE; }
  virtual BOOL GetLCD_String(BYTE* String, BYTE* Length) { return FALSE; }
  virtual BOOL SetLCD_String(BYTE* String, BYTE Length) { return FALSE; }
  virtual BOOL DetectOtherAccessories(BYTE* result, WORD size) { return FALSE; }
  virtual BOOL SetPowerSaveTime(WORD Delay) { return FALSE; }
  virtual BOOL FlatbedTransLightSwitch(BYTE Mode) { return FALSE; }
  virtual BOOL ResetPushButton() { return FALSE; }
  virtual BOOL CheckPushButton(WORD* model) { return FALSE; }
  virtual BOOL LampOn() { return FALSE; }
  virtual BOOL LampOff() { return FALSE; }
  virtual BOOL TuneScanLength(WORD wDirection, WORD wLines, BYTE byPortion) { return FALSE; }
  virtual BOOL SwitchStrip(WORD wStripColor) { return FALSE; }
  virtual BOOL WriteFlashRAMData(BYTE* pBuffer, DWORD dwSize, BYTE bFRType) { return FALSE; }
  virtual BOOL ReadFlashRAMData(LPBYTE pBuffer, DWORD dwSize, BYTE bFRType) { return FALSE; }
  virtual BOOL ReadFlashRAMInfo(LPFLASHRAMINFO pFlashRAMInfo) { return FALSE; }
  virtual BOOL ReadPushButton(LPREADBUTTONINDEX pBtnIndex) { return FALSE; }
  virtual BOOL InitialButton(LPBUTTONINFO pBtnInfo) { return FALSE; }
  virtual BOOL GetADFStatus(BYTE* pStatus) { return FALSE; }
  virtual BOOL SetColorMatrix(LPCOLORMATRIX pMatrix) { return FALSE; }
  virtual BOOL DetectFirmwareStatus(FirmwareStatus* firmwareStatus) { return FALSE; }
  virtual BOOL SendAsicRegister(WORD Address, BYTE data) { return FALSE; }
  virtual BOOL ResetScanner(LPSCANPARAMETER pParam) { return FALSE; }
  virtual BOOL DownLoadFirmware(LPBYTE filename) { return FALSE; }
  virtual BOOL SetControlPanelParm(BYTE Index, BYTE Value) { return FALSE; }
  virtual BOOL GetControlPanelParm(BYTE Index, BYTE* Value) { return FALSE; }
  virtual BOOL WriteAsicRegister(WORD Address, BYTE data) { return FALSE; }
  virtual BOOL ReadAsicRegister(WORD Address, BYTE* data) { return FALSE; }
  virtual BOOL DoPaperFeed() { return FALSE; }
  virtual BOOL SetConvolution(BYTE a, BYTE b, BYTE c, BYTE d, BYTE e, BYTE Scale) { return FALSE; }
  virtual BOOL ReadCaliFormat(CALI_FORMAT* caliFormat) { return FALSE; }
  virtual BOOL ReadPRNURaw(BYTE* prnuRaw, DWORD* dataSize) { return FALSE; }
  virtual BOOL SaveFirmDebug() { return FALSE; }
  /* Returns nothing, so a caller cannot tell from the call whether a cancel took effect; the
     default does nothing. */
  virtual void DoCancel() {}
  virtual BOOL SendEdgeData(LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod) { return FALSE; }
  /* Unlike SendEdgeData, the default reports TRUE, yet pEdgeData is not filled. The caller should
     initialise the record first, since the result alone does not prove that data arrived. */
  virtual BOOL ReadEdgeData(LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod) { return TRUE; }
  /* The default does not assign used, so the caller should set it before the call and trust it
     only after TRUE. */
  virtual BOOL SetMemberOfStructure(KRDS_TAG tag, KRDSM_TAG member, void* data, DWORD size, DWORD& used) {
    return FALSE;
  }
  virtual BOOL ReadLcdInformation(LPpannel_info pPannelInfo) { return FALSE; }
  virtual BOOL ReadAppList(LPDWORD checksum) { return FALSE; }
  virtual BOOL SendAppList(DWORD checksum) { return FALSE; }
  virtual BOOL SendApplistAndCheckSum(WORD totalsizes, LPVOID pApplistData) { return FALSE; }
  virtual BOOL SendApplistKey() { return FALSE; }
  virtual BOOL SendRegisterInfoStatus(LPRegisterInfo pRegInfo) { return FALSE; }
  virtual BOOL SendPrintableArea(LPPrintableArea pPrintableArea) { return FALSE; }
  virtual BOOL SetSimulatePushButton(LPSimulatePushButton pPushButton) { return FALSE; }
  virtual BOOL SendButtonID(WORD ButtonID) { return FALSE; }
  virtual BOOL GetLCDText(char* szBuf) { return FALSE; }
  virtual BOOL SendFinishCmd() { return FALSE; }
  virtual BOOL GetBackgroundRaster(BYTE* pBuffer, DWORD dwLength) { return FALSE; }
  /* Accepts the value and drops it. Nothing is stored, so the default getter below cannot return
     it. */
  virtual BOOL SetImageVerticalMag(float) { return TRUE; }
  /* Returns TRUE with the float untouched; preset it to a sensible value before calling. */
  virtual BOOL GetImageVerticalMag(float*) { return TRUE; }
  virtual BOOL SetImgSkewDegree(float pVertical, float pHorizontal) { return TRUE; }
  /* Both floats keep what the caller put there, although the result is TRUE. */
  virtual BOOL GetImgSkewDegree(float* pVertical, float* pHorizontal) { return TRUE; }
  virtual BOOL ReadPrintableArea(LPPrintableArea pPrintableArea) { return TRUE; }
  virtual BOOL SetAdjEdgeData(short LeadingEdge, short SideEdge) { return TRUE; }
  /* As with the skew getter, the two shorts are left unchanged on TRUE. */
  virtual BOOL GetAdjEdgeData(short* LeadingEdge, short* SideEdge) { return TRUE; }
  virtual BOOL ReadNVRAMData(WORD addr, WORD len, BYTE* buf) { return FALSE; }
  /* The default here is TRUE while ReadNVRAMData gives FALSE, so the two cannot stand in for each
     other when probing for support. lpbuf is not written. */
  virtual BOOL ReadNVRAM(BYTE* lpbuf, DWORD size) { return TRUE; }
  virtual BOOL ReadMFPSetting(BYTE* lpbuf, DWORD size, BYTE type) { return FALSE; }
  virtual BOOL SendLockStatus(BYTE bLockStatus) { return FALSE; }
  virtual BOOL SendCopyControl(BYTE bCopyControl) { return FALSE; }
  virtual BOOL CopyModeChange(BYTE bCopyMode) { return FALSE; }
  virtual BOOL SendMFPBinding(BYTE bBindingCommand) { return FALSE; }
  virtual BOOL SendMFPPowerOFF(BYTE Type) { return FALSE; }
  virtual BOOL SetNVRAMValue(void* pBuffer, DWORD dwBufferSize, WORD wTag) { return FALSE; }
  virtual BOOL MFPReadFlashRAMInfo(KRMFP_FlashRAMInformation* pInfo) { return FALSE; }
  virtual BOOL MFPReadFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize) { return FALSE; }
  virtual BOOL MFPWriteFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize) { return FALSE; }
  virtual BOOL ReadBackupInfo(KRMFP_BackupInfo* pInfo) { return FALSE; }
  virtual BOOL ReadBackupData(BYTE* pBuffer, DWORD dwSize) { return FALSE; }
  virtual BOOL SendBackupDataFinishedEvent(DWORD dwData) { return FALSE; }
  virtual BOOL SendControlRawData(LPControlRawData pControlRawData, KR_RawDataFormat* pRawDataFormat) { return FALSE; }
  virtual BOOL SendFaxBoardData(WORD Type, DWORD Length, void* pData) { return FALSE; }
  virtual BOOL GeneralOperation(BYTE type, WORD Tag, DWORD dataType, WORD size, void* pData) { return FALSE; }
  /* Being virtual, it lets a device object be deleted through a pointer to this class. It is
     declared after the operations, so their table slots come first; moving it up would shift them. */
  virtual ~KRAPI_Driver_Interface() {}

  /* Application codes of an internal code (translation table). */
  static DWORD KRMFP2KRAPI_dwErrorCode(DWORD code);
  /* Static, so it can be used without a device object. A code without a row gives 123. */
  static BYTE KRMFP2KRAPI_byErrorCode(DWORD code);
  /* Sets both application codes from an internal code. */
  void SetStatusFromInternal(DWORD code) {
    /* Both codes come from the same internal code, so they agree when stored: internal 2 gives
       3101 here and 187 below. Any unread pair is overwritten, and passing 0 or 1 resets both to
       0. */
    m_dwErrorCode = KRMFP2KRAPI_dwErrorCode(code);
    m_byErrorCode = KRMFP2KRAPI_byErrorCode(code);
  }

  /* Kept apart from the dword code because each read-out clears only its own field. After one read
     the two may differ, for example 0 here and 3101 there. */
  BYTE m_byErrorCode;
  DWORD m_dwErrorCode;
  /* Within this class only the constructor sets this field and the two words below, so they stay 0
     until other code assigns them. */
  BYTE m_bFound;
  WORD m_wVID;
  WORD m_wPID;
};

#endif /* SCANDRV_KRAPI_INTERFACE_H */
