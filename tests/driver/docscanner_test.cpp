/*
 * docscanner_test.cpp - the document-scanner protocol object against the
 * scanner emulator in its SCSI-style mode
 *
 * Streams built from the inquiry answer and the NVRAM block are compared
 * byte for byte with streams assembled here by the emulator's tag builder;
 * the sense table runs as a table of device conditions; a page is scanned to
 * its end by sense condition; shading tables are checked against values
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

#include "docscanner_fixture.h"
#include "driver/debug.h"
#include "driver/krmfp_error.h"
#include "driver_test_util.h"

namespace {

using Block10 = std::array<uint8_t, 10>;
using scanemu::AppendTag;
using scanemu::ScsiDevice;

// Failures reach the tests as exceptions, so this wrapper turns an operation into its status code.
// A normal return gives 0, which is why tests for success compare with 0u. Only KRMFP_Error is
// caught; another exception type would pass through to the test framework.
DWORD CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const KRMFP_Error& e) {
    return e.getErrorStatusCode();
  }
  return 0;
}

// Values are written low byte first, whatever the host's byte order, and the payload size follows
// from their count: {150, 300, 600} becomes 12 bytes starting 0x96 0x00 0x00 0x00.
void Tag32s(std::vector<uint8_t>* s, uint32_t tag, uint32_t type, std::vector<uint32_t> values) {
  std::vector<uint8_t> b;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  AppendTag(s, tag, type, b.data(), static_cast<uint32_t>(b.size()));
}
// The field argument is the full payload length, so it has to leave room for the closing 0.
// Shorter text is padded with zeros and longer text is cut: "1.23" in a field of 5 ends in one 0
// byte.
void TagText(std::vector<uint8_t>* s, uint32_t tag, const std::string& text, uint32_t field) {
  std::vector<uint8_t> b(field, 0);
  memcpy(b.data(), text.data(), std::min<size_t>(text.size(), field));
  AppendTag(s, tag, 1, b.data(), field);
}
void Tag16(std::vector<uint8_t>* s, uint32_t tag, uint32_t type, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  AppendTag(s, tag, type, b, 2);
}
// Device-side blocks (inquiry, NVRAM, window, shading block) hold numbers high byte first, while
// the streams handed to the caller and the 16-bit shading tables are low byte first. Using the
// wrong helper swaps the bytes without any compile error.
void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
std::vector<uint8_t> LE16s(std::vector<uint16_t> v) {
  std::vector<uint8_t> b;
  for (uint16_t x : v) {
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
  }
  return b;
}

// Builds the expected 10-byte read command. The low 16 bits of the length go to the last two
// bytes, so 1024 ends in 4, 0 and 34 ends in 0, 34. The qualifier sits high byte first in bytes 4
// and 5, and its default is what the tests expect for reads that name none.
Block10 Read10(uint8_t type, uint32_t length, uint16_t qualifier = 0x0A0D) {
  return {0x28, 0, type, 0, static_cast<uint8_t>(qualifier >> 8), static_cast<uint8_t>(qualifier),
          static_cast<uint8_t>(length >> 16), 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

/* ------------------------------------------------------------ inquiry */

TEST(DocScannerInquiry, DeviceInformationStreamByteExact) {
  DocScanner s;
  ASSERT_TRUE(s.found);
  std::vector<uint8_t> q = InquiryAnswer();
  q[36] = 0x20;            /* colour: mode 5 listed */
  q[50] = 0x10;            /* shading wanted */
  q[52] = 0x80;            /* gray: mode 4 listed */
  q[62] = 0xA4;            /* flatbed, feeder, duplex */
  // Four big-endian 16-bit limits follow one another from byte 82 to byte 89. They come back in
  // the same order as the middle values of tags 16 to 19.
  PutBE16(&q[82], 2550);   /* flatbed width ... */
  PutBE16(&q[84], 3508);
  PutBE16(&q[86], 2480);
  PutBE16(&q[88], 14031);
  PutBE16(&q[90], 600);
  q[92] = 5;
  q[95] = 0x40;
  // The answer is handed over before byte 4 is changed. The local copy is then patched to 133,
  // because 5 + 133 = 138 is the length of the second inquiry and the stored copy is later
  // compared with q over all 138 bytes.
  s.device.SetInquiry(q);
  q[4] = 133; /* the device's answer says how much follows */

  // The 0xEE filling marks bytes the driver has not written, so a single byte too many shows up
  // right behind the stream.
  std::vector<uint8_t> out(1024, 0xEE);
  s.driver->ReadDeviceInformation(out.data(), 0, out.size());

  std::vector<uint8_t> e;
  // The inquiry field holds eight characters, "VENDORXY", but the tag is also eight bytes wide
  // including its closing 0, so the last character is dropped. The 16-character product name loses
  // its last character in the same way, while the version text has a field of 5 and keeps its
  // four.
  TagText(&e, 1, "VENDORX", 8);
  TagText(&e, 2, "PRODUCT-NAME-12", 16);
  TagText(&e, 3, "KRFamily", 9);
  TagText(&e, 4, "KRProject", 10);
  TagText(&e, 5, "1.23", 5);
  TagText(&e, 6, "D5", 3);
  Tag32s(&e, 7, 104, {150, 300, 600});
  Tag32s(&e, 8, 104, {150, 300, 600});
  Tag32s(&e, 9, 104, {0, 1, 2, 3});
  Tag32s(&e, 10, 104, {1, 2, 3, 4, 5});
  Tag32s(&e, 11, 4, {16});
  Tag32s(&e, 12, 4, {16});
  Tag32s(&e, 13, 4, {32});
  Tag32s(&e, 14, 4, {1});
  Tag32s(&e, 16, 304, {150, 2550, 1});
  Tag32s(&e, 17, 304, {150, 3508, 1});
  Tag32s(&e, 18, 304, {150, 2480, 1});
  Tag32s(&e, 19, 304, {150, 14031, 1});
  Tag32s(&e, 20, 4, {0});
  uint8_t one = 1;
  AppendTag(&e, 21, 2, &one, 1);
  Tag32s(&e, 22, 4, {600});

  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(e.size())), e);
  EXPECT_EQ(out[e.size()], 0xEE) << "nothing written past the stream";
  EXPECT_TRUE(s.driver->GetShadingFlag());
  EXPECT_EQ(0, memcmp(s.driver->GetInquiryCopy(), q.data(), 138));

  /* Inquiry of 5 bytes, then of 5 + the answer's byte 4. */
  auto cmds = s.device.Commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (Block10{0x12, 0, 0, 0, 5}));
  EXPECT_EQ(cmds[1], (Block10{0x12, 0, 0, 0, 138}));

  /* Class 1: the size; a small buffer: the stream's first bytes. */
  uint8_t size[4];
  s.driver->ReadDeviceInformation(size, 1, 4);
  uint32_t announced;
  memcpy(&announced, size, 4);
  EXPECT_EQ(announced, e.size());
  std::vector<uint8_t> head(20, 0xEE);
  // The caller's size of 16 is smaller than the stream, and the expected result is a cut stream
  // rather than an error. The four extra bytes of the buffer show that the limit is kept.
  s.driver->ReadDeviceInformation(head.data(), 0, 16);
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 16, e.begin()));
  EXPECT_EQ(head[16], 0xEE);
}

TEST(DocScannerInquiry, SourcesModesModelAndLongAnswers) {
  struct Case {
    // Byte 62 picks the sources: 0x80 gives 0, 0x40 gives 1, 0x20 gives 0 and 1, 0x04 gives 2 and
    // 3. Modes 1 to 3 are expected in each row; 0x80 in byte 52 adds mode 4, and 0x40 in byte 36
    // adds mode 5, as 0x20 does in the test above. Byte 92 picks the model text, with "XXX" for
    // the value 9.
    uint8_t b62, b52, b36, b92;
    std::vector<uint32_t> sources, modes;
    std::string model;
  } cases[] = {
      {0x20, 0x00, 0x00, 3, {0, 1}, {1, 2, 3}, "D3"},
      {0x04, 0x80, 0x00, 0x80, {2, 3}, {1, 2, 3, 4}, "DS800"},
      {0x80, 0x00, 0x40, 9, {0}, {1, 2, 3, 5}, "XXX"},
      {0x40, 0x00, 0x00, 0x81, {1}, {1, 2, 3}, "DS800"},
  };
  for (const Case& c : cases) {
    DocScanner s;
    std::vector<uint8_t> q = InquiryAnswer();
    q[62] = c.b62;
    q[52] = c.b52;
    q[36] = c.b36;
    q[92] = c.b92;
    s.device.SetInquiry(q);
    std::vector<uint8_t> out(1024, 0);
    s.driver->ReadDeviceInformation(out.data(), 0, out.size());
    std::vector<uint8_t> e;
    TagText(&e, 1, "VENDORX", 8);
    TagText(&e, 2, "PRODUCT-NAME-12", 16);
    TagText(&e, 3, "KRFamily", 9);
    TagText(&e, 4, "KRProject", 10);
    TagText(&e, 5, "1.23", 5);
    // The field is the text plus its closing 0, so its length varies: 3 bytes for "D3", 6 for
    // "DS800". The tags behind it move accordingly, which is why the expected stream is rebuilt
    // for each case.
    TagText(&e, 6, c.model, static_cast<uint32_t>(c.model.size() + 1));
    Tag32s(&e, 7, 104, {150, 300, 600});
    Tag32s(&e, 8, 104, {150, 300, 600});
    Tag32s(&e, 9, 104, c.sources);
    Tag32s(&e, 10, 104, c.modes);
    // Only the stream up to tag 10 is compared, since the later tags do not matter to these cases.
    EXPECT_TRUE(std::equal(e.begin(), e.end(), out.begin())) << "byte 62 " << int(c.b62);
    EXPECT_FALSE(s.driver->GetShadingFlag());
  }

  /* An answer that claims 200 more bytes: the second inquiry asks for 138. */
  DocScanner s;
  std::vector<uint8_t> q = InquiryAnswer();
  // 205 bytes are 5 plus the 200 that the answer announces. Without the limit the second inquiry
  // would ask for more than the 138 bytes that the stored copy is compared over.
  q.resize(205, 0x11);
  s.device.SetInquiry(q);
  std::vector<uint8_t> out(1024, 0);
  s.driver->ReadDeviceInformation(out.data(), 0, out.size());
  EXPECT_EQ(s.device.Commands()[1], (Block10{0x12, 0, 0, 0, 138}));

  /* Texts stop at their first 0 byte. */
  DocScanner t;
  q = InquiryAnswer();
  q[11] = 0;
  t.device.SetInquiry(q);
  t.driver->ReadDeviceInformation(out.data(), 0, out.size());
  // The first tag's payload starts at offset 12, behind its header. The 0 at inquiry byte 11 comes
  // after "VEN", and the letters that still follow it in the answer must not appear.
  EXPECT_EQ(0, memcmp(&out[12], "VEN\0\0\0\0\0", 8));
}

TEST(DocScannerInquiry, CapabilityBits) {
  struct Case {
    // Pairs of inquiry offset and value. Bit 0x20 of byte 96 and bit 0x01 of byte 129 each add
    // 0x04 to the base value 0x12. The last row sets exactly the complement of the bits used in
    // the other rows, for example 0xBF against 0x40 in byte 51, and expects the base value, so no
    // other bit of those five bytes may count.
    std::vector<std::pair<int, uint8_t>> bytes;
    uint8_t b0, b1;
  } cases[] = {
      {{}, 0x12, 0x00},
      {{{96, 0x20}}, 0x16, 0x00},
      {{{129, 0x01}}, 0x16, 0x00},
      {{{129, 0x80}, {95, 0x02}, {96, 0x01}}, 0xF2, 0x00},
      {{{51, 0x40}, {94, 0x10}}, 0x12, 0x03},
      {{{51, 0xBF}, {94, 0xEF}, {95, 0xFD}, {96, 0xDE}, {129, 0x7E}}, 0x12, 0x00},
  };
  for (const Case& c : cases) {
    DocScanner s;
    std::vector<uint8_t> q = InquiryAnswer();
    for (auto [at, v] : c.bytes) q[at] = v;
    s.device.SetInquiry(q);
    uint8_t bits[3] = {0xFF, 0xFF, 0xEE};
    s.driver->ReadDeviceCapability(bits, 0, 2);
    EXPECT_EQ(bits[0], c.b0);
    EXPECT_EQ(bits[1], c.b1);
    EXPECT_EQ(bits[2], 0xEE);
    /* The capability inquiry does not replace the stored answer. */
    EXPECT_EQ(s.driver->GetInquiryCopy()[8], 0);
  }
  DocScanner s;
  uint8_t one = 0;
  s.driver->ReadDeviceCapability(&one, 1, 1);
  EXPECT_EQ(one, 2);
  // Two bytes are needed and one is offered. Here a short buffer is an error with code 1, unlike
  // the device information stream, which is cut. The empty command log shows that the size is
  // checked before the device is asked.
  EXPECT_EQ(CodeOf([&] { s.driver->ReadDeviceCapability(&one, 0, 1); }), 1u);
  EXPECT_TRUE(s.device.Commands().empty());
}

/* --------------------------------------------------------------- NVRAM */

TEST(DocScannerNVRAM, StreamByteExact) {
  DocScanner s;
  std::array<uint8_t, 128> b{};
  PutBE32(&b[0], 0x01020304);
  PutBE32(&b[4], 70000);
  PutBE32(&b[8], 123456);
  PutBE32(&b[12], 42);
  for (int i = 0; i < 6; ++i) PutBE16(&b[16 + 2 * i], static_cast<uint16_t>(0xFFF0 + i)); /* signed edges */
  PutBE16(&b[28], 12);
  PutBE16(&b[30], 31);
  PutBE16(&b[32], 2026);
  PutBE16(&b[34], 0x1234);
  PutBE16(&b[36], 0x5678);
  PutBE16(&b[38], 0x9ABC);
  // The text fills bytes 46 to 69 completely, and the next field starts at 70. A reader that looks
  // for a 0 without stopping at 24 characters would run into the bytes of 900.
  memcpy(&b[46], "SERIAL-0123456789-ABCDEFG", 24); /* exactly 24, no 0 */
  PutBE16(&b[70], 900);
  // These three 32-bit counters start at odd offsets, 73, 77 and 81, so they cannot be read as
  // aligned words.
  PutBE32(&b[73], 111);
  PutBE32(&b[77], 222);
  PutBE32(&b[81], 333);
  for (int i = 0; i < 16; ++i) b[86 + i] = static_cast<uint8_t>(0xA0 + i);
  memcpy(&b[102], "MODEL", 5);
  s.device.SetNVRAM(b);

  std::vector<uint8_t> out(400, 0xEE);
  s.driver->ReadNVRAM(out.data(), 0, out.size());
  std::vector<uint8_t> e;
  TagText(&e, 0x10001, "SERIAL-0123456789-ABCDEF", 25);
  TagText(&e, 0x10002, "MODEL", 17);
  std::vector<uint8_t> extra(17, 0);
  memcpy(extra.data(), &b[86], 16);
  // The 16 bytes are copied as they are and followed by one 0, giving a payload of 17.
  AppendTag(&e, 0x10003, 102, extra.data(), 17);
  // Stream order differs from block order: tags 0x10004 to 0x10007 take block offsets 12, 4, 8 and
  // 0. The different values written above let a swapped pair show. The 16-bit values from offset
  // 28 on are rearranged too: 2026 at offset 32 goes before 12 and 31.
  Tag32s(&e, 0x10004, 4, {42});
  Tag32s(&e, 0x10005, 4, {70000});
  Tag32s(&e, 0x10006, 4, {123456});
  Tag32s(&e, 0x10007, 4, {0x01020304});
  Tag32s(&e, 0x10008, 4, {111});
  Tag32s(&e, 0x10009, 4, {222});
  Tag32s(&e, 0x1000A, 4, {333});
  for (int i = 0; i < 6; ++i) Tag16(&e, 0x1000B + i, 7, static_cast<uint16_t>(0xFFF0 + i));
  Tag16(&e, 0x10011, 3, 900);
  Tag16(&e, 0x10012, 3, 2026);
  Tag16(&e, 0x10013, 3, 12);
  Tag16(&e, 0x10014, 3, 31);
  Tag16(&e, 0x10015, 3, 0x9ABC);
  Tag16(&e, 0x10016, 3, 0x1234);
  Tag16(&e, 0x10017, 3, 0x5678);
  // 23 tags with a 12-byte header each make 276 bytes, and the payloads add 59 of text and raw
  // bytes, 28 of 32-bit values and 26 of 16-bit values: 276 + 113 = 389. Adding a tag means
  // changing this number and the ones below.
  ASSERT_EQ(e.size(), 389u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 389), e);
  EXPECT_EQ(out[389], 0xEE);
  EXPECT_EQ(s.device.Commands().back(), Read10(0x69, 128));

  uint8_t size[4];
  s.driver->ReadNVRAM(size, 1, 4);
  // Two bytes are enough for this size: 389 is 0x0185, sent as 0x85, 0x01.
  EXPECT_EQ(size[0] | (size[1] << 8), 389);
  std::vector<uint8_t> head(101, 0xEE);
  s.driver->ReadNVRAM(head.data(), 0, 100);
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 100, e.begin()));
  EXPECT_EQ(head[100], 0xEE);
}

/* ------------------------------------------------------------- sense */

TEST(DocScannerSense, TranslationTable) {
  struct Case {
    // With key 0 the condition chooses the code. In the rows with another key the key decides:
    // condition 0x8001 gives 103 under key 0, but 101 under key 2, 159 under 0x0B and 158 under
    // 0x45. Likewise 0x2400 changes from 116 to 159 under key 5.
    uint8_t format, key;
    uint16_t condition;
    DWORD code;
  } cases[] = {
      {0x70, 0, 0x0006, 129},  {0x70, 0, 0x1501, 10},   {0x70, 0, 0x1502, 189},  {0x70, 0, 0x1503, 190},
      {0x70, 0, 0x1504, 179},  {0x70, 0, 0x1A00, 116},  {0x70, 0, 0x2400, 116},  {0x70, 0, 0x2602, 116},
      {0x70, 0, 0x2C02, 116},  {0x70, 0, 0x2500, 154},  {0x70, 0, 0x4403, 154},  {0x70, 0, 0xA001, 154},
      {0x70, 0, 0x8008, 154},  {0x70, 0, 0x4401, 191},  {0x70, 0, 0x4402, 192},  {0x70, 0, 0x6001, 193},
      {0x70, 0, 0x6002, 194},  {0x70, 0, 0x6200, 176},  {0x70, 0, 0x8001, 103},  {0x70, 0, 0x8002, 104},
      {0x70, 0, 0x8003, 105},  {0x70, 0, 0x8005, 187},  {0x70, 0, 0x8009, 2025}, {0x70, 0, 0x8100, 200},
      {0x70, 0, 0x8104, 204},  {0x7F, 0, 0x8108, 208},  {0x70, 0, 0x8109, 123},  {0x70, 0, 0x1234, 123},
      {0xF0, 0, 0x6200, 176},  /* bit 7 of the format byte is not part of it */
      {0x70, 5, 0x2400, 159},  {0x70, 0x0B, 0x8001, 159}, {0x70, 0x25, 0x8001, 159}, {0x70, 2, 0x8001, 101},
      {0x70, 0x45, 0x8001, 158},
      /* A failure the table would call success, or a format it does not
       * know, is a general failure. */
      {0x70, 0, 0x0000, 2999}, {0x71, 0, 0x8001, 2999}, {0x00, 5, 0x2400, 2999},
  };
  for (const Case& c : cases) {
    // A new scanner for each row starts with an empty command log, so the exact count of two below
    // means the failed command and one request sense, with no retry.
    DocScanner s;
    s.device.FailNext(0x00, ScsiDevice::MakeSense(c.format, c.key, c.condition));
    EXPECT_EQ(CodeOf([&] { s.driver->TestUint(); }), c.code)
        << std::hex << "format " << int(c.format) << " key " << int(c.key) << " condition " << c.condition;
    auto cmds = s.device.Commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], (Block10{0x00}));
    EXPECT_EQ(cmds[1], (Block10{0x03, 0, 0, 0, 24}));
  }
}

TEST(DocScannerSense, FailedRequestSenseCountsAsSuccessAndLockIsReleased) {
  DocScanner s;
  /* Sense fetched after a failure that itself fails: no second sense, and
   * the translation of what arrived decides. */
  s.device.FailRequestSense(true);
  s.device.FailNext(0x16, ScsiDevice::MakeSense(0x70, 0, 0x6200));
  EXPECT_EQ(CodeOf([&] { s.driver->ReserveUint(); }), 176u);
  EXPECT_EQ(s.device.CommandCodes(), (std::vector<uint8_t>{0x16, 0x03}));

  /* A silent device fails the exchange and leaves the exchange lock free. */
  s.model.faults().silentIn = true;
  EXPECT_EQ(CodeOf([&] { s.driver->TestUint(); }), QUOX_TRANSFER_FAILURE);
  s.model.faults().silentIn = false;
  EXPECT_EQ(CodeOf([&] { s.driver->TestUint(); }), 0u);
  // A result of 0 means that the lock was taken here, so the exchange that threw did not keep it.
  // The release below pairs with this call.
  EXPECT_EQ(s.io->SeizeControl(), 0);
  s.io->ReleaseControl();
}

/* ------------------------------------------------------ window and scan */

KRMFP_ScanWindow Window(uint32_t width, uint32_t length, uint16_t mode, uint16_t source) {
  KRMFP_ScanWindow w;
  // Members not set below stay 0, among them both start positions, the paper length and the feeder
  // capability. Tests that need them set them afterwards.
  memset(&w, 0, sizeof(w));
  w.XRes = w.YRes = 300;
  w.Width = width;
  w.Length = length;
  w.ImageMode = mode;
  w.ImageSource = source;
  w.PagesPerJob = 1;
  return w;
}

TEST(DocScannerWindow, ParameterListByteExact) {
  DocScanner s;
  KRMFP_ScanWindow w = Window(2480, 3508, 5, 3);
  w.XRes = 300;
  w.YRes = 200;
  w.XStart = 150;
  w.YStart = 301;
  w.MaxPaperLength = 0x12345;
  w.ADFCapability = 0x4;
  w.PagesPerJob = 7;
  s.driver->SendScanWindow(&w); /* shading flag set at construction: a calibration follows */

  std::vector<uint8_t> e(84, 0);
  // The list is an 8-byte header and a 76-byte descriptor, 84 in total. Offsets from d onwards
  // count from the start of the descriptor.
  e[7] = 76;
  uint8_t* d = &e[8];
  PutBE16(d + 2, 300);
  PutBE16(d + 4, 200);
  PutBE32(d + 8, 600);                 /* 150 / 300 x 1200 */
  PutBE32(d + 12, 1805);               /* 301 / 200 x 1200 in doubles, truncated */
  // Width is scaled by the X resolution and length by the Y resolution: 2480 / 300 x 1200 = 9920
  // and 3508 / 200 x 1200 = 21048. The two resolutions differ so that a mix-up would be noticed.
  PutBE32(d + 16, 9920);
  PutBE32(d + 20, 21048);
  d[24] = d[25] = d[26] = 128;
  d[27] = 5;
  d[28] = 8;
  d[32] = 3;
  // The field has 16 bits, so only the low half of 0x12345 arrives.
  PutBE16(d + 38, 0x2345);
  d[44] = 0xFF;
  d[45] = 0x22;
  d[46] = 0xC0 | 0x20;
  d[47] = 0xFF;
  // Mode 5 takes three bytes per pixel: 2480 x 3 = 7440, the same value that GetBytesPerLine
  // reports.
  PutBE16(d + 50, 7440 & 0xFFFF);
  // With source 3 the line count is doubled, 2 x 3508 = 7016. In the mode table below, sources 0,
  // 1 and 2 send the length unchanged, 100 as 100.
  PutBE16(d + 52, 7016);
  PutBE16(d + 56, 100);
  PutBE16(d + 58, 100);
  PutBE16(d + 60, 100);
  d[62] = 0x40 | 0x04;
  d[64] = 0;
  d[65] = 0;
  d[67] = 7;
  EXPECT_EQ(s.device.WindowList(), e);
  EXPECT_EQ(s.driver->GetBytesPerLine(), 7440u);
  auto cmds = s.device.Commands();
  EXPECT_EQ(cmds[0], (Block10{0x24, 0, 0, 0, 0, 0, 0, 0, 0, 84}));
  EXPECT_EQ(cmds[1], Read10(0x60, 34)); /* the parameter block says: no calibration */
  EXPECT_EQ(cmds.size(), 2u);

  /* Bytes per line by mode; an unknown mode keeps the previous value. */
  struct Mode {
    uint16_t mode, source;
    // At one bit per pixel a line of 2480 pixels takes 310 bytes, at eight bits 2480. The rows
    // share one driver and their order matters: mode 9 expects 2480 because the row before it left
    // that value. Placed first it would find the 7440 of the window above.
    uint32_t bytesPerLine;
    uint8_t composition, bits, sourceMode, feeder;
  } modes[] = {{0, 0, 2480 / 8, 0, 1, 0x40, 0x04}, {1, 2, 2480, 2, 8, 0xC8, 0x08 | 0x04},
               {4, 1, 2480, 2, 8, 0xF0, 0x04},     {9, 0, 2480, 0, 0, 0x40, 0x04}};
  for (const Mode& m : modes) {
    KRMFP_ScanWindow v = Window(2480, 100, m.mode, m.source);
    v.ADFCapability = 0x4 | 0x2;
    v.MaxPaperLength = 10;
    s.driver->SendScanWindow(&v);
    auto list = s.device.WindowList();
    EXPECT_EQ(s.driver->GetBytesPerLine(), m.bytesPerLine) << m.mode;
    EXPECT_EQ(list[8 + 27], m.composition);
    EXPECT_EQ(list[8 + 28], m.bits);
    EXPECT_EQ(list[8 + 46], m.sourceMode);
    EXPECT_EQ(list[8 + 62], m.feeder);
    EXPECT_EQ(list[8 + 52] << 8 | list[8 + 53], 100);
  }
  /* A resolution of 0 has no window in 1/1200 inch. */
  KRMFP_ScanWindow z = Window(100, 100, 2, 0);
  z.XRes = 0;
  EXPECT_EQ(CodeOf([&] { s.driver->SendScanWindow(&z); }), QUOX_INVALID_ARGUMENT);
  EXPECT_EQ(CodeOf([&] { s.driver->SendScanWindow(nullptr); }), QUOX_INVALID_ARGUMENT);
}

/* Reads a page in pieces of `piece` bytes until the end-of-page condition. */
struct PageResult {
  std::vector<uint8_t> bytes;
  int reads = 0;
  // What the end-of-page warning reports in DataSize: the part of the last request that the page
  // could not fill.
  QWORD residual = 0;
  QWORD lastDelivered = 0;
};
// The end of a page arrives as a warning while ReadImage returns normally, and that read may still
// have delivered data. The bytes are therefore appended before the warning is looked at. maxReads
// keeps a page that never ends from hanging the test; the caller then sees the wrong number of
// reads.
PageResult ReadPage(KRMFP_Driver_byDocScanner* d, uint32_t piece, int maxReads = 100) {
  PageResult r;
  std::vector<uint8_t> buffer(piece);
  while (r.reads < maxReads) {
    d->ReadImage(buffer.data(), piece);
    ++r.reads;
    r.lastDelivered = d->GetLastDataBytes();
    // Only the delivered count is taken, because a short last read leaves bytes of the previous
    // piece in the rest of the buffer.
    r.bytes.insert(r.bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(r.lastDelivered));
    if (d->getLastWarningStatus().StatusCode == QUOX_END_OF_PAGE) {
      r.residual = d->getLastWarningStatus().DataSize;
      // The warning is cleared here so that the loop for the next page does not mistake it for its
      // own end.
      d->resetLastWarningStatus();
      break;
    }
  }
  return r;
}

TEST(DocScannerScan, EndOfPageBySenseCondition) {
  // Declared before the scanner, so it is destroyed after it, and the driver is gone before the
  // debug directory's guard ends.
  DebugRootGuard guard("DebugLevel 2\n");
  Debug::InitializeDbg("DocScanLog");
  DocScanner s;
  std::vector<uint8_t> q = InquiryAnswer(); /* byte 50 bit 4 clear: no shading */
  s.device.SetInquiry(q);
  std::vector<uint8_t> info(1024);
  // Needed before the window is sent: the shading flag starts out set, and only this read of byte
  // 50 clears it. Otherwise SendScanWindow would go on to ask for the shading parameter block.
  s.driver->ReadDeviceInformation(info.data(), 0, info.size());
  ASSERT_FALSE(s.driver->GetShadingFlag());

  s.driver->SwitchToPCScanningMode();
  KRMFP_ScanWindow w = Window(100, 50, 2, 0);
  s.driver->SendScanWindow(&w);
  s.driver->Scan(0);
  EXPECT_STREQ(s.driver->GetDumpName(), "Raw100x50");
  EXPECT_EQ(s.device.Commands().back(), (Block10{0x1B, 0, 0, 0, 0, 0x80}));

  PageResult r = ReadPage(s.driver.get(), 1024);
  // A page of 100 x 50 bytes is 5000. Four reads of 1024 bring 4096, and the fifth brings the
  // remaining 904 and leaves 120 of its request unfilled.
  EXPECT_EQ(r.reads, 5);
  EXPECT_EQ(r.lastDelivered, 5000u - 4096u);
  EXPECT_EQ(r.residual, 1024u - 904u);
  ASSERT_EQ(r.bytes.size(), 5000u);
  for (size_t i = 0; i < r.bytes.size(); ++i) ASSERT_EQ(r.bytes[i], ScsiDevice::PageByte(0, i)) << i;
  /* The last command of a read is the request sense. */
  EXPECT_EQ(s.device.Commands().back(), (Block10{0x03, 0, 0, 0, 24}));
  // The fifth read still asked for the full 1024, so the driver does not work out the rest of the
  // page itself but lets the device report the end.
  EXPECT_EQ(s.device.Commands()[s.device.Commands().size() - 2], Read10(0x00, 1024));

  /* Four whole reads were dumped; the read that met the end of the page was not. */
  struct stat st;
  ASSERT_EQ(stat((guard.dir / "Raw100x50_00.raw").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4096);
  s.driver->ReleaseUnit();
  // The finished page used number 00 in its dump name, and releasing the unit moves the counter on
  // to 1.
  EXPECT_EQ(s.driver->GetDumpCounter(), 1u);

  /* A page that ends on a read boundary ends with that read; class 1 scan. */
  s.device.SetPageBytes(3072);
  s.driver->Scan(1);
  EXPECT_EQ(s.device.Commands().back(), (Block10{0x1B, 0, 0, 0, 0, 0x40}));
  r = ReadPage(s.driver.get(), 1024);
  EXPECT_EQ(r.reads, 3);
  EXPECT_EQ(r.residual, 0u);
  ASSERT_EQ(r.bytes.size(), 3072u);
  for (size_t i = 0; i < r.bytes.size(); ++i) ASSERT_EQ(r.bytes[i], ScsiDevice::PageByte(1, i)) << i;

  /* Reads beyond the 24-bit length field are refused, not truncated. */
  std::vector<uint8_t> one(1);
  // 0x1000000 is the first length that needs a 25th bit. The buffer holds a single byte, which is
  // enough only because the call is refused before data is read.
  EXPECT_EQ(CodeOf([&] { s.driver->ReadImage(one.data(), 0x1000000); }), QUOX_INVALID_ARGUMENT);
  size_t before = s.device.Commands().size();
  s.driver->ReadImage(one.data(), 0); /* nothing to read: nothing sent */
  EXPECT_EQ(s.device.Commands().size(), before);
}

/* ------------------------------------------------------------- shading */

std::array<uint8_t, 34> ShadingBlock(uint16_t pixels, uint8_t sampleBytes, uint8_t lines, uint8_t flags) {
  std::array<uint8_t, 34> b{};
  PutBE16(&b[0], pixels);
  b[2] = sampleBytes;
  b[3] = lines;
  b[4] = 1;
  // Bits as the shading tests use them: 0x04 asks for a dark reference, 0x08 marks colour, 0x40
  // says that colour references arrive as planes, and 0x10 with colour asks for tables as triplets
  // in one send.
  b[5] = flags;
  return b;
}

TEST(DocScannerShading, GrayWithDarkReference) {
  DocScanner s;
  auto block = ShadingBlock(4, 1, 8, 0x04 | 0x10);
  // Channel values start at byte 10 for white targets and at byte 16 for dark offsets, two bytes
  // each. Mode 2 in gray takes the second of each group.
  PutBE16(&block[12], 200); /* white target of mode 2 */
  PutBE16(&block[18], 3);   /* dark offset of mode 2 */
  s.device.SetShadingBlock(block);
  /* Eight lines of four columns, interleaved by line. */
  const uint8_t col0[8] = {9, 1, 8, 2, 7, 3, 6, 4}; /* trimmed mean 5 */
  std::vector<uint8_t> dark(32), white(32);
  for (int k = 0; k < 8; ++k) {
    dark[4 * k + 0] = col0[k];
    dark[4 * k + 1] = 10;
    dark[4 * k + 2] = 2;
    dark[4 * k + 3] = 200;
    white[4 * k + 0] = 101;
    white[4 * k + 1] = 255;
    white[4 * k + 2] = 50;
    white[4 * k + 3] = 100; /* below its dark value: wraps, ends at the lowest gain */
  }
  s.device.SetReference(0x66, dark);
  s.device.SetReference(0x61, white);
  KRMFP_ScanWindow w = Window(4, 10, 2, 0);
  s.driver->SendScanWindow(&w);

  auto cmds = s.device.Commands();
  ASSERT_EQ(cmds.size(), 6u);
  EXPECT_EQ(cmds[1], Read10(0x60, 34));
  EXPECT_EQ(cmds[2], Read10(0x66, 32));
  EXPECT_EQ(cmds[3], Read10(0x61, 32));
  auto sends = s.device.Sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].type, 0x82);
  EXPECT_EQ(sends[0].qualifier, 5);
  // Column mean less the offset of 3: 5 - 3 = 2, 10 - 3 = 7, 200 - 3 = 197. The third column would
  // be 2 - 3 and is held at 0 instead of wrapping.
  EXPECT_EQ(sends[0].bytes, LE16s({2, 7, 0, 197}));
  EXPECT_EQ(sends[1].qualifier, 17);
  // Gain is target x 16384 / (white + 1 - dark), kept between 16384 and 65535. Column 0: 200 x
  // 16384 / (102 - 2) = 32768. Column 1: divisor 249 gives 13159, raised to 16384. Column 2:
  // divisor 51 gives 64250. The dark values are those just sent, so the dark reference has to be
  // read and worked out first.
  EXPECT_EQ(sends[1].bytes, LE16s({0x8000, 0x4000, 64250, 0x4000}));
  EXPECT_EQ(cmds[4], (Block10{0x2A, 0, 0x82, 0, 0, 5, 0, 0, 0, 8}));
}

TEST(DocScannerShading, ColourPlanesAndTriplets) {
  struct Case {
    uint8_t flags;
    // With targets 200, 100 and 50 and no dark table, the divisor is white + 1. Channel 0: 200 x
    // 16384 / 100 = 32768 and / 128 = 25600. Channel 1: / 50 gives 32768, / 256 gives 6400, raised
    // to 16384. Channel 2: / 200 gives 4096, raised likewise, and / 1 gives 819200, cut to 65535.
    // The three rows hold the same samples in different arrangements, so the gains agree.
    std::vector<uint8_t> white;
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> sends;
  } cases[] = {
      /* Triplets in, planes out: three sends, one per channel. */
      {0x08, {99, 49, 199, 127, 255, 0}, {{0, {32768, 25600}}, {1, {32768, 16384}}, {2, {16384, 65535}}}},
      /* Planes in, triplets out: one send. */
      {0x58, {99, 127, 49, 255, 199, 0}, {{18, {32768, 32768, 16384, 25600, 16384, 65535}}}},
      /* Planes in, planes out: left as they are. */
      {0x48, {99, 127, 49, 255, 199, 0}, {{0, {32768, 25600}}, {1, {32768, 16384}}, {2, {16384, 65535}}}},
  };
  for (const Case& c : cases) {
    DocScanner s;
    auto block = ShadingBlock(2, 1, 3, c.flags);
    PutBE16(&block[10], 200);
    PutBE16(&block[12], 100);
    PutBE16(&block[14], 50);
    s.device.SetShadingBlock(block);
    s.device.SetReference(0x62, c.white);
    KRMFP_ScanWindow w = Window(2, 10, 2, 0); /* colour by the block's flag */
    s.driver->SendScanWindow(&w);
    // 2 pixels x 1 byte x 3 lines make 6 bytes, one line for each channel.
    EXPECT_EQ(s.device.Commands()[2], Read10(0x62, 6));
    auto sends = s.device.Sends();
    ASSERT_EQ(sends.size(), c.sends.size()) << int(c.flags);
    for (size_t i = 0; i < sends.size(); ++i) {
      EXPECT_EQ(sends[i].qualifier, c.sends[i].first) << int(c.flags);
      EXPECT_EQ(sends[i].bytes, LE16s(c.sends[i].second)) << int(c.flags);
    }
  }
}

TEST(DocScannerShading, ColourDarkTablesAndOversizedReferences) {
  DocScanner s;
  auto block = ShadingBlock(2, 1, 3, 0x08 | 0x04); /* triplets, dark, planes out */
  for (int i = 0; i < 3; ++i) {
    PutBE16(&block[10 + 2 * i], 100);
    PutBE16(&block[16 + 2 * i], static_cast<uint16_t>(10 * (i + 1))); /* offsets 10, 20, 30 */
  }
  s.device.SetShadingBlock(block);
  // The fourth sample, 5, belongs to channel 0 of the second pixel and lies below that channel's
  // offset of 10, so its dark value becomes 0.
  s.device.SetReference(0x66, {15, 25, 35, 5, 50, 60});
  s.device.SetReference(0x62, {99, 99, 99, 99, 99, 99});
  KRMFP_ScanWindow w = Window(2, 10, 5, 0);
  s.driver->SendScanWindow(&w);
  auto sends = s.device.Sends();
  ASSERT_EQ(sends.size(), 6u);
  /* dark - offset of the channel: {5,5,5,0,30,30} as triplets, sent as planes. */
  EXPECT_EQ(sends[0].qualifier, 3);
  EXPECT_EQ(sends[0].bytes, LE16s({5, 0}));
  EXPECT_EQ(sends[1].qualifier, 4);
  EXPECT_EQ(sends[1].bytes, LE16s({5, 30}));
  EXPECT_EQ(sends[2].qualifier, 5);
  EXPECT_EQ(sends[2].bytes, LE16s({5, 30}));
  /* gains 100 x 16384 / (100 - dark): 95 -> 17246, 100 -> 16384, 70 -> 23405. */
  EXPECT_EQ(sends[3].qualifier, 0);
  EXPECT_EQ(sends[3].bytes, LE16s({17246, 16384}));
  EXPECT_EQ(sends[4].bytes, LE16s({17246, 23405}));
  EXPECT_EQ(sends[5].bytes, LE16s({17246, 23405}));

  /* A reference larger than the read command can carry is refused before
   * anything is read. */
  DocScanner t;
  // 65535 x 255 x 255 is 4261413375, which still fits 32 bits but is far above the 0xFFFFFF that
  // the length field can hold. Only the window and the parameter block have been exchanged by
  // then.
  t.device.SetShadingBlock(ShadingBlock(65535, 255, 255, 0x04));
  EXPECT_EQ(CodeOf([&] { t.driver->SendScanWindow(&w); }), QUOX_TRANSFER_FAILURE);
  EXPECT_EQ(t.device.Commands().size(), 2u);
  /* A block that claims 0-byte samples still reads nothing out of bounds. */
  DocScanner u;
  // 4 x 0 x 8 gives a reference of 0 bytes, yet the dark and the white table are still sent.
  u.device.SetShadingBlock(ShadingBlock(4, 0, 8, 0x04));
  KRMFP_ScanWindow g = Window(4, 10, 2, 0);
  EXPECT_EQ(CodeOf([&] { u.driver->SendScanWindow(&g); }), 0u);
  EXPECT_EQ(u.device.Sends().size(), 2u);
}

/* -------------------------------------------------- other operations */

TEST(DocScannerCommands, GammaLampMediaAndLocalOperations) {
  DocScanner s;
  WORD table[256];
  // Multiplying by 257 gives entries with two equal bytes, 0x0101 for entry 1 and 0xFFFF for entry
  // 255, so the byte checks below do not depend on byte order.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<WORD>(i * 257);
  s.driver->SendGammaTable(0, table);
  s.driver->SendGammaTable(0, table);
  auto sends = s.device.Sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].type, 0x81);
  EXPECT_EQ(sends[0].qualifier, 0xFFFF);
  ASSERT_EQ(sends[0].bytes.size(), 512u);
  EXPECT_EQ(sends[0].bytes[2], 0x01);
  EXPECT_EQ(sends[0].bytes[3], 0x01);
  EXPECT_EQ(sends[0].bytes[511], 0xFF);
  EXPECT_EQ(sends[0].bytes, sends[1].bytes);
  EXPECT_EQ(table[1], 257) << "the caller's table is unchanged";

  /* Byte 92 of 0x80: one byte per entry. */
  std::vector<uint8_t> q = InquiryAnswer();
  q[92] = 0x80;
  s.device.SetInquiry(q);
  std::vector<uint8_t> info(1024);
  // The driver learns the entry width from byte 92 in this call. Without it the table would go out
  // as 512 bytes again.
  s.driver->ReadDeviceInformation(info.data(), 0, info.size());
  // The entries now differ only in their low byte, and that is the one sent: entry 7 is 0x107 and
  // arrives as 7.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<WORD>(0x100 + i);
  s.driver->SendGammaTable(2, table);
  sends = s.device.Sends();
  EXPECT_EQ(sends.back().qualifier, 1);
  ASSERT_EQ(sends.back().bytes.size(), 256u);
  EXPECT_EQ(sends.back().bytes[7], 7);

  s.driver->SendLightControl(1);
  EXPECT_EQ(s.device.LampControl(), 1);
  EXPECT_EQ(s.device.Sends().back().qualifier, 0);
  s.device.SetLampStatus(0x5A);
  BYTE lamp = 0;
  s.driver->ReadLightStatus(&lamp);
  EXPECT_EQ(lamp, 0x5A);
  EXPECT_EQ(s.device.Commands().back(), Read10(0xA0, 1));
  s.device.SetMediaStatus(0x01);
  KRMFP_MediaStatus media;
  // The filling makes it visible that the driver also clears the reserved bytes and not just the
  // status.
  memset(&media, 0xEE, sizeof(media));
  s.driver->ReadMediaStatus(&media);
  EXPECT_EQ(media.byADFStatus, 1);
  EXPECT_EQ(media.Reserved[14], 0);
  EXPECT_EQ(s.device.Commands().back(), (Block10{0x08, 0, 0, 0, 1}));
  s.driver->WithdrawAllPaperInADF();
  EXPECT_EQ(s.device.Commands().back(), (Block10{0x17, 0, 0, 0, 0, 1}));

  /* Operations this command set has no counterpart for send nothing. */
  s.device.ClearLog();
  BYTE data[16] = {0};
  s.driver->SendGeneralCommand(0x10, 0, 0, nullptr);
  s.driver->ResetDevice();
  s.driver->ReserveMFP();
  s.driver->ReleaseMFP();
  s.driver->SendFinish();
  s.driver->ReleasePCScanningMode();
  s.driver->SendNVMData(data, sizeof(data));
  s.driver->MFPReadFlashRAMData(data, sizeof(data));
  s.driver->MFPSendFlashRAMparam(nullptr);
  s.driver->SwitchToPCScanningMode();
  DWORD count = 0;
  s.driver->MFPReadFlashRAMCount(&count);
  EXPECT_EQ(count, 1u);
  KRMFP_FlashRAMInformation fi[2];
  memset(fi, 0xEE, sizeof(fi));
  s.driver->MFPReadFlashRAMInfoArray(fi, 2);
  EXPECT_EQ(fi[0].TotalSize, 250000u);
  EXPECT_EQ(fi[0].Flag, 3);
  EXPECT_EQ(fi[0].Type, 0u);
  EXPECT_EQ(fi[1].Type, 0xEEEEEEEEu) << "only the first record";
  EXPECT_TRUE(s.device.Commands().empty());
  // Writing flash data is refused with an error, whereas the operations above without a
  // counterpart simply return.
  EXPECT_EQ(CodeOf([&] { s.driver->MFPWriteFlashRAMData(data, 1); }), QUOX_TRANSFER_FAILURE);
  EXPECT_EQ(CodeOf([&] { s.driver->SendGammaTable(1, nullptr); }), QUOX_INVALID_ARGUMENT);
}

TEST(DocScannerHelpers, TrimmedMeanAndPlanes) {
  uint8_t v[8] = {9, 1, 8, 2, 7, 3, 6, 4};
  // The array is sorted in place and the mean leaves out the extremes once there are enough
  // values. Of the 16 values below, 255 and 0 drop out and 100 remains, where a plain mean would
  // be 103. Three values are too few to trim: 455 / 3 gives 151. A count of 0 returns 0 without
  // dividing.
  EXPECT_EQ(KRMFP_Driver_byDocScanner::BubbleSort(v, 8), 5u);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[7], 9);
  EXPECT_EQ(KRMFP_Driver_byDocScanner::BubbleSort(v, 0), 0u);
  uint8_t w[3] = {255, 200, 0};
  EXPECT_EQ(KRMFP_Driver_byDocScanner::BubbleSort(w, 3), 151u); /* k = 0: plain mean */
  uint8_t big[16];
  for (int i = 0; i < 16; ++i) big[i] = static_cast<uint8_t>(i == 0 ? 255 : i == 1 ? 0 : 100);
  EXPECT_EQ(KRMFP_Driver_byDocScanner::BubbleSort(big, 16), 100u); /* both extremes dropped */

  /* Two groups of three planes of two values; a trailing part group stays. */
  WORD planes[13] = {1, 2, 10, 20, 100, 200, 3, 4, 30, 40, 300, 400, 9};
  WORD tri[13];
  memcpy(tri, planes, sizeof(tri));
  // The size is in bytes, so 26 means 13 words; with 2 values per plane a group has 6 words. Two
  // groups are rearranged and the 13th word stays where it is. Source and target are the same
  // array, so the conversion has to work in place, and UnpackWORD must undo it exactly.
  KRMFP_Driver_byDocScanner::PackWORD(tri, tri, 26, 2);
  const WORD expected[13] = {1, 10, 100, 2, 20, 200, 3, 30, 300, 4, 40, 400, 9};
  EXPECT_EQ(0, memcmp(tri, expected, sizeof(tri)));
  KRMFP_Driver_byDocScanner::UnpackWORD(tri, tri, 26, 2);
  EXPECT_EQ(0, memcmp(tri, planes, sizeof(tri)));
}

}  // namespace
