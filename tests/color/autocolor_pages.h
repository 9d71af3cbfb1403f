// Generated RGB pages and their parameter records for the colour-decision
// tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "orvane.h"

namespace autocolor_test {

// Builds tightly packed RGB pages in memory and the zeroed NIDATA record that describes one of
// them to the library. Blank fills a page, Set then paints single pixels at coordinates the caller
// keeps inside the page, and Record takes the size from it.
struct Page {
  int w, h;
  std::vector<uint8_t> rgb;
  void Set(int x, int y, int r, int g, int b) {
    uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b);
  }
};

inline Page Blank(int w, int h, int r = 255, int g = 255, int b = 255) {
  Page p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.Set(x, y, r, g, b);
  return p;
}

inline NIDATA Record(const Page& p, uint16_t outMode = 0) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = static_cast<uint32_t>(p.w);
  ni.InImage.Line = static_cast<uint32_t>(p.h);
  ni.InImage.BytesPerLine = static_cast<uint32_t>(3 * p.w);
  ni.InImage.XRes = ni.InImage.YRes = 200;
  ni.OutImage.OutMode = outMode;
  // Rounds up to whole bytes: 200 pixels need 25 bytes a line, 201 need 26.
  ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((p.w + 7) / 8);
  ni.OutImage.BW.Threshold = 128;
  return ni;
}

}  // namespace autocolor_test
