/*
 * fuzz_maintenance.cpp - the maintenance operations against a device that
 * answers anything
 *
 * The fuzz input is the device's side of the bus, as in fuzz_device.cpp: IN
 * transfers [u16 length][u8 flags][bytes], flag bit 0 echoing the command's
 * check code and bit 1 writing "QUOX". The driver reads and rewrites the NVM
 * stream, stores pre-gamma lists, asks for raw formats and raw data, reads
 * flash areas, copier settings and the panel. Whatever the device announces
 * (stream sizes, area counts, raw formats), nothing may be read or written
 * out of bounds, hang or leak.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/qt5820.h"
#include "driver/usbiofile.h"
#include "driver/usbport.h"

namespace {
const uint8_t* g_pData = nullptr;
size_t g_nLeft = 0;
uint32_t g_dwCheck = 0;
bool g_bOpen = false;
}  // namespace

bool UsbPort_FindScanner(uint16_t, uint16_t) {
  g_bOpen = true;
  return true;
}
void UsbPort_Close() { g_bOpen = false; }
unsigned UsbPort_DefaultReadPace() { return 0; }

int UsbPort_BulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred, unsigned) {
  *transferred = 0;
  if (!g_bOpen) return USBPORT_ERROR_NO_DEVICE;
  if (!(endpoint & 0x80)) {
    if (length == 64 && memcmp(data, "#QUOX123", 8) == 0) memcpy(&g_dwCheck, data + 16, 4);
    *transferred = length;
    return USBPORT_OK;
  }
  if (g_nLeft < 3) return USBPORT_ERROR_TIMEOUT;
  size_t n = g_pData[0] | (g_pData[1] << 8);
  uint8_t flags = g_pData[2];
  g_pData += 3;
  g_nLeft -= 3;
  if (n > g_nLeft) n = g_nLeft;
  size_t give = n < length ? n : length;
  memcpy(data, g_pData, give);
  if ((flags & 1) && give >= 20) memcpy(data + 16, &g_dwCheck, 4);
  if ((flags & 2) && give >= 4) memcpy(data, "QUOX", 4);
  g_pData += n;
  g_nLeft -= n;
  *transferred = static_cast<uint32_t>(give);
  return USBPORT_OK;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pData = data;
  g_nLeft = size;
  g_dwCheck = 0;
  USBIOFile::SetTransferTimeout(1);
  CQT5820 device;
  device.DeviceLock()->SetWaitMs(1000);
  if (device.InitializeDriver()) {
    device.Protocol()->SeedCheckCodes(1);
    device.InitializeScanner();
    NVMDATA nvm;
    memset(&nvm, 0, sizeof(nvm));
    if (device.ReadNVMData(&nvm)) {
      nvm.PadScanCount += 1;
      device.WriteNVMData(&nvm);
    }
    BYTE gamma[4 + 60] = {0x29, 0x24, 0x01};
    DWORD used = 0;
    device.SetMemberOfStructure(TAG_PRE_GAMMA, TAG_PRE_GAMMA_SAMPLE_LIST, gamma, sizeof(gamma), used);
    InitNVMData init;
    memset(&init, 0x41, sizeof(init));
    device.InitializeNVM(&init);
    LeadingSizeEdgeData edge = {1, -2, 3, -4, 5, -6};
    device.SendEdgeData(&edge, 5);

    SetRawDataControl control;
    memset(&control, 0, sizeof(control));
    control.RawDataMode = static_cast<BYTE>(size & 3);
    device.SendRawDataControl(&control);
    FLASHRAMINFO info;
    if (device.ReadFlashRAMInfo(&info)) {
      std::vector<BYTE> raw(301);
      device.ReadFlashRAMData(raw.data(), static_cast<DWORD>(raw.size()), 0);
    }
    RAWDATAINFO stats;
    memset(&stats, 0, sizeof(stats));
    device.GetRawDataInfo(&stats);

    KRMFP_FlashRAMInformation area;
    memset(&area, 0, sizeof(area));
    device.MFPReadFlashRAMInfo(&area);
    BYTE setting[40];
    device.ReadMFPSetting(setting, sizeof(setting), static_cast<BYTE>(size % 3));
    WORD overscan = 0;
    device.GeneralOperation(1, 1, 0, 0, &overscan);
    pannel_info panel;
    device.ReadLcdInformation(&panel);
    KRMFP_BackupInfo backup;
    device.ReadBackupInfo(&backup);
  }
  device.TerminateDriver();
  return 0;
}
