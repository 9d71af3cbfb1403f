// Tag streams, capability bits, data type conversions and the byte helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/bitstream.h"
#include "driver/datatype.h"
#include "driver/krmfp_error.h"
#include "driver/tagstream.h"
#include "support/tag_streams.h"

using tagtest::TagStreamBuilder;

namespace {

/* Runs f and returns the code of the KRMFP_Error it raised (0 when none). */
template <class F>
DWORD CodeOf(F&& f, std::string* text = nullptr) {
  try {
    f();
  } catch (const KRMFP_Error& e) {
    // text is written only when the error is raised, so a caller that reuses one string across
    // checks still sees the earlier message if f returns normally.
    if (text) *text = e.description();
    return e.getErrorStatusCode();
  }
  // 0 doubles as "nothing thrown"; an exception of another type is not caught here and fails the
  // test by itself.
  return 0;
}

// bytes is a by-value parameter and is gone before the caller uses the stream, so each test built
// on Parse relies on KRMFP_TagStream holding its own copy of the data.
std::unique_ptr<KRMFP_TagStream> Parse(std::vector<uint8_t> bytes) {
  return std::make_unique<KRMFP_TagStream>(bytes.data(), bytes.size());
}

}  // namespace

// ---- parsing ------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  DWORD tags;      // expected tag count, or
  // For malformed rows tags is just a filler 0; the loop looks at it only when malformed is false.
  bool malformed;  // the walk error
};

TEST(TagStreamParse, EdgeCasesTable) {
  // This is the base for the broken variants: a 12-byte header plus one 16-bit element, 14 bytes
  // in all. AddRaw below takes the tag index, DataSize, data type and bytes, so a DataSize of 0
  // gives a header with no data behind it.
  std::vector<uint8_t> one = TagStreamBuilder().Add(7, 3, {300}).Bytes();
  std::vector<uint8_t> empty = TagStreamBuilder().AddRaw(9, 0, 3, {}).Bytes();
  std::vector<uint8_t> three = TagStreamBuilder().Add(7, 3, {300}).AddText(2, "AB", 8).AddRaw(4, 0, 4, {}).Bytes();
  std::vector<uint8_t> beyond = one;
  // The walk would end at 12 + 3 = 15, one byte past the 14 that exist.
  beyond[4] = 3;  // DataSize 3 with 2 bytes of data
  std::vector<uint8_t> inHeader = one;
  inHeader.insert(inHeader.end(), {1, 0, 0, 0, 0, 0});  // a second header cut after 6 bytes
  std::vector<uint8_t> huge = one;
  // In 32-bit arithmetic 12 + 0xFFFFFFFF wraps round to 11, which lies inside the buffer again, so
  // this row catches a walk that adds sizes without widening them first.
  huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;  // DataSize 0xFFFFFFFF
  std::vector<uint8_t> tail = one;
  tail.push_back(0);  // one byte left over
  const ParseCase cases[] = {
      {"one tag", one, 1, false},
      {"empty data area", empty, 1, false},
      {"three tags", three, 3, false},
      {"last DataSize beyond the end", beyond, 0, true},
      {"ends inside a header", inHeader, 0, true},
      {"DataSize 0xFFFFFFFF", huge, 0, true},
      {"trailing byte", tail, 0, true},
      {"header only, 11 bytes", std::vector<uint8_t>(11, 0), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = c.bytes;
    std::string text;
    if (c.malformed) {
      EXPECT_EQ(CodeOf([&] { KRMFP_TagStream s(b.data(), b.size()); }, &text), 2999u);
      EXPECT_NE(text.find("(BYTE *)pHeader!=(pbyKRMFP_TagStream+qwBytes)"), std::string::npos) << text;
      // EvaluateTagNumber counts tags without building an object, and it has to refuse exactly the
      // streams that the constructor refuses; the valid rows below compare the two counts in the
      // same way.
      EXPECT_EQ(CodeOf([&] { KRMFP_TagStream::EvaluateTagNumber(b.data(), b.size()); }), 2999u);
    } else {
      KRMFP_TagStream s(b.data(), b.size());
      EXPECT_EQ(s.getTagNumber(), c.tags);
      EXPECT_EQ(KRMFP_TagStream::EvaluateTagNumber(b.data(), b.size()), c.tags);
      EXPECT_EQ(s.getTagStreamSize(), b.size());
    }
  }
}

TEST(TagStreamParse, NullEmptyAndOversizedStreamsAreRefused) {
  std::string text;
  // The size is a plausible 12 so that the null pointer alone can cause the refusal; the next
  // check turns this round with a valid pointer and size 0. The message text tells the two apart,
  // as both raise 2999.
  EXPECT_EQ(CodeOf([] { KRMFP_TagStream s(nullptr, 12); }, &text), 2999u);
  EXPECT_NE(text.find("pbyKRMFP_TagStream==NULL"), std::string::npos);
  BYTE b[12] = {};
  EXPECT_EQ(CodeOf([&] { KRMFP_TagStream s(b, 0); }, &text), 2999u);
  EXPECT_NE(text.find("qwBytes==0"), std::string::npos);
  // A size announced beyond the cap is refused before any copy is made.
  EXPECT_EQ(CodeOf([&] { KRMFP_TagStream s(b, KRMFP_MAX_STREAM_SIZE + 1); }), 2999u);
}

TEST(TagStreamParse, KeepsItsOwnCopy) {
  std::vector<uint8_t> b = TagStreamBuilder().Add(7, 3, {300}).Bytes();
  KRMFP_TagStream s(b.data(), b.size());
  // Offset 12 is the first data byte, the low byte of 300 (0x012C). If the stream still pointed at
  // b, the load would give 0x0155, which is 341.
  b[12] = 0x55;
  QWORD v = 0;
  s.LoadQWORD(&v, 0, 0);
  EXPECT_EQ(v, 300u);
}

TEST(TagStreamHeaders, FieldsAndSearch) {
  auto s = Parse(TagStreamBuilder().Add(7, 3, {1, 2}).Add(9, 104, {5}).Add(7, 2, {9}).Bytes());
  EXPECT_EQ(s->getTagIndex(1), 9u);
  // The size is in bytes, not elements: two 16-bit values make 4.
  EXPECT_EQ(s->getDataSize(0), 4u);
  EXPECT_EQ(s->getDataType(1), 104u);
  // 77 is no valid position here, so it shows whether the search wrote its result: a hit must
  // replace it, and a miss must leave the caller's variable alone.
  DWORD n = 77;
  EXPECT_TRUE(s->searchbyTagIndex(7, &n));
  EXPECT_EQ(n, 0u);  // the first of two tags 7
  n = 77;
  EXPECT_FALSE(s->searchbyTagIndex(8, &n));
  EXPECT_EQ(n, 77u);
  // With three tags the valid positions are 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(CodeOf([&] { s->getTagIndex(3); }), 2999u);
}

// ---- data types ---------------------------------------------------------

struct LoadCase {
  DWORD type;
  std::vector<uint8_t> element;
  QWORD expected;
};

TEST(DataType, LoadTable) {
  auto f32 = [](float f) {
    std::vector<uint8_t> v(4);
    memcpy(v.data(), &f, 4);
    return v;
  };
  auto f64 = [](double d) {
    std::vector<uint8_t> v(8);
    memcpy(v.data(), &d, 8);
    return v;
  };
  // Elements are little-endian, and codes such as 102, 302 or 304 load like 2 and 4. Signed
  // integers are sign-extended to 64 bits, while rationals and floating-point values are cut to a
  // whole number and clamped: 7/2 = 3.5 gives 3, a negative value gives 0, and one too large gives
  // all ones.
  const LoadCase cases[] = {
      {2, {0xFF}, 255},
      {6, {0xFF}, 255},  // byte: zero-extended, not -1
      {102, {0x80}, 128},
      {302, {7}, 7},
      {3, {0x34, 0x12}, 0x1234},
      {7, {0xFF, 0xFF}, ~QWORD{0}},  // signed 16-bit, sign-extended
      {107, {0x00, 0x80}, static_cast<QWORD>(-32768)},
      {4, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {8, {0xFE, 0xFF, 0xFF, 0xFF}, static_cast<QWORD>(-2)},
      {304, {1, 0, 0, 0x80}, 0x80000001},
      {5, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ull},
      {9, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ~QWORD{0}},
      {10, {7, 0, 0, 0, 2, 0, 0, 0}, 3},                          // 7 / 2
      {110, {0xF9, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, 0},             // -7 / 2: negative gives 0
      {10, {1, 0, 0, 0, 0, 0, 0, 0}, ~QWORD{0}},                  // 1 / 0: saturates
      {10, {0, 0, 0, 0, 0, 0, 0, 0}, 0},                          // 0 / 0: NaN gives 0
      {11, f32(2.9f), 2},
      {111, f32(-5.0f), 0},
      {12, f64(1234.99), 1234},
      {12, f64(1e300), ~QWORD{0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    std::vector<uint8_t> e = c.element;
    // This is an ASSERT because LoadQWORD would read outside the element if the size were wrong; a
    // mismatch ends the whole table instead of just this row.
    ASSERT_EQ(KRMFP_DataType::SizeOfDataType(c.type), e.size());
    // No row expects 12345, so a load that writes nothing cannot pass, not even where 0 is
    // expected.
    QWORD v = 12345;
    KRMFP_DataType::LoadQWORD(&v, e.data(), c.type);
    EXPECT_EQ(v, c.expected);
  }
}

TEST(DataType, SaveTable) {
  struct SaveCase {
    DWORD type;
    QWORD value;
    std::vector<uint8_t> expected;
  };
  float three = 3.0f;
  std::vector<uint8_t> f3(4);
  memcpy(f3.data(), &three, 4);
  // Saving reads the QWORD as signed for floating-point types: the value 2^64 - 2 must come out as
  // -2.0 and not as about 1.8e19. Loading is not the mirror of this, since it turns negative
  // floats into 0.
  double minusTwo = -2.0;
  std::vector<uint8_t> dm2(8);
  memcpy(dm2.data(), &minusTwo, 8);
  // Integer types keep just the low bytes of the value without an error: 0x12345 saved as 16 bits
  // becomes 0x2345, stored as 45 23.
  const SaveCase cases[] = {
      {2, 0x1FF, {0xFF}},
      {3, 0x12345, {0x45, 0x23}},
      {7, ~QWORD{0}, {0xFF, 0xFF}},
      {4, 0x123456789ull, {0x89, 0x67, 0x45, 0x23}},
      {305, 0x0102030405060708ull, {8, 7, 6, 5, 4, 3, 2, 1}},
      {10, 5, {5, 0, 0, 0, 1, 0, 0, 0}},  // saving 5 stores 5/1
      {11, 3, f3},
      {12, static_cast<QWORD>(-2), dm2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    // The 0xAA fill occurs in no expected result, so a byte that SaveQWORD leaves unwritten shows
    // up as a difference.
    std::vector<uint8_t> out(c.expected.size(), 0xAA);
    QWORD v = c.value;
    KRMFP_DataType::SaveQWORD(&v, out.data(), c.type);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(DataType, CodesWithoutSizeFail) {
  for (DWORD t : {0u, 1u, 13u, 101u, 112u, 301u, 306u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(t);
    std::string text;
    EXPECT_EQ(CodeOf([&] { KRMFP_DataType::SizeOfDataType(t); }, &text), 2999u);
    EXPECT_NE(text.find("Size of dwDataType undefined"), std::string::npos);
    BYTE buf[8] = {};
    QWORD v = 0;
    EXPECT_EQ(CodeOf([&] { KRMFP_DataType::LoadQWORD(&v, buf, t); }), 2999u);
    EXPECT_EQ(CodeOf([&] { KRMFP_DataType::SaveQWORD(&v, buf, t); }), 2999u);
  }
  // Validity and having an element size are separate questions: 0 and 1 are accepted as codes
  // although SizeOfDataType fails for both above. Callers cannot use IsVaildDataType to decide
  // whether a tag can be loaded as numbers.
  EXPECT_TRUE(KRMFP_DataType::IsVaildDataType(0));
  EXPECT_TRUE(KRMFP_DataType::IsVaildDataType(1));
  EXPECT_FALSE(KRMFP_DataType::IsVaildDataType(101));
  EXPECT_TRUE(KRMFP_DataType::IsRangeDataType(303));
  EXPECT_FALSE(KRMFP_DataType::IsRangeDataType(103));
}

// ---- element access -----------------------------------------------------

TEST(TagStreamElements, LoadSaveAndBounds) {
  auto s = Parse(TagStreamBuilder().Add(7, 3, {150, 300, 600}).AddRaw(8, 3, 3, {1, 2, 3}).Bytes());
  QWORD v = 0;
  s->LoadQWORD(&v, 0, 2);
  EXPECT_EQ(v, 600u);
  v = 0xBEEF;
  s->SaveQWORD(&v, 0, 1);
  s->LoadQWORD(&v, 0, 1);
  EXPECT_EQ(v, 0xBEEFu);
  // A 3-byte tag of 16-bit elements has one element: the odd byte is not one.
  s->LoadQWORD(&v, 1, 0);
  EXPECT_EQ(v, 0x0201u);
  std::string text;
  // Element 1 would start at byte 2, which exists, but it needs byte 3 as well. The bound is 3 / 2
  // = 1 whole element, so m = 1 is refused.
  EXPECT_EQ(CodeOf([&] { s->LoadQWORD(&v, 1, 1); }, &text), 2999u);
  EXPECT_NE(text.find("at void KRMFP_TagStream::LoadQWORD(QWORD *pqwValue,DWORD n,DWORD m)\nm>="),
            std::string::npos);
  EXPECT_EQ(CodeOf([&] { s->LoadQWORD(&v, 2, 0); }, &text), 2999u);
  // The message is compared in full, signature and line break included, so rewording it in the
  // driver breaks this check.
  EXPECT_EQ(text, "at void KRMFP_TagStream::LoadQWORD(QWORD *pqwValue,DWORD n,DWORD m)\nn>=m_dwTagNumber");
  EXPECT_EQ(CodeOf([&] { s->SaveQWORD(&v, 0, 3); }, &text), 2999u);
  EXPECT_NE(text.find("SaveQWORD"), std::string::npos);
}

TEST(TagStreamElements, LoadQWORDMax) {
  auto s = Parse(TagStreamBuilder()
                     .Add(7, 3, {150, 600, 300})
                     .Add(8, 304, {1200, 100})  // range: element 1 is the maximum
                     .AddRaw(9, 0, 3, {})
                     .Add(10, 302, {5})
                     .Add(11, 7, {0xFFFF, 1})  // -1 loads as the largest unsigned value
                     .Bytes());
  QWORD v = 1;
  s->LoadQWORD_Max(&v, 0);
  EXPECT_EQ(v, 600u);
  // In a range tag the position decides, not the size of the value: the result is 100 although
  // element 0 holds 1200.
  s->LoadQWORD_Max(&v, 1);
  EXPECT_EQ(v, 100u);
  // An empty tag is no error and yields 0; v still held 100, so the 0 was really written.
  s->LoadQWORD_Max(&v, 2);
  EXPECT_EQ(v, 0u);
  // The range has no element 1 to read, so the call fails rather than falling back to element 0.
  EXPECT_EQ(CodeOf([&] { s->LoadQWORD_Max(&v, 3); }), 2999u);  // a range of one element
  s->LoadQWORD_Max(&v, 4);
  EXPECT_EQ(v, ~QWORD{0});
}

TEST(TagStreamElements, LoadsAndSavesOfWholeTags) {
  auto s = Parse(TagStreamBuilder().Add(1, 4, {1, 2, 3, 4}).AddRaw(2, 0, 4, {}).Bytes());
  // The array is longer than the tag and filled with 9, so the fifth entry reveals a load that
  // runs past the tag's four elements.
  QWORD all[6] = {9, 9, 9, 9, 9, 9};
  s->LoadQWORDs(all, 0);
  EXPECT_EQ(std::vector<QWORD>(all, all + 5), (std::vector<QWORD>{1, 2, 3, 4, 9}));
  s->LoadQWORDs(all, 1);  // no elements, nothing written
  std::string text;
  EXPECT_EQ(CodeOf([&] { s->LoadQWORDs(nullptr, 0); }, &text), 2999u);
  EXPECT_EQ(text, "at void KRMFP_TagStream::LoadQWORDs(QWORD *pqwValues,DWORD n)\npqwValue==NULL");

  QWORD two[2] = {7, 9};
  // Fewer values than elements: the other two elements are set to zero and do not keep their old 3
  // and 4.
  s->SavenQWORDs(two, 0, 2);
  s->LoadQWORDs(all, 0);
  EXPECT_EQ(std::vector<QWORD>(all, all + 4), (std::vector<QWORD>{7, 9, 0, 0}));
  QWORD six[6] = {11, 12, 13, 14, 15, 16};
  // More values than elements: 15 and 16 are dropped. Written on, they would land at offset 28, in
  // the header of the second tag, which the comparison of the whole stream at the end would show.
  s->SavenQWORDs(six, 0, 6);
  s->LoadQWORDs(all, 0);
  EXPECT_EQ(std::vector<QWORD>(all, all + 4), (std::vector<QWORD>{11, 12, 13, 14}));
  QWORD four[4] = {21, 22, 23, 24};
  // SaveQWORDs is given no count and takes it from the tag, so the source must hold a value for
  // each element, here four.
  s->SaveQWORDs(four, 0);
  s->LoadQWORDs(all, 0);
  EXPECT_EQ(std::vector<QWORD>(all, all + 4), (std::vector<QWORD>{21, 22, 23, 24}));
  // The edited stream goes out whole, with the headers untouched.
  std::vector<uint8_t> out(s->getTagStreamSize());
  s->getTagStream(out.data());
  EXPECT_EQ(out, TagStreamBuilder().Add(1, 4, {21, 22, 23, 24}).AddRaw(2, 0, 4, {}).Bytes());
}

TEST(TagStreamElements, TextTagsHaveNoNumbers) {
  auto s = Parse(TagStreamBuilder().AddText(1, "VENDOR", 8).Bytes());
  QWORD v;
  std::string text;
  // Tag and element position are both in order; the failure comes from the text type having no
  // element size from which to work out an offset.
  EXPECT_EQ(CodeOf([&] { s->LoadQWORD(&v, 0, 0); }, &text), 2999u);
  EXPECT_NE(text.find("Size of dwDataType undefined"), std::string::npos);
}

// ---- texts --------------------------------------------------------------

TEST(TagStreamTexts, SavencharsAndLoadnchars) {
  auto s = Parse(TagStreamBuilder().AddText(2, "XXXXXXXX", 8).AddRaw(3, 4, 2, {1, 2, 3, 4}).Bytes());
  std::vector<uint8_t> out(s->getTagStreamSize());
  // The data of tag 0 lies at offsets 12 to 19 and that of tag 1 at 32 to 35, after its own
  // header. The short text must also wipe the remaining X bytes, or old characters would trail
  // behind it.
  s->Savenchars("AB", 0, 2);
  s->getTagStream(out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 20), (std::vector<uint8_t>{'A', 'B', 0, 0, 0, 0, 0, 0}));
  s->Savenchars("ABCDEFGH", 0, 8);  // type 1: the last byte stays a terminator
  s->getTagStream(out.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[12])), "ABCDEFG");
  s->Savenchars("WXYZ", 1, 4);  // not a text type: all four bytes copied
  s->getTagStream(out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), (std::vector<uint8_t>{'W', 'X', 'Y', 'Z'}));

  char d[12];
  memset(d, '#', sizeof d);
  s->Loadnchars(d, 0, 12);  // shorter tag: the rest of the text is cleared
  EXPECT_EQ(std::string(d, 12), std::string("ABCDEFG\0\0\0\0\0", 12));
  memset(d, '#', sizeof d);
  // The count limits the copy as in strncpy: the fifth character stays '#', so a caller who needs
  // a terminated string has to add the zero.
  s->Loadnchars(d, 0, 4);  // exactly 4, no terminator added
  EXPECT_EQ(std::string(d, 5), "ABCD#");
  std::string text;
  EXPECT_EQ(CodeOf([&] { s->Savenchars("A", 5, 1); }, &text), 2999u);
  EXPECT_NE(text.find("Savenchars"), std::string::npos);
}

TEST(TagStreamTexts, LoadcharsAndSavecharsStayInsideTheCallersBuffer) {
  auto s = Parse(TagStreamBuilder().AddText(1, "0123456789ABCDEF", 16).Bytes());
  char guard[12];
  memset(guard, '#', sizeof guard);
  s->Loadchars(guard, 0, 8);  // tag holds 16 bytes, the buffer 8
  EXPECT_EQ(std::string(guard, 12), "01234567####");
  char whole[16];
  // The text fills the buffer completely and leaves no room for a terminator, which is why the
  // string is built with an explicit length.
  s->Loadchars(whole, 0, sizeof whole);
  EXPECT_EQ(std::string(whole, 16), "0123456789ABCDEF");

  // src has no terminator, so Savechars must go by the size passed in and not search for a zero
  // byte.
  const char src[4] = {'w', 'x', 'y', 'z'};
  s->Savechars(src, 0, sizeof src);  // 4 bytes in, the rest cleared
  std::vector<uint8_t> out(s->getTagStreamSize());
  s->getTagStream(out.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[12]), 16), std::string("wxyz\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  // The final "6789" is cut off, and the sixteenth byte keeps its '5': unlike Savenchars,
  // Savechars does not reserve the last byte of a text tag for a terminator.
  s->Savechars("QRSTUVWXYZ0123456789", 0, 20);  // longer source: DataSize bytes only
  s->getTagStream(out.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[12]), 16), "QRSTUVWXYZ012345");
  std::string text;
  EXPECT_EQ(CodeOf([&] { s->Loadchars(guard, 1, 8); }, &text), 2999u);
  EXPECT_EQ(text, "at void KRMFP_TagStream::Loadchars(char *pcString,DWORD n)\nn>=m_dwTagNumber");
  EXPECT_EQ(CodeOf([&] { s->Savechars(src, 1, 4); }), 2999u);
}

TEST(TagStreamTexts, ZeroDataAndZeroAllData) {
  auto s = Parse(TagStreamBuilder().Add(1, 3, {5, 6}).Add(2, 2, {7}).Bytes());
  s->ZeroData(0);
  QWORD v = 1;
  s->LoadQWORD(&v, 0, 1);
  EXPECT_EQ(v, 0u);
  // The neighbouring tag keeps its 7, so ZeroData clears just the tag it is given.
  s->LoadQWORD(&v, 1, 0);
  EXPECT_EQ(v, 7u);
  s->ZeroAllData();
  s->LoadQWORD(&v, 1, 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(s->getTagIndex(1), 2u);  // headers untouched
  EXPECT_EQ(CodeOf([&] { s->ZeroData(2); }), 2999u);
}

// ---- bit streams --------------------------------------------------------

TEST(BitStream, CheckBit) {
  // Bits count from the lowest bit of the first byte: bit 10 is in byte 10 / 8 = 1 under the mask
  // 1 << (10 % 8) = 0x04.
  BYTE bytes[2] = {0x00, 0x04};
  KRMFP_BitStream b(bytes, 2);
  EXPECT_TRUE(b.CheckBit(10));
  EXPECT_FALSE(b.CheckBit(9));
  EXPECT_FALSE(b.CheckBit(0));
  EXPECT_FALSE(b.CheckBit(16));  // beyond what the device sent: clear
  EXPECT_FALSE(b.CheckBit(0xFFFFFFFF));
  bytes[1] = 0;  // the object keeps its own copy
  EXPECT_TRUE(b.CheckBit(10));
  std::string text;
  EXPECT_EQ(CodeOf([] { KRMFP_BitStream x(nullptr, 2); }, &text), 2999u);
  EXPECT_NE(text.find("pbyBitStream==NULL"), std::string::npos);
  EXPECT_EQ(CodeOf([&] { KRMFP_BitStream x(bytes, 0); }, &text), 2999u);
  EXPECT_NE(text.find("qwBitStremSize==0"), std::string::npos);
}

// ---- byte helpers -------------------------------------------------------

TEST(ByteHelpers, SwapHiLoBYTE) {
  std::vector<uint8_t> b = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The width comes from the type code, and just whole elements are swapped: nine bytes make four
  // pairs and the ninth stays put. Likewise six bytes of a 4-byte type below hold one element,
  // with 5 and 6 left alone.
  KRMFP_DataType::SwapHiLoBYTE(b.data(), 9, 3);
  EXPECT_EQ(b, (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7, 9}));
  b = {1, 2, 3, 4, 5, 6};
  KRMFP_DataType::SwapHiLoBYTE(b.data(), 6, 108);
  EXPECT_EQ(b, (std::vector<uint8_t>{4, 3, 2, 1, 5, 6}));
  b = {1, 2, 3, 4, 5, 6, 7, 8};
  KRMFP_DataType::SwapHiLoBYTE(b.data(), 8, 305);
  EXPECT_EQ(b, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  KRMFP_DataType::SwapHiLoBYTE(b.data(), 8, 2);  // one-byte type: unchanged
  EXPECT_EQ(b, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  // A large buffer is turned around whole.
  std::vector<uint8_t> big(3 << 20);
  // The pattern repeats every 256 bytes, so the first group 0, 1, 2, 3 must start with 3 once
  // reversed, and the last group FC, FD, FE, FF must end with FC.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i);
  KRMFP_DataType::SwapHiLoBYTE(big.data(), big.size(), 4);
  EXPECT_EQ(big[0], 3);
  EXPECT_EQ(big[big.size() - 1], static_cast<uint8_t>(big.size() - 4));
}

TEST(ByteHelpers, DiscardAndPack) {
  std::vector<uint8_t> s = {0x11, 0xA1, 0x22, 0xA2, 0x33, 0xA3, 0x44};
  std::vector<uint8_t> d(3);
  // The second byte of each pair is kept, the high one of a little-endian sample. Seven bytes hold
  // three pairs, so d needs three bytes and the odd 0x44 is ignored.
  KRMFP_DataType::Discard_16bit_2_8bit(s.data(), d.data(), s.size());
  EXPECT_EQ(d, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
  // Output byte i comes from source byte 2i + 1, which is always further on, so a front-to-back
  // pass can share one buffer.
  KRMFP_DataType::Discard_16bit_2_8bit(s.data(), s.data(), 6);  // in place
  EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 3), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));

  std::vector<uint8_t> p = {'r', 'R', 'g', 'G', 'b', 'B', 'x'};
  // Each group of six bytes is reordered within the buffer to positions 0, 2, 4 and then 1, 3, 5,
  // giving two RGB pixels; the leftover 'x' is no full group and stays as it is.
  KRMFP_DataType::Pack_8bit_ChannelPerChannel_to_RGB(p.data(), p.size());
  EXPECT_EQ(p, (std::vector<uint8_t>{'r', 'g', 'b', 'R', 'G', 'B', 'x'}));
}
