// Carrier sheets at 300 dpi drawn as the recognisers read them (the type
// 1/2 band and the type 3/4 bar on a sheet with a 12.59-inch pocket, the
// type 6 band on a sheet under 3.713 x 6.073 inches with a 4.07-inch pocket
// holding an ID card upright), the document square and flush under the
// band, the whole sheet turned by +-0.5 and +-2 degrees, on white and
// black backing; the rear shows the sheet turned over. Through Merge2Side with carrier
// recognition, crop and deskew (AutoCrop 0x01, Rotate 1, the type bits
// from the "CarrierSheetType" setting): the recognised type, each face of
// the merged image the document (edges within 0.1 inch of the truth,
// residual skew under 0.1 degree, no band or sheet inside), and the strip
// road with the settings Merge2Side fixes giving the same image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/merge2side.h"
#include "carriersheet/cdcsmergetwosides.h"
#include "carriersheet/sheet_kinds.h"
#include "cropdeskew/cdcengine.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "orvane.h"
#include "support/settings_files.h"

namespace {

using namespace sheet_kinds;

const int kDpi = 300;

NIDATA Record(const Sheet& s, uint8_t autoCrop) {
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
  ni.InImage.CurPages = 1;
  ni.InImage.BackgroundColor = 128;
  ni.OutImage.OutMode = OV_MODE_COLOR;
  ni.OutImage.Merge2Side = 0x01;
  ni.OutImage.AutoCrop = autoCrop;
  ni.OutImage.Rotate = 1;
  ni.OutImage.BackgroundR = ni.OutImage.BackgroundG = ni.OutImage.BackgroundB = 255;
  return ni;
}

struct Case {
  Kind kind;
  double angle;
  int backing;
  double docW, docH, docAngle, docDrop;
  int code;
  bool strip;       // also through the strip road
  double skewTol;   // degrees
  int dpi = kDpi;
  bool notTop = false;  // AutoCrop bit 7 although the page lies square and flush
};

class CarrierSheets300 : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    // type bits 37: types 1 (band), 3/4 with the 8.593-inch bar, 6
    WriteTextFile(dir_->file(OV_INI_FILENAME), "[0ABC1DEF]\nCarrierSheetType=37\n");
    SetIniFolder(dir_->path().c_str());
  }
  static void TearDownTestSuite() {
    SetIniFolder(nullptr);
    m2sSetCarrierSheetType(1, 0);
    delete dir_;
  }
  static ScratchDir* dir_;
};
ScratchDir* CarrierSheets300::dir_ = nullptr;

// One face of the merged image: its frame lines give the document's edges
// (the frame lies kFrameInset inside them) and its skew.
void CheckFace(const uint8_t* px, int W, int x0, int x1, int H, double docW, double docH, double skewTol, int dpi,
               const char* which) {
  SCOPED_TRACE(which);
  const Frame f = FindFrame(px, W * 3, x0, x1, 0, H, dpi);
  ASSERT_TRUE(f.found);
  const double inset = (kFrameInset + kFrameWidth / 2) * dpi, tol = 0.1 * dpi;
  // edges implied by the frame against the face's own edges
  EXPECT_NEAR(f.left - inset, 0, tol);
  EXPECT_NEAR(f.top - inset, 0, tol);
  EXPECT_NEAR(f.right + inset, docW * dpi, tol);
  EXPECT_NEAR(f.bottom + inset, docH * dpi, tol);
  EXPECT_NEAR(x1 - x0, docW * dpi, 2 * tol);
  EXPECT_LT(std::fabs(f.skewDeg), skewTol);
  // no band and no sheet between the face's edges and its frame: paper only
  int dark = 0;
  for (int y = 2; y < (int)f.bottom - 12; ++y)
    for (int x = x0 + 2; x < x1 - 2; ++x) {
      const bool outer = x - x0 < (int)f.left - 12 || x - x0 > (int)f.right + 12 || y < (int)f.top - 12;
      if (outer && px[((size_t)y * W + x) * 3] < 228) ++dark;
    }
  EXPECT_EQ(dark, 0);
}

const Case kCases[] = {
    {kBand12, 0.5, 235, 5.83, 8.27, 0, 0, 1, true, 0.1},   {kBand12, -2.0, 235, 5.83, 8.27, 0, 0, 1, false, 0.1},
    {kBar34, -0.5, 235, 5.83, 8.27, 0, 0, 5, true, 0.1},   {kBar34, 2.0, 235, 5.83, 8.27, 0, 0, 5, false, 0.1},
    {kBand12, -2.0, 20, 5.83, 8.27, 0, 0, 1, false, 0.1},  {kBand12, 0.5, 20, 5.83, 8.27, 0, 0, 1, true, 0.1},
    // an ID card upright in the type-6 pocket: the engine measures the skew
    // on its 100-dpi sample of a sheet 3.65 inches wide, and leaves about a
    // quarter of a degree
    {kBand6, 0.5, 235, 2.125, 3.37, 0, 0, 32, true, 0.3},  {kBand6, -0.5, 235, 2.125, 3.37, 0, 0, 32, false, 0.3},
    {kBand6, -2.0, 20, 2.125, 3.37, 0, 0, 32, false, 0.3}, {kBand6, 0.5, 20, 2.125, 3.37, 0, 0, 32, true, 0.3},
    // AutoCrop bit 7 (a document not top-aligned in the sheet): an A5 page
    // square and flush under the band, and one skewed 1.5 degrees and 0.6
    // inch lower; the crop inside the sheet must reach the page's edges,
    // not stop at lines printed on the page
    {kBand12, 0, 235, 5.83, 8.27, 0, 0, 1, true, 0.1, 150, true},
    {kBand12, 0, 235, 5.83, 8.27, 1.5, 0.6, 1, true, 0.1, 150},
};

TEST_P(CarrierSheets300, MergedFacesAreTheDocuments) {
  const Case& k = GetParam();
  {
    SCOPED_TRACE(::testing::Message() << "type " << k.kind << ", sheet turned " << k.angle << ", backing "
                                      << k.backing << ", document turned " << k.docAngle << " and "
                                      << k.docDrop << " in lower");
    SheetSpec sp;
    sp.kind = k.kind;
    sp.angle = k.angle;
    sp.backing = k.backing;
    sp.docW = k.docW;
    sp.docH = k.docH;
    sp.docAngle = k.docAngle;
    sp.docDrop = k.docDrop;
    sp.dpi = k.dpi;
    const Sheet front = DrawSheet(sp);
    sp.rear = true;
    sp.angle = -k.angle;  // the sheet turned over
    // the document's pose is drawn in the front's frame, so the turned-over
    // sheet shows it mirrored without negating its angle here
    const Sheet rear = DrawSheet(sp);
    const uint8_t autoCrop = k.notTop || k.docAngle != 0 || k.docDrop != 0 ? 0x81 : 0x01;
    NIDATA ni = Record(front, autoCrop);
    std::vector<uint8_t> fa = front.px, ra = rear.px;
    char* des = nullptr;
    long status = 9;
    ASSERT_EQ(Merge2Side(reinterpret_cast<char*>(fa.data()), &des, &ni, reinterpret_cast<char*>(ra.data()), &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m2sIsCarrierSheet(), k.code);
    ASSERT_NE(des, nullptr);
    const int W = (int)ni.OutImage.ImageWidth, H = (int)ni.OutImage.ImageHeight;
    const uint8_t* o = reinterpret_cast<const uint8_t*>(des);
    // the merged size: two documents side by side, each edge within 0.1 inch
    EXPECT_NEAR(W, 2 * k.docW * k.dpi, 4 * 0.1 * k.dpi);
    EXPECT_NEAR(H, k.docH * k.dpi, 2 * 0.1 * k.dpi);
    // side by side: the front's band, then the rear's
    const int split = W / 2;
    CheckFace(o, W, 0, split, H, k.docW, k.docH, k.skewTol, k.dpi, "front");
    CheckFace(o, W, split, W, H, k.docW, k.docH, k.skewTol, k.dpi, "rear");
    if (k.strip) {
      // the strip road, one call per whole face, with the settings the
      // export fixes (page mode, no kept shadow, backing chroma on)
      M2SMergeArgs m;
      long seq = 0;
      CropSettings s;
      CropSettingsInit(&s, 1);
      NIDATA rec = Record(front, autoCrop);
      m2sxTranslate(&rec, &s, 1, nullptr, nullptr, &m, &seq);
      long w = 0, h = 0, req = 0, st = 5;
      M2SCarrierArgs a;
      std::memset(&a, 0, sizeof a);
      a.wVID = m.wVID, a.wPID = m.wPID;
      a.nIsDuplex = 1;
      a.nDoInternalSettings = 1;
      a.nAdaptiveMode = m.nAdaptiveMode;
      a.nIsFirstDoc = 1;
      a.nDoCropping = m.nDoCrop;
      a.nDoCropReferFront = m.nDoCropReferFront;
      a.nDoDeskewing = m.nDoDeskew;
      a.nDoDeskewReferFront = m.nDoDeskewReferFront;
      a.nDoSwitchBackground = m.nDoSwitchBackground;
      a.nDoSetPaddedColor = m.nDoSetPaddedColor;
      a.nDoFillBadPixels = m.nDoFillBadPixels;
      a.nDoErodeDarkBorder = m.nDoErodeDarkBorder;
      a.nDoDetectDocType = m.nDoDetectDocType;
      a.nIsPageMode = 1;
      a.nDoUseIREdgeOnly = m.nDoUseIREdgeOnly;
      a.nEnableBGColor = m.nEnableBGColor;
      a.nBGColor = m.nBGColorA;
      a.nDoUseBackgroundChr = 1;
      a.nIsA5Sheet = m.nIsA5Sheet;
      a.nIsMergeMode = 1;
      a.nIsNotTopAlignedDoc = m.nIsNotTopAlignedDoc;
      a.lSrcBitsPerPixel = 24;
      a.lSrcChannelSeq = 1;
      a.lSrcWidth = front.w;
      a.lSrcHeight = front.h;
      a.lSrcBytesPerLine = (long)front.w * 3;
      a.lXResolution = a.lYResolution = k.dpi;
      a.lResolutionUnit = 300;
      a.lEdgeFill_Top = m.lEdgeFill_Top, a.lEdgeFill_Bottom = m.lEdgeFill_Bottom;
      a.lEdgeFill_Left = m.lEdgeFill_Left, a.lEdgeFill_Right = m.lEdgeFill_Right;
      a.byFillR = m.byFillR, a.byFillG = m.byFillG, a.byFillB = m.byFillB;
      a.plDstWidth = &w;
      a.plDstHeight = &h;
      a.plSrcRequestLines = &req;
      a.plStatus = &st;
      // a new batch: the export marked both sides done
      cdcClearSideResult(0);
      cdcClearSideResult(1);
      ASSERT_EQ(m2sCarrierSheet(&a, fa.data()), 0);
      EXPECT_EQ(w, 0);  // the front is held
      a.nIsRearSide = 1;
      a.nIsFirstDoc = 0;
      ASSERT_EQ(m2sCarrierSheet(&a, ra.data()), 0);
      EXPECT_EQ(w, W);
      EXPECT_EQ(h, H);
      unsigned char* merged = nullptr;
      long mw = 0, mh = 0;
      ASSERT_EQ(m2sCSReadMergedImage(&merged, 24, 1, nullptr, 0, &mw, &mh, &st), 0);
      ASSERT_EQ(mw, W);
      ASSERT_EQ(mh, H);
      int worst = 0;
      for (size_t i = 0; i < (size_t)W * H * 3; ++i) worst = std::max(worst, std::abs(merged[i] - o[i]));
      EXPECT_LE(worst, 2);
      FreeMemoryBlock(merged);
    }
    FreeMemory(des);
    m2sResetM2S();
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, CarrierSheets300, ::testing::ValuesIn(kCases));

}  // namespace
