/*
 * krmfp_driver.h - the scanner command protocol
 *
 *   Exchange        KRMFP_Driver::SetCommand, OutCommand, OutCommand2
 *   Warnings        getLastWarningStatus, resetLastWarningStatus, getStatusCodeType
 *   Locking         SwitchAutoLockUnLock
 *   Operations      one method per device command (TestUint ... GeneralOperation)
 *
 * One exchange: a 64-byte command block goes out, a 32-byte status block comes
 * back, an optional data phase moves the payload in the direction of the
 * operation code (bit 12 set: device to host), a second status block closes
 * the data phase. Both status blocks echo the command's check code, which
 * comes from a generator private to the protocol object (the process-wide
 * rand() belongs to the imaging library).
 */
#ifndef SCANDRV_KRMFP_DRIVER_H
#define SCANDRV_KRMFP_DRIVER_H

#include <random>

#include "driver/krmfp_records.h"
#include "driver/krtypes.h"

class USBIOFile;

/* Operation codes. */
enum : WORD {
  KRMFP_OP_TEST_UNIT = 0x0000,
  KRMFP_OP_RESET_DEVICE = 0x0010,
  KRMFP_OP_RESERVE_UNIT = 0x0016,
  KRMFP_OP_RELEASE_UNIT = 0x0017,
  KRMFP_OP_SWITCH_TO_PC_SCANNING = 0x0018,
  KRMFP_OP_RELEASE_PC_SCANNING = 0x0019,
  KRMFP_OP_WITHDRAW_ALL_PAPER = 0x001A,
  KRMFP_OP_SCAN = 0x001B,
  KRMFP_OP_SEND_SCAN_WINDOW = 0x0024,
  KRMFP_OP_SEND_GAMMA_TABLE = 0x0025,
  KRMFP_OP_SEND_LIGHT_CONTROL = 0x0026,
  KRMFP_OP_SEND_RAW_PARAMETER = 0x0027,
  KRMFP_OP_SEND_FLASH_PARAM = 0x0029,
  KRMFP_OP_SEND_FINISH = 0x002A,
  KRMFP_OP_ENABLE_SCAN_FUNCTION = 0x002C,
  KRMFP_OP_SEND_TUNE_SCAN_LENGTH = 0x002D,
  KRMFP_OP_RESERVE_MFP = 0x0030,
  KRMFP_OP_RELEASE_MFP = 0x0031,
  KRMFP_OP_MFP_SEND_APP = 0x0040,
  KRMFP_OP_MFP_BACKUP_FINISH = 0x0044,
  KRMFP_OP_SEND_LOCK_STATUS = 0x004B,
  KRMFP_OP_SEND_COPY_CONTROL = 0x004C,
  KRMFP_OP_COPY_MODE_CHANGE = 0x004D,
  KRMFP_OP_SEND_MFP_BINDING = 0x004E,
  KRMFP_OP_SEND_NVM_DATA = 0x0050,
  KRMFP_OP_WRITE_FLASH_DATA = 0x0051,
  KRMFP_OP_SEND_MFP_POWER_OFF = 0x0053,
  KRMFP_OP_READ_IMAGE = 0x1000,
  KRMFP_OP_READ_DEVICE_INFORMATION = 0x1001,
  KRMFP_OP_READ_DEVICE_CAPABILITY = 0x1002,
  KRMFP_OP_READ_LIGHT_STATUS = 0x1003,
  KRMFP_OP_READ_MEDIA_STATUS = 0x1004,
  KRMFP_OP_READ_RAW_FORMAT = 0x1005,
  KRMFP_OP_READ_RAW_DATA = 0x1006,
  KRMFP_OP_READ_FLASH_INFO = 0x1007,
  KRMFP_OP_READ_PANEL_INFO = 0x1040,
  KRMFP_OP_BACKUP_TO_PC = 0x1044,
  KRMFP_OP_READ_MFP_SETTING = 0x1045,
  KRMFP_OP_READ_NVRAM = 0x1050,
  KRMFP_OP_READ_FLASH_DATA = 0x1051,
};
constexpr WORD KRMFP_OP_READ_BIT = 0x1000;

class KRMFP_Driver {
 public:
  /* Resends of a read phase that came back short, before the exchange fails. */
  static constexpr int kMaxShortReadResends = 8;

  explicit KRMFP_Driver(USBIOFile* transport);
  /* Virtual: a protocol variant is deleted through this class. */
  virtual ~KRMFP_Driver() = default;

  void SetCommand(KRMFP_Command* cmd, WORD OPCode, WORD Class, QWORD DataSize);
  void OutCommand(KRMFP_Command* cmd, BYTE* data);
  void OutCommand2(KRMFP_Command* cmd, BYTE* data);

  static DWORD getStatusCodeType(DWORD code) { return code >= 2000 ? STATUSCODE_TYPEB : STATUSCODE_TYPEA; }
  const KRMFP_Status& getLastWarningStatus() const { return m_LastWarningStatus; }
  void resetLastWarningStatus();
  void SwitchAutoLockUnLock(bool on, bool* previous);
  bool GetAutoLock() const { return m_bAutoLock; }
  USBIOFile* GetTransport() const { return m_pUSBIOFile; }

  /* Restarts the check-code sequence from `seed` (tests use it to know the
   * codes in advance). */
  void SeedCheckCodes(uint32_t seed);

  /* Operations, in the order of the protocol object's virtual slots. */
  virtual void SendGeneralCommand(WORD op, WORD cls, QWORD size, BYTE* data);
  virtual void ResetDevice();
  virtual void ReserveMFP();
  virtual void ReleaseMFP();
  virtual void SendFinish();
  virtual void SwitchToPCScanningMode();
  virtual void ReleasePCScanningMode();
  virtual void TestUint();
  virtual void ReserveUint();
  virtual void ReleaseUnit();
  virtual void WithdrawAllPaperInADF();
  virtual void Scan(WORD w);
  virtual void SendScanWindow(KRMFP_ScanWindow* window);
  virtual void SendGammaTable(WORD channel, WORD* table);
  virtual void SendLightControl(BYTE value);
  virtual void SendNVMData(BYTE* data, QWORD size);
  virtual void ReadImage(BYTE* data, QWORD size);
  virtual void ReadDeviceInformation(BYTE* data, WORD cls, QWORD size);
  virtual void ReadDeviceCapability(BYTE* data, WORD cls, QWORD size);
  virtual void ReadLightStatus(BYTE* status);
  virtual void ReadMediaStatus(KRMFP_MediaStatus* status);
  virtual void ReadNVRAM(BYTE* data, WORD cls, QWORD size);
  virtual void MFPReadFlashRAMCount(DWORD* count);
  virtual void MFPReadFlashRAMInfoArray(KRMFP_FlashRAMInformation* info, DWORD count);
  virtual void MFPSendFlashRAMparam(KRMFP_FlashRAMOpParam* param);
  virtual void MFPReadFlashRAMData(BYTE* data, DWORD size);
  virtual void MFPWriteFlashRAMData(BYTE* data, DWORD size);

  /* Further operations, not virtual. */
  void SendRawParameter(KRMFP_RawParameter* param);
  void EnableScanFunction();
  void SendTuneScanLength(KR_TuneScanSet* tune);
  void MFPSendApp(BYTE* data, DWORD size);
  void MFPBackupFinish(DWORD value);
  void SendLockStatus(BYTE value);
  void SendCopyControl(BYTE value);
  void CopyModeChange(BYTE value);
  void SendMFPBinding(BYTE value);
  void SendMFPPowerOFF(BYTE value);
  void ReadRawFormat(KRMFP_RawFormat* format);
  void ReadRawData(WORD cls, BYTE* data, QWORD size);
  void MFPReadPanelInfo(KRMFP_PanelInfo* info);
  void MFPBackupToPC(BYTE* data, QWORD size, WORD cls);
  void ReadMFPSetting(BYTE* data, WORD cls, QWORD size);

  /* Bytes the last exchange moved in complete data phases (what a read
   * really delivered; a read the device ends early delivers less). */
  QWORD GetLastDataBytes() const { return m_qwLastDataBytes; }
  DWORD GetWindowWidth() const { return m_dwWindowWidth; }
  DWORD GetWindowLength() const { return m_dwWindowLength; }
  DWORD GetRawDumpCounter() const { return m_dwRawDumpCounter; }
  const char* GetRawDumpName() const { return m_szRawDumpName; }

 protected:
  /* For protocol variants, which report warnings and delivered bytes through
   * the same fields as this class. */
  KRMFP_Status& LastWarningStatus() { return m_LastWarningStatus; }
  void SetLastDataBytes(QWORD bytes) { m_qwLastDataBytes = bytes; }

 private:
  void Exchange(KRMFP_Command* cmd, BYTE* data);
  void ReadStatusBlock(KRMFP_Status* status, const char* name);
  void RunSimple(WORD op, WORD cls, QWORD size, BYTE* data);
  DWORD NextCheckCode();

  KRMFP_Status m_LastWarningStatus;
  USBIOFile* m_pUSBIOFile;
  bool m_bAutoLock;
  char m_szRawDumpName[256];
  DWORD m_dwRawDumpCounter;
  DWORD m_dwWindowWidth;
  DWORD m_dwWindowLength;
  std::mt19937 m_CheckCodeGenerator;
  DWORD m_dwLastCheckCode;
  QWORD m_qwLastDataBytes = 0;
};

#endif /* SCANDRV_KRMFP_DRIVER_H */
