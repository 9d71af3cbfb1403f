/*
 * qt5820_flashram.cpp - multifunction device operations
 *
 *   Copier          CQT5820::ReadMFPSetting, SendLockStatus, SendCopyControl,
 *                   CopyModeChange, SendMFPBinding, SendMFPPowerOFF
 *   Backup          CQT5820::ReadBackupInfo, ReadBackupData, SendBackupDataFinishedEvent
 *   Flash memory    CQT5820::MFPReadFlashRAMInfo, MFPReadFlashRAMData, MFPWriteFlashRAMData
 *   Fax, general    CQT5820::SendFaxBoardData, GeneralOperation
 *   Panel, apps     CQT5820::ReadLcdInformation, SendApplistAndCheckSum, SendApplistKey
 *
 * Small pass-through requests to the copier, panel, backup store and flash
 * memory of a multifunction device. The number of flash areas comes from the
 * device and is refused above kMaxFlashAreas before anything is allocated; a
 * flash write that fails after the device was reserved still releases it.
 */
#include <cstring>
#include <memory>
#include <new>

#include "driver/debug.h"
#include "driver/qt5820.h"
#include "driver/recorddump.h"

namespace {
// Bit number handed to CheckBit in SendFaxBoardData, which raises an error instead of sending when
// the device's capability stream does not have it set.
constexpr DWORD kFaxBoardCapabilityBit = 10;
}  // namespace

// The type picks the request: 0 returns a block of settings, 1 a single byte, and 2 lets the
// driver fill the caller's buffer directly. Any other type sends nothing and returns FALSE while
// the code passed to SetCodes is QUOX_SUCCESS, because only the three known cases set ret.
BOOL CQT5820::ReadMFPSetting(BYTE* lpbuf, DWORD size, BYTE type) {
  if (!lpbuf && size != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  // Clearing first means that bytes which none of the cases fills read as zero.
  if (size) memset(lpbuf, 0, size);
  bool ret = false;
  DWORD code = RunMaintenance([&] {
    switch (type) {
      case 0: {
        // The driver fills a fixed 128-byte block whatever size the caller asked for, so the nine
        // values logged below can be read even when the caller's buffer is shorter.
        BYTE work[128];
        memset(work, 0, sizeof(work));
        m_pKRMFP_Driver->ReadMFPSetting(work, 0, sizeof(work));
        static const char* const kNames[9] = {"imageMode", "xRes",        "yRes",   "paperSize", "seleteTray",
                                              "duplexPrint", "copies", "jobBind", "density"};
        // Each setting is a little-endian pair of bytes, so 0x2C 0x01 is logged as 300. The nine
        // settings take up the first 18 bytes of the block.
        for (int i = 0; i < 9; ++i)
          Debug::LogToFile("  CopySetting.%s=%d", kNames[i], work[2 * i] | (work[2 * i + 1] << 8));
        // Copies the smaller of the two sizes: 18 returns just the nine settings, while 200
        // returns 128 bytes and leaves the last 72 at zero.
        memcpy(lpbuf, work, size < sizeof(work) ? size : sizeof(work));
        ret = true;
        break;
      }
      case 1: {
        BYTE b = 0;
        m_pKRMFP_Driver->ReadMFPSetting(&b, 1, 1);
        // The byte goes through a local because a size of 0 is accepted, and lpbuf may then be
        // null.
        if (size) lpbuf[0] = b;
        ret = true;
        break;
      }
      case 2:
        m_pKRMFP_Driver->ReadMFPSetting(lpbuf, 2, size);
        ret = true;
        break;
      default:
        break;
    }
  });
  if (code != QUOX_SUCCESS) ret = false;
  Debug::LogToFile("  ret<%s>", ret ? "true" : "false");
  SetCodes(code);
  return ret ? TRUE : FALSE;
}

// Defines a method that forwards one byte to the driver method of the same name under
// RunMaintenance. The name is pasted on both sides, so a command can be added here only if the
// driver spells it the same way and takes a single byte.
#define MFP_BYTE_COMMAND(Name)                                                 \
  BOOL CQT5820::Name(BYTE value) {                                             \
    DWORD code = RunMaintenance([&] { m_pKRMFP_Driver->Name(value); });        \
    SetCodes(code);                                                            \
    return code == QUOX_SUCCESS ? TRUE : FALSE;                                \
  }
MFP_BYTE_COMMAND(SendLockStatus)
MFP_BYTE_COMMAND(SendCopyControl)
MFP_BYTE_COMMAND(CopyModeChange)
MFP_BYTE_COMMAND(SendMFPBinding)
MFP_BYTE_COMMAND(SendMFPPowerOFF)
#undef MFP_BYTE_COMMAND

/* The backup requests run without the device lock. */
BOOL CQT5820::ReadBackupInfo(KRMFP_BackupInfo* pInfo) {
  if (!pInfo) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  BOOL ret = TRUE;
  try {
    // RunMaintenance makes this check for the other requests. The backup methods do not go through
    // it, so they raise the error themselves, inside the try block that turns it into a code.
    if (!m_pKRMFP_Driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820::ReadBackupInfo()\nm_pKRMFP_Driver==NULL");
    // The last argument tells the two backup reads apart: 0 here for the info record, 1 in
    // ReadBackupData for the data itself.
    m_pKRMFP_Driver->MFPBackupToPC(reinterpret_cast<BYTE*>(pInfo), sizeof(*pInfo), 0);
    DumpBACKUPINFO(pInfo);
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    ret = FALSE;
  }
  // Reached after success and failure alike, matching the end of RunMaintenance. SetCodes, by
  // contrast, is called only on failure.
  ClearWarning();
  return ret;
}

BOOL CQT5820::ReadBackupData(BYTE* pBuffer, DWORD dwSize) {
  if (!pBuffer && dwSize != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  BOOL ret = TRUE;
  try {
    if (!m_pKRMFP_Driver) KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820::ReadBackupData()\nm_pKRMFP_Driver==NULL");
    m_pKRMFP_Driver->MFPBackupToPC(pBuffer, dwSize, 1);
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    ret = FALSE;
  }
  ClearWarning();
  return ret;
}

BOOL CQT5820::SendBackupDataFinishedEvent(DWORD dwData) {
  BOOL ret = TRUE;
  try {
    if (!m_pKRMFP_Driver)
      KRMFP_RAISE(QUOX_GENERAL_FAILURE, "at CQT5820::SendBackupDataFinishedEvent()\nm_pKRMFP_Driver==NULL");
    m_pKRMFP_Driver->MFPBackupFinish(dwData);
  } catch (const KRMFP_Error& e) {
    SetCodes(e.getErrorStatusCode());
    ret = FALSE;
  }
  ClearWarning();
  return ret;
}

// Type is an input that names the wanted area, and the other fields are output. The method reads
// the whole area table again on each call, keeps it in the object and copies out the first entry
// whose Type matches.
BOOL CQT5820::MFPReadFlashRAMInfo(KRMFP_FlashRAMInformation* pInfo) {
  if (!pInfo) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  // The outputs are cleared before the device is asked, so a failed call leaves zeros here. Type
  // is left alone because it is the search key.
  pInfo->Address = 0;
  pInfo->TotalSize = 0;
  pInfo->UsedSize = 0;
  pInfo->Version[0] = 0;
  pInfo->Flag = 0;
  const DWORD type = pInfo->Type;
  DWORD code = RunMaintenance([&] {
    m_pKRMFP_Driver->TestUint();
    DWORD count = 0;
    m_pKRMFP_Driver->MFPReadFlashRAMCount(&count);
    // The old table is dropped and its count set to zero before the new count is judged, so an
    // error raised below leaves an empty table and not a stale pointer or count.
    delete[] m_pFlashRAMInfo;
    m_pFlashRAMInfo = nullptr;
    m_dwFlashRAMInfoCount = 0;
    if (count > kMaxFlashAreas)
      KRMFP_RAISE(QUOX_TRANSFER_FAILURE, "at CQT5820::MFPReadFlashRAMInfo()\ndwFlashRAMCount>kMaxFlashAreas");
    if (count) {
      KRMFP_FlashRAMInformation* areas = new (std::nothrow) KRMFP_FlashRAMInformation[count]();
      if (!areas) KRMFP_RAISE(QUOX_OUT_OF_MEMORY, "at CQT5820::MFPReadFlashRAMInfo()\nnew KRMFP_FlashRAMInformation==NULL");
      // The object takes ownership before the transfer, so the array is not leaked if the read
      // raises an error; the next call deletes it.
      m_pFlashRAMInfo = areas;
      m_dwFlashRAMInfoCount = count;
      m_pKRMFP_Driver->MFPReadFlashRAMInfoArray(areas, count);
    }
    for (DWORD i = 0; i < m_dwFlashRAMInfoCount; ++i) {
      if (m_pFlashRAMInfo[i].Type == type) {
        memcpy(pInfo, &m_pFlashRAMInfo[i], sizeof(*pInfo));
        return;
      }
    }
    // Reached when no entry has the wanted type, which includes a device that reports zero areas.
    // With types 0, 1 and 2 in the table, asking for 5 ends here with code 1.
    KRMFP_RAISE(1, "at CQT5820::MFPReadFlashRAMInfo");
  });
  Debug::LogToFile("Address = 0x%x", pInfo->Address);
  Debug::LogToFile("Flag = 0x%0x", pInfo->Flag);
  Debug::LogToFile("TotalSize = %d", static_cast<int>(pInfo->TotalSize));
  Debug::LogToFile("Type = %d", static_cast<int>(pInfo->Type));
  Debug::LogToFile("UsedSize = %d", static_cast<int>(pInfo->UsedSize));
  Debug::LogToFile("Version = %d", pInfo->Version[0]);
  if (code != QUOX_SUCCESS) SetCodes(code);
  Debug::LogToFile("dwErrorCode = %d", static_cast<int>(m_dwErrorCode));
  Debug::LogToFile("byErrorCode = %d", m_byErrorCode);
  return code == QUOX_SUCCESS ? TRUE : FALSE;
}

BOOL CQT5820::MFPReadFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize) {
  if (!pBuffer && dwSize != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  if (dwSize) memset(pBuffer, 0, dwSize);
  DWORD code = RunMaintenance([&] {
    m_pKRMFP_Driver->TestUint();
    Debug::LogToFile("to FW flashParam.dwAddress = 0x%x", dwAddress);
    KRMFP_FlashRAMOpParam param;
    memset(&param, 0, sizeof(param));
    param.dwAddress = dwAddress;
    // The start address travels in its own parameter block and must go first, since the read that
    // follows carries only a buffer and a size.
    m_pKRMFP_Driver->MFPSendFlashRAMparam(&param);
    m_pKRMFP_Driver->MFPReadFlashRAMData(pBuffer, dwSize);
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

BOOL CQT5820::MFPWriteFlashRAMData(DWORD dwAddress, BYTE* pBuffer, DWORD dwSize) {
  if (!pBuffer && dwSize != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  DWORD code = RunMaintenance([&] {
    m_pKRMFP_Driver->TestUint();
    Debug::LogToFile("Send Flash RAM Operation Parameter flashParam.dwAddress = 0x%x", dwAddress);
    KRMFP_FlashRAMOpParam param;
    // Fields other than the address are sent as zero.
    memset(&param, 0, sizeof(param));
    param.dwAddress = dwAddress;
    m_pKRMFP_Driver->MFPSendFlashRAMparam(&param);
    // The reservation covers only the write. It comes after the parameter block, so an error while
    // sending the address leaves nothing to release.
    m_pKRMFP_Driver->ReserveMFP();
    try {
      m_pKRMFP_Driver->MFPWriteFlashRAMData(pBuffer, dwSize);
    } catch (const KRMFP_Error&) {
      /* The device stays reserved unless it is released here too. */
      try {
        m_pKRMFP_Driver->ReleaseMFP();
      } catch (const KRMFP_Error&) {
      }
      // Passes on the error of the write, not that of the release attempt, so RunMaintenance
      // returns the code of the original failure.
      throw;
    }
    // On this path a failing release is not swallowed: the method then returns FALSE although the
    // write call itself came back without an error.
    m_pKRMFP_Driver->ReleaseMFP();
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

BOOL CQT5820::SendFaxBoardData(WORD Type, DWORD Length, void* pData) {
  if (!pData && Length != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  DWORD code = RunMaintenance([&] {
    // The capability stream is fetched on first use and kept in the object for later calls.
    if (!m_pKRMFP_BitStream) m_pKRMFP_BitStream = GetDeviceCapability();
    if (!m_pKRMFP_BitStream->CheckBit(kFaxBoardCapabilityBit))
      KRMFP_RAISE(1, "at CQT5820::SendFaxBoardData() FW does NOT support faxboard");
    m_pKRMFP_Driver->SendGeneralCommand(0x0052, Type, Length, static_cast<BYTE*>(pData));
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

// Handles two requests: type 1 with tag 1, 3, 5 or 7 returns an overscan value through pData, and
// type 2 with tag 0x4016 enables scanning. Other combinations do nothing and still return TRUE if
// the lock and driver are available.
BOOL CQT5820::GeneralOperation(BYTE type, WORD Tag, DWORD, WORD, void* pData) {
  DWORD code = RunMaintenance([&] {
    if (type == 1 && (Tag == 1 || Tag == 3 || Tag == 5 || Tag == 7)) {
      static const char* const kTagNames[4] = {"TAG_OVERSCAN_MAX_HEAD_ATTACH", "TAG_OVERSCAN_MAX_TAIL_ATTACH",
                                               "TAG_OVERSCAN_MAX_LEFT_ATTACH", "TAG_OVERSCAN_MAX_RIGHT_ATTACH"};
      static const char* const kSides[4] = {"HEAD", "TAIL", "LEFT", "RIGHT"};
      static const char* const kValues[4] = {"qwOverScanHead", "qwOverScanTail", "qwOverScanLeft", "qwOverScanRight"};
      static const DWORD kOverscanTag[4] = {KRMFP_Device_Information_Tag::OVER_SCAN_HEAD_ATTACH,
                                            KRMFP_Device_Information_Tag::OVER_SCAN_TAIL_ATTACH,
                                            KRMFP_Device_Information_Tag::OVER_SCAN_LEFT_ATTACH,
                                            KRMFP_Device_Information_Tag::OVER_SCAN_RIGHT_ATTACH};
      // Maps the odd tags 1, 3, 5, 7 to the indexes 0 to 3 shared by the four tables; tag 5 gives
      // 2, the left side.
      const int k = (Tag - 1) / 2;
      Debug::LogToFile("  %s", kTagNames[k]);
      if (!m_pKRMFP_TagStream) m_pKRMFP_TagStream = GetDeviceInformation();
      // Stays at 600 when the device information has no optical resolution tag.
      QWORD R = 600;
      DWORD n;
      if (m_pKRMFP_TagStream->searchbyTagIndex(KRMFP_Device_Information_Tag::OPTICAL_RESOLUTION, &n))
        m_pKRMFP_TagStream->LoadQWORD(&R, n, 0);
      // If the device does not list this overscan tag, pData is left untouched and the call still
      // succeeds.
      if (m_pKRMFP_TagStream->searchbyTagIndex(kOverscanTag[k], &n)) {
        Debug::LogToFile("  OVER_SCAN_%s_ATTACH true", kSides[k]);
        QWORD M = 0;
        m_pKRMFP_TagStream->LoadQWORD_Max(&M, n);
        Debug::LogToFile("  %s=%d", kValues[k], static_cast<int>(M));
        if (!pData) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at CQT5820::GeneralOperation()\npData==NULL");
        // Scales the stored maximum by R/300, multiplying before dividing to keep precision: M =
        // 30 at R = 600 gives 60.
        const WORD v = static_cast<WORD>(M * R / 300);
        // Writes exactly two bytes, so pData needs room for one WORD and no particular alignment.
        memcpy(pData, &v, sizeof(v));
      }
    } else if (type == 2 && Tag == 0x4016) {
      m_pKRMFP_Driver->EnableScanFunction();
    }
  });
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

BOOL CQT5820::ReadLcdInformation(LPpannel_info pPannelInfo) {
  if (!pPannelInfo) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  DWORD code = RunMaintenance([&] {
    m_pKRMFP_Driver->TestUint();
    KRMFP_PanelInfo panel;
    memset(&panel, 0, sizeof(panel));
    m_pKRMFP_Driver->MFPReadPanelInfo(&panel);
    // The caller's structure is written only after the panel read has returned, so a failure
    // leaves it unchanged. Words 0, 1, 4 and 5 are cut to their low byte, so 0x0123 would arrive
    // as 0x23.
    pPannelInfo->Word0 = static_cast<BYTE>(panel.Word[0]);
    pPannelInfo->Word1 = static_cast<BYTE>(panel.Word[1]);
    pPannelInfo->Word2 = static_cast<WORD>(panel.Word[2]);
    pPannelInfo->Word3 = static_cast<WORD>(panel.Word[3]);
    pPannelInfo->Word4 = static_cast<BYTE>(panel.Word[4]);
    pPannelInfo->Word5 = static_cast<BYTE>(panel.Word[5]);
  });
  Debug::LogToFile("  ret<%s>", code == QUOX_SUCCESS ? "true" : "false");
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

BOOL CQT5820::SendApplistAndCheckSum(WORD totalsizes, LPVOID pApplistData) {
  if (!pApplistData && totalsizes != 0) {
    SetCodes(QUOX_INVALID_ARGUMENT);
    return FALSE;
  }
  DWORD code = RunMaintenance([&] { m_pKRMFP_Driver->MFPSendApp(static_cast<BYTE*>(pApplistData), totalsizes); });
  Debug::LogToFile("  ret<%s>", code == QUOX_SUCCESS ? "true" : "false");
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}

BOOL CQT5820::SendApplistKey() {
  DWORD code = RunMaintenance([&] {
    m_pKRMFP_Driver->TestUint();
    // Four characters without a terminating zero; the length is passed explicitly and must match
    // the array.
    BYTE key[4] = {'E', 'C', 'H', 'O'};
    m_pKRMFP_Driver->MFPSendApp(key, 4);
  });
  Debug::LogToFile("  ret<%s>", code == QUOX_SUCCESS ? "true" : "false");
  if (code != QUOX_SUCCESS) {
    SetCodes(code);
    return FALSE;
  }
  return TRUE;
}
