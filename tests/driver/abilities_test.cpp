// Scanner abilities built from device-information streams, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/abilities.h"
#include "driver/krmfp_error.h"
#include "support/tag_streams.h"

using tagtest::TagStreamBuilder;

namespace {

// Builds device-information streams and capability bits in memory, runs them through the short and
// the full ability builder, and compares the records with hand-written values. Device holds the
// raw bytes and makes the two parsers on first use, so the builders called on one Device share a
// parser. The short builder reads the tag stream alone, while the full one also takes the
// capability bits. The success tests look at bytes and fields; the failure test uses ErrorOf to
// turn a thrown KRMFP_Error into a code and a text, and checks that the caller's record kept its
// fill pattern.
struct Device {
  Device(std::vector<uint8_t> i, std::vector<uint8_t> c) : info(std::move(i)), caps(std::move(c)) {}
  std::vector<uint8_t> info, caps;
  // The parser is built once, from the pointer and size info has at the first call, so info has to
  // stay as it is afterwards.
  KRMFP_TagStream* tags() {
    if (!t) t = std::make_unique<KRMFP_TagStream>(info.data(), info.size());
    return t.get();
  }
  KRMFP_BitStream* bits() {
    if (!b) b = std::make_unique<KRMFP_BitStream>(caps.data(), caps.size());
    return b.get();
  }
  // Members are destroyed in reverse order, so the parsers declared here go before the byte
  // vectors they were made from.
  std::unique_ptr<KRMFP_TagStream> t;
  std::unique_ptr<KRMFP_BitStream> b;
};

// Runs f and returns the description of a KRMFP_Error it throws, with the status in *code. When
// nothing is thrown the code is 0 and the text empty; an exception of another type passes through.
template <class F>
std::string ErrorOf(F&& f, DWORD* code) {
  try {
    f();
  } catch (const KRMFP_Error& e) {
    *code = e.getErrorStatusCode();
    return e.description();
  }
  *code = 0;
  return "";
}

/* A flatbed-only scanner with gray from every channel, no firmware text. */
std::vector<uint8_t> FlatbedStream(uint64_t lineartBound) {
  // lineartBound goes into tag 13 and is the one value that varies. Source {0} in tag 9 needs no
  // feeder sizes, so tags 18 and 19 can be absent; tags 5 and 22 are absent too, which brings out
  // the fallbacks "0.00" and 600.
  return TagStreamBuilder()
      .AddText(2, "FB")
      .Add(7, 3, {100, 200})
      .Add(8, 3, {100, 200})
      .Add(9, 3, {0})
      .Add(10, 3, {0, 1, 2, 3})
      .Add(13, 3, {lineartBound})
      .Add(16, 3, {2550})
      .Add(17, 304, {10, 3508})
      .Add(39, 3, {0})
      .Add(41, 3, {5})
      .Bytes();
}

}  // namespace

TEST(Abilities, ShortRecordIsByteExact) {
  Device d{tagtest::DeviceInfoStream(), tagtest::CapabilityBits({1, 2, 8, 10})};
  SCANNERABILITY a;
  // The fill makes a byte the builder forgets to set show up as 0x5A instead of passing by luck as
  // zero.
  memset(&a, 0x5A, sizeof a);
  BuildScannerAbility(d.tags(), &a);
  // Numbers are little-endian: 0x58, 0x02 is 0x0258 = 600. Model fills its 8 bytes without a
  // terminator, so the firmware text follows directly.
  const uint8_t expected[44] = {'M', 'O', 'D', 'E', 'L', '-', 'X', '1', '1', '.', '0', '2',
                                0x58, 0x02,              // OpticalRes 600
                                0x58, 0x02,              // MaxXRes 600
                                0xB0, 0x04,              // MaxYRes 1200
                                0x89, 0x01, 0xA0, 0xE4,  // DataWidth, HasExtendAbility, ImageType, ScanMethod
                                0xF6, 0x09, 0xB4, 0x0D,  // flatbed 2550 x 3508
                                0xF6, 0x09, 0x68, 0x10,  // feeder 2550 x 4200
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(&a, expected, sizeof expected), 0);
}

TEST(Abilities, FullRecordIsByteExact) {
  Device d{tagtest::DeviceInfoStream(), tagtest::CapabilityBits({1, 2, 8, 10})};
  SCANNERABILITYEX a;
  memset(&a, 0x5A, sizeof a);
  BuildScannerAbilityEx(d.tags(), d.bits(), &a);
  SCANNERABILITYEX e;
  // Starting from zero makes the comparison below also demand zero padding after the texts and in
  // fields not set here.
  memset(&e, 0, sizeof e);
  memcpy(e.VendorName, "KRVENDOR", 8);
  memcpy(e.ModelName, "MODEL-X1", 8);
  memcpy(e.FirmwareVersion, "1.02", 4);
  memcpy(e.PortType, "USB", 3);
  memcpy(e.PortAddress, "None", 4);
  e.ScannerCapability = 0x17020210;  // raw format, bit 2, true gray, fixed bits
  e.DriverFunctionSupport = 0x02712BFF;
  e.FlatbedMaxWidth = 2550;
  e.FlatbedMaxLength = 3508;
  e.ADFMaxWidth = 2550;
  e.ADFMaxLength = 4200;
  e.OpticalRes = 600;
  e.MaxGrayXRes = e.MaxColorXRes = 600;
  e.MaxGrayYRes = e.MaxColorYRes = 1200;
  e.ImageType = 0xA0;
  e.ScanMethod = 0x12E4;
  e.ChannelsPerPixel = 0xC0;
  e.BitsPerChannel = 0x98;
  e.LineartPixelBound = 16;
  e.GrayPixelBound = 4;
  e.ColorPixelBound = 1;
  e.HalftonePixelBound = 8;
  e.ErrorDiffusionPixelBound = 8;
  e.Gray4bitsPixelBound = 2;
  e.ScannerCapability2 = 0x2000 | 0x182 | 0x10000;
  e.DriverFunctionSupport2 = 0x4 | 0x80;
  e.ScannerCapability3 = 0x100;
  EXPECT_EQ(memcmp(&a, &e, sizeof e), 0);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&a);
  // The memcmp cannot notice a moved field, because both records would move together. These fixed
  // offsets pin the layout itself.
  EXPECT_EQ(raw[100], 0xE4);  // ScanMethod at 100, little-endian
  EXPECT_EQ(raw[101], 0x12);
  EXPECT_EQ(raw[133], 0x00);  // ScannerCapability3 at 133
  EXPECT_EQ(raw[134], 0x01);
}

TEST(Abilities, FlatbedOnlyScanner) {
  Device d{FlatbedStream(4), tagtest::CapabilityBits({0, 5, 6, 7, 11}, 2)};
  SCANNERABILITY s;
  BuildScannerAbility(d.tags(), &s);
  EXPECT_EQ(std::string(s.FirmwareVersion, 4), "0.00");
  // Both strings are built with an explicit length: the field need not end in a zero byte, and the
  // literal would otherwise stop after "FB".
  EXPECT_EQ(std::string(s.Model, 8), std::string("FB\0\0\0\0\0\0", 8));
  // The unary plus passes a promoted copy. The EXPECT macros bind their arguments by reference,
  // which a field of a packed record may not allow, and a plain byte would print as a character.
  EXPECT_EQ(+s.ScanMethod, 0x80);
  EXPECT_EQ(+s.FlatbedMaxLength, 3508);  // element 1 of a range
  EXPECT_EQ(+s.ADFMaxWidth, 0);
  EXPECT_EQ(+s.OpticalRes, 600);  // no tag 22
  SCANNERABILITYEX x;
  BuildScannerAbilityEx(d.tags(), d.bits(), &x);
  EXPECT_EQ(std::string(x.FirmwareVersion, 8), std::string("0.00\0\0\0\0", 8));
  EXPECT_EQ(+x.ScanMethod, 0x1280);
  EXPECT_EQ(+x.LineartPixelBound, 8);  // 4 is raised to 8
  EXPECT_EQ(+x.GrayPixelBound, 1);
  EXPECT_EQ(+x.ScannerCapability, 0x17000000u);
  EXPECT_EQ(+x.DriverFunctionSupport, 0x02712BF7u);
  EXPECT_EQ(+x.ScannerCapability2, 0x8000u | 0x80000u | 0x1000000u | 0x182u | 0x400000u);
  EXPECT_EQ(+x.DriverFunctionSupport2, 0x100u | 0x4u | 0x8000u);
  EXPECT_EQ(+x.ScannerCapability3, 0x10000u);

  // This stream has no tag 13 at all, and the line art bound still comes out as the minimum of 8.
  Device noBound{TagStreamBuilder().Add(7, 3, {100}).Add(8, 3, {100}).Add(9, 3, {0}).Add(10, 3, {0})
                     .Add(16, 3, {1}).Add(17, 3, {1}).Bytes(),
                 tagtest::CapabilityBits({})};
  BuildScannerAbilityEx(noBound.tags(), noBound.bits(), &x);
  EXPECT_EQ(+x.LineartPixelBound, 8);
  // A bound of 16 is above the minimum and is kept. Since x still holds 8 from the previous build,
  // this also shows that the field is written anew.
  Device wide{FlatbedStream(16), tagtest::CapabilityBits({})};
  BuildScannerAbilityEx(wide.tags(), wide.bits(), &x);
  EXPECT_EQ(+x.LineartPixelBound, 16);
}

TEST(Abilities, ScanSourcesAndModes) {
  // Sources 0 and 3: 0xE4 and, in the full record, 0x12E4 with 0x2000.
  // Modes 0, 2 and 5: DataWidth 0x89, ImageType 0xA0, channels 0xC0, bits 0x98.
  Device d{TagStreamBuilder().Add(7, 3, {150, 300, 600}).Add(8, 3, {300}).Add(9, 3, {0, 3}).Add(10, 3, {0, 2, 5})
               .Add(16, 3, {1}).Add(17, 3, {2}).Add(18, 3, {3}).Add(19, 3, {4}).Bytes(),
           tagtest::CapabilityBits({})};
  // Source 0 alone gives 0x80 in FlatbedOnlyScanner; with source 3 beside it 0x64 is added, making
  // 0xE4. The full record moves by the same amount, from 0x1280 to 0x12E4.
  SCANNERABILITY s;
  BuildScannerAbility(d.tags(), &s);
  EXPECT_EQ(+s.ScanMethod, 0xE4);
  EXPECT_EQ(+s.DataWidth, 0x89);
  EXPECT_EQ(+s.ImageType, 0xA0);
  EXPECT_EQ(+s.MaxXRes, 600);
  SCANNERABILITYEX x;
  BuildScannerAbilityEx(d.tags(), d.bits(), &x);
  EXPECT_EQ(+x.ScanMethod, 0x12E4);
  EXPECT_EQ(+x.ChannelsPerPixel, 0xC0);
  EXPECT_EQ(+x.BitsPerChannel, 0x98);
  EXPECT_EQ(+x.ScannerCapability2 & 0x12000u, 0x12000u);
}

struct FailCase {
  const char* name;
  std::vector<uint8_t> info;
  const char* shortText;  // description tail of the short builder
  const char* fullText;   // and of the full one
};

TEST(Abilities, FailuresLeaveTheRecordAlone) {
  // Supplies just the two resolution tags, so a case adds what it needs and leaves one defect to
  // be reported.
  auto base = [] {
    return TagStreamBuilder().Add(7, 3, {300}).Add(8, 3, {300});
  };
  // The texts are matched letter for letter. Cases "no tag 9" and "source 4" also lack the size
  // tags, yet expect the source error, so the source list must be handled before the sizes are
  // looked up.
  const FailCase cases[] = {
      {"feeder without tag 18", base().Add(9, 3, {1}).Add(10, 3, {4}).Add(19, 3, {1}).Bytes(),
       "searchbyTagIndex(KRMFP_Device_Information_Tag::SUPPORTED_ADF_WIDTH,&dwTagN)!=true",
       "searchbyTagIndex(KRMFP_Device_Information_Tag::SUPPORTED_ADF_WIDTH,&dwTagN)!=true"},
      {"no tag 7", TagStreamBuilder().Add(8, 3, {300}).Add(9, 3, {0}).Add(10, 3, {4}).Add(16, 3, {1}).Add(17, 3, {1}).Bytes(),
       "searchbyTagIndex(KRMFP_Device_Information_Tag::XRESOLUTION,&dwTagN)!=true",
       "searchbyTagIndex(KRMFP_Device_Information_Tag::XRESOLUTION,&dwTagN)!=true"},
      {"no tag 9", base().Add(10, 3, {4}).Bytes(),
       "searchbyTagIndex(KRMFP_Device_Information_Tag::SUPPORTED_SCAN_SOURCE,&dwTagN)!=true",
       "searchbyTagIndex(KRMFP_Device_Information_Tag::SUPPORTED_SCAN_SOURCE,&dwTagN)!=true"},
      {"mode 6", base().Add(9, 3, {0}).Add(10, 3, {4, 6}).Add(16, 3, {1}).Add(17, 3, {1}).Bytes(),
       "switch(qwSupportedScanMode){==>deafault:}", "switch(qwSupportedScanMode){==>deafault:}"},
      {"source 4", base().Add(9, 3, {4}).Add(10, 3, {4}).Bytes(), "switch(qwSupportedScanSource){==>deafault:}",
       "switch(qwSupportedScanSource){==>deafault:}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device d{c.info, tagtest::CapabilityBits({1})};
    SCANNERABILITY s;
    memset(&s, 0x5A, sizeof s);
    DWORD code = 0;
    std::string text = ErrorOf([&] { BuildScannerAbility(d.tags(), &s); }, &code);
    EXPECT_EQ(code, 2999u);
    // rfind with start position 0 can match at the front alone, so this tests that the text begins
    // with the builder's own trace line.
    EXPECT_EQ(text.rfind("at CQT5820::GetInternalAbility(LPSCANNERABILITY pAbility)\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.shortText), std::string::npos) << text;
    // No byte may change on failure, so the builder has to finish reading the stream before it
    // touches the caller's record.
    EXPECT_TRUE(std::all_of(reinterpret_cast<uint8_t*>(&s), reinterpret_cast<uint8_t*>(&s) + sizeof s,
                            [](uint8_t b) { return b == 0x5A; }));
    SCANNERABILITYEX x;
    memset(&x, 0x5A, sizeof x);
    // The parser is the one the short builder just threw from; it must still be usable and lead to
    // the same error.
    text = ErrorOf([&] { BuildScannerAbilityEx(d.tags(), d.bits(), &x); }, &code);
    EXPECT_EQ(code, 2999u);
    EXPECT_EQ(text.rfind("at CQT5820::GetInternalAbilityEx(LPSCANNERABILITYEX pAbilityEx)\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.fullText), std::string::npos) << text;
    EXPECT_EQ(+x.ScanMethod, 0x5A5A);
  }
  DWORD code = 0;
  SCANNERABILITY s;
  // A null parser has to end in the same general code 2999 rather than a crash.
  ErrorOf([&] { BuildScannerAbility(nullptr, &s); }, &code);
  EXPECT_EQ(code, 2999u);
}
