/*
 * readimagethread.cpp - read-ahead of image data on a worker thread
 *
 *   Ring            CircularBuffer::Put, Take, Stop, Finish, Restart
 *   Worker          ReadImageThread::Start, Run, StaticRun, CancelRun, Join
 *   Consumer        ReadImageThread::Get
 *
 * One mutex guards the indices, the count of written blocks and the block
 * copies; two condition variables carry "a block was freed" and "a block was
 * written". The worker marks the ring finished when it ends, so a consumer
 * waiting for a block that will never come wakes up instead of hanging. The
 * lock lives as long as the ring: a new page reuses it rather than creating a
 * new one under a thread that may hold it.
 */
#include "driver/readimagethread.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "driver/debug.h"
#include "driver/krmfp_driver.h"
#include "driver/krmfp_error.h"

/* ------------------------------------------------------------------- ring */

CircularBuffer::CircularBuffer(DWORD blockSize, DWORD blockNum) : dwBlockSize(blockSize), dwBlockNum(blockNum) {
  if (dwBlockNum == 0) dwBlockNum = kBlockNum;
  m_Data = new (std::nothrow) BYTE*[dwBlockNum]();
  if (!m_Data)
    KRMFP_RAISE(QUOX_OUT_OF_MEMORY,
                "at CircularBuffer::CircularBuffer(DWORD dwBlockSize,DWORD dwBlockNum)\n"
                "(m_Data[i]=new BYTE[dwBlockSize])==NULL");
  for (DWORD i = 0; i < dwBlockNum; ++i) {
    m_Data[i] = new (std::nothrow) BYTE[dwBlockSize ? dwBlockSize : 1]();
    if (!m_Data[i]) {
      for (DWORD j = 0; j < i; ++j) delete[] m_Data[j];
      delete[] m_Data;
      KRMFP_RAISE(QUOX_OUT_OF_MEMORY,
                  "at CircularBuffer::CircularBuffer(DWORD dwBlockSize,DWORD dwBlockNum)\n"
                  "(m_Data[i]=new BYTE[dwBlockSize])==NULL");
    }
  }
  /* Nothing will arrive until a producer starts. */
  m_bFinished = true;
}

CircularBuffer::~CircularBuffer() {
  for (DWORD i = 0; i < dwBlockNum; ++i) delete[] m_Data[i];
  delete[] m_Data;
}

BOOL CircularBuffer::Put(const BYTE* source, DWORD length) {
  std::unique_lock<std::mutex> hold(m_Lock);
  m_NotFull.wait(hold, [this] { return m_bStopped || m_dwCount < dwBlockNum; });
  if (m_bStopped) return FALSE;
  const DWORD n = std::min(dwBlockSize, length);
  if (n) memcpy(m_Data[m_dwWriteIndex], source, n);
  m_dwWriteIndex = (m_dwWriteIndex + 1) % dwBlockNum;
  ++m_dwCount;
  m_NotEmpty.notify_one();
  return TRUE;
}

BOOL CircularBuffer::Take(BYTE* destination, DWORD length) {
  std::unique_lock<std::mutex> hold(m_Lock);
  m_NotEmpty.wait(hold, [this] { return m_dwCount > 0 || m_bStopped || m_bFinished; });
  if (m_dwCount == 0) return FALSE;
  const DWORD n = std::min(dwBlockSize, length);
  if (n && destination) memcpy(destination, m_Data[m_dwReadIndex], n);
  m_dwReadIndex = (m_dwReadIndex + 1) % dwBlockNum;
  --m_dwCount;
  m_NotFull.notify_one();
  return TRUE;
}

void CircularBuffer::Stop() {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_bStopped = true;
  m_NotFull.notify_all();
  m_NotEmpty.notify_all();
}

void CircularBuffer::Finish() {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_bFinished = true;
  m_NotEmpty.notify_all();
}

void CircularBuffer::Restart() {
  std::lock_guard<std::mutex> hold(m_Lock);
  /* Blocks a cancelled page left unread must not pass for the next page. */
  m_dwReadIndex = m_dwWriteIndex;
  m_dwCount = 0;
  m_bStopped = false;
  m_bFinished = false;
}

DWORD CircularBuffer::Count() {
  std::lock_guard<std::mutex> hold(m_Lock);
  return m_dwCount;
}

/* ----------------------------------------------------------------- worker */

ReadImageThread::ReadImageThread(DWORD dwBlockSize) : m_Ring(dwBlockSize) {}

ReadImageThread::~ReadImageThread() {
  CancelRun();
  Join();
}

BOOL ReadImageThread::Get(BYTE* destination, DWORD length, STATUS* status) {
  if (!m_Ring.Take(destination, length)) return FALSE;
  STATUS local;
  memset(&local, 0, sizeof(local));
  if (!m_Ring.Take(reinterpret_cast<BYTE*>(&local), sizeof(local))) return FALSE;
  if (status) *status = local;
  if (local.bError) {
    local.szErrorDescription[sizeof(local.szErrorDescription) - 1] = '\0';
    throw KRMFP_Error(local.dwErrorStatusCode, local.szErrorDescription);
  }
  return TRUE;
}

void ReadImageThread::Start(KRMFP_Driver* pKRMFP_Driver, DWORD dwScanRegionSize, DWORD dwDriverBufferSize) {
  if (!pKRMFP_Driver) KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at void ReadImageThread::Start(pKRMFP_Driver==NULL)");
  /* A block holds a whole piece and a whole STATUS, or data and error texts
   * would be cut without anyone knowing; a piece of 0 bytes never ends. */
  if (dwDriverBufferSize == 0 || dwDriverBufferSize > m_Ring.BlockSize() || m_Ring.BlockSize() < sizeof(STATUS))
    KRMFP_RAISE(QUOX_INVALID_ARGUMENT, "at void ReadImageThread::Start(block size too small for a piece)");
  Join();
  m_Ring.Restart();
  m_bCancelRun = false;
  m_pKRMFP_Driver = pKRMFP_Driver;
  m_dwScanRegionSize = dwScanRegionSize;
  m_dwDriverBufferSize = dwDriverBufferSize;
  if (pthread_create(&m_hThread, nullptr, StaticRun, this) != 0) {
    m_Ring.Finish();
    KRMFP_RAISE(QUOX_TRANSFER_FAILURE,
                "at void ReadImageThread::Start(KRMFP_Driver *pKRMFP_Driver,DWORD dwScanRegionSize,DWORD "
                "dwDriverBufferSize)\n(HANDLE m_hThread=CreateThread(...))==NULL");
  }
  m_bThreadRunning = true;
}

void ReadImageThread::CancelRun() {
  m_bCancelRun = true;
  m_Ring.Stop();
}

void ReadImageThread::Join() {
  if (!m_bThreadRunning) return;
  pthread_join(m_hThread, nullptr);
  m_bThreadRunning = false;
}

void* ReadImageThread::StaticRun(void* self) {
  static_cast<ReadImageThread*>(self)->Run();
  return nullptr;
}

void ReadImageThread::Run() {
  BYTE* buffer = new (std::nothrow) BYTE[m_dwDriverBufferSize];
  if (!buffer) {
    STATUS status;
    memset(&status, 0, sizeof(status));
    status.bError = 1;
    status.dwErrorStatusCode = QUOX_OUT_OF_MEMORY;
    snprintf(status.szErrorDescription, sizeof(status.szErrorDescription), "at void ReadImageThread::Run()\n%s",
             "(pBuffer=new BYTE[dwDriverBufferSize])==NULL");
    if (Put(nullptr, 0)) Put(reinterpret_cast<const BYTE*>(&status), sizeof(status));
    m_Ring.Finish();
    return;
  }

  DWORD remaining = m_dwScanRegionSize;
  while (remaining > 0) {
    if (m_bCancelRun) break;
    const DWORD n = std::min(m_dwDriverBufferSize, remaining);
    STATUS status;
    memset(&status, 0, sizeof(status));
    /* What the device does not deliver of a piece reads as 0, never as the
     * previous piece. */
    memset(buffer, 0, n);
    try {
      m_pKRMFP_Driver->ReadImage(buffer, n);
    } catch (const KRMFP_Error& e) {
      status.bError = 1;
      status.dwErrorStatusCode = e.getErrorStatusCode();
      e.getErrorDescription(status.szErrorDescription);
    } catch (...) {
      status.bError = 1;
      status.dwErrorStatusCode = QUOX_GENERAL_FAILURE;
      snprintf(status.szErrorDescription, sizeof(status.szErrorDescription), "at void ReadImageThread::Run()");
    }
    if (!Put(buffer, n)) break;
    const KRMFP_Status& warning = m_pKRMFP_Driver->getLastWarningStatus();
    status.dwStatusCode = warning.StatusCode;
    status.qwDataSize = warning.DataSize;
    m_pKRMFP_Driver->resetLastWarningStatus();
    if (!Put(reinterpret_cast<const BYTE*>(&status), sizeof(status))) break;
    if (status.dwStatusCode == QUOX_END_OF_PAGE || (status.bError && status.dwErrorStatusCode != 0)) break;
    remaining -= n;
  }
  Debug::LogToFile("m_bCancelRun<%s>\n", m_bCancelRun ? "TRUE" : "FALSE");
  delete[] buffer;
  m_Ring.Finish();
}
