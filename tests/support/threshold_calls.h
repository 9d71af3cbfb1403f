/*
 * threshold_calls.h - lThreshold on a generated page, for the threshold tests
 *
 *   ThresholdRecord   the parameter record of a page (gray, colour or 32-bit)
 *   Threshold         one call into a malloc'd buffer, source checked unchanged
 */
#ifndef TESTS_SUPPORT_THRESHOLD_CALLS_H
#define TESTS_SUPPORT_THRESHOLD_CALLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane.h"
#include "support/threshold_pages.h"

inline NIDATA ThresholdRecord(const ThPage& p, uint32_t dpi, uint8_t bwMode) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = p.bytes == 1 ? OV_MODE_GRAY : (p.bytes == 3 ? OV_MODE_COLOR : OV_MODE_COLOR32);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * p.bytes);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.bytes == 1 ? 1 : 3);
  ni.InImage.Pixel = p.w;
  ni.InImage.Line = p.h;
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.InImage.BytesPerLine = p.bpl;
  ni.OutImage.OutMode = OV_MODE_BW;
  ni.OutImage.BW.Mode = bwMode;
  return ni;
}

struct ThRun {
  long msg = 0, status = 0;
  std::vector<uint8_t> out;
  NIDATA ni;
};

/* One call into a malloc'd buffer (the library's allocator is malloc based,
 * so the G4 step may release it). With G4 output, out holds the code. */
inline ThRun Threshold(const ThPage& p, NIDATA ni, uint8_t compression = 0) {
  ThRun r;
  ni.OutImage.BW.Compression = compression;
  const uint32_t bpl = ni.OutImage.BW.BytesPerLine ? ni.OutImage.BW.BytesPerLine : p.w / 8;
  const size_t size = static_cast<size_t>(bpl) * p.h + 64;
  char* buffer = static_cast<char*>(malloc(size));
  memset(buffer, 0xA5, size);
  char* des = buffer;
  const std::vector<uint8_t> before = p.px;
  r.status = 12345;
  r.msg = lThreshold(reinterpret_cast<const char*>(p.px.data()), &des, &ni, nullptr, &r.status);
  EXPECT_EQ(before, p.px) << "the source page was changed";
  r.ni = ni;
  size_t outSize = size;
  if (compression != 0 && r.msg == 0)
    outSize = (size_t(ni.OutImage.BW.G4SizeHighByte) << 16) | (size_t(ni.OutImage.BW.G4SizeMedianByte) << 8) |
              ni.OutImage.BW.G4SizeLowByte;
  r.out.assign(reinterpret_cast<uint8_t*>(des), reinterpret_cast<uint8_t*>(des) + outSize);
  FreeMemory(des);
  return r;
}

#endif
