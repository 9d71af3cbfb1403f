/*
 * krmfp_docscanner.h - protocol object for document scanners with a
 *                      SCSI-style command set
 *
 *   Exchange        KRMFP_Driver_byDocScanner::DoIo, SetReadCmd, SetSendCmd
 *   Sense data      TranslateSenseData
 *   Synthesis       device information, capability bits and NVM tag streams
 *                   built from the inquiry answer and the NVRAM block
 *   Shading         calibration after every scan window (dark and white
 *                   references, column averages, gain tables)
 *   Helpers         BubbleSort (trimmed mean), PackWORD, UnpackWORD
 *
 * Same virtual operations as KRMFP_Driver, so a device object drives either
 * one. A command is a 10-byte block, an optional data phase and a one-byte
 * status; status 2 means a sense block is waiting, which a request sense
 * fetches and the translation table turns into the driver's status codes.
 * The end of a page arrives as such a sense condition and is reported through
 * the last warning status (code 3), as the 64-byte protocol reports it.
 */
#ifndef SCANDRV_KRMFP_DOCSCANNER_H
#define SCANDRV_KRMFP_DOCSCANNER_H

#include "driver/krmfp_driver.h"

/* Command block codes. */
enum : BYTE {
  DOCSCAN_TEST_UNIT_READY = 0x00,
  DOCSCAN_REQUEST_SENSE = 0x03,
  DOCSCAN_MEDIA_STATUS = 0x08,
  DOCSCAN_INQUIRY = 0x12,
  DOCSCAN_RESERVE_UNIT = 0x16,
  DOCSCAN_RELEASE_UNIT = 0x17,
  DOCSCAN_SCAN = 0x1B,
  DOCSCAN_SET_WINDOW = 0x24,
  DOCSCAN_READ = 0x28,
  DOCSCAN_SEND = 0x2A,
};

/* Data type codes of read and send. */
enum : BYTE {
  DOCSCAN_DT_IMAGE = 0x00,
  DOCSCAN_DT_SHADING_PARAMETER = 0x60,
  DOCSCAN_DT_WHITE_GRAY = 0x61,
  DOCSCAN_DT_WHITE_COLOR = 0x62,
  DOCSCAN_DT_DARK = 0x66,
  DOCSCAN_DT_NVRAM = 0x69,
  DOCSCAN_DT_GAMMA = 0x81,
  DOCSCAN_DT_SHADING_TABLE = 0x82,
  DOCSCAN_DT_LAMP = 0xA0,
};
constexpr WORD DOCSCAN_QUALIFIER = 0x0A0D;

class KRMFP_Driver_byDocScanner : public KRMFP_Driver {
 public:
  static constexpr DWORD kInquirySize = 138;
  static constexpr DWORD kSenseSize = 24;
  static constexpr DWORD kWindowListSize = 84;
  static constexpr DWORD kShadingBlockSize = 34;
  static constexpr DWORD kNVRAMSize = 128;
  static constexpr DWORD kNVMStreamSize = 389;
  /* Largest transfer the 24-bit length field of read and send can carry. */
  static constexpr QWORD kMaxTransfer = 0xFFFFFF;
  /* Condition code of the end of a page, and what it translates to. */
  static constexpr DWORD kEndOfPageCode = 184;

  explicit KRMFP_Driver_byDocScanner(USBIOFile* transport);

  BOOL DoIo(const BYTE* cdb, DWORD cdbLength, BYTE* data, DWORD readSize, DWORD writeSize);
  DWORD TranslateSenseData() const;
  BOOL SetReadCmd(BYTE dataType, BYTE* data, DWORD length, BYTE byte3, WORD qualifier, BYTE flags);
  BOOL SetSendCmd(BYTE dataType, BYTE* data, DWORD length, BYTE byte3, WORD qualifier, BYTE flags);

  static DWORD BubbleSort(BYTE* values, DWORD n);
  static void PackWORD(const WORD* source, WORD* destination, DWORD bytes, DWORD n);
  static void UnpackWORD(const WORD* source, WORD* destination, DWORD bytes, DWORD n);

  void SendGeneralCommand(WORD op, WORD cls, QWORD size, BYTE* data) override;
  void ResetDevice() override;
  void ReserveMFP() override;
  void ReleaseMFP() override;
  void SendFinish() override;
  void SwitchToPCScanningMode() override;
  void ReleasePCScanningMode() override;
  void TestUint() override;
  void ReserveUint() override;
  void ReleaseUnit() override;
  void WithdrawAllPaperInADF() override;
  void Scan(WORD w) override;
  void SendScanWindow(KRMFP_ScanWindow* window) override;
  void SendGammaTable(WORD channel, WORD* table) override;
  void SendLightControl(BYTE value) override;
  void SendNVMData(BYTE* data, QWORD size) override;
  void ReadImage(BYTE* data, QWORD size) override;
  void ReadDeviceInformation(BYTE* data, WORD cls, QWORD size) override;
  void ReadDeviceCapability(BYTE* data, WORD cls, QWORD size) override;
  void ReadLightStatus(BYTE* status) override;
  void ReadMediaStatus(KRMFP_MediaStatus* status) override;
  void ReadNVRAM(BYTE* data, WORD cls, QWORD size) override;
  void MFPReadFlashRAMCount(DWORD* count) override;
  void MFPReadFlashRAMInfoArray(KRMFP_FlashRAMInformation* info, DWORD count) override;
  void MFPSendFlashRAMparam(KRMFP_FlashRAMOpParam* param) override;
  void MFPReadFlashRAMData(BYTE* data, DWORD size) override;
  void MFPWriteFlashRAMData(BYTE* data, DWORD size) override;

  /* Inspection. */
  const BYTE* GetInquiryCopy() const { return m_Inquiry; }
  const BYTE* GetSenseData() const { return m_SenseData; }
  bool GetShadingFlag() const { return m_bShading; }
  DWORD GetBytesPerLine() const { return m_dwBytesPerLine; }
  const char* GetDumpName() const { return m_szDumpName; }
  DWORD GetDumpCounter() const { return m_dwDumpCounter; }
  DWORD GetScanWindowWidth() const { return m_dwWidth; }
  DWORD GetScanWindowLength() const { return m_dwLength; }

 private:
  void Inquiry(BYTE* answer);
  void Calibrate();
  void BuildWindowList(const KRMFP_ScanWindow* w, BYTE* list);

  BYTE m_Inquiry[kInquirySize];
  BYTE m_SenseData[kSenseSize];
  DWORD m_dwBytesPerLine;
  bool m_bShading;
  char m_szDumpName[256];
  DWORD m_dwDumpCounter;
  DWORD m_dwWidth;
  DWORD m_dwLength;
  WORD m_wImageMode;
};

#endif /* SCANDRV_KRMFP_DOCSCANNER_H */
