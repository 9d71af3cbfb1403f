/*
 * slotcallers_test.cpp - the callers of the orientation slot turn real text
 *                        upright
 *
 * Documents of running text (the text in their upper half, the lower half
 * blank paper) lie on a dark backing; the scan is turned clockwise by 90,
 * 180 and 270 degrees and handed, with automatic orientation asked for, to
 * each export that reaches the engine through its slot: Merge2Side (two
 * sides merged side by side), the strip exports DeskewCropCont and
 * GetDeskewCropContImage with Rotate 2, and the feeder road of DeskewCrop on
 * a card (its orientation step after the crop). The output must
 * have the upright document's shape and its ink in the upper half, centred
 * across: a check by geometry alone, independent of the engine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "aopage.h"
#include "orvane.h"
#include "slot_pages.h"

namespace {

const char* const kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* const kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

struct Library {
  Library() {
    InitializeLib("slotcallers_test");
    if (getenv("SLOT_LOG")) SetDebugMode(3, getenv("SLOT_LOG"));
  }
  ~Library() { TerminateLib(); }
};

NIDATA Record(const AOPageImage& img, int dpi, int scanType) {
  NIDATA ni;
  memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = static_cast<uint8_t>(scanType);
  ni.InImage.ScanMode = static_cast<uint8_t>(img.bits == 8 ? OV_MODE_GRAY : OV_MODE_COLOR);
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(img.bits);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(img.bits / 8);
  ni.InImage.Pixel = static_cast<uint32_t>(img.width);
  ni.InImage.Line = static_cast<uint32_t>(img.height);
  ni.InImage.BytesPerLine = img.bytesPerLine;
  ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
  ni.InImage.CurPages = 1;
  ni.InImage.BackgroundColor = 20;
  ni.OutImage.OutMode = ni.InImage.ScanMode;
  ni.OutImage.AutoCrop = 0x11; /* crop; no carrier sheet */
  ni.OutImage.Rotate = 2;      /* deskew and turn upright */
  ni.OutImage.Gray.BackgroundOut = 255;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

/* Two sides merged: each turned by the front's angle (bit 0x20 clear: the
 * merged image turns, so sides merged across a turned scan end up stacked)
 * or each by its own (0x20). Whichever way they are laid, each side is the
 * upright document. */
TEST(OrientationSlotCallers, Merge2SideTurnsBothSidesUpright) {
  Library lib;
  const int dpi = 200;
  const double W = 3.0 * dpi, H = 4.0 * dpi;
  const AOGrayPage front = SlotScan(kSerif, AO_LATIN, 10, dpi, 3.0, 4.0, 0.3);
  const AOGrayPage rear = SlotScan(kZenHei, AO_SIMPLIFIED, 10.5, dpi, 3.0, 4.0, 0.3);
  for (uint8_t merge : {0x01, 0x21})
    for (int q = 1; q < 4; ++q) {
      if (merge == 0x21 && q != 3) continue; /* each side by its own angle: one turn is enough */
      SCOPED_TRACE(::testing::Message() << "merge 0x" << std::hex << int(merge) << std::dec << " turned " << 90 * q);
      AOPageImage a = AOPageBits(AOTurnPage(front, q), 24), b = AOPageBits(AOTurnPage(rear, q), 24);
      NIDATA ni = Record(a, dpi, 2);
      ni.OutImage.Merge2Side = merge;
      char* des = nullptr;
      long status = 0;
      ASSERT_EQ(Merge2Side(reinterpret_cast<char*>(a.pixels.data()), &des, &ni,
                           reinterpret_cast<char*>(b.pixels.data()), &status),
                0);
      ASSERT_NE(des, nullptr);
      const long w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
      const bool across = w > h;
      EXPECT_NEAR(w, across ? 2 * W : W, W * 0.08);
      EXPECT_NEAR(h, across ? H : 2 * H, H * 0.08);
      const long sw = across ? w / 2 : w, sh = across ? h : h / 2;
      std::vector<uint8_t> side(static_cast<size_t>(sw) * sh * 3);
      for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k ? "second side" : "first side");
        for (long y = 0; y < sh; ++y) {
          const long sy = across ? y : y + k * sh, sx = across ? k * sw : 0;
          memcpy(side.data() + y * sw * 3, des + (sy * w + sx) * 3, static_cast<size_t>(sw) * 3);
        }
        ExpectUpright(side.data(), sw, sh, 3, W, H);
      }
      FreeMemory(des);
    }
}

TEST(OrientationSlotCallers, StripExportsWithRotate2TurnThePageUpright) {
  Library lib;
  const int dpi = 200;
  const AOGrayPage scan = SlotScan(kSerif, AO_LATIN, 10, dpi, 4.5, 6.0, 0.4);
  for (int q = 1; q < 4; ++q) {
    SCOPED_TRACE(::testing::Message() << "turned " << 90 * q);
    AOPageImage img = AOPageBits(AOTurnPage(scan, q), 8);
    NIDATA ni = Record(img, dpi, 1);
    char* strip = reinterpret_cast<char*>(img.pixels.data());
    char* out = nullptr;
    long status = 0, request = 0;
    DOCINFO doc;
    memset(&doc, 0, sizeof doc);
    ASSERT_EQ(DeskewCropCont(strip, &out, &ni, &doc, &status, &request), 0);
    ASSERT_EQ(GetDeskewCropContImage(strip, &out, &ni, nullptr, &status, 0), 0);
    ExpectUpright(reinterpret_cast<uint8_t*>(out), ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, 1, 4.5 * dpi,
                  6.0 * dpi);
    FreeMemory(out);
  }
}

TEST(OrientationSlotCallers, DeskewCropFeederRoadTurnsCardsUpright) {
  Library lib;
  struct Case {
    const char* what;
    int scanType, dpi;
    double w, h, points;
    const char* font;
    AOScript script;
  } cases[] = {
      {"Latin card", 1, 300, 3.37, 2.125, 9, kSerif, AO_LATIN},
      {"Chinese card", 1, 300, 3.37, 2.125, 9, kZenHei, AO_TRADITIONAL},
  };
  for (const Case& c : cases) {
    const AOGrayPage scan = SlotScan(c.font, c.script, c.points, c.dpi, c.w, c.h, 0.4);
    for (int q = 1; q < 4; ++q) {
      SCOPED_TRACE(::testing::Message() << c.what << " turned " << 90 * q);
      AOPageImage img = AOPageBits(AOTurnPage(scan, q), 24);
      NIDATA ni = Record(img, c.dpi, c.scanType);
      char* out = nullptr;
      long status = 0;
      ASSERT_EQ(DeskewCrop(reinterpret_cast<char*>(img.pixels.data()), &out, &ni, nullptr, &status), 0) << status;
      ExpectUpright(reinterpret_cast<uint8_t*>(out), ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, 3, c.w * c.dpi,
                    c.h * c.dpi);
      FreeMemory(out);
    }
  }
}

}  // namespace
