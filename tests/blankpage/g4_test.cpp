/*
 * g4_test.cpp - G4 coder and one-strip G4 TIFF wrapper
 *
 *   Code vectors        exact bit strings of small pages
 *   Code tables         every run length through libtiff's decoder
 *   Against libtiff     identical code where row 0 leaves no choice, round
 *                       trips and code size for generated pages
 *   Output contract     size bytes, ownership of *pDes, bad input, memory
 *                       failures, outputs too large for the size field
 *   Log lines           entry, size and warning lines in the debug log
 *   WriteG4Tiff         header layout and argument checks
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "blankpage/g4encode.h"
#include "blankpage/g4tiff.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "support/g4_libtiff.h"
#include "support/g4_pages.h"

namespace {

constexpr const char* kEofb = "000000000001000000000001";

std::string BitString(const uint8_t* p, size_t nbits) {
  std::string s;
  for (size_t i = 0; i < nbits; ++i) s += (p[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  return s;
}

struct G4Result {
  int32_t r = 0;
  uint32_t size = 0;          /* from the record's three size bytes */
  std::vector<uint8_t> out;   /* the block *pDes holds on success */
};

uint32_t RecordSize(const NIDATA& ni) {
  return (uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16) | (uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8) |
         ni.OutImage.BW.G4SizeLowByte;
}

/* Runs the coder the way the exports do: the page sits in *pDes, and the width
 * and height are read from the packed record. */
G4Result Code(const BWPage& p, uint8_t compression, uint32_t xres = 300, uint32_t yres = 300) {
  NIDATA ni{};
  ni.OutImage.BW.Compression = compression;
  ni.OutImage.ImageWidth = p.w;
  ni.OutImage.ImageHeight = p.h;
  char* block = static_cast<char*>(AllocateMemory(nullptr, p.bits.size(), 0));
  memcpy(block, p.bits.data(), p.bits.size());
  auto* rec = reinterpret_cast<uint8_t*>(&ni);
  G4Result res;
  res.r = SaveBWToG4Tiff(block, reinterpret_cast<const uint32_t*>(rec + offsetof(NIDATA, OutImage.ImageWidth)),
                         reinterpret_cast<const uint32_t*>(rec + offsetof(NIDATA, OutImage.ImageHeight)), p.bpl, xres,
                         yres, &ni, &block);
  res.size = RecordSize(ni);
  if (res.r == 0) res.out.assign(block, block + res.size);
  FreeMemoryInternal(block);
  return res;
}

/* ---- Code vectors ---- */

struct Vector {
  const char* name;
  uint32_t w, h;
  std::vector<std::pair<uint32_t, uint32_t>> black; /* pixels (x, y) */
  bool allBlack;
  std::string bits;                                  /* the code before the end-of-facsimile block */
};

std::string Rep(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

class G4Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(G4Vectors, CodesExactly) {
  const Vector& v = GetParam();
  BWPage p(v.w, v.h);
  if (v.allBlack) p.FillRect(0, 0, v.w, v.h, true);
  for (auto [x, y] : v.black) p.Set(x, y, true);
  const std::string want = v.bits + kEofb;
  const size_t n = (want.size() + 7) / 8;

  const G4Result raw = Code(p, 2);
  ASSERT_EQ(raw.r, 0);
  ASSERT_EQ(raw.size, n);
  EXPECT_EQ(BitString(raw.out.data(), want.size()), want);
  EXPECT_EQ(BitString(raw.out.data(), n * 8).substr(want.size()), std::string(n * 8 - want.size(), '0'));

  const G4Result tif = Code(p, 1);
  ASSERT_EQ(tif.r, 0);
  ASSERT_EQ(tif.size, n + 168);
  EXPECT_EQ(0, memcmp(tif.out.data() + 168, raw.out.data(), n));
}

const std::string W0 = "00110101", B0 = "0000110111", H = "001", EXT2560 = "000000011111";

INSTANTIATE_TEST_SUITE_P(
    Table, G4Vectors,
    ::testing::Values(
        Vector{"WhitePage64x16", 64, 16, {}, false, Rep("1", 16)},
        Vector{"EightPixelRow", 8, 1, {{2, 0}, {6, 0}}, false, "0010111010" "0011000010" "1"},
        Vector{"OnePixelWhite", 1, 1, {}, false, "1"},
        Vector{"OnePixelBlack", 1, 1, {}, true, H + W0 + "010"},
        Vector{"OnePixelColumn", 1, 3, {{0, 1}}, false, "1" "010" "1" "011"},
        Vector{"BlackRow0", 20, 1, {}, true, H + W0 + "00001101000"},
        Vector{"WhiteRun64", 65, 1, {{64, 0}}, false, H + "11011" + W0 + "010"},
        Vector{"BlackRun64", 64, 1, {}, true, H + W0 + "0000001111" + B0},
        Vector{"WhiteRun2560", 2561, 1, {{2560, 0}}, false, H + EXT2560 + W0 + "010"},
        Vector{"WhiteRun2624", 2625, 1, {{2624, 0}}, false, H + EXT2560 + "11011" + W0 + "010"},
        Vector{"WhiteRun5120", 5121, 1, {{5120, 0}}, false, H + EXT2560 + EXT2560 + W0 + "010"},
        Vector{"BlackRun2624", 2624, 1, {}, true, H + W0 + EXT2560 + "0000001111" + B0},
        Vector{"Row0EndsInTwoBlack", 10, 1, {{8, 0}, {9, 0}}, false, H + "10011" + "11"},
        Vector{"Row0EndsInOneBlackNotVL", 12, 1, {{9, 0}}, false, H + "10100" + "010" + "1"},
        Vector{"Row0EndsWhiteAfterBlack", 4, 1, {{1, 0}}, false, H + "000111" + "010" + "1"},
        /* row 1 starts black like row 0: V0, V0, V0 */
        Vector{"LaterRowStartsBlack", 3, 2, {{0, 0}, {0, 1}}, false, H + W0 + "010" + "1" + "111"},
        /* row 1: black pixel 5 under a black pixel 1: pass, then horizontal */
        Vector{"PassMode", 16, 2, {{1, 0}, {5, 1}}, false,
               H + "000111" + "010" + "1" + "0001" + H + "1000" + "010" + "1"}),
    [](const ::testing::TestParamInfo<Vector>& i) { return std::string(i.param.name); });

/* ---- Code tables and agreement with libtiff ---- */

void ExpectDecodesTo(const std::vector<uint8_t>& file, const BWPage& p) {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rows;
  ASSERT_TRUE(LibtiffDecodeStrip(file.data(), file.size(), &w, &h, &rows));
  ASSERT_EQ(w, p.w);
  ASSERT_EQ(h, p.h);
  const std::vector<uint8_t> want = InvertedRows(p);
  ASSERT_EQ(rows.size(), want.size());
  for (uint32_t y = 0; y < p.h; ++y) {
    const size_t rb = (p.w + 7) / 8;
    if (memcmp(rows.data() + y * rb, want.data() + y * rb, rb) != 0) {
      /* the padding bits of the last byte are don't-care */
      for (uint32_t x = 0; x < p.w; ++x)
        ASSERT_EQ((rows[y * rb + x / 8] >> (7 - x % 8)) & 1, (want[y * rb + x / 8] >> (7 - x % 8)) & 1)
            << "pixel " << x << " row " << y;
    }
  }
}

/* One row holding white 1, black 1, white 2, black 2, ... up to runs of 2700:
 * every terminating, make-up and extended code of both colours, in horizontal
 * mode, then a black row start (white run 0) and runs beyond 5120. */
TEST(G4Tables, EveryRunLengthDecodesWithLibtiff) {
  constexpr uint32_t kMax = 2700;
  uint32_t w = 0;
  for (uint32_t r = 1; r <= kMax; ++r) w += 2 * r;
  BWPage p(w, 3);
  uint32_t x = 0;
  for (uint32_t r = 1; r <= kMax; ++r) {
    x += r;
    p.FillRect(x, 0, x + r, 1, true);
    x += r;
  }
  /* row 1: black from pixel 0, then long runs of both colours */
  p.FillRect(0, 1, 7000, 2, true);
  p.FillRect(15000, 1, 15000 + 5184, 2, true);
  /* row 2: white 0..8000, then black to the end */
  p.FillRect(8000, 2, w, 3, true);
  const G4Result tif = Code(p, 1);
  ASSERT_EQ(tif.r, 0);
  ExpectDecodesTo(tif.out, p);
  /* row 0 ends with a long black run, so libtiff has no other choice there */
  const G4Result raw = Code(p, 2);
  EXPECT_EQ(raw.out, LibtiffEncodeG4(InvertedRows(p), p.w, p.h));
}

/* A white row 0 leaves the coder no freedom, and T.6 fixes every later row:
 * the code must then be libtiff's, byte for byte. */
TEST(G4AgainstLibtiff, IdenticalCodeWhenRow0IsWhite) {
  struct Case {
    const char* name;
    BWPage page;
  };
  std::vector<Case> cases;
  cases.push_back({"text 300dpi", MakeTextPage(1240, 600, 300, 7)});
  cases.push_back({"text odd width", MakeTextPage(997, 301, 200, 8, 140)});
  cases.push_back({"noise 50%", MakeNoisePage(333, 120, 50, 9)});
  cases.push_back({"noise 10%", MakeNoisePage(1001, 90, 10, 10)});
  cases.push_back({"checker", MakeCheckerPage(203, 64, 1)});
  cases.push_back({"checker 3", MakeCheckerPage(64, 64, 3)});
  cases.push_back({"lines", MakeLinesPage(515, 200)});
  cases.push_back({"narrow", MakeNoisePage(3, 40, 50, 11)});
  cases.push_back({"narrow wide rows", MakeNoisePage(5, 40, 50, 12, 7)});
  cases.push_back({"black", MakeBlackPage(77, 9)});
  for (Case& c : cases) {
    c.page.FillRect(0, 0, c.page.w, 1, false);
    const G4Result raw = Code(c.page, 2);
    ASSERT_EQ(raw.r, 0) << c.name;
    EXPECT_EQ(raw.out, LibtiffEncodeG4(InvertedRows(c.page), c.page.w, c.page.h)) << c.name;
  }
}

/* Both forms decode to the source page, and the code is as compact as
 * libtiff's (row 0 may cost a few bits more: it never uses VL1-VL3). */
TEST(G4AgainstLibtiff, RoundTripAndSize) {
  struct Case {
    const char* name;
    BWPage page;
  };
  std::vector<Case> cases;
  cases.push_back({"text", MakeTextPage(1700, 1100, 200, 21)});
  cases.push_back({"text wide rows", MakeTextPage(1203, 700, 300, 22, 160)});
  cases.push_back({"halftone", MakeNoisePage(640, 480, 40, 23)});
  cases.push_back({"halftone odd", MakeNoisePage(613, 211, 55, 24)});
  cases.push_back({"white", MakeWhitePage(1000, 700)});
  cases.push_back({"black", MakeBlackPage(999, 701)});
  cases.push_back({"checker", MakeCheckerPage(300, 300, 1)});
  cases.push_back({"lines", MakeLinesPage(1001, 333)});
  cases.push_back({"one column", MakeNoisePage(1, 300, 50, 25)});
  cases.push_back({"one row", MakeNoisePage(4000, 1, 30, 26)});
  cases.push_back({"tiny", MakeNoisePage(7, 5, 50, 27)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const G4Result tif = Code(c.page, 1, 200, 100);
    ASSERT_EQ(tif.r, 0);
    ExpectDecodesTo(tif.out, c.page);

    const G4Result raw = Code(c.page, 2);
    ASSERT_EQ(raw.r, 0);
    std::vector<uint8_t> wrapped(raw.size + 168);
    ASSERT_EQ(WriteG4Tiff(raw.out.data(), c.page.w, c.page.h, c.page.bpl, 1, 1, 300, 300, wrapped.data(), raw.size), 0);
    ExpectDecodesTo(wrapped, c.page);
    EXPECT_EQ(0, memcmp(tif.out.data() + 168, raw.out.data(), raw.size));

    const size_t ref = LibtiffEncodeG4(InvertedRows(c.page), c.page.w, c.page.h).size();
    if (ref >= 1000) {
      EXPECT_LE(raw.size, ref + ref / 100);
      EXPECT_GE(raw.size + raw.size / 100, ref);
    } else {
      EXPECT_LE(raw.size, ref + 2);
    }
  }
}

TEST(G4AgainstLibtiff, TiffHeaderFields) {
  const BWPage p = MakeTextPage(850, 1100, 100, 31);
  const G4Result tif = Code(p, 1, 100, 150);
  ASSERT_EQ(tif.r, 0);
  MemTiff m;
  m.data = tif.out;
  QuietLibtiff();
  TIFF* t = m.Open("r");
  ASSERT_NE(t, nullptr);
  uint16_t comp = 0, photo = 9, bits = 0, spp = 0;
  float xr = 0, yr = 0;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
  EXPECT_EQ(comp, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(photo, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(spp, 1);
  EXPECT_EQ(xr, 100.0f);
  EXPECT_EQ(yr, 150.0f);
  EXPECT_EQ(TIFFNumberOfStrips(t), 1u);
  TIFFClose(t);
}

/* ---- Output contract ---- */

TEST(G4Contract, ReplacesCallerBlockAndWritesSize) {
  const BWPage p = MakeWhitePage(64, 16);
  NIDATA ni{};
  ni.OutImage.BW.Compression = 1;
  char* block = static_cast<char*>(AllocateMemory(nullptr, p.bits.size(), 0));
  memcpy(block, p.bits.data(), p.bits.size());
  const uint32_t w = p.w, h = p.h;
  ASSERT_EQ(SaveBWToG4Tiff(block, &w, &h, p.bpl, 300, 300, &ni, &block), 0);
  EXPECT_EQ(RecordSize(ni), 173u);
  EXPECT_GE(malloc_usable_size(block), 173u);
  FreeMemoryInternal(block);  /* the old page was released by the coder; ASan sees a double free otherwise */

  /* a separate source: *pDes null on entry is simply filled */
  char* out = nullptr;
  ASSERT_EQ(SaveBWToG4Tiff(p.data(), &w, &h, p.bpl, 300, 300, &ni, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RecordSize(ni), 173u);
  FreeMemoryInternal(out);
}

struct Bad {
  const char* name;
  uint32_t w, h, bpl;
  uint8_t compression;
  int32_t want;
};

class G4BadInput : public ::testing::TestWithParam<Bad> {};

TEST_P(G4BadInput, RefusedWithoutTouchingAnything) {
  const Bad& b = GetParam();
  std::vector<uint8_t> page(64, 0x5A);
  NIDATA ni{};
  memset(&ni, 0xA5, sizeof ni);
  ni.OutImage.BW.Compression = b.compression;
  const NIDATA before = ni;
  char* des = reinterpret_cast<char*>(page.data());
  EXPECT_EQ(SaveBWToG4Tiff(des, &b.w, &b.h, b.bpl, 300, 300, &ni, &des), b.want);
  EXPECT_EQ(des, reinterpret_cast<char*>(page.data()));
  EXPECT_EQ(0, memcmp(&ni, &before, sizeof ni));
  EXPECT_EQ(page, std::vector<uint8_t>(64, 0x5A));
}

INSTANTIATE_TEST_SUITE_P(
    Table, G4BadInput,
    ::testing::Values(Bad{"Compression0", 8, 8, 1, 0, ERR_NOTSUPPORT}, Bad{"Compression3", 8, 8, 1, 3, ERR_NOTSUPPORT},
                      Bad{"Compression255", 8, 8, 1, 255, ERR_NOTSUPPORT},
                      Bad{"WidthZero", 0, 8, 1, 2, ERR_BADVALUE}, Bad{"HeightZero", 8, 0, 1, 1, ERR_BADVALUE},
                      Bad{"LineTooShort", 9, 8, 1, 2, ERR_BADVALUE}, Bad{"LineZero", 1, 1, 0, 2, ERR_BADVALUE},
                      Bad{"HugeWidth", 0xFFFFFFF0u, 1, 0x20000000u, 2, ERR_BADVALUE},
                      Bad{"HugeHeight", 8, 0x80000000u, 1, 2, ERR_BADVALUE},
                      Bad{"HugeLine", 8, 1, 0x80000000u, 2, ERR_BADVALUE}),
    [](const ::testing::TestParamInfo<Bad>& i) { return std::string(i.param.name); });

TEST(G4Contract, NullPointersAreRefused) {
  std::vector<uint8_t> page(8, 0xFF);
  NIDATA ni{};
  ni.OutImage.BW.Compression = 2;
  const uint32_t w = 8, h = 8;
  char* des = nullptr;
  const char* src = reinterpret_cast<const char*>(page.data());
  EXPECT_EQ(SaveBWToG4Tiff(nullptr, &w, &h, 1, 300, 300, &ni, &des), ERR_BADVALUE);
  EXPECT_EQ(SaveBWToG4Tiff(src, nullptr, &h, 1, 300, 300, &ni, &des), ERR_BADVALUE);
  EXPECT_EQ(SaveBWToG4Tiff(src, &w, nullptr, 1, 300, 300, &ni, &des), ERR_BADVALUE);
  EXPECT_EQ(SaveBWToG4Tiff(src, &w, &h, 1, 300, 300, nullptr, &des), ERR_BADVALUE);
  EXPECT_EQ(SaveBWToG4Tiff(src, &w, &h, 1, 300, 300, &ni, nullptr), ERR_BADVALUE);
  EXPECT_EQ(des, nullptr);
  EXPECT_EQ(RecordSize(ni), 0u);
}

/* Allocation hooks that fail the k-th request; blocks stay malloc blocks, so
 * the library's own free releases them. */
int g_allocCalls = 0;
int g_failAt = 0;
void* FailingAlloc(size_t n) { return ++g_allocCalls == g_failAt ? nullptr : malloc(n); }
void* FailingRealloc(void* p, size_t n) { return ++g_allocCalls == g_failAt ? nullptr : realloc(p, n); }
size_t Usable(void* p) { return malloc_usable_size(p); }

struct HookGuard {
  HookGuard() { SetAllocFunctions(FailingAlloc, free, FailingRealloc, Usable); }
  ~HookGuard() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
};

TEST(G4Contract, CompressionRefusedBeforeAnyAllocation) {
  HookGuard hooks;
  const BWPage p = MakeTextPage(200, 100, 100);
  for (uint8_t comp : {0, 3}) {
    NIDATA ni{};
    ni.OutImage.BW.Compression = comp;
    char* des = const_cast<char*>(p.data());
    g_allocCalls = 0;
    g_failAt = 0;
    EXPECT_EQ(SaveBWToG4Tiff(p.data(), &p.w, &p.h, p.bpl, 300, 300, &ni, &des), ERR_NOTSUPPORT);
    EXPECT_EQ(g_allocCalls, 0);
    EXPECT_EQ(des, p.data());
  }
}

/* Each allocation in turn fails: -4001, and the page, *pDes and the record
 * are as they were (ASan reports any leak). Growth of the code block is
 * among them: a noise page outgrows the first estimate. */
TEST(G4Contract, EveryAllocationFailureLeavesStateUntouched) {
  HookGuard hooks;
  const BWPage p = MakeNoisePage(256, 256, 50, 41);
  for (uint8_t comp : {1, 2}) {
    int calls = 0;
    for (int k = 1;; ++k) {
      NIDATA ni{};
      ni.OutImage.BW.Compression = comp;
      ni.OutImage.BW.G4SizeHighByte = 0x11;
      ni.OutImage.BW.G4SizeMedianByte = 0x22;
      ni.OutImage.BW.G4SizeLowByte = 0x33;
      char* block = static_cast<char*>(malloc(p.bits.size()));
      memcpy(block, p.bits.data(), p.bits.size());
      char* const original = block;
      g_allocCalls = 0;
      g_failAt = k;
      const int32_t r = SaveBWToG4Tiff(block, &p.w, &p.h, p.bpl, 300, 300, &ni, &block);
      g_failAt = 0;
      if (r == 0) {
        free(block);
        calls = k - 1;
        break;
      }
      ASSERT_EQ(r, ERR_LOWMEMORY) << "failing allocation " << k;
      EXPECT_EQ(block, original);
      EXPECT_EQ(0, memcmp(block, p.bits.data(), p.bits.size()));
      EXPECT_EQ(RecordSize(ni), 0x112233u);
      free(block);
      ASSERT_LT(k, 100);
    }
    EXPECT_GE(calls, 4) << "transitions, code, its growth and the output";
  }
}

/* Codes of 16 MiB or more do not fit the record's 24-bit size: refused, with
 * nothing touched, rather than reported truncated. A pixel checkerboard
 * costs three bits a pixel (VL1 for every changing element). */
/* The debug log in a folder of its own, for the length of one test. */
class DebugLog {
 public:
  explicit DebugLog(uint32_t level) : savedLevel_(nDebugLevel), savedPath_(DebugPath) {
    char dir[] = "/tmp/g4logXXXXXX";
    dir_ = mkdtemp(dir);
    snprintf(DebugPath, sizeof DebugPath, "%s", dir_.c_str());
    nDebugLevel = level;
  }
  ~DebugLog() {
    nDebugLevel = savedLevel_;
    snprintf(DebugPath, sizeof DebugPath, "%s", savedPath_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  std::string Text() const {
    std::ifstream f(Path("DebugLog.Log"));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

 private:
  uint32_t savedLevel_;
  std::string savedPath_;
  std::string dir_;
};

TEST(G4Contract, OutputTooLargeForSizeField) {
  const BWPage p = MakeCheckerPage(6700, 6800, 1);
  NIDATA ni{};
  ni.OutImage.BW.Compression = 2;
  char* block = static_cast<char*>(AllocateMemory(nullptr, p.bits.size(), 0));
  memcpy(block, p.bits.data(), p.bits.size());
  char* const original = block;
  DebugLog log(1);
  EXPECT_EQ(SaveBWToG4Tiff(block, &p.w, &p.h, p.bpl, 300, 300, &ni, &block), ERR_LOWMEMORY);
  EXPECT_EQ(block, original);
  EXPECT_EQ(RecordSize(ni), 0u);
  EXPECT_NE(log.Text().find("Warning!!"), std::string::npos) << log.Text();
  FreeMemoryInternal(block);
}

/* The entry lines show byte 128 of the page only when the page has one; a
 * page of 8 bytes in a block of exactly 8 bytes shows -1 (ASan would report
 * the read otherwise). */
TEST(G4Logging, EntrySizeAndCodeLines) {
  struct Case {
    uint32_t w, h;
    const char* byte128;
    uint32_t size; /* white page: h bits of V0 and the end-of-facsimile block, behind the header */
  };
  const Case cases[] = {{8, 8, "SrcBWRawData[128]=-1", 172}, {64, 32, "SrcBWRawData[128]=255", 175}};
  for (const Case& c : cases) {
    BWPage p(c.w, c.h);
    const size_t n = p.bits.size();
    char* block = static_cast<char*>(AllocateMemory(nullptr, n, 0));
    memcpy(block, p.bits.data(), n);
    NIDATA ni{};
    ni.OutImage.BW.Compression = 1;
    DebugLog log(9);
    ASSERT_EQ(SaveBWToG4Tiff(block, &p.w, &p.h, p.bpl, 300, 300, &ni, &block), 0);
    FreeMemoryInternal(block);
    const std::string text = log.Text();
    for (const std::string& want :
         {std::string("      ->[BPstatistics:"), std::string("] SaveBWToG4Tiff in"), std::string(c.byte128),
          std::string("      w=") + std::to_string(c.w), std::string(",BytesPerLine=") + std::to_string(p.bpl),
          "G4Size=" + std::to_string(c.size), "G4SizeWitheHeader=" + std::to_string(c.size),
          "a1=-1,a2=-1,b1=-1,b2=-1,g4Code=" + std::to_string(c.h + 24)})
      EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
}

/* The coder's memory follows the page and its code, not w x h ints: a
 * 300-dpi A4 text page needs less than the packed page itself. */
TEST(G4Contract, MemoryStaysBelowThePageSize) {
  const BWPage p = MakeTextPage(2480, 3508, 300, 51);
  const uint32_t saved = nDebugLevel;
  nDebugLevel = OV_DEBUG_MEMORY;
  MemoryUsage_Clear();
  const G4Result r = Code(p, 2);
  const uint32_t peak = MemoryUsage_GetMaximum();
  nDebugLevel = saved;
  MemoryUsage_Clear();
  ASSERT_EQ(r.r, 0);
  /* the page copy made by Code() counts too */
  EXPECT_LT(peak, p.bits.size() + p.bits.size() / 2) << "peak " << peak << " page " << p.bits.size();
}

/* With image dumps on, the page and its code are dumped as TIFF files. */
TEST(G4Logging, ImageDumps) {
  const BWPage p = MakeNoisePage(50, 20, 30, 61);
  DebugLog log(OV_DEBUG_IMAGES | 1);
  const G4Result raw = Code(p, 2, 150, 150);
  ASSERT_EQ(raw.r, 0);
  QuietLibtiff();
  for (const char* name : {"BP_BinaryImg.tif", "BP_BinaryImg2.tif", "BP_pGrayG4.tif", "BP_pBWG4.tif"})
    EXPECT_TRUE(std::filesystem::exists(log.Path(name))) << name;

  TIFF* t = TIFFOpen(log.Path("BP_BinaryImg.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> line(50);
  for (uint32_t y = 0; y < p.h; ++y) {
    ASSERT_EQ(TIFFReadScanline(t, line.data(), y), 1);
    for (uint32_t x = 0; x < p.w; ++x) ASSERT_EQ(line[x], p.Get(x, y) ? 0 : 255) << x << "," << y;
  }
  TIFFClose(t);

  t = TIFFOpen(log.Path("BP_pBWG4.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(t)));
  ASSERT_GT(TIFFReadEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  TIFFClose(t);
  /* the dump shows as much of the code as fits a w x h 1-bit image */
  ASSERT_EQ(strip.size(), 7u * 20u);
  ASSERT_GT(raw.out.size(), strip.size());
  EXPECT_EQ(0, memcmp(strip.data(), raw.out.data(), strip.size()));
}

/* ---- WriteG4Tiff ---- */

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

TEST(WriteG4Tiff, HeaderOfAnA4Page) {
  std::vector<uint8_t> code(50000);
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> out(50168, 0xEE);
  ASSERT_EQ(WriteG4Tiff(code.data(), 2480, 3508, 310, 1, 1, 300, 200, out.data(), 50000), 0);
  const uint8_t head[8] = {0x49, 0x49, 0x2A, 0, 8, 0, 0, 0};
  EXPECT_EQ(0, memcmp(out.data(), head, 8));
  EXPECT_EQ(Get16(out, 8), 11);
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const Entry want[11] = {{254, 4, 1, 0},   {256, 4, 1, 2480}, {257, 4, 1, 3508}, {258, 3, 1, 1},
                          {259, 3, 1, 4},   {262, 3, 1, 0},    {273, 4, 1, 168},  {277, 3, 1, 1},
                          {279, 4, 1, 50000}, {282, 5, 1, 146}, {283, 5, 1, 154}};
  for (int k = 0; k < 11; ++k) {
    const size_t e = 10 + 12 * k;
    EXPECT_EQ(Get16(out, e), want[k].tag) << k;
    EXPECT_EQ(Get16(out, e + 2), want[k].type) << k;
    EXPECT_EQ(Get32(out, e + 4), want[k].count) << k;
    EXPECT_EQ(Get32(out, e + 8), want[k].value) << k;
  }
  EXPECT_EQ(Get32(out, 142), 0u);
  EXPECT_EQ(Get32(out, 146), 300u);
  EXPECT_EQ(Get32(out, 150), 1u);
  EXPECT_EQ(Get32(out, 154), 200u);
  EXPECT_EQ(Get32(out, 158), 1u);
  for (size_t i = 162; i < 168; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(0, memcmp(out.data() + 168, code.data(), code.size()));
}

TEST(WriteG4Tiff, ShortLinesAndColour) {
  const uint8_t code[4] = {1, 2, 3, 4};
  std::vector<uint8_t> out(172);
  ASSERT_EQ(WriteG4Tiff(code, 2480, 10, 300, 1, 1, 300, 300, out.data(), 4), 0);
  EXPECT_EQ(Get32(out, 22 + 8), 2400u);

  ASSERT_EQ(WriteG4Tiff(code, 100, 10, 300, 24, 3, 300, 300, out.data(), 4), 0);
  EXPECT_EQ(Get32(out, 22 + 8), 100u);
  EXPECT_EQ(Get16(out, 46 + 2), 3);
  EXPECT_EQ(Get32(out, 46 + 4), 3u);
  EXPECT_EQ(Get32(out, 46 + 8), 162u);
  EXPECT_EQ(Get16(out, 70 + 8), 2);
  EXPECT_EQ(Get16(out, 162), 8);
  EXPECT_EQ(Get16(out, 164), 8);
  EXPECT_EQ(Get16(out, 166), 8);

  /* empty code: a 168-byte file image */
  std::vector<uint8_t> empty(168);
  ASSERT_EQ(WriteG4Tiff(code, 8, 8, 1, 1, 1, 300, 300, empty.data(), 0), 0);
  EXPECT_EQ(Get32(empty, 106 + 8), 0u);
}

TEST(WriteG4Tiff, BadArgumentsWriteNothing) {
  const uint8_t code[4] = {1, 2, 3, 4};
  struct Case {
    const uint8_t* code;
    int32_t w, h, bpl, bits, spp;
    bool out;
    int32_t want;
  };
  const Case cases[] = {
      {code, 8, 8, 1, 16, 1, true, ERR_NOTSUPPORT}, {code, 8, 8, 1, 1, 2, true, ERR_NOTSUPPORT},
      {code, 8, 0, 1, 1, 1, true, ERR_BADVALUE},    {code, 0, 8, 1, 1, 1, true, ERR_BADVALUE},
      {code, 8, 8, 0, 1, 1, true, ERR_BADVALUE},    {code, -8, 8, 1, 1, 1, true, ERR_BADVALUE},
      {nullptr, 8, 8, 1, 1, 1, true, ERR_BADVALUE}, {code, 8, 8, 1, 1, 1, false, ERR_BADVALUE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(172, 0xEE);
    EXPECT_EQ(WriteG4Tiff(c.code, c.w, c.h, c.bpl, c.bits, c.spp, 300, 300, c.out ? out.data() : nullptr, 4), c.want);
    EXPECT_EQ(out, std::vector<uint8_t>(172, 0xEE));
  }
}

}  // namespace
