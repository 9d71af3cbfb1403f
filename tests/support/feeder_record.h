/*
 * feeder_record.h - the record of a generated feeder scan
 *
 *   FeederRecord   NIDATA of the first rows of a FeederPage, front side of a
 *                  feeder scan, cropped and deskewed in its own mode on a
 *                  white ground
 *
 * The record the memory probes and the page-road tests hand the strip
 * exports; over the public header alone, so a probe built against another
 * build's include/ measures that build.
 */
#ifndef OV_TESTS_SUPPORT_FEEDER_RECORD_H
#define OV_TESTS_SUPPORT_FEEDER_RECORD_H

#include <cstring>

#include "orvane.h"
#include "support/feeder_page.h"

inline NIDATA FeederRecord(const FeederPage& p, int rows) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  const int mode = p.channels == 1 ? OV_MODE_GRAY : OV_MODE_COLOR;
  ni.InImage.ScanType = 1;
  ni.InImage.ScanMode = static_cast<uint8_t>(mode);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * p.channels);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(p.channels == 1 ? 1 : 3);
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(rows);
  ni.InImage.CurPages = 1;
  ni.InImage.XRes = static_cast<uint16_t>(p.dpiX);
  ni.InImage.YRes = static_cast<uint16_t>(p.dpiY);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(p.bpl);
  ni.InImage.BackgroundColor = 128;
  ni.OutImage.OutMode = static_cast<uint16_t>(mode);
  ni.OutImage.AutoCrop = 0x11;
  ni.OutImage.Rotate = 1;
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

#endif
