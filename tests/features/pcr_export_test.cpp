// The PatchCode export: its refusals, a sheet drawn through it and read
// back through it, a window inside a larger buffer, and a blank page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orvane.h"

namespace {

// The PatchCode entry point is driven in both directions. A type code from -1025 down to -1034
// with a destination pointer draws a sheet, while a null or zero type with a source buffer reads
// one and leaves the code found in the status. Describe clears the descriptor first, so the window
// offsets x and y stay 0 unless a test sets them afterwards. Drawn sheets come back in memory that
// the tests release with FreeMemory.
void Describe(NIDATA& ni, int mode, int bits, int w, int h, int bpl, int res) {
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = uint8_t(mode);
  ni.InImage.BitsPerPixel = uint8_t(bits);
  ni.InImage.Pixel = uint32_t(w);
  ni.InImage.Line = uint32_t(h);
  ni.InImage.BytesPerLine = uint32_t(bpl);
  ni.InImage.XRes = ni.InImage.YRes = uint16_t(res);
}

TEST(PatchCodeExport, Refusals) {
  long st = 1;
  long type = -1025;
  char* des = nullptr;
  EXPECT_EQ(PatchCode(nullptr, &des, nullptr, &type, &st), -4003);
  EXPECT_EQ(st, -1013);
  NIDATA ni;
  Describe(ni, 2, 8, 700, 700, 700, 200);
  EXPECT_EQ(PatchCode(nullptr, nullptr, &ni, &type, &st), -4007);  // creator without pDes
  EXPECT_EQ(st, -1018);
  type = 0;
  EXPECT_EQ(PatchCode(nullptr, &des, &ni, &type, &st), -4007);  // reader without pSrc
  EXPECT_EQ(st, -1018);
  EXPECT_EQ(PatchCode(nullptr, &des, &ni, nullptr, &st), -4007);
  EXPECT_EQ(st, -1018);
}

TEST(PatchCodeExport, DrawThenRead) {
  for (int mode : {1, 2, 4, 8, 16}) {
    const int bits = mode == 1 ? 1 : (mode == 2 ? 8 : (mode == 4 ? 24 : 32));
    for (long type = -1034; type <= -1025; ++type) {
      NIDATA ni;
      // Drawing is given 0 bytes per line. Reading below needs the real row size, such as (1 * 760
      // + 7) / 8 = 95 for one bit.
      Describe(ni, mode, bits, 760, 720, 0, 200);
      char* des = nullptr;
      long st = 1, t = type;
      ASSERT_EQ(PatchCode(nullptr, &des, &ni, &t, &st), 0);
      ASSERT_EQ(st, 0);
      ASSERT_NE(des, nullptr);
      EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), 760u);
      EXPECT_EQ(uint32_t(ni.OutImage.ImageHeight), 720u);
      EXPECT_EQ(int(ni.OutImage.OutMode), mode);
      const int bpl = (bits * 760 + 7) / 8;
      if (bits == 1) EXPECT_EQ(int(ni.OutImage.BW.BytesPerLine), bpl);
      NIDATA rd;
      Describe(rd, mode, bits, 760, 720, bpl, 200);
      st = 1;
      EXPECT_EQ(PatchCode(des, nullptr, &rd, nullptr, &st), 0);
      EXPECT_EQ(st, type) << mode;
      FreeMemory(des);
    }
  }
}

TEST(PatchCodeExport, TooSmallAndBlank) {
  NIDATA ni;
  // One pixel under the 690 that a sheet needs at 200 dpi. The refusal shows in the status and the
  // null pointer, while the return value stays 0.
  Describe(ni, 2, 8, 689, 720, 0, 200);
  char* des = nullptr;
  long st = 1, t = -1025;
  EXPECT_EQ(PatchCode(nullptr, &des, &ni, &t, &st), 0);
  EXPECT_EQ(st, -1024);
  EXPECT_EQ(des, nullptr);
  // A blank page and a page too small to probe: -1024, Msg 0.
  std::vector<char> page(1700 * 600, char(255));
  Describe(ni, 2, 8, 1700, 600, 1700, 200);
  st = 1;
  t = 0;
  EXPECT_EQ(PatchCode(page.data(), nullptr, &ni, &t, &st), 0);
  EXPECT_EQ(st, -1024);
  // Reading needs 441 columns at 200 dpi, so 440 is one short. The row size stays 1700 because the
  // buffer is unchanged.
  Describe(ni, 2, 8, 440, 600, 1700, 200);
  EXPECT_EQ(PatchCode(page.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, -1024);
}

TEST(PatchCodeExport, WindowInsideLargerBuffer) {
  NIDATA ni;
  Describe(ni, 2, 8, 720, 720, 0, 200);
  char* des = nullptr;
  long st = 1, t = -1031;
  ASSERT_EQ(PatchCode(nullptr, &des, &ni, &t, &st), 0);
  const int W = 900, H = 800, ox = 100, oy = 50;
  std::vector<char> big(size_t(W) * H, char(255));
  for (int y = 0; y < 720; ++y) memcpy(&big[size_t(y + oy) * W + ox], des + size_t(y) * 720, 720);
  FreeMemory(des);
  // BytesPerLine is now that of the large buffer while Pixel and Line keep the window's size, so
  // rows are stepped by 900 bytes.
  Describe(ni, 2, 8, 720, 720, W, 200);
  ni.InImage.x = ox;
  ni.InImage.y = oy;
  EXPECT_EQ(PatchCode(big.data(), nullptr, &ni, nullptr, &st), 0);
  EXPECT_EQ(st, -1031);
}

}  // namespace
