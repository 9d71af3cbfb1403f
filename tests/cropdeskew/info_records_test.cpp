// Deletes and resets of the context records, the scan settings with the join
// of the carried rows, and the backing store.
#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bgalloc_fail.h"
#include "cropdeskew/cdccontext.h"
#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcmodel.h"
#include "frame/log.h"
#include "frame/memory.h"

namespace {

// The arguments of cdcSetScanInfo with plain defaults.
struct Scan {
  int side = 0, adaptive = 0, irOnly = 0, crop = 1, cropWithin = 0, deskew = 1, switchBg = 0,
      keepShadow = 0;
  // The margins differ from one another, so an argument that lands in a neighbour's field is
  // noticed where the test reads that field.
  double gap = 0.04, extraT = 0.01, extraB = 0.02, extraL = 0.03, extraR = 0.04, compMax = 5.5,
         comp = 0.1, shadowT = 0.05;
  int pageMode = 0, ir = 0, lum = 1, chr = 1, regionEdge = 1, cutCorners = 1, noOutput = 0,
      cropFront = 0, deskewFront = 0, disableBad = 0, fillBad = 1, fillCal = 1, erode = 2;
  int noShadow[4] = {1, 0, 1, 0};
  // A line of 120 bytes is 40 pixels of 3 bytes, and it is also the stride most join tests use for
  // their carried rows. An irStep of 0 goes with ir = 0; a test that turns IR on has to set both.
  int width = 40, widthStep = 120, xres = 200, yres = 200, irStep = 0;
  double shadowB = 0.06, shadowL = 0.07, shadowR = 0.08, fillT = 0.11, fillB = 0.12, fillL = 0.13,
         fillR = 0.14;
  int docType = 0;
  double docLong = 3.0, docShort = 2.0, docBorderL = 0.2, docBorderS = 0.1;
};

// Works on the records of whichever context is selected at the time of the call. The argument list
// is positional and not grouped by meaning: shadowT comes early, while the other three shadow
// margins follow the strip's geometry. A value put in the wrong place would still compile.
int SetScan(const Scan& s) {
  return cdcSetScanInfo(s.side, s.adaptive, s.irOnly, s.crop, s.cropWithin, s.deskew, s.switchBg,
                        s.keepShadow, s.gap, s.extraT, s.extraB, s.extraL, s.extraR, s.compMax,
                        s.comp, s.shadowT, s.pageMode, s.ir, s.lum, s.chr, s.regionEdge,
                        s.cutCorners, s.noOutput, s.cropFront, s.deskewFront, s.disableBad,
                        s.fillBad, s.fillCal, s.erode, s.noShadow, cdcGetBgInfo(),
                        cdcGetInputInfo(), cdcGetCDCInfo(), s.width, s.widthStep, s.xres, s.yres,
                        s.irStep, s.shadowB, s.shadowL, s.shadowR, s.fillT, s.fillB, s.fillL,
                        s.fillR, s.docType, s.docLong, s.docShort, s.docBorderL, s.docBorderS);
}

// A measured backing of one side.
struct Measure {
  int side = 0, detectSide = 1, horizontal = 1, got = 1;
  std::vector<int> comp;
  int lp = 0;
  std::vector<int> line;
  int val = 200, lumDiff = 18, lumVDiff = 18, cb = 0, cr = 0, chrDiff = 128, valL = 200,
      valR = 200, pad = 0;
  uint8_t r = 0, g = 0, b = 0;
  // Passes a null line together with a non-zero line size, which an empty vector cannot express.
  bool nullLine = false;
};

// An empty comp goes in as a null pointer with width 0, which is expected to store no compensation
// line at all. The return value is left to the caller: 1 for success, negative for a refused or
// failed call.
int SetBackground(const Measure& m) {
  return cdcSetBackgroundInfo(
      m.side, m.detectSide, m.horizontal, m.got, m.comp.empty() ? nullptr : m.comp.data(),
      static_cast<int>(m.comp.size()), m.lp, m.nullLine || m.line.empty() ? nullptr : m.line.data(),
      static_cast<int>(m.line.size()), cdcGetBgInfo(), cdcGetInputInfo(), m.val, m.lumDiff,
      m.lumVDiff, m.cb, m.cr, m.chrDiff, m.valL, m.valR, m.pad, m.r, m.g, m.b);
}

// Two calls are needed because a reset releases just the backing and carried rows of its own side.
// The call for side 0 also puts the reference states back. The records are those of the selected
// context, so context 1 is not covered while 0 is selected.
void ResetBoth() {
  cdcResetInfo(1, cdcGetBgInfo(), cdcGetInputInfo(), cdcGetCDCInfo(), cdcGetDocInfo(),
               cdcGetOutputInfo());
  cdcResetInfo(0, cdcGetBgInfo(), cdcGetInputInfo(), cdcGetCDCInfo(), cdcGetDocInfo(),
               cdcGetOutputInfo());
}

// A block from the engine's allocator holding the given bytes.
uint8_t* Block(const std::vector<uint8_t>& bytes) {
  // Blocks put into a record have to come from this allocator, because the record functions
  // release them and the fixture checks the library's memory count. Once the pointer is stored in
  // a record field, the record owns it.
  auto* p = static_cast<uint8_t*>(cdcAllocInternal(nullptr, bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Makes bytes that depend on position and seed. i * 131 alone repeats every 256 bytes; the i >> 9
// term shifts the pattern after each 512, so rows copied from a wrong offset or from the wrong
// block are unlikely to compare equal by accident.
std::vector<uint8_t> Rows(int rows, int stride, int seed) {
  std::vector<uint8_t> v(static_cast<size_t>(rows) * stride);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 131 + seed * 17 + (i >> 9));
  return v;
}

// Copies the bytes out so that gtest can compare and print them; n must not go past the end of the
// block.
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// Gives each test context 0 with freshly reset records and memory accounting switched on. On the
// way out it resets both sides and compares the memory count with the one from the start, so a
// block that a test or the code under test has lost fails the test even if its own checks pass.
class CdcRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLevel_ = nDebugLevel;
    nDebugLevel = OV_DEBUG_MEMORY;  // accounting on, no log lines
    cdcSetContext(0);
    cdcDefaultBackgroundLumDiff(1, 8, 0, 0);
    ResetBoth();
    // Taken after the reset, so that blocks left behind by an earlier test do not raise the
    // baseline.
    base_ = MemoryUsage_GetCurrent();
  }
  void TearDown() override {
    // A test that ends early on a failed ASSERT can leave an allocation failure armed; it is
    // cleared before anything else runs.
    BgFailAllocation(0);
    ResetBoth();
    EXPECT_EQ(MemoryUsage_GetCurrent(), base_) << "blocks left after a reset of both sides";
    cdcDefaultBackgroundLumDiff(1, 8, 0, 0);
    // Restored last, because the memory count read above depends on the debug level chosen in
    // SetUp.
    nDebugLevel = savedLevel_;
  }
  uint32_t savedLevel_ = 0;
  uint32_t base_ = 0;
};

// ---------------------------------------------------------------- resets

TEST_F(CdcRecords, ResetOfSideASetsTheReferenceStatesSideBLeavesThem) {
  CDCInfo* info = cdcGetCDCInfo();
  // Each of the three gets the opposite of what a reset of side A leaves. The reset of side B must
  // then keep 0, 0, 1, and the reset of side A must turn them into 1, 1, 0.
  info->nLastRefSide = 0;
  info->nCSTerminateState = 0;
  info->nHasFrontAngle = 1;
  cdcResetInfo(1, cdcGetBgInfo(), cdcGetInputInfo(), info, cdcGetDocInfo(), cdcGetOutputInfo());
  EXPECT_EQ(info->nLastRefSide, 0);
  EXPECT_EQ(info->nCSTerminateState, 0);
  EXPECT_EQ(info->nHasFrontAngle, 1);
  cdcResetInfo(0, cdcGetBgInfo(), cdcGetInputInfo(), info, cdcGetDocInfo(), cdcGetOutputInfo());
  EXPECT_EQ(info->nLastRefSide, 1);
  EXPECT_EQ(info->nCSTerminateState, 1);
  EXPECT_EQ(info->nHasFrontAngle, 0);
}

// Fills both sides, resets one, checks that it is back at its resting values while the other kept
// its own, and then repeats this with the sides exchanged. A new per-side field in the records
// should be filled and checked here as well.
TEST_F(CdcRecords, ResetLeavesEveryFieldOfTheSideAsDocumented) {
  // With 25 stored in place of the built-in 18, the check further down can tell that a reset takes
  // both luminance differences from the stored default and not from a constant.
  cdcDefaultBackgroundLumDiff(1, 8, 1, 25);
  for (int side = 0; side < 2; ++side) {
    CDCBgInfo* bg = cdcGetBgInfo();
    CDCInputInfo* in = cdcGetInputInfo();
    CDCInfo* info = cdcGetCDCInfo();
    // Fill both sides with a measurement, carried rows and history.
    for (int s = 0; s < 2; ++s) {
      Measure m;
      m.side = s;
      m.comp = std::vector<int>(10, 3);
      m.lp = 1;
      m.line = std::vector<int>(10, 9);
      m.val = 77;
      m.valL = 70;
      m.valR = 80;
      m.cb = 2;
      m.cr = 3;
      m.chrDiff = 30;
      m.pad = 1;
      ASSERT_EQ(SetBackground(m), 1);
      // The resting value of this field is 1, unlike the zeros around it, so it is cleared first
      // to make the effect of the reset visible.
      CDC_SIDE(bg, DoDetectHorizontal, s) = 0;
    }
    bg->nHasDocBGColor = 1;
    bg->DocBGColorR = bg->DocBGColorG = bg->DocBGColorB = 9;
    // These assignments do not release what a field held before, so the fields have to be empty at
    // this point in each pass.
    in->pTopExImageANext = Block(Rows(2, 4, 1));
    in->pTopExIRImageANext = Block(Rows(2, 4, 2));
    in->nTopExImageANextLines = 2;
    in->pTopImageANext = Block(Rows(2, 4, 3));
    in->nTopImageANextLines = 2;
    in->pTopExImageBNext = Block(Rows(2, 4, 4));
    in->nTopExImageBNextLines = 2;
    in->pTopImageBNext = Block(Rows(2, 4, 5));
    in->pTopIRImageBNext = Block(Rows(2, 4, 6));
    in->nTopImageBNextLines = 2;
    in->nHasIRA = in->nHasIRB = 1;
    in->nMeasureBackingA = in->nMeasureBackingB = 0;
    in->nMeasureBackingNow = 0;
    in->XResolution = in->YResolution = 300;
    info->dAngleLastA = info->dAngleLastB = 2.5;
    info->dIDCardMarginA = info->dIDCardMarginB = 0.1;
    info->nLastImageBottomLeftPosA = info->nLastImageBottomLeftPosB = 7;
    info->nLastImageBottomPosA = info->nLastImageBottomPosB = 8;
    info->nNoEdgeA = info->nNoEdgeB = 1;

    cdcResetInfo(side, bg, in, info, cdcGetDocInfo(), cdcGetOutputInfo());
    const int other = 1 - side;
    // The document colour, nMeasureBackingNow and the resolution have no A and B versions; a reset
    // of either side puts them back.
    EXPECT_EQ(bg->nHasDocBGColor, 0);
    EXPECT_EQ(bg->DocBGColorR + bg->DocBGColorG + bg->DocBGColorB, 0);
    EXPECT_EQ(in->nMeasureBackingNow, 1);
    EXPECT_EQ(in->XResolution, 0);
    EXPECT_EQ(in->YResolution, 0);
    // the side's backing
    EXPECT_EQ(CDC_SIDE(bg, DoGetBackground, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, DoDetectSide, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, DoDetectHorizontal, side), 1);
    EXPECT_EQ(CDC_SIDE(bg, pBgPixelComp, side), nullptr);
    EXPECT_EQ(CDC_SIDE(bg, nBgPixelCompWidth, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, pBgLine, side), nullptr);
    EXPECT_EQ(CDC_SIDE(bg, pBgLineComp, side), nullptr);
    EXPECT_EQ(CDC_SIDE(bg, nBgLineSize, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, IsLinePair, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, BackgroundVal, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, BackgroundLumDiff, side), 25);
    EXPECT_EQ(CDC_SIDE(bg, BackgroundLumVDiff, side), 25);
    EXPECT_EQ(CDC_SIDE(bg, backgroundWBCbStep, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, backgroundWBCrStep, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, BackgroundChrDiff, side), 128);
    EXPECT_EQ(CDC_SIDE(bg, DoDetectSideDiff, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, BackgroundValL, side), 0);
    EXPECT_EQ(CDC_SIDE(bg, BackgroundValR, side), 0);
    // the pad colour survives a reset
    EXPECT_EQ(bg->DoPadColor, 1);
    // the other side's backing is untouched
    EXPECT_EQ(CDC_SIDE(bg, BackgroundVal, other), 77);
    EXPECT_NE(CDC_SIDE(bg, pBgPixelComp, other), nullptr);
    EXPECT_NE(CDC_SIDE(bg, pBgLine, other), nullptr);
    EXPECT_EQ(CDC_SIDE(bg, DoDetectHorizontal, other), 0);
    // the side's input
    EXPECT_EQ(CDC_SIDE(in, nMeasureBacking, side), 1);
    EXPECT_EQ(CDC_SIDE(in, nHasIR, side), 0);
    EXPECT_EQ(CDC_SIDE(in, nMeasureBacking, other), 0);
    EXPECT_EQ(CDC_SIDE(in, nHasIR, other), 1);
    if (side == 0) {
      EXPECT_EQ(in->pTopExImageANext, nullptr);
      EXPECT_EQ(in->pTopExIRImageANext, nullptr);
      EXPECT_EQ(in->pTopImageANext, nullptr);
      EXPECT_EQ(in->nTopExImageANextLines + in->nTopImageANextLines, 0);
      EXPECT_NE(in->pTopExImageBNext, nullptr);
      EXPECT_NE(in->pTopImageBNext, nullptr);
      EXPECT_EQ(in->nTopImageBNextLines, 2);
    } else {
      EXPECT_EQ(in->pTopExImageBNext, nullptr);
      EXPECT_EQ(in->pTopImageBNext, nullptr);
      EXPECT_EQ(in->pTopIRImageBNext, nullptr);
      EXPECT_EQ(in->nTopExImageBNextLines + in->nTopImageBNextLines, 0);
      EXPECT_NE(in->pTopExImageANext, nullptr);
      EXPECT_EQ(in->nTopExImageANextLines, 2);
    }
    // the side's history
    EXPECT_EQ(CDC_SIDE(info, dAngleLast, side), 0.0);
    EXPECT_EQ(CDC_SIDE(info, dIDCardMargin, side), 0.0);
    EXPECT_EQ(CDC_SIDE(info, nLastImageBottomLeftPos, side), 0);
    EXPECT_EQ(CDC_SIDE(info, nLastImageBottomPos, side), 0);
    EXPECT_EQ(CDC_SIDE(info, nNoEdge, side), 0);
    EXPECT_EQ(CDC_SIDE(info, dAngleLast, other), 2.5);
    EXPECT_EQ(CDC_SIDE(info, nNoEdge, other), 1);
    EXPECT_EQ(CDC_SIDE(info, nLastImageBottomPos, other), 8);
    // The side that was not reset still owns its blocks. They are released here so that the next
    // pass can fill the fields again without losing memory.
    ResetBoth();
  }
}

// ---------------------------------------------------------------- deletes

TEST_F(CdcRecords, DeletesKeepExactlyWhatSurvivesACall) {
  CDCBgInfo* bg = cdcGetBgInfo();
  CDCInputInfo* in = cdcGetInputInfo();
  CDCInfo* info = cdcGetCDCInfo();
  CDCDocInfo* doc = cdcGetDocInfo();
  CDCOutputInfo* out = cdcGetOutputInfo();
  for (int s = 0; s < 2; ++s) {
    Measure m;
    m.side = s;
    m.comp = std::vector<int>(16, 1);
    m.lp = 1;
    m.line = std::vector<int>(16, 2);
    ASSERT_EQ(SetBackground(m), 1);
  }
  // kept rows of both sides
  in->pTopExImageANext = Block(Rows(3, 8, 1));
  in->pTopExIRImageANext = Block(Rows(3, 8, 2));
  in->pTopImageANext = Block(Rows(3, 8, 3));
  in->pTopIRImageANext = Block(Rows(3, 8, 4));
  in->pTopExImageBNext = Block(Rows(3, 8, 5));
  in->pTopExIRImageBNext = Block(Rows(3, 8, 6));
  in->pTopImageBNext = Block(Rows(3, 8, 7));
  in->pTopIRImageBNext = Block(Rows(3, 8, 8));
  // Two marks enclose the front strip: kept counts what outlives a call, and withFront adds the
  // strip of side A. The deletes after a rear call have to come back to withFront, and the later
  // delete with nIsRearSide at 0 has to come down to kept.
  const uint32_t kept = MemoryUsage_GetCurrent();
  // per-call blocks; the rear side's top strip is the call's
  in->nIsRearSide = 1;
  in->pTopExImageA = Block(Rows(3, 8, 11));  // the front's strip is not this call's
  in->nTopExImageALines = 3;
  const uint32_t withFront = MemoryUsage_GetCurrent();
  in->pTopExImageB = Block(Rows(3, 8, 9));
  in->pTopExIRImageB = Block(Rows(3, 8, 10));
  in->nTopExImageBLines = 3;
  in->pCalLLOI = Block(Rows(1, 64, 1));
  // This pointer and pCalColumnShift lie inside the pCalLLOI block, as pPOINow and pPOIPos lie
  // inside pPOI. They own nothing, so the delete must set them to null without freeing them.
  in->pCalLineFlags = in->pCalLLOI + 1;
  in->pCalColumnShift = in->pCalLLOI + 9;
  in->pPOI = Block(Rows(1, 64, 2));
  in->pPOINow = in->pPOI + 8;
  in->pPOIPos = reinterpret_cast<int16_t*>(in->pPOI + 32);
  in->nPOIWidth = 8;
  in->nScannedHeight = 50;
  in->nTopLinesCarried = 4;
  info->pnSmpLineBg = static_cast<int*>(cdcAllocInternal(nullptr, 40));
  info->pnSmpLineComBg = static_cast<int*>(cdcAllocInternal(nullptr, 40));
  info->pSmpImageOrg = Block(Rows(1, 64, 3));
  info->pSmpImageLum = Block(Rows(1, 64, 4));
  info->pEdge = Block(Rows(1, 64, 5));
  // Interior pointers again: pEdgeOrigin and pIREdgeOrigin belong to the pEdge block and
  // pROIOrigin to pROI. Freeing one of them would give the allocator an address it did not hand
  // out.
  info->pEdgeOrigin = info->pEdge + 4;
  info->pIREdgeOrigin = info->pEdge + 36;
  info->pROI = Block(Rows(1, 64, 6));
  info->pROIOrigin = info->pROI + 4;
  info->nROIStride = 8;
  info->DoCrop = info->DoErodeDarkBorder = info->DoSwitchBackgroundNow = info->nNoShadowB = 1;
  info->fSmpScaleX = info->fSmpScaleY = 3.0f;
  info->SampleWidth = info->SampleHeight = info->nEdgeStride = info->nEdgePlaneSize = 5;
  info->nSmpCutLeft = 2;
  info->nBorderPos_B_Y = info->nBorderPos_T_X = 9;
  info->dBorderShift = -0.1;
  info->ExtraCropR = info->ShadowL = info->EdgeFillB = info->dExtraCropCompensation = 0.2;
  info->DetectDocType = 1;
  info->DetectDocBorderS = 0.3;
  info->doDetectDocCutCorners = 1;
  info->nSideBorderWork[9] = 5;
  info->nDocPos_Top = 3;
  // kept history and front values
  info->dAngleLastA = 1.5;
  info->dAngleLastB = -1.5;
  info->nLastImageBottomLeftPosA = 3;
  info->nLastImageBottomPosB = 4;
  info->dIDCardMarginA = 0.05;
  info->nNoEdgeB = 1;
  info->nCSTerminateState = 0;
  info->nLastRefSide = 0;
  info->nHasFrontAngle = 1;
  info->nFrontRequestHeight = 11;
  info->nCSFrontRequestHeight = 12;
  info->nFrontBorderPos[7] = 13;
  info->nCSFrontBorderPos[0] = 14;
  info->dFrontBorderShift = -0.2;
  info->dCSFrontBorderShift = -0.3;
  *doc = CDCDocInfo{100, 200, 1.5, 3, 4};
  out->nOrientation = 90;
  out->OutWidth = out->OutHeight = 100;
  out->dOutAngleA = out->dOutAngleB = 1.0;
  out->CropPosY_Beg = out->CropPosY_End = out->CropPosX_Beg = out->CropPosX_End = 7;
  out->pbyOutMaskROI = Block(Rows(1, 64, 7));
  out->nOutMaskROIWidth = 64;
  out->nFrontSizeUpright = out->nCSFrontSizeUpright = 1;
  out->nFrontOutWidth = out->nFrontOutHeight = out->nCSFrontOutWidth = out->nCSFrontOutHeight = 50;
  out->nHasFrontTrimSize = 1;
  out->nFrontTrimWidth = out->nFrontTrimHeight = 40;

  // This is the group of deletes that ends a call. It has none for the backing record, whose
  // compensation line and line pair serve the following calls and are checked below as still
  // present.
  cdcDeleteInputInfo(in);
  cdcDeleteCDCInfo(info);
  cdcDeleteDocInfo(doc);
  cdcDeleteOutputInfo(out);
  // Exactly the kept blocks remain (and the front top strip, which is not the call's).
  EXPECT_EQ(MemoryUsage_GetCurrent(), withFront);
  EXPECT_NE(in->pTopExImageA, nullptr);
  EXPECT_EQ(in->nTopExImageALines, 3);
  EXPECT_EQ(in->pTopExImageB, nullptr);
  EXPECT_EQ(in->pTopExIRImageB, nullptr);
  EXPECT_EQ(in->nTopExImageBLines, 0);
  for (uint8_t* p : {in->pTopExImageANext, in->pTopExIRImageANext, in->pTopImageANext,
                     in->pTopIRImageANext, in->pTopExImageBNext, in->pTopExIRImageBNext,
                     in->pTopImageBNext, in->pTopIRImageBNext})
    EXPECT_NE(p, nullptr);
  EXPECT_EQ(in->pCalLLOI, nullptr);
  EXPECT_EQ(in->pCalLineFlags, nullptr);
  EXPECT_EQ(in->pCalColumnShift, nullptr);
  EXPECT_EQ(in->pPOI, nullptr);
  EXPECT_EQ(in->pPOINow, nullptr);
  EXPECT_EQ(in->pPOIPos, nullptr);
  EXPECT_EQ(in->nPOIWidth, 0);
  EXPECT_EQ(in->nScannedHeight, 0);
  EXPECT_EQ(in->nTopLinesCarried, 0);
  for (int s = 0; s < 2; ++s) {
    EXPECT_NE(CDC_SIDE(bg, pBgPixelComp, s), nullptr);
    EXPECT_NE(CDC_SIDE(bg, pBgLine, s), nullptr);
  }
  EXPECT_EQ(info->pnSmpLineBg, nullptr);
  EXPECT_EQ(info->pnSmpLineComBg, nullptr);
  EXPECT_EQ(info->pSmpImageOrg, nullptr);
  EXPECT_EQ(info->pSmpImageLum, nullptr);
  EXPECT_EQ(info->pEdge, nullptr);
  EXPECT_EQ(info->pEdgeOrigin, nullptr);
  EXPECT_EQ(info->pIREdgeOrigin, nullptr);
  EXPECT_EQ(info->pROI, nullptr);
  EXPECT_EQ(info->pROIOrigin, nullptr);
  EXPECT_EQ(info->nROIStride, 0);
  // A sum works as a joint test for zero because each of these fields was set to a positive value
  // above, so leftovers cannot cancel out.
  EXPECT_EQ(info->DoCrop + info->DoErodeDarkBorder + info->DoSwitchBackgroundNow + info->nNoShadowB, 0);
  // The sample scales rest at 1 and not at 0, unlike the sizes around them.
  EXPECT_EQ(info->fSmpScaleX, 1.0f);
  EXPECT_EQ(info->fSmpScaleY, 1.0f);
  EXPECT_EQ(info->SampleWidth + info->SampleHeight + info->nEdgeStride + info->nEdgePlaneSize, 0);
  EXPECT_EQ(info->nBorderPos_B_Y + info->nBorderPos_T_X, 0);
  EXPECT_EQ(info->dBorderShift, 0.0);
  EXPECT_EQ(info->ExtraCropR + info->ShadowL + info->EdgeFillB + info->dExtraCropCompensation, 0.0);
  EXPECT_EQ(info->DetectDocType, 0);
  EXPECT_EQ(info->DetectDocBorderS, 0.0);
  EXPECT_EQ(info->doDetectDocCutCorners, 0);
  EXPECT_EQ(info->nSideBorderWork[9], 0);
  // The document positions rest at -1, where most of the cleared fields rest at 0. The test set
  // just the top one, so the other three show that the delete writes all four.
  EXPECT_EQ(info->nDocPos_Top, -1);
  EXPECT_EQ(info->nDocPos_Left, -1);
  EXPECT_EQ(info->nDocPos_Right, -1);
  EXPECT_EQ(info->nDocPos_Bottom, -1);
  // history and front values stay
  EXPECT_EQ(info->dAngleLastA, 1.5);
  EXPECT_EQ(info->dAngleLastB, -1.5);
  EXPECT_EQ(info->nLastImageBottomLeftPosA, 3);
  EXPECT_EQ(info->nLastImageBottomPosB, 4);
  EXPECT_EQ(info->dIDCardMarginA, 0.05);
  EXPECT_EQ(info->nNoEdgeB, 1);
  EXPECT_EQ(info->nCSTerminateState, 0);
  EXPECT_EQ(info->nLastRefSide, 0);
  EXPECT_EQ(info->nHasFrontAngle, 1);
  EXPECT_EQ(info->nFrontRequestHeight, 11);
  EXPECT_EQ(info->nCSFrontRequestHeight, 12);
  EXPECT_EQ(info->nFrontBorderPos[7], 13);
  EXPECT_EQ(info->nCSFrontBorderPos[0], 14);
  EXPECT_EQ(info->dFrontBorderShift, -0.2);
  EXPECT_EQ(info->dCSFrontBorderShift, -0.3);
  EXPECT_EQ(info->nSmpCutLeft, 2);  // not among the cleared fields
  EXPECT_EQ(doc->nDocWidth + doc->nDocHeight + doc->nDocCornerX + doc->nDocCornerY, 0);
  EXPECT_EQ(doc->dDocAngle, 0.0);
  EXPECT_EQ(out->nOrientation + out->OutWidth + out->OutHeight, 0);
  EXPECT_EQ(out->dOutAngleA + out->dOutAngleB, 0.0);
  EXPECT_EQ(out->CropPosY_Beg + out->CropPosY_End + out->CropPosX_Beg + out->CropPosX_End, 0);
  EXPECT_EQ(out->pbyOutMaskROI, nullptr);
  EXPECT_EQ(out->nOutMaskROIWidth, 0);
  // The front sizes have to outlive the delete. Their sums are 1 + 1 for the upright flags, 4 x 50
  // for the output sizes and 40 + 40 for the trim size.
  EXPECT_EQ(out->nFrontSizeUpright + out->nCSFrontSizeUpright, 2);
  EXPECT_EQ(out->nFrontOutWidth + out->nFrontOutHeight + out->nCSFrontOutWidth + out->nCSFrontOutHeight, 200);
  EXPECT_EQ(out->nHasFrontTrimSize, 1);
  EXPECT_EQ(out->nFrontTrimWidth + out->nFrontTrimHeight, 80);
  // The front strip goes with the next delete on a front call.
  in->nIsRearSide = 0;
  cdcDeleteInputInfo(in);
  EXPECT_EQ(MemoryUsage_GetCurrent(), kept);
  // Null records are ignored.
  cdcDeleteInputInfo(nullptr);
  cdcDeleteCDCInfo(nullptr);
  cdcDeleteDocInfo(nullptr);
  cdcDeleteOutputInfo(nullptr);
}

// The setter stores its argument as given, even 7, as long as cropping or deskewing refers to the
// front. With both modes off it does nothing. Either mode alone is enough, which is why they are
// tried one at a time.
TEST_F(CdcRecords, CSTerminateStateNeedsAReferenceMode) {
  CDCInfo* info = cdcGetCDCInfo();
  info->nCSTerminateState = 1;
  info->DoCropReferFront = info->DoDeskewReferFront = 0;
  cdcSetCSTerminateState(0);
  EXPECT_EQ(info->nCSTerminateState, 1);
  info->DoDeskewReferFront = 1;
  cdcSetCSTerminateState(0);
  EXPECT_EQ(info->nCSTerminateState, 0);
  info->DoDeskewReferFront = 0;
  info->DoCropReferFront = 1;
  cdcSetCSTerminateState(7);
  EXPECT_EQ(info->nCSTerminateState, 7);
  // only the current context
  cdcSetContext(1);
  cdcGetCDCInfo()->DoCropReferFront = 1;
  cdcSetCSTerminateState(3);
  EXPECT_EQ(cdcGetCDCInfo()->nCSTerminateState, 3);
  // The fixture resets context 0, so the mode set in context 1 is taken back by hand before
  // switching.
  cdcGetCDCInfo()->DoCropReferFront = 0;
  cdcSetContext(0);
  EXPECT_EQ(info->nCSTerminateState, 7);
  info->DoCropReferFront = 0;
}

// ---------------------------------------------------------------- cdcSetScanInfo settings

TEST_F(CdcRecords, ScanSettingsAreCopied) {
  Scan s;
  s.side = 1;
  // The adaptive and irOnly flags go in as 5 and 7 and are expected back as 1.
  s.adaptive = 5;
  s.irOnly = 7;
  s.cropWithin = 1;
  s.deskew = 0;
  ASSERT_EQ(SetScan(s), 1);
  // These pointers refer to the context's own records, so they stay valid and show the new values
  // after the second scan below.
  const CDCInfo* info = cdcGetCDCInfo();
  const CDCInputInfo* in = cdcGetInputInfo();
  EXPECT_EQ(in->nIsRearSide, 1);
  EXPECT_EQ(in->XResolution, 200);
  // The first scan of a side after a reset counts as a measuring one: nMeasureBackingNow becomes 1
  // and the side's own flag is used up, while side A keeps its flag for its own first scan. The
  // second scan of side B therefore ends with nMeasureBackingNow at 0.
  EXPECT_EQ(in->nMeasureBackingNow, 1);
  EXPECT_EQ(in->nMeasureBackingB, 0);
  EXPECT_EQ(in->nMeasureBackingA, 1);
  EXPECT_EQ(info->AdaptiveMode, 1);
  EXPECT_EQ(info->nDoUseIREdgeOnly, 1);
  EXPECT_EQ(info->nDoCropWithinImage, 1);
  EXPECT_EQ(info->DoErodeDarkBorder, 2);
  EXPECT_EQ(info->nNoShadowT, 1);
  EXPECT_EQ(info->nNoShadowL, 0);
  EXPECT_EQ(info->nNoShadowR, 1);
  EXPECT_EQ(info->nNoShadowB, 0);
  EXPECT_DOUBLE_EQ(info->ExtraCropL, 0.03);
  EXPECT_DOUBLE_EQ(info->ShadowR, 0.08);
  EXPECT_DOUBLE_EQ(info->EdgeFillL, 0.13);
  EXPECT_DOUBLE_EQ(info->dExtraCropCompensationDocMax, 5.5);
  EXPECT_DOUBLE_EQ(info->DetectDocBorderL, 0.2);
  EXPECT_EQ(info->doDetectDocCutCorners, 1);
  // a zeroed compensation line of the strip's width
  EXPECT_EQ(cdcGetBgInfo()->nBgPixelCompWidthB, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(cdcGetBgInfo()->pBgPixelCompB[i], 0);
  // deskew forbids crop-within-image
  s.deskew = 1;
  ASSERT_EQ(SetScan(s), 1);
  EXPECT_EQ(info->nDoCropWithinImage, 0);
  EXPECT_EQ(in->nMeasureBackingNow, 0);
}

// Three settings are adjusted on the way in. The compensation is limited to the range from -0.5 to
// 0.5, so 3.0 is stored as 0.5. The end-of-page gap is raised to at least 0.08, but becomes 0 in
// page mode whatever was asked. Filling bad pixels is dropped when disableBad is exactly 1; with 2
// it stays on.
TEST_F(CdcRecords, ScanSettingsCases) {
  // compensation
  struct Comp {
    double in, stored;
  } comps[] = {{0.5, 0.5}, {-0.5, -0.5}, {0.49, 0.49}, {-0.49, -0.49}, {3.0, 0.5}, {-7.0, -0.5}, {0.0, 0.0}};
  for (const Comp& c : comps) {
    Scan s;
    s.comp = c.in;
    ASSERT_EQ(SetScan(s), 1);
    EXPECT_DOUBLE_EQ(cdcGetCDCInfo()->dExtraCropCompensation, c.stored) << c.in;
  }
  // end-of-page gap
  struct Gap {
    double in;
    int page;
    double stored;
  } gaps[] = {{0.04, 0, 0.08}, {0.0, 0, 0.08}, {0.2, 0, 0.2}, {0.2, 1, 0.0}, {0.04, 1, 0.0}};
  for (const Gap& g : gaps) {
    Scan s;
    s.gap = g.in;
    s.pageMode = g.page;
    ASSERT_EQ(SetScan(s), 1);
    EXPECT_DOUBLE_EQ(cdcGetInputInfo()->SzEOPGap, g.stored);
    EXPECT_EQ(cdcGetInputInfo()->IsPageMode, g.page);
  }
  // bad pixels
  struct Bad {
    int disable, fill, storedFill;
  } bads[] = {{1, 1, 0}, {2, 1, 1}, {0, 1, 1}, {0, 0, 0}};
  for (const Bad& b : bads) {
    Scan s;
    s.disableBad = b.disable;
    s.fillBad = b.fill;
    ASSERT_EQ(SetScan(s), 1);
    EXPECT_EQ(cdcGetCDCInfo()->DoFillBadPixels, b.storedFill);
    EXPECT_EQ(cdcGetCDCInfo()->DisableDetectBadPixels, b.disable);
  }
}

// Without IR a request takes effect when a measured backing is at most 64 and luminance is in use,
// and it then passes through as given, so 3 stays 3. With IR the backing does not matter and 3
// comes out as 1. DoSwitchBackground keeps the request itself in every case.
TEST_F(CdcRecords, SwitchBackgroundNeedsADarkBackingWithoutIR) {
  struct Case {
    int got, val, lum, ir, sw, expect;
  } cases[] = {
      {1, 64, 1, 0, 1, 1}, {1, 65, 1, 0, 1, 0}, {1, 64, 0, 0, 1, 0}, {0, 64, 1, 0, 1, 0},
      {1, 64, 1, 0, 3, 3}, {1, 200, 0, 1, 3, 1}, {0, 0, 0, 1, 0, 0},  {1, 64, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ResetBoth();
    Measure m;
    m.got = c.got;
    // The side levels follow the value, because levels far from it would switch luminance off,
    // which is the subject of the next test and would blur the result here.
    m.val = m.valL = m.valR = c.val;
    ASSERT_EQ(SetBackground(m), 1);
    Scan s;
    s.lum = c.lum;
    s.ir = c.ir;
    s.irStep = c.ir ? 40 : 0;
    s.switchBg = c.sw;
    ASSERT_EQ(SetScan(s), 1);
    EXPECT_EQ(cdcGetCDCInfo()->DoSwitchBackgroundNow, c.expect)
        << c.got << " " << c.val << " " << c.lum << " " << c.ir << " " << c.sw;
    EXPECT_EQ(cdcGetCDCInfo()->DoSwitchBackground, c.sw);
  }
}

// Luminance is switched off as soon as one side level is 30 or more from the value of 200, so 170
// or 230 is enough, while 171 and 229 together keep it. Chrominance stays on in all rows.
TEST_F(CdcRecords, LuminanceDemotionBySideLevels) {
  struct Case {
    int lp, valL, valR, got, expectLum, expectRegion;
  } cases[] = {
      {0, 200 - 30, 200, 1, 0, 1},  // LumDiff 18 + 12 away
      {0, 200, 200 + 30, 1, 0, 1},
      {0, 200 - 29, 200 + 29, 1, 1, 1},  // LumDiff + 11: kept
      {1, 200 - 30, 200, 1, 1, 1},  // line pairs keep it
      {0, 200 - 30, 200, 0, 1, 0},  // no measured backing: no demotion, no region edges
  };
  for (const Case& c : cases) {
    ResetBoth();
    Measure m;
    m.got = c.got;
    m.val = 200;
    m.valL = c.valL;
    m.valR = c.valR;
    m.lp = c.lp;
    // Supplied for every row but needed by the line-pair one: a line pair without a line is stored
    // as none, and luminance would then be switched off there too.
    m.line = std::vector<int>(8, 200);
    ASSERT_EQ(SetBackground(m), 1);
    Scan s;
    s.lum = 1;
    s.regionEdge = 1;
    ASSERT_EQ(SetScan(s), 1);
    EXPECT_EQ(cdcGetBgInfo()->DoUseBackgroundLum, c.expectLum) << c.valL << " " << c.valR << " " << c.lp;
    // the region-edge switch follows the luminance argument, before the demotion
    EXPECT_EQ(cdcGetBgInfo()->doGetBackgroundRegionEdge, c.expectRegion);
    EXPECT_EQ(cdcGetBgInfo()->DoUseBackgroundChr, 1);
  }
  Scan s;
  s.lum = 0;
  s.regionEdge = 1;
  ASSERT_EQ(SetScan(s), 1);
  EXPECT_EQ(cdcGetBgInfo()->doGetBackgroundRegionEdge, 0);
}

// The first scan after a reset or a new measurement records whether the side has IR. Later scans
// of that side have to agree; otherwise the call returns -2 and sets the side's nNoEdge. The two
// sides keep separate answers, so A can have IR while B has none.
TEST_F(CdcRecords, IRPresenceIsFixedByTheFirstDocumentOfTheSide) {
  Scan s;
  s.ir = 1;
  s.irStep = 40;
  ASSERT_EQ(SetScan(s), 1);
  EXPECT_EQ(cdcGetInputInfo()->nHasIRA, 1);
  // the rear side is independent
  Scan r;
  r.side = 1;
  ASSERT_EQ(SetScan(r), 1);
  EXPECT_EQ(cdcGetInputInfo()->nHasIRB, 0);
  // a later front call without IR fails and marks the side
  s.ir = 0;
  s.irStep = 0;
  EXPECT_EQ(SetScan(s), -2);
  EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeA, 1);
  EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeB, 0);
  // the same presence again is fine, and clears the mark
  s.ir = 1;
  s.irStep = 40;
  EXPECT_EQ(SetScan(s), 1);
  EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeA, 0);
  // a rear call with IR after a first document without
  r.ir = 1;
  r.irStep = 40;
  EXPECT_EQ(SetScan(r), -2);
  EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeB, 1);
  // a new backing measurement starts a new first document
  Measure m;
  m.side = 1;
  ASSERT_EQ(SetBackground(m), 1);
  // The same request was refused just above. It passes now because the measurement set
  // nMeasureBackingB again, which lets this scan decide the IR presence anew.
  EXPECT_EQ(SetScan(r), 1);
  EXPECT_EQ(cdcGetInputInfo()->nHasIRB, 1);
  EXPECT_EQ(cdcGetInputInfo()->nMeasureBackingNow, 1);
}

// Each block breaks one argument and starts from fresh defaults, so a -2 can be traced to a single
// cause: no width, no resolution, IR without a line length, no shadow array, or no input record.
TEST_F(CdcRecords, ScanArgumentsAreChecked) {
  Scan s;
  s.width = 0;
  EXPECT_EQ(SetScan(s), -2);
  s = Scan();
  s.xres = 0;
  EXPECT_EQ(SetScan(s), -2);
  s = Scan();
  s.ir = 1;
  s.irStep = 0;
  EXPECT_EQ(SetScan(s), -2);
  s = Scan();
  // Called directly because SetScan passes its own array and the context's records and has no way
  // to leave one out.
  EXPECT_EQ(cdcSetScanInfo(0, 0, 0, 1, 0, 1, 0, 0, 0.04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, nullptr, cdcGetBgInfo(), cdcGetInputInfo(),
                           cdcGetCDCInfo(), 40, 120, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            -2);
  EXPECT_EQ(cdcSetScanInfo(0, 0, 0, 1, 0, 1, 0, 0, 0.04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, s.noShadow, cdcGetBgInfo(), nullptr, cdcGetCDCInfo(), 40,
                           120, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            -2);
}

// ---------------------------------------------------------------- the join

struct Carried {
  // Each vector holds whole rows. tail is the end of the side's earlier strip, req the requested
  // rows that follow it, and the IR vectors hold the same rows of the IR plane. An IR vector must
  // have as many rows as its image vector, because Keep takes the line counts from the image
  // vectors alone.
  std::vector<uint8_t> tail, tailIR, req, reqIR;
};

// Puts a kept tail and requested rows on a side, as the earlier calls would.
void Keep(int side, const Carried& c, int stride, int irStride) {
  CDCInputInfo* in = cdcGetInputInfo();
  const int tailLines = static_cast<int>(c.tail.size() / stride);
  const int reqLines = static_cast<int>(c.req.size() / stride);
  // References to the record's own pointers let one body serve both sides; the blocks assigned
  // below belong to the record from then on.
  uint8_t*& tail = side ? in->pTopExImageBNext : in->pTopExImageANext;
  uint8_t*& tailIR = side ? in->pTopExIRImageBNext : in->pTopExIRImageANext;
  uint8_t*& req = side ? in->pTopImageBNext : in->pTopImageANext;
  uint8_t*& reqIR = side ? in->pTopIRImageBNext : in->pTopIRImageANext;
  // An empty vector leaves its field as it is, and a filled one overwrites the pointer without
  // releasing an old block. The fields should therefore be empty on entry, either because a scan
  // has taken the rows over or after ResetBoth.
  if (!c.tail.empty()) tail = Block(c.tail);
  if (!c.tailIR.empty()) tailIR = Block(c.tailIR);
  if (!c.req.empty()) req = Block(c.req);
  if (!c.reqIR.empty()) reqIR = Block(c.reqIR);
  (side ? in->nTopExImageBNextLines : in->nTopExImageANextLines) = tailLines;
  (side ? in->nTopImageBNextLines : in->nTopImageANextLines) = reqLines;
  (side ? in->nTopExImageBNextStride : in->nTopExImageANextStride) = stride;
  (side ? in->nTopImageBNextStride : in->nTopImageANextStride) = stride;
  (side ? in->nTopExIRImageBNextStride : in->nTopExIRImageANextStride) = irStride;
  (side ? in->nTopIRImageBNextStride : in->nTopIRImageANextStride) = irStride;
}

// A later, wider strip of the side (no new measurement) must not read the
// rows kept at the narrower line length: they are dropped, not joined.
TEST_F(CdcRecords, RowsKeptAtAnotherLineLengthAreDropped) {
  // The new strip has 140 pixels of 3 bytes, 420 per line. Read at that length, the 8 kept rows
  // would need 3360 bytes, but they hold 8 x 120 = 960.
  const int stride = 120;
  Carried c;
  c.tail = Rows(5, stride, 1);
  c.req = Rows(3, stride, 2);
  Keep(0, c, stride, 0);
  Scan s;
  s.width = 140;
  s.widthStep = 420;
  ASSERT_EQ(SetScan(s), 1);
  const CDCInputInfo* in = cdcGetInputInfo();
  EXPECT_EQ(in->pTopExImageA, nullptr);
  EXPECT_EQ(in->nTopExImageALines, 0);
  EXPECT_EQ(in->pTopImageANext, nullptr);
  EXPECT_EQ(in->nTopImageANextLines, 0);
  // The same line length joins as before.
  Keep(0, c, stride, 0);
  ASSERT_EQ(SetScan(Scan()), 1);
  // 5 tail rows and 3 requested rows.
  EXPECT_EQ(in->nTopExImageALines, 8);
}

TEST_F(CdcRecords, JoinWithoutRequestedRowsKeepsTheTail) {
  const int stride = 120;
  Carried c;
  c.tail = Rows(5, stride, 1);
  Keep(0, c, stride, 0);
  ASSERT_EQ(SetScan(Scan()), 1);
  const CDCInputInfo* in = cdcGetInputInfo();
  ASSERT_NE(in->pTopExImageA, nullptr);
  EXPECT_EQ(in->nTopExImageALines, 5);
  EXPECT_EQ(Bytes(in->pTopExImageA, c.tail.size()), c.tail);
  EXPECT_EQ(in->pTopExImageANext, nullptr);
  EXPECT_EQ(in->nTopExImageANextLines, 0);
  // This counts requested rows alone, so it stays 0 although 5 tail rows were joined.
  EXPECT_EQ(in->nTopLinesCarried, 0);
  // requested rows of 0 lines are dropped
  Carried d;
  d.tail = Rows(2, stride, 2);
  d.req = Rows(3, stride, 3);
  Keep(0, d, stride, 0);
  // Keep has set this to 3. With 0 lines the block is still there but has no rows to offer, so the
  // join has to release it and use the 2 tail rows alone.
  cdcGetInputInfo()->nTopImageANextLines = 0;
  ASSERT_EQ(SetScan(Scan()), 1);
  EXPECT_EQ(in->pTopImageANext, nullptr);
  EXPECT_EQ(in->nTopExImageALines, 2);
  EXPECT_EQ(Bytes(in->pTopExImageA, d.tail.size()), d.tail);
  // nothing carried: no top strip
  ASSERT_EQ(SetScan(Scan()), 1);
  EXPECT_EQ(in->pTopExImageA, nullptr);
  EXPECT_EQ(in->nTopExImageALines, 0);
}

TEST_F(CdcRecords, JoinOfRequestedRowsWithoutTail) {
  const int stride = 120, irStride = 40;
  Carried c;
  c.req = Rows(4, stride, 5);
  c.reqIR = Rows(4, irStride, 6);
  Scan s;
  s.side = 1;
  s.ir = 1;
  s.irStep = irStride;
  Keep(1, c, stride, irStride);
  // Noted before the scan, because the field is null afterwards. With no tail to stack on, the
  // requested block can become the top strip as it is.
  const uint8_t* reqBlock = cdcGetInputInfo()->pTopImageBNext;
  ASSERT_EQ(SetScan(s), 1);
  const CDCInputInfo* in = cdcGetInputInfo();
  EXPECT_EQ(in->pTopExImageB, reqBlock);  // moved, not copied
  EXPECT_EQ(in->nTopExImageBLines, 4);
  EXPECT_EQ(in->nTopLinesCarried, 4);
  EXPECT_EQ(Bytes(in->pTopExImageB, c.req.size()), c.req);
  EXPECT_EQ(Bytes(in->pTopExIRImageB, c.reqIR.size()), c.reqIR);
  EXPECT_EQ(in->pTopImageBNext, nullptr);
  EXPECT_EQ(in->pTopIRImageBNext, nullptr);
  EXPECT_EQ(in->nTopImageBNextLines, 0);
}

// The tail comes first and the requested rows follow, which gives 6 + 3 = 9 lines with the last 3
// counted in nTopLinesCarried. The order matters, because the rows continue the page from top to
// bottom. The IR plane is stacked in the same way at its own line length, and without IR its
// pointer stays null.
TEST_F(CdcRecords, JoinOfTailAndRequestedRowsStacksThem) {
  const int stride = 120, irStride = 40;
  for (int side = 0; side < 2; ++side) {
    for (int ir = 0; ir < 2; ++ir) {
      // Needed between passes: a side's IR presence is fixed by its first scan, so the pass with
      // IR would be refused after the one without. It also removes the strip of side A before the
      // passes for side B check that A has none.
      ResetBoth();
      Carried c;
      c.tail = Rows(6, stride, 1 + side);
      c.req = Rows(3, stride, 3 + ir);
      if (ir) {
        c.tailIR = Rows(6, irStride, 5);
        c.reqIR = Rows(3, irStride, 6);
      }
      Keep(side, c, stride, irStride);
      Scan s;
      s.side = side;
      s.ir = ir;
      s.irStep = ir ? irStride : 0;
      ASSERT_EQ(SetScan(s), 1);
      const CDCInputInfo* in = cdcGetInputInfo();
      const uint8_t* top = side ? in->pTopExImageB : in->pTopExImageA;
      const uint8_t* topIR = side ? in->pTopExIRImageB : in->pTopExIRImageA;
      EXPECT_EQ(side ? in->nTopExImageBLines : in->nTopExImageALines, 9);
      EXPECT_EQ(in->nTopLinesCarried, 3);
      std::vector<uint8_t> expect = c.tail;
      expect.insert(expect.end(), c.req.begin(), c.req.end());
      ASSERT_NE(top, nullptr);
      EXPECT_EQ(Bytes(top, expect.size()), expect);
      if (ir) {
        std::vector<uint8_t> expectIR = c.tailIR;
        expectIR.insert(expectIR.end(), c.reqIR.begin(), c.reqIR.end());
        ASSERT_NE(topIR, nullptr);
        EXPECT_EQ(Bytes(topIR, expectIR.size()), expectIR);
      } else {
        EXPECT_EQ(topIR, nullptr);
      }
      EXPECT_EQ(side ? in->pTopImageBNext : in->pTopImageANext, nullptr);
      EXPECT_EQ(side ? in->pTopExImageBNext : in->pTopExImageANext, nullptr);
      EXPECT_EQ(side ? in->nTopImageBNextLines : in->nTopImageANextLines, 0);
      // The other side's strip is not touched.
      EXPECT_EQ(side ? in->pTopExImageA : in->pTopExImageB, nullptr);
    }
  }
}

TEST_F(CdcRecords, LargeJoinIsTheSameForOneAndEightThreads) {
  // 600-dpi A4 width in gray, 1,000 kept and 1,000 requested rows.
  const int width = 4960, stride = width, irStride = width;
  Carried c;
  c.tail = Rows(1000, stride, 11);
  c.req = Rows(1000, stride, 12);
  c.tailIR = Rows(1000, irStride, 13);
  c.reqIR = Rows(1000, irStride, 14);
  // Built once and without threads, so that both thread counts are compared with the same plain
  // concatenation and not just with each other.
  std::vector<uint8_t> expect = c.tail;
  expect.insert(expect.end(), c.req.begin(), c.req.end());
  std::vector<uint8_t> expectIR = c.tailIR;
  expectIR.insert(expectIR.end(), c.reqIR.begin(), c.reqIR.end());
  // omp_set_num_threads stays in force for later parallel regions, so the old limit is put back
  // after the loop to leave other tests unaffected.
  const int saved = omp_get_max_threads();
  for (int threads : {1, 8}) {
    ResetBoth();
    omp_set_num_threads(threads);
    Keep(0, c, stride, irStride);
    Scan s;
    s.width = width;
    s.widthStep = stride;
    s.xres = s.yres = 600;
    s.ir = 1;
    s.irStep = irStride;
    ASSERT_EQ(SetScan(s), 1);
    const CDCInputInfo* in = cdcGetInputInfo();
    EXPECT_EQ(in->nTopExImageALines, 2000);
    // memcmp inside EXPECT_TRUE keeps a mismatch down to one line naming the thread count; each
    // joined plane has 2000 x 4960 = 9,920,000 bytes, far too many to print.
    EXPECT_TRUE(std::memcmp(in->pTopExImageA, expect.data(), expect.size()) == 0) << threads;
    EXPECT_TRUE(std::memcmp(in->pTopExIRImageA, expectIR.data(), expectIR.size()) == 0) << threads;
  }
  omp_set_num_threads(saved);
}

// ---------------------------------------------------------------- cdcSetBackgroundInfo

TEST_F(CdcRecords, SideAgreementEitherSideOfTheLimit) {
  // The sides agree when neither level is further from the value of 120 than a limit, and one side
  // beyond it is enough to fail. The limit is 28 for a lumDiff of 18. For the larger ones it is
  // 0.6 of lumDiff, rounded: 36 for 60 and 35 for 59. With side detection off there is no
  // agreement, even for equal levels.
  struct Case {
    int lumDiff, dl, dr, detectSide, expect;
  } cases[] = {
      {18, 28, 0, 1, 1},  {18, 29, 0, 1, 0},  {18, 0, -28, 1, 1}, {18, 0, -29, 1, 0},
      {60, 36, 36, 1, 1}, {60, 37, 0, 1, 0},  {60, 0, 37, 1, 0},  {18, 0, 0, 0, 0},
      {59, 35, 0, 1, 1},  {59, 36, 0, 1, 0},  // (int)(35.4 + 0.5) = 35
  };
  for (const Case& c : cases) {
    Measure m;
    m.val = 120;
    m.valL = 120 + c.dl;
    m.valR = 120 + c.dr;
    m.lumDiff = c.lumDiff;
    m.detectSide = c.detectSide;
    ASSERT_EQ(SetBackground(m), 1);
    EXPECT_EQ(cdcGetBgInfo()->DoDetectSideDiffA, c.expect) << c.lumDiff << " " << c.dl << " " << c.dr;
    EXPECT_EQ(cdcGetBgInfo()->DoDetectSideA, c.detectSide);
  }
}

TEST_F(CdcRecords, BackingIsStored) {
  Measure m;
  m.side = 1;
  m.detectSide = 1;
  m.horizontal = 0;
  m.got = 1;
  m.comp = {1, -2, 3, -4, 5};
  m.lp = 1;
  m.line = {10, 20, 30, 40};
  m.val = 33;
  m.lumDiff = 21;
  m.lumVDiff = 22;
  m.cb = -3;
  m.cr = 4;
  m.chrDiff = 40;
  m.valL = 31;
  m.valR = 35;
  m.pad = 3;
  m.r = 10;
  m.g = 20;
  m.b = 30;
  CDCBgInfo* bg = cdcGetBgInfo();
  // A document colour left from earlier paper, which a new measurement is expected to clear.
  bg->nHasDocBGColor = 1;
  bg->DocBGColorG = 5;
  // Cleared so that the store can be seen to set it again; that flag makes the side's next scan a
  // first document.
  cdcGetInputInfo()->nMeasureBackingB = 0;
  ASSERT_EQ(SetBackground(m), 1);
  EXPECT_EQ(cdcGetInputInfo()->nMeasureBackingB, 1);
  EXPECT_EQ(bg->DoGetBackgroundB, 1);
  EXPECT_EQ(bg->DoDetectSideB, 1);
  EXPECT_EQ(bg->DoDetectHorizontalB, 0);
  ASSERT_EQ(bg->nBgPixelCompWidthB, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bg->pBgPixelCompB[i], m.comp[i]);
  EXPECT_EQ(bg->IsLinePairB, 1);
  ASSERT_EQ(bg->nBgLineSizeB, 4);
  // Both lines share one block: the second starts right after the 4 values of the first, so
  // releasing pBgLineB releases both and pBgLineCompB must not be freed by itself.
  EXPECT_EQ(bg->pBgLineCompB, bg->pBgLineB + 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bg->pBgLineB[i], m.line[i]);  // the line in both halves
    EXPECT_EQ(bg->pBgLineCompB[i], m.line[i]);
  }
  EXPECT_EQ(bg->BackgroundValB, 33);
  EXPECT_EQ(bg->BackgroundLumDiffB, 21);
  EXPECT_EQ(bg->BackgroundLumVDiffB, 22);
  EXPECT_EQ(bg->backgroundWBCbStepB, -3);
  EXPECT_EQ(bg->backgroundWBCrStepB, 4);
  EXPECT_EQ(bg->BackgroundChrDiffB, 40);
  EXPECT_EQ(bg->BackgroundValLB, 31);
  EXPECT_EQ(bg->BackgroundValRB, 35);
  // 31 and 35 are each 2 away from the value of 33, well inside the limit, so the sides agree.
  EXPECT_EQ(bg->DoDetectSideDiffB, 1);
  EXPECT_EQ(bg->DoPadColor, 3);
  EXPECT_EQ(bg->PaddedColorR, 10);
  EXPECT_EQ(bg->PaddedColorG, 20);
  EXPECT_EQ(bg->PaddedColorB, 30);
  EXPECT_EQ(bg->nHasDocBGColor, 0);
  EXPECT_EQ(bg->DocBGColorG, 0);
  // the front side is untouched
  EXPECT_EQ(bg->pBgPixelCompA, nullptr);
  EXPECT_EQ(bg->BackgroundValA, 0);
  // a measurement without a compensation line holds no line; without a
  // given line a zeroed one
  Measure z;
  // Stores over the first measurement, whose compensation line and line pair have to be released
  // on the way; TearDown would report them if they were lost.
  z.side = 1;
  ASSERT_EQ(SetBackground(z), 1);
  EXPECT_EQ(bg->pBgPixelCompB, nullptr);
  EXPECT_EQ(bg->nBgPixelCompWidthB, 0);
  EXPECT_EQ(bg->pBgLineB, nullptr);
  EXPECT_EQ(bg->pBgLineCompB, nullptr);
  // Called directly because SetBackground takes the width from the vector's size and so cannot
  // give a width of 6 without a line.
  EXPECT_EQ(cdcSetBackgroundInfo(1, 0, 0, 1, nullptr, 6, 0, nullptr, 0, bg, cdcGetInputInfo(), 1, 2,
                                 3, 4, 5, 6, 7, 8, 0, 0, 0, 0),
            1);
  ASSERT_EQ(bg->nBgPixelCompWidthB, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bg->pBgPixelCompB[i], 0);
  EXPECT_EQ(cdcSetBackgroundInfo(1, 0, 0, 1, nullptr, 6, 0, nullptr, 0, nullptr, cdcGetInputInfo(),
                                 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0),
            -2);
}

// The first pass gives a null line with a size of 3, the second an empty line with a size of 0. In
// both the flag has to go back to 0, because a line pair marked as present beside a null pointer
// would mislead whatever reads the line.
TEST_F(CdcRecords, LinePairWithoutALineIsNone) {
  for (int variant = 0; variant < 2; ++variant) {
    Measure m;
    m.lp = 1;
    if (variant == 0) {
      m.line = {1, 2, 3};
      m.nullLine = true;
    }
    ASSERT_EQ(SetBackground(m), 1);
    EXPECT_EQ(cdcGetBgInfo()->IsLinePairA, 0);
    EXPECT_EQ(cdcGetBgInfo()->pBgLineA, nullptr);
    EXPECT_EQ(cdcGetBgInfo()->pBgLineCompA, nullptr);
    EXPECT_EQ(cdcGetBgInfo()->BackgroundValA, 200);  // the rest is stored
  }
}

// ---------------------------------------------------------------- mended faults

TEST_F(CdcRecords, WiderStripGrowsTheCompensationLine) {
  Measure m;
  m.comp = std::vector<int>(100);
  // The values run from -50 to 49, so apart from the one at index 50 the kept entries differ from
  // the zeros expected in the new part, and their order can be checked.
  for (int i = 0; i < 100; ++i) m.comp[i] = i - 50;
  ASSERT_EQ(SetBackground(m), 1);
  Scan s;
  s.width = 400;
  s.widthStep = 1200;
  ASSERT_EQ(SetScan(s), 1);
  const CDCBgInfo* bg = cdcGetBgInfo();
  ASSERT_EQ(bg->nBgPixelCompWidthA, 400);
  // Looks at the real size of the block, so raising the stored width without growing the memory
  // would fail. It relies on the library allocator handing out pointers that came from malloc
  // unchanged.
  ASSERT_GE(malloc_usable_size(bg->pBgPixelCompA), 400 * sizeof(int));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(bg->pBgPixelCompA[i], i - 50);
  for (int i = 100; i < 400; ++i) EXPECT_EQ(bg->pBgPixelCompA[i], 0);
  // a narrower strip keeps the longer line
  s.width = 50;
  ASSERT_EQ(SetScan(s), 1);
  EXPECT_EQ(bg->nBgPixelCompWidthA, 400);
  EXPECT_EQ(bg->pBgPixelCompA[0], -50);
}

// ---------------------------------------------------------------- allocation failures

TEST_F(CdcRecords, EveryFailedAllocationOfTheBackingStore) {
  Measure m;
  m.comp = std::vector<int>(30, 7);
  m.lp = 1;
  m.line = std::vector<int>(30, 8);
  // A call with 0 disarms the failure and starts a new count; the next such call, after a run
  // without failures, returns how many allocations that run made. A non-zero k, as in the loop
  // below, makes the k-th allocation fail. If the store gains an allocation, the expected count
  // has to follow.
  BgFailAllocation(0);
  ASSERT_EQ(SetBackground(m), 1);
  const int needed = BgFailAllocation(0);  // compensation line, line pair
  EXPECT_EQ(needed, 2);
  for (int k = 1; k <= needed; ++k) {
    // Begins each round with empty records. The memory count right after it shows that the failed
    // round before lost no block.
    ResetBoth();
    EXPECT_EQ(MemoryUsage_GetCurrent(), base_);
    BgFailAllocation(k);
    EXPECT_EQ(SetBackground(m), -9) << k;
    // The line pair is the second allocation. When it fails, the flag must not stay set without a
    // line behind it.
    if (k == 2) {
      EXPECT_EQ(cdcGetBgInfo()->IsLinePairA, 0);
      EXPECT_EQ(cdcGetBgInfo()->pBgLineA, nullptr);
    }
    BgFailAllocation(0);
  }
}

// Walks through the failures of a scan that has the most to allocate: a new compensation line and
// two joins, one for the image and one for the IR plane. Every failure has to give -9, mark the
// side through nNoEdgeA and leave the records in a state that a reset can release completely.
TEST_F(CdcRecords, EveryFailedAllocationOfTheScanSettings) {
  const int stride = 120, irStride = 40;
  Carried c;
  c.tail = Rows(6, stride, 1);
  c.tailIR = Rows(6, irStride, 2);
  c.req = Rows(3, stride, 3);
  c.reqIR = Rows(3, irStride, 4);
  Scan s;
  s.ir = 1;
  s.irStep = irStride;
  Keep(0, c, stride, irStride);
  BgFailAllocation(0);
  ASSERT_EQ(SetScan(s), 1);
  const int needed = BgFailAllocation(0);  // compensation line, joined image, joined IR
  EXPECT_EQ(needed, 3);
  for (int k = 1; k <= needed; ++k) {
    ResetBoth();
    EXPECT_EQ(MemoryUsage_GetCurrent(), base_);
    // Placed before the failure is armed, so that the k-th allocation is counted from the scan and
    // not from these rows. The reset above comes first because Keep does not release rows still
    // waiting from a failed round.
    Keep(0, c, stride, irStride);
    BgFailAllocation(k);
    EXPECT_EQ(SetScan(s), -9) << k;
    EXPECT_EQ(cdcGetCDCInfo()->nNoEdgeA, 1) << k;
    BgFailAllocation(0);
  }
}

// ---------------------------------------------------------------- accounting over a cycle

TEST_F(CdcRecords, UsageIsBackAtItsStartAfterACycle) {
  // Plays through several calls per side the way the engine would: one measurement, then three
  // rounds of carried rows, scan, working blocks and the four deletes. TearDown and the last check
  // then confirm that the count returns to its start, with the backing and the waiting rows
  // released by the reset.
  const int stride = 120, irStride = 40;
  for (int side = 0; side < 2; ++side) {
    Measure m;
    m.side = side;
    m.comp = std::vector<int>(40, 2);
    m.lp = 1;
    m.line = std::vector<int>(40, 3);
    ASSERT_EQ(SetBackground(m), 1);
    for (int call = 0; call < 3; ++call) {
      Carried c;
      c.tail = Rows(4, stride, call);
      c.tailIR = Rows(4, irStride, call);
      c.req = Rows(2, stride, call + 1);
      c.reqIR = Rows(2, irStride, call + 1);
      Keep(side, c, stride, irStride);
      Scan s;
      s.side = side;
      s.ir = 1;
      s.irStep = irStride;
      // The widths are 60, 160 and 260, each beyond the line stored before, which began with 40
      // entries. The line length stays 120, so the carried rows still match and are joined.
      s.width = 60 + 100 * call;  // also grows the compensation line
      ASSERT_EQ(SetScan(s), 1);
      // blocks a call would build
      cdcGetCDCInfo()->pEdge = Block(Rows(1, 256, 1));
      cdcGetOutputInfo()->pbyOutMaskROI = Block(Rows(1, 256, 2));
      cdcGetInputInfo()->pPOI = Block(Rows(1, 64, 3));
      cdcDeleteInputInfo(cdcGetInputInfo());
      cdcDeleteCDCInfo(cdcGetCDCInfo());
      cdcDeleteDocInfo(cdcGetDocInfo());
      cdcDeleteOutputInfo(cdcGetOutputInfo());
    }
  }
  // a kept tail waiting for the next call
  Carried c;
  c.tail = Rows(4, stride, 9);
  // No scan follows, so these rows stay in the fields for the next call. The higher count below
  // proves that they are being tracked, and the reset has to release them without a scan ever
  // taking them over.
  Keep(1, c, stride, irStride);
  EXPECT_GT(MemoryUsage_GetCurrent(), base_);
  ResetBoth();
  EXPECT_EQ(MemoryUsage_GetCurrent(), base_);
}

}  // namespace
