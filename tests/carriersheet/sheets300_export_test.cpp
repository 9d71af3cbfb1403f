// A duplex carrier sheet at 300 dpi through the strip exports: the front
// of a two-side merge is held (status -1003, no image, sizes 0, the
// application's pointer left alone), the rear's detection reports the
// merged size and its image call returns both faces merged, the same size
// as Merge2Side's and the same pixels within 2 levels ("PageMode" set, so
// that the strip road runs with the settings Merge2Side fixes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "carriersheet/sheet_kinds.h"
#include "orvane.h"
#include "support/settings_files.h"

namespace {

using namespace sheet_kinds;

NIDATA Record(const Sheet& s, int curPages) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  std::memcpy(ni.PIDVID, "0ABC1DEF", 8);
  ni.InImage.ScanType = 2;
  ni.InImage.ScanMode = OV_MODE_COLOR;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.SamplesPerPixel = 3;
  ni.InImage.Pixel = (uint32_t)s.w;
  ni.InImage.Line = (uint32_t)s.h;
  ni.InImage.BytesPerLine = (uint32_t)s.w * 3;
  ni.InImage.XRes = ni.InImage.YRes = (uint16_t)s.dpi;
  ni.InImage.CurPages = (uint16_t)curPages;
  ni.InImage.BackgroundColor = 128;
  ni.OutImage.OutMode = OV_MODE_COLOR;
  ni.OutImage.Merge2Side = 0x01;
  ni.OutImage.AutoCrop = 0x01;  // crop, carrier road
  ni.OutImage.Rotate = 1;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

TEST(CarrierSheetDuplexExports, StripRoadMergesLikeMerge2Side) {
  ScratchDir dir;
  WriteTextFile(dir.file("Orvane.ini"), "[0ABC1DEF]\nCarrierSheetType=37\nPageMode=1\n");
  SetOrvaneINIPath(dir.path().c_str());
  InitializeLib("carriersheet_duplex_test");
  for (Kind kind : {kBand12, kBar34}) {
    SCOPED_TRACE(kind);
    SheetSpec sp;
    sp.kind = kind;
    sp.angle = 0.5;
    const Sheet front = DrawSheet(sp);
    sp.rear = true;
    sp.angle = -0.5;
    const Sheet rear = DrawSheet(sp);
    std::vector<uint8_t> fa = front.px, ra = rear.px;
    char* src = reinterpret_cast<char*>(fa.data());
    char* src2 = reinterpret_cast<char*>(ra.data());

    NIDATA ni = Record(front, 1);
    char* merged = nullptr;
    long status = 9;
    ASSERT_EQ(Merge2Side(src, &merged, &ni, src2, &status), 0);
    const long W = (long)ni.OutImage.ImageWidth, H = (long)ni.OutImage.ImageHeight;
    ASSERT_NE(merged, nullptr);
    EXPECT_NEAR(W, 2 * 5.83 * 300, 60);

    // a new batch
    DOCINFO doc;
    long req = 0;
    ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &ni, &doc, &status, &req), 0);
    char left[16];
    char* out = left;  // a pointer the application left there
    // the front: held for the rear
    ni = Record(front, 1);
    std::memset(&doc, 0, sizeof doc);
    ASSERT_EQ(DeskewCropCont(src, &out, &ni, &doc, &status, &req), 0);
    EXPECT_EQ(status, -1003);
    EXPECT_EQ((long)ni.OutImage.ImageWidth, 0);
    EXPECT_EQ((long)ni.OutImage.ImageHeight, 0);
    EXPECT_EQ(req, 0);
    ASSERT_EQ(GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0), 0);
    EXPECT_EQ(status, -1003);
    EXPECT_EQ(out, left);
    EXPECT_EQ((long)ni.OutImage.ImageWidth, 0);
    // the rear: both faces merged
    ni = Record(rear, 2);
    ASSERT_EQ(DeskewCropCont(src2, &out, &ni, &doc, &status, &req), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ((long)ni.OutImage.ImageWidth, W);
    EXPECT_EQ((long)ni.OutImage.ImageHeight, H);
    ASSERT_EQ(GetDeskewCropContImage(src2, &out, &ni, nullptr, &status, 0), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ((long)ni.OutImage.ImageWidth, W);
    ASSERT_EQ((long)ni.OutImage.ImageHeight, H);
    ASSERT_NE(out, left);
    int worst = 0;
    for (size_t i = 0; i < (size_t)W * H * 3; ++i)
      worst = std::max(worst, std::abs((int)(uint8_t)out[i] - (int)(uint8_t)merged[i]));
    EXPECT_LE(worst, 2);
    FreeMemory(out);
    FreeMemory(merged);
  }
  TerminateLib();
  SetOrvaneINIPath(nullptr);
}

}  // namespace
