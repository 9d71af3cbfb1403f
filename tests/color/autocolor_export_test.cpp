// AutoColorDetection through liborvane.so on generated pages: a red stamp
// and a colour photograph are colour; a black-and-white page with scanner
// colour noise on tinted paper is not, and comes back gray, 1-bit or G4.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "orvane.h"

#include "color/autocolor_pages.h"

namespace {

using autocolor_test::Blank;
using autocolor_test::Page;
using autocolor_test::Record;

/* Tinted paper with black text and mild colour noise, optionally a red
 * stamp or a colour photograph. */
Page Document(int kind, unsigned seed) {
  Page p = Blank(600, 400);
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, 2.5);
  auto clamp = [](double v) { return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      double r = 238, g = 234, b = 218;
      if (y % 30 > 8 && y % 30 < 20 && (x / 4) % 3 != 2 && x > 40 && x < 560) r = g = b = 30;
      if (kind == 1 && (x - 450) * (x - 450) + (y - 300) * (y - 300) < 50 * 50 &&
          (x - 450) * (x - 450) + (y - 300) * (y - 300) > 40 * 40)
        r = 200, g = 40, b = 50;
      if (kind == 2 && x > 300 && x < 500 && y > 150 && y < 300)
        r = 60 + (x - 300), g = 80 + (y - 150), b = 200 - (x - 300) / 2;
      p.Set(x, y, clamp(r + n(rng)), clamp(g + n(rng)), clamp(b + n(rng)));
    }
  return p;
}

TEST(AutoColorDetection, DecidesAndDelivers) {
  for (int kind : {1, 2}) {
    const Page p = Document(kind, 3 + kind);
    NIDATA ni = Record(p, 2);
    ni.OutImage.ACThreshold = 37;
    std::vector<uint8_t> out(p.rgb.size(), 0);
    char* des = reinterpret_cast<char*>(out.data());
    long status = 0;
    EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(p.rgb.data()), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_COLOR) << kind;
    EXPECT_EQ(out, p.rgb);  // a colour page comes back as it is
    // The decision alone.
    EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(p.rgb.data()), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_COLOR);
  }
  const Page mono = Document(0, 9);
  for (uint16_t outMode : {2, 3, 1}) {
    NIDATA ni = Record(mono, outMode);
    ni.OutImage.ACThreshold = 37;
    std::vector<uint8_t> out(mono.rgb.size(), 7);
    char* des = reinterpret_cast<char*>(out.data());
    long status = 0;
    EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(mono.rgb.data()), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, outMode & 2 ? 0 : SS_NOTCOLOR) << outMode;
    if (outMode & 2) {
      EXPECT_GE(out[5], 200);  // paper
    } else {
      EXPECT_EQ(out[0] >> 7, 1);  // paper white
      EXPECT_EQ(uint64_t{ni.OutImage.ImageWidth}, 600u);
    }
  }
  // G4 output: coded exactly once, the coded block reaches the caller.
  NIDATA ni = Record(mono, 1);
  ni.OutImage.ACThreshold = 37;
  ni.OutImage.BW.Compression = 2;
  char* des = static_cast<char*>(std::malloc(mono.rgb.size()));
  char* before = des;
  long status = 0;
  EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(mono.rgb.data()), &des, &ni, nullptr, &status), 0);
  EXPECT_NE(des, before);
  const uint32_t size = (uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                        (uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8) | ni.OutImage.BW.G4SizeLowByte;
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, 600u * 400 / 8);
  FreeMemory(des);
  // Refusals.
  EXPECT_EQ(AutoColorDetection(nullptr, &des, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
  EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
  EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(mono.rgb.data()), &des, nullptr, nullptr, &status),
            ERR_BADVALUE);
  EXPECT_EQ(status, SS_ILLEGALDATA);
  NIDATA gray = Record(mono, 1);
  gray.InImage.ScanMode = 2;
  EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(mono.rgb.data()), &des, &gray, nullptr, &status),
            ERR_BADVALUE);
  EXPECT_EQ(status, SS_COLORONLY);
  NIDATA thin = Record(mono, 1);
  thin.InImage.BytesPerLine = 100;
  EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(mono.rgb.data()), &des, &thin, nullptr, &status),
            ERR_BADVALUE);
  EXPECT_EQ(status, SS_ILLEGALDATA);
}

/* A colour page on padded lines whose last line ends with its pixels, right
 * before a page the process may not read: the copy a colour page gets reads
 * the page and nothing past it, and the caller's padding bytes of the last
 * output line stay as they were. */
TEST(AutoColorDetection, ColourCopyStopsAtThePagesLastPixel) {
  for (uint32_t pad : {0u, 8u, 301u}) {
    const Page p = Document(1, 4);
    NIDATA ni = Record(p, 2);
    ni.OutImage.ACThreshold = 37;
    const uint64_t row = 3ull * p.w, bpl = row + pad;
    ni.InImage.BytesPerLine = static_cast<uint32_t>(bpl);
    const uint64_t extent = (p.h - 1ull) * bpl + row;
    const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t span = (extent + pageSize - 1) / pageSize * pageSize;
    void* map = mmap(nullptr, span + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* guard = static_cast<uint8_t*>(map) + span;
    ASSERT_EQ(mprotect(guard, pageSize, PROT_NONE), 0);
    uint8_t* src = guard - extent;
    for (int y = 0; y < p.h; ++y) {
      memcpy(src + y * bpl, &p.rgb[y * row], row);
      if (y + 1 < p.h) memset(src + y * bpl + row, 0x5A, pad);
    }
    std::vector<uint8_t> out(p.h * bpl, 7);
    char* des = reinterpret_cast<char*>(out.data());
    long status = 0;
    EXPECT_EQ(AutoColorDetection(reinterpret_cast<const char*>(src), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_COLOR);
    EXPECT_EQ(0, memcmp(out.data(), src, extent)) << pad;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + extent, out.end()), std::vector<uint8_t>(pad, 7)) << pad;
    munmap(map, span + pageSize);
  }
}

}  // namespace
