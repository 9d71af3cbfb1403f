/*
 * autoorient_test.cpp - the multi-document search turns documents upright
 *                       with the orientation engine in its slot
 *
 * A document of Japanese or Latin text (in its upper half) on a dark
 * flatbed backing, the scan turned clockwise by 90, 180 and 270 degrees:
 * option 4 (crop, deskew, turn upright) hands back the upright document,
 * checked by where its ink lies. With the slot empty the document keeps its
 * turn.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame/lifecycle.h"
#include "multicrop/multicrop.h"
#include "orientation/aocontourpos.h"
#include "orientation/aomain.h"
#include "orvane.h"
#include "slot_pages.h"

namespace {

// Holds the output handles of one search and releases them. The handles must be null when Run
// starts, since MultiCropDeskew keeps arrays that a caller supplies, so each search takes a new
// object.
struct Search {
  NIDATA ni;
  unsigned char** images = nullptr;
  uint64_t* widths = nullptr;
  uint64_t* heights = nullptr;
  int64_t* xs = nullptr;
  int64_t* ys = nullptr;
  float* angles = nullptr;
  int count = 0;

  int Run(AOPageImage& img, int dpi) {
    // ni has no initialiser, so it is cleared before single fields are set; otherwise the call
    // could read stray values.
    memset(&ni, 0, sizeof ni);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    const int mode = img.bits == 8 ? OV_MODE_GRAY : OV_MODE_COLOR;
    ni.InImage.ScanMode = static_cast<uint8_t>(mode);
    ni.OutImage.OutMode = static_cast<uint16_t>(mode);
    ni.OutImage.AutoCrop = 1;
    ni.OutImage.Rotate = 2;
    ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
    ni.OutImage.Gray.BackgroundOut = 255;
    // The image, width and height handles go into both triples, so the results land in one set of
    // arrays that the destructor frees once. The 4 after the resolutions is the option.
    return MultiCropDeskew(static_cast<uint64_t>(img.width), static_cast<uint64_t>(img.height), img.pixels.data(),
                           mode, ni.InImage.XRes, ni.InImage.YRes, 4, 255, 2, 2, 2, 2, 12.7, 255, 255, 255, &images,
                           &widths, &heights, 1, 20, 0, &images, &widths, &heights, &count, nullptr, &angles, 0, 0, 0,
                           0, &ni, &xs, &ys, 0, nullptr, 0, 0);
  }
  ~Search() {
    MCDFreeImageArray(&images, count > 0 ? count : 0);
    MCDFreeSizeArray(&widths);
    MCDFreeSizeArray(&heights);
    MCDFreePositionArray(&xs);
    MCDFreePositionArray(&ys);
    MCDFreeAngleArray(&angles);
  }
};

// Sets the process-wide slot for one test and empties it again on leaving, even after a failed
// ASSERT. Declare it before the first Run.
struct Slot {
  explicit Slot(bool engine) {
    pDetectAngleSlot = engine ? DetectAngle : nullptr;
    GetContourTemplateTable(0);
  }
  ~Slot() {
    pDetectAngleSlot = nullptr;
    GetContourTemplateTable(1);
  }
};

TEST(MultiCropOrientation, DocumentsComeOutUpright) {
  Slot slot(true);
  struct Case {
    const char* font;
    AOScript script;
    double points;
    int bits;
  } cases[] = {
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", AO_JAPANESE, 10.5, 24}, /* face 0: JP */
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", AO_LATIN, 10, 8},
  };
  const int dpi = 200;
  for (const Case& c : cases) {
    const AOGrayPage scan = SlotScan(c.font, c.script, c.points, dpi, 3.5, 5.0, 0.5);
    for (int q = 1; q < 4; ++q) {
      SCOPED_TRACE(::testing::Message() << AOScriptName(c.script) << " turned " << 90 * q);
      AOPageImage img = AOPageBits(AOTurnPage(scan, q), c.bits);
      Search s;
      ASSERT_EQ(s.Run(img, dpi), 0);
      ASSERT_EQ(s.count, 1);
      // 3.5 x 5.0 inches at 200 dpi is 700 x 1000 pixels, whatever the turn was; c.bits / 8 gives
      // 3 bytes per pixel for the Japanese page and 1 for the Latin one.
      ExpectUpright(s.images[0], static_cast<long>(s.widths[0]), static_cast<long>(s.heights[0]), c.bits / 8,
                    3.5 * dpi, 5.0 * dpi);
    }
  }
}

TEST(MultiCropOrientation, EmptySlotKeepsTheTurn) {
  Slot slot(false);
  const int dpi = 200;
  const AOGrayPage scan =
      SlotScan("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", AO_LATIN, 10, dpi, 3.5, 5.0, 0.5);
  AOPageImage img = AOPageBits(AOTurnPage(scan, 2), 8);
  Search s;
  ASSERT_EQ(s.Run(img, dpi), 0);
  ASSERT_EQ(s.count, 1);
  const Ink ink = InkCentre(s.images[0], static_cast<long>(s.widths[0]), static_cast<long>(s.heights[0]), 1);
  // The scan is half turned, so text from the upper half ends up in the lower half; a centre
  // beyond 0.6 shows that the turn was kept.
  EXPECT_GT(ink.y, 0.6);
}

}  // namespace
