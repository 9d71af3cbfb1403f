/*
 * sourceread_test.cpp - the extent a record gives the caller's page and the
 * part of it an export reads
 */
#include "api/sourceread.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

NIINIMAGE Image(uint8_t mode, uint8_t bits, uint32_t pixel, uint32_t line, uint16_t x, uint16_t y,
                uint32_t bytesPerLine) {
  NIINIMAGE in;
  memset(&in, 0, sizeof in);
  in.ScanMode = mode;
  in.BitsPerPixel = bits;
  in.Pixel = pixel;
  in.Line = line;
  in.x = x;
  in.y = y;
  in.BytesPerLine = bytesPerLine;
  return in;
}

TEST(SourceRead, ModePixelBits) {
  const struct {
    uint8_t mode;
    int bits;
  } cases[] = {{1, 1}, {2, 8}, {4, 24}, {8, 32}, {16, 32}, {0x84, 24}, {0x82, 8}, {0, 0}, {3, 0}, {32, 0}};
  for (const auto& c : cases) EXPECT_EQ(ModePixelBits(c.mode), c.bits) << int(c.mode);
}

/* y + Line lines of the larger of BytesPerLine and the row, and at least the
 * window's end when a short line holds less than x + Pixel pixels. */
TEST(SourceRead, BufferTheRecordDescribes) {
  const struct {
    NIINIMAGE in;
    uint64_t bytes;
  } cases[] = {
      {Image(2, 8, 10, 4, 0, 0, 0), 40},       /* packed lines */
      {Image(2, 8, 10, 4, 2, 1, 12), 60},      /* padded lines, a window */
      {Image(2, 8, 10, 2, 3, 0, 5), 23},       /* short lines: the window ends past the second */
      {Image(1, 1, 13, 3, 0, 0, 0), 6},        /* 2 bytes a line */
      {Image(1, 1, 13, 3, 5, 0, 0), 7},        /* 18 pixels in the last line */
      {Image(4, 24, 4, 66, 0, 0, 12), 792},
      {Image(2, 8, 0, 5, 0, 0, 10), 0},        /* no pixels */
      {Image(2, 8, 5, 0, 0, 3, 10), 0},        /* no lines */
      {Image(8, 32, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFF, 0), UINT64_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SourceBufferBytes(c.in, c.in.BitsPerPixel), c.bytes)
        << c.in.Pixel << " x " << c.in.Line << " at " << c.in.x << ", " << c.in.y << " bpl " << c.in.BytesPerLine;
}

TEST(SourceRead, WhatAnExportReads) {
  const SourceRead byBits{};
  const SourceRead rows{PixelBy::kBits, false, false, 0};
  const SourceRead packedByMode{PixelBy::kMode, false, true, 0};
  const SourceRead rowsAt24{PixelBy::kMode, false, false, 24};
  /* rows packed at BitsPerPixel by the export, read packed at the mode's pixel */
  const SourceRead packedCopy{.by = PixelBy::kMode, .window = false, .packed = true, .packedCopy = true};
  /* whole bytes a pixel, lines and window by BitsPerPixel */
  const SourceRead wholeBytes{.linesByBits = true, .wholeBytes = true};
  /* the mode's pixels in lines and a window of BitsPerPixel */
  const SourceRead modeInBitsLines{.by = PixelBy::kMode, .linesByBits = true};
  const struct {
    NIINIMAGE in;
    SourceRead how;
    uint64_t reads;
    bool fits;
  } cases[] = {
      {Image(2, 8, 10, 4, 2, 1, 12), byBits, 60, true},
      {Image(2, 8, 10, 4, 2, 1, 12), rows, 46, true},
      /* a 1 x 1 page of one byte read as 4-byte pixels */
      {Image(8, 1, 1, 1, 0, 0, 0), SourceRead{PixelBy::kMode, false, false, 0}, 4, false},
      /* BitsPerPixel unset: the page is taken at the size read */
      {Image(8, 0, 1, 1, 0, 0, 0), SourceRead{PixelBy::kMode, false, false, 0}, 4, true},
      /* packed rows of 4-byte pixels over 3-byte ones */
      {Image(16, 24, 4, 66, 0, 0, 12), packedByMode, 1056, false},
      /* 3-byte pixels over 4-byte ones stay inside */
      {Image(4, 32, 10, 3, 0, 0, 0), packedByMode, 90, true},
      /* every colour mode read as 3-byte pixels */
      {Image(8, 24, 10, 3, 0, 0, 0), rowsAt24, 90, true},
      {Image(4, 8, 1, 1, 0, 0, 0), rowsAt24, 3, false},
      /* a larger pixel where the lines hold the read */
      {Image(4, 8, 10, 2, 0, 5, 100), rowsAt24, 130, true},
      {Image(4, 8, 10, 2, 0, 0, 29), rowsAt24, 60, false},
      /* a packed copy holds the rows at the bits, whatever the lines hold */
      {Image(4, 8, 10, 3, 0, 0, 40), packedCopy, 90, false},
      {Image(2, 24, 10, 3, 0, 0, 0), packedCopy, 30, true},
      {Image(0, 8, 10, 3, 0, 0, 0), packedCopy, 0, true}, /* a mode that names no pixel reads nothing */
      /* one byte a pixel of 1-bit rows: lines of 68 hold 64 pixels, packed ones do not */
      {Image(2, 1, 64, 2, 0, 0, 68), wholeBytes, 132, true},
      {Image(2, 1, 64, 2, 0, 0, 0), wholeBytes, 72, false},
      /* ... nor a window 35 pixels in, whose first byte is rounded up */
      {Image(2, 1, 64, 1, 35, 0, 13), wholeBytes, 69, false},
      {Image(8, 20, 64, 2, 0, 0, 260), wholeBytes, 452, true},
      /* 4-byte pixels from a window of 3-byte ones at the lines' distance */
      {Image(8, 24, 10, 3, 2, 1, 40), modeInBitsLines, 166, false},
      {Image(8, 24, 10, 3, 2, 1, 46), modeInBitsLines, 184, true},
      /* sizes past 64 bits are refused */
      {Image(8, 32, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFF, 0), byBits, UINT64_MAX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.in.ScanMode) << " bits " << int(c.in.BitsPerPixel) << " "
                                    << c.in.Pixel << " x " << c.in.Line);
    EXPECT_EQ(SourceReadBytes(c.in, c.how), c.reads);
    EXPECT_EQ(SourceReadFits(c.in, c.how), c.fits);
  }
}

TEST(SourceRead, RefusalCodes) {
  const NIINIMAGE in = Image(8, 1, 1, 1, 0, 0, 0);
  const SourceRead how{PixelBy::kMode, false, false, 0};
  long msg = 1, status = 1;
  EXPECT_TRUE(OV_SOURCE_READ_REFUSED(in, how, ERR_NOTSUPPORT, &msg, &status));
  EXPECT_EQ(msg, ERR_NOTSUPPORT);
  EXPECT_EQ(status, SS_BITSUNSUPPORTED);
  msg = status = 1;
  EXPECT_TRUE(OV_SOURCE_READ_REFUSED(in, how, ERR_BADVALUE, &msg, nullptr));
  EXPECT_EQ(msg, ERR_BADVALUE);
  msg = status = 1;
  EXPECT_FALSE(OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status));
  EXPECT_EQ(msg, 1);
  EXPECT_EQ(status, 1);
}

}  // namespace
