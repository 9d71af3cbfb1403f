/*
 * header_test.cpp - records of the public header, from C and from C++
 */
#include <gtest/gtest.h>

#include <cstring>

#include "orvane.h"

// Checks the public records from two sides: sizes and offsets as a C compiler sees them, fetched
// by index through OvHeaderCLayout, and the byte order of fields written from C++ and read back as
// raw bytes.
extern "C" size_t OvHeaderCLayout(int which);

namespace {

TEST(Header, CAndCppAgreeOnTheLayout) {
  EXPECT_EQ(OvHeaderCLayout(0), 269u);
  EXPECT_EQ(OvHeaderCLayout(1), 0xB9u);
  EXPECT_EQ(OvHeaderCLayout(2), 173u);
  EXPECT_EQ(OvHeaderCLayout(3), 16u);
  EXPECT_EQ(OvHeaderCLayout(4), 76u);
  EXPECT_EQ(OvHeaderCLayout(5), 4u);
}

TEST(Header, RecordBytesAreLittleEndianAtTheirOffsets) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.OutImage.ImageWidth = 0x11223344;
  ni.OutImage.LinePixelLengthIn300dpi = -2;
  ni.InImage.BytesPerLine = 0xA0B0C0D0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&ni);
  EXPECT_EQ(b[0xB9], 0x44);
  EXPECT_EQ(b[0xBC], 0x11);
  EXPECT_EQ(b[0xC1], 0);  // RefBlankSize untouched
  EXPECT_EQ(b[0xEE], 0xFE);
  EXPECT_EQ(b[0xEF], 0xFF);
  EXPECT_EQ(b[0x34], 0xD0);
  EXPECT_EQ(b[0x37], 0xA0);

  MRDResult r;
  memset(&r, 0, sizeof r);
  r.FormCode = 6001;
  const unsigned char* m = reinterpret_cast<const unsigned char*>(&r);
  // The field is rebuilt low byte first: 6001 is 0x1771, so m[13] holds 0x71 and m[14] holds 0x17.
  EXPECT_EQ(m[13] | m[14] << 8, 6001);
}

}  // namespace
