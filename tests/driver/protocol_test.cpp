/*
 * protocol_test.cpp - the command protocol against the scanner emulator
 *
 * Each scenario arms faults in the emulated device, runs one protocol
 * operation and checks the error code, the data and the exact bytes of every
 * command block the device received.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "driver/debug.h"
#include "driver/krmfp_error.h"
#include "driver_test_util.h"
#include "emulated_scanner.h"

namespace {

using Block = std::array<uint8_t, 64>;

// Bytes step by 5, which alone would repeat after 256 entries. Adding i >> 8 shifts each further
// block of 256, so data landing a multiple of 256 bytes off shows up in a comparison. With salt 3,
// v[0] is 3 and v[256] is 1280 + 3 + 1, cut to 8 bits: 4.
std::vector<uint8_t> Pattern(size_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 5 + salt + (i >> 8));
  return v;
}

// Zeroing the record first matters because WriteScenarios compares its 64 raw bytes with what the
// device received; an unset field would hold stack garbage.
KRMFP_ScanWindow GrayWindow(uint32_t width, uint32_t length, uint16_t source = 0) {
  KRMFP_ScanWindow w;
  memset(&w, 0, sizeof(w));
  w.XRes = w.YRes = 300;
  w.Width = width;
  w.Length = length;
  w.ImageSource = source;
  w.ImageMode = 2;
  w.PagesPerJob = 1;
  return w;
}

/* Runs `action`; returns the code of the KRMFP_Error it raised, 0 for none. */
DWORD CodeOf(const std::function<void()>& action) {
  // Only KRMFP_Error is turned into a code. Another exception type passes through and fails the
  // test instead of looking like a device error.
  try {
    action();
  } catch (const KRMFP_Error& e) {
    return e.getErrorStatusCode();
  }
  return 0;
}

// One row of the ReadScenarios table: the fault to arm, the read to issue and what must come of
// it.
struct Scenario {
  const char* name;
  std::function<void(scanemu::ScannerModel&)> arm;
  uint64_t size;    /* bytes of the raw-data read (operation 0x1006 class 2) */
  DWORD code;       /* expected error */
  /* Expected commands: {DataSize, index of the check code, ReTryCount}. */
  std::vector<std::array<uint64_t, 3>> commands;
  // False means the content is not compared, not that it must differ. A row can expect an error
  // and intact data together, as when the error arrives in the status that follows the data.
  bool dataIntact;  /* the buffer holds the device's bytes */
};

TEST(Protocol, ReadScenarios) {
  // Two kinds of follow-up command appear in the rows. A split read asks for the remainder with
  // ReTryCount still 0: 700 bytes in parts of 300 give requests for 700, 400 and 100. A retry asks
  // for the full size again and raises ReTryCount. Both keep the check code of the first command,
  // hence index 0 throughout.
  const std::vector<Scenario> scenarios = {
      {"plain read", [](scanemu::ScannerModel&) {}, 1000, 0, {{1000, 0, 0}}, true},
      {"split read", [](scanemu::ScannerModel& m) { m.faults().splitReadMax = 600; }, 1000, 0,
       {{1000, 0, 0}, {400, 0, 0}}, true},
      {"split in three", [](scanemu::ScannerModel& m) { m.faults().splitReadMax = 300; }, 700, 0,
       {{700, 0, 0}, {400, 0, 0}, {100, 0, 0}}, true},
      {"retry after short data phase",
       [](scanemu::ScannerModel& m) {
         // Only one data phase is cut short, so the second command, again for all 1000 bytes,
         // completes the read.
         m.faults().shortPhases = 1;
         m.faults().shortPhaseBytes = 100;
       },
       1000, 0, {{1000, 0, 0}, {1000, 0, 1}}, true},
      {"device that always answers short",
       [](scanemu::ScannerModel& m) {
         // 100 is far more than the commands the driver will send, so the fault outlasts the
         // retries. The limit is the first command plus eight repeats, ReTryCount 0 to 8, and then
         // the read fails.
         m.faults().shortPhases = 100;
         m.faults().shortPhaseBytes = 10;
       },
       64, QUOX_TRANSFER_FAILURE,
       {{64, 0, 0}, {64, 0, 1}, {64, 0, 2}, {64, 0, 3}, {64, 0, 4}, {64, 0, 5}, {64, 0, 6}, {64, 0, 7}, {64, 0, 8}},
       false},
      {"stale check code once", [](scanemu::ScannerModel& m) { m.faults().staleBlocks = 1; }, 256, 0,
       {{256, 0, 0}}, true},
      {"stale check code twice", [](scanemu::ScannerModel& m) { m.faults().staleBlocks = 2; }, 256,
       QUOX_TRANSFER_FAILURE, {{256, 0, 0}}, false},
      {"bad ID", [](scanemu::ScannerModel& m) { m.faults().wrongId = 1; }, 256, QUOX_TRANSFER_FAILURE,
       {{256, 0, 0}}, false},
      {"type-B status", [](scanemu::ScannerModel& m) { m.faults().typeBStatus = 2012; }, 256, 2012,
       {{256, 0, 0}}, false},
      {"type-B status in the data status", [](scanemu::ScannerModel& m) { m.faults().typeBInData = 3004; }, 256,
       3004, {{256, 0, 0}}, true},
      {"multi-feed in the command status", [](scanemu::ScannerModel& m) { m.faults().multiFeedCommand = true; },
       256, QUOX_MULTI_FEED, {{256, 0, 0}}, false},
      {"multi-feed in the data status is a warning",
       [](scanemu::ScannerModel& m) { m.faults().multiFeedData = true; }, 256, 0, {{256, 0, 0}}, true},
      {"five zero-length packets pass", [](scanemu::ScannerModel& m) { m.faults().zeroLengthPackets = 5; }, 256,
       0, {{256, 0, 0}}, true},
      {"the sixth zero-length packet fails",
       [](scanemu::ScannerModel& m) { m.faults().zeroLengthPackets = 6; }, 256, QUOX_TRANSFER_FAILURE,
       {{256, 0, 0}}, false},
      {"announced larger than asked", [](scanemu::ScannerModel& m) { m.faults().announceExtra = 16; }, 256,
       QUOX_TRANSFER_FAILURE, {{256, 0, 0}}, false},
      {"announced larger than asked with end of page",
       [](scanemu::ScannerModel& m) {
         // Same surplus as in the row before, now with an end-of-page status. That status must not
         // excuse an announced size above the request.
         m.faults().announceExtra = 16;
         m.faults().announceExtraStatus = QUOX_END_OF_PAGE;
       },
       256, QUOX_TRANSFER_FAILURE, {{256, 0, 0}}, false},
      {"silent device", [](scanemu::ScannerModel& m) { m.faults().silentIn = true; }, 256, QUOX_TRANSFER_FAILURE,
       {{256, 0, 0}}, false},
  };
  // The expected check codes are computed from the seed of the emulated scanner, so whole command
  // blocks can be compared byte for byte.
  const std::vector<uint32_t> codes = CheckCodes(EmulatedScanner::kSeed, 4);
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A new scanner per row starts with no faults, an empty command log and the first check code,
    // so rows do not depend on their order.
    EmulatedScanner scanner;
    ASSERT_TRUE(scanner.found);
    const std::vector<uint8_t> answer = Pattern(s.size, 3);
    scanner.model.SetReadAnswer(0x1006, 2, answer);
    s.arm(scanner.model);
    // The 32 bytes past the request are a guard zone filled with 0xEE; the loop further down finds
    // any write into them.
    std::vector<uint8_t> buffer(s.size + 32, 0xEE);
    auto start = std::chrono::steady_clock::now();
    DWORD code = CodeOf([&] { scanner.driver->ReadRawData(2, buffer.data(), s.size); });
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, s.code);
    // Bounds the failing rows as well: nine short answers or a silent device must still end in an
    // error within 3 seconds.
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(scanemu::HangDetected());

    // Copied before the closing TestUint call, which adds to the device's log.
    std::vector<Block> sent = scanner.model.Commands();
    // Has to be fatal, since the loop below indexes s.commands by the position in sent.
    ASSERT_EQ(sent.size(), s.commands.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      Block want = ExpectedCommand(0x1006, 2, s.commands[i][0], codes[s.commands[i][1]],
                                   static_cast<uint16_t>(s.commands[i][2]));
      EXPECT_EQ(sent[i], want) << "command " << i;
    }
    if (s.dataIntact) {
      EXPECT_TRUE(std::equal(answer.begin(), answer.end(), buffer.begin()));
    }
    /* Never a byte beyond the request. */
    for (size_t i = s.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;

    /* The exchange lock was given back: the next command goes through. */
    scanner.model.faults() = scanemu::FaultPlan();
    // Runs with the fault plan reset, because a row such as the one with 100 short phases still
    // has faults left over.
    EXPECT_EQ(CodeOf([&] { scanner.driver->TestUint(); }), 0u);
  }
}

TEST(Protocol, WarningsAreKept) {
  EmulatedScanner scanner;
  scanner.model.SetReadAnswer(0x1006, 2, Pattern(64, 1));
  scanner.model.faults().multiFeedData = true;
  std::vector<uint8_t> b(64);
  // Called without CodeOf: a multi-feed in the data status must not raise an error, and a throw
  // here would fail the test. The status is stored as a warning and stays until
  // resetLastWarningStatus.
  scanner.driver->ReadRawData(2, b.data(), 64);
  EXPECT_EQ(scanner.driver->getLastWarningStatus().StatusCode, QUOX_MULTI_FEED);
  scanner.driver->resetLastWarningStatus();
  EXPECT_EQ(scanner.driver->getLastWarningStatus().StatusCode, 0u);
  // Both sides of the boundary: 1999 is the last type-A code and 2000 the first type-B one.
  EXPECT_EQ(KRMFP_Driver::getStatusCodeType(1999), static_cast<DWORD>(STATUSCODE_TYPEA));
  EXPECT_EQ(KRMFP_Driver::getStatusCodeType(2000), static_cast<DWORD>(STATUSCODE_TYPEB));
}

TEST(Protocol, WriteScenarios) {
  const std::vector<uint32_t> codes = CheckCodes(EmulatedScanner::kSeed, 4);
  KRMFP_ScanWindow window = GrayWindow(2504, 3300, 1);
  // The record goes over the wire as its raw 64 bytes, so its memory image is the expected
  // payload.
  std::vector<uint8_t> wire(reinterpret_cast<uint8_t*>(&window), reinterpret_cast<uint8_t*>(&window) + 64);
  {
    SCOPED_TRACE("plain write");
    EmulatedScanner scanner;
    EXPECT_EQ(CodeOf([&] { scanner.driver->SendScanWindow(&window); }), 0u);
    ASSERT_EQ(scanner.model.Commands().size(), 1u);
    EXPECT_EQ(scanner.model.Commands()[0], ExpectedCommand(0x0024, 0, 64, codes[0]));
    EXPECT_EQ(scanner.model.LastWrite(0x0024, 0), wire);
    // The driver keeps the size of the window it has sent and reports it from these getters.
    EXPECT_EQ(scanner.driver->GetWindowWidth(), 2504u);
    EXPECT_EQ(scanner.driver->GetWindowLength(), 3300u);
  }
  {
    SCOPED_TRACE("write taken in parts is sent in full");
    EmulatedScanner scanner;
    // The device takes at most 24 bytes per data phase. Of 64 bytes 40 remain, then 16, and the
    // DataSize of the three commands follows that: 64, 40, 16. All carry the same check code and
    // ReTryCount 0, as they belong to one write.
    scanner.model.faults().writePhaseMax = 24;
    EXPECT_EQ(CodeOf([&] { scanner.driver->SendScanWindow(&window); }), 0u);
    std::vector<Block> sent = scanner.model.Commands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], ExpectedCommand(0x0024, 0, 64, codes[0]));
    EXPECT_EQ(sent[1], ExpectedCommand(0x0024, 0, 40, codes[0]));
    EXPECT_EQ(sent[2], ExpectedCommand(0x0024, 0, 16, codes[0]));
    EXPECT_EQ(scanner.model.LastWrite(0x0024, 0), wire);
  }
  {
    SCOPED_TRACE("write the device refuses to take");
    EmulatedScanner scanner;
    // Unlike the partial write above there is no progress, so the driver must give up with an
    // error rather than go on asking.
    scanner.model.faults().writeRefused = true;
    EXPECT_EQ(CodeOf([&] { scanner.driver->SendScanWindow(&window); }), QUOX_TRANSFER_FAILURE);
  }
  {
    SCOPED_TRACE("short write of the command block");
    EmulatedScanner scanner;
    // Only 10 bytes of the 64-byte command block are accepted. The second TestUint succeeds though
    // nothing is reset here: the fault hits one write, and the failed call leaves the driver
    // usable.
    scanner.model.faults().shortWriteAccept = 10;
    EXPECT_EQ(CodeOf([&] { scanner.driver->TestUint(); }), QUOX_TRANSFER_FAILURE);
    EXPECT_EQ(CodeOf([&] { scanner.driver->TestUint(); }), 0u);
  }
  {
    SCOPED_TRACE("device that does not take writes");
    EmulatedScanner scanner;
    scanner.model.faults().silentOut = true;
    EXPECT_EQ(CodeOf([&] { scanner.driver->TestUint(); }), QUOX_TRANSFER_FAILURE);
  }
  {
    SCOPED_TRACE("byte-valued and special commands");
    EmulatedScanner scanner;
    // For this call and the next the argument travels in the class field of the command, as the
    // expected blocks show: class 1 and class 0x5A, each with a DataSize of 1.
    scanner.driver->SendLightControl(1);
    scanner.driver->SendLockStatus(0x5A);
    BYTE echo[8] = {'e', 'c', 'H', 'o', 1, 2, 3, 4};
    // Eight bytes are passed in, but the command announces 4 and the device receives just the
    // first four.
    scanner.driver->MFPSendApp(echo, 8);
    WORD gamma[256];
    // Multiplying by 257 puts i in both bytes of the word, so the check does not depend on byte
    // order. Entry 200 is 0xC8C8 and sits at bytes 400 and 401.
    for (int i = 0; i < 256; ++i) gamma[i] = static_cast<WORD>(i * 257);
    scanner.driver->SendGammaTable(3, gamma);
    // Adds the fifth command. It is counted but not compared, as codes holds only four entries.
    scanner.driver->Scan(1);
    std::vector<Block> sent = scanner.model.Commands();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], ExpectedCommand(0x0026, 1, 1, codes[0]));
    EXPECT_EQ(sent[1], ExpectedCommand(0x004B, 0x5A, 1, codes[1]));
    EXPECT_EQ(sent[2], ExpectedCommand(0x0040, 1, 4, codes[2]));
    EXPECT_EQ(sent[3], ExpectedCommand(0x0025, 3, 512, codes[3]));
    std::vector<uint8_t> g = scanner.model.LastWrite(0x0025, 3);
    ASSERT_EQ(g.size(), 512u);
    EXPECT_EQ(g[2 * 200], 200);
    EXPECT_EQ(g[2 * 200 + 1], 200);
    EXPECT_EQ(scanner.model.LastWrite(0x0040, 1), std::vector<uint8_t>({'e', 'c', 'H', 'o'}));
    EXPECT_STREQ(scanner.driver->GetRawDumpName(), "Raw0x0");
  }
}

TEST(Protocol, EndOfPage) {
  EmulatedScanner scanner;
  // 100 by 30 pixels at one byte each make a page of 3000 bytes, which the two 2000-byte reads
  // below overrun on purpose.
  KRMFP_ScanWindow window = GrayWindow(100, 30);
  scanner.driver->SendScanWindow(&window);
  scanner.driver->Scan(0);
  std::vector<uint8_t> page(3000 + 64, 0xEE);
  scanner.driver->ReadImage(page.data(), 2000);
  EXPECT_EQ(scanner.driver->getLastWarningStatus().StatusCode, 0u);
  EXPECT_EQ(scanner.driver->GetLastDataBytes(), 2000u);
  /* The device has 1000 bytes left: it sends them, closes with end of page,
   * and answers the request for the rest with end of page and no data. */
  scanner.driver->ReadImage(page.data() + 2000, 2000);
  EXPECT_EQ(scanner.driver->getLastWarningStatus().StatusCode, QUOX_END_OF_PAGE);
  // The count covers the last ReadImage only: 1000, not the 3000 of the whole page.
  EXPECT_EQ(scanner.driver->GetLastDataBytes(), 1000u);
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 100; ++x)
      ASSERT_EQ(page[y * 100 + x], scanemu::ScannerModel::PatternByte(0, 0, y, x)) << x << "," << y;
  // The second read asked for 1000 bytes more than the page holds; that part of the buffer must
  // stay as it was.
  for (size_t i = 3000; i < page.size(); ++i) ASSERT_EQ(page[i], 0xEE);
  std::vector<Block> sent = scanner.model.Commands();
  const std::vector<uint32_t> codes = CheckCodes(EmulatedScanner::kSeed, 5);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1], ExpectedCommand(0x001B, 0, 0, codes[1]));
  EXPECT_EQ(sent[2], ExpectedCommand(0x1000, 0, 2000, codes[2]));
  EXPECT_EQ(sent[3], ExpectedCommand(0x1000, 0, 2000, codes[3]));
  // The follow-up for the missing 1000 bytes belongs to the second ReadImage, so it reuses
  // codes[3] instead of drawing a new code.
  EXPECT_EQ(sent[4], ExpectedCommand(0x1000, 0, 1000, codes[3]));
}

TEST(Protocol, SilentDeviceEndsWithTimeout) {
  EmulatedScanner scanner;
  // A short time-out keeps the test quick; the lower bound of 45 ms below leaves 5 ms of slack for
  // timer differences.
  USBIOFile::SetTransferTimeout(50);
  scanner.model.faults().silentIn = true;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf([&] { scanner.driver->TestUint(); }), QUOX_TRANSFER_FAILURE);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(45)); /* the transfer's time-out was waited out */
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(scanemu::HangDetected());
}

TEST(Protocol, CheckCodesLeaveRandAlone) {
  srand(77);
  int first = rand();
  // Seeding again rewinds the sequence, so the next rand() must return first unless the driver
  // code in between has drawn from it or seeded it.
  srand(77);
  EmulatedScanner scanner;
  // Shares the transport through a plain pointer, so its commands land in the same device log.
  // Being declared after scanner, it is destroyed before the io object it uses.
  KRMFP_Driver other(scanner.io.get()); /* an unseeded object draws its own codes */
  for (int i = 0; i < 10; ++i) {
    scanner.driver->TestUint();
    other.TestUint();
  }
  EXPECT_EQ(rand(), first);
  std::vector<Block> sent = scanner.model.Commands();
  // Bytes 16 to 19 of a block hold the check code. Since the two drivers take turns, neighbouring
  // entries also compare one object's codes with the other's.
  for (size_t i = 1; i < sent.size(); ++i)
    EXPECT_NE(memcmp(&sent[i][16], &sent[i - 1][16], 4), 0) << i; /* no two in a row alike */
}

TEST(Protocol, BlockTracesPrintBoundedIds) {
  DebugRootGuard guard("DebugLevel 3\n");
  chmod((guard.dir / "Debug.conf").c_str(), 0600);
  Debug::InitializeDbg("QT94000Log");
  {
    // The inner scope ends the scanner's life before the log is read back.
    EmulatedScanner scanner;
    scanner.driver->TestUint();
  }
  std::string log = ReadWholeFile(guard.dir / "QT94000Log.txt");
  // The line end directly after the ID is the point: a print running past the fixed-size field
  // would put extra characters there and the search would fail.
  EXPECT_NE(log.find("      pCmd->IDCode=#QUOX123\r\n"), std::string::npos);
  EXPECT_NE(log.find("      CommandStatus.ID=QUOX\r\n"), std::string::npos);
  EXPECT_NE(log.find("      pCmd->OPCode=0x0\r\n"), std::string::npos);
}

TEST(Transport, ReadFileRules) {
  EmulatedScanner scanner;
  // Starts at 99 so that the 0 expected below must have been written by ReadFile.
  DWORD got = 99;
  BYTE buf[64];
  scanner.io->ReadFile(buf, 0, &got); /* no transfer at all */
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(scanner.model.Commands().empty());
  EXPECT_EQ(CodeOf([&] { scanner.io->ReadFile(nullptr, 4, &got); }), QUOX_TRANSFER_FAILURE);
  EXPECT_EQ(CodeOf([&] { scanner.io->WriteFile(nullptr, 4); }), QUOX_TRANSFER_FAILURE);
  scanner.model.faults().stallIn = true;
  EXPECT_EQ(CodeOf([&] { scanner.io->ReadFile(buf, 32, &got); }), QUOX_TRANSFER_FAILURE);
  // Cleared so that the last failure can come only from the unplugged device.
  scanner.model.faults().stallIn = false;
  scanner.model.faults().unplugged = true;
  EXPECT_EQ(CodeOf([&] { scanner.driver->TestUint(); }), QUOX_TRANSFER_FAILURE);
}

}  // namespace

namespace {

TEST(Protocol, MaintenanceOpcodesAgainstTheEmulator) {
  EmulatedScanner scanner;
  KRMFP_Driver& d = *scanner.driver;
  /* NVM: size, stream, and a rewrite that the next read returns. */
  std::vector<uint8_t> nvm;
  scanemu::AppendTagU16s(&nvm, 0x10001, {7, 8});
  scanemu::AppendTagText(&nvm, 0x7777, "unknown", 12);
  scanner.model.SetNVM(nvm);
  QWORD size = 0;
  // Class 1 returns the size of the stream as an 8-byte number, class 0 the stream itself; the
  // size is needed first to allocate the buffer.
  d.ReadNVRAM(reinterpret_cast<BYTE*>(&size), 1, 8);
  ASSERT_EQ(size, nvm.size());
  std::vector<uint8_t> got(size);
  d.ReadNVRAM(got.data(), 0, size);
  EXPECT_EQ(got, nvm);
  // Changing a byte lets the comparison tell a real rewrite from the stream that was stored
  // before.
  got[12] = 99;
  d.SendNVMData(got.data(), got.size());
  EXPECT_EQ(scanner.model.NVM(), got);

  /* Flash: areas, then a write and a read at an address. */
  std::array<uint8_t, 32> area{};
  area[0] = 3;
  area[8] = 0x00;
  // Bytes 8 and 9 form the low half of the area's size, low byte first: 00 10 is 0x1000, the 4096
  // expected in TotalSize. Two such areas fill the 8192 bytes of flash.
  area[9] = 0x10;
  scanner.model.SetFlash({area, area}, 8192);
  DWORD count = 0;
  d.MFPReadFlashRAMCount(&count);
  EXPECT_EQ(count, 2u);
  std::vector<KRMFP_FlashRAMInformation> info(count);
  d.MFPReadFlashRAMInfoArray(info.data(), count);
  // Checking the second element also proves the record stride. The unary plus passes gtest a
  // promoted copy instead of a reference to the field, so a byte prints as a number.
  EXPECT_EQ(+info[1].Type, 3u);
  EXPECT_EQ(+info[1].TotalSize, 4096u);
  KRMFP_FlashRAMOpParam param;
  memset(&param, 0, sizeof(param));
  param.dwAddress = 100;
  // The address must be sent before the transfer. It is sent once and serves both the write and
  // the read, so writing must not advance it.
  d.MFPSendFlashRAMparam(&param);
  std::vector<BYTE> data = {1, 2, 3, 4, 5};
  d.MFPWriteFlashRAMData(data.data(), 5);
  std::vector<BYTE> back(5, 0);
  d.MFPReadFlashRAMData(back.data(), 5);
  EXPECT_EQ(back, data);
  // Five bytes from address 100 end at 104; the byte at 105 still has its fill value, so the write
  // stopped in time.
  EXPECT_EQ(scanner.model.FlashMemory()[104], 5);
  EXPECT_EQ(scanner.model.FlashMemory()[105], 0xFF);

  /* Panel words. */
  std::array<uint32_t, 10> words{};
  // Distinct values, 1000 to 1009, make a shifted word visible: Word[5] must be 1005.
  for (int i = 0; i < 10; ++i) words[i] = 1000u + i;
  scanner.model.SetPanel(words);
  KRMFP_PanelInfo panel;
  d.MFPReadPanelInfo(&panel);
  EXPECT_EQ(+panel.Word[5], 1005u);
}

}  // namespace
