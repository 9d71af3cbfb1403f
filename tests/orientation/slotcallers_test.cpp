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
 *
 * The card step reads the cropped page in the format the strip road
 * delivered, whatever OutMode names: a card found turned comes back as the
 * plain crop (Rotate 1) turned by the quarter the status names, byte for
 * byte and in that format.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

/* An 8-bit card asked for colour (OutMode 4, 8 and 16: read as colour it
 * would be read three or four times past its block) and a colour card asked
 * for gray (read as gray, a third of it as garbage): both found turned, by a
 * quarter and by a half turn, come back in the delivered format as the plain
 * crop turned by the reported quarter. */
TEST(OrientationSlotCallers, CardStepTurnsThePageInTheDeliveredFormat) {
  Library lib;
  const int dpi = 200;
  const double wIn = 3.37, hIn = 2.125;
  /* as a scanner sees it: strokes softened by the optics ([1 2 1] across
   * and down), sensor noise of a few levels (fixed seed) */
  const AOGrayPage sharp = SlotScan(kSerif, AO_LATIN, 9, dpi, wIn, hIn, 0.3);
  AOGrayPage card = sharp;
  const int cw = card.width, ch = card.height;
  auto px = [&](int x, int y) {
    return int{sharp.pixels[static_cast<size_t>(std::clamp(y, 0, ch - 1)) * cw + std::clamp(x, 0, cw - 1)]};
  };
  uint32_t rnd = 4242u;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += (2 - (dx != 0)) * (2 - (dy != 0)) * px(x + dx, y + dy);
      rnd = rnd * 1664525u + 1013904223u;
      const int noise = static_cast<int>((rnd >> 12) % 7) - 3;
      const int v = std::clamp((sum + 8) / 16 + noise, 0, 255);
      card.pixels[static_cast<size_t>(y) * cw + x] = static_cast<uint8_t>(v);
    }
  struct Case {
    int bits;
    uint16_t outMode;
  } cases[] = {{8, OV_MODE_COLOR}, {8, OV_MODE_COLOR32}, {8, OV_MODE_COLOR32R}, {24, OV_MODE_GRAY}};
  /* one case, its assertions ending only that case */
  auto check = [&](const Case& c, int q) {
    SCOPED_TRACE(::testing::Message() << c.bits << "-bit card, OutMode " << c.outMode << ", turned " << 90 * q);
    AOPageImage img = AOPageBits(AOTurnPage(card, q), c.bits);
    NIDATA plain = Record(img, dpi, 1), turned = plain;
    plain.OutImage.OutMode = turned.OutImage.OutMode = c.outMode;
    plain.OutImage.Rotate = 1;
    /* The strip road's own look at the scan is pointed at a corner of
     * bare backing (AOMode 2, an area of 40 x 40 pixels), so it leaves the
     * page as the plain crop has it; the card step reads the whole crop. */
    turned.OutImage.AOMode = 2;
    turned.OutImage.AOArea.Left = turned.OutImage.AOArea.Top = 0;
    turned.OutImage.AOArea.Right = turned.OutImage.AOArea.Bottom = 40;
    char* src = reinterpret_cast<char*>(img.pixels.data());
    struct Outputs {
      char *a = nullptr, *b = nullptr;
      ~Outputs() {
        FreeMemory(a);
        FreeMemory(b);
      }
    } out;
    char *&a = out.a, *&b = out.b;
    long st = 0;
    ASSERT_EQ(DeskewCrop(src, &a, &plain, nullptr, &st), 0) << st;
    ASSERT_EQ(DeskewCrop(src, &b, &turned, nullptr, &st), 0) << st;
    const size_t W = plain.OutImage.ImageWidth, H = plain.OutImage.ImageHeight, B = c.bits / 8;
    ASSERT_GT(W * H, 0u);
    ASSERT_TRUE(st == SS_AO_90 || st == SS_AO_180 || st == SS_AO_270) << "status " << st;
    const bool quarter = st != SS_AO_180;
    ASSERT_EQ(size_t{turned.OutImage.ImageWidth}, quarter ? H : W);
    ASSERT_EQ(size_t{turned.OutImage.ImageHeight}, quarter ? W : H);
    // a quarter turn counter-clockwise takes (x, y) to (y, W - 1 - x), clockwise to (H - 1 - y, x)
    for (size_t y = 0; y < H; ++y)
      for (size_t x = 0; x < W; ++x) {
        size_t tx = W - 1 - x, ty = H - 1 - y, tw = W;
        if (quarter) {
          tx = st == SS_AO_90 ? y : H - 1 - y;
          ty = st == SS_AO_90 ? W - 1 - x : x;
          tw = H;
        }
        ASSERT_EQ(memcmp(a + (y * W + x) * B, b + (ty * tw + tx) * B, B), 0) << x << "," << y;
      }
    ExpectUpright(reinterpret_cast<uint8_t*>(b), turned.OutImage.ImageWidth, turned.OutImage.ImageHeight,
                  static_cast<int>(B), wIn * dpi, hIn * dpi);
  };
  for (const Case& c : cases)
    for (int q : {1, 2}) check(c, q);
}

}  // namespace
