/*
 * nvm_test.cpp - NVM record, factory initialisation, write test, edge
 * adjustments and pre-gamma lists, against the emulator's NVM tag stream
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "device_fixture.h"
#include "driver/tagstream.h"

namespace {

using scanemu::AppendTag;
using scanemu::AppendTagText;
using scanemu::AppendTagU16s;

// Builds an NVM tag stream with known values, loads it into the emulated scanner, runs the
// driver's NVM operations and then parses the stream the emulator holds afterwards. NvmStream
// supplies the starting contents, NvmDevice puts them into the device, and Nvm reads single tags
// back out. Tests that expect no change compare the whole stream byte for byte with a copy taken
// before. Counting op code 0x0050 in the log tells whether the driver wrote the stream back at
// all.
void U32Tag(std::vector<uint8_t>* s, uint32_t tag, uint32_t v) { AppendTag(s, tag, 4, &v, 4); }
// Type 7 holds signed 16-bit values; the last argument is the data size in bytes, hence 2 here and
// 4 for the 32-bit tags.
void I16Tag(std::vector<uint8_t>* s, uint32_t tag, int16_t v) { AppendTag(s, tag, 7, &v, 2); }

/* A full NVM stream; `powerSeconds` < 0 leaves tag 0x10011 out. An unknown
 * tag sits in the middle and must survive every rewrite. */
std::vector<uint8_t> NvmStream(int powerSeconds = 899) {
  std::vector<uint8_t> s;
  AppendTagText(&s, 0x10001, "SN-0042", 24);
  AppendTagText(&s, 0x10002, "MODEL-T", 16);
  AppendTagText(&s, 0x10003, "EXTRA", 16);
  U32Tag(&s, 0x10004, 11);
  U32Tag(&s, 0x10005, 12);
  U32Tag(&s, 0x10006, 13);
  U32Tag(&s, 0x10007, 14);
  U32Tag(&s, 0x10008, 15);
  U32Tag(&s, 0x10009, 16);
  U32Tag(&s, 0x1000A, 17);
  const uint8_t unknown[5] = {9, 8, 7, 6, 5};
  AppendTag(&s, 0x20001, 2, unknown, 5);
  // Gives the six edge tags -1 to -6 in tag order (0x1000B holds -1, 0x10010 holds -6), so that a
  // mix-up of two edges or a lost sign is noticed.
  for (uint32_t t = 0x1000B; t <= 0x10010; ++t) I16Tag(&s, t, static_cast<int16_t>(-(int)(t - 0x1000A)));
  if (powerSeconds >= 0) U32Tag(&s, 0x10011, static_cast<uint32_t>(powerSeconds));
  AppendTagU16s(&s, 0x10012, {2019});
  AppendTagU16s(&s, 0x10013, {7});
  AppendTagU16s(&s, 0x10014, {21});
  AppendTagU16s(&s, 0x10015, {2020});
  AppendTagU16s(&s, 0x10016, {3});
  AppendTagU16s(&s, 0x10017, {9});
  // Two blocks of twelve pre-gamma tags. Tags 0 to 3 of a block hold one value each, 5 to 8; tags
  // 4 to 11 hold fifteen values, all equal to the tag's position. Tag 0x1002D + 11, for example,
  // is fifteen times 11.
  for (uint32_t b : {0x10018u, 0x1002Du}) {
    for (uint32_t k = 0; k < 4; ++k) AppendTagU16s(&s, b + k, {static_cast<uint16_t>(5 + k)});
    for (uint32_t k = 4; k < 12; ++k) AppendTagU16s(&s, b + k, std::vector<uint16_t>(15, static_cast<uint16_t>(k)));
  }
  // The OLD texts and the id 1 to 6 exist to be overwritten by the factory initialisation test.
  AppendTagText(&s, 0x10024, "OLDVENDOR", 16);
  const uint8_t id[6] = {1, 2, 3, 4, 5, 6};
  AppendTag(&s, 0x10025, 2, id, 6);
  AppendTagText(&s, 0x10026, "OLDID", 32);
  AppendTagU16s(&s, 0x1005D, {1000});
  return s;
}

// A parsed view of a stream copy. The member order matters: bytes has to be initialised before s,
// which is built from its pointer and size.
struct Nvm {
  std::vector<uint8_t> bytes;
  std::unique_ptr<KRMFP_TagStream> s;
  explicit Nvm(std::vector<uint8_t> b) : bytes(std::move(b)), s(new KRMFP_TagStream(bytes.data(), bytes.size())) {}
  QWORD Value(DWORD tag, DWORD m = 0) {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // missing tag is reported with its number in hex and the test goes on.
    DWORD n = 0;
    EXPECT_TRUE(s->searchbyTagIndex(tag, &n)) << std::hex << tag;
    QWORD v = 0;
    s->LoadQWORD(&v, n, m);
    return v;
  }
  std::vector<uint8_t> Data(DWORD tag) {
    DWORD n = 0;
    EXPECT_TRUE(s->searchbyTagIndex(tag, &n)) << std::hex << tag;
    std::vector<uint8_t> d(s->getDataSize(n));
    s->Loadchars(reinterpret_cast<char*>(d.data()), n, static_cast<DWORD>(d.size()));
    return d;
  }
};

int Count(const std::vector<uint16_t>& ops, uint16_t op) { return static_cast<int>(std::count(ops.begin(), ops.end(), op)); }

// The stream is loaded after the base class has set up the device, and the log is cleared last, so
// the op code counts in the tests cover only their own calls.
struct NvmDevice : DeviceOnEmulator {
  explicit NvmDevice(std::vector<uint8_t> nvm = NvmStream()) {
    model.SetNVM(std::move(nvm));
    model.ClearLog();
  }
};

TEST(Nvm, ReadMapsEveryTagIntoTheRecord) {
  NvmDevice e;
  NVMDATA r;
  // The 0xEE fill makes the zeros expected below, such as HorizontalMagnification, prove that the
  // read clears fields that have no tag.
  memset(&r, 0xEE, sizeof(r));
  ASSERT_TRUE(e.device->ReadNVMData(&r));
  EXPECT_EQ(+r.FletbedScanCount, 11u);
  EXPECT_EQ(+r.ADFSingleModeScanCount, 12u);
  EXPECT_EQ(+r.ADFDuplexModeScanCount, 13u);
  EXPECT_EQ(+r.PadScanCount, 14u);
  EXPECT_EQ(+r.RollerCount, 15u);
  EXPECT_EQ(+r.MultifeedCount, 16u);
  EXPECT_EQ(+r.JamCount, 17u);
  EXPECT_EQ(static_cast<int16_t>(r.LeadingEdgeFletbed), -1);
  EXPECT_EQ(static_cast<int16_t>(r.SideEdgeADFRearPage), -6);
  EXPECT_EQ(+r.PowerSavingTime, 14) << "899 seconds are 14 whole minutes";
  EXPECT_EQ(+r.BornYear, 2019);
  EXPECT_EQ(+r.BornMonth, 7);
  EXPECT_EQ(+r.BornDay, 21);
  EXPECT_EQ(+r.FirstScanYear, 2020);
  EXPECT_EQ(+r.FirstScanMonth, 3);
  EXPECT_EQ(+r.FirstScanDay, 9);
  EXPECT_EQ(+r.VerticalMagnification, 1000);
  EXPECT_EQ(+r.HorizontalMagnification, 0);
  EXPECT_EQ(+r.CCDType, 0);
  EXPECT_EQ(+r.AutoFeed, 0);
  EXPECT_STREQ(r.SN, "SN-0042");
  EXPECT_EQ(std::string(r.ModelText, 7), "MODEL-T");
  EXPECT_EQ(std::string(r.ExtraText, 5), "EXTRA");
  EXPECT_EQ(StatusOf(*e.device), std::make_pair(0L, 0));
  EXPECT_EQ(Count(e.model.OpCodes(), 0x0050), 0) << "reading sends nothing back";
}

TEST(Nvm, MissingPowerSavingTagReadsZero) {
  NvmDevice e(NvmStream(-1));
  NVMDATA r;
  // The record is left unset beforehand, so the missing tag must produce an explicit 0 and must
  // not fail the read.
  ASSERT_TRUE(e.device->ReadNVMData(&r));
  EXPECT_EQ(+r.PowerSavingTime, 0);
}

TEST(Nvm, WriteSendsOnlyWhenAWatchedFieldChanges) {
  NvmDevice e;
  NVMDATA r;
  ASSERT_TRUE(e.device->ReadNVMData(&r));
  const std::vector<uint8_t> before = e.model.NVM();

  /* Texts and unwatched fields alone: nothing goes out, still success. */
  NVMDATA t = r;
  strcpy(t.SN, "OTHER");
  // JamCount is not watched, so it does not trigger a write on its own. The 99 stays in t and goes
  // out below, together with the changed PadScanCount.
  t.JamCount = 99;
  e.model.ClearLog();
  EXPECT_TRUE(e.device->WriteNVMData(&t));
  EXPECT_EQ(Count(e.model.OpCodes(), 0x0050), 0);
  EXPECT_EQ(e.model.NVM(), before);

  /* 14 minutes against 899 seconds: the same minutes, nothing sent. */
  EXPECT_TRUE(e.device->WriteNVMData(&r));
  EXPECT_EQ(Count(e.model.OpCodes(), 0x0050), 0);

  /* A changed counter sends the whole stream with every field. */
  t.PadScanCount = 1234;
  EXPECT_TRUE(e.device->WriteNVMData(&t));
  EXPECT_EQ(Count(e.model.OpCodes(), 0x0050), 1);
  Nvm after(e.model.NVM());
  // Values are replaced in place, so the stream keeps its length and its tags.
  EXPECT_EQ(after.bytes.size(), before.size());
  EXPECT_EQ(after.Value(0x10007), 1234u);
  EXPECT_EQ(after.Value(0x1000A), 99u);
  // The record holds whole minutes, so a rewrite turns the original 899 seconds into 14 * 60 =
  // 840.
  EXPECT_EQ(after.Value(0x10011), 840u) << "minutes are stored as seconds";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.Data(0x10001).data())), "OTHER");
  const std::vector<uint8_t> unknown = after.Data(0x20001);
  EXPECT_EQ(unknown, (std::vector<uint8_t>{9, 8, 7, 6, 5})) << "an unknown tag survives the rewrite";
  EXPECT_EQ(after.Value(0x10018), 5u);
}

TEST(Nvm, ReadNVRAMClearsTheWholeBufferAndFills128Bytes) {
  NvmDevice e;
  // 200 bytes is more than the record: the first 128 must match it and the remaining 72 must turn
  // from 0xAA to 0.
  std::vector<BYTE> buf(200, 0xAA);
  ASSERT_TRUE(e.device->ReadNVRAM(buf.data(), 200));
  NVMDATA r;
  ASSERT_TRUE(e.device->ReadNVMData(&r));
  EXPECT_EQ(memcmp(buf.data(), &r, 128), 0);
  EXPECT_TRUE(std::all_of(buf.begin() + 128, buf.end(), [](BYTE b) { return b == 0; }));
  std::vector<BYTE> small(10, 0xAA);
  // A buffer shorter than the record gets just its first 10 bytes.
  ASSERT_TRUE(e.device->ReadNVRAM(small.data(), 10));
  EXPECT_EQ(memcmp(small.data(), &r, 10), 0);
}

TEST(Nvm, SetNVRAMValueByTag) {
  NvmDevice e;
  const std::vector<uint8_t> before = e.model.NVM();
  BYTE value[2] = {0x34, 0x12};
  // Tag 5 is refused while tag 20 reports success, yet neither may cause any traffic.
  EXPECT_FALSE(e.device->SetNVRAMValue(value, 2, 5));
  EXPECT_TRUE(e.device->SetNVRAMValue(value, 2, 20));
  EXPECT_TRUE(e.model.OpCodes().empty()) << "tags other than 18 touch nothing";

  /* More than the 88 bytes of room from VerticalMagnification on: refused
   * before anything is read or written. */
  std::vector<BYTE> big(89, 0x55);
  // The record's 128 bytes less 88 put VerticalMagnification at offset 40, so 89 bytes would end
  // one past the record.
  EXPECT_FALSE(e.device->SetNVRAMValue(big.data(), 89, 18));
  EXPECT_EQ(StatusOf(*e.device), std::make_pair(2005L, 151));
  EXPECT_TRUE(e.model.OpCodes().empty());
  EXPECT_FALSE(e.device->SetNVRAMValue(nullptr, 2, 18));
  EXPECT_EQ(StatusOf(*e.device), std::make_pair(2005L, 151));

  EXPECT_TRUE(e.device->SetNVRAMValue(value, 2, 18));
  Nvm after(e.model.NVM());
  // The bytes 0x34, 0x12 are taken low byte first, giving 0x1234 in the magnification tag.
  EXPECT_EQ(after.Value(0x1005D), 0x1234u);
  EXPECT_EQ(after.bytes.size(), before.size());
}

TEST(Nvm, TestNVMWritesDatesAndRestores) {
  /* 900 seconds: whole minutes, so the restored copy is byte-identical. */
  NvmDevice e(NvmStream(900));
  const std::vector<uint8_t> before = e.model.NVM();
  EXPECT_TRUE(e.device->TestNVM());
  EXPECT_EQ(Count(e.model.OpCodes(), 0x0050), 2) << "the test copy, then the saved copy";
  // Compares everything and not just the dates: 900 seconds become 15 minutes and return as 900,
  // so rounding leaves no trace.
  EXPECT_EQ(e.model.NVM(), before);

  /* A delay of 99 minutes already: the test copy changes no watched field,
   * nothing is written, the dates do not read back. */
  NvmDevice f(NvmStream(99 * 60));
  // 99 * 60 = 5940 seconds read as 99 minutes, the delay the test copy uses. The dates are not
  // watched fields, so changing them alone does not trigger the write.
  EXPECT_FALSE(f.device->TestNVM());
}

TEST(Nvm, FactoryInitialisationKeepsAdjustmentsAndSetsTheDate) {
  NvmDevice e;
  // A stale code that must still be there after success; ReadNVMData, in contrast, ends with the
  // pair 0, 0.
  e.device->m_dwErrorCode = 77;
  InitNVMData in;
  memset(&in, 0, sizeof(in));
  strcpy(in.SN, "FACTORY-SN");
  const BYTE id[6] = {0x10, 0x20, 0x30, 0xAB, 0xCD, 0x0F};
  memcpy(in.ID, id, 6);
  ASSERT_TRUE(e.device->InitializeNVM(&in));
  EXPECT_EQ(e.device->m_dwErrorCode, 77u) << "success leaves the codes as they were";
  Nvm after(e.model.NVM());
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  EXPECT_EQ(after.Value(0x10012), static_cast<QWORD>(local.tm_year + 1900));
  EXPECT_EQ(after.Value(0x10013), static_cast<QWORD>(local.tm_mon + 1));
  EXPECT_EQ(after.Value(0x10014), static_cast<QWORD>(local.tm_mday));
  // The power saving time is set to 900 seconds, that is 15 minutes, whatever the stream held
  // before (899 here).
  EXPECT_EQ(after.Value(0x10011), 900u);
  // The seven counters start again at 0, and so does the first-scan date in the next loop, while
  // the edge adjustments keep their -1 to -6.
  for (uint32_t t = 0x10004; t <= 0x1000A; ++t) EXPECT_EQ(after.Value(t), 0u) << std::hex << t;
  for (uint32_t t = 0x10015; t <= 0x10017; ++t) EXPECT_EQ(after.Value(t), 0u) << std::hex << t;
  for (uint32_t t = 0x1000B; t <= 0x10010; ++t)
    EXPECT_EQ(static_cast<int16_t>(after.Value(t)), -(int)(t - 0x1000A)) << std::hex << t;
  EXPECT_EQ(after.Value(0x10018), 5u);
  // Spot check at the far end of the second pre-gamma block: the last of the fifteen values in its
  // last tag is unchanged.
  EXPECT_EQ(after.Value(0x1002D + 11, 14), 11u);
  EXPECT_EQ(after.Value(0x1005D), 1000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.Data(0x10001).data())), "FACTORY-SN");
  EXPECT_EQ(after.Data(0x10002), std::vector<uint8_t>(16, 0)) << "no model text: the tag is cleared";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.Data(0x10024).data())), "EMULATED");
  EXPECT_EQ(after.Data(0x10025), std::vector<uint8_t>(id, id + 6));
  // The id text is made from the last three id bytes as lower-case hex with leading zeros: 0xAB,
  // 0xCD, 0x0F give abcd0f. The old text is gone.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.Data(0x10026).data())), "abcd0f");
  EXPECT_EQ(after.Data(0x20001), std::vector<uint8_t>(5, 0)) << "unknown tags are cleared too";
}

TEST(Nvm, EdgeDataBySide) {
  NvmDevice e;
  LeadingSizeEdgeData d = {-10, -20, 30, 40, -50, 60};
  // Sides 0, 1 and 5 are sent one after the other and together must replace all six edge tags; a
  // later call must not undo an earlier one.
  ASSERT_TRUE(e.device->SendEdgeData(&d, 0));
  ASSERT_TRUE(e.device->SendEdgeData(&d, 1));
  ASSERT_TRUE(e.device->SendEdgeData(&d, 5));
  Nvm after(e.model.NVM());
  EXPECT_EQ(static_cast<int16_t>(after.Value(0x1000B)), -10);
  EXPECT_EQ(static_cast<int16_t>(after.Value(0x1000C)), -20);
  EXPECT_EQ(static_cast<int16_t>(after.Value(0x1000D)), 30);
  // The fourth and fifth members cross over: 40 is stored in tag 0x1000F and -50 in tag 0x1000E.
  EXPECT_EQ(static_cast<int16_t>(after.Value(0x1000E)), -50);
  EXPECT_EQ(static_cast<int16_t>(after.Value(0x1000F)), 40);
  EXPECT_EQ(static_cast<int16_t>(after.Value(0x10010)), 60);

  const std::vector<uint8_t> before = e.model.NVM();
  e.model.ClearLog();
  // Side 2 is not a known side: the call is refused with 2005 and the stream stays as it was.
  EXPECT_FALSE(e.device->SendEdgeData(&d, 2));
  EXPECT_EQ(StatusOf(*e.device), std::make_pair(2005L, 151));
  EXPECT_EQ(Count(e.model.OpCodes(), 0x0050), 0);
  EXPECT_EQ(e.model.NVM(), before);
}

// Packs a pre-gamma block: a 4-byte header, then two lists of n 16-bit values. Byte 0 holds the
// sensor in bits 0 to 2, the channel in bits 3 and 4, the mode in bit 5 and a set bit 6; byte 1
// holds n in its low half. Sensor 2, channel 3, mode 1, n 4 gives 0x7A, 0x24. The body has room
// for two lists of 15.
std::vector<BYTE> PreGammaBlock(int sensor, int channel, int mode, int n, uint16_t first, uint16_t second) {
  std::vector<BYTE> b(4 + 4 * 15, 0);
  b[0] = static_cast<BYTE>(sensor | (channel << 3) | (mode << 5) | (1 << 6));
  b[1] = static_cast<BYTE>(n | (2 << 4));
  b[2] = 1;
  for (int i = 0; i < n; ++i) {
    b[4 + 2 * i] = static_cast<BYTE>(first + i);
    b[5 + 2 * i] = static_cast<BYTE>((first + i) >> 8);
    // The second list follows directly after the n values of the first, not at a fixed place: with
    // n = 4 it starts at offset 12.
    b[4 + 2 * (n + i)] = static_cast<BYTE>(second + i);
    b[5 + 2 * (n + i)] = static_cast<BYTE>((second + i) >> 8);
  }
  return b;
}

TEST(Nvm, PreGammaListsAreStoredAndCleared) {
  NvmDevice e;
  DWORD used = 0;
  std::vector<BYTE> b = PreGammaBlock(2, 3, 1, 4, 0x100, 0x200);
  ASSERT_TRUE(e.device->SetMemberOfStructure(TAG_PRE_GAMMA, TAG_PRE_GAMMA_SAMPLE_LIST, b.data(), 0, used));
  {
    Nvm a(e.model.NVM());
    // Sensor 2 uses the block at 0x1002D and channel 3 its third tag, 0x1002F. The count is stored
    // there, the first list four tags on and the second eight tags on.
    EXPECT_EQ(a.Value(0x1002F), 4u);
    for (DWORD m = 0; m < 15; ++m) {
      // Elements from n on are set to 0, so nothing of the fifteen old values remains behind a
      // shorter list.
      EXPECT_EQ(a.Value(0x1002F + 4, m), m < 4 ? 0x100u + m : 0u);
      EXPECT_EQ(a.Value(0x1002F + 8, m), m < 4 ? 0x200u + m : 0u);
    }
    EXPECT_EQ(a.Value(0x1002D), 5u) << "other channels untouched";
  }
  /* n = 0, colour, sensor 1: the nine colour tags are cleared, gray kept. */
  b = PreGammaBlock(1, 1, 1, 0, 0, 0);
  ASSERT_TRUE(e.device->SetMemberOfStructure(TAG_PRE_GAMMA, TAG_PRE_GAMMA_SAMPLE_LIST, b.data(), 0, used));
  {
    Nvm a(e.model.NVM());
    for (uint32_t k = 0; k < 12; ++k) {
      // Each group of four tags ends with the gray one, so positions 3, 7 and 11 keep their
      // values: 8 (5 + 3) for the count and the position itself for the two lists.
      const bool gray = k == 3 || k == 7 || k == 11;
      EXPECT_EQ(a.Value(0x10018 + k), gray ? (k == 3 ? 8u : k) : 0u) << k;
    }
  }
  struct Bad {
    int structure, member, sensor, channel, mode, n;
    bool readsNvm;
  } bad[] = {
      {2, 1, 1, 1, 1, 4, false}, /* wrong pair: refused before the NVM is read */
      {1, 2, 1, 1, 1, 4, false},
      {2, 2, 1, 0, 1, 4, true}, /* colour needs channel 1-3 */
      {2, 2, 1, 2, 0, 4, true}, /* gray needs channel 0 */
      {2, 2, 6, 1, 1, 4, true}, /* sensor 6 */
      {2, 2, 0, 0, 0, 0, true}, /* sensor 0 with n = 0 */
  };
  for (const Bad& c : bad) {
    const std::vector<uint8_t> before = e.model.NVM();
    e.model.ClearLog();
    b = PreGammaBlock(c.sensor, c.channel, c.mode, c.n, 1, 2);
    // The casts let the table pass structure and member pairs that do not belong together.
    EXPECT_FALSE(e.device->SetMemberOfStructure(static_cast<KRDS_TAG>(c.structure),
                                                static_cast<KRDSM_TAG>(c.member), b.data(), 0, used));
    EXPECT_EQ(StatusOf(*e.device), std::make_pair(2005L, 151));
    // 0x1050 is the NVM read and 0x0050 the write. A wrong pair is refused before the read, a bad
    // sensor or channel after it, and neither may lead to a write.
    EXPECT_EQ(Count(e.model.OpCodes(), 0x1050) > 0, c.readsNvm);
    EXPECT_EQ(Count(e.model.OpCodes(), 0x0050), 0);
    EXPECT_EQ(e.model.NVM(), before);
  }
}

TEST(Nvm, DeviceFaultsAndBadStreams) {
  /* An announced size of 0 or a malformed stream: nothing allocated from it,
   * nothing sent. */
  NvmDevice e(std::vector<uint8_t>{});
  NVMDATA r;
  EXPECT_FALSE(e.device->ReadNVMData(&r));
  EXPECT_EQ(StatusOf(*e.device).first, 2023);

  // One bare 12-byte header: tag 0x10001 announces 50 data bytes and none follow, so parsing fails
  // with 2999 instead of reading past the end.
  NvmDevice f(std::vector<uint8_t>{1, 0, 1, 0, 50, 0, 0, 0, 4, 0, 0, 0});
  EXPECT_FALSE(f.device->ReadNVMData(&r));
  EXPECT_EQ(StatusOf(*f.device).first, 2999);

  NvmDevice g;
  // The fault hits only the write, so the read still succeeds. The counter is then raised because
  // without a change in a watched field the driver would send nothing and report success.
  g.model.faults().opcode = 0x0050;
  g.model.faults().typeBStatus = 2010;
  ASSERT_TRUE(g.device->ReadNVMData(&r));
  r.PadScanCount += 1;
  EXPECT_FALSE(g.device->WriteNVMData(&r));
  EXPECT_EQ(StatusOf(*g.device), std::make_pair(2010L, 159));
}

}  // namespace
