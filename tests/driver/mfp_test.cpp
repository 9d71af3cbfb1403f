/*
 * mfp_test.cpp - multifunction device operations against the emulator:
 * copier settings and commands, backup store, flash memory areas and data,
 * fax board, general operations, panel and application list
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "device_fixture.h"
#include "driver/event.h"

namespace {

// Runs CQT5820 operations through DeviceOnEmulator and checks both ends: what the caller gets back
// (return value, output buffer, status pair) and what the emulated scanner logged as commands and
// payloads. A test usually loads the model's state, clears the log after the setup traffic, calls
// one operation and compares. Failures are planted through faults(), keyed by op code. Output
// buffers are often prefilled with 0xEE, so that a byte the driver did not write can be told from
// one it set to 0.
std::vector<uint16_t> Ops(scanemu::ScannerModel& m) { return m.OpCodes(); }
bool Has(const std::vector<uint16_t>& ops, uint16_t op) { return std::find(ops.begin(), ops.end(), op) != ops.end(); }

TEST(Mfp, CopierSettingsByType) {
  DeviceOnEmulator e;
  std::vector<uint8_t> copy(128);
  // The cast wraps the pattern at 256: i = 84 gives 253 and i = 85 gives 0.
  for (int i = 0; i < 128; ++i) copy[i] = static_cast<uint8_t>(i * 3 + 1);
  e.model.SetMFPSettings(copy, 0x5A, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  e.device->m_dwErrorCode = 33;
  std::vector<BYTE> buf(32, 0xEE);
  // Only 16 of the 32 bytes are asked for; the 0xEE in the upper half must survive.
  ASSERT_TRUE(e.device->ReadMFPSetting(buf.data(), 16, 0));
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 16, copy.begin()));
  EXPECT_TRUE(std::all_of(buf.begin() + 16, buf.end(), [](BYTE b) { return b == 0xEE; }));
  EXPECT_EQ(e.device->m_dwErrorCode, 0u) << "the copier settings set success";

  // Type 1 delivers the single value 0x5A. buf[1] still held 4 from the read before (1 * 3 + 1),
  // so the 0 expected there has to be written by this call.
  ASSERT_TRUE(e.device->ReadMFPSetting(buf.data(), 4, 1));
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(buf[1], 0);
  ASSERT_TRUE(e.device->ReadMFPSetting(buf.data(), 10, 2));
  EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + 10), (std::vector<BYTE>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));

  e.model.ClearLog();
  // Set to a stale code again, because even the refused type must leave 0 behind.
  e.device->m_dwErrorCode = 33;
  EXPECT_FALSE(e.device->ReadMFPSetting(buf.data(), 10, 3));
  EXPECT_EQ(e.device->m_dwErrorCode, 0u);
  EXPECT_FALSE(Has(Ops(e.model), 0x1045)) << "an unknown type reads nothing";
}

// The five commands differ only in op code, so they share one table of member pointers. Each row
// is run twice with the value 7: once accepted, once with a fault on its own op code.
TEST(Mfp, ByteCommandsCarryTheirValueAndReportErrors) {
  DeviceOnEmulator e;
  struct Cmd {
    BOOL (CQT5820::*op)(BYTE);
    uint16_t opcode;
  } cmds[] = {{&CQT5820::SendLockStatus, 0x004B},
              {&CQT5820::SendCopyControl, 0x004C},
              {&CQT5820::CopyModeChange, 0x004D},
              {&CQT5820::SendMFPBinding, 0x004E},
              {&CQT5820::SendMFPPowerOFF, 0x0053}};
  for (const Cmd& c : cmds) {
    e.model.ClearLog();
    ASSERT_TRUE((e.device.get()->*c.op)(7));
    const auto commands = e.model.Commands();
    ASSERT_FALSE(commands.empty());
    // The op code sits low byte first in bytes 20 and 21 of the command, with the argument in byte
    // 22. Looking at back() also requires that no other command follows it.
    EXPECT_EQ(commands.back()[20] | (commands.back()[21] << 8), c.opcode);
    EXPECT_EQ(commands.back()[22], 7);
    e.model.faults().opcode = c.opcode;
    e.model.faults().typeBStatus = 2010;
    EXPECT_FALSE((e.device.get()->*c.op)(7));
    EXPECT_EQ(StatusOf(*e.device), std::make_pair(2010L, 159));
    // 0xFFFF matches none of the op codes in the table, so the fault does not linger into the next
    // row.
    e.model.faults().opcode = 0xFFFF;
  }
}

TEST(Mfp, BackupInformationAndData) {
  DeviceOnEmulator e;
  // 300 bytes, so the size does not fit in one byte and a truncated length (300 & 0xFF = 44) would
  // show up in BDfileSize.
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x33);
  e.model.SetBackup(1, data);
  KRMFP_BackupInfo info;
  memset(&info, 0xEE, sizeof(info));
  ASSERT_TRUE(e.device->ReadBackupInfo(&info));
  EXPECT_EQ(+info.BDfileSize, 300u);
  EXPECT_EQ(+info.BDfileType, 1u);
  std::vector<BYTE> out(300);
  ASSERT_TRUE(e.device->ReadBackupData(out.data(), 300));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), data);
  ASSERT_TRUE(e.device->SendBackupDataFinishedEvent(0x01020304));
  // The event's value travels low byte first: 0x01020304 arrives as 4, 3, 2, 1.
  EXPECT_EQ(e.model.LastWrite(0x0044, 0), (std::vector<uint8_t>{4, 3, 2, 1}));
}

// Builds one 32-byte area record as the emulated device stores it: type, address, total and used
// size as four 32-bit words at offsets 0, 4, 8 and 12, the flag at 24. memcpy keeps the host's
// byte order, and bytes not set here stay 0.
std::array<uint8_t, 32> Area(uint32_t type, uint32_t address, uint32_t total, uint32_t used, uint8_t flag) {
  std::array<uint8_t, 32> a{};
  memcpy(&a[0], &type, 4);
  memcpy(&a[4], &address, 4);
  memcpy(&a[8], &total, 4);
  memcpy(&a[12], &used, 4);
  a[16] = 3;
  a[24] = flag;
  return a;
}

TEST(Mfp, FlashAreasAreLookedUpByType) {
  DeviceOnEmulator e;
  // Two areas share type 9 with different addresses, so the lookup has to stop at the first,
  // 0x2000, and not go on to 0x3000.
  e.model.SetFlash({Area(7, 0x100, 4096, 10, 1), Area(9, 0x2000, 8192, 20, 2), Area(9, 0x3000, 1, 1, 3)}, 0x4000);
  KRMFP_FlashRAMInformation info;
  memset(&info, 0xEE, sizeof(info));
  // Type is the search key and has to be set before the call; the other members are results.
  info.Type = 9;
  e.device->m_dwErrorCode = 44;
  ASSERT_TRUE(e.device->MFPReadFlashRAMInfo(&info));
  EXPECT_EQ(+info.Address, 0x2000u) << "the first area of the type";
  EXPECT_EQ(+info.TotalSize, 8192u);
  EXPECT_EQ(+info.UsedSize, 20u);
  EXPECT_EQ(+info.Flag, 2);
  EXPECT_EQ(e.device->FlashAreaCount(), 3u);
  EXPECT_EQ(e.device->m_dwErrorCode, 44u) << "success leaves the codes";

  // Filled with 0xEE again so that the zeros expected below must come from the failed lookup and
  // not from the caller.
  memset(&info, 0xEE, sizeof(info));
  info.Type = 5;
  EXPECT_FALSE(e.device->MFPReadFlashRAMInfo(&info));
  EXPECT_EQ(+info.Address, 0u);
  EXPECT_EQ(+info.TotalSize, 0u);
  EXPECT_EQ(+info.UsedSize, 0u);
  EXPECT_EQ(+info.Version[0], 0);
  EXPECT_EQ(+info.Flag, 0);
}

TEST(Mfp, FlashAreaCountIsCapped) {
  DeviceOnEmulator e;
  // 300 areas lie above the cap of 256. All are of type 1, the type asked for, so the refusal can
  // come only from the count and not from a lookup that finds nothing.
  std::vector<std::array<uint8_t, 32>> many(300, Area(1, 0, 1, 1, 0));
  e.model.SetFlash(many, 16);
  e.model.ClearLog();
  KRMFP_FlashRAMInformation info;
  memset(&info, 0, sizeof(info));
  info.Type = 1;
  EXPECT_FALSE(e.device->MFPReadFlashRAMInfo(&info));
  EXPECT_EQ(StatusOf(*e.device).first, 2023);
  int arrayReads = 0;
  // An array read is op code 0x1007 with 1 in byte 22. Other 0x1007 commands are not counted, so
  // asking the device for its area count remains allowed.
  for (const auto& c : e.model.Commands())
    if ((c[20] | (c[21] << 8)) == 0x1007 && c[22] == 1) ++arrayReads;
  EXPECT_EQ(arrayReads, 0) << "no array is read for a count above the cap";
  EXPECT_EQ(e.device->FlashAreaCount(), 0u);

  // Exactly 256 is still accepted, which pins the limit as inclusive. The same device object is
  // used, so the refusal before must not block a later read.
  e.model.SetFlash(std::vector<std::array<uint8_t, 32>>(256, Area(1, 5, 1, 1, 0)), 16);
  EXPECT_TRUE(e.device->MFPReadFlashRAMInfo(&info));
  EXPECT_EQ(e.device->FlashAreaCount(), 256u);
}

TEST(Mfp, FlashDataReadAndWrite) {
  DeviceOnEmulator e;
  e.model.SetFlash({Area(1, 0, 256, 0, 0)}, 256);
  std::vector<BYTE> data(32);
  for (int i = 0; i < 32; ++i) data[i] = static_cast<BYTE>(0xA0 + i);
  e.model.ClearLog();
  ASSERT_TRUE(e.device->MFPWriteFlashRAMData(16, data.data(), 32));
  // The order is part of the contract: the write itself is 0x0051, and 0x0031 after it gives the
  // reservation back.
  EXPECT_EQ(Ops(e.model), (std::vector<uint16_t>{0x0000, 0x0029, 0x0030, 0x0051, 0x0031}));
  const std::vector<uint8_t> mem = e.model.FlashMemory();
  // The 32 bytes must land at offset 16 of the flash, the address passed to the call.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), mem.begin() + 16));
  std::vector<BYTE> back(32, 0xEE);
  ASSERT_TRUE(e.device->MFPReadFlashRAMData(16, back.data(), 32));
  EXPECT_EQ(back, data);

  /* A write the device fails still releases the reservation. */
  e.model.ClearLog();
  e.model.faults().opcode = 0x0051;
  // This fault sits in the data the device returns, not in typeBStatus as in the byte commands,
  // yet it must surface as the same pair, 2010 and 159.
  e.model.faults().typeBInData = 2010;
  EXPECT_FALSE(e.device->MFPWriteFlashRAMData(16, data.data(), 32));
  EXPECT_EQ(StatusOf(*e.device), std::make_pair(2010L, 159));
  EXPECT_EQ(Ops(e.model), (std::vector<uint16_t>{0x0000, 0x0029, 0x0030, 0x0051, 0x0031}));
}

TEST(Mfp, FaxBoardNeedsCapabilityBit10) {
  {
    DeviceOnEmulator e;
    e.model.ClearLog();
    BYTE data[3] = {1, 2, 3};
    // With the default capabilities the call fails on the driver's side: 0x0052 must not reach the
    // device at all.
    EXPECT_FALSE(e.device->SendFaxBoardData(4, 3, data));
    EXPECT_FALSE(Has(Ops(e.model), 0x0052));
  }
  {
    // Capability bytes 0x00, 0x04 read low byte first give 0x0400, which is bit 10 alone.
    DeviceOnEmulator e(true, {}, {0x00, 0x04});
    BYTE data[3] = {1, 2, 3};
    ASSERT_TRUE(e.device->SendFaxBoardData(4, 3, data));
    // The 4 is the first argument of SendFaxBoardData and travels in the command; the payload
    // holds just the three data bytes.
    EXPECT_EQ(e.model.LastWrite(0x0052, 4), (std::vector<uint8_t>{1, 2, 3}));
  }
}

// Returns the default device information with tag 22 left out (optical 0), kept (600) or replaced
// by a single value, and with tag 35 set to headMax appended at the end.
std::vector<uint8_t> InfoWithOverscan(int optical, int headMax) {
  std::vector<uint8_t> s = scanemu::DefaultDeviceInformation();
  std::vector<uint8_t> out;
  /* Rebuild without tag 22 when `optical` is 0. */
  size_t at = 0;
  // Walks the records: a 12-byte header with the tag at offset 0 and the data size at offset 4,
  // then the data. The next record therefore starts 12 + size further on, and the walk ends when
  // no whole header is left.
  while (at + 12 <= s.size()) {
    uint32_t tag, size;
    memcpy(&tag, &s[at], 4);
    memcpy(&size, &s[at + 4], 4);
    if (tag != 22 || optical) out.insert(out.end(), s.begin() + at, s.begin() + at + 12 + size);
    at += 12 + size;
  }
  if (optical) {
    /* Replace element 0 of tag 22 by appending a first occurrence is not
     * possible; the default device has 600 and tests use 600 or 1200. */
    if (optical != 600) {
      std::vector<uint8_t> rebuilt;
      at = 0;
      while (at + 12 <= out.size()) {
        uint32_t tag, size;
        memcpy(&tag, &out[at], 4);
        memcpy(&size, &out[at + 4], 4);
        // The new value takes the place of the old record, so the order of the other tags does not
        // change.
        if (tag == 22)
          scanemu::AppendTagU16s(&rebuilt, 22, {static_cast<uint16_t>(optical)});
        else
          rebuilt.insert(rebuilt.end(), out.begin() + at, out.begin() + at + 12 + size);
        at += 12 + size;
      }
      out = rebuilt;
    }
  }
  scanemu::AppendTagU16s(&out, 35, {static_cast<uint16_t>(headMax)});
  return out;
}

// With tag 1 the result grows with the optical value: 30 gives 60 at 600 and 120 at 1200, and a
// device without tag 22 counts as 600. Tags 2 and 3 also return success but leave the caller's
// 0xBEEF untouched.
TEST(Mfp, GeneralOperationOverscanAndScanFunction) {
  struct Case {
    int optical, max;
    WORD tag;
    WORD expected;
  } cases[] = {{600, 30, 1, 60}, {0, 30, 1, 60}, {1200, 30, 1, 120}, {600, 30, 3, 0xBEEF}, {600, 30, 2, 0xBEEF}};
  for (const Case& c : cases) {
    DeviceOnEmulator e(true, InfoWithOverscan(c.optical, c.max));
    WORD out = 0xBEEF;
    EXPECT_TRUE(e.device->GeneralOperation(1, c.tag, 0, 0, &out));
    EXPECT_EQ(out, c.expected) << c.optical << " tag " << c.tag;
  }
  DeviceOnEmulator e;
  e.model.ClearLog();
  // For operation 2 the value 0x4016 sends the single command 0x002C, while 0x4017 succeeds
  // without any traffic. Neither needs an output pointer.
  EXPECT_TRUE(e.device->GeneralOperation(2, 0x4016, 0, 0, nullptr));
  EXPECT_EQ(Ops(e.model), (std::vector<uint16_t>{0x002C}));
  e.model.ClearLog();
  EXPECT_TRUE(e.device->GeneralOperation(2, 0x4017, 0, 0, nullptr));
  EXPECT_TRUE(Ops(e.model).empty());
}

TEST(Mfp, PanelAndApplicationList) {
  DeviceOnEmulator e;
  // Values wider than their field are cut: 0x101 reads back as 0x01 and 0x106 as 0x06, while
  // 0x10003 keeps its low 16 bits, 0x0003.
  e.model.SetPanel({0x101, 0x2, 0x10003, 0x4, 0x5, 0x106, 7, 8, 9, 10});
  pannel_info p;
  memset(&p, 0xEE, sizeof(p));
  ASSERT_TRUE(e.device->ReadLcdInformation(&p));
  EXPECT_EQ(+p.Word0, 0x01);
  EXPECT_EQ(+p.Word1, 0x02);
  EXPECT_EQ(+p.Word2, 0x0003);
  EXPECT_EQ(+p.Word3, 0x0004);
  EXPECT_EQ(+p.Word4, 0x05);
  EXPECT_EQ(+p.Word5, 0x06);

  BYTE list[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  ASSERT_TRUE(e.device->SendApplistAndCheckSum(6, list));
  EXPECT_EQ(e.model.LastWrite(0x0040, 0), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
  e.model.ClearLog();
  ASSERT_TRUE(e.device->SendApplistKey());
  EXPECT_EQ(Ops(e.model), (std::vector<uint16_t>{0x0000, 0x0040}));
  // List and key share op code 0x0040 and differ in the second LastWrite argument: 0 for the list,
  // 1 for the key, whose payload is the four letters ECHO.
  EXPECT_EQ(e.model.LastWrite(0x0040, 1), (std::vector<uint8_t>{'E', 'C', 'H', 'O'}));
  DWORD sum = 0;
  EXPECT_TRUE(e.device->ReadAppList(&sum));
  EXPECT_TRUE(e.device->SendAppList(1));
}

/* Another holder of the device lock: every maintenance operation that takes
 * it reports busy and sends nothing; the backup requests take no lock. */
TEST(Mfp, BusyDeviceLock) {
  DeviceOnEmulator e;
  e.model.SetNVM({});
  e.model.SetBackup(0, {1, 2, 3});
  // A second Event object with the name of the device's lock stands in for another program holding
  // it.
  Event other("Global\\CQT5820Event");
  ASSERT_TRUE(other.SeizeControl());
  e.device->DeviceLock()->SetWaitMs(2); /* each operation waits it out, then reports busy */
  e.model.ClearLog();
  NVMDATA nvm;
  InitNVMData init;
  memset(&init, 0, sizeof(init));
  LeadingSizeEdgeData edge = {};
  BYTE gamma[8] = {0x29, 0x01};
  DWORD used = 0;
  FLASHRAMINFO info;
  RAWDATAINFO stats;
  memset(&stats, 0, sizeof(stats));
  BYTE buf[16];
  KRMFP_FlashRAMInformation area;
  memset(&area, 0, sizeof(area));
  pannel_info panel;
  WORD overscan = 0;
  CQT5820& d = *e.device;
  // The names feed SCOPED_TRACE, so a failure in the shared loop tells which operation it was. A
  // new operation that takes the lock belongs in this table.
  const std::vector<std::pair<const char*, std::function<BOOL()>>> ops = {
      {"ReadNVMData", [&] { return d.ReadNVMData(&nvm); }},
      {"WriteNVMData", [&] { return d.WriteNVMData(&nvm); }},
      {"InitializeNVM", [&] { return d.InitializeNVM(&init); }},
      {"SendEdgeData", [&] { return d.SendEdgeData(&edge, 0); }},
      {"SetMemberOfStructure",
       [&] { return d.SetMemberOfStructure(TAG_PRE_GAMMA, TAG_PRE_GAMMA_SAMPLE_LIST, gamma, 8, used); }},
      {"ReadFlashRAMInfo", [&] { return d.ReadFlashRAMInfo(&info); }},
      {"ReadFlashRAMData", [&] { return d.ReadFlashRAMData(buf, 16, 0); }},
      {"WriteFlashRAMData", [&] { return d.WriteFlashRAMData(buf, 16, 0); }},
      {"GetRawDataInfo", [&] { return d.GetRawDataInfo(&stats); }},
      {"ReadMFPSetting", [&] { return d.ReadMFPSetting(buf, 16, 0); }},
      {"SendLockStatus", [&] { return d.SendLockStatus(1); }},
      {"MFPReadFlashRAMInfo", [&] { return d.MFPReadFlashRAMInfo(&area); }},
      {"MFPReadFlashRAMData", [&] { return d.MFPReadFlashRAMData(0, buf, 16); }},
      {"MFPWriteFlashRAMData", [&] { return d.MFPWriteFlashRAMData(0, buf, 16); }},
      {"SendFaxBoardData", [&] { return d.SendFaxBoardData(1, 16, buf); }},
      {"GeneralOperation", [&] { return d.GeneralOperation(1, 1, 0, 0, &overscan); }},
      {"ReadLcdInformation", [&] { return d.ReadLcdInformation(&panel); }},
      {"SendApplistAndCheckSum", [&] { return d.SendApplistAndCheckSum(16, buf); }},
      {"SendApplistKey", [&] { return d.SendApplistKey(); }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(op());
    EXPECT_EQ(StatusOf(d), std::make_pair(2000L, 150));
  }
  // Checked once for the whole table: the log was cleared before the first call, so one command
  // from any of the operations would show here.
  EXPECT_TRUE(e.model.OpCodes().empty());
  KRMFP_BackupInfo backup;
  // The lock is still held by the other object at this point, so success proves that the backup
  // request does not wait for it.
  EXPECT_TRUE(d.ReadBackupInfo(&backup));
  EXPECT_EQ(+backup.BDfileSize, 3u);
  // Released, and the default wait restored, while the device object still exists, so that its
  // teardown does not meet a held lock.
  other.ReleaseControl();
  d.DeviceLock()->SetWaitMs(Event::kDefaultWaitMs);
}

}  // namespace
