/*
 * readthread_test.cpp - the image reader thread and its ring
 *
 * A scripted protocol object serves a page whose every byte is known, with a
 * pause per read (slow producer) or a pause per Get (slow consumer); pages far
 * longer than the 32-block ring show that no block is lost or repeated when
 * either side waits. Also built with ThreadSanitizer as a program of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "docscanner_fixture.h"
#include "driver/debug.h"
#include "driver/krmfp_error.h"
#include "driver/readimagethread.h"
#include "driver_test_util.h"

namespace {

// The low byte of offset times 11 gives 256 different values in a row, and each further 256 bytes
// add 7. Two neighbouring pieces of 1024 bytes thus differ by 4 * 7 = 28 at the same position, so
// a lost or repeated block shows up as wrong bytes.
uint8_t Byte(uint64_t offset) { return static_cast<uint8_t>(offset * 11u + (offset >> 8) * 7u + (offset >> 16)); }

/* A protocol object without a device: ReadImage serves bytes of Byte(). */
class ScriptedProtocol : public KRMFP_Driver {
 public:
  ScriptedProtocol() : KRMFP_Driver(nullptr) {}

  std::chrono::microseconds pause{0};
  int endOfPageAtRead = 0;      /* this read (from 1) ends the page */
  QWORD endOfPageDelivers = 0;  /* ... after delivering this many bytes */
  int failAtRead = 0;           /* this read raises failCode */
  DWORD failCode = 0;
  std::function<void()> onRead; /* runs at the start of every read */

  // Counted on the worker thread and compared on the test thread, hence atomic.
  std::atomic<int> reads{0};
  std::mutex sizesLock;
  std::vector<QWORD> sizes;

  // The count goes up before anything can fail, so a read that raises is counted too: with
  // failAtRead = 2 the tests find reads == 2.
  void ReadImage(BYTE* data, QWORD size) override {
    const int n = ++reads;
    if (onRead) onRead();
    {
      std::lock_guard<std::mutex> hold(sizesLock);
      sizes.push_back(size);
    }
    if (pause.count()) std::this_thread::sleep_for(pause);
    // Raised before a byte is copied or offset_ moves, so a failing read delivers nothing.
    if (n == failAtRead) KRMFP_RAISE(failCode, "scripted failure");
    QWORD deliver = size;
    // A short read is not an error: it leaves the rest of the buffer untouched and reports the
    // missing bytes in the warning. With size 4096 and 100 bytes delivered, DataSize is 3996.
    if (n == endOfPageAtRead) {
      deliver = endOfPageDelivers;
      LastWarningStatus().StatusCode = QUOX_END_OF_PAGE;
      LastWarningStatus().DataSize = size - deliver;
    }
    for (QWORD i = 0; i < deliver; ++i) data[i] = Byte(offset_ + i);
    // The offset runs on from read to read, so a page is one continuous stream whatever the piece
    // size.
    offset_ += deliver;
  }

 private:
  uint64_t offset_ = 0;
};

struct Pair {
  std::vector<uint8_t> data;
  STATUS status;
};

/* Takes pairs until Get says nothing more will come. */
std::vector<Pair> Drain(ReadImageThread& reader, DWORD piece, std::chrono::microseconds pause = {}) {
  std::vector<Pair> pairs;
  for (;;) {
    Pair p;
    // The 0xEE fill makes bytes that Get did not write differ from bytes it set to 0, which the
    // end-of-page test relies on.
    p.data.assign(piece, 0xEE);
    if (!reader.Get(p.data.data(), piece, &p.status)) break;
    pairs.push_back(std::move(p));
    if (pause.count()) std::this_thread::sleep_for(pause);
  }
  return pairs;
}

// Surplus pairs compare 0 bytes and would pass here, so callers check pairs.size() first; a page
// that is too short fails on the final offset. A failed ASSERT leaves this function, not the
// calling test.
void ExpectPage(const std::vector<Pair>& pairs, DWORD piece, uint64_t region) {
  uint64_t offset = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint64_t n = std::min<uint64_t>(piece, region - offset);
    for (uint64_t j = 0; j < n; ++j)
      ASSERT_EQ(pairs[i].data[j], Byte(offset + j)) << "pair " << i << " byte " << j;
    EXPECT_EQ(pairs[i].status.bError, 0);
    offset += n;
  }
  EXPECT_EQ(offset, region);
}

TEST(ReadImageThread, LongPageSlowConsumerAndSlowProducer) {
  const DWORD piece = 1024;
  const uint64_t region = 200ull * piece + 300; /* 201 pieces, six times round the ring */
  {
    ScriptedProtocol protocol;
    ReadImageThread reader(piece);
    reader.Start(&protocol, static_cast<DWORD>(region), piece);
    // The protocol has no pause here while each Get is followed by 300 microseconds, so the worker
    // runs ahead and has to wait for free blocks.
    auto pairs = Drain(reader, piece, std::chrono::microseconds(300));
    reader.Join();
    ASSERT_EQ(pairs.size(), 201u);
    ExpectPage(pairs, piece, region);
    // 201 reads for 201 pieces: once the region is used up the worker does not ask the device
    // again.
    EXPECT_EQ(protocol.reads, 201);
  }
  {
    ScriptedProtocol protocol;
    // Now the roles are turned round: the ring runs empty and it is Get that waits.
    protocol.pause = std::chrono::microseconds(300);
    ReadImageThread reader(piece);
    reader.Start(&protocol, static_cast<DWORD>(region), piece);
    auto pairs = Drain(reader, piece);
    reader.Join();
    ASSERT_EQ(pairs.size(), 201u);
    ExpectPage(pairs, piece, region);
  }
}

TEST(ReadImageThread, PiecesOfARegion) {
  ScriptedProtocol protocol;
  ReadImageThread reader(4096);
  reader.Start(&protocol, 10000, 4096);
  auto pairs = Drain(reader, 4096);
  reader.Join();
  // The last request is cut to what remains of the region: 10000 - 2 * 4096 = 1808. The vector is
  // read without sizesLock because the worker has been joined.
  EXPECT_EQ(protocol.sizes, (std::vector<QWORD>{4096, 4096, 1808}));
  ASSERT_EQ(pairs.size(), 3u);
  ExpectPage(pairs, 4096, 10000);
  /* Once the worker has ended, Get returns at once instead of waiting. */
  std::vector<uint8_t> buffer(4096);
  EXPECT_FALSE(reader.Get(buffer.data(), 4096, nullptr));
}

TEST(ReadImageThread, EndOfPageErrorsAndTheLog) {
  DebugRootGuard guard("DebugLevel 1\n");
  Debug::InitializeDbg("ReaderLog");
  {
    ScriptedProtocol protocol;
    // The region would take 25 pieces; the page ends in the second, after 100 of its 4096 bytes.
    protocol.endOfPageAtRead = 2;
    protocol.endOfPageDelivers = 100;
    ReadImageThread reader(4096);
    reader.Start(&protocol, 100000, 4096);
    auto pairs = Drain(reader, 4096);
    reader.Join();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].status.dwStatusCode, 0u);
    EXPECT_EQ(pairs[1].status.dwStatusCode, QUOX_END_OF_PAGE);
    EXPECT_EQ(pairs[1].status.qwDataSize, 4096u - 100u);
    EXPECT_EQ(pairs[1].data[99], Byte(4096 + 99));
    EXPECT_EQ(pairs[1].data[100], 0) << "what the device did not send reads as 0";
    EXPECT_EQ(protocol.getLastWarningStatus().StatusCode, 0u) << "the warning is cleared";
    EXPECT_EQ(protocol.reads, 2);
  }
  // Read before the failing page below adds its own lines, so the log describes a page that ended
  // without a cancel.
  std::string log = ReadWholeFile(guard.dir / "ReaderLog.txt");
  EXPECT_NE(log.find("m_bCancelRun<FALSE>"), std::string::npos);
  EXPECT_EQ(log.find("m_bCancelRun<TRUE>"), std::string::npos);
  {
    ScriptedProtocol protocol;
    protocol.failAtRead = 2;
    protocol.failCode = QUOX_TRANSFER_FAILURE;
    ReadImageThread reader(4096);
    reader.Start(&protocol, 100000, 4096);
    std::vector<uint8_t> buffer(4096);
    STATUS status;
    EXPECT_TRUE(reader.Get(buffer.data(), 4096, &status));
    try {
      // The piece read before the failure is still handed out by the first Get; the error is
      // raised in the consumer's thread by the Get whose turn it is. That call fills in the status
      // before it throws, as the bError check below shows.
      reader.Get(buffer.data(), 4096, &status);
      ADD_FAILURE() << "the device error reaches the consumer";
    } catch (const KRMFP_Error& e) {
      EXPECT_EQ(e.getErrorStatusCode(), QUOX_TRANSFER_FAILURE);
      EXPECT_STREQ(e.description(), "scripted failure");
    }
    EXPECT_EQ(status.bError, 1);
    // The error is raised once; after it Get reports the end instead of throwing again or waiting.
    EXPECT_FALSE(reader.Get(buffer.data(), 4096, &status));
    reader.Join();
    EXPECT_EQ(protocol.reads, 2);
  }
}

TEST(ReadImageThread, CancelStopsCleanlyMidPage) {
  DebugRootGuard guard("DebugLevel 1\n");
  Debug::InitializeDbg("ReaderLog");
  {
    /* The consumer takes a few pairs and cancels; the worker, blocked on a
     * full ring, wakes and ends. */
    ScriptedProtocol protocol;
    ReadImageThread reader(1024);
    reader.Start(&protocol, 1000 * 1024, 1024);
    std::vector<uint8_t> buffer(1024);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(reader.Get(buffer.data(), 1024, nullptr));
      ASSERT_EQ(buffer[0], Byte(1024ull * i));
    }
    reader.CancelRun();
    reader.Join();
    // Five blocks taken plus 32 in the ring make about 37 reads out of 1000, so 100 leaves room
    // and still shows that the worker stopped early.
    EXPECT_LT(protocol.reads, 100);
  }
  EXPECT_NE(ReadWholeFile(guard.dir / "ReaderLog.txt").find("m_bCancelRun<TRUE>"), std::string::npos);
  {
    /* Cancelled during the first read: nothing is put, Get does not wait. */
    ScriptedProtocol protocol;
    // The lambda refers to these locals from the worker thread. They are declared before the
    // reader, so they outlive it.
    std::mutex gate;
    std::condition_variable opened;
    bool reading = false, release = false;
    protocol.onRead = [&] {
      std::unique_lock<std::mutex> hold(gate);
      reading = true;
      opened.notify_all();
      // Waiting gives up the gate, which lets the test thread take it to set release. Both threads
      // share one condition variable, each with its own predicate.
      opened.wait(hold, [&] { return release; });
    };
    ReadImageThread reader(1024);
    reader.Start(&protocol, 10 * 1024, 1024);
    {
      std::unique_lock<std::mutex> hold(gate);
      // Without this wait the cancel could arrive before the first read has begun, and the count
      // of 1 below would not hold.
      opened.wait(hold, [&] { return reading; });
    }
    // Cancelled while the read is still held back; released first, the worker could finish the
    // read and put a block.
    reader.CancelRun();
    {
      std::lock_guard<std::mutex> hold(gate);
      release = true;
    }
    opened.notify_all();
    std::vector<uint8_t> buffer(1024);
    EXPECT_FALSE(reader.Get(buffer.data(), 1024, nullptr));
    reader.Join();
    EXPECT_EQ(protocol.reads, 1);
  }
  {
    /* Destroying a reader whose worker is still running cancels and joins it. */
    ScriptedProtocol protocol;
    protocol.pause = std::chrono::microseconds(200);
    auto reader = std::make_unique<ReadImageThread>(512);
    // 2^30 bytes in pieces of 512 are 2097152 reads, about seven minutes at 200 microseconds each,
    // so a quick return from reset() depends on the cancel.
    reader->Start(&protocol, 1u << 30, 512);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reader.reset();
    SUCCEED();
  }
}

TEST(ReadImageThread, NextPageStartsClean) {
  ScriptedProtocol first;
  ReadImageThread reader(1024);
  reader.Start(&first, 100 * 1024, 1024);
  std::vector<uint8_t> buffer(1024);
  ASSERT_TRUE(reader.Get(buffer.data(), 1024, nullptr));
  /* Leave blocks unread and cancel. */
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  reader.CancelRun();

  ScriptedProtocol second;
  reader.Start(&second, 3 * 1024, 1024); /* joins the first worker */
  auto pairs = Drain(reader, 1024);
  // This join is also needed for lifetime: second is declared after the reader and so is destroyed
  // before it.
  reader.Join();
  ASSERT_EQ(pairs.size(), 3u) << "no block of the cancelled page";
  // The second protocol counts from offset 0, so its page starts with Byte(0) = 0, while a block
  // left over from the first page's second piece would start with 28.
  ExpectPage(pairs, 1024, 3 * 1024);
}

TEST(ReadImageThread, SizesThatCannotWork) {
  ScriptedProtocol protocol;
  auto code = [&](DWORD block, DWORD piece) -> DWORD {
    ReadImageThread reader(block);
    try {
      reader.Start(&protocol, 10000, piece);
    } catch (const KRMFP_Error& e) {
      return e.getErrorStatusCode();
    }
    // 10000 bytes in pieces of 280 make 36 blocks, more than the ring's 32, so without draining,
    // the worker would wait for space and Join would not return.
    Drain(reader, block);
    reader.Join();
    return 0;
  };
  EXPECT_EQ(code(100, 100), QUOX_INVALID_ARGUMENT) << "a STATUS would be cut";
  EXPECT_EQ(code(1024, 2048), QUOX_INVALID_ARGUMENT) << "a piece would be cut";
  EXPECT_EQ(code(1024, 0), QUOX_INVALID_ARGUMENT) << "a piece of 0 bytes never ends";
  EXPECT_EQ(code(280, 280), 0u);
  ReadImageThread reader(1024);
  EXPECT_THROW(reader.Start(nullptr, 10, 10), KRMFP_Error);
  std::vector<uint8_t> buffer(1024);
  EXPECT_FALSE(reader.Get(buffer.data(), 1024, nullptr)) << "never started: nothing to wait for";
}

TEST(ReadImageThread, DocumentScannerPageEndsBySense) {
  DocScanner s;
  s.device.SetInquiry(InquiryAnswer());
  std::vector<uint8_t> info(1024);
  s.driver->ReadDeviceInformation(info.data(), 0, info.size());
  KRMFP_ScanWindow w;
  memset(&w, 0, sizeof(w));
  w.XRes = w.YRes = 300;
  w.Width = 1000;
  w.Length = 300;
  w.ImageMode = 2;
  s.driver->SendScanWindow(&w);
  s.device.SetPageBytes(250000); /* the page ends before the window */
  s.driver->Scan(0);

  const DWORD piece = 4000;
  ReadImageThread reader(piece);
  // The region matches the window, 1000 * 300 = 300000 bytes or 75 pieces, but the device stops at
  // 250000.
  reader.Start(s.driver.get(), 300000, piece);
  auto pairs = Drain(reader, piece, std::chrono::microseconds(100));
  reader.Join();
  ASSERT_EQ(pairs.size(), 63u); /* 62 whole pieces and 2000 bytes */
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint64_t n = i + 1 < pairs.size() ? piece : 2000;
    for (uint64_t j = 0; j < n; ++j)
      ASSERT_EQ(pairs[i].data[j], scanemu::ScsiDevice::PageByte(0, i * piece + j)) << i << " " << j;
  }
  EXPECT_EQ(pairs.back().status.dwStatusCode, QUOX_END_OF_PAGE);
  // As with the scripted protocol, this is the missing part: 4000 asked for less 2000 delivered.
  EXPECT_EQ(pairs.back().status.qwDataSize, 2000u);
  EXPECT_EQ(pairs.back().data[2000], 0);
  EXPECT_EQ(pairs[61].status.dwStatusCode, 0u);
}

}  // namespace
