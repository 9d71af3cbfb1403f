/*
 * readimagethread.h - read-ahead of image data on a worker thread
 *
 *   Ring            CircularBuffer: 32 equal blocks, Put and Get
 *   Worker          ReadImageThread::Start, Run, StaticRun, CancelRun, Join
 *   Status          STATUS: the block that follows every data block
 *
 * The worker reads the page with the protocol's ReadImage in pieces and puts
 * each piece, then a STATUS, into the ring; the consumer takes data and status
 * out in the same order. The ring is a bounded blocking queue: Put waits for a
 * free block, Get for a written one, and cancelling or the worker's end wakes
 * both, so neither side overruns the other whatever their speeds.
 */
#ifndef SCANDRV_READIMAGETHREAD_H
#define SCANDRV_READIMAGETHREAD_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "driver/krtypes.h"

class KRMFP_Driver;

#pragma pack(push, 1)
struct STATUS {
  DWORD dwStatusCode;
  BYTE Reserved1[4];
  QWORD qwDataSize;
  BYTE bError;
  char szErrorDescription[256];
  BYTE Reserved2[3];
  DWORD dwErrorStatusCode;
};
#pragma pack(pop)
static_assert(sizeof(STATUS) == 280 && offsetof(STATUS, qwDataSize) == 8 && offsetof(STATUS, bError) == 16 &&
              offsetof(STATUS, szErrorDescription) == 17 && offsetof(STATUS, dwErrorStatusCode) == 276);

class CircularBuffer {
 public:
  static constexpr DWORD kBlockNum = 32;

  CircularBuffer(DWORD dwBlockSize, DWORD dwBlockNum = kBlockNum);
  ~CircularBuffer();
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  /* Copies min(block size, length) bytes into the next free block, waiting
   * for one. FALSE, with nothing stored, when the ring was stopped. */
  BOOL Put(const BYTE* source, DWORD length);
  /* Copies min(block size, length) bytes of the oldest written block out,
   * waiting for one. FALSE when none is left and the ring is stopped or its
   * producer has finished. */
  BOOL Take(BYTE* destination, DWORD length);

  /* Wakes every waiter: Put gives up at once, Take after the ring is empty. */
  void Stop();
  /* The producer will put nothing more: Take gives up once the ring is empty. */
  void Finish();
  /* Drops unread blocks and clears the stop and finish marks for a new page;
   * the indices carry on where they are. */
  void Restart();

  DWORD BlockSize() const { return dwBlockSize; }
  DWORD Count();

 private:
  DWORD dwBlockSize;
  DWORD dwBlockNum;
  BYTE** m_Data;
  DWORD m_dwReadIndex = 0;
  DWORD m_dwWriteIndex = 0;
  DWORD m_dwCount = 0;
  bool m_bStopped = false;
  bool m_bFinished = false;
  std::mutex m_Lock;
  std::condition_variable m_NotFull;
  std::condition_variable m_NotEmpty;
};

class ReadImageThread {
 public:
  explicit ReadImageThread(DWORD dwBlockSize);
  /* Cancels and joins a worker still running. */
  ~ReadImageThread();
  ReadImageThread(const ReadImageThread&) = delete;
  ReadImageThread& operator=(const ReadImageThread&) = delete;

  BOOL Put(const BYTE* source, DWORD length) { return m_Ring.Put(source, length); }
  /* One data block and its status block. Raises the error the status
   * records. FALSE when nothing more will come (the worker ended or was
   * cancelled and the ring is empty). */
  BOOL Get(BYTE* destination, DWORD length, STATUS* status);

  /* Starts the worker for one page; a previous worker is joined first. */
  void Start(KRMFP_Driver* pKRMFP_Driver, DWORD dwScanRegionSize, DWORD dwDriverBufferSize);
  /* Asks the worker to stop; it ends after the read under way. */
  void CancelRun();
  /* Waits for the worker to end. */
  void Join();

  void Run();
  static void* StaticRun(void* self);

 private:
  CircularBuffer m_Ring;
  KRMFP_Driver* m_pKRMFP_Driver = nullptr;
  std::atomic<bool> m_bCancelRun{false};
  DWORD m_dwDriverBufferSize = 0;
  DWORD m_dwScanRegionSize = 0;
  pthread_t m_hThread{};
  bool m_bThreadRunning = false;
};

#endif /* SCANDRV_READIMAGETHREAD_H */
