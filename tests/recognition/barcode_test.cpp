/*
 * barcode_test.cpp - the barcode hand-off against a stand-in decoder
 *
 * The bitmap the decoder receives is read back with Pillow (given a 14-byte
 * file header) and compared with the page; the answer's bounds, the corner
 * rule, the request's edges, the decoder loading from "Orvane.ini" and the
 * export's checks are tables of cases.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bgalloc_fail.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "orvane.h"
#include "recognition/barcode.h"
#include "support/settings_files.h"
#include "support/run_paths.h"

extern "C" {
void TestBarcodeSetAnswer(const void* pAnswer, size_t size);
// Ends the answer block after n bytes, whatever its counts say; the fixture passes 0 to go back to
// whole answers.
void TestBarcodeCutAnswer(size_t n);
const uint8_t* TestBarcodeBitmap(uint64_t* pSize);
const int32_t* TestBarcodeArgs();
// A running count over the whole process, so tests compare it with a value taken before their call
// and not with a fixed number.
int TestBarcodeCalls();
void* BarcodeEngineHook(const void*, uint64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint64_t*,
                        int32_t, const char*, const char*, int32_t);
}

namespace {

// Builds a record with every field not set here at zero. The mode follows the depth: 24 bits is
// colour, 1 bit black and white, anything else gray, so the 32-bit case also goes in as gray with
// one sample per pixel. bytesPerLine is taken as given and may be wider than the pixels need.
NIDATA Page(int width, int lines, int bits, int bytesPerLine, int res = 300) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = bits == 24 ? OV_MODE_COLOR : bits == 1 ? OV_MODE_BW : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
  ni.InImage.SamplesPerPixel = bits == 24 ? 3 : 1;
  ni.InImage.Pixel = width;
  ni.InImage.Line = lines;
  ni.InImage.BytesPerLine = bytesPerLine;
  ni.InImage.XRes = ni.InImage.YRes = res;
  return ni;
}

// A pixel or line of -1 asks for everything up to the page's edge. The 7 is a marker that
// RequestEdgesReachTheDecoder finds again as the decoder's argument 5.
BarcodeRequest Request(int x, int y, int pixel, int line) {
  BarcodeRequest r{x, y, pixel, line, 7, 3};
  return r;
}

/* An answer block in the decoder's layout. */
struct Answer {
  // The block starts with an int32 count, which the caller writes with I32 before the first
  // Result; nothing here checks it against the results that follow, so tests can make it lie.
  std::vector<uint8_t> bytes;
  // Values go in byte by byte in the machine's own order and without padding, so whatever follows
  // a text of odd length is unaligned.
  void I32(int32_t v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
  }
  void F32(float v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
  }
  // Writes format, text length, the text without a terminator, the number of points and then the
  // coordinates. points holds x and y in turn, hence the half: "HELLO" with one point takes 4 + 4
  // + 5 + 4 + 8 = 25 bytes.
  void Result(int format, const std::string& text, const std::vector<float>& points) {
    I32(format);
    I32(static_cast<int32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    I32(static_cast<int32_t>(points.size() / 2));
    for (float v : points) F32(v);
  }
};

// Releases each text before the block, since the text pointers are stored in the block itself.
// Count must therefore cover only records whose text was stored; a count of 0 releases the block
// alone, and null is accepted so that tests can call this after a failed detection too.
void FreeResult(int* block) {
  if (!block) return;
  BarcodeResult* r = reinterpret_cast<BarcodeResult*>(block);
  for (int i = 0; i < r->Count; ++i) {
    BarcodeResultItem item;
    // Records follow the 4-byte count directly, 28 bytes apart, so the second starts at byte 32.
    // Copying them out avoids reading a pointer at an address that is not aligned for it.
    memcpy(&item, reinterpret_cast<uint8_t*>(block) + 4 + 28 * i, sizeof item);
    FreeMemoryInternal(item.pText);
  }
  FreeMemoryInternal(block);
}

// The copy shares pText with the block, so it must not be used after FreeResult. The index is not
// checked against the count.
BarcodeResultItem ItemAt(const int* block, int i) {
  BarcodeResultItem item;
  memcpy(&item, reinterpret_cast<const uint8_t*>(block) + 4 + 28 * i, sizeof item);
  return item;
}

class Barcode : public ::testing::Test {
 protected:
  void SetUp() override {
    BarcodeSetHooks(&BarcodeEngineHook, nullptr);
    TestBarcodeSetAnswer(nullptr, 0);
    TestBarcodeCutAnswer(0);
  }
  void TearDown() override {
    BarcodeResetHooks();
    SetIniFolder(nullptr);
  }
};

/* Writes the bitmap with a 14-byte file header and asks Pillow whether it
 * reads back as the raw page (packed rows, the given Pillow mode). */
bool PillowReadsBack(const uint8_t* bmp, uint64_t size, const std::vector<uint8_t>& raw, int width, int lines,
                     const char* mode) {
  ScratchDir dir;
  const std::string bmpPath = dir.file("page.bmp"), rawPath = dir.file("page.raw");
  // The decoder gets a bitmap that starts at its info header, whose first field is its own size.
  // The number of palette entries stands at byte 32.
  uint32_t headerSize;
  memcpy(&headerSize, bmp, 4);
  uint32_t colours;
  memcpy(&colours, bmp + 32, 4);
  uint8_t fileHeader[14] = {'B', 'M'};
  // The pixels start after both headers and the palette: 14 + 40 + 4 * 256 = 1078 for 8 bits, 62
  // for 1 bit and 54 for 24 bits. A bitmap with a palette but a zero entry count would have its
  // palette read as pixels here.
  const uint32_t total = static_cast<uint32_t>(size + 14), offset = 14 + headerSize + 4 * colours;
  memcpy(fileHeader + 2, &total, 4);
  memcpy(fileHeader + 10, &offset, 4);
  FILE* f = fopen(bmpPath.c_str(), "wb");
  if (!f) return false;
  fwrite(fileHeader, 1, 14, f);
  fwrite(bmp, 1, size, f);
  fclose(f);
  f = fopen(rawPath.c_str(), "wb");
  if (!f) return false;
  fwrite(raw.data(), 1, raw.size(), f);
  fclose(f);
  // Exit code 2 means a wrong size and 3 wrong pixels. Pillow hands rows back top first and
  // colours as RGB, so equality also proves the bitmap's row order and channel order. For 1 bit,
  // the cut to w columns drops the unused bits at the end of each packed row.
  const std::string script =
      "import sys, numpy as np\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "w, h, mode = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]\n"
      "raw = np.fromfile(sys.argv[2], dtype=np.uint8)\n"
      "if im.size != (w, h): sys.exit(2)\n"
      "if mode == '1':\n"
      "    a = (np.asarray(im.convert('L')) > 127).astype(np.uint8)\n"
      "    b = np.unpackbits(raw.reshape(h, -1), axis=1)[:, :w]\n"
      "elif mode == 'L':\n"
      "    a = np.asarray(im.convert('L')); b = raw.reshape(h, w)\n"
      "else:\n"
      "    a = np.asarray(im.convert('RGB')); b = raw.reshape(h, w, 3)\n"
      "sys.exit(0 if np.array_equal(a, b) else 3)\n";
  WriteTextFile(dir.file("check.py"), script);
  const std::string cmd = "/usr/bin/python3 " + dir.file("check.py") + " " + bmpPath + " " + rawPath + " " +
                          std::to_string(width) + " " + std::to_string(lines) + " " + mode;
  // Any other outcome counts as a mismatch as well, including a Python interpreter or module that
  // is not installed.
  return system(cmd.c_str()) == 0;
}

// rowBytes is the packed row rounded up to a multiple of 4: 101 becomes 104, 37 * 3 = 111 becomes
// 112, and 45 bits take 6 bytes and become 8.
struct BitmapCase {
  int bits, width, lines, rowBytes;
  const char* pillowMode;
};

TEST_F(Barcode, BitmapReadsBackWithPillow) {
  const BitmapCase cases[] = {{8, 101, 7, 104, "L"}, {24, 37, 5, 112, "RGB"}, {1, 45, 6, 8, "1"}};
  for (const BitmapCase& c : cases) {
    SCOPED_TRACE(c.bits);
    const int packed = (c.width * c.bits + 7) / 8;
    std::vector<uint8_t> raw(static_cast<size_t>(packed) * c.lines);
    // i * 37 alone would repeat every 256 bytes; the i / 7 term breaks that up, so shifted or
    // swapped rows show in the comparison.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
    NIDATA ni = Page(c.width, c.lines, c.bits, packed);
    BarcodeRequest req = Request(0, 0, -1, -1);
    int* result = nullptr;
    // 99 is none of the expected statuses, so a call that leaves status unwritten fails the check.
    long status = 99;
    ASSERT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result, nullptr); /* the decoder answered null */
    uint64_t size = 0;
    const uint8_t* bmp = TestBarcodeBitmap(&size);
    // Four bytes per entry: 256 entries for 8 bits, 2 for 1 bit, none for 24 bits. The 8-bit case
    // thus comes to 40 + 1024 + 104 * 7 = 1792 bytes.
    const uint32_t palette = c.bits == 8 ? 1024 : c.bits == 1 ? 8 : 0;
    ASSERT_EQ(size, 40u + palette + static_cast<uint64_t>(c.rowBytes) * c.lines);
    uint32_t v;
    memcpy(&v, bmp + 20, 4);
    EXPECT_EQ(v, static_cast<uint32_t>(c.rowBytes * c.lines));
    memcpy(&v, bmp + 24, 4);
    // The bitmap header states resolution in pixels per metre: 300 / 0.0254 = 11811.02, cut to
    // 11811.
    EXPECT_EQ(v, 11811u);
    memcpy(&v, bmp + 28, 4);
    EXPECT_EQ(v, 11811u);
    uint16_t bits;
    memcpy(&bits, bmp + 14, 2);
    EXPECT_EQ(bits, c.bits);
    /* Row padding is zero. */
    for (int y = 0; y < c.lines; ++y)
      for (int x = packed; x < c.rowBytes; ++x) EXPECT_EQ(bmp[40 + palette + y * c.rowBytes + x], 0);
    EXPECT_TRUE(PillowReadsBack(bmp, size, raw, c.width, c.lines, c.pillowMode));
  }
}

TEST_F(Barcode, PaletteRoomFollowsBitsNotMode) {
  /* A colour mode record with 8 bits per pixel: the palette still has room. */
  std::vector<uint8_t> raw(64 * 9, 200);
  NIDATA ni = Page(64, 9, 8, 64);
  ni.InImage.ScanMode = OV_MODE_COLOR;
  uint64_t size = 0;
  uint8_t* bmp = BarcodeBuildBitmap(reinterpret_cast<const char*>(raw.data()), &ni, &size);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(size, 40u + 1024u + 64u * 9u);
  // Entry 77 of the palette starts with 77, as a gray ramp needs for pixel values to stand for
  // themselves.
  EXPECT_EQ(bmp[40 + 4 * 77], 77);
  // The caller owns the bitmap that BarcodeBuildBitmap returns.
  FreeMemoryInternal(bmp);
}

TEST_F(Barcode, WideRowsArePackedAndOtherDepthsGetZeroPixels) {
  /* BytesPerLine 16 for 10 gray pixels: rows of 12 bytes with the pixels only. */
  std::vector<uint8_t> raw(16 * 3);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i + 1);
  NIDATA ni = Page(10, 3, 8, 16);
  uint64_t size = 0;
  uint8_t* bmp = BarcodeBuildBitmap(reinterpret_cast<const char*>(raw.data()), &ni, &size);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(size, 40u + 1024u + 12u * 3u);
  const uint8_t* pix = bmp + 40 + 1024;
  // Bitmap rows run from the bottom up: page row 0 is found at byte 24, the last of the three. The
  // source steps by 16 bytes and the bitmap by 12, and columns 10 and 11 are zero padding, not the
  // source's bytes 10 and 11.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(pix[(2 - y) * 12 + x], x < 10 ? raw[y * 16 + x] : 0);
  FreeMemoryInternal(bmp);
  /* 32 bits: header only, zero pixels. */
  std::vector<uint8_t> raw32(4 * 5 * 2, 0xAB);
  // Rows of 5 * 4 = 20 bytes give 40 bytes of pixels and no palette. The source is filled with
  // 0xAB, so a single copied byte would show.
  NIDATA ni32 = Page(5, 2, 32, 20);
  bmp = BarcodeBuildBitmap(reinterpret_cast<const char*>(raw32.data()), &ni32, &size);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(size, 40u + 40u);
  for (int i = 40; i < 80; ++i) EXPECT_EQ(bmp[i], 0);
  FreeMemoryInternal(bmp);
}

TEST_F(Barcode, CornersGiveRecords) {
  Answer a;
  a.I32(2);
  // Corners run clockwise from the top left. With fractions dropped, either left corner gives x =
  // 10 and either top corner y = 20, so the box is 110 - 10 = 100 by 60 - 20 = 40, and the case
  // does not tell which of them was used.
  a.Result(64, "HELLO", {10.7f, 20.2f, 110.0f, 20.9f, 110.0f, 60.0f, 10.0f, 60.0f});
  // One point is enough for a record: it gives the position with zero width and height. An empty
  // text still comes back as a string and not as null.
  a.Result(13, "", {5.0f, 6.0f});
  TestBarcodeSetAnswer(a.bytes.data(), a.bytes.size());
  std::vector<uint8_t> raw(200 * 100, 255);
  NIDATA ni = Page(200, 100, 8, 200);
  BarcodeRequest req = Request(0, 0, -1, -1);
  int* result = nullptr;
  long status = 99;
  ASSERT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result[0], 2);
  const BarcodeResultItem r0 = ItemAt(result, 0), r1 = ItemAt(result, 1);
  EXPECT_EQ(r0.x, 10);
  EXPECT_EQ(r0.y, 20);
  EXPECT_EQ(r0.width, 100);
  EXPECT_EQ(r0.height, 40);
  EXPECT_EQ(r0.format, 64);
  EXPECT_STREQ(r0.pText, "HELLO");
  EXPECT_EQ(r1.x, 5);
  EXPECT_EQ(r1.y, 6);
  EXPECT_EQ(r1.width, 0);
  EXPECT_EQ(r1.height, 0);
  EXPECT_STREQ(r1.pText, "");
  FreeResult(result);
}

TEST_F(Barcode, AnswersOutsideTheBoundsGiveNoRecords) {
  struct Case {
    const char* name;
    int count, textLength, points;
  };
  const Case cases[] = {{"count above 1024", 1025, 1, 1},   {"negative count", -1, 1, 1},
                        {"text above 65536", 1, 65537, 1},  {"negative text", 1, -5, 1},
                        {"no points", 1, 3, 0},             {"65 points", 1, 3, 65}};
  std::vector<uint8_t> raw(50 * 20, 255);
  NIDATA ni = Page(50, 20, 8, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a;
    // The block is written by hand because Result derives its counts from real data and could not
    // state a false one.
    a.I32(c.count);
    a.I32(1);
    a.I32(c.textLength);
    // Text is added only for lengths 1 to 65536; a negative length would otherwise turn into a
    // huge size in resize.
    a.bytes.resize(a.bytes.size() + (c.textLength > 0 && c.textLength <= 65536 ? c.textLength : 0), 'A');
    a.I32(c.points);
    for (int i = 0; i < 2 * (c.points > 0 ? c.points : 0); ++i) a.F32(1.0f);
    TestBarcodeSetAnswer(a.bytes.data(), a.bytes.size());
    BarcodeRequest req = Request(0, 0, -1, -1);
    int* result = nullptr;
    long status = 99;
    EXPECT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
    EXPECT_EQ(status, 0);
    // An answer out of bounds is treated like a page without barcodes: no result, but no error
    // either.
    EXPECT_EQ(result, nullptr);
  }
  /* The largest text and point count still pass. */
  Answer a;
  a.I32(1);
  // 128 floats are 64 points, so both limits are inclusive. The length check below also shows that
  // a terminator was added, since the answer carries none.
  a.Result(1, std::string(65536, 'Z'), std::vector<float>(128, 2.0f));
  TestBarcodeSetAnswer(a.bytes.data(), a.bytes.size());
  BarcodeRequest req = Request(0, 0, -1, -1);
  int* result = nullptr;
  long status = 99;
  EXPECT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result[0], 1);
  EXPECT_EQ(strlen(ItemAt(result, 0).pText), 65536u);
  FreeResult(result);
}

/* A decoder whose block ends before its counts say gives no records: the
 * block's usable size bounds every read. */
TEST_F(Barcode, ShortAnswerBlocksGiveNoRecords) {
  std::vector<uint8_t> raw(50 * 20, 255);
  NIDATA ni = Page(50, 20, 8, 50);
  Answer one;
  one.I32(1);
  one.Result(4, "HELLO", {1.0f, 2.0f, 3.0f, 2.0f, 3.0f, 4.0f, 1.0f, 4.0f});
  Answer two;
  two.I32(2);
  two.Result(4, "HELLO", {1.0f, 2.0f});
  two.Result(5, std::string(300, 'T'), {1.0f, 2.0f});
  struct Case {
    const char* name;
    const Answer& answer;
    size_t cut;
  };
  // The cuts add up the fields in order. The first keeps count, format and length, "HELLO" and the
  // point count, 21 of 53 bytes, and loses all coordinates. The second ends 100 bytes into the
  // 300-byte text. The third ends at byte 29, exactly after the first result.
  const Case cases[] = {{"points missing", one, 4 + 8 + 5 + 4},
                        {"text cut", two, 4 + 8 + 5 + 4 + 8 + 8 + 100},
                        {"second result missing", two, 4 + 8 + 5 + 4 + 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBarcodeSetAnswer(c.answer.bytes.data(), c.answer.bytes.size());
    TestBarcodeCutAnswer(c.cut);
    BarcodeRequest req = Request(0, 0, -1, -1);
    int* result = nullptr;
    long status = 99;
    EXPECT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
    EXPECT_EQ(status, 0);
    // In the last two cases the first result is complete, yet it is not reported: an answer is
    // taken whole or not at all.
    EXPECT_EQ(result, nullptr);
    FreeResult(result);
  }
}

/* Every block shorter than the answer it starts is refused; the whole one
 * is read. */
TEST(BarcodeAnswer, EveryShortenedBlockIsRefused) {
  Answer a;
  a.I32(2);
  a.Result(4, "AB", {1.0f, 2.0f, 3.0f, 2.0f});
  a.Result(9, "XYZ", {5.0f, 6.0f});
  std::vector<BarcodeAnswerItem> items;
  // The whole block is 4 + 30 + 23 = 57 bytes. From 34 bytes on the first result could be read in
  // full, and items must still come back empty.
  for (size_t n = 0; n < a.bytes.size(); ++n) {
    EXPECT_FALSE(BarcodeParseAnswer(a.bytes.data(), n, &items)) << n;
    EXPECT_TRUE(items.empty());
  }
  ASSERT_TRUE(BarcodeParseAnswer(a.bytes.data(), a.bytes.size(), &items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].format, 9);
  EXPECT_EQ(items[1].text, "XYZ");
  EXPECT_EQ(items[1].points, (std::vector<float>{5.0f, 6.0f}));
  /* Bytes after the last result are not read. */
  a.bytes.resize(a.bytes.size() + 7, 0xEE);
  EXPECT_TRUE(BarcodeParseAnswer(a.bytes.data(), a.bytes.size(), &items));
}

TEST_F(Barcode, ResultBufferIsReused) {
  Answer a;
  a.I32(1);
  a.Result(3, "AB", {1.0f, 2.0f});
  TestBarcodeSetAnswer(a.bytes.data(), a.bytes.size());
  std::vector<uint8_t> raw(30 * 10, 255);
  NIDATA ni = Page(30, 10, 8, 30);
  BarcodeRequest req = Request(0, 0, -1, -1);
  // One record needs 4 + 28 = 32 bytes, so 256 are ample and the block must keep its address.
  int* result = static_cast<int*>(AllocateMemory(nullptr, 256, 0));
  int* const before = result;
  long status = 99;
  ASSERT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
  EXPECT_EQ(result, before);
  EXPECT_EQ(result[0], 1);
  FreeResult(result);
}

/* Every allocation refused in turn: the bitmap and the result block give
 * -4001 with status -1012 and no result; a refused text keeps the records
 * stored before it. Nothing stays allocated once the caller has released
 * what it got. */
TEST_F(Barcode, EveryRefusedAllocation) {
  Answer a;
  a.I32(2);
  a.Result(64, "HELLO", {10.0f, 20.0f});
  a.Result(13, "AB", {5.0f, 6.0f});
  TestBarcodeSetAnswer(a.bytes.data(), a.bytes.size());
  std::vector<uint8_t> raw(40 * 20, 255);
  NIDATA ni = Page(40, 20, 8, 40);
  BarcodeRequest req = Request(0, 0, -1, -1);
  const char* src = reinterpret_cast<const char*>(raw.data());
  int* result = nullptr;
  long status = 99;
  // With 0 nothing is refused and counting starts afresh; the second call returns how many
  // allocations the detection made, which gives the loop its range.
  BgFailAllocation(0);
  ASSERT_EQ(BarcodeDetection(src, &result, &ni, &req, &status), 0);
  const int total = BgFailAllocation(0);
  FreeResult(result);
  ASSERT_EQ(total, 4); /* bitmap, result block, two texts */
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    result = nullptr;
    status = 99;
    BgFailAllocation(n);
    EXPECT_EQ(BarcodeDetection(src, &result, &ni, &req, &status), -4001);
    EXPECT_EQ(status, -1012);
    if (n <= 2) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_NE(result, nullptr);
      // Refusing the first text (n = 3) leaves 0 records and refusing the second (n = 4) leaves 1.
      // The count must match the texts really stored, or FreeResult would release a pointer that
      // was not set.
      EXPECT_EQ(result[0], n - 3);
    }
    FreeResult(result);
    EXPECT_EQ(BgLiveAllocations(), 0);
  }
  // Ends the refusals, which would otherwise carry over into later tests.
  BgFailAllocation(0);
}

TEST_F(Barcode, RequestEdgesReachTheDecoder) {
  struct Case {
    int x, y, pixel, line;
    int32_t left, top, right, bottom;
  };
  // Right and bottom are the origin plus the extent, 10 + 100 = 110 and 20 + 40 = 60. With -1 they
  // are the page's own edge, 300 or 200, whatever the origin, and each direction is decided
  // separately.
  const Case cases[] = {{0, 0, -1, -1, 0, 0, 300, 200},
                        {10, 20, 100, 40, 10, 20, 110, 60},
                        {10, 20, -1, 50, 10, 20, 300, 70},
                        {10, 20, 50, -1, 10, 20, 60, 200}};
  std::vector<uint8_t> raw(300 * 200, 255);
  NIDATA ni = Page(300, 200, 8, 300);
  for (const Case& c : cases) {
    BarcodeRequest req = Request(c.x, c.y, c.pixel, c.line);
    int* result = nullptr;
    long status = 99;
    ASSERT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
    const int32_t* args = TestBarcodeArgs();
    EXPECT_EQ(args[0], 0);
    EXPECT_EQ(args[1], c.left);
    EXPECT_EQ(args[2], c.top);
    EXPECT_EQ(args[3], c.right);
    EXPECT_EQ(args[4], c.bottom);
    EXPECT_EQ(args[5], 7);
    EXPECT_EQ(args[6], 240);
    EXPECT_EQ(args[7], 20);
    EXPECT_EQ(args[8], 1); /* bitmap size pointer and the two empty texts */
  }
}

TEST_F(Barcode, ExportChecks) {
  std::vector<uint8_t> raw(300 * 3000, 255);
  NIDATA ni = Page(300, 3000, 8, 300);
  struct Case {
    const char* name;
    bool nullSrc, nullNi, nullReq;
    int pixel, line;
    long msg, status;
  };
  // The page's full size is allowed and one pixel more is not. Only -1 stands for the page's edge;
  // -2 is refused with the same codes as a width that is too large.
  const Case cases[] = {
      {"null page", true, false, false, -1, -1, -4007, -1018},
      {"null record", false, true, false, -1, -1, -4003, -1013},
      {"null request", false, false, true, -1, -1, -4003, -1013},
      {"line beyond the page", false, false, false, -1, 5000, -4003, -1007},
      {"width beyond the page", false, false, false, 301, -1, -4003, -1007},
      {"whole page", false, false, false, 300, 3000, 0, 0},
      {"negative width", false, false, false, -2, -1, -4003, -1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarcodeRequest req = Request(0, 0, c.pixel, c.line);
    int* result = nullptr;
    long status = 99;
    const long msg = BarcodeDetection(c.nullSrc ? nullptr : reinterpret_cast<const char*>(raw.data()), &result,
                                      c.nullNi ? nullptr : &ni, c.nullReq ? nullptr : &req, &status);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(result, nullptr);
  }
}

TEST(BarcodeDecoder, NoDecoderConfiguredFindsNothing) {
  ScratchDir dir;
  WriteTextFile(dir.file("Orvane.ini"), "[Orvane]\nDEBUGLEVEL=0\n");
  // The folder is set before the hooks are reset, so that a search for the decoder after the reset
  // meets this ini file, which names none.
  SetIniFolder(dir.path().c_str());
  BarcodeResetHooks();
  const int callsBefore = TestBarcodeCalls();
  std::vector<uint8_t> raw(40 * 10, 255);
  NIDATA ni = Page(40, 10, 8, 40);
  BarcodeRequest req = Request(0, 0, -1, -1);
  // A marker address that must come back untouched: without a decoder the caller's pointer is
  // neither cleared nor used. It must not be passed to FreeResult.
  int* result = reinterpret_cast<int*>(0x1234);
  long status = 99;
  EXPECT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(result, reinterpret_cast<int*>(0x1234));
  EXPECT_EQ(TestBarcodeCalls(), callsBefore);
  BarcodeResetHooks();
  SetIniFolder(nullptr);
}

TEST(BarcodeDecoder, ConfiguredDecoderIsOpened) {
  struct Case {
    const char* name;
    std::string value;
    bool opened;
  };
  // An absolute path and a bare file name are opened; the same name behind "./" is not. A decoder
  // that cannot be opened is no error: the call still returns 0 with status 0 and finds nothing.
  const Case cases[] = {{"absolute path", OvRunPath("OV_TESTBARCODE_FILE"), true},
                        {"bare name beside the library", OV_TESTBARCODE_NAME, true},
                        {"relative path with folders", std::string("./") + OV_TESTBARCODE_NAME, false},
                        {"missing library", "/nonexistent/libnone.so", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteTextFile(dir.file("Orvane.ini"), "[Orvane]\nBarcodeDecoder=" + c.value + "\n");
    SetIniFolder(dir.path().c_str());
    BarcodeResetHooks();
    TestBarcodeSetAnswer(nullptr, 0);
    const int callsBefore = TestBarcodeCalls();
    std::vector<uint8_t> raw(40 * 10, 255);
    NIDATA ni = Page(40, 10, 8, 40);
    BarcodeRequest req = Request(0, 0, -1, -1);
    int* result = nullptr;
    long status = 99;
    EXPECT_EQ(BarcodeDetection(reinterpret_cast<const char*>(raw.data()), &result, &ni, &req, &status), 0);
    EXPECT_EQ(status, 0);
    // The count rises only if the library opened through the ini file is the same loaded copy
    // whose functions this test calls directly.
    EXPECT_EQ(TestBarcodeCalls(), callsBefore + (c.opened ? 1 : 0));
    // Each case drops its decoder, so that the next one has to find its own and cannot pass with
    // the one before.
    BarcodeResetHooks();
    SetIniFolder(nullptr);
  }
}

}  // namespace
