/*
 * usbiofile.cpp - USB transport of the driver
 *
 *   USBIOFile::FindScanner, USBIOFile::USBIOFile, ~USBIOFile
 *   USBIOFile::ReadFile, USBIOFile::WriteFile
 *   USBIOFile::SeizeControl, USBIOFile::ReleaseControl
 *   PickScannerInterface
 *
 * A read keeps asking for the rest of its size until everything arrived, or
 * a zero-length packet follows some data (a short read). Zero-length packets
 * before any data are tolerated five times; the sixth is an error. A transfer
 * that times out without data is an error too, so nothing waits for ever.
 */
#include "driver/usbiofile.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

#include "driver/debug.h"
#include "driver/krmfp_error.h"
#include "driver/usbport.h"

namespace {
std::atomic<unsigned> g_uTimeoutMs{USBIOFile::kDefaultTimeoutMs};
std::atomic<int> g_iReadPace{-1}; /* -1: the port's default */
}  // namespace

int PickScannerInterface(const uint8_t* classes, int count) {
  if (!classes) return -1;
  for (int i = 0; i < count; ++i)
    if (classes[i] != kPrinterInterfaceClass) return i;
  return -1;
}

void USBIOFile::SetTransferTimeout(unsigned ms) { g_uTimeoutMs = ms == 0 ? kDefaultTimeoutMs : ms; }
unsigned USBIOFile::GetTransferTimeout() { return g_uTimeoutMs; }
void USBIOFile::SetReadPace(unsigned microseconds) { g_iReadPace = static_cast<int>(microseconds); }
unsigned USBIOFile::GetReadPace() {
  int pace = g_iReadPace;
  return pace < 0 ? UsbPort_DefaultReadPace() : static_cast<unsigned>(pace);
}

bool USBIOFile::FindScanner(WORD wVID, WORD wPID) {
  Debug::LogToFile("USBIOFile::FindScanner (wVID<0x%hx>, wPID<0x%hx>);\n", wVID, wPID);
  return UsbPort_FindScanner(wVID, wPID);
}

USBIOFile::USBIOFile(WORD wVID, WORD wPID) : m_wVID(wVID), m_wPID(wPID) {
  sem_init(&m_ExchangeLock, 0, 1);
}

USBIOFile::~USBIOFile() {
  UsbPort_Close();
  sem_destroy(&m_ExchangeLock);
}

int USBIOFile::SeizeControl() {
  int r;
  do {
    r = sem_wait(&m_ExchangeLock);
  } while (r != 0 && errno == EINTR);
  return r;
}

int USBIOFile::ReleaseControl() { return sem_post(&m_ExchangeLock); }

void USBIOFile::ReadFile(BYTE* pBuffer, DWORD dwReadSize, DWORD* pdwRealReadSize) {
  static const char kReadError[] =
      "at void USBIOFile::ReadFile(void *pBuffer,DWORD dwReadSize)\n"
      "!::ReadFile(m_hFile,pBuffer,dwReadSize,&dwRealReadSize,NULL)";
  if (pdwRealReadSize) *pdwRealReadSize = 0;
  if (dwReadSize == 0) return;
  if (!pBuffer) KRMFP_RAISE(QUOX_TRANSFER_FAILURE, kReadError);

  DWORD remaining = dwReadSize;
  DWORD total = 0;
  int zeroLength = 0;
  bool nothingYet = true;
  BYTE* position = pBuffer;
  const unsigned pace = GetReadPace();
  while (remaining > 0) {
    if (pace) usleep(pace);
    uint32_t got = 0;
    int r = UsbPort_BulkTransfer(kScannerEndpointIn, position, remaining, &got, GetTransferTimeout());
    if (got > remaining) got = remaining; /* a port never reports more than asked */
    Debug::LogToFile("dwRealSize = %d", static_cast<int>(got));
    /* A time-out that still brought data ends this transfer as a short one. */
    if (r != USBPORT_OK && !(r == USBPORT_ERROR_TIMEOUT && got > 0)) {
      Debug::LogToFile("LibUsb_ReadFile : Read data from pipe error. error = %d", r);
      KRMFP_RAISE(QUOX_TRANSFER_FAILURE, kReadError);
    }
    Debug::LogToFile("::ReadFile(handle<0x%x>,pBuffer<0x%x>,dwReadSize<%u>,&dwRealReadSize<%u>,NULL)\n",
                     0u, static_cast<unsigned>(reinterpret_cast<uintptr_t>(position)), remaining, got);
    if (got == 0) {
      if (!nothingYet) break;
      if (++zeroLength > kMaxZeroLengthPackets) KRMFP_RAISE(QUOX_TRANSFER_FAILURE, kReadError);
      continue;
    }
    zeroLength = 0;
    nothingYet = false;
    position += got;
    total += got;
    remaining -= got;
  }
  if (pdwRealReadSize) *pdwRealReadSize = total;
}

void USBIOFile::WriteFile(const BYTE* pBuffer, DWORD dwWriteSize) {
  if (dwWriteSize == 0) return;
  if (!pBuffer)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE,
                "at void USBIOFile::WriteFile(void *pBuffer,DWORD dwWriteSize)\n"
                "!::WriteFile(m_hFile,pBuffer,dwWriteSize,&dwRealWriteSize,NULL)");
  uint32_t sent = 0;
  int r = UsbPort_BulkTransfer(kScannerEndpointOut, const_cast<BYTE*>(pBuffer), dwWriteSize, &sent,
                               GetTransferTimeout());
  Debug::LogToFile("::WriteFile(handle<0x%x>,pBuffer<0x%x>,dwWriteSize<%u>,&dwRealWriteSize<%u>,NULL)\n",
                   0u, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pBuffer)), dwWriteSize, sent);
  if (r != USBPORT_OK && r != USBPORT_ERROR_TIMEOUT)
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE,
                "at void USBIOFile::WriteFile(void *pBuffer,DWORD dwWriteSize)\n"
                "!::WriteFile(m_hFile,pBuffer,dwWriteSize,&dwRealWriteSize,NULL)");
  if (sent != dwWriteSize) {
    Debug::LogToFile("dwRealWriteSize!=dwWriteSize %lu!=%lu\n", static_cast<unsigned long>(sent),
                     static_cast<unsigned long>(dwWriteSize));
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE,
                "at void USBIOFile::WriteFile(void *pBuffer,DWORD dwWriteSize)\ndwRealWriteSize!=dwWriteSize");
  }
}
