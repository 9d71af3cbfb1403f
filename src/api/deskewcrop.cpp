/*
 * deskewcrop.cpp - exported strip crop-and-deskew
 *
 *   Exports         DeskewCropCont, GetDeskewCropContImage
 *   Orchestration   INT_DeskewCropCont, INT_GetDeskewCropContImage,
 *                   DeskewCropContImageNum
 *
 * The scan-time loop: for each page side the application hands the strip
 * that holds the page to the detection call, which answers with the skew,
 * the further source lines the engine needs below the strip and the output
 * size; the image call, given the same strip and those lines, returns the
 * deskewed and cropped page in a new block (FreeMemory).
 *
 * Both calls hold the engine's busy flag from entry to exit. A negative
 * result, whatever its cause, resets the engine and the carrier-sheet
 * state and clears the done mark of the call's side (both marks when the
 * side cannot be told), so the next page starts clean.
 *
 * The image call never hands the caller's *pDes to the engine: the caller
 * may have freed that block long ago. The engine always draws into a new
 * block, and *pDes is replaced only when an image was produced.
 */
#include "api/clamp.h"
#include "api/deskewcrop.h"
#include "api/exportguard.h"

#include <cstdio>
#include <cstring>

#include "api/cropparams.h"
#include "api/croproad.h"
#include "api/cropsettings.h"
#include "api/sourceread.h"
#include "cropdeskew/cdcengine.h"
#include "cropdeskew/cdcoutput.h"
#include "frame/lifecycle.h"
#include "frame/log.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tiff.h"
#include "frame/team.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;

/* Side counter of the current batch. */
int nImageNum = 1;
/* Set once the carrier-sheet type was handed on; never cleared. */
int nCarrierTypeSet = 0;
/* Padding and identity-card requests of the last detection call. */
int nDoSetPaddedColor = 1;
int nDetectDocTypeWord = 0;

CropSettings& Settings() {
  static CropSettings settings = [] {
    CropSettings s;
    CropSettingsInit(&s, 0);
    return s;
  }();
  return settings;
}



/* Bytes of the window the record describes, as the memory self-test reads them. */
int64_t SourceExtent(const NIINIMAGE& in) {
  return (static_cast<int64_t>(in.Line) + in.y - 1) * static_cast<int64_t>(in.BytesPerLine) +
         ((static_cast<int64_t>(in.Pixel) + in.x) * in.BitsPerPixel + 7) / 8;
}

long SelfTest(const void* p, int64_t extent, long* status) {
  return MemoryAllocationTest(p, 1, ClampInt(extent < 0 ? 0 : extent), status);
}

void DumpName(char* name, size_t size, const NIDATA* pNi, const char* tail) {
  snprintf(name, size, "OVCDC_%04d_%s.tif", pNi->InImage.CurPages % 10000, tail);
}

/* Lines of the caller's buffer from its first byte: the window plus its offsets. */
void DumpLines(const void* p, const NIDATA* pNi, long lines, const char* tail) {
  if (!(nDebugLevel & OV_DEBUG_IMAGES) || p == nullptr || lines <= 0) return;
  const NIINIMAGE& in = pNi->InImage;
  const int mode = in.ScanMode & 0x7F;
  if (in.BitsPerPixel == 0) return;
  int64_t bpl = 0;
  cdcxSourceOffset(pNi, &bpl, nullptr);
  /* Never wider than a line holds. */
  int64_t width = static_cast<int64_t>(in.Pixel) + in.x;
  const int64_t fits = bpl * 8 / in.BitsPerPixel;
  if (width > fits) width = fits;
  char name[64];
  DumpName(name, sizeof name, pNi, tail);
  DebugSaveImage(1, p, ClampInt(width), ClampInt(lines), ClampInt(bpl), mode, in.XRes, in.YRes, name);
}

void LogInput(const NIDATA* pNi) {
  const NIINIMAGE& in = pNi->InImage;
  OV_LOG(kLevel, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
  OV_LOG(kLevel, "In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d\n", in.CurPages, in.BackgroundColor);
  OV_LOG(kLevel, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", in.x,
         in.y, static_cast<int>(in.Pixel), static_cast<int>(in.Line));
  OV_LOG(kLevel,
         "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, "
         "pNi->InImage.YRes=%d\n",
         in.BitsPerPixel, static_cast<int>(in.BytesPerLine), in.XRes, in.YRes);
  OV_LOG(kLevel, "In: pNi->OutImage.OutMode=%d\n", pNi->OutImage.OutMode);
  OV_LOG(kLevel, "In: pNi->OutImage.AutoCrop=0x%X, pNi->OutImage.Rotate=%d\n", pNi->OutImage.AutoCrop,
         pNi->OutImage.Rotate);
  OV_LOG(kLevel, "In: pNi->OutImage.Merge2Side=0x%X, pNi->OutImage.EdgeCleanup=0x%X\n", pNi->OutImage.Merge2Side,
         pNi->OutImage.EdgeCleanup);
}

/* A failed call leaves nothing behind for the next page. */
void ResetAfterFailure(int side) {
  OV_LOG(kLevel, "Reset.\n");
  cdcResetCDC();
  CropRoadResetCarrier();
  if (side == 0 || side == 1) {
    cdcClearSideResult(side);
  } else {
    cdcClearSideResult(0);
    cdcClearSideResult(1);
  }
}

}  // namespace

int DeskewCropContImageNum(void) { return nImageNum; }

long INT_DeskewCropCont(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus,
                        long* plSrcRequestLines) {
  OV_LOG(kLevel, "In\n");
  cdcRun();
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  int side = -1;
  CropRoadResult result = {0, 0.0f, 0, 0, 0};

  /* an exception of the work (no memory in a container) ends the call
   * as a failed allocation does, reset and all */
  try {
    do {
      if (pNi == nullptr || plSrcRequestLines == nullptr) {
        if (pNi == nullptr)
          OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDes),
                 static_cast<void*>(pNi));
        else
          OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p, pDocInfo=%p, plSrcRequestLines=%p\n",
                 static_cast<void*>(pSrc), static_cast<void*>(pDes), static_cast<void*>(pNi),
                 static_cast<void*>(pDocInfo), static_cast<void*>(plSrcRequestLines));
        OV_LOG(kLevel, "Error!!Bad value: pNi=%p, plSrcRequestLines=%p\n", static_cast<void*>(pNi),
               static_cast<void*>(plSrcRequestLines));
        status = SS_NORECORD;
        msg = ERR_BADVALUE;
        break;
      }
      const NIINIMAGE& in = pNi->InImage;
      if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
      msg = SelfTest(pSrc, SourceExtent(in), &status);
      if (msg < 0) break;
      OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p, pDocInfo=%p, plSrcRequestLines=%p\n", static_cast<void*>(pSrc),
             static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(pDocInfo),
             static_cast<void*>(plSrcRequestLines));
      DumpLines(pSrc, pNi, static_cast<long>(in.Line) + in.y, "pSrc");
      LogInput(pNi);

      nImageNum = in.CurPages <= 1 ? 1 : nImageNum + 1;
      OV_LOG(kLevel, "nImageNum=%d\n", nImageNum);
      side = cdcxDetectSide(in.ScanType, nImageNum);

      if (pSrc == nullptr && pDes == nullptr) {
        OV_LOG(kLevel, "Reset.\n");
        cdcResetCDC();
        CropRoadResetCarrier();
        cdcClearSideResult(0);
        cdcClearSideResult(1);
        OV_LOG(kLevel,
               "Out: pfSkewedAngle=%f, plSrcRequestLines=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", 0.0,
               0, static_cast<int>(pNi->OutImage.ImageWidth), static_cast<int>(pNi->OutImage.ImageHeight));
        break;
      }
      if (pSrc == nullptr) {
        OV_LOG(kLevel, "Error!!Illegal input buffer: pSrc=%p\n", static_cast<void*>(pSrc));
        status = SS_ILLEGALINPUTBUFFER;
        msg = ERR_ILLEGALINPUTBUFFER;
        break;
      }
      if ((in.ScanMode & 0x7F) <= 1) {
        OV_LOG(kLevel, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
        status = SS_MODEUNSUPPORTED;
        msg = ERR_BADVALUE;
        break;
      }
      if (side < 0) {
        status = SS_ILLEGALDATA;
        msg = ERR_NOTSUPPORT;
        break;
      }

      /* First call of the process: the carrier-sheet type of the device. */
      if (!nCarrierTypeSet) {
        int32_t type = 0;
        char device[sizeof pNi->PIDVID + 1] = {};
        memcpy(device, pNi->PIDVID, sizeof pNi->PIDVID); /* the field need not end in a zero */
        ReadDeviceValue("M2SSHEETTYPE", device, &type, 0, sizeof type);
        CropRoadSetCarrierSheetType(1, type);
        nCarrierTypeSet = 1;
      }
      CropSettings& settings = Settings();
      const int firstCall = !settings.nSettingsRead;
      if (firstCall) {
        CropSettingsFill(&settings, pNi, side);
        if (settings.bHasCarrierSheetType) CropRoadSetCarrierSheetType(1, settings.lCarrierSheetType);
      }

      CDCExportParams params;
      msg = cdcxTranslate(pNi, &settings, nImageNum, firstCall || GetInitializeCount() <= 0, pDetectAngleSlot, pSrc,
                          &params, &status);
      if (msg < 0) break;
      nDoSetPaddedColor = params.nDoSetPaddedColor;
      nDetectDocTypeWord = params.nDetectDocType;

      if (settings.nResetSettings || params.nFirstDocument) {
        for (int s = 0; s < 2; ++s)
          cdcAdjustBgSettings(s, static_cast<int>(settings.lBackgroundLumDiffStep),
                              static_cast<int>(settings.lBackgroundLumVDiffStep),
                              static_cast<int>(settings.lBlackBackgroundLumDiffStep),
                              static_cast<int>(settings.lBlackBackgroundLumVDiffStep),
                              static_cast<int>(settings.lBackgroundChrDiffStep));
        cdcSetBadPixelsSettings(0, settings.nBadPixelsAdaptiveMode[0], settings.byBadPixelsSetRegionThr[0]);
        cdcSetBadPixelsSettings(1, settings.nBadPixelsAdaptiveMode[1], settings.byBadPixelsSetRegionThr[1]);
        cdcClearSideResult(side);
      }

      msg = CropRoadDetect(&params, reinterpret_cast<unsigned char*>(pSrc), &result, &status);

      if (msg >= 0 && !settings.nResetSettings)
        cdcSetSideResult(side);
      else
        cdcClearSideResult(side);
      if (pDocInfo) {
        pDocInfo->SkewedAngle = -result.fSkewedAngle;
        pDocInfo->BadPixelsCount =
            static_cast<int16_t>(result.lBadPixelsCount < 0 ? 0 : (result.lBadPixelsCount > INT16_MAX ? INT16_MAX
                                                                                                    : result.lBadPixelsCount));
      }
      *plSrcRequestLines = result.lSrcRequestLines;
      if (params.nDoFixedSizeCrop) {
        OV_LOG(kLevel, "Out: Fixed Size Cropping mode.\n");
      } else {
        pNi->OutImage.ImageWidth = ClampSize(result.lDstWidth);
        pNi->OutImage.ImageHeight = ClampSize(result.lDstHeight);
      }
      if (params.nIsMergeFront && CropRoadIsCarrierSheet()) {
        status = SS_BLANKPAGE;
        pNi->OutImage.ImageWidth = 0;
        pNi->OutImage.ImageHeight = 0;
      }
      OV_LOG(kLevel, "Out: pfSkewedAngle=%f, plSrcRequestLines=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n",
             static_cast<double>(result.fSkewedAngle), static_cast<int>(result.lSrcRequestLines),
             static_cast<int>(pNi->OutImage.ImageWidth), static_cast<int>(pNi->OutImage.ImageHeight));
    } while (false);
  } catch (...) {
    msg = OvCaughtCodes(&status);
  }

  if (pStatus) *pStatus = status;
  if (msg < 0) ResetAfterFailure(side);
  cdcStop();
  OV_LOG(kLevel, "Out: msg=%d, status=%d\n", static_cast<int>(msg), static_cast<int>(status));
  return msg;
}

long INT_GetDeskewCropContImage(char* pSrc, char** pDes, NIDATA* pNi, char* pSrcRequest, long* pStatus,
                                long lSrcRequestLines) {
  OV_LOG(kLevel, "In\n");
  cdcRun();
  long status = SS_SUCCESS, msg = ERR_SUCCESS;
  int side = -1;

  /* an exception of the work (no memory in a container) ends the call
   * as a failed allocation does, reset and all */
  try {
    do {
      if (pNi == nullptr) {
        OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p\n", static_cast<void*>(pSrc), static_cast<void*>(pDes),
               static_cast<void*>(pNi));
        OV_LOG(kLevel, "Error!!Bad value: pNi=%p\n", static_cast<void*>(pNi));
        status = SS_NORECORD;
        msg = ERR_BADVALUE;
        break;
      }
      NIINIMAGE& in = pNi->InImage;
      NIOUTIMAGE& out = pNi->OutImage;
      side = cdcxImageSide(in.ScanType, in.CurPages);
      if (OV_SOURCE_READ_REFUSED(in, SourceRead{}, ERR_BADVALUE, &msg, &status)) break;
      msg = SelfTest(pSrc, SourceExtent(in), &status);
      if (msg < 0) break;
      if (lSrcRequestLines > 0) {
        const int64_t extent = (static_cast<int64_t>(lSrcRequestLines) - 1) * static_cast<int64_t>(in.BytesPerLine) +
                               ((static_cast<int64_t>(in.Pixel) + in.x) * in.BitsPerPixel + 7) / 8;
        msg = SelfTest(pSrcRequest, extent, &status);
        if (msg < 0) break;
      }
      OV_LOG(kLevel, "In: pSrc=%p, pDes=%p, pNi=%p, pSrcRequest=%p, lSrcRequestLines=%d\n", static_cast<void*>(pSrc),
             static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(pSrcRequest),
             static_cast<int>(lSrcRequestLines));
      DumpLines(pSrcRequest, pNi, lSrcRequestLines, "pSrcRequest");
      OV_LOG(kLevel, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
      OV_LOG(kLevel, "In: pNi->InImage.CurPages=%d\n", in.CurPages);
      OV_LOG(kLevel, "In: pNi->InImage.x=%d, pNi->InImage.Pixel=%d, lSrcRequestLines=%d\n", in.x,
             static_cast<int>(in.Pixel), static_cast<int>(lSrcRequestLines));

      if (pSrc == nullptr || pDes == nullptr) {
        OV_LOG(kLevel, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", static_cast<void*>(pSrc),
               static_cast<void*>(pDes));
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
      if (out.OutMode == 0) out.OutMode = in.ScanMode & 0x7F;

      const long srcSeq = cdcxChannelSeq(in.ScanMode & 0x7F);
      long dstBits = 0, dstSeq = 0;
      cdcxOutputFormat(in.BitsPerPixel, srcSeq, out.OutMode, &dstBits, &dstSeq);
      if (side < 0) {
        status = SS_ILLEGALDATA;
        msg = ERR_NOTSUPPORT;
        break;
      }
      const int fixedSize = cdcxFixedSize(pNi);
      const int carrierPass = (out.AutoCrop & 0x10) ? 0 : 1;
      const int mergeCarrier = in.ScanType == 2 && carrierPass && (out.Merge2Side & 1) && CropRoadIsCarrierSheet();

      int64_t bpl = 0, offset = 0;
      cdcxSourceOffset(pNi, &bpl, &offset);
      const int64_t reqOffset = (static_cast<int64_t>(in.x) * in.BitsPerPixel + 7) / 8;
      const long reqLines = lSrcRequestLines < 0 ? 0 : lSrcRequestLines;
      long width = static_cast<long>(out.ImageWidth), height = static_cast<long>(out.ImageHeight);
      long docType = 0;
      /* Never the caller's block: it may be long gone. */
      unsigned char* image = nullptr;

      if (mergeCarrier && side == 0) {
        status = SS_BLANKPAGE;
        if (!fixedSize) width = height = 0;
        msg = ERR_SUCCESS;
      } else if (mergeCarrier) {
        msg = CropRoadReadMergedImage(&image, dstBits, dstSeq, fixedSize, &width, &height, &status);
      } else {
        unsigned char* src = reinterpret_cast<unsigned char*>(pSrc) + offset;
        unsigned char* req = pSrcRequest ? reinterpret_cast<unsigned char*>(pSrcRequest) + reqOffset : nullptr;
        msg = CropRoadReadImage(carrierPass, src, req, &image, in.BitsPerPixel, srcSeq, dstSeq,
                                static_cast<long>(in.Pixel), static_cast<long>(in.Line), reqLines,
                                static_cast<long>(bpl), in.XRes, in.YRes, fixedSize, &docType, &width, &height,
                                &status);
      }

      if (msg == 0) {
        if (docType == 1) status = SS_TAIWANIDCARDFRONT;
        if (docType == 2) status = SS_TAIWANIDCARDREAR;
        out.ImageWidth = ClampSize(width);
        out.ImageHeight = ClampSize(height);
        if (image != nullptr) *pDes = reinterpret_cast<char*>(image);
      } else if (msg < 0) {
        cdcClearSideResult(side);
        if (image != nullptr) FreeMemoryBlock(image);
        image = nullptr;
      }

      OV_LOG(kLevel, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", static_cast<int>(out.ImageWidth),
             static_cast<int>(out.ImageHeight));
      OV_LOG(kLevel, "Out: *pDes=%p\n", static_cast<void*>(*pDes));
      if (image != nullptr && msg == 0 && (nDebugLevel & OV_DEBUG_IMAGES)) {
        /* The output's own line length and mode: a 32-bit page may leave as 24
         * bits, a colour page under the gray mode as 8. */
        const int64_t drawn = cdcOutputBitsOfSeq(dstSeq);
        const int64_t lineBytes = (drawn * out.ImageWidth + 7) / 8;
        char name[64];
        DumpName(name, sizeof name, pNi, "pDes");
        DebugSaveImage(1, image, ClampInt(out.ImageWidth), ClampInt(out.ImageHeight), ClampInt(lineBytes),
                       cdcxOutputMode(drawn, dstSeq), in.XRes, in.YRes, name);
      }
    } while (false);
  } catch (...) {
    msg = OvCaughtCodes(&status);
  }

  if (pStatus) *pStatus = status;
  if (msg < 0) ResetAfterFailure(side);
  cdcStop();
  MemoryPageDone(); /* the allocator lets go of a large block this page did not take */
  OV_LOG(kLevel, "Out: msg=%d, status=%d\n", static_cast<int>(msg), static_cast<int>(status));
  return msg;
}

extern "C" ORVANE_API long DeskewCropCont(char* pSrc, char** pDes, NIDATA* pNi, DOCINFO* pDocInfo, long* pStatus,
                                          long* plSrcRequestLines) try {
  OvKeepCallerPin();
  return INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, pStatus, plSrcRequestLines);
} catch (...) {
  return OvCaughtCodes(pStatus);
}

extern "C" ORVANE_API long GetDeskewCropContImage(char* pSrc, char** pDes, NIDATA* pNi, char* pSrcRequest,
                                                  long* pStatus, long lSrcRequestLines) try {
  OvKeepCallerPin();
  return INT_GetDeskewCropContImage(pSrc, pDes, pNi, pSrcRequest, pStatus, lSrcRequestLines);
} catch (...) {
  return OvCaughtCodes(pStatus);
}
