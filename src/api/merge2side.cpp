/*
 * merge2side.cpp - exported two-side merge
 *
 *   Export          Merge2Side
 *   Translation     m2sxTranslate (the record in the merge module's terms)
 *   Settings        m2sxSettings (the merge instance of the crop settings)
 *
 * Both faces of one sheet arrive whole in one call; each is cropped and
 * deskewed (usually out of a carrier sheet), turned by its own angle, and
 * the two are joined side by side or stacked into one new block
 * (FreeMemory). The export keeps its own crop settings (the merge instance,
 * read once per process) and holds the engine's busy flag for the whole
 * call. A negative result resets the engine and the merge module.
 */
#include "api/exportguard.h"
#include "api/clamp.h"
#include "api/merge2side.h"

#include <cstdio>
#include <cstring>

#include "api/cropparams.h"
#include "api/cropsettings.h"
#include "api/sourceread.h"
#include "carriersheet/cdcsmergetwosides.h"
#include "cropdeskew/cdcengine.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tiff.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

// Set once per process, after the device's sheet type has been read and handed to the merge
// module. Later calls skip that lookup, even for another device.
int nCarrierTypeSet = 0;

/* The orientation engine's angle of one face; false when it failed. */
bool Orientation(const NIDATA* pNi, char* pSide, long* plAngle) {
  *plAngle = 0;
  // With no orientation engine in the slot the face counts as failed. m2sxTranslate then leaves
  // its angle fields as they were.
  if (pDetectAngleSlot == nullptr) return false;
  const NIINIMAGE& in = pNi->InImage;
  const NIOUTIMAGE& out = pNi->OutImage;
  long angle = 0;
  OV_LOG(0x80000002, "AO: DetectAngle In\n");
  const long result = pDetectAngleSlot(pSide, &angle, in.BitsPerPixel, in.Pixel, in.Line, in.BytesPerLine, in.XRes,
                                       nullptr, nullptr, 1, out.AOMode, out.AOArea.Left, out.AOArea.Top,
                                       out.AOArea.Right, out.AOArea.Bottom);
  OV_LOG(0x80000002, "AO: DetectAngle Out\n");
  // Either value below zero is a failure. *plAngle keeps the 0 set at the top, so the caller must
  // go by the return value: an angle of 0 can also be a success.
  if (result < 0 || angle < 0) return false;
  *plAngle = cdcxOrientationAngle(result, angle);
  return true;
}

// Writes one input face as a TIFF, only while the image bit of nDebugLevel is set. The page number
// is taken modulo 10000, so page 12345 goes to OVM2S_2345_pSrc1.tif, the same name as page 2345.
void Dump(const void* p, const NIDATA* pNi, const char* tail) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || p == nullptr) return;
  const NIINIMAGE& in = pNi->InImage;
  char name[64];
  snprintf(name, sizeof name, "OVM2S_%04d_%s.tif", in.CurPages % 10000, tail);
  DebugSaveImage(1, p, ClampInt(in.Pixel), ClampInt(in.Line), ClampInt(in.BytesPerLine), in.ScanMode & 0x7F,
                 in.XRes, in.YRes, name);
}

}  // namespace

// The local static is built at the first call and returned by reference, so what the export fills
// in, nSettingsRead included, lasts from one page to the next.
CropSettings& m2sxSettings() {
  static CropSettings settings = [] {
    CropSettings s;
    CropSettingsInit(&s, 1);
    return s;
  }();
  return settings;
}

// Works in a fixed order: shared fields from cdcxTranslate, crop bits, turns, merge bits, then
// clean-up and geometry. The order matters, because the merge bits add 180 to angles the turns
// have set, and the clean-up step can take back the refer-front flags set earlier.
long m2sxTranslate(const NIDATA* pNi, const CropSettings* s, int nIsFirstScan, char* pSrc, char* pSrc2,
                   M2SMergeArgs* a, long* plDstChannelSeq) {
  memset(a, 0, sizeof *a);
  const NIINIMAGE& in = pNi->InImage;
  const NIOUTIMAGE& out = pNi->OutImage;
  /* What the merge shares with the strip road: the front's translation. */
  NIDATA front = *pNi;
  // The change is made on a copy, so the caller's record keeps its own ScanType, which the export
  // tests after this call.
  front.InImage.ScanType = 2;
  CDCExportParams p;
  long st = 0;
  cdcxTranslate(&front, s, 1, 1, nullptr, nullptr, &p, &st);

  const long srcSeq = cdcxChannelSeq(in.ScanMode & 0x7F);
  // OutMode 0 means the mode of the source without its top bit: ScanMode 0x84 gives 4.
  const int outMode = out.OutMode != 0 ? out.OutMode : (in.ScanMode & 0x7F);
  long dstBits = 0, dstSeq = 0;
  cdcxOutputFormat(in.BitsPerPixel, srcSeq, outMode, &dstBits, &dstSeq);
  if (plDstChannelSeq) *plDstChannelSeq = dstSeq;

  a->wVID = static_cast<uint16_t>(p.wVID);
  a->wPID = static_cast<uint16_t>(p.wPID);
  a->nEnableBGColor = p.nEnableBGColor;
  a->nBGColorA = a->nBGColorB = p.nBGColor;
  const uint8_t crop = out.AutoCrop;
  a->nDoCrop = crop & 0x01;
  // The rear follows the front only when cropping is on and bit 0x40 is clear: AutoCrop 0x01 gives
  // 1, 0x41 gives 0. The same value serves the deskew below.
  const int referFront = a->nDoCrop && !(crop & 0x40);
  a->nDoCropReferFront = referFront;
  a->nDoCropWithinImage = p.nDoCropWithinImage;
  a->nDoFixedSizeCrop = p.nDoFixedSizeCrop;
  a->nIsNotTopAlignedDoc = p.nIsNotTopAlignedDoc;
  // Bits 0x08 and 0x10 work in reverse: setting them switches the flag off, so an AutoCrop without
  // them has both flags at 1.
  a->nIsA5Sheet = (crop & 0x08) ? 0 : 1;
  a->nCheckCarrierSheet = (crop & 0x10) ? 0 : 1;

  /* Turns. */
  const uint8_t m = out.Merge2Side;
  // Starting turn of the rear face from bits 1 and 2. An orientation result for the rear replaces
  // it further down, and a vertical merge may add 180.
  switch (m & 0x06) {
    case 0x02: a->nRearRotateAngle = 90; break;
    case 0x04: a->nRearRotateAngle = 270; break;
    case 0x06: a->nRearRotateAngle = 180; break;
    default: a->nRearRotateAngle = 0; break;
  }
  // Bit 0x20 gives the faces separate angles: the turn from Rotate then goes to the front alone
  // instead of to the shared nRotateAngle.
  const bool own = (m & 0x20) != 0;
  const int rotate = out.Rotate;
  // Rotate 1 to 5 deskews. 1 does nothing more, 2 adds the detected orientation, and 3 to 5 add a
  // fixed turn. 6 takes the orientation without deskew, and 0 leaves the page alone.
  if (rotate >= 1 && rotate <= 5) {
    a->nDoDeskew = 1;
    a->nDoDeskewReferFront = referFront;
  }
  if (rotate >= 3 && rotate <= 5) {
    const int turn = rotate == 3 ? 90 : rotate == 4 ? 270 : 180;
    a->nGetRotateAngle = 1;
    if (own)
      a->nFrontRotateAngle = turn;
    else
      a->nRotateAngle = turn;
  } else if (rotate == 2 || rotate == 6) {
    long angle = 0;
    // With a shared angle only the front is examined, and its result goes into nRotateAngle. If
    // the detection fails, nGetRotateAngle stays 0.
    if (!own) {
      if (Orientation(pNi, pSrc, &angle)) {
        a->nGetRotateAngle = 1;
        a->nRotateAngle = static_cast<int>(angle);
      }
    } else {
      // Each face is detected by itself, so one can fail without the other. A rear that fails
      // keeps its turn from bits 0x06.
      if (Orientation(pNi, pSrc, &angle)) {
        a->nGetRotateAngle = 1;
        a->nFrontRotateAngle = static_cast<int>(angle);
      }
      if (Orientation(pNi, pSrc2, &angle)) {
        a->nGetRotateAngle = 1;
        a->nRearRotateAngle = static_cast<int>(angle);
      }
    }
  }

  /* Merge bits. */
  a->nIsFirstScan = nIsFirstScan;
  a->nDoVerticalMerge = (m >> 7) & 1;
  // Bit 0x10 of Merge2Side counts only together with 0x08; without 0x08 both fields stay 0 from
  // the memset.
  if (m & 0x08) {
    a->nDisableSideRecognize = 1;
    a->nDoSideInvert = (m >> 4) & 1;
  }
  a->nFrontVerticalNoFlip = 0;
  // Stacking turns faces by a further 180. With Merge2Side 0x81 and Rotate 3, the shared angle
  // goes from 90 to 270 and the front and rear angles from 0 to 180. With 0x40 also set, only the
  // shared angle is raised. The sums are not reduced here: 270 becomes 450.
  if (a->nDoVerticalMerge) {
    a->nFrontVerticalNoFlip = (m >> 6) & 1;
    if (m & 0x20) {
      a->nFrontVerticalNoFlip = 1;
      // With separate angles the shared one is still 0 here, so this makes it 180. It needs both
      // the carrier check switched off (0x10) and an angle obtained above.
      if ((crop & 0x10) && a->nGetRotateAngle == 1) a->nRotateAngle += 180;
    } else if (!(m & 0x40)) {
      a->nFrontRotateAngle += 180;
      a->nRearRotateAngle += 180;
      if (a->nGetRotateAngle == 1) a->nRotateAngle += 180;
    } else if (a->nGetRotateAngle == 1) {
      a->nRotateAngle += 180;
    }
  }

  /* Clean-up and detection words. */
  a->nDoSetPaddedColor = p.nDoSetPaddedColor;
  a->nDoErodeDarkBorder = p.nDoErodeDarkBorder;
  a->nDoDetectDocType = p.nDetectDocType;
  a->nUserDefinedBGColor = p.nUserDefinedBGColor;
  a->nNonuniformBlackBG = p.nNonuniformBlackBG;
  a->nDoDetectBGOnBottomOnly = p.nDoDetectBGOnBottomOnly;
  // Referring to the front holds only when crop and deskew are both on. A record with AutoCrop
  // 0x01 and Rotate 0 set nDoCropReferFront to 1 above and loses it here.
  if (a->nDoCrop && a->nDoDeskew) {
    a->nDoSwitchBackground = s->nSwitchBackground;
  } else {
    a->nDoSwitchBackground = 1;
    a->nDoCropReferFront = 0;
    a->nDoDeskewReferFront = 0;
  }
  // The fill colour comes from the record's field for the source depth, not the output depth. Any
  // other depth is filled with white.
  if (in.BitsPerPixel == 1) {
    a->byFillR = a->byFillG = a->byFillB = out.BW.BackgroundOut;
  } else if (in.BitsPerPixel == 8) {
    a->byFillR = a->byFillG = a->byFillB = out.Gray.BackgroundOut;
  } else if (in.BitsPerPixel == 24) {
    a->byFillR = out.BackgroundR;
    a->byFillG = out.BackgroundG;
    a->byFillB = out.BackgroundB;
  } else {
    a->byFillR = a->byFillG = a->byFillB = 255;
  }
  a->nAdaptiveMode = s->nAdaptiveMode;
  a->nDoFillBadPixels = s->nFillBadPixels;
  a->nIsPageMode = 1;
  a->nDoUseIREdgeOnly = 1;
  a->nIsDummyImage = s->nIsDummyImage;
  a->nDoUseBgLum = s->nUseBackgroundLum;
  a->nKeepShadow = 0;
  // In the settings arrays index 0 is the front (_F) and index 1 the rear (_R).
  a->nDisableCropWithCornersT_F = s->nDisableCropWithCornersT[0];
  a->nDisableCropWithCornersB_F = s->nDisableCropWithCornersB[0];
  a->nDisableCropWithCornersT_R = s->nDisableCropWithCornersT[1];
  a->nDisableCropWithCornersB_R = s->nDisableCropWithCornersB[1];
  a->lShadow_F_Top = static_cast<long>(s->lShadow_Top[0]);
  a->lShadow_F_Bottom = static_cast<long>(s->lShadow_Bottom[0]);
  a->lShadow_F_Left = static_cast<long>(s->lShadow_Left[0]);
  a->lShadow_F_Right = static_cast<long>(s->lShadow_Right[0]);
  a->lShadow_R_Top = static_cast<long>(s->lShadow_Top[1]);
  a->lShadow_R_Bottom = static_cast<long>(s->lShadow_Bottom[1]);
  a->lShadow_R_Left = static_cast<long>(s->lShadow_Left[1]);
  a->lShadow_R_Right = static_cast<long>(s->lShadow_Right[1]);
  a->lDetectSideRange_F = static_cast<long>(s->lDetectSideRange[0]);
  a->lDetectSideRange_R = static_cast<long>(s->lDetectSideRange[1]);
  a->lBitsPerPixel = in.BitsPerPixel;
  a->lSrcChannelSeq = srcSeq;
  a->lDstChannelSeq = dstSeq;
  a->lWidth = static_cast<long>(in.Pixel);
  a->lHeight = static_cast<long>(in.Line);
  // Bytes of a row without padding, rounded up: 2481 pixels at 1 bit give 2488 / 8 = 311. The
  // larger of this and BytesPerLine is used, so a BytesPerLine of 0 means packed rows. The 64-bit
  // product keeps wide pages from overflowing.
  const int64_t packed = (static_cast<int64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
  a->lBytesPerLine = static_cast<long>(in.BytesPerLine > packed ? in.BytesPerLine : packed);
  a->lXResolution = in.XRes;
  a->lYResolution = in.YRes;
  a->lResolutionUnit = 300;
  a->lExtraCrop_Top = p.lExtraCrop_Top;
  a->lExtraCrop_Bottom = p.lExtraCrop_Bottom;
  a->lExtraCrop_Left = p.lExtraCrop_Left;
  a->lExtraCrop_Right = p.lExtraCrop_Right;
  a->lExtraCropCompensationDocMax = p.lExtraCropCompensationDocMax;
  a->lExtraCropCompensation = p.lExtraCropCompensation;
  a->lEdgeFill_Top = p.lEdgeFill_Top;
  a->lEdgeFill_Bottom = p.lEdgeFill_Bottom;
  a->lEdgeFill_Left = p.lEdgeFill_Left;
  a->lEdgeFill_Right = p.lEdgeFill_Right;
  return 0;
}

// The work sits in a do-while(false) so that each break lands on the same tail, which stores the
// status, resets after a negative result and releases the engine. A return from inside the loop
// would skip cdcStop and leave the engine busy.
extern "C" ORVANE_API long Merge2Side(char* pSrc, char** pDes, NIDATA* pNi, char* pSrc2, long* pStatus) try {
  OvKeepCallerPin();
  OV_LOG(kLevel, "In\n");
  cdcRun();
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  /* What the work throws ends the call like a failure: the engine and the
   * merge module are reset below and the engine is let go. */
  try {
    do {
      if (pNi == nullptr) {
        OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p, pSrc2=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDes),
               static_cast<void*>(pNi), static_cast<void*>(pSrc2));
        OV_LOG(kLevel, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
        status = SS_NORECORD;
        msg = ERR_BADVALUE;
        break;
      }
      NIINIMAGE& in = pNi->InImage;
      NIOUTIMAGE& out = pNi->OutImage;
      const int64_t extent = (static_cast<int64_t>(in.Line) - 1) * static_cast<int64_t>(in.BytesPerLine) +
                             (static_cast<int64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
      const int ext = ClampInt(extent < 0 ? 0 : extent);
      if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
      // One record describes both faces, so both buffers are tested for the same extent.
      msg = MemoryAllocationTest(pSrc, 1, ext, &status);
      if (msg < 0) break;
      msg = MemoryAllocationTest(pSrc2, 1, ext, &status);
      if (msg < 0) break;
      OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p, pSrc2=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDes),
             static_cast<void*>(pNi), static_cast<void*>(pSrc2));
      Dump(pSrc, pNi, "pSrc1");
      Dump(pSrc2, pNi, "pSrc2");

      // A record with all three buffers null asks for a reset: the engine, the merge module and
      // the results of both sides are cleared and nothing is merged. This must come before the
      // null check below, which would refuse such a call. The crop settings already read are kept.
      if (pSrc == nullptr && pSrc2 == nullptr && pDes == nullptr) {
        OV_LOG(kLevel, "Reset.\n");
        cdcResetCDC();
        m2sResetM2S();
        cdcClearSideResult(0);
        cdcClearSideResult(1);
        break;
      }
      if (in.x != 0 || in.y != 0) {
        status = SS_ILLEGALDATA;
        msg = ERR_NOTSUPPORT;
        OV_LOG(kLevel, "Error!! Out=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
        break;
      }
      if (pSrc == nullptr || pSrc2 == nullptr || pDes == nullptr) {
        OV_LOG(kLevel, "Error!!Illegal input buffer: pSrc=%p, pSrc2=%p, pDes=%p\n", static_cast<void*>(pSrc),
               static_cast<void*>(pSrc2), static_cast<void*>(pDes));
        status = SS_ILLEGALINPUTBUFFER;
        msg = ERR_ILLEGALINPUTBUFFER;
        break;
      }
      if ((in.ScanMode & 0x7F) <= 1) {
        OV_LOG(kLevel, "Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", in.ScanMode);
        status = SS_MODEUNSUPPORTED;
        msg = ERR_BADVALUE;
        break;
      }
      if (!nCarrierTypeSet) {
        int32_t type = 0;
        char device[sizeof pNi->PIDVID + 1] = {};
        memcpy(device, pNi->PIDVID, sizeof pNi->PIDVID); /* the field need not end in a zero */
        ReadDeviceValue("M2SSHEETTYPE", device, &type, 0, sizeof type);
        m2sSetCarrierSheetType(1, static_cast<unsigned int>(type));
        nCarrierTypeSet = 1;
      }
      if (!(out.Merge2Side & 0x01)) {
        OV_LOG(kLevel, "Error!!Bad value: pNi->OutImage.Merge2Side=0x%X\n", out.Merge2Side);
        status = SS_MODULEFAILURE;
        msg = ERR_BADVALUE;
        break;
      }
      // Written into the caller's record, so the caller sees the mode that was used and a record
      // used again carries it into the next call.
      if (out.OutMode == 0) out.OutMode = in.ScanMode & 0x7F;

      CropSettings& settings = m2sxSettings();
      // Taken before CropSettingsFill, so the tests below still tell whether the settings had been
      // read before this call.
      const int settingsRead = settings.nSettingsRead;
      if (!settingsRead) {
        CropSettingsFill(&settings, pNi, 0);
        if (settings.bHasCarrierSheetType)
          m2sSetCarrierSheetType(1, static_cast<unsigned int>(settings.lCarrierSheetType));
      }
      /* "M2SResetSettings" makes every scan a first scan: the backing of both
       * sides is measured anew, as "CDCResetSettings" does for the strips. */
      const int firstScan = (!settingsRead || GetInitializeCount() <= 0 || settings.nResetSettings)
                                ? 1
                                : (in.CurPages <= 2 ? 1 : 0);
      /* Every first scan takes the record's bad-pixel bits again: a new batch
       * may ask for another treatment than the process's first one. */
      if (settingsRead && firstScan) CropSettingsTakeBadPixels(&settings, pNi, 0);
      M2SMergeArgs a;
      long dstSeq = 0;
      m2sxTranslate(pNi, &settings, firstScan, pSrc, pSrc2, &a, &dstSeq);
      if (in.ScanType != 2) {
        status = SS_ILLEGALDATA;
        msg = ERR_NOTSUPPORT;
        break;
      }
      // Thresholds and bad-pixel settings must reach the engine for both sides before the merge
      // runs. A later page of the batch skips this block.
      if (!settingsRead || settings.nResetSettings || firstScan) {
        for (int s = 0; s < 2; ++s) {
          cdcAdjustBgSettings(s, static_cast<int>(settings.lBackgroundLumDiffStep),
                              static_cast<int>(settings.lBackgroundLumVDiffStep),
                              static_cast<int>(settings.lBlackBackgroundLumDiffStep),
                              static_cast<int>(settings.lBlackBackgroundLumVDiffStep),
                              static_cast<int>(settings.lBackgroundChrDiffStep));
          cdcSetBadPixelsSettings(s, settings.nBadPixelsAdaptiveMode[s], settings.byBadPixelsSetRegionThr[s]);
        }
        if (settings.nResetSettings || firstScan) {
          cdcClearSideResult(0);
          cdcClearSideResult(1);
        }
      }
      // Width and height enter the merge with the record's output size and come back as the merged
      // size. Being locals, they leave the record's size untouched when the merge fails.
      long badA = 0, badB = 0, width = static_cast<long>(out.ImageWidth), height = static_cast<long>(out.ImageHeight);
      long bpl = 0, irBpl = 0;
      // The merge stores its new block straight through the caller's pDes. The other output
      // pointers lead to locals of this block, so the argument record must not outlive it.
      a.pDst = reinterpret_cast<unsigned char**>(pDes);
      a.plIRDstBytesPerLine = &irBpl;
      a.plBadPixelsCountA = &badA;
      a.plBadPixelsCountB = &badB;
      a.plDstWidth = &width;
      a.plDstHeight = &height;
      a.plDstBytesPerLine = &bpl;
      a.plStatus = &status;
      msg = m2sMergeTwoSides(&a, reinterpret_cast<unsigned char*>(pSrc), reinterpret_cast<unsigned char*>(pSrc2));
      // Drops the results of both sides, so the next page does not build on what a failed one
      // left.
      if (msg < 0) {
        cdcClearSideResult(0);
        cdcClearSideResult(1);
      } else {
        // After a good page each side's result is kept for the following pages, unless
        // nResetSettings asks for a fresh measurement every time.
        for (int s = 0; s < 2; ++s) {
          if (settings.nResetSettings)
            cdcClearSideResult(s);
          else
            cdcSetSideResult(s);
        }
        out.ImageWidth = ClampSize(width);
        out.ImageHeight = ClampSize(height);
        if (in.BitsPerPixel == 1) out.BW.BytesPerLine = static_cast<uint16_t>(bpl);
      }
      // pDes can be read here without a test, since a null one has left the loop above.
      OV_LOG(kLevel, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
      if (*pDes != nullptr && msg >= 0) {
        OV_LOG(kLevel, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", static_cast<int>(out.ImageWidth),
               static_cast<int>(out.ImageHeight));
        if (nDebugLevel & OV_DEBUG_IMAGES) {
          char name[64];
          snprintf(name, sizeof name, "OVM2S_%04d.tif", in.CurPages % 10000);
          // Row length of the merged image from the output's depth and the new width, rounded up
          // to whole bytes: 1000 pixels at 24 bits give 3000.
          const int64_t line = (static_cast<int64_t>(m2sDepthOfSeq(dstSeq)) * out.ImageWidth + 7) / 8;
          DebugSaveImage(1, *pDes, ClampInt(out.ImageWidth), ClampInt(out.ImageHeight), ClampInt(line),
                         out.OutMode, in.XRes, in.YRes, name);
        }
      }
    } while (false);
  } catch (...) {
    msg = OvCaughtCodes(&status);
  }
  // Unlike the record, pStatus may be null: the work uses the local status throughout and copies
  // it out only here.
  if (pStatus) *pStatus = status;
  if (msg < 0) {
    OV_LOG(kLevel, "Reset.\n");
    // The reset comes before cdcStop, while this call still holds the engine.
    cdcResetCDC();
    m2sResetM2S();
  }
  cdcStop();
  OV_LOG(kLevel, "Out: Msg=%d, Status=%d\n", static_cast<int>(msg), static_cast<int>(status));
  return msg;
} catch (...) {
  // Reached only by what is thrown outside the inner try, that is before the work starts or in the
  // tail.
  return OvCaughtCodes(pStatus);
}
