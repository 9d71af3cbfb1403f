/*
 * krmfp_driver.cpp - the scanner command protocol
 *
 *   Exchange        KRMFP_Driver::SetCommand, OutCommand, OutCommand2
 *   Warnings        resetLastWarningStatus, SwitchAutoLockUnLock
 *   Operations      TestUint ... ReadMFPSetting (one command each)
 *
 * A read the device serves in parts becomes a series of exchanges with the
 * same check code, each asking for the rest; a read phase that comes back
 * short is asked again (a bounded number of times). The data phase never
 * exceeds what the command asked for: a device that announces more is a
 * protocol failure (2023), so the caller's buffer cannot overflow. A write the
 * device takes in part continues with the rest in the next exchange; a write
 * the device refuses to take at all fails rather than passing for sent.
 */
#include "driver/krmfp_driver.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

#include "driver/debug.h"
#include "driver/krmfp_error.h"
#include "driver/usbiofile.h"

namespace {
// Prefix for each message that Fail builds, so errors raised by other methods, such as a null
// window in SendScanWindow, also carry the name OutCommand.
const char kOutCommand[] = "at KRMFP_Driver::OutCommand(KRMFP_Command *pCmd,BYTE *pData)\n";

// Central exit for errors here. The text is cut to 255 characters by snprintf, while the status
// code reaches the caller unchanged.
[[noreturn]] void Fail(DWORD code, const char* reason) {
  char text[256];
  snprintf(text, sizeof(text), "%s%s", kOutCommand, reason);
  KRMFP_RAISE(code, text);
}

// Guards the field-by-field logging of commands and status blocks; the shorter progress lines in
// Exchange are passed to the log without this test.
bool Traces() { return Debug::dwDebugLevel >= 3; }
}  // namespace

KRMFP_Driver::KRMFP_Driver(USBIOFile* transport)
    : m_pUSBIOFile(transport),
      m_bAutoLock(true),
      m_dwRawDumpCounter(0),
      m_dwWindowWidth(0),
      m_dwWindowLength(0),
      m_dwLastCheckCode(0) {
  memset(&m_LastWarningStatus, 0, sizeof(m_LastWarningStatus));
  memset(m_szRawDumpName, 0, sizeof(m_szRawDumpName));
  // Time and process id are mixed in because the standard allows random_device to be a
  // deterministic generator; the check codes then still differ between runs.
  std::random_device entropy;
  std::seed_seq seed{entropy(), static_cast<unsigned>(time(nullptr)), static_cast<unsigned>(getpid())};
  m_CheckCodeGenerator.seed(seed);
}

// Makes the sequence repeatable: clearing the last code as well means that the same seed gives the
// same codes, whatever was sent before.
void KRMFP_Driver::SeedCheckCodes(uint32_t seed) {
  m_CheckCodeGenerator.seed(seed);
  m_dwLastCheckCode = 0;
}

DWORD KRMFP_Driver::NextCheckCode() {
  /* Consecutive commands never share a code, so a stale status block of the
   * previous command is always recognised. */
  DWORD code;
  // Draws again on a repeat. As the last code starts at 0, the first code after construction or
  // seeding cannot be 0.
  do {
    code = static_cast<DWORD>(m_CheckCodeGenerator());
  } while (code == m_dwLastCheckCode);
  m_dwLastCheckCode = code;
  return code;
}

// Prepares a command for one use. Exchange counts DataSize down while data moves, so a finished
// command no longer holds its original size and has to be set up again before it is sent anew.
void KRMFP_Driver::SetCommand(KRMFP_Command* cmd, WORD OPCode, WORD Class, QWORD DataSize) {
  memset(cmd, 0, sizeof(*cmd));
  memcpy(cmd->IDCode, KRMFP_IDCODE, 8);
  cmd->DataSize = DataSize;
  cmd->CheckCode = NextCheckCode();
  cmd->OPCode = OPCode;
  cmd->Class = Class;
  cmd->ReTryCount = 0;
}

// A warning stays in place until the next one overwrites it or this is called; a successful
// exchange does not clear it. Whoever wants to know whether a certain command caused a warning has
// to reset first.
void KRMFP_Driver::resetLastWarningStatus() { memset(&m_LastWarningStatus, 0, sizeof(m_LastWarningStatus)); }

// `previous` may be null. Otherwise it receives the old setting, so that a caller can restore it
// after a sequence of commands run under a lock of its own.
void KRMFP_Driver::SwitchAutoLockUnLock(bool on, bool* previous) {
  if (previous) *previous = m_bAutoLock;
  m_bAutoLock = on;
}

void KRMFP_Driver::OutCommand(KRMFP_Command* cmd, BYTE* data) { OutCommand2(cmd, data); }

void KRMFP_Driver::OutCommand2(KRMFP_Command* cmd, BYTE* data) {
  if (!cmd || !m_pUSBIOFile) Fail(QUOX_TRANSFER_FAILURE, "pCmd==NULL");
  // Reset before the exchange, so after a failure the count covers just the parts of this command
  // that were completed.
  m_qwLastDataBytes = 0;
  // The setting is remembered so that seize and release stay paired. One lock spans all rounds of
  // the command, including the parts of a split transfer.
  const bool locked = m_bAutoLock;
  if (locked) m_pUSBIOFile->SeizeControl();
  try {
    Exchange(cmd, data);
  } catch (...) {
    if (locked) m_pUSBIOFile->ReleaseControl();
    throw;
  }
  if (locked) m_pUSBIOFile->ReleaseControl();
}

void KRMFP_Driver::ReadStatusBlock(KRMFP_Status* status, const char* name) {
  // Zeroed so that an empty read cannot pass on old contents: the ID comparison in Exchange then
  // fails.
  memset(status, 0, sizeof(*status));
  DWORD got = 0;
  m_pUSBIOFile->ReadFile(reinterpret_cast<BYTE*>(status), sizeof(*status), &got);
  if (Traces()) {
    Debug::LogToFile("      READ %s", name);
    // The ID is 4 characters without a closing 0, so the precision in the format is what ends the
    // output.
    Debug::LogToFile("      %s.ID=%.4s", name, status->ID);
    Debug::LogToFile("      %s.StatusCode=%u", name, status->StatusCode);
    Debug::LogToFile("      %s.DataSize=%u", name, static_cast<unsigned>(status->DataSize));
    Debug::LogToFile("      %s.CheckCode=%u", name, status->CheckCode);
  }
}

// Each round sends the command, reads a status, moves the announced data and reads a second
// status. Rounds repeat with the same check code until DataSize reaches 0, the device announces no
// data, or an error is raised.
void KRMFP_Driver::Exchange(KRMFP_Command* cmd, BYTE* data) {
  const bool isRead = (cmd->OPCode & KRMFP_OP_READ_BIT) != 0;
  for (;;) {
    m_pUSBIOFile->WriteFile(reinterpret_cast<const BYTE*>(cmd), sizeof(*cmd));
    if (Traces()) {
      Debug::LogToFile("      WRITE pCmd");
      Debug::LogToFile("      pCmd->IDCode=%.8s", cmd->IDCode);
      Debug::LogToFile("      pCmd->DataSize=%u", static_cast<unsigned>(cmd->DataSize));
      Debug::LogToFile("      pCmd->CheckCode=%u", cmd->CheckCode);
      Debug::LogToFile("      pCmd->OPCode=0x%hx", cmd->OPCode);
      Debug::LogToFile("      pCmd->Class=%hu", cmd->Class);
      Debug::LogToFile("      pCmd->ReTryCount=%u", cmd->ReTryCount);
    }

    KRMFP_Status status;
    ReadStatusBlock(&status, "CommandStatus");
    if (memcmp(status.ID, KRMFP_STATUS_ID, 4) != 0) Fail(QUOX_TRANSFER_FAILURE, "CommandStatus.ID!=QUOX");
    Debug::LogToFile("      *******Check ID Finished,Data Size=%d", static_cast<int>(cmd->DataSize));
    if (status.CheckCode != cmd->CheckCode) {
      /* A status left over from an earlier command is skipped once. */
      ReadStatusBlock(&status, "CommandStatus");
      if (status.CheckCode != cmd->CheckCode)
        Fail(QUOX_TRANSFER_FAILURE, "CommandStatus.CheckCode!=pCmd->CheckCode");
    }
    Debug::LogToFile("      *******Check Code Finished,Data Size=%d", static_cast<int>(cmd->DataSize));
    // Codes of this type end the command with the device's own code. The others let the exchange
    // continue and are kept as a warning, except a multi-feed, which the next test raises
    // explicitly.
    if (getStatusCodeType(status.StatusCode) == STATUSCODE_TYPEB)
      Fail(status.StatusCode, "getStatusCodeType(CommandStatus.StatusCode)==STATUSCODE_TYPEB");
    if (status.StatusCode == QUOX_MULTI_FEED) Fail(QUOX_MULTI_FEED, "CommandStatus.StatusCode==QUOX_MULTI_FEED");
    // Stored before the size test below, so a status that announces the end of a page with no data
    // is still recorded before the normal return.
    if (status.StatusCode != QUOX_SUCCESS) m_LastWarningStatus = status;
    Debug::LogToFile("      *******Check ID Status Finished,Data Size=%d", static_cast<int>(cmd->DataSize));

    if (status.DataSize == 0) {
      /* A write with data still to send that the device will not take has
       * not been sent: that is a failure, not a success. */
      if (!isRead && data && cmd->DataSize != 0)
        Fail(QUOX_TRANSFER_FAILURE, "CommandStatus.DataSize==0 && pCmd->DataSize!=0");
      // For a read this is a normal end even if less than requested arrived; m_qwLastDataBytes
      // tells the caller how much there is.
      return;
    }
    Debug::LogToFile("      *******Check Datasize Finished,Data Size=%d", static_cast<int>(cmd->DataSize));
    const QWORD phase = status.DataSize;
    // Besides protecting the buffer, this keeps the subtraction below from wrapping, as DataSize
    // is unsigned.
    if (phase > cmd->DataSize)
      Fail(QUOX_TRANSFER_FAILURE, "CommandStatus.StatusCode!=QUOX_END_OF_PAGE && pCmd->DataSize!=CommandStatus.DataSize");
    if (phase < cmd->DataSize && status.StatusCode != QUOX_END_OF_PAGE)
      Debug::LogToFile("      No enough data from FW");
    /* A command without a buffer (the byte-valued ones) has nothing to move. */
    if (!data || phase > 0xFFFFFFFFull) Fail(QUOX_TRANSFER_FAILURE, "pData==NULL || CommandStatus.DataSize too large");

    if (isRead) {
      DWORD got = 0;
      m_pUSBIOFile->ReadFile(data, static_cast<DWORD>(phase), &got);
      Debug::LogToFile("      READCOMMAND check while loop");
      if (got == phase) {
        // For a request of 100000 bytes with 65536 announced, the first round leaves DataSize at
        // 34464 and moves `data` on by 65536; the next round asks for just that rest. The retry
        // count starts over, so it counts consecutive short reads.
        m_qwLastDataBytes += phase;
        cmd->ReTryCount = 0;
        cmd->DataSize -= phase;
        if (cmd->DataSize != 0) data += phase;
      } else {
        // A short phase changes neither DataSize nor `data`, so the next round asks for the same
        // part again and overwrites the incomplete bytes.
        cmd->ReTryCount = static_cast<WORD>(cmd->ReTryCount + 1);
      }
      Debug::LogToFile("      pCmd->ReTryCount=%d,pCmd->DataSize=%d", cmd->ReTryCount,
                       static_cast<int>(cmd->DataSize));
    } else {
      // The device's announced size decides how much is sent, not the caller's. Since it is above
      // 0 here, DataSize shrinks in each round and the loop comes to an end.
      m_pUSBIOFile->WriteFile(data, static_cast<DWORD>(phase));
      Debug::LogToFile("      SENDCOMMAND out while loop");
      m_qwLastDataBytes += phase;
      cmd->DataSize -= phase;
      if (cmd->DataSize != 0) data += phase;
    }

    KRMFP_Status dataStatus;
    // Must be read even after a short read phase, as it completes the round; left unread, it would
    // be taken for the command status of the next one.
    ReadStatusBlock(&dataStatus, "DataStatus");
    if (memcmp(dataStatus.ID, KRMFP_STATUS_ID, 4) != 0) Fail(QUOX_TRANSFER_FAILURE, "DataStatus.ID!=QUOX");
    if (dataStatus.CheckCode != cmd->CheckCode) Fail(QUOX_TRANSFER_FAILURE, "DataStatus.CheckCode!=pCmd->CheckCode");
    if (getStatusCodeType(dataStatus.StatusCode) == STATUSCODE_TYPEB)
      Fail(dataStatus.StatusCode, "getStatusCodeType(DataStatus.StatusCode)=STATUSCODE_TYPEB");
    // Replaces a warning from the command status of the same round, so the later of the two is the
    // one that remains.
    if (dataStatus.StatusCode != QUOX_SUCCESS) m_LastWarningStatus = dataStatus;

    if (cmd->DataSize == 0) return;
    if (cmd->ReTryCount > kMaxShortReadResends) Fail(QUOX_TRANSFER_FAILURE, "pCmd->ReTryCount>MAX_RETRY");
  }
}

// Common path of the operations below. The command lives just for this call, and `data` must hold
// `size` bytes, since Exchange moves up to that many.
void KRMFP_Driver::RunSimple(WORD op, WORD cls, QWORD size, BYTE* data) {
  KRMFP_Command cmd;
  SetCommand(&cmd, op, cls, size);
  OutCommand(&cmd, data);
}

void KRMFP_Driver::SendGeneralCommand(WORD op, WORD cls, QWORD size, BYTE* data) {
  Debug::LogToFile("      void KRMFP_Driver::SendGeneralCommand");
  RunSimple(op, cls, size, data);
}

void KRMFP_Driver::TestUint() { RunSimple(KRMFP_OP_TEST_UNIT, 0, 0, nullptr); }
void KRMFP_Driver::ResetDevice() { RunSimple(KRMFP_OP_RESET_DEVICE, 0, 0, nullptr); }
void KRMFP_Driver::ReserveUint() { RunSimple(KRMFP_OP_RESERVE_UNIT, 0, 0, nullptr); }
void KRMFP_Driver::ReleaseUnit() {
  // Counted up before the command, so the next raw dump gets a new number even if the release
  // raises.
  ++m_dwRawDumpCounter;
  RunSimple(KRMFP_OP_RELEASE_UNIT, 0, 0, nullptr);
}
void KRMFP_Driver::SwitchToPCScanningMode() {
  m_dwRawDumpCounter = 0;
  RunSimple(KRMFP_OP_SWITCH_TO_PC_SCANNING, 0, 0, nullptr);
}
void KRMFP_Driver::ReleasePCScanningMode() { RunSimple(KRMFP_OP_RELEASE_PC_SCANNING, 0, 0, nullptr); }
void KRMFP_Driver::WithdrawAllPaperInADF() { RunSimple(KRMFP_OP_WITHDRAW_ALL_PAPER, 0, 0, nullptr); }

void KRMFP_Driver::Scan(WORD w) {
  // Uses the size remembered by SendScanWindow, which therefore has to come first for the dump
  // name to match the image.
  snprintf(m_szRawDumpName, sizeof(m_szRawDumpName), "Raw%dx%d", static_cast<int>(m_dwWindowWidth),
           static_cast<int>(m_dwWindowLength));
  RunSimple(KRMFP_OP_SCAN, w, 0, nullptr);
}

void KRMFP_Driver::SendScanWindow(KRMFP_ScanWindow* window) {
  if (!window) Fail(QUOX_INVALID_ARGUMENT, "pScanWindow==NULL");
  // Remembered for the dump name before the transfer; the structure itself goes out exactly as it
  // lies in memory.
  m_dwWindowWidth = window->Width;
  m_dwWindowLength = window->Length;
  RunSimple(KRMFP_OP_SEND_SCAN_WINDOW, 0, sizeof(*window), reinterpret_cast<BYTE*>(window));
}

void KRMFP_Driver::SendGammaTable(WORD channel, WORD* table) {
  if (!table) Fail(QUOX_INVALID_ARGUMENT, "pGammaTable==NULL");
  BYTE wire[512]; /* 256 little-endian entries whatever the host order */
  // The table must hold 256 entries. Splitting them by hand fixes the wire order: 0x1234 is sent
  // as 0x34 0x12.
  for (int i = 0; i < 256; ++i) {
    wire[2 * i] = static_cast<BYTE>(table[i] & 0xFF);
    wire[2 * i + 1] = static_cast<BYTE>(table[i] >> 8);
  }
  RunSimple(KRMFP_OP_SEND_GAMMA_TABLE, channel, sizeof(wire), wire);
}

// The value travels in the Class field and no buffer is passed, although DataSize is 1. The device
// has to answer with a data size of 0, because Exchange raises when data is announced and there is
// no buffer. The other byte-valued commands below work the same way.
void KRMFP_Driver::SendLightControl(BYTE value) { RunSimple(KRMFP_OP_SEND_LIGHT_CONTROL, value, 1, nullptr); }
void KRMFP_Driver::SendRawParameter(KRMFP_RawParameter* p) {
  RunSimple(KRMFP_OP_SEND_RAW_PARAMETER, 0, sizeof(*p), reinterpret_cast<BYTE*>(p));
}
void KRMFP_Driver::MFPSendFlashRAMparam(KRMFP_FlashRAMOpParam* p) {
  RunSimple(KRMFP_OP_SEND_FLASH_PARAM, 0, sizeof(*p), reinterpret_cast<BYTE*>(p));
}
void KRMFP_Driver::SendFinish() { RunSimple(KRMFP_OP_SEND_FINISH, 0, 0, nullptr); }
void KRMFP_Driver::EnableScanFunction() { RunSimple(KRMFP_OP_ENABLE_SCAN_FUNCTION, 0, 0, nullptr); }
void KRMFP_Driver::SendTuneScanLength(KR_TuneScanSet* tune) {
  RunSimple(KRMFP_OP_SEND_TUNE_SCAN_LENGTH, 0, sizeof(*tune), reinterpret_cast<BYTE*>(tune));
}
void KRMFP_Driver::ReserveMFP() { RunSimple(KRMFP_OP_RESERVE_MFP, 0, 0, nullptr); }
void KRMFP_Driver::ReleaseMFP() { RunSimple(KRMFP_OP_RELEASE_MFP, 0, 0, nullptr); }

void KRMFP_Driver::MFPSendApp(BYTE* data, DWORD size) {
  WORD cls = 0;
  QWORD n = size;
  // A buffer that starts with ECHO, in upper or lower case, goes out as class 1 and is cut to
  // those 4 bytes; whatever follows them is not sent. Other data goes out whole as class 0. The
  // size test keeps the comparison inside the buffer.
  if (data && size >= 4 && strncasecmp(reinterpret_cast<const char*>(data), "ECHO", 4) == 0) {
    cls = 1;
    n = 4;
  }
  RunSimple(KRMFP_OP_MFP_SEND_APP, cls, n, data);
}

void KRMFP_Driver::MFPBackupFinish(DWORD value) {
  // Written out low byte first, so the device sees the same order on any host; 0x01020304 is sent
  // as 04 03 02 01.
  BYTE wire[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                  static_cast<BYTE>(value >> 24)};
  RunSimple(KRMFP_OP_MFP_BACKUP_FINISH, 0, 4, wire);
}

void KRMFP_Driver::SendLockStatus(BYTE v) {
  Debug::LogToFile("      void KRMFP_Driver::SendLockStatus(BYTE bLockStatus<0x%x>)", v);
  RunSimple(KRMFP_OP_SEND_LOCK_STATUS, v, 1, nullptr);
}
void KRMFP_Driver::SendCopyControl(BYTE v) {
  Debug::LogToFile("      void KRMFP_Driver::SendCopyControl(BYTE bCopyControl<0x%x>)", v);
  RunSimple(KRMFP_OP_SEND_COPY_CONTROL, v, 1, nullptr);
}
void KRMFP_Driver::CopyModeChange(BYTE v) {
  Debug::LogToFile("      void KRMFP_Driver::CopyModeChange(BYTE bCopyMode<0x%x>)", v);
  RunSimple(KRMFP_OP_COPY_MODE_CHANGE, v, 1, nullptr);
}
void KRMFP_Driver::SendMFPBinding(BYTE v) {
  Debug::LogToFile("      void KRMFP_Driver::SendMFPBinding(BYTE bBindingCommand<0x%x>)", v);
  RunSimple(KRMFP_OP_SEND_MFP_BINDING, v, 1, nullptr);
}
void KRMFP_Driver::SendNVMData(BYTE* data, QWORD size) { RunSimple(KRMFP_OP_SEND_NVM_DATA, 0, size, data); }
void KRMFP_Driver::MFPWriteFlashRAMData(BYTE* data, DWORD size) {
  RunSimple(KRMFP_OP_WRITE_FLASH_DATA, 0, size, data);
}
void KRMFP_Driver::SendMFPPowerOFF(BYTE v) {
  Debug::LogToFile("      void KRMFP_Driver::SendMFPPowerOFF(BYTE bType<0x%x>)", v);
  RunSimple(KRMFP_OP_SEND_MFP_POWER_OFF, v, 1, nullptr);
}

void KRMFP_Driver::ReadImage(BYTE* data, QWORD size) {
  RunSimple(KRMFP_OP_READ_IMAGE, 0, size, data);
  // Reached only if the exchange did not raise, so a failed read leaves no dump. The name comes
  // from Scan and the number from the counter that ReleaseUnit advances.
  Debug::SaveRawDataFile(data, size, m_szRawDumpName, m_dwRawDumpCounter);
}

void KRMFP_Driver::ReadDeviceInformation(BYTE* data, WORD cls, QWORD size) {
  RunSimple(KRMFP_OP_READ_DEVICE_INFORMATION, cls, size, data);
}
void KRMFP_Driver::ReadDeviceCapability(BYTE* data, WORD cls, QWORD size) {
  RunSimple(KRMFP_OP_READ_DEVICE_CAPABILITY, cls, size, data);
}
void KRMFP_Driver::ReadLightStatus(BYTE* status) {
  RunSimple(KRMFP_OP_READ_LIGHT_STATUS, 0, 1, status);
  // Logged after the exchange, when the byte has been filled in; the test keeps a null pointer
  // from being read.
  if (status) Debug::LogToFile("      *pLightStatus<0x%x>", *status);
}
void KRMFP_Driver::ReadMediaStatus(KRMFP_MediaStatus* status) {
  RunSimple(KRMFP_OP_READ_MEDIA_STATUS, 0, sizeof(*status), reinterpret_cast<BYTE*>(status));
}
void KRMFP_Driver::ReadRawFormat(KRMFP_RawFormat* format) {
  RunSimple(KRMFP_OP_READ_RAW_FORMAT, 0, sizeof(*format), reinterpret_cast<BYTE*>(format));
}
void KRMFP_Driver::ReadRawData(WORD cls, BYTE* data, QWORD size) { RunSimple(KRMFP_OP_READ_RAW_DATA, cls, size, data); }
void KRMFP_Driver::MFPReadFlashRAMCount(DWORD* count) {
  // Count and array share one operation code and differ in the class: 0 asks for the number of
  // entries, 1 for the entries themselves. A caller reads the count first to size the array.
  RunSimple(KRMFP_OP_READ_FLASH_INFO, 0, 4, reinterpret_cast<BYTE*>(count));
}
void KRMFP_Driver::MFPReadFlashRAMInfoArray(KRMFP_FlashRAMInformation* info, DWORD count) {
  // The size is widened to 64 bits before the multiplication, so a large count cannot wrap on a
  // 32-bit host. `info` must have room for `count` entries.
  RunSimple(KRMFP_OP_READ_FLASH_INFO, 1, static_cast<QWORD>(sizeof(*info)) * count, reinterpret_cast<BYTE*>(info));
}
void KRMFP_Driver::MFPReadPanelInfo(KRMFP_PanelInfo* info) {
  RunSimple(KRMFP_OP_READ_PANEL_INFO, 0, sizeof(*info), reinterpret_cast<BYTE*>(info));
}
void KRMFP_Driver::MFPBackupToPC(BYTE* data, QWORD size, WORD cls) { RunSimple(KRMFP_OP_BACKUP_TO_PC, cls, size, data); }
void KRMFP_Driver::ReadMFPSetting(BYTE* data, WORD cls, QWORD size) {
  Debug::LogToFile(
      "      void KRMFP_Driver::ReadMFPSetting(BYTE *pReadCopySetting<0x%x>,WORD wInformationType<0x%x>,QWORD "
      "qwDataSize<%u>)",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)), cls, static_cast<unsigned>(size));
  RunSimple(KRMFP_OP_READ_MFP_SETTING, cls, size, data);
}
void KRMFP_Driver::ReadNVRAM(BYTE* data, WORD cls, QWORD size) { RunSimple(KRMFP_OP_READ_NVRAM, cls, size, data); }
void KRMFP_Driver::MFPReadFlashRAMData(BYTE* data, DWORD size) { RunSimple(KRMFP_OP_READ_FLASH_DATA, 0, size, data); }
