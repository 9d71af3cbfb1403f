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
