/*
 * qt5820.h - the device object of the driver
 *
 *   Life cycle       CQT5820(), ~CQT5820, InitializeDriver, InitializeScanner, TerminateDriver
 *   Streams          GetDeviceInformation, GetDeviceCapability
 *   Abilities        GetInternalAbility(Ex), GetScannerAbility(Ex)
 *   Status           GetScannerStatus(Ex) (inherited translation)
 *   Device ops       LampOn, LampOff, GetLightStatus, GetADFStatus, SendFinishCmd,
 *                    ResetScanner, DoCalibration, DoCancel, SetGammaTable, TuneScanLength
 *   Success only     DetectOtherAccessories ... SendAppList, LeadingSideEdge, GetPRNU:
 *                    TRUE, nothing sent, nothing changed
 *   Scan parameters  SetScanParameter, FindRes, FindXResYRes, FindClosedRes, FindClosedXResYRes
 *   Scan job         StartScanJob, StartScan, ReadScan, ReadScanEx, StopScan, EndScanJob
 *                    and their helpers (GetImageFromScanner, PackInterlace, ...)
 *   NVM              ReadNVMData, WriteNVMData, ReadNVRAM, SetNVRAMValue, InitializeNVM,
 *                    TestNVM, SendEdgeData, SetMemberOfStructure
 *   Raw data         SendRawDataControl, ShadingCalibration, ReadFlashRAMInfo,
 *                    ReadFlashRAMData, WriteFlashRAMData, GetRawDataInfo
 *   Multifunction    ReadMFPSetting, copier commands, backup, MFPRead/WriteFlashRAM*,
 *                    SendFaxBoardData, GeneralOperation, ReadLcdInformation, app list
 *
 * Every device operation takes the named device lock, runs the protocol inside
 * a handler for KRMFP_Error, and turns a failure into the two application
 * status codes; no exception leaves the object. A scan job holds the
 * transport's exchange lock from its start to its end.
 */
#ifndef SCANDRV_QT5820_H
#define SCANDRV_QT5820_H

#include <atomic>
#include <functional>

#include "driver/bitstream.h"
#include "driver/event.h"
#include "driver/krapi_interface.h"
#include "driver/krmfp_driver.h"
#include "driver/krmfp_error.h"
#include "driver/tagstream.h"
#include "driver/usbiofile.h"

extern bool blEndJob;

class CQT5820 : public KRAPI_Driver_Interface {
 public:
  static constexpr DWORD ROUGH_BUFFER_SIZE = 1048576;

  CQT5820();
  ~CQT5820() override;
  CQT5820(const CQT5820&) = delete;
  CQT5820& operator=(const CQT5820&) = delete;

  BOOL InitializeDriver() override;
  BOOL InitializeScanner() override;
  BOOL TerminateDriver() override;

  KRMFP_TagStream* GetDeviceInformation();
  KRMFP_BitStream* GetDeviceCapability();

  BOOL GetInternalAbility();
  BOOL GetInternalAbilityEx();
  BOOL GetScannerAbility(LPSCANNERABILITY pAbility) override;
  BOOL GetScannerAbilityEx(LPSCANNERABILITYEX pAbilityEx) override;

  BOOL GetScannerStatus(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, LPBYTE ErrorCode) override;
  BOOL GetScannerStatusEx(LPBYTE PPAddress, LPBYTE PPType, LPBYTE ScanMode, long* ErrorCode) override;

  BOOL ResetScanner(LPSCANPARAMETER pParam) override;
  BOOL LampOn() override;
  BOOL LampOff() override;
  BOOL GetLightStatus(BYTE* pstatus) override;
  BOOL GetADFStatus(BYTE* pStatus) override;
  BOOL SendFinishCmd() override;
  BOOL DoCalibration(BYTE Type, BYTE Mode, BYTE Bits) override;
  void DoCancel() override;
  BOOL SetGammaTable(BYTE* GammaTable, BYTE Color, WORD Size) override;
  BOOL TuneScanLength(WORD wDirection, WORD wLines, BYTE byPortion) override;

  BOOL SetScanParameter(LPSCANPARAMETER pParameter) override;
  static bool FindRes(WORD res, QWORD* list, int n);
  static bool FindXResYRes(WORD x, WORD y, QWORD* xList, int xn, QWORD* yList, int yn, bool xyDiffer);
  static WORD FindClosedRes(WORD res, QWORD* list, int n);
  static void FindClosedXResYRes(WORD* x, WORD* y, WORD xReq, WORD yReq, QWORD* xList, int xn, QWORD* yList, int yn,
                                 bool xyDiffer);

  BOOL StartScanJob(bool bSkip) override;
  BOOL StartScan() override;
  BOOL ReadScan(BYTE* pStatus, BYTE* pBuffer, DWORD Count) override;
  BOOL ReadScanEx(IO_STATUS* IO_Status) override;
  BOOL StopScan() override;
  BOOL EndScanJob() override;

  void GetImageFromScanner(BYTE* buffer, QWORD size, QWORD* read, bool* endOfPage);
  static QWORD PackInterlace(BYTE* source, BYTE* front, BYTE* rear, QWORD size, DWORD bytesPerBlock);
  static void DiscardRightPixel(BYTE* source, BYTE* destination, DWORD lines, DWORD sourceStep, DWORD lineBytes);
  void EOPPadding(void* start, DWORD size);
  static void PackBYTE(BYTE* data, DWORD size, DWORD pixelsPerLine);
  static void PackWORD(WORD* data, DWORD size, DWORD pixelsPerLine);

  /* NVM data, edge adjustments and pre-gamma lists (qt5820_nvm.cpp). */
  BOOL ReadNVMData(LPNVMDATA pNvmData) override;
  BOOL WriteNVMData(LPNVMDATA pNvmData) override;
  BOOL ReadNVRAM(BYTE* lpbuf, DWORD size) override;
  BOOL SetNVRAMValue(void* pBuffer, DWORD dwBufferSize, WORD wTag) override;
  BOOL InitializeNVM(LPInitNVMData pNvmData) override;
  BOOL TestNVM() override;
  BOOL SendEdgeData(LPLeadingSizeEdgeData pEdgeData, BYTE ScanMethod) override;
  BOOL SetMemberOfStructure(KRDS_TAG enuStructureTag, KRDSM_TAG enuMemberTag, void* pData, DWORD size,
                            DWORD& used) override;
  void DumpNVMDATA(NVMDATA* p);
  void DumpPRE_GAMMA_INDEX(PRE_GAMMA_INDEX* p);

  /* Raw sensor data and sensor statistics (qt5820_ccdtest.cpp). */
  BOOL SendRawDataControl(LPSetRawDataControl lpRawDataControl) override;
  BOOL ShadingCalibration(BYTE status) override;
  BOOL ReadFlashRAMInfo(LPFLASHRAMINFO pFlashRAMInfo) override;
  BOOL ReadFlashRAMData(LPBYTE pBuffer, DWORD dwSize, BYTE bFRType) override;
  BOOL WriteFlashRAMData(BYTE* pBuffer, DWORD dwSize, BYTE bFRType) override;
  BOOL GetRawDataInfo(LPRAWDATAINFO pRawInfo) override;
  const KRMFP_RawParameter& RawParameter() const { return m_RawParameter; }
  const KRMFP_RawFormat& RawFormat() const { return m_RawFormat; }

  /* Multifunction device operations (qt5820_flashram.cpp). */
  static constexpr DWORD kMaxFlashAreas = 256;
  BOOL ReadMFPSetting(BYTE* lpbuf, DWORD size, BYTE type) override;
  BOOL SendLockStatus(BYTE bLockStatus) override;
  BOOL SendCopyControl(BYTE bCopyControl) override;
  BOOL CopyModeChange(BYTE bCopyMode) override;
  BOOL SendMFPBinding(BYTE bBindingCommand) override;
  BOOL SendMFPPowerOFF(BYTE Type) override;
  BOOL ReadBackupInfo(KRMFP_BackupInfo* pInfo) override;
  BOOL ReadBackupData(BYTE* pBuffer, DWORD dwSize) override;
  BOOL SendBackupDataFinishedEvent(DWORD dwData) override;
  BOOL MFPReadFlashRAMInfo(KRMFP_FlashRAMInformation* pInfo) override;
  BOOL MFPReadFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize) override;
  BOOL MFPWriteFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize) override;
  BOOL SendFaxBoardData(WORD Type, DWORD Length, void* pData) override;
  BOOL GeneralOperation(BYTE type, WORD Tag, DWORD dataType, WORD size, void* pData) override;
  BOOL ReadLcdInformation(LPpannel_info pPannelInfo) override;
  BOOL SendApplistAndCheckSum(WORD totalsizes, LPVOID pApplistData) override;
  BOOL SendApplistKey() override;
  DWORD FlashAreaCount() const { return m_dwFlashRAMInfoCount; }

  /* Operations that only report success. LeadingSideEdge and GetPRNU are the
   * object's own: the driver interface has no slot for them and no export
   * reaches them. */
  BOOL DetectOtherAccessories(BYTE*, WORD) override { return TRUE; }
  BOOL ReadEdgeData(LPLeadingSizeEdgeData, BYTE) override { return TRUE; }
  BOOL SetLCD_String(BYTE*, BYTE) override { return TRUE; }
  BOOL GetLCD_String(BYTE*, BYTE*) override { return TRUE; }
  BOOL SetControlPanelParm(BYTE, BYTE) override { return TRUE; }
  BOOL GetControlPanelParm(BYTE, BYTE*) override { return TRUE; }
  BOOL GetBackgroundRaster(BYTE*, DWORD) override { return TRUE; }
  BOOL SetPowerSaveTime(WORD) override { return TRUE; }
  BOOL FlatbedTransLightSwitch(BYTE) override { return TRUE; }
  BOOL SetSpeedMode(BYTE) override { return TRUE; }
  BOOL SendAsicRegister(WORD, BYTE) override { return TRUE; }
  BOOL WriteAsicRegister(WORD, BYTE) override { return TRUE; }
  BOOL ReadAsicRegister(WORD, BYTE*) override { return TRUE; }
  BOOL SetConvolution(BYTE, BYTE, BYTE, BYTE, BYTE, BYTE) override { return TRUE; }
  BOOL LeadingSideEdge(BYTE*, BYTE*) { return TRUE; }
  BOOL ReadPRNURaw(BYTE*, DWORD*) override { return TRUE; }
  BOOL GetPRNU(LPRAWDATAINFO) { return TRUE; }
  BOOL ReadCaliFormat(CALI_FORMAT*) override { return TRUE; }
  BOOL SaveFirmDebug() override { return TRUE; }
  BOOL DoPaperFeed() override { return TRUE; }
  BOOL GetEOPStatus() override { return TRUE; }
  BOOL GetEOPStatusEx(LPBYTE) override { return TRUE; }
  BOOL SlowDownScanSpeed() override { return TRUE; }
  BOOL SpeedUpScanSpeed() override { return TRUE; }
  BOOL ResetPushButton() override { return TRUE; }
  BOOL CheckPushButton(WORD*) override { return TRUE; }
  BOOL ReadPushButton(LPREADBUTTONINDEX) override { return TRUE; }
  BOOL InitialButton(LPBUTTONINFO) override { return TRUE; }
  BOOL DetectFirmwareStatus(FirmwareStatus*) override { return TRUE; }
  BOOL DownLoadFirmware(LPBYTE) override { return TRUE; }
  BOOL GetColorMatrix(LPCOLORMATRIX) override { return TRUE; }
  BOOL SetColorMatrix(LPCOLORMATRIX) override { return TRUE; }
  BOOL SendRegisterInfoStatus(LPRegisterInfo) override { return TRUE; }
  BOOL ReadAppList(LPDWORD) override { return TRUE; }
  BOOL SendAppList(DWORD) override { return TRUE; }
  BOOL SendControlRawData(LPControlRawData, KR_RawDataFormat*) override { return TRUE; }

  /* Read access for the maintenance operations and the tests. */
  KRMFP_Driver* Protocol() const { return m_pKRMFP_Driver; }
  const KRMFP_ScanWindow& ScanWindow() const { return m_KRMFP_ScanWindow; }
  const SCANPARAMETER& ScanParameterKept() const { return m_ScanParameter; }
  bool SoftwareConversion() const { return m_bSoftwareConvert; }
  bool DiscardPixel() const { return m_bDiscardPixel; }
  bool InterlaceDuplex() const { return m_bInterlaceDuplex; }
  int64_t XRate() const { return m_lXRate; }
  int64_t YRate() const { return m_lYRate; }
  bool JobStarted() const { return m_bJobStarted; }
  DWORD PageNumber() const { return m_dwScanningPageNo; }
  const WORD* GammaTable(int i) const { return m_GammaTable[i]; }
  const KR_TuneScanSet& TuneSet() const { return m_TuneScanSet; }
  DWORD DriverBufferSize() const { return DRIVER_BUFFER_SIZE; }
  void PaddingColour(BYTE* r, BYTE* g, BYTE* b) const {
    *r = m_byPaddingR;
    *g = m_byPaddingG;
    *b = m_byPaddingB;
  }
  Event* DeviceLock() const { return m_pDeviceEvent; }

 protected:
  /* Takes the device lock; on failure sets the busy status and returns false. */
  bool Lock();
  void Unlock();
  void ClearWarning();
  void SetCodes(DWORD internalCode) { SetStatusFromInternal(internalCode); }
  void LoadStreams();
  void StoreJobError();

  /* Maintenance frame: runs body under the device lock inside a handler for
   * KRMFP_Error, clears the last warning and releases the lock. Returns the
   * internal code (0 when body finished, 2000 when the lock was not taken);
   * the caller decides which codes it leaves behind. */
  DWORD RunMaintenance(const std::function<void()>& body);
  KRMFP_TagStream* ReadNVMStream();
  void SendNVMStream(KRMFP_TagStream* stream);

  BOOL _ReadScanEx(IO_STATUS* s);
  void RefillDriverBuffer();
  void ConvertIntoApp(IO_STATUS* s, DWORD* delivered);
  void FreeJobBuffers();

  KRMFP_Driver* m_pKRMFP_Driver;
  USBIOFile* m_pUSBIOFile;
  Event* m_pDeviceEvent;
  KRMFP_TagStream* m_pKRMFP_TagStream;
  KRMFP_BitStream* m_pKRMFP_BitStream;
  KRMFP_FlashRAMInformation* m_pFlashRAMInfo;
  DWORD m_dwFlashRAMInfoCount;
  SCANNERABILITY m_ScannerAbility;
  SCANNERABILITYEX m_ScannerAbilityEx;
  KR_TuneScanSet m_TuneScanSet;
  SCANPARAMETER m_ScanParameter;
  KRMFP_ScanWindow m_KRMFP_ScanWindow;
  KRMFP_RawParameter m_RawParameter;
  KRMFP_RawFormat m_RawFormat;
  WORD m_GammaTable[4][256];

  bool m_bSoftwareConvert;
  bool m_bDiscardPixel;
  bool m_bInterlaceDuplex;
  int64_t m_lXRate;
  int64_t m_lYRate;

  DWORD m_dwAppBytesPerLine;
  DWORD m_dwDriverBitsPerPixel;
  DWORD m_dwDriverBytesPerLine;
  BYTE m_byPaddingR, m_byPaddingG, m_byPaddingB;
  DWORD DRIVER_BUFFER_SIZE;
  BYTE* m_pDriverBuffer;
  BYTE* m_pConvertBuffer;
  BYTE* m_pReadBuffer; /* device chunk before it is split or copied */
  DWORD m_dwAppScanRegionSize;
  DWORD m_dwDriverScanRegionSize;
  DWORD m_dwApp_TotalReadSize;
  DWORD m_dwDriver_TotalReadSize;
  DWORD m_dwDriverBufferBytes;
  DWORD m_dwDriverBufferOffset;
  bool m_bDeviceEOP;
  bool m_bAppMeetEOP;
  bool m_bReadScanMeetEOP;
  /* Code of a device read that failed during this page (0: none). The device
   * may have sent, or dropped, data the driver never counted, so nothing more
   * of the page can be delivered as image data. */
  DWORD m_dwPageReadFailure;
  bool m_bJobStarted;
  DWORD m_dwScanningPageNo;
  DWORD m_dwErrorCodeDuringScanJob;
  BYTE m_byErrorCodeDuringScanJob;
  DWORD m_dwInterlaceBlock;
  BYTE* m_pRearBuffer;
  QWORD m_qwRearBufferSize;
  QWORD m_qwRearFill;
  QWORD m_qwRearRead;
  bool m_bPCScanningMode;
  bool m_bReserveUint_Started;
  /* Set by DoCancel, which an application calls from any thread (its cancel
   * button) while the job thread reads and stops the page. */
  std::atomic<bool> m_bAppDoCancel;
  bool m_bNeedWithdrawAllPaperInADF;
  bool m_bJobHoldsExchangeLock;
  char m_szPageDumpName[256];
};

#endif /* SCANDRV_QT5820_H */
