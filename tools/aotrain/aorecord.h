/*
 * aorecord.h - the record of a generated page image for AutoOrientation
 *
 * Its size, bytes per line and resolution (the same across and down), the
 * Rotate it asks for (6: detect only; 2: turn it upright) and the AOMode.
 * Shared by the orientation tests and the trainer's measuring tools.
 */
#ifndef OV_AOTRAIN_AORECORD_H
#define OV_AOTRAIN_AORECORD_H

#include <cstdint>
#include <cstring>

#include "aopage.h"
#include "orvane.h"

inline NIDATA AOPageRecord(const AOPageImage& img, int dpi, int rotate, int aoMode = 0) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(img.bits);
  ni.InImage.Pixel = static_cast<uint32_t>(img.width);
  ni.InImage.Line = static_cast<uint32_t>(img.height);
  ni.InImage.BytesPerLine = img.bytesPerLine;
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.OutImage.Rotate = static_cast<uint8_t>(rotate);
  ni.OutImage.AOMode = static_cast<uint8_t>(aoMode);
  return ni;
}

#endif
