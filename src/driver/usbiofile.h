/*
 * usbiofile.h - USB transport of the driver
 *
 *   USBIOFile::FindScanner              find, open and claim the scanner
 *   USBIOFile::ReadFile, WriteFile      bulk reads and writes
 *   USBIOFile::SeizeControl, ReleaseControl   the exchange lock
 *   USBIOFile::SetTransferTimeout, SetReadPace  tuning of every transfer
 *
 * One scanner per process: the port keeps the one open device. Every bulk
 * transfer has a time-out, and a read retries zero-length packets at most five
 * times before data, so a silent or babbling device ends in error 2023.
 */
#ifndef SCANDRV_USBIOFILE_H
#define SCANDRV_USBIOFILE_H

#include <semaphore.h>

#include "driver/krtypes.h"

class USBIOFile {
 public:
  static constexpr unsigned kDefaultTimeoutMs = 20000;
  static constexpr int kMaxZeroLengthPackets = 5;

  static bool FindScanner(WORD wVID, WORD wPID);

  USBIOFile(WORD wVID, WORD wPID);
  ~USBIOFile();
  USBIOFile(const USBIOFile&) = delete;
  USBIOFile& operator=(const USBIOFile&) = delete;

  /* Reads up to dwReadSize bytes; *pdwRealReadSize receives the count. */
  void ReadFile(BYTE* pBuffer, DWORD dwReadSize, DWORD* pdwRealReadSize);
  /* Writes exactly dwWriteSize bytes or raises 2023. */
  void WriteFile(const BYTE* pBuffer, DWORD dwWriteSize);

  WORD GetVID() const { return m_wVID; }
  WORD GetPID() const { return m_wPID; }

  int SeizeControl();
  int ReleaseControl();

  /* Time-out of every bulk transfer (0 is refused: a transfer never waits for
   * ever). Process-wide. */
  static void SetTransferTimeout(unsigned ms);
  static unsigned GetTransferTimeout();
  /* Pause before each bulk read, microseconds; the port gives the default. */
  static void SetReadPace(unsigned microseconds);
  static unsigned GetReadPace();

 private:
  WORD m_wVID;
  WORD m_wPID;
  sem_t m_ExchangeLock;
};

#endif /* SCANDRV_USBIOFILE_H */
