/*
 * typewriter_test.cpp - AutoOrientation on typewritten pages
 *
 * Hard-struck pica (12 pt, 10 characters and 6 lines to the inch) in a
 * squarish typewriter face, scanned in black and white at 400 and 1200 dpi,
 * in four turns, with AOMode 0 and 6: no page is turned the wrong way, and
 * nearly all come out upright. Fixed pitch sets the letters in columns as
 * well as lines, so a tile's text line can come out across the lines; the
 * o's of such a face, turned by a quarter, were taken by the Hangul ring
 * models for their glyph upright and decided the page.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "aopage.h"
#include "orvane.h"

namespace {

const char* const kTypewriterLight = "/usr/share/fonts/truetype/cmu/cmunbtl.ttf";

struct Library {
  Library() { InitializeLib("typewriter_test"); }
  ~Library() { TerminateLib(); }
};

const long kStatus[4] = {SS_AO_0, SS_AO_90, SS_AO_180, SS_AO_270};

long Detect(const AOPageImage& img, int dpi, int aoMode) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(img.bits);
  ni.InImage.Pixel = static_cast<uint32_t>(img.width);
  ni.InImage.Line = static_cast<uint32_t>(img.height);
  ni.InImage.BytesPerLine = img.bytesPerLine;
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.OutImage.Rotate = 6;
  ni.OutImage.AOMode = static_cast<uint8_t>(aoMode);
  long status = 0;
  char* des = nullptr;
  EXPECT_EQ(AutoOrientation(reinterpret_cast<char*>(const_cast<uint8_t*>(img.pixels.data())), &des, &ni, nullptr,
                            &status),
            0);
  FreeMemory(des);
  return status;
}

/* A typewritten page as a scanner gives it: type bars strike unevenly
 * (darkness and baseline per glyph), hard enough to spread the ink into
 * the counters, a little blur and sensor noise, then the scanner's
 * threshold; the wear grows with the resolution. */
AOGrayPage StruckPage(int dpi, unsigned seed) {
  const int x = (dpi + 150) / 300;
  AOPageStyle style;
  style.inkLow = 200;
  style.inkHigh = 235;
  style.jitter = x;
  style.seed = seed;
  style.pitch = 10;
  style.lineInches = 1.0 / 6;
  AODegrade wear;
  wear.ink = 250;
  wear.paper = 250;
  wear.spread = x;
  wear.blur = dpi >= 600 ? 2 : 1;
  wear.noise = 10;
  wear.seed = seed + 50;
  wear.speckScale = x;
  return AODegradePage(AOScriptPage(kTypewriterLight, 0, AO_LATIN, 12.0, dpi, 5.0, 5.0, style), wear);
}

TEST(OrientationTypewriter, HardStruckPicaIsNeverTurnedWrongly) {
  Library lib;
  const struct {
    int dpi;
    unsigned seed;
  } pages[] = {{400, 1112}, {1200, 1115}};
  for (const auto& p : pages) {
    const AOGrayPage page = StruckPage(p.dpi, p.seed);
    for (int mode : {0, 6}) {
      int right = 0;
      for (int q = 0; q < 4; ++q) {
        const long s = Detect(AOPageBits(AOTurnPage(page, q), 1), p.dpi, mode);
        EXPECT_TRUE(s == kStatus[q] || s == SS_NOTDETECTED)
            << p.dpi << " dpi, AOMode " << mode << ", turned by " << 90 * q << ": status " << s;
        right += s == kStatus[q] ? 1 : 0;
      }
      EXPECT_GE(right, 3) << p.dpi << " dpi, AOMode " << mode;
    }
  }
}

}  // namespace
