/*
 * croproad.cpp - the two roads of the strip crop-and-deskew exports
 *
 *   CropRoadDetect, CropRoadReadImage, CropRoadReadMergedImage
 *   CropRoadSetCarrierSheetType, CropRoadIsCarrierSheet, CropRoadResetCarrier
 *
 * The carrier road is the carrier-sheet module's strip entry points: the
 * pass recognises a sheet and crops the document inside it (or leaves a
 * page that is no sheet as the engine finds it), holds the front of a
 * two-side merge until the rear arrives, and keeps the sheet type for both
 * roads.
 */
#include "api/croproad.h"

#include <cstring>

#include "carriersheet/cdcsmergetwosides.h"
#include "cropdeskew/cdcdetect.h"
#include "cropdeskew/cdcoutput.h"
#include "orvane.h"

namespace {

// Sends a detection call, an image call or a carrier-sheet request to one of two modules.
// CropRoadDetect picks the road from the translated parameters: EngineDetect passes them to the
// crop engine one by one, while CarrierSheetDetect copies them into the carrier module's own
// argument record. Both add the window offset to the source pointer themselves and deliver their
// results through the same CropRoadResult. CropRoadReadImage makes the same choice from a flag its
// caller supplies, and the remaining functions speak to the carrier module alone. Nothing is
// stored in this unit.
long EngineDetect(const CDCExportParams* p, unsigned char* pSrc, CropRoadResult* r, long* plStatus) {
  // Arguments go by position, and most are plain int or long, so two swapped neighbours would
  // still compile. Keep the order in step with the engine's declaration when adding a parameter.
  return cdcCropDeskewCont(
      p->wVID, p->wPID, pSrc + p->lSrcOffset, p->nIsRearSide, p->nDoInternalSettings, p->nAdaptiveMode,
      p->nIsFirstDoc, p->nDoCropping, p->nDoCropReferFront, p->nDoCropWithinImage, p->nDisableCropWithCornersT,
      p->nDisableCropWithCornersB, p->nDoDeskewing, p->nDoDeskewReferFront, p->nDoKeepShadow,
      p->nDoSwitchBackground, p->nDoSetPaddedColor, p->nDoFillBadPixels, p->nDoErodeDarkBorder, p->nDetectDocType,
      p->nIsPageMode, p->nDoUseIREdgeOnly, p->nIsDummyImage, p->nEnableBGColor, p->nBGColor, p->nUserDefinedBGColor,
      p->nNonuniformBlackBG, p->nDoUseBackgroundLum, p->nDoUseBackgroundChr, p->nDoDetectBGOnBottomOnly,
      p->lSrcBitsPerPixel, p->lSrcChannelSeq, p->lSrcWidth, p->lSrcHeight, p->lSrcBytesPerLine, p->lXResolution,
      p->lYResolution, nullptr, 0, p->lEOPGap, p->lResolutionUnit, p->lExtraCrop_Top, p->lExtraCrop_Bottom,
      p->lExtraCrop_Left, p->lExtraCrop_Right, p->lExtraCropCompensationDocMax, p->lExtraCropCompensation,
      p->lShadow_Top, p->lShadow_Bottom, p->lShadow_Left, p->lShadow_Right, p->lEdgeFill_Top, p->lEdgeFill_Bottom,
      p->lEdgeFill_Left, p->lEdgeFill_Right, p->lDetectSideRange, p->lOrientationAngle, p->byFillR, p->byFillG,
      p->byFillB, &r->lBadPixelsCount, &r->fSkewedAngle, &r->lSrcRequestLines, &r->lDstWidth, &r->lDstHeight,
      plStatus);
}

/* The carrier-sheet pass on the strip (one call per strip of a face). */
long CarrierSheetDetect(const CDCExportParams* p, unsigned char* pSrc, CropRoadResult* r, long* plStatus) {
  M2SCarrierArgs a;
  // Any field not filled in below reaches the carrier module as zero or null. A new parameter
  // therefore has to be copied here as well as added to the engine call, or the two roads will
  // behave differently.
  memset(&a, 0, sizeof a);
  // The identifiers are parsed from four hexadecimal digits each, so narrowing them to 16 bits
  // loses nothing.
  a.wVID = static_cast<uint16_t>(p->wVID);
  a.wPID = static_cast<uint16_t>(p->wPID);
  a.nIsDuplex = p->nIsDuplex;
  a.nIsRearSide = p->nIsRearSide;
  a.nDoInternalSettings = p->nDoInternalSettings;
  a.nAdaptiveMode = p->nAdaptiveMode;
  a.nIsFirstDoc = p->nIsFirstDoc;
  a.nDoCropping = p->nDoCropping;
  a.nDoCropReferFront = p->nDoCropReferFront;
  a.nDoCropWithinImage = p->nDoCropWithinImage;
  a.nDisableCropWithCornersT = p->nDisableCropWithCornersT;
  a.nDisableCropWithCornersB = p->nDisableCropWithCornersB;
  a.nDoDeskewing = p->nDoDeskewing;
  a.nDoDeskewReferFront = p->nDoDeskewReferFront;
  a.nDoKeepShadow = p->nDoKeepShadow;
  a.nDoSwitchBackground = p->nDoSwitchBackground;
  a.nDoSetPaddedColor = p->nDoSetPaddedColor;
  a.nDoFillBadPixels = p->nDoFillBadPixels;
  a.nDoErodeDarkBorder = p->nDoErodeDarkBorder;
  a.nDoDetectDocType = p->nDetectDocType;
  a.nIsPageMode = p->nIsPageMode;
  a.nDoUseIREdgeOnly = p->nDoUseIREdgeOnly;
  a.nIsDummyImage = p->nIsDummyImage;
  a.nEnableBGColor = p->nEnableBGColor;
  a.nBGColor = p->nBGColor;
  a.nUserDefinedBGColor = p->nUserDefinedBGColor;
  a.nNonuniformBlackBG = p->nNonuniformBlackBG;
  a.nDoUseBackgroundLum = p->nDoUseBackgroundLum;
  a.nDoUseBackgroundChr = p->nDoUseBackgroundChr;
  a.nDoDetectBGOnBottomOnly = p->nDoDetectBGOnBottomOnly;
  // From here to nFrontVerticalNoFlip come the options that only this road receives; EngineDetect
  // does not pass them. The merge fields among them are non-zero only for duplex pages, since
  // cdcxTranslate leaves them cleared otherwise.
  a.nIsA5Sheet = p->nIsA5Sheet;
  a.nIsMergeMode = p->nIsMergeMode;
  a.nIsVerticalMerge = p->nIsVerticalMerge;
  a.nDisableSideRecognize = p->nDisableSideRecognize;
  a.nDoSideInvert = p->nDoSideInvert;
  a.nIsNotTopAlignedDoc = p->nIsNotTopAlignedDoc;
  // The angles are whole degrees between -359 and 270 as cdcxTranslate produces them, so they fit
  // an int where long is wider.
  a.nFrontRotateAngle = static_cast<int>(p->nFrontRotateAngle);
  a.nRearRotateAngle = static_cast<int>(p->nRearRotateAngle);
  a.nFrontVerticalNoFlip = p->nFrontVerticalNoFlip;
  a.lSrcBitsPerPixel = p->lSrcBitsPerPixel;
  a.lSrcChannelSeq = p->lSrcChannelSeq;
  a.lSrcWidth = p->lSrcWidth;
  a.lSrcHeight = p->lSrcHeight;
  a.lSrcBytesPerLine = p->lSrcBytesPerLine;
  a.lXResolution = p->lXResolution;
  a.lYResolution = p->lYResolution;
  a.lResolutionUnit = p->lResolutionUnit;
  a.lExtraCrop_Top = p->lExtraCrop_Top;
  a.lExtraCrop_Bottom = p->lExtraCrop_Bottom;
  a.lExtraCrop_Left = p->lExtraCrop_Left;
  a.lExtraCrop_Right = p->lExtraCrop_Right;
  a.lExtraCropCompensationDocMax = p->lExtraCropCompensationDocMax;
  a.lExtraCropCompensation = p->lExtraCropCompensation;
  a.lShadow_Top = p->lShadow_Top;
  a.lShadow_Bottom = p->lShadow_Bottom;
  a.lShadow_Left = p->lShadow_Left;
  a.lShadow_Right = p->lShadow_Right;
  a.lEdgeFill_Top = p->lEdgeFill_Top;
  a.lEdgeFill_Bottom = p->lEdgeFill_Bottom;
  a.lEdgeFill_Left = p->lEdgeFill_Left;
  a.lEdgeFill_Right = p->lEdgeFill_Right;
  a.lDetectSideRange = p->lDetectSideRange;
  a.lOrientationAngle = p->lOrientationAngle;
  // The parameters hold the fill colours as unsigned int; only the low eight bits of each are kept
  // here.
  a.byFillR = static_cast<uint8_t>(p->byFillR);
  a.byFillG = static_cast<uint8_t>(p->byFillG);
  a.byFillB = static_cast<uint8_t>(p->byFillB);
  // These point straight into the caller's result, so r must be non-null and stay valid throughout
  // the call. No values are copied back afterwards.
  a.plBadPixelsCount = &r->lBadPixelsCount;
  a.pfSkewedAngle = &r->fSkewedAngle;
  a.plSrcRequestLines = &r->lSrcRequestLines;
  a.plDstWidth = &r->lDstWidth;
  a.plDstHeight = &r->lDstHeight;
  // The pass is given a local status, so it has somewhere to write even when the caller passes a
  // null plStatus. The value is handed on after the call, whatever the result code is.
  long status = 0;
  a.plStatus = &status;
  // The window offset is applied here and nowhere earlier on this path. Callers must pass the
  // start of their buffer; a pointer already moved to the window would be shifted twice.
  const long msg = m2sCarrierSheet(&a, pSrc + p->lSrcOffset);
  if (plStatus) *plStatus = status;
  return msg;
}

}  // namespace

// The flag comes from bit 0x10 of AutoCrop: clear selects the carrier pass, set goes directly to
// the engine. pParams is read without a null check, so it has to be filled by a successful
// cdcxTranslate first.
long CropRoadDetect(const CDCExportParams* pParams, unsigned char* pSrc, CropRoadResult* pResult, long* plStatus) {
  if (pParams->nUseCarrierPass) return CarrierSheetDetect(pParams, pSrc, pResult, plStatus);
  return EngineDetect(pParams, pSrc, pResult, plStatus);
}

// Both roads take the same arguments in the same order, including the three null pointers and the
// 0 before nDoFixedSizeCrop, so a change to one call usually belongs in the other too. No source
// offset is added here, unlike in detection: pSrc and pSrcReq are forwarded exactly as given.
long CropRoadReadImage(int nUseCarrierPass, unsigned char* pSrc, unsigned char* pSrcReq, unsigned char** pDst,
                       long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth,
                       long lSrcHeight, long lSrcHeightReq, long lSrcBytesPerLine, long lXResolution,
                       long lYResolution, int nDoFixedSizeCrop, long* plDetectedDocType, long* plDstWidth,
                       long* plDstHeight, long* plStatus) {
  if (nUseCarrierPass)
    return m2sCSReadImage(pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                          lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lXResolution, lYResolution, nullptr, nullptr,
                          nullptr, 0, nDoFixedSizeCrop, plDetectedDocType, plDstWidth, plDstHeight, plStatus);
  return cdcReadImage(pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth, lSrcHeight,
                      lSrcHeightReq, lSrcBytesPerLine, lXResolution, lYResolution, nullptr, nullptr, nullptr, 0,
                      nDoFixedSizeCrop, plDetectedDocType, plDstWidth, plDstHeight, plStatus);
}

// There is no road flag because the held front lives in the carrier module. Nor is there a source
// buffer: the caller supplies only the output format, the fixed-size choice and the places for the
// results.
long CropRoadReadMergedImage(unsigned char** pDst, long lDstBitsPerPixel, long lDstChannelSeq, int nDoFixedSizeCrop,
                             long* plDstWidth, long* plDstHeight, long* plStatus) {
  return m2sCSReadMergedImage(pDst, lDstBitsPerPixel, lDstChannelSeq, nullptr, nDoFixedSizeCrop, plDstWidth,
                              plDstHeight, plStatus);
}

int CropRoadSetCarrierSheetType(int nDoSet, long lType) {
  // The conversion to unsigned wraps negative values, so -1 would arrive as 4294967295. The
  // module's own return value is passed back unchanged.
  return m2sSetCarrierSheetType(nDoSet, static_cast<unsigned int>(lType));
}

int CropRoadIsCarrierSheet(void) { return m2sIsCarrierSheet(); }

// Resets the carrier module only; this function makes no call to the crop engine.
void CropRoadResetCarrier(void) { m2sResetM2S(); }
