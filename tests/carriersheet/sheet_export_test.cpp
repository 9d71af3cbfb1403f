// A carrier sheet fed through the strip exports on the carrier road
// (AutoCrop bit 4 clear) comes out as its document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orvane.h"

#include "carriersheet/sheet_drawing.h"

namespace {

using carrier_test::Draw;
using carrier_test::Sheet;

TEST(CarrierSheetExports, DeskewCropContDeliversTheDocument) {
  InitializeLib("carriersheet_export_test");
  for (double angle : {0.5, -2.0}) {
    SCOPED_TRACE(angle);
    Sheet s = Draw(angle, 235, false, 150, 5.83, 8.27);
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = OV_MODE_COLOR;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplesPerPixel = 3;
    ni.InImage.Pixel = (uint32_t)s.w;
    ni.InImage.Line = (uint32_t)s.h;
    ni.InImage.CurPages = 1;
    ni.InImage.XRes = ni.InImage.YRes = 150;
    ni.InImage.BytesPerLine = (uint32_t)s.w * 3;
    ni.InImage.BackgroundColor = 128;
    ni.OutImage.OutMode = OV_MODE_COLOR;
    ni.OutImage.AutoCrop = 0x01;  // crop, carrier road
    ni.OutImage.Rotate = 1;
    ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
    char* out = nullptr;
    DOCINFO doc;
    std::memset(&doc, 0, sizeof doc);
    long status = 0, req = 0;
    char* src = reinterpret_cast<char*>(s.px.data());
    ASSERT_EQ(DeskewCropCont(src, &out, &ni, &doc, &status, &req), 0);
    ASSERT_EQ(GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0), 0);
    EXPECT_NEAR((double)ni.OutImage.ImageWidth, 5.83 * 150, 15);
    EXPECT_NEAR((double)ni.OutImage.ImageHeight, 8.27 * 150, 15);
    FreeMemory(out);
  }
  TerminateLib();
}

}  // namespace

namespace {

NIDATA SmallRecord(int w, int h, int channels, int scanType, int curPages) {
  NIDATA ni;
  std::memset(&ni, 0, sizeof ni);
  ni.InImage.ScanType = static_cast<uint8_t>(scanType);
  ni.InImage.ScanMode = channels == 3 ? OV_MODE_COLOR : OV_MODE_GRAY;
  ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * channels);
  ni.InImage.SamplesPerPixel = static_cast<uint8_t>(channels);
  ni.InImage.Pixel = static_cast<uint32_t>(w);
  ni.InImage.Line = static_cast<uint32_t>(h);
  ni.InImage.CurPages = static_cast<uint16_t>(curPages);
  ni.InImage.XRes = ni.InImage.YRes = 100;
  ni.InImage.BytesPerLine = static_cast<uint32_t>(w * channels);
  ni.InImage.BackgroundColor = 128;
  ni.OutImage.OutMode = ni.InImage.ScanMode;
  ni.OutImage.AutoCrop = 0x01;  // crop, carrier road
  ni.OutImage.Rotate = 1;
  return ni;
}

// An image call for a side (or a page) that had no detection call of its own
// is out of order: the wrong-calling-procedure answer and a reset, never a
// copy of its page into an output sized for the page detected before. The
// next side in order works again.
TEST(CarrierSheetExports, ImageCallWithoutItsDetectionIsRefused) {
  struct Case {
    int frontW, frontH, rearW, rearH;
  } cases[] = {{82, 16, 3, 24}, {82, 16, 82, 40}, {40, 30, 40, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frontW << "x" << c.frontH << " then " << c.rearW << "x" << c.rearH);
    std::vector<uint8_t> front(static_cast<size_t>(c.frontW) * c.frontH * 3, 200);
    std::vector<uint8_t> rear(static_cast<size_t>(c.rearW) * c.rearH * 3, 90);
    for (size_t i = 0; i < rear.size(); ++i) rear[i] = static_cast<uint8_t>(i * 7);
    long status = 0, req = 0;
    NIDATA ni = SmallRecord(c.frontW, c.frontH, 3, 1, 1);
    ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status, &req), 0);  // a new batch
    char* src = reinterpret_cast<char*>(front.data());
    char* out = nullptr;
    ASSERT_EQ(DeskewCropCont(src, &out, &ni, nullptr, &status, &req), 0);
    ASSERT_EQ(GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0), 0);
    FreeMemory(out);
    out = nullptr;
    // the rear's image call, with no detection call of its own
    NIDATA back = SmallRecord(c.rearW, c.rearH, 3, 3, 2);
    status = 0;
    EXPECT_EQ(GetDeskewCropContImage(reinterpret_cast<char*>(rear.data()), &out, &back, nullptr, &status, 0),
              -4000);
    EXPECT_EQ(status, -1007);
    EXPECT_EQ(out, nullptr);
    // a second image call of the front's pass is out of order too
    status = 0;
    EXPECT_EQ(GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0), -4000);
    // in order again: a detection, then its image
    ni.InImage.CurPages = 3;
    EXPECT_EQ(DeskewCropCont(src, &out, &ni, nullptr, &status, &req), 0);
    EXPECT_EQ(GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0), 0) << status;
    FreeMemory(out);
  }
}

}  // namespace
