/*
 * tiff_test.cpp - TIFF writer and reader, diagnostic dumps
 *
 * The files written here are read back with libtiff (an independent reader)
 * and checked with the tiffinfo and tiffcp tools; the reader is fed cut,
 * corrupted and foreign files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/memory.h"
#include "frame/tiff.h"
#include "support/frame_files.h"

namespace {

using ov_test::ReadFile;
using ov_test::TempDebugFolder;

// Assembles a little-endian value byte by byte, so the result does not depend on the host's byte
// order. The cast to uint8_t comes first because char may be signed: 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the OR. There is no bounds check, so callers assert the file size first.
uint32_t U32At(const std::string& f, size_t at) {
  return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 | uint32_t(uint8_t(f[at + 2])) << 16 |
         uint32_t(uint8_t(f[at + 3])) << 24;
}
uint16_t U16At(const std::string& f, size_t at) { return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); }

// Keeps the low byte of each generator output. The mt19937 sequence is fixed by the C++ standard,
// so a given seed yields the same bytes on each run and a failure can be repeated.
std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

/* Runs a command; its standard error and output together. */
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  // popen captures standard output only, so the redirection is what lets the callers see warnings
  // and errors in the returned text.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  // A longer output line arrives in pieces of up to 511 characters, and appending them joins it
  // again.
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  *status = pclose(p);
  // The status is the raw value from pclose, not an exit code; 0 means that the command ended
  // normally with exit code 0.
  return out;
}

/* Scanlines of a TIFF file as libtiff reads them. */
std::vector<uint8_t> ReadWithLibtiff(const std::string& path, uint32_t* w, uint32_t* h, uint16_t* bps,
                                     uint16_t* spp) {
  std::vector<uint8_t> pixels;
  // Passing null turns off libtiff's warning output for the whole process, not just for this
  // handle.
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  // An empty result means that the file did not open; the output parameters then keep the values
  // the caller gave them.
  if (!t) return pixels;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, h);
  // The Defaulted form fills in the TIFF default when the tag is absent, so both values are set
  // even for a file that leaves them out.
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  // This is the packed line length in bytes, rounded up: 37 one-bit pixels take 5. Rows therefore
  // sit in the result without the padding of the source image.
  const tmsize_t line = TIFFScanlineSize(t);
  pixels.resize(static_cast<size_t>(line) * *h);
  for (uint32_t r = 0; r < *h; ++r) TIFFReadScanline(t, pixels.data() + r * line, r, 0);
  TIFFClose(t);
  return pixels;
}

// Pins each byte of the header. The directory starts at 8 with a 2-byte entry count, then 11
// entries of 12 bytes end at 142. The next-directory offset fills 142 to 145, two 8-byte
// resolutions follow at 146 and 154, six bytes at 162 are kept for colour, and pixels start at
// 168.
TEST(TiffWriter, GrayLayoutIsTheFixedHeader) {
  TempDebugFolder folder;
  const auto img = Pattern(100 * 7, 1);
  const std::string path = folder.File("gray.tif");
  ASSERT_EQ(SaveTiff(img.data(), 100, 7, 100, 8, 1, 300, 200, path.c_str()), 0);
  const std::string f = ReadFile(path);
  ASSERT_EQ(f.size(), 168u + 700u);
  // The explicit length 4 keeps the trailing zero byte, which is the high half of the
  // little-endian number 42.
  EXPECT_EQ(f.substr(0, 4), std::string("II*\0", 4));
  EXPECT_EQ(U32At(f, 4), 8u);
  EXPECT_EQ(U16At(f, 8), 11u);
  // One directory entry: tag at +0, type at +2, count at +4, value or offset at +8. Type 3 is a
  // 16-bit value, 4 a 32-bit value and 5 a rational, whose value field holds a file offset such as
  // 146. TIFF requires the tags in ascending order.
  const struct {
    size_t at;
    uint16_t tag, type;
    uint32_t count, value;
  } entries[] = {{10, 254, 4, 1, 0},   {22, 256, 4, 1, 100},  {34, 257, 4, 1, 7},    {46, 258, 3, 1, 8},
                 {58, 259, 3, 1, 1},   {70, 262, 3, 1, 1},    {82, 273, 4, 1, 168},  {94, 277, 3, 1, 1},
                 {106, 279, 4, 1, 700}, {118, 282, 5, 1, 146}, {130, 283, 5, 1, 154}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.tag);
    EXPECT_EQ(U16At(f, e.at), e.tag);
    EXPECT_EQ(U16At(f, e.at + 2), e.type);
    EXPECT_EQ(U32At(f, e.at + 4), e.count);
    EXPECT_EQ(e.type == 3 ? U16At(f, e.at + 8) : U32At(f, e.at + 8), e.value);
    // A 16-bit value fills just the first half of the 4-byte value field, so the other half must
    // be zero.
    if (e.type == 3) {
      EXPECT_EQ(U16At(f, e.at + 10), 0u);
    }
  }
  // Offset 0 ends the chain of directories: the file holds one image.
  EXPECT_EQ(U32At(f, 142), 0u);
  // Rationals are a numerator followed by a denominator, so 300 is stored as 300/1.
  EXPECT_EQ(U32At(f, 146), 300u);
  EXPECT_EQ(U32At(f, 150), 1u);
  EXPECT_EQ(U32At(f, 154), 200u);
  EXPECT_EQ(U32At(f, 158), 1u);
  // Gray files leave the colour area zeroed rather than dropping it, which keeps the pixel offset
  // at 168 for both layouts.
  EXPECT_EQ(f.substr(162, 6), std::string(6, '\0'));
  EXPECT_EQ(0, memcmp(f.data() + 168, img.data(), img.size()));
}

TEST(TiffWriter, LineLengthsAndColourLayout) {
  TempDebugFolder folder;
  const auto img = Pattern(64 * 5, 2);
  // The last two fields are the expected results. A line too short for the width narrows the
  // image: 10 bytes at 24 bits hold 3 whole pixels, so width 5 becomes 3 with 9 bytes per line. A
  // longer line loses its padding: 16 one-bit pixels in 3 bytes are written as 2.
  struct Case {
    int width, bpl, bits, spp;
    uint32_t writtenWidth, lineBytes;
  };
  const Case cases[] = {{13, 2, 1, 1, 13, 2},  {13, 1, 1, 1, 8, 1},     {16, 3, 1, 1, 16, 2},
                        {10, 12, 8, 1, 10, 10}, {10, 8, 8, 1, 8, 8},    {5, 15, 24, 3, 5, 15},
                        {5, 16, 24, 3, 5, 15},  {5, 10, 24, 3, 3, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "/" << c.bpl << "/" << c.bits);
    const std::string path = folder.File("l.tif");
    ASSERT_EQ(SaveTiff(img.data(), c.width, 5, c.bpl, c.bits, c.spp, 200, 200, path.c_str()), 0);
    const std::string f = ReadFile(path);
    ASSERT_EQ(f.size(), 168u + 5u * c.lineBytes);
    EXPECT_EQ(U32At(f, 22 + 8), c.writtenWidth);
    EXPECT_EQ(U32At(f, 106 + 8), 5u * c.lineBytes);
    // The file advances by the packed line length and the source by its own, so a writer that
    // copied the padding would fail from the second row on.
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(0, memcmp(f.data() + 168 + r * c.lineBytes, img.data() + r * c.bpl, c.lineBytes));
    if (c.bits == 24) {
      // Three 16-bit values do not fit the 4-byte value field, so the bits-per-sample entry holds
      // count 3 and the offset 162, where 8, 8, 8 are stored.
      EXPECT_EQ(U32At(f, 46 + 4), 3u);
      EXPECT_EQ(U32At(f, 46 + 8), 162u);
      EXPECT_EQ(U16At(f, 162), 8u);
      EXPECT_EQ(U16At(f, 164), 8u);
      EXPECT_EQ(U16At(f, 166), 8u);
      // Photometric value 2 means RGB; the gray layout has 1 here.
      EXPECT_EQ(U16At(f, 70 + 8), 2u);
    }
  }
}

// Arguments must be refused before the file is opened, or an empty file would stay behind. In the
// last call the claimed size is far beyond the 64-byte buffer, so the refusal must also come
// before a pixel is read.
TEST(TiffWriter, BadArgumentsCreateNoFile) {
  TempDebugFolder folder;
  uint8_t img[64] = {};
  const std::string path = folder.File("bad.tif");
  // The expected codes separate two reasons: -4002 for a combination of bits and samples that is
  // not supported, -4003 for a null pointer or a size that is not positive.
  struct Case {
    const void* pixels;
    int w, h, bpl, bits, spp;
    long result;
  };
  const Case cases[] = {{img, 4, 4, 4, 32, 1, -4002},     {img, 4, 4, 4, 8, 4, -4002},  {img, 4, 4, 4, 16, 1, -4002},
                        {nullptr, 4, 4, 4, 8, 1, -4003}, {img, 0, 4, 4, 8, 1, -4003},  {img, 4, -1, 4, 8, 1, -4003},
                        {img, 4, 4, 0, 8, 1, -4003}};
  for (const Case& c : cases) {
    EXPECT_EQ(SaveTiff(c.pixels, c.w, c.h, c.bpl, c.bits, c.spp, 1, 1, path.c_str()), c.result);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
  }
  EXPECT_EQ(SaveTiffByMode(img, 4, 4, 4, 8, 200, path.c_str()), -4003);
  EXPECT_EQ(SaveTiffByMode2(img, 4, 4, 4, 16, 200, path.c_str()), -4003);
  EXPECT_EQ(SaveTiff(img, 4, 4, 4, 8, 1, 1, 1, nullptr), -4003);
  // A folder that does not exist: reported as success, nothing written.
  EXPECT_EQ(SaveTiff(img, 4, 4, 4, 8, 1, 1, 1, (folder.path + "/none/x.tif").c_str()), 0);
  // The strip size must fit its 32-bit field.
  EXPECT_EQ(SaveTiff(img, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 8, 1, 1, 1, path.c_str()), -4003);
}

TEST(TiffWriter, LibtiffToolsReadDumpsCleanlyAndPixelsMatch) {
  TempDebugFolder folder;
  // The image flag turns dumps on, and level 3 lies above the dump level 2 used below.
  nDebugLevel = OV_DEBUG_IMAGES | 3;
  // The line lengths 6 and 40 are longer than the 5 and 33 bytes the pixels need, so the tools
  // also see whether padding was removed; 63 is an exact fit for 21 colour pixels.
  struct Case {
    int mode, width, bpl;
    uint16_t bps, spp;
  };
  const Case cases[] = {{1, 37, 6, 1, 1}, {2, 33, 40, 8, 1}, {4, 21, 63, 8, 3}};
  const int height = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto img = Pattern(static_cast<size_t>(c.bpl) * height, 3 + c.mode);
    const std::string name = "dump" + std::to_string(c.mode) + ".tif";
    DebugSaveImage(2, img.data(), c.width, height, c.bpl, c.mode, 300, 150, name.c_str());
    const std::string path = folder.File(name);
    int status = 0;
    std::string out = RunCommand("tiffinfo " + path, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_NE(out.find("Image Width: " + std::to_string(c.width)), std::string::npos) << out;
    EXPECT_NE(out.find("Resolution: 300, 150"), std::string::npos) << out;
    const std::string copy = folder.File("copy" + std::to_string(c.mode) + ".tif");
    // tiffcp decodes the dump and writes it anew without compression, so matching pixels in the
    // copy show that a second program understood the strip layout.
    out = RunCommand("tiffcp -c none " + path + " " + copy, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(out.empty()) << out;
    for (const std::string& file : {path, copy}) {
      uint32_t w = 0, h = 0;
      uint16_t bps = 0, spp = 0;
      const auto got = ReadWithLibtiff(file, &w, &h, &bps, &spp);
      EXPECT_EQ(w, static_cast<uint32_t>(c.width));
      EXPECT_EQ(h, static_cast<uint32_t>(height));
      EXPECT_EQ(bps, c.bps);
      EXPECT_EQ(spp, c.spp);
      const size_t line = (static_cast<size_t>(c.width) * c.bps * c.spp + 7) / 8;
      ASSERT_EQ(got.size(), line * height);
      for (int r = 0; r < height; ++r) {
        // Whole bytes equal; the pad bits of a last 1-bit byte are carried as they are.
        EXPECT_EQ(0, memcmp(got.data() + r * line, img.data() + r * c.bpl, line)) << "line " << r;
      }
    }
  }
}

TEST(TiffDumps, GateByBit30AndLowLevel) {
  TempDebugFolder folder;
  uint8_t img[16] = {1, 2, 3};
  // A dump is written when the image flag is set and the low 16 bits of the debug level reach
  // those of the dump level. In the masked case 0x20002 exceeds 0x10002 as a whole, but 2 against
  // 2 passes. Modes 8 and 16 write nothing even when the gate is open.
  struct Case {
    uint32_t debugLevel, dumpLevel;
    int mode;
    bool written;
  };
  const Case cases[] = {{OV_DEBUG_IMAGES | 2, 2, 2, true},      {OV_DEBUG_IMAGES | 3, 2, 2, true},
                        {OV_DEBUG_IMAGES | 1, 2, 2, false},     {2, 2, 2, false},
                        {0x0FFFFFFF, 1, 2, false},              {OV_DEBUG_IMAGES, 0, 2, true},
                        {OV_DEBUG_IMAGES | 0x10002, 0x20002, 2, true},  // only the low 16 bits compare
                        {OV_DEBUG_IMAGES | 5, 1, 8, false},     {OV_DEBUG_IMAGES | 5, 1, 16, false},
                        {OV_DEBUG_IMAGES | 5, 1, 1, true},      {OV_DEBUG_IMAGES | 5, 1, 4, true}};
  int i = 0;
  for (const Case& c : cases) {
    char name[32];
    // Each case gets its own name, so a file left by an earlier case cannot pass for a written
    // one.
    snprintf(name, sizeof name, "g%d.tif", i++);
    nDebugLevel = c.debugLevel;
    DebugSaveImage(c.dumpLevel, img, 4, 1, 16, c.mode, 200, 200, name);
    struct stat st;
    EXPECT_EQ(stat(folder.File(name).c_str(), &st) == 0, c.written) << name;
  }
  // The gate is open again, so what stops the next dumps is their arguments and not the level.
  nDebugLevel = OV_DEBUG_IMAGES | 5;
  DebugSaveImage(1, img, 4, 1, 16, 2, 200, 200, "");
  DebugSaveImage(1, nullptr, 4, 1, 16, 2, 200, 200, "null.tif");
  DebugSaveImage(1, img, 0, 1, 16, 2, 200, 200, "zero.tif");
  struct stat st;
  EXPECT_NE(stat(folder.File("null.tif").c_str(), &st), 0);
  EXPECT_NE(stat(folder.File("zero.tif").c_str(), &st), 0);
  // A folder given with its trailing "/" gets no second one.
  snprintf(DebugPath, sizeof DebugPath, "%s/", folder.path.c_str());
  DebugSaveImage(1, img, 4, 1, 16, 2, 200, 200, "slash.tif");
  EXPECT_EQ(stat(folder.File("slash.tif").c_str(), &st), 0);
  // An over-long path is dropped.
  DebugSaveImage(1, img, 4, 1, 16, 2, 200, 200, std::string(700, 'a').c_str());
}

TEST(TiffDumps, LinePointerImageEqualsTheBlockImage) {
  TempDebugFolder folder;
  nDebugLevel = OV_DEBUG_IMAGES | 1;
  const auto img = Pattern(12 * 6, 9);
  std::vector<const unsigned char*> lines;
  // The pointers run from the last row to the first, so an implementation that took the first
  // pointer as one solid block would read the wrong rows.
  for (int r = 5; r >= 0; --r) lines.push_back(img.data() + r * 12);
  DebugSaveImage2D(1, lines.data(), 10, 6, 12, 2, 200, 200, "lines.tif");
  std::vector<uint8_t> flipped;
  for (int r = 5; r >= 0; --r) flipped.insert(flipped.end(), img.begin() + r * 12, img.begin() + r * 12 + 12);
  DebugSaveImage(1, flipped.data(), 10, 6, 12, 2, 200, 200, "block.tif");
  const std::string a = ReadFile(folder.File("lines.tif")), b = ReadFile(folder.File("block.tif"));
  // Six rows of 10 pixels: the 2 padding bytes of each 12-byte line are not written.
  EXPECT_EQ(a.size(), 168u + 60u);
  EXPECT_EQ(a, b);
  nDebugLevel = 1;
  DebugSaveImage2D(1, lines.data(), 10, 6, 12, 2, 200, 200, "off.tif");
  struct stat st;
  EXPECT_NE(stat(folder.File("off.tif").c_str(), &st), 0);
}

TEST(TiffDumps, DataDumpsAndLinks) {
  TempDebugFolder folder;
  // The space after D8 also ends the hex escape, which would otherwise take in further hex digits.
  // The text has 13 characters and the dump asks for 12, so the missing last letter shows that the
  // given length decides.
  const char bytes[] = "\xFF\xD8 jpeg bytes";
  nDebugLevel = OV_DEBUG_IMAGES | 4;
  // A dump level equal to the debug level still writes.
  DebugSaveData(4, bytes, 12, "a.jpg");
  EXPECT_EQ(ReadFile(folder.File("a.jpg")), std::string(bytes, 12));
  DebugSaveData(5, bytes, 12, "b.jpg");  // level above the debug level
  DebugSaveData(1, bytes, 0, "c.jpg");
  DebugSaveData(1, nullptr, 5, "d.jpg");
  nDebugLevel = 4;
  DebugSaveData(1, bytes, 12, "e.jpg");  // dumps off
  struct stat st;
  for (const char* n : {"b.jpg", "c.jpg", "d.jpg", "e.jpg"}) EXPECT_NE(stat(folder.File(n).c_str(), &st), 0) << n;
  nDebugLevel = OV_DEBUG_IMAGES | 4;
  DebugSaveData(1, bytes, 12, std::string(260, 'x').c_str());  // path over 255 characters

  // Dumps never write through a link planted in the debug folder.
  const std::string victim = ov_test::Touch(folder.File("victim"), "keep");
  // One link for each kind of dump, raw data and TIFF; both point at the same file, whose content
  // is checked once at the end.
  ASSERT_EQ(symlink(victim.c_str(), folder.File("l.jpg").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), folder.File("l.tif").c_str()), 0);
  DebugSaveData(1, bytes, 12, "l.jpg");
  uint8_t img[4] = {};
  DebugSaveImage(1, img, 4, 1, 4, 2, 200, 200, "l.tif");
  EXPECT_EQ(ReadFile(victim), "keep");
}

/* ---- reader ---- */

TEST(TiffReader, ReadsWhatTheWriterWrote) {
  TempDebugFolder folder;
  struct Case {
    int bits, spp, width, bpl, mode;
  };
  // Each line length is the exact minimum for its width, for example 3 bytes for 19 one-bit
  // pixels, so the loaded buffer can be compared with the source as one block.
  const Case cases[] = {{1, 1, 19, 3, 1}, {8, 1, 7, 7, 2}, {24, 3, 5, 15, 4}};
  for (const Case& c : cases) {
    const auto img = Pattern(static_cast<size_t>(c.bpl) * 4, 11);
    const std::string path = folder.File("r.tif");
    ASSERT_EQ(SaveTiff(img.data(), c.width, 4, c.bpl, c.bits, c.spp, 300, 600, path.c_str()), 0);
    NIDATA ni{};
    unsigned char* buf = nullptr;
    ASSERT_EQ(LoadTiff2(path.c_str(), &ni, &buf), 0);
    // The unary plus hands EXPECT_EQ a temporary value instead of a reference to the structure's
    // field.
    EXPECT_EQ(+ni.InImage.Pixel, static_cast<uint32_t>(c.width));
    EXPECT_EQ(+ni.InImage.Line, 4u);
    EXPECT_EQ(+ni.InImage.BitsPerPixel, c.bits);
    EXPECT_EQ(+ni.InImage.SamplesPerPixel, c.spp);
    EXPECT_EQ(+ni.InImage.ScanMode, c.mode);
    EXPECT_EQ(+ni.InImage.BytesPerLine, static_cast<uint32_t>(c.bpl));
    // Different horizontal and vertical resolutions reveal a swap of the two.
    EXPECT_EQ(+ni.InImage.XRes, 300);
    EXPECT_EQ(+ni.InImage.YRes, 600);
    EXPECT_EQ(0, memcmp(buf, img.data(), img.size()));
    // After a successful load the caller owns the buffer and releases it with FreeMemory.
    FreeMemory(buf);
  }
}

TEST(TiffReader, ReadsMultiStripAndBigEndianFilesFromLibtiff) {
  TempDebugFolder folder;
  const auto img = Pattern(23 * 3 * 17, 12);
  ASSERT_EQ(SaveTiff(img.data(), 23, 17, 69, 24, 3, 200, 200, folder.File("src.tif").c_str()), 0);
  int status = 0;
  // -r sets the rows per strip and -B writes big-endian. With 17 rows, -r 3 gives six strips and
  // -r 5 gives four, each ending in a short strip of 2 rows that the reader must join correctly.
  for (const char* options : {"-r 3", "-r 1 -B", "-r 5 -B"}) {
    const std::string out = folder.File("conv.tif");
    RunCommand(std::string("tiffcp -c none ") + options + " " + folder.File("src.tif") + " " + out, &status);
    ASSERT_EQ(status, 0);
    NIDATA ni{};
    unsigned char* buf = nullptr;
    ASSERT_EQ(LoadTiff(out.c_str(), &ni, &buf), 0) << options;
    EXPECT_EQ(+ni.InImage.Pixel, 23u);
    EXPECT_EQ(+ni.InImage.Line, 17u);
    EXPECT_EQ(+ni.InImage.BitsPerPixel, 24);
    EXPECT_EQ(0, memcmp(buf, img.data(), img.size())) << options;
    FreeMemory(buf);
  }
  // Compressed strips are refused, said in the log, never on the
  // application's standard output.
  RunCommand("tiffcp -c lzw " + folder.File("src.tif") + " " + folder.File("lzw.tif"), &status);
  NIDATA ni{};
  unsigned char* buf = nullptr;
  // Logging has to be on for the refusal to reach the log file that is searched below.
  nDebugLevel = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadTiff(folder.File("lzw.tif").c_str(), &ni, &buf), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  nDebugLevel = 0;
  EXPECT_EQ(buf, nullptr);
  EXPECT_NE(ReadFile(folder.File("DebugLog.Log")).find("Not support compression format.\n"), std::string::npos);
}

TEST(TiffReader, CutAndCorruptFilesAreRefused) {
  TempDebugFolder folder;
  const auto img = Pattern(8 * 8, 13);
  ASSERT_EQ(SaveTiff(img.data(), 8, 8, 8, 8, 1, 200, 200, folder.File("ok.tif").c_str()), 0);
  const std::string good = ReadFile(folder.File("ok.tif"));
  NIDATA ni{};
  unsigned char* buf = nullptr;
  // Every cut of the file short of its full length.
  for (size_t n = 0; n < good.size(); ++n) {
    ov_test::Touch(folder.File("cut.tif"), good.substr(0, n));
    ASSERT_EQ(LoadTiff(folder.File("cut.tif").c_str(), &ni, &buf), -1) << n;
  }
  // Overwrites the low bytes of a value in little-endian order on a fresh copy of the good file,
  // so changes do not add up. Value 43 with width 2 at offset 2 gives the bytes 2B 00.
  auto patched = [&](size_t at, uint32_t value, int width) {
    std::string f = good;
    for (int k = 0; k < width; ++k) f[at + k] = static_cast<char>(value >> (8 * k));
    ov_test::Touch(folder.File("p.tif"), f);
    return LoadTiff(folder.File("p.tif").c_str(), &ni, &buf);
  };
  // Offsets are an entry's start plus a field: +2 type, +4 count, +8 value. Strip offset 170, for
  // instance, puts the end of the 64 data bytes at 234, past the 232-byte file.
  struct Case {
    size_t at;
    uint32_t value;
    int width;
  };
  const Case cases[] = {
      {0, 0x4D49, 2},            // mixed byte-order mark
      {2, 43, 2},                // not 42
      {4, 0xFFFFFFF0u, 4},       // directory beyond the end
      {8, 0xFFFF, 2},            // more entries than the file holds
      {22 + 8, 0x40000000, 4},   // width far beyond the data
      {34 + 8, 0xFFFFFFFFu, 4},  // height far beyond the data
      {22 + 8, 0, 4},            // zero width
      {82 + 8, 0xFFFFFF00u, 4},  // strip beyond the end
      {82 + 8, 170, 4},          // strip running past the end
      {82 + 4, 0x7FFFFFFF, 4},   // absurd strip count
      {58 + 8, 5, 2},            // LZW
      {58 + 8, 32773, 2},        // PackBits
      {58 + 8, 7, 2},            // JPEG
      {46 + 4, 20, 4},           // bits-per-sample count beyond any pixel
      {46 + 2, 5, 2},            // bits per sample as a rational
      {118 + 8, 0xFFFFFFF8u, 4}, // resolution beyond the end
  };
  for (const Case& c : cases) EXPECT_EQ(patched(c.at, c.value, c.width), -1) << c.at << "=" << c.value;
  // One buffer pointer served all the calls above, so this shows that no refused load left an
  // allocation in it.
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(LoadTiff(folder.File("missing.tif").c_str(), &ni, &buf), -1);
  EXPECT_EQ(LoadTiff(folder.path.c_str(), &ni, &buf), -1);  // a folder
  EXPECT_EQ(LoadTiff(nullptr, &ni, &buf), -1);
  EXPECT_EQ(LoadTiff(folder.File("ok.tif").c_str(), nullptr, &buf), -1);
  EXPECT_EQ(LoadTiff(folder.File("ok.tif").c_str(), &ni, nullptr), -1);
  ASSERT_EQ(symlink(folder.File("ok.tif").c_str(), folder.File("link.tif").c_str()), 0);
  EXPECT_EQ(LoadTiff(folder.File("link.tif").c_str(), &ni, &buf), -1);
  // A zero resolution denominator reads as 0.
  EXPECT_EQ(patched(150, 0, 4), 0);
  // Offset 150 is the denominator of the horizontal resolution; the load succeeds and the division
  // by zero is avoided.
  EXPECT_EQ(+ni.InImage.XRes, 0);
  FreeMemory(buf);
}

TEST(TiffReader, RandomCorruptionNeverReadsOutOfBounds) {
  TempDebugFolder folder;
  const auto img = Pattern(9 * 3 * 5, 14);
  ASSERT_EQ(SaveTiff(img.data(), 9, 5, 27, 24, 3, 200, 200, folder.File("ok.tif").c_str()), 0);
  const std::string good = ReadFile(folder.File("ok.tif"));
  // The fixed seed makes the 400 damaged files the same on each run.
  std::mt19937 rng(77);
  for (int i = 0; i < 400; ++i) {
    std::string f = good;
    // Damage stays within the first 168 bytes, the header and directory, since changed pixel bytes
    // would not alter how the file is parsed.
    for (int k = 0; k < 3; ++k) f[rng() % 168] = static_cast<char>(rng());
    ov_test::Touch(folder.File("x.tif"), f);
    NIDATA ni{};
    unsigned char* buf = nullptr;
    // Either outcome is allowed, because some damage leaves a readable file. What must hold is
    // that an accepted image claims no more bytes than the file has.
    if (LoadTiff(folder.File("x.tif").c_str(), &ni, &buf) == 0) {
      EXPECT_NE(buf, nullptr);
      // Widening to 64 bits before multiplying keeps a huge line length and row count from
      // wrapping to a small product that would pass.
      EXPECT_LE(uint64_t{ni.InImage.BytesPerLine} * ni.InImage.Line, f.size());
      FreeMemory(buf);
    }
  }
}

}  // namespace
